// "LISTBOX": single, multiple and extended selection, sorted or not, owner-drawn with a fixed
// height, scrolling with its window scroll bar, keyboard and mouse. With LBS_COMBOBOX it is the
// drop-down of a combo box: it reports to its owner and tracks the mouse while shown. Its rows'
// texts, a line each, are its published items, so other clients read what it lists.
#include <algorithm>
#include <array>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/ControlInternal.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

// Holds the rows of a list with its selection, caret and scroll position, and draws them from
// window messages. Keyboard and mouse input selects through selectOne, selectRange or a toggle and
// then tells the owner, while the LB_ messages select silently. Whatever alters the look of the
// rows goes through changed(), which marks the kept picture stale and asks for a repaint; changes
// of the rows themselves use rowsChanged(), so they are also published again. The row count, row
// height and window size decide the scroll range, so code that alters one of them calls
// updateScroll() afterwards. While redraw is off, both the repaint and the scroll bar are noted as
// due and caught up later.
struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;
};

// Attached to the window at WM_NCCREATE and freed at WM_NCDESTROY. With single selection cur alone
// says what is selected and the items' selected flags are not consulted; with multiple selection
// the flags count and cur is the caret. For cur and anchor, -1 means none.
struct ListBox {
    std::vector<Item> items;
    int cur = -1;     // the selection (single) or the caret item (multiple)
    int anchor = -1;  // extended selection's fixed end
    // Index of the first row shown; setTop keeps it within the range that fills the window.
    int top = 0;
    // Set by the owner or LB_SETITEMHEIGHT; 0 means the rows are as high as the font.
    int itemHeight = 0;
    HFONT font = nullptr;
    bool focus = false;
    // The button went down in the list and has not been let go.
    bool tracking = false;
    // Cleared when rows are added or removed, set when publishRows has sent them.
    bool rowsPublished = false;
    bool barWhenNeeded = false;  // WS_VSCROLL without LBS_DISABLENOSCROLL: shown only while rows are hidden
    // WM_SETREDRAW FALSE: the scroll bar is set once when redraw comes back, so that filling a
    // long list does not set it again for every row.
    bool held = false, scrollDue = false, paintDue = false;
    std::vector<int> tabStops;  // dialog units of the list's font; empty: every 32
    int fontHeight = 0;         // the font's height, measured once per font
    // A drop-down's rows as last drawn: shown again as they were while nothing they show has
    // changed, so a list opened again copies its pixels instead of laying out every row's text.
    struct Rows {
        // The bitmap stays selected into dc as long as it is kept; oldBitmap is what dc held
        // before and goes back in before dc is deleted.
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ oldBitmap = nullptr;
        // When false the rows are drawn again, but dc and bitmap are reused if the size still
        // fits.
        bool valid = false;
        int width = 0, height = 0;
        HBRUSH brush = nullptr;
        std::array<COLORREF, 5> colours{};  // text, back and the system colours the rows use
    } rows;
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool multiSel(HWND hwnd) { return (styleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool ownerDraw(HWND hwnd) { return (styleOf(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS keeps one value per item in data and no text.
bool hasStrings(HWND hwnd) { return !ownerDraw(hwnd) || (styleOf(hwnd) & LBS_HASSTRINGS); }
bool notifies(HWND hwnd) { return (styleOf(hwnd) & (LBS_NOTIFY | LBS_COMBOBOX)) != 0; }
int count(const ListBox* l) { return static_cast<int>(l->items.size()); }

// Compares unit by unit in lower case; where one text begins the other, the shorter comes first,
// so "ab" sorts before "ABC" and "Ab" equals "aB".
int compareNoCase(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t x = towlower(a[i]), y = towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches every text. The length is tested first, so a text shorter than the
// prefix cannot match.
bool startsNoCase(const std::u16string& s, const std::u16string& prefix) {
    return s.size() >= prefix.size() && compareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// A height set explicitly wins, then the remembered font height; the font is measured when neither
// is there. WM_SETFONT sets fontHeight to 0 to force that.
int itemHeight(HWND hwnd, ListBox* l) {
    if (l->itemHeight > 0) return l->itemHeight;
    if (l->fontHeight > 0) return l->fontHeight;
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(l->font));
    l->fontHeight = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return l->fontHeight;
}

void freeRows(ListBox* l) {
    ListBox::Rows& r = l->rows;
    if (r.dc) {
        // The bitmap must leave the device context before it is deleted, so the old one is
        // selected first. The reset to an empty Rows lets this be called again without freeing
        // twice.
        SelectObject(r.dc, r.oldBitmap);
        DeleteDC(r.dc);
    }
    if (r.bitmap) DeleteObject(r.bitmap);
    r = ListBox::Rows{};
}

int visibleCount(HWND hwnd, ListBox* l) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Whole rows: a height of 100 with rows of 16 gives 6. At least 1, so that paging and
    // scrolling still work in a window lower than a row.
    return std::max(1, static_cast<int>(rc.bottom) / itemHeight(hwnd, l));
}

// Brings the scroll bar in line with the row count, the window height and top.
void updateScroll(HWND hwnd, ListBox* l) {
    if (l->held) {
        l->scrollDue = true;
        return;
    }
    // Comes before the style test, because ShowScrollBar itself switches WS_VSCROLL on and off.
    if (l->barWhenNeeded) ShowScrollBar(hwnd, SB_VERT, count(l) > visibleCount(hwnd, l));
    if (!(styleOf(hwnd) & WS_VSCROLL)) return;
    // With the range ending at count - 1 and a page of visible rows, the thumb stops at count -
    // page: 50 rows with 10 visible reach 40, the same limit as in setTop.
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(l) - 1),
                     static_cast<UINT>(visibleCount(hwnd, l)), l->top, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void changed(HWND hwnd) {
    if (ListBox* l = ControlData<ListBox>(hwnd)) {
        // Marked stale even while redraw is off, so the kept picture is not shown with old rows
        // afterwards.
        l->rows.valid = false;
        if (l->held) {
            l->paintDue = true;
            return;
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

void setTop(HWND hwnd, ListBox* l, int top) {
    // With 50 rows and 10 visible the limit is 40; a list that fits stays at 0.
    top = std::clamp(top, 0, std::max(0, count(l) - visibleCount(hwnd, l)));
    // No repaint happens when the position stays, so callers that changed something else call
    // changed() themselves.
    if (top == l->top) return;
    l->top = top;
    changed(hwnd);
    updateScroll(hwnd, l);
}

// Scrolls no further than needed: a row above becomes the first one shown, a row below the last.
// With top 0 and 10 rows visible, row 12 gives top 3. A negative index is ignored.
void ensureVisible(HWND hwnd, ListBox* l, int index) {
    if (index < 0) return;
    int visible = visibleCount(hwnd, l);
    if (index < l->top) setTop(hwnd, l, index);
    else if (index >= l->top + visible) setTop(hwnd, l, index - visible + 1);
}

// For changes of the rows themselves. Selection and focus changes call changed() alone, so they do
// not publish the same rows again.
void rowsChanged(HWND hwnd, ListBox* l) {
    l->rowsPublished = false;
    changed(hwnd);
}

// Once per change of the rows, at the next paint: filling a long list stays linear. A combo box's
// drop-down is a pop-up of its own and publishes nothing, so it is never taken for a menu.
void publishRows(HWND hwnd, ListBox* l) {
    if (l->rowsPublished || (styleOf(hwnd) & LBS_COMBOBOX)) return;
    l->rowsPublished = true;
    std::u16string rows;
    // Without stored strings there is no text to list, so no rows are sent.
    if (hasStrings(hwnd))
        for (const Item& it : l->items) rows += it.text + u"\n";
    Display().WindowItems(hwnd, rows);
}

void notifySel(HWND hwnd) {
    if (notifies(hwnd)) NotifyParent(hwnd, LBN_SELCHANGE);
}

// Single selection: select one (or none); true when it changed.
bool selectOne(HWND hwnd, ListBox* l, int index) {
    // An index out of range clears the selection.
    if (index < -1 || index >= count(l)) index = -1;
    // With multiple selection this leaves index as the sole selected row. The result is also true
    // when just the caret moved, so that it is redrawn.
    if (multiSel(hwnd)) {
        bool diff = l->cur != index;
        for (int i = 0; i < count(l); ++i) {
            bool want = i == index;
            diff |= l->items[static_cast<size_t>(i)].selected != want;
            l->items[static_cast<size_t>(i)].selected = want;
        }
        l->cur = index;
        if (diff) changed(hwnd);
        return diff;
    }
    // Returning false here saves a repaint and keeps callers from reporting a selection that did
    // not change.
    if (l->cur == index) return false;
    l->cur = index;
    changed(hwnd);
    return true;
}

// Selects from a to b, both included, given in either order. Without clearOthers the rows outside
// the range keep their state.
void selectRange(HWND hwnd, ListBox* l, int a, int b, bool clearOthers) {
    if (a > b) std::swap(a, b);
    for (int i = 0; i < count(l); ++i) {
        bool in = i >= a && i <= b;
        if (in) l->items[static_cast<size_t>(i)].selected = true;
        else if (clearOthers) l->items[static_cast<size_t>(i)].selected = false;
    }
    changed(hwnd);
}

int itemAt(HWND hwnd, ListBox* l, POINT pt, bool* outside) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    int h = itemHeight(hwnd, l);
    // With top 5 and rows of 16, y 40 gives row 7. A point above the window is treated apart
    // because -3 / 16 rounds to 0 and would hit the top row; it gives the row before top instead.
    int index = l->top + (pt.y >= 0 ? pt.y / h : -1);
    *outside = !PtInRect(&rc, pt) || index >= count(l) || index < 0;
    // Clamped to a real row, except that an empty list gives 0. Callers must look at outside,
    // which is set in that case, before they use the result as an index.
    return std::clamp(index, 0, std::max(0, count(l) - 1));
}

// lParam is a text or a plain value depending on hasStrings; a null text becomes an empty one. A
// negative index asks for the sorted place, or the end if the list is not sorted.
int insert(HWND hwnd, ListBox* l, int index, LPARAM lParam) {
    Item item;
    if (hasStrings(hwnd)) item.text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
    else item.data = static_cast<ULONG_PTR>(lParam);
    if (index < 0) {
        index = count(l);
        if ((styleOf(hwnd) & LBS_SORT) && hasStrings(hwnd)) {
            // Goes past rows that compare equal, so a new "b" in a, b, c lands at 2, after the old
            // one.
            index = 0;
            while (index < count(l) && compareNoCase(l->items[static_cast<size_t>(index)].text, item.text) <= 0) ++index;
        }
    }
    if (index > count(l)) return LB_ERR;
    l->items.insert(l->items.begin() + index, std::move(item));
    // Selection and anchor stay with their items. A value of -1 is below any index and does not
    // move.
    if (l->cur >= index) ++l->cur;
    if (l->anchor >= index) ++l->anchor;
    rowsChanged(hwnd, l);
    updateScroll(hwnd, l);
    return index;
}

// Tells an owner that draws the list that an item goes away. Must run while the item is still in
// the list, since its data is read here.
void sendDelete(HWND hwnd, ListBox* l, int index) {
    if (!ownerDraw(hwnd)) return;
    HWND parent = NotifyTarget(hwnd);
    if (!parent) return;
    DELETEITEMSTRUCT d = {ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(index), hwnd,
                          l->items[static_cast<size_t>(index)].data};
    SendMessageW(parent, WM_DELETEITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

int find(HWND hwnd, ListBox* l, int after, LPCWSTR text, bool exact) {
    int n = count(l);
    if (!n || !text) return LB_ERR;
    std::u16string s = text;
    // The search begins after the given row, wraps round and comes to that row last: with 5 rows
    // and after 3 it tries 4, 0, 1, 2, 3. -1 or a value out of range starts at row 0.
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const Item& it = l->items[static_cast<size_t>(i)];
        if (!hasStrings(hwnd)) {
            if (it.data == reinterpret_cast<ULONG_PTR>(text)) return i;
            continue;
        }
        if (exact ? compareNoCase(it.text, s) == 0 : startsNoCase(it.text, s)) return i;
    }
    return LB_ERR;
}

// The rows on the colours the owner has set on dc.
void paintRows(HWND hwnd, ListBox* l, HDC dc, HBRUSH brush) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Read before the loop, because each row sets the colours of dc anew.
    COLORREF text = IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT), back = GetBkColor(dc);
    FillRect(dc, &rc, brush);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(l->font));
    int h = itemHeight(hwnd, l);
    bool multi = multiSel(hwnd);
    std::vector<int> stops;
    if ((styleOf(hwnd) & LBS_USETABSTOPS) && !ownerDraw(hwnd)) {
        int average = std::max(1, FontAverageWidth(dc));
        // A dialog unit is a quarter of the average character width: 32 units with an average of 8
        // are 64 pixels.
        for (int du : l->tabStops.empty() ? std::vector<int>{32} : l->tabStops) stops.push_back(MulDiv(du, average, 4));
    }
    for (int i = l->top; i < count(l); ++i) {
        RECT item = {0, (i - l->top) * h, rc.right, (i - l->top + 1) * h};
        // A last row that is partly visible is still drawn.
        if (item.top >= rc.bottom) break;
        const Item& it = l->items[static_cast<size_t>(i)];
        bool selected = multi ? it.selected : i == l->cur;
        bool focusHere = l->focus && i == l->cur;
        if (ownerDraw(hwnd)) {
            DRAWITEMSTRUCT dis = {};
            dis.CtlType = ODT_LISTBOX;
            dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (selected ? ODS_SELECTED : 0) | (focusHere ? ODS_FOCUS : 0) |
                            (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
            dis.hwndItem = hwnd;
            dis.hDC = dc;
            dis.rcItem = item;
            dis.itemData = it.data;
            // The owner paints the highlight and focus mark too; the control adds nothing to such
            // a row.
            if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (selected) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : back);
        RECT t = item;
        t.left += 2;
        if (!stops.empty()) {
            // TabbedTextOutW does not centre vertically, so the top is worked out here. The last
            // argument measures the stops from the text's left edge, not the window's.
            TabbedTextOutW(dc, t.left, t.top + (h - FontHeight(dc)) / 2, it.text.c_str(), static_cast<int>(it.text.size()),
                           static_cast<int>(stops.size()), stops.data(), t.left);
        } else {
            UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
            DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &t, format);
        }
        // Drawn after the background and text, as it inverts what is there.
        if (focusHere) DrawFocusRect(dc, &item);
    }
    SelectObject(dc, oldFont);
}

void paint(HWND hwnd, HDC dc) {
    ListBox* l = ControlData<ListBox>(hwnd);
    // Has to come before paintRows, which takes the text and background colours from dc.
    HBRUSH brush = ControlColor(hwnd, dc, WM_CTLCOLORLISTBOX);
    paintRows(hwnd, l, dc, brush);
}

// A drop-down drawn by itself (an owner draws from data of its own, which may change unseen) keeps
// its rows; the owner's colours are asked for at every paint, so a change of them is drawn.
void paintKept(HWND hwnd, HDC dc) {
    ListBox* l = ControlData<ListBox>(hwnd);
    if (!(styleOf(hwnd) & LBS_COMBOBOX) || ownerDraw(hwnd)) {
        paint(hwnd, dc);
        return;
    }
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return;
    HBRUSH brush = ControlColor(hwnd, dc, WM_CTLCOLORLISTBOX);
    const std::array<COLORREF, 5> colours = {GetTextColor(dc), GetBkColor(dc), GetSysColor(COLOR_HIGHLIGHT),
                                             GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_GRAYTEXT)};
    ListBox::Rows& r = l->rows;
    // The picture is tied to the client size, so another width or height needs a new bitmap.
    if (!r.dc || r.width != w || r.height != h) {
        freeRows(l);
        r.dc = CreateCompatibleDC(dc);
        r.bitmap = r.dc ? CreateCompatibleBitmap(dc, w, h) : nullptr;
        // Without a bitmap the rows are drawn straight to the window, and a device context already
        // made is released.
        if (!r.bitmap) {
            freeRows(l);
            paintRows(hwnd, l, dc, brush);
            return;
        }
        r.oldBitmap = SelectObject(r.dc, r.bitmap);
        r.width = w;
        r.height = h;
    }
    // A different brush or colour redraws the rows even if no row changed; the system colours are
    // part of the comparison.
    if (!r.valid || r.brush != brush || r.colours != colours) {
        // The memory context has colours of its own and paintRows leaves those of the last row in
        // it, so the owner's are set before each drawing.
        SetTextColor(r.dc, colours[0]);
        SetBkColor(r.dc, colours[1]);
        paintRows(hwnd, l, r.dc, brush);
        r.valid = true;
        r.brush = brush;
        r.colours = colours;
    }
    BitBlt(dc, 0, 0, w, h, r.dc, 0, 0, SRCCOPY);
}

// Keyboard and mouse moves of the caret item.
void moveCaret(HWND hwnd, ListBox* l, int index, bool shift, bool ctrl) {
    if (!count(l)) return;
    // Lets callers pass a target beyond the ends: Up on row 0 asks for -1 and stays at 0.
    index = std::clamp(index, 0, count(l) - 1);
    DWORD style = styleOf(hwnd);
    bool notify = false;
    if (style & LBS_EXTENDEDSEL) {
        if (shift) {
            // The first Shift move without an anchor starts from the caret, or from row 0 if there
            // is none.
            if (l->anchor < 0) l->anchor = std::max(0, l->cur);
            // The anchor stays while the other end moves: from anchor 2, going to 5 and back to 4
            // leaves 2 to 4 selected. Ctrl keeps the rows outside the range.
            selectRange(hwnd, l, l->anchor, index, !ctrl);
            notify = true;
        } else if (!ctrl) {
            // A plain move selects one row and makes it the new anchor. With Ctrl alone just the
            // caret moves, and nothing is reported.
            notify = selectOne(hwnd, l, index);
            l->anchor = index;
        }
        l->cur = index;
        changed(hwnd);
    } else if (style & LBS_MULTIPLESEL) {
        // Here moving does not select; Space or a click toggles the row.
        l->cur = index;
        changed(hwnd);
    } else {
        notify = selectOne(hwnd, l, index);
    }
    ensureVisible(hwnd, l, index);
    if (notify) notifySel(hwnd);
}

LRESULT CALLBACK listBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ListBox* l = ControlData<ListBox>(hwnd);
    // Messages can come before the data is attached or after it is freed; those get the default
    // handling.
    if (!l && message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        const DWORD style = static_cast<DWORD>(reinterpret_cast<CREATESTRUCTW*>(lParam)->style);
        // Taken from the creation style, because showing and hiding the bar later changes
        // WS_VSCROLL in the window's own style.
        AttachControlData<ListBox>(hwnd)->barWhenNeeded = (style & WS_VSCROLL) && !(style & LBS_DISABLENOSCROLL);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_CREATE:
        if (styleOf(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
            // The owner is offered the font's height and may change it. An answer of 1 to 255 is
            // kept; otherwise the rows stay as high as the font.
            MEASUREITEMSTRUCT mi = {ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                                    static_cast<UINT>(itemHeight(hwnd, l)), 0};
            if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
            if (mi.itemHeight > 0 && mi.itemHeight < 256) l->itemHeight = static_cast<int>(mi.itemHeight);
        }
        updateScroll(hwnd, l);
        return 0;
    case WM_NCDESTROY:
        // The handles are stored in the control's data, so they are released before it is.
        freeRows(l);
        FreeControlData<ListBox>(hwnd);
        return 0;
    case WM_DESTROY:
        // The items are still whole here, so an owner that draws the list can release what their
        // data refers to.
        for (int i = 0; i < count(l); ++i) sendDelete(hwnd, l, i);
        return 0;
    // paintRows fills the whole client area, so erasing first would add nothing but flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paintKept(hwnd, dc);
        EndPaint(hwnd, &ps);
        publishRows(hwnd, l);
        return 0;
    }
    case WM_PRINTCLIENT: paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    // A taller window may show more rows than are left below top, so top is clamped anew before
    // the bar is set.
    case WM_SIZE: setTop(hwnd, l, l->top); updateScroll(hwnd, l); return 0;
    case WM_SETREDRAW: {
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        // Updated before the work that is due; while held is still set, updateScroll would just
        // put itself off again.
        l->held = wParam == 0;
        if (!l->held && l->scrollDue) {
            l->scrollDue = false;
            updateScroll(hwnd, l);
        }
        if (!l->held && l->paintDue) {
            l->paintDue = false;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return r;
    }
    case WM_SETFONT:
        l->font = reinterpret_cast<HFONT>(wParam);
        // Makes itemHeight measure the new font.
        l->fontHeight = 0;
        // Done even when lParam asks for no redraw, so a later paint does not copy rows in the old
        // font.
        l->rows.valid = false;
        if (LOWORD(lParam)) changed(hwnd);
        updateScroll(hwnd, l);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(l->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
        l->focus = true;
        changed(hwnd);
        if (styleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        l->focus = false;
        changed(hwnd);
        if (styleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_ENABLE: changed(hwnd); return 0;
    case WM_LBUTTONDOWN: {
        bool outside = false;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int index = itemAt(hwnd, l, pt, &outside);
        if (styleOf(hwnd) & LBS_COMBOBOX) {
            if (outside) {
                // A press off the drop-down closes it without a pick.
                RECT rc;
                GetClientRect(hwnd, &rc);
                // outside also covers the empty space below the last row; a press there does not
                // close the drop-down.
                if (!PtInRect(&rc, pt)) {
                    NotifyParent(hwnd, kListCancelled);
                    return 0;
                }
            }
            // Lets WM_LBUTTONUP tell a release that follows a press in the list from one whose
            // press was elsewhere.
            l->tracking = true;
            if (!outside && selectOne(hwnd, l, index)) notifySel(hwnd);
            return 0;
        }
        if (!l->focus) SetFocus(hwnd);
        if (outside || !count(l)) return 0;
        DWORD style = styleOf(hwnd);
        if (style & LBS_MULTIPLESEL) {
            l->items[static_cast<size_t>(index)].selected = !l->items[static_cast<size_t>(index)].selected;
            l->cur = index;
            changed(hwnd);
            notifySel(hwnd);
        } else if (style & LBS_EXTENDEDSEL) {
            bool shift = (wParam & MK_SHIFT) != 0, ctrl = (wParam & MK_CONTROL) != 0;
            // Ctrl toggles the one row and makes it both caret and anchor; the other rows keep
            // their state.
            if (ctrl && !shift) {
                l->items[static_cast<size_t>(index)].selected = !l->items[static_cast<size_t>(index)].selected;
                l->anchor = l->cur = index;
                changed(hwnd);
                notifySel(hwnd);
            } else {
                moveCaret(hwnd, l, index, shift, ctrl);
            }
        } else {
            if (selectOne(hwnd, l, index)) notifySel(hwnd);
        }
        l->tracking = true;
        // The release then arrives even if the mouse has left the list.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // A drop-down follows the mouse with no button down; other lists need a press first.
        if (!l->tracking && !(styleOf(hwnd) & LBS_COMBOBOX)) return 0;
        bool outside = false;
        int index = itemAt(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        if (outside || !count(l)) return 0;
        if (styleOf(hwnd) & LBS_MULTIPLESEL) return 0;
        if (styleOf(hwnd) & LBS_EXTENDEDSEL) {
            // Dragging acts like Shift: the range from the anchor to the row under the mouse is
            // selected and the rest cleared.
            if (l->tracking) moveCaret(hwnd, l, index, true, false);
        } else if (selectOne(hwnd, l, index)) {
            // A drop-down follows the mouse without telling anyone until the pick.
            if (!(styleOf(hwnd) & LBS_COMBOBOX)) notifySel(hwnd);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        bool was = l->tracking;
        l->tracking = false;
        if (styleOf(hwnd) & LBS_COMBOBOX) {
            bool outside = false;
            itemAt(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            // A pick needs both the press and the release in the list, with the release over a
            // row.
            if (was && !outside) NotifyParent(hwnd, kListPicked);
            return 0;
        }
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    }
    case WM_CAPTURECHANGED:
        l->tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        if (styleOf(hwnd) & LBS_COMBOBOX) return listBoxProc(hwnd, WM_LBUTTONDOWN, wParam, lParam);
        // The second press does what a first one does, and the double click is reported after it.
        // With LBS_MULTIPLESEL the two presses thus toggle the row twice.
        listBoxProc(hwnd, WM_LBUTTONDOWN, wParam, lParam);
        if (styleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_DBLCLK);
        return 0;
    // One notch moves three rows. Multiplying before dividing keeps small steps: a delta of 40
    // gives 3 * 40 / 120, one row, where dividing first would give 0.
    case WM_MOUSEWHEEL: setTop(hwnd, l, l->top - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA); return 0;
    case WM_VSCROLL: {
        int page = visibleCount(hwnd, l), top = l->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_TOP: top = 0; break;
        // Past the end on purpose; setTop brings it back to the last full page.
        case SB_BOTTOM: top = count(l); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = static_cast<short>(HIWORD(wParam)); break;
        default: return 0;
        }
        setTop(hwnd, l, top);
        return 0;
    }
    case WM_KEYDOWN: {
        bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
        int page = visibleCount(hwnd, l), at = std::max(0, l->cur), target;
        switch (wParam) {
        // With nothing selected, Up and Down both go to row 0.
        case VK_UP: target = l->cur < 0 ? 0 : at - 1; break;
        case VK_DOWN: target = l->cur < 0 ? 0 : at + 1; break;
        // A page step is one row short of a page, so a row stays in common: with 10 visible, Page
        // Down from 0 goes to 9.
        case VK_PRIOR: target = at - page + 1; break;
        case VK_NEXT: target = at + page - 1; break;
        case VK_HOME: target = 0; break;
        case VK_END: target = count(l) - 1; break;
        case VK_SPACE:
            if ((styleOf(hwnd) & LBS_MULTIPLESEL) && l->cur >= 0) {
                l->items[static_cast<size_t>(l->cur)].selected = !l->items[static_cast<size_t>(l->cur)].selected;
                changed(hwnd);
                notifySel(hwnd);
            }
            return 0;
        default: return 0;
        }
        moveCaret(hwnd, l, target, shift, ctrl);
        return 0;
    }
    case WM_CHAR: {
        // Space toggles a row in lists with multiple selection, so there it does not start a
        // search.
        if (!hasStrings(hwnd) || wParam < 0x20 || (wParam == u' ' && multiSel(hwnd))) return 0;
        std::u16string prefix(1, static_cast<char16_t>(wParam));
        // Searching from after the caret makes typing the same letter again go through the
        // matching rows in turn.
        int found = find(hwnd, l, l->cur, prefix.c_str(), false);
        if (found >= 0) moveCaret(hwnd, l, found, false, false);
        return 0;
    }
    case LB_ADDSTRING: return insert(hwnd, l, -1, lParam);
    case LB_INSERTSTRING: {
        int index = static_cast<int>(wParam);
        // Turned into the end position here, since insert would take -1 as a request for the
        // sorted place.
        if (index == -1) index = count(l);
        if (index < 0 || index > count(l)) return LB_ERR;
        return insert(hwnd, l, index, lParam);
    }
    case LB_DELETESTRING: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l)) return LB_ERR;
        sendDelete(hwnd, l, index);
        l->items.erase(l->items.begin() + index);
        // With single selection deleting the selected row leaves none selected. With multiple
        // selection the caret goes to the row that moves up, or to the new last one, and to -1
        // when the list is empty.
        if (l->cur == index) l->cur = multiSel(hwnd) ? std::min(index, count(l) - 1) : -1;
        else if (l->cur > index) --l->cur;
        if (l->anchor >= count(l)) l->anchor = count(l) - 1;
        // Fewer rows can leave top too far down.
        setTop(hwnd, l, l->top);
        rowsChanged(hwnd, l);
        updateScroll(hwnd, l);
        return count(l);
    }
    case LB_RESETCONTENT:
        for (int i = 0; i < count(l); ++i) sendDelete(hwnd, l, i);
        l->items.clear();
        l->cur = l->anchor = -1;
        l->top = 0;
        rowsChanged(hwnd, l);
        updateScroll(hwnd, l);
        return 0;
    case LB_SETTABSTOPS: {
        // 0 stops: the default; one: a stop every so many units; more: each stop, rising.
        int n = static_cast<int>(wParam);
        const auto* in = reinterpret_cast<const INT*>(lParam);
        if (n < 0 || (n > 0 && !in)) return FALSE;
        std::vector<int> stops(in, in + n);
        // Stops must be positive and strictly rising, so {32, 32} is refused. The old stops are
        // kept on any refusal.
        for (size_t i = 0; i < stops.size(); ++i)
            if (stops[i] <= 0 || (i > 0 && stops[i] <= stops[i - 1])) return FALSE;
        if (!(styleOf(hwnd) & LBS_USETABSTOPS)) return FALSE;
        l->tabStops = std::move(stops);
        changed(hwnd);
        return TRUE;
    }
    case LB_GETCOUNT: return count(l);
    case LB_GETTEXT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l) || !lParam) return LB_ERR;
        const Item& it = l->items[static_cast<size_t>(index)];
        // Without texts the buffer receives the item's value, and the size of that value is
        // returned as the length.
        if (!hasStrings(hwnd)) {
            *reinterpret_cast<ULONG_PTR*>(lParam) = it.data;
            return sizeof(ULONG_PTR);
        }
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        // No buffer size is passed, so the caller needs room for the length from LB_GETTEXTLEN
        // plus one for the terminator.
        std::copy(it.text.begin(), it.text.end(), out);
        out[it.text.size()] = 0;
        return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETTEXTLEN: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l)) return LB_ERR;
        return hasStrings(hwnd) ? static_cast<LRESULT>(l->items[static_cast<size_t>(index)].text.size())
                                : static_cast<LRESULT>(sizeof(ULONG_PTR));
    }
    case LB_SETCURSEL: {
        if (multiSel(hwnd)) return LB_ERR;
        int index = static_cast<int>(wParam);
        if (index < -1 || index >= count(l)) return LB_ERR;
        selectOne(hwnd, l, index);
        ensureVisible(hwnd, l, index);
        // Clearing the selection with -1 works but also returns LB_ERR.
        return index < 0 ? LB_ERR : index;
    }
    case LB_GETCURSEL:
        if (multiSel(hwnd)) return l->cur;
        return l->cur;
    case LB_SETSEL: {
        if (!multiSel(hwnd)) return LB_ERR;
        int index = static_cast<int>(lParam);
        // -1 sets or clears all rows and leaves caret and anchor where they are.
        if (index == -1) {
            for (Item& it : l->items) it.selected = wParam != 0;
        } else {
            if (index < 0 || index >= count(l)) return LB_ERR;
            l->items[static_cast<size_t>(index)].selected = wParam != 0;
            l->cur = l->anchor = index;
        }
        changed(hwnd);
        return 0;
    }
    case LB_GETSEL: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l)) return LB_ERR;
        return multiSel(hwnd) ? l->items[static_cast<size_t>(index)].selected : index == l->cur;
    }
    case LB_GETSELCOUNT: {
        if (!multiSel(hwnd)) return LB_ERR;
        return std::count_if(l->items.begin(), l->items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
        if (!multiSel(hwnd)) return LB_ERR;
        auto* out = reinterpret_cast<INT*>(lParam);
        int max = static_cast<int>(wParam), n = 0;
        // Stops at the caller's limit; the result is the number of indices written, 0 without a
        // buffer.
        for (int i = 0; i < count(l) && n < max && out; ++i)
            if (l->items[static_cast<size_t>(i)].selected) out[n++] = i;
        return n;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
        if (!multiSel(hwnd)) return LB_ERR;
        int a, b;
        bool on;
        if (message == LB_SELITEMRANGE) {
            a = LOWORD(lParam);
            b = HIWORD(lParam);
            on = wParam != 0;
        } else {
            a = static_cast<int>(wParam);
            b = static_cast<int>(lParam);
            // This form gives the state by the order of its ends: 2, 5 selects rows 2 to 5, while
            // 5, 2 deselects them. It must be worked out before the ends are swapped.
            on = a <= b;
        }
        if (a > b) std::swap(a, b);
        // The range is cut to the rows that exist, so ends out of range do no harm.
        for (int i = std::max(0, a); i <= std::min(b, count(l) - 1); ++i) l->items[static_cast<size_t>(i)].selected = on;
        changed(hwnd);
        return 0;
    }
    case LB_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l) || !lParam) return LB_ERR;
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Measured from top, so a row scrolled away has a rectangle outside the window: with top 5
        // and rows of 16, row 3 lies at -32 to -16.
        int h = itemHeight(hwnd, l);
        *reinterpret_cast<RECT*>(lParam) = {0, (index - l->top) * h, rc.right, (index - l->top + 1) * h};
        return 1;
    }
    case LB_GETITEMDATA: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l)) return LB_ERR;
        return static_cast<LRESULT>(l->items[static_cast<size_t>(index)].data);
    }
    case LB_SETITEMDATA: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count(l)) return LB_ERR;
        l->items[static_cast<size_t>(index)].data = static_cast<ULONG_PTR>(lParam);
        return 1;
    }
    case LB_FINDSTRING: return find(hwnd, l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
    case LB_FINDSTRINGEXACT: return find(hwnd, l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), true);
    case LB_SELECTSTRING: {
        int found = find(hwnd, l, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
        if (found < 0) return LB_ERR;
        if (multiSel(hwnd)) {
            // With multiple selection the found row is added to those already selected; with
            // single selection it replaces the old one.
            l->items[static_cast<size_t>(found)].selected = true;
            l->cur = found;
            changed(hwnd);
        } else {
            selectOne(hwnd, l, found);
        }
        ensureVisible(hwnd, l, found);
        return found;
    }
    case LB_GETTOPINDEX: return l->top;
    case LB_SETTOPINDEX:
        // An empty list accepts 0. The value is clamped by setTop, so a row near the end may end
        // up below the first line.
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= std::max(1, count(l))) return LB_ERR;
        setTop(hwnd, l, static_cast<int>(wParam));
        return 0;
    case LB_GETCARETINDEX: return l->cur;
    case LB_SETCARETINDEX:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count(l)) return LB_ERR;
        l->cur = static_cast<int>(wParam);
        ensureVisible(hwnd, l, l->cur);
        changed(hwnd);
        return 0;
    case LB_GETANCHORINDEX: return l->anchor;
    case LB_SETANCHORINDEX:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count(l)) return LB_ERR;
        l->anchor = static_cast<int>(wParam);
        return 0;
    case LB_GETITEMHEIGHT: return itemHeight(hwnd, l);
    case LB_SETITEMHEIGHT:
        // The same bounds as for the answer to WM_MEASUREITEM, 1 to 255.
        if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
        l->itemHeight = LOWORD(lParam);
        changed(hwnd);
        updateScroll(hwnd, l);
        return 0;
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        int index = itemAt(hwnd, l, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // The row is in the low word; the high word is 1 when the point is not on a row, and the
        // nearest one is given.
        return MAKELRESULT(static_cast<WORD>(index), outside ? 1 : 0);
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterListBoxClass() {
    // CS_DBLCLKS is what makes the window receive WM_LBUTTONDBLCLK.
    RegisterControlClass(u"ListBox", listBoxProc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
