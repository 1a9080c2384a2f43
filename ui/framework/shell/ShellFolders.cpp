/*
 * Reads folders on disk through the shell namespace and turns what it finds into plain ShellItem
 * records. Constructing CShellFolders sets the shell's desktop places and then reads the desktop
 * back into a list that stays as it is from then on. Enumerate is static and works without that
 * list: at each call it starts from the desktop folder, binds to the requested folder and hands
 * back its entries by value, so callers hold no shell object afterwards.
 */
#include "ui/framework/shell/ShellFolders.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/win/Path.h"
#include "platform/win/Text.h"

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
    // stat follows links, so a link to a folder counts as a folder, and one whose target is gone
    // does not.
    struct stat st;
    return !path.empty() && stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CShellFolders::HasSubfolder(const std::u16string& path) { return ShellFolderHoldsFolder(path.c_str()) != FALSE; }

bool CShellFolders::Enumerate(const std::u16string& folder, bool includeFiles, std::vector<ShellItem>& items) {
    items.clear();
    IMalloc* malloc = nullptr;
    if (FAILED(SHGetMalloc(&malloc)) || !malloc) return false;
    IShellFolder* desktop = nullptr;
    IShellFolder* shellFolder = nullptr;
    LPITEMIDLIST absolute = nullptr;
    // ParseDisplayName takes writable text, so it gets a copy. The chain below stops at the first
    // failure and leaves the later interface pointers null, which the releases at the end test
    // for.
    std::u16string text = folder;
    bool bound = SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop &&
                 SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &absolute, nullptr)) &&
                 absolute &&
                 SUCCEEDED(desktop->BindToObject(absolute, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&shellFolder))) &&
                 shellFolder;
    IEnumIDList* list = nullptr;
    const DWORD flags = SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN | (includeFiles ? SHCONTF_NONFOLDERS : 0);
    bound = bound && SUCCEEDED(shellFolder->EnumObjects(nullptr, flags, &list)) && list;
    // Names and kinds come from the namespace (sorted by name ignoring case); size and time, which
    // it does not give, from the file each item's path names.
    const UINT head = bound ? ILGetSize(absolute) - 2 : 0;
    // bound does not change inside the loop: a failed bind skips it and a break ends it. head
    // leaves out the two-byte terminator of the folder's list, so a folder list of 52 bytes gives
    // 50, and with a child list of 26 bytes the joined absolute list takes 76.
    for (LPITEMIDLIST id = nullptr; bound;) {
        ULONG fetched = 0;
        if (list->Next(1, &id, &fetched) != S_OK || fetched != 1 || !id) break;
        SFGAOF attributes = SFGAO_FOLDER;
        LPCITEMIDLIST asked = id;
        const UINT tail = ILGetSize(id);
        auto* joined = static_cast<BYTE*>(malloc->Alloc(head + tail));
        // An entry whose attributes cannot be read is left out without failing the whole call.
        if (joined && SUCCEEDED(shellFolder->GetAttributesOf(1, &asked, &attributes))) {
            std::memcpy(joined, absolute, head);
            std::memcpy(joined + head, id, tail);
            ShellItem item;
            item.path = ShellPathOfIdList(reinterpret_cast<LPCITEMIDLIST>(joined));
            item.folder = (attributes & SFGAO_FOLDER) != 0;
            struct stat st;
            // Items without a path on disk are never listed; nor what went since it was read.
            if (!item.path.empty() && stat(Utf16ToUtf8(item.path).c_str(), &st) == 0) {
                item.name = PathFindFileNameW(item.path.c_str());
                item.size = item.folder ? 0 : static_cast<long long>(st.st_size);
                item.modified = st.st_mtime;
                items.push_back(std::move(item));
            }
        }
        malloc->Free(joined);
        malloc->Free(id);
    }
    if (list) list->Release();
    if (shellFolder) shellFolder->Release();
    malloc->Free(absolute);
    if (desktop) desktop->Release();
    malloc->Release();
    // Only the tree shows whether a folder opens further; the file list does not read it.
    if (!includeFiles)
        for (ShellItem& item : items)
            if (item.folder) item.hasSubfolders = HasSubfolder(item.path);
    // True means that the folder could be opened for listing; items may still be empty.
    return bound;
}
