/*
 * Reroutes notes through a table of rows, each giving an input note its output note, channel, port
 * and velocity change, or silencing it by mute and solo. Edits change the rows under a recursive
 * lock and then publish them as one atomic word per note. The playback and input paths read only
 * atomics: those words, the solo count, the highest port and the table of held notes. Nothing is
 * routed until a host context has supplied the highest port. Stored port identities let rows
 * follow a device to a new port number, and undo reloads snapshots made with the same persistence
 * code that saves the map.
 */
#include "midiplugins/DrumMap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"
#include "platform/win/Sync.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr size_t kUndoDepth = 8;
// The three sub-record versions and the fields of a stored row.
constexpr ULONGLONG kStoredRowBytes = 3 * 4 + 2 * 4 + 2 * 4 + 4 + 3 * 4 + 4 + 4 * 4 + 64;
// 20 bytes for a port and its class id; version 3 adds the instance and makes it 24.
constexpr ULONGLONG kIdentityBytesV2 = 4 + 16;
constexpr ULONGLONG kIdentityBytesV3 = 4 + 16 + 4;

// What the routing paths read of one input note, published whole after every edit so that the
// playback and input threads never wait for the editor: exists, mute, solo, channel (4 bits),
// note (7), offset + 127 (8), port (8), then the scale's bits.
using RouteWord = unsigned long long;
constexpr RouteWord kExists = 1, kMute = 2, kSolo = 4;

// Values are clamped or masked so that no field spills into its neighbour. The offset is biased to
// stay unsigned: -127 is stored as 0 and 127 as 254. Channel 9, note 38, offset 0, port 1 and
// scale 1.0 without mute or solo pack to 0x3F800000005FD349.
RouteWord PackRoute(const DrumMapEntry& e) {
    const LONG offset = e.velocityOffset < -127 ? -127 : (e.velocityOffset > 127 ? 127 : e.velocityOffset);
    const LONG port = e.outPort < 0 ? 0 : (e.outPort > 255 ? 255 : e.outPort);
    RouteWord w = kExists | (e.mute ? kMute : 0) | (e.solo ? kSolo : 0);
    w |= static_cast<RouteWord>(e.outChannel & 0x0F) << 3;
    w |= static_cast<RouteWord>(e.outNote & 0x7F) << 7;
    w |= static_cast<RouteWord>(offset + 127) << 14;
    w |= static_cast<RouteWord>(port) << 22;
    w |= static_cast<RouteWord>(std::bit_cast<DWORD>(e.velocityScale)) << 32;
    return w;
}
BYTE RouteChannel(RouteWord w) { return static_cast<BYTE>((w >> 3) & 0x0F); }
BYTE RouteNote(RouteWord w) { return static_cast<BYTE>((w >> 7) & 0x7F); }
BYTE RoutePort(RouteWord w) { return static_cast<BYTE>((w >> 22) & 0xFF); }

// v' = trunc(v x scale) + offset, kept to 0..127 (a scale read from a damaged file may be anything).
BYTE ScaleVelocity(int v, RouteWord w) {
    const float scale = std::bit_cast<float>(static_cast<DWORD>(w >> 32));
    const int offset = static_cast<int>((w >> 14) & 0xFF) - 127;
    const float x = static_cast<float>(v) * scale;
    // The negated test also sends NaN to 0, and the cap at 255 keeps the conversion to int in
    // range for huge scales.
    int t = !(x > 0.0f) ? 0 : (x >= 255.0f ? 255 : static_cast<int>(x));
    t += offset;
    // The limit to 127 comes after the offset: velocity 100 at scale 2.0 with offset -100 gives
    // 200 - 100 = 100, where an earlier limit would have given 27.
    return static_cast<BYTE>(t < 0 ? 0 : (t > 127 ? 127 : t));
}

// Where a held live note went: valid, port, channel and note; or that it was dropped.
constexpr DWORD kHeldValid = 0x80000000u, kHeldDropped = 0x40000000u;

// Names the device behind a port number by class id and instance, so that it can be found again
// when the numbers change.
struct Identity {
    GUID id{};
    LONG instance = -1;
};

bool IsNullGuid(const GUID& g) { return g == GUID{}; }

// Works in both directions: storing writes the units, loading replaces them. The last unit is
// forced to zero, so loaded text is terminated whatever the stream held.
HRESULT SerializeWide(CPersistArchive* ar, WCHAR* text, int chars) {
    for (int i = 0; i < chars; ++i) {
        WORD c = text[i];
        const HRESULT hr = ar->SerializeWord(&c);
        if (FAILED(hr)) return hr;
        text[i] = static_cast<WCHAR>(c);
    }
    text[chars - 1] = 0;
    return S_OK;
}

// Storing writes 0; loading accepts 0 alone, because the fields that follow another version are
// not known here.
HRESULT SubRecordVersion(CPersistArchive* ar) {
    DWORD version = 0;
    const HRESULT hr = ar->SerializeDWord(&version);
    if (FAILED(hr)) return hr;
    return version == 0 ? S_OK : kUnknownVersion;
}

// The lock is recursive because methods call each other while holding it: SetEntry calls AddEntry,
// Refresh calls SetOutPort, and a snapshot or an undo comes back in through Serialize.
class CDrumMap final : public IDrumMap, public IMfxNotify, public IMfxRouter, public COVKPersistObject {
public:
    CDrumMap() : COVKPersistObject(PERSIST_CDrumMap.Tag()) {
        // The count starts at one, and that reference belongs to whoever creates the object.
        m_cRef = 1;
        for (auto& w : m_routes) w.store(0, std::memory_order_relaxed);
        for (auto& h : m_held) h.store(0, std::memory_order_relaxed);
    }

    // ---- IUnknown (one count for every face) -----------------------------------------------------
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown, the router and the event filter share one pointer, so that every query for
        // IUnknown gives the same address, as COM identity requires.
        if (riid == IID_IUnknown || riid == IID_IMfxRouter || riid == IID_IMfxEventFilter)
            *object = RouterFace();
        else if (riid == IID_IDrumMap)
            *object = static_cast<IDrumMap*>(this);
        else if (riid == IID_IMfxNotify)
            *object = static_cast<IMfxNotify*>(this);
        else if (riid == IID_IPersistStreamInit)
            *object = GetPersistStreamInitFace();
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHOD_(ULONG, Release)() override {
        const LONG left = InterlockedDecrement(&m_cRef);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IDrumMap ------------------------------------------------------------------------------
    STDMETHOD(AddEntry)(const DrumMapKey* key, const DrumMapEntry* entry) override {
        if (!key || !entry) return E_INVALIDARG;
        Lock lock(m_lock);
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        return AddRow(*key, *entry);
    }
    // Replaces the row for the note or, when there is none, adds one through AddEntry, which takes
    // its own snapshot. The caller's key is changed too: field1 is cleared.
    STDMETHOD(SetEntry)(DrumMapKey* key, const DrumMapEntry* entry) override {
        if (!key || !entry) return E_INVALIDARG;
        Lock lock(m_lock);
        key->field1 = 0;
        auto it = m_rows.find(key->note);
        if (it == m_rows.end()) return AddEntry(key, entry);
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        // The old solo flag is compared before the row is overwritten; afterwards the count could
        // no longer be corrected.
        AdjustSolo(it->second.entry.solo, entry->solo);
        it->second.key = *key;
        it->second.entry = *entry;
        Terminate(it->second.entry);
        Publish();
        return Changed();
    }
    STDMETHOD(RemoveEntry)(const DrumMapKey* key) override {
        if (!key) return E_INVALIDARG;
        Lock lock(m_lock);
        auto it = m_rows.find(key->note);
        if (it == m_rows.end()) return E_FAIL;
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        // The note leaves the order list together with its row; both must hold the same notes.
        for (auto o = m_order.begin(); o != m_order.end(); ++o)
            if (*o == key->note) {
                m_order.erase(o);
                break;
            }
        if (it->second.entry.solo) --m_soloCount;
        m_rows.erase(it);
        Publish();
        return Changed();
    }
    STDMETHOD(RemoveAllEntries)() override {
        Lock lock(m_lock);
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        ClearRows();
        return S_OK;
    }
    STDMETHOD(GetEntryCount)(LONG* count) override {
        if (!count) return E_INVALIDARG;
        Lock lock(m_lock);
        *count = static_cast<LONG>(m_order.size());
        return S_OK;
    }
    STDMETHOD(GetEntryAt)(LONG index, DrumMapKey* key, DrumMapEntry* entry) override {
        Lock lock(m_lock);
        if (!key || index < 0 || index >= static_cast<LONG>(m_order.size())) return E_INVALIDARG;
        auto it = m_rows.find(m_order[static_cast<size_t>(index)]);
        if (it == m_rows.end()) return E_FAIL;
        *key = it->second.key;
        if (entry) *entry = it->second.entry;
        return S_OK;
    }
    // A missing note gives S_FALSE, which passes SUCCEEDED, with index 0 and the entry untouched.
    // Callers must test for S_OK, since 0 is also the first row's index.
    STDMETHOD(FindEntry)(DrumMapKey key, LONG* index, DrumMapEntry* entry) override {
        Lock lock(m_lock);
        if (index) *index = 0;
        auto it = m_rows.find(key.note);
        if (it == m_rows.end()) return S_FALSE;
        if (index) *index = PositionOf(key.note);
        if (entry) *entry = it->second.entry;
        return S_OK;
    }
    // The target is the position after removal. Moving 0 to 2 in 36, 38, 42 first leaves 38, 42
    // and then gives 38, 42, 36. Routing does not depend on the order, so nothing is published.
    STDMETHOD(MoveEntry)(LONG from, LONG to) override {
        Lock lock(m_lock);
        const LONG count = static_cast<LONG>(m_order.size());
        if (from < 0 || from >= count || to < 0 || to >= count) return E_INVALIDARG;
        if (from == to) return S_FALSE;
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        const LONG note = m_order[static_cast<size_t>(from)];
        m_order.erase(m_order.begin() + from);
        m_order.insert(m_order.begin() + to, note);
        MarkEdited();
        return snap;
    }
    // Mute and solo changes take no undo snapshot and do not notify the host, unlike a port or
    // channel change.
    STDMETHOD(SetMute)(DrumMapKey key, BOOL on) override {
        Lock lock(m_lock);
        DrumMapEntry* e = Find(key);
        if (!e) return E_FAIL;
        e->mute = on;
        Publish();
        MarkEdited();
        return S_OK;
    }
    STDMETHOD(SetSolo)(DrumMapKey key, BOOL on) override {
        Lock lock(m_lock);
        DrumMapEntry* e = Find(key);
        if (!e) return E_FAIL;
        // Only a real change moves the count, so setting solo twice on a row counts it once.
        AdjustSolo(e->solo, on);
        e->solo = on;
        Publish();
        MarkEdited();
        return S_OK;
    }
    STDMETHOD(SetOutNote)(DrumMapKey key, LONG note) override {
        return SetField(key, note >= 0 && note <= 127, false, [note](DrumMapEntry& e) { e.outNote = note; });
    }
    // Before the first connection the highest port is -1, so every port is refused. The lock is
    // held from reading the limit until the change is made.
    STDMETHOD(SetOutPort)(DrumMapKey key, LONG port) override {
        Lock lock(m_lock);
        const LONG highest = m_highestPort.load();
        return SetField(key, port >= 0 && port <= highest, true, [port](DrumMapEntry& e) { e.outPort = port; });
    }
    STDMETHOD(SetOutChannel)(DrumMapKey key, LONG channel) override {
        return SetField(key, channel >= 0 && channel <= 15, true, [channel](DrumMapEntry& e) { e.outChannel = channel; });
    }
    STDMETHOD(SetVelocityOffset)(DrumMapKey key, LONG offset) override {
        return SetField(key, offset >= -127 && offset <= 127, false, [offset](DrumMapEntry& e) { e.velocityOffset = offset; });
    }
    // NaN fails both comparisons and is refused with the out-of-range values.
    STDMETHOD(SetVelocityScale)(DrumMapKey key, float scale) override {
        return SetField(key, scale >= 0.095f && scale <= 5.0f, false, [scale](DrumMapEntry& e) { e.velocityScale = scale; });
    }
    STDMETHOD(SetEntryName)(DrumMapKey key, LPCWSTR name) override {
        if (!name) return E_INVALIDARG;
        return SetField(key, true, false, [name](DrumMapEntry& e) {
            int i = 0;
            // At most 31 units are copied and the rest of the field is zeroed, so no tail of a
            // longer earlier name remains to be stored.
            for (; i < 31 && name[i]; ++i) e.name[i] = name[i];
            for (; i < 32; ++i) e.name[i] = 0;
        });
    }
    // Reading the mark clears it, so a second call without an edit in between gives S_FALSE.
    STDMETHOD(TakeModified)() override {
        Lock lock(m_lock);
        const bool was = m_modified;
        m_modified = false;
        return was ? S_OK : S_FALSE;
    }
    STDMETHOD(IsModified)() override {
        Lock lock(m_lock);
        return m_modified ? S_OK : S_FALSE;
    }
    STDMETHOD(IsDirty)() override {
        Lock lock(m_lock);
        return GetDirty() ? S_OK : S_FALSE;
    }
    STDMETHOD(CanUndo)() override {
        Lock lock(m_lock);
        return m_undo.empty() ? S_FALSE : S_OK;
    }
    STDMETHOD(Undo)() override {
        Lock lock(m_lock);
        if (m_undo.empty()) return S_FALSE;
        // The newest snapshot is taken off the list first. Its stream position is where saving
        // left it, so it must go back to the start before loading.
        IStream* snapshot = m_undo.front();
        m_undo.pop_front();
        LARGE_INTEGER start{};
        HRESULT hr = snapshot->Seek(start, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr)) hr = GetPersistStreamFace()->Load(snapshot);
        snapshot->Release();
        return hr;
    }
    STDMETHOD(SaveUndoPoint)() override {
        Lock lock(m_lock);
        return Snapshot();
    }
    // Fails until ports have been learned once. Afterwards it follows the current ports and
    // registers the router with the host again.
    STDMETHOD(RefreshPorts)() override {
        Lock lock(m_lock);
        if (m_highestPort.load() == -1) return E_UNEXPECTED;
        const HRESULT hr = Refresh();
        if (FAILED(hr)) return hr;
        if (!m_notifyHost) return E_UNEXPECTED;
        m_notifyHost->OnPlugInNotify(kMfxNotifyRegisterRouter, RouterFace(), 0);
        m_modified = false;
        return S_OK;
    }

    // ---- IMfxNotify ------------------------------------------------------------------------------
    STDMETHOD(OnNotify)(const MfxNotifyMsg* message) override {
        if (!message || message->code != kMfxNotifyPortsChanged) return E_FAIL;
        Lock lock(m_lock);
        return Refresh();
    }

    // ---- IMfxEventFilter -------------------------------------------------------------------------
    STDMETHOD(AttachContext)(IUnknown* context) override {
        if (!context) return E_POINTER;
        Lock lock(m_lock);
        IMfxHostOutputPorts* ports = nullptr;
        HRESULT hr = context->QueryInterface(IID_IMfxHostOutputPorts, reinterpret_cast<void**>(&ports));
        if (FAILED(hr) || !ports) return FAILED(hr) ? hr : E_NOINTERFACE;
        IMfxNotifyHost* host = nullptr;
        hr = context->QueryInterface(IID_IMfxNotifyHost, reinterpret_cast<void**>(&host));
        if (FAILED(hr) || !host) {
            ports->Release();
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        // The old host is released only once both new interfaces are in hand, so a context that
        // lacks one leaves the present connection working.
        ReleaseHost();
        m_ports = ports;
        m_notifyHost = host;
        m_notifyHost->OnPlugInNotify(kMfxNotifyRegisterRouter, RouterFace(), 0);
        return Refresh();
    }
    STDMETHOD(DetachContext)() override {
        Lock lock(m_lock);
        ReleaseHost();
        return S_OK;
    }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }

    // On the playback pump's thread: no lock and no allocation of ours.
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue* input, IMfxEventQueue* output) override {
        if (!input || !output) return E_POINTER;
        // Until the ports are known nothing is copied to the output, not even events that are not
        // notes.
        if (m_highestPort.load(std::memory_order_acquire) == -1) return S_OK;
        int count = 0;
        HRESULT hr = input->GetEventCount(&count);
        if (FAILED(hr)) return hr;
        for (int i = 0; i < count; ++i) {
            MfxEvent ev;
            if (FAILED(hr = input->GetEventAt(i, &ev))) return hr;
            if (ev.kind != kMfxNote) {
                output->InsertEvent(&ev);
                continue;
            }
            RouteWord w = 0;
            // A note without a row, muted, or silenced by another row's solo is left out of the
            // output.
            if (!Passes(ev.Byte(0), &w)) continue;
            ev.port = RoutePort(w);
            ev.channel = RouteChannel(w);
            ev.SetByte(0, RouteNote(w));
            ev.SetByte(1, ScaleVelocity(ev.Byte(1), w));
            output->InsertEvent(&ev);
        }
        return hr;
    }
    STDMETHOD(FilterInput)(IMfxDataQueue*, IMfxDataQueue*) override { return E_NOTIMPL; }

    // ---- IMfxRouter ------------------------------------------------------------------------------
    // On the MIDI input thread: no lock and no allocation of ours. A note-off goes where its
    // note-on went, whatever was edited while the key was held.
    STDMETHOD(RouteInput)(IMfxDataQueue2* input, IMfxDataQueue2* output) override {
        if (!input || !output) return E_POINTER;
        if (m_highestPort.load(std::memory_order_acquire) == -1) return S_OK;
        int count = 0;
        HRESULT hr = input->GetCount(&count);
        if (FAILED(hr)) return hr;
        for (int i = 0; i < count; ++i) {
            MfxData2 item{};
            if (FAILED(hr = input->GetAt2(i, &item))) return hr;
            const DWORD status = item.message & 0xFF, kind = status & 0xF0;
            const BYTE key = static_cast<BYTE>((item.message >> 8) & 0x7F);
            const BYTE velocity = static_cast<BYTE>((item.message >> 16) & 0xFF);
            // A note-on with velocity 0 counts as a note-off, as MIDI defines it, but keeps its
            // 0x90 status on output.
            const bool on = kind == 0x90 && velocity != 0, off = kind == 0x80 || (kind == 0x90 && velocity == 0);
            if (!on && !off) {
                output->Add2(&item);
                continue;
            }
            // Sixteen channels of 128 keys: channel 9, key 36 is slot 9 * 128 + 36 = 1188.
            std::atomic<DWORD>& held = m_held[(status & 0x0F) * 128 + key];
            BYTE port = 0, channel = 0, note = 0, outVelocity = velocity;
            if (off && held.load(std::memory_order_relaxed) != 0) {
                // The exchange empties the slot, so a second note-off for the key is routed by the
                // current rows.
                const DWORD h = held.exchange(0, std::memory_order_relaxed);
                if (!(h & kHeldValid)) continue;  // its note-on was dropped
                port = static_cast<BYTE>(h >> 16);
                channel = static_cast<BYTE>((h >> 8) & 0x0F);
                note = static_cast<BYTE>(h & 0x7F);
            } else {
                RouteWord w = 0;
                const bool passes = Passes(key, &w);
                // Dropped note-ons are recorded as well. Otherwise a row unmuted while the key is
                // down would let through a note-off whose note-on was never sent. A new note-on
                // for a key still held overwrites the slot.
                if (on) held.store(passes ? kHeldValid | PackHeld(w) : kHeldDropped, std::memory_order_relaxed);
                if (!passes) continue;
                port = RoutePort(w);
                channel = RouteChannel(w);
                note = RouteNote(w);
                // Only note-ons are scaled; a note-off keeps its velocity.
                if (on) outVelocity = ScaleVelocity(velocity, w);
            }
            MfxData2 out = item;
            out.port = port;
            // The top byte is kept from the input, while velocity, note, kind and channel are put
            // together anew.
            out.message = (item.message & 0xFF000000u) | (static_cast<DWORD>(outVelocity) << 16) |
                          (static_cast<DWORD>(note) << 8) | (kind | channel);
            output->Add2(&out);
        }
        return hr;
    }
    STDMETHOD(GetUsedPorts)(int* count, MfxRouterDestination** pairs) override {
        if (!count || !pairs) return E_POINTER;
        Lock lock(m_lock);
        *count = 0;
        if (m_highestPort.load() == -1) return S_OK;
        const std::set<std::pair<LONG, LONG>> used = UsedPairs();
        // At least one element is allocated, so an empty map still returns a valid block with
        // count 0. The block comes from the COM task allocator, and the caller frees it with
        // CoTaskMemFree.
        auto* out = static_cast<MfxRouterDestination*>(CoTaskMemAlloc((used.empty() ? 1 : used.size()) * sizeof(MfxRouterDestination)));
        if (!out) return E_FAIL;
        int n = 0;
        for (const auto& [port, channel] : used) out[n++] = {static_cast<DWORD>(port), channel};
        *count = n;
        *pairs = out;
        return S_OK;
    }
    // The buffer needs room for 81 units. An unmodified name may use 80; a modified one is cut to
    // 79 so that its asterisk fits. An empty name gets no asterisk.
    STDMETHOD(GetName)(LPWSTR buffer) override {
        if (!buffer) return E_POINTER;
        Lock lock(m_lock);
        const int most = m_modified ? 79 : 80;
        int i = 0;
        for (; i < most && m_name[i]; ++i) buffer[i] = m_name[i];
        if (m_modified && i > 0) buffer[i++] = u'*';
        buffer[i] = 0;
        return S_OK;
    }
    STDMETHOD(SetName)(LPCWSTR name) override {
        if (!name) return E_POINTER;
        Lock lock(m_lock);
        int i = 0;
        // Copying stops at the asterisk, so a name read from GetName can be set again without the
        // mark becoming part of it: "Kit*" is stored as "Kit".
        for (; i < kDrumMapNameChars - 1 && name[i] && name[i] != u'*'; ++i) m_name[i] = name[i];
        for (; i < kDrumMapNameChars; ++i) m_name[i] = 0;
        return S_OK;
    }

    // ---- Persistence -----------------------------------------------------------------------------
    BOOL IsInlineOnly() override { return !PERSIST_CDrumMap.indexed; }
    // The tag's version picks the record: 0 the rows, 1 the name with the modified mark, 2 the
    // port identities without instance, 3 with it. Undo recording is off meanwhile, so that edits
    // made while loading take no snapshots.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        Lock lock(m_lock);
        ++m_recordingOff;
        HRESULT hr = S_OK;
        switch (PersistTagVersion(tag)) {
        case 0: hr = SerializeRows(ar); break;
        case 1: hr = SerializeName(ar); break;
        case 2: hr = SerializeIdentities(ar, false); break;
        case 3: hr = SerializeIdentities(ar, true); break;
        default: hr = kUnknownVersion; break;
        }
        --m_recordingOff;
        // Loading adds rows through the same path as an edit, which marks the map dirty; that mark
        // is taken back here.
        if (!ar->IsStoring()) SetDirty(FALSE);
        return hr;
    }

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    struct Row {
        DrumMapKey key;
        DrumMapEntry entry;
    };

    // Private, so the object ends only through Release. Undo streams and host interfaces each hold
    // a reference that is given back here.
    ~CDrumMap() override {
        for (IStream* s : m_undo) s->Release();
        ReleaseHost();
    }

    IUnknown* RouterFace() { return static_cast<IMfxRouter*>(this); }

    // A caller's entry may fill all 32 units, so the last is zeroed after every copy into a row.
    static void Terminate(DrumMapEntry& e) { e.name[31] = 0; }

    DrumMapEntry* Find(const DrumMapKey& key) {
        auto it = m_rows.find(key.note);
        return it == m_rows.end() ? nullptr : &it->second.entry;
    }
    // Gives 0 for an unknown note as well, so callers must first make sure that the row exists.
    LONG PositionOf(LONG note) const {
        for (size_t i = 0; i < m_order.size(); ++i)
            if (m_order[i] == note) return static_cast<LONG>(i);
        return 0;
    }
    // Counts transitions only: on to on and off to off change nothing, and m_soloCount stays the
    // number of soloed rows.
    void AdjustSolo(BOOL was, BOOL now) {
        if (!was && now) ++m_soloCount;
        if (was && !now) --m_soloCount;
    }

    // The row test of both routing paths; the row's routing word in *w.
    bool Passes(int note, RouteWord* w) const {
        *w = m_routes[static_cast<size_t>(note & 0x7F)].load(std::memory_order_acquire);
        // Mute wins over solo. With one soloed row, a row that is neither muted nor soloed is
        // blocked, because the count is no longer below 1.
        if (!(*w & kExists) || (*w & kMute)) return false;
        return (*w & kSolo) || m_soloCount.load(std::memory_order_acquire) < 1;
    }
    // Port 2, channel 9, note 36 give 0x00020924. Port, channel and note all zero would give 0,
    // which means an empty slot, hence the extra valid bit.
    static DWORD PackHeld(RouteWord w) {
        return static_cast<DWORD>(RoutePort(w)) << 16 | static_cast<DWORD>(RouteChannel(w)) << 8 | RouteNote(w);
    }
    // Rewrites all 128 words, storing 0 for notes without a row. Each word changes as a whole, but
    // the table does not: a reader may see some notes already updated and others not yet. The
    // release store pairs with the acquire load in Passes.
    void Publish() {
        for (LONG n = 0; n < 128; ++n) {
            auto it = m_rows.find(n);
            m_routes[static_cast<size_t>(n)].store(it == m_rows.end() ? 0 : PackRoute(it->second.entry), std::memory_order_release);
        }
    }

    // Refuses a note that already has a row. Takes no snapshot itself, so that loading can use it
    // too; AddEntry takes one beforehand.
    HRESULT AddRow(const DrumMapKey& key, const DrumMapEntry& entry) {
        if (m_rows.count(key.note)) return E_FAIL;
        try {
            m_order.push_back(key.note);
            m_rows.emplace(key.note, Row{key, entry});
        } catch (const std::bad_alloc&) {
            // When the row could not be stored, the order entry is removed again, so that list and
            // map keep the same notes.
            if (!m_order.empty() && m_order.back() == key.note && !m_rows.count(key.note)) m_order.pop_back();
            return E_FAIL;
        }
        Terminate(m_rows[key.note].entry);
        if (entry.solo) ++m_soloCount;
        Publish();
        return Changed();
    }
    void ClearRows() {
        m_rows.clear();
        m_order.clear();
        m_soloCount.store(0);
        Publish();
    }

    // An edit is marked dirty and modified and the host is told. Without a host there is nobody
    // to tell, which is no failure of the edit.
    HRESULT Changed() {
        MarkEdited();
        if (!m_notifyHost) return S_OK;
        return m_notifyHost->OnPlugInNotify(kMfxNotifyRegisterRouter, RouterFace(), 0);
    }
    void MarkEdited() {
        SetDirty(TRUE);
        m_modified = true;
    }

    // Common path of the single-field setters. A missing row gives E_FAIL before the value is
    // judged, and a refused value takes no snapshot. Only port and channel changes notify the
    // host, as they alter the pairs that GetUsedPorts reports.
    template <class Change>
    HRESULT SetField(const DrumMapKey& key, bool valid, bool notifies, Change change) {
        Lock lock(m_lock);
        DrumMapEntry* e = Find(key);
        if (!e) return E_FAIL;
        if (!valid) return E_INVALIDARG;
        const HRESULT snap = Snapshot();
        if (FAILED(snap)) return snap;
        e = Find(key);
        change(*e);
        Publish();
        if (notifies) return Changed();
        MarkEdited();
        return snap;
    }

    // ---- Undo --------------------------------------------------------------------------------
    HRESULT Snapshot() {
        if (m_recordingOff) return S_FALSE;
        // With eight snapshots held, the oldest, at the back, makes room for the new one.
        if (m_undo.size() >= kUndoDepth) {
            m_undo.back()->Release();
            m_undo.pop_back();
        }
        IStream* memory = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory)) || !memory) return E_OUTOFMEMORY;
        const HRESULT hr = GetPersistStreamFace()->Save(memory, TRUE);
        if (FAILED(hr)) {
            memory->Release();
            return hr;
        }
        try {
            m_undo.push_front(memory);
        } catch (const std::bad_alloc&) {
            memory->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // ---- Ports -------------------------------------------------------------------------------
    std::vector<MfxHostPortInfo> HostPorts() {
        std::vector<MfxHostPortInfo> out;
        if (!m_ports) return out;
        LONG count = 0;
        MfxHostPortInfo* records = nullptr;
        const HRESULT hr = m_ports->GetOutputPorts(&count, &records);
        if (SUCCEEDED(hr) && records && count > 0) out.assign(records, records + count);
        // The record block is the caller's to free whatever the result; the pointer starts as
        // null, which CoTaskMemFree accepts.
        CoTaskMemFree(records);
        return out;
    }
    // The set removes repeats and sorts by port, then channel: rows on (1, 9), (1, 9) and (0, 9)
    // give (0, 9), (1, 9).
    std::set<std::pair<LONG, LONG>> UsedPairs() const {
        std::set<std::pair<LONG, LONG>> used;
        for (const auto& [note, row] : m_rows) used.emplace(row.entry.outPort, row.entry.outChannel);
        return used;
    }

    // Brings the rows in line with the ports the host reports now, without undo steps. Without a
    // port source the last known highest port is used.
    HRESULT Refresh() {
        ++m_recordingOff;
        const std::vector<MfxHostPortInfo> ports = HostPorts();
        if (m_ports) {
            // Starting from 0 means an empty port list counts as port 0 alone, and every row is
            // then moved there.
            LONG highest = 0;
            for (const MfxHostPortInfo& p : ports) highest = std::max(highest, static_cast<LONG>(p.port));
            // Stored before any row is moved, since SetOutPort checks its target against this
            // value.
            m_highestPort.store(highest, std::memory_order_release);
        }
        const LONG highest = m_highestPort.load();
        if (highest == -1) {  // never connected: there are no ports to follow
            --m_recordingOff;
            return S_OK;
        }
        // Identities come before the modulo step. A row on port 5 whose device is now port 1 must
        // follow it; folding first would overwrite the number by which the device is found.
        RemapByIdentity(ports);
        const std::vector<LONG> order = m_order;
        for (LONG note : order) {
            const DrumMapEntry* e = Find(DrumMapKey{note});
            if (!e) continue;
            DrumMapKey key{note};
            // Every port up to the highest is a target: modulo the number of ports.
            if (highest < 1 && e->outPort != 0) SetOutPort(key, 0);
            else if (highest >= 1 && e->outPort > highest) SetOutPort(key, e->outPort % (highest + 1));
        }
        --m_recordingOff;
        return S_OK;
    }

    // Looks up each remembered device among the current ports and notes where its number changed.
    // Null class ids are skipped because they identify nothing. A port already taken as a target
    // is not given to a second old port.
    void RemapByIdentity(const std::vector<MfxHostPortInfo>& ports) {
        ++m_recordingOff;
        std::map<LONG, LONG> moves;
        std::set<LONG> targets;
        for (const auto& [port, identity] : m_identities) {
            if (IsNullGuid(identity.id)) continue;
            for (const MfxHostPortInfo& p : ports) {
                const LONG k = static_cast<LONG>(p.port);
                if (p.classId == identity.id && p.instance == identity.instance && k != port && !targets.count(k)) {
                    moves[port] = k;
                    targets.insert(k);
                    break;
                }
            }
        }
        const bool wasModified = m_modified;
        if (!moves.empty()) {
            const std::vector<LONG> order = m_order;
            // Each row is looked up once by its old port, so swapped devices work: with moves 1 to
            // 2 and 2 to 1, a row on port 1 ends on 2 and is not sent back.
            for (LONG note : order) {
                const DrumMapEntry* e = Find(DrumMapKey{note});
                auto to = e ? moves.find(e->outPort) : moves.end();
                if (to != moves.end()) SetOutPort(DrumMapKey{note}, to->second);
            }
        }
        // Rows moved to the same physical ports are no change of the user's.
        if (!wasModified) m_modified = false;
        // The remembered identities still carry the old port numbers, so they are rebuilt once the
        // rows have moved.
        RebuildIdentities(ports);
        --m_recordingOff;
    }

    // Remembers only ports that a row uses and the host reports. Before the first connection it
    // does nothing, which keeps identities loaded from a stream until real ports can be compared
    // with them.
    void RebuildIdentities(const std::vector<MfxHostPortInfo>& ports) {
        if (m_highestPort.load() == -1) return;
        m_identities.clear();
        std::set<LONG> usedPorts;
        for (const auto& [port, channel] : UsedPairs()) usedPorts.insert(port);
        for (const MfxHostPortInfo& p : ports)
            if (usedPorts.count(static_cast<LONG>(p.port))) m_identities[static_cast<LONG>(p.port)] = {p.classId, p.instance};
    }

    void ReleaseHost() {
        if (m_ports) m_ports->Release();
        if (m_notifyHost) m_notifyHost->Release();
        m_ports = nullptr;
        m_notifyHost = nullptr;
    }

    // ---- The chunk's versions ----------------------------------------------------------------
    HRESULT SerializeRow(CPersistArchive* ar, DrumMapKey* key, DrumMapEntry* e) {
        HRESULT hr;
        if (FAILED(hr = SubRecordVersion(ar)) || FAILED(hr = ar->SerializeDWord(&key->field1))) return hr;
        if (FAILED(hr = SubRecordVersion(ar)) || FAILED(hr = ar->SerializeDWord(&key->note))) return hr;
        if (FAILED(hr = SubRecordVersion(ar))) return hr;
        DWORD scale = std::bit_cast<DWORD>(e->velocityScale);
        if (FAILED(hr = ar->SerializeDWord(&e->mute)) || FAILED(hr = ar->SerializeDWord(&e->solo)) ||
            FAILED(hr = ar->SerializeBytes(1, &e->bytes[0])) || FAILED(hr = ar->SerializeBytes(1, &e->bytes[2])) ||
            FAILED(hr = ar->SerializeBytes(1, &e->bytes[1])) || FAILED(hr = ar->SerializeBytes(1, &e->bytes[3])) ||
            FAILED(hr = ar->SerializeDWord(&e->valueB)) || FAILED(hr = ar->SerializeDWord(&e->valueC)) ||
            FAILED(hr = ar->SerializeDWord(&e->valueA)) || FAILED(hr = ar->SerializeDWord(&scale)) ||
            FAILED(hr = ar->SerializeDWord(&e->outChannel)) || FAILED(hr = ar->SerializeDWord(&e->outNote)) ||
            FAILED(hr = ar->SerializeDWord(&e->outPort)) || FAILED(hr = ar->SerializeDWord(&e->velocityOffset)))
            return hr;
        e->velocityScale = std::bit_cast<float>(scale);
        return SerializeWide(ar, e->name, 32);
    }

    HRESULT SerializeRows(CPersistArchive* ar) {
        DWORD count = static_cast<DWORD>(m_order.size());
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (ar->IsStoring()) {
            for (LONG note : m_order) {
                // A copy is serialized because the archive calls take writable pointers, and
                // storing must not touch the live row.
                Row row = m_rows.at(note);
                if (FAILED(hr = SerializeRow(ar, &row.key, &row.entry))) return hr;
            }
            return S_OK;
        }
        // The old rows are gone before the count is checked, so a refused or broken record leaves
        // the map empty or with the rows read so far.
        ClearRows();
        if (FAILED(hr = ar->CheckRemaining(count, kStoredRowBytes))) return hr;
        for (DWORD i = 0; i < count; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            if (FAILED(hr = SerializeRow(ar, &key, &entry))) return hr;
            // A stored channel of -1 becomes 9 counted from zero, which is General MIDI's
            // percussion channel 10.
            if (entry.outChannel == -1) entry.outChannel = 9;
            AddRow(key, entry);  // a note stored twice keeps its first row
        }
        return S_OK;
    }

    // Works on a local copy, so a failed read leaves the present name and mark alone.
    HRESULT SerializeName(CPersistArchive* ar) {
        WCHAR name[kDrumMapNameChars];
        std::memcpy(name, m_name, sizeof(name));
        DWORD modified = m_modified ? 1 : 0;
        HRESULT hr = SerializeWide(ar, name, kDrumMapNameChars);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&modified);
        if (FAILED(hr) || ar->IsStoring()) return hr;
        SetName(name);
        // Set from the stream after the name is in place, replacing any mark that loading the rows
        // left behind.
        m_modified = modified != 0;
        return S_OK;
    }

    HRESULT SerializeIdentities(CPersistArchive* ar, bool withInstance) {
        // Identities are refreshed just before storing, so that they match the ports the rows use
        // now.
        if (ar->IsStoring()) RebuildIdentities(HostPorts());
        DWORD count = static_cast<DWORD>(m_identities.size());
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (ar->IsStoring()) {
            for (auto& [port, identity] : m_identities) {
                LONG p = port;
                GUID g = identity.id;
                LONG x = identity.instance;
                if (FAILED(hr = ar->SerializeDWord(&p)) || FAILED(hr = ar->SerializeGuid(&g))) return hr;
                if (withInstance && FAILED(hr = ar->SerializeDWord(&x))) return hr;
            }
            return S_OK;
        }
        // Checked before the old identities are cleared, so a refused count leaves them in place.
        if (FAILED(hr = ar->CheckRemaining(count, withInstance ? kIdentityBytesV3 : kIdentityBytesV2))) return hr;
        m_identities.clear();
        for (DWORD i = 0; i < count; ++i) {
            LONG p = 0, x = 0;
            GUID g{};
            if (FAILED(hr = ar->SerializeDWord(&p)) || FAILED(hr = ar->SerializeGuid(&g))) return hr;
            if (withInstance && FAILED(hr = ar->SerializeDWord(&x))) return hr;
            m_identities[p] = {g, x};
        }
        // Only records with instances can be matched to devices here. The rows must already be
        // loaded, since the remap edits them.
        if (withInstance) RemapByIdentity(HostPorts());
        return S_OK;
    }

    std::recursive_mutex m_lock;
    std::map<LONG, Row> m_rows;
    // The notes in the order the user sees, each exactly once and each with a row in m_rows.
    std::vector<LONG> m_order;
    WCHAR m_name[kDrumMapNameChars] = {};
    bool m_modified = false;
    // Atomic because the routing threads read it without the lock; edits change it under the lock.
    std::atomic<LONG> m_soloCount{0};
    std::deque<IStream*> m_undo;  // newest first
    // A counter and not a flag, because the sections nest: Serialize may call RemapByIdentity,
    // which raises it again. Recording resumes when it is back at 0.
    int m_recordingOff = 0;
    std::map<LONG, Identity> m_identities;
    IMfxHostOutputPorts* m_ports = nullptr;
    IMfxNotifyHost* m_notifyHost = nullptr;
    // -1 until a host has first supplied ports. Detaching does not reset it, so routing goes on
    // with the last known value.
    std::atomic<LONG> m_highestPort{-1};
    std::array<std::atomic<RouteWord>, 128> m_routes;
    // One slot per input channel and key; 0 means that no note-on is remembered.
    std::array<std::atomic<DWORD>, 16 * 128> m_held;
};

}  // namespace

// The caller receives the first reference and ends the object with Release; null means there was
// no memory for it.
IUnknown* CreateDrumMapObject() {
    auto* map = new (std::nothrow) CDrumMap;
    return map ? static_cast<IMfxRouter*>(map) : nullptr;
}
