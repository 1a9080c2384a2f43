/*
 * Presents the disk as a shell namespace: a desktop holding up to three places (home, documents
 * and root), with the real folders and files below them. Item lists carry tagged items of a kind
 * and a text; MakeList writes them, ReadList checks them, and PathBelow turns them into a path,
 * from which attributes, names and child folders are worked out with fresh disk queries. An
 * absolute list starts with a place item, while a folder object takes lists relative to its own
 * path. The configured places are shared under a mutex and come from the environment on first use
 * unless set before.
 */
#include "platform/user/ShellNamespace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Errors.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

DEFINE_GUID_VALUE(IID_IShellFolder, 0x000214E6, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_IEnumIDList, 0x000214F2, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

namespace {

// Marks an item as one of this layout, so that ReadItem can turn away lists built elsewhere.
const BYTE kTag[4] = {'T', 'L', 'V', 'N'};
// The text follows these 8 bytes without a terminator. An entry named "ab" has a count of 8 + 2 *
// 2 = 12: the bytes 0C 00, the tag, 'E', 0, then 61 00 62 00.
const size_t kHeader = 2 + 4 + 2;  // count, tag, kind and a zero byte
const BYTE kPlace = 'P', kEntry = 'E';
const std::u16string kDocumentsClsid = TALVO_MYDOCUMENTS_CLSID_PATH;

// Puts the low byte first and reads byte by byte, so an item may start at any address.
WORD CountAt(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// One item of our layout: its kind and text; false for anything else.
bool ReadItem(const BYTE* p, BYTE* kind, std::u16string* text) {
    // The count is tested before the tag and kind are read, which keeps those reads inside the
    // item. An odd number of text bytes is refused, as it cannot be whole UTF-16 units.
    const WORD cb = CountAt(p);
    if (cb < kHeader || (cb - kHeader) % 2 || std::memcmp(p + 2, kTag, 4) != 0) return false;
    if (p[6] != kPlace && p[6] != kEntry) return false;
    *kind = p[6];
    text->clear();
    for (size_t i = kHeader; i + 1 < cb; i += 2) text->push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return true;
}

// The items of a list, each as its kind and text; false when one is not of our layout.
bool ReadList(LPCITEMIDLIST ids, std::vector<std::pair<BYTE, std::u16string>>* items) {
    items->clear();
    // A null list reads like one holding just the terminator: no items, which means the folder
    // itself.
    if (!ids) return true;
    const BYTE* p = reinterpret_cast<const BYTE*>(ids);
    // A zero count ends the list, and nothing else tells its length, so callers must pass a
    // terminated one. ReadItem refuses counts below the header size before the step is taken, so
    // each step moves forward by at least 8 bytes.
    for (size_t at = 0; CountAt(p + at); at += CountAt(p + at)) {
        std::pair<BYTE, std::u16string> item;
        if (!ReadItem(p + at, &item.first, &item.second)) return false;
        items->push_back(std::move(item));
    }
    return true;
}

LPITEMIDLIST MakeList(const std::vector<std::pair<BYTE, std::u16string>>& items) {
    // Starts at 2 for the closing zero count; a list without items is just those two bytes and
    // stands for the desktop when absolute.
    size_t total = 2;
    for (const auto& item : items) {
        const size_t cb = kHeader + item.second.size() * 2;
        // The count field has 16 bits, so a text can have at most 32763 units (8 + 2 * 32763 =
        // 65534). A longer one gives null, just as a failed allocation does.
        if (cb > 0xFFFF) return nullptr;
        total += cb;
    }
    // The block passes to the caller, who frees it with CoTaskMemFree.
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!p) return nullptr;
    size_t at = 0;
    for (const auto& item : items) {
        const size_t cb = kHeader + item.second.size() * 2;
        p[at] = static_cast<BYTE>(cb & 0xFF);
        p[at + 1] = static_cast<BYTE>(cb >> 8);
        std::memcpy(p + at + 2, kTag, 4);
        p[at + 6] = item.first;
        p[at + 7] = 0;
        for (size_t i = 0; i < item.second.size(); ++i) {
            p[at + kHeader + 2 * i] = static_cast<BYTE>(item.second[i] & 0xFF);
            p[at + kHeader + 2 * i + 1] = static_cast<BYTE>(item.second[i] >> 8);
        }
        at += cb;
    }
    p[at] = p[at + 1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(p);
}

// Drops trailing slashes but keeps a lone one, so "/home/a//" becomes "/home/a" and the root stays
// "/". Places are compared as text and depend on this form.
std::u16string Trimmed(std::u16string path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    return path;
}

// Adds no second slash after the root: "/" and "etc" give "/etc".
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() || folder.back() == u'/' ? folder + name : folder + u"/" + name;
}

// stat follows links, so a link to a folder counts as a folder and a dangling link counts as
// missing.
bool StatPath(const std::u16string& path, struct stat* st) {
    return !path.empty() && stat(Utf16ToUtf8(path).c_str(), st) == 0;
}

bool IsFolderOnDisk(const std::u16string& path) {
    struct stat st;
    return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// An unset variable and one set to nothing both give an empty text.
std::u16string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? Utf8ToUtf16(value) : std::u16string();
}

// ---- The desktop's places ----

struct Place {
    // Absolute and without a trailing slash, except for the root itself; also serves as the text
    // of the place's item.
    std::u16string path;
    // Marks the place that is addressed by the documents' class path as well as by its path on
    // disk.
    bool documents = false;
};

std::mutex g_placesLock;
// Keeps the environment from being read again, and from replacing places that were set explicitly.
bool g_placesSet = false;
ShellDesktopPlaces g_places;

// Rebuilds the list at each call from a copy of the shared state, so the disk checks run without
// the lock, and a place whose folder has gone drops out.
std::vector<Place> Places() {
    ShellDesktopPlaces from;
    {
        std::lock_guard<std::mutex> held(g_placesLock);
        if (!g_placesSet) {
            // Runs with the lock held, so ShellPlacesFromEnvironment must not call Places or take
            // the lock itself: std::mutex cannot be locked twice by one thread.
            g_places = ShellPlacesFromEnvironment();
            g_placesSet = true;
        }
        from = g_places;
    }
    std::vector<Place> places;
    // This order is the order on the desktop, and index 1 is what sets the documents flag below.
    const std::u16string raw[3] = {from.home, from.documents, from.root};
    for (int i = 0; i < 3; ++i) {
        Place place{Trimmed(raw[i]), i == 1};
        if (place.path.empty() || place.path[0] != u'/' || !IsFolderOnDisk(place.path)) continue;
        // Two settings may name the same folder; the earlier one stays, so a path stands for one
        // place.
        if (std::any_of(places.begin(), places.end(), [&](const Place& p) { return p.path == place.path; })) continue;
        places.push_back(place);
    }
    return places;
}

// The result points into the caller's vector and is good only as long as that vector lives and is
// not changed.
const Place* FindPlace(const std::vector<Place>& places, const std::u16string& path) {
    for (const Place& place : places)
        if (place.path == path) return &place;
    return nullptr;
}

std::u16string PlaceName(const std::u16string& path) { return PathFindFileNameW(path.c_str()); }

// The path on disk of a list relative to the folder at base (empty: the desktop). A place item
// stands only first below the desktop and must still be a place.
bool PathBelow(const std::u16string& base, LPCITEMIDLIST ids, std::u16string* path) {
    std::vector<std::pair<BYTE, std::u16string>> items;
    if (!ReadList(ids, &items)) return false;
    // Without items the result is the base itself. Otherwise "/home/a" as a place followed by the
    // entry "docs" gives "/home/a/docs".
    std::u16string at = base;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.first == kPlace) {
            // The place is looked up again because a list can outlive the setting or the folder it
            // was made from.
            if (i || !base.empty() || !FindPlace(Places(), item.second)) return false;
            at = item.second;
        } else {
            // An entry needs a folder to stand in, and its text must be a single name. A slash or
            // ".." would let a list lead out of the folder it is relative to.
            if (at.empty() || item.second.empty() || item.second.find(u'/') != std::u16string::npos ||
                item.second == u"." || item.second == u"..")
                return false;
            at = Join(at, item.second);
        }
    }
    *path = at;
    // The output is written on success alone; a refused list leaves it as it was.
    return true;
}

SFGAOF AttributesOf(const std::u16string& path, SFGAOF asked) {
    struct stat st;
    // The desktop has no path to query, so its attributes are fixed.
    if (path.empty()) return asked & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR);
    if (!StatPath(path, &st)) return 0;
    SFGAOF has = SFGAO_FILESYSTEM | SFGAO_CANCOPY;
    if (S_ISDIR(st.st_mode)) {
        has |= SFGAO_FOLDER;
        // Every folder here is on disk, so it is an ancestor of file-system folders exactly when
        // it holds one.
        if ((asked & (SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR)) && ShellFolderHoldsFolder(path.c_str()))
            has |= SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    } else {
        has |= SFGAO_STREAM;
    }
    const std::u16string name = PlaceName(path);
    // Uses the same sign as EnumObjects: a leading dot means hidden.
    if (!name.empty() && name[0] == u'.') has |= SFGAO_HIDDEN;
    return has & asked;
}

// The text is a fresh block that the receiver must free; StrRetToBufW does so when it converts the
// result. The size counts the terminating zero, which is copied along.
HRESULT WideResult(const std::u16string& text, STRRET* out) {
    out->uType = STRRET_WSTR;
    out->pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!out->pOleStr) return E_OUTOFMEMORY;
    std::memcpy(out->pOleStr, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

// Splits at slashes (and backslashes after the documents' class path, whose paths use them).
std::vector<std::u16string> Components(const std::u16string& path, bool backslashes) {
    // Empty parts are dropped, so leading, doubled and trailing separators do not matter:
    // "//a//b/" gives "a" and "b".
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'/' || (backslashes && c == u'\\')) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Walks a snapshot taken by EnumObjects, so changes on disk during the walk are not seen. Each
// element holds the items of one list, and the list itself is built only when Next hands it out.
class CIdListEnum : public ComObject<IEnumIDList, IID_IEnumIDList> {
public:
    explicit CIdListEnum(std::vector<std::vector<std::pair<BYTE, std::u16string>>> items) : m_items(std::move(items)) {}

    STDMETHODIMP Next(ULONG count, LPITEMIDLIST* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG done = 0;
        while (done < count && m_at < m_items.size()) {
            // Each list handed out belongs to the caller. The position moves only after the list
            // is made, so m_at names the next element not yet delivered.
            out[done] = MakeList(m_items[m_at]);
            if (!out[done]) break;
            ++done;
            ++m_at;
        }
        if (fetched) *fetched = done;
        // S_OK means the full number was delivered. With three elements, Next(2) gives two and
        // S_OK, and a second Next(2) gives one and S_FALSE.
        return done == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        m_at = std::min(m_items.size(), m_at + count);
        return m_at < m_items.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_at = 0;
        return S_OK;
    }
    // The copy starts at the same position and then moves on its own.
    STDMETHODIMP Clone(IEnumIDList** copy) override {
        if (!copy) return E_POINTER;
        auto* made = new (std::nothrow) CIdListEnum(m_items);
        if (!made) return E_OUTOFMEMORY;
        made->m_at = m_at;
        *copy = made;
        return S_OK;
    }

private:
    std::vector<std::vector<std::pair<BYTE, std::u16string>>> m_items;
    size_t m_at = 0;
};

// Serves both the desktop and folders on disk, told apart by whether m_path is empty: the
// desktop's children are places, and a folder's children are entries. It keeps just the path and
// no open handle, so each call sees the disk as it is then.
class CShellFolderOnDisk : public ComObject<IShellFolder, IID_IShellFolder> {
public:
    explicit CShellFolderOnDisk(std::u16string path) : m_path(std::move(path)) {}

    // First settles the starting folder, a place on the desktop or this folder elsewhere, then
    // walks the remaining parts and checks each on disk. With "/home/a" as a place,
    // "/home/a/docs/x" becomes the place "/home/a" and the entries "docs" and "x".
    STDMETHODIMP ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten, LPITEMIDLIST* ids,
                                  ULONG* attributes) override {
        if (!ids) return E_POINTER;
        *ids = nullptr;
        if (!name) return E_INVALIDARG;
        const std::u16string text = name;
        std::vector<std::pair<BYTE, std::u16string>> items;
        std::u16string at = m_path;
        std::vector<std::u16string> rest;
        if (m_path.empty()) {
            const std::vector<Place> places = Places();
            // The class path must be followed by a separator or by nothing, so that a longer name
            // with the same beginning is not taken for it.
            const bool byClass = text.compare(0, kDocumentsClsid.size(), kDocumentsClsid) == 0 &&
                                 (text.size() == kDocumentsClsid.size() || text[kDocumentsClsid.size()] == u'\\' ||
                                  text[kDocumentsClsid.size()] == u'/');
            const Place* best = nullptr;
            if (byClass) {
                for (const Place& p : places)
                    if (p.documents) best = &p;
                if (!best) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                rest = Components(text.substr(kDocumentsClsid.size()), true);
            } else {
                // The desktop has no folder of its own on disk to which a relative path could be
                // joined.
                if (text.empty() || text[0] != u'/') return E_INVALIDARG;
                const std::u16string full = Trimmed(text);
                // The place that holds the path most closely.
                for (const Place& p : places) {
                    // The character after the place's path must be a slash, or "/home/a" would
                    // also claim "/home/ab". The root is let through separately, since its own
                    // slash is already the separator.
                    const bool holds = full == p.path || (full.compare(0, p.path.size(), p.path) == 0 &&
                                                          (p.path == u"/" || full[p.path.size()] == u'/'));
                    // The longest path wins: with "/" and "/home/a" both places, "/home/a/x" goes
                    // below "/home/a".
                    if (holds && (!best || p.path.size() > best->path.size())) best = &p;
                }
                if (!best) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                // For "/home/a/x" below "/home/a" the remainder is "/x", which gives the one part
                // "x".
                rest = Components(full.substr(best->path.size()), false);
            }
            items.push_back({kPlace, best->path});
            at = best->path;
        } else {
            rest = Components(text, false);
        }
        for (const std::u16string& part : rest) {
            // PathBelow refuses these names too, so a list made here can be read back.
            if (part == u"." || part == u"..") return E_INVALIDARG;
            at = Join(at, part);
            struct stat st;
            if (!StatPath(at, &st)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            items.push_back({kEntry, part});
        }
        *ids = MakeList(items);
        if (!*ids) return E_OUTOFMEMORY;
        // Parsing succeeds for the whole text or not at all, so the count is its full length.
        if (eaten) *eaten = static_cast<ULONG>(text.size());
        // The value goes both ways: the caller's bits say what is asked, and those that hold come
        // back.
        if (attributes) *attributes = AttributesOf(at, *attributes);
        return S_OK;
    }

    STDMETHODIMP EnumObjects(HWND, DWORD flags, IEnumIDList** list) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        std::vector<std::vector<std::pair<BYTE, std::u16string>>> found;
        if (m_path.empty()) {
            // Places are folders, so a request for files alone gives an empty enumeration, not an
            // error.
            if (flags & SHCONTF_FOLDERS)
                for (const Place& place : Places()) found.push_back({{kPlace, place.path}});
        } else {
            DIR* dir = opendir(Utf16ToUtf8(m_path).c_str());
            if (!dir) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
            std::vector<std::u16string> names;
            while (const dirent* entry = readdir(dir)) {
                const std::string raw = entry->d_name;
                if (raw == "." || raw == "..") continue;
                if (raw[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
                const std::u16string name = Utf8ToUtf16(raw);
                struct stat st;
                if (!StatPath(Join(m_path, name), &st)) continue;  // a dangling link
                const bool folder = S_ISDIR(st.st_mode);
                // Folders and other entries are asked for by separate flags, and an entry is kept
                // only if the flag for its kind is set.
                if (folder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS)) continue;
                names.push_back(name);
            }
            closedir(dir);
            // Sorts without regard to case, then by code units, so names that differ in case
            // alone, such as "a" and "A", still have a fixed order whatever order readdir gives.
            std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
                const int order = _wcsicmp(a.c_str(), b.c_str());
                return order ? order < 0 : a < b;
            });
            for (const std::u16string& name : names) found.push_back({{kEntry, name}});
        }
        auto* made = new (std::nothrow) CIdListEnum(std::move(found));
        if (!made) return E_OUTOFMEMORY;
        *list = made;
        return S_OK;
    }

    STDMETHODIMP BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // One pointer serves both interfaces, because IShellFolder derives from IUnknown.
        if (riid != IID_IShellFolder && riid != IID_IUnknown) return E_NOINTERFACE;
        std::u16string path;
        // A list without items would name this folder itself and is refused here, though PathBelow
        // accepts it.
        if (!ids || !CountAt(reinterpret_cast<const BYTE*>(ids)) || !PathBelow(m_path, ids, &path)) return E_INVALIDARG;
        if (!IsFolderOnDisk(path)) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
        auto* made = new (std::nothrow) CShellFolderOnDisk(path);
        if (!made) return E_OUTOFMEMORY;
        *object = static_cast<IShellFolder*>(made);
        return S_OK;
    }

    STDMETHODIMP BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }

    STDMETHODIMP CompareIDs(LPARAM column, LPCITEMIDLIST a, LPCITEMIDLIST b) override {
        // The low word selects a column, and the name, column 0, is the one there is.
        if ((column & 0xFFFF) != 0) return E_INVALIDARG;
        std::vector<std::pair<BYTE, std::u16string>> x, y;
        if (!ReadList(a, &x) || !ReadList(b, &y)) return E_INVALIDARG;
        short order = 0;
        // The first pair of items that differs decides. Text is compared without case, then
        // exactly, then by kind, so items come out equal only when both text and kind match.
        for (size_t i = 0; i < std::min(x.size(), y.size()) && !order; ++i) {
            int c = _wcsicmp(x[i].second.c_str(), y[i].second.c_str());
            if (!c) c = x[i].second.compare(y[i].second);
            if (!c) c = int(x[i].first) - int(y[i].first);
            order = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        // When one list is the beginning of the other, the shorter one, the ancestor, comes first.
        if (!order && x.size() != y.size()) order = x.size() < y.size() ? -1 : 1;
        // The order travels in the low 16 bits of a success code: -1 becomes 0x0000FFFF, which the
        // caller reads back as a short. Without the unsigned step the sign would spread and turn
        // it into a failing HRESULT.
        return static_cast<HRESULT>(static_cast<unsigned short>(order));
    }

    STDMETHODIMP CreateViewObject(HWND, REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }

    // Narrows the asked bits down to those that hold for each of the items. With no items they
    // come back unchanged, and on a refused list the caller's value is left alone.
    STDMETHODIMP GetAttributesOf(UINT count, LPCITEMIDLIST* items, SFGAOF* attributes) override {
        if (!attributes || (count && !items)) return E_POINTER;
        SFGAOF result = *attributes;
        for (UINT i = 0; i < count; ++i) {
            std::u16string path;
            if (!PathBelow(m_path, items[i], &path)) return E_INVALIDARG;
            // Passing the bits still in question lets AttributesOf skip its folder scan once an
            // earlier item has ruled out the subfolder bits.
            result &= AttributesOf(path, result);
        }
        *attributes = result;
        return S_OK;
    }

    STDMETHODIMP GetUIObjectOf(HWND, UINT, LPCITEMIDLIST*, REFIID, UINT*, void** object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }

    STDMETHODIMP GetDisplayNameOf(LPCITEMIDLIST ids, DWORD flags, STRRET* name) override {
        if (!name) return E_POINTER;
        std::vector<std::pair<BYTE, std::u16string>> items;
        std::u16string path;
        if (!ReadList(ids, &items) || !PathBelow(m_path, ids, &path)) return E_INVALIDARG;
        // No items on the desktop means the desktop itself, which has a display name but no path,
        // hence the empty parsing name.
        if (items.empty() && m_path.empty()) return WideResult(flags & SHGDN_FORPARSING ? u"" : u"Desktop", name);
        // Holds for the documents place standing alone on the desktop; an entry below it is named
        // by its path on disk.
        const bool documents = m_path.empty() && items.size() == 1 && items[0].first == kPlace && [&] {
            // The vector is kept in a local because the pointer found next leads into it.
            const std::vector<Place> places = Places();
            const Place* p = FindPlace(places, items[0].second);
            return p && p->documents;
        }();
        // ParseDisplayName on the desktop takes the class path back and arrives at the same place.
        if (flags & SHGDN_FORPARSING) return WideResult(documents ? kDocumentsClsid : path, name);
        return WideResult(items.empty() ? PlaceName(m_path) : PlaceName(path), name);
    }

    STDMETHODIMP SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST* out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    std::u16string m_path;  // empty for the desktop
};

// Built on the first call and shared by later ones; the initialisation of a local static runs once
// even when threads race for it. Callers get the shared handle, so they must not destroy it.
HIMAGELIST SystemSmallIcons() {
    static HIMAGELIST s_list = [] {
        HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 3, 0);
        if (!list) return list;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = 48;
        // A negative height puts the top row first, so y counts downwards and a pixel lies at y *
        // 48 + x.
        info.bmiHeader.biHeight = -16;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!strip || !bits) {
            ImageList_Destroy(list);
            return HIMAGELIST(nullptr);
        }
        // A closed folder, an open one (its lid lifted) and a sheet of paper, on white.
        auto* px = static_cast<uint32_t*>(bits);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x) {
                // Splits the column of the 48-wide strip into a picture and a column within it: x
                // = 20 is column 4 of picture 1, the open folder.
                const int icon = x / 16, u = x % 16;
                uint32_t c = 0xFFFFFF;
                if (icon < 2) {
                    const bool tab = y >= 3 && y < 5 && u >= 1 && u < 7;
                    const bool body = y >= 5 && y < 14 && u >= 1 && u < 15;
                    // The left edge slants by one column for three rows: it is at column 3 in row
                    // 13 and at column 5 in row 7. The lid is painted after the body, which it
                    // partly covers.
                    const bool lid = icon == 1 && y >= 7 && y < 14 && u >= 3 + (13 - y) / 3 && u < 16;
                    if (tab || body) c = 0xE0B040;
                    if (lid) c = 0xF8D870;
                } else if (y >= 1 && y < 15 && u >= 3 && u < 13) {
                    c = (y == 1 || y == 14 || u == 3 || u == 12) ? 0x606060 : 0xF8F8F8;
                }
                px[y * 48 + x] = c;
            }
        ImageList_Add(list, strip, nullptr);
        // The image list holds its own copy of the pixels by now, so the strip can go.
        DeleteObject(strip);
        return list;
    }();
    return s_list;
}

}  // namespace

// Stops at the first subfolder, so the cost is highest for a folder that has none. Hidden
// subfolders and links to folders count; a null or empty path, or a folder that cannot be opened,
// gives FALSE.
BOOL ShellFolderHoldsFolder(LPCWSTR path) {
    const std::string folder = path ? Utf16ToUtf8(path) : std::string();
    if (folder.empty()) return FALSE;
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
    return found ? TRUE : FALSE;
}

// Collects paths without deciding whether they can be places; Places does the trimming and
// checking.
ShellDesktopPlaces ShellPlacesFromEnvironment() {
    ShellDesktopPlaces places;
    places.home = EnvPath("HOME");
    places.documents = EnvPath("XDG_DOCUMENTS_DIR");
    // The usual folder below home is a fallback for an unset variable, taken only if it exists.
    if (places.documents.empty() && !places.home.empty() && IsFolderOnDisk(Join(places.home, u"Documents")))
        places.documents = Join(places.home, u"Documents");
    return places;
}

std::vector<std::u16string> ShellDesktopPlacePaths() {
    std::vector<std::u16string> paths;
    for (const Place& place : Places()) paths.push_back(place.path);
    return paths;
}

// Sets the flag along with the places, or the first use would replace them with those of the
// environment.
void ShellSetDesktopPlaces(const ShellDesktopPlaces& places) {
    std::lock_guard<std::mutex> held(g_placesLock);
    g_places = places;
    g_placesSet = true;
}

// The empty path is what makes this object the desktop.
HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (!folder) return E_POINTER;
    *folder = new (std::nothrow) CShellFolderOnDisk(std::u16string());
    return *folder ? S_OK : E_OUTOFMEMORY;
}

// Gives an absolute list that the caller frees. The desktop is the empty list; the other known
// folders are the documents place and the root, and they fail with E_FAIL when they are not among
// the current places.
HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* ids) {
    if (!ids) return E_POINTER;
    *ids = nullptr;
    std::vector<std::pair<BYTE, std::u16string>> items;
    if (folder != CSIDL_DESKTOP) {
        const std::vector<Place> places = Places();
        const Place* found = nullptr;
        for (const Place& p : places)
            if ((folder == CSIDL_PERSONAL && p.documents) || (folder == CSIDL_DRIVES && p.path == u"/")) found = &p;
        if (!found) return E_FAIL;
        items.push_back({kPlace, found->path});
    }
    *ids = MakeList(items);
    return *ids ? S_OK : E_OUTOFMEMORY;
}

// The buffer must hold MAX_PATH characters. It is emptied first, so it is a valid string after a
// failure too; the desktop has no path and therefore gives FALSE.
BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL) {
    if (!path) return FALSE;
    path[0] = 0;
    LPITEMIDLIST ids = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &ids))) return FALSE;
    const std::u16string found = folder == CSIDL_DESKTOP ? std::u16string() : ShellPathOfIdList(ids);
    CoTaskMemFree(ids);
    // A path of exactly MAX_PATH characters is refused as well, since the terminating zero needs
    // room.
    if (found.empty() || found.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, found.c_str(), (found.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// An empty result can mean a null or unreadable list, or the desktop itself.
std::u16string ShellPathOfIdList(PCIDLIST_ABSOLUTE ids) {
    std::u16string path;
    return ids && PathBelow(std::u16string(), ids, &path) ? path : std::u16string();
}

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT size, UINT flags) {
    if (info && size < sizeof(SHFILEINFOW)) return 0;
    std::u16string where;
    bool desktop = false;
    // With this flag the path argument is really an absolute item list and must not be read as
    // text.
    if (flags & SHGFI_PIDL) {
        std::vector<std::pair<BYTE, std::u16string>> items;
        const auto* ids = reinterpret_cast<LPCITEMIDLIST>(path);
        if (!ids || !ReadList(ids, &items) || !PathBelow(std::u16string(), ids, &where)) return 0;
        desktop = items.empty();
    } else if (path) {
        where = path;
    }
    struct stat st;
    // The desktop is not queried, so st stays unset for it; the line after this one tests desktop
    // first and then does not read st.
    if (!desktop && !StatPath(where, &st)) return 0;
    const bool folder = desktop || S_ISDIR(st.st_mode);
    if (info) {
        info->hIcon = nullptr;
        info->iIcon = folder ? ((flags & SHGFI_OPENICON) ? TALVO_SHELL_ICON_OPEN_FOLDER : TALVO_SHELL_ICON_FOLDER)
                             : TALVO_SHELL_ICON_FILE;
        info->dwAttributes = 0;
        info->szTypeName[0] = 0;
        const std::u16string name = desktop ? std::u16string(u"Desktop") : PlaceName(where);
        // Cuts the name so that it and its zero fit the MAX_PATH array.
        const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(info->szDisplayName, name.c_str(), n * sizeof(WCHAR));
        info->szDisplayName[n] = 0;
    }
    // With this flag the return value is the shared image list, and iIcon is the index into it;
    // without it a plain 1 means success.
    if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(SystemSmallIcons());
    return 1;
}

// Uses up a STRRET_WSTR result: the text is freed and its pointer cleared, so a second call finds
// no text instead of a freed block.
HRESULT StrRetToBufW(STRRET* from, LPCITEMIDLIST ids, LPWSTR buffer, UINT size) {
    if (!from || !buffer || !size) return E_INVALIDARG;
    std::u16string text;
    switch (from->uType) {
    case STRRET_WSTR:
        if (from->pOleStr) text = from->pOleStr;
        CoTaskMemFree(from->pOleStr);
        from->pOleStr = nullptr;
        break;
    // The offset counts bytes from the start of the list, so the list must be the one the result
    // was given for.
    case STRRET_OFFSET:
        if (!ids) return E_INVALIDARG;
        text = AnsiToUtf16(reinterpret_cast<const char*>(ids) + from->uOffset);
        break;
    case STRRET_CSTR:
        // The array may be full without a terminating zero, so the length is bounded before the
        // text is converted.
        text = AnsiToUtf16(std::string(from->cStr, strnlen(from->cStr, MAX_PATH)).c_str());
        break;
    default:
        return E_INVALIDARG;
    }
    // The size counts characters including the terminating zero, and the check above rules out 0,
    // so size - 1 cannot wrap. Longer text is cut and still succeeds: with size 4, "Desktop"
    // becomes "Des".
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.c_str(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return S_OK;
}
