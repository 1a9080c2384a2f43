/*
 * Decides, for one key message at a time, whether a binding context consumes it or whether it
 * moves between view frames. RouteKeyToBindings offers the key to the view context, then to the
 * global one, and stops at the first that takes it. CycleViewWindow works on a list such as
 * CollectCycleFrames builds and steps through it with NextCycleFrame. CNowTimeThrottle is separate
 * and keeps its own state between calls.
 */
#include "app/KeyRouting.h"

#include <algorithm>

#include "platform/user/Accel.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "ui/framework/GenDialog.h"

namespace {
bool KeyRouteDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool KeyRouteClassIs(HWND w, LPCWSTR name) {
    WCHAR cls[64] = {};
    return w && GetClassNameW(w, cls, 64) > 0 && lstrcmpiW(cls, name) == 0;
}

bool KeyRouteIsModifier(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }
}  // namespace

// Ctrl or Alt combinations typed in an edit box answer FALSE here, so they can still reach the
// bindings.
BOOL IsFocusInPlainEdit() {
    return KeyRouteClassIs(GetFocus(), u"Edit") && !KeyRouteDown(VK_CONTROL) && !KeyRouteDown(VK_MENU);
}

BOOL IsFocusInHtmlHelp(HWND window) {
    for (HWND w = window; w; w = GetParent(w))
        if (KeyRouteClassIs(w, u"HH Child") || KeyRouteClassIs(w, u"HH Parent")) return TRUE;
    return FALSE;
}

BOOL RouteKeyToBindings(IKeyBindings& bindings, const MSG& msg, const KeyRouteState& state) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return FALSE;
    if (!state.projectOrNoDocument || KeyRouteIsModifier(msg.wParam)) return FALSE;
    // A focused button's Space (or Enter) presses it, whatever the bindings give those keys.
    const BOOL editFocus = IsFocusInPlainEdit() || FocusedButtonTakesKey(&msg);
    // SetContext runs before the editFocus test, so the context is switched even when the focused
    // control keeps the key.
    if (state.viewContext != 0 && bindings.SetContext(state.viewContext, state.viewFrame) && !editFocus &&
        bindings.TranslateKey(&msg))
        return TRUE;
    // A dialog of the dialog base is modal: its keys are its own.
    if (g_modalDialogDepth > 0) return FALSE;
    if (bindings.SetContext(kGlobalKeyContext, nullptr) && !editFocus && bindings.TranslateKey(&msg)) return TRUE;
    return FALSE;
}

std::vector<HWND> CollectCycleFrames(const std::vector<CycleEntry>& frames) {
    std::vector<HWND> out;
    for (const CycleEntry& e : frames) {
        if (!e.frame || e.mixerInspector || e.dockedFloating) continue;
        if (std::find(out.begin(), out.end(), e.frame) == out.end()) out.push_back(e.frame);
    }
    return out;
}

HWND NextCycleFrame(const std::vector<HWND>& cycle, HWND current, bool backwards) {
    auto it = std::find(cycle.begin(), cycle.end(), current);
    if (it == cycle.end()) return nullptr;
    const size_t n = cycle.size();
    const size_t i = size_t(it - cycle.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with n = 3
    // and i = 0, backwards gives 2. A single-entry list returns current itself.
    return cycle[backwards ? (i + n - 1) % n : (i + 1) % n];
}

BOOL CycleViewWindow(const MSG& msg, const std::vector<HWND>& cycle, HWND current,
                     const std::function<void(HWND)>& activate) {
    if (msg.message != WM_KEYDOWN) return FALSE;
    if (msg.wParam != VK_TAB && msg.wParam != VK_F6) return FALSE;
    if (!KeyRouteDown(VK_CONTROL)) return FALSE;
    const bool backwards = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    HWND target = NextCycleFrame(cycle, current, backwards);
    if (!target) return FALSE;
    if (activate) activate(target);
    return TRUE;
}

BOOL CNowTimeThrottle::Update(LONGLONG nowTicks, BOOL playing, ULONGLONG clockMs, BOOL* changed) {
    if (changed) *changed = FALSE;
    BOOL result;
    if (playing) {
        // The first comparison guards the unsigned subtraction. With a delta of 50 and a last
        // update at 1000, clock 1030 returns here, while 1050 or 900 goes on. m_lastShown stays
        // untouched on this return, so the next accepted update still reports the change.
        if (m_haveUpdate && clockMs >= m_lastUpdateMs && clockMs - m_lastUpdateMs < m_deltaMs) return FALSE;
        m_lastUpdateMs = clockMs;
        m_haveUpdate = TRUE;
        result = TRUE;
    } else {
        result = nowTicks != m_lastShown;
    }
    if (nowTicks != m_lastShown) {
        m_lastShown = nowTicks;
        if (changed) *changed = TRUE;
    }
    return result;
}
