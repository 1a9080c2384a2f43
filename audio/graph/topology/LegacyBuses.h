// The bus lists of older projects built in a project's graph while such a project loads: numbered
// output buses ("topology" buses), each feeding an engine output port through the output bus of
// that port, and numbered aux buses feeding a topology bus. Every audio track of the project plays
// to one topology bus and sends to every aux bus. The ids are drawn from the graph's node counter,
// so a legacy bus never shares an id with a track. One load at a time: the lists stand from Begin
// to Reset, and what is built stays in the graph.
#pragma once

#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CTopologyManager;

class CLegacyBuses {
public:
    explicit CLegacyBuses(CTopologyManager& manager) : m_manager(manager) {}

    // count slots, each without a bus id yet.
    void BeginTopology(LONG count);
    void BeginAux(LONG count);
    void ResetTopology() { m_topology.clear(); }
    void ResetAux() { m_aux.clear(); }
    LONG TopologyCount() const { return LONG(m_topology.size()); }
    LONG AuxCount() const { return LONG(m_aux.size()); }
    // The slots' bus ids as drawn so far (-1 for a slot that has none yet); nothing is drawn.
    const std::vector<LONG>& TopologySlots() const { return m_topology; }
    const std::vector<LONG>& AuxSlots() const { return m_aux; }

    // The bus id of a slot (index taken unsigned, modulo the count), drawn from the graph the first
    // time; -1 with no slots.
    LONG TopologyBusId(LONG index) { return SlotId(m_topology, index); }
    LONG AuxBusId(LONG index) { return SlotId(m_aux, index); }

    // Topology bus index exists with this name and channel count and feeds the output bus of the
    // port (of the first port input when the port is beyond the outputs). A bus already feeding
    // there is left as it is.
    HRESULT SetTopologyBus(LONG index, LPCWSTR name, DWORD channels, LONG port);
    // Aux bus index exists (named when name is not null) and feeds topology bus topologyIndex.
    HRESULT SetAuxBus(LONG index, LPCWSTR name, LONG topologyIndex);
    // Topology or aux bus index as the graph holds it: E_FAIL when it has none, else renamed
    // (null: only asked).
    HRESULT NameTopologyBus(LONG index, LPCWSTR name) { return TopologyCount() ? NameBus(TopologyBusId(index), name) : E_FAIL; }
    HRESULT NameAuxBus(LONG index, LPCWSTR name) { return AuxCount() ? NameBus(AuxBusId(index), name) : E_FAIL; }
    // "A", "B", ... "Z", "AA", "BA", ...: stereo, port 0. The first failure ends the loop.
    HRESULT InitTopologyBuses();
    // "Aux 1", "Aux 2", ...: feeding topology bus 0.
    HRESULT InitAuxBuses();
    // A track bus (the track's id) plays to topology bus -1 - legacyOutput (the main output's feeder
    // when there is no such bus) and gets one send per aux bus, in aux order, as its outputs 1 to n.
    HRESULT ConnectTrack(LONG trackNodeId, LONG legacyOutput);

private:
    HRESULT NameBus(LONG id, LPCWSTR name);
    LONG SlotId(std::vector<LONG>& slots, LONG index);
    // The node feeding hardware input position, or -1.
    LONG HardwareFeeder(LONG position);
    // The node output stream 0 of nodeId plays to (-1 when it plays nowhere), and that input.
    HRESULT MainTarget(LONG nodeId, LONG* outStream, LONG* target, LONG* targetStream);
    // Takes output stream 0 of nodeId off where it plays, with the input it used there.
    HRESULT Unroute(LONG nodeId);
    // A new input on destination with output stream of nodeId connected to it.
    HRESULT RouteTo(LONG nodeId, LONG outStream, LONG destination);
    // The bus under id, made as a plain bus when missing; *made tells which.
    HRESULT EnsureBus(LONG id, bool* made);

    CTopologyManager& m_manager;
    std::vector<LONG> m_topology;
    std::vector<LONG> m_aux;
};
