// "SysListView32": items with sub-item texts, shown as a report (rows under a header of columns),
// a list (columns of labels, scrolled sideways), small icons or large icons. Every change of an
// item's state is offered as LVN_ITEMCHANGING (a non-zero answer keeps the old state) and reported
// as LVN_ITEMCHANGED; at most one item has the focus, and LVS_SINGLESEL keeps one selected. A press
// on an item selects it; moving the mouse past the drag distance reports LVN_BEGINDRAG, letting
// go without that reports NM_CLICK. Report views may be owner-drawn (WM_DRAWITEM per row) or
// custom-drawn (NM_CUSTOMDRAW per item and sub-item). Its rows are published for other clients.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

struct LvItem {
    std::vector<std::u16string> texts;  // by sub-item
    std::vector<bool> callback;         // the text is asked for with LVN_GETDISPINFO
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
    int indent = 0;
};

struct LvColumn {
    std::u16string text;
    int fmt = LVCFMT_LEFT;
    int width = 0;
    int subItem = 0;
    int image = -1;
};

struct Press {
    bool down = false;
    bool right = false;
    bool dragged = false;
    bool reselect = false;  // an already selected item: the others go when the button comes up
    POINT at = {};
    int item = -1;
    int subItem = 0;
};

struct ListView {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    HWND header = nullptr;
    HFONT font = nullptr;
    HIMAGELIST normal = nullptr, small = nullptr, stateImages = nullptr;
    DWORD ex = 0;
    int top = 0;       // report: first row shown; list: first column shown
    int scrollX = 0;   // report: pixels scrolled sideways
    int scrollY = 0;   // icon views: pixels scrolled down
    int focusItem = -1;
    int mark = -1;     // the selection mark (anchor of Shift ranges)
    int rowHeight = 0;  // from WM_MEASUREITEM for owner-drawn rows
    bool measured = false;
    int listColumnWidth = 0;  // list view; 0 = as wide as the widest label
    int widestLabel = -1;     // that width, kept until the items change; -1 = to measure
    bool rowsPublished = false;
    bool focus = false;
    bool inScroll = false;
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
    Press press;
};

constexpr int kPad = 2;
constexpr int kCheckSize = 13;

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
UINT viewOf(HWND hwnd) { return styleOf(hwnd) & LVS_TYPEMASK; }
int count(const ListView* l) { return static_cast<int>(l->items.size()); }
bool report(HWND hwnd) { return viewOf(hwnd) == LVS_REPORT; }
bool ownerDraw(HWND hwnd) { return report(hwnd) && (styleOf(hwnd) & LVS_OWNERDRAWFIXED); }
void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

COLORREF bkColor(const ListView* l) { return l->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : l->bk; }
COLORREF textColor(const ListView* l) { return l->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : l->text; }

int fontHeight(HWND hwnd, ListView* l) { return MeasureLabel(hwnd, l->font, u"", 0).cy; }

int textWidth(HWND hwnd, ListView* l, const std::u16string& s) {
    return MeasureLabel(hwnd, l->font, s.data(), s.size()).cx;
}

SIZE iconSize(HIMAGELIST list, int fallback) {
    int w = 0, h = 0;
    if (list && ImageList_GetIconSize(list, &w, &h)) return {w, h};
    return {fallback, fallback};
}

bool checkBoxes(const ListView* l) { return (l->ex & LVS_EX_CHECKBOXES) != 0; }
// Room for the state picture (check box) in front of an item.
int stateWidth(const ListView* l) {
    if (l->stateImages) return iconSize(l->stateImages, 16).cx;
    return checkBoxes(l) ? kCheckSize + 3 : 0;
}
int smallIconWidth(const ListView* l) { return l->small ? iconSize(l->small, 16).cx : 0; }

int rowHeight(HWND hwnd, ListView* l) {
    if (ownerDraw(hwnd) && !l->measured) {
        l->measured = true;
        MEASUREITEMSTRUCT mi = {};
        mi.CtlType = ODT_LISTVIEW;
        mi.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        mi.itemHeight = static_cast<UINT>(fontHeight(hwnd, l) + 2);
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        l->rowHeight = std::max(1, static_cast<int>(mi.itemHeight));
    }
    if (ownerDraw(hwnd) && l->rowHeight > 0) return l->rowHeight;
    int h = fontHeight(hwnd, l) + 2;
    if (l->small) h = std::max(h, static_cast<int>(iconSize(l->small, 16).cy) + 1);
    if (checkBoxes(l) || l->stateImages) h = std::max(h, kCheckSize + 2);
    return h;
}

int headerHeight(HWND hwnd, ListView* l) {
    if (!report(hwnd) || (styleOf(hwnd) & LVS_NOCOLUMNHEADER) || !l->header) return 0;
    RECT r;
    GetWindowRect(l->header, &r);
    return r.bottom - r.top;
}

RECT client(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc;
}

// Places the header over the rows, moved with the sideways scroll.
void placeHeader(HWND hwnd, ListView* l) {
    if (!l->header) return;
    bool show = report(hwnd) && !(styleOf(hwnd) & LVS_NOCOLUMNHEADER);
    if (!show) {
        ShowWindow(l->header, SW_HIDE);
        return;
    }
    RECT rc = client(hwnd);
    rc.left -= l->scrollX;
    WINDOWPOS wp = {};
    HDLAYOUT layout = {&rc, &wp};
    SendMessageW(l->header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    SetWindowPos(l->header, nullptr, wp.x, wp.y, wp.cx, wp.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

int columnCount(const ListView* l) { return static_cast<int>(l->columns.size()); }

// A column's left and right in client coordinates (report view), in the header's order.
RECT columnSpan(HWND hwnd, ListView* l, int column) {
    RECT r = {};
    if (l->header) SendMessageW(l->header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
    return {r.left - l->scrollX, 0, r.right - l->scrollX, 0};
}

int totalWidth(const ListView* l) {
    int w = 0;
    for (const LvColumn& c : l->columns) w += c.width;
    return w;
}

int perPage(HWND hwnd, ListView* l) {
    RECT rc = client(hwnd);
    return std::max(1, static_cast<int>(rc.bottom - headerHeight(hwnd, l)) / rowHeight(hwnd, l));
}

std::u16string textOf(HWND hwnd, ListView* l, int i, int sub);

// List view: columns of labels.
int listColumnWidth(HWND hwnd, ListView* l) {
    if (l->listColumnWidth > 0) return l->listColumnWidth;
    if (l->widestLabel < 0) {
        int widest = 0;
        for (int i = 0; i < count(l); ++i) widest = std::max(widest, textWidth(hwnd, l, textOf(hwnd, l, i, 0)));
        l->widestLabel = widest;
    }
    int w = l->widestLabel;
    return std::max(40, w + smallIconWidth(l) + stateWidth(l) + 4 * kPad + 8);
}

// Icon views: the size of one cell of the grid.
SIZE cellSize(HWND hwnd, ListView* l) {
    if (viewOf(hwnd) == LVS_ICON) {
        SIZE icon = iconSize(l->normal, 32);
        return {std::max(75, static_cast<int>(icon.cx) + 24), icon.cy + 2 * fontHeight(hwnd, l) + 10};
    }
    return {listColumnWidth(hwnd, l), rowHeight(hwnd, l)};
}

int perRow(HWND hwnd, ListView* l) {
    RECT rc = client(hwnd);
    return std::max(1, static_cast<int>(rc.right) / static_cast<int>(cellSize(hwnd, l).cx));
}

RECT itemBounds(HWND hwnd, ListView* l, int i) {
    int h = rowHeight(hwnd, l);
    switch (viewOf(hwnd)) {
    case LVS_REPORT: {
        int y = headerHeight(hwnd, l) + (i - l->top) * h;
        return {-l->scrollX, y, totalWidth(l) - l->scrollX, y + h};
    }
    case LVS_LIST: {
        int rows = perPage(hwnd, l), w = listColumnWidth(hwnd, l);
        int col = i / rows, row = i % rows;
        return {(col - l->top) * w, row * h, (col - l->top + 1) * w, (row + 1) * h};
    }
    default: {
        SIZE cell = cellSize(hwnd, l);
        int n = perRow(hwnd, l);
        int x = (i % n) * cell.cx, y = (i / n) * cell.cy - l->scrollY;
        return {x, y, x + cell.cx, y + cell.cy};
    }
    }
}

RECT stateRect(HWND hwnd, ListView* l, int i) {
    RECT b = itemBounds(hwnd, l, i);
    int w = stateWidth(l);
    if (!w || viewOf(hwnd) == LVS_ICON) return {b.left, b.top, b.left, b.top};
    int x = b.left + kPad + l->items[static_cast<size_t>(i)].indent * smallIconWidth(l);
    return {x, b.top, x + w, b.bottom};
}

RECT iconRect(HWND hwnd, ListView* l, int i) {
    RECT b = itemBounds(hwnd, l, i);
    if (viewOf(hwnd) == LVS_ICON) {
        SIZE icon = iconSize(l->normal, 32);
        int x = (b.left + b.right - icon.cx) / 2;
        return {x, b.top + 2, x + icon.cx, b.top + 2 + icon.cy};
    }
    RECT s = stateRect(hwnd, l, i);
    int w = smallIconWidth(l);
    return {s.right, b.top, s.right + w, b.bottom};
}

// The label's cell: in a report view the rest of the first column.
RECT labelRect(HWND hwnd, ListView* l, int i) {
    RECT b = itemBounds(hwnd, l, i);
    RECT icon = iconRect(hwnd, l, i);
    switch (viewOf(hwnd)) {
    case LVS_REPORT: {
        RECT c = columnCount(l) ? columnSpan(hwnd, l, 0) : RECT{b.left, 0, b.left, 0};
        return {icon.right, b.top, std::max(icon.right, c.right), b.bottom};
    }
    case LVS_ICON: return {b.left, icon.bottom + 2, b.right, b.bottom};
    default: {
        int w = textWidth(hwnd, l, textOf(hwnd, l, i, 0)) + 2 * kPad;
        return {icon.right, b.top, std::min(static_cast<int>(b.right), static_cast<int>(icon.right) + w), b.bottom};
    }
    }
}

RECT subItemRect(HWND hwnd, ListView* l, int i, int column) {
    RECT b = itemBounds(hwnd, l, i);
    RECT c = columnSpan(hwnd, l, column);
    return {c.left, b.top, c.right, b.bottom};
}

// What a click on a row hits: the label only, or (full row select) the whole row.
RECT selectBounds(HWND hwnd, ListView* l, int i) {
    if (report(hwnd) && (l->ex & LVS_EX_FULLROWSELECT)) {
        RECT b = itemBounds(hwnd, l, i);
        b.left = stateRect(hwnd, l, i).left;
        return b;
    }
    RECT label = labelRect(hwnd, l, i);
    if (report(hwnd)) {
        int w = textWidth(hwnd, l, textOf(hwnd, l, i, 0)) + 2 * kPad;
        label.right = std::min(static_cast<int>(label.right), static_cast<int>(label.left) + std::max(w, 8));
    }
    RECT icon = iconRect(hwnd, l, i);
    RECT out;
    UnionRect(&out, &label, &icon);
    return out;
}

std::u16string textOf(HWND hwnd, ListView* l, int i, int sub) {
    LvItem& item = l->items[static_cast<size_t>(i)];
    size_t s = static_cast<size_t>(sub);
    if (s < item.callback.size() && item.callback[s]) {
        WCHAR buffer[260] = {};
        NMLVDISPINFOW di = {};
        di.item.mask = LVIF_TEXT;
        di.item.iItem = i;
        di.item.iSubItem = sub;
        di.item.pszText = buffer;
        di.item.cchTextMax = 260;
        di.item.lParam = item.param;
        SendNotify(NotifyTarget(hwnd), hwnd, LVN_GETDISPINFOW, &di.hdr);
        if (!di.item.pszText) return {};
        std::u16string out;
        for (int k = 0; k < 259 && di.item.pszText[k]; ++k) out.push_back(di.item.pszText[k]);
        return out;
    }
    return s < item.texts.size() ? item.texts[s] : std::u16string();
}

void setText(LvItem& item, int sub, LPCWSTR text) {
    size_t s = static_cast<size_t>(sub);
    if (item.texts.size() <= s) {
        item.texts.resize(s + 1);
        item.callback.resize(s + 1, false);
    }
    item.callback[s] = text == LPSTR_TEXTCALLBACKW;
    item.texts[s] = text && text != LPSTR_TEXTCALLBACKW ? std::u16string(text) : std::u16string();
}

// ---- scrolling ----
void updateScroll(HWND hwnd, ListView* l);

void clampScroll(HWND hwnd, ListView* l) {
    RECT rc = client(hwnd);
    switch (viewOf(hwnd)) {
    case LVS_REPORT:
        l->top = std::clamp(l->top, 0, std::max(0, count(l) - perPage(hwnd, l)));
        l->scrollX = std::clamp(l->scrollX, 0, std::max(0, totalWidth(l) - static_cast<int>(rc.right)));
        break;
    case LVS_LIST: {
        int rows = perPage(hwnd, l), cols = (count(l) + rows - 1) / rows;
        int shown = std::max(1, static_cast<int>(rc.right) / listColumnWidth(hwnd, l));
        l->top = std::clamp(l->top, 0, std::max(0, cols - shown));
        break;
    }
    default: {
        int n = perRow(hwnd, l), rowsNeeded = (count(l) + n - 1) / n;
        int content = rowsNeeded * cellSize(hwnd, l).cy;
        l->scrollY = std::clamp(l->scrollY, 0, std::max(0, content - static_cast<int>(rc.bottom)));
        break;
    }
    }
}

void setBar(HWND hwnd, int bar, int max, int page, int pos, bool* changed) {
    bool need = max >= page && max > 0 && !(styleOf(hwnd) & LVS_NOSCROLL);
    bool has = (styleOf(hwnd) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
    if (need != has) {
        ShowScrollBar(hwnd, bar, need);
        *changed = true;
    }
    if (!need) return;
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, max, static_cast<UINT>(std::max(1, page)), pos, 0};
    SetScrollInfo(hwnd, bar, &si, TRUE);
}

void updateScroll(HWND hwnd, ListView* l) {
    if (l->inScroll) return;
    l->inScroll = true;
    // Showing one bar takes room from the client area, which may call for the other.
    for (int pass = 0; pass < 3; ++pass) {
        clampScroll(hwnd, l);
        RECT rc = client(hwnd);
        bool changed = false;
        switch (viewOf(hwnd)) {
        case LVS_REPORT:
            setBar(hwnd, SB_VERT, count(l) - 1, perPage(hwnd, l), l->top, &changed);
            setBar(hwnd, SB_HORZ, totalWidth(l) - 1, rc.right, l->scrollX, &changed);
            break;
        case LVS_LIST: {
            int rows = perPage(hwnd, l), cols = (count(l) + rows - 1) / rows;
            int shown = std::max(1, static_cast<int>(rc.right) / listColumnWidth(hwnd, l));
            setBar(hwnd, SB_VERT, 0, 1, 0, &changed);
            setBar(hwnd, SB_HORZ, cols - 1, shown, l->top, &changed);
            break;
        }
        default: {
            int n = perRow(hwnd, l), rowsNeeded = (count(l) + n - 1) / n;
            setBar(hwnd, SB_HORZ, 0, 1, 0, &changed);
            setBar(hwnd, SB_VERT, rowsNeeded * cellSize(hwnd, l).cy - 1, rc.bottom, l->scrollY, &changed);
            break;
        }
        }
        if (!changed) break;
    }
    placeHeader(hwnd, l);
    l->inScroll = false;
}

void scrollTo(HWND hwnd, ListView* l, int top, int x, int y) {
    l->top = top;
    l->scrollX = x;
    l->scrollY = y;
    clampScroll(hwnd, l);
    updateScroll(hwnd, l);
    redraw(hwnd);
}

bool ensureVisible(HWND hwnd, ListView* l, int i, bool partialOk) {
    if (i < 0 || i >= count(l)) return false;
    RECT rc = client(hwnd);
    switch (viewOf(hwnd)) {
    case LVS_REPORT: {
        int page = perPage(hwnd, l);
        int top = l->top;
        if (i < top) top = i;
        else if (i >= top + page) {
            RECT b = itemBounds(hwnd, l, i);
            if (!(partialOk && b.top < rc.bottom)) top = i - page + 1;
        }
        scrollTo(hwnd, l, top, l->scrollX, 0);
        break;
    }
    case LVS_LIST: {
        int col = i / perPage(hwnd, l);
        int shown = std::max(1, static_cast<int>(rc.right) / listColumnWidth(hwnd, l));
        int top = l->top;
        if (col < top) top = col;
        else if (col >= top + shown) top = col - shown + 1;
        scrollTo(hwnd, l, top, 0, 0);
        break;
    }
    default: {
        RECT b = itemBounds(hwnd, l, i);
        int y = l->scrollY;
        if (b.top < 0) y += b.top;
        else if (b.bottom > rc.bottom && !(partialOk && b.top < rc.bottom)) y += b.bottom - rc.bottom;
        scrollTo(hwnd, l, 0, 0, y);
        break;
    }
    }
    return true;
}

// ---- item states ----
LRESULT notifyList(HWND hwnd, UINT code, int item, int sub, UINT newState, UINT oldState, UINT changed, LPARAM param,
                   POINT pt = {}) {
    NMLISTVIEW nm = {};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = param;
    nm.ptAction = pt;
    return SendNotify(NotifyTarget(hwnd), hwnd, code, &nm.hdr);
}

// Offers, applies and reports one item's new state bits. False when refused or nothing changed.
bool setState(HWND hwnd, ListView* l, int i, UINT state, UINT mask) {
    if (i < 0 || i >= count(l)) return false;
    UINT old = l->items[static_cast<size_t>(i)].state;
    UINT now = (old & ~mask) | (state & mask);
    if (now == old) return false;
    LPARAM param = l->items[static_cast<size_t>(i)].param;
    if (notifyList(hwnd, LVN_ITEMCHANGING, i, 0, now, old, LVIF_STATE, param) || !StillThere(hwnd, l)) return false;
    if (i >= count(l)) return false;
    l->items[static_cast<size_t>(i)].state = now;
    if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
        int before = l->focusItem;
        l->focusItem = i;
        if (before != i && before >= 0 && before < count(l)) {
            // One focused item: the old one loses it.
            setState(hwnd, l, before, 0, LVIS_FOCUSED);
            if (!StillThere(hwnd, l)) return false;
        }
    } else if (!(now & LVIS_FOCUSED) && (old & LVIS_FOCUSED) && l->focusItem == i) {
        l->focusItem = -1;
    }
    redraw(hwnd);
    notifyList(hwnd, LVN_ITEMCHANGED, i, 0, now, old, LVIF_STATE, param);
    if (!StillThere(hwnd, l)) return false;
    if ((now & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (styleOf(hwnd) & LVS_SINGLESEL)) {
        for (int k = 0; k < count(l); ++k)
            if (k != i && (l->items[static_cast<size_t>(k)].state & LVIS_SELECTED)) {
                setState(hwnd, l, k, 0, LVIS_SELECTED);
                if (!StillThere(hwnd, l)) return false;
            }
    }
    return true;
}

bool selectRange(HWND hwnd, ListView* l, int from, int to, int except) {
    if (from > to) std::swap(from, to);
    for (int k = 0; k < count(l); ++k) {
        bool in = k >= from && k <= to && k != except;
        if (in) continue;
        setState(hwnd, l, k, 0, LVIS_SELECTED);
        if (!StillThere(hwnd, l)) return false;
    }
    for (int k = from; k <= to && k < count(l); ++k) {
        if (k == except) continue;
        setState(hwnd, l, k, LVIS_SELECTED, LVIS_SELECTED);
        if (!StillThere(hwnd, l)) return false;
    }
    return true;
}

// Only `i` selected, with the focus, and the mark on it.
bool selectOnly(HWND hwnd, ListView* l, int i) {
    for (int k = 0; k < count(l); ++k)
        if (k != i && (l->items[static_cast<size_t>(k)].state & LVIS_SELECTED)) {
            setState(hwnd, l, k, 0, LVIS_SELECTED);
            if (!StillThere(hwnd, l)) return false;
        }
    if (i < 0) return true;
    setState(hwnd, l, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (!StillThere(hwnd, l)) return false;
    l->mark = i;
    return true;
}

void toggleCheck(HWND hwnd, ListView* l, int i) {
    UINT image = (l->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    setState(hwnd, l, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1u : 2u), LVIS_STATEIMAGEMASK);
}

// ---- hit testing ----
int hitTest(HWND hwnd, ListView* l, POINT pt, UINT* flags, int* sub) {
    RECT rc = client(hwnd);
    *flags = 0;
    if (sub) *sub = 0;
    if (pt.y < 0) *flags |= LVHT_ABOVE;
    if (pt.y >= rc.bottom) *flags |= LVHT_BELOW;
    if (pt.x < 0) *flags |= LVHT_TOLEFT;
    if (pt.x >= rc.right) *flags |= LVHT_TORIGHT;
    if (*flags) return -1;
    if (report(hwnd) && pt.y < headerHeight(hwnd, l)) {
        *flags = LVHT_NOWHERE;
        return -1;
    }
    int first = 0, last = count(l);
    if (report(hwnd)) {
        int row = l->top + (pt.y - headerHeight(hwnd, l)) / rowHeight(hwnd, l);
        first = row;
        last = std::min(count(l), row + 1);
    }
    for (int i = std::max(0, first); i < last; ++i) {
        RECT b = itemBounds(hwnd, l, i);
        if (!PtInRect(&b, pt)) continue;
        if (sub && report(hwnd))
            for (int c = 0; c < columnCount(l); ++c) {
                RECT s = subItemRect(hwnd, l, i, c);
                if (pt.x >= s.left && pt.x < s.right) *sub = l->columns[static_cast<size_t>(c)].subItem;
            }
        RECT state = stateRect(hwnd, l, i), icon = iconRect(hwnd, l, i), label = selectBounds(hwnd, l, i);
        if (PtInRect(&state, pt)) *flags = LVHT_ONITEMSTATEICON;
        else if (PtInRect(&icon, pt)) *flags = LVHT_ONITEMICON;
        else if (PtInRect(&label, pt)) *flags = LVHT_ONITEMLABEL;
        if (*flags) return i;
        break;
    }
    *flags = LVHT_NOWHERE;
    return -1;
}

// ---- painting ----
LRESULT customDraw(HWND hwnd, HDC dc, DWORD stage, RECT rc, int item, UINT itemState, LPARAM param, int sub,
                   COLORREF* text, COLORREF* bk) {
    NMLVCUSTOMDRAW cd = {};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    cd.nmcd.uItemState = itemState;
    cd.nmcd.lItemlParam = param;
    cd.iSubItem = sub;
    cd.clrText = text ? *text : CLR_DEFAULT;
    cd.clrTextBk = bk ? *bk : CLR_DEFAULT;
    LRESULT r = SendNotify(NotifyTarget(hwnd), hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (text) *text = cd.clrText;
    if (bk) *bk = cd.clrTextBk;
    return r;
}

void drawCheck(HWND hwnd, ListView* l, HDC dc, int i) {
    RECT s = stateRect(hwnd, l, i);
    if (s.right <= s.left) return;
    UINT image = (l->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    if (!image) return;
    if (l->stateImages) {
        SIZE sz = iconSize(l->stateImages, 16);
        ImageList_Draw(l->stateImages, static_cast<int>(image) - 1, dc, s.left, (s.top + s.bottom - sz.cy) / 2, ILD_TRANSPARENT);
        return;
    }
    int y = (s.top + s.bottom - kCheckSize) / 2;
    RECT box = {s.left, y, s.left + kCheckSize, y + kCheckSize};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (image == 2 ? DFCS_CHECKED : 0));
}

void drawText(HDC dc, const std::u16string& s, RECT r, int fmt, COLORREF color) {
    InflateRect(&r, -kPad, 0);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    UINT justify = (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                   : (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                 : DT_LEFT;
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | justify);
}

void fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void paintItem(HWND hwnd, ListView* l, HDC dc, int i, LRESULT pre) {
    LvItem& item = l->items[static_cast<size_t>(i)];
    bool selected = (item.state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
    bool showSel = selected && (l->focus || (styleOf(hwnd) & LVS_SHOWSELALWAYS) || (item.state & LVIS_DROPHILITED));
    bool hot = l->focus || (item.state & LVIS_DROPHILITED);
    RECT bounds = itemBounds(hwnd, l, i);
    if (ownerDraw(hwnd)) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_LISTVIEW;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | (l->focus && i == l->focusItem ? ODS_FOCUS : 0);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = bounds;
        dis.itemData = static_cast<ULONG_PTR>(item.param);
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    UINT cdState = (selected ? CDIS_SELECTED : 0) | (l->focus && i == l->focusItem ? CDIS_FOCUS : 0);
    COLORREF text = textColor(l), bk = l->textBk == CLR_DEFAULT ? bkColor(l) : l->textBk;
    LRESULT itemAnswer = CDRF_DODEFAULT;
    if (pre & CDRF_NOTIFYITEMDRAW) {
        itemAnswer = customDraw(hwnd, dc, CDDS_ITEMPREPAINT, bounds, i, cdState, item.param, 0, &text, &bk);
        if (!StillThere(hwnd, l) || i >= count(l)) return;
        if (itemAnswer & CDRF_SKIPDEFAULT) return;
    }
    COLORREF selBk = hot ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    COLORREF selText = hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor(l);
    bool fullRow = report(hwnd) && (l->ex & LVS_EX_FULLROWSELECT);
    if (bk != bkColor(l) && bk != CLR_DEFAULT && bk != CLR_NONE) {
        RECT r = bounds;
        fill(dc, r, bk);
    }
    if (showSel && fullRow) {
        RECT r = bounds;
        r.left = stateRect(hwnd, l, i).right;
        fill(dc, r, selBk);
    }
    drawCheck(hwnd, l, dc, i);
    RECT icon = iconRect(hwnd, l, i);
    HIMAGELIST images = viewOf(hwnd) == LVS_ICON ? l->normal : l->small;
    if (images && item.image >= 0) {
        SIZE sz = iconSize(images, 16);
        ImageList_Draw(images, item.image, dc, icon.left, (icon.top + icon.bottom - sz.cy) / 2,
                       ILD_TRANSPARENT | (showSel ? ILD_BLEND50 : 0));
    }
    RECT label = labelRect(hwnd, l, i);
    std::u16string first = textOf(hwnd, l, i, 0);
    if (!StillThere(hwnd, l) || i >= count(l)) return;
    if (report(hwnd)) {
        for (int c = 0; c < columnCount(l); ++c) {
            const LvColumn& col = l->columns[static_cast<size_t>(c)];
            RECT cell = c == 0 ? label : subItemRect(hwnd, l, i, c);
            if (cell.right <= cell.left) continue;
            COLORREF t = text, b = bk;
            if ((itemAnswer & CDRF_NOTIFYSUBITEMDRAW) && (pre & CDRF_NOTIFYITEMDRAW)) {
                LRESULT a = customDraw(hwnd, dc, CDDS_ITEMPREPAINT | CDDS_SUBITEM, cell, i, cdState, item.param,
                                       col.subItem, &t, &b);
                if (!StillThere(hwnd, l) || i >= count(l)) return;
                if (a & CDRF_SKIPDEFAULT) continue;
                if (b != bk && b != CLR_DEFAULT && b != CLR_NONE) fill(dc, cell, b);
            }
            std::u16string s = c == 0 ? first : textOf(hwnd, l, i, col.subItem);
            if (!StillThere(hwnd, l) || i >= count(l)) return;
            if (c == 0 && showSel && !fullRow) {
                RECT r = label;
                r.right = std::min(static_cast<int>(r.right), static_cast<int>(r.left) + textWidth(hwnd, l, s) + 2 * kPad);
                fill(dc, r, selBk);
            }
            drawText(dc, s, cell, c == 0 ? LVCFMT_LEFT : col.fmt, showSel && (fullRow || c == 0) ? selText : t);
        }
    } else {
        if (showSel) {
            RECT r = label;
            if (viewOf(hwnd) != LVS_ICON)
                r.right = std::min(static_cast<int>(r.right), static_cast<int>(r.left) + textWidth(hwnd, l, first) + 2 * kPad);
            fill(dc, r, selBk);
        }
        if (viewOf(hwnd) == LVS_ICON) {
            RECT r = label;
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, showSel ? selText : text);
            DrawTextW(dc, first.c_str(), static_cast<int>(first.size()), &r, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
        } else {
            drawText(dc, first, label, LVCFMT_LEFT, showSel ? selText : text);
        }
    }
    if (l->focus && i == l->focusItem) {
        RECT f = fullRow ? bounds : selectBounds(hwnd, l, i);
        if (fullRow) f.left = stateRect(hwnd, l, i).right;
        DrawFocusRect(dc, &f);
    }
    if (itemAnswer & CDRF_NOTIFYPOSTPAINT) customDraw(hwnd, dc, CDDS_ITEMPOSTPAINT, bounds, i, cdState, item.param, 0, nullptr, nullptr);
}

void paint(HWND hwnd, HDC dc) {
    ListView* l = ControlData<ListView>(hwnd);
    RECT rc = client(hwnd);
    fill(dc, rc, bkColor(l));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(l->font));
    LRESULT pre = customDraw(hwnd, dc, CDDS_PREPAINT, rc, 0, 0, 0, 0, nullptr, nullptr);
    if (!StillThere(hwnd, l)) return;
    if (!(pre & CDRF_SKIPDEFAULT)) {
        int top = report(hwnd) ? headerHeight(hwnd, l) : 0;
        if (report(hwnd)) IntersectClipRect(dc, rc.left, top, rc.right, rc.bottom);
        for (int i = 0; i < count(l); ++i) {
            RECT b = itemBounds(hwnd, l, i);
            if (b.bottom <= top || b.top >= rc.bottom || b.right <= 0 || b.left >= rc.right) continue;
            paintItem(hwnd, l, dc, i, pre);
            if (!StillThere(hwnd, l)) return;
        }
        if (report(hwnd) && (l->ex & LVS_EX_GRIDLINES)) {
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            int h = rowHeight(hwnd, l);
            for (int y = top + h - 1; y < rc.bottom; y += h) {
                MoveToEx(dc, 0, y, nullptr);
                LineTo(dc, rc.right, y);
            }
            for (int c = 0; c < columnCount(l); ++c) {
                int x = columnSpan(hwnd, l, c).right - 1;
                MoveToEx(dc, x, top, nullptr);
                LineTo(dc, x, rc.bottom);
            }
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) customDraw(hwnd, dc, CDDS_POSTPAINT, rc, 0, 0, 0, 0, nullptr, nullptr);
    if (StillThere(hwnd, l)) SelectObject(dc, oldFont);
}

// ---- items ----
int compareNoCase(const std::u16string& a, const std::u16string& b) {
    return CompareLabels(a.data(), a.size(), b.data(), b.size());
}

void shiftIndices(ListView* l, int at, int delta) {
    auto adjust = [&](int& v) {
        if (v < 0) return;
        if (delta < 0 && v == at) v = -1;
        else if (v >= at + (delta < 0 ? 1 : 0)) v += delta;
    };
    adjust(l->focusItem);
    adjust(l->mark);
    adjust(l->press.item);
}

int insertItem(HWND hwnd, ListView* l, const LVITEMW* in) {
    if (!in || in->iSubItem != 0 || in->iItem < 0) return -1;
    LvItem item;
    setText(item, 0, (in->mask & LVIF_TEXT) ? in->pszText : nullptr);
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    if (in->mask & LVIF_INDENT) item.indent = std::max(0, in->iIndent);
    if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask;
    if (checkBoxes(l) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1u);
    int at = std::min(in->iItem, count(l));
    DWORD style = styleOf(hwnd);
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool down = (style & LVS_SORTDESCENDING) != 0;
        at = 0;
        while (at < count(l)) {
            int c = compareNoCase(item.texts[0], l->items[static_cast<size_t>(at)].texts[0]);
            if (down ? c > 0 : c < 0) break;
            ++at;
        }
    }
    // Focus and selection come in through the usual change so that only one item has the focus.
    UINT wanted = item.state & (LVIS_FOCUSED | LVIS_SELECTED);
    item.state &= ~static_cast<UINT>(LVIS_FOCUSED | LVIS_SELECTED);
    l->items.insert(l->items.begin() + at, item);
    l->widestLabel = -1;
    l->rowsPublished = false;
    shiftIndices(l, at, 1);
    updateScroll(hwnd, l);
    redraw(hwnd);
    notifyList(hwnd, LVN_INSERTITEM, at, 0, 0, 0, 0, item.param);
    if (!StillThere(hwnd, l)) return -1;
    if (wanted && at < count(l)) setState(hwnd, l, at, wanted, wanted);
    return at;
}

bool deleteItem(HWND hwnd, ListView* l, int i) {
    if (i < 0 || i >= count(l)) return false;
    notifyList(hwnd, LVN_DELETEITEM, i, 0, 0, 0, 0, l->items[static_cast<size_t>(i)].param);
    if (!StillThere(hwnd, l) || i >= count(l)) return false;
    l->items.erase(l->items.begin() + i);
    l->widestLabel = -1;
    l->rowsPublished = false;
    shiftIndices(l, i, -1);
    updateScroll(hwnd, l);
    redraw(hwnd);
    return true;
}

void deleteAll(HWND hwnd, ListView* l) {
    bool quiet = notifyList(hwnd, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0, 0) != 0;
    if (!StillThere(hwnd, l)) return;
    if (!quiet)
        for (int i = 0; i < count(l); ++i) {
            notifyList(hwnd, LVN_DELETEITEM, i, 0, 0, 0, 0, l->items[static_cast<size_t>(i)].param);
            if (!StillThere(hwnd, l)) return;
        }
    l->items.clear();
    l->widestLabel = -1;
    l->rowsPublished = false;
    l->focusItem = l->mark = -1;
    l->press = {};
    l->top = l->scrollY = 0;
    updateScroll(hwnd, l);
    redraw(hwnd);
}

void copyText(const std::u16string& s, LPWSTR out, int max) {
    if (!out || max <= 0) return;
    size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
    std::copy_n(s.begin(), n, out);
    out[n] = 0;
}

bool getItem(HWND hwnd, ListView* l, LVITEMW* io) {
    if (!io || io->iItem < 0 || io->iItem >= count(l) || io->iSubItem < 0) return false;
    LvItem& item = l->items[static_cast<size_t>(io->iItem)];
    if (io->mask & LVIF_TEXT) {
        std::u16string s = textOf(hwnd, l, io->iItem, io->iSubItem);
        if (!StillThere(hwnd, l) || io->iItem >= count(l)) return false;
        copyText(s, io->pszText, io->cchTextMax);
    }
    if (io->iSubItem > 0) return true;
    if (io->mask & LVIF_IMAGE) io->iImage = item.image;
    if (io->mask & LVIF_PARAM) io->lParam = item.param;
    if (io->mask & LVIF_STATE) io->state = item.state & io->stateMask;
    if (io->mask & LVIF_INDENT) io->iIndent = item.indent;
    return true;
}

bool setItem(HWND hwnd, ListView* l, const LVITEMW* in) {
    if (!in || in->iItem < 0 || in->iItem >= count(l) || in->iSubItem < 0) return false;
    int i = in->iItem;
    // Changes to the item itself (not its sub-items) are offered and reported like state changes.
    UINT changed = in->mask & (in->iSubItem == 0 ? (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT) : 0u);
    LPARAM oldParam = l->items[static_cast<size_t>(i)].param;
    if (changed && (notifyList(hwnd, LVN_ITEMCHANGING, i, 0, 0, 0, changed, oldParam) || !StillThere(hwnd, l) ||
                    i >= count(l)))
        return false;
    LvItem& item = l->items[static_cast<size_t>(i)];
    if (in->mask & LVIF_TEXT) setText(item, in->iSubItem, in->pszText ? in->pszText : u"");
    l->widestLabel = -1;
    if (in->mask & LVIF_TEXT) l->rowsPublished = false;
    if (in->iSubItem == 0) {
        if (in->mask & LVIF_IMAGE) item.image = in->iImage;
        if (in->mask & LVIF_PARAM) item.param = in->lParam;
        if (in->mask & LVIF_INDENT) item.indent = std::max(0, in->iIndent);
    }
    redraw(hwnd);
    if (changed) {
        notifyList(hwnd, LVN_ITEMCHANGED, i, 0, 0, 0, changed, item.param);
        if (!StillThere(hwnd, l) || i >= count(l)) return true;
    }
    if (in->iSubItem == 0 && (in->mask & LVIF_STATE)) setState(hwnd, l, in->iItem, in->state, in->stateMask);
    return true;
}

int nextItem(ListView* l, HWND hwnd, int start, UINT flags) {
    UINT want = 0;
    if (flags & LVNI_FOCUSED) want |= LVIS_FOCUSED;
    if (flags & LVNI_SELECTED) want |= LVIS_SELECTED;
    if (flags & LVNI_CUT) want |= LVIS_CUT;
    if (flags & LVNI_DROPHILITED) want |= LVIS_DROPHILITED;
    auto fits = [&](int i) { return (l->items[static_cast<size_t>(i)].state & want) == want; };
    int step = 1;
    if (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) {
        bool rows = viewOf(hwnd) == LVS_ICON || viewOf(hwnd) == LVS_SMALLICON;
        int across = rows ? perRow(hwnd, l) : 1;
        int down = viewOf(hwnd) == LVS_LIST ? 1 : (rows ? across : 1);
        int side = viewOf(hwnd) == LVS_LIST ? perPage(hwnd, l) : (rows ? 1 : 0);
        if (flags & LVNI_ABOVE) step = -down;
        else if (flags & LVNI_BELOW) step = down;
        else if (flags & LVNI_TOLEFT) step = -side;
        else step = side;
        if (step == 0 || start < 0) return -1;
        for (int i = start + step; i >= 0 && i < count(l); i += step)
            if (fits(i)) return i;
        return -1;
    }
    for (int i = start + 1; i < count(l); ++i)
        if (fits(i)) return i;
    return -1;
}

bool itemRect(HWND hwnd, ListView* l, int i, int code, RECT* r) {
    if (!r || i < 0 || i >= count(l)) return false;
    switch (code) {
    case LVIR_BOUNDS: *r = itemBounds(hwnd, l, i); break;
    case LVIR_ICON: *r = iconRect(hwnd, l, i); break;
    case LVIR_LABEL: *r = labelRect(hwnd, l, i); break;
    case LVIR_SELECTBOUNDS: *r = selectBounds(hwnd, l, i); break;
    default: return false;
    }
    return true;
}

int insertColumn(HWND hwnd, ListView* l, int at, const LVCOLUMNW* in) {
    if (!in || at < 0) return -1;
    at = std::min(at, columnCount(l));
    LvColumn c;
    if ((in->mask & LVCF_TEXT) && in->pszText) c.text = in->pszText;
    if (in->mask & LVCF_FMT) c.fmt = in->fmt;
    if (in->mask & LVCF_WIDTH) c.width = std::max(0, in->cx);
    c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
    if (in->mask & LVCF_IMAGE) c.image = in->iImage;
    if (at == 0) c.fmt &= ~LVCFMT_JUSTIFYMASK;  // the first column is always left-aligned
    l->columns.insert(l->columns.begin() + at, c);
    HDITEMW hd = {};
    hd.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    hd.pszText = const_cast<LPWSTR>(c.text.c_str());
    hd.cxy = c.width;
    hd.fmt = HDF_STRING | ((c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? HDF_RIGHT
                           : (c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? HDF_CENTER
                                                                           : HDF_LEFT);
    if (l->header) SendMessageW(l->header, HDM_INSERTITEMW, at, reinterpret_cast<LPARAM>(&hd));
    updateScroll(hwnd, l);
    redraw(hwnd);
    return at;
}

int autoWidth(HWND hwnd, ListView* l, int column, bool useHeader) {
    const LvColumn& c = l->columns[static_cast<size_t>(column)];
    int w = 0;
    for (int i = 0; i < count(l); ++i) w = std::max(w, textWidth(hwnd, l, textOf(hwnd, l, i, c.subItem)));
    w += 4 * kPad;
    if (column == 0) w += stateWidth(l) + smallIconWidth(l) + kPad;
    if (useHeader) w = std::max(w, textWidth(hwnd, l, c.text) + 12);
    return w;
}

bool setColumnWidth(HWND hwnd, ListView* l, int column, int width) {
    if (viewOf(hwnd) == LVS_LIST) {
        if (column != 0) return false;
        l->listColumnWidth = width < 0 ? 0 : width;
        updateScroll(hwnd, l);
        redraw(hwnd);
        return true;
    }
    if (!report(hwnd) || column < 0 || column >= columnCount(l)) return false;
    if (width == LVSCW_AUTOSIZE) width = autoWidth(hwnd, l, column, false);
    else if (width == LVSCW_AUTOSIZE_USEHEADER) width = autoWidth(hwnd, l, column, true);
    HDITEMW hd = {};
    hd.mask = HDI_WIDTH;
    hd.cxy = std::max(0, width);
    // The header reports the change back, which updates the column.
    if (l->header) SendMessageW(l->header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&hd));
    return true;
}

// Keeps a column's width as the header has it.
void syncColumns(HWND hwnd, ListView* l) {
    for (int c = 0; c < columnCount(l); ++c) {
        HDITEMW hd = {};
        hd.mask = HDI_WIDTH;
        if (l->header && SendMessageW(l->header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&hd)))
            l->columns[static_cast<size_t>(c)].width = hd.cxy;
    }
    updateScroll(hwnd, l);
    redraw(hwnd);
}

void sortItems(HWND hwnd, ListView* l, LPARAM sortParam, PFNLVCOMPARE compare) {
    std::vector<size_t> idx(l->items.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::vector<LPARAM> params;
    for (const LvItem& item : l->items) params.push_back(item.param);
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return compare(params[a], params[b], sortParam) < 0; });
    if (!StillThere(hwnd, l) || idx.size() != l->items.size()) return;
    std::vector<LvItem> sorted;
    sorted.reserve(idx.size());
    int focus = -1, mark = -1;
    for (size_t k = 0; k < idx.size(); ++k) {
        if (static_cast<int>(idx[k]) == l->focusItem) focus = static_cast<int>(k);
        if (static_cast<int>(idx[k]) == l->mark) mark = static_cast<int>(k);
        sorted.push_back(std::move(l->items[idx[k]]));
    }
    l->items = std::move(sorted);
    l->focusItem = focus;
    l->mark = mark;
    l->rowsPublished = false;
    redraw(hwnd);
}

// The rows, a line each with the sub-items' texts between tabs, are the view's published items
// for other clients; sent once per change of the rows, at the next paint.
void publishRows(HWND hwnd, ListView* l) {
    if (l->rowsPublished) return;
    l->rowsPublished = true;
    const int columns = std::max<int>(1, static_cast<int>(l->columns.size()));
    std::u16string rows;
    for (int i = 0; i < count(l); ++i) {
        for (int sub = 0; sub < columns; ++sub) {
            if (sub) rows += u'\t';
            if (i < count(l)) rows += textOf(hwnd, l, i, sub);
            if (!StillThere(hwnd, l)) return;
        }
        rows += u'\n';
    }
    Display().WindowItems(hwnd, rows);
}

// ---- input ----
UINT keyFlags() {
    return (GetKeyState(VK_MENU) < 0 ? LVKF_ALT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LVKF_CONTROL : 0) |
           (GetKeyState(VK_SHIFT) < 0 ? LVKF_SHIFT : 0);
}

LRESULT notifyActivate(HWND hwnd, ListView* l, UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE nm = {};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    nm.uKeyFlags = keyFlags();
    if (item >= 0 && item < count(l)) nm.lParam = l->items[static_cast<size_t>(item)].param;
    return SendNotify(NotifyTarget(hwnd), hwnd, code, &nm.hdr);
}

void buttonDown(HWND hwnd, ListView* l, POINT pt, bool right) {
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (!StillThere(hwnd, l)) return;
    UINT flags = 0;
    int sub = 0;
    int hit = hitTest(hwnd, l, pt, &flags, &sub);
    bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    bool single = (styleOf(hwnd) & LVS_SINGLESEL) != 0;
    l->press = {};
    l->press.down = true;
    l->press.right = right;
    l->press.at = pt;
    l->press.item = hit;
    l->press.subItem = sub;
    if (hit < 0) {
        if (!ctrl) selectOnly(hwnd, l, -1);
    } else if (!right && (flags & LVHT_ONITEMSTATEICON) && checkBoxes(l)) {
        toggleCheck(hwnd, l, hit);
    } else if (right) {
        if (!(l->items[static_cast<size_t>(hit)].state & LVIS_SELECTED)) selectOnly(hwnd, l, hit);
        else setState(hwnd, l, hit, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift && !single) {
        int anchor = l->mark >= 0 ? l->mark : hit;
        if (!ctrl) selectRange(hwnd, l, anchor, hit, -1);
        else
            for (int k = std::min(anchor, hit); k <= std::max(anchor, hit) && StillThere(hwnd, l); ++k)
                setState(hwnd, l, k, LVIS_SELECTED, LVIS_SELECTED);
        if (StillThere(hwnd, l)) setState(hwnd, l, hit, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (ctrl && !single) {
        UINT sel = l->items[static_cast<size_t>(hit)].state & LVIS_SELECTED;
        setState(hwnd, l, hit, (sel ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (StillThere(hwnd, l)) l->mark = hit;
    } else if (l->items[static_cast<size_t>(hit)].state & LVIS_SELECTED) {
        // Keeps a multiple selection for a drag; a plain click narrows it when the button comes up.
        setState(hwnd, l, hit, LVIS_FOCUSED, LVIS_FOCUSED);
        if (StillThere(hwnd, l)) {
            l->press.reselect = true;
            l->mark = hit;
        }
    } else {
        selectOnly(hwnd, l, hit);
    }
    if (!StillThere(hwnd, l)) return;
    if (l->press.down) SetCapture(hwnd);
}

void buttonUp(HWND hwnd, ListView* l, POINT pt, bool right) {
    if (!l->press.down || l->press.right != right) return;
    Press p = l->press;
    l->press = {};
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!StillThere(hwnd, l) || p.dragged) return;
    if (p.reselect && p.item >= 0 && p.item < count(l)) {
        selectOnly(hwnd, l, p.item);
        if (!StillThere(hwnd, l)) return;
    }
    UINT flags = 0;
    int sub = 0;
    int hit = hitTest(hwnd, l, pt, &flags, &sub);
    if (hit != p.item) {
        hit = p.item;
        sub = p.subItem;
    }
    if (!right) {
        notifyActivate(hwnd, l, NM_CLICK, hit, sub, pt);
        return;
    }
    if (notifyActivate(hwnd, l, NM_RCLICK, hit, sub, pt) || !StillThere(hwnd, l)) return;
    POINT screen = pt;
    ClientToScreen(hwnd, &screen);
    SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
}

void mouseMove(HWND hwnd, ListView* l, POINT pt) {
    Press& p = l->press;
    if (!p.down || p.dragged || p.item < 0) return;
    int dx = GetSystemMetrics(SM_CXDRAG), dy = GetSystemMetrics(SM_CYDRAG);
    if (std::abs(pt.x - p.at.x) <= dx && std::abs(pt.y - p.at.y) <= dy) return;
    p.dragged = true;
    int item = p.item;
    POINT at = p.at;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!StillThere(hwnd, l) || item >= count(l)) return;
    l->press = {};
    notifyList(hwnd, p.right ? LVN_BEGINRDRAG : LVN_BEGINDRAG, item, 0, 0, 0, 0, l->items[static_cast<size_t>(item)].param, at);
}

void keyDown(HWND hwnd, ListView* l, UINT vk) {
    NMLVKEYDOWN kd = {};
    kd.wVKey = static_cast<WORD>(vk);
    SendNotify(NotifyTarget(hwnd), hwnd, LVN_KEYDOWN, &kd.hdr);
    if (!StillThere(hwnd, l)) return;
    int n = count(l);
    if (!n) return;
    bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    bool single = (styleOf(hwnd) & LVS_SINGLESEL) != 0;
    int cur = l->focusItem;
    if (vk == VK_SPACE) {
        if (cur < 0) return;
        if (checkBoxes(l) && !ctrl) toggleCheck(hwnd, l, cur);
        else if (ctrl && !single) setState(hwnd, l, cur, l->items[static_cast<size_t>(cur)].state & LVIS_SELECTED ? 0 : LVIS_SELECTED, LVIS_SELECTED);
        else selectOnly(hwnd, l, cur);
        return;
    }
    UINT view = viewOf(hwnd);
    int across = (view == LVS_ICON || view == LVS_SMALLICON) ? perRow(hwnd, l) : 1;
    int page = view == LVS_REPORT ? perPage(hwnd, l) : (view == LVS_LIST ? perPage(hwnd, l) : across * 3);
    int to = cur < 0 ? 0 : cur;
    switch (vk) {
    case VK_UP: to = cur < 0 ? 0 : cur - (view == LVS_LIST || view == LVS_REPORT ? 1 : across); break;
    case VK_DOWN: to = cur < 0 ? 0 : cur + (view == LVS_LIST || view == LVS_REPORT ? 1 : across); break;
    case VK_LEFT:
        if (view == LVS_REPORT) {
            scrollTo(hwnd, l, l->top, l->scrollX - 16, 0);
            return;
        }
        to = cur - (view == LVS_LIST ? perPage(hwnd, l) : 1);
        break;
    case VK_RIGHT:
        if (view == LVS_REPORT) {
            scrollTo(hwnd, l, l->top, l->scrollX + 16, 0);
            return;
        }
        to = cur + (view == LVS_LIST ? perPage(hwnd, l) : 1);
        break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_PRIOR: to = cur - std::max(1, page - 1); break;
    case VK_NEXT: to = cur + std::max(1, page - 1); break;
    default: return;
    }
    to = std::clamp(to, 0, n - 1);
    if (shift && !single) {
        int anchor = l->mark >= 0 ? l->mark : to;
        selectRange(hwnd, l, anchor, to, -1);
        if (StillThere(hwnd, l)) setState(hwnd, l, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (ctrl && !single) {
        setState(hwnd, l, to, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
        selectOnly(hwnd, l, to);
    }
    if (StillThere(hwnd, l)) ensureVisible(hwnd, l, to, false);
}

void scrollMessage(HWND hwnd, ListView* l, UINT message, WPARAM wParam) {
    int code = LOWORD(wParam), pos = static_cast<short>(HIWORD(wParam));
    RECT rc = client(hwnd);
    UINT view = viewOf(hwnd);
    if (message == WM_VSCROLL) {
        bool rows = view == LVS_REPORT;
        int cur = rows ? l->top : l->scrollY;
        int line = rows ? 1 : cellSize(hwnd, l).cy / 2;
        int page = rows ? perPage(hwnd, l) : rc.bottom;
        if (!ApplyScrollCode(code, pos, line, page, &cur)) return;
        if (rows) scrollTo(hwnd, l, cur, l->scrollX, 0);
        else if (view != LVS_LIST) scrollTo(hwnd, l, 0, 0, cur);
        return;
    }
    bool columns = view == LVS_LIST;
    int cur = columns ? l->top : l->scrollX;
    int line = columns ? 1 : 16;
    int page = columns ? std::max(1, static_cast<int>(rc.right) / listColumnWidth(hwnd, l)) : rc.right;
    if (!ApplyScrollCode(code, pos, line, page, &cur)) return;
    if (columns) scrollTo(hwnd, l, cur, 0, 0);
    else if (view == LVS_REPORT) scrollTo(hwnd, l, l->top, cur, 0);
}

// LVM_SCROLL: pixels; a report view moves by whole rows, to the nearest.
bool scrollBy(HWND hwnd, ListView* l, int dx, int dy) {
    switch (viewOf(hwnd)) {
    case LVS_REPORT: {
        int h = rowHeight(hwnd, l);
        int rows = (dy + (dy >= 0 ? h / 2 : -(h / 2))) / h;
        scrollTo(hwnd, l, l->top + rows, l->scrollX + dx, 0);
        return true;
    }
    case LVS_LIST: {
        int w = listColumnWidth(hwnd, l);
        int cols = (dx + (dx >= 0 ? w / 2 : -(w / 2))) / w;
        scrollTo(hwnd, l, l->top + cols, 0, 0);
        return true;
    }
    default: scrollTo(hwnd, l, 0, 0, l->scrollY + dy); return true;
    }
}

LRESULT headerNotify(HWND hwnd, ListView* l, NMHDR* h) {
    // The parent hears what the header says, and its answer stands.
    HWND parent = NotifyTarget(hwnd);
    LRESULT answer = parent ? SendMessageW(parent, WM_NOTIFY, h->idFrom, reinterpret_cast<LPARAM>(h)) : 0;
    if (!StillThere(hwnd, l)) return answer;
    switch (h->code) {
    case HDN_ITEMCHANGED: syncColumns(hwnd, l); break;
    case HDN_ITEMCLICK: {
        auto* nm = reinterpret_cast<NMHEADERW*>(h);
        if (nm->iItem >= 0 && nm->iItem < columnCount(l))
            notifyList(hwnd, LVN_COLUMNCLICK, -1, l->columns[static_cast<size_t>(nm->iItem)].subItem, 0, 0, 0, 0);
        break;
    }
    default: break;
    }
    return answer;
}

void makeHeader(HWND hwnd, ListView* l) {
    DWORD hs = WS_CHILD | HDS_HORZ | HDS_FULLDRAG;
    if (!(styleOf(hwnd) & LVS_NOSORTHEADER)) hs |= HDS_BUTTONS;
    l->header = CreateWindowExW(0, WC_HEADERW, nullptr, hs, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
    if (l->header && l->font) SendMessageW(l->header, WM_SETFONT, reinterpret_cast<WPARAM>(l->font), FALSE);
}

LRESULT CALLBACK listViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<ListView>(hwnd, message, wParam, lParam, paint, &basic)) {
        if (message == WM_PAINT)
            if (ListView* painted = ControlData<ListView>(hwnd)) publishRows(hwnd, painted);
        return basic;
    }
    ListView* l = ControlData<ListView>(hwnd);
    if (!l) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        makeHeader(hwnd, l);
        updateScroll(hwnd, l);
        return 0;
    case WM_DESTROY:
        // Owners free what their items point at when told of each deletion.
        if (!l->items.empty()) deleteAll(hwnd, l);
        return 0;
    case WM_SIZE:
        updateScroll(hwnd, l);
        redraw(hwnd);
        return 0;
    case WM_STYLECHANGED:
        l->measured = false;
        updateScroll(hwnd, l);
        redraw(hwnd);
        return 0;
    case WM_SETFONT:
        l->font = reinterpret_cast<HFONT>(wParam);
        l->widestLabel = -1;
        l->rowsPublished = false;
        l->measured = false;
        if (l->header) SendMessageW(l->header, WM_SETFONT, wParam, lParam);
        updateScroll(hwnd, l);
        if (LOWORD(lParam)) redraw(hwnd);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(l->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        l->focus = message == WM_SETFOCUS;
        redraw(hwnd);
        NMHDR nm = {};
        SendNotify(NotifyTarget(hwnd), hwnd, l->focus ? NM_SETFOCUS : NM_KILLFOCUS, &nm);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NOTIFY: {
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        if (h && l->header && h->hwndFrom == l->header) return headerNotify(hwnd, l, h);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        buttonDown(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message == WM_RBUTTONDOWN);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        buttonUp(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message == WM_RBUTTONUP);
        return 0;
    case WM_MOUSEMOVE: mouseMove(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        int sub = 0;
        int hit = hitTest(hwnd, l, pt, &flags, &sub);
        if (message == WM_LBUTTONDBLCLK && hit >= 0 && (flags & LVHT_ONITEMSTATEICON) && checkBoxes(l)) {
            toggleCheck(hwnd, l, hit);
            return 0;
        }
        notifyActivate(hwnd, l, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, hit, sub, pt);
        if (StillThere(hwnd, l) && hit >= 0 && message == WM_LBUTTONDBLCLK) notifyActivate(hwnd, l, LVN_ITEMACTIVATE, hit, sub, pt);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd) l->press = {};
        return 0;
    case WM_MOUSEWHEEL: {
        int steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (report(hwnd)) scrollTo(hwnd, l, l->top - 3 * steps, l->scrollX, 0);
        else if (viewOf(hwnd) == LVS_LIST) scrollTo(hwnd, l, l->top - steps, 0, 0);
        else scrollTo(hwnd, l, 0, 0, l->scrollY - steps * cellSize(hwnd, l).cy);
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: scrollMessage(hwnd, l, message, wParam); return 0;
    case WM_KEYDOWN: keyDown(hwnd, l, static_cast<UINT>(wParam)); return 0;
    case LVM_GETITEMCOUNT: return count(l);
    case LVM_SETITEMCOUNT: return TRUE;
    case LVM_INSERTITEMW: return insertItem(hwnd, l, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM: return deleteItem(hwnd, l, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS: deleteAll(hwnd, l); return TRUE;
    case LVM_GETITEMW: return getItem(hwnd, l, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: return setItem(hwnd, l, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: {
        auto* in = reinterpret_cast<LVITEMW*>(lParam);
        if (!in) return FALSE;
        LVITEMW copy = *in;
        copy.iItem = static_cast<int>(wParam);
        copy.mask = LVIF_TEXT;
        return setItem(hwnd, l, &copy);
    }
    case LVM_GETITEMTEXTW: {
        auto* io = reinterpret_cast<LVITEMW*>(lParam);
        int i = static_cast<int>(wParam);
        if (!io || i < 0 || i >= count(l) || io->iSubItem < 0) return 0;
        std::u16string s = textOf(hwnd, l, i, io->iSubItem);
        if (!io->pszText || io->cchTextMax <= 0) return 0;
        copyText(s, io->pszText, io->cchTextMax);
        return static_cast<LRESULT>(std::min(s.size(), static_cast<size_t>(io->cchTextMax - 1)));
    }
    case LVM_SETITEMSTATE: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        int i = static_cast<int>(wParam);
        if (i == -1) {
            for (int k = 0; k < count(l) && StillThere(hwnd, l); ++k) setState(hwnd, l, k, in->state, in->stateMask);
            return TRUE;
        }
        if (i < 0 || i >= count(l)) return FALSE;
        setState(hwnd, l, i, in->state, in->stateMask);
        if ((in->stateMask & in->state & LVIS_SELECTED) && StillThere(hwnd, l)) l->mark = i;
        return TRUE;
    }
    case LVM_GETITEMSTATE: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count(l)) return 0;
        return l->items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam);
    }
    case LVM_GETNEXTITEM: return nextItem(l, hwnd, static_cast<int>(wParam), static_cast<UINT>(LOWORD(lParam)));
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(l->items.begin(), l->items.end(), [](const LvItem& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return l->mark;
    case LVM_SETSELECTIONMARK: {
        int old = l->mark;
        l->mark = static_cast<int>(lParam) >= -1 && static_cast<int>(lParam) < count(l) ? static_cast<int>(lParam) : -1;
        return old;
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        return r && itemRect(hwnd, l, static_cast<int>(wParam), r->left, r);
    }
    case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int i = static_cast<int>(wParam);
        if (!r || !report(hwnd) || i < 0 || i >= count(l)) return FALSE;
        int sub = r->top, code = r->left;
        if (sub == 0) return itemRect(hwnd, l, i, code == LVIR_BOUNDS ? LVIR_BOUNDS : code, r);
        for (int c = 0; c < columnCount(l); ++c)
            if (l->columns[static_cast<size_t>(c)].subItem == sub) {
                *r = subItemRect(hwnd, l, i, c);
                return TRUE;
            }
        return FALSE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        int sub = 0;
        info->iItem = hitTest(hwnd, l, info->pt, &info->flags, message == LVM_SUBITEMHITTEST ? &sub : nullptr);
        if (message == LVM_SUBITEMHITTEST) info->iSubItem = info->iItem >= 0 ? sub : -1;
        return info->iItem;
    }
    case LVM_ENSUREVISIBLE: return ensureVisible(hwnd, l, static_cast<int>(wParam), lParam != 0);
    case LVM_SCROLL: return scrollBy(hwnd, l, static_cast<int>(wParam), static_cast<int>(lParam));
    case LVM_GETTOPINDEX:
        if (report(hwnd)) return l->top;
        if (viewOf(hwnd) == LVS_LIST) return l->top * perPage(hwnd, l);
        return 0;
    case LVM_GETCOUNTPERPAGE: {
        RECT rc = client(hwnd);
        if (report(hwnd)) return perPage(hwnd, l);
        if (viewOf(hwnd) == LVS_LIST) return perPage(hwnd, l) * std::max(1, static_cast<int>(rc.right) / listColumnWidth(hwnd, l));
        return count(l);
    }
    case LVM_GETORIGIN: {
        auto* pt = reinterpret_cast<POINT*>(lParam);
        if (!pt || report(hwnd) || viewOf(hwnd) == LVS_LIST) return FALSE;
        *pt = {0, l->scrollY};
        return TRUE;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: redraw(hwnd); return TRUE;
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(l->header);
    case LVM_INSERTCOLUMNW: return insertColumn(hwnd, l, static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: {
        int c = static_cast<int>(wParam);
        if (c < 0 || c >= columnCount(l)) return FALSE;
        l->columns.erase(l->columns.begin() + c);
        if (l->header) SendMessageW(l->header, HDM_DELETEITEM, c, 0);
        syncColumns(hwnd, l);
        return TRUE;
    }
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
        auto* io = reinterpret_cast<LVCOLUMNW*>(lParam);
        int c = static_cast<int>(wParam);
        if (!io || c < 0 || c >= columnCount(l)) return FALSE;
        LvColumn& col = l->columns[static_cast<size_t>(c)];
        if (message == LVM_GETCOLUMNW) {
            if (io->mask & LVCF_TEXT) copyText(col.text, io->pszText, io->cchTextMax);
            if (io->mask & LVCF_FMT) io->fmt = col.fmt;
            if (io->mask & LVCF_WIDTH) io->cx = col.width;
            if (io->mask & LVCF_SUBITEM) io->iSubItem = col.subItem;
            if (io->mask & LVCF_IMAGE) io->iImage = col.image;
            if (io->mask & LVCF_ORDER) io->iOrder = l->header ? [&] {
                HDITEMW hd = {};
                hd.mask = HDI_ORDER;
                SendMessageW(l->header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&hd));
                return hd.iOrder;
            }() : c;
            return TRUE;
        }
        HDITEMW hd = {};
        if ((io->mask & LVCF_TEXT) && io->pszText) {
            col.text = io->pszText;
            hd.mask |= HDI_TEXT;
            hd.pszText = const_cast<LPWSTR>(col.text.c_str());
        }
        if (io->mask & LVCF_FMT) {
            col.fmt = c == 0 ? (io->fmt & ~LVCFMT_JUSTIFYMASK) : io->fmt;
            hd.mask |= HDI_FORMAT;
            hd.fmt = HDF_STRING | (col.fmt & LVCFMT_JUSTIFYMASK);
        }
        if (io->mask & LVCF_SUBITEM) col.subItem = io->iSubItem;
        if (io->mask & LVCF_IMAGE) col.image = io->iImage;
        if (io->mask & LVCF_WIDTH) {
            hd.mask |= HDI_WIDTH;
            hd.cxy = std::max(0, io->cx);
        }
        if (io->mask & LVCF_ORDER) {
            hd.mask |= HDI_ORDER;
            hd.iOrder = io->iOrder;
        }
        if (hd.mask && l->header) SendMessageW(l->header, HDM_SETITEMW, c, reinterpret_cast<LPARAM>(&hd));
        redraw(hwnd);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        int c = static_cast<int>(wParam);
        if (viewOf(hwnd) == LVS_LIST) return c == 0 ? listColumnWidth(hwnd, l) : 0;
        if (!report(hwnd) || c < 0 || c >= columnCount(l)) return 0;
        return l->columns[static_cast<size_t>(c)].width;
    }
    case LVM_SETCOLUMNWIDTH: return setColumnWidth(hwnd, l, static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = l->ex;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        l->ex = (l->ex & ~mask) | (static_cast<DWORD>(lParam) & mask);
        if ((l->ex & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
            for (LvItem& item : l->items)
                if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1u);
        if (!(l->ex & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES) && !l->stateImages)
            for (LvItem& item : l->items) item.state &= ~static_cast<UINT>(LVIS_STATEIMAGEMASK);
        updateScroll(hwnd, l);
        redraw(hwnd);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return l->ex;
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare) return FALSE;
        sortItems(hwnd, l, static_cast<LPARAM>(wParam), compare);
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        HIMAGELIST* slot = wParam == LVSIL_NORMAL ? &l->normal : wParam == LVSIL_SMALL ? &l->small : wParam == LVSIL_STATE ? &l->stateImages : nullptr;
        if (!slot) return 0;
        HIMAGELIST old = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        updateScroll(hwnd, l);
        redraw(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL ? l->normal : wParam == LVSIL_SMALL ? l->small : wParam == LVSIL_STATE ? l->stateImages : nullptr);
    case LVM_SETBKCOLOR: l->bk = static_cast<COLORREF>(lParam); redraw(hwnd); return TRUE;
    case LVM_GETBKCOLOR: return bkColor(l);
    case LVM_SETTEXTCOLOR: l->text = static_cast<COLORREF>(lParam); redraw(hwnd); return TRUE;
    case LVM_GETTEXTCOLOR: return textColor(l);
    case LVM_SETTEXTBKCOLOR: l->textBk = static_cast<COLORREF>(lParam); redraw(hwnd); return TRUE;
    case LVM_GETTEXTBKCOLOR: return l->textBk == CLR_DEFAULT ? bkColor(l) : l->textBk;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterListViewClass() {
    RegisterControlClass(WC_LISTVIEWW, listViewProc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
