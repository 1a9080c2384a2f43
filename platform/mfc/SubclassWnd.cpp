/*
 * Lets several hook objects handle one window's messages while its window procedure is replaced
 * just once. A message enters HookProc and goes to the newest hook's WindowProc; each call to
 * Default hands it to the next older hook and finally to the original procedure. The chains are
 * kept in a map by window handle, and a chain is dropped when its last hook leaves or the window
 * is destroyed, unless another procedure now sits on top.
 */
#include "platform/mfc/SubclassWnd.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/mfc/Wnd.h"
#include "platform/user/WindowMessages.h"

namespace {

struct SubclassChain {
    // The procedure found when the first hook arrived; later hooks leave it as it is.
    WNDPROC original = nullptr;
    std::vector<CJSubclassWnd*> hooks;  // the most recent first
};

// Per hooked window; the UI thread's only.
std::map<HWND, SubclassChain>& SubclassChains() {
    static std::map<HWND, SubclassChain> chains;
    return chains;
}

}  // namespace

struct CJSubclassDispatch {
    // The message for the hook after `from` in the window's chain (the first when from is null),
    // or for the window's own procedure when no hook follows.
    static LRESULT Next(HWND hwnd, CJSubclassWnd* from, UINT message, WPARAM wParam, LPARAM lParam) {
        auto& chains = SubclassChains();
        auto it = chains.find(hwnd);
        if (it == chains.end()) return DefWindowProcW(hwnd, message, wParam, lParam);
        auto& hooks = it->second.hooks;
        size_t next = 0;
        if (from) {
            auto at = std::find(hooks.begin(), hooks.end(), from);
            // With hooks C, B, A, null leads to index 0 (C), C to 1 (B), and A to 3, past the end
            // and so to the original procedure. A hook no longer listed goes there too.
            next = at == hooks.end() ? hooks.size() : size_t(at - hooks.begin()) + 1;
        }
        if (next < hooks.size()) {
            CJSubclassWnd* hook = hooks[next];
            // Handling a message can send another to the same window and re-enter this hook.
            // Restoring the outer values afterwards lets the outer handler's Default still pass on
            // its own message.
            const UINT m = hook->m_message;
            const WPARAM w = hook->m_wParam;
            const LPARAM l = hook->m_lParam;
            hook->m_message = message;
            hook->m_wParam = wParam;
            hook->m_lParam = lParam;
            // The handler may change or erase the chain, so it and hooks must not be used after
            // this call.
            const LRESULT result = hook->WindowProc(message, wParam, lParam);
            // A hook that left the window while it handled the message may be gone with it.
            auto again = chains.find(hwnd);
            if (again == chains.end() ||
                std::find(again->second.hooks.begin(), again->second.hooks.end(), hook) == again->second.hooks.end())
                return result;
            hook->m_message = m;
            hook->m_wParam = w;
            hook->m_lParam = l;
            return result;
        }
        WNDPROC original = it->second.original;
        return original ? CallWindowProcW(original, hwnd, message, wParam, lParam)
                        : DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static void Remove(CJSubclassWnd* hook) {
        HWND hwnd = hook->m_hwnd;
        hook->m_hwnd = nullptr;
        auto& chains = SubclassChains();
        auto it = chains.find(hwnd);
        if (it == chains.end()) return;
        auto& hooks = it->second.hooks;
        hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
        // The remaining hooks still need HookProc installed.
        if (!hooks.empty()) return;
        // Put the window's procedure back unless someone subclassed it after us.
        if (IsWindow(hwnd) && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &CJSubclassWnd::HookProc)
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
        else if (IsWindow(hwnd))
            return;  // keep forwarding to the original procedure
        chains.erase(it);
    }
};

CJSubclassWnd::~CJSubclassWnd() {
    if (m_hwnd) CJSubclassDispatch::Remove(this);
}

BOOL CJSubclassWnd::HookWindow(HWND window) {
    // Leaving the former window comes first, so passing null simply unhooks, and a bad handle
    // returns FALSE with the object already unhooked.
    if (m_hwnd) CJSubclassDispatch::Remove(this);
    if (!window) return TRUE;
    if (!IsWindow(window)) return FALSE;
    auto& chains = SubclassChains();
    auto it = chains.find(window);
    // A chain may still exist without hooks if Remove found another procedure on top. Reusing it
    // matters: installing HookProc again would record that procedure as the original, and messages
    // could circle between the two.
    if (it == chains.end()) {
        SubclassChain chain;
        chain.original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CJSubclassWnd::HookProc)));
        it = chains.emplace(window, chain).first;
    }
    it->second.hooks.insert(it->second.hooks.begin(), this);
    m_hwnd = window;
    return TRUE;
}

BOOL CJSubclassWnd::HookWindow(CWnd* window) { return HookWindow(window ? window->GetSafeHwnd() : nullptr); }

LRESULT CJSubclassWnd::WindowProc(UINT, WPARAM, LPARAM) { return Default(); }

LRESULT CJSubclassWnd::Default() {
    // Forwards the message that Next stored, so changing WindowProc's parameters in an override
    // does not alter what is passed on.
    return CJSubclassDispatch::Next(m_hwnd, this, m_message, m_wParam, m_lParam);
}

LRESULT CALLBACK CJSubclassWnd::HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CJSubclassDispatch::Next(window, nullptr, message, wParam, lParam);
    // This is the last message a window receives. Clearing each m_hwnd keeps the hooks'
    // destructors from removing themselves from a chain that is gone.
    if (message == WM_NCDESTROY) {
        auto& chains = SubclassChains();
        auto it = chains.find(window);
        if (it != chains.end()) {
            const std::vector<CJSubclassWnd*> hooks = it->second.hooks;
            for (CJSubclassWnd* hook : hooks) hook->m_hwnd = nullptr;
            chains.erase(it);
        }
    }
    return result;
}
