// Sorted dictionary from GUID keys to cells, ordered by the key's 16 bytes as they lie in memory.
#pragma once

#include "foundation/Collection.h"
#include "foundation/RawArray.h"
#include "platform/com/Guid.h"

// Byte-wise order of the 16 bytes in the Windows in-memory layout (Data1 low byte first).
BOOL GuidLess(const GUID& a, const GUID& b);
BOOL GuidGreater(const GUID& a, const GUID& b);

class CGuidToPtrDict : public CCollection {
public:
    struct Entry {
        GUID key;
        FWCELL value;
    };

    CGuidToPtrDict(int growQuantum, int initialSize = 0, BOOL shrink = FALSE);
    ~CGuidToPtrDict() override = default;

    int LowerBound(const GUID& key) const;
    BOOL Lookup(const GUID& key, FWCELL* out) const;
    BOOL Add(const GUID& key, FWCELL value);
    BOOL SetAt(const GUID& key, FWCELL value);
    // FALSE when already empty.
    BOOL RemoveAll() { return m_raw.RemoveRange(0, m_raw.GetCount()); }

    int GetCount() const { return m_raw.GetCount(); }
    BOOL IsEmpty() const { return m_raw.GetCount() == 0; }
    Entry* EntryAt(int index) const { return reinterpret_cast<Entry*>(m_raw.GetElement(index)); }
    // Key at index, or GUID_NULL outside the dictionary.
    const GUID& GetKeyAt(int index) const;
    FWCELL GetValueAt(int index) const;

private:
    CRawArray m_raw;
};
