// Connection and node edits: connect, disconnect, streams, solo, destroying and moving buses,
// connection snapshots and the hold count.
#include <algorithm>
#include <cstdint>

#include "audio/engine/EngineError.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/graph/topology/TopologyEditScope.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

#ifndef VFW_E_NOT_IN_GRAPH
#define VFW_E_NOT_IN_GRAPH _HRESULT_TYPEDEF_(0x8004025F)
#endif
#ifndef VFW_E_NOT_STOPPED
#define VFW_E_NOT_STOPPED _HRESULT_TYPEDEF_(0x80040224)
#endif
#ifndef VFW_E_ALREADY_CONNECTED
#define VFW_E_ALREADY_CONNECTED _HRESULT_TYPEDEF_(0x80040204)
#endif

namespace {

bool IsOutputOf(CAudioProcessor* node, LONG stream) {
    LONG direction = 0;
    return node && SUCCEEDED(node->GetStreamDirection(stream, &direction)) && direction == 1;
}

bool IsInputOf(CAudioProcessor* node, LONG stream) {
    LONG direction = 1;
    return node && SUCCEEDED(node->GetStreamDirection(stream, &direction)) && direction == 0;
}

// Every entry with the node at either end, both directions.
void EraseNodeEntries(ConnectionTable& table, LONG node) {
    for (auto it = table.begin(); it != table.end();) {
        if (it->first.first == node || it->second.first == node) it = table.erase(it);
        else ++it;
    }
}

}  // namespace

bool CTopologyManager::Reaches(LONG from, LONG to) {
    std::set<LONG> seen{from};
    std::vector<LONG> todo{from};
    while (!todo.empty()) {
        const LONG n = todo.back();
        todo.pop_back();
        if (n == to) return true;
        CAudioProcessor* node = NodeOf(n);
        for (auto it = m_graph.connections.lower_bound({n, INT32_MIN});
             it != m_graph.connections.end() && it->first.first == n; ++it)
            if (IsOutputOf(node, it->first.second) && seen.insert(it->second.first).second)
                todo.push_back(it->second.first);
    }
    return false;
}

HRESULT CTopologyManager::Connect(LONG s, LONG sStream, LONG d, LONG dStream) {
    EditScope scope(this, 1);
    if (FAILED(FindNode(s, nullptr, nullptr)) || FAILED(FindNode(d, nullptr, nullptr)))
        return EngineFail(VFW_E_NOT_IN_GRAPH);
    if (s == d) return EngineFail(E_INVALIDARG);
    CAudioProcessor* source = NodeOf(s);
    CAudioProcessor* target = NodeOf(d);
    LONG sPos = -1, dPos = -1;
    if (FAILED(target->GetInputStreamIndex(dStream, &dPos)) || FAILED(source->GetOutputStreamIndex(sStream, &sPos)))
        return EngineFail(E_INVALIDARG);
    if (m_graph.connections.count({s, sStream}) || m_graph.connections.count({d, dStream}))
        return EngineFail(VFW_E_ALREADY_CONNECTED);
    // A send loop would make every walk and every mix cycle endless.
    if (Reaches(d, s)) return EngineFail(E_INVALIDARG);
    m_graph.connections[{s, sStream}] = {d, dStream};
    m_graph.connections[{d, dStream}] = {s, sStream};
    CAudioBus* sBus = BusObject(s);
    CAudioBus* dBus = BusObject(d);
    HRESULT hr = S_OK;
    if (sBus && dBus) {
        if (sBus->IsAutomationConnected()) hr = RebindAutomation(s, TRUE);
        if (SUCCEEDED(hr) && dBus->IsAutomationConnected()) hr = RebindAutomation(d, TRUE);
        if (SUCCEEDED(hr)) hr = BindSendList(sBus, sPos, dBus, dStream);
        if (SUCCEEDED(hr) && dBus->Mixer()) hr = dBus->Mixer()->SetInputPreFader(dPos, sBus->IsOutputPreFader(sPos) == S_OK);
        if (SUCCEEDED(hr) && dBus->Mixer())
            hr = dBus->Mixer()->SetInputSendPanLinked(dPos, sBus->IsOutputSendPanLinked(sPos) == S_OK);
    }
    if (SUCCEEDED(hr)) hr = PropagateDownstream(source, nullptr);
    if (SUCCEEDED(hr)) hr = UpdateHardwareInputs();
    if (SUCCEEDED(hr) && sBus) hr = sBus->ConfigureMeters();
    if (SUCCEEDED(hr) && dBus) hr = dBus->ConfigureMeters();
    if (FAILED(hr)) {
        // A connection a later step refused is taken back, so that the caller can give back the
        // input it added for it and nothing half made stays recorded.
        m_graph.connections.erase({s, sStream});
        m_graph.connections.erase({d, dStream});
        (void)ReleaseStreamEnd(d, dStream);
        (void)ReleaseStreamEnd(s, sStream);
        (void)PropagateDownstream(source, nullptr);
        (void)UpdateHardwareInputs();
    }
    return EngineFail(hr);
}

HRESULT CTopologyManager::ReleaseStreamEnd(LONG node, LONG stream) {
    CAudioBus* bus = BusObject(node);
    if (!bus) return S_OK;
    LONG position = -1;
    HRESULT hr = S_OK;
    if (IsInputOf(bus, stream) && SUCCEEDED(bus->GetInputStreamIndex(stream, &position))) {
        hr = bus->EnableInputStream(position, FALSE);
        // The input no longer takes format and trim from the bus that fed it.
        if (CMixerInput* pin = bus->Mixer() ? bus->Mixer()->InputPin(position) : nullptr) pin->SetLinkedBus(nullptr);
    }
    if (SUCCEEDED(hr)) hr = bus->ConfigureMeters();
    return hr;
}

HRESULT CTopologyManager::DisconnectStream(LONG nodeId, LONG streamId) {
    EditScope scope(this, 1);
    HRESULT hr = ReleaseStreamEnd(nodeId, streamId);
    if (FAILED(hr)) return EngineFail(hr);
    auto it = m_graph.connections.find({nodeId, streamId});
    if (it == m_graph.connections.end()) return VFW_E_NOT_CONNECTED;
    const StreamKey peer = it->second;
    m_graph.connections.erase(it);
    m_graph.connections.erase(peer);
    hr = ReleaseStreamEnd(peer.first, peer.second);
    if (SUCCEEDED(hr)) {
        if (CAudioProcessor* node = NodeOf(nodeId)) hr = PropagateDownstream(node, nullptr);
    }
    if (SUCCEEDED(hr)) hr = UpdateHardwareInputs();
    return EngineFail(hr);
}

HRESULT CTopologyManager::DisconnectNode(LONG nodeId) {
    EditScope scope(this, 1);
    // The inputs the node fed stop waiting for it, and stop following it.
    // The outputs that fed it forget it as their target.
    CAudioProcessor* node = NodeOf(nodeId);
    std::vector<StreamKey> fed;
    std::set<LONG> feeders;
    for (auto& entry : m_graph.connections) {
        if (entry.first.first != nodeId || entry.second.first == nodeId) continue;
        if (IsOutputOf(node, entry.first.second)) fed.push_back(entry.second);
        else feeders.insert(entry.second.first);
    }
    EraseNodeEntries(m_graph.connections, nodeId);
    HRESULT hr = S_OK;
    for (const StreamKey& peer : fed)
        if (SUCCEEDED(hr)) hr = ReleaseStreamEnd(peer.first, peer.second);
    for (LONG feeder : feeders)
        if (CAudioProcessor* f = NodeOf(feeder); f && SUCCEEDED(hr)) hr = SyncNodeOutputs(f);
    if (!node) return EngineFail(hr);
    DWORD inputs = 0;
    node->GetInputStreamCount(&inputs);
    for (DWORD i = 0; i < inputs && SUCCEEDED(hr); ++i) hr = node->EnableInputStream(LONG(i), FALSE);
    if (SUCCEEDED(hr)) hr = PropagateDownstream(node, nullptr);
    if (SUCCEEDED(hr)) hr = UpdateHardwareInputs();
    return EngineFail(hr);
}

HRESULT CTopologyManager::EnableNodeStream(LONG nodeId, LONG position, BOOL enable, bool output) {
    CAudioProcessor* node = NodeOf(nodeId);
    if (!node) return EngineFail(E_FAIL);
    EditScope scope(this, 0);
    HRESULT state = output ? node->IsOutputStreamEnabled(position) : node->IsInputStreamEnabled(position);
    if (FAILED(state)) return EngineFail(state);
    if ((state == S_OK) == (enable != FALSE)) return S_OK;
    HRESULT hr = output ? node->EnableOutputStream(position, enable) : node->EnableInputStream(position, enable);
    if (SUCCEEDED(hr)) hr = PropagateDownstream(node, nullptr);
    if (SUCCEEDED(hr)) hr = UpdateHardwareInputs();
    CAudioBus* bus = output ? BusObject(nodeId) : nullptr;
    if (bus && SUCCEEDED(hr)) {
        if (!IsGainBypassOff(bus->GetBusKind()) && bus->Mixer()) bus->Mixer()->SetOutputGainBypass(1);
        hr = SyncOutputLink(bus, position);
    }
    return EngineFail(hr);
}

HRESULT CTopologyManager::EnableNodeInput(LONG nodeId, LONG position, BOOL enable) {
    return EnableNodeStream(nodeId, position, enable, false);
}

HRESULT CTopologyManager::EnableNodeOutput(LONG nodeId, LONG position, BOOL enable) {
    return EnableNodeStream(nodeId, position, enable, true);
}

// A stream edit on a node; a stream that goes must not leave its connection behind.
template <class Edit>
HRESULT CTopologyManager::EditNodeStreams(LONG nodeId, LONG goingStream, Edit edit) {
    CAudioProcessor* node = NodeOf(nodeId);
    if (!node) return EngineFail(E_FAIL);
    if (m_graph.connections.count({nodeId, goingStream})) return EngineFail(VFW_E_ALREADY_CONNECTED);
    EditScope scope(this, 0);
    return EngineFail(edit(node));
}

HRESULT CTopologyManager::AddNodeInput(LONG nodeId, LONG* streamId) {
    return EditNodeStreams(nodeId, INT32_MIN, [streamId](CAudioProcessor* n) { return n->AddInputStream(streamId); });
}

HRESULT CTopologyManager::RemoveNodeInput(LONG nodeId, LONG streamId) {
    HRESULT hr =
        EditNodeStreams(nodeId, streamId, [streamId](CAudioProcessor* n) { return n->RemoveInputStream(streamId); });
    if (FAILED(hr) || m_planGeneration == 0) return hr;
    HRESULT retired = RetireRemoved(nullptr, BusObject(nodeId));
    return FAILED(retired) ? retired : hr;
}

HRESULT CTopologyManager::AddNodeOutput(LONG nodeId, LONG* streamId) {
    return EditNodeStreams(nodeId, INT32_MIN, [streamId](CAudioProcessor* n) { return n->AddOutputStream(streamId); });
}

HRESULT CTopologyManager::RestoreNodeOutput(LONG nodeId, LONG streamId, LONG position) {
    CAudioBus* bus = BusObject(nodeId);
    if (!bus) return EngineFail(E_INVALIDARG);
    return EditNodeStreams(nodeId, streamId, [&](CAudioProcessor*) { return bus->InsertOutputStream(streamId, position); });
}

HRESULT CTopologyManager::RemoveNodeOutput(LONG nodeId, LONG streamId) {
    return EditNodeStreams(nodeId, streamId, [streamId](CAudioProcessor* n) { return n->RemoveOutputStream(streamId); });
}

HRESULT CTopologyManager::DestroyBus(LONG id) {
    EditScope scope(this, 1);
    HRESULT hr = SetSolo(id, FALSE);
    if (FAILED(hr)) return EngineFail(hr);
    (void)DisconnectNode(id);
    auto it = m_graph.buses.find(id);
    if (it == m_graph.buses.end()) return EngineFail(E_INVALIDARG);
    std::unique_ptr<CAudioBus> bus = std::move(it->second);
    RemoveIdFromKindList(bus.get());
    m_graph.buses.erase(it);
    m_dirtyTrackBuses.erase(id);
    if (m_graph.rememberedBusId == id) m_graph.rememberedBusId = -1;
    if (m_graph.surroundBus == bus.get()) {
        m_graph.surroundBus = nullptr;
        LONG input = 0;
        if (m_hw && m_hw->GetSurroundInputId(&input) == S_OK) {
            hr = m_hw->RemoveInputStream(input);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    // A render thread may still follow a plan that names the bus: it stays until the render
    // thread has taken a plan without it.
    if (m_planGeneration > 0) {
        // Stopped, none takes one before the next play: its automation goes now, not then, so
        // that no group of the project keeps its connections meanwhile (a save would hold them).
        if (bus->IsAutomationConnected() && m_services.editHost && !m_services.editHost->IsStreamingTopology())
            (void)bus->ConnectAutomation(nullptr, nullptr, FALSE);
        return RetireRemoved(std::move(bus), nullptr);
    }
    return S_OK;
}

HRESULT CTopologyManager::MoveBusToTopology(CTopologyManager* other, LONG* newId, LONG id, BOOL* rebind) {
    if (!newId || !rebind) return EngineFail(E_POINTER);
    if (other == this) return EngineFail(E_INVALIDARG);
    if (!other) return EngineFail(E_UNEXPECTED);
    auto it = m_graph.buses.find(id);
    if (it == m_graph.buses.end()) return EngineFail(E_FAIL);
    // This graph's render threads may follow the bus while it runs. Stopped, the plan without it
    // is settled here before the other graph takes it; while the engine streams the graph, the
    // render thread takes that plan at its next cycle and the bus is handed over after that. A
    // graph that runs with no render thread to take a plan (paused) keeps the bus.
    const bool running = m_planGeneration > 0 && (it->second->RunState() != 0 || (m_hw && m_hw->RunState() != 0));
    const bool streaming = running && m_services.editHost && m_services.editHost->IsStreamingTopology();
    if (running && !streaming) return EngineFail(VFW_E_NOT_STOPPED);
    const BOOL soloed = IsSoloed(id) == S_OK;
    EditScope here(this, 1);
    EditScope there(other, 1);
    HRESULT hr = SetSolo(id, FALSE);
    if (FAILED(hr)) return EngineFail(hr);
    // Streams of the bus whose far end is not in the other graph go with their connections.
    CAudioBus* bus = it->second.get();
    ConnectionTable mine;
    CollectConnectionsOf(id, &mine);
    std::map<LONG, LONG> restore;  // receiving bus -> input stream fed by the moved bus
    for (auto& entry : mine) {
        if (entry.first.first != id) continue;
        const StreamKey peer = entry.second;
        if (IsOutputOf(bus, entry.first.second) && other->BusObject(peer.first)) restore[peer.first] = peer.second;
    }
    hr = DisconnectNode(id);
    if (FAILED(hr)) return EngineFail(hr);
    for (auto& entry : mine) {
        if (entry.first.first != id) continue;
        LONG position = -1;
        if (IsInputOf(bus, entry.first.second)) {
            bus->RemoveInputStream(entry.first.second);
        } else if (SUCCEEDED(bus->GetOutputStreamIndex(entry.first.second, &position)) && position > 0) {
            bus->RemoveOutputStream(entry.first.second);
        }
        // The receiving input here goes with the connection that fed it.
        if (CAudioBus* receiver = BusObject(entry.second.first); receiver && IsInputOf(receiver, entry.second.second))
            receiver->RemoveInputStream(entry.second.second);
    }
    std::unique_ptr<CAudioBus> owned = std::move(it->second);
    RemoveIdFromKindList(bus);
    m_graph.buses.erase(it);
    m_dirtyTrackBuses.erase(id);
    if (m_graph.rememberedBusId == id) m_graph.rememberedBusId = -1;
    if (m_graph.surroundBus == bus) m_graph.surroundBus = nullptr;
    if (streaming) {
        hr = HandOverAfterPlan(owned);
        if (FAILED(hr)) return hr;
    } else if (m_planGeneration > 0) {
        hr = PublishRenderPlan();
        if (FAILED(hr)) return hr;
        m_plans.SettleWhileStopped();
    }
    // No plan of this graph names the bus any more.
    (void)bus->Stop();
    bus->SetPlanEntry(nullptr, 0);  // the other graph's plans number on their own
    LONG target = id;
    if (other->NodeOf(target) || target == kReservedNodeId) other->AllocNodeId(&target, TRUE);
    // The bus keeps its kind and streams; only its id follows the other graph. A bin that could
    // not restamp every connection still moves with its bus (the bin's failure is the engine's
    // last error).
    (void)owned->SetBusId(target);
    owned->SetTopology(other);
    other->m_graph.buses[target] = std::move(owned);
    other->AppendIdToKindList(bus);
    if (other->m_nextNodeId <= target) other->m_nextNodeId = target + 1 == kReservedNodeId ? target + 2 : target + 1;
    hr = other->RestoreBusInputs(restore);
    if (SUCCEEDED(hr)) hr = other->PropagateDownstream(bus, nullptr);
    if (SUCCEEDED(hr)) hr = other->UpdateHardwareInputs();
    if (SUCCEEDED(hr) && soloed) hr = other->SetSolo(target, TRUE);
    if (FAILED(hr)) return EngineFail(hr);
    *newId = target;
    *rebind = TRUE;
    return S_OK;
}

HRESULT CTopologyManager::HandOverAfterPlan(std::unique_ptr<CAudioBus>& bus) {
    // Published now, also inside an edit that holds its plans back: the bus must leave the plans
    // before the edit ends. The edit's own plan still follows at its end.
    const bool hold = m_holdPlans;
    m_holdPlans = false;
    HRESULT hr = PublishRenderPlan();
    m_holdPlans = hold;
    if (FAILED(hr)) {
        (void)RetireRemoved(std::move(bus), nullptr);  // what an older plan names stays
        return EngineFail(hr);
    }
    // The render thread takes the plan at its next cycle and never waits for this thread.
    const LONG generation = m_planGeneration;
    const DWORD start = GetTickCount();
    while (m_plans.TakenGeneration() < generation) {
        if (!m_services.editHost->IsStreamingTopology()) {
            // The devices stopped meanwhile: no cycle is left to take it.
            m_plans.SettleWhileStopped();
            break;
        }
        if (GetTickCount() - start > kHandOverWaitMs) {
            // A render thread that takes no plan: the bus cannot leave safely and goes with the
            // plans it is still named in.
            (void)RetireRemoved(std::move(bus), nullptr);
            return EngineFail(VFW_E_TIMEOUT);
        }
        Sleep(1);
    }
    m_plans.FreeRetired();
    return S_OK;
}

HRESULT CTopologyManager::SetBusChannelCount(LONG id, DWORD channels) {
    CAudioBus* bus = BusObject(id);
    if (!bus) return EngineFail(E_INVALIDARG);
    EditScope scope(this, 1);
    m_allocationCallbacksAllowed = FALSE;
    HRESULT hr = bus->SetChannelCount(channels);
    m_allocationCallbacksAllowed = TRUE;
    if (SUCCEEDED(hr)) hr = PropagateDownstream(bus, nullptr);
    return EngineFail(hr);
}

HRESULT CTopologyManager::SetSolo(LONG id, BOOL solo) {
    const bool now = m_graph.solo.count(id) != 0;
    if (now == (solo != FALSE)) return S_OK;
    if (solo && !BusObject(id)) return EngineFail(E_INVALIDARG);
    EditScope scope(this, 1);
    if (solo) m_graph.solo.insert(id);
    else m_graph.solo.erase(id);
    return S_OK;
}

HRESULT CTopologyManager::PushConnections() {
    m_snapshots.push_back(m_graph.connections);
    return S_OK;
}

HRESULT CTopologyManager::PopConnections() {
    if (m_snapshots.empty()) return EngineFail(E_ACCESSDENIED);
    ConnectionTable table = std::move(m_snapshots.back());
    m_snapshots.pop_back();
    // Nodes or streams that went away since the push take their entries with them, both ways.
    std::vector<StreamKey> dead;
    for (auto& entry : table) {
        CAudioProcessor* a = NodeOf(entry.first.first);
        CAudioProcessor* b = NodeOf(entry.second.first);
        LONG direction = 0;
        const bool live = a && b && SUCCEEDED(a->GetStreamDirection(entry.first.second, &direction)) &&
                          SUCCEEDED(b->GetStreamDirection(entry.second.second, &direction));
        if (!live) dead.push_back(entry.first), dead.push_back(entry.second);
    }
    for (const StreamKey& key : dead) table.erase(key);
    m_graph.connections = std::move(table);
    HRESULT hr = ApplyTrackInputSettings();
    if (FAILED(hr)) return hr;
    for (const auto& list : m_graph.lists)
        for (LONG id : list) {
            CAudioBus* bus = BusObject(id);
            if (!bus || !bus->IsAutomationConnected()) continue;
            hr = RebindAutomation(id, TRUE);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT CTopologyManager::BeginHold() {
    m_holdCount.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT CTopologyManager::EndHold(BOOL restart, LONGLONG, const std::set<LONG>* trackBuses) {
    LONG count = m_holdCount.load(std::memory_order_acquire);
    do {
        if (count <= 0) return S_FALSE;  // an end without its begin
    } while (!m_holdCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count - 1 > 0) return S_OK;
    EditScope scope(this, restart ? 2 : 3);
    if (!restart && trackBuses)
        for (LONG id : *trackBuses) m_dirtyTrackBuses.insert(id);
    return S_OK;
}
