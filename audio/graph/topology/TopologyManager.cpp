/*
 * Owns the nodes of an audio graph, which are an optional source, the buses and the renderers, and
 * keeps the tables that find them by id and tell which stream is connected to which. Source, buses
 * and renderers draw their ids from one counter, so an id names one node whatever its sort. Create
 * comes first and gives the source its id; CreateHardwareRenderer then adds the device renderer
 * and the output buses that feed it, and the surround bus can be made only after that. Buses live
 * in a map that owns them, while separate lists per kind hold their ids in user order. Once render
 * plans are in use, a destroyed renderer is retired instead of deleted on the spot.
 */
#include "audio/graph/topology/TopologyManager.h"

#include "audio/graph/topology/TopologyEditScope.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "audio/engine/EngineError.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/BusRouting.h"
#include "foundation/DebugLog.h"
#include "foundation/persist/PersistIds.h"
#include "platform/dshow/MemAllocator.h"

namespace {

// Default names of buses and of the output buses.
constexpr UINT kBusNameId = 27600;
constexpr UINT kSurroundBusNameId = 27540;
constexpr UINT kTrackBusNameId = 17563;
// These two names are used as they stand, whereas the three above are patterns that GetBusName
// fills with a number.
constexpr UINT kMainOutputNameId = 27623;
constexpr UINT kSurroundOutputNameId = 27724;

std::atomic<bool> g_noAutomationLogged{false};
std::atomic<bool> g_noFileRenderersLogged{false};

// The valid kinds are also the indexes of m_graph.lists. GetBusCount and GetBusAt accept 3 as
// well, meaning the three lists together, and so do their own range check.
bool ValidKind(LONG kind) { return kind >= 0 && kind <= 2; }

}  // namespace

// ---- Lifecycle -----------------------------------------------------------------------------------

CTopologyManager::CTopologyManager(const TopologyServices& services)
    : m_services(services),
      m_persist(this),
      m_surround(services.settings ? std::make_unique<CSurroundConfig>(services.settings)
                                   : std::make_unique<CSurroundConfig>()) {}

// A manager without a source is valid; the calls that need one then answer E_ACCESSDENIED. The
// document is required because NewBus passes its identity to each bus it makes.
HRESULT CTopologyManager::Create(CTopologyManager** out, const TopologyServices& services, LONG firstNodeId) {
    if (!out || !services.document) return EngineFail(E_POINTER);
    *out = nullptr;
    // Held by a smart pointer until the end, so an early return destroys the half-made manager and
    // *out stays null.
    std::unique_ptr<CTopologyManager> m(new (std::nothrow) CTopologyManager(services));
    if (!m) return EngineFail(E_OUTOFMEMORY);
    m->m_nextNodeId = firstNodeId;
    LONG id = 0;
    // The id is taken before the source is made and whether or not there is a source factory, so
    // it is used up in both cases.
    m->AllocNodeId(&id, TRUE);
    if (services.sources) {
        ITopologySource* source = nullptr;
        HRESULT hr = services.sources->CreateAudioSource(m.get(), &source);
        // A factory that reports success but hands over nothing is treated as a failure.
        if (SUCCEEDED(hr) && !source) hr = E_FAIL;
        if (FAILED(hr)) return EngineFail(hr);
        m->m_source.reset(source);
        source->SetNodeId(id);
    }
    *out = m.release();
    return S_OK;
}

CTopologyManager::~CTopologyManager() {
    m_doomed.clear();  // removed pins before the mixers they came from
    m_source.reset();
    m_graph.buses.clear();
    m_graph.solo.clear();
    m_graph.surroundBus = nullptr;
    m_graph.connections.clear();
    // DestroyRenderer normally removes the entry itself, so the loop starts from the front each
    // time. When it fails the entry is dropped here, or the loop would never end.
    while (!m_renderers.empty()) {
        const LONG id = m_renderers.begin()->first;
        if (FAILED(DestroyRenderer(id))) m_renderers.erase(id);
    }
    // Catches file renderers whose entry in m_renderers was dropped after a failed
    // DestroyRenderer; the others have left this map already.
    for (auto& entry : m_fileRenderers) delete entry.second;
    // Cleared a second time because DestroyRenderer may have passed renderers to RetireRemoved
    // since the first clear.
    m_doomed.clear();
}

HRESULT CTopologyManager::GetSampleRate(DWORD* rate) {
    if (!rate) return EngineFail(E_POINTER);
    *rate = m_sampleRate;
    return S_OK;
}

HRESULT CTopologyManager::GetPersistStream(IPersistStreamInit** out) {
    // The interface belongs to a member of this manager and is handed out with a reference added,
    // which the caller has to release.
    if (!out) return E_INVALIDARG;
    *out = m_persist.GetPersistStreamInitFace();
    (*out)->AddRef();
    return S_OK;
}

// ---- Ids and lookups ---------------------------------------------------------------------------

HRESULT CTopologyManager::AllocNodeId(LONG* id, BOOL advance) {
    // With the counter at 7 and nodes 7 and 8 in use, the caller gets 9 and the counter moves to
    // 10. Without advance the counter stays at 7, so the call is a preview and a second one can
    // return the same id.
    if (!id) return EngineFail(E_INVALIDARG);
    // An id a loaded graph already uses (a file's counter may lag behind its nodes) is passed over.
    LONG next = m_nextNodeId;
    while (next == kReservedNodeId || NodeOf(next) || (m_takenElsewhere && m_takenElsewhere(next))) ++next;
    *id = next;
    if (advance) m_nextNodeId = next + 1;
    return S_OK;
}

// Looks through buses, renderers and the source in that order and returns null for an unknown id.
// AllocNodeId and CreateBus use it to keep ids unique.
CAudioProcessor* CTopologyManager::NodeOf(LONG id) {
    auto bus = m_graph.buses.find(id);
    if (bus != m_graph.buses.end()) return bus->second.get();
    if (CAudioProcessor* r = GetRendererProcessor(id)) return r;
    if (m_source && m_source->GetNodeId() == id) return m_source->Processor();
    return nullptr;
}

// Same search as NodeOf, but it also tells the sort of node. Either output may be null, as in
// FeedsSurround, and an unknown id leaves both untouched.
HRESULT CTopologyManager::FindNode(LONG id, IAudioProcessor** node, LONG* kind) {
    LONG k = 0;
    CAudioProcessor* p = nullptr;
    if (auto bus = m_graph.buses.find(id); bus != m_graph.buses.end()) {
        p = bus->second.get();
        k = kNodeBus;
    } else if ((p = GetRendererProcessor(id)) != nullptr) {
        k = kNodeRenderer;
    } else if (m_source && m_source->GetNodeId() == id) {
        p = m_source->Processor();
        k = kNodeSource;
    } else {
        return E_INVALIDARG;
    }
    if (node) *node = p;
    if (kind) *kind = k;
    return S_OK;
}

// An unknown id gives E_FAIL and also writes null to *node, unlike FindNode.
HRESULT CTopologyManager::GetProcessor(LONG id, CAudioProcessor** node) {
    if (!node) return E_POINTER;
    *node = NodeOf(id);
    return *node ? S_OK : E_FAIL;
}

CAudioProcessor* CTopologyManager::GetRendererProcessor(LONG id) {
    // Registration is checked before m_hw is looked at. CreateHardwareRenderer sets m_hw and calls
    // AllocNodeId while the renderer still has no id from this graph, and at that moment it must
    // not be taken for a node.
    if (!m_renderers.count(id)) return nullptr;
    if (m_hw && LONG(m_hw->GetRendererId()) == id) return m_hw.get();
    auto f = m_fileRenderers.find(id);
    return f == m_fileRenderers.end() ? nullptr : f->second->Processor();
}

// Returns 0 for null and for a processor that is neither a bus, a renderer nor this graph's
// source. Buses and renderers answer with the id they carry, without a check that they are
// registered here.
LONG CTopologyManager::GetNodeIdOfProcessor(IAudioProcessor* node) {
    if (!node) return 0;
    if (auto* bus = dynamic_cast<CAudioBus*>(node)) return bus->GetBusId();
    if (auto* r = dynamic_cast<IAudioRenderer*>(node)) return LONG(r->GetRendererId());
    if (m_source && static_cast<IAudioProcessor*>(m_source->Processor()) == node) return m_source->GetNodeId();
    return 0;
}

// One lookup serves both directions, since a connection is stored under each of its two ends. When
// there is none the outputs are left unwritten, so callers must test the result before reading
// them.
HRESULT CTopologyManager::GetConnection(LONG nodeId, LONG streamId, LONG* peerNode, LONG* peerStream) {
    if (!peerNode || !peerStream) return E_INVALIDARG;
    auto it = m_graph.connections.find({nodeId, streamId});
    if (it == m_graph.connections.end()) return VFW_E_NOT_CONNECTED;
    *peerNode = it->second.first;
    *peerStream = it->second.second;
    return S_OK;
}

// Tells which node a stream of the source feeds; the peer's stream is looked up too but not passed
// on.
HRESULT CTopologyManager::GetConnection(LONG streamId, LONG* nodeId) {
    if (!nodeId) return E_POINTER;
    if (!m_source) return E_ACCESSDENIED;
    LONG stream = 0;
    return GetConnection(m_source->GetNodeId(), streamId, nodeId, &stream);
}

HRESULT CTopologyManager::GetSendDestination(LONG nodeId, LONG sendStream, SendDestination* out) {
    if (!out) return E_POINTER;
    CAudioProcessor* node = nullptr;
    LONG direction = -1, peer = -1, peerStream = -1;
    // Connections are kept under both ends: an input's would name what feeds the node.
    if (FAILED(GetProcessor(nodeId, &node)) || !node || FAILED(node->GetStreamDirection(sendStream, &direction)) ||
        direction != 1)
        return E_INVALIDARG;
    HRESULT hr = GetConnection(nodeId, sendStream, &peer, &peerStream);
    // An unconnected send is an ordinary answer here, so the code goes back without passing
    // through EngineFail.
    if (FAILED(hr)) return hr;
    CAudioBus* bus = BusObject(peer);
    if (!bus) return E_INVALIDARG;  // a renderer
    // Filled in a local first, so *out changes only when bus, index and name have all been found.
    SendDestination found;
    found.bus = peer;
    if (FAILED(hr = GetBusIndex(bus->GetBusKind(), peer, &found.index)) || FAILED(hr = GetBusName(peer, &found.name)))
        return hr;
    *out = found;
    return S_OK;
}

// A track whose first output already leads somewhere keeps its route and gets S_FALSE; only an
// unconnected one is sent to the main output.
HRESULT CTopologyManager::ConnectTrackToDefaultOutput(LONG trackId) {
    CAudioBus* bus = BusObject(trackId);
    if (!bus || bus->GetBusKind() != 1 || bus->Outputs().empty()) return EngineFail(E_INVALIDARG);
    LONG peer = -1, at = -1;
    if (SUCCEEDED(GetConnection(trackId, bus->Outputs()[0].streamId, &peer, &at))) return S_FALSE;
    return RouteToMainOutput(this, trackId, TRUE);
}

HRESULT CTopologyManager::GetNode(LONG id, IAudioProcessor** node) {
    if (!node) return E_POINTER;
    *node = nullptr;
    return FindNode(id, node, nullptr);
}

// ---- Buses ---------------------------------------------------------------------------------------

HRESULT CTopologyManager::GetBusCount(LONG* count, LONG kind) {
    if (!count || kind < 0 || kind > 3) return EngineFail(E_INVALIDARG);
    *count = kind == 3 ? LONG(m_graph.buses.size()) : LONG(m_graph.lists[size_t(kind)].size());
    return S_OK;
}

// The new bus belongs to the caller and is not yet in the map or the lists; CreateBus registers it
// once it is fully set up.
HRESULT CTopologyManager::NewBus(LONG kind, LONG id, CAudioBus** out) {
    if (!m_services.document) return EngineFail(E_UNEXPECTED);
    HRESULT hr = CAudioBus::Create(out, m_services.document->Identity(), id, kind, m_services.buses, nullptr);
    if (SUCCEEDED(hr)) (*out)->SetTopology(this);
    return hr;
}

namespace {
// What a bus asks of the graph while it builds its connection lists.
class CBusTopologyView final : public IBusTopology {
public:
    // Built on the stack for a single ConnectAutomation call, so it is valid only until that call
    // returns.
    explicit CBusTopologyView(CTopologyManager& manager) : m_manager(manager) {}
    HRESULT IsSurroundDestination(LONG busId, LONG outputStreamId) override {
        return m_manager.FeedsSurround(busId, outputStreamId);
    }
    CSurroundConfig* GetSurroundConfig() override {
        CSurroundConfig* config = nullptr;
        // A failed lookup becomes null, as this interface has no other way to report it.
        return SUCCEEDED(m_manager.GetSurroundConfigPtr(&config)) ? config : nullptr;
    }

private:
    CTopologyManager& m_manager;
};
}  // namespace

HRESULT CTopologyManager::ConnectBusAutomation(CAudioBus* bus) {
    if (!bus || !m_services.automation) return EngineFail(E_UNEXPECTED);
    CBusTopologyView view(*this);
    return bus->ConnectAutomation(&view, m_services.automation, TRUE);
}

// Works for buses and the hardware renderer; the source and file renderers are refused. For a bus
// the gain bypass and the link of each output are applied again after the connection has been
// made.
HRESULT CTopologyManager::RebindAutomation(LONG id, BOOL enable) {
    IAudioProcessor* node = nullptr;
    LONG kind = 0;
    if (FAILED(FindNode(id, &node, &kind))) return EngineFail(E_INVALIDARG);
    if (kind == kNodeSource) return EngineFail(E_INVALIDARG);
    if (!m_services.automation) {
        LogAbsentOnce(g_noAutomationLogged, g_audioEngineLog, "automation document absent");
        return EngineFail(E_NOTIMPL);
    }
    if (kind == kNodeRenderer) {
        if (!m_hw || node != static_cast<IAudioProcessor*>(m_hw.get())) return EngineFail(E_UNEXPECTED);
        return m_hw->BindAutomation(m_services.automation, enable);
    }
    CAudioBus* bus = BusObject(id);
    if (!bus) return EngineFail(E_UNEXPECTED);
    CBusTopologyView view(*this);
    HRESULT hr = bus->ConnectAutomation(&view, m_services.automation, enable);
    if (FAILED(hr)) return EngineFail(hr);
    // The question is put the other way round from the argument: bypass off gives 0, bypass on
    // gives 1.
    hr = ApplyGainBypassToBus(bus, IsGainBypassOff(bus->GetBusKind()) ? 0 : 1);
    if (FAILED(hr)) return EngineFail(hr);
    DWORD outputs = 0;
    hr = bus->GetOutputStreamCount(&outputs);
    if (FAILED(hr)) return EngineFail(hr);
    for (DWORD o = 0; o < outputs; ++o) {
        hr = SyncOutputLink(bus, LONG(o));
        if (FAILED(hr)) return EngineFail(hr);
    }
    return hr;
}

// The cast also yields null for a null face, so that case ends in E_FAIL too. Connections are
// refreshed only after the automation has been bound.
HRESULT CTopologyManager::RebindBus(IAudioBus* face) {
    auto* bus = dynamic_cast<CAudioBus*>(face);
    if (!bus) return E_FAIL;
    HRESULT hr = RebindAutomation(bus->GetBusId(), TRUE);
    if (SUCCEEDED(hr)) hr = bus->RefreshAllConnections();
    return FAILED(hr) ? EngineFail(hr) : hr;
}

// Bit 0 of flags asks for automation and bit 1 for a surround bus, so 3 asks for both. The bus
// enters the map and its kind list only after the last step that can fail. The pointer in *out is
// borrowed, as the map owns the bus.
HRESULT CTopologyManager::CreateBus(LONG kind, LONG id, DWORD flags, IAudioBus** out) {
    if (!out || !ValidKind(kind)) return EngineFail(E_INVALIDARG);
    // An id in use by any node would make two nodes answer to it.
    if (NodeOf(id)) return EngineFail(E_UNEXPECTED);
    if ((flags & 1) && !m_services.automation) {
        // Refused before anything is made, so no half-made bus stays registered.
        LogAbsentOnce(g_noAutomationLogged, g_audioEngineLog, "automation document absent");
        return EngineFail(E_NOTIMPL);
    }
    CAudioBus* raw = nullptr;
    HRESULT hr = NewBus(kind, id, &raw);
    if (FAILED(hr)) return EngineFail(hr);
    std::unique_ptr<CAudioBus> bus(raw);
    // Has to come before the surround configuration below, which is applied only if the bus
    // already reports itself as surround.
    if (flags & 2) bus->SetSurround(TRUE);
    hr = bus->SetSampleRate(m_sampleRate);
    if (SUCCEEDED(hr) && bus->IsSurround() == S_OK) hr = bus->ApplySurroundConfig(m_surround.get());
    if (SUCCEEDED(hr) && (flags & 1)) hr = ConnectBusAutomation(bus.get());
    if (FAILED(hr)) return EngineFail(hr);
    m_graph.buses[id] = std::move(bus);
    // raw is used because the smart pointer was emptied by the move; the object itself stays where
    // it was.
    AppendIdToKindList(raw);
    *out = raw;
    return S_OK;
}

// Null means that the id is unknown or belongs to a renderer or the source, and callers use it to
// tell buses from other nodes.
CAudioBus* CTopologyManager::BusObject(LONG id) {
    auto it = m_graph.buses.find(id);
    return it == m_graph.buses.end() ? nullptr : it->second.get();
}

HRESULT CTopologyManager::GetBus(LONG id, IAudioBus** out) {
    if (!out) return E_INVALIDARG;
    CAudioBus* bus = BusObject(id);
    if (!bus) return E_INVALIDARG;
    *out = bus;
    return S_OK;
}

// For kind 3 the lists 0, 1 and 2 are read as one long list. If they hold 2, 3 and 1 ids, position
// 4 becomes 2 after the first list and finds the third id of list 1. Position 6 runs off the end
// and fails.
HRESULT CTopologyManager::GetBusAt(LONG position, LONG kind, IAudioBus** out) {
    if (!out || kind < 0 || kind > 3 || position < 0) return EngineFail(E_INVALIDARG);
    for (LONG k = kind == 3 ? 0 : kind; k <= (kind == 3 ? 2 : kind); ++k) {
        const auto& list = m_graph.lists[size_t(k)];
        if (size_t(position) < list.size()) return GetBus(list[size_t(position)], out);
        position -= LONG(list.size());
    }
    return EngineFail(E_INVALIDARG);
}

// The position counts within the bus's own kind, not over the joined lists that GetBusAt reads for
// kind 3.
HRESULT CTopologyManager::GetBusIndex(LONG kind, LONG id, LONG* position) {
    if (!position) return E_POINTER;
    if (!ValidKind(kind)) return E_INVALIDARG;
    const auto& list = m_graph.lists[size_t(kind)];
    auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return E_INVALIDARG;
    *position = LONG(it - list.begin());
    return S_OK;
}

// A bus without a name of its own gets a default one built from its place in the list, so that
// name changes when buses are reordered. It is worked out on each call and not stored in the bus.
HRESULT CTopologyManager::GetBusName(LONG id, CString* out) {
    if (!out) return E_POINTER;
    CAudioBus* bus = BusObject(id);
    if (!bus) return EngineFail(E_INVALIDARG);
    HRESULT hr = bus->GetName(out);
    if (FAILED(hr)) return EngineFail(hr);
    if (!out->IsEmpty()) return S_OK;
    LONG position = 0;
    // A bus that is in no list has no number to show, so the name stays empty and the call still
    // succeeds.
    if (FAILED(GetBusIndex(bus->GetBusKind(), id, &position))) return S_OK;
    const UINT textId = bus->GetBusKind() == 1 ? kTrackBusNameId
                        : bus->IsSurround() == S_OK ? kSurroundBusNameId
                                                    : kBusNameId;
    CString pattern;
    if (!pattern.LoadString(textId)) return EngineFail(E_FAIL);
    // At most 31 characters of the pattern are used; the cut is made before the number is filled
    // in.
    if (pattern.GetLength() > 31) pattern = pattern.Left(31);
    // Positions start at 0 and shown numbers at 1, so the first bus of a kind is number 1.
    out->Format(pattern.GetString(), int(position + 1));
    return S_OK;
}

// The target is the place the bus has afterwards, once its old entry is gone. Moving 0 to 2 in
// {10, 20, 30, 40} first leaves {20, 30, 40} and then gives {20, 30, 10, 40}.
HRESULT CTopologyManager::MoveBus(LONG kind, LONG from, LONG to) {
    if (!ValidKind(kind)) return E_INVALIDARG;
    auto& list = m_graph.lists[size_t(kind)];
    const LONG n = LONG(list.size());
    if (from < 0 || to < 0 || from >= n || to >= n) return E_INVALIDARG;
    const LONG id = list[size_t(from)];
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, id);
    return S_OK;
}

// Copies the first count ids. Fewer than the list holds is allowed, more is refused, and 0 gives
// an empty vector.
HRESULT CTopologyManager::GetBusIdList(LONG kind, std::vector<LONG>* out, LONG count) {
    if (!out || !ValidKind(kind)) return EngineFail(E_INVALIDARG);
    const auto& list = m_graph.lists[size_t(kind)];
    if (count < 0 || size_t(count) > list.size()) return EngineFail(E_INVALIDARG);
    out->assign(list.begin(), list.begin() + count);
    return S_OK;
}

// The same ids as GetBusIdList but sorted by value, so the user order is lost. The old contents of
// *out survive a failure.
HRESULT CTopologyManager::GetBusIdSet(LONG kind, std::set<LONG>* out, LONG count) {
    if (!out) return EngineFail(E_INVALIDARG);
    std::vector<LONG> ids;
    HRESULT hr = GetBusIdList(kind, &ids, count);
    if (FAILED(hr)) return hr;
    out->clear();
    out->insert(ids.begin(), ids.end());
    return S_OK;
}

// Accepts only a rearrangement of the present ids, found by comparing sorted copies. For {3, 5, 8}
// the order {8, 3, 5} passes, while {3, 5} and {3, 3, 8} are refused and the list stays unchanged.
HRESULT CTopologyManager::SetBusOrder(LONG kind, const std::vector<LONG>& ids) {
    if (!ValidKind(kind)) return EngineFail(E_INVALIDARG);
    auto& list = m_graph.lists[size_t(kind)];
    std::vector<LONG> a(ids), b(list);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return EngineFail(E_INVALIDARG);
    list = ids;
    return S_OK;
}

// The caller's array must have room for count ids; null is accepted only with a count of 0.
HRESULT CTopologyManager::GetTrackOrder(LONG kind, LONG* ids, LONG count) {
    if (count && !ids) return EngineFail(E_INVALIDARG);
    std::vector<LONG> list;
    HRESULT hr = GetBusIdList(kind, &list, count);
    if (FAILED(hr)) return hr;
    std::copy(list.begin(), list.end(), ids);
    return S_OK;
}

HRESULT CTopologyManager::SetTrackOrder(LONG kind, const LONG* ids, LONG count) {
    // Checked before the vector is built, because a negative count or a null array would make an
    // invalid range.
    if (count < 0 || (count && !ids)) return EngineFail(E_INVALIDARG);
    return SetBusOrder(kind, std::vector<LONG>(ids, ids + count));
}

HRESULT CTopologyManager::GetTrackNodeAt(LONG index, LONG kind, ITrackNode** node) {
    if (!node) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = GetBusAt(index, kind, &bus);
    if (FAILED(hr)) return hr;
    // One member serves all calls, so the node handed out earlier changes to the new bus as well.
    // A caller has to take the id from it before asking for another.
    m_trackNode.id = bus->GetBusId();
    *node = &m_trackNode;
    return S_OK;
}

// For a known bus the answer is S_OK or another code from the bus itself, so callers must compare
// with S_OK; SUCCEEDED would also accept S_FALSE.
HRESULT CTopologyManager::IsBusSurround(LONG id) {
    CAudioBus* bus = BusObject(id);
    return bus ? bus->IsSurround() : EngineFail(E_FAIL);
}

// A negative id means that none is remembered; it is still written to *id, with S_FALSE as the
// result.
HRESULT CTopologyManager::GetRememberedBusId(LONG* id) {
    if (!id) return E_POINTER;
    *id = m_graph.rememberedBusId;
    return *id < 0 ? S_FALSE : S_OK;
}

HRESULT CTopologyManager::SetRememberedBusId(LONG id) {
    m_graph.rememberedBusId = id;
    return S_OK;
}

HRESULT CTopologyManager::AppendIdToKindList(CAudioBus* bus) {
    m_graph.lists[size_t(bus->GetBusKind())].push_back(bus->GetBusId());
    return S_OK;
}

// S_FALSE means that the id was not in the list. The bus's kind must be the same as when it was
// appended, because it selects the list to search.
HRESULT CTopologyManager::RemoveIdFromKindList(CAudioBus* bus) {
    auto& list = m_graph.lists[size_t(bus->GetBusKind())];
    auto it = std::find(list.begin(), list.end(), bus->GetBusId());
    if (it == list.end()) return S_FALSE;
    list.erase(it);
    return S_OK;
}

// Removes the track buses for which the source has no stream. The ids are collected first, so that
// DestroyBus is not called while the bus map is being walked.
HRESULT CTopologyManager::RemoveOrphanTrackBuses() {
    if (!m_source) return S_OK;  // without a source no track can be asked for
    std::vector<LONG> orphans;
    for (auto& b : m_graph.buses) {
        LONG stream = 0;
        if (b.second->GetBusKind() == 1 && FAILED(m_source->GetTrackStreamId(b.first, &stream)))
            orphans.push_back(b.first);
    }
    for (LONG id : orphans) {
        HRESULT hr = DestroyBus(id);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// The map goes from bus id to the id of an input stream to add, which keeps the saved stream ids.
// Unknown buses and track buses are skipped without an error.
HRESULT CTopologyManager::RestoreBusInputs(const std::map<LONG, LONG>& inputs) {
    for (auto& entry : inputs) {
        CAudioBus* bus = BusObject(entry.first);
        if (!bus || bus->GetBusKind() == 1) continue;
        HRESULT hr = bus->AddInputStreamWithId(entry.second);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// ---- Renderers -----------------------------------------------------------------------------------

HRESULT CTopologyManager::GetRendererCount(LONG* count) {
    if (!count) return EngineFail(E_INVALIDARG);
    *count = LONG(m_renderers.size());
    return S_OK;
}

HRESULT CTopologyManager::CreateRenderer(LONG type, IAudioRenderer** out) {
    if (!out) return EngineFail(E_INVALIDARG);
    if (type < 1 || type > 4) return E_NOTIMPL;
    // Nothing is made for type 1: the caller gets the present hardware renderer, which is null
    // until CreateHardwareRenderer has run.
    if (type == 1) {
        *out = m_hw.get();
        return S_OK;
    }
    if (!m_services.fileRenderers) {
        LogAbsentOnce(g_noFileRenderersLogged, g_audioEngineLog, "export renderers absent");
        return EngineFail(E_NOTIMPL);
    }
    IGraphFileRenderer* r = nullptr;
    HRESULT hr = m_services.fileRenderers->CreateFileRenderer(type, &r);
    if (SUCCEEDED(hr) && !r) hr = E_FAIL;
    if (FAILED(hr)) return EngineFail(hr);
    LONG id = 0;
    AllocNodeId(&id, TRUE);
    // The id is set before registration, so the renderer and both table keys agree from the start.
    r->SetRendererId(DWORD(id));
    hr = r->SetSurroundConfig(m_surround.get());
    // A refused surround configuration is fatal for type 3 only; types 2 and 4 are registered all
    // the same.
    if (FAILED(hr) && type == 3) {
        delete r;
        return EngineFail(hr);
    }
    // m_renderers lists renderers of every type, while m_fileRenderers keeps the type that can be
    // deleted and turned into a processor. Both entries and the count must change together, since
    // the count decides whether LoopRenderers leaves the hardware out.
    m_renderers[id] = r;
    m_fileRenderers[id] = r;
    ++m_fileRendererCount;
    // Under render plans the hardware renderer stops getting the mix with the next cycle.
    if (m_planGeneration > 0) (void)PublishRenderPlan();
    (void)r->SetSampleRate(m_sampleRate);
    *out = r;
    return S_OK;
}

// The position follows the order of m_renderers and not the renderer's id.
HRESULT CTopologyManager::GetRendererAt(LONG position, IAudioRenderer** out) {
    if (!out || position < 0 || size_t(position) >= m_renderers.size()) return EngineFail(E_INVALIDARG);
    *out = std::next(m_renderers.begin(), position)->second;
    return S_OK;
}

HRESULT CTopologyManager::GetRenderer(LONG id, IAudioRenderer** out) {
    if (!out) return E_INVALIDARG;
    auto it = m_renderers.find(id);
    if (it == m_renderers.end()) return E_INVALIDARG;
    *out = it->second;
    return S_OK;
}

// The connections are taken down first, while the id still leads to the renderer. What happens to
// the object then depends on m_planGeneration: above 0 it is handed to RetireRemoved, otherwise it
// is deleted before the call returns.
HRESULT CTopologyManager::DestroyRenderer(LONG id) {
    auto it = m_renderers.find(id);
    if (it == m_renderers.end()) return E_INVALIDARG;
    (void)DisconnectNode(id);
    const LONG type = it->second->GetRendererType();
    if (type == 1) {
        m_renderers.erase(id);
        if (m_planGeneration > 0) return RetireRemoved(nullptr, nullptr, nullptr, std::move(m_hw));
        m_hw.reset();
        return S_OK;
    }
    if (type >= 2 && type <= 4) {
        auto f = m_fileRenderers.find(id);
        if (f == m_fileRenderers.end()) return E_UNEXPECTED;
        // Takes over ownership before the table entries go, so the renderer is either moved on to
        // RetireRemoved or deleted when this scope ends.
        std::unique_ptr<IGraphFileRenderer> renderer(f->second);
        m_fileRenderers.erase(f);
        m_renderers.erase(id);
        --m_fileRendererCount;
        // A plan the render thread follows may still name it as a target.
        if (m_planGeneration > 0) return RetireRemoved(nullptr, nullptr, std::move(renderer));
        return S_OK;
    }
    return E_NOTIMPL;
}

// There is one hardware renderer per manager, and a second call changes nothing and returns
// S_FALSE. It is registered under its id before EnsureOutputBuses runs, because the output buses
// are connected to it by that id.
HRESULT CTopologyManager::CreateHardwareRenderer() {
    if (m_hw) return S_FALSE;
    CHwRenderer* r = nullptr;
    HRESULT hr = CHwRenderer::Create(&r, m_services.buses.mixer.engine, m_services.ports,
                                     m_services.buses.mixer.meterFrameSizeMs, m_services.buses.mixer.vectorMixing,
                                     m_services.buses.mixer.mixWidth);
    if (SUCCEEDED(hr) && !r) hr = E_FAIL;
    if (FAILED(hr)) return EngineFail(hr);
    m_hw.reset(r);
    hr = r->SetSurroundConfig(m_surround.get());
    if (FAILED(hr)) return EngineFail(hr);
    (void)r->SetSampleRate(m_sampleRate);
    LONG id = 0;
    AllocNodeId(&id, TRUE);  // never 2047
    r->SetRendererId(DWORD(id));
    m_renderers[id] = r;
    return EnsureOutputBuses();
}

// Gives the main output and each output port a bus of kind 2 that feeds the matching hardware
// input. An input that already has a bus keeps it and only the name is set again, so the call can
// be repeated.
HRESULT CTopologyManager::EnsureOutputBuses() {
    if (!m_hw) return EngineFail(E_UNEXPECTED);
    const LONG hwId = LONG(m_hw->GetRendererId());
    const LONG ports = m_services.ports ? m_services.ports->GetOutputPortCount() : 0;
    // Input 0 is the main output and input k belongs to port k - 1. With two ports the loop runs
    // for 0, 1 and 2, and without ports it still makes the main output.
    for (LONG k = 0; k <= ports; ++k) {
        CString name;
        if (k == 0) {
            if (!name.LoadString(kMainOutputNameId)) return EngineFail(E_FAIL);
        } else {
            HRESULT hr = m_services.document->GetOutputPortName(k - 1, &name);
            if (FAILED(hr)) return EngineFail(hr);
        }
        LONG input = 0;
        HRESULT hr = m_hw->GetInputStreamId(k, &input);
        if (FAILED(hr)) return EngineFail(hr);
        LONG peer = 0, peerStream = 0;
        IAudioBus* bus = nullptr;
        // Asked from the hardware's end, which works because connections are stored under both
        // ends; the peer found is then the feeding bus.
        if (FAILED(GetConnection(hwId, input, &peer, &peerStream))) {
            LONG id = 0;
            AllocNodeId(&id, TRUE);
            hr = CreateBus(2, id, 0, &bus);
            LONG out0 = 0;
            if (SUCCEEDED(hr)) hr = bus->GetOutputStreamId(0, &out0);
            if (SUCCEEDED(hr)) hr = Connect(id, out0, hwId, input);
        } else {
            hr = GetBus(peer, &bus);
        }
        if (SUCCEEDED(hr)) hr = bus->SetName(name.GetString());
        if (FAILED(hr)) return EngineFail(hr);
    }
    LONG surroundInput = 0, peer = 0, peerStream = 0;
    // S_OK means that a surround input exists. If a bus already feeds it, that bus becomes the
    // graph's surround bus, so EnsureSurroundBus does not make another. The pointer does not own
    // the bus.
    if (m_hw->GetSurroundInputId(&surroundInput) == S_OK &&
        SUCCEEDED(GetConnection(hwId, surroundInput, &peer, &peerStream))) {
        CAudioBus* bus = BusObject(peer);
        if (!bus) return EngineFail(E_INVALIDARG);
        m_graph.surroundBus = bus;
    }
    return S_OK;
}

// ---- Surround ------------------------------------------------------------------------------------

HRESULT CTopologyManager::GetSurroundConfig(CSurroundConfig* out) {
    // Gives the caller a copy, so changing it has no effect on the graph until SetSurroundConfig
    // is called. GetSurroundConfigPtr hands out the live object instead.
    if (!out) return E_POINTER;
    *out = *m_surround;
    return S_OK;
}

HRESULT CTopologyManager::GetSurroundConfigPtr(CSurroundConfig** out) {
    if (!out) return E_POINTER;
    *out = m_surround.get();
    return S_OK;
}

HRESULT CTopologyManager::GetSurroundBus(IAudioBus** out) {
    if (!out) return E_INVALIDARG;
    *out = m_graph.surroundBus;
    return *out ? S_OK : S_FALSE;
}

// S_FALSE means that the bus was there already and S_OK that it was made now, with *out valid in
// both cases. The hardware renderer must exist, since the new bus is connected to its surround
// input.
HRESULT CTopologyManager::EnsureSurroundBus(IAudioBus** out) {
    if (!out) return E_INVALIDARG;
    if (m_graph.surroundBus) {
        *out = m_graph.surroundBus;
        return S_FALSE;
    }
    if (!m_hw) return EngineFail(E_UNEXPECTED);
    LONG id = 0;
    AllocNodeId(&id, TRUE);
    IAudioBus* bus = nullptr;
    HRESULT hr = CreateBus(2, id, 2, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    m_graph.surroundBus = BusObject(id);
    CString name;
    if (!name.LoadString(kSurroundOutputNameId)) return EngineFail(E_FAIL);
    hr = bus->SetName(name.GetString());
    LONG input = 0;
    // An existing surround input is reused; one is added only when the renderer reports none.
    if (SUCCEEDED(hr) && m_hw->GetSurroundInputId(&input) != S_OK) hr = m_hw->AddInput(kHwSurround, &input);
    LONG out0 = 0;
    if (SUCCEEDED(hr)) hr = bus->GetOutputStreamId(0, &out0);
    if (SUCCEEDED(hr)) hr = Connect(id, out0, LONG(m_hw->GetRendererId()), input);
    if (FAILED(hr)) return EngineFail(hr);
    *out = bus;
    return S_OK;
}

// S_OK means yes and S_FALSE no, also for an unconnected stream, so callers must compare with
// S_OK. A bus counts if it is surround itself; a renderer counts only if it is the hardware one
// and the stream ends at its surround input.
HRESULT CTopologyManager::FeedsSurround(LONG nodeId, LONG streamId) {
    LONG peer = 0, peerStream = 0;
    if (FAILED(GetConnection(nodeId, streamId, &peer, &peerStream))) return S_FALSE;
    LONG kind = 0;
    HRESULT hr = FindNode(peer, nullptr, &kind);
    if (FAILED(hr)) return EngineFail(hr);
    if (kind == kNodeBus) return BusObject(peer)->IsSurround() == S_OK ? S_OK : S_FALSE;
    if (kind != kNodeRenderer || !m_hw || LONG(m_hw->GetRendererId()) != peer) return S_FALSE;
    LONG input = 0;
    hr = m_hw->GetSurroundInputId(&input);
    if (FAILED(hr)) return EngineFail(hr);
    return hr == S_OK && input == peerStream ? S_OK : S_FALSE;
}

HRESULT CTopologyManager::ApplySurroundToGraph() {
    // The edit stays open until the scope is left, so the early return on a failure closes it as
    // well.
    EditScope scope(this, 1);
    // Track buses come first, then kind 0, then the output buses, and the hardware renderer last.
    for (LONG kind : {1, 0, 2})
        for (LONG id : m_graph.lists[size_t(kind)]) {
            HRESULT hr = BusObject(id)->ApplySurroundConfig(m_surround.get());
            if (FAILED(hr)) return hr;
        }
    return m_hw ? m_hw->SetSurroundConfig(m_surround.get()) : S_OK;
}

HRESULT CTopologyManager::SetSurroundConfig(const CSurroundConfig* config) {
    if (!config) return EngineFail(E_INVALIDARG);
    // A caller may change the live object from GetSurroundConfigPtr and pass it back. The copy is
    // then skipped, but the configuration is still applied to the graph.
    if (config != m_surround.get()) *m_surround = *config;
    return EngineFail(ApplySurroundToGraph());
}

HRESULT CTopologyManager::SetBusSurround(LONG id, BOOL surround) {
    CAudioBus* bus = BusObject(id);
    if (!bus) return EngineFail(E_FAIL);
    EditScope scope(this, 1);
    HRESULT hr = bus->SetSurround(surround);
    // The configuration is applied only when surround is switched on, and after the switch;
    // turning it off needs no configuration.
    if (SUCCEEDED(hr) && surround) hr = bus->ApplySurroundConfig(m_surround.get());
    return EngineFail(hr);
}

// ---- Dump ----------------------------------------------------------------------------------------

namespace {
// Writes the stream ids in order with an x after a disabled one: streams 3 and 4 with 4 switched
// off become "in=[3,4x]".
void AppendStreams(std::string& out, const char* label, const CAudioProcessor::CStreamVector& list) {
    out += label;
    out += "=[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(list[i].streamId);
        if (!list[i].enabled) out += 'x';
    }
    out += ']';
}
// A blank and the number, appended piece by piece (g++ 12 misreads a literal joined to a temporary).
void AppendNumber(std::string* out, LONG id) {
    *out += ' ';
    *out += std::to_string(id);
}
}  // namespace

// Builds a text picture of the graph: nodes, connections, kind lists, solo ids and the single
// values at the end. It changes nothing in the graph.
std::string CTopologyManager::Dump() {
    std::string out;
    auto node = [&out](const std::string& head, CAudioProcessor* p) {
        out += head;
        AppendStreams(out, " in", p->Inputs());
        AppendStreams(out, " out", p->Outputs());
        out += '\n';
    };
    if (m_source) node("node " + std::to_string(m_source->GetNodeId()) + " source", m_source->Processor());
    for (auto& b : m_graph.buses)
        node("node " + std::to_string(b.first) + " bus kind " + std::to_string(b.second->GetBusKind()) +
                 (b.second->IsSurround() == S_OK ? " surround" : ""),
             b.second.get());
    for (auto& r : m_renderers)
        node("node " + std::to_string(r.first) + " renderer type " + std::to_string(r.second->GetRendererType()),
             GetRendererProcessor(r.first));
    // A connection stored under both ends shows up twice, for example as "5.1 -> 9.0" and "9.0 ->
    // 5.1".
    for (auto& c : m_graph.connections)
        out += "conn " + std::to_string(c.first.first) + "." + std::to_string(c.first.second) + " -> " +
               std::to_string(c.second.first) + "." + std::to_string(c.second.second) + "\n";
    for (size_t k = 0; k < 3; ++k) {
        out += "list ";
        out += std::to_string(k);
        out += ':';
        for (LONG id : m_graph.lists[k]) AppendNumber(&out, id);
        out += "\n";
    }
    out += "solo:";
    for (LONG id : m_graph.solo) AppendNumber(&out, id);
    // Starts at -1, which is also what the dump prints as the bus id when there is no surround
    // bus.
    LONG preset = -1;
    m_surround->GetPresetId(&preset);
    out += "\nsurround bus " + std::to_string(m_graph.surroundBus ? m_graph.surroundBus->GetBusId() : -1) +
           " preset " + std::to_string(preset) + "\n";
    out += "remembered " + std::to_string(m_graph.rememberedBusId) + "\nnext " + std::to_string(m_nextNodeId) + "\n";
    return out;
}
