/*
 * Plays a set of audio clips through a temporary track node in the project's engine graph. Start
 * ends the previous preview, builds the node with MakeNode, hands it the clips and then begins the
 * preview on the render engine; Stop undoes this in reverse. m_nodeMade and m_begun record what
 * has to be undone, so Stop and RemoveNode can be called in any state. The two queries look the
 * stream up afresh on each call and report on it only while m_playing is set.
 */
#include "app/views/loopcon/LoopPreview.h"

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "model/Seq.h"

namespace {

// The three lookups chain and pass null along, so a caller need test only the last result. The
// casts also give null for a graph or source of another type.
CAudDocument* EngineDocumentOf(CSeq* project) {
    return project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
}

CProjectGraph* ProjectGraphOf(CSeq* project) {
    CAudDocument* doc = EngineDocumentOf(project);
    return doc ? dynamic_cast<CProjectGraph*>(doc->GetGraph()) : nullptr;
}

CTrackGraphSource* TrackSourceOf(CProjectGraph* graph) {
    return graph ? dynamic_cast<CTrackGraphSource*>(graph->TrackSource()) : nullptr;
}

}  // namespace

HRESULT CLoopPreview::Start(CAppAudioEngine* audio, CSeq* project, LONG busId,
                            std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot) {
    // Must come before the members are replaced, because cleanup uses the old m_audio and
    // m_project. It also means that a call with invalid arguments ends a running preview.
    Stop();
    if (!audio || !project || clips.empty()) return E_INVALIDARG;
    m_audio = audio;
    m_project = project;
    CProjectGraph* graph = ProjectGraphOf(project);
    CTrackGraphSource* source = TrackSourceOf(graph);
    if (!graph || !source) return E_UNEXPECTED;
    // A negative id selects the main output bus; if that is negative too, the start fails before
    // any node is made.
    if (busId < 0) busId = MainOutputBusOf(graph->Manager());
    if (busId < 0) return E_FAIL;
    HRESULT hr = MakeNode(busId);
    // The audition is addressed by m_trackId, so the node and its track must exist first.
    if (SUCCEEDED(hr)) hr = source->SetTrackAudition(m_trackId, std::move(clips), oneShot);
    if (FAILED(hr)) {
        RemoveNode();
        return hr;
    }
    CRenderEngineRef render(RenderGateOf(audio));
    if (!render) {
        RemoveNode();
        return E_UNEXPECTED;
    }
    // Set before the call so that Stop also issues EndPreview when BeginPreview fails.
    m_begun = TRUE;
    hr = render->BeginPreview(1);
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    m_oneShot = oneShot;
    m_playing = TRUE;
    return S_OK;
}

// Returns whether a preview was playing. The flags are cleared as it goes, so a second call ends
// nothing twice. The preview is ended before its node is taken out of the graph.
BOOL CLoopPreview::Stop() {
    const BOOL was = m_playing;
    m_playing = FALSE;
    m_oneShot = FALSE;
    if (m_begun) {
        m_begun = FALSE;
        CRenderEngineRef render(RenderGateOf(m_audio));
        if (render) (void)render->EndPreview();
    }
    RemoveNode();
    return was;
}

HRESULT CLoopPreview::MakeNode(LONG busId) {
    CProjectGraph* graph = ProjectGraphOf(m_project);
    CProjectTrackStates* states = m_audio->TrackStates();
    CAudDocument* document = EngineDocumentOf(m_project);
    if (!graph || !states || !document) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    // One id for the view's previews, none a project track has.
    if (m_trackId < 0 || m_project->HasTrackId(m_trackId)) {
        // The id is kept in m_trackId and reused by later previews; a new one is allocated only
        // when none is held or a project track now has it.
        LONG id = -1;
        hr = graph->Manager().AllocateTrackId(&id, TRUE);
        for (int tries = 0; SUCCEEDED(hr) && (id == CSeq::kSystemTrackId || m_project->HasTrackId(id)) && tries < 4096;
             ++tries)
            hr = graph->Manager().AllocateTrackId(&id, TRUE);
        if (FAILED(hr)) return hr;
        m_trackId = id;
    }
    {
        // The hold spans this block, so the bus, entry and connection are made under one graph
        // edit, and RefreshRoutes runs after it.
        CGraphEditHold edit(graph, 1);
        states->SetPreviewSource(document, m_trackId, TRUE);
        // Set before the bus exists, so that RemoveNode also clears the preview source and any
        // half-built node when a later step fails.
        m_nodeMade = TRUE;
        IAudioBus* bus = nullptr;
        hr = graph->Manager().CreateBus(1, m_trackId, 0, &bus);
        if (SUCCEEDED(hr) && (!bus || bus->AddInputStream(nullptr) != S_OK)) hr = E_OUTOFMEMORY;
        LONG entry = 0;
        if (SUCCEEDED(hr)) hr = graph->FindOrCreateEntry(m_trackId, &entry);
        CTrackGraphSource* source = TrackSourceOf(graph);
        if (SUCCEEDED(hr) && (!source || !source->FindTrack(m_trackId))) hr = E_UNEXPECTED;
        CAudioBus* made = SUCCEEDED(hr) ? graph->Manager().BusObject(m_trackId) : nullptr;
        if (SUCCEEDED(hr) && (!made || made->Outputs().empty())) hr = E_UNEXPECTED;
        LONG input = -1;
        if (SUCCEEDED(hr)) hr = graph->Manager().AddNodeInput(busId, &input);
        if (SUCCEEDED(hr)) {
            hr = graph->Manager().Connect(m_trackId, made->Outputs()[0].streamId, busId, input);
            // Undone here because RemoveNode finds the target's input through the connection, and
            // after a failed Connect there is none to follow.
            if (FAILED(hr)) graph->Manager().RemoveNodeInput(busId, input);
        }
    }
    if (FAILED(hr)) return hr;
    m_busId = busId;
    if (CTrackGraphSource* source = TrackSourceOf(graph)) source->RefreshRoutes();
    return S_OK;
}

void CLoopPreview::RemoveNode() {
    if (!m_nodeMade) return;
    // Cleared first, which turns a repeated call into a no-op. m_trackId stays for the next
    // preview.
    m_nodeMade = FALSE;
    m_busId = -1;
    CProjectGraph* graph = ProjectGraphOf(m_project);
    CProjectTrackStates* states = m_audio ? m_audio->TrackStates() : nullptr;
    if (graph) {
        CGraphEditHold edit(graph, 1);
        if (CAudioBus* bus = graph->Manager().BusObject(m_trackId); bus && !bus->Outputs().empty()) {
            const LONG stream = bus->Outputs()[0].streamId;
            LONG peer = -1, peerStream = -1;
            // The peer is read before disconnecting, since the connection is what identifies the
            // input to remove from the target bus.
            if (SUCCEEDED(graph->Manager().GetConnection(m_trackId, stream, &peer, &peerStream)) && peer >= 0 &&
                SUCCEEDED(graph->Manager().DisconnectStream(m_trackId, stream)))
                graph->Manager().RemoveNodeInput(peer, peerStream);
        }
        (void)graph->RemoveNode(m_trackId);
        (void)graph->RemoveEntry(m_trackId);
    }
    if (states) states->SetPreviewSource(EngineDocumentOf(m_project), m_trackId, FALSE);
}

// Returns -1 when there is no position to show. A repeating preview reports the source's position
// as it is, not wrapped to the loop length.
LONG CLoopPreview::PlayedFrames() const {
    if (!m_playing) return -1;
    CTrackGraphSource* source = TrackSourceOf(ProjectGraphOf(m_project));
    const CLoopRemixStream* loop = source ? source->FindTrackLoop(m_trackId) : nullptr;
    if (!loop) return -1;
    const LONG now = source->GetCurrentPosition();
    if (!m_oneShot) return now;
    const LONG from = loop->GetTriggerPos();
    // A one-shot counts from its trigger: position 50000 with a trigger at 48000 gives 2000. A
    // negative trigger, or one still ahead, gives -1.
    return from < 0 || from > now ? -1 : now - from;
}

// Only a one-shot can finish. The answer changes no state: m_playing stays set until Stop is
// called.
BOOL CLoopPreview::IsFinished() const {
    if (!m_playing || !m_oneShot) return FALSE;
    CTrackGraphSource* source = TrackSourceOf(ProjectGraphOf(m_project));
    const CLoopRemixStream* loop = source ? source->FindTrackLoop(m_trackId) : nullptr;
    return loop && loop->IsFinished() ? TRUE : FALSE;
}
