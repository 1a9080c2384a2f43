/*
 * Keeps all live tooltip objects on one font and one on/off switch. Constructors and destructors
 * maintain a set of objects, which the static setters walk to update those that have a window; a
 * window created later picks up the shared state in WM_CREATE. WindowProc also guards the switch
 * against single activations. The remaining methods register tools and supply text on request.
 */
#include "ui/framework/dialogs/OurToolTipCtrl.h"

#include <algorithm>
#include <set>

#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace {
std::set<COurToolTipCtrl*>& ToolTipSet() {
    // Built on first use, so a tooltip object with static storage can register during start-up
    // whatever the initialisation order. The set does not own its entries.
    static std::set<COurToolTipCtrl*> tips;
    return tips;
}
HFONT g_toolTipFont = nullptr;
BOOL g_toolTipsEnabled = TRUE;
}  // namespace

COurToolTipCtrl::COurToolTipCtrl() { ToolTipSet().insert(this); }

COurToolTipCtrl::~COurToolTipCtrl() { ToolTipSet().erase(this); }

HFONT COurToolTipCtrl::GetSharedFont() { return g_toolTipFont; }

void COurToolTipCtrl::SetSharedFont(HFONT font) {
    // Only the handle is kept, so the caller must keep the font alive while tooltips use it.
    g_toolTipFont = font;
    for (COurToolTipCtrl* t : ToolTipSet())
        if (t->m_hWnd) {
            t->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            t->ToTop();
        }
}

void COurToolTipCtrl::SetToolTipsEnabled(BOOL enabled) {
    // Must be set before the loop: Activate arrives in WindowProc as TTM_ACTIVATE, which would
    // turn an enable back into FALSE while the old value stood.
    g_toolTipsEnabled = enabled ? TRUE : FALSE;
    for (COurToolTipCtrl* t : ToolTipSet())
        if (t->m_hWnd) t->Activate(g_toolTipsEnabled);
}

BOOL COurToolTipCtrl::AreToolTipsEnabled() { return g_toolTipsEnabled; }

int COurToolTipCtrl::LiveCount() { return int(ToolTipSet().size()); }

void COurToolTipCtrl::ToTop() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void COurToolTipCtrl::ApplyShared() {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(g_toolTipFont), TRUE);
    ToTop();
}

LRESULT COurToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = CToolTipCtrl::WindowProc(message, wParam, lParam);
        // A result of -1 means the window is not being created, so it gets no further setup.
        if (r == -1) return r;
        ApplyShared();
        const int screen = ::GetSystemMetrics(SM_CXSCREEN);
        // A maximum width makes long tips wrap; on a screen 1920 pixels wide they do so at 960.
        if (screen > 0) SendMessage(TTM_SETMAXTIPWIDTH, 0, screen / 2);
        if (!g_toolTipsEnabled) SendMessage(TTM_ACTIVATE, FALSE);
        return r;
    }
    case WM_ENABLE: {
        const LRESULT r = CToolTipCtrl::WindowProc(message, wParam, lParam);
        ApplyShared();
        return r;
    }
    case WM_SIZE: {
        const LRESULT r = CToolTipCtrl::WindowProc(message, wParam, lParam);
        // ToTop passes SWP_NOSIZE, so it does not bring on another WM_SIZE.
        ToTop();
        return r;
    }
    case TTM_ACTIVATE:
        // The program-wide switch wins over a window that activates its own tip.
        if (!g_toolTipsEnabled) wParam = FALSE;
        break;
    default: break;
    }
    return CToolTipCtrl::WindowProc(message, wParam, lParam);
}

BOOL COurToolTipCtrl::AddWindowTool(HWND parent, HWND tool, LPCWSTR text) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId the tool's window handle, so no rectangle is needed; TTF_SUBCLASS
    // lets the tooltip catch the mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = const_cast<LPWSTR>(text);
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

BOOL COurToolTipCtrl::AddRectTool(CWnd* window, LPCWSTR text, const RECT* rect, UINT id) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = window ? window->m_hWnd : nullptr;
    ti.uId = id;
    // Without a rectangle the area stays empty at 0,0, so there is nothing to hover over.
    if (rect) ti.rect = *rect;
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = const_cast<LPWSTR>(text);
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

BOOL COurToolTipCtrl::AddTool(CWnd* control, LPCWSTR text) {
    if (!control || !control->m_hWnd) return FALSE;
    return AddWindowTool(::GetParent(control->m_hWnd), control->m_hWnd, text);
}

BOOL COurToolTipCtrl::AddToolFromString(CWnd* control, UINT stringId) {
    CString s;
    s.LoadString(stringId);
    // The tip is what follows the first line break: "Open a file\nOpen" gives "Open", and a string
    // without a break is used whole.
    const int cut = s.Find(u'\n');
    if (cut >= 0) s = s.Mid(cut + 1);
    return AddTool(control, s.GetString());
}

void COurToolTipCtrl::SetDispInfoText(NMTTDISPINFOW* info, const CString& text) {
    if (!info) return;
    // Longer text is cut to leave room for the terminating zero.
    const int n = std::min(text.GetLength(), int(sizeof m_text / sizeof m_text[0]) - 1);
    for (int i = 0; i < n; ++i) m_text[i] = text[i];
    m_text[n] = 0;
    info->hinst = nullptr;
    // The control reads this pointer after the call returns, so it must point at the member
    // buffer, not at the caller's string; the next call overwrites it.
    info->lpszText = m_text;
}
