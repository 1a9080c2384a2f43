#include "audio/engine/AudDocument.h"

#include <algorithm>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "audio/engine/RenderEngine.h"

namespace {

void AudDocReleaseCollections(AutomationCollections& c) {
    for (IUnknown** p : {&c.connections, &c.groups, &c.gangs}) {
        if (*p) (*p)->Release();
        *p = nullptr;
    }
}

// Holds the graph's topology edit guard for one scope.
class AudDocEditGuard {
public:
    AudDocEditGuard(IRenderGraph* graph, LONG mode) : m_graph(graph) {
        if (m_graph) m_graph->EditGuardEnter(mode);
    }
    ~AudDocEditGuard() {
        if (m_graph) m_graph->EditGuardLeave();
    }
    AudDocEditGuard(const AudDocEditGuard&) = delete;
    AudDocEditGuard& operator=(const AudDocEditGuard&) = delete;

private:
    IRenderGraph* m_graph;
};

}  // namespace

CAudDocument::CAudDocument(const EngineServices& services, const AudDocumentLinks& links)
    : m_services(CompleteEngineServices(services)), m_links(links), m_videoFiles(*m_services.videoOpener) {}

CAudDocument* CAudDocument::Create(const EngineServices& services, const AudDocumentLinks& links,
                                   const AutomationCollections* automation, LONG rate, LONG firstNodeId) {
    std::unique_ptr<CAudDocument> doc(new (std::nothrow) CAudDocument(services, links));
    if (!doc) return nullptr;
    if (automation) {
        if (!automation->connections || !automation->groups || !automation->gangs) return nullptr;
        doc->m_automation = *automation;
        doc->m_automation.connections->AddRef();
        doc->m_automation.groups->AddRef();
        doc->m_automation.gangs->AddRef();
    } else {
        AutomationCollections made;
        HRESULT hr = doc->m_services.parts->CreateAutomationDoc(nullptr, &made);
        if (FAILED(hr) || !made.connections || !made.groups || !made.gangs) {
            AudDocReleaseCollections(made);
            return nullptr;
        }
        doc->m_automation = made;
    }
    IRenderGraph* graph = nullptr;
    if (FAILED(doc->m_services.graphs->CreateGraph(doc.get(), firstNodeId, &graph)) || !graph) return nullptr;
    doc->m_graph = graph;
    doc->m_graphOwned = TRUE;
    // What the graph's streams miss on disk counts for the document from the first buffer on,
    // whether or not an engine has made it current.
    if (IRenderOutputSource* source = graph->GetOutputSource()) (void)source->AttachDocument(doc.get());
    // Without its error object the document still works; wave files then cannot be opened for it.
    CreateErrorUI(&doc->m_errorSink, nullptr);
    doc->m_sampleRate = rate == -1 ? links.defaultSampleRate : rate;
    IUnknown* video = nullptr;
    if (FAILED(doc->m_services.parts->CreateVideo(doc.get(), &video))) return nullptr;
    doc->m_video = video;
    doc->m_videoOwned = video != nullptr;
    doc->SetDataFolder(u"");
    return doc.release();
}

CAudDocument* CAudDocument::Clone() {
    std::unique_ptr<CAudDocument> doc(new (std::nothrow) CAudDocument(m_services, m_links));
    if (!doc) return nullptr;
    doc->m_automation = m_automation;
    doc->m_automation.connections->AddRef();
    doc->m_automation.groups->AddRef();
    doc->m_automation.gangs->AddRef();
    // The graph is shared: the last document to let go of it destroys it.
    doc->m_graph = m_graph;
    if (m_graph) {
        m_graph->AddRef();
        m_graph->AddDocument(doc.get());
    }
    doc->m_legacyIds = m_legacyIds;
    CreateErrorUI(&doc->m_errorSink, nullptr);
    doc->m_loopRange.store(m_loopRange.load());
    doc->m_range2Start = m_range2Start;
    doc->m_range2End = m_range2End;
    doc->m_reserved = m_reserved;
    doc->m_sampleRate = m_sampleRate.load();
    doc->m_rateLocked = m_rateLocked;
    doc->m_markedTracks = m_markedTracks;
    doc->m_dataFolder = m_dataFolder;
    doc->m_projectName = m_projectName;
    doc->m_renderSetting = m_renderSetting;
    doc->m_reservedWord = m_reservedWord;
    doc->m_further1 = m_further1;
    doc->m_further2 = m_further2;
    doc->SetTimeServer(m_timeServer);
    if (m_videoOwned) {
        IUnknown* video = nullptr;
        if (FAILED(m_services.parts->CreateVideo(doc.get(), &video))) return nullptr;
        doc->m_video = video;
        doc->m_videoOwned = video != nullptr;
    } else {
        doc->m_video = m_video;
        if (m_video) m_video->AddRef();
    }
    if (FAILED(doc->m_videoFiles.CopyFrom(m_videoFiles))) return nullptr;
    return doc.release();
}

void CAudDocument::CopySettingsTo(CAudDocument* target) const {
    if (!target || target == this) return;
    target->m_loopRange.store(m_loopRange.load());
    target->m_range2Start = m_range2Start;
    target->m_range2End = m_range2End;
    target->m_reserved = m_reserved;
    target->m_sampleRate = m_sampleRate.load();
    if (target->m_timeServer) target->m_timeServer->SetSampleRate(m_sampleRate);
    target->m_rateLocked = m_rateLocked;
    target->m_markedTracks = m_markedTracks;
    target->m_dataFolder = m_dataFolder;
    target->m_projectName = m_projectName;
    target->m_renderSetting = m_renderSetting;
    target->m_further2 = m_further2;
    target->m_legacyIds = m_legacyIds;
}

CAudDocument::~CAudDocument() {
    // Once its engine has gone the render engine it links to may have been deleted with it.
    if (m_current && m_links.renderEngine && !IsEngineGone()) m_links.renderEngine->SetDocument(nullptr);
    m_tracks.clear();
    if (m_graph) {
        m_graph->RemoveDocument(this);
        m_graph->Release();
    }
    m_graph = nullptr;
    if (m_errorSink) m_errorSink->Release();
    m_errorSink = nullptr;
    if (m_video) m_video->Release();
    m_video = nullptr;
    AudDocReleaseCollections(m_automation);
    m_further1 = 0;
}

// ---- Tracks ----------------------------------------------------------------------------------

CAudDocTrack* CAudDocument::FindTrack(LONG id) const {
    auto it = m_tracks.find(id);
    return it == m_tracks.end() ? nullptr : it->second.get();
}

HRESULT CAudDocument::BindTrack(CAudDocTrack* track, LONG flags) {
    if (!m_graph) return E_UNEXPECTED;
    LONG node = -1, entry = -1;
    HRESULT hr;
    if (m_graph->FindNode(track->GetId(), &node)) {
        hr = m_graph->FindOrCreateEntry(track->GetId(), &entry);
        if (FAILED(hr)) return hr;
    } else {
        hr = m_graph->CreateTrackNode(track->GetId(), flags, &node);
        if (FAILED(hr)) return hr;
        hr = m_graph->FindOrCreateEntry(track->GetId(), &entry);
        if (FAILED(hr)) {
            m_graph->RemoveNode(node);  // the node was made here: do not leave it behind
            return hr;
        }
    }
    track->m_nodeId = node;
    track->m_entry = entry;
    return S_OK;
}

CAudDocTrack* CAudDocument::CreateTrack(LONG id, BOOL create, LONG flags) {
    if (CAudDocTrack* held = FindTrack(id)) return held;
    if (!create) return nullptr;
    auto track = std::unique_ptr<CAudDocTrack>(new (std::nothrow) CAudDocTrack(id));
    if (!track) return nullptr;
    AudDocEditGuard guard(m_graph, 3);
    track->m_excludeFromScan = (flags & 4) ? TRUE : FALSE;
    track->m_creationFlags = flags;
    track->m_document = this;
    CAudDocTrack* raw = track.get();
    m_tracks[id] = std::move(track);
    if (FAILED(EngineFail(BindTrack(raw, flags)))) {
        m_tracks.erase(id);  // a track the graph does not know is not kept
        return nullptr;
    }
    return raw;
}

void CAudDocument::AddTrack(LONG id, CAudDocTrack* track) {
    m_tracks.erase(id);
    if (!track) return;
    track->m_document = this;
    m_tracks[id] = std::unique_ptr<CAudDocTrack>(track);
}

BOOL CAudDocument::DeleteTrack(LONG id) {
    CAudDocTrack* track = FindTrack(id);
    if (!track) return TRUE;
    AudDocEditGuard guard(m_graph, track->m_graphModeMarker ? 0x13 : 3);
    if (m_graphOwned && m_graph) {
        m_graph->RemoveEntry(id);
        track->m_entry = -1;
        if (track->m_nodeId != -1) m_graph->RemoveNode(track->m_nodeId);
    }
    m_tracks.erase(id);
    return TRUE;
}

BOOL CAudDocument::RecountMarkedTracks() {
    LONG n = 0;
    for (auto& [id, t] : m_tracks) n += t->m_graphModeMarker ? 1 : 0;
    if (n == m_markedTracks) return FALSE;
    m_markedTracks = n;
    return TRUE;
}

LONG CAudDocument::UpdateMaxTrackValue() {
    LONG end = 0;
    for (auto& [id, t] : m_tracks) end = std::max(end, t->m_clipEnd);
    m_audioEnd = end;
    return end;
}

// ---- Format ----------------------------------------------------------------------------------

BOOL CAudDocument::SetSampleRate(LONG rate, BOOL force) {
    if (force) m_rateLocked = FALSE;
    if (m_rateLocked) return rate == m_sampleRate;
    if (m_links.isValidSampleRate && !m_links.isValidSampleRate(rate)) return FALSE;
    // The graph is given the rate it is to run at, the same the timeline gets.
    if (m_graph && FAILED(m_graph->SetSampleRate(rate))) return FALSE;
    m_sampleRate = rate;
    m_rateLocked = TRUE;
    if (m_timeServer) m_timeServer->SetSampleRate(rate);
    return TRUE;
}

BOOL CAudDocument::SetBitDepthRange(LONG smallest, LONG largest) {
    if (!(16 <= smallest && smallest <= largest && largest <= 32)) return FALSE;
    m_minBits = smallest;
    m_maxBits = largest;
    return TRUE;
}

BOOL CAudDocument::ScanBitDepths() {
    LONG largest = 0, smallest = 64;
    bool seen = false;
    for (auto& [id, t] : m_tracks) {
        if (t->m_excludeFromScan) continue;
        for (LONG bits : t->m_clipFileBits) {
            LONG b = bits > 0 ? bits : 16;
            largest = std::max(largest, b);
            smallest = std::min(smallest, b);
            seen = true;
        }
    }
    if (!seen) {
        largest = m_links.fileBitDepth >= 1 ? m_links.fileBitDepth : 16;
        smallest = largest;
    }
    if (smallest > largest) smallest = largest;
    return SetBitDepthRange(smallest, largest);
}

// ---- Transport -------------------------------------------------------------------------------

HRESULT CAudDocument::SetLoopRange(LONG start, LONG end) {
    if (IsEngineGone()) return EngineFail(E_UNEXPECTED);
    const bool had = m_loopRange.load() != PackLoopRange(-1, -1);
    const bool has = start != -1 || end != -1;
    LONG mode = 0;
    if (m_current && had && has && m_links.renderEngine && m_links.renderEngine->IsIdle() == S_OK) mode = 2;
    AudDocEditGuard guard(m_graph, mode);
    m_loopRange.store(PackLoopRange(start, end), std::memory_order_release);
    // The document's own streams loop with it.
    if (m_graph) (void)m_graph->SetLoopRange(has ? start : -1, has ? end : -1);
    if (m_current) {
        IEngineDeviceSet* devices = m_services.devices;
        if (has) devices->SetLoopRange(start, end);
        else devices->SetLoopRange(-1, -1);
    }
    return S_OK;
}

HRESULT CAudDocument::SetTakeOffsetHold(BOOL flag) {
    if (IsEngineGone()) return EngineFail(E_UNEXPECTED);
    flag = flag ? TRUE : FALSE;
    if (flag == m_takeOffsetHold) return S_OK;
    m_takeOffsetHold = flag;
    if (!flag && m_links.renderEngine) {
        AudDocEditGuard guard(m_graph, 3);
        m_links.renderEngine->ResetTakeOffset();
    }
    return S_OK;
}

// ---- Project links ---------------------------------------------------------------------------

void CAudDocument::SetTimeServer(ITimeConvertRate* timeServer) {
    if (timeServer == m_timeServer) return;
    m_timeServer = timeServer;
    if (m_timeServer) m_timeServer->SetSampleRate(m_sampleRate);
}

HRESULT CAudDocument::GetCollection(IUnknown* held, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = held;
    if (!held) return E_FAIL;
    held->AddRef();
    return S_OK;
}
HRESULT CAudDocument::GetParamConnections(IUnknown** out) { return GetCollection(m_automation.connections, out); }
HRESULT CAudDocument::GetParamConnectionGroups(IUnknown** out) { return GetCollection(m_automation.groups, out); }
HRESULT CAudDocument::GetParamGangs(IUnknown** out) { return GetCollection(m_automation.gangs, out); }

HRESULT CAudDocument::GetEffectCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!m_graph) return S_OK;
    return EngineFail(m_graph->CountPlugIns(count));
}

void CAudDocument::SetLegacyId(WORD first, WORD second, LONG value) { m_legacyIds[(DWORD(second) << 16) | first] = value; }

LONG CAudDocument::GetLegacyId(WORD first, WORD second) const {
    auto it = m_legacyIds.find((DWORD(second) << 16) | first);
    return it == m_legacyIds.end() ? -1 : it->second;
}

const CAudConfig& CAudDocument::AudSettings() const {
    if (m_services.audSettings) return *m_services.audSettings;
    static const CAudConfig defaults(nullptr);
    return defaults;
}

LPCWSTR CAudDocument::GetDataFolderOrEngine() const {
    return m_dataFolder.empty() ? AudSettings().m_dataDir : m_dataFolder.c_str();
}
