#include "audio/graph/project/ProjectGraph.h"

#include <algorithm>
#include <new>
#include <vector>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/topology/BusRouting.h"
#include "foundation/DebugLog.h"

namespace {
std::atomic<bool> g_noSynthRestartLogged{false};
std::atomic<bool> g_noEngineDevicesLogged{false};
}  // namespace

CProjectGraph::CProjectGraph(CAudDocument* document, const ProjectGraphServices& services)
    : m_document(document), m_documents{document}, m_services(services) {}

void CProjectGraph::AddDocument(CAudDocument* document) {
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

void CProjectGraph::RemoveDocument(CAudDocument* document) {
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
    m_document.store(m_documents.empty() ? nullptr : m_documents.front(), std::memory_order_release);
}

CProjectGraph::~CProjectGraph() {
    m_legacyBuses.reset();
    m_manager.reset();  // its buses hold the host
    if (m_busAutomation) m_services.automation->CloseBusAutomation(m_busAutomation);
    if (m_automationHost) m_automationHost->Release();
    if (m_ownSettings) m_ownSettings->Release();
}

HRESULT CProjectGraph::Create(CAudDocument* document, LONG firstNodeId, const ProjectGraphServices& services,
                              CProjectGraph** out) {
    if (!out || !document) return EngineFail(E_POINTER);
    *out = nullptr;
    CProjectGraph* graph = new (std::nothrow) CProjectGraph(document, services);
    if (!graph || !graph->m_lock.Create()) {
        delete graph;
        return EngineFail(E_OUTOFMEMORY);
    }
    // The parameter connection groups are the automation document's face.
    HRESULT hr = document->GetParamConnectionGroups(&graph->m_automationHost);
    if (FAILED(hr) || !graph->m_automationHost) {
        delete graph;
        return EngineFail(FAILED(hr) ? hr : E_NOINTERFACE);
    }
    if (services.automation) graph->m_busAutomation = services.automation->OpenBusAutomation(graph->m_automationHost);
    TopologyServices topology;
    topology.buses = services.buses;
    topology.automation = graph->m_busAutomation;
    if (services.mixerSettings) services.mixerSettings->GetMixerSettings(&topology.buses.mixer);
    topology.ports = services.ports;
    topology.document = graph;
    topology.sources = services.sources;
    topology.fileRenderers = services.fileRenderers;
    topology.settings = services.settings;
    if (!topology.settings && services.currentSettings) topology.settings = graph->m_ownSettings = services.currentSettings->CurrentSettings();
    topology.editHost = graph;
    CTopologyManager* manager = nullptr;
    hr = CTopologyManager::Create(&manager, topology, firstNodeId);
    if (SUCCEEDED(hr)) {
        graph->m_manager.reset(manager);
        graph->m_legacyBuses.reset(new (std::nothrow) CLegacyBuses(*manager));
        if (!graph->m_legacyBuses) hr = EngineFail(E_OUTOFMEMORY);
        graph->m_trackSource = dynamic_cast<IProjectTrackSource*>(manager->GetAudioSource());
        // Ready: the hardware renderer and an output bus per port. The rate follows with the
        // document's own (SetSampleRate) and every rebuild before streaming.
        if (SUCCEEDED(hr)) hr = manager->CreateHardwareRenderer();
    }
    if (FAILED(hr)) {
        delete graph;
        return hr;
    }
    *out = graph;
    return S_OK;
}

HRESULT CProjectGraph::ConnectTrackAutomation() {
    if (!m_busAutomation || m_holdTrackAutomation) return S_FALSE;
    // Track buses, then the project's buses: a loaded bus plays its fader, pan and sends only
    // through its connections, as a bus made in the program does.
    HRESULT hr = S_OK;
    for (LONG kind : {1, 0}) {
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = m_manager->GetBusCount(&count, kind);
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            IAudioBus* face = nullptr;
            hr = m_manager->GetBusAt(i, kind, &face);
            auto* bus = SUCCEEDED(hr) ? dynamic_cast<CAudioBus*>(face) : nullptr;
            if (!bus || bus->IsAutomationConnected()) continue;
            hr = m_manager->ConnectBusAutomation(bus);
            for (LONG o = 0; SUCCEEDED(hr) && size_t(o) < bus->Outputs().size(); ++o)
                hr = m_manager->SyncOutputLink(bus, o);
        }
    }
    if (SUCCEEDED(hr)) hr = BindMainsAutomation();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CProjectGraph::BindMainsAutomation() {
    CHwRenderer* hw = m_manager ? m_manager->HardwareRenderer() : nullptr;
    if (!m_busAutomation || !hw) return S_FALSE;
    // Each main's two levels and two mutes reach the output ports only through these.
    // Made again, they would leave their groups and join them at the neutral values, losing the
    // levels the project holds.
    if (hw->IsAutomationBound()) return S_OK;
    return m_manager->RebindAutomation(LONG(hw->GetRendererId()), TRUE);
}

ULONG CProjectGraph::Release() {
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

BOOL CProjectGraph::IsNotEditing() {
    return m_guardDepth.load(std::memory_order_acquire) == 0 && m_manager->EditCount() == 0;
}

HRESULT CProjectGraph::PrepareGraph(LONG streamMode, LONG a, LONG b, LONG c) {
    m_busy.store(TRUE, std::memory_order_release);
    HRESULT hr = m_manager->RebuildGraph(streamMode != 0, a != 0, b != 0, c != 0);
    m_busy.store(FALSE, std::memory_order_release);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CProjectGraph::Run() {
    HRESULT hr = m_manager->RunGraph();
    if (SUCCEEDED(hr) && m_trackSource) m_trackSource->SetPlaying(TRUE);
    // A stop emptied the mixers' queues, and the standing delays of the buses went with them:
    // the paths are matched again before the first cycle (a failure is the engine's last error;
    // the graph plays as it is).
    if (SUCCEEDED(hr) && m_manager->HardwareRenderer()) (void)m_manager->UpdateBusDelayCompensation();
    return hr;
}

HRESULT CProjectGraph::Stop() {
    if (m_trackSource) m_trackSource->SetPlaying(FALSE);
    const HRESULT hr = m_manager->StopGraph();
    // A bus deleted while the graph streamed still waits for a plan without it.
    m_manager->DisconnectRetiredAutomation();
    // The streams that ran only because the transport played are switched off again, as the
    // stopped project has them: otherwise a play and stop would leave them on, and a project
    // saved after it would differ from the same project saved before (a failure is the engine's
    // last error; the stop stands).
    if (SUCCEEDED(hr) && m_manager->Document() && m_manager->GetAudioSource())
        (void)m_manager->RebuildGraph(FALSE, FALSE, FALSE, FALSE);
    return hr;
}

HRESULT CProjectGraph::SetLoopRange(LONG start, LONG end) {
    if (m_trackSource) m_trackSource->SetLoop(start, start >= 0 ? end : -1);
    return S_OK;
}

IAudioOutputPull* CProjectGraph::GetOutputPull() {
    return m_trackSource && m_manager->HardwareRenderer() ? static_cast<IAudioOutputPull*>(this) : nullptr;
}

HRESULT CProjectGraph::Deliver() {
    CHwRenderer* hw = m_manager->HardwareRenderer();
    DWORD frames = 0, maximum = 0;
    GetBufferLengths(&frames, &maximum);
    if (!hw || !m_trackSource || frames == 0) return S_FALSE;
    // Following a clock or scrubbing, the buffer takes the timeline frames the devices ask for
    // (none while a scrub stands still); the devices stretch them to their buffer.
    if (m_services.lengths) {
        BOOL scrubbing = FALSE, backward = FALSE;
        const LONG cycle = m_services.lengths->GetCycleFrames(&scrubbing, &backward);
        frames = DWORD(std::clamp<LONG>(cycle, 0, LONG(maximum > frames ? maximum : frames)));
        m_trackSource->SetScrub(scrubbing, backward);
    }
    // The renderer counts this cycle's inputs; the source's buffers reach it through the buses.
    hw->BeginCycle();
    if (frames > 0) {
        const HRESULT hr = m_trackSource->Process(LONG(frames));
        if (FAILED(hr)) return hr;
    }
    // Every delivery of the cycle has returned (the workers' too). A cycle that did not reach the
    // ports (nothing plays, or the source skipped it for an edit) still gives every device its
    // buffer, so the devices' clock and the transport position run.
    return hw->RenderSilence(frames);
}

HRESULT CProjectGraph::SetPosition(LONG position, BOOL) { return m_manager->Seek(position); }

HRESULT CProjectGraph::Reset(LONG) { return m_manager->ReleaseHeldSamples(); }

HRESULT CProjectGraph::GetBuffersNeeded(LONG* count) {
    if (!count) return EngineFail(E_POINTER);
    // One per running track bus and hardware output, the source's own, and at least one.
    LONG total = 0;
    for (auto& b : m_manager->Graph().buses) {
        CAudioBus* bus = b.second.get();
        if (bus->GetBusKind() == 1 || bus->AnyInputEnabled()) total += LONG(bus->GetProcessingWeight());
    }
    if (CHwRenderer* hw = m_manager->HardwareRenderer())
        for (size_t i = 0; i < hw->Inputs().size(); ++i)
            if (hw->Inputs()[i].enabled) ++total;
    *count = total < 1 ? 1 : total;
    return S_OK;
}

HRESULT CProjectGraph::SetSampleRate(LONG rate) {
    if (rate == 0) return S_OK;
    if (rate < 0) return EngineFail(E_INVALIDARG);
    return m_manager->SetSampleRate(DWORD(rate));
}

HRESULT CProjectGraph::CountPlugIns(LONG* count) {
    if (!count) return EngineFail(E_POINTER);
    LONG total = 0;
    for (auto& b : m_manager->Graph().buses)
        if (IBusEffectsBin* bin = b.second->GetBusEffectsBin()) total += bin->GetPlugInCount();
    *count = total;
    return S_OK;
}

void CProjectGraph::EditGuardEnter(LONG mode) {
    if (m_guardDepth.load(std::memory_order_acquire) == 0) {
        // The graph lock before the depth goes up: the engine's start, stop and refresh paths
        // (which take it first) wait for the edit, and see it as an edit once they have it.
        const BOOL ours = IsEngineDocument();
        if (ours) m_lock.Lock();
        m_guardDepth.fetch_add(1, std::memory_order_acq_rel);
        m_guardLocked = ours;
        m_guardMode = mode;
        m_guardEngineState = StreamingState();
        m_guardSourcePlaying = 0;
        ClearRestartPosition();
        if (m_guardEngineState == 2) {
            m_manager->BeginStreamingEdit();
            if (ITopologySource* source = m_manager->GetAudioSource()) m_guardSourcePlaying = source->GetPlayState();
        }
        m_manager->BeginHold();
    } else {
        m_guardDepth.fetch_add(1, std::memory_order_acq_rel);
        m_guardMode |= mode;
    }
}

BOOL CProjectGraph::IsStreamingTopology() { return StreamingState() == 2 ? TRUE : FALSE; }

void CProjectGraph::MarkTrackBusDirty(LONG busId) {
    if (m_guardDepth.load(std::memory_order_acquire) > 0 && m_guardEngineState == 2) m_manager->MarkTrackBusDirty(busId);
}

BOOL CProjectGraph::IsEngineDocument() {
    CAudDocument* document = Document();
    if (!document || document->IsEngineGone()) return FALSE;
    IAudioRenderEngine* engine = document->GetRenderEngine();
    CAudDocument* streamed = nullptr;
    return engine && engine->GetDocument(&streamed) == S_OK && streamed && streamed->GetGraph() == this;
}

void CProjectGraph::EditGuardLeave() {
    LONG depth = m_guardDepth.load(std::memory_order_acquire);
    if (depth <= 0) return;  // a leave without its enter
    if (depth > 1) {
        m_guardDepth.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    // The last leave works while the depth still shows the edit, so the engine waits for it.
    m_manager->EndHold(FALSE, 0, nullptr);
    const LONG requests = m_manager->TakeRebuildRequests();
    // A graph nobody streams is rebuilt by the engine before it streams; one the engine left
    // during the edit is no longer its to bring up to date.
    if (m_guardEngineState == 2 && StreamingState() == 2) FinishStreamingEdit(requests);
    else if (m_guardEngineState == 2 && m_manager->EndStreamingEdit()) (void)m_manager->PublishRenderPlan();
    ClearRestartPosition();
    const BOOL locked = m_guardLocked;
    m_guardLocked = FALSE;
    m_guardDepth.fetch_sub(1, std::memory_order_acq_rel);
    if (locked) m_lock.Unlock();
}

void CProjectGraph::FinishStreamingEdit(LONG requests) {
    ITopologySource* source = m_manager->GetAudioSource();
    IProjectEngineDevices* devices = m_services.devices;
    // Plans again: the rebuild below publishes the edit's, else the one held back is published.
    const bool planHeld = m_manager->EndStreamingEdit();
    const LONG generation = m_manager->PlanGeneration();
    LONGLONG restart = kNoRestartPosition, companion = 0;
    const BOOL pending = TakeRestartPosition(&restart, &companion);
    const LONG flags = m_guardMode;
    const LONG lead = source ? source->GetLead() : 0;
    LONGLONG enginePosition = 0, loopStart = -1, loopEnd = -1;
    BOOL scrubbing = FALSE;
    if (devices)
        devices->GetTransportPositions(&enginePosition, &loopStart, &loopEnd, &scrubbing);
    else
        LogAbsentOnce(g_noEngineDevicesLogged, g_audioEngineLog,
                      "engine device checks absent: no loop reposition, device-port restart or restart countdown");
    // A loop reposition means nothing while the source stands before the loop.
    bool loopReposition = (flags & kEditLoopReposition) != 0;
    if (loopReposition && source && loopStart >= 0 && source->GetPosition() < loopStart) loopReposition = false;
    // Repositioning: a pending restart position, or flag 2 (8) with nothing held while playing.
    bool reposition = pending || loopReposition;
    // Asked to resynchronise, flag 2 repositions whatever the hold and the play state.
    if (!reposition && (flags & kEditReposition))
        reposition = (flags & kEditResync) || (m_manager->GetHoldCount() == 0 && m_guardSourcePlaying != 0);
    // A read-ahead already moving to a position is left to get there.
    if (reposition && source && source->IsReadAheadRelocating()) reposition = false;
    if (source && reposition) {
        // Without a pending position the source is set again where it stands, which re-aligns
        // every stream to it; a loop that has run past its end starts over at its start.
        LONGLONG target = source->GetPosition();
        if (pending)
            target = restart;
        else if (loopReposition && !scrubbing && loopStart >= 0 && enginePosition > loopEnd)
            target = loopStart;
        (void)source->SetPosition(target);
    }
    // After the reposition, so the window is read where the streams now stand.
    if (source && (flags & (kEditResync | kEditLoopReposition))) source->ResyncReadAhead();
    if ((flags & kEditRebuild) || requests > 0) {
        const BOOL playing = source ? source->GetPlayState() != 0 : FALSE;
        const BOOL partial = m_manager->DirtyTrackBuses().empty() ? FALSE : TRUE;
        // A failure is the engine's last error (recorded by the rebuild); the edit itself stands.
        m_manager->RebuildGraph(playing, FALSE, partial, (flags & kEditReapplyInputs) ? TRUE : FALSE);
        // Streams the rebuild switched on or connected elsewhere deliver from the next buffer.
        if (m_trackSource) (void)m_trackSource->RefreshRoutes();
        // A plug-in bypassed, added or removed changes its path's latency: the buses realign
        // (its failure is the engine's last error, as the rebuild's).
        if (m_manager->HardwareRenderer()) (void)m_manager->UpdateBusDelayCompensation();
    }
    if (planHeld && m_manager->PlanGeneration() == generation) (void)m_manager->PublishRenderPlan();
    // A changed device selection reopens the devices (the engine records a failure).
    if (devices && devices->DevicePortsNeedRestart()) {
        CAudDocument* document = Document();
        if (IAudioRenderEngine* engine = document ? document->GetRenderEngine() : nullptr)
            (void)engine->RestartChangedDevices();
    }
    if (pending) {
        m_lastRestart = restart;
        m_lastRestartCompanion = companion;
        NotifySoftSynthRestart(companion, restart);
        if (devices) devices->ArmRestartCountdown(lead);
    }
}

void CProjectGraph::NotifySoftSynthRestart(LONGLONG companion, LONGLONG restart) {
    if (!m_services.softSynths) {
        LogAbsentOnce(g_noSynthRestartLogged, g_audioEngineLog, "soft-synth host absent: no restart notice");
        return;
    }
    IUnknown* context = nullptr;
    CAudDocument* document = Document();
    if (!document || m_services.softSynths->GetSoftSynthContext(document, &context) != S_OK || !context) return;
    ISoftSynthRestart* face = nullptr;
    // A failure is not the edit's: the synths keep their timeline.
    if (SUCCEEDED(context->QueryInterface(IID_ISoftSynthRestart, reinterpret_cast<void**>(&face))) && face) {
        (void)face->RestartAt(companion, restart);
        face->Release();
    }
    context->Release();
}

LONG CProjectGraph::StreamingState() {
    CAudDocument* document = Document();
    if (!document || document->IsEngineGone()) return 0;
    IAudioRenderEngine* engine = document->GetRenderEngine();
    CAudDocument* streamed = nullptr;
    if (!engine || engine->GetDocument(&streamed) != S_OK || !streamed || streamed->GetGraph() != this) return 0;
    if (engine->IsStreamIdle() != 0) return 0;  // stopped, paused, devices not running
    LONG state = 0;
    return SUCCEEDED(engine->GetState(&state)) ? state : 0;
}

BOOL CProjectGraph::FindNode(LONG trackId, LONG* nodeId) {
    CAudioBus* bus = m_manager->BusObject(trackId);
    if (!bus || bus->GetBusKind() != 1) return FALSE;
    if (nodeId) *nodeId = trackId;
    return TRUE;
}

HRESULT CProjectGraph::CreateTrackNode(LONG trackId, LONG, LONG* nodeId) {
    if (!nodeId) return EngineFail(E_POINTER);
    IAudioBus* bus = nullptr;
    // With the document's automation the track bus carries the track's volume, pan and mute.
    HRESULT hr = m_manager->CreateBus(1, trackId, m_busAutomation && !m_holdTrackAutomation ? 1 : 0, &bus);
    if (FAILED(hr)) return hr;
    // The track stream's input.
    if (bus && bus->AddInputStream(nullptr) != S_OK) {
        m_manager->DestroyBus(trackId);
        return EngineFail(E_OUTOFMEMORY);
    }
    hr = RouteToMainOutput(trackId);
    if (SUCCEEDED(hr)) hr = FeedFromSource(trackId);
    if (FAILED(hr)) {
        RemoveNode(trackId);
        return hr;
    }
    *nodeId = trackId;
    return S_OK;
}

LONG MainOutputBusOf(CTopologyManager& manager) {
    LONG node = -1;
    return GetMainOutputBus(&manager, &node) == S_OK ? node : -1;
}

LONG CProjectGraph::MainOutputBus() { return MainOutputBusOf(*m_manager); }

// A new track plays to the main output bus, through an input of its own there.
HRESULT CProjectGraph::RouteToMainOutput(LONG trackId) {
    CAudioBus* bus = m_manager->BusObject(trackId);
    const LONG main = MainOutputBus();
    if (main < 0 || !bus || bus->Outputs().empty()) return S_OK;  // nowhere to play yet
    LONG input = 0;
    HRESULT hr = m_manager->AddNodeInput(main, &input);
    if (FAILED(hr)) return hr;
    hr = m_manager->Connect(trackId, bus->Outputs()[0].streamId, main, input);
    if (FAILED(hr)) m_manager->RemoveNodeInput(main, input);
    return hr;
}

// The track's stream of the audio source feeds the bus's first input.
HRESULT CProjectGraph::FeedFromSource(LONG trackId) {
    CAudioBus* bus = m_manager->BusObject(trackId);
    ITopologySource* source = m_manager->GetAudioSource();
    if (!m_trackSource || !source || !bus || bus->Inputs().empty()) return S_OK;
    LONG stream = -1;
    HRESULT hr = m_trackSource->AddTrack(trackId, 2, &stream);
    if (FAILED(hr)) return hr;
    return m_manager->Connect(source->GetNodeId(), stream, trackId, bus->Inputs()[0].streamId);
}

HRESULT CProjectGraph::RemoveNode(LONG nodeId) {
    // The inputs its main output and sends fed, on any bus, go with it: a bus keeps no input of
    // a track that is gone. (A renderer's inputs are its ports and stay.) Listed before anything
    // changes, so that a lack of memory leaves the node whole.
    std::vector<std::pair<LONG, LONG>> fed;
    CAudioBus* bus = m_manager->BusObject(nodeId);
    if (bus && bus->GetBusKind() == 1) {
        try {
            fed.reserve(bus->Outputs().size());
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        for (const auto& o : bus->Outputs()) {
            LONG peer = -1, peerStream = -1;
            if (SUCCEEDED(m_manager->GetConnection(nodeId, o.streamId, &peer, &peerStream)) && m_manager->BusObject(peer))
                fed.emplace_back(peer, peerStream);
        }
    }
    // The track's stream goes first, then the bus and the inputs it fed.
    if (m_trackSource) {
        ITopologySource* source = m_manager->GetAudioSource();
        LONG stream = -1;
        if (source && SUCCEEDED(source->GetTrackStreamId(nodeId, &stream))) {
            (void)m_manager->DisconnectStream(source->GetNodeId(), stream);
            (void)m_trackSource->RemoveTrack(nodeId);
        }
    }
    HRESULT hr = m_manager->DestroyBus(nodeId);
    if (FAILED(hr)) return hr;
    for (const auto& [peer, peerStream] : fed) (void)m_manager->RemoveNodeInput(peer, peerStream);
    return hr;
}

HRESULT CProjectGraph::FindOrCreateEntry(LONG trackId, LONG* entry) {
    if (!entry) return EngineFail(E_POINTER);
    auto it = m_entries.find(trackId);
    if (it == m_entries.end()) {
        // A track whose bus came with a loaded graph gets its stream now.
        LONG stream = -1;
        ITopologySource* source = m_manager->GetAudioSource();
        if (m_trackSource && source && source->GetTrackStreamId(trackId, &stream) != S_OK) {
            HRESULT hr = FeedFromSource(trackId);
            if (FAILED(hr)) return hr;
        }
        it = m_entries.emplace(trackId, m_nextEntry++).first;
    }
    *entry = it->second;
    return S_OK;
}

HRESULT CProjectGraph::RemoveEntry(LONG trackId) { return m_entries.erase(trackId) ? S_OK : S_FALSE; }

HRESULT CProjectGraph::GetOutputPortName(LONG port, CString* name) {
    if (!name) return E_POINTER;
    if (!m_services.portNames) return E_NOTIMPL;
    return m_services.portNames->GetOutputPortName(port, name);
}

HRESULT CProjectGraph::GetTrackState(LONG busId, TopologyTrackState* state) {
    if (!state) return E_POINTER;
    if (!m_services.tracks) return S_FALSE;
    CAudDocument* document = Document();
    if (!document) return S_FALSE;
    HRESULT hr = m_services.tracks->GetTrackState(document, busId, state);
    if (hr != S_OK || state->midi || !m_trackSource) return hr;
    // What the track's stream plays is what its bus hears.
    LONG clips = 0;
    DWORD channels = 0;
    if (m_trackSource->GetTrackClips(busId, &clips, &channels) == S_OK) {
        state->clipCount = std::max(state->clipCount, clips);
        state->clipChannels = std::max(state->clipChannels, channels);
        state->floatSamples = TRUE;
    }
    return S_OK;
}

DWORD CProjectGraph::GetSampleRate() {
    CAudDocument* document = Document();
    const LONG rate = document ? document->GetSampleRate() : 0;
    return rate > 0 ? DWORD(rate) : 0;
}

void CProjectGraph::GetBufferLengths(DWORD* frames, DWORD* maximum) {
    if (m_services.lengths) {
        m_services.lengths->GetBufferLengths(frames, maximum);
        return;
    }
    *frames = m_services.bufferFrames;
    *maximum = m_services.maxBufferFrames;
}

HRESULT CProjectGraphFactory::CreateGraph(CAudDocument* document, LONG firstNodeId, IRenderGraph** graph) {
    if (!graph) return EngineFail(E_POINTER);
    *graph = nullptr;
    CProjectGraph* made = nullptr;
    HRESULT hr = CProjectGraph::Create(document, firstNodeId, m_services, &made);
    if (FAILED(hr)) return hr;
    *graph = made;
    return S_OK;
}
