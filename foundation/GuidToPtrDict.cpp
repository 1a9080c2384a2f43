#include "foundation/GuidToPtrDict.h"

#include <cstring>

static_assert(sizeof(GUID) == 16, "GUIDs compare as their 16 bytes");

BOOL GuidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

BOOL GuidGreater(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) > 0; }

namespace {

bool KeyLess(const GUID& a, const GUID& b) { return GuidLess(a, b) != FALSE; }

}  // namespace

CGuidToPtrDict::CGuidToPtrDict(int growQuantum, int initialSize, BOOL shrink) {
    m_raw.Init(sizeof(Entry), growQuantum, initialSize, shrink);
}

int CGuidToPtrDict::LowerBound(const GUID& key) const { return FWRecordLowerBound<Entry>(m_raw, key, KeyLess); }

BOOL CGuidToPtrDict::Lookup(const GUID& key, FWCELL* out) const {
    const Entry* entry = FWRecordFind<Entry>(m_raw, key, KeyLess);
    if (!entry) return FALSE;
    if (out) *out = entry->value;
    return TRUE;
}

BOOL CGuidToPtrDict::Add(const GUID& key, FWCELL value) { return FWRecordInsert(m_raw, Entry{key, value}, KeyLess, FALSE); }

BOOL CGuidToPtrDict::SetAt(const GUID& key, FWCELL value) { return FWRecordInsert(m_raw, Entry{key, value}, KeyLess, TRUE); }

const GUID& CGuidToPtrDict::GetKeyAt(int index) const {
    const Entry* entry = EntryAt(index);
    return entry ? entry->key : GUID_NULL;
}

FWCELL CGuidToPtrDict::GetValueAt(int index) const {
    const Entry* entry = EntryAt(index);
    return entry ? entry->value : 0;
}
