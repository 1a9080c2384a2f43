/*
 * Sends the output of MIDI routing plug-ins to the destinations each of them reports, and keeps
 * patch settings per destination. Writers take m_lock, build a new set of tables from the
 * published one and swap it in with Publish; the routing calls take a Snapshot and work on it
 * without m_lock. The set of patch entries follows the routers' destinations, so a destination
 * that no router reports loses its settings at the next rebuild. For the same reason routers have
 * to be recorded through UpdateRouter before a load, which fills in existing entries only.
 */
#include "midiplugins/RouterDestinations.h"

#include <algorithm>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/engine/MfxInterfaces.h"
#include "midiplugins/instruments/Instrument.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Seq.h"
#include "platform/com/Unknown.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr ULONGLONG kEntryBytes = 9 * 4;  // channel, port, the seven words in their saved order

}  // namespace

// Starts with empty tables instead of a null pointer, so Snapshot can be dereferenced without a
// check.
CRouterDestinations::CRouterDestinations(CSeq* project)
    : COVKPersistObject(PERSIST_CDestinations.Tag()), m_project(project), m_published(std::make_shared<const Tables>()) {}

CRouterDestinations::~CRouterDestinations() {
    for (IUnknown* u : m_held) u->Release();
    if (m_current) m_current->Release();
}

// The result carries no reference and serves as a map key; UpdateRouter takes the lasting
// reference. A null result matches no record, since null is never stored as a router.
IUnknown* CRouterDestinations::Identity(IUnknown* plugIn) {
    if (!plugIn) return nullptr;
    // Keyed by the router face: the one a plug-in answers from any of its faces.
    IMfxRouter* router = nullptr;
    if (FAILED(plugIn->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) || !router) return nullptr;
    router->Release();  // the caller's reference keeps it alive
    return router;
}

BOOL CRouterDestinations::IsInlineOnly() { return !PERSIST_CDestinations.indexed; }

std::shared_ptr<const CRouterDestinations::Tables> CRouterDestinations::Snapshot() const {
    // Copying a shared_ptr while another thread swaps it is a data race, hence the spin lock. The
    // copy raises the use count, which keeps these tables alive after the lock is dropped.
    while (m_publishing.test_and_set(std::memory_order_acquire)) {
    }
    std::shared_ptr<const Tables> tables = m_published;
    m_publishing.clear(std::memory_order_release);
    return tables;
}

void CRouterDestinations::Publish(std::shared_ptr<Tables> tables) {
    std::shared_ptr<const Tables> old = std::move(tables);
    while (m_publishing.test_and_set(std::memory_order_acquire)) {
    }
    // Swapping leaves the previous tables in old, so nothing is destroyed while a reader may be
    // spinning.
    m_published.swap(old);
    m_publishing.clear(std::memory_order_release);
    // The retired list keeps a reference of its own, so a reader that drops its snapshot never
    // runs the destructor. Tables that are still in use, including by a caller's local snapshot,
    // have a count of at least 2 and wait for a later Publish.
    m_retired.push_back(std::move(old));
    // Only the retired list holds these: no reader has one, none can take one any more.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(), [](const auto& t) { return t.use_count() == 1; }),
                    m_retired.end());
}

// Derives the port lists and patch entries afresh from the given routers. Settings are carried
// over from the published tables, so changes must be published before this call or they are lost.
std::shared_ptr<CRouterDestinations::Tables> CRouterDestinations::RebuiltCopy(
    const std::map<IUnknown*, std::vector<Destination>>& routers) const {
    std::shared_ptr<const Tables> old = Snapshot();
    auto t = std::make_shared<Tables>();
    t->routers = routers;
    for (const auto& [router, destinations] : routers) {
        std::vector<LONG>& ports = t->ports[router];
        for (const Destination& d : destinations) {
            ports.push_back(d.first);
            if (t->patches.count(d)) continue;  // a shared destination keeps the first entry
            auto it = old->patches.find(d);
            // A new destination starts with bank and patch at -1, which HasBank and HasPatch read
            // as not set.
            Settings s = it != old->patches.end() ? it->second : Settings{{-1, -1, 0, 0, 0, 0, 0}};
            IInstrument* instrument = m_project ? m_project->GetInstrument(d.first, d.second) : nullptr;
            // The bank-select method is looked up on every rebuild and replaces whatever was
            // stored; without a project or an instrument it is 0.
            s.words[2] = instrument ? instrument->GetBankSelMethod() : 0;
            t->patches[d] = s;
        }
        // Destinations (0,9), (1,0) and (1,9) give ports 0, 1, 1, which become 0, 1. The sort has
        // to come first because unique only drops neighbouring repeats.
        std::sort(ports.begin(), ports.end());
        ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    }
    return t;
}

HRESULT CRouterDestinations::UpdateRouter(IUnknown* plugIn) {
    IMfxRouter* router = nullptr;
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) || !router) return E_FAIL;
    int count = 0;
    MfxRouterDestination* pairs = nullptr;
    const HRESULT hr = router->GetUsedPorts(&count, &pairs);
    router->Release();
    if (FAILED(hr)) {
        // The array is the caller's to free on both paths, and CoTaskMemFree accepts null.
        CoTaskMemFree(pairs);
        return hr;
    }
    // The set drops repeated pairs and orders them by port, then channel. Serialize relies on that
    // order for its binary searches.
    std::set<Destination> set;
    for (int i = 0; pairs && i < count; ++i) set.insert({static_cast<LONG>(pairs[i].port), static_cast<LONG>(pairs[i].channel)});
    CoTaskMemFree(pairs);
    IUnknown* id = Identity(plugIn);
    if (!id) return E_FAIL;
    // The plug-in has been asked for its list before the lock is taken, so the lock is not held
    // during that call.
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<IUnknown*, std::vector<Destination>> routers = Snapshot()->routers;
    // The reference is taken only when the router is first recorded, so m_held has one per router
    // and RemoveRouter has exactly one to release. Later updates just replace the destinations.
    if (!routers.count(id)) {
        id->AddRef();
        m_held.push_back(id);
    }
    routers[id].assign(set.begin(), set.end());
    Publish(RebuiltCopy(routers));
    return S_OK;
}

HRESULT CRouterDestinations::RemoveRouter(IUnknown* plugIn) {
    IMfxRouter* router = nullptr;
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) || !router) return S_OK;
    router->Release();
    IUnknown* id = Identity(plugIn);
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<IUnknown*, std::vector<Destination>> routers = Snapshot()->routers;
    // A plug-in that was never recorded is not an error, and nothing is published for it.
    if (!routers.erase(id)) return S_OK;
    // The tables without the router go out before its reference is released, so new snapshots
    // never name a router that may be gone.
    Publish(RebuiltCopy(routers));
    // The tables no longer name it; a reader still routing through an older one only compares it.
    auto it = std::find(m_held.begin(), m_held.end(), id);
    if (it != m_held.end()) {
        m_held.erase(it);
        id->Release();
    }
    return S_OK;
}

HRESULT CRouterDestinations::RebuildPatchMap() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The temporary snapshot lives to the end of the statement, which keeps the map valid while
    // RebuiltCopy reads it by reference. Holding m_lock from the read to the Publish keeps another
    // update from being overwritten.
    Publish(RebuiltCopy(Snapshot()->routers));
    return S_OK;
}

HRESULT CRouterDestinations::SetPatchSettings(LONG port, LONG channel, const LONG words[kWords]) {
    if (!words) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<const Tables> old = Snapshot();
    if (!old->patches.count({port, channel})) return E_FAIL;
    // Published tables may be in use by readers, so the change is made in a full copy. The method
    // in word 2 is stored as given, but only lasts until the next rebuild.
    auto t = std::make_shared<Tables>(*old);
    std::copy(words, words + kWords, t->patches[{port, channel}].words);
    Publish(std::move(t));
    return S_OK;
}

HRESULT CRouterDestinations::GetPatchSettings(LONG port, LONG channel, LONG words[kWords]) {
    if (!words) return E_POINTER;
    std::shared_ptr<const Tables> t = Snapshot();
    auto it = t->patches.find({port, channel});
    if (it == t->patches.end()) return E_FAIL;
    std::copy(it->second.words, it->second.words + kWords, words);
    return S_OK;
}

HRESULT CRouterDestinations::SendPatches() {
    std::shared_ptr<const Tables> t = Snapshot();
    for (const auto& [d, s] : t->patches) {
        // Skips destinations without a patch (-1) and anything outside the program range 0 to 127.
        if (s.words[1] < 0 || s.words[1] > 127) continue;
        // The low four bits of the status byte carry the channel, so channel 9 is combined in as
        // 0x09.
        CEvent e(static_cast<BYTE>(EventKind::PATCH | (d.second & 0x0F)));
        SetPatchFields(e, static_cast<int>(s.words[1]), static_cast<int>(s.words[2] & 0xFF), static_cast<SHORT>(s.words[0]));
        SendEventToPort(static_cast<int>(d.first), static_cast<int>(d.second), e, 0, 0);
    }
    return S_OK;
}

HRESULT CRouterDestinations::GetRouterPorts(IUnknown* plugIn, LONG* ports, LONG capacity, LONG* count) {
    if (!plugIn || !count) return E_POINTER;
    *count = 0;
    std::shared_ptr<const Tables> t = Snapshot();
    auto it = t->ports.find(Identity(plugIn));
    if (it == t->ports.end()) return S_FALSE;
    *count = static_cast<LONG>(it->second.size());
    // The count is set before this loop and does not depend on capacity, so a call with null ports
    // tells how large the array must be.
    for (LONG i = 0; ports && i < capacity && i < *count; ++i) ports[i] = it->second[static_cast<size_t>(i)];
    return S_OK;
}

BOOL CRouterDestinations::GetRouterDestinations(IUnknown* plugIn, std::vector<Destination>* out) {
    std::shared_ptr<const Tables> t = Snapshot();
    auto it = t->routers.find(Identity(plugIn));
    if (it == t->routers.end() || !out) return FALSE;
    *out = it->second;
    return TRUE;
}

HRESULT CRouterDestinations::SetCurrentRouter(IUnknown* plugIn) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (plugIn ? m_current != nullptr : m_current == nullptr) return E_UNEXPECTED;
    if (plugIn) {
        m_current = Identity(plugIn);
        // This reference is separate from the one in m_held, so the pointer stays valid even if
        // the router is removed while it is current. Serialize then finds no record and returns
        // E_FAIL.
        m_current->AddRef();
    } else {
        m_current->Release();
        m_current = nullptr;
    }
    return S_OK;
}

bool CRouterDestinations::HasPatch(const Tables& t, const Destination& d) {
    auto it = t.patches.find(d);
    return it != t.patches.end() && it->second.words[1] != -1;
}

bool CRouterDestinations::HasBank(const Tables& t, const Destination& d) {
    auto it = t.patches.find(d);
    return it != t.patches.end() && it->second.words[0] != -1;
}

HRESULT CRouterDestinations::RouteOutput(IUnknown* plugIn, LONG ownPort, CMidiDataQueue* output, CMidiDataQueue* result) {
    if (!output || !result) return E_POINTER;
    std::shared_ptr<const Tables> t = Snapshot();
    auto it = t->routers.find(Identity(plugIn));
    HRESULT hr = S_OK;
    for (int i = 0; i < output->Count(); ++i) {
        const MfxData2 r = *output->Item(i);
        if (r.port != ownPort) {
            // A failed add does not end the loop; the value returned is that of the last add made.
            hr = result->AddMessage(r.time, r.message, r.port);
            continue;
        }
        // Records on the own port of a plug-in without a record are dropped, not passed through.
        if (it == t->routers.end()) continue;
        const bool patch = (r.message & 0xF0) == 0xC0;
        for (const Destination& d : it->second) {
            if (patch && HasPatch(*t, d)) continue;
            // Only the channel bits of the status byte change: a note-on 0x99 for a destination on
            // channel 2 becomes 0x92, with its data bytes kept.
            const DWORD message = (r.message & ~0x0Fu) | static_cast<DWORD>(d.second & 0x0F);
            hr = result->AddMessage(r.time, message, static_cast<BYTE>(d.first));
        }
    }
    return hr;
}

HRESULT CRouterDestinations::RouteEvents(IUnknown* plugIn, LONG ownPort, LONG, LONG, IMfxEventQueue* input,
                                         IMfxEventQueue* output) {
    if (!input || !output) return E_POINTER;
    std::shared_ptr<const Tables> t = Snapshot();
    auto it = t->routers.find(Identity(plugIn));
    int count = 0;
    HRESULT hr = input->GetEventCount(&count);
    // The walk goes on only while the last queue result was a success.
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
        MfxEvent e;
        if (FAILED(hr = input->GetEventAt(i, &e))) break;
        if (e.port != ownPort) {
            hr = output->InsertEvent(&e);
            continue;
        }
        if (it == t->routers.end()) continue;
        for (const Destination& d : it->second) {
            // Each destination gets a fresh copy, so a port, channel or bank set for one does not
            // carry over to the next.
            MfxEvent copy = e;
            if (e.kind == kMfxPatch) {
                if (HasPatch(*t, d)) continue;
                // Reached when the destination has a bank but no patch: with settings bank 5 and
                // patch -1, the program change passes while its bank word becomes -1.
                if (HasBank(*t, d)) copy.SetWord(2, static_cast<WORD>(-1));
            }
            copy.port = static_cast<BYTE>(d.first);
            copy.channel = static_cast<BYTE>(d.second);
            hr = output->InsertEvent(&copy);
        }
    }
    return hr;
}

STDMETHODIMP CRouterDestinations::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<const Tables> t = Snapshot();
    if (ar->IsStoring()) {
        const std::vector<Destination>* only = nullptr;
        if (m_current) {
            auto it = t->routers.find(m_current);
            if (it == t->routers.end()) return E_FAIL;
            only = &it->second;
        }
        // The number written must equal the entries that follow. It does because RebuiltCopy gives
        // every destination of every router a patch entry, so the filter below lets through
        // exactly only->size() of them.
        DWORD count = only ? static_cast<DWORD>(only->size()) : static_cast<DWORD>(t->patches.size());
        HRESULT hr = ar->SerializeDWord(&count);
        for (const auto& [d, s] : t->patches) {
            if (FAILED(hr)) return hr;
            if (only && !std::binary_search(only->begin(), only->end(), d)) continue;
            // The saved order differs from the one in memory: channel comes before port, and the
            // method (word 2) before the patch (word 1). The loading code below undoes both.
            LONG values[9] = {d.second, d.first, s.words[0], s.words[2], s.words[1], s.words[3], s.words[4], s.words[5], s.words[6]};
            for (LONG& v : values)
                if (FAILED(hr = ar->SerializeDWord(&v))) return hr;
        }
        return hr;
    }
    DWORD count = 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (FAILED(hr) || FAILED(hr = ar->CheckRemaining(count, kEntryBytes))) return hr;
    // Entries are read into a private copy, so a read that fails halfway leaves the published
    // tables untouched.
    auto loaded = std::make_shared<Tables>(*t);
    const std::vector<Destination>* only = nullptr;
    if (m_current) {
        auto it = t->routers.find(m_current);
        if (it == t->routers.end()) return E_FAIL;
        only = &it->second;
    }
    for (DWORD i = 0; i < count; ++i) {
        LONG v[9];
        for (LONG& x : v)
            if (FAILED(hr = ar->SerializeDWord(&x))) return hr;
        // All nine values have been read by now, so skipping an entry still leaves the archive at
        // the start of the next one.
        auto it = loaded->patches.find({v[1], v[0]});
        if (it == loaded->patches.end()) continue;  // no router reports it any more
        if (only && !std::binary_search(only->begin(), only->end(), it->first)) continue;
        // The saved method v[3] is not used; -1 holds its place until the rebuild below fills it
        // in.
        const LONG words[kWords] = {v[2], v[4], -1, v[5], v[6], v[7], v[8]};
        std::copy(words, words + kWords, it->second.words);
    }
    // The methods come from the instrument definitions again.
    Publish(std::move(loaded));
    // RebuiltCopy takes settings from the published tables, so the loaded ones had to be published
    // first. Rebuilding before that would bring back the old settings.
    Publish(RebuiltCopy(Snapshot()->routers));
    return S_OK;
}
