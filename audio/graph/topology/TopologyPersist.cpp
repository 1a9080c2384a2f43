// The topology chunk (0x2002, versions 0 to 7). A load reads every version into a staged graph
// and checks the whole of it before anything of the live graph changes, and takes back what it
// changed when putting it in place fails; a save checks the connections before it writes a byte
// and removes nothing from the graph.
#include <algorithm>
#include <cstdint>

#include "audio/engine/EngineError.h"
#include "audio/graph/topology/TopologyEditScope.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/dshow/MemAllocator.h"

// Staging area for one load. The flags tell which parts the chunk held, and a non-null surround
// does the same for the surround configuration; PutLoadInPlace applies only those parts, so a part
// that was not read keeps its live value unless a new graph replaces it.
struct TopologyLoad {
    bool graph = false;
    LONG nextNodeId = 0;
    LONG rendererId = 0;
    // Used to look up stored renderer streams by position; it never becomes the live renderer.
    // Reconcile carries the connections over to m_hw, and this one dies with the staging struct.
    std::unique_ptr<CHwRenderer> renderer;
    ConnectionTable connections;
    std::map<LONG, std::unique_ptr<CAudioBus>> buses;
    bool lists = false;
    // The index is the bus kind: an id in listIds[k] is kept only if its bus has kind k.
    std::array<std::vector<LONG>, 3> listIds;
    bool solo = false;
    std::vector<LONG> soloIds;
    std::unique_ptr<CSurroundConfig> surround;
    bool panLaw = false;
    LONG law = 0;
    bool remembered = false;
    LONG rememberedBusId = -1;
    // The live graph a load put aside, kept until the load has succeeded.
    bool replaced = false;
    // Reconcile moves the old graph in here whole, so a failure later on can move it back without
    // rebuilding a bus.
    TopologyGraph previous;
};

namespace {

// Reads an element count and has the archive check it against what is left, before the caller
// loops over it or creates objects for it. elementSize is the size in bytes to reckon for each
// element, such as 4 for a list of ids.
HRESULT ReadCount(CPersistArchive* ar, DWORD* count, ULONGLONG elementSize) {
    HRESULT hr = ar->SerializeDWord(count);
    if (SUCCEEDED(hr)) hr = ar->CheckRemaining(*count, elementSize);
    return hr;
}

}  // namespace

CTopologyManager::CTopologyPersist::CTopologyPersist(CTopologyManager* owner)
    : COVKPersistObject(PERSIST_CTopologyManager.Tag()), m_owner(owner) {
    OverridesLoadInstance();
}

CTopologyManager::CTopologyPersist::~CTopologyPersist() = default;

// Handles one version of the chunk per call, in the direction the archive gives. Loading works
// only between Load or LoadInstance, which create m_load, and FinishLoad, which takes it away; at
// other times it returns E_UNEXPECTED.
STDMETHODIMP CTopologyManager::CTopologyPersist::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    CTopologyManager& m = *m_owner;
    const bool storing = ar->IsStoring() != FALSE;
    TopologyLoad* load = m_load.get();
    if (!storing && !load) return E_UNEXPECTED;
    switch (PersistTagVersion(tag)) {
    case 0: return storing ? m.SaveVersion0(ar) : m.LoadVersion0(ar, *load);
    case 1:
        // Written empty; an older writer put the graph and the lists here.
        if (storing || FAILED(ar->CheckRemaining(1, 1))) return S_OK;
        {
            // The graph has to be read before the lists, because LoadVersion0 resets the whole
            // staging struct and would wipe lists staged earlier.
            HRESULT hr = m.LoadVersion0(ar, *load);
            return FAILED(hr) ? hr : m.SerializeLists(ar, load);
        }
    case 2: {
        if (storing) {
            DWORD count = DWORD(m.m_graph.solo.size());
            HRESULT hr = ar->SerializeDWord(&count);
            // id is a copy because SerializeDWord takes a pointer it may write through, while set
            // elements are const. After the first failure the loop writes nothing more and hr
            // keeps that first error.
            for (LONG id : m.m_graph.solo)
                if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&id);
            return hr;
        }
        DWORD count = 0;
        HRESULT hr = ReadCount(ar, &count, 4);
        if (FAILED(hr)) return hr;
        // Set even when the count is 0, so that a stored empty solo list clears the live one. The
        // list is emptied first, so a repeated chunk replaces the ids instead of adding to them.
        load->solo = true;
        load->soloIds.clear();
        for (DWORD i = 0; i < count; ++i) {
            LONG id = 0;
            hr = ar->SerializeDWord(&id);
            if (FAILED(hr)) return hr;
            load->soloIds.push_back(id);
        }
        return S_OK;
    }
    case 3: return m.SerializeLists(ar, storing ? nullptr : load);
    // Nothing is written or read for this version, and a load that meets it goes on.
    case 4: return S_OK;
    case 5: {
        // The pan law belongs to the document and is 0 without one. It is put into the
        // configuration before the child is serialized, in both directions.
        const LONG law = m.m_services.document ? m.m_services.document->GetSurroundPanLaw() : 0;
        if (storing) {
            m.m_surround->SetPanLaw(law);
            return ar->SerializeChild(m.m_surround->GetPersistStreamInitFace());
        }
        // The child is read into a copy of the live configuration, so a failed read leaves
        // *m_surround alone. PutLoadInPlace assigns the copy back.
        load->surround = std::make_unique<CSurroundConfig>(*m.m_surround);
        load->surround->SetPanLaw(law);
        return ar->SerializeChild(load->surround->GetPersistStreamInitFace());
    }
    case 6: {
        // One call serves both directions: a save writes the document's value, a load overwrites
        // the local. The document itself gets the new law only in PutLoadInPlace.
        LONG law = m.m_services.document ? m.m_services.document->GetSurroundPanLaw() : 0;
        HRESULT hr = ar->SerializeDWord(&law);
        if (FAILED(hr) || storing) return hr;
        load->panLaw = true;
        load->law = law;
        return S_OK;
    }
    case 7: {
        LONG id = m.m_graph.rememberedBusId;
        HRESULT hr = ar->SerializeDWord(&id);
        if (FAILED(hr) || storing) return hr;
        load->remembered = true;
        load->rememberedBusId = id;
        return S_OK;
    }
    default: return E_INVALIDARG;
    }
}

// Layout: connection entry count, next node id, bus count, renderer id, the renderer as a child,
// four words per connection entry, then an id and a child per bus. LoadVersion0 reads the same
// order, so the two must change together.
HRESULT CTopologyManager::SaveVersion0(CPersistArchive* ar) {
    if (!m_hw) return E_UNEXPECTED;
    // Counts table entries, not links. A link is held once from each end, so three links give 6
    // entries and 24 words.
    DWORD entries = DWORD(m_graph.connections.size());
    LONG next = m_nextNodeId;
    DWORD buses = DWORD(m_graph.buses.size());
    LONG rendererId = LONG(m_hw->GetRendererId());
    HRESULT hr = ar->SerializeDWord(&entries);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&next);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&buses);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&rendererId);
    if (SUCCEEDED(hr)) hr = ar->SerializeChild(m_hw->GetPersistObject());
    for (auto& entry : m_graph.connections) {
        // Copied into a plain array because the keys of the table are const and SerializeDWord
        // needs a writable LONG.
        LONG words[4] = {entry.first.first, entry.first.second, entry.second.first, entry.second.second};
        for (LONG& w : words)
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&w);
    }
    for (auto& bus : m_graph.buses) {
        LONG id = bus.first;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&id);
        if (SUCCEEDED(hr)) hr = ar->SerializeChild(bus.second->GetPersistObject());
    }
    return hr;
}

// Builds the staged graph from the layout SaveVersion0 writes. An early return may leave it half
// filled; that does no harm, since FinishLoad discards the staging struct when the read failed.
HRESULT CTopologyManager::LoadVersion0(CPersistArchive* ar, TopologyLoad& load) {
    if (!m_hw) return E_UNEXPECTED;  // the live renderer must exist before a graph is loaded
    DWORD entries = 0, buses = 0;
    LONG next = 0, rendererId = 0;
    // 16 bytes is one connection entry: four words of 4 bytes. Both counts are checked before the
    // loops below rely on them.
    HRESULT hr = ReadCount(ar, &entries, 16);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&next);
    if (SUCCEEDED(hr)) hr = ReadCount(ar, &buses, 4 + 12);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&rendererId);
    if (FAILED(hr)) return hr;
    // The header was read into locals because this reset drops whatever other versions have
    // staged. A graph therefore combines only with parts read after it.
    load = TopologyLoad{};
    load.graph = true;
    load.nextNodeId = next;
    load.rendererId = rendererId;
    CHwRenderer* r = nullptr;
    hr = CHwRenderer::Create(&r, m_services.buses.mixer.engine, m_services.ports, m_services.buses.mixer.meterFrameSizeMs,
                             m_services.buses.mixer.vectorMixing, m_services.buses.mixer.mixWidth);
    if (FAILED(hr)) return hr;
    load.renderer.reset(r);
    hr = ar->SerializeChild(r->GetPersistObject());
    if (FAILED(hr)) return hr;
    r->SetRendererId(DWORD(rendererId));
    for (DWORD i = 0; i < entries; ++i) {
        LONG w[4] = {};
        for (LONG& v : w)
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&v);
        if (FAILED(hr)) return hr;
        // The table holds one peer per stream. With {5,1} to {9,0} already read, a second entry
        // for {5,1} makes emplace report false and the load fails, rather than one of the two
        // winning silently.
        if (!load.connections.emplace(StreamKey{w[0], w[1]}, StreamKey{w[2], w[3]}).second) return E_INVALIDARG;
    }
    const LONG sourceId = m_source ? m_source->GetNodeId() : INT32_MIN;
    for (DWORD i = 0; i < buses; ++i) {
        LONG id = 0;
        hr = ar->SerializeDWord(&id);
        if (FAILED(hr)) return hr;
        // Two nodes under one id: the graph cannot say which one a connection means.
        if (load.buses.count(id) || id == rendererId || id == sourceId) return E_UNEXPECTED;
        CAudioBus* bus = nullptr;
        hr = NewBus(0, id, &bus);
        if (FAILED(hr)) return hr;
        // Takes ownership at once, so that a failing child read or SetBusId frees the bus.
        std::unique_ptr<CAudioBus> owned(bus);
        hr = ar->SerializeChild(bus->GetPersistObject());
        // Set after the child is read, so that the bus's own id agrees with its key in the map.
        // Reconcile uses GetBusId to find the surround bus's connections.
        if (SUCCEEDED(hr)) hr = bus->SetBusId(id);
        if (FAILED(hr)) return hr;
        load.buses[id] = std::move(owned);
    }
    return S_OK;
}

// A null load means saving from the live graph; otherwise the ids go into the staging struct. The
// three lists follow each other in index order, each as a count and its ids. Version 3 uses this,
// and so does a filled version 1 after its graph.
HRESULT CTopologyManager::SerializeLists(CPersistArchive* ar, TopologyLoad* load) {
    if (!load) {
        HRESULT hr = S_OK;
        for (auto& list : m_graph.lists) {
            DWORD count = DWORD(list.size());
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&count);
            for (LONG id : list)
                if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&id);
        }
        return hr;
    }
    load->lists = true;
    for (auto& list : load->listIds) {
        // Version 1 and version 3 may both bring lists; the one read last replaces the earlier
        // one.
        list.clear();
        DWORD count = 0;
        HRESULT hr = ReadCount(ar, &count, 4);
        if (FAILED(hr)) return hr;
        for (DWORD i = 0; i < count; ++i) {
            LONG id = 0;
            hr = ar->SerializeDWord(&id);
            if (FAILED(hr)) return hr;
            list.push_back(id);
        }
    }
    return S_OK;
}

// ---- Checking the staged graph -------------------------------------------------------------------

HRESULT CTopologyManager::CheckLoad(TopologyLoad& load) {
    // Looks in the staged buses when the chunk brought a graph and in the live ones otherwise, so
    // a chunk with only a solo list is checked against the graph it will be applied to.
    auto busOf = [&](LONG id) -> CAudioBus* {
        if (load.graph) {
            auto it = load.buses.find(id);
            return it == load.buses.end() ? nullptr : it->second.get();
        }
        return BusObject(id);
    };
    if (load.graph && m_source) {
        // The source's streams are the tracks' own, made as the tracks come: a stored feed from a
        // stream the source does not have (yet) goes, and the track's stream is linked when made.
        const LONG sourceId = m_source->GetNodeId();
        CAudioProcessor* source = m_source->Processor();
        auto missing = [&](const StreamKey& key) {
            LONG position = -1;
            return key.first == sourceId && FAILED(source->GetOutputStreamIndex(key.second, &position));
        };
        for (auto it = load.connections.begin(); it != load.connections.end();) {
            // Both ends are tested, so the two entries of a link go together. If source S lacks
            // output 4, {S,4} to {B,1} and {B,1} to {S,4} are both erased; a lone survivor would
            // fail the check for the reverse entry below.
            if (missing(it->first) || missing(it->second)) it = load.connections.erase(it);
            else ++it;
        }
    }
    if (load.graph) {
        auto nodeOf = [&](LONG id) -> CAudioProcessor* {
            if (CAudioBus* bus = busOf(id)) return bus;
            if (id == load.rendererId) return load.renderer.get();
            if (m_source && m_source->GetNodeId() == id) return m_source->Processor();
            return nullptr;
        };
        // An entry passes only if it joins two different known nodes, both streams exist, their
        // directions differ, and the peer's entry points back. {3,1} to {4,0} thus needs {4,0} to
        // {3,1}. The later steps rely on this when they erase or follow pairs.
        for (auto& entry : load.connections) {
            CAudioProcessor* a = nodeOf(entry.first.first);
            CAudioProcessor* b = nodeOf(entry.second.first);
            LONG da = -1, db = -1;
            if (!a || !b || a == b) return E_INVALIDARG;
            if (FAILED(a->GetStreamDirection(entry.first.second, &da)) ||
                FAILED(b->GetStreamDirection(entry.second.second, &db)) || da == db)
                return E_INVALIDARG;
            auto back = load.connections.find(entry.second);
            if (back == load.connections.end() || back->second != entry.first) return E_INVALIDARG;
        }
        // A stored send loop is damage: nothing could mix it.
        std::map<LONG, int> state;  // 1 on the path, 2 done
        // Depth-first walk with its own stack instead of recursion, so a long chain of buses does
        // not use up the call stack. Each stack item holds a node and a cursor into its entries,
        // which lie together in the ordered table and start at lower_bound of {node, INT32_MIN}.
        for (auto& start : load.buses) {
            if (state[start.first]) continue;
            std::vector<std::pair<LONG, ConnectionTable::const_iterator>> stack;
            stack.push_back({start.first, load.connections.lower_bound({start.first, INT32_MIN})});
            state[start.first] = 1;
            while (!stack.empty()) {
                auto& [node, it] = stack.back();
                if (it == load.connections.end() || it->first.first != node) {
                    state[node] = 2;
                    stack.pop_back();
                    continue;
                }
                // The entry is copied and the cursor moved on before anything is pushed: node and
                // it refer into the vector, and push_back may reallocate it. Neither is used after
                // the push.
                const auto entry = it++;
                LONG direction = 0;
                nodeOf(node)->GetStreamDirection(entry->first.second, &direction);
                const LONG peer = entry->second.first;
                // Only one direction is followed. The table holds each link from both ends, so
                // following both would make a single link from 3 to 4 look like the loop 3, 4, 3.
                // Peers that are not buses end the path.
                if (direction != 1 || !busOf(peer)) continue;
                // With sends 3 to 4, 4 to 5 and 5 to 3, bus 3 is still on the path when 5 reaches
                // it, so the load fails. Two routes that merely meet, 3 to 4 to 6 and 3 to 5 to 6,
                // pass: 6 is done by the second visit.
                if (state[peer] == 1) return E_INVALIDARG;
                if (state[peer] == 0) {
                    state[peer] = 1;
                    stack.push_back({peer, load.connections.lower_bound({peer, INT32_MIN})});
                }
            }
        }
    }
    // A solo id without a bus fails the load. The kind lists are not checked here; PutLoadInPlace
    // skips ids in them that do not fit.
    for (LONG id : load.soloIds)
        if (!busOf(id)) return E_INVALIDARG;
    return S_OK;
}

// ---- Putting a checked graph in place ------------------------------------------------------------

HRESULT CTopologyManager::ApplyLoad(TopologyLoad& load) {
    // Putting the graph in place can still fail (a pushed-down state a node refuses): all it
    // changed is taken back then, so that a failed load leaves the graph as it was.
    const CSurroundConfig surround = *m_surround;
    // Lists, solo set and remembered id are copied for loads without a graph, which change them in
    // place. Buses and connections need no copy, since Reconcile moves the old graph into
    // load.previous.
    const std::array<std::vector<LONG>, 3> lists = m_graph.lists;
    const std::set<LONG> solo = m_graph.solo;
    const LONG remembered = m_graph.rememberedBusId;
    const LONG law = m_services.document ? m_services.document->GetSurroundPanLaw() : 0;
    const std::map<LONG, IAudioRenderer*> renderers = m_renderers;
    const LONG next = m_nextNodeId;
    const LONG hwId = m_hw ? LONG(m_hw->GetRendererId()) : 0;
    const std::vector<ConnectionTable> snapshots = m_snapshots;
    const std::set<LONG> dirty = m_dirtyTrackBuses;
    LONG surroundInput = 0;
    // Tells a surround input that was there before from one Reconcile adds, so that only an added
    // one is removed on failure.
    const bool hadSurroundInput = m_hw && m_hw->GetSurroundInputId(&surroundInput) == S_OK;

    const HRESULT hr = PutLoadInPlace(load);
    if (SUCCEEDED(hr)) {
        // The old buses are destroyed only here, when nothing can fail any more.
        load.previous.buses.clear();
        return hr;
    }
    // The old graph was moved away before its lists, solo set or remembered id changed, so moving
    // it back restores those too. The move also destroys the buses of the failed load.
    if (load.replaced) {
        m_graph = std::move(load.previous);
        load.replaced = false;
    } else {
        m_graph.lists = lists;
        m_graph.solo = solo;
        m_graph.rememberedBusId = remembered;
    }
    *m_surround = surround;
    if (m_services.document) m_services.document->SetSurroundPanLaw(law);
    m_renderers = renderers;
    m_nextNodeId = next;
    m_snapshots = snapshots;
    m_dirtyTrackBuses = dirty;
    if (m_hw) {
        m_hw->SetRendererId(DWORD(hwId));
        if (!hadSurroundInput && m_hw->GetSurroundInputId(&surroundInput) == S_OK)
            (void)m_hw->RemoveInputStream(surroundInput);
    }
    // The old graph's states were pushed down before; pushing them again undoes the new ones.
    EditScope scope(this, 1);
    (void)ApplySurroundToGraph();
    (void)SyncAllNodes();
    // The results of the two calls above are ignored so that the caller gets the error that made
    // the load fail.
    return hr;
}

// The order matters: the graph comes before the lists and solo ids, which are looked up in it, and
// before the remembered id, which Reconcile carries over from the old graph. Without a staged
// graph the same steps work on the live one.
HRESULT CTopologyManager::PutLoadInPlace(TopologyLoad& load) {
    if (load.surround) *m_surround = *load.surround;
    if (load.graph) {
        HRESULT hr = Reconcile(load);
        if (FAILED(hr)) return hr;
    }
    if (load.lists) {
        std::set<LONG> listed;
        for (LONG kind = 0; kind < 3; ++kind) {
            auto& list = m_graph.lists[size_t(kind)];
            list.clear();
            for (LONG id : load.listIds[size_t(kind)]) {
                CAudioBus* bus = BusObject(id);
                // insert comes last in the condition, so an id is marked as listed only when it is
                // kept. A stored list {4, 9, 4} with no bus 9 becomes {4}; an id stored under the
                // wrong kind stays unmarked and is appended to its proper list below.
                if (bus && bus->GetBusKind() == kind && listed.insert(id).second) list.push_back(id);
            }
        }
        for (auto& bus : m_graph.buses)
            if (!listed.count(bus.first)) AppendIdToKindList(bus.second.get());
    }
    if (load.solo) {
        m_graph.solo.clear();
        for (LONG id : load.soloIds) SetSolo(id, TRUE);
    }
    if (load.panLaw && m_services.document) m_services.document->SetSurroundPanLaw(load.law);
    if (load.remembered) m_graph.rememberedBusId = load.rememberedBusId;
    // Output widths follow the configuration before the states are pushed down.
    if (load.surround || load.graph) {
        HRESULT hr = ApplySurroundToGraph();
        if (FAILED(hr)) return hr;
    }
    return load.graph ? SyncAllNodes() : S_OK;
}

// Fits the staged graph to the live renderer and swaps it in. Up to the swap only staged data
// changes; after it, a failure returns at once and leaves the undoing to ApplyLoad. The lists
// filled here are in bus id order until stored lists replace them.
HRESULT CTopologyManager::Reconcile(TopologyLoad& load) {
    CHwRenderer& r = *load.renderer;
    // Inputs beyond the configured ports go, and with them the output buses that fed them.
    const LONG ports = m_services.ports ? m_services.ports->GetOutputPortCount() : 0;
    // Position 0 stays besides one input per port. With 2 ports and 5 inputs, positions 4 and 3 go
    // and 0 to 2 remain. Counting down keeps the positions still to be visited from shifting.
    for (LONG i = LONG(r.Inputs().size()) - 1; i > ports; --i) r.RemoveInputStream(r.Inputs()[size_t(i)].streamId);
    auto rendererInputPosition = [&](LONG stream) {
        LONG position = -1;
        return SUCCEEDED(r.GetInputStreamIndex(stream, &position)) ? position : -1;
    };
    // Removes a link from both ends, or does nothing if the key is absent. The peer is copied
    // first because erasing the entry destroys it.
    auto erasePair = [&](ConnectionTable& table, StreamKey key) {
        auto it = table.find(key);
        if (it == table.end()) return;
        const StreamKey other = it->second;
        table.erase(it);
        table.erase(other);
    };
    CAudioBus* surround = nullptr;
    std::map<LONG, LONG> outputBusInput;  // output bus id -> renderer input position
    for (auto it = load.buses.begin(); it != load.buses.end();) {
        CAudioBus* bus = it->second.get();
        if (bus->GetBusKind() != 2) {
            ++it;
            continue;
        }
        // Only the first surround bus is set aside. A further one is treated like any other output
        // bus and needs a renderer input to stay.
        if (bus->IsSurround() == S_OK && !surround) {
            surround = bus;
            ++it;
            continue;
        }
        LONG out0 = -1;
        bus->GetOutputStreamId(0, &out0);
        auto c = load.connections.find({it->first, out0});
        const LONG position = c != load.connections.end() && c->second.first == load.rendererId
                                  ? rendererInputPosition(c->second.second)
                                  : -1;
        // An output bus whose first output reaches no remaining renderer input is dropped with
        // every entry that names it. Buses that sent to it are joined to the main output further
        // down.
        if (position < 0) {
            for (auto e = load.connections.begin(); e != load.connections.end();) {
                if (e->first.first == it->first || e->second.first == it->first) e = load.connections.erase(e);
                else ++e;
            }
            it = load.buses.erase(it);
            continue;
        }
        outputBusInput[it->first] = position;
        // An output bus feeds the renderer and nothing else.
        for (size_t i = 1; i < bus->Outputs().size(); ++i) erasePair(load.connections, {it->first, bus->Outputs()[i].streamId});
        ++it;
    }
    // Renderer ends move to the live renderer's input at the same position; the rest of them go.
    ConnectionTable table;
    // Stream ids differ between the two renderers, so the position links them. If the staged
    // inputs are 10 and 11 and the live ones 20 and 21, an end at stream 11 moves to 21. The node
    // id can stay, since m_hw takes the stored renderer id below.
    for (auto& entry : load.connections) {
        StreamKey a = entry.first, b = entry.second;
        bool keep = true;
        for (StreamKey* end : {&a, &b}) {
            if (end->first != load.rendererId) continue;
            const LONG position = rendererInputPosition(end->second);
            if (position < 0 || size_t(position) >= m_hw->Inputs().size()) keep = false;
            else end->second = m_hw->Inputs()[size_t(position)].streamId;
        }
        if (keep) table[a] = b;
    }
    for (auto it = table.begin(); it != table.end();) {  // the pairs stay whole
        if (!table.count(it->second)) it = table.erase(it);
        else ++it;
    }
    // The stored link of the surround output is cut here because Link refuses a stream that is
    // already connected; it is joined to the live surround input after the swap.
    if (surround) {
        LONG out0 = -1;
        surround->GetOutputStreamId(0, &out0);
        erasePair(table, {surround->GetBusId(), out0});
    }

    // The checked graph takes the place of the old one.
    m_snapshots.clear();
    m_dirtyTrackBuses.clear();
    load.previous = std::move(m_graph);
    load.replaced = true;
    m_graph = TopologyGraph{};
    // The remembered id has a version of its own, so the old one stays unless the chunk brings
    // another. The solo set, in contrast, starts empty with the new graph.
    m_graph.rememberedBusId = load.previous.rememberedBusId;
    m_graph.buses = std::move(load.buses);
    m_graph.connections = std::move(table);
    for (auto& bus : m_graph.buses) {
        (void)bus.second->SetSampleRate(m_sampleRate);
        AppendIdToKindList(bus.second.get());
    }
    // The pointer is still valid: moving the map moved the owning pointers, not the buses.
    m_graph.surroundBus = surround;
    // The loaded connections name the renderer by its stored id, so the live renderer takes that
    // id and its key in m_renderers changes with it.
    if (m_hw && LONG(m_hw->GetRendererId()) != load.rendererId) {
        m_renderers.erase(LONG(m_hw->GetRendererId()));
        m_hw->SetRendererId(DWORD(load.rendererId));
        m_renderers[load.rendererId] = m_hw.get();
    }
    m_nextNodeId = load.nextNodeId;

    EditScope scope(this, 1);
    const LONG hwId = load.rendererId;
    HRESULT hr = S_OK;
    if (surround) {
        LONG input = 0, out0 = 0;
        if (m_hw->GetSurroundInputId(&input) != S_OK) hr = m_hw->AddInput(kHwSurround, &input);
        if (SUCCEEDED(hr)) hr = surround->GetOutputStreamId(0, &out0);
        if (SUCCEEDED(hr)) hr = Link(surround->GetBusId(), out0, hwId, input);
        if (FAILED(hr)) return hr;
    }
    // A missing output bus is made, so that the main output always has one.
    hr = EnsureOutputBuses();
    if (FAILED(hr)) return hr;
    LONG mainId = 0, mainStream = 0;
    // The bus that feeds renderer input 0 is the main output; the loop below sends loose outputs
    // there.
    hr = GetConnection(hwId, m_hw->Inputs()[0].streamId, &mainId, &mainStream);
    CAudioBus* main = SUCCEEDED(hr) ? BusObject(mainId) : nullptr;
    if (!main) return E_UNEXPECTED;
    for (auto& entry : m_graph.buses) {
        CAudioBus* bus = entry.second.get();
        if (bus->GetBusKind() == 2) continue;
        for (size_t i = 0; i < bus->Outputs().size(); ++i) {
            const LONG stream = bus->Outputs()[i].streamId;
            LONG peer = 0, peerStream = 0;
            if (SUCCEEDED(GetConnection(entry.first, stream, &peer, &peerStream)) && BusObject(peer)) continue;
            // An output linked to something other than a bus loses that link first, as Link would
            // return E_UNEXPECTED for an occupied stream.
            erasePair(m_graph.connections, {entry.first, stream});
            LONG input = 0;
            hr = main->AddInputStream(&input);
            if (SUCCEEDED(hr)) hr = Link(entry.first, stream, mainId, input);
            if (hr == E_INVALIDARG) {  // it would close a loop: the output stays unconnected
                main->RemoveInputStream(input);
                continue;
            }
            if (FAILED(hr)) return hr;
        }
    }
    for (auto& entry : m_graph.buses) {
        CAudioBus* bus = entry.second.get();
        if (bus->GetBusKind() == 1) continue;
        // Inputs that no connection feeds are removed, except on buses of kind 1. Going from the
        // back keeps the remaining positions valid while streams disappear.
        for (LONG i = LONG(bus->Inputs().size()) - 1; i >= 0; --i) {
            const LONG stream = bus->Inputs()[size_t(i)].streamId;
            if (!m_graph.connections.count({entry.first, stream})) bus->RemoveInputStream(stream);
        }
    }
    return S_OK;
}

// Records a connection of a graph being put in place: the checks of Connect, no propagation (the
// whole graph is pushed down once at the end).
HRESULT CTopologyManager::Link(LONG s, LONG sStream, LONG d, LONG dStream) {
    CAudioProcessor* source = NodeOf(s);
    CAudioProcessor* target = NodeOf(d);
    LONG position = -1;
    if (!source || !target || s == d || FAILED(source->GetOutputStreamIndex(sStream, &position)) ||
        FAILED(target->GetInputStreamIndex(dStream, &position)))
        return E_INVALIDARG;
    // An occupied stream gets a different code from a loop on purpose of the caller's test:
    // Reconcile passes over E_INVALIDARG but fails the load on E_UNEXPECTED.
    if (m_graph.connections.count({s, sStream}) || m_graph.connections.count({d, dStream})) return E_UNEXPECTED;
    // If d already leads to s, a link from s to d would close a loop. With 4 feeding 5, linking 5
    // to 4 is refused.
    if (Reaches(d, s)) return E_INVALIDARG;
    m_graph.connections[{s, sStream}] = {d, dStream};
    m_graph.connections[{d, dStream}] = {s, sStream};
    return S_OK;
}

// ---- The persisted face's entry points -----------------------------------------------------------

HRESULT CTopologyManager::CTopologyPersist::FinishLoad(HRESULT hr) {
    // A load through a table of contents comes back through LoadInstance, which finished it.
    if (!m_load) return hr;
    // Moving the staging struct out empties m_load, so it is freed on every way out and an outer
    // FinishLoad of a nested load sees null and passes the result on.
    std::unique_ptr<TopologyLoad> load = std::move(m_load);
    if (SUCCEEDED(hr)) hr = m_owner->CheckLoad(*load);
    if (SUCCEEDED(hr)) hr = m_owner->ApplyLoad(*load);
    return EngineFail(hr);
}

STDMETHODIMP CTopologyManager::CTopologyPersist::Load(IStream* stream) {
    // Must exist before the base class reads, since Serialize refuses to load without it. If the
    // base class goes through LoadInstance, that call replaces it with a fresh one and finishes
    // the load itself.
    m_load = std::make_unique<TopologyLoad>();
    return FinishLoad(COVKPersistObject::Load(stream));
}

STDMETHODIMP CTopologyManager::CTopologyPersist::LoadInstance(IStream* stream, DWORD instance, BOOL restorePosition) {
    m_load = std::make_unique<TopologyLoad>();
    return FinishLoad(COVKPersistObject::LoadInstance(stream, instance, restorePosition));
}

STDMETHODIMP CTopologyManager::CTopologyPersist::Save(IStream* stream, BOOL clearDirty) {
    // Nothing is written unless every connection names a node and a stream that exist.
    if (!m_owner->m_hw) return EngineFail(E_UNEXPECTED);
    // Checked ahead of the base class call, so a refused save leaves the stream as it was.
    HRESULT hr = m_owner->ValidateConnections(m_owner->m_graph.connections);
    if (FAILED(hr)) return hr;
    return COVKPersistObject::Save(stream, clearDirty);
}
