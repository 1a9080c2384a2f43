/*
 * Builds a tree of shell folders and files on top of item id lists, and finds nodes in it by id
 * list or by path. CShellServices holds what the nodes share: the allocator, the desktop folder,
 * the ids and names of special folders and the translation between display and parsing paths. The
 * root node creates a fresh set of services and passes it down, and each node keeps it alive
 * through its own shared pointer. Enumerating a node binds its folder through its parent's,
 * replaces its children and goes on into them until the depth or the item limit is used up. The
 * find methods walk down the same tree and read a level that has not been opened yet.
 */
#include "ui/framework/shell/ShellTreeNode.h"

#include <cstdio>
#include <cstring>

#include "platform/user/ShellExecute.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"

namespace {

// An item starts with its own size in bytes, low byte first, and that size includes these two
// bytes: 14 00 in hex is an item of 20 bytes. Zero marks the end of the list. Reading byte by byte
// works at odd addresses too, which matters because items follow each other without padding.
WORD CountAt(LPCITEMIDLIST ids) {
    const BYTE* p = reinterpret_cast<const BYTE*>(ids);
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The end of each component of path, in order.
std::vector<size_t> ComponentEnds(const std::u16string& path) {
    // Each end lies after the separator, so a prefix cut there keeps it. "/home/u" gives 1, 6 and
    // 7: "/", "/home/" and the whole path. For "\\srv\share" the leading pair does not count,
    // which gives 6 and 11, so the server name is the first component.
    std::vector<size_t> ends;
    const bool unc = path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i == path.size()) break;
        size_t run = i;
        while (run < path.size() && IsSeparator(path[run])) ++run;
        // In a UNC path a run of two or more separators does not end a component.
        const bool endsHere = !(unc && run - i >= 2);
        i = run;
        if (endsHere) ends.push_back(run);
    }
    // The last component often has no separator after it and is added here; a path that ends in
    // one already has its end.
    if (!path.empty() && (ends.empty() || ends.back() != path.size())) ends.push_back(path.size());
    return ends;
}

}  // namespace

// ---- Item id lists ----

UINT IdListSize(LPCITEMIDLIST ids) {
    // The size includes the two-byte terminator: items of 20 and 30 bytes give 52, an empty list
    // gives 2, and null gives 0. Callers that subtract 2 must therefore rule out null first.
    if (!ids) return 0;
    UINT size = 0;
    for (LPCITEMIDLIST at = ids; CountAt(at); at = IdListNext(at)) size += CountAt(at);
    return size + 2;
}

int IdListCount(LPCITEMIDLIST ids) {
    int n = 0;
    for (LPCITEMIDLIST at = ids; at && CountAt(at); at = IdListNext(at)) ++n;
    return n;
}

// The result points into the same list and is not a copy. After the last item it points at the
// terminator, not null, so loops test the size there; null comes back only when ids is null or
// already at the end.
LPCITEMIDLIST IdListNext(LPCITEMIDLIST ids) {
    if (!ids || !CountAt(ids)) return nullptr;
    return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(ids) + CountAt(ids));
}

// n counts from zero. An index past the last item gives null, never the terminator.
LPCITEMIDLIST IdListItem(LPCITEMIDLIST ids, int n) {
    LPCITEMIDLIST at = ids;
    for (int i = 0; at && CountAt(at) && i < n; ++i) at = IdListNext(at);
    return at && CountAt(at) ? at : nullptr;
}

// Only the first item of each list is compared, byte for byte. Two terminators have size 0 and
// count as equal, so callers that walk lists check for the end themselves.
BOOL IdItemsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b) {
    if (!a || !b) return FALSE;
    const WORD cb = CountAt(a);
    return cb == CountAt(b) && std::memcmp(a, b, cb) == 0;
}

// Whole items are compared, so a prefix cannot end in the middle of one. An empty prefix matches
// any list, and a list matches itself.
BOOL IdListStartsWith(LPCITEMIDLIST ids, LPCITEMIDLIST prefix) {
    if (!ids || !prefix) return FALSE;
    LPCITEMIDLIST a = ids, b = prefix;
    while (CountAt(b)) {
        if (!CountAt(a) || !IdItemsEqual(a, b)) return FALSE;
        a = IdListNext(a);
        b = IdListNext(b);
    }
    return TRUE;
}

// Cuts the path after its first n components, separator included: "/home/u" with n 2 gives
// "/home/". With n of zero or less the prefix is empty and the result TRUE; with n beyond the last
// component the whole path comes back with FALSE.
BOOL GetPathPrefix(LPCWSTR path, std::u16string& out, BOOL& unc, int n) {
    out.clear();
    const std::u16string p = path ? path : u"";
    unc = p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\';
    if (n <= 0) return TRUE;
    const std::vector<size_t> ends = ComponentEnds(p);
    if (static_cast<size_t>(n) > ends.size()) {
        out = p;
        return FALSE;
    }
    out = p.substr(0, ends[n - 1]);
    return TRUE;
}

int CountPathComponents(LPCWSTR path) { return path ? static_cast<int>(ComponentEnds(path).size()) : 0; }

// ---- The services ----

namespace {
std::mutex g_servicesLock;
std::shared_ptr<CShellServices> g_services;
}  // namespace

// Creates the services at first use. A failed start is not stored, so the next call tries again.
std::shared_ptr<CShellServices> CShellServices::Instance() {
    std::lock_guard<std::mutex> held(g_servicesLock);
    if (!g_services) {
        auto made = std::make_shared<CShellServices>();
        if (FAILED(made->Init())) return nullptr;
        g_services = made;
    }
    return g_services;
}

std::shared_ptr<CShellServices> CShellServices::Reinit() {
    // The new services are set up before the lock is taken, and a failure leaves the current
    // instance in place. Nodes made earlier keep the services they were built with, since they
    // hold their own shared pointer.
    auto made = std::make_shared<CShellServices>();
    if (FAILED(made->Init())) return nullptr;
    std::lock_guard<std::mutex> held(g_servicesLock);
    g_services = made;
    return made;
}

// Drops the global reference only; the services live on while a node still holds them.
void CShellServices::FreeInstance() {
    std::lock_guard<std::mutex> held(g_servicesLock);
    g_services.reset();
}

// The id lists go first, because freeing them needs the allocator that is released last.
CShellServices::~CShellServices() {
    FreeIdList(m_desktopIds);
    FreeIdList(m_networkIds);
    FreeIdList(m_myDocumentsIds);
    if (m_desktop) m_desktop->Release();
    if (m_malloc) m_malloc->Release();
}

// Allocator, desktop folder, desktop id list and icon list are required, and without one of them
// Init fails. The rest is optional and stays null or empty. Callers discard an instance that
// failed, and the destructor copes with one that is half set up.
HRESULT CShellServices::Init() {
    if (FAILED(SHGetMalloc(&m_malloc)) || !m_malloc) return E_FAIL;
    m_malloc->AddRef();
    if (FAILED(SHGetDesktopFolder(&m_desktop)) || !m_desktop) return E_FAIL;
    const HRESULT located = SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &m_desktopIds);
    if (located != S_OK || !m_desktopIds) return E_FAIL;
    SHFILEINFOW info{};
    // With SHGFI_PIDL the path argument carries an id list instead of text. The returned handle is
    // the system's shared image list, so the destructor must not destroy it.
    m_smallIcons = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(m_desktopIds), 0, &info,
                                                               sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (!m_smallIcons) return E_FAIL;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &m_networkIds))) m_networkIds = nullptr;
    std::u16string documents = CShellTreeNode::kMyDocumentsClsidPath;
    if (FAILED(m_desktop->ParseDisplayName(nullptr, nullptr, &documents[0], nullptr, &m_myDocumentsIds, nullptr)))
        m_myDocumentsIds = nullptr;
    WCHAR path[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE)) m_myDocumentsPath = path;
    // The names the path translation works with.
    STRRET name{};
    if (SUCCEEDED(m_desktop->GetDisplayNameOf(m_desktopIds, SHGDN_INFOLDER, &name)))
        m_desktopName = StrRetToString(name, m_desktopIds);
    struct {
        int csidl;
        Special* into;
    } specials[] = {{CSIDL_DRIVES, &m_drives}, {CSIDL_PERSONAL, &m_documents}, {CSIDL_NETWORK, &m_network}};
    // A place that cannot be located is skipped and its names stay empty, which ReplacePrefix
    // takes as nothing to replace.
    for (auto& s : specials) {
        LPITEMIDLIST ids = nullptr;
        if (FAILED(SHGetSpecialFolderLocation(nullptr, s.csidl, &ids)) || !ids) continue;
        if (SUCCEEDED(m_desktop->GetDisplayNameOf(ids, SHGDN_INFOLDER, &name))) s.into->inFolder = StrRetToString(name, ids);
        if (SUCCEEDED(m_desktop->GetDisplayNameOf(ids, SHGDN_FORPARSING, &name))) s.into->parsing = StrRetToString(name, ids);
        FreeIdList(ids);
    }
    return S_OK;
}

std::u16string CShellServices::GetSpecialFolderName(int csidl) const {
    switch (csidl) {
    case CSIDL_DESKTOP:
        return m_desktopName;
    case CSIDL_DRIVES:
        return m_drives.inFolder;
    case CSIDL_PERSONAL:
        return m_documents.inFolder;
    case CSIDL_NETWORK:
        return m_network.inFolder;
    default:
        return std::u16string();
    }
}

// Replaces from at the start of path only where it ends a component. With from "Docs" and to "X",
// "Docs/a" becomes "X/a" while "Docs2" stays as it is. Case matters.
std::u16string CShellServices::ReplacePrefix(const std::u16string& path, const std::u16string& from,
                                             const std::u16string& to) {
    // An empty name would put the replacement in front of every path.
    if (from.empty() || path.compare(0, from.size(), from) != 0) return path;
    // A from that itself ends in a separator, such as "/", already ends a component, so any
    // character may follow it.
    if (path.size() > from.size() && !IsSeparator(path[from.size()]) && !IsSeparator(from.back())) return path;
    return to + path.substr(from.size());
}

// Each replacement works on the result of the one before. ToDisplayPath swaps the two names of
// each place and keeps the same order.
std::u16string CShellServices::ToParsingPath(const std::u16string& path) const {
    std::u16string p = ReplacePrefix(path, m_drives.inFolder, m_drives.parsing);
    p = ReplacePrefix(p, m_documents.inFolder, CShellTreeNode::kMyDocumentsClsidPath);
    return ReplacePrefix(p, m_network.inFolder, m_network.parsing);
}

std::u16string CShellServices::ToDisplayPath(const std::u16string& path) const {
    std::u16string p = ReplacePrefix(path, m_drives.parsing, m_drives.inFolder);
    p = ReplacePrefix(p, CShellTreeNode::kMyDocumentsClsidPath, m_documents.inFolder);
    return ReplacePrefix(p, m_network.parsing, m_network.inFolder);
}

LPITEMIDLIST CShellServices::PathToIdList(LPCWSTR path, ULONG* attributes) const {
    if (!path || !m_desktop) return nullptr;
    // The desktop's own name is not a path below the desktop, so it is answered with a copy of the
    // stored list. The caller therefore owns the result in either case and frees it with
    // FreeIdList.
    if (!m_desktopName.empty() && m_desktopName == path) return CopyIdList(m_desktopIds);
    std::u16string parsing = ToParsingPath(path);
    if (parsing.size() > MAX_PATH) parsing.resize(MAX_PATH);
    LPITEMIDLIST ids = nullptr;
    if (FAILED(m_desktop->ParseDisplayName(nullptr, nullptr, &parsing[0], nullptr, &ids, attributes))) return nullptr;
    return ids;
}

BOOL CShellServices::IsFolderPath(LPCWSTR path) const {
    // The attributes go in as the bits to ask about and come back as the ones that hold. A
    // browsable item is not taken for a folder even when it has the folder bit.
    ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_BROWSABLE;
    LPITEMIDLIST ids = PathToIdList(path, &attributes);
    if (!ids) return FALSE;
    FreeIdList(ids);
    return (attributes & (SFGAO_HASSUBFOLDER | SFGAO_FOLDER)) && !(attributes & SFGAO_BROWSABLE);
}

LPITEMIDLIST CShellServices::AllocIdList(UINT size) const {
    return m_malloc ? static_cast<LPITEMIDLIST>(m_malloc->Alloc(size)) : nullptr;
}

BOOL CShellServices::FreeIdList(LPITEMIDLIST ids) const {
    if (!ids) return TRUE;
    if (!m_malloc) return FALSE;
    m_malloc->Free(ids);
    return TRUE;
}

// Null is copied as an empty list of two zero bytes, so a null result means that memory ran out.
LPITEMIDLIST CShellServices::CopyIdList(LPCITEMIDLIST ids) const {
    const UINT size = ids ? IdListSize(ids) : 2;
    LPITEMIDLIST copy = AllocIdList(size);
    if (!copy) return nullptr;
    if (ids) std::memcpy(copy, ids, size);
    else std::memset(copy, 0, 2);
    return copy;
}

// Makes a complete list of one item: from items of 20 and 30 bytes it takes the first 20 and adds
// a terminator, 22 bytes in all.
LPITEMIDLIST CShellServices::CopyFirstItem(LPCITEMIDLIST ids) const {
    const WORD cb = ids ? CountAt(ids) : 0;
    LPITEMIDLIST copy = AllocIdList(cb + 2u);
    if (!copy) return nullptr;
    if (cb) std::memcpy(copy, ids, cb);
    std::memset(reinterpret_cast<BYTE*>(copy) + cb, 0, 2);
    return copy;
}

LPITEMIDLIST CShellServices::ConcatIdLists(LPCITEMIDLIST parent, LPCITEMIDLIST child) const {
    // The parent's terminator is dropped so that the child's items follow directly; the child's
    // terminator then closes the joined list. Parent and child lists of 52 and 26 bytes give 50 +
    // 26 = 76. A null on either side counts as an empty list.
    const UINT head = parent ? IdListSize(parent) - 2 : 0;
    const UINT tail = child ? IdListSize(child) : 2;
    LPITEMIDLIST joined = AllocIdList(head + tail);
    if (!joined) return nullptr;
    BYTE* p = reinterpret_cast<BYTE*>(joined);
    if (head) std::memcpy(p, parent, head);
    if (child) std::memcpy(p + head, child, tail);
    else std::memset(p + head, 0, 2);
    return joined;
}

// The id list has to be the one the name was asked for, since a STRRET may hold just an offset
// into it. A failed conversion gives an empty string.
std::u16string CShellServices::StrRetToString(STRRET& from, LPCITEMIDLIST ids) {
    WCHAR text[MAX_PATH + 1] = {};
    if (FAILED(StrRetToBufW(&from, ids, text, MAX_PATH + 1))) return std::u16string();
    return text;
}

// ---- Nodes ----

CShellTreeNode::CShellTreeNode() : m_services(CShellServices::Reinit()) {
    // An icon index of -1 means not fetched yet; FetchIcon relies on it.
    m_iconInfo.iIcon = m_openIconInfo.iIcon = -1;
    if (!m_services) {
        m_errorText = u"Cannot obtain DESKTOP's namespace PIDL";
        return;
    }
    // The root is the desktop itself, so both lists are the desktop's. They are separate copies
    // because the destructor frees each of them.
    m_relative = m_services->CopyIdList(m_services->DesktopIds());
    m_absolute = m_relative ? m_services->CopyIdList(m_relative) : nullptr;
    if (!m_absolute) {
        m_errorText = u"Cannot obtain DESKTOP's namespace PIDL";
        return;
    }
    m_folder = m_services->Desktop();
    // The destructor releases m_folder, so the node needs a reference of its own beside the one
    // the services hold.
    m_folder->AddRef();
    STRRET name{};
    if (SUCCEEDED(m_folder->GetDisplayNameOf(m_relative, SHGDN_INFOLDER, &name)))
        m_displayName = CShellServices::StrRetToString(name, m_relative);
    if (SUCCEEDED(m_folder->GetDisplayNameOf(m_relative, SHGDN_FORPARSING, &name)))
        m_path = CShellServices::StrRetToString(name, m_relative);
    m_fileSystemPath = m_path;
    m_displayPath = m_path;
}

// The node takes over relative and frees it in its destructor, even when joining the absolute list
// fails. The parent is a plain pointer, so it must outlive the node.
CShellTreeNode::CShellTreeNode(CShellTreeNode* parent, LPITEMIDLIST relative, DWORD flags, int level, int depth)
    : m_services(parent->m_services), m_parent(parent), m_relative(relative), m_flags(flags), m_level(level),
      m_depth(depth) {
    m_iconInfo.iIcon = m_openIconInfo.iIcon = -1;
    m_absolute = m_services->ConcatIdLists(parent->m_absolute, relative);
}

CShellTreeNode::~CShellTreeNode() {
    DeleteChildren();
    if (m_services) {
        m_services->FreeIdList(m_relative);
        m_services->FreeIdList(m_absolute);
    }
    if (m_folder) m_folder->Release();
}

// The new node has root as its parent but is not added to root's children: the caller owns it and
// must drop it before root goes. The id list is parsed from the desktop, so root has to be the
// desktop node for the joined list to be right.
std::unique_ptr<CShellTreeNode> CShellTreeNode::CreateForPath(CShellTreeNode* root, LPCWSTR path) {
    if (!root || !root->m_folder || !root->m_services) return nullptr;
    LPITEMIDLIST ids = root->m_services->PathToIdList(path, nullptr);
    if (!ids) return nullptr;
    std::unique_ptr<CShellTreeNode> node(
        new CShellTreeNode(root, ids, root->m_flags & ~TN_HASCHILDREN, root->m_level + 1, root->m_depth - 1));
    if (!node->IsValid()) return nullptr;
    return node;
}

BOOL CShellTreeNode::Accept(CTreeVisitor* visitor) { return visitor ? visitor->Visit(this) : FALSE; }

// Deletes the whole subtree, so node pointers obtained earlier from the find methods or GetChild
// become invalid. Enumerating a node again does this too.
void CShellTreeNode::DeleteChildren() {
    for (CShellTreeNode* child : m_children) delete child;
    m_children.clear();
}

IShellFolder* CShellTreeNode::ParentFolder() const { return m_parent ? m_parent->m_folder : nullptr; }

// Binds at first need and keeps the folder. It asks the parent's folder and does not bind further
// up, so the parent must be bound already, as it is after it enumerated this child.
BOOL CShellTreeNode::BindFolder() {
    if (m_folder) return TRUE;
    IShellFolder* parent = ParentFolder();
    if (!parent) return FALSE;
    IShellFolder* folder = nullptr;
    if (FAILED(parent->BindToObject(m_relative, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) || !folder)
        return FALSE;
    m_folder = folder;
    return TRUE;
}

HRESULT CShellTreeNode::Enumerate(int maxItems, ITreeEnumSubscriber* subscriber) {
    // One counter runs through the whole recursion, so maxItems limits the subtree and not each
    // folder.
    int counter = 0;
    return EnumerateCounted(counter, maxItems, subscriber);
}

HRESULT CShellTreeNode::EnumerateAll(ITreeEnumSubscriber* subscriber) { return Enumerate(0x7FFFFFFF, subscriber); }

// Runs on the parent, whose folder must be bound, and sets the child's names and paths. The
// documents folder itself, anything below it and all other items are handled as three cases.
void CShellTreeNode::FillPaths(CShellTreeNode* child) {
    STRRET name{};
    if (SUCCEEDED(m_folder->GetDisplayNameOf(child->m_relative, SHGDN_INFOLDER, &name)))
        child->m_displayName = CShellServices::StrRetToString(name, child->m_relative);
    std::u16string parsing;
    if (SUCCEEDED(m_folder->GetDisplayNameOf(child->m_relative, SHGDN_FORPARSING, &name)))
        parsing = CShellServices::StrRetToString(name, child->m_relative);
    LPCITEMIDLIST documents = m_services->MyDocumentsIds();
    const UINT documentsSize = documents ? IdListSize(documents) : 0;
    std::vector<const CShellTreeNode*> below;  // ancestors under the documents folder, nearest first
    const CShellTreeNode* documentsNode = nullptr;
    // Climbs from this node towards the root, collecting the nodes passed until the documents
    // folder turns up. Without a match the collected nodes go unused.
    for (const CShellTreeNode* at = this; at && documents; at = at->m_parent) {
        // Sizes are compared first so that memcmp does not read past the shorter list.
        if (IdListSize(at->m_absolute) == documentsSize && std::memcmp(at->m_absolute, documents, documentsSize) == 0) {
            documentsNode = at;
            break;
        }
        below.push_back(at);
    }
    if (documents && IdListSize(child->m_absolute) == documentsSize &&
        std::memcmp(child->m_absolute, documents, documentsSize) == 0) {
        child->m_path = kMyDocumentsClsidPath;
        child->m_fileSystemPath = m_services->GetMyDocumentsPath();
    } else if (documentsNode) {
        // The documents folder keeps its class path; the folders under it follow by name.
        std::u16string relative;
        // The ancestors were collected nearest first, so they are joined in reverse. For child b
        // in folder a below documents at "/home/u/Documents", relative becomes "a\b", m_path is
        // the class path followed by "\a\b", and the path on disk is "/home/u/Documents/a/b".
        for (auto it = below.rbegin(); it != below.rend(); ++it) relative += std::u16string((*it)->m_displayName) + u"\\";
        const size_t slash = parsing.find_last_of(u"/\\");
        relative += slash == std::u16string::npos ? parsing : parsing.substr(slash + 1);
        child->m_path = std::u16string(kMyDocumentsClsidPath) + u"\\" + relative;
        std::u16string onDisk = relative;
        for (char16_t& c : onDisk)
            if (c == u'\\') c = u'/';
        child->m_fileSystemPath = m_services->GetMyDocumentsPath() + u"/" + onDisk;
    } else {
        child->m_path = parsing;
        child->m_fileSystemPath = parsing;
    }
    child->m_displayPath = m_services->ToDisplayPath(child->m_path);
}

HRESULT CShellTreeNode::EnumerateCounted(int& counter, int maxItems, ITreeEnumSubscriber* subscriber) {
    // A depth below zero (a node made under a root of depth 0) has nothing left either.
    if (m_depth <= 0) return 1;
    DeleteChildren();
    if (!m_folder) {
        // 1 is a success code, so a child that cannot be bound, such as a file, does not stop the
        // walk through its siblings.
        if (!ParentFolder() || !BindFolder()) return 1;
    }
    DWORD what = SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN;
    if (m_flags & TN_INCLUDEFILES) what |= SHCONTF_NONFOLDERS;
    IEnumIDList* list = nullptr;
    const HRESULT opened = m_folder->EnumObjects(nullptr, what, &list);
    if (FAILED(opened) || !list) return FAILED(opened) ? opened : E_FAIL;
    HRESULT result = 0;
    // The limit also holds after a child's own enumeration used it up.
    while (counter <= maxItems) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        if (list->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item) {
            if (item) CoTaskMemFree(item);
            break;
        }
        SFGAOF attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR;
        LPCITEMIDLIST asked = item;
        // An item whose attributes cannot be read counts as having none, so TN_FILESYSTEMONLY
        // leaves it out.
        if (FAILED(m_folder->GetAttributesOf(1, &asked, &attributes))) attributes = 0;
        if ((m_flags & TN_FILESYSTEMONLY) && !(attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR))) {
            CoTaskMemFree(item);
            continue;
        }
        m_flags |= TN_HASCHILDREN;
        // From here the child owns item, so the failure path below deletes the child alone. When
        // the allocation itself fails, item is still ours to free. TN_HASCHILDREN is masked out
        // because it describes this node and not the child.
        auto* child = new (std::nothrow) CShellTreeNode(this, item, m_flags & ~TN_HASCHILDREN, m_level + 1, m_depth - 1);
        if (!child) {
            CoTaskMemFree(item);
            result = E_OUTOFMEMORY;
            break;
        }
        if (!child->IsValid()) {
            delete child;
            result = E_OUTOFMEMORY;
            break;
        }
        FillPaths(child);
        const bool includeFiles = (m_flags & TN_INCLUDEFILES) != 0;
        // HasAnyItem comes last in the test because it opens the child's folder, while the other
        // conditions use attributes already at hand.
        if ((attributes & (SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR)) ||
            (includeFiles && (attributes & SFGAO_FILESYSTEM) && (attributes & SFGAO_FOLDER) && child->HasAnyItem()))
            child->m_flags |= TN_HASCHILDREN;
        // The child joins the tree before the subscriber hears of it, so it stays there when the
        // subscriber ends the walk with a failure code.
        m_children.push_back(child);
        if (subscriber) {
            const HRESULT said = subscriber->OnItem(child->m_displayPath.c_str());
            if (FAILED(said)) {
                result = said;
                break;
            }
        }
        if (++counter > maxItems) break;
        if (child->m_depth != 0) {
            const HRESULT below = child->EnumerateCounted(counter, maxItems, subscriber);
            // A failure below ends the loop at each level above as well; nodes already added
            // remain.
            if (FAILED(below)) {
                result = below;
                break;
            }
        }
    }
    if (m_children.empty()) m_flags &= ~TN_HASCHILDREN;
    // The loop is left by break and not by return, so the list is released on each way out.
    list->Release();
    return result;
}

// Fetches at most one item. As a side effect the node's folder stays bound.
BOOL CShellTreeNode::HasAnyItem() {
    if (!m_folder && !BindFolder()) return FALSE;
    IEnumIDList* list = nullptr;
    if (FAILED(m_folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &list)) || !list) return FALSE;
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    const BOOL any = list->Next(1, &item, &fetched) == S_OK && fetched == 1;
    if (item) CoTaskMemFree(item);
    list->Release();
    return any;
}

// ids is relative to this node, and an empty list means the node itself. Each step matches one
// item and passes on the rest.
ITreeNode* CShellTreeNode::FindByIdList(LPCITEMIDLIST ids) {
    if (!ids || !CountAt(ids)) return this;
    // An unopened node is read one level deep, so a lookup opens just the folders on its way. The
    // depth stays 1 afterwards, which keeps an empty folder from being read again at the next
    // lookup.
    if (m_children.empty() && m_depth <= 0) {
        m_depth = 1;
        EnumerateAll(nullptr);
    }
    for (CShellTreeNode* child : m_children)
        if (IdItemsEqual(child->m_relative, ids)) return child->FindByIdList(IdListNext(ids));
    return nullptr;
}

// Looks among the children already present and reads nothing new. On a match ids moves on to the
// next item, so repeated calls can walk down a list; without a match it stays where it was.
ITreeNode* CShellTreeNode::FindChildByIdList(LPCITEMIDLIST* ids) {
    if (!ids || !*ids || !CountAt(*ids) || !m_folder) return nullptr;
    // The remaining items are cut off because CompareIDs would compare them too, while a child's
    // relative list covers one level.
    LPITEMIDLIST first = m_services->CopyFirstItem(*ids);
    if (!first) return nullptr;
    ITreeNode* found = nullptr;
    for (CShellTreeNode* child : m_children)
        if (static_cast<short>(m_folder->CompareIDs(0, first, child->m_relative) & 0xFFFF) == 0) {
            found = child;
            *ids = IdListNext(*ids);
            break;
        }
    m_services->FreeIdList(first);
    return found;
}

// n is the number of the first component not matched yet, counting from 1. In "/home/u" a child
// "/" matches with k 1, its child "/home" with 2 and then "/home/u" with 3; the last call gets n
// 4, and count 3 equals n - 1, so that node is the result.
ITreeNode* CShellTreeNode::FindByPath(LPCWSTR path, int n) {
    if (!path || !*path) return this;
    if (m_children.empty() && m_depth <= 0) {
        m_depth = 1;
        EnumerateAll(nullptr);
    }
    // A desktop place is a whole path on disk, so a child may stand for several components.
    const int count = CountPathComponents(path);
    // Shorter prefixes are tried first and the first match is final: if the search below that
    // child fails, longer prefixes are not tried.
    for (int k = n; k <= count; ++k)
        if (ITreeNode* child = FindChildByPath(path, k)) return child->FindByPath(path, k + 1);
    return count == n - 1 ? this : nullptr;
}

ITreeNode* CShellTreeNode::FindChildByPath(LPCWSTR path, int n) {
    if (!path) return nullptr;
    std::u16string prefix;
    BOOL unc = FALSE;
    GetPathPrefix(path, prefix, unc, n);
    // Both sides are made to end in the same separator, so "/home/u" matches the prefix
    // "/home/u/". The comparison ignores case.
    if (prefix.empty() || !IsSeparator(prefix.back())) prefix += u'\\';
    for (CShellTreeNode* child : m_children) {
        std::u16string candidate = child->m_path;
        // In a UNC path a child without a path of its own is matched by its display name: "srv" is
        // compared as "\\srv".
        if (unc && candidate.empty()) candidate = u"\\\\" + child->m_displayName;
        if (candidate.empty() || !IsSeparator(candidate.back())) candidate += prefix.back();
        if (_wcsicmp(candidate.c_str(), prefix.c_str()) == 0) return child;
    }
    return nullptr;
}

ITreeNode* CShellTreeNode::GetChild(int index) {
    return index >= 0 && index < GetChildCount() ? m_children[static_cast<size_t>(index)] : nullptr;
}

// Deletes the child with its subtree; later children move down by one index.
void CShellTreeNode::RemoveChild(int index) {
    if (index < 0 || index >= GetChildCount()) return;
    delete m_children[static_cast<size_t>(index)];
    m_children.erase(m_children.begin() + index);
}

BOOL CShellTreeNode::IsFolder() {
    IShellFolder* parent = ParentFolder();
    // The root has no parent folder to ask, so its children decide.
    if (!parent) return HasChildren();
    SFGAOF attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_BROWSABLE;
    LPCITEMIDLIST item = m_relative;
    if (FAILED(parent->GetAttributesOf(1, &item, &attributes))) attributes = 0;
    return ((attributes & (SFGAO_HASSUBFOLDER | SFGAO_FOLDER)) || HasChildren()) && !(attributes & SFGAO_BROWSABLE);
}

BOOL CShellTreeNode::IsFileSystem() {
    IShellFolder* parent = ParentFolder();
    if (!parent) return FALSE;
    SFGAOF attributes = SFGAO_FILESYSTEM;
    LPCITEMIDLIST item = m_relative;
    return SUCCEEDED(parent->GetAttributesOf(1, &item, &attributes)) && (attributes & SFGAO_FILESYSTEM);
}

BOOL CShellTreeNode::IsNetworkRoot() const {
    LPCITEMIDLIST network = m_services ? m_services->NetworkIds() : nullptr;
    return network && IsSameIdList(network) ? TRUE : FALSE;
}

// The network root itself counts as inside. Without a known network place the answer is FALSE.
BOOL CShellTreeNode::IsInNetwork() const {
    LPCITEMIDLIST network = m_services ? m_services->NetworkIds() : nullptr;
    return network && IdListStartsWith(m_absolute, network);
}

LPCWSTR CShellTreeNode::GetDebugText() {
    char text[160];
    std::snprintf(text, sizeof text, "[IId=%d;Sys=%d;Reg=%d;Sync=%d] [IId=%d;Sys=%d;Reg=%d;Sync=%d] ", m_iconInfo.iIcon,
                  int(m_iconInfo.dwAttributes & 1), int((m_iconInfo.dwAttributes >> 2) & 1),
                  int((m_iconInfo.dwAttributes >> 1) & 1), m_openIconInfo.iIcon, int(m_openIconInfo.dwAttributes & 1),
                  int((m_openIconInfo.dwAttributes >> 2) & 1), int((m_openIconInfo.dwAttributes >> 1) & 1));
    // The text lives in the node, so the returned pointer holds until the next call or the node's
    // end.
    m_debugText = Utf8ToUtf16(text) + m_displayName;
    return m_debugText.c_str();
}

BOOL CShellTreeNode::IsSameIdList(LPCITEMIDLIST ids) const {
    if (!ids || !m_absolute) return FALSE;
    const UINT size = IdListSize(ids);
    return size == IdListSize(m_absolute) && std::memcmp(ids, m_absolute, size) == 0;
}

// Compares one item with the node's own, unlike IsSameIdList, which takes the whole list from the
// desktop down.
BOOL CShellTreeNode::IsSameItem(LPCITEMIDLIST item) const { return item && IdItemsEqual(item, m_relative); }

void CShellTreeNode::FetchIcon(SHFILEINFOW& info, UINT extra) {
    if (info.iIcon != -1) return;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(m_absolute), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra);
    // A failed fetch is stored as index 0, so it is not repeated at each call.
    if (info.iIcon < 0) info.iIcon = 0;
}

const SHFILEINFOW& CShellTreeNode::GetIconInfo() {
    FetchIcon(m_iconInfo, 0);
    return m_iconInfo;
}

const SHFILEINFOW& CShellTreeNode::GetOpenIconInfo() {
    FetchIcon(m_openIconInfo, SHGFI_OPENICON);
    return m_openIconInfo;
}

int CShellTreeNode::Compare(ITreeNode* other) {
    IShellFolder* parent = ParentFolder();
    if (!parent || !other) return 0;
    // The order is in the low 16 bits as a signed number, so FFFF in hex becomes -1. Both ids are
    // read relative to this node's parent folder, so other must be a sibling for the result to
    // mean anything.
    return static_cast<short>(parent->CompareIDs(0, m_relative, other->GetRelativeIdList()) & 0xFFFF);
}

BOOL CShellTreeNode::Open() {
    // A node whose folder is already bound is not launched, nor is one without a path on disk.
    if (m_folder || m_fileSystemPath.empty()) return FALSE;
    // The path on disk: below the documents folder the parsing path is its class path.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpFile = m_fileSystemPath.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info);
}
