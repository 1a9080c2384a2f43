/*
 * Builds a sorted in-memory list of preset files from one folder and answers lookups by index or
 * name from it. Scan finds the user's folder and hands it to ScanFolder, which filters the
 * directory entries and replaces the list. The lookups read only that list, so files added or
 * removed on disk do not show until the next scan, and an index holds only until the list is
 * rebuilt or cleared.
 */
#include "app/DrumMapPresets.h"

#include <algorithm>

#include "app/AppOptions.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "platform/win/File.h"

namespace {
constexpr UINT kPresetExtension = 18388;
// Hidden, system, folder, temporary and compressed entries are no presets.
constexpr DWORD kSkippedAttributes = 0x916;
}  // namespace

CString CDrumMapPresets::DisplayName(const CString& fileName) {
    if (fileName.IsEmpty()) return fileName;
    CString name = fileName;
    // The search starts at 1 so that a leading dot cannot leave an empty name: "kit.v2.map" gives
    // "Kit", ".a.map" gives ".a".
    const int dot = name.Find(u'.', 1);
    if (dot > 0) name = name.Left(dot);
    const CString first = name.Left(1).MakeUpper();
    return first + name.Mid(1);
}

void CDrumMapPresets::Scan() {
    CFenwirthApp* app = GetFenwirthApp();
    ScanFolder(app ? WithSeparator(app->GetUserPathFolder(kDrumMapFolder)) : CString());
}

void CDrumMapPresets::ScanFolder(const CString& given) {
    // Cleared before the early returns, so a scan that finds no folder leaves an empty list, not
    // the previous one.
    m_entries.clear();
    const CString extension = LoadAppText(kPresetExtension);
    if (given.IsEmpty() || extension.IsEmpty()) return;
    const CString folder = WithSeparator(given);
    std::vector<Entry> found;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((folder + u"*" + extension).GetString(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // In a do-while, continue still evaluates the FindNextFileW condition, so a skipped entry
        // moves the search on.
        if (data.dwFileAttributes & kSkippedAttributes) continue;
        const CString file(data.cFileName);
        // The pattern may match longer extensions ("*.map" finds "a.mapx" on some systems).
        if (file.GetLength() <= extension.GetLength() ||
            file.Right(extension.GetLength()).CompareNoCase(extension) != 0)
            continue;
        found.push_back({DisplayName(file), folder + file});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    // Ordinal order, upper case first; equal names both stay, each with its file.
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        const int c = a.name.Compare(b.name);
        return c != 0 ? c < 0 : a.path.Compare(b.path) < 0;
    });
    m_entries = std::move(found);
}

void CDrumMapPresets::Clear() { m_entries.clear(); }

BOOL CDrumMapPresets::GetName(int index, CString& out) const {
    if (index < 0 || index >= GetCount()) return FALSE;
    out = m_entries[size_t(index)].name;
    return TRUE;
}

BOOL CDrumMapPresets::GetPath(int index, CString& out) const {
    if (index < 0 || index >= GetCount()) return FALSE;
    out = m_entries[size_t(index)].path;
    return TRUE;
}

// The comparison is case-sensitive. With "Kit.v2.map" and "kit.map" both shown as "Kit", the first
// is returned, since its path sorts lower.
int CDrumMapPresets::Find(const CString& name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name) return static_cast<int>(i);
    return -1;
}

CDrumMapPresets& TheDrumMapPresets() {
    static CDrumMapPresets presets;
    return presets;
}
