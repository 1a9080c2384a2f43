#include "ui/framework/shell/ShellFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win/Path.h"
#include "platform/win/Text.h"

namespace {

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() || folder.back() == u'/' ? folder + name : folder + u"/" + name;
}

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
    const int order = _wcsicmp(a.c_str(), b.c_str());
    return order ? order < 0 : a < b;
}

}  // namespace

ShellPlaces GetUserShellPlaces() { return ShellPlacesFromEnvironment(); }

CShellFolders::CShellFolders(ShellPlaces places) {
    ShellSetDesktopPlaces(places);
    // What the desktop holds after its own checks (no empty, missing or repeated place).
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return;
    IEnumIDList* list = nullptr;
    if (SUCCEEDED(desktop->EnumObjects(nullptr, SHCONTF_FOLDERS, &list)) && list) {
        LPITEMIDLIST ids = nullptr;
        ULONG fetched = 0;
        while (list->Next(1, &ids, &fetched) == S_OK && fetched == 1 && ids) {
            ShellItem item;
            item.path = ShellPathOfIdList(ids);
            item.name = PathFindFileNameW(item.path.c_str());  // "/" names itself
            item.folder = true;
            item.hasSubfolders = HasSubfolder(item.path);
            CoTaskMemFree(ids);
            ids = nullptr;
            if (!item.path.empty()) m_desktop.push_back(std::move(item));
        }
        list->Release();
    }
    desktop->Release();
}

bool CShellFolders::IsFolder(const std::u16string& path) {
    struct stat st;
    return !path.empty() && stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CShellFolders::HasSubfolder(const std::u16string& path) { return ShellFolderHoldsFolder(path.c_str()) != FALSE; }

bool CShellFolders::Enumerate(const std::u16string& folder, bool includeFiles, std::vector<ShellItem>& items) {
    items.clear();
    DIR* dir = opendir(Utf16ToUtf8(folder).c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ShellItem item;
        item.name = Utf8ToUtf16(name);
        item.path = Join(folder, item.name);
        struct stat st;
        if (stat(Utf16ToUtf8(item.path).c_str(), &st) != 0) continue;  // a dangling link
        item.folder = S_ISDIR(st.st_mode);
        if (!item.folder && !includeFiles) continue;
        item.size = item.folder ? 0 : static_cast<long long>(st.st_size);
        item.modified = st.st_mtime;
        items.push_back(std::move(item));
    }
    closedir(dir);
    std::sort(items.begin(), items.end(), [](const ShellItem& a, const ShellItem& b) { return LessNoCase(a.name, b.name); });
    // Only the tree shows whether a folder opens further; the file list does not read it.
    if (!includeFiles)
        for (ShellItem& item : items)
            if (item.folder) item.hasSubfolders = HasSubfolder(item.path);
    return true;
}
