#include "app/ProjectEngineObjects.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/AppRegKey.h"
#include "app/AudioEngineOpen.h"
#include "seqengine/SeqEngineHost.h"
#include "app/ProjectAudioBridge.h"
#include "app/ProjectAudioDocument.h"
#include "app/ProjectGraphParts.h"
#include "app/ProjectHostParts.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/DeviceSetPorts.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/TopologyManager.h"
#include "audio/graph/project/ProjectGraph.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/DebugLog.h"
#include "model/TimeInterfaces.h"
#include "model/engine/MfxSoftSynth.h"
#include "model/FolderTrack.h"
#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqAudioLink.h"
#include "midiplugins/SynthHostContext.h"
#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/host/DXiContext.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "midiplugins/synth/SynthRack.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "automation/DocClose.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr LONG kTracks = 1;

CTopologyManager* GraphNodes(CAudDocument* engine) {
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

// The tracks' display order. Tracks come into the project without telling the graph, so the
// order is brought in line with the project's tracks whenever it is asked: tracks gone leave it,
// new ones join at the end by id.
class TrackOrder final : public ITopologyManager {
    struct Node final : ITrackNode {
        LONG id = -1;
        LONG GetId() override { return id; }
    };

public:
    CSeq* project = nullptr;

    IAudioProcessor* GetMixer() override { return nullptr; }
    // Engine names, nodes and the audio source's connections are not answered here.
    HRESULT GetTrackName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT GetNode(LONG, IAudioProcessor** node) override {
        if (node) *node = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetConnection(LONG, LONG*) override { return E_NOTIMPL; }
    // What the sends of tracks and buses play to is the engine graph's to say.
    HRESULT GetSendDestination(LONG nodeId, LONG sendStream, SendDestination* out) override {
        CProjectGraph* graph = LiveGraph();
        return graph ? graph->Manager().GetSendDestination(nodeId, sendStream, out) : E_NOTIMPL;
    }
    HRESULT ConnectTrackToDefaultOutput(LONG trackId) override {
        CProjectGraph* graph = LiveGraph();
        return graph ? graph->Manager().ConnectTrackToDefaultOutput(trackId) : E_NOTIMPL;
    }

    HRESULT AllocateTrackId(LONG* id, BOOL commit) override {
        if (!id) return E_POINTER;
        LONG next = m_next;
        while (next == CSeq::kSystemTrackId || (project && project->HasTrackId(next)) || UsedByGraph(next)) ++next;
        *id = next;
        if (commit) m_next = next + 1;
        return S_OK;
    }
    HRESULT GetTrackNodeAt(LONG index, LONG kind, ITrackNode** node) override {
        if (!node) return E_POINTER;
        Sync();
        if (kind != kTracks || index < 0 || index >= static_cast<LONG>(m_order.size())) return E_INVALIDARG;
        m_node.id = m_order[static_cast<size_t>(index)];
        *node = &m_node;
        return S_OK;
    }
    HRESULT GetTrackIndex(LONG kind, LONG id, LONG* index) override {
        if (!index) return E_POINTER;
        Sync();
        auto it = std::find(m_order.begin(), m_order.end(), id);
        if (kind != kTracks || it == m_order.end()) return E_INVALIDARG;
        *index = static_cast<LONG>(it - m_order.begin());
        return S_OK;
    }
    HRESULT MoveTrack(LONG kind, LONG from, LONG to) override {
        Sync();
        const LONG n = static_cast<LONG>(m_order.size());
        if (kind != kTracks || from < 0 || to < 0 || from >= n || to >= n) return E_INVALIDARG;
        LONG id = m_order[static_cast<size_t>(from)];
        m_order.erase(m_order.begin() + from);
        m_order.insert(m_order.begin() + to, id);
        return S_OK;
    }
    HRESULT GetTrackOrderCount(LONG kind, LONG* count) override {
        if (!count) return E_POINTER;
        Sync();
        *count = kind == kTracks ? static_cast<LONG>(m_order.size()) : 0;
        return S_OK;
    }
    HRESULT GetTrackOrder(LONG kind, LONG* ids, LONG count) override {
        Sync();
        if (kind != kTracks || count < 0 || count > static_cast<LONG>(m_order.size()) || (count && !ids))
            return E_INVALIDARG;
        std::copy(m_order.begin(), m_order.begin() + count, ids);
        return S_OK;
    }
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override { return GetTrackOrder(kind, ids, count); }
    HRESULT SetTrackOrder(LONG kind, const LONG* ids, LONG count) override {
        if (kind != kTracks || count < 0 || (count && !ids)) return E_INVALIDARG;
        m_order.assign(ids, ids + count);
        m_synced = nullptr;  // checked against the project's tracks at the next look-up
        return S_OK;
    }

    CAudDocument* engine = nullptr;  // the engine document whose graph numbers its own nodes too

private:
    CProjectGraph* LiveGraph() {
        return engine && !engine->IsEngineGone() ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    }
    // A track's bus takes the track's id: ids the graph gave its own nodes are not free.
    bool UsedByGraph(LONG id) {
        CTopologyManager* nodes = GraphNodes(engine);
        CAudioProcessor* node = nullptr;
        return nodes && SUCCEEDED(nodes->GetProcessor(id, &node)) && node;
    }
    void Sync() {
        if (!project) {
            m_order.clear();
            m_synced = nullptr;
            return;
        }
        // Every look-up of a track by its place comes here: while no track came or went since
        // the last check, the order holds (a check of every track each time made a walk over
        // the tracks by place cost the square of their count).
        if (project == m_synced && project->TrackSetGeneration() == m_syncedGeneration) return;
        m_synced = project;
        m_syncedGeneration = project->TrackSetGeneration();
        const LONG want = project->GetTrackCount(FALSE);
        bool stale = static_cast<LONG>(m_order.size()) != want;
        for (size_t i = 0; !stale && i < m_order.size(); ++i) stale = !project->HasTrackId(m_order[i]);
        if (!stale) return;
        // Each track once, in one pass: a search of the kept list per track made every track
        // added to a large project cost the square of the track count.
        std::vector<LONG> kept;
        std::vector<bool> taken(0x10000);
        auto keep = [&](LONG id) {
            if (id < 0 || id >= 0x10000 || taken[static_cast<size_t>(id)] || id == CSeq::kSystemTrackId || !project->HasTrackId(id))
                return;
            taken[static_cast<size_t>(id)] = true;
            kept.push_back(id);
        };
        for (LONG id : m_order) keep(id);
        for (LONG id = 0; static_cast<LONG>(kept.size()) < want && id < 0x10000; ++id) keep(id);
        m_order = std::move(kept);
    }

    std::vector<LONG> m_order;
    CSeq* m_synced = nullptr;
    ULONG m_syncedGeneration = 0;
    LONG m_next = 0;
    Node m_node;
};

// The automation document's groups hold it, and it holds the groups it keeps alive (those read
// from a file that no connection has joined, such as an older file's groups left at positions no
// track takes): that cycle is broken by closing it once the last engine document using it goes.
class AutomationUsers {
public:
    void Add(CAudDocument* engine) {
        ComPtr<IUnknown> id = Identity(engine);
        if (!id) return;
        std::lock_guard<std::mutex> l(m_lock);
        ++m_users[id.Get()];
    }
    // The document's close face when this was its last user (then closed after the engine goes).
    ComPtr<fwauto::IAutomationDocClose> Remove(CAudDocument* engine) {
        ComPtr<fwauto::IAutomationDocClose> close;
        ComPtr<IUnknown> id = Identity(engine);
        if (!id) return close;
        {
            std::lock_guard<std::mutex> l(m_lock);
            const auto it = m_users.find(id.Get());
            if (it == m_users.end() || --it->second > 0) return close;
            m_users.erase(it);
        }
        id->QueryInterface(fwauto::IID_IAutomationDocClose, reinterpret_cast<void**>(&close));
        return close;
    }

private:
    static ComPtr<IUnknown> Identity(CAudDocument* engine) {
        ComPtr<IUnknown> groups, id;
        if (engine && SUCCEEDED(engine->GetParamConnectionGroups(&groups)) && groups)
            groups->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
        return id;
    }
    std::mutex m_lock;
    std::map<IUnknown*, int> m_users;
};

AutomationUsers& TheAutomationUsers() {
    static AutomationUsers users;
    return users;
}

struct AudioDocument {
    ~AudioDocument() {
        if (CTopologyManager* nodes = claimsIds ? GraphNodes(engine) : nullptr) nodes->SetIdTakenElsewhere(nullptr);
        ComPtr<fwauto::IAutomationDocClose> close = TheAutomationUsers().Remove(engine);
        delete engine;
        if (close) close->Close();
    }
    TrackOrder order;
    BOOL loopEnabled = FALSE;
    // The engine's document (null without one) and the project's time server it tells its rate.
    CAudDocument* engine = nullptr;
    LONG generation = 0;  // the engine open it was made in
    bool claimsIds = false;  // the graph passes over its project's track ids
    CDocumentTimeRate timeRate;
    std::u16string name;  // kept here when there is no engine document
};

AudioDocument* Doc(CAudDocument* d) { return reinterpret_cast<AudioDocument*>(d); }
CAudDocument* Handle(AudioDocument* d) { return reinterpret_cast<CAudDocument*>(d); }

}  // namespace

CAudDocument* CProjectEngineObjects::EngineDocument(CAudDocument* doc) { return doc ? Doc(doc)->engine : nullptr; }

namespace {

// The automation document converts its groups' times through the project's time server; one
// that has none yet gets this one (a shared document keeps the first), unless replace is set:
// the project whose document becomes current gives its own.
void GiveAutomationTimeServer(CAudDocument* engine, ITimeServer* timeServer, bool replace = false) {
    IUnknown* collections = nullptr;
    if (FAILED(engine->GetParamConnections(&collections)) || !collections) return;
    fwauto::IAutomationDoc* doc = nullptr;
    collections->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    collections->Release();
    if (!doc) return;
    ITimeConvert* current = nullptr;
    if (SUCCEEDED(doc->GetTimeServer(&current)) && current && !replace) {
        current->Release();
    } else {
        if (current) current->Release();
        ITimeConvert* convert = nullptr;
        if (SUCCEEDED(timeServer->QueryInterface(IID_ITimeConvert, reinterpret_cast<void**>(&convert))) && convert) {
            doc->SetTimeServer(convert);
            convert->Release();
        }
    }
    doc->Release();
}

}  // namespace

// Busy while the sequencer plays, or the render engine runs the engine project's document.
BOOL CProjectEngineObjects::IsSequencerBusy() {
    if (m_sequencer && m_sequencer->IsSequencerBusy()) return TRUE;
    CSeq* project = m_engineProject->Get();
    CAudDocument* engine = project ? EngineDocument(project->GetAudioDocument()) : nullptr;
    CRenderEngineRef held(engine && engine->IsCurrent() ? RenderGateOf(m_audio) : nullptr);
    LONG state = CRenderEngine::kStopped;
    return held && SUCCEEDED(held->GetState(&state)) && state == CRenderEngine::kRunning;
}

CSeq* CProjectEngineObjects::GetEngineSeq() { return m_engineProject->Get(); }

// The engine's project is the one whose document the render engine plays.
void CProjectEngineObjects::SetEngineSeq(CSeq* project) {
    m_engineProject->Set(project);
    // The sequencer never keeps a project that is no longer the engine's (it may be closing).
    if (m_sequencer && m_sequencer->GetEngineSeq() && m_sequencer->GetEngineSeq() != project) {
        m_sequencer->StopPlayback(FALSE);
        m_sequencer->SetEngineSeq(nullptr, FALSE);
    }
    // A document made in an earlier open knows a render engine that has gone: it is not played.
    CAudDocument* handle = project ? project->GetAudioDocument() : nullptr;
    const bool live = handle && m_audio && m_audio->IsOpen() && Doc(handle)->generation == m_audio->Generation();
    MakeEngineDocumentCurrent(m_audio, live ? EngineDocument(handle) : nullptr);
    if (live && EngineDocument(handle) && Doc(handle)->timeRate.Get())
        GiveAutomationTimeServer(EngineDocument(handle), Doc(handle)->timeRate.Get(), true);
    // The tracks on synth outputs hear the engine project's synths, which play what the pump
    // queued for them at the project's tempo.
    if (CSynthOutputs* synths = m_audio ? m_audio->SynthOutputs() : nullptr) {
        synths->SetRack(live ? project->GetSynthRack() : nullptr);
        synths->SetTimeline(nullptr);
        m_synthTimeline.reset();
        if (live && project->GetTempoMap()) {
            m_synthTimeline.reset(new (std::nothrow) CTempoMapSynthTimeline(*project->GetTempoMap()));
            synths->SetTimeline(m_synthTimeline.get());
        }
    }
}

CAudDocument* CProjectEngineObjects::NewDocument(CAudDocument* engineDocument) {
    auto* d = new (std::nothrow) AudioDocument;
    if (!d) {
        delete engineDocument;
        return nullptr;
    }
    d->engine = engineDocument;
    d->order.engine = engineDocument;
    TheAutomationUsers().Add(engineDocument);
    d->generation = m_audio ? m_audio->Generation() : 0;
    ++m_liveDocuments;
    return Handle(d);
}

CAudDocument* CProjectEngineObjects::CreateAudioDocument(CSeq* source, LONG argument, LONG) {
    CAudDocument* share = source ? EngineDocument(source->GetAudioDocument()) : nullptr;
    CAudDocument* engine = CreateProjectEngineDocument(m_audio, share, argument);
    // A project made from another is an edit's scratch copy: its tracks' buses bind no
    // automation, or the shared document would keep (and save) groups of tracks an undo took out
    // and members for the duplicates of the tracks an edit changes.
    if (share && engine)
        if (auto* graph = dynamic_cast<CProjectGraph*>(engine->GetGraph())) graph->HoldTrackAutomation(TRUE);
    CAudDocument* handle = NewDocument(engine);
    // Bus ids and track ids never meet: the graph's node counter passes over the ids of the
    // project's tracks, MIDI tracks having no node of their own.
    CTopologyManager* nodes = handle && !share ? GraphNodes(engine) : nullptr;
    if (nodes) {
        AudioDocument* d = Doc(handle);
        nodes->SetIdTakenElsewhere([order = &d->order](LONG id) { return order->project && order->project->HasTrackId(id); });
        d->claimsIds = true;
    }
    return handle;
}

CAudDocument* CProjectEngineObjects::CopyAudioDocument(CAudDocument* doc, CSeq* copyProject, LONG) {
    if (!doc) return nullptr;
    CAudDocument* engine = nullptr;
    if (CAudDocument* from = Doc(doc)->engine) {
        // A clone shares the source's graph; when it cannot be made the copy fails.
        engine = from->Clone();
        if (!engine) return nullptr;
    }
    CAudDocument* copy = NewDocument(engine);
    if (!copy) return nullptr;
    AudioDocument* d = Doc(copy);
    d->loopEnabled = Doc(doc)->loopEnabled;
    d->name = Doc(doc)->name;
    d->generation = Doc(doc)->generation;  // made with the source's engine
    d->timeRate.Set(Doc(doc)->timeRate.Get());
    // The clone took the source's rate face, which goes with the source: it gets its own.
    if (d->engine) d->engine->SetTimeServer(d->timeRate.Get() ? &d->timeRate : nullptr);
    if (copyProject) {
        d->order.project = copyProject;
        BindProject(d->engine, copyProject);
    }
    return copy;
}

void CProjectEngineObjects::SetDocumentName(CAudDocument* doc, LPCWSTR name) {
    if (!doc) return;
    Doc(doc)->name = name ? name : u"";
    if (CAudDocument* engine = Doc(doc)->engine) engine->SetProjectName(name);
}

LPCWSTR CProjectEngineObjects::GetDocumentName(CAudDocument* doc) {
    if (!doc) return nullptr;
    if (CAudDocument* engine = Doc(doc)->engine) return engine->GetProjectName()[0] ? engine->GetProjectName() : nullptr;
    return Doc(doc)->name.empty() ? nullptr : Doc(doc)->name.c_str();
}

void CProjectEngineObjects::DeleteAudioDocument(CAudDocument* doc) {
    if (!doc) return;
    --m_liveDocuments;
    AudioDocument* d = Doc(doc);
    // The engine document lets the render engine go itself when it is current, through the
    // render engine it was made with: that is done here, through the one there is (if any).
    if (d->engine && d->engine->IsCurrent()) {
        if (CRenderEngineRef render(RenderGateOf(m_audio)); render) render->SetDocument(nullptr);
        d->engine->SetCurrent(FALSE);
    }
    if (m_audio && d->engine && m_audio->TransportFunctions().GetCurrentAudioTracks() == d->engine)
        m_audio->SetCurrentAudioDocument(nullptr);
    if (d->engine) d->engine->SetTimeServer(nullptr);
    BindProject(d->engine, nullptr);
    delete d;
}

void CProjectEngineObjects::BindProject(CAudDocument* engineDocument, CSeq* project) {
    CProjectTrackStates* states = m_audio ? m_audio->TrackStates() : nullptr;
    if (!states || !engineDocument) return;
    if (project) states->Bind(engineDocument, project);
    else states->Unbind(engineDocument);
}

CAudDocument* CProjectEngineObjects::EngineDocumentForTrack(CSeq* project, CTrack* track) {
    CAudDocument* handle = project ? project->GetAudioDocument() : nullptr;
    CAudDocument* engine = EngineDocument(handle);
    // A document of an earlier open belongs to an engine that has gone.
    if (!engine || !track || !track->IsAudioTrack() || !m_audio || !m_audio->IsOpen() ||
        Doc(handle)->generation != m_audio->Generation())
        return nullptr;
    return engine;
}

void CProjectEngineObjects::AddEngineTrack(CSeq* project, CTrack* track, LONG flags) {
    CAudDocument* engine = EngineDocumentForTrack(project, track);
    if (!engine) return;
    // A track the graph refuses is not kept by the document; the failure is the engine's last error.
    if (!engine->CreateTrack(track->GetId(), TRUE, CSeqAudioLink::EngineTrackFlags(track, flags, TRUE))) return;
    if (auto* bridge = dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge())) bridge->AddTrackClips(track);
}

LONG CProjectEngineObjects::GetAudioDocumentWord(CAudDocument*) { return 0; }
// The engine document's automation document, which keeps the project's parameter groups (and
// saves them with the project); not AddRef'ed, the engine document holds it. Null without one.
IUnknown* CProjectEngineObjects::GetAudioDocumentInterface(CAudDocument* doc) {
    CAudDocument* engine = EngineDocument(doc);
    IUnknown* automation = nullptr;
    if (!engine || FAILED(engine->GetParamConnections(&automation)) || !automation) return nullptr;
    automation->Release();
    return automation;
}
ITopologyManager* CProjectEngineObjects::GetTopologyManager(CAudDocument* doc) { return doc ? &Doc(doc)->order : nullptr; }

void CProjectEngineObjects::SetDocumentSafeMode(CAudDocument* doc, CSeq* project) {
    if (!doc) return;
    Doc(doc)->order.project = project;
    BindProject(Doc(doc)->engine, project);
}

void CProjectEngineObjects::SetDocumentTimeServer(CAudDocument* doc, ITimeServer* timeServer) {
    if (!doc) return;
    AudioDocument* d = Doc(doc);
    if (d->engine) d->engine->SetTimeServer(nullptr);
    d->timeRate.Set(timeServer);
    // The time server learns the document's rate.
    if (d->engine && timeServer) d->engine->SetTimeServer(&d->timeRate);
    if (d->engine && timeServer) GiveAutomationTimeServer(d->engine, timeServer);
}
void CProjectEngineObjects::SetDocumentPitchMarkers(CAudDocument*, IUnknown*) {}
void CProjectEngineObjects::SetDocumentSynthRack(CAudDocument*, CSynthRack*) {}
void CProjectEngineObjects::CopyDocumentSettings(CAudDocument* from, CAudDocument* to) {
    if (!from || !to) return;
    Doc(to)->loopEnabled = Doc(from)->loopEnabled;
    if (Doc(from)->engine && Doc(to)->engine) Doc(from)->engine->CopySettingsTo(Doc(to)->engine);
}
void CProjectEngineObjects::SetDocumentLoopEnabled(CAudDocument* doc, BOOL enabled) {
    if (doc) Doc(doc)->loopEnabled = enabled;
}

CFolderTrackColl* CProjectEngineObjects::CreateFolders(CSeq* project) { return new (std::nothrow) CFolderTrackColl(project); }
void CProjectEngineObjects::DeleteFolders(CFolderTrackColl* folders) { delete folders; }
HRESULT CProjectEngineObjects::RefreshFolders(CFolderTrackColl* folders) { return folders ? folders->Refresh() : E_POINTER; }

// The project's own preset host, saved with it; recent names go under the program's key.
CPresetManagerHost* CProjectEngineObjects::CreatePresetHost(CSeq*) {
    return new (std::nothrow) CPresetManagerHost(std::u16string(CAppRegKey::Path()));
}
void CProjectEngineObjects::DeletePresetHost(CPresetManagerHost* host) { delete host; }

// A project with an engine document plays its audio clips on its tracks' streams.
void CProjectEngineObjects::TempoMapChanged(CSeq* project) {
    if (m_synthTimeline && project && &m_synthTimeline->Map() == project->GetTempoMap()) m_synthTimeline->Refresh();
}

CSeqAudBridge* CProjectEngineObjects::CreateAudioBridge(CSeq* project, CAudDocument* doc) {
    if (CAudDocument* engine = EngineDocument(doc)) return new (std::nothrow) CProjectAudioBridge(project, engine, this);
    return new (std::nothrow) CNoEngineAudBridge;
}
IUnknown* CProjectEngineObjects::CreatePitchMarkers() { return nullptr; }
// The project hears its rack through this sink. The rack raises an insert both for a new entry
// and for one re-bound in place; only a new entry adds a port, so only then do the MIDI outputs
// behind it move (a track keeps the synth it played when another is inserted before it).
class CProjectEngineObjects::RackSink final : public ISoftSynthAdvise {
public:
    RackSink(CSynthRack* rack, CSeq* project) : m_rack(rack), m_project(project), m_count(Count()) {}
    CSynthRack* Rack() const { return m_rack; }
    CSeq* Project() const { return m_project; }

    HRESULT OnSynthInserted(const GUID*, IUnknown*, CDxFilterCapsule*, int index, LPCWSTR, const GUID*, const GUID*,
                            DWORD, BOOL) override {
        const int count = Count();
        const DWORD rebound = count > m_count ? 0 : 1;
        m_count = count;
        m_project->OnSynthInserted(index, rebound);
        return S_OK;
    }
    HRESULT OnSynthRemoved(const GUID*, int index, int firstOutputId, int lastOutputId) override {
        m_count = Count();
        m_project->OnSynthRemoved(index, firstOutputId, lastOutputId);
        return S_OK;
    }
    HRESULT OnSynthChanged(const GUID*, IUnknown*, CDxFilterCapsule*, int, LPCWSTR, const GUID*, BOOL) override {
        return m_project->OnSynthChanged();
    }
    HRESULT OnSynthMuteChanged(const GUID*) override { return S_OK; }
    HRESULT OnSynthSoloChanged(const GUID*) override { return S_OK; }
    HRESULT QueryDisconnect(const GUID*) override { return m_project->CanChangeSynths(); }
    HRESULT QueryOutputsChange(const GUID*, int oldFirst, int oldLast, int newFirst, int newLast) override {
        const HRESULT hr = m_project->CanChangeSynths();
        if (FAILED(hr)) return hr;
        // Ids run downwards from the first (-1/-1: no outputs), which the change leaves where it
        // was. Fewer outputs free the tail, whose tracks lose their input, and the inputs behind
        // move down; more outputs move the inputs behind up by as many.
        if (oldFirst != -1 && newFirst != -1 && oldFirst != newFirst) return S_OK;
        const int first = oldFirst != -1 ? oldFirst : newFirst;
        if (first == -1) return S_OK;
        const LONG oldCount = oldFirst == -1 ? 0 : LONG(oldFirst) - oldLast + 1;
        const LONG newCount = newFirst == -1 ? 0 : LONG(newFirst) - newLast + 1;
        if (oldCount == newCount) return S_OK;
        // As input-list positions: from the first freed one (or past the new tail) to the old tail.
        const LONG inputs = m_project->GetServices().transport->GetAudioInputCount(m_project);
        const LONG base = DecodeInputPort(first, inputs);
        m_project->RenumberSynthInputs(EncodeInputPort(base + newCount, inputs),
                                       EncodeInputPort(base + oldCount - 1, inputs), -1);
        return S_OK;
    }
    HRESULT OnSynthConnectChanged(const GUID*, BOOL) override { return m_project->CanChangeSynths(); }

private:
    int Count() const {
        int n = 0;
        m_rack->GetSynthCount(&n);
        return n;
    }
    CSynthRack* m_rack;
    CSeq* m_project;
    int m_count;
};

void CProjectEngineObjects::DropRackSinks(CSynthRack* rack) {
    for (auto at = m_rackSinks.begin(); at != m_rackSinks.end();) {
        if ((*at)->Rack() != rack) {
            ++at;
            continue;
        }
        rack->Advise(at->get(), FALSE);
        at = m_rackSinks.erase(at);
    }
}

void CProjectEngineObjects::AdviseSynthRack(CSynthRack* rack, CSeq* project, BOOL advise) {
    if (!rack || !project) return;
    for (auto at = m_rackSinks.begin(); at != m_rackSinks.end(); ++at) {
        if ((*at)->Rack() != rack || (*at)->Project() != project) continue;
        if (advise) return;
        rack->Advise(at->get(), FALSE);
        m_rackSinks.erase(at);
        return;
    }
    if (!advise) return;
    auto sink = std::make_unique<RackSink>(rack, project);
    if (FAILED(rack->Advise(sink.get(), TRUE))) return;
    m_rackSinks.push_back(std::move(sink));
}
// The project's MIDI plug-in host; the input pulse is not offered until the engine runs the pulse
// thread.
namespace {

MidiFxContextServices MidiFxServices() {
    MidiFxContextServices services;
    services.devices = GetEngineDeviceList();
    services.ports = GetProgramOutputPortList();
    services.destinations = GetProgramRouterDestinations();
    return services;
}

}  // namespace

MidiFxContextServices CProjectEngineObjects::FxServices() const {
    MidiFxContextServices services = MidiFxServices();
    services.pulse = m_fxHost.pulse;
    services.outputs = m_fxHost.outputs;
    services.liveInput = m_fxHost.liveInput;
    services.transport = m_fxHost.transport;
    services.documentInfo = m_fxHost.documentInfo;
    return services;
}

IProjectFxContext* CProjectEngineObjects::CreateMidiFxContext(CSeq* project) {
    return CreateProjectFxContext(project, FxServices());
}

// The rack is made with the project, before the project's own plug-in host context exists, so
// its soft-synth context answers for a host context of its own over the same project. Audio
// synths get nodes of the engine's graph, whose allocators ask the project's graph before they
// give their memory back.
struct CProjectEngineObjects::SynthRackParts final : ISynthGraphOwner {
    // The engine is asked at each node made: none once the owner let it go.
    SynthRackParts(const CProjectEngineObjects& owner, CSeq* project, CWaveDevSet* devices, ISeqTimerChoice* timers)
        : owner(owner), time(project, timers), project(project), guard(this),
          nodes(&guard, [this] { return EngineSampleRate(this->owner.m_audio); },
                [this] { return EngineMaxBufferFrames(this->owner.m_audio); }, devices ? devices->MixWidth() : nullptr) {}
    ~SynthRackParts() {
        rack.reset();
        dxi.reset();
        if (host) host->Release();
    }
    CTopologyManager* CurrentTopology() override {
        CAudDocument* engine = project ? EngineDocument(project->GetAudioDocument()) : nullptr;
        auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
        return graph ? &graph->Manager() : nullptr;
    }
    BOOL IsStreaming(CTopologyManager* manager) override {
        CAudDocument* engine = project ? EngineDocument(project->GetAudioDocument()) : nullptr;
        if (!engine || !engine->IsCurrent() || manager != CurrentTopology()) return FALSE;
        // The engine the objects were made over, asked at each call: it may be let go before the rack.
        CRenderEngineRef render(RenderGateOf(owner.m_audio));
        LONG state = CRenderEngine::kStopped;
        return render && SUCCEEDED(render->GetState(&state)) && state != CRenderEngine::kStopped;
    }
    const CProjectEngineObjects& owner;
    CProjectSynthTime time;
    CSeq* project;
    CGraphDecommitGuard guard;
    CSynthNodeServices nodes;
    IProjectFxContext* host = nullptr;
    std::unique_ptr<CDXiContext> dxi;
    std::unique_ptr<CSynthRack> rack;
};

LONG EngineSampleRate(const CAppAudioEngine* audio) {
    return audio && audio->IsOpen() ? audio->DeviceSet().m_sampleRate : 0;
}

LONG EngineMaxBufferFrames(CAppAudioEngine* audio) {
    if (!audio || !audio->IsOpen()) return 0;
    DWORD frames = 0, maximum = 0;
    CDeviceSetPorts(audio->DeviceSet()).GetBufferLengths(&frames, &maximum);
    return LONG(maximum);
}

CProjectEngineObjects::CProjectEngineObjects(CAppAudioEngine* audio, ISoftInstrumentFactory* instruments)
    : CProjectEngineObjects(ProjectEngineParts{.audio = audio, .instruments = instruments}) {}
CProjectEngineObjects::CProjectEngineObjects(const ProjectEngineParts& parts)
    : m_timers(parts.timers),
      m_sequencer(parts.sequencer),
      m_transport(parts.transport),
      m_fxHost(parts.fxHost),
      m_engineProject(parts.engineProject ? parts.engineProject : &m_ownEngineProject),
      m_audio(parts.audio),
      m_softInstruments(parts.instruments) {}
CProjectEngineObjects::~CProjectEngineObjects() { DetachAudioEngine(); }

const CRenderGate* CProjectEngineObjects::RenderGateOfProject(CSeq* project) {
    auto* objects = project ? dynamic_cast<CProjectEngineObjects*>(project->GetServices().engineObjects) : nullptr;
    return RenderGateOf(objects ? objects->m_audio : nullptr);
}

void CProjectEngineObjects::DetachAudioEngine() {
    CSynthOutputs* synths = m_audio ? m_audio->SynthOutputs() : nullptr;
    if (m_synthTimeline && synths) synths->SetTimeline(nullptr);
    // Racks still here go with this object: the synth outputs, which outlive it, let go of them
    // first (they keep the rack they render and tell it when they go).
    if (synths)
        for (auto& entry : m_racks) synths->ReleaseRack(entry.first);
    m_audio = nullptr;
}

CSynthRack* CProjectEngineObjects::CreateSynthRack(CSeq* project) {
    auto parts = std::make_unique<SynthRackParts>(*this, project, m_audio ? &m_audio->DeviceSet() : nullptr, &m_timers);
    parts->host = CreateProjectFxContext(project, FxServices());
    CMidiFxContext* fx = GetMidiFxContextOf(parts->host);
    if (!fx) return nullptr;
    parts->dxi = std::make_unique<CDXiContext>(fx, &parts->time);
    SynthRackServices services;
    services.dxiContext = static_cast<IMfxTempoMap*>(parts->dxi.get());
    services.nodes = &parts->nodes;
    services.soundFontBanks = project ? project->GetSoundFontBanks() : nullptr;
    services.softInstruments = m_softInstruments;
    parts->rack = std::make_unique<CSynthRack>(services);
    CSynthRack* rack = parts->rack.get();
    m_racks[rack] = std::move(parts);
    return rack;
}

void CProjectEngineObjects::DeleteSynthRack(CSynthRack* rack) {
    DropRackSinks(rack);
    // The audio click's player keeps the rack's host context from its attach on, also for a
    // project never bound to the sequencer: it lets go before that context goes with the parts.
    auto parts = m_racks.find(rack);
    ISeqHostPlugIns* plugIns = m_sequencer ? m_sequencer->GetServices().plugIns : nullptr;
    if (plugIns && parts != m_racks.end() && parts->second->project) plugIns->DetachProject(parts->second->project);
    if (CSynthOutputs* synths = m_audio ? m_audio->SynthOutputs() : nullptr) synths->ReleaseRack(rack);
    m_racks.erase(rack);
}

void CProjectEngineObjects::EmptySynthRack(CSynthRack* rack) {
    if (!rack) return;
    // A closing project has nothing to renumber: its sinks go before the entries do.
    DropRackSinks(rack);
    rack->RemoveAll();
}

namespace {

// A project's soft-synth host context: the synth timeline over the project's MIDI-effects context
// and time server. The graph has no soft-synth node yet, so there is none to suspend or resume.
class CProjectSynthContext final : public ISynthHostContext {
public:
    CProjectSynthContext(CSeq* project, CMidiFxContext* context, ISeqTimerChoice* timers)
        : m_project(project), m_time(project, timers), m_timeline(context, &m_time) {}
    LONG GetNodeId() override { return -1; }
    HRESULT ResumeProcessing(BOOL) override { return E_NOTIMPL; }
    CSeq* Project() const { return m_project; }

private:
    CSeq* m_project;
    CProjectSynthTime m_time;
    CDXiContext m_timeline;
};

}  // namespace

// The project's MIDI-effects context is made first and released after this one.
ISynthHostContext* CProjectEngineObjects::CreateSynthContext(CSeq* project) {
    CMidiFxContext* context = project ? GetMidiFxContextOf(project->GetMidiFxContext()) : nullptr;
    if (!context || !project->GetTimeServerObject()) return nullptr;
    return new (std::nothrow) CProjectSynthContext(project, context, &m_timers);
}
void CProjectEngineObjects::DeleteSynthContext(ISynthHostContext* context) { delete context; }
void CProjectEngineObjects::DeleteSysxBank(CSysxBank* bank) { delete bank; }
void CProjectEngineObjects::DeleteMidiFxInsert(CMidiFxInsert* insert) {
    if (insert) insert->Release();
}

namespace {

std::atomic<bool> g_engineObjectsAbsentLogged{false};

// The engine objects this program has not built: said once in the log, then answered quietly.
void EngineObjectsAbsent() {
    LogAbsentOnce(g_engineObjectsAbsentLogged, g_audioEngineLog,
                  "No audio engine or soft-synth host: document copies and soft-synth hosts are absent");
}

}  // namespace

// Settings the document would take from the engine: there are none to finish or exchange beyond
// the loop flag, which swaps here. A project that is ready (a loaded one too) has its clips on
// the engine's tracks.
void CProjectEngineObjects::FinishDocumentSetup(CAudDocument* doc) {
    CSeq* project = doc ? Doc(doc)->order.project : nullptr;
    if (auto* bridge = dynamic_cast<CProjectAudioBridge*>(project ? project->GetAudioBridge() : nullptr)) bridge->Flush();
}
void CProjectEngineObjects::SwapDocumentSettings(CAudDocument* a, CAudDocument* b) {
    if (a && b) std::swap(Doc(a)->loopEnabled, Doc(b)->loopEnabled);
}
CSeqAudBridge* CProjectEngineObjects::CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) {
    EngineObjectsAbsent();
    return nullptr;
}
// The play thread asks while it plays: the bridge's count is read, nothing locked or made.
BOOL CProjectEngineObjects::DocumentHasAudioEvents(CAudDocument* doc) {
    CSeq* project = doc ? Doc(doc)->order.project : nullptr;
    auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr;
    return bridge && bridge->GetAudioEventCount() > 0 ? TRUE : FALSE;
}
BOOL CProjectEngineObjects::DocumentReportsTrackValues(CAudDocument*) { return FALSE; }
LONG CProjectEngineObjects::GetDocumentBusForPort(CAudDocument*, LONG) { return -1; }
BOOL CProjectEngineObjects::SetDocumentSampleRate(CAudDocument* doc, LONG rate) {
    CAudDocument* engine = EngineDocument(doc);
    return engine && rate > 0 ? engine->SetSampleRate(rate, FALSE) : FALSE;
}
CMidiFxInsert* CProjectEngineObjects::CreateMidiFxInsert(CSeq* project) {
    return new (std::nothrow) CMidiFxInsert(project, FxServices());
}
IFxChain* CProjectEngineObjects::GetMidiFxInsertChain(CMidiFxInsert* insert) {
    return insert ? insert->GetChain() : nullptr;
}
void CProjectEngineObjects::BindRackSynth(CSeq* project, LONG rackIndex) {
    CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
    ComPtr<IUnknown> plugIn = rack ? rack->GetSynthObject(int(rackIndex)) : ComPtr<IUnknown>();
    if (plugIn && SUCCEEDED(AttachSynthHost(project->GetSynthContext(), plugIn.Get()))) rack->ConnectSynthInput(int(rackIndex));
}

// The host face a synth is given is the one of its project's rack, which the project lets go
// after its audio document, and so after the synths of its tracks' bins.
HRESULT CProjectEngineObjects::AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) {
    auto* own = dynamic_cast<CProjectSynthContext*>(context);
    if (!own || !plugIn) return E_INVALIDARG;
    CSynthRack* rack = own->Project() ? own->Project()->GetSynthRack() : nullptr;
    IUnknown* host = nullptr;
    if (!rack || FAILED(rack->GetDXiContext(&host)) || !host) return E_UNEXPECTED;
    IMfxSoftSynth* synth = nullptr;
    HRESULT hr = plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth));
    if (FAILED(hr) || !synth) {
        host->Release();
        return E_NOINTERFACE;
    }
    synth->DetachContext();
    // The synth's attach consumes the reference the rack gave, whatever it answers.
    hr = synth->AttachContext(host);
    synth->Release();
    return hr;
}
HRESULT CProjectEngineObjects::GetOwnSynthHost(IUnknown*, ISynthHostContext** host) {
    if (host) *host = nullptr;
    EngineObjectsAbsent();
    return E_NOTIMPL;
}
// An MP client joins (or leaves) the project's MIDI-effects context: initialised with it as its
// host, its receiver then hears the project's live input.
HRESULT CProjectEngineObjects::ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) {
    return AttachMpClient(GetMidiFxContextOf(context), plugIn);
}
HRESULT CProjectEngineObjects::DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) {
    return DetachMpClient(GetMidiFxContextOf(context), plugIn);
}
HRESULT CProjectEngineObjects::SendToMidiFxHosts(IProjectFxContext*, const void*, LONG, LONG) {
    EngineObjectsAbsent();
    return E_NOTIMPL;
}

#include "app/documents/LegacyBusRouting.h"
#include "model/PercLayout.h"
#include "model/PitchSnapper.h"
#include "model/TabLayout.h"
#include "platform/mfc/OleStreamFile.h"
#include "surfaces/TrackConnectionSet.h"

namespace {

template <class T>
class Notation final : public ITrackNotation {
public:
    explicit Notation(T* object) : m_object(object) {}
    ~Notation() { delete m_object; }
    IPersistStreamInit* GetPersistFace() override { return m_object->GetPersistStreamInitFace(); }
    void Free() override { delete this; }

private:
    T* m_object;
};

template <class T>
ITrackNotation* MakeNotation(T* object) {
    if (!object) return nullptr;
    auto* n = new (std::nothrow) Notation<T>(object);
    if (!n) delete object;
    return n;
}

std::atomic<bool> g_noOutputUpgradeLogged{false};

}  // namespace

ITrackNotation* CProjectTrackLink::CreatePercLayout() { return MakeNotation(CPercLayout::Create()); }
ITrackNotation* CProjectTrackLink::CreateTabLayout() { return MakeNotation(CTabLayout::Create()); }
ITrackNotation* CProjectTrackLink::CreatePitchSnapper() { return MakeNotation(CPitchSnapper::Create()); }
// The track's connection set over its project's automation document; the system track's holder
// is made before the track joins its project, so it holds no connections.
// While an older file's groups wait at the tracks' positions, a new set joins them only when the
// load finishes (else it would make a second group beside the one that moves to its track).
ITrackConnectionHolder* CProjectTrackLink::CreateConnectionHolder(CTrack* track, BOOL) {
    CSeq* project = track ? track->GetProject() : nullptr;
    IUnknown* document =
        project ? project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument()) : nullptr;
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    auto* graph = engine && !engine->IsEngineGone() ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    const BOOL held = graph && graph->IsTrackAutomationHeld();
    // A project that is not live (one read aside) keeps its groups as its file has them: a set
    // made there only reads a track's record past and joins none, since a loaded group its
    // connection let go of again would go, and the value the file kept with it.
    const BOOL bind = project && project->IsLive() && !held;
    return CTrackConnectionSet::Create(track, document, bind);
}
CFile* CProjectTrackLink::OpenLegacyFile(IStream* stream) {
    return stream ? new (std::nothrow) COleStreamFile(stream) : nullptr;
}
void CProjectTrackLink::AddTrackToBridge(CSeq* project, CTrack* track, LONG engineFlag) {
    if (auto* objects = dynamic_cast<CProjectEngineObjects*>(project ? project->GetServices().engineObjects : nullptr))
        objects->AddEngineTrack(project, track, engineFlag);
}
HRESULT CProjectTrackLink::UpgradeTrackOutput(CTrack* track, LONG output) {
    CSeq* project = track ? track->GetProject() : nullptr;
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    if (engine && engine->IsEngineGone()) engine = nullptr;
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    if (!graph) {
        LogAbsentOnce(g_noOutputUpgradeLogged, g_audioEngineLog,
                      "no audio graph: an older project's audio track cannot be moved onto the bus topology");
        return E_NOTIMPL;
    }
    // The program's own file under an older version keeps its track buses in its stored graph.
    const HRESULT kept = ConnectTrackAsStored(engine, graph->Manager(), track, project->GetStoredTrackId(track->GetId()));
    if (kept != S_FALSE) return kept;
    return ConnectTrackToLegacyOutput(engine, &graph->LegacyBuses(), track, output);
}
