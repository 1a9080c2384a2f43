#include "foundation/GuidToPtrDict.h"

#include <cstring>

static_assert(sizeof(GUID) == 16, "GUIDs compare as their 16 bytes");

BOOL GuidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

BOOL GuidGreater(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) > 0; }

CGuidToPtrDict::CGuidToPtrDict(int growQuantum, int initialSize, BOOL shrink) {
    m_raw.Init(sizeof(Entry), growQuantum, initialSize, shrink);
}

int CGuidToPtrDict::LowerBound(const GUID& key) const {
    const Entry* entries = reinterpret_cast<const Entry*>(m_raw.GetData());
    return FWLowerBound(m_raw.GetCount(), [&](int i) { return GuidLess(entries[i].key, key) != FALSE; });
}

BOOL CGuidToPtrDict::Lookup(const GUID& key, FWCELL* out) const {
    const Entry* entry = EntryAt(LowerBound(key));
    if (!entry || entry->key != key) return FALSE;
    if (out) *out = entry->value;
    return TRUE;
}

BOOL CGuidToPtrDict::Add(const GUID& key, FWCELL value) {
    const int index = LowerBound(key);
    const Entry* entry = EntryAt(index);
    if (entry && entry->key == key) return FALSE;
    if (!m_raw.InsertGap(index, 1)) return FALSE;
    *EntryAt(index) = Entry{key, value};
    return TRUE;
}

BOOL CGuidToPtrDict::SetAt(const GUID& key, FWCELL value) {
    const int index = LowerBound(key);
    Entry* entry = EntryAt(index);
    if (entry && entry->key == key) {
        entry->value = value;
        return TRUE;
    }
    if (!m_raw.InsertGap(index, 1)) return FALSE;
    *EntryAt(index) = Entry{key, value};
    return TRUE;
}

const GUID& CGuidToPtrDict::GetKeyAt(int index) const {
    const Entry* entry = EntryAt(index);
    return entry ? entry->key : GUID_NULL;
}

FWCELL CGuidToPtrDict::GetValueAt(int index) const {
    const Entry* entry = EntryAt(index);
    return entry ? entry->value : 0;
}
