/*
 * Builds an engine document from the open engine's services and settings, optionally on another
 * document's automation collections, and switches which document the render engine plays. The
 * switch keeps the render engine, the wave devices and the transport's current document in step,
 * whether it ends on a document or on none. The time rate class holds a counted time server, so a
 * sample rate can be passed on to it.
 */
#include "app/ProjectAudioDocument.h"

#include "app/AudioEngineOpen.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "model/TimeInterfaces.h"

CDocumentTimeRate::~CDocumentTimeRate() { Set(nullptr); }

void CDocumentTimeRate::Set(ITimeServer* timeServer) {
    if (timeServer == m_timeServer) return;
    // The new server is referenced before the old one is released, so a server kept alive only
    // through the old one survives the exchange.
    if (timeServer) timeServer->AddRef();
    if (m_timeServer) m_timeServer->Release();
    m_timeServer = timeServer;
}

void CDocumentTimeRate::SetSampleRate(LONG rate) {
    if (m_timeServer && rate > 0) m_timeServer->SetSampleRate(rate);
}

CAudDocument* CreateProjectEngineDocument(CAppAudioEngine* audio, CAudDocument* share, LONG firstNodeId) {
    const EngineServices* services = audio ? audio->Services() : nullptr;
    if (!services) return nullptr;  // closed
    AudDocumentLinks links;
    // The document's link is uncounted: it is used on this thread, which closes the engine, and
    // only until the engine object it was made with closes.
    links.renderEngine = CRenderEngineRef(audio->RenderGate()).get();
    links.isValidSampleRate = &EngineIsValidSampleRate;
    // The close count of this moment is stored beside the address of the running one, so a later
    // difference shows that the engine has closed since.
    links.engineCloses = audio->Closes().load(std::memory_order_acquire);
    links.currentEngineCloses = &audio->Closes();
    if (IAudConfig* config = audio->AudConfig()) {
        LONG value = 0;
        // A failed query or a value of zero or less leaves the default already in links.
        if (SUCCEEDED(config->GetDefaultSampleRate(&value)) && value > 0) links.defaultSampleRate = value;
        if (SUCCEEDED(config->GetFileBitDepth(&value)) && value > 0) links.fileBitDepth = value;
        config->Release();
    }
    AutomationCollections shared;
    // Sharing is all or nothing: if the connections are obtained but the groups fail, Create gets
    // null, and the loop below still releases the connections.
    const bool sharing = share && SUCCEEDED(share->GetParamConnections(&shared.connections)) &&
                         SUCCEEDED(share->GetParamConnectionGroups(&shared.groups)) &&
                         SUCCEEDED(share->GetParamGangs(&shared.gangs));
    CAudDocument* doc = CAudDocument::Create(*services, links, sharing ? &shared : nullptr, -1, firstNodeId);
    // Create took its own references to what it shares.
    for (IUnknown* held : {shared.connections, shared.groups, shared.gangs})
        if (held) held->Release();
    return doc;
}

void MakeEngineDocumentCurrent(CAppAudioEngine* audio, CAudDocument* doc) {
    CRenderEngineRef render(RenderGateOf(audio));
    if (!render) {
        if (audio) audio->SetCurrentAudioDocument(nullptr);
        return;
    }
    // A document whose engine object closed since is never played again: it leaves none current.
    if (!doc || doc->IsEngineGone()) {
        render->SetDocument(nullptr);
        if (audio) audio->SetCurrentAudioDocument(nullptr);
        return;
    }
    // Acknowledged is brought level with requested before the render engine gets the document:
    // with 3 requests and 1 acknowledged, both read 3, so no earlier break is left open.
    doc->m_breakAcknowledged.store(doc->m_breakRequests.load());
    render->SetDocument(doc);
    if (IWaveDev* devices = WaveDevOf(audio); devices && doc->GetSampleRate() > 0)
        devices->SetSampleRate(doc->GetSampleRate(), 0);
    doc->RecountMarkedTracks();
    doc->UpdateMaxTrackValue();
    if (audio) audio->SetCurrentAudioDocument(doc);
}
