// Menu rows, their layout in a bar or a pop-up, and how they are drawn: the frame's bar in the
// non-client area, pop-ups in windows of their own.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Menu.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/user/Window.h"

namespace talvo::user {

namespace {

// Turns a menu handle into a list of rows, gives each row a rectangle, and paints from those
// rectangles. ReadMenuRows takes the snapshot, LayoutMenuBar or LayoutPopup fills in rc, and only
// then can the rows be painted or hit-tested. PaintMenuBar goes through all three steps itself,
// while PaintPopup expects rows its caller has laid out. Measuring and painting both select
// MenuFont, so the measured widths fit the drawn text. The highlighted bar entry is shared between
// threads: a map from window to index behind a mutex.
const int kPopupBorder = 3, kCheckSpace = 22, kArrowSpace = 20, kAccelGap = 20, kSeparatorHeight = 9;
const int kBarPadding = 7;

// Allocated once and never freed, so a thread still painting while the process destroys its
// statics finds the lock intact.
std::mutex& hotLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// To be touched only with hotLock held. A window with no entry has nothing highlighted.
std::map<HWND, int>& hot() {
    static auto* h = new std::map<HWND, int>;
    return *h;
}

// The width of a text as drawn with its '&' marks.
int textWidth(HDC dc, const std::u16string& text) {
    // LayoutPopup relies on this 0: when the widest accelerator is 0 it leaves out the gap before
    // the accelerator column.
    if (text.empty()) return 0;
    RECT rc = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_CALCRECT | DT_SINGLELINE);
    return rc.right - rc.left;
}

// The system's menu height is the minimum, and a tall font raises it: with SM_CYMENU at 20 and a
// font 16 high, the row is 23.
int rowHeight(HDC dc) {
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    return std::max<int>(GetSystemMetrics(SM_CYMENU), tm.tmHeight + 7);
}

// Members are initialised in the order written, so dc must stay above old. The destructor puts the
// former font back before the DC is released, leaving the shared menu font selected nowhere.
struct ScreenDC {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    ~ScreenDC() {
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
};

}  // namespace

bool MenuRow::separator() const { return (type & MFT_SEPARATOR) != 0; }
// Either flag is enough, so a row that is disabled without looking gray is still refused by the
// menu loop.
bool MenuRow::grayed() const { return (state & (MF_GRAYED | MF_DISABLED)) != 0; }

// "&File" gives F. In "Cut && &Paste" the doubled mark is a literal ampersand and is stepped over,
// so the result is P. The loop stops one short of the end, so a trailing '&' marks nothing. Only a
// to z are raised to upper case; other characters come back unchanged.
WCHAR AccessKey(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        WCHAR c = text[i + 1];
        if (c == u'&') {
            ++i;
            continue;
        }
        return static_cast<WCHAR>(c >= u'a' && c <= u'z' ? c - 32 : c);
    }
    return 0;
}

// The index of a row in the result is its position in the menu, which painting, selection and the
// position-based menu calls all depend on. An invalid menu has a count of -1 and gives no rows.
std::vector<MenuRow> ReadMenuRows(HMENU menu) {
    std::vector<MenuRow> rows;
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        // Cleared for each item, so one without a string reads as empty rather than as its
        // neighbour's text. A string is cut at 511 characters plus the terminator.
        WCHAR text[512] = {};
        mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_DATA;
        mi.dwTypeData = text;
        mi.cch = 512;
        MenuRow r;
        if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi)) {
            r.type = mi.fType;
            r.state = mi.fState;
            r.id = mi.wID;
            r.sub = mi.hSubMenu;
            r.data = mi.dwItemData;
            r.stored = text;
            // Separators, bitmaps and owner-drawn items get no text to draw; their string survives
            // in stored. For the others the first tab splits the string: "Open\tCtrl+O" becomes
            // "Open" and "Ctrl+O", and without a tab substr takes it whole.
            std::u16string all = (mi.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) ? u"" : text;
            size_t tab = all.find(u'\t');
            r.text = all.substr(0, tab);
            if (tab != std::u16string::npos) r.accel = all.substr(tab + 1);
        }
        // Added even when the query failed, as a blank row, so that later rows keep their
        // positions.
        rows.push_back(std::move(r));
    }
    return rows;
}

// Created on the first call and shared from then on: callers select it but must not delete it.
// Later changes to the system's menu font are not picked up.
HFONT MenuFont() {
    static HFONT font = [] {
        NONCLIENTMETRICSW m = {};
        m.cbSize = sizeof m;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
        return CreateFontIndirectW(&m.lfMenuFont);
    }();
    return font;
}

// Works back from the client area, since the bar lies directly above it. A window at (100,100),
// 400 wide, with its client origin at (104,150), no edge style and a menu height of 20 gives left
// 4, top 30, right 396, bottom 50. Child windows are ruled out first because their menu slot holds
// a control id.
RECT MenuBarRect(HWND window) {
    if (!window || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) || !GetMenu(window)) return {0, 0, 0, 0};
    RECT wr, cr;
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    int edge = (exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CYEDGE) : (exStyle & WS_EX_STATICEDGE) ? 1 : 0;
    int bottom = origin.y - wr.top - edge;  // the bar ends where the client edge begins
    int left = origin.x - wr.left - ((exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : (exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    int width = wr.right - wr.left;
    // The right end mirrors the left, taking the frame to be equally thick on both sides.
    RECT bar = {left, bottom - GetSystemMetrics(SM_CYMENU), width - left, bottom};
    if (bar.top < 0) bar.top = 0;
    return bar;
}

void LayoutMenuBar(std::vector<MenuRow>& rows, const RECT& bar, HWND owner) {
    ScreenDC s;
    std::vector<int> widths(rows.size(), 0);
    // The row count stands for "no right-justified item", in which case the second placing loop
    // below does nothing.
    size_t rightFrom = rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.type & MFT_OWNERDRAW) {
            // The owner says how wide it is.
            MEASUREITEMSTRUCT mis = {ODT_MENU, 0, r.id, 0, static_cast<UINT>(bar.bottom - bar.top), r.data};
            // Only the width is taken from the answer, as the bar's height is fixed. Without an
            // owner the width stays 0.
            if (owner) SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            widths[i] = static_cast<int>(mis.itemWidth);
        } else if (!r.separator()) {
            widths[i] = textWidth(s.dc, r.text) + 2 * kBarPadding;
        }
        // This item and those after it sit at the bar's right end.
        if ((r.type & MFT_RIGHTJUSTIFY) && rightFrom == rows.size()) rightFrom = i;
    }
    int x = bar.left;
    for (size_t i = 0; i < rightFrom; ++i) {
        // An entry that would run over is cut at the bar's end, and one starting beyond it gets an
        // empty rectangle, which PaintMenuBar skips and no point hits.
        rows[i].rc = {x, bar.top, std::min<LONG>(x + widths[i], bar.right), bar.bottom};
        x += widths[i];
    }
    int right = bar.right;
    // Placed from the last item backwards. In a bar ending at 400, widths 40 and 30 land at 330 to
    // 370 and 370 to 400. The maximum with x stops this group from covering the left one.
    for (size_t i = rows.size(); i-- > rightFrom;) {
        const int left = std::max(x, right - widths[i]);
        rows[i].rc = {left, bar.top, right, bar.bottom};
        right = left;
    }
}

// A negative item erases the entry, so the map holds only windows whose bar is being worked.
void SetMenuBarHot(HWND window, int item) {
    std::lock_guard<std::mutex> guard(hotLock());
    if (item < 0)
        hot().erase(window);
    else
        hot()[window] = item;
}

int MenuBarHot(HWND window) {
    std::lock_guard<std::mutex> guard(hotLock());
    auto it = hot().find(window);
    return it == hot().end() ? -1 : it->second;
}

void PaintMenuBar(HWND window, HDC dc, const RECT& bar) {
    HMENU menu = GetMenu(window);
    if (!menu || IsRectEmpty(&bar)) return;
    std::vector<MenuRow> rows = ReadMenuRows(menu);
    // Laid out anew on every paint, so owner-drawn items are measured again each time.
    LayoutMenuBar(rows, bar, window);
    FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
    HGDIOBJ old = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    // Copied out once, so the lock is not held while the owner handles WM_DRAWITEM below.
    int hotItem = MenuBarHot(window);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.separator() || IsRectEmpty(&r.rc)) continue;
        bool lit = static_cast<int>(i) == hotItem;
        if (r.type & MFT_OWNERDRAW) {
            const UINT state = (lit ? ODS_SELECTED : 0u) | ((r.state & MF_GRAYED) ? ODS_GRAYED : 0u);
            DRAWITEMSTRUCT dis = {ODT_MENU, 0, r.id, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(menu), dc, r.rc, r.data};
            // Whatever font, colours or clipping the owner leaves in the DC is undone before the
            // next entry is drawn.
            int saved = SaveDC(dc);
            SendMessageW(window, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            RestoreDC(dc, saved);
            continue;
        }
        if (lit) FillRect(dc, &r.rc, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(r.grayed() ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        RECT t = r.rc;
        DrawTextW(dc, r.text.c_str(), static_cast<int>(r.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    SelectObject(dc, old);
}

// Works in two passes: the first finds the widest text, accelerator and owner-drawn item, the
// second places the rows, because every row is as wide as the widest.
SIZE LayoutPopup(std::vector<MenuRow>& rows, HWND owner) {
    ScreenDC s;
    int h = rowHeight(s.dc);
    int text = 0, accel = 0, drawn = 0;
    std::vector<int> heights(rows.size(), h);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.type & MFT_OWNERDRAW) {
            // The owner says how big it is; the check mark's room comes on top, as on Windows.
            MEASUREITEMSTRUCT mis = {ODT_MENU, 0, r.id, 0, static_cast<UINT>(h), r.data};
            if (owner) SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            heights[i] = static_cast<int>(mis.itemHeight);
            // An owner width of 100 with a check mark 15 wide makes 114.
            drawn = std::max(drawn, static_cast<int>(mis.itemWidth) + GetSystemMetrics(SM_CXMENUCHECK) - 1);
            continue;
        }
        if (r.separator()) {
            heights[i] = kSeparatorHeight;
            continue;
        }
        text = std::max(text, textWidth(s.dc, r.text));
        accel = std::max(accel, textWidth(s.dc, r.accel));
    }
    // Text 60 wide and accelerators 40 wide give 6 + 22 + 60 + 20 + 40 + 20 = 168.
    int width = kPopupBorder * 2 + std::max(kCheckSpace + text + (accel ? kAccelGap + accel : 0) + kArrowSpace, drawn);
    width = std::max(width, 80);
    // A pop-up taller than the screen goes on in another column, as an item marked to break does:
    // rows past the screen's bottom could be neither seen nor chosen.
    const int column = width - 2 * kPopupBorder;
    // A screen 768 high leaves 762 for rows. With rows of 20, 38 fit (760) and the 39th starts a
    // new column. The limit is never below one row's height.
    const int limit = std::max(h, GetSystemMetrics(SM_CYSCREEN) - 2 * kPopupBorder);
    int x = kPopupBorder, y = kPopupBorder, bottom = y;
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool breaks = (rows[i].type & (MFT_MENUBREAK | MFT_MENUBARBREAK)) != 0;
        // The test on y prevents an empty column when the first row is marked to break or is
        // itself taller than the limit.
        if (y > kPopupBorder && (breaks || y + heights[i] - kPopupBorder > limit)) {
            x += column;
            y = kPopupBorder;
        }
        rows[i].rc = {x, y, x + column, y + heights[i]};
        y += heights[i];
        // Columns may differ in height, and the tallest decides the pop-up's.
        bottom = std::max(bottom, y);
    }
    return {x + column + kPopupBorder, bottom + kPopupBorder};
}

// The rows must have come through LayoutPopup for this client area; selected is an index into
// them, or -1.
void PaintPopup(HDC dc, const RECT& client, const std::vector<MenuRow>& rows, int selected, HWND owner, HMENU menu) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    RECT frame = client;
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    HGDIOBJ oldFont = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    // The arrow of an item that opens a submenu is the menu's own, owner-drawn item or not.
    auto submenuArrow = [dc](const MenuRow& r, COLORREF ink) {
        const int x = r.rc.right - 12, mid = (r.rc.top + r.rc.bottom) / 2;
        HBRUSH fill = CreateSolidBrush(ink);
        HGDIOBJ ob = SelectObject(dc, fill);
        HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
        POINT arrow[3] = {{x, mid - 4}, {x, mid + 4}, {x + 4, mid}};
        Polygon(dc, arrow, 3);
        // The old objects go back first, because a brush still selected into a DC cannot be
        // deleted.
        SelectObject(dc, op);
        SelectObject(dc, ob);
        DeleteObject(fill);
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.type & MFT_OWNERDRAW) {
            if (!owner) continue;
            UINT state = (static_cast<int>(i) == selected ? ODS_SELECTED : 0u) |
                         ((r.state & MF_GRAYED) ? ODS_GRAYED : 0u) | ((r.state & MF_DISABLED) ? ODS_DISABLED : 0u) |
                         ((r.state & MF_CHECKED) ? ODS_CHECKED : 0u);
            DRAWITEMSTRUCT dis = {ODT_MENU, 0, r.id, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(menu), dc, r.rc, r.data};
            int saved = SaveDC(dc);
            SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            RestoreDC(dc, saved);
            if (r.sub)
                submenuArrow(r, GetSysColor(r.grayed()                          ? COLOR_GRAYTEXT
                                            : static_cast<int>(i) == selected ? COLOR_HIGHLIGHTTEXT
                                                                              : COLOR_MENUTEXT));
            continue;
        }
        if (r.separator()) {
            int mid = (r.rc.top + r.rc.bottom) / 2;
            RECT line = {r.rc.left + 1, mid - 1, r.rc.right - 1, mid + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        bool lit = static_cast<int>(i) == selected;
        if (lit) FillRect(dc, &r.rc, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Gray wins over lit: a disabled row under the pointer gets the highlight bar but keeps
        // its gray text.
        COLORREF ink = GetSysColor(r.grayed() ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        SetTextColor(dc, ink);
        int mid = (r.rc.top + r.rc.bottom) / 2;
        if (r.state & MFS_CHECKED) {
            int cx = r.rc.left + kCheckSpace / 2;
            if (r.type & MFT_RADIOCHECK) {
                HBRUSH dot = CreateSolidBrush(ink);
                HGDIOBJ ob = SelectObject(dc, dot);
                HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
                Ellipse(dc, cx - 3, mid - 3, cx + 4, mid + 4);
                SelectObject(dc, op);
                SelectObject(dc, ob);
                DeleteObject(dot);
            } else {
                HPEN pen = CreatePen(PS_SOLID, 2, ink);
                HGDIOBJ op = SelectObject(dc, pen);
                POINT tick[3] = {{cx - 4, mid}, {cx - 1, mid + 3}, {cx + 4, mid - 3}};
                Polyline(dc, tick, 3);
                SelectObject(dc, op);
                DeleteObject(pen);
            }
        }
        // Text and accelerator share this rectangle, one from the left and one from the right.
        // LayoutPopup made it wide enough for both.
        RECT t = {r.rc.left + kCheckSpace, r.rc.top, r.rc.right - kArrowSpace, r.rc.bottom};
        DrawTextW(dc, r.text.c_str(), static_cast<int>(r.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!r.accel.empty())
            DrawTextW(dc, r.accel.c_str(), static_cast<int>(r.accel.size()), &t,
                      DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        if (r.sub) submenuArrow(r, ink);
    }
    SelectObject(dc, oldFont);
}

}  // namespace talvo::user
