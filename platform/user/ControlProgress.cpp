// "msctls_progress32": a bar that fills from the low end of its range to its position, in blocks
// or smoothly (PBS_SMOOTH), across or up (PBS_VERTICAL).
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

// State of one bar. Nothing here keeps pos inside low..high; setPos does that, so changes to pos
// go through it.
struct Progress {
    int low = 0, high = 100;
    int pos = 0;
    int step = 10;
    // CLR_DEFAULT is resolved to a system colour at paint time, so a changed colour scheme shows
    // at the next paint.
    COLORREF bar = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};

// Both ends packed as the 16-bit messages return them.
LRESULT packRange(int low, int high) {
    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high)));
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

int setPos(HWND hwnd, Progress* p, int pos) {
    int old = p->pos;
    // The inner max keeps the upper bound from falling below low, because std::clamp is undefined
    // for an inverted pair. With 0..100, a request for 130 gives 100.
    p->pos = std::clamp(pos, p->low, std::max(p->low, p->high));
    if (p->pos != old) redraw(hwnd);
    return old;
}

LRESULT setRange(HWND hwnd, Progress* p, int low, int high) {
    LRESULT old = packRange(p->low, p->high);
    p->low = low;
    p->high = high;
    // Setting the same position again pulls it into the new range. The redraw below is still
    // needed, since an unchanged position fills a different share of the bar.
    setPos(hwnd, p, p->pos);
    redraw(hwnd);
    return old;
}

void paint(HWND hwnd, HDC dc) {
    Progress* p = ControlData<Progress>(hwnd);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    bool vertical = (style & PBS_VERTICAL) != 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH back = p->back == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(p->back);
    FillRect(dc, &rc, back);
    // The system brush is shared and must not be deleted; the one made from a custom colour
    // belongs to this function.
    if (p->back != CLR_DEFAULT) DeleteObject(back);
    RECT inner = rc;
    InflateRect(&inner, -1, -1);
    int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    int span = p->high - p->low;
    // MulDiv rounds to nearest and uses a 64-bit product: 198 pixels at 25 of 0..100 is 49.5, so
    // 50. An empty or inverted range draws no fill.
    int filled = span > 0 ? MulDiv(length, p->pos - p->low, span) : 0;
    filled = std::clamp(filled, 0, std::max(0, length));
    HBRUSH brush = CreateSolidBrush(p->bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : p->bar);
    // Takes distances from the low end, which is the bottom edge for a vertical bar, so the
    // callers need not care about direction.
    auto piece = [&](int from, int to) {
        RECT r = vertical ? RECT{inner.left, inner.bottom - to, inner.right, inner.bottom - from}
                          : RECT{inner.left + from, inner.top, inner.left + to, inner.bottom};
        FillRect(dc, &r, brush);
    };
    if (style & PBS_SMOOTH) {
        piece(0, filled);
    } else {
        // Blocks two thirds as long as the bar is thick, two pixels apart; the last one may be cut.
        int thick = vertical ? inner.right - inner.left : inner.bottom - inner.top;
        // A bar 18 thick gets blocks of 12 starting every 14 pixels; with 50 filled they are 0-12,
        // 14-26, 28-40 and a cut 42-50.
        int block = std::max(2, thick * 2 / 3);
        for (int at = 0; at < filled; at += block + 2) piece(at, std::min(at + block, filled));
    }
    DeleteObject(brush);
    RECT edge = rc;
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
}

LRESULT CALLBACK progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<Progress>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Progress* p = ControlData<Progress>(hwnd);
    if (!p) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCHITTEST: return HTCLIENT;
    case PBM_SETRANGE:
        // The packed ends are read as unsigned words, so this message covers 0..65535; negative
        // ends need PBM_SETRANGE32.
        return setRange(hwnd, p, static_cast<WORD>(LOWORD(lParam)), static_cast<WORD>(HIWORD(lParam)));
    case PBM_SETRANGE32: return setRange(hwnd, p, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE:
        if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
            r->iLow = p->low;
            r->iHigh = p->high;
        }
        return wParam ? p->low : p->high;
    case PBM_SETPOS: return setPos(hwnd, p, static_cast<int>(wParam));
    case PBM_DELTAPOS: return setPos(hwnd, p, p->pos + static_cast<int>(wParam));
    case PBM_GETPOS: return p->pos;
    case PBM_SETSTEP: {
        int old = p->step;
        p->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        int old = p->pos;
        int next = p->pos + p->step;
        int span = p->high - p->low;
        // Past an end the bar starts over from the other one, keeping what is left of the step.
        if (span > 0 && next > p->high) next = p->low + (next - p->low) % span;
        // With 0..100 and a step of -10, position 5 gives -5, then 100 - 105 % 100 = 95. Landing
        // exactly on an end does not wrap.
        if (span > 0 && next < p->low) next = p->high - (p->high - next) % span;
        setPos(hwnd, p, next);
        return old;
    }
    case PBM_SETBARCOLOR: {
        COLORREF old = p->bar;
        p->bar = static_cast<COLORREF>(lParam);
        redraw(hwnd);
        return old;
    }
    case PBM_SETBKCOLOR: {
        COLORREF old = p->back;
        p->back = static_cast<COLORREF>(lParam);
        redraw(hwnd);
        return old;
    }
    case PBM_GETBARCOLOR: return p->bar;
    case PBM_GETBKCOLOR: return p->back;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterProgressClass() {
    RegisterControlClass(PROGRESS_CLASSW, progressProc, CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
