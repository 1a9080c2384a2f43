// "msctls_trackbar32": a thumb on a channel between a minimum and a maximum, with tick marks.
// Keys, clicks on the channel and drags of the thumb move the position and report it to the
// parent as WM_HSCROLL (WM_VSCROLL for TBS_VERT) with TB_* codes; messages set it silently.
#include <algorithm>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

constexpr int kMargin = 8;     // channel ends from the client edges, along the bar
constexpr int kTickSpace = 6;  // a tick (3 pixels) and the gaps beside it
// Starting the timer again under this id replaces its interval, so the long first delay and the
// short repeats share one timer and a single KillTimer ends both.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr long long kMaxListedTicks = 1 << 16;

// State of one control, fetched with ControlData for each message. The code relies on min <= max
// and on pos lying between them. Handlers write min and max directly, so they must call
// rangeChanged afterwards to restore both rules; pos itself changes through setPos or
// rangeChanged.
struct Trackbar {
    int min = 0, max = 100, pos = 0;
    int page = 20;
    bool pageSet = false;  // the page follows a fifth of the range until set
    int line = 1;
    int freq = 1;
    // Kept unsorted and without duplicates. A range change does not prune it: readers skip entries
    // outside the current range, so a tick at 80 disappears while the maximum is 50 and returns
    // when the range grows again.
    std::vector<int> tics;           // set with TBM_SETTIC
    // Kept in the control because TBM_GETPTICS returns a pointer into it; the next TBM_GETPTICS
    // refills the vector, so a caller must not hold on to the old pointer.
    std::vector<DWORD> ticCache;     // what TBM_GETPTICS hands out
    // Stored exactly as given, even outside the range; paint clamps both ends when it draws them.
    int selStart = 0, selEnd = 0;
    int thumbLength = 20;            // across the bar
    HWND buddyLeft = nullptr, buddyRight = nullptr;
    HWND tooltips = nullptr;
    int tipSide = TBTS_TOP;
    bool focus = false;
    // Set by a button press and cleared by endDrag. Mouse moves, the timer and the button release
    // do nothing while it is kNone.
    enum { kNone, kThumb, kPage } drag = kNone;
    int pageCode = TB_PAGEUP;
    int grab = 0;      // where on the thumb the mouse took it
    int lastAlong = 0; // the mouse along the bar while paging
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool vertical(HWND hwnd) { return (styleOf(hwnd) & TBS_VERT) != 0; }

// Layout in pixels, worked out anew from the client size, style and thumb length whenever it is
// needed. Nothing caches it, so a resize or style change needs no bookkeeping here.
struct Geometry {
    int length, across;       // client size along and across the bar
    int trackStart, trackEnd; // pixels of the minimum and the maximum
    int thumbWidth, thumbTop, thumbLength;
    bool ticksBefore, ticksAfter;
};

// Works for both orientations by treating the bar as length and across. For a horizontal 200 by 30
// client with default settings and ticks below: thumbLength 20, thumbWidth 11, trackStart 13,
// trackEnd 186 and thumbTop 2.
Geometry geometry(HWND hwnd, const Trackbar* t) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD style = styleOf(hwnd);
    bool v = (style & TBS_VERT) != 0;
    Geometry g;
    g.length = v ? rc.bottom : rc.right;
    g.across = v ? rc.right : rc.bottom;
    // Without TBS_FIXEDLENGTH the thumb shrinks to leave 4 pixels across the bar, but not below 4
    // itself unless a shorter length was set: a bar 15 pixels across gets a thumb of 11.
    g.thumbLength = (style & TBS_FIXEDLENGTH) ? t->thumbLength : std::min(t->thumbLength, std::max(4, g.across - 4));
    g.thumbWidth = g.thumbLength / 2 + 1;
    // The track is inset by half a thumb at each end, so at the minimum and maximum the thumb's
    // outer edge meets the channel's end: with a length of 200 it spans 8 to 19 at one end and 181
    // to 192 at the other.
    g.trackStart = kMargin + g.thumbWidth / 2;
    // On a bar too short for the thumb the track collapses to one pixel instead of running
    // backwards; posAt then answers the minimum.
    g.trackEnd = std::max(g.trackStart, g.length - kMargin - (g.thumbWidth - g.thumbWidth / 2));
    bool ticks = !(style & TBS_NOTICKS);
    g.ticksBefore = ticks && ((style & TBS_TOP) || (style & TBS_BOTH));
    g.ticksAfter = ticks && (!(style & TBS_TOP) || (style & TBS_BOTH));
    int free = g.across - g.thumbLength - (g.ticksBefore ? kTickSpace : 0) - (g.ticksAfter ? kTickSpace : 0);
    g.thumbTop = (g.ticksBefore ? kTickSpace : 0) + std::max(0, free) / 2;
    return g;
}

// Gives the pixel of the thumb's centre. MulDiv multiplies in 64 bits and rounds to nearest: with
// a track from 13 to 186 and a range of 0 to 100, position 50 is 13 + 87 = 100. An empty range
// would divide by zero, hence the early return.
int pixelOf(const Geometry& g, const Trackbar* t, int pos) {
    if (t->max <= t->min) return g.trackStart;
    return g.trackStart + MulDiv(pos - t->min, g.trackEnd - g.trackStart, t->max - t->min);
}

// Inverse of pixelOf, rounded to the nearest position. Pixel 100 on the same track is 87 pixels
// in, and 87 * 100 / 173 gives 50 again. Pixels beyond the track count as its nearer end, which
// matters because a captured mouse can leave the window.
int posAt(const Geometry& g, const Trackbar* t, int along) {
    int span = g.trackEnd - g.trackStart;
    if (span <= 0 || t->max <= t->min) return t->min;
    int at = std::clamp(along - g.trackStart, 0, span);
    return t->min + MulDiv(at, t->max - t->min, span);
}

// A rectangle given along/across the bar, in client coordinates.
RECT oriented(bool v, int alongFrom, int alongTo, int acrossFrom, int acrossTo) {
    return v ? RECT{acrossFrom, alongFrom, acrossTo, alongTo} : RECT{alongFrom, acrossFrom, alongTo, acrossTo};
}

// Paint, hit testing and TBM_GETTHUMBRECT share this rectangle, so what is drawn is also what can
// be grabbed.
RECT thumbRect(HWND hwnd, const Trackbar* t) {
    Geometry g = geometry(hwnd, t);
    int at = pixelOf(g, t, t->pos) - g.thumbWidth / 2;
    return oriented(vertical(hwnd), at, at + g.thumbWidth, g.thumbTop, g.thumbTop + g.thumbLength);
}

// Runs from margin to margin and is therefore longer than the track: 8 to 192 where the track is
// 13 to 186. It is 6 pixels thick and centred on the thumb.
RECT channelRect(HWND hwnd, const Trackbar* t) {
    Geometry g = geometry(hwnd, t);
    int middle = g.thumbTop + g.thumbLength / 2;
    return oriented(vertical(hwnd), kMargin, std::max(kMargin, g.length - kMargin), middle - 3, middle + 3);
}

// How many automatic ticks lie between the ends.
long long autoTicks(HWND hwnd, const Trackbar* t) {
    // A range narrower than 2 has no position strictly between its ends, and a zero frequency
    // would divide by zero below.
    if (!(styleOf(hwnd) & TBS_AUTOTICKS) || t->freq <= 0 || t->max - t->min < 2) return 0;
    // The -1 leaves out a tick that would fall on the maximum: 0 to 100 with a frequency of 10
    // gives 99 / 10 = 9 ticks, 10 to 90.
    return (static_cast<long long>(t->max) - t->min - 1) / t->freq;
}

// The grid starts at the minimum, not at zero: with a minimum of 5 and a frequency of 10 it holds
// 15, 25 and so on. tickCount uses this to avoid counting a set tick twice.
bool onAutoGrid(HWND hwnd, const Trackbar* t, int p) {
    return autoTicks(hwnd, t) > 0 && (static_cast<long long>(p) - t->min) % t->freq == 0;
}

// Tick positions between the ends: the set ones and, with TBS_AUTOTICKS, every freq-th. A huge range
// with a small frequency lists only its set ticks (TBM_GETNUMTICS still counts them all).
std::vector<int> innerTics(HWND hwnd, const Trackbar* t) {
    std::vector<int> out;
    for (int p : t->tics)
        if (p > t->min && p < t->max) out.push_back(p);
    // autoTicks is also 0 when automatic ticks are off, which passes this test, so the loop
    // condition checks it again. The 64-bit counter lets p step past a maximum near the top of int
    // without overflowing.
    if (autoTicks(hwnd, t) <= kMaxListedTicks)
        for (long long p = static_cast<long long>(t->min) + t->freq; autoTicks(hwnd, t) && p < t->max; p += t->freq)
            out.push_back(static_cast<int>(p));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Counts without building the automatic ticks, so a huge range stays cheap. With 0 to 100 and a
// frequency of 10 the result is 9 + 2 ends = 11; a set tick at 25 makes it 12, while one at 30 is
// already on the grid and adds nothing.
LRESULT tickCount(HWND hwnd, const Trackbar* t) {
    if (styleOf(hwnd) & TBS_NOTICKS) return 0;
    std::vector<int> set;
    for (int p : t->tics)
        if (p > t->min && p < t->max && !onAutoGrid(hwnd, t, p)) set.push_back(p);
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return static_cast<LRESULT>(set.size()) + static_cast<LRESULT>(autoTicks(hwnd, t)) + 2;
}

// The background need not be erased first, because paint fills the whole client area itself.
void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The message is sent, not posted, so the parent's handler runs before this returns; callers store
// the new position first so that TBM_GETPOS already answers with it. Only the two thumb codes
// carry the position, cut to 16 bits: 70000 arrives as 4464. For other codes pos is ignored.
void report(HWND hwnd, UINT code, int pos) {
    HWND parent = NotifyTarget(hwnd);
    if (!parent) return;
    WORD high = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), high),
                 reinterpret_cast<LPARAM>(hwnd));
}

// Callers may pass a target beyond the range, such as pos minus a page, and rely on the clamp
// here. It does not tell the parent; user input calls report separately.
void setPos(HWND hwnd, Trackbar* t, int pos) {
    pos = std::clamp(pos, t->min, std::max(t->min, t->max));
    if (pos == t->pos) return;
    t->pos = pos;
    redraw(hwnd);
}

// Restores the rules of Trackbar after min or max was written. An inverted range of 10 to 5
// becomes 10 to 10. Until a page size is set it is recomputed here: 20 for 0 to 100, and at least
// 1 so that paging still moves in a range of 0 to 3.
void rangeChanged(HWND hwnd, Trackbar* t, bool repaint) {
    if (t->max < t->min) t->max = t->min;
    if (!t->pageSet) t->page = std::max(1, (t->max - t->min) / 5);
    t->pos = std::clamp(t->pos, t->min, t->max);
    if (repaint) redraw(hwnd);
}

// Moves the buddies beside the bar: left/top and right/bottom, centred across it.
void placeBuddies(HWND hwnd, Trackbar* t) {
    HWND parent = GetParent(hwnd);
    RECT me;
    GetWindowRect(hwnd, &me);
    // GetWindowRect answers in screen coordinates, whereas SetWindowPos places a child relative to
    // its parent, so the bar's rectangle is converted first. This takes the buddies to be children
    // of the same parent.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&me), 2);
    bool v = vertical(hwnd);
    for (HWND b : {t->buddyLeft, t->buddyRight}) {
        // The control does not own its buddies, and one may have been destroyed since it was set.
        if (!b || !IsWindow(b)) continue;
        RECT r;
        GetWindowRect(b, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        int x, y;
        bool first = b == t->buddyLeft;
        if (v) {
            x = (me.left + me.right - w) / 2;
            y = first ? me.top - h : me.bottom;
        } else {
            x = first ? me.left - w : me.right;
            y = (me.top + me.bottom - h) / 2;
        }
        SetWindowPos(b, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void paint(HWND hwnd, HDC dc) {
    Trackbar* t = ControlData<Trackbar>(hwnd);
    DWORD style = styleOf(hwnd);
    bool v = (style & TBS_VERT) != 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, ControlColor(hwnd, dc, WM_CTLCOLORSTATIC));
    Geometry g = geometry(hwnd, t);

    RECT channel = channelRect(hwnd, t);
    RECT inside = channel;
    // BF_ADJUST shrinks inside to the area within the edge, so the fills below leave the border
    // intact.
    DrawEdge(dc, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &inside, GetSysColorBrush(COLOR_WINDOW));
    if ((style & TBS_ENABLESELRANGE) && t->selEnd > t->selStart) {
        int a = pixelOf(g, t, std::max(t->selStart, t->min)), b = pixelOf(g, t, std::min(t->selEnd, t->max));
        RECT sel = v ? RECT{inside.left, a, inside.right, b} : RECT{a, inside.top, b, inside.bottom};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
    }

    if (g.ticksBefore || g.ticksAfter) {
        // Ticks closer than two pixels would only blur into a bar: then just the set ones.
        bool dense = autoTicks(hwnd, t) * 2 > g.trackEnd - g.trackStart;
        // With a track of 173 pixels, 99 automatic ticks are dense (198 > 173) and are left out,
        // whereas 9 are listed.
        std::vector<int> ticks = dense ? std::vector<int>() : innerTics(hwnd, t);
        if (dense)
            for (int p : t->tics)
                if (p > t->min && p < t->max) ticks.push_back(p);
        ticks.insert(ticks.begin(), t->min);
        // An empty range has both ends on the same pixel, so the tick is drawn once.
        if (t->max != t->min) ticks.push_back(t->max);
        HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
        for (int p : ticks) {
            int at = pixelOf(g, t, p);
            bool end = p == t->min || p == t->max;
            // An end tick of 4 plus the gap of 2 to the thumb uses up kTickSpace exactly; a longer
            // tick would outgrow the strip that geometry reserves.
            int len = end ? 4 : 3;
            if (g.ticksBefore) {
                int to = g.thumbTop - 2;
                RECT r = oriented(v, at, at + 1, to - len, to);
                FillRect(dc, &r, ink);
            }
            if (g.ticksAfter) {
                int from = g.thumbTop + g.thumbLength + 2;
                RECT r = oriented(v, at, at + 1, from, from + len);
                FillRect(dc, &r, ink);
            }
        }
    }

    if (!(style & TBS_NOTHUMB)) {
        RECT thumb = thumbRect(hwnd, t);
        if (IsWindowEnabled(hwnd)) {
            DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
            if (t->drag == Trackbar::kThumb) {
                RECT face = thumb;
                InflateRect(&face, -2, -2);
                FillRect(dc, &face, GetSysColorBrush(COLOR_3DLIGHT));
            }
        } else {
            FrameRect(dc, &thumb, GetSysColorBrush(COLOR_BTNSHADOW));
        }
    }
    if (t->focus) {
        RECT f = rc;
        DrawFocusRect(dc, &f);
    }
}

// One paging step, run at the press and then by the timer. The direction stays as the press chose
// it, and the last step may carry the thumb past the mouse: from 50 with a page of 20 and a press
// at pixel 150, it goes to 70 (pixel 134) and then 90 (pixel 169), where it stops. At an end of
// the range it still reports, though the position no longer changes.
void pageOnce(HWND hwnd, Trackbar* t) {
    Geometry g = geometry(hwnd, t);
    int thumbAt = pixelOf(g, t, t->pos);
    // Paging stops once the thumb reaches the mouse.
    if (t->pageCode == TB_PAGEUP ? t->lastAlong >= thumbAt - g.thumbWidth / 2 : t->lastAlong < thumbAt + g.thumbWidth / 2)
        return;
    setPos(hwnd, t, t->pos + (t->pageCode == TB_PAGEUP ? -t->page : t->page));
    report(hwnd, t->pageCode, t->pos);
}

// Ends either kind of drag, whether the button was released or the capture was lost. The state is
// cleared before any message goes out, so a nested call returns at once and the parent gets the
// closing messages once. After a thumb drag the order is TB_THUMBPOSITION, TB_ENDTRACK,
// NM_RELEASEDCAPTURE; paging omits the first.
void endDrag(HWND hwnd, Trackbar* t) {
    if (t->drag == Trackbar::kNone) return;
    bool thumb = t->drag == Trackbar::kThumb;
    t->drag = Trackbar::kNone;
    KillTimer(hwnd, kRepeatTimer);
    redraw(hwnd);
    if (thumb) report(hwnd, TB_THUMBPOSITION, t->pos);
    report(hwnd, TB_ENDTRACK, 0);
    NMHDR nm = {};
    SendNotify(NotifyTarget(hwnd), hwnd, NM_RELEASEDCAPTURE, &nm);
}

LRESULT CALLBACK trackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<Trackbar>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Trackbar* t = ControlData<Trackbar>(hwnd);
    if (!t) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    // The buddies are separate windows, so they have to be moved along whenever the bar moves or
    // changes size.
    case WM_SIZE:
    case WM_MOVE:
        placeBuddies(hwnd, t);
        redraw(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        t->focus = message == WM_SETFOCUS;
        redraw(hwnd);
        return 0;
    case WM_ENABLE: redraw(hwnd); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as this message;
    // without the case it would neither page nor grab the thumb.
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool v = vertical(hwnd);
        int along = v ? pt.y : pt.x;
        RECT thumb = thumbRect(hwnd, t);
        SetCapture(hwnd);
        if (!(styleOf(hwnd) & TBS_NOTHUMB) && PtInRect(&thumb, pt)) {
            t->drag = Trackbar::kThumb;
            // Remembers the distance from the thumb's centre so that it does not jump to the
            // mouse. A press at 103 on a thumb centred at 100 stores 3; moving to 120 then looks
            // up pixel 117, which is position 60 on the 13 to 186 track.
            t->grab = along - (v ? (thumb.top + thumb.bottom) / 2 : (thumb.left + thumb.right) / 2);
            redraw(hwnd);
            return 0;
        }
        Geometry g = geometry(hwnd, t);
        t->drag = Trackbar::kPage;
        t->pageCode = along < pixelOf(g, t, t->pos) ? TB_PAGEUP : TB_PAGEDOWN;
        t->lastAlong = along;
        pageOnce(hwnd, t);
        // The first step has already happened; holding the button repeats it after 400 ms and then
        // every 100 ms.
        SetTimer(hwnd, kRepeatTimer, 400, nullptr);
        return 0;
    }
    case WM_TIMER:
        // A timer message already on its way can still arrive after KillTimer, so the drag state
        // is checked too. The timer keeps running after the thumb has reached the mouse, so moving
        // the mouse further on resumes the paging.
        if (wParam == kRepeatTimer && t->drag == Trackbar::kPage) {
            pageOnce(hwnd, t);
            SetTimer(hwnd, kRepeatTimer, 100, nullptr);
        }
        return 0;
    case WM_MOUSEMOVE: {
        if (t->drag == Trackbar::kNone) return 0;
        // These macros keep the sign, which is needed because a captured mouse can lie left of or
        // above the client area.
        int along = vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        if (t->drag == Trackbar::kPage) {
            t->lastAlong = along;
            return 0;
        }
        int pos = posAt(geometry(hwnd, t), t, along - t->grab);
        // Many pixels can map to one position; the parent hears only of actual changes.
        if (pos != t->pos) {
            setPos(hwnd, t, pos);
            report(hwnd, TB_THUMBTRACK, t->pos);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (t->drag == Trackbar::kNone) return 0;
        // ReleaseCapture sends WM_CAPTURECHANGED before it returns, and that already runs endDrag.
        // The call below then finds no drag and returns; it does the work only if the capture was
        // not held here.
        if (GetCapture() == hwnd) ReleaseCapture();
        endDrag(hwnd, t);
        return 0;
    case WM_CAPTURECHANGED: endDrag(hwnd, t); return 0;
    case WM_KEYDOWN: {
        // Affects only the Up and Down keys of a horizontal bar: Down then lowers the position and
        // Up raises it. Left and Right keep their meaning.
        bool downIsLeft = !vertical(hwnd) && (styleOf(hwnd) & TBS_DOWNISLEFT);
        UINT code;
        int to;
        switch (wParam) {
        case VK_LEFT: code = TB_LINEUP; break;
        case VK_RIGHT: code = TB_LINEDOWN; break;
        case VK_UP: code = downIsLeft ? TB_LINEDOWN : TB_LINEUP; break;
        case VK_DOWN: code = downIsLeft ? TB_LINEUP : TB_LINEDOWN; break;
        case VK_PRIOR: code = TB_PAGEUP; break;
        case VK_NEXT: code = TB_PAGEDOWN; break;
        case VK_HOME: code = TB_TOP; break;
        case VK_END: code = TB_BOTTOM; break;
        default: return 0;
        }
        // The target follows from the code rather than the key, so the movement and the code
        // reported to the parent cannot disagree.
        switch (code) {
        case TB_LINEUP: to = t->pos - t->line; break;
        case TB_LINEDOWN: to = t->pos + t->line; break;
        case TB_PAGEUP: to = t->pos - t->page; break;
        case TB_PAGEDOWN: to = t->pos + t->page; break;
        case TB_TOP: to = t->min; break;
        default: to = t->max; break;
        }
        setPos(hwnd, t, to);
        report(hwnd, code, t->pos);
        return 0;
    }
    // Key repeat sends many key-down messages but one key-up, so the parent gets a single
    // TB_ENDTRACK after the whole run.
    case WM_KEYUP:
        switch (wParam) {
        case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
        case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END: report(hwnd, TB_ENDTRACK, 0); break;
        default: break;
        }
        return 0;
    case WM_MOUSEWHEEL: {
        // Rolling the wheel away from the user lowers the position: a delta of 240 is 2 notches
        // and takes 50 to 48 with a line of 1, reported once. A delta of 60 divides to 0 and does
        // nothing.
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (!notches) return 0;
        setPos(hwnd, t, t->pos - notches * t->line);
        report(hwnd, notches > 0 ? TB_LINEUP : TB_LINEDOWN, t->pos);
        report(hwnd, TB_ENDTRACK, 0);
        return 0;
    }
    case TBM_GETPOS: return t->pos;
    case TBM_GETRANGEMIN: return t->min;
    case TBM_GETRANGEMAX: return t->max;
    case TBM_SETPOS:
        setPos(hwnd, t, static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGE:
        // Both ends are signed 16-bit halves, so 0xFFF6 means -10. Wider ranges need
        // TBM_SETRANGEMIN and TBM_SETRANGEMAX.
        t->min = static_cast<short>(LOWORD(lParam));
        t->max = static_cast<short>(HIWORD(lParam));
        rangeChanged(hwnd, t, wParam != 0);
        return 0;
    case TBM_SETRANGEMIN:
        t->min = static_cast<int>(lParam);
        if (t->max < t->min) t->max = t->min;
        rangeChanged(hwnd, t, wParam != 0);
        return 0;
    case TBM_SETRANGEMAX:
        t->max = static_cast<int>(lParam);
        // The end being set wins: a maximum of 20 on a range of 50 to 100 gives 20 to 20. This has
        // to come before rangeChanged, which would raise the maximum back to 50.
        if (t->min > t->max) t->min = t->max;
        rangeChanged(hwnd, t, wParam != 0);
        return 0;
    case TBM_SETTIC: {
        int p = static_cast<int>(lParam);
        if (p < t->min || p > t->max) return FALSE;
        if (std::find(t->tics.begin(), t->tics.end(), p) == t->tics.end()) t->tics.push_back(p);
        redraw(hwnd);
        return TRUE;
    }
    // Index 0 is the first tick after the minimum. The two ends are not in this list, although
    // TBM_GETNUMTICS counts them.
    case TBM_GETTIC: {
        std::vector<int> tics = innerTics(hwnd, t);
        return wParam < tics.size() ? tics[wParam] : -1;
    }
    case TBM_GETTICPOS: {
        std::vector<int> tics = innerTics(hwnd, t);
        return wParam < tics.size() ? pixelOf(geometry(hwnd, t), t, tics[wParam]) : -1;
    }
    case TBM_GETNUMTICS:
        return tickCount(hwnd, t);
    case TBM_GETPTICS: {
        std::vector<int> tics = innerTics(hwnd, t);
        t->ticCache.assign(tics.begin(), tics.end());
        return t->ticCache.empty() ? 0 : reinterpret_cast<LRESULT>(t->ticCache.data());
    }
    case TBM_CLEARTICS:
        t->tics.clear();
        if (wParam) redraw(hwnd);
        return 0;
    case TBM_SETTICFREQ:
        // At least 1, because the frequency serves as a divisor in autoTicks and as the step in
        // innerTics.
        t->freq = std::max(1, static_cast<int>(wParam));
        redraw(hwnd);
        return 0;
    case TBM_SETSEL:
        t->selStart = static_cast<short>(LOWORD(lParam));
        t->selEnd = static_cast<short>(HIWORD(lParam));
        if (wParam) redraw(hwnd);
        return 0;
    case TBM_SETSELSTART:
        t->selStart = static_cast<int>(lParam);
        if (wParam) redraw(hwnd);
        return 0;
    case TBM_SETSELEND:
        t->selEnd = static_cast<int>(lParam);
        if (wParam) redraw(hwnd);
        return 0;
    case TBM_GETSELSTART: return t->selStart;
    case TBM_GETSELEND: return t->selEnd;
    case TBM_CLEARSEL:
        t->selStart = t->selEnd = 0;
        if (wParam) redraw(hwnd);
        return 0;
    case TBM_SETPAGESIZE: {
        int old = t->page;
        t->page = static_cast<int>(lParam);
        // From now on rangeChanged leaves the page size alone.
        t->pageSet = true;
        return old;
    }
    case TBM_GETPAGESIZE: return t->page;
    case TBM_SETLINESIZE: {
        int old = t->line;
        t->line = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETLINESIZE: return t->line;
    case TBM_GETTHUMBRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = thumbRect(hwnd, t);
        return 0;
    case TBM_GETCHANNELRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = channelRect(hwnd, t);
        return 0;
    case TBM_SETTHUMBLENGTH:
        t->thumbLength = std::max(4, static_cast<int>(wParam));
        redraw(hwnd);
        return 0;
    // Answers the length in use, which may be shorter than the one set when the bar is narrow.
    case TBM_GETTHUMBLENGTH: return geometry(hwnd, t).thumbLength;
    case TBM_SETTOOLTIPS: t->tooltips = reinterpret_cast<HWND>(wParam); return 0;
    case TBM_GETTOOLTIPS: return reinterpret_cast<LRESULT>(t->tooltips);
    case TBM_SETTIPSIDE: {
        int old = t->tipSide;
        t->tipSide = static_cast<int>(wParam);
        return old;
    }
    case TBM_SETBUDDY: {
        // A nonzero wParam selects the left or top buddy, zero the right or bottom one. A null
        // lParam empties the slot; the former buddy is returned and stays where it is.
        HWND& slot = wParam ? t->buddyLeft : t->buddyRight;
        HWND old = slot;
        slot = reinterpret_cast<HWND>(lParam);
        placeBuddies(hwnd, t);
        return reinterpret_cast<LRESULT>(old);
    }
    case TBM_GETBUDDY: return reinterpret_cast<LRESULT>(wParam ? t->buddyLeft : t->buddyRight);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTrackbarClass() {
    RegisterControlClass(TRACKBAR_CLASSW, trackbarProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                         LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
