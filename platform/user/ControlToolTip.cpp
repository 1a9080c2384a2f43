// "tooltips_class32": a small topmost popup that shows a tool's text once the mouse has rested on
// the tool for the initial delay. Tools are windows (TTF_IDISHWND) or rectangles of a window; the
// tooltip learns about the mouse from TTM_RELAYEVENT, which TTF_SUBCLASS sends by itself from the
// tool's window. Callback texts are asked for with TTN_GETDISPINFO when the tip is about to show.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace talvo::user {

namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kWatchTimer = 3;
constexpr UINT kWatchPeriod = 100;  // ms between checks that the mouse is still on the tool
constexpr int kCursorDrop = 20;      // the tip sits this far below the mouse
constexpr size_t kTextRoom = 80;     // what a caller's buffer is taken to hold
constexpr LRESULT kNotifyAnsi = 1;   // NFR_ANSI
constexpr LPARAM kNotifyQuery = 3;   // NF_QUERY

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect = {};
    HINSTANCE hinst = nullptr;
    std::u16string text;
    UINT_PTR resourceId = 0;  // text from the string table of hinst
    bool callback = false;
    LPARAM lParam = 0;
    bool tracking = false;    // TTF_TRACK tool shown by TTM_TRACKACTIVATE
};

struct ToolTip {
    std::vector<Tool> tools;
    int current = -1;        // the tool under the mouse
    bool shown = false;
    bool waitLeave = false;  // a click or the pop delay hid it: nothing until the mouse leaves the tool
    bool active = true;
    int delay[4] = {-1, -1, -1, -1};  // indexed by TTDT_*; -1 = automatic
    int maxWidth = -1;
    COLORREF back, ink;
    RECT margin = {};
    HFONT font = nullptr;
    std::u16string showing;
    POINT mouse = {};        // last relayed point, screen coordinates
    POINT trackAt = {};
};

int delayOf(const ToolTip* t, int which) {
    if (t->delay[which] >= 0) return t->delay[which];
    int initial = t->delay[TTDT_INITIAL] >= 0 ? t->delay[TTDT_INITIAL] : static_cast<int>(GetDoubleClickTime());
    switch (which) {
    case TTDT_AUTOPOP: return initial * 10;
    case TTDT_RESHOW: return initial / 5;
    default: return initial;
    }
}

// The caller's structure layout by its size: 1 without lParam, 2 with it, 3 with the reserved field.
int layoutOf(const TOOLINFOW* ti) {
    if (!ti) return 0;
    UINT cb = ti->cbSize;
    if (cb == 40 || cb == TTTOOLINFOW_V1_SIZE) return 1;
    if (cb == 44 || cb == TTTOOLINFOW_V2_SIZE) return 2;
    if (cb == 48 || cb >= TTTOOLINFOW_V3_SIZE) return 3;
    return 0;
}

HWND toolWindow(const Tool& tool) {
    return (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
}

void setText(Tool& tool, LPCWSTR text, HINSTANCE hinst) {
    tool.callback = text == LPSTR_TEXTCALLBACKW;
    tool.resourceId = 0;
    tool.text.clear();
    if (tool.callback || !text) return;
    if (IS_INTRESOURCE(text)) {
        tool.resourceId = reinterpret_cast<UINT_PTR>(text);
        tool.hinst = hinst;
        return;
    }
    tool.text = text;
}

Tool fromInfo(const TOOLINFOW* ti, int layout) {
    Tool tool;
    tool.flags = ti->uFlags;
    tool.hwnd = ti->hwnd;
    tool.id = ti->uId;
    tool.rect = ti->rect;
    tool.hinst = ti->hinst;
    if (layout >= 2) tool.lParam = ti->lParam;
    setText(tool, ti->lpszText, ti->hinst);
    return tool;
}

void copyOut(const std::u16string& text, LPWSTR out, size_t room) {
    if (!out || out == LPSTR_TEXTCALLBACKW || IS_INTRESOURCE(out) || room == 0) return;
    size_t n = std::min(text.size(), room - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
}

void toInfo(const Tool& tool, TOOLINFOW* ti, int layout) {
    ti->uFlags = tool.flags;
    ti->hwnd = tool.hwnd;
    ti->uId = tool.id;
    ti->rect = tool.rect;
    ti->hinst = tool.hinst;
    if (tool.callback) ti->lpszText = LPSTR_TEXTCALLBACKW;
    else if (tool.resourceId) ti->lpszText = reinterpret_cast<LPWSTR>(tool.resourceId);
    else copyOut(tool.text, ti->lpszText, kTextRoom);
    if (layout >= 2) ti->lParam = tool.lParam;
}

int find(const ToolTip* t, const TOOLINFOW* ti) {
    for (size_t i = 0; i < t->tools.size(); ++i)
        if (t->tools[i].hwnd == ti->hwnd && t->tools[i].id == ti->uId) return static_cast<int>(i);
    return -1;
}

// The tool at a point of a window (client coordinates).
int toolAt(const ToolTip* t, HWND hwnd, POINT pt) {
    for (size_t i = 0; i < t->tools.size(); ++i) {
        const Tool& tool = t->tools[i];
        if (tool.flags & TTF_TRACK) continue;
        if (tool.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(tool.id) == hwnd) return static_cast<int>(i);
        } else if (tool.hwnd == hwnd && PtInRect(&tool.rect, pt)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::u16string loadString(HINSTANCE hinst, UINT_PTR id) {
    WCHAR buffer[1024];
    int n = LoadStringW(hinst, static_cast<UINT>(id), buffer, 1024);
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n)) : std::u16string();
}

// Sends the text request in either character set; the answer is left in `nm`.
template <class Info>
void ask(HWND tip, const Tool& tool, UINT code, Info& nm) {
    nm.hdr = {tip, tool.id, code};
    nm.lpszText = nm.szText;
    nm.uFlags = tool.flags;
    nm.lParam = tool.lParam;
    SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&nm));
}

// What the tool shows now: its own text, a string, or the owner's answer to TTN_GETDISPINFO.
std::u16string textOf(HWND tip, Tool& tool) {
    if (tool.resourceId) return loadString(tool.hinst, tool.resourceId);
    if (!tool.callback) return tool.text;
    if (!tool.hwnd) return {};
    std::u16string out;
    UINT flags;
    if (SendMessageW(tool.hwnd, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(tip), kNotifyQuery) == kNotifyAnsi) {
        NMTTDISPINFOA nm = {};
        ask(tip, tool, TTN_GETDISPINFOA, nm);
        flags = nm.uFlags;
        if (nm.hinst && nm.lpszText && IS_INTRESOURCE(nm.lpszText))
            out = loadString(nm.hinst, reinterpret_cast<UINT_PTR>(nm.lpszText));
        else if (nm.lpszText == nm.szText)
            out = AnsiToUtf16(std::string_view(nm.szText, strnlen(nm.szText, sizeof nm.szText)));
        else if (nm.lpszText && nm.lpszText != LPSTR_TEXTCALLBACKA)
            out = AnsiToUtf16(nm.lpszText);
    } else {
        NMTTDISPINFOW nm = {};
        ask(tip, tool, TTN_GETDISPINFOW, nm);
        flags = nm.uFlags;
        if (nm.hinst && nm.lpszText && IS_INTRESOURCE(nm.lpszText)) {
            out = loadString(nm.hinst, reinterpret_cast<UINT_PTR>(nm.lpszText));
        } else if (nm.lpszText == nm.szText) {
            size_t n = 0;
            while (n < 80 && nm.szText[n]) ++n;
            out.assign(nm.szText, n);
        } else if (nm.lpszText && nm.lpszText != LPSTR_TEXTCALLBACKW) {
            out = nm.lpszText;
        }
    }
    // The owner may ask for the answer to be kept: no more questions for this tool.
    if (flags & TTF_DI_SETITEM) {
        tool.callback = false;
        tool.text = out;
    }
    return out;
}

UINT textFormat(HWND hwnd, const ToolTip* t) {
    UINT f = (t->maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_LEFT | DT_TOP;
    if (GetWindowLongW(hwnd, GWL_STYLE) & TTS_NOPREFIX) f |= DT_NOPREFIX;
    return f;
}

SIZE tipSize(HWND hwnd, ToolTip* t) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(t->font));
    RECT r = {0, 0, t->maxWidth >= 0 ? t->maxWidth : 0x7FFF, 0};
    DrawTextW(dc, t->showing.c_str(), static_cast<int>(t->showing.size()), &r, textFormat(hwnd, t) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return {r.right - r.left + 2 * 4 + t->margin.left + t->margin.right,
            r.bottom - r.top + 2 * 2 + t->margin.top + t->margin.bottom};
}

// Puts the tip away and tells the tool's window (TTN_POP). False when the tooltip did not outlive
// that notification.
bool hide(HWND hwnd, ToolTip* t) {
    KillTimer(hwnd, kPopTimer);
    KillTimer(hwnd, kWatchTimer);
    if (!t->shown) return true;
    t->shown = false;
    ShowWindow(hwnd, SW_HIDE);
    if (t->current < 0 || t->current >= static_cast<int>(t->tools.size())) return true;
    const Tool& tool = t->tools[static_cast<size_t>(t->current)];
    NMHDR nm = {hwnd, tool.id, TTN_POP};
    if (tool.hwnd) SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&nm));
    return StillThere(hwnd, t);
}

bool forget(HWND hwnd, ToolTip* t) {
    KillTimer(hwnd, kShowTimer);
    if (!hide(hwnd, t)) return false;
    t->current = -1;
    t->waitLeave = false;
    return true;
}

// Without TTS_ALWAYSTIP tips show only while the owner's window is the active one.
bool mayShow(HWND hwnd) {
    if (GetWindowLongW(hwnd, GWL_STYLE) & TTS_ALWAYSTIP) return true;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    HWND active = GetActiveWindow();
    return active && (!owner || GetAncestor(owner, GA_ROOT) == active || owner == active);
}

int findTool(const ToolTip* t, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < t->tools.size(); ++i)
        if (t->tools[i].hwnd == hwnd && t->tools[i].id == id) return static_cast<int>(i);
    return -1;
}

void show(HWND hwnd, ToolTip* t, POINT at, bool positioned) {
    if (t->current < 0) return;
    // The owner's answers may add or remove tools, or end the tooltip: work on a copy, look again after.
    Tool tool = t->tools[static_cast<size_t>(t->current)];
    std::u16string text = textOf(hwnd, tool);
    if (!StillThere(hwnd, t)) return;
    int index = findTool(t, tool.hwnd, tool.id);
    if (index < 0 || index != t->current) return;
    t->tools[static_cast<size_t>(index)].callback = tool.callback;
    t->tools[static_cast<size_t>(index)].text = tool.text;
    t->showing = text;
    if (t->showing.empty()) return;
    // The tip's window carries the text it shows, as every window carries its own.
    SetWindowTextW(hwnd, t->showing.c_str());
    SIZE sz = tipSize(hwnd, t);
    SetWindowPos(hwnd, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    NMHDR nm = {hwnd, tool.id, TTN_SHOW};
    bool moved = tool.hwnd && SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&nm)) != 0;
    if (!StillThere(hwnd, t) || t->current != index) return;
    if (!moved && !positioned) {
        POINT pos = {at.x, at.y + kCursorDrop};
        if (tool.flags & TTF_CENTERTIP) {
            RECT r = tool.rect;
            if (tool.flags & TTF_IDISHWND) GetClientRect(toolWindow(tool), &r);
            MapWindowPoints(toolWindow(tool), nullptr, reinterpret_cast<POINT*>(&r), 2);
            pos = {(r.left + r.right - sz.cx) / 2, r.bottom + 2};
        }
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        if (pos.x + sz.cx > sw) pos.x = sw - sz.cx;
        if (pos.y + sz.cy > sh) pos.y = at.y - sz.cy - 2;
        pos.x = std::max<LONG>(0, pos.x);
        pos.y = std::max<LONG>(0, pos.y);
        SetWindowPos(hwnd, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (positioned) {
        SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    t->shown = true;
    InvalidateRect(hwnd, nullptr, TRUE);
    if (!tool.tracking) {
        SetTimer(hwnd, kPopTimer, static_cast<UINT>(delayOf(t, TTDT_AUTOPOP)), nullptr);
        SetTimer(hwnd, kWatchTimer, kWatchPeriod, nullptr);
    }
}

// Whether the mouse (screen point) is still on the current tool.
bool stillOnTool(HWND hwnd, ToolTip* t, POINT screen) {
    if (t->current < 0) return false;
    const Tool& tool = t->tools[static_cast<size_t>(t->current)];
    HWND under = WindowFromPoint(screen);
    if (under == hwnd) return true;
    // The window the mouse goes to: one that calls itself transparent there (a group box around
    // the tool) passes the point to the window beneath it.
    for (int depth = 0; under && depth < 64; ++depth) {
        if (SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) != HTTRANSPARENT) break;
        under = talvo::user::WindowFromPointBeneath(screen, under);
    }
    HWND w = toolWindow(tool);
    if (!w || !IsWindow(w)) return false;
    if (tool.flags & TTF_IDISHWND) {
        if (under == w || IsChild(w, under)) return true;
        // A disabled window takes no point (the window beneath it does), yet its owner relays
        // the moves over it so that its tip still shows.
        RECT r;
        return !IsWindowEnabled(w) && IsWindowVisible(w) && GetWindowRect(w, &r) && PtInRect(&r, screen);
    }
    if (under != w) return false;
    POINT pt = screen;
    ScreenToClient(w, &pt);
    return PtInRect(&tool.rect, pt) != 0;
}

// Hidden by a click or the pop delay: the tip stays away until the mouse leaves the tool, which
// the watch notices when the tool's window gets no more mouse messages.
void waitForLeave(HWND hwnd, ToolTip* t) {
    t->waitLeave = true;
    SetTimer(hwnd, kWatchTimer, kWatchPeriod, nullptr);
}

void relay(HWND hwnd, ToolTip* t, const MSG* msg) {
    if (!msg || !t->active || msg->message < WM_MOUSEFIRST || msg->message > WM_MOUSELAST) return;
    if (msg->message == WM_MOUSEWHEEL) return;
    POINT pt = {GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    int at = toolAt(t, msg->hwnd, pt);
    POINT screen = pt;
    ClientToScreen(msg->hwnd, &screen);
    t->mouse = screen;
    if (msg->message != WM_MOUSEMOVE) {
        // A click puts the tip away until the mouse goes to another tool.
        KillTimer(hwnd, kShowTimer);
        if (!hide(hwnd, t)) return;
        t->current = at;
        if (at >= 0) waitForLeave(hwnd, t);
        return;
    }
    if (at < 0) {
        forget(hwnd, t);
        return;
    }
    if (at == t->current) return;
    bool wasShown = t->shown;
    if (!hide(hwnd, t)) return;
    t->current = at;
    t->waitLeave = false;
    SetTimer(hwnd, kShowTimer, static_cast<UINT>(std::max(1, delayOf(t, wasShown ? TTDT_RESHOW : TTDT_INITIAL))), nullptr);
}

LRESULT CALLBACK relayFromTool(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    HWND tip = reinterpret_cast<HWND>(ref);
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && IsWindow(tip)) {
        MSG msg = {};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void subclassTool(HWND hwnd, const Tool& tool) {
    HWND w = toolWindow(tool);
    if ((tool.flags & TTF_SUBCLASS) && w && IsWindow(w))
        SetWindowSubclass(w, relayFromTool, reinterpret_cast<UINT_PTR>(hwnd), reinterpret_cast<DWORD_PTR>(hwnd));
}

void unsubclassTool(HWND hwnd, ToolTip* t, const Tool& tool) {
    HWND w = toolWindow(tool);
    if (!(tool.flags & TTF_SUBCLASS) || !w || !IsWindow(w)) return;
    for (const Tool& other : t->tools)
        if (&other != &tool && (other.flags & TTF_SUBCLASS) && toolWindow(other) == w) return;
    RemoveWindowSubclass(w, relayFromTool, reinterpret_cast<UINT_PTR>(hwnd));
}

void paint(HWND hwnd, HDC dc) {
    ToolTip* t = ControlData<ToolTip>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH back = CreateSolidBrush(t->back);
    FillRect(dc, &rc, back);
    DeleteObject(back);
    HBRUSH frame = CreateSolidBrush(t->ink);
    FrameRect(dc, &rc, frame);
    DeleteObject(frame);
    HGDIOBJ old = SelectObject(dc, ControlFont(t->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, t->ink);
    RECT text = {rc.left + 4 + t->margin.left, rc.top + 2 + t->margin.top, rc.right - 4 - t->margin.right,
                 rc.bottom - 2 - t->margin.bottom};
    DrawTextW(dc, t->showing.c_str(), static_cast<int>(t->showing.size()), &text, textFormat(hwnd, t));
    SelectObject(dc, old);
}

LRESULT toolInfoResult(ToolTip* t, int index, TOOLINFOW* ti) {
    int layout = layoutOf(ti);
    if (!layout || index < 0 || index >= static_cast<int>(t->tools.size())) return FALSE;
    toInfo(t->tools[static_cast<size_t>(index)], ti, layout);
    return TRUE;
}

void start(HWND hwnd, LPARAM) {
    ToolTip* made = AttachControlData<ToolTip>(hwnd);
    made->back = GetSysColor(COLOR_INFOBK);
    made->ink = GetSysColor(COLOR_INFOTEXT);
    // Always a topmost tool popup, whatever the caller asked for.
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP));
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    SetWindowLongW(hwnd, GWL_EXSTYLE, static_cast<LONG>(static_cast<DWORD>(ex) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
}

LRESULT CALLBACK toolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) start(hwnd, lParam);
    LRESULT basic;
    if (ControlBasics<ToolTip>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    ToolTip* t = ControlData<ToolTip>(hwnd);
    if (!t) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        for (const Tool& tool : t->tools) {
            HWND w = toolWindow(tool);
            if ((tool.flags & TTF_SUBCLASS) && w && IsWindow(w))
                RemoveWindowSubclass(w, relayFromTool, reinterpret_cast<UINT_PTR>(hwnd));
        }
        t->tools.clear();
        return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_SETFONT:
        t->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_TIMER:
        switch (wParam) {
        case kShowTimer: {
            KillTimer(hwnd, kShowTimer);
            POINT pt;
            GetCursorPos(&pt);
            if (!stillOnTool(hwnd, t, pt)) forget(hwnd, t);
            else if (!t->waitLeave && t->active && mayShow(hwnd)) show(hwnd, t, t->mouse, false);
            return 0;
        }
        case kPopTimer:
            if (hide(hwnd, t)) waitForLeave(hwnd, t);
            return 0;
        case kWatchTimer: {
            POINT pt;
            GetCursorPos(&pt);
            if (!stillOnTool(hwnd, t, pt)) forget(hwnd, t);
            return 0;
        }
        default: return 0;
        }
    case TTM_ACTIVATE:
        t->active = wParam != 0;
        if (!t->active) forget(hwnd, t);
        return 0;
    case TTM_SETDELAYTIME: {
        int ms = static_cast<short>(LOWORD(lParam));
        if (wParam == TTDT_AUTOMATIC) {
            for (int& d : t->delay) d = -1;
            if (ms >= 0) {
                t->delay[TTDT_INITIAL] = ms;
                t->delay[TTDT_AUTOPOP] = ms * 10;
                t->delay[TTDT_RESHOW] = ms / 5;
            }
        } else if (wParam <= TTDT_INITIAL) {
            t->delay[wParam] = ms < 0 ? -1 : ms;
        }
        return 0;
    }
    case TTM_GETDELAYTIME: return wParam <= TTDT_INITIAL ? delayOf(t, static_cast<int>(wParam == TTDT_AUTOMATIC ? TTDT_INITIAL : wParam)) : 0;
    case TTM_ADDTOOLW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int layout = layoutOf(ti);
        if (!layout) return FALSE;
        Tool tool = fromInfo(ti, layout);
        if (!tool.hwnd && !(tool.flags & TTF_IDISHWND) && !(tool.flags & TTF_TRACK) && tool.callback) return FALSE;
        t->tools.push_back(tool);
        subclassTool(hwnd, t->tools.back());
        return TRUE;
    }
    case TTM_DELTOOLW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = layoutOf(ti) ? find(t, ti) : -1;
        if (i < 0) return 0;
        if (i == t->current) {
            if (!forget(hwnd, t)) return 0;
            if ((i = find(t, ti)) < 0) return 0;  // the pop's handler may have changed the tools
        } else if (t->current > i) {
            --t->current;
        }
        unsubclassTool(hwnd, t, t->tools[static_cast<size_t>(i)]);
        t->tools.erase(t->tools.begin() + i);
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = layoutOf(ti) ? find(t, ti) : -1;
        if (i >= 0) t->tools[static_cast<size_t>(i)].rect = ti->rect;
        return 0;
    }
    case TTM_GETTOOLINFOW: {
        auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
        return layoutOf(ti) ? toolInfoResult(t, find(t, ti), ti) : FALSE;
    }
    case TTM_SETTOOLINFOW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int layout = layoutOf(ti);
        int i = layout ? find(t, ti) : -1;
        if (i < 0) return 0;
        Tool& tool = t->tools[static_cast<size_t>(i)];
        unsubclassTool(hwnd, t, tool);
        tool = fromInfo(ti, layout);
        subclassTool(hwnd, tool);
        return 0;
    }
    case TTM_ENUMTOOLSW: return toolInfoResult(t, static_cast<int>(wParam), reinterpret_cast<TOOLINFOW*>(lParam));
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t->tools.size());
    case TTM_GETCURRENTTOOLW: {
        if (!t->shown || t->current < 0) return FALSE;
        auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
        return ti ? toolInfoResult(t, t->current, ti) : TRUE;
    }
    case TTM_GETTEXTW: {
        auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
        int i = layoutOf(ti) ? find(t, ti) : -1;
        if (i < 0 || !ti->lpszText) return 0;
        Tool& tool = t->tools[static_cast<size_t>(i)];
        copyOut(tool.resourceId ? loadString(tool.hinst, tool.resourceId) : tool.text, ti->lpszText,
                wParam ? wParam : kTextRoom);
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = layoutOf(ti) ? find(t, ti) : -1;
        if (i < 0) return 0;
        Tool& tool = t->tools[static_cast<size_t>(i)];
        setText(tool, ti->lpszText, ti->hinst);
        if (t->shown && i == t->current) SendMessageW(hwnd, TTM_UPDATE, 0, 0);
        return 0;
    }
    case TTM_UPDATE:
        if (t->shown && t->current >= 0) {
            t->showing = textOf(hwnd, t->tools[static_cast<size_t>(t->current)]);
            SIZE sz = tipSize(hwnd, t);
            SetWindowPos(hwnd, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case TTM_HITTESTW: {
        auto* hit = reinterpret_cast<TTHITTESTINFOW*>(lParam);
        if (!hit) return FALSE;
        int i = toolAt(t, hit->hwnd, hit->pt);
        if (i < 0) return FALSE;
        if (layoutOf(&hit->ti)) toInfo(t->tools[static_cast<size_t>(i)], &hit->ti, layoutOf(&hit->ti));
        return TRUE;
    }
    case TTM_WINDOWFROMPOINT: {
        auto* pt = reinterpret_cast<const POINT*>(lParam);
        return pt ? reinterpret_cast<LRESULT>(WindowFromPoint(*pt)) : 0;
    }
    case TTM_RELAYEVENT: relay(hwnd, t, reinterpret_cast<const MSG*>(lParam)); return 0;
    case TTM_SETMAXTIPWIDTH: {
        int old = t->maxWidth;
        t->maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH: return t->maxWidth;
    case TTM_SETTIPBKCOLOR: t->back = static_cast<COLORREF>(wParam); InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case TTM_SETTIPTEXTCOLOR: t->ink = static_cast<COLORREF>(wParam); InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case TTM_GETTIPBKCOLOR: return t->back;
    case TTM_GETTIPTEXTCOLOR: return t->ink;
    case TTM_SETMARGIN:
        if (lParam) t->margin = *reinterpret_cast<const RECT*>(lParam);
        return 0;
    case TTM_GETMARGIN:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = t->margin;
        return 0;
    case TTM_POP: hide(hwnd, t); return 0;
    case TTM_POPUP: {
        POINT pt;
        GetCursorPos(&pt);
        HWND under = WindowFromPoint(pt);
        POINT client = pt;
        if (under) ScreenToClient(under, &client);
        int i = under ? toolAt(t, under, client) : -1;
        if (i >= 0) t->current = i;
        KillTimer(hwnd, kShowTimer);
        t->waitLeave = false;
        if (t->current >= 0) show(hwnd, t, pt, false);
        return 0;
    }
    case TTM_TRACKACTIVATE: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = layoutOf(ti) ? find(t, ti) : -1;
        if (i < 0 || !(t->tools[static_cast<size_t>(i)].flags & TTF_TRACK)) return 0;
        if (wParam) {
            if (!hide(hwnd, t) || (i = find(t, ti)) < 0) return 0;
            t->current = i;
            t->tools[static_cast<size_t>(i)].tracking = true;
            show(hwnd, t, t->trackAt, true);
        } else {
            t->tools[static_cast<size_t>(i)].tracking = false;
            if (t->current == i) forget(hwnd, t);
        }
        return 0;
    }
    case TTM_TRACKPOSITION:
        t->trackAt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (t->shown && t->current >= 0 && t->tools[static_cast<size_t>(t->current)].tracking)
            SetWindowPos(hwnd, nullptr, t->trackAt.x, t->trackAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterToolTipClass() {
    RegisterControlClass(TOOLTIPS_CLASSW, toolTipProc, CS_SAVEBITS, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
