/*
 * Rebuilds the buses of an old file as ordinary graph nodes and connects tracks to them. File
 * indices are turned into node ids through slot tables, sized by the Begin calls and filled as ids
 * are first asked for. The setters then create, name and route a bus, always by taking off its old
 * main connection and adding a new input at the destination. Topology buses must exist before the
 * aux buses that play into them, and aux buses before the tracks that send to them.
 */
#include "audio/graph/topology/LegacyBuses.h"

#include <algorithm>
#include <string>

#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/topology/TopologyManager.h"

namespace {

constexpr LONG kPlainBus = 0;
// Reasonable bounds on what an old file may ask for; the counts come from the file.
constexpr LONG kMaxLegacyBuses = 4096;

}  // namespace

// Zero or a negative count gives an empty table and 5000 is cut to 4096. Each slot starts at -1,
// no id drawn yet, and ids from an earlier table are forgotten.
void CLegacyBuses::BeginTopology(LONG count) {
    m_topology.assign(size_t(count > 0 ? std::min(count, kMaxLegacyBuses) : 0), -1);
}

void CLegacyBuses::BeginAux(LONG count) { m_aux.assign(size_t(count > 0 ? std::min(count, kMaxLegacyBuses) : 0), -1); }

LONG CLegacyBuses::SlotId(std::vector<LONG>& slots, LONG index) {
    if (slots.empty()) return -1;
    // Any index lands in the table, since it is wrapped as an unsigned number: with 4 slots, 5
    // gives slot 1 and -1 gives slot 3. An empty table must be caught first, as the remainder
    // would divide by zero.
    LONG& slot = slots[size_t(DWORD(index) % DWORD(slots.size()))];
    if (slot != -1) return slot;
    LONG id = -1;
    // The id is drawn on first use and kept, so later calls with the same index name the same
    // node. On failure the slot stays at -1 and the next call tries again.
    if (SUCCEEDED(m_manager.AllocNodeId(&id, TRUE))) slot = id;
    return slot;
}

// Finds the node now connected to the hardware input at this position. Buses are routed into that
// node, not into the hardware renderer itself; -1 means no renderer, no such input or nothing
// connected.
LONG CLegacyBuses::HardwareFeeder(LONG position) {
    CHwRenderer* hw = m_manager.HardwareRenderer();
    LONG input = 0, peer = -1, peerStream = -1;
    if (!hw || FAILED(hw->GetInputStreamId(position, &input))) return -1;
    if (FAILED(m_manager.GetConnection(LONG(hw->GetRendererId()), input, &peer, &peerStream))) return -1;
    return peer;
}

HRESULT CLegacyBuses::MainTarget(LONG nodeId, LONG* outStream, LONG* target, LONG* targetStream) {
    CAudioBus* bus = m_manager.BusObject(nodeId);
    if (!bus) return EngineFail(E_INVALIDARG);
    HRESULT hr = bus->GetOutputStreamId(0, outStream);
    if (FAILED(hr)) return EngineFail(hr);
    // An unconnected output is no error: the call succeeds with both target values at -1, and
    // callers test for that.
    if (FAILED(m_manager.GetConnection(nodeId, *outStream, target, targetStream))) *target = *targetStream = -1;
    return S_OK;
}

// Succeeds without a change when nothing is connected. The target's stream is looked up before the
// disconnect, because afterwards the connection could no longer tell which input to remove.
HRESULT CLegacyBuses::Unroute(LONG nodeId) {
    LONG out = 0, target = -1, targetStream = -1;
    HRESULT hr = MainTarget(nodeId, &out, &target, &targetStream);
    if (FAILED(hr) || target < 0) return hr;
    hr = m_manager.DisconnectStream(nodeId, out);
    if (FAILED(hr)) return hr;
    return m_manager.RemoveNodeInput(target, targetStream);
}

HRESULT CLegacyBuses::RouteTo(LONG nodeId, LONG outStream, LONG destination) {
    LONG input = 0;
    HRESULT hr = m_manager.AddNodeInput(destination, &input);
    if (FAILED(hr)) return hr;
    hr = m_manager.Connect(nodeId, outStream, destination, input);
    // The input was made only for this connection, so it is removed again and a failed call leaves
    // no unused input at the destination.
    if (FAILED(hr)) m_manager.RemoveNodeInput(destination, input);
    return hr;
}

HRESULT CLegacyBuses::EnsureBus(LONG id, bool* made) {
    *made = false;
    if (m_manager.BusObject(id)) return S_OK;
    IAudioBus* bus = nullptr;
    HRESULT hr = m_manager.CreateBus(kPlainBus, id, 0, &bus);
    if (FAILED(hr)) return hr;
    *made = true;
    return S_OK;
}

HRESULT CLegacyBuses::SetTopologyBus(LONG index, LPCWSTR name, DWORD channels, LONG port) {
    const LONG id = TopologyBusId(index);
    if (id < 0) return EngineFail(E_INVALIDARG);
    CHwRenderer* hw = m_manager.HardwareRenderer();
    if (!hw) return EngineFail(E_FAIL);
    DWORD inputs = 0;
    HRESULT hr = hw->GetInputStreamCount(&inputs);
    if (FAILED(hr)) return EngineFail(hr);
    // A port beyond the outputs plays through the first input.
    if (port < -1 || LONGLONG(port) + 1 >= LONGLONG(inputs)) port = -1;
    // Position 0 belongs to port -1 and position n + 1 to port n. With 3 inputs, ports -1, 0 and 1
    // are accepted, while port 2 gives 3 >= 3 and becomes -1, so position 0.
    LONG feeder = HardwareFeeder(port + 1);
    if (m_manager.BusObject(id)) {
        LONG out = 0, target = -1, targetStream = -1;
        if (FAILED(hr = MainTarget(id, &out, &target, &targetStream))) return hr;
        // A bus that already plays to the right place is left entirely alone, its name and channel
        // count included.
        if (target >= 0 && target == feeder) return S_OK;
        if (FAILED(hr = Unroute(id))) return hr;
    }
    bool made = false;
    if (FAILED(hr = EnsureBus(id, &made))) return hr;
    CAudioBus* bus = m_manager.BusObject(id);
    // The bus's own channel count, which its output follows.
    if (FAILED(hr = m_manager.SetBusChannelCount(id, channels))) return hr;
    if (name && FAILED(hr = bus->SetName(name))) return EngineFail(hr);
    // An input that nothing feeds falls back to the first one; only when that has no feeder either
    // does the call fail.
    if (feeder < 0) feeder = HardwareFeeder(0);
    if (feeder < 0) return EngineFail(E_FAIL);
    LONG out = 0;
    if (FAILED(hr = bus->GetOutputStreamId(0, &out))) return EngineFail(hr);
    return RouteTo(id, out, feeder);
}

HRESULT CLegacyBuses::SetAuxBus(LONG index, LPCWSTR name, LONG topologyIndex) {
    const LONG id = AuxBusId(index);
    const LONG destination = TopologyBusId(topologyIndex);
    if (id < 0) return EngineFail(E_INVALIDARG);
    HRESULT hr = S_OK;
    if (m_manager.BusObject(id)) {
        LONG out = 0, target = -1, targetStream = -1;
        if (FAILED(hr = MainTarget(id, &out, &target, &targetStream))) return hr;
        if (target >= 0 && target == destination) return S_OK;
        if (FAILED(hr = Unroute(id))) return hr;
    }
    bool made = false;
    if (FAILED(hr = EnsureBus(id, &made))) return hr;
    CAudioBus* bus = m_manager.BusObject(id);
    if (name && FAILED(hr = bus->SetName(name))) return EngineFail(hr);
    // The destination is never created here, so its topology bus must have been set up before. The
    // aux bus itself exists by now and stays, unrouted, when this fails.
    if (!m_manager.BusObject(destination)) return EngineFail(E_INVALIDARG);
    LONG out = 0;
    if (FAILED(hr = bus->GetOutputStreamId(0, &out))) return EngineFail(hr);
    return RouteTo(id, out, destination);
}

HRESULT CLegacyBuses::NameBus(LONG id, LPCWSTR name) {
    CAudioBus* bus = id >= 0 ? m_manager.BusObject(id) : nullptr;
    if (!bus) return E_FAIL;
    return name ? bus->SetName(name) : S_OK;
}

HRESULT CLegacyBuses::InitTopologyBuses() {
    for (LONG i = 0; i < TopologyCount(); ++i) {
        // Index 0 gives "A" and 25 gives "Z"; from 26 a second letter counts the rounds, so 26 is
        // "AA", 27 is "BA" and 52 is "AB".
        std::u16string name(1, char16_t(u'A' + i % 26));
        if (i >= 26) name += char16_t(0x40 + i / 26);
        const HRESULT hr = SetTopologyBus(i, name.c_str(), 2, 0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CLegacyBuses::InitAuxBuses() {
    for (LONG i = 0; i < AuxCount(); ++i) {
        // Numbered in full: one character past 9 would give "Aux :".
        std::u16string name = u"Aux ";
        for (char c : std::to_string(i + 1)) name += char16_t(c);
        // All aux buses play into topology index 0, which is why InitTopologyBuses has to run
        // first.
        const HRESULT hr = SetAuxBus(i, name.c_str(), 0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CLegacyBuses::ConnectTrack(LONG trackNodeId, LONG legacyOutput) {
    CAudioBus* track = m_manager.BusObject(trackNodeId);
    if (!track || track->GetBusKind() != 1) return EngineFail(E_INVALIDARG);
    // The file counts its buses downwards from -1: output -1 is index 0, and -3 is index 2.
    LONG bus = TopologyCount() > 0 ? TopologyBusId(LONG(-1 - LONGLONG(legacyOutput))) : -1;
    // A slot the file never filled names no bus (its drawn id may since have gone to a track).
    CAudioBus* slot = bus >= 0 ? m_manager.BusObject(bus) : nullptr;
    // Without a usable bus the track plays to whatever feeds the first hardware input. The kind
    // test keeps one track from being routed into another.
    if (!slot || slot->GetBusKind() == 1) bus = HardwareFeeder(0);
    if (bus < 0) return EngineFail(E_FAIL);
    // A new track bus plays to the main output already; it goes where the file says instead.
    HRESULT hr = Unroute(trackNodeId);
    if (FAILED(hr)) return hr;
    LONG out = 0;
    if (FAILED(hr = track->GetOutputStreamId(0, &out))) return EngineFail(hr);
    if (FAILED(hr = RouteTo(trackNodeId, out, bus))) return hr;
    // A track a second record names has its sends already: one per aux bus, not two.
    DWORD outputs = 0;
    if (FAILED(hr = track->GetOutputStreamCount(&outputs))) return EngineFail(hr);
    // The main output has been routed anew by this point; only the adding of sends is skipped.
    if (outputs > 1) return S_OK;
    for (LONG i = 0; i < AuxCount(); ++i) {
        const LONG aux = AuxBusId(i);
        if (!m_manager.BusObject(aux)) return EngineFail(E_INVALIDARG);
        LONG send = 0;
        if (FAILED(hr = m_manager.AddNodeOutput(trackNodeId, &send))) return hr;
        if (FAILED(hr = RouteTo(trackNodeId, send, aux))) {
            // Only the send that could not be routed is taken back; the main routing and the sends
            // made in earlier rounds remain.
            m_manager.RemoveNodeOutput(trackNodeId, send);
            return hr;
        }
    }
    return S_OK;
}
