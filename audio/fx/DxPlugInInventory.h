// The DirectX audio plug-ins the engine may host, by display name and class id, kept in
// ascending name order without regard to case.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

// What GetInfo and FindByClsid fill; the caller provides it.
struct DxPlugInInfo {
    DWORD word0;      // left as the caller set it
    CLSID clsid;
    char name[128];   // ANSI code page, at most 127 characters, always terminated
    DWORD flags[2];   // both 1
};

class CDxPlugInInventory {
public:
    CDxPlugInInventory() = default;
    virtual ~CDxPlugInInventory() = default;

    // An empty name is replaced by the class id's registry text; names are cut to 127
    // characters; an entry goes before the first whose name is not smaller. The same class id
    // may be added again.
    void Add(REFCLSID clsid, LPCWSTR name);
    int GetCount() const { return int(m_entries.size()); }
    // index below the count.
    void GetInfo(int index, DxPlugInInfo* info) const;
    // The first entry in name order with that class id; FALSE and the record untouched when none.
    BOOL FindByClsid(REFCLSID clsid, DxPlugInInfo* info) const;

private:
    struct Entry {
        CString name;
        CLSID clsid;
    };
    static void Fill(const Entry& entry, DxPlugInInfo* info);

    std::vector<Entry> m_entries;
};
