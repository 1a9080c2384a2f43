/*
 * Runs the editor's trees over CTreeViewNode objects: each item keeps its node in lParam and asks
 * it for text and pictures when they are needed. InsertNode hands a node over to the tree, and the
 * TVN_DELETEITEM case of OnTreeNotify deletes it, so other code removes items and leaves the nodes
 * alone. A drag goes from BeginNodeDrag through DragOverNodes to either DropNode or
 * CancelNodeDrag. Its state lies in the context's drag member, while the current target is held by
 * the trees themselves as the drop highlight.
 */
#include "ui/instruments/TreeViewNode.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "foundation/WindowUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/InstrMgrHostApp.h"
#include "foundation/ResString.h"

void BeepRefused() { MessageBeep(MB_ICONEXCLAMATION); }
void BeepStop() { MessageBeep(MB_ICONHAND); }

void InstrumentEditorContext::Warn(UINT stringId) const { WarnText(LoadResString(stringId)); }

// Prefers the host's own warning display and falls back to a message box over the editor.
void InstrumentEditorContext::WarnText(LPCWSTR text) const {
    if (services.host) services.host->ShowWarning(text);
    else MessageBoxW(dialog, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// Only the OK button counts as yes; closing the box or pressing Escape means no.
BOOL InstrumentEditorContext::Confirm(LPCWSTR text, bool stop) const {
    return MessageBoxW(dialog, text, nullptr, MB_OKCANCEL | (stop ? MB_ICONSTOP : MB_ICONEXCLAMATION)) == IDOK;
}

namespace {

// For the caret and the drop highlight the tree ignores the starting item, so callers pass null.
HTREEITEM nextItem(HWND tree, UINT code, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
}

}  // namespace

HTREEITEM FirstChildItem(HWND tree, HTREEITEM parent) { return nextItem(tree, TVGN_CHILD, parent); }
HTREEITEM NextSiblingItem(HWND tree, HTREEITEM item) { return nextItem(tree, TVGN_NEXT, item); }

// Takes ownership of the node whatever happens. On a null return the node has already been deleted
// and the caller must not touch it. A null parent means the top level.
HTREEITEM InsertNode(CTreeViewNode* node, HTREEITEM parent, HTREEITEM after) {
    if (!node) return nullptr;
    TVINSERTSTRUCTW in = {};
    in.hParent = parent ? parent : TVI_ROOT;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    // Text and pictures are fetched by callback, so after a change to the data a repaint of the
    // row is enough.
    in.item.pszText = LPSTR_TEXTCALLBACKW;
    in.item.iImage = in.item.iSelectedImage = I_IMAGECALLBACK;
    in.item.lParam = reinterpret_cast<LPARAM>(node);
    // Such a node answers HasChildren when asked, so its expand button does not depend on child
    // items being there already.
    if (node->UsesChildCallback()) {
        in.item.mask |= TVIF_CHILDREN;
        in.item.cChildren = I_CHILDRENCALLBACK;
    }
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(node->Tree(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
    // No item was made, so no TVN_DELETEITEM will come for this node and it must be deleted here.
    if (!item) {
        delete node;
        return nullptr;
    }
    // Must come before Populate, which inserts the children under the node's own item.
    node->SetItem(item);
    node->Populate();
    return item;
}

// The tree sends TVN_DELETEITEM for the item and its descendants, and OnTreeNotify deletes their
// nodes. The pointer is dead on return, so a method that removes its own node must not touch its
// members afterwards.
void DeleteNodeItem(CTreeViewNode* node) {
    if (!node || !node->Tree() || !node->Item()) return;
    SendMessageW(node->Tree(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(node->Item()));
}

// Gives null for a null tree or item and when the tree does not know the item.
CTreeViewNode* NodeFromItem(HWND tree, HTREEITEM item) {
    if (!tree || !item) return nullptr;
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return nullptr;
    return reinterpret_cast<CTreeViewNode*>(tv.lParam);
}

HTREEITEM GetParentItem(const CTreeViewNode* node) { return nextItem(node->Tree(), TVGN_PARENT, node->Item()); }

// Counts the parents: 0 for a top-level row, 1 for its children.
int GetNodeDepth(const CTreeViewNode* node) {
    int depth = 0;
    for (HTREEITEM p = GetParentItem(node); p; p = nextItem(node->Tree(), TVGN_PARENT, p)) ++depth;
    return depth;
}

BOOL IsItemExpanded(HWND tree, HTREEITEM item) {
    return (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

void RefreshNodeRow(const CTreeViewNode* node) {
    RECT row = {};
    HTREEITEM item = node->Item();
    // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it is going to
    // fill. It returns zero for a row that is not visible, which then needs no repaint.
    std::memcpy(&row, &item, sizeof item);
    if (SendMessageW(node->Tree(), TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)))
        InvalidateRect(node->Tree(), &row, TRUE);
}

void SelectNodeItem(const CTreeViewNode* node) {
    // Closed branches above it open first: an opened branch takes the selection, which would
    // otherwise end there instead of on this item.
    SendMessageW(node->Tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node->Item()));
    SendMessageW(node->Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node->Item()));
}

void StartLabelEdit(const CTreeViewNode* node) {
    SendMessageW(node->Tree(), TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(node->Item()));
}

namespace {

// Opens or closes a branch for the program and calls OnExpanded or OnCollapsed itself, because
// TVM_EXPAND cannot be relied on to send the notifications. If they do come, programExpand makes
// OnTreeNotify reuse the answer given here and skip the second call.
void programChange(CTreeViewNode* node, bool open) {
    InstrumentEditorContext* c = node->Context();
    BOOL answer = open ? node->CanExpand() : node->CanCollapse();
    if (!answer) return;
    c->programAnswer = true;
    c->programExpand = true;
    SendMessageW(node->Tree(), TVM_EXPAND, open ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(node->Item()));
    if (open) node->OnExpanded();
    else node->OnCollapsed();
    c->programExpand = false;
}

}  // namespace

void ExpandNode(CTreeViewNode* node) { programChange(node, true); }
void CollapseNode(CTreeViewNode* node) { programChange(node, false); }

// Opens the node before walking its children, so that any it adds while opening are visited too.
void ExpandSubtree(CTreeViewNode* node) {
    ExpandNode(node);
    ForEachChildNode(node->Tree(), node->Item(), [](CTreeViewNode* child, HTREEITEM) {
        if (child) ExpandSubtree(child);
        return true;
    });
}

// Closes the inner branches as well, so that reopening this one shows them closed.
void CollapseSubtree(CTreeViewNode* node) {
    ForEachChildNode(node->Tree(), node->Item(), [](CTreeViewNode* child, HTREEITEM) {
        if (child) CollapseSubtree(child);
        return true;
    });
    CollapseNode(node);
}

// Either output may be null. The others are written even when nothing is selected, and then hold
// null.
BOOL GetSelectedNode(HWND tree, CTreeViewNode** node, HTREEITEM* item) {
    HTREEITEM selected = nextItem(tree, TVGN_CARET, nullptr);
    CTreeViewNode* n = NodeFromItem(tree, selected);
    if (node) *node = n;
    if (item) *item = selected;
    return selected && n;
}

// Returns TRUE for the notifications it handles; the result stays 0 unless an expansion is vetoed.
BOOL OnTreeNotify(InstrumentEditorContext* context, NMHDR* header, LRESULT* result) {
    *result = 0;
    HWND tree = header->hwndFrom;
    switch (header->code) {
    case TVN_DELETEITEMW: {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
        auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemOld.lParam);
        // AcceptDrop may delete the dragged row. Clearing the pointer here keeps the drag state
        // from naming a deleted node.
        if (context->drag.node == node) context->drag.node = nullptr;
        delete node;
        return TRUE;
    }
    case TVN_ITEMEXPANDINGW: {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
        CTreeViewNode* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
        BOOL allow;
        // programChange has already asked the node, so its answer is used instead of asking twice.
        // A nonzero result stops the change.
        if (context->programExpand) allow = context->programAnswer;
        else allow = !node || (nm->action == TVE_EXPAND ? node->CanExpand() : node->CanCollapse());
        *result = allow ? 0 : 1;
        return TRUE;
    }
    case TVN_ITEMEXPANDEDW: {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
        CTreeViewNode* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
        // The program's own changes call the node themselves.
        if (!node || context->programExpand) return TRUE;
        if (nm->action == TVE_COLLAPSE) {
            node->OnCollapsed();
        } else {
            node->OnExpanded();
            // A branch opened by the user becomes the selected row.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(nm->itemNew.hItem));
        }
        return TRUE;
    }
    case TVN_GETDISPINFOW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(header);
        CTreeViewNode* node = reinterpret_cast<CTreeViewNode*>(di->item.lParam);
        if (!node) return TRUE;
        // Each value is supplied only if the mask asks for it, and text only if there is a buffer
        // to write to.
        if ((di->item.mask & TVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0)
            node->GetLabel(di->item.pszText, di->item.cchTextMax);
        if (di->item.mask & TVIF_IMAGE) di->item.iImage = node->GetImage(di->item.state);
        if (di->item.mask & TVIF_SELECTEDIMAGE) di->item.iSelectedImage = node->GetSelectedImage(di->item.state);
        if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = node->HasChildren() ? 1 : 0;
        return TRUE;
    }
    case TVN_SELCHANGEDW: {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
        // The parameter is null when the selection has become empty, and then no node is told.
        if (auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam)) node->OnSelected();
        return TRUE;
    }
    default: return FALSE;
    }
}

// Splits "number = name" in place: "12 = Strings " with limits 0..127 gives 12 and "Strings". The
// name points into the caller's buffer. On FALSE neither output is written, though the buffer may
// already be cut at the '='.
BOOL ParseNumberedLabel(WCHAR* text, LONG* number, LONG minimum, LONG maximum, LPCWSTR* name) {
    if (!text) return FALSE;
    // A leading '*' stands for -1 and is accepted only where the minimum is -1.
    bool star = text[0] == u'*';
    if (!(text[0] >= u'0' && text[0] <= u'9') && !(star && minimum == -1)) return FALSE;
    // The first '=' divides the label, so a name may contain more of them: "3 = A=B" gives "A=B".
    WCHAR* eq = text;
    while (*eq && *eq != u'=') ++eq;
    if (!*eq) return FALSE;
    *eq = 0;
    LONG value = -1;
    if (!star) {
        long long v = 0;
        for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) {
            v = v * 10 + (*p - u'0');
            // Tested after each digit, so the 64-bit sum cannot overflow however long the number
            // is; 2147483648 is already refused.
            if (v > 0x7FFFFFFF) return FALSE;
        }
        value = static_cast<LONG>(v);
    }
    if (value < minimum || value > maximum) return FALSE;
    // Trims white space at both ends. A name may end up empty, as in "5 =", and that is still a
    // valid label.
    WCHAR* start = eq + 1;
    while (*start && iswspace(static_cast<wint_t>(*start))) ++start;
    WCHAR* end = start;
    while (*end) ++end;
    while (end > start && iswspace(static_cast<wint_t>(end[-1]))) --end;
    *end = 0;
    *number = value;
    *name = start;
    return TRUE;
}

// Cuts the text to fit and terminates it: with length 4, "Piano" becomes "Pia". A null source
// gives an empty string.
void CopyLabelText(WCHAR* destination, LPCWSTR source, int length) {
    if (!destination || length <= 0) return;
    int k = 0;
    for (; source && source[k] && k < length - 1; ++k) destination[k] = source[k];
    destination[k] = 0;
}

// ---- dragging ----
namespace {

// These are indexes into the cursor image list, so they must match the order in which
// BeginNodeDrag adds the pictures.
enum { kMoveCursor, kCopyCursor, kNoDropCursor };

POINT clientOf(HWND window, POINT screen) {
    ScreenToClient(window, &screen);
    return screen;
}

// Counts only hits on the item itself, its picture or label; the empty space beside a row gives
// null.
HTREEITEM hitItem(HWND tree, POINT screen) {
    TVHITTESTINFO hit = {};
    hit.pt = clientOf(tree, screen);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return (hit.flags & TVHT_ONITEM) ? item : nullptr;
}

// Asks the target node whether it would take the dragged one. The Ctrl key matters only if it
// would, changing the move picture to the copy picture. No target or no dragged node gives the
// no-drop picture.
void showCursorPicture(InstrumentEditorContext* c, HWND tree, HTREEITEM target) {
    CTreeViewNode* node = NodeFromItem(tree, target);
    int picture = kNoDropCursor;
    if (node && c->drag.node && node->CanAcceptDrop(c->drag.node))
        picture = (GetKeyState(VK_CONTROL) & 0x8000) ? kCopyCursor : kMoveCursor;
    c->drag.cursorPicture = picture;
    // The mouse pointer is hidden while dragging: the picture carries its own.
    if (c->drag.cursors) ImageList_SetDragCursorImage(c->drag.cursors, picture, 0, 0);
}

// Undoes what BeginNodeDrag set up. ShowCursor keeps a count, so this must run exactly once per
// started drag, or the pointer stays hidden or shown for good.
void endImaging(InstrumentEditorContext* c) {
    ImageList_DragLeave(c->dialog);
    ImageList_EndDrag();
    if (c->drag.cursors) ImageList_Destroy(c->drag.cursors);
    if (c->drag.picture) ImageList_Destroy(c->drag.picture);
    c->drag.cursors = c->drag.picture = nullptr;
    // Released only if the dialog still has the capture, since another window may have taken it.
    if (GetCapture() == c->dialog) ReleaseCapture();
    ShowCursor(TRUE);
}

void dropHighlight(HWND tree, HTREEITEM item) {
    SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item));
}

HTREEITEM highlighted(HWND tree) { return nextItem(tree, TVGN_DROPHILITE, nullptr); }

}  // namespace

void BeginNodeDrag(InstrumentEditorContext* c, HWND source, HWND other, NMHDR* header) {
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
    CTreeViewNode* node = NodeFromItem(source, nm->itemNew.hItem);
    if (!node || !node->CanDrag()) return;
    ShowCursor(FALSE);
    // Mouse messages now go to the dialog even over the trees, which is why DragOverNodes takes
    // coordinates in the dialog's client area.
    SetCapture(c->dialog);
    HTREEITEM item = nm->itemNew.hItem;
    c->drag.picture = reinterpret_cast<HIMAGELIST>(SendMessageW(source, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    RECT label = {};
    std::memcpy(&label, &item, sizeof item);
    SendMessageW(source, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    int indent = static_cast<int>(SendMessageW(source, TVM_GETINDENT, 0, 0));
    // The mouse position inside the drag picture, with the indentation in front of the label
    // added. At x 50, with the label starting at 40, an indent of 19 and depth 1, it is 50 - 40 +
    // 19 = 29.
    POINT hot = {nm->ptDrag.x - label.left + indent * GetNodeDepth(node), nm->ptDrag.y - label.top};
    if (c->drag.picture) ImageList_BeginDrag(c->drag.picture, 0, hot.x, hot.y);
    // The three pointer pictures: move, copy, no drop.
    int cx = GetSystemMetrics(SM_CXCURSOR), cy = GetSystemMetrics(SM_CYCURSOR);
    c->drag.cursors = ImageList_Create(cx, cy, ILC_COLOR24 | ILC_MASK, 3, 0);
    HINSTANCE resources = AfxGetResourceHandle();
    // A cursor that cannot be loaded or added still takes up a slot, so the ones after it keep
    // their index.
    for (HCURSOR cursor : {LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(resources, MAKEINTRESOURCEW(10428)),
                           LoadCursorW(nullptr, IDC_NO)})
        if (!cursor || ImageList_AddIcon(c->drag.cursors, reinterpret_cast<HICON>(cursor)) < 0)
            ImageList_SetImageCount(c->drag.cursors, static_cast<UINT>(ImageList_GetImageCount(c->drag.cursors) + 1));
    if (c->drag.cursors) ImageList_SetDragCursorImage(c->drag.cursors, kMoveCursor, 0, 0);
    POINT start = nm->ptDrag;
    ClientToScreen(source, &start);
    RECT window = {};
    // The drag image is placed relative to the window's outer corner, not the client area, so
    // screen positions have the window's corner subtracted.
    GetWindowRect(c->dialog, &window);
    ImageList_DragEnter(c->dialog, start.x - window.left, start.y - window.top);
    c->drag.node = node;
    c->drag.source = source;
    c->drag.other = other;
    c->drag.rowHeight = label.bottom - label.top;
    // The other drag functions do nothing until this is set.
    c->drag.dragging = true;
}

void DragOverNodes(InstrumentEditorContext* c, int x, int y) {
    if (!c->drag.dragging) return;
    POINT screen = {x, y};
    ClientToScreen(c->dialog, &screen);
    RECT window = {};
    GetWindowRect(c->dialog, &window);
    ImageList_DragMove(screen.x - window.left, screen.y - window.top);
    // Looks in the tree the drag came from first and then in the other one.
    HWND tree = c->drag.source;
    HTREEITEM hit = hitItem(tree, screen);
    if (!hit) {
        tree = c->drag.other;
        hit = hitItem(tree, screen);
    }
    // Away from any item the last highlight stays, and with it the drop target.
    if (!hit) return;
    // Resting near the top or bottom row scrolls the tree on.
    int yIn = clientOf(tree, screen).y;
    RECT client = {};
    GetClientRect(tree, &client);
    // The scroll zones are one row high: with 16-pixel rows and a height of 200 they are 0..15 and
    // 184..199. At least 1 is used if the row height is unknown.
    int h = client.bottom, r = std::max(1, c->drag.rowHeight);
    HTREEITEM scroll = nullptr;
    // Going up takes the previous sibling, or the parent if there is none.
    if (yIn >= 0 && yIn < r) {
        scroll = nextItem(tree, TVGN_PREVIOUS, hit);
        if (!scroll) scroll = nextItem(tree, TVGN_PARENT, hit);
    } else if (yIn >= h - r && yIn < h) {
        // Going down takes the first child of an open branch, else the next sibling, else the next
        // sibling of the nearest ancestor that has one.
        if (IsItemExpanded(tree, hit)) scroll = nextItem(tree, TVGN_CHILD, hit);
        if (!scroll) scroll = nextItem(tree, TVGN_NEXT, hit);
        for (HTREEITEM a = hit; !scroll && a;) {
            a = nextItem(tree, TVGN_PARENT, a);
            if (a) scroll = nextItem(tree, TVGN_NEXT, a);
        }
    }
    if (scroll) hit = scroll;
    // Redraws only when the target changes. The drag picture is hidden while the tree scrolls and
    // repaints, as it would otherwise leave traces behind.
    if (highlighted(tree) != hit) {
        ImageList_DragShowNolock(FALSE);
        if (scroll) SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(scroll));
        dropHighlight(tree, hit);
        // At most one tree keeps a highlight, because FindDropTarget takes the first one it finds.
        HWND other = tree == c->drag.source ? c->drag.other : c->drag.source;
        if (highlighted(other)) dropHighlight(other, nullptr);
        showCursorPicture(c, tree, hit);
        // Paints the tree now, before the drag picture is shown on top of it again.
        UpdateWindow(tree);
        ImageList_DragShowNolock(TRUE);
    }
    if (scroll) WaitForDragDelay(c->dialog, nullptr, 100);
}

// Reads the target back from the highlight. On FALSE the outputs are left as they were.
BOOL FindDropTarget(InstrumentEditorContext* c, HWND* tree, HTREEITEM* item) {
    for (HWND t : {c->drag.source, c->drag.other}) {
        if (!t) continue;
        if (HTREEITEM h = highlighted(t)) {
            *tree = t;
            *item = h;
            return TRUE;
        }
    }
    return FALSE;
}

// Renews the picture without a mouse move, for instance when Ctrl is pressed or released.
void UpdateDragCursor(InstrumentEditorContext* c) {
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    if (c->drag.dragging && FindDropTarget(c, &tree, &item)) showCursorPicture(c, tree, item);
}

void DropNode(InstrumentEditorContext* c) {
    if (!c->drag.dragging) return;
    // Comes first because AcceptDrop may ask a question, and the user needs the pointer and the
    // mouse back to answer it.
    endImaging(c);
    HWND tree = nullptr;
    HTREEITEM target = nullptr;
    if (FindDropTarget(c, &tree, &target)) {
        CTreeViewNode* node = NodeFromItem(tree, target);
        HTREEITEM select = target;
        // Asked again because rows that refuse the drop are highlighted too. AcceptDrop may set
        // select to a newly made row and may delete the dragged node.
        if (node && c->drag.node && node->CanAcceptDrop(c->drag.node)) node->AcceptDrop(c->drag.node, &select);
        else BeepRefused();
        for (HWND t : {c->drag.source, c->drag.other})
            if (t && highlighted(t)) dropHighlight(t, nullptr);
        if (select != target) SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(select));
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(select));
        SetFocus(tree);
    }
    // Clears dragging along with the rest, so a second drop or cancel does nothing.
    c->drag = NodeDragState{};
}

// Ends the drag with no change to the definitions and leaves the selection where it was.
void CancelNodeDrag(InstrumentEditorContext* c) {
    if (!c->drag.dragging) return;
    endImaging(c);
    for (HWND t : {c->drag.source, c->drag.other})
        if (t) dropHighlight(t, nullptr);
    c->drag = NodeDragState{};
}
