/*
 * Shows a folder tree beside a list of the selected folder's files, and feeds chosen files to an
 * owner, a status bar and drag and drop. The tree reads a level when it is opened; a change of its
 * selection refills the list, and opening a folder in the list goes back through the tree. Both
 * controls store in each item's lParam an index into their m_records, so items must be deleted
 * before the records are cleared. List selection changes are gathered by a timer, which then
 * updates the status text and the chosen files. Sorting sets a flag that makes path lookups fail
 * until it ends.
 */
#include "ui/framework/shell/ShellBrowser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/ResString.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/Ole.h"
#include "platform/mfc/StatusBar.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Path.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/shell/MediaDrag.h"

namespace {

const UINT kFolderType = 27729;
// Pixel widths in column order: name, size, type, modified. SortList and FillListView use the same
// numbering.
const int kColumnWidths[4] = {150, 80, 80, 80};

// Widens byte by byte, which is right for ASCII only; the callers pass formatted numbers and
// dates.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

std::u16string SizeText(const ShellItem& item) {
    if (item.folder) return std::u16string();
    char text[32];
    // Rounds up to whole kilobytes: 1 byte gives (1 + 1023) / 1024 = 1, 1025 bytes give 2, and an
    // empty file gives 0.
    std::snprintf(text, sizeof text, "%lld KB", (item.size + 1023) / 1024);
    return Ascii(text);
}

std::u16string TypeText(const ShellItem& item) {
    if (item.folder) return LoadResString(kFolderType);
    LPCWSTR dot = FileExtensionOf(item.path.c_str());
    // Without an extension dot points at the terminator, so stepping past it would read beyond the
    // string; the empty text is taken instead.
    std::u16string ext(*dot ? dot + 1 : dot);
    for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return ext;
}

// Gives local time in a form that reads in date order; a time that cannot be converted leaves the
// cell empty.
std::u16string ModifiedText(const ShellItem& item) {
    std::tm local{};
    if (!localtime_r(&item.modified, &local)) return std::u16string();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return Ascii(text);
}

// The summary shown last, shared by every list: a selection of the same file again reads nothing.
struct LastSummary {
    std::u16string path;
    CString text;
};
LastSummary& GetLastSummary() {
    static LastSummary last;
    return last;
}

}  // namespace

// ---- The folder tree ----

BEGIN_MESSAGE_MAP(COurShellTree, CWnd)
    ON_MESSAGE(WM_GETDLGCODE, &COurShellTree::OnGetDlgCodeFor)
    ON_NOTIFY_REFLECT(NM_RCLICK, &COurShellTree::OnRightClick)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &COurShellTree::OnSelChanged)
    ON_NOTIFY_REFLECT(TVN_ITEMEXPANDINGW, &COurShellTree::OnItemExpanding)
END_MESSAGE_MAP()

COurShellTree::COurShellTree(const CShellFolders& folders) : m_folders(folders) {}

COurShellTree::~COurShellTree() {
    // The window goes first, so that no item outlives the record its index refers to.
    DestroyWindow();
    ClearRecords();
}

// A record owns both of its ID lists and one reference on the parent folder. The lists come from
// the shell's task allocator, which CoTaskMemFree matches.
COurShellTree::TreeRecord::~TreeRecord() {
    CoTaskMemFree(relative);
    CoTaskMemFree(absolute);
    if (folder) folder->Release();
}

void COurShellTree::ClearRecords() { m_records.clear(); }

// The moving keys are the tree's and the list's own (the program's Home and End go to the
// project's start and end elsewhere).
static LRESULT AnswerMovingKeys(CWnd* control, LPARAM message) {
    // The control's own dialog codes stay in the answer; the kept keys only add to them.
    return control->Default() |
           AnswerKeptKeys(message, {VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT});
}

LRESULT COurShellTree::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerMovingKeys(this, message); }

BOOL COurShellTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create(WC_TREEVIEWW, nullptr, style | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, rect, parent, id))
        return FALSE;
    // The system's small icons: items show a folder, the selected one an open folder.
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the return value is the handle of the shared system image list. The
    // iIcon values that FillTreeView stores are indexes into this same list.
    const DWORD_PTR icons = SHGetFileInfoW(u"/", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    if (icons) SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(icons));
    return TRUE;
}

void COurShellTree::SetRedraw(BOOL redraw) { SendMessage(WM_SETREDRAW, redraw); }

// Maps an item to its record through the index in lParam. A null item, a failed query or an index
// past the end gives nullptr, so callers must test the result.
const COurShellTree::TreeRecord* COurShellTree::RecordOf(HTREEITEM item) const {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (!item || !SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return nullptr;
    const size_t index = static_cast<size_t>(tv.lParam);
    return index < m_records.size() ? &m_records[index] : nullptr;
}

std::u16string COurShellTree::GetItemPath(HTREEITEM item) const {
    const TreeRecord* record = RecordOf(item);
    return record ? ShellPathOfIdList(record->absolute) : std::u16string();
}

HTREEITEM COurShellTree::GetSelectedItem() const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Adds one level below parent: a record and a tree item for each subfolder of folder. absolute is
// the folder's full ID list, or null for the desktop, whose children's relative lists are already
// absolute. The caller keeps its own reference on folder.
void COurShellTree::FillTreeView(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent) {
    IMalloc* malloc = nullptr;
    if (!folder || FAILED(SHGetMalloc(&malloc)) || !malloc) return;
    IEnumIDList* items = nullptr;
    if (FAILED(folder->EnumObjects(m_hWnd, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items)) || !items)
        return;
    // The tree holds the mouse while the level is read, but only if no window had it; the release
    // at the end makes the same check, so another window's capture is left alone.
    HWND hadCapture = ::GetCapture();
    if (!hadCapture) ::SetCapture(m_hWnd);
    SetRedraw(FALSE);
    // ILGetSize counts the two-byte terminator, which must not end up between the parent's items
    // and the child's. A parent of 22 bytes gives head 20; with a child of 14 bytes the joined
    // list has 34 and ends in the child's terminator.
    const UINT head = absolute ? ILGetSize(absolute) - 2 : 0;
    HTREEITEM after = TVI_LAST;
    for (;;) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item) break;
        SFGAOF attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
        LPCITEMIDLIST asked = item;
        STRRET name{};
        WCHAR text[MAX_PATH] = {};
        // The enumeration asks for files as well, so non-folders are dropped here, together with
        // items that cannot be named. No record owns the item yet, so it is freed by hand.
        if (FAILED(folder->GetAttributesOf(1, &asked, &attributes)) || !(attributes & SFGAO_FOLDER) ||
            FAILED(folder->GetDisplayNameOf(item, SHGDN_INFOLDER, &name)) ||
            FAILED(StrRetToBufW(&name, item, text, MAX_PATH))) {
            malloc->Free(item);
            continue;
        }
        // The item's absolute list: the folder's items and then its own.
        const UINT tail = ILGetSize(item);
        auto* joined = static_cast<BYTE*>(malloc->Alloc(head + tail));
        // Out of memory ends the level early; the items already added stay.
        if (!joined) {
            malloc->Free(item);
            break;
        }
        if (head) std::memcpy(joined, absolute, head);
        std::memcpy(joined + head, item, tail);
        // From here the record owns item and joined, and its destructor frees them. The AddRef
        // pairs with the Release there.
        TreeRecord& record = m_records.emplace_back();
        folder->AddRef();
        record.folder = folder;
        record.relative = item;
        record.absolute = reinterpret_cast<LPITEMIDLIST>(joined);
        SHFILEINFOW closed{}, open{};
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(joined), 0, &closed, sizeof closed, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(joined), 0, &open, sizeof open,
                       SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = text;
        insert.item.iImage = closed.iIcon;
        insert.item.iSelectedImage = open.iIcon;
        // The index of the record just appended. An index is stored rather than a pointer, so
        // RecordOf can check its range.
        insert.item.lParam = static_cast<LPARAM>(m_records.size() - 1);
        // The expand button shows before the level is read.
        if (attributes & SFGAO_HASSUBFOLDER) {
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }
        HTREEITEM made = reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        // Each item goes after the one before it, which keeps the folder's own order. A failed
        // insert leaves an unused record and does not disturb the other indexes.
        if (made) after = made;
    }
    items->Release();
    malloc->Release();
    if (!hadCapture && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    SetRedraw(TRUE);
}

void COurShellTree::Refresh(BOOL ignoreSelection) {
    // Set before the items are deleted, as the deletion and refill can change the selection. The
    // value stays in force until TunnelTree or OpenSubfolder clears it or Refresh sets it anew.
    m_ignoreSelection = ignoreSelection;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return;
    SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    ClearRecords();
    // The desktop's places keep their order: home, documents, the root.
    FillTreeView(desktop, nullptr, TVI_ROOT);
    // The records hold their own references, so the local one can go.
    desktop->Release();
}

void COurShellTree::Expand(HTREEITEM item) {
    if (item) SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

// Compares the last path component exactly, case included. It sees only children already in the
// tree, so the parent must have been expanded before.
HTREEITEM COurShellTree::FindChild(HTREEITEM parent, const std::u16string& name) const {
    HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    while (child) {
        const std::u16string path = GetItemPath(child);
        if (PathFindFileNameW(path.c_str()) == name) return child;
        child = reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    return nullptr;
}

// Finds the child that matches the first item of ids; whatever follows in the list is ignored.
// Returns nullptr for a null or empty list.
HTREEITEM COurShellTree::FindChildByItem(HTREEITEM parent, LPCITEMIDLIST ids) const {
    HTREEITEM child = reinterpret_cast<HTREEITEM>(
        parent == TVI_ROOT ? SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0)
                           : SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    // The item alone, ended, for the folder's comparison.
    const UINT cb = ids ? static_cast<UINT>(reinterpret_cast<const BYTE*>(ids)[0] | (reinterpret_cast<const BYTE*>(ids)[1] << 8)) : 0;
    if (!cb) return nullptr;
    std::vector<BYTE> first(reinterpret_cast<const BYTE*>(ids), reinterpret_cast<const BYTE*>(ids) + cb);
    first.push_back(0);
    first.push_back(0);
    for (; child; child = reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        const TreeRecord* record = RecordOf(child);
        if (record && record->folder &&
            static_cast<short>(record->folder->CompareIDs(0, reinterpret_cast<LPCITEMIDLIST>(first.data()), record->relative) & 0xFFFF) == 0)
            return child;
    }
    return nullptr;
}

// Selects the folder at path by opening the tree level by level. Clearing m_ignoreSelection first
// lets each selection on the way reach OnSelChanged and fill the list. A path that cannot be
// parsed or is not a folder gives a message and leaves the tree as it was.
void COurShellTree::TunnelTree(const std::u16string& path) {
    m_ignoreSelection = FALSE;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return;
    // The desktop parses the path from the place that holds it most closely (home before the
    // root), so each item of the list is one level of the tree.
    std::u16string name = path;
    LPITEMIDLIST ids = nullptr;
    // SFGAO_FOLDER goes in as the question and is still set on return only if the parsed item has
    // it.
    SFGAOF attributes = SFGAO_FOLDER;
    const HRESULT parsed = name.empty() ? E_INVALIDARG : desktop->ParseDisplayName(m_hWnd, nullptr, &name[0], nullptr, &ids, &attributes);
    desktop->Release();
    if (FAILED(parsed) || !ids || !(attributes & SFGAO_FOLDER)) {
        CoTaskMemFree(ids);
        ::MessageBoxW(m_hWnd, path.c_str(), u"Folder not found", MB_OK | MB_ICONHAND);
        return;
    }
    // at walks inside ids without owning anything, so ids is freed only after the loop.
    LPCITEMIDLIST at = ids;
    HTREEITEM item = FindChildByItem(TVI_ROOT, at);
    if (item) {
        SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        SetRedraw(FALSE);
        // The root level has matched the first item, so the walk starts at the second. Adding an
        // item's cb leads to the next one, and a cb of 0 is the terminator.
        for (at = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(at) + at->mkid.cb); at->mkid.cb;
             at = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(at) + at->mkid.cb)) {
            // Expanding makes OnItemExpanding read the children, which FindChildByItem needs in
            // the tree before it can match.
            Expand(item);
            HTREEITEM child = FindChildByItem(item, at);
            // If a level is not found, the deepest folder reached stays selected.
            if (!child) break;
            SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
            item = child;
        }
        SetRedraw(TRUE);
    }
    CoTaskMemFree(ids);
}

// Selecting the parent fills the list through OnSelChanged. With no selection, or at the top
// level, nothing happens.
void COurShellTree::GoUp() {
    HTREEITEM selected = GetSelectedItem();
    if (!selected) return;
    HTREEITEM parent = reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(selected)));
    if (!parent) return;
    SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(parent));
    SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(parent));
}

// Opens a direct child of the selected folder by name. The expansion must come before the search,
// since an unopened level has no children in the tree yet; if none matches, the selection stays.
void COurShellTree::OpenSubfolder(const std::u16string& name) {
    m_ignoreSelection = FALSE;
    HTREEITEM selected = GetSelectedItem();
    if (!selected) return;
    SetRedraw(FALSE);
    Expand(selected);
    if (HTREEITEM child = FindChild(selected, name)) SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
    SetRedraw(TRUE);
}

void COurShellTree::OnRightClick(NMHDR*, LRESULT* result) {
    TVHITTESTINFO hit{};
    ::GetCursorPos(&hit.pt);
    ::ScreenToClient(m_hWnd, &hit.pt);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A right click does not move the tree's selection by itself, so the item under the cursor is
    // selected here.
    if (item) SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    *result = 0;
}

void COurShellTree::OnItemExpanding(NMHDR* header, LRESULT* result) {
    const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(header);
    HTREEITEM item = tv->itemNew.hItem;
    // A level is read the first time it opens.
    if ((tv->action & TVE_EXPAND) && item && !SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) {
        const TreeRecord* record = RecordOf(item);
        IShellFolder* folder = nullptr;
        if (record && record->folder &&
            SUCCEEDED(record->folder->BindToObject(record->relative, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) &&
            folder) {
            // Records live in a deque: adding the level's own leaves this one in place.
            FillTreeView(folder, record->absolute, item);
            // Each new record took its own reference, so the one from BindToObject is given back.
            folder->Release();
        }
    }
    *result = 0;
}

// Carries a tree selection over to the list and the frame title. An item without a path, or a
// selection made while m_ignoreSelection is set, changes neither.
void COurShellTree::OnSelChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(header);
    const std::u16string path = GetItemPath(tv->itemNew.hItem);
    if (path.empty() || m_ignoreSelection) return;
    SetRedraw(FALSE);
    // SendMessage returns only after the frame has handled the command, so the stop comes before
    // the list is refilled.
    if (m_ownerFrame) m_ownerFrame->SendMessage(WM_COMMAND, kStopPreviewCommand);
    m_selectedFolder = path;
    if (m_list && m_list->GetSafeHwnd()) m_list->FillListView(path);
    if (m_ownerFrame) m_ownerFrame->OnUpdateFrameTitle(TRUE);
    SetRedraw(TRUE);
}

// ---- The file list ----

BEGIN_MESSAGE_MAP(COurShellList, CListCtrl)
    ON_MESSAGE(WM_GETDLGCODE, &COurShellList::OnGetDlgCodeFor)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CANCELMODE()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_TIMER()
    ON_NOTIFY_REFLECT(NM_RCLICK, &COurShellList::OnIgnoredNotify)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &COurShellList::OnIgnoredNotify)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &COurShellList::OnItemChanged)
END_MESSAGE_MAP()

COurShellList::COurShellList(const IAudioVideoExtensions& media) : m_media(media) {}

LRESULT COurShellList::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerMovingKeys(this, message); }

COurShellList::~COurShellList() { DestroyWindow(); }

BOOL COurShellList::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CListCtrl::Create(style | LVS_REPORT | LVS_SHOWSELALWAYS, rect, parent, id)) return FALSE;
    SetupColumns();
    return TRUE;
}

void COurShellList::SetupColumns() {
    // The four titles are consecutive string IDs, starting at kFirstColumnTitle.
    for (int c = 0; c < 4; ++c) InsertColumn(c, LoadResString(kFirstColumnTitle + static_cast<UINT>(c)), LVCFMT_LEFT, kColumnWidths[c]);
}

// Sorts rows by comparing records. LVM_SORTITEMS hands the comparison each row's lParam, not its
// row number, and runs to its end before returning, so the context can live on the stack. Rows
// move while m_records keeps its order, so the stored indexes stay right.
BOOL COurShellList::SortList(int column, BOOL ascending) {
    struct Context {
        const std::vector<Record>* records;
        int column;
        BOOL ascending;
    } context{&m_records, column, ascending};
    // While this is set, path lookups fail and item changes are ignored, so nothing acts on a
    // half-sorted list.
    m_sorting = TRUE;
    const BOOL sorted = static_cast<BOOL>(SendMessage(LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context),
        reinterpret_cast<LPARAM>(static_cast<PFNLVCOMPARE>([](LPARAM a, LPARAM b, LPARAM data) -> int {
            const auto* c = reinterpret_cast<const Context*>(data);
            const Record& rx = (*c->records)[static_cast<size_t>(a)];
            const Record& ry = (*c->records)[static_cast<size_t>(b)];
            const ShellItem& x = rx.item;
            const ShellItem& y = ry.item;
            int order = 0;
            if (x.folder != y.folder) order = x.folder ? -1 : 1;  // folders first either way
            else {
                switch (c->column) {
                    case 1: order = x.size < y.size ? -1 : x.size > y.size; break;
                    case 2: order = rx.type.compare(ry.type); break;
                    case 3: order = x.modified < y.modified ? -1 : x.modified > y.modified; break;
                    // Names compare by character code, so "Zoo" comes before "apple".
                    default: order = x.name.compare(y.name); break;
                }
                // Only the order within folders or within files is reversed; the folder test above
                // is outside this branch.
                if (!c->ascending) order = -order;
            }
            return order < 0 ? -1 : order > 0;
        }))));
    m_sorting = FALSE;
    return sorted;
}

void COurShellList::SetStatusText(LPCWSTR text) {
    if (m_statusBar) m_statusBar->SetPaneText(0, text, TRUE);
}

// Refills the list with one folder's content. The old rows go before the records they index. The
// result tells whether the folder could be read; the list has been emptied in either case.
BOOL COurShellList::FillListView(const std::u16string& folder) {
    SetStatusText(u"");
    m_chosen.clear();
    SendMessage(LVM_DELETEALLITEMS);
    m_records.clear();
    std::vector<ShellItem> items;
    const BOOL read = CShellFolders::Enumerate(folder, true, items);
    for (const ShellItem& item : items) {
        // The filter hides files only; folders stay so that they can still be opened from the
        // list.
        if (m_filter && !item.folder && !IsMediaFileExtension(m_media, FileExtensionOf(item.path.c_str()))) continue;
        // The type text is kept in the record so that a sort by type need not build it for each
        // comparison.
        m_records.push_back(Record{item, TypeText(item)});
        LVITEMW lv{};
        lv.mask = LVIF_TEXT | LVIF_PARAM;
        lv.iItem = GetItemCount();
        lv.pszText = const_cast<LPWSTR>(item.name.c_str());
        lv.lParam = static_cast<LPARAM>(m_records.size() - 1);
        const int row = static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv)));
        // The record stays without a row, so later indexes still equal their positions in
        // m_records.
        if (row < 0) continue;
        SetItemText(row, 1, SizeText(item).c_str());
        SetItemText(row, 2, m_records.back().type.c_str());
        SetItemText(row, 3, ModifiedText(item).c_str());
    }
    // Brings m_chosen in line with the new rows without notifying the owner, unlike
    // RefreshChosenFiles.
    CollectChosenFiles(m_chosen);
    return read;
}

const COurShellList::Record* COurShellList::RecordOf(int item) const {
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    if (item < 0 || !SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv))) return nullptr;
    const size_t index = static_cast<size_t>(lv.lParam);
    return index < m_records.size() ? &m_records[index] : nullptr;
}

// Fails during a sort, for a row without a record and for an empty path; path and folder are then
// left unchanged.
BOOL COurShellList::GetItemPath(int item, std::u16string& path, BOOL* folder) const {
    if (m_sorting) return FALSE;
    const Record* record = RecordOf(item);
    if (!record || record->item.path.empty()) return FALSE;
    path = record->item.path;
    if (folder) *folder = record->item.folder;
    return TRUE;
}

// Steps through the selection: start with -1, then pass the last result back until -1 returns. A
// selected row whose path cannot be had also ends the walk.
int COurShellList::GetNextSelectedPath(int start, std::u16string& path) const {
    if (m_sorting) return -1;
    const int item = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), LVNI_SELECTED));
    if (item < 0 || !GetItemPath(item, path)) return -1;
    return item;
}

int COurShellList::HitTestItem(POINT point) const {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int item = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // Blank space beside an item does not count as a hit. The index check is needed too, because
    // LVHT_ONITEMSTATEICON shares its bit with LVHT_ABOVE.
    return item >= 0 && (hit.flags & (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)) ? item : -1;
}

std::vector<std::u16string> COurShellList::SelectedPaths() const {
    std::vector<std::u16string> selection;
    std::u16string path;
    for (int item = GetNextSelectedPath(-1, path); item >= 0; item = GetNextSelectedPath(item, path)) selection.push_back(path);
    return selection;
}

// Replaces files with the media files chosen from the selection and returns their total length
// with one terminator each: paths of 10 and 12 characters give 11 + 13 = 24. During a sort it
// returns 0 and leaves files alone.
int COurShellList::CollectChosenFiles(std::vector<std::u16string>& files) const {
    if (m_sorting) return 0;
    files = CollectChosenMediaFiles(m_media, SelectedPaths());
    int total = 0;
    for (const std::u16string& file : files) total += static_cast<int>(file.size()) + 1;
    return total;
}

// Rebuilds the list from the selection, which overrides earlier AddChosenFile and RemoveChosenFile
// calls. The owner is told even when the result is the same.
void COurShellList::RefreshChosenFiles() {
    m_chosen.clear();
    CollectChosenFiles(m_chosen);
    if (m_owner) m_owner->OnChosenFilesChanged(m_chosen);
}

// Keeps paths unique by exact comparison; a path already there causes no notification.
void COurShellList::AddChosenFile(const std::u16string& path) {
    if (std::find(m_chosen.begin(), m_chosen.end(), path) != m_chosen.end()) return;
    m_chosen.push_back(path);
    if (m_owner) m_owner->OnChosenFilesChanged(m_chosen);
}

void COurShellList::RemoveChosenFile(const std::u16string& path) {
    auto it = std::find(m_chosen.begin(), m_chosen.end(), path);
    if (it == m_chosen.end()) return;
    m_chosen.erase(it);
    if (m_owner) m_owner->OnChosenFilesChanged(m_chosen);
}

// Only a single selected item gets a summary; none or several clear the text. Redrawing is off
// while the file may be read.
void COurShellList::UpdateSelectionInfo() {
    std::u16string path;
    if (SendMessage(LVM_GETSELECTEDCOUNT) == 1 && GetNextSelectedPath(-1, path) >= 0) {
        SendMessage(WM_SETREDRAW, FALSE);
        ShowFileInfo(path);
        SendMessage(WM_SETREDRAW, TRUE);
    } else {
        SetStatusText(u"");
    }
}

void COurShellList::ShowFileInfo(const std::u16string& path) {
    LastSummary& last = GetLastSummary();
    // File names differ by case here, so the comparison is exact.
    if (path != last.path) {
        GetFileInfoText(last.text, path.c_str());
        last.path = path;
    }
    SetStatusText(last.text);
}

// Acts only when exactly one item is selected. A folder opens through the tree, whose selection
// change refills this list; a file goes to the owner according to its extension, and other types
// are ignored.
void COurShellList::OpenItem(int item) {
    std::u16string path;
    BOOL folder = FALSE;
    if (SendMessage(LVM_GETSELECTEDCOUNT) != 1 || !GetItemPath(item, path, &folder)) return;
    if (folder) {
        LPCWSTR name = PathFindFileNameW(path.c_str());
        // name points into the local copy of the path, so it stays valid while the refill clears
        // m_records.
        if (name != path.c_str() && m_tree) m_tree->OpenSubfolder(name);
        return;
    }
    LPCWSTR ext = FileExtensionOf(path.c_str());
    if (!*ext || !m_owner) return;
    if (m_media.IsAudioVideoFileExtension(ext))
        m_owner->InsertAudioFile(path, ::GetKeyState(VK_SHIFT) < 0);
    else if (IsMidiFileExtension(ext))
        m_owner->InsertMidiFile(path);
}

void COurShellList::ReleaseOwnCapture() {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

// The control handles the press first, so its selection is up to date. Capture is taken only on an
// item, and it marks a possible drag for OnMouseMove.
void COurShellList::OnLButtonDown(UINT, CPoint point) {
    Default();
    if (!m_owner || m_sorting) return;
    if (CWnd* view = m_owner->GetViewWindow()) view->UpdateWindow();
    if (HitTestItem(point) >= 0) {
        SetCapture();
        m_dragStart = point;
    }
}

void COurShellList::OnMouseMove(UINT flags, CPoint point) {
    if (::GetCapture() != m_hWnd) {
        Default();
        return;
    }
    // Capture without the button down means the release did not arrive here, so the pending drag
    // is dropped.
    if (!(flags & MK_LBUTTON)) {
        ReleaseOwnCapture();
        return;
    }
    // A drag starts once either distance reaches its limit. With a g_charWidth of 8, 15 pixels
    // sideways is still a click and 16 begins the drag.
    if (std::abs(point.x - m_dragStart.x) < 2 * g_charWidth && std::abs(point.y - m_dragStart.y) < 2 * g_lineHeight) return;
    StartDrag();
}

// Offers the selected paths as a file drop, copy only. DoDragDrop returns when the drag is over,
// so the source can be a local object; once cached, the block belongs to it.
void COurShellList::StartDrag() {
    HGLOBAL block = CreateMediaDropBlock(m_media, SelectedPaths());
    if (block) {
        COleDataSource source;
        source.CacheGlobalData(CF_HDROP, block);
        source.DoDragDrop(DROPEFFECT_COPY);
        source.Empty();
    }
    // Also needed when there was no block, or the next mouse move would try to start the drag
    // again.
    ReleaseOwnCapture();
}

void COurShellList::OnLButtonUp(UINT, CPoint) {
    ReleaseOwnCapture();
    Default();
}

void COurShellList::OnCancelMode() {
    Default();
    ReleaseOwnCapture();
}

void COurShellList::OnLButtonDblClk(UINT, CPoint point) {
    Default();
    const int item = HitTestItem(point);
    // The item must still be selected after the control's own handling, as OpenItem works on the
    // single selected item.
    if (item >= 0 && (GetItemState(item, LVIS_SELECTED) & LVIS_SELECTED)) OpenItem(item);
    ReleaseOwnCapture();
}

void COurShellList::OnTimer(UINT_PTR id) {
    if (id != kSelectionTimer) {
        Default();
        return;
    }
    // Window timers repeat, so it is stopped at once to give a single update for each burst.
    KillTimer(kSelectionTimer);
    UpdateSelectionInfo();
    RefreshChosenFiles();
    // Cleared last, so item changes that arrive during the two updates do not start the timer
    // again.
    m_updatePending = FALSE;
}

void COurShellList::OnIgnoredNotify(NMHDR*, LRESULT* result) { *result = 0; }

void COurShellList::OnItemChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* lv = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only state changes such as selection count, not text or image ones. Changes during a sort,
    // or with an update already waiting, need no new timer.
    if (header->hwndFrom != m_hWnd || m_sorting || !(lv->uChanged & LVIF_STATE) || m_updatePending) return;
    // A burst of changes gives one status update and one notification.
    m_updatePending = TRUE;
    SetTimer(kSelectionTimer, kSelectionDelay);
}
