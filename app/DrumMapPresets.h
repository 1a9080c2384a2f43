// The drum-map presets of the user's drum-map folder, as the manager and the output menus list
// them. Each entry keeps its own file: the shown name is the file's name with its first letter
// made upper case and cut before the first "." after it, so two files may show the same name and
// a name need not be the file's.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CDrumMapPresets {
public:
    virtual ~CDrumMapPresets() = default;

    // The list made again from the user's drum-map folder (empty without one).
    void Scan();
    // The same from a folder given by the caller.
    void ScanFolder(const CString& folder);
    void Clear();
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // FALSE, and the output untouched, past the list.
    BOOL GetName(int index, CString& out) const;
    BOOL GetPath(int index, CString& out) const;
    // The first entry showing exactly this name, -1 when none does.
    int Find(const CString& name) const;

    // The shown name of a file name.
    static CString DisplayName(const CString& fileName);

private:
    struct Entry {
        CString name;
        CString path;
    };
    std::vector<Entry> m_entries;
};

// The program's one list.
CDrumMapPresets& TheDrumMapPresets();
