// "SCROLLBAR" controls and the scroll values of a window's own bars. A bar reports what the mouse
// or keys ask for (WM_HSCROLL/WM_VSCROLL to the parent, or to the window for its own bars) and
// leaves moving its position to the receiver, as on Windows.
#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/win/Errors.h"

namespace talvo::user {

namespace {

// Values of one bar, shared by the control and by a window's own bars. A page of 0 means no page
// size: the thumb is then as long as the bar is thick, and max itself can be reached.
struct Bar {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    // Where the dragged thumb stands. It is kept apart from pos, which a drag leaves alone until
    // the receiver sets it.
    int track = 0;
    UINT disabled = 0;  // ESB_DISABLE_* bits
};

// A window's own bars keep their values in window properties (freed with the window).
const WCHAR* const kProps[2][3] = {{u"Talvo.ScrollH.Range", u"Talvo.ScrollH.Pos", u"Talvo.ScrollH.Track"},
                                   {u"Talvo.ScrollV.Range", u"Talvo.ScrollV.Pos", u"Talvo.ScrollV.Track"}};

// Lies above the ESB_DISABLE_* bits it is stored with, and readWindowBar masks it off again.
constexpr UINT kSetMarker = 0x100;

// Puts two ints in one property value, a in the high half, which needs 64-bit handles. Going
// through uint32_t stops a negative b from spreading its sign over a: pack(-1, 5) is
// 0xFFFFFFFF00000005.
HANDLE pack(int a, int b) {
    return reinterpret_cast<HANDLE>((static_cast<uintptr_t>(static_cast<uint32_t>(a)) << 32) |
                                    static_cast<uint32_t>(b));
}
void unpack(HANDLE h, int* a, int* b) {
    auto v = reinterpret_cast<uintptr_t>(h);
    *a = static_cast<int>(static_cast<uint32_t>(v >> 32));
    *b = static_cast<int>(static_cast<uint32_t>(v));
}

Bar readWindowBar(HWND hwnd, int which) {
    Bar b;
    HANDLE marked = GetPropW(hwnd, kProps[which][2]);
    // The marked property decides, as the other two can be null with valid values: a range of 0..0
    // packs to zero. An unset bar reads as 0..100 with no page.
    if (!marked) {
        b.max = 100;
        return b;
    }
    int page;
    unpack(GetPropW(hwnd, kProps[which][0]), &b.min, &b.max);
    unpack(GetPropW(hwnd, kProps[which][1]), &page, &b.pos);
    b.page = static_cast<UINT>(page);
    int disabled;
    unpack(GetPropW(hwnd, kProps[which][2]), &b.track, &disabled);
    b.disabled = static_cast<UINT>(disabled) & ESB_DISABLE_BOTH;
    return b;
}

// Stores the whole bar, so a caller that changes one value reads the bar first and writes it back.
// Any write also marks the bar as set, even if its values are the defaults.
void writeWindowBar(HWND hwnd, int which, const Bar& b) {
    SetPropW(hwnd, kProps[which][0], pack(b.min, b.max));
    SetPropW(hwnd, kProps[which][1], pack(static_cast<int>(b.page), b.pos));
    // The marker bit keeps this one non-null: it tells a bar that was set from one never set.
    SetPropW(hwnd, kProps[which][2], pack(b.track, static_cast<int>(b.disabled | kSetMarker)));
}

// The largest position the page allows.
int maxPos(const Bar& b) { return b.page ? b.max - static_cast<int>(b.page) + 1 : b.max; }

// The order matters: the page is limited by the new range, and the position by both. Fields
// outside fMask are ignored, but the final clamp runs in every case, so a range change alone can
// move the position.
void apply(Bar& b, const SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        b.min = si.nMin;
        b.max = std::max(si.nMin, si.nMax);
    }
    // A page can be at most the number of positions, which is 100 for 0..99.
    if (si.fMask & SIF_PAGE) b.page = std::min<UINT>(si.nPage, static_cast<UINT>(b.max - b.min + 1));
    if (si.fMask & SIF_POS) b.pos = si.nPos;
    // For 0..99 with a page of 10 the last position is 99 - 10 + 1 = 90, so a request for 95 gives
    // 90. The inner max keeps the bounds in order when the page leaves no room to move.
    b.pos = std::clamp(b.pos, b.min, std::max(b.min, maxPos(b)));
}

// Writes just the fields named in fMask; the rest of the caller's structure keeps what it held.
void fill(const Bar& b, SCROLLINFO* si) {
    if (si->fMask & SIF_RANGE) {
        si->nMin = b.min;
        si->nMax = b.max;
    }
    if (si->fMask & SIF_PAGE) si->nPage = b.page;
    if (si->fMask & SIF_POS) si->nPos = b.pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.track;
}

// ---- The control ----

enum Part { kNone, kArrowUp, kPageUp, kThumb, kPageDown, kArrowDown };

// State of one scroll bar control. pressed is set from button down until the button comes up or
// the capture is lost, and a pressed arrow or page area repeats while over is true.
struct Control {
    Bar bar;
    Part pressed = kNone;
    bool over = false;  // the pressed part is under the mouse
    int grab = 0;       // pixel offset of the mouse in the thumb
    bool focus = false;
};

bool vertical(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT) != 0; }

struct Layout {
    // Pixels from the outer end of the first arrow, so thumbStart includes the arrow. A thumbSize
    // of 0 means there is no thumb to draw or grab.
    int length, arrow, thumbStart, thumbSize;  // along the bar
};

// Worked example: length 200, thickness 16, range 0..99, page 10, pos 45. The arrows take 16 each
// and leave a track of 168; the thumb is 16.8, rounded to 17; 151 pixels stay free, and half of
// them rounds to 76, so the thumb starts at 92.
Layout layoutFor(int length, int thick, const Bar& b) {
    Layout l;
    l.length = length;
    // On a short bar the arrows share the length: 20 long and 16 thick gives two arrows of 10 and
    // no track.
    l.arrow = std::min(thick, l.length / 2);
    int trackLen = l.length - 2 * l.arrow;
    int range = b.max - b.min + 1;
    l.thumbSize = b.page ? MulDiv(trackLen, static_cast<int>(b.page), range) : thick;
    // Keeps the thumb at 8 pixels or more for a tiny page, unless the track itself is shorter.
    l.thumbSize = std::clamp(l.thumbSize, std::min(8, trackLen), std::max(0, trackLen));
    // Measured to the last reachable position rather than to max, so that the thumb touches the
    // far arrow when the content is fully scrolled.
    int span = maxPos(b) - b.min;
    int free = trackLen - l.thumbSize;
    l.thumbStart = l.arrow + (span > 0 ? MulDiv(free, b.pos - b.min, span) : 0);
    if (trackLen < 8 || (b.page && static_cast<int>(b.page) >= range)) l.thumbSize = 0;  // no room or nothing to scroll
    return l;
}

Layout layout(HWND hwnd, const Bar& b) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool v = vertical(hwnd);
    return layoutFor(v ? rc.bottom : rc.right, v ? rc.right : rc.bottom, b);
}

Part partAt(const Layout& l, int at) {
    // Parts are half-open intervals, so neighbours do not share a pixel. The arrows are tested
    // first, and the tests below can then assume a point on the track.
    if (at < 0 || at >= l.length) return kNone;
    if (at < l.arrow) return kArrowUp;
    if (at >= l.length - l.arrow) return kArrowDown;
    // Without a thumb each half of the bar still pages in its own direction.
    if (!l.thumbSize) return at < l.length / 2 ? kPageUp : kPageDown;
    if (at < l.thumbStart) return kPageUp;
    if (at >= l.thumbStart + l.thumbSize) return kPageDown;
    return kThumb;
}

// The position a dragged thumb stands for.
int thumbPos(const Layout& l, const Bar& b, int at) {
    // Undoes the thumbStart calculation in layoutFor. Here trackLen is the free room without the
    // thumb, and at is the wanted thumb start. In the example there, 92 gives 76 of 151 pixels,
    // and 76 * 90 / 151 rounds to 45. The clamp lets the mouse run past either end.
    int trackLen = l.length - 2 * l.arrow - l.thumbSize;
    int span = maxPos(b) - b.min;
    return b.min + (trackLen > 0 ? MulDiv(std::clamp(at - l.arrow, 0, trackLen), span, trackLen) : 0);
}

// Arrows, track and thumb of a bar in `rc` of a DC.
void drawBar(HDC dc, const RECT& rc, bool v, const Bar& b, HBRUSH track, bool enabled, Part pressed, bool over) {
    Layout l = layoutFor(v ? rc.bottom - rc.top : rc.right - rc.left, v ? rc.right - rc.left : rc.bottom - rc.top, b);
    // Turns a stretch along the bar into a rectangle across its full thickness, for either
    // direction.
    auto span = [&](int from, int to) {
        return v ? RECT{rc.left, rc.top + from, rc.right, rc.top + to} : RECT{rc.left + from, rc.top, rc.left + to, rc.bottom};
    };
    RECT up = span(0, l.arrow), down = span(l.length - l.arrow, l.length);
    UINT upState = (pressed == kArrowUp && over) ? DFCS_PUSHED | DFCS_FLAT : 0;
    UINT downState = (pressed == kArrowDown && over) ? DFCS_PUSHED | DFCS_FLAT : 0;
    if (!enabled || (b.disabled & ESB_DISABLE_LTUP)) upState |= DFCS_INACTIVE;
    if (!enabled || (b.disabled & ESB_DISABLE_RTDN)) downState |= DFCS_INACTIVE;
    DrawFrameControl(dc, &up, DFC_SCROLL, (v ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | upState);
    DrawFrameControl(dc, &down, DFC_SCROLL, (v ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | downState);
    RECT middle = span(l.arrow, l.length - l.arrow);
    FillRect(dc, &middle, track);
    // A disabled bar shows its track without a thumb.
    if (l.thumbSize && enabled) {
        RECT thumb = span(l.thumbStart, l.thumbStart + l.thumbSize);
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    // Must follow the track fill, which would paint over the inverted area.
    if ((pressed == kPageUp || pressed == kPageDown) && over) {
        RECT page = pressed == kPageUp ? span(l.arrow, l.thumbStart) : span(l.thumbStart + l.thumbSize, l.length - l.arrow);
        InvertRect(dc, &page);
    }
}

Part hitPart(HWND hwnd, const Bar& b, POINT pt) {
    return partAt(layout(hwnd, b), vertical(hwnd) ? pt.y : pt.x);
}

void report(HWND hwnd, UINT code, int pos) {
    HWND parent = NotifyTarget(hwnd);
    if (!parent) return;
    // The message has room for 16 bits of position, so 70000 arrives as 4464. A receiver with
    // larger ranges reads nTrackPos through GetScrollInfo. The control's handle in lParam sets it
    // apart from a window's own bar, which sends 0.
    SendMessageW(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(hwnd));
}

UINT codeOf(Part p) {
    switch (p) {
    // The line and page codes have the same values as their left and right counterparts, so one
    // mapping serves both directions.
    case kArrowUp: return SB_LINEUP;
    case kArrowDown: return SB_LINEDOWN;
    case kPageUp: return SB_PAGEUP;
    case kPageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

void paintControl(HWND hwnd, HDC dc) {
    Control* c = ControlData<Control>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = ControlColor(hwnd, dc, WM_CTLCOLORSCROLLBAR);
    drawBar(dc, rc, vertical(hwnd), c->bar, brush, IsWindowEnabled(hwnd), c->pressed, c->over);
}

constexpr UINT_PTR kRepeatTimer = 1;

LRESULT CALLBACK scrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* c = ControlData<Control>(hwnd);
    // The data exists between WM_NCCREATE and WM_NCDESTROY; messages outside that time, such as an
    // early WM_GETMINMAXINFO, take the default path.
    if (!c && message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        AttachControlData<Control>(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        FreeControlData<Control>(hwnd);
        return 0;
    // Painting covers the whole client area, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paintControl(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick clicks arrives as a double click and
    // has to count as another press.
    case WM_LBUTTONDBLCLK: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Part p = hitPart(hwnd, c->bar, pt);
        if (p == kNone) return 0;
        if ((p == kArrowUp && (c->bar.disabled & ESB_DISABLE_LTUP)) ||
            (p == kArrowDown && (c->bar.disabled & ESB_DISABLE_RTDN)))
            return 0;
        if (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
        // The capture brings moves and the button release here even when the mouse has left the
        // control.
        SetCapture(hwnd);
        c->pressed = p;
        c->over = true;
        if (p == kThumb) {
            Layout l = layout(hwnd, c->bar);
            // Remembering where the thumb was gripped keeps it from jumping to the mouse at the
            // first move.
            c->grab = (vertical(hwnd) ? pt.y : pt.x) - l.thumbStart;
            // Starting from the current position means that a release without movement reports
            // that position unchanged.
            c->bar.track = c->bar.pos;
        } else {
            report(hwnd, codeOf(p), 0);
            SetTimer(hwnd, kRepeatTimer, 400, nullptr);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kRepeatTimer) {
            if (c->pressed != kNone && c->pressed != kThumb && c->over) report(hwnd, codeOf(c->pressed), 0);
            // Reusing the id replaces the timer, so the first wait of 400 ms is followed by
            // repeats every 50 ms. It keeps running while the mouse is off the part, so repeating
            // resumes on return.
            SetTimer(hwnd, kRepeatTimer, 50, nullptr);
        }
        return 0;
    case WM_MOUSEMOVE: {
        if (c->pressed == kNone) return 0;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (c->pressed == kThumb) {
            int pos = thumbPos(layout(hwnd, c->bar), c->bar, (vertical(hwnd) ? pt.y : pt.x) - c->grab);
            // Moves that stay within one position send nothing. The thumb is not repainted from
            // here either; it moves when the receiver sets a new position.
            if (pos != c->bar.track) {
                c->bar.track = pos;
                report(hwnd, SB_THUMBTRACK, pos);
            }
        } else {
            bool over = hitPart(hwnd, c->bar, pt) == c->pressed;
            if (over != c->over) {
                c->over = over;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        if (c->pressed == kNone) return 0;
        Part p = c->pressed;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case. The
        // nested call then returns at the check above, and the end is not reported twice.
        c->pressed = kNone;
        KillTimer(hwnd, kRepeatTimer);
        if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        // The final position has to go out before SB_ENDSCROLL, which closes the sequence.
        if (p == kThumb) report(hwnd, SB_THUMBPOSITION, c->bar.track);
        report(hwnd, SB_ENDSCROLL, 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_KEYDOWN: {
        UINT code;
        // Both pairs of arrow keys work whatever the bar's direction.
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        report(hwnd, code, 0);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            report(hwnd, SB_ENDSCROLL, 0);
        return 0;
    // Without this a dialog would use the arrow keys to move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case SBM_SETSCROLLINFO: {
        auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!si) return 0;
        apply(c->bar, *si);
        if (wParam) InvalidateRect(hwnd, nullptr, FALSE);
        // Returns the position after clamping, whereas SBM_SETPOS and SBM_SETRANGE return the one
        // before.
        return c->bar.pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si) return FALSE;
        fill(c->bar, si);
        return TRUE;
    }
    case SBM_SETPOS: {
        int old = c->bar.pos;
        SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
        apply(c->bar, si);
        if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS: return c->bar.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = c->bar.pos;
        SCROLLINFO si = {sizeof si, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
        apply(c->bar, si);
        if (message == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<INT*>(wParam) = c->bar.min;
        if (lParam) *reinterpret_cast<INT*>(lParam) = c->bar.max;
        return 0;
    case SBM_ENABLE_ARROWS:
        // Replaces both bits, so 0 enables both arrows again.
        c->bar.disabled = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

bool isScrollBarControl(HWND hwnd) {
    WCHAR name[16];
    int n = GetClassNameW(hwnd, name, 16);
    // The buffer holds 15 characters, so a longer name is cut to more than 9 and cannot pass as a
    // match. The comparison is case-sensitive.
    return n == 9 && std::u16string(name, 9) == u"ScrollBar";
}

// Null when the bar cannot be addressed (not a window, or SB_CTL on something else).
bool validBar(HWND hwnd, int bar) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // SB_BOTH is refused here; EnableScrollBar splits it up before it gets this far.
    if (bar == SB_CTL ? !isScrollBarControl(hwnd) : (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

void redrawFrame(HWND hwnd) {
    // Changing the style bits does not resize the client area by itself. SWP_FRAMECHANGED has the
    // frame calculated again, which gives the bar its strip or takes it back.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// A window's bar in window coordinates.
RECT windowBarRect(int bar, const RECT& client) {
    // The bars lie just outside the client area, at its right and bottom edges, and leave the
    // corner between them free.
    if (bar == SB_VERT) return {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    return {client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
}

}  // namespace

// Expects client in the coordinates of the window DC. The bars are drawn with no part pressed,
// since TrackWindowScrollBar keeps its state to itself.
void PaintWindowScrollBars(HWND hwnd, HDC dc, const RECT& client) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    bool enabled = IsWindowEnabled(hwnd);
    for (int bar : {SB_HORZ, SB_VERT}) {
        if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
        drawBar(dc, windowBarRect(bar, client), bar == SB_VERT, readWindowBar(hwnd, bar), GetSysColorBrush(COLOR_SCROLLBAR),
                enabled, kNone, false);
    }
}

// Runs a press on a window's own bar to its end and returns afterwards. A thumb drag has its own
// message loop, so the window's handlers run, and may change the bar, while this function is
// active.
void TrackWindowScrollBar(HWND hwnd, int bar, POINT screen) {
    RECT win, client;
    GetWindowRect(hwnd, &win);
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    // A window at 100,100 whose client area starts at 104,130 on the screen gets a client
    // rectangle that starts at 4,30.
    OffsetRect(&client, origin.x - win.left, origin.y - win.top);  // window coordinates
    RECT rc = windowBarRect(bar, client);
    bool v = bar == SB_VERT;
    Bar b = readWindowBar(hwnd, bar);
    // Layout and range are taken once and used for the whole drag; changes the receiver makes
    // meanwhile do not alter how the mouse maps to positions.
    Layout l = layoutFor(v ? rc.bottom - rc.top : rc.right - rc.left, v ? rc.right - rc.left : rc.bottom - rc.top, b);
    auto along = [&](POINT s) { return v ? s.y - win.top - rc.top : s.x - win.left - rc.left; };
    Part p = partAt(l, along(screen));
    UINT message = v ? WM_VSCROLL : WM_HSCROLL;
    if (p == kNone) return;
    if ((p == kArrowUp && (b.disabled & ESB_DISABLE_LTUP)) || (p == kArrowDown && (b.disabled & ESB_DISABLE_RTDN))) return;
    // Arrows and page areas scroll once per press here, with no repeat.
    if (p != kThumb) {
        SendMessageW(hwnd, message, codeOf(p), 0);
        SendMessageW(hwnd, message, SB_ENDSCROLL, 0);
        return;
    }
    // The thumb follows the mouse until the button comes up.
    int grab = along(screen) - l.thumbStart;
    int track = b.pos;
    SetCapture(hwnd);
    MSG msg;
    // The loop can end before a message was read, and the WM_QUIT test after it needs a defined
    // value.
    msg.message = WM_NULL;
    for (;;) {
        // A handler called from this loop may take the capture away, which ends the drag.
        if (GetCapture() != hwnd) break;
        // Peeking instead of blocking gives the chance to notice a released button whose message
        // went elsewhere.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Nothing more to come while the button is already up.
            if (GetAsyncKeyState(VK_LBUTTON) >= 0) break;
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) break;
        bool client = msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP;
        bool frame = msg.message == WM_NCMOUSEMOVE || msg.message == WM_NCLBUTTONUP;  // screen coordinates
        if (client || frame) {
            POINT pt = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // Client messages are relative to the window they were sent to, while along() expects
            // screen coordinates.
            if (client) ClientToScreen(msg.hwnd, &pt);
            int pos = thumbPos(l, b, along(pt) - grab);
            if (pos != track) {
                track = pos;
                // Read afresh so that a position or range set by the receiver survives. Storing
                // the track before sending lets the handler fetch the full 32-bit value with
                // SIF_TRACKPOS.
                Bar now = readWindowBar(hwnd, bar);
                now.track = pos;
                writeWindowBar(hwnd, bar, now);
                SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(pos)), 0);
            }
            if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
            continue;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // This loop has taken WM_QUIT off the queue, so it is posted again for the caller's loop to
    // see.
    if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
    if (GetCapture() == hwnd) ReleaseCapture();
    // Sent however the drag ended, with the last tracked position, so Escape does not restore the
    // old one.
    SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(track)), 0);
    SendMessageW(hwnd, message, SB_ENDSCROLL, 0);
}

void RegisterScrollBarClass() {
    RegisterControlClass(u"ScrollBar", scrollBarProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                         LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user

using namespace talvo::user;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    // The null test comes first, so validBar sets the error just when the window or bar is at
    // fault.
    if (!info || !validBar(hwnd, bar)) {
        if (!info) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    Bar b = readWindowBar(hwnd, bar);
    apply(b, *info);
    writeWindowBar(hwnd, bar, b);
    // A window's own bars belong to the frame, so RDW_FRAME is needed to have them repainted.
    if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
    // The position after clamping. A result of 0 can also mean failure.
    return b.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !validBar(hwnd, bar)) {
        if (!info) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // Values that were once set stay readable while the bar is hidden; the error is for a bar
    // neither set nor shown.
    if (!GetPropW(hwnd, kProps[bar][2]) && !(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    fill(readWindowBar(hwnd, bar), info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    if (!validBar(hwnd, bar)) return 0;
    SCROLLINFO old = {sizeof old, SIF_POS, 0, 0, 0, 0, 0};
    // If this fails for a bar never set or shown, old.nPos keeps its 0, and the call below still
    // sets the position.
    GetScrollInfo(hwnd, bar, &old);
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    if (!validBar(hwnd, bar)) return FALSE;
    SCROLLINFO si = {sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // The page is kept, and the position is clamped into the new range.
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, INT* minPos, INT* maxPos) {
    SCROLLINFO si = {sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) {
        // On failure the outputs are zeroed rather than left as they were; either pointer may be
        // null.
        if (minPos) *minPos = 0;
        if (maxPos) *maxPos = 0;
        return FALSE;
    }
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (bar == SB_CTL) {
        // For SB_CTL the handle is the control itself, so the whole window is shown or hidden.
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : 0;
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    DWORD next = show ? (style | bits) : (style & ~bits);
    // Skips the frame recalculation when nothing changes. Hiding touches just the style, so a
    // window's bar keeps its values for when it is shown again.
    if (next != style) {
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(next));
        redrawFrame(hwnd);
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    if (bar == SB_CTL) {
        if (!validBar(hwnd, SB_CTL)) return FALSE;
        return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
    }
    // The vertical bar is left untouched if the horizontal one fails.
    if (bar == SB_BOTH) return EnableScrollBar(hwnd, SB_HORZ, arrows) && EnableScrollBar(hwnd, SB_VERT, arrows);
    if (!validBar(hwnd, static_cast<int>(bar))) return FALSE;
    // For a bar never set, the write below stores the default range too, and GetScrollInfo then
    // succeeds even if the bar is not shown.
    Bar b = readWindowBar(hwnd, static_cast<int>(bar));
    b.disabled = arrows & ESB_DISABLE_BOTH;
    writeWindowBar(hwnd, static_cast<int>(bar), b);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
    return TRUE;
}
