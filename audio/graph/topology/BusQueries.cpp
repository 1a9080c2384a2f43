/*
 * Answers questions about routing by reading the topology manager's buses and connections, and
 * switches connections, meter time modes and level history. The usual path is GetBus for the bus,
 * a stream id taken by position, then GetConnection for the node and stream at the other end.
 * Streams have both an id, which connections use, and a position, which the enable switches use,
 * so several functions translate between them. Bus lists are asked for by kind, 0 for project
 * buses and 2 for output buses, and the combined numbering joins those two. Bus pointers are used
 * as borrowed and are not released here.
 */
#include "audio/graph/topology/BusQueries.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "audio/engine/Interfaces.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/com/ComPtr.h"

#ifndef VFW_E_NOT_CONNECTED
#define VFW_E_NOT_CONNECTED _HRESULT_TYPEDEF_(0x80040209)
#endif

// Works by exclusion: the ids upstream of the source and, on request, those it already feeds are
// gathered first, then both bus lists are walked and whatever passes the tests is kept. The lists
// are emptied at the start, so a failure while gathering leaves an empty result and not the
// previous one.
HRESULT CBusEnum::Build(LONG source, DWORD flags, LONG current) {
    m_ids.clear();
    m_idSet.clear();
    CTopologyManager* t = m_topology;
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(source, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    std::set<LONG> upstream;
    DWORD inputs = 0;
    bus->GetInputStreamCount(&inputs);
    for (LONG i = 0; i < LONG(inputs); ++i) {
        LONG id = 0;
        hr = bus->GetInputStreamId(i, &id);
        // One set serves all inputs, so a bus that reaches the source by several paths is held
        // once.
        if (SUCCEEDED(hr)) hr = t->CollectConnectedBuses(source, id, -1, &upstream);
        if (FAILED(hr)) return EngineFail(hr);
    }
    std::set<LONG> feeding;
    if (flags & kBusEnumSkipDestinations) {
        DWORD outputs = 0;
        bus->GetOutputStreamCount(&outputs);
        for (LONG k = 0; k < LONG(outputs); ++k) {
            LONG id = 0, peer = -1, peerStream = -1;
            hr = bus->GetOutputStreamId(k, &id);
            if (FAILED(hr)) return EngineFail(hr);
            // An unconnected send feeds nothing: it leaves nothing out.
            if (t->GetConnection(source, id, &peer, &peerStream) == S_OK) feeding.insert(peer);
        }
    }
    // Project buses come first (0, then 2) unless kBusEnumOutputsFirst turns the order round (2,
    // then 0). This order is the one GetAt's index follows.
    const LONG kinds[2] = {(flags & kBusEnumOutputsFirst) ? 2 : 0, (flags & kBusEnumOutputsFirst) ? 0 : 2};
    for (LONG kind : kinds) {
        LONG count = 0;
        hr = t->GetBusCount(&count, kind);
        if (FAILED(hr)) return hr;
        for (LONG j = 0; j < count; ++j) {
            IAudioBus* b = nullptr;
            if (FAILED(t->GetBusAt(j, kind, &b)) || !b) continue;
            const LONG id = b->GetBusId();
            if (upstream.count(id) || id == source) continue;
            // The current destination stays in the list although the source feeds it. With the
            // source feeding 5 and 7 and current 5, bus 7 is left out and bus 5 is offered.
            if (feeding.count(id) && id != current) continue;
            const bool surround = b->IsSurround() == S_OK;
            // Each bus needs the flag of its own sort, so flags with neither kBusEnumPlain nor
            // kBusEnumSurround give an empty list and S_OK.
            if (!(flags & (surround ? kBusEnumSurround : kBusEnumPlain))) continue;
            // The vector keeps the order for GetAt and the set serves NotInSet; both must get the
            // same ids or the two membership tests would disagree.
            m_ids.push_back(id);
            m_idSet.insert(id);
        }
    }
    return S_OK;
}

HRESULT CBusEnum::GetCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(m_ids.size());
    return S_OK;
}

HRESULT CBusEnum::GetAt(LONG index, CString* name, LONG* id, LONG* kind) {
    // At least one output must be asked for. The range test also covers an object without a
    // topology: its list is always empty, so m_topology is not used below.
    if (index < 0 || size_t(index) >= m_ids.size() || (!name && !id && !kind)) return E_INVALIDARG;
    IAudioBus* bus = nullptr;
    // Only ids are stored, so the bus is looked up anew at each call, and a failed lookup returns
    // before an output is written.
    HRESULT hr = m_topology->GetBus(m_ids[size_t(index)], &bus);
    if (FAILED(hr)) return hr;
    if (name) (void)m_topology->GetBusName(m_ids[size_t(index)], name);
    if (id) *id = m_ids[size_t(index)];
    if (kind) *kind = bus->GetBusKind();
    return S_OK;
}

// Gives the same answer as NotInSet, by a linear search of the ordered list.
BOOL CBusEnum::NotInList(LONG id) { return std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end(); }

BOOL CBusEnum::NotInSet(LONG id) { return m_idSet.count(id) == 0; }

// Follows the hardware renderer's first input back to the node connected to it. GetMainOutputBus
// uses that same input only when it finds no later one to take.
HRESULT GetPlaceholderSource(CTopologyManager* t, LONG* node) {
    if (!t || !node) return E_POINTER;
    CHwRenderer* hw = t->HardwareRenderer();
    if (!hw) return E_INVALIDARG;
    LONG input = 0, peerStream = -1;
    HRESULT hr = hw->GetInputStreamId(0, &input);
    if (FAILED(hr)) return hr;
    return t->GetConnection(LONG(hw->GetRendererId()), input, node, &peerStream);
}

namespace {

// The bus a bus's main output feeds (E_INVALIDARG when it feeds a renderer).
HRESULT MainDestination(CTopologyManager* t, LONG busId, IAudioBus** out) {
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return hr;
    LONG out0 = 0, peer = -1, peerStream = -1;
    hr = bus->GetOutputStreamId(0, &out0);
    if (SUCCEEDED(hr)) hr = t->GetConnection(busId, out0, &peer, &peerStream);
    if (FAILED(hr)) return hr;
    return t->GetBus(peer, out);
}

}  // namespace

HRESULT IsMainOutputSurround(CTopologyManager* t, LONG busId) {
    if (!t) return E_POINTER;
    IAudioBus* peer = nullptr;
    HRESULT hr = MainDestination(t, busId, &peer);
    if (FAILED(hr)) return hr;
    // Compared with S_OK because S_FALSE also counts as success. Callers must make the same
    // distinction: S_FALSE here means a destination that is not surround.
    return peer->IsSurround() == S_OK ? S_OK : S_FALSE;
}

// With follow set, the bus examined is the one the main output feeds, otherwise the bus itself.
// The count is 2 from the start and changes only for a surround bus with a positive configured
// count: a configured 6 gives 6, while 0 or no configuration leaves 2. A failed lookup leaves 2 as
// well.
HRESULT GetBusOutputChannelCount(CTopologyManager* t, LONG busId, DWORD* count, BOOL follow) {
    if (!t || !count) return E_POINTER;
    *count = 2;
    IAudioBus* examined = nullptr;
    HRESULT hr = follow ? MainDestination(t, busId, &examined) : t->GetBus(busId, &examined);
    if (FAILED(hr)) return hr;
    if (examined->IsSurround() == S_OK) {
        CSurroundConfig* config = nullptr;
        if (SUCCEEDED(t->GetSurroundConfigPtr(&config)) && config) {
            if (config->m_channelCount > 0) *count = config->m_channelCount;
        }
    }
    return S_OK;
}

HRESULT GetSendAt(CTopologyManager* t, LONG busId, LONG number, LONG* output, CString* name) {
    if (!t) return E_POINTER;
    if (!output && !name) return E_INVALIDARG;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return hr;
    DWORD m = 0;
    hr = bus->GetOutputStreamCount(&m);
    if (FAILED(hr)) return hr;
    // Output 0 is the main output, so m outputs hold m - 1 sends. The cast turns a negative number
    // into a very large one, which the same comparison refuses; testing m == 0 first keeps m - 1
    // from wrapping round.
    if (m == 0 || DWORD(number) >= m - 1) return E_INVALIDARG;
    // Each send's destination, once; an unconnected send has none and gets no number.
    std::vector<std::pair<LONG, LONG>> sends;  // (output id, destination)
    for (LONG k = 1; k < LONG(m); ++k) {
        LONG id = 0, peer = -1, peerStream = -1;
        hr = bus->GetOutputStreamId(k, &id);
        if (FAILED(hr)) return hr;
        if (t->GetConnection(busId, id, &peer, &peerStream) == S_OK) sends.push_back({id, peer});
    }
    LONG counter = 0;
    // The buses are walked in list order and the sends matched to them, so the number follows the
    // destination and not the output position. If output 1 feeds an output bus and output 2 a
    // project bus, number 0 is output 2 and number 1 is output 1.
    for (LONG kind : {0L, 2L}) {
        LONG count = 0;
        (void)t->GetBusCount(&count, kind);
        for (LONG j = 0; j < count; ++j) {
            IAudioBus* candidate = nullptr;
            hr = t->GetBusAt(j, kind, &candidate);
            if (FAILED(hr)) return hr;
            for (auto& send : sends) {
                if (send.second != candidate->GetBusId()) continue;
                if (counter++ != number) continue;
                if (output) *output = send.first;
                if (name) {
                    hr = t->GetBusName(send.second, name);
                    if (FAILED(hr)) return hr;
                }
                return S_OK;
            }
        }
    }
    // Reached when unconnected sends leave fewer numbers than outputs: with two sends of which one
    // is connected, number 1 passes the range check but finds nothing.
    return S_FALSE;
}

// Joins the project and output lists into one index range. With 3 project and 2 output buses,
// index 3 is output bus 0 when project buses come first, and project bus 1 (3 - 2) when they come
// last. Negative indexes and those from 5 up are refused.
HRESULT GetBusAtCombinedIndex(CTopologyManager* t, LONG index, LONG* id, LONG* kind, BOOL projectFirst) {
    if (!t || !id) return E_POINTER;
    LONG a = 0, b = 0;
    (void)t->GetBusCount(&a, 0);
    (void)t->GetBusCount(&b, 2);
    LONG k = -1, at = -1;
    if (index >= 0) {
        if (projectFirst) {
            if (index < a) k = 0, at = index;
            else if (index < a + b) k = 2, at = index - a;
        } else {
            if (index < b) k = 2, at = index;
            else if (index < a + b) k = 0, at = index - b;
        }
    }
    if (k < 0) return E_INVALIDARG;
    IAudioBus* bus = nullptr;
    (void)t->GetBusAt(at, k, &bus);
    if (!bus) return E_INVALIDARG;
    *id = bus->GetBusId();
    if (kind) *kind = bus->GetBusKind();
    return S_OK;
}

// The inverse of GetBusAtCombinedIndex, and its offsets must stay in step with it. With 3 project
// and 2 output buses, the second output bus has index 4 with projectFirst and 1 without.
HRESULT FindBusIndex(CTopologyManager* t, LONG id, LONG* index, BOOL projectFirst) {
    if (!t || !index) return E_POINTER;
    const auto& lists = t->Graph().lists;
    const LONG a = LONG(lists[0].size()), b = LONG(lists[2].size());
    for (LONG j = 0; j < a; ++j)
        if (lists[0][size_t(j)] == id) return *index = projectFirst ? j : b + j, S_OK;
    for (LONG j = 0; j < b; ++j)
        if (lists[2][size_t(j)] == id) return *index = projectFirst ? a + j : j, S_OK;
    return E_INVALIDARG;
}

HRESULT IsBusOutputEnabled(CTopologyManager* t, LONG busId, LONG output) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    LONG position = -1;
    // The caller passes a stream id, while the enabled state is asked by position.
    hr = bus->GetOutputStreamIndex(output, &position);
    if (FAILED(hr)) return EngineFail(hr);
    return bus->IsOutputStreamEnabled(position);
}

BOOL CollectDownstreamNodes(CTopologyManager* t, LONG busId, std::set<LONG>* nodes) {
    if (!t || !nodes || busId == -1) return FALSE;
    IAudioBus* start = nullptr;
    if (FAILED(t->GetBus(busId, &start))) return FALSE;
    // The walk keeps the buses it went through, so a loop ends it.
    std::set<LONG> walked{busId};
    std::vector<LONG> todo{busId};
    while (!todo.empty()) {
        const LONG id = todo.back();
        todo.pop_back();
        IAudioBus* bus = nullptr;
        if (FAILED(t->GetBus(id, &bus))) continue;
        DWORD outputs = 0;
        bus->GetOutputStreamCount(&outputs);
        for (LONG k = 0; k < LONG(outputs); ++k) {
            LONG out = 0, peer = -1, peerStream = -1;
            if (FAILED(bus->GetOutputStreamId(k, &out)) || t->GetConnection(id, out, &peer, &peerStream) != S_OK)
                continue;
            // The peer is recorded before it is known to be a bus, so a node GetBus does not find,
            // such as a renderer, is in the result too. An output bus is recorded but not walked
            // further.
            nodes->insert(peer);
            IAudioBus* next = nullptr;
            if (SUCCEEDED(t->GetBus(peer, &next)) && next->GetBusKind() != 2 && walked.insert(peer).second)
                todo.push_back(peer);
        }
    }
    // Tells whether the set holds anything, including what the caller had put in before the call.
    return nodes->empty() ? FALSE : TRUE;
}

// Both ends are resolved to positions before either is switched, so a failed lookup changes
// nothing.
HRESULT SetConnectionEnabled(CTopologyManager* t, LONG source, LONG output, BOOL enable) {
    if (!t) return EngineFail(E_POINTER);
    LONG peer = -1, peerInput = -1;
    HRESULT hr = t->GetConnection(source, output, &peer, &peerInput);
    if (FAILED(hr)) return EngineFail(hr);
    IAudioBus* to = nullptr;
    IAudioBus* from = nullptr;
    LONG inPos = -1, outPos = -1;
    hr = t->GetBus(peer, &to);
    if (SUCCEEDED(hr)) hr = to->GetInputStreamIndex(peerInput, &inPos);
    if (SUCCEEDED(hr)) hr = t->GetBus(source, &from);
    if (SUCCEEDED(hr)) hr = from->GetOutputStreamIndex(output, &outPos);
    if (SUCCEEDED(hr)) hr = t->EnableNodeOutput(source, outPos, enable);
    // The far end carries signal only while the source does (as the graph's propagation sets it):
    // an input switched on below an idle bus would stay so until some later edit or rebuild
    // passed by, and the project would save whichever of the two happened last.
    BOOL carries = FALSE;
    DWORD inputs = 0;
    // When switching off, the input count stays 0, the loop does not run and the far input is
    // simply switched off.
    if (SUCCEEDED(hr) && enable) hr = from->GetInputStreamCount(&inputs);
    for (DWORD i = 0; SUCCEEDED(hr) && i < inputs && !carries; ++i)
        carries = from->IsInputStreamEnabled(LONG(i)) == S_OK;
    // Enabling a connection from a bus without an enabled input switches its output on but leaves
    // the far input off.
    if (SUCCEEDED(hr)) hr = t->EnableNodeInput(peer, inPos, enable && carries ? TRUE : FALSE);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT SetAllMeterTimeModes(CTopologyManager* t, LONG mode) {
    if (!t) return E_POINTER;
    if (mode != 0 && mode != 1) return E_INVALIDARG;
    LONG count = 0;
    // The list asked for with 3 can hold output buses, which is why the kind is tested for each
    // bus below. Meter 1 is set for output buses only, and a refused setting does not stop the
    // rest.
    HRESULT hr = t->GetBusCount(&count, 3);
    if (FAILED(hr)) return hr;
    for (LONG j = 0; j < count; ++j) {
        IAudioBus* bus = nullptr;
        hr = t->GetBusAt(j, 3, &bus);
        if (FAILED(hr)) return hr;
        const LONG id = bus->GetBusId();
        (void)t->SetMeterTimeMode(id, 0, mode);
        if (bus->GetBusKind() == 2) (void)t->SetMeterTimeMode(id, 1, mode);
        (void)t->SetMeterTimeMode(id, 2, mode);
    }
    return S_OK;
}

HRESULT SetMeterHistoryRecording(CTopologyManager* t, LONG node, LONG which, BOOL start, DWORD cacheBlocks,
                                 DWORD pagesPerBlock, DWORD decimation) {
    if (!t) return E_INVALIDARG;
    ComPtr<IVUMeterHistory> history;
    HRESULT hr = t->GetMeterHistory(node, which, &history);
    if (FAILED(hr)) return hr;
    // Stopping comes before the settings are asked for, so a recording can be stopped even while
    // they are absent.
    if (!start) return history->StopRecording();
    IAudConfig* settings = t->Settings();
    if (!settings) return E_UNEXPECTED;
    WCHAR folder[MAX_PATH] = {};
    hr = settings->GetTempFolder(folder, MAX_PATH);
    if (FAILED(hr)) return hr;
    return history->StartRecording(cacheBlocks, pagesPerBlock, decimation, folder);
}
