// "BUTTON": push, default push, check boxes (two and three states, manual and automatic), radio
// buttons (automatic ones clear the others of their group), group boxes and owner-drawn buttons,
// in the classic look.
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"

namespace talvo::user {

namespace {

// One per window, attached at WM_NCCREATE and freed at WM_NCDESTROY. The check value fills the low
// two bits of state, hence the "& 3" and "~3u" masks; pushed and focus are separate bits and
// survive a check change. A press is under way while tracking (mouse) or spaceDown (keyboard) is
// set.
struct Button {
    UINT state = 0;  // BST_* check bits, BST_PUSHED, BST_FOCUS
    HFONT font = nullptr;
    bool tracking = false;  // left button went down inside and capture is held
    bool spaceDown = false;
    // Borrowed: the button does not delete it, and BM_SETIMAGE hands the previous handle back to
    // its sender.
    HANDLE image = nullptr;
    WPARAM imageType = IMAGE_BITMAP;
};

// The image BM_SETIMAGE gave, centred in rc (at its left when a text follows); its width, 0 when
// there is none to draw.
int drawImage(HDC dc, const Button* b, const RECT& rc, bool beside) {
    if (!b->image) return 0;
    int w = 0, h = 0;
    if (b->imageType == IMAGE_ICON) {
        ICONINFO info = {};
        if (!GetIconInfo(reinterpret_cast<HICON>(b->image), &info)) return 0;
        BITMAP bm = {};
        if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm)) {
            w = bm.bmWidth;
            // Without a colour bitmap the mask holds two images stacked, so a 16 pixel icon
            // reports 32 and is halved.
            h = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        }
        // GetIconInfo makes new bitmaps for its caller, so both must be deleted or each paint
        // would leak them.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    } else {
        BITMAP bm = {};
        if (!GetObjectW(reinterpret_cast<HBITMAP>(b->image), sizeof bm, &bm)) return 0;
        w = bm.bmWidth;
        h = bm.bmHeight;
    }
    if (w <= 0 || h <= 0) return 0;
    const int x = beside ? rc.left : (rc.left + rc.right - w) / 2, y = (rc.top + rc.bottom - h) / 2;
    if (b->imageType == IMAGE_ICON) {
        DrawIconEx(dc, x, y, reinterpret_cast<HICON>(b->image), w, h, 0, nullptr, DI_NORMAL);
    } else {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, reinterpret_cast<HBITMAP>(b->image));
        BitBlt(dc, x, y, w, h, source, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one DC at a time, so it is taken out before the DC
        // goes and stays usable by its owner.
        SelectObject(source, old);
        DeleteDC(source);
    }
    return w;
}

UINT kind(HWND hwnd) { return static_cast<UINT>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool isCheck(UINT k) { return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE; }
bool isRadio(UINT k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }

// The comparison is exact and goes by class name, so a control registered under another name is
// not treated as part of a radio group.
bool isButton(HWND hwnd) {
    WCHAR name[16];
    int n = GetClassNameW(hwnd, name, 16);
    return n == 6 && std::u16string(name, 6) == u"Button";
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The auto radio buttons of this one's group other than itself lose their check.
void clearGroup(HWND hwnd) {
    HWND first = hwnd;
    // Walks back to the sibling that opens the group, or to the first sibling when none has
    // WS_GROUP.
    while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
        HWND prev = GetWindow(first, GW_HWNDPREV);
        if (!prev) break;
        first = prev;
    }
    for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
        // The next WS_GROUP window opens another group. The first window is exempt, as it normally
        // carries the style itself.
        if (w != first && (GetWindowLongW(w, GWL_STYLE) & WS_GROUP)) break;
        // Sent as a message so that the other button also repaints and gives up its tab stop in
        // its own BM_SETCHECK handling.
        if (w != hwnd && isButton(w) && kind(w) == BS_AUTORADIOBUTTON) SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Finishes a click from the mouse, the space bar or BM_CLICK. Automatic kinds change their check
// before the parent is told, so a BN_CLICKED handler reading BM_GETCHECK sees the new value.
// Manual kinds only notify, and the parent sets the check.
void click(HWND hwnd) {
    Button* b = ControlData<Button>(hwnd);
    switch (kind(hwnd)) {
    case BS_AUTOCHECKBOX:
        SendMessageW(hwnd, BM_SETCHECK, (b->state & BST_CHECKED) ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTO3STATE: {
        UINT c = b->state & 3;
        // Cycles unchecked, checked, indeterminate and back to unchecked.
        SendMessageW(hwnd, BM_SETCHECK, c == BST_UNCHECKED ? BST_CHECKED : c == BST_CHECKED ? BST_INDETERMINATE
                                                                                             : BST_UNCHECKED, 0);
        break;
    }
    case BS_AUTORADIOBUTTON:
        SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        clearGroup(hwnd);
        break;
    default: break;
    }
    // Kept last, because the parent may destroy the button while handling it; the callers return
    // without touching its data again.
    NotifyParent(hwnd, BN_CLICKED);
}

void setPushed(HWND hwnd, Button* b, bool pushed) {
    // Mouse moves call this over and over during a drag; only a real change repaints and notifies.
    if (((b->state & BST_PUSHED) != 0) == pushed) return;
    if (pushed)
        b->state |= BST_PUSHED;
    else
        b->state &= ~BST_PUSHED;
    redraw(hwnd);
    if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
}

UINT textFormat(DWORD style, UINT k) {
    UINT f = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it also serves as the mask for the horizontal
    // field. BS_VCENTER works the same way for BS_TOP and BS_BOTTOM.
    UINT h = style & BS_CENTER;
    bool pushLike = k <= BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE) || k == BS_OWNERDRAW;
    // With no alignment bits, push-like buttons centre their text and the others stay at the left,
    // since DT_LEFT is 0.
    if (h == BS_LEFT) f |= DT_LEFT;
    else if (h == BS_RIGHT) f |= DT_RIGHT;
    else if (h == BS_CENTER || (h == 0 && pushLike)) f |= DT_CENTER;
    UINT v = style & BS_VCENTER;
    if (v == BS_TOP) f |= DT_TOP;
    else if (v == BS_BOTTOM) f |= DT_BOTTOM;
    else if (!(style & BS_MULTILINE)) f |= DT_VCENTER;
    return f;
}

void drawLabel(HDC dc, HWND hwnd, RECT rc, UINT format, bool enabled) {
    int n = GetWindowTextLengthW(hwnd);
    // The extra unit takes the terminator that GetWindowTextW writes.
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    if (text.empty()) return;
    SetBkMode(dc, TRANSPARENT);
    if (!enabled) {
        // Embossed, as classic disabled text is.
        COLORREF old = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        // The light copy goes down first, one pixel right and below, so the gray text lands on top
        // of it.
        RECT shadow = rc;
        OffsetRect(&shadow, 1, 1);
        DrawTextW(dc, text.c_str(), -1, &shadow, format);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, text.c_str(), -1, &rc, format);
        SetTextColor(dc, old);
        return;
    }
    DrawTextW(dc, text.c_str(), -1, &rc, format);
}

// Shared by the layout and the painting. With the gap of 4, the caption starts 17 pixels in from
// the box's side.
constexpr int kCheckBoxSize = 13;

}  // namespace

// Gives the caption's rectangle and DrawText flags. The button's font must already be selected
// into dc, because a group box takes its caption height from it. Owner-drawn buttons return false
// with both outputs untouched.
bool ButtonCaptionLayout(HWND hwnd, HDC dc, RECT* area, UINT* format) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    UINT k = style & BS_TYPEMASK;
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (k == BS_OWNERDRAW) return false;
    bool pushLike = k <= BS_DEFPUSHBUTTON || k == BS_PUSHBOX || k == BS_USERBUTTON ||
                    ((style & BS_PUSHLIKE) && (isCheck(k) || isRadio(k)));
    *format = textFormat(style, k);
    if (pushLike) {
        // Inside the default button's black frame and the raised edge.
        if (k == BS_DEFPUSHBUTTON) InflateRect(&rc, -1, -1);
        // A default button of 75 by 23 ends up with the area 4,4 to 71,19; a plain one with 3,3 to
        // 72,20.
        InflateRect(&rc, -3, -3);
    } else if (k == BS_GROUPBOX) {
        rc = {rc.left + 8, rc.top, rc.right - 8, rc.top + FontHeight(dc)};
        *format = DT_SINGLELINE;
    } else if (style & BS_LEFTTEXT) {
        // BS_LEFTTEXT puts the box at the right edge, so the room is taken from that side.
        rc.right -= kCheckBoxSize + 4;
    } else {
        rc.left += kCheckBoxSize + 4;
    }
    *area = rc;
    return true;
}

namespace {

// Draws the whole button for both WM_PAINT and WM_PRINTCLIENT. Since WM_ERASEBKGND does no
// erasing, the branches have to cover the background themselves. The font is selected before any
// layout, as measuring depends on it, and is put back on both ways out.
void paint(HWND hwnd, HDC dc) {
    Button* b = ControlData<Button>(hwnd);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    UINT k = style & BS_TYPEMASK;
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool enabled = IsWindowEnabled(hwnd);
    bool focus = (b->state & BST_FOCUS) != 0;
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(b->font));

    if (k == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ((b->state & BST_PUSHED) ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                        (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = rc;
        HBRUSH brush = ControlColor(hwnd, dc, WM_CTLCOLORBTN);
        FillRect(dc, &rc, brush);
        // The parent draws over the filled background; with no target the button stays blank.
        if (HWND parent = NotifyTarget(hwnd))
            SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, oldFont);
        return;
    }

    HBRUSH brush = ControlColor(hwnd, dc, WM_CTLCOLORBTN);
    bool pushLike = k <= BS_DEFPUSHBUTTON || k == BS_PUSHBOX || k == BS_USERBUTTON ||
                    ((style & BS_PUSHLIKE) && (isCheck(k) || isRadio(k)));
    if (pushLike) {
        RECT r = rc;
        // A push-like check box or radio button stays down while checked or indeterminate, not
        // just while pressed.
        bool pushed = (b->state & BST_PUSHED) || ((style & BS_PUSHLIKE) && (b->state & 3));
        if (k == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&r, -1, -1);
        }
        // Only real push buttons get the flat look; push-like check boxes and radio buttons go to
        // DrawFrameControl and appear sunken.
        if (pushed && k <= BS_DEFPUSHBUTTON) {
            // A pressed push button is a flat shadow frame; the label moves one pixel.
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
        } else {
            DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
        }
        RECT t;
        UINT format;
        ControlCaptionLayout(hwnd, dc, &t, &format);
        if (pushed) OffsetRect(&t, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // BS_BITMAP and BS_ICON show the image alone; otherwise a text goes to its right.
        const bool imageOnly = (style & (BS_BITMAP | BS_ICON)) != 0 || GetWindowTextLengthW(hwnd) == 0;
        const int imageWidth = drawImage(dc, b, t, !imageOnly);
        // An image that cannot be drawn has width 0, so the text is shown instead, even with
        // BS_BITMAP or BS_ICON.
        if (!imageOnly || !imageWidth) {
            RECT label = t;
            // A 16 pixel image starts the text 20 pixels from the area's left.
            if (imageWidth) label.left += imageWidth + 4;
            drawLabel(dc, hwnd, label, format, enabled);
        }
        if (focus) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    } else if (k == BS_GROUPBOX) {
        FillRect(dc, &rc, brush);
        RECT t;
        UINT format;
        ControlCaptionLayout(hwnd, dc, &t, &format);
        RECT frame = rc;
        // Lowers the top line to the middle of the caption: with a 16 pixel line it runs 8 pixels
        // down.
        frame.top += (t.bottom - t.top) / 2;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        int n = GetWindowTextLengthW(hwnd);
        if (n > 0) {
            std::u16string text(static_cast<size_t>(n) + 1, u'\0');
            GetWindowTextW(hwnd, text.data(), n + 1);
            text.resize(static_cast<size_t>(n));
            // DT_CALCRECT draws nothing and shrinks t to the text. The gap, 2 pixels wider on each
            // side, then wipes out just that stretch of the frame, so it must come after DrawEdge
            // and before the text.
            DrawTextW(dc, text.c_str(), -1, &t, format | DT_CALCRECT);
            RECT gap = t;
            gap.left -= 2;
            gap.right += 2;
            FillRect(dc, &gap, brush);
            SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, text.c_str(), -1, &t, format);
        }
    } else {
        FillRect(dc, &rc, brush);
        const int box = kCheckBoxSize;
        bool leftText = (style & BS_LEFTTEXT) != 0;
        // Centres the box: in a height of 23 it starts at 5.
        int top = (rc.top + rc.bottom - box) / 2;
        RECT mark = leftText ? RECT{rc.right - box, top, rc.right, top + box} : RECT{rc.left, top, rc.left + box, top + box};
        UINT dfcs = isRadio(k) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
        UINT check = b->state & 3;
        if (check == BST_CHECKED) dfcs |= DFCS_CHECKED;
        // The third state needs both flags; DFCS_BUTTON3STATE selects the box and DFCS_CHECKED its
        // mark.
        if (check == BST_INDETERMINATE) dfcs |= DFCS_BUTTON3STATE | DFCS_CHECKED;
        if (b->state & BST_PUSHED) dfcs |= DFCS_PUSHED;
        if (!enabled) dfcs |= DFCS_INACTIVE;
        DrawFrameControl(dc, &mark, DFC_BUTTON, dfcs);
        RECT t;
        UINT format;
        ControlCaptionLayout(hwnd, dc, &t, &format);
        drawLabel(dc, hwnd, t, format, enabled);
        if (focus && GetWindowTextLengthW(hwnd) > 0) {
            std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
            int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
            RECT f = t;
            // Measures the text for the focus rectangle. The vertical flags are dropped and the
            // height is centred by hand: text 16 high in an area of 24 gives 4 to 20, then one
            // pixel more all round.
            DrawTextW(dc, text.c_str(), n, &f, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
            int h = f.bottom - f.top;
            f.top = (t.top + t.bottom - h) / 2;
            f.bottom = f.top + h;
            InflateRect(&f, 1, 1);
            DrawFocusRect(dc, &f);
        }
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Button* b = ControlData<Button>(hwnd);
    // Some messages arrive before WM_NCCREATE, when there is no data yet. Past this line b is
    // valid for every case but WM_NCCREATE.
    if (!b && message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        AttachControlData<Button>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        FreeControlData<Button>(hwnd);
        return 0;
    // Claims the erase as done, which avoids a flash before paint fills the area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_SETFONT:
        b->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) redraw(hwnd);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(b->font);
    case WM_SETTEXT: {
        // The default handling stores the text, so it must run before the redraw.
        LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        redraw(hwnd);
        return r;
    }
    case WM_ENABLE: redraw(hwnd); return 0;
    case WM_GETDLGCODE: {
        // Tells the dialog manager how to treat the button: which is the default, which may become
        // it, and which are radio buttons for the arrow keys. A group box answers as static text.
        UINT k = kind(hwnd);
        if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (k == BS_PUSHBUTTON || k == BS_PUSHBOX || k == BS_USERBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (isRadio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (k == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_NCHITTEST:
        // Lets the mouse reach the controls the frame surrounds.
        if (kind(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_SETFOCUS:
        b->state |= BST_FOCUS;
        redraw(hwnd);
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Losing focus cancels a press by mouse or space without a click. Clearing spaceDown makes
        // a later key release do nothing.
        b->state &= ~BST_FOCUS;
        b->spaceDown = false;
        if (b->tracking && GetCapture() == hwnd) ReleaseCapture();
        b->tracking = false;
        setPushed(hwnd, b, false);
        redraw(hwnd);
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDBLCLK:
        // The class has CS_DBLCLKS, so a quick second press arrives here instead of as
        // WM_LBUTTONDOWN. Kinds that do not report it fall through to an ordinary press, so two
        // fast clicks toggle a check box twice.
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY || kind(hwnd) == BS_OWNERDRAW || isRadio(kind(hwnd))) {
            NotifyParent(hwnd, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (kind(hwnd) == BS_GROUPBOX) return 0;
        SetFocus(hwnd);
        // Capture keeps moves and the release coming here when the pointer leaves the button.
        SetCapture(hwnd);
        b->tracking = true;
        setPushed(hwnd, b, true);
        return 0;
    case WM_MOUSEMOVE:
        if (b->tracking) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            // Dragging out lifts the button and dragging back presses it again. Captured
            // coordinates can be negative, so the signed macros are needed.
            setPushed(hwnd, b, PtInRect(&rc, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != 0);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!b->tracking) return 0;
        // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds no press to
        // cancel.
        b->tracking = false;
        // Must be read before setPushed clears the bit; a release outside therefore ends the press
        // without a click.
        bool inside = (b->state & BST_PUSHED) != 0;
        setPushed(hwnd, b, false);
        if (GetCapture() == hwnd) ReleaseCapture();
        // Runs after the capture is gone, so a handler that opens a dialog finds the mouse free.
        if (inside) click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture in the middle of a press, which ends it without a click.
        if (b->tracking) {
            b->tracking = false;
            setPushed(hwnd, b, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Holding the key repeats WM_KEYDOWN; spaceDown lets only the first one count.
        if (wParam == VK_SPACE && !b->spaceDown && kind(hwnd) != BS_GROUPBOX) {
            b->spaceDown = true;
            setPushed(hwnd, b, true);
        }
        return 0;
    case WM_KEYUP:
        // The click comes on release, and only if the press began here and focus was not lost
        // since.
        if (wParam == VK_SPACE && b->spaceDown) {
            b->spaceDown = false;
            setPushed(hwnd, b, false);
            click(hwnd);
        }
        return 0;
    case WM_CHAR:
        // Plus and minus set and clear a check box.
        if (isCheck(kind(hwnd)) && (wParam == u'+' || wParam == u'=' || wParam == u'-')) {
            UINT k = kind(hwnd);
            // Manual check boxes ignore these keys. For automatic ones BN_CLICKED follows even
            // when the check was already that way, and plus never gives the third state.
            if (k == BS_AUTOCHECKBOX || k == BS_AUTO3STATE) {
                SendMessageW(hwnd, BM_SETCHECK, wParam == u'-' ? BST_UNCHECKED : BST_CHECKED, 0);
                NotifyParent(hwnd, BN_CLICKED);
            }
        }
        return 0;
    case BM_GETCHECK: return (isCheck(kind(hwnd)) || isRadio(kind(hwnd))) ? (b->state & 3) : 0;
    case BM_SETCHECK: {
        UINT k = kind(hwnd);
        if (!isCheck(k) && !isRadio(k)) return 0;
        UINT c = static_cast<UINT>(wParam) & 3;
        // Kinds without a third state take a request for it as checked.
        if (c == BST_INDETERMINATE && k != BS_3STATE && k != BS_AUTO3STATE) c = BST_CHECKED;
        if ((b->state & 3) != c) {
            b->state = (b->state & ~3u) | c;
            redraw(hwnd);
        }
        // A checked radio button is the one the group's tab stop lands on.
        if (isRadio(k)) {
            LONG s = GetWindowLongW(hwnd, GWL_STYLE);
            // clearGroup unchecks the others through this same message, so their tab stops go as
            // the chosen one gains its own.
            LONG ns = c ? (s | static_cast<LONG>(WS_TABSTOP)) : (s & ~static_cast<LONG>(WS_TABSTOP));
            if (ns != s) SetWindowLongW(hwnd, GWL_STYLE, ns);
        }
        return 0;
    }
    case BM_GETSTATE: return b->state;
    // Changes only the pressed look; no click follows.
    case BM_SETSTATE: setPushed(hwnd, b, wParam != 0); return 0;
    case BM_SETSTYLE: {
        LONG s = GetWindowLongW(hwnd, GWL_STYLE);
        // The low 16 bits hold the button styles and are replaced whole; the window styles above
        // them, such as WS_VISIBLE and WS_GROUP, are kept.
        SetWindowLongW(hwnd, GWL_STYLE, (s & ~0xFFFF) | static_cast<LONG>(wParam & 0xFFFF));
        if (LOWORD(lParam)) redraw(hwnd);
        return 0;
    }
    case BM_CLICK:
        // A disabled button ignores BM_CLICK, unlike BM_SETCHECK, which still works on it.
        if (!IsWindowEnabled(hwnd) || kind(hwnd) == BS_GROUPBOX) return 0;
        if (kind(hwnd) != BS_OWNERDRAW) SetFocus(hwnd);
        click(hwnd);
        return 0;
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(b->image);
    case BM_SETIMAGE: {
        HANDLE old = b->image;
        b->image = reinterpret_cast<HANDLE>(lParam);
        b->imageType = wParam;
        redraw(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterButtonClass() {
    // The two redraw styles repaint the whole button on a size change, which centred captions and
    // frames need.
    RegisterControlClass(u"Button", buttonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                         LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    // A missing control gives 0, the same as an unchecked one.
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

// Goes by id range, not by WS_GROUP: with 10, 12 and 11 it checks 11 and clears 10 and 12. Missing
// ids are skipped. The result is TRUE when any id in the range exists, even if check is not among
// them.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    BOOL found = FALSE;
    for (int id = first; id <= last; ++id) {
        HWND item = GetDlgItem(dialog, id);
        if (!item) continue;
        found = TRUE;
        SendMessageW(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return found;
}
