#include "app/ProgramAudioClick.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/ClickOutputs.h"
#include "audio/graph/synth/SynthNodes.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "foundation/DebugLog.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "model/TimeInterfaces.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ClassRegistry.h"

// ---- The click's place in a project's graph --------------------------------------------------------

namespace {

CAudDocument* EngineDocumentOf(CSeq* project) {
    return project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
}

CProjectGraph* ProjectGraphOf(CSeq* project) {
    CAudDocument* doc = EngineDocumentOf(project);
    return doc ? dynamic_cast<CProjectGraph*>(doc->GetGraph()) : nullptr;
}

// The streams read their routes again once an edit is whole: a graph that streams already would
// otherwise feed the click's stream to the route it had before the edit (none).
void RefreshStreamRoutes(CProjectGraph* graph) {
    if (auto* source = graph ? dynamic_cast<CTrackGraphSource*>(graph->TrackSource()) : nullptr) source->RefreshRoutes();
}

}  // namespace

// The voice's graph over the project's: the click's source node is a bus of the kind tracks
// have, fed by a stream of the audio source whose input is the click's output; the loop player's
// filter runs in a node of its own, made as the rack makes its synths' nodes, which the click's
// output renders. The synth node the voice keeps is the source node.
class CProgramAudioClick::Graph final : public IClickVoiceGraph {
public:
    Graph(CProgramAudioClick* owner, CSeq* project)
        : m_owner(owner), m_project(project),
          m_nodes(nullptr, [this] { return EngineSampleRate(m_owner->m_audio); },
                  [this] { return EngineMaxBufferFrames(m_owner->m_audio); },
                  owner->m_audio ? owner->m_audio->DeviceSet().MixWidth() : nullptr) {}
    ~Graph() { DropNode(); }

    HRESULT AllocateNodeId(LONG* id) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!id) return E_POINTER;
        if (!graph) return E_POINTER;
        // The project's tracks are buses under their own ids: none of theirs is taken.
        HRESULT hr = graph->Manager().AllocateTrackId(id, TRUE);
        for (int tries = 0; SUCCEEDED(hr) && (*id == CSeq::kSystemTrackId || m_project->HasTrackId(*id)) && tries < 4096;
             ++tries)
            hr = graph->Manager().AllocateTrackId(id, TRUE);
        return hr;
    }
    HRESULT CreateSynthNode(LONG sourceId, LONG* synthId) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        CProjectTrackStates* states = m_owner->m_audio ? m_owner->m_audio->TrackStates() : nullptr;
        if (!graph || !synthId || !states) return E_POINTER;
        CGraphEditHold edit(graph, 1);
        states->SetClickSource(EngineDocumentOf(m_project), sourceId);
        HRESULT hr = S_OK;
        if (!graph->FindNode(sourceId, nullptr)) {
            // A bus of the tracks' kind without their automation (no track's volume, pan or mute
            // is the click's); its output is routed by the voice.
            IAudioBus* bus = nullptr;
            hr = graph->Manager().CreateBus(1, sourceId, 0, &bus);
            if (SUCCEEDED(hr) && bus && bus->AddInputStream(nullptr) != S_OK) {
                graph->Manager().DestroyBus(sourceId);
                hr = E_OUTOFMEMORY;
            }
        }
        if (FAILED(hr)) {
            states->SetClickSource(EngineDocumentOf(m_project), -1);
            return hr;
        }
        // A loaded graph brings the bus without its stream.
        LONG entry = 0;
        hr = graph->FindOrCreateEntry(sourceId, &entry);
        auto* source = dynamic_cast<CTrackGraphSource*>(graph->TrackSource());
        aud::CAudTrack* record = source ? source->FindTrack(sourceId) : nullptr;
        if (SUCCEEDED(hr) && !record) hr = E_UNEXPECTED;
        if (FAILED(hr)) {
            graph->RemoveNode(sourceId);
            states->SetClickSource(EngineDocumentOf(m_project), -1);
            return hr;
        }
        record->SetInput(CClickOutputs::kClickOutput);
        *synthId = sourceId;
        return S_OK;
    }
    HRESULT GetDefaultOutputBus(LONG* busId) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!graph || !busId) return E_POINTER;
        *busId = MainOutputBusOf(graph->Manager());
        return *busId < 0 ? E_FAIL : S_OK;
    }
    HRESULT GetOutputBus(LONG sourceId, LONG* busId) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!graph || !busId) return E_POINTER;
        *busId = -1;
        CAudioBus* bus = graph->Manager().BusObject(sourceId);
        if (!bus || bus->Outputs().empty()) return E_INVALIDARG;
        LONG peer = -1, peerStream = -1;
        if (FAILED(graph->Manager().GetConnection(sourceId, bus->Outputs()[0].streamId, &peer, &peerStream)) || peer < 0)
            return S_FALSE;
        *busId = peer;
        return S_OK;
    }
    HRESULT ConnectOutput(LONG sourceId, LONG busId) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!graph) return E_POINTER;
        CAudioBus* bus = graph->Manager().BusObject(sourceId);
        if (!bus || bus->Outputs().empty()) return E_INVALIDARG;
        HRESULT hr;
        {
            CGraphEditHold edit(graph, 1);
            LONG input = 0;
            hr = graph->Manager().AddNodeInput(busId, &input);
            if (FAILED(hr)) return hr;
            hr = graph->Manager().Connect(sourceId, bus->Outputs()[0].streamId, busId, input);
            if (FAILED(hr)) graph->Manager().RemoveNodeInput(busId, input);
        }
        RefreshStreamRoutes(graph);
        return hr;
    }
    HRESULT DisconnectOutput(LONG sourceId) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!graph) return E_POINTER;
        CAudioBus* bus = graph->Manager().BusObject(sourceId);
        if (!bus || bus->Outputs().empty()) return E_INVALIDARG;
        CGraphEditHold edit(graph, 1);
        LONG peer = -1, peerStream = -1;
        if (FAILED(graph->Manager().GetConnection(sourceId, bus->Outputs()[0].streamId, &peer, &peerStream)) || peer < 0)
            return S_FALSE;
        HRESULT hr = graph->Manager().DisconnectStream(sourceId, bus->Outputs()[0].streamId);
        if (SUCCEEDED(hr)) graph->Manager().RemoveNodeInput(peer, peerStream);
        return hr;
    }
    HRESULT PrepareSynthNode(LONG) override { return S_OK; }
    HRESULT GetHostedPlugIn(LONG, IUnknown** plugIn, CLSID* classId) override {
        if (!plugIn) return E_POINTER;
        *plugIn = m_player.Get();
        if (!*plugIn) return S_FALSE;
        (*plugIn)->AddRef();
        if (classId) *classId = CLSID_LoopDeck;
        return S_OK;
    }
    HRESULT CreatePlugIn(LONG, const CLSID& classId, const char*, IUnknown** plugIn) override {
        if (!plugIn) return E_POINTER;
        *plugIn = nullptr;
        ComPtr<IUnknown> made;
        HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&made));
        if (FAILED(hr)) return hr;
        ComPtr<IBaseFilter> filter;
        if (FAILED(made->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return E_NOINTERFACE;
        DropNode();
        CDxFilterCapsule* node = nullptr;
        if (FAILED(hr = m_nodes.CreateNode(&node))) return hr;
        hr = m_nodes.CreateGraph(node);
        if (SUCCEEDED(hr)) hr = m_nodes.SetFilter(node, filter.Get());
        IMemAllocator* allocator = nullptr;
        if (SUCCEEDED(hr)) hr = m_nodes.CreateSampleAllocator(&allocator, u"Synth.LoopDeck");
        if (SUCCEEDED(hr)) hr = m_nodes.SetSampleAllocator(node, allocator);
        if (allocator) allocator->Release();
        if (SUCCEEDED(hr) && FAILED(m_nodes.SetInputChannels(node, 0, 2))) hr = m_nodes.SetInputChannels(node, 0, 1);
        // Started here, on the editing thread: the first sample would start it on the audio thread.
        if (SUCCEEDED(hr)) hr = m_nodes.EnableOutputStream(node, 0, TRUE);
        if (FAILED(hr)) {
            m_nodes.DestroyNode(node);
            return hr;
        }
        m_node = node;
        m_player = made;
        *plugIn = made.Get();
        made->AddRef();
        return S_OK;
    }
    BOOL NodeExists(LONG id) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        return graph && graph->FindNode(id, nullptr) ? TRUE : FALSE;
    }
    HRESULT StopNode(LONG) override {
        CClickOutputs* clicks = m_owner->m_audio ? m_owner->m_audio->ClickOutputs() : nullptr;
        if (clicks && m_node && clicks->GetNode() == m_node) {
            clicks->SetSilenced(TRUE);
            clicks->SetNode(nullptr);
        }
        return S_OK;
    }
    HRESULT RemoveNodes(LONG sourceId, LONG) override {
        CProjectGraph* graph = ProjectGraphOf(m_project);
        if (!graph) return E_POINTER;
        HRESULT hr;
        {
            CGraphEditHold edit(graph, 1);
            hr = graph->RemoveNode(sourceId);
            graph->RemoveEntry(sourceId);
        }
        if (CProjectTrackStates* states = m_owner->m_audio ? m_owner->m_audio->TrackStates() : nullptr)
            states->SetClickSource(EngineDocumentOf(m_project), -1);
        DropNode();
        return hr;
    }
    HRESULT SilenceNode(LONG, BOOL silent) override {
        CClickOutputs* clicks = m_owner->m_audio ? m_owner->m_audio->ClickOutputs() : nullptr;
        if (!clicks || !m_node) return E_UNEXPECTED;
        if (!silent) {
            RefreshStreamRoutes(ProjectGraphOf(m_project));
            // The engine may have been opened at another rate since the node was made.
            const LONG rate = EngineSampleRate(m_owner->m_audio);
            DWORD nodeRate = 0;
            if (clicks->GetNode() != m_node && rate > 0 && SUCCEEDED(m_node->GetSampleRate(&nodeRate)) &&
                nodeRate != DWORD(rate))
                m_node->SetSampleRate(DWORD(rate));
            if (clicks->GetNode() != m_node) clicks->SetNode(m_node);
        }
        if (clicks->GetNode() == m_node) clicks->SetSilenced(silent);
        return S_OK;
    }

private:
    // The player's node out of the click's output, then gone with the player.
    void DropNode() {
        StopNode(-1);
        if (m_node) m_nodes.DestroyNode(m_node);
        m_node = nullptr;
        m_player = nullptr;
    }

    CProgramAudioClick* m_owner;
    CSeq* m_project;
    CSynthNodeServices m_nodes;
    CDxFilterCapsule* m_node = nullptr;
    ComPtr<IUnknown> m_player;
};

struct CProgramAudioClick::Click {
    std::unique_ptr<MetronomeClickVoice> voice;
    std::unique_ptr<Graph> graph;
    CAudDocument* document = nullptr;  // the engine document it was attached in
};

// ---- The program's audio metronome -----------------------------------------------------------------

CProgramAudioClick::CProgramAudioClick(CAppAudioEngine* audio) : m_audio(audio) {}

CProgramAudioClick::~CProgramAudioClick() {
    PublishNotices(nullptr, nullptr);
    for (auto& [project, click] : m_clicks)
        if (click->graph) click->graph->StopNode(-1);
}

CProgramAudioClick::Click* CProgramAudioClick::Find(CSeq* project) {
    auto it = m_clicks.find(project);
    if (it == m_clicks.end()) return nullptr;
    Click* click = it->second.get();
    // A project closed and another made in its place, or a graph made again: the click kept
    // for it names nodes that are gone.
    if (click->voice->IsConnected() &&
        (click->document != EngineDocumentOf(project) || !click->graph->NodeExists(click->voice->GetSourceNodeId()))) {
        if (project == m_noticeProject.load()) PublishNotices(nullptr, nullptr);
        // Whoever else holds the player finds it off the context, which may go with its project.
        click->voice->DetachSynth();
        click->graph->StopNode(-1);
        m_clicks.erase(it);
        return nullptr;
    }
    return click;
}

MetronomeClickVoice* CProgramAudioClick::VoiceOf(CSeq* project) {
    Click* click = Find(project);
    return click ? click->voice.get() : nullptr;
}

void CProgramAudioClick::PublishNotices(CSeq* project, IMfxSoftSynth* synth) {
    if (synth) synth->AddRef();
    m_noticeProject.store(nullptr);
    IMfxSoftSynth* old = m_noticeSynth.exchange(synth);
    m_noticeProject.store(synth ? project : nullptr);
    // A notice that took the synth before may still be inside it.
    while (m_noticesInside.load() != 0) std::this_thread::yield();
    if (old) old->Release();
}

HRESULT CProgramAudioClick::AttachClick(CSeq* project) {
    if (!project) return E_POINTER;
    if (!ProjectGraphOf(project) || !m_audio || !m_audio->ClickOutputs()) return E_NOTIMPL;
    Find(project);  // drops a click left from another graph
    std::unique_ptr<Click>& slot = m_clicks[project];
    if (!slot) {
        slot.reset(new (std::nothrow) Click);
        if (!slot) return E_OUTOFMEMORY;
        const CString folder = CMetronome::GetClickSampleFolder();
        slot->voice.reset(new (std::nothrow) MetronomeClickVoice(std::u16string(reinterpret_cast<const char16_t*>(folder.GetString()))));
        slot->graph.reset(new (std::nothrow) Graph(this, project));
        if (!slot->voice || !slot->graph) {
            m_clicks.erase(project);
            return E_OUTOFMEMORY;
        }
    }
    Click& click = *slot;
    if (click.voice->IsConnected()) return S_OK;
    click.document = EngineDocumentOf(project);
    CMetronome& metronome = *project->GetMetronome();
    // The sample files move to the click folder, and the voice takes the project's settings.
    metronome.AttachClick(project);
    // A stored node id that a track has taken since (the project's tracks are buses under their
    // ids) is not the click's: it gets a node of its own.
    LONG& stored = metronome.m_click.engineObject1;
    if (stored == CSeq::kSystemTrackId || (stored >= 0 && project->HasTrackId(stored))) stored = -1;
    click.voice->LoadFrom(metronome.m_click);
    CSynthRack* rack = project->GetSynthRack();
    HRESULT hr = click.voice->Connect(click.graph.get(), rack ? rack->GetHostContext() : nullptr);
    if (SUCCEEDED(hr)) hr = click.voice->Init();
    if (FAILED(hr)) {
        static std::atomic<bool> logged{false};
        LogAbsentOnce(logged, g_audioEngineLog, "the audio click could not be attached: it stays silent");
        return hr;
    }
    click.voice->SaveTo(&metronome.m_click);
    if (project == m_bound) AttachProject(project);
    return S_OK;
}

HRESULT CProgramAudioClick::DetachClick(CSeq* project) {
    Click* click = Find(project);
    if (!click) return S_OK;
    if (project == m_noticeProject.load()) PublishNotices(nullptr, nullptr);
    const HRESULT hr = click->voice->Disconnect(click->graph.get());
    if (SUCCEEDED(hr) && project) click->voice->SaveTo(&project->GetMetronome()->m_click);
    return hr;
}

BOOL CProgramAudioClick::HasAudioClick(CSeq* project) {
    if (!project || !project->GetMetronome()->m_audioClick) return FALSE;
    Click* click = Find(project);
    if (!click || !click->voice->IsConnected()) AttachClick(project);
    click = Find(project);
    return click && click->voice->IsConnected() ? TRUE : FALSE;
}

void CProgramAudioClick::SetAudioClick(CSeq* project, BOOL on) {
    Click* click = Find(project);
    if (!click || !click->voice->IsConnected()) return;
    click->voice->SetActive(click->graph.get(), on);
}

void CProgramAudioClick::AttachProject(CSeq* project) {
    m_bound = project;
    Click* click = Find(project);
    // A project bound with its audio click on has it attached now, before anything plays.
    if ((!click || !click->voice->IsConnected()) && project && project->GetMetronome()->m_audioClick) {
        AttachClick(project);  // attaches the player to the context below when it succeeds
        return;
    }
    if (!click || !click->voice->IsConnected()) return;
    CSynthRack* rack = project->GetSynthRack();
    if (IUnknown* context = rack ? rack->GetHostContext() : nullptr) click->voice->AttachSynth(context);
    ComPtr<IMfxSoftSynth> synth;
    if (ILoopDeck* player = click->voice->GetLoopPlayer())
        player->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth));
    PublishNotices(project, synth.Get());
}

void CProgramAudioClick::DetachProject(CSeq* project) {
    if (m_bound == project) m_bound = nullptr;
    Click* click = Find(project);
    if (project == m_noticeProject.load()) PublishNotices(nullptr, nullptr);
    if (!click) return;
    click->voice->DetachSynth();
    click->graph->StopNode(-1);
}

void CProgramAudioClick::NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick) {
    if (kind != 0 && kind != 2) return;
    m_noticesInside.fetch_add(1);
    if (project && m_noticeProject.load() == project)
        if (IMfxSoftSynth* synth = m_noticeSynth.load()) {
            if (kind == 0) synth->OnPlayStart(startTick);
            else synth->OnPlayStop(stopTick);
        }
    m_noticesInside.fetch_sub(1);
}

BOOL CProgramAudioClick::HasMetronomeSynth(CSeq* project) {
    return project && m_noticeProject.load() == project && m_noticeSynth.load() ? TRUE : FALSE;
}

void CProgramAudioClick::DisableMetronomeSynth(CSeq* project) {
    CClickOutputs* clicks = m_audio ? m_audio->ClickOutputs() : nullptr;
    if (clicks && project && m_noticeProject.load() == project) clicks->SetSilenced(TRUE);
}
