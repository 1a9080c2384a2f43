#include "ui/framework/shell/ShellFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win/Path.h"
#include "platform/win/Text.h"

namespace {

std::u16string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? Utf8ToUtf16(value) : std::u16string();
}

std::u16string Trimmed(std::u16string path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    return path;
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() || folder.back() == u'/' ? folder + name : folder + u"/" + name;
}

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
    const int order = _wcsicmp(a.c_str(), b.c_str());
    return order ? order < 0 : a < b;
}

}  // namespace

ShellPlaces GetUserShellPlaces() {
    ShellPlaces places;
    places.home = EnvPath("HOME");
    places.documents = EnvPath("XDG_DOCUMENTS_DIR");
    if (places.documents.empty() && !places.home.empty() && CShellFolders::IsFolder(Join(places.home, u"Documents")))
        places.documents = Join(places.home, u"Documents");
    return places;
}

CShellFolders::CShellFolders(ShellPlaces places) {
    for (const std::u16string& raw : {places.home, places.documents, places.root}) {
        const std::u16string path = Trimmed(raw);
        ShellItem item;
        item.name = PathFindFileNameW(path.c_str());  // "/" names itself
        item.path = path;
        // An empty name would stand for every path; a repeated place would show twice.
        if (path.empty() || item.name.empty() || !IsFolder(path)) continue;
        if (std::any_of(m_desktop.begin(), m_desktop.end(), [&](const ShellItem& i) { return i.path == path; })) continue;
        item.folder = true;
        item.hasSubfolders = HasSubfolder(path);
        m_desktop.push_back(item);
    }
}

bool CShellFolders::IsFolder(const std::u16string& path) {
    struct stat st;
    return !path.empty() && stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CShellFolders::HasSubfolder(const std::u16string& path) {
    const std::string folder = Utf16ToUtf8(path);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        found = stat((folder + (folder.back() == '/' ? "" : "/") + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    closedir(dir);
    return found;
}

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

bool CShellFolders::SplitBelow(const std::u16string& base, const std::u16string& path, std::vector<std::u16string>& parts) {
    parts.clear();
    const std::u16string b = Trimmed(base), p = Trimmed(path);
    if (b.empty() || p.compare(0, b.size(), b) != 0) return false;
    if (p.size() > b.size() && b != u"/" && p[b.size()] != u'/') return false;
    size_t at = b.size();
    while (at < p.size()) {
        while (at < p.size() && p[at] == u'/') ++at;
        const size_t end = std::min(p.find(u'/', at), p.size());
        if (end > at) parts.push_back(p.substr(at, end - at));
        at = end;
    }
    return true;
}
