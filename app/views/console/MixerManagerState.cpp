/*
 * Turns the console's settings into a tagged, length-prefixed block of bytes and back, and keeps
 * the lists of parameters shown by value bars. SaveState and LoadState mirror each other field by
 * field, so a change to the order or size of anything written has to be made in both. Loading
 * works on copies that are taken over together at the end, with values out of range mended on the
 * way. Parameter lists are stored per strip key and plugin instance, with a default per plugin
 * class to fall back on.
 */
#include "app/views/console/MixerManager.h"

#include <algorithm>
#include <cstring>

#include "app/views/console/MixerStateBytes.h"

// {865C1F71-D0C0-436E-BD80-1C243D22EC52}
const GUID CMixerManager::kStateTag = {0x865C1F71, 0xD0C0, 0x436E, {0xBD, 0x80, 0x1C, 0x24, 0x3D, 0x22, 0xEC, 0x52}};

namespace {

constexpr uint32_t kMaxParamList = uint32_t(CMixerManager::kMaxParamList);

using namespace mixerstate;

// n stored entries read past, the first four kept: a longer list would make a bar per entry.
std::vector<int32_t> ReadParamList(SectionReader& r, uint32_t n) {
    n = r.Count(n, 4);
    std::vector<int32_t> values;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t v = 0;
        // Entries past the fourth are still read, so that the reader stands at the next field
        // afterwards. A stored count of 6 consumes 24 bytes and yields 4 values.
        r.I32(&v);
        if (k < kMaxParamList) values.push_back(v);
    }
    return values;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Meter fields outside what the meters take are put back to their defaults.
MixerMeterRecord Sanitised(MixerMeterRecord r) {
    // A default-constructed record supplies the fallback values, so the defaults are written down
    // only in the struct.
    const MixerMeterRecord d;
    if (r.tap < 0 || r.tap > 3) r.tap = d.tap;
    // At least one of the two low bits must be set: 1, 2, 3, 5, 6 and 7 pass, while 0, 4 and
    // anything outside 0 to 7 become 5.
    if ((r.scaleMode & 3) == 0 || r.scaleMode < 0 || r.scaleMode > 7) r.scaleMode = d.scaleMode;
    if (r.displayMode < 0 || r.displayMode > 1) r.displayMode = d.displayMode;
    if (r.range < 0 || r.range > 5) r.range = d.range;
    r.enabled = r.enabled ? 1 : 0;
    // Class 0 matches no pane, so ApplyMeterRecordToAll passes over such a record.
    if (r.stripClass < 0 || r.stripClass > 3) r.stripClass = 0;
    return r;
}

}  // namespace

MixerMeterRecord CMixerManager::SanitisedMeterRecord(const MixerMeterRecord& record) { return Sanitised(record); }

CMixerManager::CMixerManager(CMixerViewFrame* owner) : m_owner(owner) {
    for (int m = 0; m < kModuleCount; ++m) {
        // Rows 4 to 6 have a larger state 2. Row 9 takes it too, but through IsSettable, so it is
        // missing from this list on purpose of the lookup in GetAllowedStates.
        if (m >= 4 && m <= 6)
            m_allowed[size_t(m)] = {0, 1, 2};
        else
            m_allowed[size_t(m)] = {0, 1};
    }
}

HRESULT CMixerManager::GetStripItems(int key, std::vector<MixerStripItem>* list) {
    if (!list) return E_POINTER;
    auto it = m_items.find(key);
    if (it == m_items.end()) return E_INVALIDARG;
    *list = it->second;
    return S_OK;
}

// Replaces an assignment in place and never lengthens the list: with three items, index 3 is
// refused.
HRESULT CMixerManager::SetStripItem(int key, size_t index, const MixerStripItem& item) {
    auto it = m_items.find(key);
    if (it == m_items.end() || index >= it->second.size()) return E_INVALIDARG;
    it->second[index] = item;
    return S_OK;
}

// ---- Module rows ----

BOOL CMixerManager::IsAllowed(int module, int state) const {
    if (module < 0 || module >= kModuleCount) return FALSE;
    const auto& a = m_allowed[size_t(module)];
    return std::find(a.begin(), a.end(), state) != a.end();
}

int CMixerManager::GetModuleState(int module) const {
    // An unknown module reads as 0, the hidden state, which lets the height code skip it without a
    // check of its own.
    return module >= 0 && module < kModuleCount ? m_states[size_t(module)] : 0;
}

// ---- Persistence ----

HRESULT CMixerManager::SaveState(std::vector<BYTE>* out, BOOL withStrips, KeepKey keep, void* context) const {
    if (!out) return E_POINTER;
    std::vector<BYTE>& b = *out;
    // The state is appended to whatever out already holds, so the positions patched later are
    // taken from the current size and not counted from zero.
    const size_t start = b.size();
    AppendGuid(b, kStateTag);
    const size_t lengthAt = b.size();
    // A placeholder for the length, which is known only once everything after it has been written.
    AppendU32(b, 0);
    AppendU32(b, uint32_t(m_reservedOption));
    AppendU32(b, uint32_t(m_eqPlotRange));
    // The number of rows is stored with them, so that a reader with another row count can still
    // find what follows.
    AppendU32(b, kModuleCount);
    for (int s : m_states) AppendU32(b, uint32_t(s));
    AppendU32(b, uint32_t(m_pluginDefaults.size()));
    for (const auto& [clsid, list] : m_pluginDefaults) {
        AppendGuid(b, clsid);
        AppendU32(b, uint32_t(list.size()));
        for (int32_t v : list) AppendU32(b, uint32_t(v));
    }
    if (withStrips) {
        // Without a callback every key is kept.
        auto kept = [&](int key) { return !keep || keep(context, key); };
        // Each table: its count patched once the kept entries are written.
        auto table = [&](const auto& map, auto&& writeEntry) {
            const size_t countAt = b.size();
            AppendU32(b, 0);
            uint32_t n = 0;
            for (const auto& [key, value] : map) {
                // Dropped keys write nothing and are not counted, which is why the count cannot
                // simply be the size of the map.
                if (!kept(key)) continue;
                AppendU32(b, uint32_t(key));
                writeEntry(value);
                ++n;
            }
            PatchU32(b, countAt, n);
        };
        // With its key an entry takes 20 bytes, the size LoadState uses to bound the count.
        table(m_strips, [&](const MixerStripEntry& e) {
            for (int32_t v : {e.widthMode, e.shown, e.stripClass, e.sizeStep}) AppendU32(b, uint32_t(v));
        });
        table(m_meters, [&](const MixerMeterRecord& r) { PutRecord(b, r); });
        table(m_secondaryMeters, [&](const MixerMeterRecord& r) { PutRecord(b, r); });
        table(m_items, [&](const std::vector<MixerStripItem>& items) {
            AppendU32(b, uint32_t(items.size()));
            for (const MixerStripItem& i : items)
                for (int32_t v : {i.kind, i.number, i.extra}) AppendU32(b, uint32_t(v));
        });
        table(m_pluginLists, [&](const std::vector<PluginParamList>& lists) {
            AppendU32(b, uint32_t(lists.size()));
            for (const PluginParamList& l : lists) {
                AppendGuid(b, l.classId);
                AppendGuid(b, l.instanceId);
                AppendU32(b, uint32_t(l.list.size()));
                for (int32_t v : l.list) AppendU32(b, uint32_t(v));
            }
        });
    }
    // The length covers its own word but not the tag. Without strips or class defaults it is 60:
    // the length, two options and row count at 4 each, ten states at 40, and the empty defaults
    // count at 4.
    PatchU32(b, lengthAt, uint32_t(b.size() - lengthAt));
    (void)start;
    return S_OK;
}

HRESULT CMixerManager::LoadState(const BYTE* data, size_t size, BOOL withStrips, size_t* used) {
    if (!data && size) return E_POINTER;
    SectionReader head(data, size);
    GUID tag{};
    // The tag is compared before anything else is read, so a foreign block changes neither the
    // manager nor used.
    if (!head.Guid(&tag) || tag != kStateTag) return E_FAIL;
    uint32_t length = 0;
    if (!head.U32(&length)) return E_FAIL;
    // The section counts its own length word; what lies past the data is not the section's.
    const size_t section = std::min<size_t>(std::max<uint32_t>(length, 4) - 4, head.Remaining());
    // The body has a reader of its own, bounded by the section, so a bad count inside cannot run
    // into data that follows. A length of 60 gives 56 bytes, and a length below 4 gives an empty
    // body instead of wrapping round.
    SectionReader r(data + head.Position(), section);
    // Reported before the body is read, so the caller can step past the section even when its
    // content is cut short.
    if (used) *used = head.Position() + section;

    // Everything is read into copies and taken only at the end, so a cut section keeps what it had.
    int32_t reserved = m_reservedOption, eqRange = m_eqPlotRange;
    auto states = m_states;
    auto defaults = m_pluginDefaults;
    auto strips = m_strips;
    auto meters = m_meters;
    auto secondary = m_secondaryMeters;
    auto items = m_items;
    // The bins' lists are replaced by the file's, not merged.
    auto pluginLists = withStrips ? decltype(m_pluginLists){} : m_pluginLists;
    // Also the way out for a section that ends early: what was read is taken, the rest goes back
    // as copied, and the result is still S_OK. It moves from the copies, so it may run only once,
    // as the last act of a path.
    auto finish = [&] {
        m_reservedOption = reserved;
        m_eqPlotRange = Clamp(eqRange, 0, 3);
        m_states = states;
        m_pluginDefaults = std::move(defaults);
        m_strips = std::move(strips);
        m_meters = std::move(meters);
        m_secondaryMeters = std::move(secondary);
        m_items = std::move(items);
        m_pluginLists = std::move(pluginLists);
        return S_OK;
    };
    if (!r.I32(&reserved) || !r.I32(&eqRange)) return finish();
    uint32_t modules = 0;
    if (!r.U32(&modules)) return finish();
    // Each count is bounded by the least size of one entry, here 4 bytes, before it drives a loop.
    modules = r.Count(modules, 4);
    for (uint32_t m = 0; m < modules; ++m) {
        int32_t s = 0;
        r.I32(&s);
        // A state the row cannot take keeps the row as it was.
        if (m < uint32_t(kModuleCount) && IsSettable(int(m), s)) states[m] = s;
    }
    uint32_t lists = 0;
    if (!r.U32(&lists)) return finish();
    // The smallest entry is 20 bytes: a GUID of 16 and an empty list's count of 4.
    lists = r.Count(lists, 20);
    for (uint32_t i = 0; i < lists; ++i) {
        GUID clsid{};
        uint32_t n = 0;
        if (!r.Guid(&clsid) || !r.U32(&n)) return finish();
        std::vector<int32_t> values = ReadParamList(r, n);
        // Class defaults are merged: a class in the file replaces the list held for it, and
        // classes the file does not name stay.
        auto at = std::find_if(defaults.begin(), defaults.end(), [&](const auto& p) { return p.first == clsid; });
        if (at != defaults.end())
            at->second = std::move(values);
        else
            defaults.emplace_back(clsid, std::move(values));
    }
    // Without strips the copies of the strip tables are put back unchanged, so loading defaults
    // does not disturb the strips.
    if (!withStrips) return finish();
    uint32_t n = 0;
    if (!r.U32(&n)) return finish();
    n = r.Count(n, 20);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t key = 0;
        MixerStripEntry e{1, 1, 0, 0};
        r.I32(&key), r.I32(&e.widthMode), r.I32(&e.shown), r.I32(&e.stripClass), r.I32(&e.sizeStep);
        // Width is clamped to the nearest end, so 7 becomes 2, whereas a size step of 7 falls back
        // to 0.
        e.widthMode = Clamp(e.widthMode, 0, 2);
        e.shown = e.shown ? 1 : 0;
        if (e.sizeStep < 0 || e.sizeStep > 3) e.sizeStep = 0;
        if (e.stripClass < 0 || e.stripClass > 3) e.stripClass = 0;
        // Entries overwrite by key, and strips the file does not mention keep what they had.
        strips[key] = e;
    }
    // Both meter tables share one layout, and their order here must follow the order in which
    // SaveState writes them.
    for (auto* table : {&meters, &secondary}) {
        if (!r.U32(&n)) return finish();
        // A key of 4 bytes and a record of 28.
        n = r.Count(n, 32);
        for (uint32_t i = 0; i < n; ++i) {
            int32_t key = 0;
            MixerMeterRecord rec;
            r.I32(&key);
            r.Record(&rec);
            (*table)[key] = Sanitised(rec);
        }
    }
    if (!r.U32(&n)) return finish();
    n = r.Count(n, 8);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t key = 0;
        uint32_t m = 0;
        if (!r.I32(&key) || !r.U32(&m)) return finish();
        // Bounded before the vector is sized from it, so a damaged count cannot ask for a huge
        // allocation. An item is three words, 12 bytes.
        m = r.Count(m, 12);
        std::vector<MixerStripItem> list(m);
        for (MixerStripItem& item : list) r.I32(&item.kind), r.I32(&item.number), r.I32(&item.extra);
        items[key] = std::move(list);
    }
    if (!r.U32(&n)) return finish();
    n = r.Count(n, 8);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t key = 0;
        uint32_t p = 0;
        if (!r.I32(&key) || !r.U32(&p)) return finish();
        // Two GUIDs and a count make 36 bytes, the size of an entry with an empty list.
        p = r.Count(p, 36);
        std::vector<PluginParamList> lists;
        for (uint32_t j = 0; j < p; ++j) {
            PluginParamList l{};
            uint32_t m = 0;
            // Breaking off rather than finishing lets the lists already read for this key still be
            // stored below.
            if (!r.Guid(&l.classId) || !r.Guid(&l.instanceId) || !r.U32(&m)) break;
            l.list = ReadParamList(r, m);
            lists.push_back(std::move(l));
        }
        pluginLists[key] = std::move(lists);
    }
    return finish();
}


// ---- The effects bins' value-bar lists ----

HRESULT CMixerManager::GetPluginParamList(int key, const GUID& classId, const GUID& instanceId,
                                          std::vector<int32_t>* list) const {
    if (!list) return S_FALSE;
    auto it = m_pluginLists.find(key);
    // The instance's own list wins, even an empty one; the class default is consulted only when
    // the key has no entry for this instance.
    if (it != m_pluginLists.end()) {
        for (const PluginParamList& l : it->second) {
            if (l.classId == classId && l.instanceId == instanceId) {
                *list = l.list;
                return S_OK;
            }
        }
    }
    for (const auto& [clsid, values] : m_pluginDefaults) {
        if (clsid == classId) {
            *list = values;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CMixerManager::SetPluginParamList(int key, const GUID& classId, const GUID& instanceId,
                                          const std::vector<int32_t>& list) {
    // A list of six keeps its first four, the same limit ReadParamList applies on loading.
    const std::vector<int32_t> cut(list.begin(), list.begin() + std::ptrdiff_t(std::min(list.size(), kMaxParamList)));
    // Creates the key's entry when there is none, so a strip needs no earlier registration to
    // store a list.
    auto& own = m_pluginLists[key];
    auto at = std::find_if(own.begin(), own.end(),
                           [&](const PluginParamList& l) { return l.classId == classId && l.instanceId == instanceId; });
    if (at != own.end())
        at->list = cut;
    else
        own.push_back({classId, instanceId, cut});
    // The latest list set for any instance becomes the class default, which instances without a
    // list of their own then get from GetPluginParamList.
    auto d = std::find_if(m_pluginDefaults.begin(), m_pluginDefaults.end(), [&](const auto& p) { return p.first == classId; });
    if (d != m_pluginDefaults.end())
        d->second = cut;
    else
        m_pluginDefaults.emplace_back(classId, cut);
    return S_OK;
}

// An empty keep drops all the lists of the key, though the key itself stays in the map with an
// empty vector.
HRESULT CMixerManager::PrunePluginParamLists(int key, const std::vector<std::pair<GUID, GUID>>& keep) {
    auto it = m_pluginLists.find(key);
    if (it == m_pluginLists.end()) return S_OK;
    auto& own = it->second;
    own.erase(std::remove_if(own.begin(), own.end(),
                             [&](const PluginParamList& l) {
                                 // Pairs are compared as class, then instance, so keep must be
                                 // filled in that order.
                                 return std::find(keep.begin(), keep.end(), std::make_pair(l.classId, l.instanceId)) ==
                                        keep.end();
                             }),
              own.end());
    return S_OK;
}
