// Send flags mirrored on the mixer inputs that the sends feed, the push of output states down the
// graph, and the walks along connections. Every walk keeps a visited set.
#include <algorithm>
#include <cstdint>

#include "audio/engine/EngineError.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/TopologyEditScope.h"
#include "platform/dshow/MemAllocator.h"

// Looks up what lies at the other end of a connection and uses it to keep both ends in agreement.
// Send settings live on the sending bus's output and are copied to the mixer input it feeds, found
// through PeerInputPosition. Running state, channel counts and targets are pushed from a node to
// its receivers, feeders first, since a node's outputs depend on its inputs. Other walks gather
// the buses above or below a stream, from which ApplySoloMutes works out what is heard. The meter
// calls use the same lookup to reach the input meter behind a bus's main output.
HRESULT CTopologyManager::PeerInputPosition(LONG nodeId, LONG streamId, CAudioProcessor** peer, LONG* position) {
    LONG peerId = 0, peerStream = 0;
    HRESULT hr = GetConnection(nodeId, streamId, &peerId, &peerStream);
    if (FAILED(hr)) return hr;
    *peer = NodeOf(peerId);
    if (!*peer) return E_UNEXPECTED;
    return (*peer)->GetInputStreamIndex(peerStream, position);
}

// ---- Gain bypass and send flags ----------------------------------------------------------------

BOOL CTopologyManager::IsGainBypassOff(LONG kind) { return kind < 0 || kind > 2 || m_gainBypass[size_t(kind)] == 0; }

HRESULT CTopologyManager::SetGainBypass(LONG kind, DWORD value) {
    if (kind < 0 || kind > 3) return E_INVALIDARG;
    if (kind == 3) {
        // Kind 3 stands for kinds 0 to 2 together. Failures of single kinds are dropped so that
        // the remaining ones are still set.
        for (LONG k = 0; k < 3; ++k) (void)SetGainBypass(k, value);
        return S_OK;
    }
    // Stored before the buses are visited, so SyncOutputLink finds the setting for sends connected
    // later.
    m_gainBypass[size_t(kind)] = value;
    for (LONG id : m_graph.lists[size_t(kind)]) {
        HRESULT hr = ApplyGainBypassToBus(BusObject(id), value);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::ApplyGainBypassToBus(IAudioBus* face, DWORD value) {
    if (!face) return E_INVALIDARG;
    auto* bus = dynamic_cast<CAudioBus*>(face);
    if (!bus) return E_UNEXPECTED;
    // The bypass is set at both ends of the path: on this bus's mixer output and, below, on the
    // mixer input behind each connected output.
    if (bus->Mixer()) (void)bus->Mixer()->SetOutputGainBypass(value);
    // Every connected send is visited; an unconnected one in between is passed over.
    for (size_t i = 0; i < bus->Outputs().size(); ++i) {
        CAudioProcessor* peer = nullptr;
        LONG position = -1;
        if (FAILED(PeerInputPosition(bus->GetBusId(), bus->Outputs()[i].streamId, &peer, &position))) continue;
        auto* receiver = dynamic_cast<CAudioBus*>(peer);
        if (!receiver || !receiver->Mixer()) continue;
        HRESULT hr = receiver->Mixer()->SetInputGainBypass(position, value);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::IsOutputPreFader(LONG busId, LONG position) {
    CAudioBus* bus = BusObject(busId);
    if (!bus || position < 0 || size_t(position) >= bus->Outputs().size()) return E_INVALIDARG;
    return bus->IsOutputPreFader(position);
}

HRESULT CTopologyManager::IsOutputSendPanLinked(LONG busId, LONG position) {
    CAudioBus* bus = BusObject(busId);
    if (!bus || position < 0 || size_t(position) >= bus->Outputs().size()) return E_INVALIDARG;
    return bus->IsOutputSendPanLinked(position);
}

// A send flag stored on the sending output and mirrored on the mixer input it feeds.
HRESULT CTopologyManager::SetSendFlag(LONG busId, LONG position, BOOL flag, HRESULT (CAudioBus::*onBus)(LONG, BOOL),
                                      HRESULT (CMixer::*onMixer)(LONG, BOOL)) {
    CAudioBus* bus = BusObject(busId);
    if (!bus) return E_INVALIDARG;
    // The sending side goes first, and its failure return keeps a refused position from reaching
    // the Outputs() index below.
    HRESULT hr = (bus->*onBus)(position, flag);
    if (FAILED(hr)) return EngineFail(hr);
    CAudioProcessor* peer = nullptr;
    LONG at = -1;
    hr = PeerInputPosition(busId, bus->Outputs()[size_t(position)].streamId, &peer, &at);
    // An unconnected send is no error: the flag stays on the bus, and SyncOutputLink copies it to
    // the mixer input once there is a connection.
    if (hr == VFW_E_NOT_CONNECTED) return S_OK;
    if (FAILED(hr)) return EngineFail(hr);
    auto* receiver = dynamic_cast<CAudioBus*>(peer);
    if (!receiver || !receiver->Mixer()) return E_UNEXPECTED;
    return EngineFail((receiver->Mixer()->*onMixer)(at, flag));
}

HRESULT CTopologyManager::SetOutputPreFader(LONG busId, LONG position, BOOL flag) {
    return SetSendFlag(busId, position, flag, &CAudioBus::SetOutputPreFader, &CMixer::SetInputPreFader);
}

HRESULT CTopologyManager::SetOutputSendPanLinked(LONG busId, LONG position, BOOL flag) {
    return SetSendFlag(busId, position, flag, &CAudioBus::SetOutputSendPanLinked, &CMixer::SetInputSendPanLinked);
}

// Brings the receiving mixer input in line with everything the sending output holds: connection
// list, pre-fader, gain bypass and pan link. S_FALSE means the output is unconnected; S_OK also
// covers a receiver without a mixer, such as a renderer, where there is nothing to mirror.
HRESULT CTopologyManager::SyncOutputLink(IAudioBus* face, LONG position) {
    auto* bus = dynamic_cast<CAudioBus*>(face);
    if (!bus || position < 0 || size_t(position) >= bus->Outputs().size()) return E_INVALIDARG;
    CAudioProcessor* peer = nullptr;
    LONG at = -1;
    HRESULT hr = PeerInputPosition(bus->GetBusId(), bus->Outputs()[size_t(position)].streamId, &peer, &at);
    if (hr == VFW_E_NOT_CONNECTED) return S_FALSE;
    if (FAILED(hr)) return EngineFail(hr);
    auto* receiver = dynamic_cast<CAudioBus*>(peer);
    if (!receiver || !receiver->Mixer()) return S_OK;
    LONG inputStream = 0;
    hr = receiver->GetInputStreamId(at, &inputStream);
    if (SUCCEEDED(hr)) hr = BindSendList(bus, position, receiver, inputStream);
    if (FAILED(hr)) return EngineFail(hr);
    // IsOutputPreFader answers with an HRESULT, so it is compared with S_OK; S_FALSE is a success
    // code and would pass a SUCCEEDED test.
    hr = receiver->Mixer()->SetInputPreFader(at, bus->IsOutputPreFader(position) == S_OK);
    if (FAILED(hr)) return EngineFail(hr);
    // A bus kind outside 0 to 2 counts as off, which also keeps it from indexing m_gainBypass. The
    // pin is written only when the bypass is on.
    if (!IsGainBypassOff(bus->GetBusKind())) {
        hr = receiver->Mixer()->SetInputGainBypass(at, 1);
        if (FAILED(hr)) return EngineFail(hr);
    }
    (void)receiver->Mixer()->SetInputSendPanLinked(at, bus->IsOutputSendPanLinked(position) == S_OK);
    return S_OK;
}

HRESULT CTopologyManager::BindSendList(CAudioBus* source, LONG outputPosition, CAudioBus* receiver, LONG inputStream) {
    if (!source || !receiver || outputPosition < 0 || size_t(outputPosition) >= source->Outputs().size())
        return E_INVALIDARG;
    const BusConnectionList* list = nullptr;
    DWORD kind = 0;
    // An output that has no connection list leaves the receiver's binding untouched and is not
    // treated as a failure.
    if (FAILED(source->GetStreamConnections(source->Outputs()[size_t(outputPosition)].streamId, &list, &kind)))
        return S_OK;
    // A disabled output leaves the receiver's input unbound, so the list has to be bound again
    // after the output is enabled.
    if (source->IsOutputStreamEnabled(outputPosition) != S_OK) return receiver->BindStreamConnections(inputStream, nullptr, 0);
    // The previous binding is taken off before the new list goes on; if that fails, the new list
    // is not bound.
    HRESULT hr = receiver->BindStreamConnections(inputStream, nullptr, 0);
    return FAILED(hr) ? hr : receiver->BindStreamConnections(inputStream, list, kind);
}

namespace {
// The mixer input behind a bus's input 0; nothing for a node that is not a bus.
template <class Set>
HRESULT SetOnInputZero(CTopologyManager& m, LONG busId, Set set) {
    LONG kind = 0;
    // The kind is checked before BusObject is used: an unknown id is an error, while a known node
    // of another kind is passed over with S_OK.
    if (FAILED(m.FindNode(busId, nullptr, &kind))) return EngineFail(E_INVALIDARG);
    if (kind != kNodeBus) return S_OK;
    CAudioBus* bus = m.BusObject(busId);
    LONG input = 0;
    // Trim and phase are addressed by stream id, not by position, so position 0 is translated
    // first.
    HRESULT hr = bus->GetInputStreamId(0, &input);
    if (SUCCEEDED(hr)) hr = set(bus, input);
    return EngineFail(hr);
}
}  // namespace

HRESULT CTopologyManager::SetBusInputGain(LONG busId, double gain) {
    return SetOnInputZero(*this, busId, [gain](CAudioBus* bus, LONG input) { return bus->SetInputTrim(input, gain); });
}

HRESULT CTopologyManager::SetBusInputPhase(LONG busId, BOOL normal) {
    return SetOnInputZero(*this, busId, [normal](CAudioBus* bus, LONG input) { return bus->SetInputPhaseNormal(input, normal); });
}

// ---- Propagation ---------------------------------------------------------------------------------

HRESULT CTopologyManager::SyncNodeOutputs(CAudioProcessor* node) {
    if (!node) return E_INVALIDARG;
    bool anyInput = false;
    // One enabled input is enough for the node to count as running. With none, its targets' inputs
    // are switched off even where its outputs are enabled.
    for (size_t i = 0; i < node->Inputs().size() && !anyInput; ++i) anyInput = node->Inputs()[i].enabled != FALSE;
    auto* bus = dynamic_cast<CAudioBus*>(node);
    const bool surround = bus && bus->IsSurround() == S_OK;
    const DWORD surroundChannels = m_surround->m_channelCount;
    // A track bus takes its surround width from the configuration itself; its own channel count
    // stays the track's (1 or 2).
    if (surround && surroundChannels && bus->GetBusKind() != 1) {
        HRESULT hr = bus->SetChannelCount(surroundChannels);
        if (FAILED(hr)) return EngineFail(hr);
    }
    const LONG id = GetNodeIdOfProcessor(node);
    for (size_t i = 0; i < node->Outputs().size(); ++i) {
        const bool enabled = node->IsOutputStreamEnabled(LONG(i)) == S_OK;
        if (surround && surroundChannels) {
            HRESULT hr = node->SetOutputStreamChannels(LONG(i), surroundChannels);
            if (FAILED(hr)) return EngineFail(hr);
        }
        CAudioProcessor* target = nullptr;
        LONG position = -1;
        if (FAILED(PeerInputPosition(id, node->Outputs()[i].streamId, &target, &position))) {
            // An output that lost its connection must not keep naming a node that may be gone.
            HRESULT hr = node->SetOutputStreamTarget(LONG(i), nullptr, 0);
            if (FAILED(hr)) return EngineFail(hr);
            continue;
        }
        // The receiver runs only if this node runs and this output is enabled. With one input on
        // and outputs {on, off}, the first target's input is enabled and the second's disabled.
        HRESULT hr = target->EnableInputStream(position, anyInput && enabled);
        // The width is handed on only along a running path; a disabled input keeps the channel
        // count it had.
        if (SUCCEEDED(hr) && anyInput && enabled) {
            DWORD channels = 2;
            hr = node->GetOutputStreamChannels(LONG(i), &channels);
            if (SUCCEEDED(hr)) hr = target->SetInputStreamChannels(position, channels);
        }
        // The output remembers the receiver and input position directly, so this must be refreshed
        // whenever connections change.
        if (SUCCEEDED(hr)) hr = node->SetOutputStreamTarget(LONG(i), target, position);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::PropagateDownstream(CAudioProcessor* node, std::set<LONG>* reached) {
    if (!node) return S_FALSE;
    // Depth-first finishing order, reversed: every node is synced after all its feeders that
    // this walk reaches, once.
    std::vector<CAudioProcessor*> order;
    // Marking nodes when they are pushed keeps a shared receiver from being queued twice and ends
    // the walk on a loop.
    std::set<CAudioProcessor*> seen{node};
    struct Frame {
        CAudioProcessor* node;
        size_t next;
    };
    std::vector<Frame> stack{{node, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.node->Outputs().size()) {
            order.push_back(f.node);
            stack.pop_back();
            continue;
        }
        // The frame's index moves on before anything is pushed: push_back may move the vector's
        // storage, after which f must not be touched.
        const LONG stream = f.node->Outputs()[f.next++].streamId;
        LONG peerId = 0, peerStream = 0;
        if (FAILED(GetConnection(GetNodeIdOfProcessor(f.node), stream, &peerId, &peerStream))) continue;
        CAudioProcessor* peer = BusObject(peerId);
        // Buses only: the starting node is not added unless a loop leads back to it, and renderers
        // are synced without being reported.
        if (peer && reached) reached->insert(peerId);
        if (!peer) peer = GetRendererProcessor(peerId);
        if (peer && seen.insert(peer).second) stack.push_back({peer, 0});
    }
    // Take A feeding C and B, with B feeding C. The nodes finish as C, B, A and are synced as A,
    // B, C, so C sees the input state that B has just set.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        HRESULT hr = SyncNodeOutputs(*it);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::SyncAllNodes() {
    std::vector<CAudioProcessor*> order;
    // Shared by all roots, so each bus is listed once. Reversing the joint finishing order still
    // puts feeders first: with 1 and 2 both feeding 3, the list 3, 1, 2 is synced as 2, 1, 3.
    std::set<LONG> seen;
    for (auto& root : m_graph.buses) {
        if (!seen.insert(root.first).second) continue;
        std::vector<std::pair<CAudioBus*, size_t>> stack{{root.second.get(), 0}};
        while (!stack.empty()) {
            auto& [bus, next] = stack.back();
            if (next >= bus->Outputs().size()) {
                order.push_back(bus);
                stack.pop_back();
                continue;
            }
            const LONG stream = bus->Outputs()[next++].streamId;
            LONG peer = 0, peerStream = 0;
            if (FAILED(GetConnection(bus->GetBusId(), stream, &peer, &peerStream))) continue;
            if (CAudioBus* to = BusObject(peer); to && seen.insert(peer).second) stack.push_back({to, 0});
        }
    }
    // Appended last so that the reversed loop syncs the source first, before the buses it feeds.
    if (m_source) order.push_back(m_source->Processor());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        HRESULT hr = SyncNodeOutputs(*it);
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Hardware inputs follow the input state of the buses feeding them, which is settled only
    // after the loop.
    return UpdateHardwareInputs();
}

HRESULT CTopologyManager::DisableBusesNotIn(const std::set<LONG>& keep) {
    for (auto& b : m_graph.buses) {
        if (keep.count(b.first)) continue;
        for (size_t i = 0; i < b.second->Inputs().size(); ++i) {
            HRESULT hr = b.second->EnableInputStream(LONG(i), FALSE);
            if (FAILED(hr)) return EngineFail(hr);
        }
        // Switching off the inputs does not reach the receivers by itself. If a kept bus is fed by
        // this one and by a running one, only the input from this one goes off and the kept bus
        // goes on running.
        HRESULT hr = PropagateDownstream(b.second.get(), nullptr);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::UpdateHardwareInputs() {
    if (!m_hw) return S_OK;
    const LONG hwId = LONG(m_hw->GetRendererId());
    LONG count = 0;
    for (size_t k = 0; k < m_hw->Inputs().size(); ++k) {
        CHwRendererInput* input = m_hw->Input(LONG(k));
        // Placeholders are neither switched nor counted. With three inputs, one a placeholder and
        // one fed by a bus whose inputs are all off, the expected count is at most 1.
        if (!input || input->kind == kHwPlaceholder) continue;
        LONG peer = 0, peerStream = 0;
        bool enabled = false;
        if (SUCCEEDED(GetConnection(hwId, m_hw->Inputs()[k].streamId, &peer, &peerStream))) {
            CAudioBus* bus = BusObject(peer);
            if (!bus) return EngineFail(E_INVALIDARG);
            // The feeding bus is judged by its inputs, as in SyncNodeOutputs; an unconnected
            // hardware input stays off.
            for (size_t i = 0; i < bus->Inputs().size() && !enabled; ++i) enabled = bus->Inputs()[i].enabled != FALSE;
        }
        (void)m_hw->EnableInputStream(LONG(k), enabled);
        if (enabled) ++count;
    }
    // Set once after the loop, so an error return above leaves the previous count in place.
    m_hw->SetExpectedInputs(count);
    return S_OK;
}

// ---- Walks ---------------------------------------------------------------------------------------

HRESULT CTopologyManager::CollectConnectedBuses(LONG nodeId, LONG streamId, LONG kind, std::set<LONG>* out) {
    if (!out) return E_INVALIDARG;
    std::set<StreamKey> seen;
    std::vector<StreamKey> todo{{nodeId, streamId}};
    // S_FALSE means no bus was reached. S_OK means at least one was, even if the kind filter left
    // out empty.
    HRESULT result = S_FALSE;
    while (!todo.empty()) {
        const StreamKey at = todo.back();
        todo.pop_back();
        if (!seen.insert(at).second) continue;
        LONG peerId = 0, peerStream = 0;
        if (FAILED(GetConnection(at.first, at.second, &peerId, &peerStream))) continue;
        CAudioProcessor* peer = NodeOf(peerId);
        if (!peer) return EngineFail(E_INVALIDARG);
        LONG direction = 0;
        HRESULT hr = peer->GetStreamDirection(peerStream, &direction);
        if (FAILED(hr)) return EngineFail(hr);
        CAudioBus* bus = BusObject(peerId);
        if (!bus) continue;  // a renderer downstream or the audio source upstream ends the path
        result = S_OK;
        if (kind < 0 || bus->GetBusKind() == kind) out->insert(peerId);
        // The walk keeps its direction: arriving at an input (direction 0) it goes on through the
        // outputs, arriving at an output it goes on through the inputs. The same routine thus
        // searches downstream or upstream, depending on the stream it starts from.
        const auto& next = direction == 0 ? bus->Outputs() : bus->Inputs();
        for (auto& stream : next) todo.push_back({peerId, stream.streamId});
    }
    return result;
}

HRESULT CTopologyManager::CollectConnectionsOf(LONG nodeId, ConnectionTable* out) {
    if (!out) return EngineFail(E_INVALIDARG);
    for (auto& entry : m_graph.connections) {
        if (entry.first.first != nodeId && entry.second.first != nodeId) continue;
        // A key already present in out is an error, so the caller's table must not hold these
        // connections yet. Entries copied before the failure stay in it.
        if (!out->insert(entry).second) return EngineFail(E_UNEXPECTED);
    }
    return S_OK;
}

HRESULT CTopologyManager::ValidateConnections(const ConnectionTable& table) {
    for (auto& entry : table) {
        for (const StreamKey& end : {entry.first, entry.second}) {
            // Both ends must name an existing node, and that node must know the stream; the
            // direction itself is not used.
            CAudioProcessor* node = NodeOf(end.first);
            if (!node) return EngineFail(E_INVALIDARG);
            LONG direction = 0;
            HRESULT hr = node->GetStreamDirection(end.second, &direction);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    return S_OK;
}

HRESULT CTopologyManager::CollectUpstreamConnections(LONG busId, LONG position, std::set<StreamKey>* out) {
    if (!out) return E_INVALIDARG;
    std::vector<std::pair<LONG, LONG>> todo{{busId, position}};
    std::set<std::pair<LONG, LONG>> seen;
    while (!todo.empty()) {
        const auto at = todo.back();
        todo.pop_back();
        if (!seen.insert(at).second) continue;
        CAudioBus* bus = BusObject(at.first);
        if (!bus || at.second < 0 || size_t(at.second) >= bus->Inputs().size()) continue;
        LONG feeder = 0, feederStream = 0;
        if (FAILED(GetConnection(at.first, bus->Inputs()[size_t(at.second)].streamId, &feeder, &feederStream))) continue;
        CAudioBus* from = BusObject(feeder);
        // A feeder that is not a bus, such as the audio source, ends the path and is not recorded.
        if (!from) continue;
        LONG outPos = -1;
        HRESULT hr = from->GetOutputStreamIndex(feederStream, &outPos);
        if (FAILED(hr)) return EngineFail(hr);
        // A disabled output carries nothing, so neither it nor what lies above it counts as
        // feeding the bus.
        if (from->IsOutputStreamEnabled(outPos) != S_OK) continue;
        // An entry already in out had its feeder's inputs queued when it was added. This lets
        // ApplySoloMutes gather several soloed buses into one set without walking shared paths
        // again.
        if (!out->insert({feeder, feederStream}).second) continue;
        for (size_t i = 0; i < from->Inputs().size(); ++i) todo.push_back({feeder, LONG(i)});
    }
    return S_OK;
}

HRESULT CTopologyManager::CollectDownstreamBusIds(LONG busId, std::set<LONG>* out) {
    if (!out) return E_INVALIDARG;
    std::vector<LONG> todo{busId};
    std::set<LONG> seen{busId};
    while (!todo.empty()) {
        CAudioBus* bus = BusObject(todo.back());
        const LONG id = todo.back();
        todo.pop_back();
        if (!bus) continue;
        for (auto& stream : bus->Outputs()) {
            LONG peer = 0, peerStream = 0;
            if (FAILED(GetConnection(id, stream.streamId, &peer, &peerStream)) || !BusObject(peer)) continue;
            // The starting bus is reported only if a loop leads back to it; callers that want it
            // add it themselves.
            out->insert(peer);
            if (seen.insert(peer).second) todo.push_back(peer);
        }
    }
    return S_OK;
}

HRESULT CTopologyManager::ApplySoloMutes() {
    // A soloed track bus has no bus upstream: the solo set itself, not what feeds it, says
    // whether anything is soloed.
    std::set<StreamKey> upstream;  // (bus, output stream) feeding a soloed bus
    std::set<LONG> downstream;     // buses below a soloed bus
    for (LONG id : m_graph.solo) {
        CAudioBus* bus = BusObject(id);
        if (!bus) continue;
        for (size_t i = 0; i < bus->Inputs().size(); ++i) {
            HRESULT hr = CollectUpstreamConnections(id, LONG(i), &upstream);
            if (FAILED(hr)) return EngineFail(hr);
        }
        if (bus->Outputs().empty()) continue;
        LONG peer = 0, peerStream = 0;
        // Only the main output is followed out of the soloed bus; from its receiver on,
        // CollectDownstreamBusIds follows every output.
        if (FAILED(GetConnection(id, bus->Outputs()[0].streamId, &peer, &peerStream)) || !BusObject(peer)) continue;
        downstream.insert(peer);
        HRESULT hr = CollectDownstreamBusIds(peer, &downstream);
        if (FAILED(hr)) return EngineFail(hr);
    }
    for (auto& [id, bus] : m_graph.buses) {
        const bool below = downstream.count(id) != 0;
        for (size_t i = 0; i < bus->Outputs().size(); ++i) {
            // With bus 3 soloed, 1 feeding 3, and 2 and 3 feeding 4: bus 1 is heard as upstream, 4
            // as downstream, and 2 is muted. With no solo, every output is unmuted.
            const bool heard = m_graph.solo.empty() || below || upstream.count({id, bus->Outputs()[i].streamId}) != 0;
            HRESULT hr = bus->SetOutputMuted(LONG(i), heard ? FALSE : TRUE);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    // A soloed bus is usually in neither set, so the loop above mutes it; its main output is
    // opened again here, which is why this loop must come second.
    for (LONG id : m_graph.solo) {
        CAudioBus* bus = BusObject(id);
        if (!bus || bus->Outputs().empty()) continue;
        HRESULT hr = bus->SetOutputMuted(0, FALSE);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::GetMeterServer(LONG busId, LONG which, CVUMeterServer** out) {
    if (!out) return E_INVALIDARG;
    // No meter is handed out while the hold count is non-zero, and out is not written in that
    // case.
    if (GetHoldCount() != 0) return E_ACCESSDENIED;
    *out = nullptr;
    CAudioBus* bus = BusObject(busId);
    if (!bus) return EngineFail(E_INVALIDARG);
    if (which < 0 || which > 3) return EngineFail(E_NOTIMPL);
    // On a bus of kind 2, meter 1 is its own output meter. For other kinds 1, and for all kinds 2,
    // the meter sits on the receiver's input behind the main output.
    if (which == 0 || (which == 1 && bus->GetBusKind() == 2)) {
        *out = bus->GetOutputMeter(0);
    } else if (which == 3) {
        // The track streams' meters belong to the audio source, which is not part of this graph yet.
        return EngineFail(bus->GetBusKind() == 1 ? E_FAIL : E_NOTIMPL);
    } else {
        if (bus->Outputs().empty()) return EngineFail(E_UNEXPECTED);
        CAudioProcessor* peer = nullptr;
        LONG at = -1;
        HRESULT hr = PeerInputPosition(busId, bus->Outputs()[0].streamId, &peer, &at);
        // Returned without EngineFail, unlike the failures on the next line.
        if (hr == VFW_E_NOT_CONNECTED) return hr;
        if (FAILED(hr)) return EngineFail(hr);
        auto* receiver = dynamic_cast<CAudioBus*>(peer);
        if (!receiver) return E_UNEXPECTED;  // the renderers have no input meters yet
        *out = receiver->GetInputMeter(at, which == 1);
    }
    // A bus can answer without a meter; turning that null into E_FAIL lets callers use the server
    // after a success without testing it.
    return *out ? S_OK : E_FAIL;
}

HRESULT CTopologyManager::CreateMeterClient(LONG busId, LONG which, IVUMeter** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    CVUMeterServer* server = nullptr;
    HRESULT hr = GetMeterServer(busId, which, &server);
    // Being refused during a hold is passed back as it is, while other failures go through
    // EngineFail.
    if (FAILED(hr)) return hr == E_ACCESSDENIED ? hr : EngineFail(hr);
    return server->CreateMeter(out);
}

HRESULT CTopologyManager::GetMeterHistory(LONG busId, LONG which, IVUMeterHistory** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    CVUMeterServer* server = nullptr;
    HRESULT hr = GetMeterServer(busId, which, &server);
    if (FAILED(hr)) return hr == E_ACCESSDENIED ? hr : EngineFail(hr);
    // The reference gained from QueryInterface belongs to the caller, who releases it.
    return static_cast<IVUMeterHistory*>(server)->QueryInterface(IID_IVUMeterHistory, reinterpret_cast<void**>(out));
}

HRESULT CTopologyManager::IsMeterLive(LONG busId, LONG which) {
    CVUMeterServer* server = nullptr;
    // Every failure, including the refusal during a hold, reads as not live, so S_FALSE does not
    // prove that the meter is missing.
    return SUCCEEDED(GetMeterServer(busId, which, &server)) && server->CanMeter() ? S_OK : S_FALSE;
}

HRESULT CTopologyManager::SetMeterTimeMode(LONG busId, LONG which, LONG mode) {
    CVUMeterServer* server = nullptr;
    HRESULT hr = GetMeterServer(busId, which, &server);
    // Runs only when the lookup succeeded; otherwise server is still null.
    if (SUCCEEDED(hr)) hr = server->SetTimeMode(mode);
    return EngineFail(hr);
}
