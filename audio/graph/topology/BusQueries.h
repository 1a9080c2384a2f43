// What the strips, the console and the commands ask beside the routing operations: the buses a
// bus may be routed to, its sends by number, one numbering of project and output buses, the
// channel count a bus plays into, the placeholder's source, downstream nodes, and the switches
// that enable a connection at both ends and set every bus's meter time mode. Editing thread.
#pragma once

#include <set>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CTopologyManager;

// Build flags of CBusEnum.
enum : DWORD {
    kBusEnumPlain = 1,             // buses that are not surround
    kBusEnumSurround = 2,          // surround buses
    kBusEnumSkipDestinations = 4,  // not what the source feeds now, but the current destination
    kBusEnumOutputsFirst = 8,      // output buses before project buses
};

// The buses a bus may be routed to, as the graph stood when it was built. Never the bus itself,
// a track bus, or a bus upstream of it (which would close a loop).
class CBusEnum {
public:
    explicit CBusEnum(CTopologyManager* topology) : m_topology(topology) {}
    virtual ~CBusEnum() = default;

    HRESULT Build(LONG source, DWORD flags, LONG current);
    HRESULT GetCount(LONG* count);
    HRESULT GetAt(LONG index, CString* name, LONG* id, LONG* kind);
    BOOL NotInList(LONG id);
    BOOL NotInSet(LONG id);

private:
    CTopologyManager* m_topology;
    std::vector<LONG> m_ids;
    std::set<LONG> m_idSet;
};

HRESULT GetPlaceholderSource(CTopologyManager* t, LONG* node);
HRESULT IsMainOutputSurround(CTopologyManager* t, LONG bus);
HRESULT GetBusOutputChannelCount(CTopologyManager* t, LONG bus, DWORD* count, BOOL followMainOutput);
// Sends numbered by destination: project buses in list order, then output buses, each by output
// position. An unconnected send has no number and does not stop the count.
HRESULT GetSendAt(CTopologyManager* t, LONG bus, LONG number, LONG* output, CString* name);
HRESULT GetBusAtCombinedIndex(CTopologyManager* t, LONG index, LONG* id, LONG* kind, BOOL projectFirst);
HRESULT FindBusIndex(CTopologyManager* t, LONG id, LONG* index, BOOL projectFirst);
HRESULT IsBusOutputEnabled(CTopologyManager* t, LONG bus, LONG output);
// Every node the bus feeds, onward through project and track buses (not past an output bus).
BOOL CollectDownstreamNodes(CTopologyManager* t, LONG bus, std::set<LONG>* nodes);
HRESULT SetConnectionEnabled(CTopologyManager* t, LONG source, LONG output, BOOL enable);
HRESULT SetAllMeterTimeModes(CTopologyManager* t, LONG mode);
// Starts (into the engine's folder for temporary files) or stops the level history of one meter
// of a bus; E_UNEXPECTED to start while the engine settings are absent.
HRESULT SetMeterHistoryRecording(CTopologyManager* t, LONG node, LONG which, BOOL start, DWORD cacheBlocks,
                                 DWORD pagesPerBlock, DWORD decimation);
