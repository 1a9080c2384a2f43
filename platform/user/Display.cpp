// The headless display and scripted input.
#include "platform/user/Display.h"
#include "platform/user/DisplayServices.h"
#include "platform/user/DisplayX11.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/user/NotifyIcon.h"
#include "platform/win/Time.h"

using namespace talvo::user;

namespace {

// Windows live in memory only: the surfaces are what there is to see.
class HeadlessDisplay : public DisplayBackend {
public:
    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() const override { return {kGdiHeadlessScreenWidth, kGdiHeadlessScreenHeight}; }
    void WindowChanged(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void SurfaceDrawn(HWND, const RECT&) override {}
    // No screen to flash and no speaker.
    void Flash(HWND, DWORD, UINT, DWORD) override {}
    void Beep(UINT) override {}
    // Nobody is there to answer: the box's default and a dismissed menu.
    int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override {
        return HeadlessMessageBox(owner, text, caption, type);
    }
    UINT RunMenu(const MenuRequest& request) override { return HeadlessMenu(request, MenuChoice{}); }
    // The notification area is a recorder.
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        return HeadlessNotifyIcons().Apply(message, data) != FALSE;
    }
};

HeadlessDisplay& headless() {
    static HeadlessDisplay* h = new HeadlessDisplay;
    return *h;
}

}  // namespace


namespace {

std::unique_ptr<DisplayBackend>& backend() {
    // A real screen when there is one and the environment does not ask for none.
    static std::unique_ptr<DisplayBackend>* b = [] {
        auto* made = new std::unique_ptr<DisplayBackend>();
        const char* wanted = std::getenv("TALVO_DISPLAY");
        const char* x = std::getenv("DISPLAY");
        if (x && *x && !(wanted && std::strcmp(wanted, "headless") == 0)) *made = DisplayOpenX11(nullptr);
        GdiSetScreenSize(*made ? (*made)->ScreenSize() : headless().ScreenSize());
        return made;
    }();
    return *b;
}

struct Target {
    HWND hwnd = nullptr;
    LRESULT hit = HTNOWHERE;
    DWORD thread = 0;
    bool captured = false;
};

WPARAM mouseKeys() {
    Lock lock(S().lock);
    return MouseKeyFlags(S().asyncKeys);
}

POINT moveCursor(int x, int y) {
    Lock lock(S().lock);
    SIZE s = DisplayScreenSize();
    RECT bound = {0, 0, s.cx, s.cy};
    for (const DisplayMonitor& m : DisplayOtherMonitors()) UnionRect(&bound, &bound, &m.monitor);
    if (S().cursorClipped) bound = S().cursorClip;
    POINT pt = {std::clamp<LONG>(x, bound.left, std::max(bound.left, bound.right - 1)),
                std::clamp<LONG>(y, bound.top, std::max(bound.top, bound.bottom - 1))};
    S().cursor = pt;
    return pt;
}

// The capture window, or the window under the point that does not call itself transparent. A
// transparent top-level window (a tip) hands the point on to the window beneath it of its thread.
Target mouseTarget(POINT pt) {
    Target t;
    {
        Lock lock(S().lock);
        if (Window* c = Find(S().capture)) {
            t.hwnd = c->handle;
            t.thread = c->thread;
            t.hit = HTCLIENT;
            t.captured = true;
            return t;
        }
    }
    HWND h = WindowFromPoint(pt);
    while (h) {
        LRESULT hit = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
        if (hit != HTTRANSPARENT) {
            t.hwnd = h;
            t.hit = hit;
            t.thread = WindowThread(h);
            return t;
        }
        {
            Lock lock(S().lock);
            if (!Find(h)) return t;
        }
        h = WindowFromPointBeneath(pt, h);
    }
    return t;
}

bool disabled(HWND hwnd) { return !IsWindowEnabled(hwnd); }

BOOL post(const Target& t, UINT clientMessage, WPARAM wParamHigh, POINT pt, DWORD time) {
    MSG m = {};
    m.hwnd = t.hwnd;
    m.time = time;
    m.pt = pt;
    if (t.captured || t.hit == HTCLIENT) {
        POINT c = pt;
        ScreenToClient(t.hwnd, &c);
        m.message = clientMessage;
        m.wParam = mouseKeys() | (wParamHigh << 16);
        m.lParam = MAKELPARAM(c.x, c.y);
    } else {
        m.message = clientMessage - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        m.wParam = static_cast<WPARAM>(t.hit) | (wParamHigh << 16);
        m.lParam = MAKELPARAM(pt.x, pt.y);
    }
    return PostInput(t.thread, m) ? TRUE : FALSE;
}

UINT downMessage(MouseButton b) {
    switch (b) {
    case MouseButton::Right: return WM_RBUTTONDOWN;
    case MouseButton::Middle: return WM_MBUTTONDOWN;
    case MouseButton::XButton1:
    case MouseButton::XButton2: return WM_XBUTTONDOWN;
    default: return WM_LBUTTONDOWN;
    }
}

UINT buttonKey(MouseButton b) {
    switch (b) {
    case MouseButton::Right: return VK_RBUTTON;
    case MouseButton::Middle: return VK_MBUTTON;
    case MouseButton::XButton1: return VK_XBUTTON1;
    case MouseButton::XButton2: return VK_XBUTTON2;
    default: return VK_LBUTTON;
    }
}

// Which side button the high word of an X button message names; 0 for the others.
WPARAM xButtonWord(MouseButton b) {
    return b == MouseButton::XButton1 ? XBUTTON1 : b == MouseButton::XButton2 ? XBUTTON2 : 0;
}

// The focus window, else the active one (which then gets WM_SYSKEY* messages).
HWND keyTarget(bool* noFocus, DWORD* thread) {
    Lock lock(S().lock);
    Window* w = Find(S().focus);
    *noFocus = !w;
    if (!w) w = Find(S().active);
    *thread = w ? w->thread : 0;
    return w ? w->handle : nullptr;
}

BOOL key(UINT vk, bool isDown) {
    if (vk == 0 || vk > 0xFE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool wasDown, alt, ctrl;
    {
        Lock lock(S().lock);
        wasDown = (S().asyncKeys[vk] & 0x80) != 0;
    }
    SetAsyncKey(vk, isDown);
    {
        Lock lock(S().lock);
        alt = (S().asyncKeys[VK_MENU] & 0x80) != 0;
        ctrl = (S().asyncKeys[VK_CONTROL] & 0x80) != 0;
    }
    bool noFocus;
    DWORD thread;
    HWND target = keyTarget(&noFocus, &thread);
    if (!target) return TRUE;  // no window takes keys: they only change the key state
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    bool extended = false;
    switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END: case VK_PRIOR:
    case VK_NEXT: case VK_INSERT: case VK_DELETE: case VK_DIVIDE: case VK_APPS: case VK_LWIN: case VK_RWIN:
    case VK_RCONTROL: case VK_RMENU: case VK_NUMLOCK: extended = true; break;
    default: break;
    }
    const bool sys = talvo::user::IsSysKey(vk, alt, ctrl, noFocus);
    DWORD lp = 1u | (scan << 16) | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) |
               (wasDown || !isDown ? 1u << 30 : 0u) | (isDown ? 0u : 1u << 31);
    if (!isDown && vk == VK_MENU) lp &= ~(1u << 29);
    MSG m = {};
    m.hwnd = target;
    m.message = isDown ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    m.wParam = vk;
    m.lParam = static_cast<LPARAM>(static_cast<int32_t>(lp));
    m.time = GetTickCount();
    m.pt = CursorPosition();
    return PostInput(thread, m) ? TRUE : FALSE;
}

}  // namespace

namespace {
std::atomic<bool> g_idleWanted{false};
// Counts the display's asks, so that a thread knows which timers came round since the last one.
std::atomic<unsigned long> g_idleAsks{0};
// The command pumps the calling thread is inside.
thread_local int t_commandPumps = 0;
}  // namespace

talvo::user::CommandPump::CommandPump() { ++t_commandPumps; }
talvo::user::CommandPump::~CommandPump() { --t_commandPumps; }

void talvo::user::SetIdleWanted(bool wanted) {
    if (wanted) g_idleAsks.fetch_add(1, std::memory_order_acq_rel);
    g_idleWanted.store(wanted, std::memory_order_release);
}

void talvo::user::ThreadGoingIdle() {
    if (g_idleWanted.load(std::memory_order_acquire)) Display().ThreadIdle();
}

void talvo::user::ThreadTimerTaken(const MSG& timer) {
    if (!g_idleWanted.load(std::memory_order_acquire) || t_commandPumps > 0) return;
    struct Seen {
        unsigned long ask = 0;
        std::vector<std::pair<HWND, WPARAM>> timers;
    };
    thread_local Seen seen;
    const unsigned long ask = g_idleAsks.load(std::memory_order_acquire);
    if (seen.ask != ask) {
        seen.ask = ask;
        seen.timers.clear();
    }
    const std::pair<HWND, WPARAM> which{timer.hwnd, timer.wParam};
    if (std::find(seen.timers.begin(), seen.timers.end(), which) == seen.timers.end()) {
        seen.timers.push_back(which);
        return;
    }
    // The same timer due again before the thread could wait: its work outlasts its period, and
    // the thread would never go idle. Nothing else is waiting (timers come last), so everything
    // that came before the ask has been handled and painted.
    Display().ThreadIdle();
}

DisplayBackend& DisplayHeadless() { return headless(); }

DisplayBackend& Display() {
    DisplayBackend* b = backend().get();
    return b ? *b : headless();
}

void DisplaySetBackend(std::unique_ptr<DisplayBackend> b) {
    backend() = std::move(b);
    GdiSetScreenSize(Display().ScreenSize());
    SIZE s = GdiScreenSize();
    Lock lock(S().lock);
    if (Window* desktop = Find(S().desktop)) desktop->rect = desktop->client = {0, 0, s.cx, s.cy};
}

SIZE DisplayScreenSize() {
    Display();  // the display is chosen, and gives the screen its size, on first use
    return GdiScreenSize();
}

namespace {
std::mutex& monitorsLock() {
    static std::mutex lock;
    return lock;
}
std::vector<DisplayMonitor>& otherMonitors() {
    static std::vector<DisplayMonitor> monitors;
    return monitors;
}
}  // namespace

void DisplaySetOtherMonitors(const std::vector<DisplayMonitor>& monitors) {
    std::lock_guard<std::mutex> guard(monitorsLock());
    otherMonitors() = monitors;
}

namespace {
std::atomic<bool> g_managerFrames{false};
}  // namespace

void DisplaySetManagerFrames(bool frames) { g_managerFrames.store(frames, std::memory_order_release); }
bool DisplayManagerFrames() { return g_managerFrames.load(std::memory_order_acquire); }
bool DisplayManagerFramesWindow(DWORD style) {
    return !(style & WS_CHILD) && (style & (WS_CAPTION | WS_THICKFRAME)) && DisplayManagerFrames();
}

std::vector<DisplayMonitor> DisplayOtherMonitors() {
    std::lock_guard<std::mutex> guard(monitorsLock());
    return otherMonitors();
}

BOOL MessageBeep(UINT type) {
    Display().Beep(type);
    return TRUE;
}

BOOL FlashWindowEx(PFLASHWINFO info) {
    if (!info || info->cbSize != sizeof(FLASHWINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool wasActive;
    {
        Lock lock(S().lock);
        Window* w = Find(info->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasActive = S().active == Root(w)->handle;
    }
    Display().Flash(info->hwnd, info->dwFlags, info->uCount, info->dwTimeout);
    return wasActive ? TRUE : FALSE;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
    FLASHWINFO info = {sizeof(FLASHWINFO), hwnd, invert ? static_cast<DWORD>(FLASHW_ALL) : FLASHW_STOP, 1, 0};
    return FlashWindowEx(&info);
}

BOOL DisplayMouseMove(int x, int y) {
    POINT pt = moveCursor(x, y);
    Target t = mouseTarget(pt);
    HWND leave = nullptr;
    DWORD leaveThread = 0;
    {
        Lock lock(S().lock);
        if (Window* tracked = Find(S().mouseLeaveTrack)) {
            RECT client = ScreenClientRect(tracked);
            if (t.hwnd != tracked->handle || !PtInRect(&client, pt)) {
                leave = tracked->handle;
                leaveThread = tracked->thread;
                S().mouseLeaveTrack = nullptr;
            }
        }
    }
    if (leave) {
        MSG m = {};
        m.hwnd = leave;
        m.message = WM_MOUSELEAVE;
        m.time = GetTickCount();
        m.pt = pt;
        PostInput(leaveThread, m);
    }
    if (!t.hwnd) return TRUE;
    if (!t.captured) SendMessageW(t.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(t.hwnd), MAKELPARAM(t.hit, WM_MOUSEMOVE));
    if (!t.captured && disabled(t.hwnd)) return TRUE;
    return post(t, WM_MOUSEMOVE, 0, pt, GetTickCount());
}

BOOL DisplayMouseDown(MouseButton button, int x, int y) { return DisplayMouseDownAt(button, x, y, GetTickCount()); }

BOOL DisplayMouseDownAt(MouseButton button, int x, int y, DWORD time) {
    POINT pt = moveCursor(x, y);
    SetAsyncKey(buttonKey(button), true);
    Target t = mouseTarget(pt);
    if (!t.hwnd) return TRUE;
    UINT down = downMessage(button);
    if (!t.captured) {
        HWND root = GetAncestor(t.hwnd, GA_ROOT);
        if (disabled(t.hwnd)) {
            // A window under a modal dialog takes no clicks; the dialog comes to the front instead.
            HWND popup = disabled(root) ? GetWindow(root, GW_ENABLEDPOPUP) : nullptr;
            if (popup) {
                ActivateWindow(popup, WA_CLICKACTIVE);
                MessageBeep(0);
            }
            return TRUE;
        }
        bool activate, canActivate;
        {
            Lock lock(S().lock);
            Window* r = Find(root);
            activate = S().active != root;
            canActivate = r && !(r->exStyle & WS_EX_NOACTIVATE);
        }
        bool eat = false;
        // A child window hears of the click even inside the active window: that is how a view
        // becomes its frame's active one.
        if (canActivate && (activate || t.hwnd != root)) {
            LRESULT r = SendMessageW(t.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root), MAKELPARAM(t.hit, down));
            if (activate && (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT)) ActivateWindow(root, WA_CLICKACTIVE);
            eat = r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT;
        }
        if (!IsWindow(t.hwnd)) return TRUE;
        SendMessageW(t.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(t.hwnd), MAKELPARAM(t.hit, down));
        if (eat) return TRUE;
    }
    UINT message = down;
    {
        Lock lock(S().lock);
        ClickRecord& c = S().lastClick;
        bool client = t.captured || t.hit == HTCLIENT;
        Window* w = Find(t.hwnd);
        bool near = std::abs(pt.x - c.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(pt.y - c.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        // The two side buttons share their messages: the record tells them apart.
        const UINT which = down | UINT(xButtonWord(button) << 16);
        if (c.button == which && c.hwnd == t.hwnd && time - c.time <= S().doubleClickTime && near && w &&
            (!client || HasDoubleClicks(w))) {
            message = down + 2;  // the DBLCLK message follows its UP
            c = ClickRecord{};
        } else {
            c = {which, time, pt, t.hwnd};
        }
    }
    return post(t, message, xButtonWord(button), pt, time);
}

BOOL DisplayMouseUp(MouseButton button, int x, int y) {
    POINT pt = moveCursor(x, y);
    SetAsyncKey(buttonKey(button), false);
    Target t = mouseTarget(pt);
    if (!t.hwnd) return TRUE;
    if (!t.captured && disabled(t.hwnd)) return TRUE;
    return post(t, downMessage(button) + 1, xButtonWord(button), pt, GetTickCount());
}

BOOL DisplayClick(MouseButton button, int x, int y) {
    return DisplayMouseDown(button, x, y) && DisplayMouseUp(button, x, y);
}

BOOL DisplayDoubleClick(MouseButton button, int x, int y) {
    return DisplayClick(button, x, y) && DisplayClick(button, x, y);
}

BOOL DisplayMouseWheel(int delta, int x, int y) {
    POINT pt = moveCursor(x, y);
    Target t;
    {
        Lock lock(S().lock);
        Window* w = Find(S().focus);
        if (!w) w = Find(S().active);
        if (w) {
            t.hwnd = w->handle;
            t.thread = w->thread;
        }
    }
    if (!t.hwnd) {
        t = mouseTarget(pt);
        if (!t.hwnd) return TRUE;
    }
    t.captured = true;  // wheel messages always carry key flags and screen coordinates
    MSG m = {};
    m.hwnd = t.hwnd;
    m.message = WM_MOUSEWHEEL;
    m.wParam = mouseKeys() | (static_cast<WPARAM>(static_cast<WORD>(static_cast<short>(delta))) << 16);
    m.lParam = MAKELPARAM(pt.x, pt.y);
    m.time = GetTickCount();
    m.pt = pt;
    return PostInput(t.thread, m) ? TRUE : FALSE;
}

BOOL DisplayKeyDown(UINT vk) { return key(vk, true); }
BOOL DisplayKeyUp(UINT vk) { return key(vk, false); }

void DisplayModifiersHeld(UINT held) {
    {
        Lock lock(S().lock);
        ReleaseModifiersNotHeld(S().asyncKeys, held, true);
    }
    bool noFocus;
    DWORD thread;
    HWND target = keyTarget(&noFocus, &thread);
    if (!target) {
        Lock lock(S().lock);
        ReleaseModifiersNotHeld(S().keys, held, false);
        return;
    }
    MSG m = {};
    m.hwnd = target;
    m.message = kKeysHeldMessage;
    m.wParam = held;
    m.time = GetTickCount();
    m.pt = CursorPosition();
    PostInput(thread, m);
}

BOOL DisplayChar(WCHAR ch) {
    bool noFocus;
    DWORD thread;
    HWND target = keyTarget(&noFocus, &thread);
    if (!target || noFocus) return TRUE;
    MSG m = {};
    m.hwnd = target;
    m.message = WM_CHAR;
    m.wParam = ch;
    m.lParam = 1;
    m.time = GetTickCount();
    m.pt = CursorPosition();
    return PostInput(thread, m) ? TRUE : FALSE;
}

void DisplayResetInput() {
    Lock lock(S().lock);
    std::memset(S().keys, 0, sizeof S().keys);
    std::memset(S().asyncKeys, 0, sizeof S().asyncKeys);
    S().lastClick = ClickRecord{};
    S().mouseLeaveTrack = nullptr;
}
