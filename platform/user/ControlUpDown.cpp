// "msctls_updown32": a pair of arrows that step a position through a range, optionally showing it in
// a buddy window's text. Each step is first offered to the parent as UDN_DELTAPOS (a non-zero
// answer refuses it), then reported as WM_VSCROLL (WM_HSCROLL for UDS_HORZ) with SB_THUMBPOSITION.
// Holding an arrow repeats, faster as the accelerators say.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/win/Time.h"

namespace talvo::user {

namespace {

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeat = 400;  // ms before the first repeat
constexpr UINT kRepeat = 100;        // ms between repeats
constexpr int kDefaultWidth = 16;
constexpr WPARAM kMaxAccels = 256;  // more is a bad count, not a table

struct UpDown {
    int min = 100, max = 0;  // the documented default: the up arrow counts down
    int pos = 0;
    int base = 10;
    HWND buddy = nullptr;
    std::vector<UDACCEL> accel = {{0, 1}, {2, 5}, {5, 20}};
    enum { kNone, kUp, kDown } pressed = kNone;
    bool over = false;
    ULONGLONG pressedAt = 0;
    bool keyDown = false;
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool horizontal(HWND hwnd) { return (styleOf(hwnd) & UDS_HORZ) != 0; }

std::u16string windowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    n = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, n)));
    return s;
}

std::u16string format(int value, int base, bool thousands) {
    if (base == 16) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        auto v = static_cast<uint32_t>(value);
        std::u16string hex;
        do {
            hex.insert(hex.begin(), digits[v & 15]);
            v >>= 4;
        } while (v);
        while (hex.size() < 4) hex.insert(hex.begin(), u'0');
        return u"0x" + hex;
    }
    long long v = value;
    bool negative = v < 0;
    if (negative) v = -v;
    std::u16string out;
    int digits = 0;
    do {
        if (thousands && digits && digits % 3 == 0) out.insert(out.begin(), u',');
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
        ++digits;
    } while (v);
    if (negative) out.insert(out.begin(), u'-');
    return out;
}

// The buddy's number; false when its text is not one.
bool parse(const std::u16string& text, int base, int* out) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == u' ') ++i;
    bool negative = false;
    if (base == 10 && i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (base == 16 && i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
    long long v = 0;
    bool any = false;
    for (; i < n; ++i) {
        char16_t c = text[i];
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else if (base == 10 && c == u',') continue;
        else if (c == u' ') break;
        else return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFLL) return false;
        any = true;
    }
    for (; i < n; ++i)
        if (text[i] != u' ') return false;
    if (!any) return false;
    if (base == 16) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    else if (v > 0x7FFFFFFFLL + (negative ? 1 : 0)) return false;
    *out = static_cast<int>(negative ? -v : v);
    return true;
}

int low(const UpDown* u) { return std::min(u->min, u->max); }
int high(const UpDown* u) { return std::max(u->min, u->max); }

bool buddyInt(HWND hwnd, const UpDown* u) {
    return u->buddy && IsWindow(u->buddy) && (styleOf(hwnd) & UDS_SETBUDDYINT);
}

void showInBuddy(HWND hwnd, UpDown* u) {
    if (!buddyInt(hwnd, u)) return;
    SetWindowTextW(u->buddy, format(u->pos, u->base, !(styleOf(hwnd) & UDS_NOTHOUSANDS)).c_str());
}

// Takes the position from the buddy's text; false when that text is no number in the range.
bool readBuddy(HWND hwnd, UpDown* u) {
    if (!buddyInt(hwnd, u)) return true;
    int v;
    if (!parse(windowText(u->buddy), u->base, &v) || v < low(u) || v > high(u)) return false;
    u->pos = v;
    return true;
}

void report(HWND hwnd, UINT code, int pos) {
    if (HWND parent = NotifyTarget(hwnd))
        SendMessageW(parent, horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(hwnd));
}

void step(HWND hwnd, UpDown* u, bool up, int increment) {
    readBuddy(hwnd, u);
    int delta = (u->max >= u->min ? 1 : -1) * (up ? increment : -increment);
    NMUPDOWN nm = {};
    nm.iPos = u->pos;
    nm.iDelta = delta;
    if (SendNotify(NotifyTarget(hwnd), hwnd, UDN_DELTAPOS, &nm.hdr) || !StillThere(hwnd, u)) return;
    long long next = static_cast<long long>(u->pos) + nm.iDelta;
    if (next > high(u)) next = (styleOf(hwnd) & UDS_WRAP) ? low(u) : high(u);
    if (next < low(u)) next = (styleOf(hwnd) & UDS_WRAP) ? high(u) : low(u);
    if (static_cast<int>(next) == u->pos) return;
    u->pos = static_cast<int>(next);
    int now = u->pos;  // the buddy's EN_CHANGE may already end the control
    showInBuddy(hwnd, u);
    report(hwnd, SB_THUMBPOSITION, now);
}

// The increment for how long an arrow has been held.
int incrementNow(const UpDown* u) {
    ULONGLONG seconds = (GetTickCount64() - u->pressedAt) / 1000;
    int inc = 1;
    for (const UDACCEL& a : u->accel)
        if (a.nSec <= seconds) inc = static_cast<int>(a.nInc);
    return inc;
}

// Which arrow a client point is on: up is the top half, or the right one across.
bool upAt(HWND hwnd, POINT pt) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return horizontal(hwnd) ? pt.x >= rc.right / 2 : pt.y < rc.bottom / 2;
}

LRESULT CALLBACK buddyKeys(HWND buddy, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    HWND updown = reinterpret_cast<HWND>(ref);
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && (wParam == VK_UP || wParam == VK_DOWN) && IsWindow(updown)) {
        SendMessageW(updown, message, wParam, lParam);
        return 0;
    }
    if (message == WM_GETDLGCODE) return DefSubclassProc(buddy, message, wParam, lParam) | DLGC_WANTARROWS;
    return DefSubclassProc(buddy, message, wParam, lParam);
}

void detach(HWND hwnd, UpDown* u) {
    if (u->buddy && IsWindow(u->buddy)) RemoveWindowSubclass(u->buddy, buddyKeys, reinterpret_cast<UINT_PTR>(hwnd));
    u->buddy = nullptr;
}

void attach(HWND hwnd, UpDown* u, HWND buddy) {
    detach(hwnd, u);
    if (!buddy || !IsWindow(buddy)) return;
    u->buddy = buddy;
    DWORD style = styleOf(hwnd);
    if (style & UDS_ARROWKEYS)
        SetWindowSubclass(buddy, buddyKeys, reinterpret_cast<UINT_PTR>(hwnd), reinterpret_cast<DWORD_PTR>(hwnd));
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        // Beside the buddy, as high as it, which gives up the width.
        HWND parent = GetParent(hwnd);
        RECT b, me;
        GetWindowRect(buddy, &b);
        GetWindowRect(hwnd, &me);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
        int w = me.right - me.left > 0 ? me.right - me.left : kDefaultWidth;
        int bw = std::max(0, b.right - b.left - w);
        int x = (style & UDS_ALIGNRIGHT) ? b.left + bw : b.left;
        int bx = (style & UDS_ALIGNRIGHT) ? b.left : b.left + w;
        SetWindowPos(buddy, nullptr, bx, b.top, bw, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd, nullptr, x, b.top, w, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    showInBuddy(hwnd, u);
}

void release(HWND hwnd, UpDown* u) {
    if (u->pressed == UpDown::kNone) return;
    u->pressed = UpDown::kNone;
    KillTimer(hwnd, kRepeatTimer);
    if (GetCapture() == hwnd) ReleaseCapture();
    InvalidateRect(hwnd, nullptr, FALSE);
    report(hwnd, SB_ENDSCROLL, u->pos);
    NMHDR nm = {};
    SendNotify(NotifyTarget(hwnd), hwnd, NM_RELEASEDCAPTURE, &nm);
}

void paint(HWND hwnd, HDC dc) {
    UpDown* u = ControlData<UpDown>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool h = horizontal(hwnd);
    RECT upRect = rc, downRect = rc;
    if (h) {
        downRect.right = rc.right / 2;
        upRect.left = downRect.right;
    } else {
        upRect.bottom = rc.bottom / 2;
        downRect.top = upRect.bottom;
    }
    UINT inactive = IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE;
    UINT upState = (u->pressed == UpDown::kUp && u->over) ? DFCS_PUSHED : 0;
    UINT downState = (u->pressed == UpDown::kDown && u->over) ? DFCS_PUSHED : 0;
    DrawFrameControl(dc, &upRect, DFC_SCROLL, (h ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP) | upState | inactive);
    DrawFrameControl(dc, &downRect, DFC_SCROLL, (h ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN) | downState | inactive);
}

LRESULT CALLBACK upDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<UpDown>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    UpDown* u = ControlData<UpDown>(hwnd);
    if (!u) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        if (styleOf(hwnd) & UDS_AUTOBUDDY) attach(hwnd, u, GetWindow(hwnd, GW_HWNDPREV));
        return 0;
    case WM_DESTROY: detach(hwnd, u); return 0;
    case WM_ENABLE:
        if (!wParam) release(hwnd, u);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (u->pressed != UpDown::kNone) return 0;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool up = upAt(hwnd, pt);
        if (u->buddy && IsWindow(u->buddy) && GetFocus() != u->buddy) SetFocus(u->buddy);
        SetCapture(hwnd);
        u->pressed = up ? UpDown::kUp : UpDown::kDown;
        u->over = true;
        u->pressedAt = GetTickCount64();
        InvalidateRect(hwnd, nullptr, FALSE);
        step(hwnd, u, up, u->accel.empty() ? 1 : static_cast<int>(u->accel[0].nInc));
        SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (u->pressed == UpDown::kNone) return 0;
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc;
        GetClientRect(hwnd, &rc);
        bool over = PtInRect(&rc, pt) && upAt(hwnd, pt) == (u->pressed == UpDown::kUp);
        if (over != u->over) {
            u->over = over;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == kRepeatTimer && u->pressed != UpDown::kNone) {
            if (u->over) step(hwnd, u, u->pressed == UpDown::kUp, incrementNow(u));
            SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
        }
        return 0;
    case WM_LBUTTONUP: release(hwnd, u); return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd) release(hwnd, u);
        return 0;
    case WM_KEYDOWN:
        if ((styleOf(hwnd) & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN)) {
            if (!u->keyDown) u->pressedAt = GetTickCount64();
            u->keyDown = true;
            step(hwnd, u, wParam == VK_UP, incrementNow(u));
        }
        return 0;
    case WM_KEYUP:
        if ((styleOf(hwnd) & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN) && u->keyDown) {
            u->keyDown = false;
            report(hwnd, SB_ENDSCROLL, u->pos);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case UDM_SETRANGE:
        u->max = static_cast<short>(LOWORD(lParam));
        u->min = static_cast<short>(HIWORD(lParam));
        u->pos = std::clamp(u->pos, low(u), high(u));
        return 0;
    case UDM_GETRANGE: return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(u->max), static_cast<WORD>(u->min)));
    case UDM_SETRANGE32:
        u->min = static_cast<int>(wParam);
        u->max = static_cast<int>(lParam);
        u->pos = std::clamp(u->pos, low(u), high(u));
        return 0;
    case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<INT*>(wParam) = u->min;
        if (lParam) *reinterpret_cast<INT*>(lParam) = u->max;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = u->pos;
        int v = message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
        u->pos = std::clamp(v, low(u), high(u));
        showInBuddy(hwnd, u);
        return message == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
    }
    case UDM_GETPOS: {
        bool ok = readBuddy(hwnd, u);
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(u->pos), ok ? 0 : 1));
    }
    case UDM_GETPOS32: {
        bool ok = readBuddy(hwnd, u);
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return u->pos;
    }
    case UDM_SETBUDDY: {
        HWND old = u->buddy;
        attach(hwnd, u, reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u->buddy);
    case UDM_SETBASE: {
        if (wParam != 10 && wParam != 16) return 0;
        int old = u->base;
        u->base = static_cast<int>(wParam);
        showInBuddy(hwnd, u);
        return old;
    }
    case UDM_GETBASE: return u->base;
    case UDM_SETACCEL: {
        auto* a = reinterpret_cast<const UDACCEL*>(lParam);
        if (!a || !wParam || wParam > kMaxAccels) return FALSE;
        u->accel.assign(a, a + wParam);
        std::stable_sort(u->accel.begin(), u->accel.end(), [](const UDACCEL& x, const UDACCEL& y) { return x.nSec < y.nSec; });
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* a = reinterpret_cast<UDACCEL*>(lParam);
        if (a) std::copy_n(u->accel.begin(), std::min<size_t>(wParam, u->accel.size()), a);
        return static_cast<LRESULT>(u->accel.size());
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterUpDownClass() {
    RegisterControlClass(UPDOWN_CLASSW, upDownProc, CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user

HWND CreateUpDownControl(DWORD style, int x, int y, int cx, int cy, HWND parent, int id, HINSTANCE instance,
                         HWND buddy, int upper, int lower, int pos) {
    HWND hwnd = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, style, x, y, cx, cy, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
    if (!hwnd) return nullptr;
    SendMessageW(hwnd, UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    SendMessageW(hwnd, UDM_SETPOS32, 0, pos);
    if (buddy) SendMessageW(hwnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    return hwnd;
}
