// "SysTreeView32": a tree of labelled items, each shown when its parents are expanded. Moving the
// selection is offered as TVN_SELCHANGING (a non-zero answer keeps it) and reported as
// TVN_SELCHANGED; expanding or collapsing as TVN_ITEMEXPANDING / TVN_ITEMEXPANDED. TVM_EXPAND tells
// the parent only until the item has been expanded once, as documented; the user's clicks and keys
// always tell it. Item handles are checked against the tree, so a stale one fails instead of
// reaching freed memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

// One item of the tree. The kids pointers are raw and own what they point at: deleteItem, freeAll
// and the reset branch of expand are where nodes are freed, so dropping a Node from kids without
// one of these leaks its whole branch.
struct Node {
    std::u16string text;
    // When set, text stays empty and textOf asks the parent through TVN_GETDISPINFO whenever the
    // label is needed; nothing is cached.
    bool textCallback = false;
    int image = 0, selImage = 0;
    LPARAM param = 0;
    // TVIS_ bits as the parent sees them. Bits 12 to 15 hold the state picture's index, so picture
    // 2 is stored as 0x2000.
    UINT state = 0;
    int children = 0;  // TVIF_CHILDREN as given: 0 = count the real ones, 1 = has some, -1 = ask
    bool childrenSet = false;
    // Null for the hidden root alone once an item is in the tree. A top-level item points at
    // Tree::root, which is why the code compares with &t->root before it hands a parent out.
    Node* parent = nullptr;
    std::vector<Node*> kids;
};

// State of one control. The root node is a member and is never in the set of items, so it has no
// valid handle; callers name it with TVI_ROOT or a null handle instead.
struct Tree {
    Node root;
    // Every inserted item and nothing else. nodeOf looks handles up here, so an item must enter
    // the set before a notification can carry its handle and leave it before the node is freed.
    std::unordered_set<Node*> all;
    // The selected item, or null. It must be cleared or moved whenever its node is removed,
    // because the drawing and key code use it without looking it up first.
    Node* caret = nullptr;
    Node* drop = nullptr;
    // Counted in rows, not pixels, and an index into rows. Callers may store a value out of range
    // as long as updateScroll runs next and clamps it.
    int top = 0;      // first visible row shown
    int scrollX = 0;  // pixels
    int indent = 19;
    int itemHeight = 0;  // 0 = from the font
    HFONT font = nullptr;
    HIMAGELIST normal = nullptr, stateImages = nullptr;
    bool focus = false;
    bool inScroll = false;
    // A cache filled by rows(). It may hold pointers to removed nodes while rowsDirty is set, so
    // read it through rows() and not directly.
    std::vector<Node*> rows;  // the visible items in order, rebuilt when needed
    bool rowsDirty = true;
    bool pressed = false;
    POINT pressAt = {};
    // The item under the button press, kept until release or until a drag starts. It is null when
    // the press fell outside the parts that count as the item.
    Node* pressNode = nullptr;
    HWND edit = nullptr;  // the label edit box, while one is open
    Node* editNode = nullptr;
};

// A handle is simply the node's address. That makes this direction free, while the way back has to
// go through nodeOf.
HTREEITEM handleOf(Node* n) { return reinterpret_cast<HTREEITEM>(n); }
DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Looks the pointer value up in the set before anything reads through it, so a handle to a deleted
// item gives null. Also used after a notification to ask whether a node survived the handler:
// nodeOf(t, handleOf(n)).
Node* nodeOf(Tree* t, HTREEITEM h) {
    auto* n = reinterpret_cast<Node*>(h);
    return n && t->all.count(n) ? n : nullptr;
}

bool expanded(const Node* n) { return (n->state & TVIS_EXPANDED) != 0; }

// Real children win over the parent's claim. Without them a given count of 1 or -1 still counts as
// having some, so the item gets a button and can be expanded before its children are inserted.
bool hasChildren(const Node* n) {
    if (!n->kids.empty()) return true;
    return n->childrenSet && n->children != 0;
}

// Counts the ancestors below the hidden root. A top-level item has only the root above it and
// gives 0; its child gives 1.
int level(const Node* n) {
    int l = 0;
    for (const Node* p = n->parent; p && p->parent; p = p->parent) ++l;
    return l;
}

// Rebuilds the list depth first with an explicit stack. Children are pushed in reverse so that the
// first one is popped first: with A expanded over A1 and A2, followed by B, the stack starts as B,
// A and the rows come out A, A1, A2, B. The reference stays the same object, but its contents
// change at the next rebuild, so copy what must outlive a notification.
const std::vector<Node*>& rows(Tree* t) {
    if (!t->rowsDirty) return t->rows;
    t->rows.clear();
    std::vector<Node*> stack(t->root.kids.rbegin(), t->root.kids.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        t->rows.push_back(n);
        if (expanded(n)) stack.insert(stack.end(), n->kids.rbegin(), n->kids.rend());
    }
    t->rowsDirty = false;
    return t->rows;
}

// A linear search, -1 when the item sits under a collapsed parent. Code that walks many rows
// should avoid calling it for each one.
int rowOf(Tree* t, const Node* n) {
    const auto& r = rows(t);
    auto it = std::find(r.begin(), r.end(), n);
    return it == r.end() ? -1 : static_cast<int>(it - r.begin());
}

int fontHeight(HWND hwnd, Tree* t) { return MeasureLabel(hwnd, t->font, u"", 0).cy; }

int textWidth(HWND hwnd, Tree* t, const std::u16string& s) {
    return MeasureLabel(hwnd, t->font, s.data(), s.size()).cx;
}

SIZE imageSize(HIMAGELIST list) {
    int w = 0, h = 0;
    if (list && ImageList_GetIconSize(list, &w, &h)) return {w, h};
    return {0, 0};
}

// Uses the height set by message if there is one, else the larger of the font plus 3 and the image
// plus 1, rounded up to even unless the style allows odd heights. A font of 13 gives 16; with 16
// pixel images the 17 wins and becomes 18.
int itemHeight(HWND hwnd, Tree* t) {
    if (t->itemHeight > 0) return t->itemHeight;
    int h = fontHeight(hwnd, t) + 3;
    h = std::max(h, static_cast<int>(imageSize(t->normal).cy) + 1);
    if (!(styleOf(hwnd) & TVS_NONEVENHEIGHT) && (h & 1)) ++h;
    return h;
}

RECT client(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc;
}

// Whole rows only: 100 pixels at 16 a row give 6. The floor of 1 keeps the clamping and the page
// keys meaningful when the window has no height.
int perPage(HWND hwnd, Tree* t) { return std::max(1, static_cast<int>(client(hwnd).bottom) / itemHeight(hwnd, t)); }

bool rootLines(HWND hwnd) { return (styleOf(hwnd) & TVS_LINESATROOT) && (styleOf(hwnd) & (TVS_HASLINES | TVS_HASBUTTONS)); }

// Where an item's parts start: the button column, then the state picture, the image, the text.
int indentX(HWND hwnd, Tree* t, const Node* n) {
    // The x where the state picture starts; the button column is the indent just left of it. With
    // an indent of 19, a level 1 item starts at 19, or at 38 when the root level has its own
    // column.
    return (level(n) + (rootLines(hwnd) ? 1 : 0)) * t->indent - t->scrollX;
}

std::u16string textOf(HWND hwnd, Tree* t, Node* n);

// Rectangles in client coordinates, already shifted by both scroll positions. Each column starts
// where the previous one ends, and a column that is not in use has zero width.
struct Parts {
    RECT row, button, state, image, label;
};

// Lays the item out from its row number, so the item has to be in a visible row; callers check
// rowOf or take the item from rows. Row 5 with top at 2 and a height of 16 starts at y 48. Hit
// testing, painting, the edit box and the drag image all share this layout, so a change here moves
// them together.
Parts partsOf(HWND hwnd, Tree* t, Node* n) {
    Parts p = {};
    int r = rowOf(t, n);
    int h = itemHeight(hwnd, t);
    int y = (r - t->top) * h;
    RECT rc = client(hwnd);
    p.row = {0, y, rc.right, y + h};
    int x = indentX(hwnd, t, n);
    p.button = {x - t->indent, y, x, y + h};
    int sw = imageSize(t->stateImages).cx;
    // Check boxes without a state image list are drawn by the system and still need a column.
    if (!sw && (styleOf(hwnd) & TVS_CHECKBOXES)) sw = 16;
    p.state = {x, y, x + sw, y + h};
    int iw = t->normal ? imageSize(t->normal).cx + 2 : 0;
    p.image = {p.state.right, y, p.state.right + iw, y + h};
    // The 6 extra pixels leave 3 on each side of the text; paintNode starts the text 3 pixels in.
    // updateScroll adds the same 6 and has to agree with this.
    int tw = textWidth(hwnd, t, textOf(hwnd, t, n)) + 6;
    p.label = {p.image.right, y, p.image.right + tw, y + h};
    return p;
}

// ---- notifications ----
void fillItem(TVITEMW* out, Node* n, UINT mask) {
    *out = {};
    // A null node leaves the structure zeroed, so its hItem is null. That is how a first selection
    // says there was no old item, and a cleared one that there is no new item.
    if (!n) return;
    out->mask = mask;
    out->hItem = handleOf(n);
    out->state = n->state;
    out->stateMask = 0xFFFF;
    out->lParam = n->param;
    out->iImage = n->image;
    out->iSelectedImage = n->selImage;
    // Simplified to 0 or 1: a stored -1 is reported here as 1, while getItem returns it as given.
    out->cChildren = hasChildren(n) ? 1 : 0;
}

// Fills both sides of the notification and returns the parent's answer. The handler may delete
// items or destroy the control, so a caller that goes on must check StillThere for the tree and
// then nodeOf for the nodes before using them. pt matters for drags alone.
LRESULT notifyTree(HWND hwnd, UINT code, UINT action, Node* oldNode, Node* newNode, POINT pt = {}) {
    NMTREEVIEWW nm = {};
    nm.action = action;
    fillItem(&nm.itemOld, oldNode, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
    fillItem(&nm.itemNew, newNode, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN);
    nm.ptDrag = pt;
    return SendNotify(NotifyTarget(hwnd), hwnd, code, &nm.hdr);
}

// Returns a copy, so the text outlives the item. For a callback item this sends a notification,
// which means that even measuring or comparing labels can run the parent's code.
std::u16string textOf(HWND hwnd, Tree* t, Node* n) {
    if (!n->textCallback) return n->text;
    WCHAR buffer[260] = {};
    NMTVDISPINFOW di = {};
    di.item.mask = TVIF_TEXT;
    di.item.hItem = handleOf(n);
    di.item.pszText = buffer;
    di.item.cchTextMax = 260;
    di.item.lParam = n->param;
    SendNotify(NotifyTarget(hwnd), hwnd, TVN_GETDISPINFOW, &di.hdr);
    (void)t;
    std::u16string out;
    // The handler may fill the buffer or point pszText at its own string, so the pointer is read
    // back rather than the buffer. The copy stops at 259 characters, and a handler that answers
    // nothing leaves the zeroed buffer, which gives an empty label.
    if (di.item.pszText)
        for (int k = 0; k < 259 && di.item.pszText[k]; ++k) out.push_back(di.item.pszText[k]);
    return out;
}

// An image index, asked back through TVN_GETDISPINFO when it was given as I_IMAGECALLBACK.
int imageOf(HWND hwnd, Node* n, bool selected) {
    // The answer is not stored, so the parent is asked again at the next paint. Both fields start
    // at -1, and callers draw nothing for a negative index when the parent does not answer.
    int image = selected ? n->selImage : n->image;
    if (image != I_IMAGECALLBACK) return image;
    NMTVDISPINFOW di = {};
    di.item.mask = selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
    di.item.hItem = handleOf(n);
    di.item.state = n->state;
    di.item.stateMask = 0xFFFF;
    di.item.lParam = n->param;
    di.item.iImage = di.item.iSelectedImage = -1;
    SendNotify(NotifyTarget(hwnd), hwnd, TVN_GETDISPINFOW, &di.hdr);
    return selected ? di.item.iSelectedImage : di.item.iImage;
}

// ---- scrolling ----
void updateScroll(HWND hwnd, Tree* t) {
    // Showing or hiding a bar resizes the client area, and the resulting WM_SIZE comes back here
    // through changed. The flag turns that nested call into nothing, since the loop below already
    // measures again.
    if (t->inScroll) return;
    t->inScroll = true;
    // One bar can make the other necessary: a vertical bar narrows the client, which may leave the
    // widest row too wide. Each pass measures anew and the loop ends when neither bar changed; the
    // limit of 3 stops two bars that keep switching each other.
    for (int pass = 0; pass < 3; ++pass) {
        int n = static_cast<int>(rows(t).size());
        int page = perPage(hwnd, t);
        // Keeps the last page full: 30 rows with 10 to a page allow a top of at most 20. With
        // fewer rows than a page the top is 0.
        t->top = std::clamp(t->top, 0, std::max(0, n - page));
        // The widest row: its indent, pictures and text (without partsOf, which looks up each row).
        int pictures = (t->normal ? imageSize(t->normal).cx + 2 : 0) +
                       (t->stateImages ? imageSize(t->stateImages).cx : ((styleOf(hwnd) & TVS_CHECKBOXES) ? 16 : 0));
        int widest = 0;
        // indentX subtracts the horizontal scroll, so it is added back to get a width that does
        // not depend on the current position.
        for (Node* node : rows(t))
            widest = std::max(widest, indentX(hwnd, t, node) + t->scrollX + pictures + textWidth(hwnd, t, textOf(hwnd, t, node)) + 6);
        RECT rc = client(hwnd);
        t->scrollX = std::clamp(t->scrollX, 0, std::max(0, widest - static_cast<int>(rc.right)));
        bool changed = false;
        // max is the last index, not a count, and the bar is needed when it reaches the page size.
        // Ten rows on a page of 10 give 9 >= 10, no bar; eleven give 10 >= 10, a bar. The style
        // bits tell whether the bar is there now, so ShowScrollBar is called only on a real
        // change.
        auto bar = [&](int which, int max, int pg, int pos, bool allowed) {
            bool need = allowed && max >= pg && max > 0 && !(styleOf(hwnd) & TVS_NOSCROLL);
            bool has = (styleOf(hwnd) & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
            if (need != has) {
                ShowScrollBar(hwnd, which, need);
                changed = true;
            }
            if (!need) return;
            SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, max, static_cast<UINT>(std::max(1, pg)), pos, 0};
            SetScrollInfo(hwnd, which, &si, TRUE);
        };
        bar(SB_VERT, n - 1, page, t->top, true);
        bar(SB_HORZ, widest - 1, rc.right, t->scrollX, !(styleOf(hwnd) & TVS_NOHSCROLL));
        if (!changed) break;
    }
    t->inScroll = false;
}

// To be called after whatever may alter the rows or their size: items, expansion, text, font,
// pictures or style. The dirty flag has to be set first, because updateScroll reads the rows right
// away.
void changed(HWND hwnd, Tree* t) {
    t->rowsDirty = true;
    updateScroll(hwnd, t);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// For moves that leave the rows as they are. Callers pass unclamped values, such as -3 for a wheel
// turn at the very top, and updateScroll brings them into range before the repaint.
void scrollTo(HWND hwnd, Tree* t, int top, int x) {
    t->top = top;
    t->scrollX = x;
    updateScroll(hwnd, t);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// ---- expanding ----
bool containsNode(const Node* ancestor, const Node* n) {
    // Walks up from n, so an item contains itself and a null n is contained in nothing. The
    // ancestor is compared as a pointer and never read.
    for (const Node* p = n; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

bool selectNode(HWND hwnd, Tree* t, Node* n, UINT cause);

// Expands or collapses one item. `user` says whether the parent hears of it whatever was done
// before (clicks and keys); a message tells it only until the item was first expanded.
bool expand(HWND hwnd, Tree* t, Node* n, UINT code, bool user) {
    // The low two bits hold the action; TVE_COLLAPSERESET is a separate bit that stays in code and
    // is tested there.
    UINT action = code & 3;
    bool open = expanded(n);
    if (action == TVE_TOGGLE) action = open ? TVE_COLLAPSE : TVE_EXPAND;
    if (action != TVE_EXPAND && action != TVE_COLLAPSE) return false;
    if (action == TVE_EXPAND && !hasChildren(n)) return false;
    // An item already in the wanted state gives false without telling the parent. A reset is let
    // through even on a closed item, since it still has children to remove.
    if ((action == TVE_EXPAND) == open && !(code & TVE_COLLAPSERESET)) return false;
    // Expanding sets TVIS_EXPANDEDONCE below, so a later collapse or expand by message is silent,
    // while one with user set is still reported.
    bool tell = user || !(n->state & TVIS_EXPANDEDONCE);
    if (tell) {
        // A non-zero answer refuses the change. The parent often inserts or deletes children at
        // this point, so the tree and the item are looked up again before the state is touched.
        if (notifyTree(hwnd, TVN_ITEMEXPANDINGW, action, nullptr, n) || !StillThere(hwnd, t) || !nodeOf(t, handleOf(n)))
            return false;
    }
    if (action == TVE_EXPAND) {
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
        if (code & TVE_COLLAPSERESET) {
            // Clearing the bit makes the next TVM_EXPAND notify again, which gives the parent the
            // occasion to insert the children anew.
            n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
            // Children go quietly, as with a reset.
            std::vector<Node*> stack(n->kids.begin(), n->kids.end());
            // A node's children are pushed before the node is deleted, as they could not be
            // reached afterwards. The caret and drop pointers are cleared in the same step, so the
            // caret test at the end of this function finds no freed node.
            while (!stack.empty()) {
                Node* k = stack.back();
                stack.pop_back();
                stack.insert(stack.end(), k->kids.begin(), k->kids.end());
                if (t->caret == k) t->caret = nullptr;
                if (t->drop == k) t->drop = nullptr;
                t->all.erase(k);
                delete k;
            }
            n->kids.clear();
        }
    }
    // The state and the list of children are final here, so a handler of the following
    // notification sees the tree as it now is.
    changed(hwnd, t);
    if (tell) {
        notifyTree(hwnd, TVN_ITEMEXPANDEDW, action, nullptr, n);
        if (!StillThere(hwnd, t)) return true;
    }
    // The selection inside a collapsed branch moves up to it.
    if (action == TVE_COLLAPSE && t->caret && t->caret != n && containsNode(n, t->caret)) selectNode(hwnd, t, n, TVC_UNKNOWN);
    return true;
}

// Opens the parents of an item so that it can be seen. False when one stayed closed.
bool openParents(HWND hwnd, Tree* t, Node* n) {
    // The chain is gathered from the item upwards and then opened in reverse, outermost first.
    // Each expand may notify the parent, which can refuse or delete the branch. If n is still in
    // the tree its ancestors are too, so one lookup covers the next step of the loop.
    std::vector<Node*> chain;
    for (Node* p = n->parent; p && p != &t->root; p = p->parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!expanded(*it)) expand(hwnd, t, *it, TVE_EXPAND, false);
        if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return false;
        if (!expanded(*it)) return false;
    }
    return true;
}

// Scrolls an item into view. True when that took scrolling only.
bool ensureVisible(HWND hwnd, Tree* t, Node* n) {
    // The row count before and after shows whether a parent had to be opened.
    size_t before = rows(t).size();
    if (!openParents(hwnd, t, n)) return false;
    bool opened = rows(t).size() != before;
    int r = rowOf(t, n);
    if (r < 0) return false;
    // Scrolls as little as possible. With top 5 and a page of 10, row 3 moves the top to 3 and row
    // 20 moves it to 11, which makes row 20 the last full one; rows 5 to 14 leave it alone.
    int page = perPage(hwnd, t), top = t->top;
    if (r < top) top = r;
    else if (r >= top + page) top = r - page + 1;
    bool scrolled = top != t->top;
    scrollTo(hwnd, t, top, t->scrollX);
    return scrolled && !opened;
}

bool selectNode(HWND hwnd, Tree* t, Node* n, UINT cause) {
    // Selecting the current item again sends no notification. It only brings the item back into
    // view, and counts as success.
    if (n == t->caret) {
        if (n) ensureVisible(hwnd, t, n);
        return true;
    }
    Node* old = t->caret;
    // Up to here nothing has changed, so a refusal simply returns. A null n is valid and clears
    // the selection.
    if (notifyTree(hwnd, TVN_SELCHANGINGW, cause, old, n) || !StillThere(hwnd, t)) return false;
    if (n && !nodeOf(t, handleOf(n))) return false;
    // The handler may have deleted the old item. In that case old becomes null, so that
    // TVN_SELCHANGED is not filled from a freed node.
    if (old && nodeOf(t, handleOf(old))) old->state &= ~static_cast<UINT>(TVIS_SELECTED | TVIS_FOCUSED);
    else old = nullptr;
    t->caret = n;
    if (n) n->state |= TVIS_SELECTED | TVIS_FOCUSED;
    InvalidateRect(hwnd, nullptr, TRUE);
    notifyTree(hwnd, TVN_SELCHANGEDW, cause, old, n);
    if (!StillThere(hwnd, t)) return true;
    if (n && nodeOf(t, handleOf(n))) {
        // A selection by program passes TVC_UNKNOWN and does not open the item in single-expand
        // mode; the mouse and the keyboard do. expand may run handlers, hence the new lookup
        // before scrolling.
        if ((styleOf(hwnd) & TVS_SINGLEEXPAND) && cause != TVC_UNKNOWN && hasChildren(n)) expand(hwnd, t, n, TVE_EXPAND, true);
        if (StillThere(hwnd, t) && nodeOf(t, handleOf(n))) ensureVisible(hwnd, t, n);
    }
    return true;
}

// ---- items ----
int compareNoCase(const std::u16string& a, const std::u16string& b) {
    return CompareLabels(a.data(), a.size(), b.data(), b.size());
}

// Copies the members named in the mask and leaves the others. It neither repaints nor marks the
// rows dirty, so the caller follows with changed.
void applyItem(Node* n, const TVITEMW* in) {
    if (in->mask & TVIF_TEXT) {
        // The callback value is a marker and not a string, so it must be recognised before the
        // text is copied. A null pointer gives an empty label.
        n->textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
        n->text = in->pszText && !n->textCallback ? std::u16string(in->pszText) : std::u16string();
    }
    if (in->mask & TVIF_IMAGE) n->image = in->iImage;
    if (in->mask & TVIF_SELECTEDIMAGE) n->selImage = in->iSelectedImage;
    if (in->mask & TVIF_PARAM) n->param = in->lParam;
    if (in->mask & TVIF_CHILDREN) {
        n->children = in->cChildren;
        n->childrenSet = true;
    }
    if (in->mask & TVIF_STATE) {
        // Selection and expansion go through their own messages; the rest is the caller's.
        UINT mask = in->stateMask & ~static_cast<UINT>(TVIS_SELECTED | TVIS_FOCUSED);
        // Only bits in the mask change. With a mask of 0xF000 and a state of 0x2000, the state
        // picture becomes 2 and the expanded bit keeps its value.
        n->state = (n->state & ~mask) | (in->state & mask);
    }
}

HTREEITEM insertItem(HWND hwnd, Tree* t, const TVINSERTSTRUCTW* in) {
    if (!in) return nullptr;
    // A null parent means the top level, but a handle that is not in the tree makes the insertion
    // fail.
    Node* parent = in->hParent == TVI_ROOT || !in->hParent ? &t->root : nodeOf(t, in->hParent);
    if (!parent) return nullptr;
    auto node = std::make_unique<Node>();
    applyItem(node.get(), &in->item);
    // A new item starts as never expanded, whatever the caller passed. TVIS_EXPANDED is put back
    // when the state mask names it, so an item can be inserted open, and without a notification.
    node->state &= ~static_cast<UINT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    if ((in->item.mask & TVIF_STATE) && (in->item.stateMask & TVIS_EXPANDED)) node->state |= in->item.state & TVIS_EXPANDED;
    // Picture 1 is the cleared box. Index 0 would mean no state picture, and paintNode would then
    // draw no box.
    if ((styleOf(hwnd) & TVS_CHECKBOXES) && !(node->state & TVIS_STATEIMAGEMASK)) node->state |= INDEXTOSTATEIMAGEMASK(1u);
    node->parent = parent;
    auto& kids = parent->kids;
    size_t at = kids.size();
    if (in->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (in->hInsertAfter == TVI_SORT) {
        // Walks past the siblings that compare less or equal, so an equal label goes after the
        // ones already there. Inserting b into a, c passes a, stops at c and gives position 1.
        // This relies on the siblings being in order already.
        at = 0;
        // Items that ask for their text are sorted by what they answer.
        std::u16string text = textOf(hwnd, t, node.get());
        while (at < kids.size() && compareNoCase(textOf(hwnd, t, kids[at]), text) <= 0) ++at;
    } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter) {
        Node* after = nodeOf(t, in->hInsertAfter);
        auto it = after ? std::find(kids.begin(), kids.end(), after) : kids.end();
        // An item that is not a child of this parent puts the new one last.
        if (it != kids.end()) at = static_cast<size_t>(it - kids.begin()) + 1;
    }
    // From here the parent's list owns the node. It is linked and registered before changed runs,
    // because measuring a callback label there sends its handle to the parent, who may use it at
    // once.
    Node* n = node.release();
    kids.insert(kids.begin() + static_cast<long>(at), n);
    t->all.insert(n);
    changed(hwnd, t);
    return handleOf(n);
}

void dropEdit(HWND hwnd, Tree* t);

// Lists children before their parent. deleteItem relies on that order, so the owner hears about
// the inner items first.
void collect(Node* n, std::vector<Node*>* out) {
    for (Node* k : n->kids) collect(k, out);
    out->push_back(n);
}

bool deleteItem(HWND hwnd, Tree* t, Node* n) {
    bool all = n == &t->root;
    // The box goes before anything else, while the chain of parents from the edited item up to n
    // is intact for the test.
    if (t->edit && (all || containsNode(n, t->editNode))) dropEdit(hwnd, t);
    std::vector<Node*> gone;
    // The root itself is not listed: it is a member of Tree and must not be deleted.
    if (all) {
        for (Node* k : t->root.kids) collect(k, &gone);
    } else {
        collect(n, &gone);
    }
    // A selection inside the branch moves to a neighbour first (next, previous, then parent).
    if (!all && t->caret && containsNode(n, t->caret)) {
        auto& sib = n->parent->kids;
        auto it = std::find(sib.begin(), sib.end(), n);
        Node* next = nullptr;
        if (it != sib.end() && it + 1 != sib.end()) next = *(it + 1);
        else if (it != sib.begin() && it != sib.end()) next = *(it - 1);
        else if (n->parent != &t->root) next = n->parent;
        // The parent may refuse the move, and the caret is then taken away by force below. It may
        // also delete n from its handler, in which case there is nothing left to do here. Deleting
        // everything skips this step, and the caret is simply cleared.
        selectNode(hwnd, t, next, TVC_UNKNOWN);
        if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return false;
        if (t->caret && containsNode(n, t->caret)) {
            t->caret->state &= ~static_cast<UINT>(TVIS_SELECTED | TVIS_FOCUSED);
            t->caret = nullptr;
        }
    }
    // Detach first, so that handlers of the notifications see the tree without the branch.
    if (all) {
        t->root.kids.clear();
    } else {
        std::erase(n->parent->kids, n);
    }
    // From here the handles no longer resolve, so a message sent from a deletion handler about one
    // of these items fails in nodeOf. The nodes themselves stay allocated, as their param is still
    // to be reported.
    for (Node* g : gone) {
        t->all.erase(g);
        if (t->caret == g) t->caret = nullptr;
        if (t->drop == g) t->drop = nullptr;
        if (t->pressNode == g) t->pressNode = nullptr;
    }
    // Rebuilds the cached rows without the removed nodes, which has to happen before they are
    // freed below.
    changed(hwnd, t);
    for (Node* g : gone) {
        NMTREEVIEWW nm = {};
        nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
        nm.itemOld.hItem = handleOf(g);
        nm.itemOld.lParam = g->param;
        // A handler can destroy the control in the middle of the loop. The remaining notifications
        // are then skipped, but the nodes are still freed below, since they are detached and
        // freeAll would not find them.
        if (StillThere(hwnd, t)) SendNotify(NotifyTarget(hwnd), hwnd, TVN_DELETEITEMW, &nm.hdr);
    }
    for (Node* g : gone) delete g;
    return true;
}

// Frees what is left without notifications. The lists hold raw pointers, so destroying Tree alone
// would not release the items.
void freeAll(Tree* t) {
    std::vector<Node*> gone;
    for (Node* k : t->root.kids) collect(k, &gone);
    for (Node* g : gone) delete g;
    t->root.kids.clear();
    t->all.clear();
}

bool getItem(HWND hwnd, Tree* t, TVITEMW* io) {
    Node* n = io ? nodeOf(t, io->hItem) : nullptr;
    if (!n) return false;
    // The text is cut to the caller's buffer with room for the terminator: a cchTextMax of 4 turns
    // "Folder" into "Fol". For a callback item the parent is asked, so the item is looked up again
    // before the rest is read.
    if ((io->mask & TVIF_TEXT) && io->pszText && io->cchTextMax > 0) {
        std::u16string s = textOf(hwnd, t, n);
        if (!StillThere(hwnd, t) || !nodeOf(t, io->hItem)) return false;
        size_t k = std::min(s.size(), static_cast<size_t>(io->cchTextMax - 1));
        std::copy_n(s.begin(), k, io->pszText);
        io->pszText[k] = 0;
    }
    // Returned as stored, so an image given as I_IMAGECALLBACK comes back as that value and is not
    // resolved.
    if (io->mask & TVIF_IMAGE) io->iImage = n->image;
    if (io->mask & TVIF_SELECTEDIMAGE) io->iSelectedImage = n->selImage;
    if (io->mask & TVIF_PARAM) io->lParam = n->param;
    if (io->mask & TVIF_STATE) io->state = n->state & io->stateMask;
    // The given count is returned as long as there are no real children, so -1 stays -1. After the
    // first insertion the answer is 1.
    if (io->mask & TVIF_CHILDREN) io->cChildren = n->childrenSet && n->kids.empty() ? n->children : (n->kids.empty() ? 0 : 1);
    return true;
}

// Finds the item among its parent's children and steps from there; null past either end, for a
// null item and for the root.
Node* sibling(Node* n, int step) {
    if (!n || !n->parent) return nullptr;
    auto& sib = n->parent->kids;
    auto it = std::find(sib.begin(), sib.end(), n);
    if (it == sib.end()) return nullptr;
    long at = (it - sib.begin()) + step;
    return at >= 0 && at < static_cast<long>(sib.size()) ? sib[static_cast<size_t>(at)] : nullptr;
}

// Expects n to be checked already; TVM_GETNEXTITEM does so. The hidden root never leaves here: a
// top-level item has no parent, and the child of null is the first top-level item.
Node* nextItem(HWND hwnd, Tree* t, UINT code, Node* n) {
    const auto& r = rows(t);
    switch (code) {
    case TVGN_ROOT: return t->root.kids.empty() ? nullptr : t->root.kids.front();
    case TVGN_NEXT: return sibling(n, 1);
    case TVGN_PREVIOUS: return sibling(n, -1);
    case TVGN_PARENT: return n && n->parent != &t->root ? n->parent : nullptr;
    case TVGN_CHILD: {
        Node* p = n ? n : &t->root;
        return p->kids.empty() ? nullptr : p->kids.front();
    }
    case TVGN_FIRSTVISIBLE: return t->top < static_cast<int>(r.size()) ? r[static_cast<size_t>(t->top)] : nullptr;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        // An item under a collapsed parent has no row and so no visible neighbours. Visible means
        // listed in rows, not that the row is scrolled into the window.
        int at = n ? rowOf(t, n) : -1;
        if (at < 0) return nullptr;
        at += code == TVGN_NEXTVISIBLE ? 1 : -1;
        return at >= 0 && at < static_cast<int>(r.size()) ? r[static_cast<size_t>(at)] : nullptr;
    }
    // The last row of the whole list, which may lie far below the window.
    case TVGN_LASTVISIBLE: return r.empty() ? nullptr : r.back();
    case TVGN_CARET: return t->caret;
    case TVGN_DROPHILITE: return t->drop;
    default: (void)hwnd; return nullptr;
    }
}

void sortKids(HWND hwnd, Tree* t, Node* n, bool recurse) {
    // Stable, so equal labels keep their order. Callback labels are asked for at each comparison.
    // The cached rows are not marked here; the message handler calls changed once after the
    // recursion.
    std::stable_sort(n->kids.begin(), n->kids.end(),
                     [&](Node* a, Node* b) { return compareNoCase(textOf(hwnd, t, a), textOf(hwnd, t, b)) < 0; });
    if (recurse)
        for (Node* k : n->kids) sortKids(hwnd, t, k, true);
}

// ---- hit testing ----
Node* hitTest(HWND hwnd, Tree* t, POINT pt, UINT* flags) {
    RECT rc = client(hwnd);
    *flags = 0;
    // Outside the client area the directions combine, so a point beyond a corner reports two of
    // them and no item.
    if (pt.y < 0) *flags |= TVHT_ABOVE;
    if (pt.y >= rc.bottom) *flags |= TVHT_BELOW;
    if (pt.x < 0) *flags |= TVHT_TOLEFT;
    if (pt.x >= rc.right) *flags |= TVHT_TORIGHT;
    if (*flags) return nullptr;
    // With top 2 and a height of 16, y 50 is 50 / 16 = 3 rows down and hits row 5.
    int r = t->top + pt.y / itemHeight(hwnd, t);
    const auto& list = rows(t);
    if (r < 0 || r >= static_cast<int>(list.size())) {
        *flags = TVHT_NOWHERE;
        return nullptr;
    }
    Node* n = list[static_cast<size_t>(r)];
    Parts p = partsOf(hwnd, t, n);
    // The same condition as in paintNode, so that only a button that is drawn can be hit. The two
    // have to be changed together.
    bool buttons = (styleOf(hwnd) & TVS_HASBUTTONS) && (n->parent != &t->root || rootLines(hwnd)) && hasChildren(n);
    // The tests run from left to right and look at right edges only, so their order matters. A
    // column of zero width never matches, as its right edge equals the previous one.
    if (pt.x < p.button.left) *flags = TVHT_ONITEMINDENT;
    else if (pt.x < p.button.right) *flags = buttons ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    else if (pt.x < p.state.right) *flags = TVHT_ONITEMSTATEICON;
    else if (pt.x < p.image.right) *flags = TVHT_ONITEMICON;
    else if (pt.x < p.label.right) *flags = TVHT_ONITEMLABEL;
    else *flags = TVHT_ONITEMRIGHT;
    return n;
}

// ---- painting ----
void dottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    // Every other pixel, as the classic tree draws them.
    if (x0 == x1) {
        // The pattern depends on the absolute position, not on where the line starts, so pieces
        // drawn by neighbouring rows join without a gap or a double dot. Both ends are included.
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            if (((x0 + y) & 1) == 0) SetPixelV(dc, x0, y, color);
    } else {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            if (((x + y0) & 1) == 0) SetPixelV(dc, x, y0, color);
    }
}

// Sends one drawing stage to the parent; a null n stands for the control as a whole. The colours
// go both ways: the handler's choice is read back into text and bk when the caller passed them.
LRESULT customDraw(HWND hwnd, HDC dc, DWORD stage, RECT rc, Node* n, UINT state, int lvl, COLORREF* text, COLORREF* bk) {
    NMTVCUSTOMDRAW cd = {};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(n);
    cd.nmcd.uItemState = state;
    cd.nmcd.lItemlParam = n ? n->param : 0;
    cd.iLevel = lvl;
    cd.clrText = text ? *text : CLR_DEFAULT;
    cd.clrTextBk = bk ? *bk : CLR_DEFAULT;
    LRESULT r = SendNotify(NotifyTarget(hwnd), hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (text) *text = cd.clrText;
    if (bk) *bk = cd.clrTextBk;
    return r;
}

void paintNode(HWND hwnd, Tree* t, HDC dc, Node* n, LRESULT pre) {
    DWORD style = styleOf(hwnd);
    Parts p = partsOf(hwnd, t, n);
    // Without the focus the selection shows only under TVS_SHOWSELALWAYS, and then in the button
    // face colour instead of the highlight.
    bool selected = n == t->caret && (t->focus || (style & TVS_SHOWSELALWAYS));
    // There are two sources: the drop pointer, which a right click also sets for a while without
    // touching the state, and the state bit the parent can set itself.
    bool drop = n == t->drop || (n->state & TVIS_DROPHILITED);
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT), bk = GetSysColor(COLOR_WINDOW);
    if (selected || drop) {
        bool active = t->focus || drop;
        text = active ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
        bk = active ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    }
    LRESULT answer = CDRF_DODEFAULT;
    UINT cdState = (n == t->caret ? CDIS_SELECTED : 0) | (t->focus && n == t->caret ? CDIS_FOCUS : 0);
    // Items are announced only if the parent asked for it at the start of the paint. Otherwise
    // answer stays at the default, which also rules out the post-paint call at the end.
    if (pre & CDRF_NOTIFYITEMDRAW) {
        answer = customDraw(hwnd, dc, CDDS_ITEMPREPAINT, p.row, n, cdState, level(n), &text, &bk);
        if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return;
        if (answer & CDRF_SKIPDEFAULT) return;
    }
    COLORREF lineColor = GetSysColor(COLOR_GRAYTEXT);
    int cy = (p.row.top + p.row.bottom) / 2;
    bool atRoot = n->parent == &t->root;
    bool showRootLines = rootLines(hwnd);
    if ((style & TVS_HASLINES) && (!atRoot || showRootLines)) {
        int cx = (p.button.left + p.button.right) / 2;
        dottedLine(dc, cx, cy, p.button.right - 1, cy, lineColor);
        bool last = sibling(n, 1) == nullptr;
        // Only the very first top-level item starts its vertical line at the middle. The first
        // child of an item starts at the row's top, to meet the line coming down from its parent.
        bool first = atRoot && sibling(n, -1) == nullptr;
        dottedLine(dc, cx, first ? cy : p.row.top, cx, last ? cy : p.row.bottom - 1, lineColor);
        // The lines of the ancestors that have more siblings below run through this row.
        int x = cx;
        // Moves one indent to the left per ancestor. An ancestor without a later sibling has had
        // its line ended in its own row, so its column stays empty here. Without root lines the
        // top level has no column, which ends the loop.
        for (Node* a = n->parent; a && a != &t->root; a = a->parent) {
            x -= t->indent;
            if (a->parent == &t->root && !showRootLines) break;
            if (sibling(a, 1)) dottedLine(dc, x, p.row.top, x, p.row.bottom - 1, lineColor);
        }
    }
    if ((style & TVS_HASBUTTONS) && (!atRoot || showRootLines) && hasChildren(n)) {
        int cx = (p.button.left + p.button.right) / 2;
        // The right and bottom edges are exclusive, so this is a 9 by 9 box centred on cx, cy.
        RECT box = {cx - 4, cy - 4, cx + 5, cy + 5};
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        FrameRect(dc, &box, frame);
        DeleteObject(frame);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = SelectObject(dc, pen);
        // LineTo leaves out its end point, so the stroke covers cx - 2 to cx + 2. The second
        // stroke turns the minus into a plus for a closed item.
        MoveToEx(dc, cx - 2, cy, nullptr);
        LineTo(dc, cx + 3, cy);
        if (!expanded(n)) {
            MoveToEx(dc, cx, cy - 2, nullptr);
            LineTo(dc, cx, cy + 3);
        }
        // The pen must be out of the device context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    UINT stateImage = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    if (stateImage && p.state.right > p.state.left) {
        if (t->stateImages) {
            SIZE sz = imageSize(t->stateImages);
            ImageList_Draw(t->stateImages, static_cast<int>(stateImage), dc, p.state.left, cy - sz.cy / 2, ILD_TRANSPARENT);
        } else {
            RECT box = {p.state.left + 1, cy - 6, p.state.left + 14, cy + 7};
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (stateImage == 2 ? DFCS_CHECKED : 0));
        }
    }
    if (t->normal) {
        // The selected picture follows the caret even while the highlight is hidden for lack of
        // focus.
        int image = imageOf(hwnd, n, n == t->caret);
        if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return;
        SIZE sz = imageSize(t->normal);
        if (image >= 0) ImageList_Draw(t->normal, image, dc, p.image.left, cy - sz.cy / 2, ILD_TRANSPARENT);
    }
    RECT label = p.label;
    if (style & TVS_FULLROWSELECT) label.right = p.row.right;
    // paint has already filled the window colour, so a background is needed only for a highlight
    // or for a colour chosen by the custom draw handler.
    if (selected || drop || (bk != GetSysColor(COLOR_WINDOW) && bk != CLR_DEFAULT)) {
        HBRUSH b = CreateSolidBrush(bk);
        FillRect(dc, &label, b);
        DeleteObject(b);
    }
    std::u16string s = textOf(hwnd, t, n);
    if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return;
    RECT tr = label;
    tr.left += 3;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text);
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (t->focus && n == t->caret) DrawFocusRect(dc, &label);
    if (answer & CDRF_NOTIFYPOSTPAINT) customDraw(hwnd, dc, CDDS_ITEMPOSTPAINT, p.row, n, cdState, level(n), nullptr, nullptr);
}

void paint(HWND hwnd, HDC dc) {
    Tree* t = ControlData<Tree>(hwnd);
    RECT rc = client(hwnd);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(t->font));
    LRESULT pre = customDraw(hwnd, dc, CDDS_PREPAINT, rc, nullptr, 0, 0, nullptr, nullptr);
    if (!StillThere(hwnd, t)) return;
    if (!(pre & CDRF_SKIPDEFAULT)) {
        // The rows are copied first, because the notifications sent while painting can make the
        // tree rebuild its list. An item deleted by one of them fails the lookup below and is
        // skipped.
        std::vector<Node*> shown;
        const auto& r = rows(t);
        // One more than the full rows, for the row cut off at the bottom.
        int page = perPage(hwnd, t) + 1;
        for (int i = t->top; i < static_cast<int>(r.size()) && i < t->top + page; ++i) shown.push_back(r[static_cast<size_t>(i)]);
        for (Node* n : shown) {
            if (!nodeOf(t, handleOf(n))) continue;
            paintNode(hwnd, t, dc, n, pre);
            if (!StillThere(hwnd, t)) return;
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) customDraw(hwnd, dc, CDDS_POSTPAINT, rc, nullptr, 0, 0, nullptr, nullptr);
    if (StillThere(hwnd, t)) SelectObject(dc, oldFont);
}

// ---- label editing ----
// The edit box is an ordinary edit control over the label. Enter keeps the text, Escape abandons
// it, and losing the focus keeps it, as users expect of a tree.
WNDPROC g_editClassProc = nullptr;

bool endEdit(HWND hwnd, Tree* t, bool cancel);

LRESULT CALLBACK labelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND tree = GetParent(edit);
    Tree* t = tree ? ControlData<Tree>(tree) : nullptr;
    // endEdit and dropEdit clear t->edit before they destroy the box, so messages arriving during
    // the destruction, such as the loss of focus, find this false and do not end the edit twice.
    bool ours = t && t->edit == edit;
    switch (message) {
    // Keeps a dialog from taking Enter and Escape as its default and cancel buttons.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | CallWindowProcW(g_editClassProc, edit, message, wParam, lParam);
    case WM_KEYDOWN:
        if (ours && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            endEdit(tree, t, wParam == VK_ESCAPE);
            return 0;
        }
        break;
    case WM_CHAR:
        // The character that follows the key press is swallowed as well, as the key itself has
        // been dealt with.
        if (wParam == u'\r' || wParam == 27) return 0;
        break;
    case WM_KILLFOCUS: {
        // The edit control handles the message first, since endEdit destroys the window and it
        // could not do so afterwards.
        LRESULT r = CallWindowProcW(g_editClassProc, edit, message, wParam, lParam);
        if (ours) endEdit(tree, t, false);
        return r;
    }
    default: break;
    }
    return CallWindowProcW(g_editClassProc, edit, message, wParam, lParam);
}

// A null text is how an abandoned edit is reported, with a capacity of 0. The structure only
// points at the buffer, so the caller keeps that alive until the notification returns.
NMTVDISPINFOW editInfo(Node* n, WCHAR* text, int capacity) {
    NMTVDISPINFOW di = {};
    di.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_TEXT;
    di.item.hItem = handleOf(n);
    di.item.lParam = n->param;
    di.item.state = n->state;
    di.item.stateMask = 0xFFFF;
    di.item.pszText = text;
    di.item.cchTextMax = text ? capacity : 0;
    return di;
}

std::u16string windowText(HWND w) {
    int n = GetWindowTextLengthW(w);
    // GetWindowTextW writes a terminator, so one extra character is reserved and then cut off: a
    // text of 3 uses 4 and is resized to 3.
    std::u16string s(static_cast<size_t>(std::max(0, n)) + 1, u'\0');
    GetWindowTextW(w, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, n)));
    return s;
}

// Ends the open edit: the owner hears TVN_ENDLABELEDIT with the text, or with none when the
// edit was abandoned, and a non-zero answer keeps the text for an item that holds its own.
bool endEdit(HWND hwnd, Tree* t, bool cancel) {
    if (!t->edit) return false;
    HWND edit = t->edit;
    Node* n = t->editNode;
    // Cleared before the parent is told and the box destroyed, since both can lead back here; a
    // second call then returns false at the top. The text is read next, while the window still
    // exists.
    t->edit = nullptr;
    t->editNode = nullptr;
    std::u16string text = windowText(edit);
    bool hadFocus = GetFocus() == edit;
    if (nodeOf(t, handleOf(n))) {
        std::vector<WCHAR> buffer(text.begin(), text.end());
        buffer.push_back(0);
        NMTVDISPINFOW di = editInfo(n, cancel ? nullptr : buffer.data(), static_cast<int>(buffer.size()));
        LRESULT keep = SendNotify(NotifyTarget(hwnd), hwnd, TVN_ENDLABELEDITW, &di.hdr);
        // Anything the handler could have removed is checked again. A callback item's text belongs
        // to the parent, who has seen the new one in the notification, so it is not stored here.
        if (StillThere(hwnd, t) && nodeOf(t, handleOf(n)) && keep && !cancel && !n->textCallback) {
            n->text = text;
            changed(hwnd, t);
        }
    }
    if (IsWindow(edit)) DestroyWindow(edit);
    // The tree takes the focus only if the box had it and no other window has it now, so it is not
    // pulled away from where the user went.
    if (IsWindow(hwnd) && hadFocus && !GetFocus()) SetFocus(hwnd);
    if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// A branch with the edited item went away: the box goes without a word.
void dropEdit(HWND hwnd, Tree* t) {
    HWND edit = t->edit;
    t->edit = nullptr;
    t->editNode = nullptr;
    bool hadFocus = GetFocus() == edit;
    if (IsWindow(edit)) DestroyWindow(edit);
    if (hadFocus && IsWindow(hwnd)) SetFocus(hwnd);
}

// Ending the previous edit, moving the focus, scrolling and asking for the text can all run the
// parent's code, so the tree and the item are checked again after these steps. Null means that no
// box was opened.
HWND beginEdit(HWND hwnd, Tree* t, Node* n) {
    if (t->edit) endEdit(hwnd, t, false);
    if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return nullptr;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return nullptr;
    ensureVisible(hwnd, t, n);
    if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n))) return nullptr;
    std::u16string text = textOf(hwnd, t, n);
    std::vector<WCHAR> buffer(text.begin(), text.end());
    buffer.push_back(0);
    NMTVDISPINFOW di = editInfo(n, buffer.data(), static_cast<int>(buffer.size()));
    if (SendNotify(NotifyTarget(hwnd), hwnd, TVN_BEGINLABELEDITW, &di.hdr)) return nullptr;
    // The handler may have collapsed a parent, and without a row there is no place for the box.
    if (!StillThere(hwnd, t) || !nodeOf(t, handleOf(n)) || rowOf(t, n) < 0) return nullptr;
    Parts p = partsOf(hwnd, t, n);
    RECT rc = client(hwnd);
    // Leaves room to type: a label of 60 pixels gives 84, one of 40 gives the minimum of 80. The
    // result is then cut at the client's right edge, but not below 8.
    int width = std::max(static_cast<int>(p.label.right - p.label.left) + 24, 80);
    width = std::max(8, std::min(width, static_cast<int>(rc.right - p.label.left)));
    HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                p.label.left, p.label.top, width, p.label.bottom - p.label.top, hwnd, nullptr, nullptr,
                                nullptr);
    if (!edit) return nullptr;
    if (t->font) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(t->font), FALSE);
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelEditProc)));
    // Has to be set before the next message reaches the box, because labelEditProc forwards to it.
    if (!g_editClassProc) g_editClassProc = old;
    t->edit = edit;
    t->editNode = n;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    // Taking the focus can end the edit at once through a handler. The box is returned only if it
    // is still the current one.
    return t->edit == edit ? edit : nullptr;
}

// The picture a drag shows: the item's image and label on the window colour.
HIMAGELIST dragImage(HWND hwnd, Tree* t, Node* n) {
    // The layout needs a visible row. The caller of the message receives the image list and has to
    // destroy it.
    if (rowOf(t, n) < 0) return nullptr;
    Parts p = partsOf(hwnd, t, n);
    int w = std::max(1, static_cast<int>(p.label.right - p.image.left)), h = std::max(1, static_cast<int>(p.row.bottom - p.row.top));
    std::u16string text = textOf(hwnd, t, n);
    int image = t->normal ? imageOf(hwnd, n, false) : -1;
    if (!StillThere(hwnd, t)) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    RECT all = {0, 0, w, h};
    FillRect(mem, &all, GetSysColorBrush(COLOR_WINDOW));
    int iw = 0;
    if (image >= 0) {
        SIZE sz = imageSize(t->normal);
        ImageList_Draw(t->normal, image, mem, 0, (h - sz.cy) / 2, ILD_TRANSPARENT);
        iw = p.image.right - p.image.left;
    }
    HGDIOBJ oldFont = t->font ? SelectObject(mem, t->font) : nullptr;
    RECT tr = {iw + 3, 0, w, h};
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(mem, text.c_str(), static_cast<int>(text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (oldFont) SelectObject(mem, oldFont);
    // The bitmap must be out of the device context before the image list can take it.
    // ImageList_Add copies the pixels, so the bitmap is deleted here in both cases.
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
    HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32, 1, 1);
    if (list && ImageList_Add(list, bitmap, nullptr) < 0) {
        ImageList_Destroy(list);
        list = nullptr;
    }
    DeleteObject(bitmap);
    return list;
}

// ---- input ----
// A check box flips between its two pictures: 1 clear, 2 ticked.
void toggleCheck(HWND hwnd, Node* n) {
    // Every index other than 2 becomes 2, so an item with no state picture yet turns ticked.
    UINT image = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    n->state = (n->state & ~static_cast<UINT>(TVIS_STATEIMAGEMASK)) | INDEXTOSTATEIMAGEMASK(image == 2 ? 1u : 2u);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void keyDown(HWND hwnd, Tree* t, UINT vk) {
    NMTVKEYDOWN kd = {};
    kd.wVKey = static_cast<WORD>(vk);
    // The parent hears of the key first and its answer is not used. The rows and the caret are
    // read only after this, because the handler may change them.
    SendNotify(NotifyTarget(hwnd), hwnd, TVN_KEYDOWN, &kd.hdr);
    if (!StillThere(hwnd, t)) return;
    const auto& r = rows(t);
    if (r.empty()) return;
    Node* cur = t->caret;
    // Without a selection this is -1, and the clamps below then pick the first row for both Up and
    // Down.
    int at = cur ? rowOf(t, cur) : -1;
    int n = static_cast<int>(r.size());
    Node* to = nullptr;
    switch (vk) {
    case VK_UP: to = r[static_cast<size_t>(std::max(0, at - 1))]; break;
    case VK_DOWN: to = r[static_cast<size_t>(std::min(n - 1, at + 1))]; break;
    case VK_HOME: to = r.front(); break;
    case VK_END: to = r.back(); break;
    // A page step keeps one row in common: with 10 to a page, row 20 goes up to 11 and down to 29.
    case VK_PRIOR: to = r[static_cast<size_t>(std::max(0, at - (perPage(hwnd, t) - 1)))]; break;
    case VK_NEXT: to = r[static_cast<size_t>(std::min(n - 1, std::max(0, at) + perPage(hwnd, t) - 1))]; break;
    case VK_LEFT:
        if (!cur) return;
        // Left first closes an open item and moves to the parent on the next press; Right opens
        // first and then moves to the first child. expand rebuilds the rows that r refers to, so
        // these paths return at once.
        if (expanded(cur) && hasChildren(cur)) {
            expand(hwnd, t, cur, TVE_COLLAPSE, true);
            return;
        }
        to = cur->parent != &t->root ? cur->parent : nullptr;
        break;
    case VK_RIGHT:
        if (!cur) return;
        if (!expanded(cur) && hasChildren(cur)) {
            expand(hwnd, t, cur, TVE_EXPAND, true);
            return;
        }
        to = cur->kids.empty() ? nullptr : cur->kids.front();
        break;
    case VK_ADD:
        if (cur) expand(hwnd, t, cur, TVE_EXPAND, true);
        return;
    case VK_SUBTRACT:
        if (cur) expand(hwnd, t, cur, TVE_COLLAPSE, true);
        return;
    case VK_BACK:
        to = cur && cur->parent != &t->root ? cur->parent : nullptr;
        break;
    case VK_SPACE:
        if (cur && (styleOf(hwnd) & TVS_CHECKBOXES)) toggleCheck(hwnd, cur);
        return;
    default: return;
    }
    if (to && to != cur) selectNode(hwnd, t, to, TVC_BYKEYBOARD);
}

void scrollMessage(HWND hwnd, Tree* t, UINT message, WPARAM wParam) {
    int code = LOWORD(wParam), pos = static_cast<short>(HIWORD(wParam));
    RECT rc = client(hwnd);
    bool vert = message == WM_VSCROLL;
    // Vertical positions count rows and horizontal ones pixels, with 8 pixels to a line.
    // ApplyScrollCode changes cur, and scrollTo brings the result into range.
    int cur = vert ? t->top : t->scrollX;
    int line = vert ? 1 : 8, page = vert ? perPage(hwnd, t) : rc.right;
    if (!ApplyScrollCode(code, pos, line, page, &cur)) return;
    if (vert) scrollTo(hwnd, t, cur, t->scrollX);
    else scrollTo(hwnd, t, t->top, cur);
}

LRESULT notifyClick(HWND hwnd, UINT code) {
    NMHDR nm = {};
    return SendNotify(NotifyTarget(hwnd), hwnd, code, &nm);
}

LRESULT CALLBACK treeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    // Runs before ControlBasics gets the message. WM_DESTROY has normally emptied the tree by
    // then, and this takes what remains.
    if (message == WM_NCDESTROY)
        if (Tree* t = ControlData<Tree>(hwnd)) freeAll(t);
    if (ControlBasics<Tree>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Tree* t = ControlData<Tree>(hwnd);
    if (!t) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        // Owners free what their items point at when told of each deletion.
        t->edit = nullptr;
        t->editNode = nullptr;
        deleteItem(hwnd, t, &t->root);
        return 0;
    case WM_SIZE:
    case WM_STYLECHANGED: changed(hwnd, t); return 0;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        changed(hwnd, t);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        t->focus = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        notifyClick(hwnd, t->focus ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // Taking the focus ends an open label edit and tells the parent, so the hit test has to
        // wait until after it: rows may have moved.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        if (!StillThere(hwnd, t)) return 0;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        Node* n = hitTest(hwnd, t, pt, &flags);
        bool full = (styleOf(hwnd) & TVS_FULLROWSELECT) && n && (flags & (TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT));
        if (message == WM_LBUTTONDOWN && n && (flags & TVHT_ONITEMBUTTON)) {
            expand(hwnd, t, n, TVE_TOGGLE, true);
            return 0;
        }
        if (message == WM_LBUTTONDOWN && n && (flags & TVHT_ONITEMSTATEICON) && (styleOf(hwnd) & TVS_CHECKBOXES))
            toggleCheck(hwnd, n);
        // Set before the selection moves, since its handlers can delete the item, which clears
        // pressNode, or cancel the press. The capture is taken only if the press still stands.
        t->pressed = true;
        t->pressAt = pt;
        t->pressNode = n && ((flags & TVHT_ONITEM) || full) ? n : nullptr;
        if (message == WM_LBUTTONDOWN && t->pressNode) selectNode(hwnd, t, t->pressNode, TVC_BYMOUSE);
        if (StillThere(hwnd, t) && t->pressed) SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!t->pressed || !t->pressNode || (styleOf(hwnd) & TVS_DISABLEDRAGDROP)) return 0;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Small movements do not count as a drag: the pointer has to leave the system's drag
        // distance in at least one direction.
        if (std::abs(pt.x - t->pressAt.x) <= GetSystemMetrics(SM_CXDRAG) &&
            std::abs(pt.y - t->pressAt.y) <= GetSystemMetrics(SM_CYDRAG))
            return 0;
        Node* n = t->pressNode;
        bool right = (wParam & MK_RBUTTON) != 0;
        // The press is over once a drag begins, so the later button release sends no click. n was
        // copied beforehand because releasing the capture clears the fields too.
        t->pressed = false;
        t->pressNode = nullptr;
        if (GetCapture() == hwnd) ReleaseCapture();
        if (StillThere(hwnd, t) && nodeOf(t, handleOf(n)))
            notifyTree(hwnd, right ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, 0, nullptr, n, t->pressAt);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!t->pressed) return 0;
        t->pressed = false;
        Node* n = t->pressNode;
        t->pressNode = nullptr;
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!StillThere(hwnd, t)) return 0;
        if (message == WM_LBUTTONUP) {
            notifyClick(hwnd, NM_CLICK);
            return 0;
        }
        // The right button points at an item for its menu without moving the selection.
        Node* oldDrop = t->drop;
        // The highlight marks the item while the parent shows its menu. It is put back afterwards
        // only if the handler left it in place, and only to an item that still exists.
        if (n) {
            t->drop = n;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        LRESULT handled = notifyClick(hwnd, NM_RCLICK);
        if (!StillThere(hwnd, t)) return 0;
        if (n && t->drop == n) {
            t->drop = oldDrop && nodeOf(t, handleOf(oldDrop)) ? oldDrop : nullptr;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (!handled) {
            // The mouse position is relative to the client, while WM_CONTEXTMENU carries screen
            // coordinates.
            POINT screen = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &screen);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        Node* n = hitTest(hwnd, t, pt, &flags);
        // The second press of a quick pair arrives as this message instead of WM_LBUTTONDOWN, so
        // the button has to be handled here too, or fast clicking would lose every other toggle.
        if (n && (flags & TVHT_ONITEMBUTTON)) {
            expand(hwnd, t, n, TVE_TOGGLE, true);
            return 0;
        }
        // The second press of a quick pair on a check box ticks it again.
        if (n && (flags & TVHT_ONITEMSTATEICON) && (styleOf(hwnd) & TVS_CHECKBOXES)) {
            toggleCheck(hwnd, n);
            return 0;
        }
        // A non-zero answer keeps the double click from expanding or collapsing the item.
        if (notifyClick(hwnd, NM_DBLCLK) || !StillThere(hwnd, t)) return 0;
        if (n && (flags & TVHT_ONITEM) && nodeOf(t, handleOf(n))) expand(hwnd, t, n, TVE_TOGGLE, true);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the mouse, so the button release may not arrive here; the press is
        // dropped.
        if (reinterpret_cast<HWND>(lParam) != hwnd) {
            t->pressed = false;
            t->pressNode = nullptr;
        }
        return 0;
    case WM_MOUSEWHEEL:
        // One notch of 120 moves three rows, upwards for a positive delta.
        scrollTo(hwnd, t, t->top - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, t->scrollX);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: scrollMessage(hwnd, t, message, wParam); return 0;
    case WM_KEYDOWN: keyDown(hwnd, t, static_cast<UINT>(wParam)); return 0;
    case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(insertItem(hwnd, t, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = h == TVI_ROOT || !h ? &t->root : nodeOf(t, h);
        return n ? deleteItem(hwnd, t, n) : FALSE;
    }
    case TVM_EXPAND: {
        Node* n = nodeOf(t, reinterpret_cast<HTREEITEM>(lParam));
        if (!n) return FALSE;
        UINT code = static_cast<UINT>(wParam);
        // Asked to expand what already is, or collapse what is closed: nothing to do, and done.
        UINT action = code & 3;
        if ((action == TVE_EXPAND && expanded(n)) || (action == TVE_COLLAPSE && !expanded(n) && !(code & TVE_COLLAPSERESET)))
            return TRUE;
        return expand(hwnd, t, n, code, false);
    }
    case TVM_GETNEXTITEM: {
        UINT code = static_cast<UINT>(wParam);
        Node* from = nodeOf(t, reinterpret_cast<HTREEITEM>(lParam));
        // nodeOf turns a stale handle into null, and for these codes null has no neighbours to
        // offer. For TVGN_CHILD null means the top level, so the next test separates a real null
        // or TVI_ROOT from a stale handle.
        bool needs = code == TVGN_NEXT || code == TVGN_PREVIOUS || code == TVGN_PARENT || code == TVGN_NEXTVISIBLE ||
                     code == TVGN_PREVIOUSVISIBLE;
        if (needs && !from) return 0;
        if (code == TVGN_CHILD && lParam && reinterpret_cast<HTREEITEM>(lParam) != TVI_ROOT && !from) return 0;
        return reinterpret_cast<LRESULT>(handleOf(nextItem(hwnd, t, code, from)));
    }
    case TVM_SELECTITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = h ? nodeOf(t, h) : nullptr;
        // A null handle is a request to clear, whereas a handle not in the tree is an error.
        if (h && !n) return FALSE;
        switch (wParam & 0xFF) {
        case TVGN_CARET: return selectNode(hwnd, t, n, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
            if (t->drop) t->drop->state &= ~static_cast<UINT>(TVIS_DROPHILITED);
            t->drop = n;
            if (n) n->state |= TVIS_DROPHILITED;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (!n || !openParents(hwnd, t, n)) return FALSE;
            // The item becomes the top row unless too few rows follow it: row 25 of 30 with a page
            // of 10 is clamped to a top of 20.
            scrollTo(hwnd, t, rowOf(t, n), t->scrollX);
            return TRUE;
        default: return FALSE;
        }
    }
    case TVM_GETITEMW: return getItem(hwnd, t, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: {
        auto* in = reinterpret_cast<const TVITEMW*>(lParam);
        Node* n = in ? nodeOf(t, in->hItem) : nullptr;
        if (!n) return FALSE;
        // Kept so that a change of the expanded bit can be noticed after applyItem has merged the
        // new state.
        UINT oldState = n->state;
        applyItem(n, in);
        // TVIS_EXPANDED set or cleared through the item expands quietly, as on Windows.
        if ((n->state ^ oldState) & TVIS_EXPANDED) {
            if (n->state & TVIS_EXPANDED) n->state |= TVIS_EXPANDEDONCE;
            if (!(n->state & TVIS_EXPANDED) && t->caret && t->caret != n && containsNode(n, t->caret)) {
                // The rows are rebuilt first, because selectNode scrolls to the item by its row.
                // Its handlers may destroy the control, so t is not used again.
                changed(hwnd, t);
                selectNode(hwnd, t, n, TVC_UNKNOWN);
                return TRUE;
            }
        }
        if ((in->mask & TVIF_STATE) && (in->stateMask & TVIS_SELECTED) && (in->state & TVIS_SELECTED) && t->caret != n)
            selectNode(hwnd, t, n, TVC_UNKNOWN);
        if (StillThere(hwnd, t)) changed(hwnd, t);
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        Node* n = nodeOf(t, reinterpret_cast<HTREEITEM>(wParam));
        return n ? (n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_SORTCHILDREN: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = h == TVI_ROOT || !h ? &t->root : nodeOf(t, h);
        if (!n) return FALSE;
        sortKids(hwnd, t, n, wParam != 0);
        if (StillThere(hwnd, t)) changed(hwnd, t);
        return TRUE;
    }
    case TVM_SORTCHILDRENCB: {
        auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
        if (!sort || !sort->lpfnCompare) return FALSE;
        Node* n = sort->hParent == TVI_ROOT || !sort->hParent ? &t->root : nodeOf(t, sort->hParent);
        if (!n) return FALSE;
        // The caller's comparison function can send messages to the tree, so a copy is sorted. It
        // replaces the list only if the control and the parent item still exist and the number of
        // children is the same.
        std::vector<Node*> kids = n->kids;
        std::stable_sort(kids.begin(), kids.end(),
                         [&](Node* a, Node* b) { return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0; });
        if (!StillThere(hwnd, t) || !(n == &t->root || nodeOf(t, handleOf(n))) || kids.size() != n->kids.size()) return FALSE;
        n->kids = kids;
        changed(hwnd, t);
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        info->hItem = handleOf(hitTest(hwnd, t, info->pt, &info->flags));
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE: {
        Node* n = nodeOf(t, reinterpret_cast<HTREEITEM>(lParam));
        return n ? ensureVisible(hwnd, t, n) : FALSE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(t->all.size());
    case TVM_GETVISIBLECOUNT: return perPage(hwnd, t);
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return FALSE;
        HTREEITEM h;
        // The caller passes the item's handle in the first bytes of the rectangle that receives
        // the answer. It is copied out before the rectangle is overwritten.
        std::memcpy(&h, r, sizeof h);
        Node* n = nodeOf(t, h);
        if (!n || rowOf(t, n) < 0) return FALSE;
        Parts p = partsOf(hwnd, t, n);
        *r = wParam ? p.label : p.row;
        return TRUE;
    }
    case TVM_EDITLABELW: {
        Node* n = nodeOf(t, reinterpret_cast<HTREEITEM>(lParam));
        return n ? reinterpret_cast<LRESULT>(beginEdit(hwnd, t, n)) : 0;
    }
    case TVM_ENDEDITLABELNOW: return endEdit(hwnd, t, wParam != 0);
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(t->edit);
    case TVM_CREATEDRAGIMAGE: {
        Node* n = nodeOf(t, reinterpret_cast<HTREEITEM>(lParam));
        return n ? reinterpret_cast<LRESULT>(dragImage(hwnd, t, n)) : 0;
    }
    case TVM_GETINDENT: return t->indent;
    case TVM_SETINDENT:
        t->indent = std::max(static_cast<int>(wParam), 5);
        changed(hwnd, t);
        return 0;
    case TVM_GETITEMHEIGHT: return itemHeight(hwnd, t);
    case TVM_SETITEMHEIGHT: {
        int old = itemHeight(hwnd, t);
        // Read as signed, so that -1 can ask for the height to follow the font again.
        int h = static_cast<short>(LOWORD(wParam));
        t->itemHeight = h == -1 ? 0 : std::max(1, h);
        // Odd heights are rounded down here: 17 becomes 16. A height of 1 would become 0, which
        // means taken from the font, so the next line raises it to 2.
        if (t->itemHeight && !(styleOf(hwnd) & TVS_NONEVENHEIGHT) && (t->itemHeight & 1)) --t->itemHeight;
        if (t->itemHeight == 0 && h != -1) t->itemHeight = 2;
        changed(hwnd, t);
        return old;
    }
    case TVM_SETIMAGELIST: {
        // Chooses the field to replace; an unknown kind is ignored. The previous list is handed
        // back and not destroyed, so it remains the caller's.
        HIMAGELIST* slot = wParam == TVSIL_NORMAL ? &t->normal : wParam == TVSIL_STATE ? &t->stateImages : nullptr;
        if (!slot) return 0;
        HIMAGELIST old = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        changed(hwnd, t);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_NORMAL ? t->normal : wParam == TVSIL_STATE ? t->stateImages : nullptr);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTreeViewClass() {
    // CS_DBLCLKS is needed for Windows to send WM_LBUTTONDBLCLK, which treeProc relies on for the
    // second press.
    RegisterControlClass(WC_TREEVIEWW, treeProc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
