// "ToolbarWindow32": a row (or, with TBSTYLE_WRAPABLE, rows) of buttons with pictures and texts.
// A click sends WM_COMMAND (id, BN_CLICKED) to the parent after NM_CLICK; check buttons toggle and
// a check group keeps one button down. Drop-down buttons report TBN_DROPDOWN when pressed (on the
// arrow only with TBSTYLE_EX_DRAWDDARROWS). With TBSTYLE_TOOLTIPS the toolbar makes a tooltip
// with one tool per button and passes its questions (TTN_GETDISPINFO, id = the command) to the
// parent. NM_CUSTOMDRAW lets the parent draw the bar and each button.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

namespace talvo::user {

namespace {

// Keeps a toolbar's buttons in a vector and answers the window's messages from it. toolbarProc
// lets ControlBasics go first, finds the Toolbar state of the window, relays mouse messages to the
// tooltip and then hands the work to the helpers. They share button rectangles that only layout
// computes, so it runs again before painting, hit tests and rectangle queries, and it also moves
// the tooltip's tools. The pressed and hot buttons are kept as indices, which insertButton and
// deleteButton must shift. A notification to the parent can change the buttons or destroy the
// window, so code after one checks StillThere and looks buttons up again by index.
struct Button {
    // Index into the image list, where a negative value draws no picture. For a separator it is
    // the width in pixels instead, with 0 or less meaning kSeparator.
    int bitmap = 0;
    int id = 0;
    BYTE state = 0;
    BYTE style = 0;
    DWORD_PTR data = 0;
    // Either an index into Toolbar::strings, a pointer to a text of the caller, or negative for no
    // text; textOf tells them apart. A pointer is stored as it came, so the caller's text must
    // live as long as the button.
    INT_PTR string = -1;
    // In client coordinates, as of the last layout; empty while the button is hidden.
    RECT rect = {};
};

struct Toolbar {
    std::vector<Button> buttons;
    std::vector<std::u16string> strings;
    HIMAGELIST own = nullptr;    // made from TB_ADDBITMAP
    // When set it wins over own. It stays the caller's: nothing here destroys it, while own is
    // destroyed at WM_NCDESTROY.
    HIMAGELIST images = nullptr;  // TB_SETIMAGELIST
    // The picture size for an image list still to be made. Once there is a list, bitmapSize asks
    // the list instead.
    int bitmapW = 16, bitmapH = 15;
    int buttonW = 0, buttonH = 0;  // TB_SETBUTTONSIZE; 0 = fit
    DWORD ex = 0;
    HFONT font = nullptr;
    HWND tips = nullptr;
    // Index of the button the mouse holds down, or -1. This is not the same as TBSTATE_PRESSED,
    // which TB_PRESSBUTTON can set without a mouse and which goes off while a held button has the
    // pointer outside it.
    int pressed = -1;
    // Whether the pointer was over the pressed button at the last look, so that WM_MOUSEMOVE
    // repaints only when it crosses the edge.
    bool pressedIn = false;
    int hot = -1;
    // A leave request is pending. TrackMouseEvent reports one leave per request, so WM_MOUSELEAVE
    // clears this and the next move asks again.
    bool leaveTracked = false;
    int rows = 1;
};

constexpr int kSeparator = 8;
constexpr int kArrow = 14;     // the drop-down arrow's part
constexpr int kPadX = 7, kPadY = 7;

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
int count(const Toolbar* t) { return static_cast<int>(t->buttons.size()); }
HWND parentOf(HWND hwnd) { return NotifyTarget(hwnd); }

// Separators are searched too, and with duplicate ids the first button wins. Messages that name a
// button by command go through here; -1 means not found.
int indexOf(const Toolbar* t, int id) {
    for (int i = 0; i < count(t); ++i)
        if (t->buttons[static_cast<size_t>(i)].id == id) return i;
    return -1;
}

HIMAGELIST imagesOf(const Toolbar* t) { return t->images ? t->images : t->own; }

std::u16string textOf(const Toolbar* t, const Button& b) {
    if (b.string < 0) return {};
    // Values up to 0xFFFF are indices, since no valid pointer lies that low on Windows. An index
    // beyond the list gives an empty text rather than a failure.
    if (b.string <= 0xFFFF) {
        size_t i = static_cast<size_t>(b.string);
        return i < t->strings.size() ? t->strings[i] : std::u16string();
    }
    return reinterpret_cast<LPCWSTR>(b.string);
}

bool isSeparator(const Button& b) { return (b.style & BTNS_SEP) != 0; }
// Whether an arrow is drawn and kArrow added to the width. A plain BTNS_DROPDOWN button without
// the extended style still drops down but shows no arrow.
bool hasArrow(const Toolbar* t, const Button& b) {
    return (b.style & BTNS_WHOLEDROPDOWN) || ((b.style & BTNS_DROPDOWN) && (t->ex & TBSTYLE_EX_DRAWDDARROWS));
}

SIZE textSize(HWND hwnd, Toolbar* t, const std::u16string& s) { return MeasureLabel(hwnd, t->font, s.data(), s.size()); }

SIZE bitmapSize(const Toolbar* t) {
    int w = t->bitmapW, h = t->bitmapH;
    if (HIMAGELIST list = imagesOf(t)) ImageList_GetIconSize(list, &w, &h);
    return {w, h};
}

// One text is enough to make every button taller, so that the row keeps a single height.
bool anyText(const Toolbar* t) {
    for (const Button& b : t->buttons)
        if (!isSeparator(b) && !textOf(t, b).empty()) return true;
    return false;
}

// The size every button shares, unless set with TB_SETBUTTONSIZE.
SIZE buttonSize(HWND hwnd, Toolbar* t) {
    SIZE bmp = bitmapSize(t);
    bool list = (styleOf(hwnd) & TBSTYLE_LIST) != 0;
    int w = bmp.cx + kPadX, h = bmp.cy + kPadY;
    if (anyText(t)) {
        int widest = 0, tall = 0;
        for (const Button& b : t->buttons) {
            // Autosize buttons get their own width in layout, so a long text there must not widen
            // the others.
            if (isSeparator(b) || (b.style & BTNS_AUTOSIZE)) continue;
            SIZE s = textSize(hwnd, t, textOf(t, b));
            widest = std::max(widest, static_cast<int>(s.cx));
            tall = s.cy;
        }
        // When only autosize buttons have texts, the loop measured nothing, yet the row still
        // needs the height of a text line.
        if (tall == 0) tall = textSize(hwnd, t, u"").cy;
        // With a 16x15 picture, a widest text of 40 and a text height of 13, a list button is
        // 16+7+40+4 = 67 wide and max(22, 19) = 22 high. With the text below the picture it is
        // max(23, 46) = 46 wide and 22+13 = 35 high.
        if (list) {
            w = bmp.cx + kPadX + widest + 4;
            h = std::max(h, tall + 6);
        } else {
            w = std::max(w, widest + 6);
            h += tall;
        }
    }
    // A size set by the program replaces the fitted one, each dimension on its own.
    if (t->buttonW > 0) w = t->buttonW;
    if (t->buttonH > 0) h = t->buttonH;
    return {w, h};
}

// Room for the two-pixel divider line that paint draws along the top edge.
int topMargin(HWND hwnd) { return (styleOf(hwnd) & CCS_NODIVIDER) ? 0 : 2; }

void updateTips(HWND hwnd, Toolbar* t);

// Places the buttons from left to right and counts the rows. With 16x15 pictures and no texts a
// button is 23x22, so below the divider the first is {0, 2, 23, 24}. In a wrapping bar 60 wide the
// third would end at 69 and starts a second row at y = 24.
void layout(HWND hwnd, Toolbar* t) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    SIZE size = buttonSize(hwnd, t);
    bool wrap = (styleOf(hwnd) & TBSTYLE_WRAPABLE) != 0;
    int x = 0, y = topMargin(hwnd);
    t->rows = 1;
    for (Button& b : t->buttons) {
        // A hidden button takes no room, and its TBSTATE_WRAP does not break the row either.
        if (b.state & TBSTATE_HIDDEN) {
            b.rect = {};
            continue;
        }
        int w = size.cx;
        if (isSeparator(b)) w = b.bitmap > 0 ? b.bitmap : kSeparator;
        else if (b.style & BTNS_AUTOSIZE) {
            SIZE s = textSize(hwnd, t, textOf(t, b));
            SIZE bmp = bitmapSize(t);
            w = (styleOf(hwnd) & TBSTYLE_LIST) ? bmp.cx + kPadX + (s.cx ? s.cx + 4 : 0) : std::max<int>(bmp.cx + kPadX, s.cx + 6);
        }
        if (!isSeparator(b) && hasArrow(t, b)) w += kArrow;
        // The test x > 0 keeps a button wider than the bar in its row instead of leaving an empty
        // row before it. Separators never start a row by themselves.
        if (wrap && x > 0 && x + w > rc.right && !isSeparator(b)) {
            x = 0;
            y += size.cy;
            ++t->rows;
        }
        b.rect = {x, y, x + w, y + size.cy};
        x += w;
        // This flag breaks the row after the button, with or without TBSTYLE_WRAPABLE.
        if (b.state & TBSTATE_WRAP) {
            x = 0;
            y += size.cy;
            ++t->rows;
        }
    }
    // The tooltip keeps its own copy of each rectangle, so it has to hear of every new layout or
    // tips would appear over the old places.
    updateTips(hwnd, t);
}

void redraw(HWND hwnd, Toolbar* t) {
    layout(hwnd, t);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Fits the window to its rows and, unless styles forbid it, to the parent's width. One row of 22
// with the divider gives 2 + 22 + 2 = 26 pixels of height.
void autoSize(HWND hwnd, Toolbar* t) {
    DWORD style = styleOf(hwnd);
    HWND parent = GetParent(hwnd);
    layout(hwnd, t);
    SIZE size = buttonSize(hwnd, t);
    int height = topMargin(hwnd) + t->rows * size.cy + 2;
    RECT pr = {};
    if (parent) GetClientRect(parent, &pr);
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // SetWindowPos takes a child's position in the parent's client coordinates, while
    // GetWindowRect answers in screen coordinates.
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&wr), 2);
    int x = wr.left, y = wr.top, w = wr.right - wr.left, h = wr.bottom - wr.top;
    if (!(style & CCS_NORESIZE)) h = height;
    if (!(style & CCS_NOPARENTALIGN) && parent) {
        x = 0;
        w = pr.right;
        if (!(style & CCS_NOMOVEY)) y = (style & CCS_BOTTOM) == CCS_BOTTOM ? pr.bottom - h : 0;
    }
    SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    redraw(hwnd, t);
}

// ---- tooltips ----
TOOLINFOW toolOf(HWND hwnd, const Button& b) {
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = hwnd;
    ti.uId = static_cast<UINT_PTR>(b.id);
    ti.rect = b.rect;
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    return ti;
}

void addTool(HWND hwnd, Toolbar* t, const Button& b) {
    if (!t->tips || isSeparator(b)) return;
    TOOLINFOW ti = toolOf(hwnd, b);
    SendMessageW(t->tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void removeTool(HWND hwnd, Toolbar* t, const Button& b) {
    if (!t->tips || isSeparator(b)) return;
    TOOLINFOW ti = toolOf(hwnd, b);
    SendMessageW(t->tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void updateTips(HWND hwnd, Toolbar* t) {
    if (!t->tips || !IsWindow(t->tips)) return;
    for (const Button& b : t->buttons) {
        if (isSeparator(b)) continue;
        TOOLINFOW ti = toolOf(hwnd, b);
        SendMessageW(t->tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// Runs during WM_CREATE, before there are buttons; insertButton adds the tools later. If the
// tooltip cannot be created, tips stays null and the helpers for tools do nothing.
void makeTips(HWND hwnd, Toolbar* t) {
    t->tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd, nullptr,
                              nullptr, nullptr);
    if (!t->tips) return;
    NMTOOLTIPSCREATED nm = {};
    nm.hwndToolTips = t->tips;
    SendNotify(parentOf(hwnd), hwnd, NM_TOOLTIPSCREATED, &nm.hdr);
}

// The tooltip sees no mouse messages of this window by itself. It gets a copy of each one to time
// its showing and hiding.
void relay(HWND hwnd, Toolbar* t, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!t->tips || !IsWindow(t->tips)) return;
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendMessageW(t->tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// ---- painting ----
UINT drawState(const Toolbar* t, int i) {
    const Button& b = t->buttons[static_cast<size_t>(i)];
    UINT s = 0;
    if (b.state & TBSTATE_PRESSED) s |= CDIS_SELECTED;
    if (b.state & TBSTATE_CHECKED) s |= CDIS_CHECKED;
    if (!(b.state & TBSTATE_ENABLED)) s |= CDIS_DISABLED;
    if (b.state & TBSTATE_INDETERMINATE) s |= CDIS_INDETERMINATE;
    if (i == t->hot) s |= CDIS_HOT;
    if (b.state & TBSTATE_MARKED) s |= CDIS_MARKED;
    return s;
}

// Asks the parent about one drawing stage and returns its answer. The CDRF_ bits steer paint, and
// the TBCDRF_ bits of a button's answer steer paintButton.
LRESULT customDraw(HWND hwnd, HDC dc, DWORD stage, RECT rc, DWORD_PTR itemId, UINT state, LPARAM param) {
    NMTBCUSTOMDRAW cd = {};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = itemId;
    cd.nmcd.uItemState = state;
    cd.nmcd.lItemlParam = param;
    cd.clrText = GetSysColor(COLOR_BTNTEXT);
    cd.clrBtnFace = GetSysColor(COLOR_BTNFACE);
    cd.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    cd.clrTextHighlight = GetSysColor(COLOR_HIGHLIGHTTEXT);
    cd.clrHighlightHotTrack = GetSysColor(COLOR_HIGHLIGHT);
    cd.rcText = rc;
    cd.nStringBkMode = TRANSPARENT;
    cd.nHLStringBkMode = OPAQUE;
    return SendNotify(parentOf(hwnd), hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

void drawArrow(HDC dc, int cx, int cy, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    // LineTo leaves out its end point, so the rows are 5, 3 and 1 pixels wide and form a triangle
    // pointing down.
    for (int row = 0; row < 3; ++row) {
        MoveToEx(dc, cx - 2 + row, cy - 1 + row, nullptr);
        LineTo(dc, cx + 3 - row, cy - 1 + row);
    }
    // The pen must leave the DC before it is deleted, since GDI does not delete a selected object
    // properly.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Draws one button from its state. `answer` is the parent's reply for it: TBCDRF_NOEDGES leaves
// out the edges and checked background, TBCDRF_NOOFFSET the shift of a pressed button.
void paintButton(HWND hwnd, Toolbar* t, HDC dc, int i, LRESULT answer) {
    const Button& b = t->buttons[static_cast<size_t>(i)];
    RECT r = b.rect;
    bool flat = (styleOf(hwnd) & TBSTYLE_FLAT) != 0;
    if (isSeparator(b)) {
        // Only a flat bar draws a line in the gap; in a raised bar the gap itself separates the
        // buttons.
        if (flat) {
            RECT line = {(r.left + r.right) / 2 - 1, r.top + 2, (r.left + r.right) / 2 + 1, r.bottom - 2};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
        }
        return;
    }
    bool down = (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
    bool enabled = (b.state & TBSTATE_ENABLED) != 0;
    bool hot = i == t->hot && enabled;
    RECT face = r;
    // A separate arrow part gets its own edge, so the face with picture and text ends before it. A
    // whole drop-down button has one common edge around both.
    if (hasArrow(t, b) && !(b.style & BTNS_WHOLEDROPDOWN)) face.right -= kArrow;
    if (!(answer & TBCDRF_NOEDGES)) {
        // A checked button at rest gets a lighter background, which tells it from one that is
        // being pressed.
        if ((b.state & TBSTATE_CHECKED) && !(b.state & TBSTATE_PRESSED)) {
            RECT inner = face;
            FillRect(dc, &inner, GetSysColorBrush(COLOR_3DLIGHT));
        }
        // Down wins over everything. Otherwise a normal button is raised, and a flat one shows an
        // edge only while hot.
        if (down) DrawEdge(dc, &face, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
        else if (!flat) DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
        else if (hot) DrawEdge(dc, &face, BDR_RAISEDINNER, BF_RECT);
        if (hasArrow(t, b) && !(b.style & BTNS_WHOLEDROPDOWN)) {
            RECT arrow = {face.right, r.top, r.right, r.bottom};
            if (!flat || hot || down) DrawEdge(dc, &arrow, (b.state & TBSTATE_PRESSED) ? BDR_SUNKENOUTER : (flat ? BDR_RAISEDINNER : EDGE_RAISED), BF_RECT);
        }
    }
    // Picture, text and arrow move one pixel right and down together, so that the button seems to
    // sink.
    int shift = down && !(answer & TBCDRF_NOOFFSET) ? 1 : 0;
    SIZE bmp = bitmapSize(t);
    bool list = (styleOf(hwnd) & TBSTYLE_LIST) != 0;
    std::u16string text = textOf(t, b);
    SIZE ts = textSize(hwnd, t, text);
    // A list button has the picture at the left and the text beside it. Otherwise the picture is
    // centred: in a face from 0 to 46 a 16 pixel picture starts at 15.
    int imageX = list ? face.left + 3 : (face.left + face.right - bmp.cx) / 2;
    int imageY = list || text.empty() ? (face.top + face.bottom - bmp.cy) / 2 : face.top + 3;
    if (HIMAGELIST images = imagesOf(t); images && b.bitmap >= 0) {
        IMAGELISTDRAWPARAMS p = {};
        p.cbSize = sizeof p;
        p.himl = images;
        p.i = b.bitmap;
        p.hdcDst = dc;
        p.x = imageX + shift;
        p.y = imageY + shift;
        p.rgbBk = CLR_NONE;
        p.rgbFg = CLR_DEFAULT;
        p.fStyle = ILD_TRANSPARENT;
        p.fState = enabled ? ILS_NORMAL : ILS_SATURATE;
        ImageList_DrawIndirect(&p);
    }
    if (!text.empty()) {
        RECT tr = face;
        // The place for the picture is kept even when the button has none, so the texts of a list
        // bar line up.
        if (list) tr.left = imageX + bmp.cx + 2;
        else tr.top = imageY + bmp.cy + 1;
        OffsetRect(&tr, shift, shift);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr,
                  DT_SINGLELINE | DT_END_ELLIPSIS | (list ? DT_LEFT | DT_VCENTER : DT_CENTER | DT_TOP));
    }
    (void)ts;
    if (hasArrow(t, b)) {
        int cx = (b.style & BTNS_WHOLEDROPDOWN) ? r.right - kArrow / 2 : (face.right + r.right) / 2;
        drawArrow(dc, cx + shift, (r.top + r.bottom) / 2 + shift, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
}

void paint(HWND hwnd, HDC dc) {
    Toolbar* t = ControlData<Toolbar>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Rectangles are refreshed first, because font, pictures or button states may have changed
    // without a layout.
    layout(hwnd, t);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (!(styleOf(hwnd) & CCS_NODIVIDER)) {
        RECT line = {rc.left, 0, rc.right, 2};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(t->font));
    LRESULT pre = customDraw(hwnd, dc, CDDS_PREPAINT, rc, 0, 0, 0);
    // The parent may have destroyed the window in its handler, and then neither t nor the DC may
    // be used further.
    if (!StillThere(hwnd, t)) return;
    if (!(pre & CDRF_SKIPDEFAULT)) {
        for (int i = 0; i < count(t); ++i) {
            const Button& b = t->buttons[static_cast<size_t>(i)];
            if (b.state & TBSTATE_HIDDEN) continue;
            LRESULT answer = CDRF_DODEFAULT;
            // Buttons are offered to the parent only if it asked for that at CDDS_PREPAINT.
            // Separators are drawn without asking.
            if ((pre & CDRF_NOTIFYITEMDRAW) && !isSeparator(b)) {
                answer = customDraw(hwnd, dc, CDDS_ITEMPREPAINT, b.rect, static_cast<DWORD_PTR>(b.id), drawState(t, i),
                                    static_cast<LPARAM>(b.data));
                // The parent may also have removed buttons, so the index is checked again before
                // paintButton uses it.
                if (!StillThere(hwnd, t) || i >= count(t)) return;
                if (answer & CDRF_SKIPDEFAULT) continue;
            }
            paintButton(hwnd, t, dc, i, answer);
            if (answer & CDRF_NOTIFYPOSTPAINT) {
                // Fetched anew because the vector may have been reallocated during the item
                // notification, which would leave `b` dangling.
                const Button& again = t->buttons[static_cast<size_t>(i)];
                customDraw(hwnd, dc, CDDS_ITEMPOSTPAINT, again.rect, static_cast<DWORD_PTR>(again.id), drawState(t, i),
                           static_cast<LPARAM>(again.data));
                if (!StillThere(hwnd, t) || i >= count(t)) return;
            }
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) customDraw(hwnd, dc, CDDS_POSTPAINT, rc, 0, 0, 0);
    if (StillThere(hwnd, t)) SelectObject(dc, oldFont);
}

// ---- buttons ----
bool insertButton(HWND hwnd, Toolbar* t, int at, const TBBUTTON& in) {
    Button b;
    b.bitmap = in.iBitmap;
    b.id = in.idCommand;
    b.state = in.fsState;
    b.style = in.fsStyle;
    b.data = in.dwData;
    b.string = in.iString;
    // An index past the end appends, and a negative one inserts at the front.
    at = std::clamp(at, 0, count(t));
    t->buttons.insert(t->buttons.begin() + at, b);
    // Buttons from `at` on moved up by one, so the indices that name them follow. A value of -1 is
    // never shifted, since `at` is at least 0.
    if (t->pressed >= at) ++t->pressed;
    if (t->hot >= at) ++t->hot;
    // Layout has to come before addTool, which hands the tooltip the rectangle computed here.
    layout(hwnd, t);
    addTool(hwnd, t, t->buttons[static_cast<size_t>(at)]);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

bool deleteButton(HWND hwnd, Toolbar* t, int i) {
    if (i < 0 || i >= count(t)) return false;
    // The tool is found by the button's id, so it must go before the button is erased.
    removeTool(hwnd, t, t->buttons[static_cast<size_t>(i)]);
    t->buttons.erase(t->buttons.begin() + i);
    if (t->pressed == i) {
        // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
        // and its handler would use the index of the erased button.
        t->pressed = -1;
        if (GetCapture() == hwnd) ReleaseCapture();
    } else if (t->pressed > i) {
        --t->pressed;
    }
    if (t->hot == i) t->hot = -1;
    else if (t->hot > i) --t->hot;
    redraw(hwnd, t);
    return true;
}

// The group of check-group buttons around `i`: neighbours with the same style, up to a separator.
void checkInGroup(HWND hwnd, Toolbar* t, int i) {
    auto inGroup = [&](int k) {
        const Button& b = t->buttons[static_cast<size_t>(k)];
        return !isSeparator(b) && (b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP;
    };
    int from = i, to = i;
    while (from > 0 && inGroup(from - 1)) --from;
    while (to + 1 < count(t) && inGroup(to + 1)) ++to;
    for (int k = from; k <= to; ++k) {
        BYTE& s = t->buttons[static_cast<size_t>(k)].state;
        if (k == i) s |= TBSTATE_CHECKED;
        else s &= static_cast<BYTE>(~TBSTATE_CHECKED);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Checking a group button clears its neighbours, but unchecking touches only the button itself, so
// a program can leave a group with none down. The caller must make sure that `i` is below count.
bool setChecked(HWND hwnd, Toolbar* t, int i, bool check) {
    if (i < 0) return false;
    Button& b = t->buttons[static_cast<size_t>(i)];
    if (check && (b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
        checkInGroup(hwnd, t, i);
        return true;
    }
    if (check) b.state |= TBSTATE_CHECKED;
    else b.state &= static_cast<BYTE>(~TBSTATE_CHECKED);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

bool setStateBit(HWND hwnd, Toolbar* t, int id, BYTE bit, bool on) {
    int i = indexOf(t, id);
    if (i < 0) return false;
    BYTE& s = t->buttons[static_cast<size_t>(i)].state;
    BYTE before = s;
    if (on) s |= bit;
    else s &= static_cast<BYTE>(~bit);
    // Hiding or showing moves the buttons behind it and needs a new layout. The other bits change
    // only the look.
    if (bit == TBSTATE_HIDDEN && before != s) redraw(hwnd, t);
    else InvalidateRect(hwnd, nullptr, TRUE);
    // A button disabled while the mouse holds it gives up the press, so letting go sends no
    // command.
    if (bit == TBSTATE_ENABLED && !on && t->pressed == i) {
        t->pressed = -1;
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    return true;
}

// Separators can be hit too, and callers that want a usable button must sort them out. Hidden
// buttons are passed over.
int hitButton(HWND hwnd, Toolbar* t, POINT pt) {
    layout(hwnd, t);
    for (int i = 0; i < count(t); ++i) {
        const Button& b = t->buttons[static_cast<size_t>(i)];
        if (!(b.state & TBSTATE_HIDDEN) && PtInRect(&b.rect, pt)) return i;
    }
    return -1;
}

// With no button under the pointer (i = -1) the item is reported as -1 and its data as 0.
LRESULT notifyMouse(HWND hwnd, Toolbar* t, UINT code, int i, POINT pt) {
    NMMOUSE nm = {};
    nm.dwItemSpec = i >= 0 ? static_cast<DWORD_PTR>(t->buttons[static_cast<size_t>(i)].id) : static_cast<DWORD_PTR>(-1);
    nm.dwItemData = i >= 0 ? t->buttons[static_cast<size_t>(i)].data : 0;
    nm.pt = pt;
    nm.dwHitInfo = 0;
    return SendNotify(parentOf(hwnd), hwnd, code, &nm.hdr);
}

// TBN_DROPDOWN for a button. Whether the press goes on as a plain one.
bool dropDown(HWND hwnd, Toolbar* t, int i) {
    Button& b = t->buttons[static_cast<size_t>(i)];
    NMTOOLBARW nm = {};
    nm.iItem = b.id;
    nm.tbButton.iBitmap = b.bitmap;
    nm.tbButton.idCommand = b.id;
    nm.tbButton.fsState = b.state;
    nm.tbButton.fsStyle = b.style;
    nm.tbButton.dwData = b.data;
    nm.tbButton.iString = b.string;
    nm.rcButton = b.rect;
    BYTE before = b.state;
    // Shown and painted at once, because the parent usually runs a menu inside TBN_DROPDOWN and
    // the button should look pressed all that time.
    b.state |= TBSTATE_PRESSED;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    LRESULT r = SendNotify(parentOf(hwnd), hwnd, TBN_DROPDOWN, &nm.hdr);
    if (!StillThere(hwnd, t) || i >= count(t)) return false;
    // Puts back only the pressed bit, so that other changes the parent made to the state during
    // the notification survive.
    t->buttons[static_cast<size_t>(i)].state = static_cast<BYTE>((t->buttons[static_cast<size_t>(i)].state & ~TBSTATE_PRESSED) |
                                                                 (before & TBSTATE_PRESSED));
    InvalidateRect(hwnd, nullptr, FALSE);
    return r == TBDDRET_TREATPRESSED;
}

void buttonDown(HWND hwnd, Toolbar* t, POINT pt) {
    int i = hitButton(hwnd, t, pt);
    if (i < 0) return;
    Button& b = t->buttons[static_cast<size_t>(i)];
    if (isSeparator(b) || !(b.state & TBSTATE_ENABLED)) return;
    if (b.style & BTNS_DROPDOWN || b.style & BTNS_WHOLEDROPDOWN) {
        bool onArrow = pt.x >= b.rect.right - kArrow;
        // Without separate arrows a press anywhere on the button drops down. With them only the
        // last 14 pixels do: on a button from 0 to 37 that is x from 23 on.
        bool whole = (b.style & BTNS_WHOLEDROPDOWN) || !(t->ex & TBSTYLE_EX_DRAWDDARROWS);
        if (whole || onArrow) {
            // Unless the parent answers TBDDRET_TREATPRESSED the press ends here, with no capture,
            // and the later button-up sends no WM_COMMAND.
            if (!dropDown(hwnd, t, i)) return;
        }
    }
    t->pressed = i;
    t->pressedIn = true;
    // Indexed again rather than through `b`, since the parent may have changed the vector during
    // the drop-down.
    t->buttons[static_cast<size_t>(i)].state |= TBSTATE_PRESSED;
    // With the capture the button-up arrives even if the pointer has left the window, so the press
    // can be finished or dropped.
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void buttonUp(HWND hwnd, Toolbar* t, POINT pt) {
    int i = t->pressed;
    // No button was held, as after a press on empty space, a disabled button or a finished
    // drop-down. The parent hears of the click but gets no command.
    if (i < 0) {
        notifyMouse(hwnd, t, NM_CLICK, hitButton(hwnd, t, pt), pt);
        return;
    }
    // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no press to
    // cancel.
    t->pressed = -1;
    Button& b = t->buttons[static_cast<size_t>(i)];
    b.state &= static_cast<BYTE>(~TBSTATE_PRESSED);
    bool in = hitButton(hwnd, t, pt) == i;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!StillThere(hwnd, t) || i >= count(t)) return;
    InvalidateRect(hwnd, nullptr, FALSE);
    // Letting go outside the button cancels the press: no toggle, no NM_CLICK, no command.
    if (!in) return;
    Button& now = t->buttons[static_cast<size_t>(i)];
    // The check changes before the parent is told, so its handlers for NM_CLICK and WM_COMMAND
    // read the new state. A group button is only ever switched on by a click.
    if ((now.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) setChecked(hwnd, t, i, true);
    else if (now.style & BTNS_CHECK) setChecked(hwnd, t, i, !(now.state & TBSTATE_CHECKED));
    // Kept aside because the NM_CLICK handler may delete or reorder buttons.
    int id = now.id;
    notifyMouse(hwnd, t, NM_CLICK, i, pt);
    if (!StillThere(hwnd, t)) return;
    if (HWND parent = parentOf(hwnd))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

void setHot(HWND hwnd, Toolbar* t, int i) {
    if (i == t->hot) return;
    t->hot = i;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Appends texts and returns the index of the first, which buttons then use as iString. Later texts
// follow from there, so a second call continues the numbering. Returns -1 if there is no input or
// the resource cannot be loaded.
int addStrings(Toolbar* t, HINSTANCE instance, LPARAM lParam) {
    int first = static_cast<int>(t->strings.size());
    if (instance) {
        WCHAR buffer[512] = {};
        int n = LoadStringW(instance, static_cast<UINT>(lParam), buffer, 512);
        if (n <= 0) return -1;
        // A resource string lists its texts separated by its first character.
        std::u16string all(buffer, static_cast<size_t>(n));
        char16_t sep = all[0];
        size_t start = 1;
        while (start <= all.size()) {
            size_t end = all.find(sep, start);
            if (end == std::u16string::npos) end = all.size();
            // For "|Open|Save|" this adds "Open" and "Save"; the closing separator adds nothing.
            // An empty text between two separators is kept, so the indices of those after it hold.
            if (end > start || end < all.size()) t->strings.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return first;
    }
    auto* p = reinterpret_cast<LPCWSTR>(lParam);
    if (!p) return -1;
    // Texts one after the other, each ended by a zero, the list by two.
    while (*p) {
        std::u16string s(p);
        t->strings.push_back(s);
        p += s.size() + 1;
    }
    return first;
}

// Returns the index of the first new picture. A wide bitmap is cut into pictures of the list's
// width, so one call may add several; `n` only sets the first capacity of the list.
int addBitmap(Toolbar* t, int n, const TBADDBITMAP* add) {
    if (!add || n <= 0) return -1;
    if (add->hInst == HINST_COMMCTRL) {
        // The shared system pictures are not in this layer.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // With a module, nID names a bitmap resource of it; without, it is the bitmap itself.
    HBITMAP loaded = add->hInst ? LoadBitmapW(add->hInst, MAKEINTRESOURCEW(add->nID)) : nullptr;
    if (add->hInst && !loaded) return -1;
    auto bitmap = loaded ? loaded : reinterpret_cast<HBITMAP>(add->nID);
    if (!bitmap) return -1;
    if (!t->own) {
        t->own = ImageList_Create(t->bitmapW, t->bitmapH, ILC_COLOR24 | ILC_MASK, n, 4);
        if (!t->own) return -1;
    }
    // The classic pictures use light grey for the background.
    int first = ImageList_GetImageCount(t->own);
    int added = ImageList_AddMasked(t->own, bitmap, RGB(192, 192, 192));
    // The image list has copied the pixels. Only the bitmap loaded here is deleted; one passed in
    // as a handle stays the caller's.
    if (loaded) DeleteObject(loaded);
    return added < 0 ? -1 : first;
}

LRESULT CALLBACK toolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    // Done ahead of ControlBasics, while the Toolbar that holds the list can still be reached.
    if (message == WM_NCDESTROY)
        if (Toolbar* t = ControlData<Toolbar>(hwnd); t && t->own) ImageList_Destroy(t->own);
    if (ControlBasics<Toolbar>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Toolbar* t = ControlData<Toolbar>(hwnd);
    if (!t) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) relay(hwnd, t, message, wParam, lParam);
    // Relaying may run code of the parent, which answers the tooltip's questions and might destroy
    // the window.
    if (!StillThere(hwnd, t)) return 0;
    switch (message) {
    case WM_CREATE:
        if (styleOf(hwnd) & TBSTYLE_TOOLTIPS) makeTips(hwnd, t);
        if (StillThere(hwnd, t)) autoSize(hwnd, t);
        return 0;
    case WM_DESTROY:
        // This also destroys a tooltip given through TB_SETTOOLTIPS. Clearing the handle stops
        // later updates and relays.
        if (t->tips && IsWindow(t->tips)) DestroyWindow(t->tips);
        t->tips = nullptr;
        return 0;
    case WM_SIZE: redraw(hwnd, t); return 0;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) redraw(hwnd, t);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_NOTIFY: {
        // The tooltip's questions go to the parent, which knows the texts.
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        // Passed on unchanged, so the parent sees the tooltip as sender and can store its text in
        // the same structure.
        if (h && t->tips && h->hwndFrom == t->tips) {
            HWND parent = parentOf(hwnd);
            return parent ? SendMessageW(parent, WM_NOTIFY, wParam, lParam) : 0;
        }
        return 0;
    }
    case WM_NOTIFYFORMAT:
        // The tooltip asks in which character set to put its questions: the parent answers them.
        if (lParam == 3 /* NF_QUERY */ && t->tips && reinterpret_cast<HWND>(wParam) == t->tips)
            if (HWND parent = parentOf(hwnd)) return SendMessageW(parent, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(hwnd), 3);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    // A quick second press counts as a normal one, so fast clicking presses the button each time.
    case WM_LBUTTONDBLCLK: buttonDown(hwnd, t, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONUP: buttonUp(hwnd, t, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_RBUTTONUP: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // If the parent returns 0, the default handling goes on and produces WM_CONTEXTMENU.
        if (!notifyMouse(hwnd, t, NM_RCLICK, hitButton(hwnd, t, pt), pt) && StillThere(hwnd, t))
            return DefWindowProcW(hwnd, message, wParam, lParam);
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int i = hitButton(hwnd, t, pt);
        // While a button is held, the others do not react; the held one only pops up or goes down
        // as the pointer leaves or returns.
        if (t->pressed >= 0) {
            bool in = i == t->pressed;
            if (in != t->pressedIn) {
                t->pressedIn = in;
                BYTE& s = t->buttons[static_cast<size_t>(t->pressed)].state;
                if (in) s |= TBSTATE_PRESSED;
                else s &= static_cast<BYTE>(~TBSTATE_PRESSED);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        if (styleOf(hwnd) & TBSTYLE_FLAT) {
            // Separators and disabled buttons never become hot.
            bool usable = i >= 0 && !isSeparator(t->buttons[static_cast<size_t>(i)]) &&
                          (t->buttons[static_cast<size_t>(i)].state & TBSTATE_ENABLED);
            setHot(hwnd, t, usable ? i : -1);
            if (!t->leaveTracked) {
                TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, hwnd, 0};
                t->leaveTracked = TrackMouseEvent(&tme) != FALSE;
            }
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        t->leaveTracked = false;
        setHot(hwnd, t, -1);
        return 0;
    case WM_CAPTURECHANGED:
        // Something else took the mouse, so the press is dropped without a command. Taking the
        // capture again for this same window leaves it alone.
        if (reinterpret_cast<HWND>(lParam) != hwnd && t->pressed >= 0) {
            t->buttons[static_cast<size_t>(t->pressed)].state &= static_cast<BYTE>(~TBSTATE_PRESSED);
            t->pressed = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case TB_BUTTONSTRUCTSIZE: return 0;
    case TB_ADDBITMAP: return addBitmap(t, static_cast<int>(wParam), reinterpret_cast<const TBADDBITMAP*>(lParam));
    case TB_ADDSTRINGW: return addStrings(t, reinterpret_cast<HINSTANCE>(wParam), lParam);
    case TB_ADDBUTTONSW: {
        auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        int n = static_cast<int>(wParam);
        if (!in || n < 0) return FALSE;
        // Each button is appended with its own layout and tool, in the order of the array.
        for (int k = 0; k < n; ++k) insertButton(hwnd, t, count(t), in[k]);
        return TRUE;
    }
    case TB_INSERTBUTTONW: {
        auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        int at = static_cast<int>(wParam);
        if (!in) return FALSE;
        // A negative index means append here, whereas insertButton alone would clamp it to the
        // front.
        return insertButton(hwnd, t, at < 0 ? count(t) : at, *in);
    }
    case TB_DELETEBUTTON: return deleteButton(hwnd, t, static_cast<int>(wParam));
    case TB_BUTTONCOUNT: return count(t);
    case TB_COMMANDTOINDEX: return indexOf(t, static_cast<int>(wParam));
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        int i = static_cast<int>(wParam);
        if (!out || i < 0 || i >= count(t)) return FALSE;
        const Button& b = t->buttons[static_cast<size_t>(i)];
        *out = {};
        out->iBitmap = b.bitmap;
        out->idCommand = b.id;
        out->fsState = b.state;
        out->fsStyle = b.style;
        out->dwData = b.data;
        out->iString = b.string;
        return TRUE;
    }
    case TB_ENABLEBUTTON: return setStateBit(hwnd, t, static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON: {
        int i = indexOf(t, static_cast<int>(wParam));
        return i >= 0 && setChecked(hwnd, t, i, LOWORD(lParam) != 0);
    }
    case TB_PRESSBUTTON: return setStateBit(hwnd, t, static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_HIDEBUTTON: return setStateBit(hwnd, t, static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_INDETERMINATE: return setStateBit(hwnd, t, static_cast<int>(wParam), TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED:
    case TB_ISBUTTONHIDDEN:
    case TB_ISBUTTONINDETERMINATE: {
        int i = indexOf(t, static_cast<int>(wParam));
        // -1 tells an unknown command from a button whose bit is off.
        if (i < 0) return -1;
        BYTE bit = message == TB_ISBUTTONENABLED   ? TBSTATE_ENABLED
                   : message == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                   : message == TB_ISBUTTONPRESSED ? TBSTATE_PRESSED
                   : message == TB_ISBUTTONHIDDEN  ? TBSTATE_HIDDEN
                                                   : TBSTATE_INDETERMINATE;
        return (t->buttons[static_cast<size_t>(i)].state & bit) ? TRUE : FALSE;
    }
    case TB_SETSTATE: {
        int i = indexOf(t, static_cast<int>(wParam));
        if (i < 0) return FALSE;
        BYTE before = t->buttons[static_cast<size_t>(i)].state;
        // Replaces the whole state without the group rule, so checking a group button this way
        // leaves its neighbours checked.
        t->buttons[static_cast<size_t>(i)].state = static_cast<BYTE>(LOWORD(lParam));
        if ((before ^ t->buttons[static_cast<size_t>(i)].state) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) redraw(hwnd, t);
        else InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TB_GETSTATE: {
        int i = indexOf(t, static_cast<int>(wParam));
        return i < 0 ? -1 : t->buttons[static_cast<size_t>(i)].state;
    }
    case TB_GETITEMRECT:
    case TB_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // TB_GETRECT names the button by command, TB_GETITEMRECT by index.
        int i = message == TB_GETRECT ? indexOf(t, static_cast<int>(wParam)) : static_cast<int>(wParam);
        if (!r || i < 0 || i >= count(t)) return FALSE;
        layout(hwnd, t);
        const Button& b = t->buttons[static_cast<size_t>(i)];
        if (b.state & TBSTATE_HIDDEN) return FALSE;
        *r = b.rect;
        return TRUE;
    }
    case TB_SETBUTTONSIZE:
        // A zero in either half returns that dimension to the fitted size.
        t->buttonW = LOWORD(lParam);
        t->buttonH = HIWORD(lParam);
        redraw(hwnd, t);
        return TRUE;
    case TB_GETBUTTONSIZE: {
        SIZE s = buttonSize(hwnd, t);
        return MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy));
    }
    case TB_SETBITMAPSIZE:
        // Pictures already added keep their size; this one is for those to come.
        if (t->own && ImageList_GetImageCount(t->own) > 0) return FALSE;
        // At least one pixel each, since an image list cannot have pictures of size zero.
        t->bitmapW = std::max(1, static_cast<int>(LOWORD(lParam)));
        t->bitmapH = std::max(1, static_cast<int>(HIWORD(lParam)));
        if (t->own) ImageList_SetIconSize(t->own, t->bitmapW, t->bitmapH);
        redraw(hwnd, t);
        return TRUE;
    case TB_AUTOSIZE: autoSize(hwnd, t); return 0;
    case TB_GETROWS: layout(hwnd, t); return t->rows;
    case TB_SETIMAGELIST: {
        HIMAGELIST old = t->images;
        t->images = reinterpret_cast<HIMAGELIST>(lParam);
        redraw(hwnd, t);
        // The previous list goes back to the caller, who remains responsible for it.
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(t->images);
    case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(t->tips);
    case TB_SETTOOLTIPS: {
        t->tips = reinterpret_cast<HWND>(wParam);
        // The new tooltip knows none of the buttons yet. With a null handle addTool does nothing,
        // which turns tips off.
        for (const Button& b : t->buttons) addTool(hwnd, t, b);
        return 0;
    }
    case TB_GETHOTITEM: return t->hot;
    case TB_SETEXTENDEDSTYLE: {
        DWORD old = t->ex;
        // A mask of 0 means that all bits are replaced. With styles 1, mask 8 and value 8 the
        // result is 9: bits outside the mask stay.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        t->ex = (t->ex & ~mask) | (static_cast<DWORD>(lParam) & mask);
        redraw(hwnd, t);
        return old;
    }
    case TB_GETEXTENDEDSTYLE: return t->ex;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterToolbarClass() {
    // CS_DBLCLKS makes the second press of a quick pair arrive as WM_LBUTTONDBLCLK, so toolbarProc
    // has to handle that message along with WM_LBUTTONDOWN.
    RegisterControlClass(TOOLBARCLASSNAMEW, toolbarProc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
