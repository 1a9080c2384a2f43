// "SysTabControl32": a row (or, with TCS_MULTILINE, rows) of tabs over a display area. A click or
// an arrow key offers the change to the parent as TCN_SELCHANGING (a non-zero answer keeps the
// current tab) and reports it as TCN_SELCHANGE; TCM_SETCURSEL changes it silently. TCS_BUTTONS
// draws the tabs as push buttons without a frame around the display area.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

struct TabItem {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

struct Tab {
    std::vector<TabItem> items;
    int selected = -1;
    int focusItem = -1;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int fixedWidth = 0, fixedHeight = 0;  // TCM_SETITEMSIZE
    int padX = 6, padY = 3;
    int minWidth = -1;
    bool focus = false;
    std::vector<RECT> rects;  // per item, as laid out
    int rows = 1;
    int rowHeight = 0;
    int first = 0;             // the first tab shown when one row does not hold them all
    int lastFirst = 0;         // the largest `first` that still fills the row
    bool overflow = false;
    HWND scroller = nullptr;   // the arrows that scroll an overflowing row
    std::u16string published;  // the tab list last given to the display
};

constexpr int kSelectedGrow = 2;  // the selected tab stands out by this much
constexpr int kScrollerWidth = 32;
constexpr int kScrollerId = 1;

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
void syncScroller(HWND hwnd);
void redraw(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    syncScroller(hwnd);
}

void layout(HWND hwnd, Tab* t) {
    DWORD style = styleOf(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(t->font));
    int iconW = 0, iconH = 0;
    if (t->images) ImageList_GetIconSize(t->images, &iconW, &iconH);
    t->rowHeight = t->fixedHeight > 0 ? t->fixedHeight : std::max(FontHeight(dc), iconH) + 2 * t->padY + 1;
    bool buttons = (style & TCS_BUTTONS) != 0;
    int gap = buttons ? 3 : 0;
    int x = buttons ? 0 : kSelectedGrow, row = 0;
    int width = rc.right - rc.left;
    t->rects.assign(t->items.size(), RECT{});
    std::vector<int> rowOf(t->items.size(), 0);
    for (size_t i = 0; i < t->items.size(); ++i) {
        const TabItem& item = t->items[i];
        int w;
        if ((style & TCS_FIXEDWIDTH) && t->fixedWidth > 0) {
            w = t->fixedWidth;
        } else {
            SIZE sz = {};
            GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &sz);
            w = sz.cx + 2 * t->padX;
            if (item.image >= 0 && iconW) w += iconW + t->padX / 2;
        }
        int minimum = t->minWidth >= 0 ? t->minWidth : 2 * t->padX + 10;
        w = std::max(w, minimum);
        if ((style & TCS_MULTILINE) && x > kSelectedGrow && x + w > width - kSelectedGrow) {
            ++row;
            x = buttons ? 0 : kSelectedGrow;
        }
        rowOf[i] = row;
        t->rects[i] = {x, 0, x + w, t->rowHeight};
        x += w + gap;
    }
    t->rows = t->items.empty() ? 1 : row + 1;
    // One row too wide for the control scrolls: the tabs before `first` move out to the left.
    int total = t->rects.empty() ? 0 : static_cast<int>(t->rects.back().right);
    t->overflow = !(style & TCS_MULTILINE) && !buttons && total > width;
    t->lastFirst = 0;
    if (t->overflow) {
        int room = width - kScrollerWidth;
        while (t->lastFirst + 1 < static_cast<int>(t->rects.size()) &&
               total - (t->rects[static_cast<size_t>(t->lastFirst)].left - kSelectedGrow) > room)
            ++t->lastFirst;
    }
    t->first = t->overflow ? std::clamp(t->first, 0, t->lastFirst) : 0;
    if (t->first > 0) {
        int shift = t->rects[static_cast<size_t>(t->first)].left - kSelectedGrow;
        for (RECT& r : t->rects) OffsetRect(&r, -shift, 0);
    }
    // Rows stack up from the display area: the last row laid out is the top one.
    int rowStep = t->rowHeight + (buttons ? 3 : 0);
    for (size_t i = 0; i < t->rects.size(); ++i) {
        int top = (buttons ? 0 : kSelectedGrow) + (t->rows - 1 - rowOf[i]) * rowStep;
        if (style & TCS_BOTTOM) top = rc.bottom - (buttons ? 0 : kSelectedGrow) - (t->rows - rowOf[i]) * rowStep;
        t->rects[i].top = top;
        t->rects[i].bottom = top + t->rowHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
}

int tabsHeight(HWND hwnd, Tab* t) {
    layout(hwnd, t);
    bool buttons = (styleOf(hwnd) & TCS_BUTTONS) != 0;
    return t->rows * (t->rowHeight + (buttons ? 3 : 0)) + (buttons ? 0 : kSelectedGrow);
}

// Window rectangle to display area (larger = FALSE) or back.
void adjust(HWND hwnd, Tab* t, BOOL larger, RECT* r) {
    int tabs = tabsHeight(hwnd, t);
    bool buttons = (styleOf(hwnd) & TCS_BUTTONS) != 0;
    bool bottom = (styleOf(hwnd) & TCS_BOTTOM) != 0;
    // The frame (2 pixels, then 2 of margin) starts where the tabs end.
    int border = buttons ? 0 : 4;
    int joint = buttons ? 0 : 2;
    int sign = larger ? -1 : 1;
    r->left += sign * border;
    r->right -= sign * border;
    if (bottom) {
        r->top += sign * border;
        r->bottom -= sign * (tabs + joint);
    } else {
        r->top += sign * (tabs + joint);
        r->bottom -= sign * border;
    }
}

int hitTest(HWND hwnd, Tab* t, POINT pt, UINT* flags) {
    layout(hwnd, t);
    for (size_t i = 0; i < t->rects.size(); ++i) {
        RECT r = t->rects[i];
        if (static_cast<int>(i) == t->selected && !(styleOf(hwnd) & TCS_BUTTONS)) InflateRect(&r, kSelectedGrow, kSelectedGrow);
        if (PtInRect(&r, pt)) {
            if (flags) *flags = TCHT_ONITEM;
            return static_cast<int>(i);
        }
    }
    if (flags) *flags = TCHT_NOWHERE;
    return -1;
}

// Shows or hides the scrolling arrows as the row needs them.
void syncScroller(HWND hwnd) {
    Tab* t = ControlData<Tab>(hwnd);
    if (!t) return;
    layout(hwnd, t);
    if (!t->overflow) {
        if (t->scroller) ShowWindow(t->scroller, SW_HIDE);
        return;
    }
    RECT rc;
    GetClientRect(hwnd, &rc);
    int top = t->rects.empty() ? 0 : static_cast<int>(t->rects.front().top);
    int height = std::min(t->rowHeight, 20);
    int y = top + t->rowHeight - height;
    if (!t->scroller)
        t->scroller = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | UDS_HORZ, 0, 0, 0, 0, hwnd,
                                      reinterpret_cast<HMENU>(static_cast<intptr_t>(kScrollerId)), nullptr, nullptr);
    if (!t->scroller) return;
    SetWindowPos(t->scroller, HWND_TOP, rc.right - kScrollerWidth, y, kScrollerWidth, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SendMessageW(t->scroller, UDM_SETRANGE32, 0, t->lastFirst);
    SendMessageW(t->scroller, UDM_SETPOS32, 0, t->first);
}

// Scrolls an overflowing row so that a tab is in full view.
void ensureVisible(HWND hwnd, Tab* t, int index) {
    layout(hwnd, t);
    if (!t->overflow || index < 0 || index >= static_cast<int>(t->rects.size())) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (index < t->first) {
        t->first = index;
        return;
    }
    while (t->first < std::min(index, t->lastFirst) && t->rects[static_cast<size_t>(index)].right > rc.right - kScrollerWidth) {
        ++t->first;
        layout(hwnd, t);
    }
}

// Asks the parent, moves, tells the parent. False when the parent kept the old tab.
bool choose(HWND hwnd, Tab* t, int index) {
    if (index < 0 || index >= static_cast<int>(t->items.size()) || index == t->selected) return false;
    NMHDR nm = {};
    if (SendNotify(NotifyTarget(hwnd), hwnd, TCN_SELCHANGING, &nm) || !StillThere(hwnd, t)) return false;
    t->selected = index;
    t->focusItem = index;
    ensureVisible(hwnd, t, index);
    redraw(hwnd);
    NMHDR done = {};
    SendNotify(NotifyTarget(hwnd), hwnd, TCN_SELCHANGE, &done);
    return true;
}

void drawItem(HWND hwnd, Tab* t, HDC dc, int i, RECT r) {
    DWORD style = styleOf(hwnd);
    const TabItem& item = t->items[static_cast<size_t>(i)];
    bool selected = i == t->selected;
    if (style & TCS_OWNERDRAWFIXED) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_TAB;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = selected ? ODS_SELECTED : 0;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = static_cast<ULONG_PTR>(item.param);
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    RECT text = r;
    InflateRect(&text, -t->padX, -t->padY);
    if (selected) OffsetRect(&text, 0, (style & TCS_BUTTONS) ? 1 : -1);
    if (item.image >= 0 && t->images) {
        int w = 0, h = 0;
        ImageList_GetIconSize(t->images, &w, &h);
        ImageList_Draw(t->images, item.image, dc, text.left, (text.top + text.bottom - h) / 2, ILD_TRANSPARENT);
        text.left += w + t->padX / 2;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | ((style & TCS_FORCELABELLEFT) ? DT_LEFT : DT_CENTER) | DT_END_ELLIPSIS);
    if (t->focus && i == (t->focusItem >= 0 ? t->focusItem : t->selected) && !(style & TCS_FOCUSNEVER)) {
        RECT f = r;
        InflateRect(&f, -3, -3);
        DrawFocusRect(dc, &f);
    }
}

// The tabs as the display lists them, a line each: text, (no key), state (the selected tab
// checked), and the tab's rectangle on the screen; given again only when it changed.
void publishTabs(HWND hwnd, Tab* t) {
    std::u16string out;
    auto number = [&](LONG v) {
        for (char c : std::to_string(v)) out += static_cast<char16_t>(c);
    };
    for (size_t i = 0; i < t->items.size() && i < t->rects.size(); ++i) {
        RECT r = t->rects[i];
        MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
        out += t->items[i].text + u"\t\t";
        out += static_cast<int>(i) == t->selected ? u"enabled,checked\t" : u"enabled\t";
        number(r.left);
        out += u",";
        number(r.top);
        out += u",";
        number(r.right);
        out += u",";
        number(r.bottom);
        out += u"\n";
    }
    if (out == t->published) return;
    t->published = out;
    Display().WindowItems(hwnd, out);
}

void paint(HWND hwnd, HDC dc) {
    Tab* t = ControlData<Tab>(hwnd);
    DWORD style = styleOf(hwnd);
    bool buttons = (style & TCS_BUTTONS) != 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    layout(hwnd, t);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(t->font));
    if (!buttons) {
        RECT area = rc;
        adjust(hwnd, t, FALSE, &area);
        InflateRect(&area, 2, 2);  // the frame sits just outside the display area
        DrawEdge(dc, &area, EDGE_RAISED, BF_RECT);
    }
    for (size_t i = 0; i < t->items.size(); ++i) {
        int index = static_cast<int>(i);
        if (index == t->selected && !buttons) continue;  // drawn last, over its neighbours
        RECT r = t->rects[i];
        if (buttons) {
            bool down = index == t->selected || (t->items[i].state & TCIS_BUTTONPRESSED);
            DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
        } else {
            DrawEdge(dc, &r, EDGE_RAISED, (style & TCS_BOTTOM) ? BF_LEFT | BF_RIGHT | BF_BOTTOM | BF_SOFT
                                                                : BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
        }
        drawItem(hwnd, t, dc, index, r);
    }
    if (!buttons && t->selected >= 0 && t->selected < static_cast<int>(t->items.size())) {
        RECT r = t->rects[static_cast<size_t>(t->selected)];
        InflateRect(&r, kSelectedGrow, kSelectedGrow);
        if (style & TCS_BOTTOM) r.top -= 1; else r.bottom += 1;  // joins the display area's frame
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, (style & TCS_BOTTOM) ? BF_LEFT | BF_RIGHT | BF_BOTTOM | BF_SOFT
                                                            : BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
        drawItem(hwnd, t, dc, t->selected, r);
    }
    SelectObject(dc, oldFont);
    publishTabs(hwnd, t);
}

void setItem(TabItem& item, const TCITEMW* in) {
    if ((in->mask & TCIF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) item.text = in->pszText;
    if (in->mask & TCIF_IMAGE) item.image = in->iImage;
    if (in->mask & TCIF_PARAM) item.param = in->lParam;
    if (in->mask & TCIF_STATE) item.state = (item.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
}

LRESULT CALLBACK tabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<Tab>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Tab* t = ControlData<Tab>(hwnd);
    if (!t) return DefWindowProcW(hwnd, message, wParam, lParam);
    int count = static_cast<int>(t->items.size());
    switch (message) {
    case WM_SIZE: redraw(hwnd); return 0;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == t->scroller && t->scroller && LOWORD(wParam) == SB_THUMBPOSITION) {
            t->first = static_cast<short>(HIWORD(wParam));
            redraw(hwnd);
        }
        return 0;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) redraw(hwnd);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        t->focus = message == WM_SETFOCUS;
        redraw(hwnd);
        {
            NMHDR nm = {};
            SendNotify(NotifyTarget(hwnd), hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &nm);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NCHITTEST: {
        // Off its tabs the mouse goes to what lies beneath (a property sheet's page).
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &pt);
        return hitTest(hwnd, t, pt, nullptr) >= 0 ? HTCLIENT : HTTRANSPARENT;
    }
    case WM_LBUTTONDBLCLK:  // the second of two quick clicks is a click too
    case WM_LBUTTONDOWN: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int hit = hitTest(hwnd, t, pt, nullptr);
        DWORD style = styleOf(hwnd);
        if (hit >= 0 && !(style & TCS_FOCUSNEVER) && ((style & TCS_FOCUSONBUTTONDOWN) || !(style & TCS_BUTTONS)))
            SetFocus(hwnd);
        NMHDR nm = {};
        SendNotify(NotifyTarget(hwnd), hwnd, NM_CLICK, &nm);
        if (hit >= 0 && StillThere(hwnd, t)) choose(hwnd, t, hit);
        return 0;
    }
    case WM_RBUTTONUP: {
        NMHDR nm = {};
        if (!SendNotify(NotifyTarget(hwnd), hwnd, NM_RCLICK, &nm)) return DefWindowProcW(hwnd, message, wParam, lParam);
        return 0;
    }
    case WM_KEYDOWN: {
        NMTCKEYDOWN kd = {};
        kd.wVKey = static_cast<WORD>(wParam);
        kd.flags = static_cast<UINT>(HIWORD(lParam));
        SendNotify(NotifyTarget(hwnd), hwnd, TCN_KEYDOWN, &kd.hdr);
        if (!StillThere(hwnd, t)) return 0;
        int at = t->selected;
        if (wParam == VK_LEFT || wParam == VK_UP) at = std::max(0, at - 1);
        else if (wParam == VK_RIGHT || wParam == VK_DOWN) at = std::min(count - 1, at + 1);
        else if (wParam == VK_HOME) at = 0;
        else if (wParam == VK_END) at = count - 1;
        else return 0;
        choose(hwnd, t, at);
        return 0;
    }
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!in || static_cast<int>(wParam) < 0) return -1;
        int at = std::min(static_cast<int>(wParam), count);
        TabItem item;
        setItem(item, in);
        t->items.insert(t->items.begin() + at, item);
        if (t->selected >= at) ++t->selected;
        if (t->focusItem >= at) ++t->focusItem;
        if (t->selected < 0) t->selected = 0;  // the first tab in is the current one
        redraw(hwnd);
        return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
        int i = static_cast<int>(wParam);
        auto* io = reinterpret_cast<TCITEMW*>(lParam);
        if (!io || i < 0 || i >= count) return FALSE;
        TabItem& item = t->items[static_cast<size_t>(i)];
        if (message == TCM_SETITEMW) {
            setItem(item, io);
            redraw(hwnd);
            return TRUE;
        }
        if ((io->mask & TCIF_TEXT) && io->pszText && io->cchTextMax > 0) {
            size_t n = std::min(item.text.size(), static_cast<size_t>(io->cchTextMax - 1));
            std::copy_n(item.text.begin(), n, io->pszText);
            io->pszText[n] = 0;
        }
        if (io->mask & TCIF_IMAGE) io->iImage = item.image;
        if (io->mask & TCIF_PARAM) io->lParam = item.param;
        if (io->mask & TCIF_STATE) io->dwState = item.state & io->dwStateMask;
        return TRUE;
    }
    case TCM_DELETEITEM: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count) return FALSE;
        t->items.erase(t->items.begin() + i);
        // The current tab going leaves none current; later ones move up.
        if (t->selected == i) t->selected = -1;
        else if (t->selected > i) --t->selected;
        if (t->focusItem == i) t->focusItem = -1;
        else if (t->focusItem > i) --t->focusItem;
        redraw(hwnd);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        t->items.clear();
        t->selected = t->focusItem = -1;
        redraw(hwnd);
        return TRUE;
    case TCM_GETCURSEL: return t->selected;
    case TCM_SETCURSEL: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count) return -1;
        int old = t->selected;
        t->selected = t->focusItem = i;
        ensureVisible(hwnd, t, i);
        redraw(hwnd);
        return old;
    }
    case TCM_GETCURFOCUS: return t->focusItem >= 0 ? t->focusItem : t->selected;
    case TCM_SETCURFOCUS: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count) return 0;
        // Tabs (not buttons) move the selection with the focus.
        if (styleOf(hwnd) & TCS_BUTTONS) t->focusItem = i;
        else choose(hwnd, t, i);
        redraw(hwnd);
        return 0;
    }
    case TCM_GETITEMRECT: {
        int i = static_cast<int>(wParam);
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || i < 0 || i >= count) return FALSE;
        layout(hwnd, t);
        *r = t->rects[static_cast<size_t>(i)];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        return hitTest(hwnd, t, info->pt, &info->flags);
    }
    case TCM_ADJUSTRECT:
        if (lParam) adjust(hwnd, t, static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        return 0;
    case TCM_SETITEMSIZE: {
        LRESULT old = MAKELONG(static_cast<WORD>(t->fixedWidth), static_cast<WORD>(t->rowHeight));
        t->fixedWidth = LOWORD(lParam);
        t->fixedHeight = HIWORD(lParam);
        redraw(hwnd);
        return old;
    }
    case TCM_SETPADDING:
        t->padX = LOWORD(lParam);
        t->padY = HIWORD(lParam);
        redraw(hwnd);
        return 0;
    case TCM_SETMINTABWIDTH: {
        int old = t->minWidth >= 0 ? t->minWidth : 2 * t->padX + 10;
        t->minWidth = static_cast<int>(lParam);
        redraw(hwnd);
        return old;
    }
    case TCM_GETROWCOUNT: layout(hwnd, t); return t->rows;
    case TCM_SETIMAGELIST: {
        HIMAGELIST old = t->images;
        t->images = reinterpret_cast<HIMAGELIST>(lParam);
        redraw(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(t->images);
    case TCM_SETITEMEXTRA:
        // Items keep one LPARAM; more extra bytes than that are refused.
        return static_cast<int>(wParam) >= 0 && wParam <= sizeof(LPARAM) && count == 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTabClass() {
    RegisterControlClass(WC_TABCONTROLW, tabProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                         -1);
}

}  // namespace talvo::user
