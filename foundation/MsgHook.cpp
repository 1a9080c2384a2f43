#include "foundation/MsgHook.h"

#include "platform/mfc/Wnd.h"
#include "platform/user/WindowMessages.h"

IMPLEMENT_DYNAMIC(CMsgHook, CObject)

BOOL CMsgHook::HookWindow(CWnd* window) { return HookWindow(window ? window->GetSafeHwnd() : static_cast<HWND>(nullptr)); }

BOOL CMsgHook::HookWindow(HWND window) {
    CMsgHookMap& map = CMsgHookMap::GetMsgHookMap();
    if (window) {
        if (m_window) map.Remove(this);  // a hook is in one chain at a time
        m_window = window;
        map.Add(window, this);
    } else if (m_window) {
        map.Remove(this);
        m_previousProc = nullptr;
        m_window = nullptr;
    }
    return TRUE;
}

LRESULT CMsgHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_next) return m_next->WindowProc(message, wParam, lParam);
    if (m_previousProc) return CallWindowProcW(m_previousProc, m_window, message, wParam, lParam);
    return DefWindowProcW(m_window, message, wParam, lParam);
}

CMsgHookMap& CMsgHookMap::GetMsgHookMap() {
    static CMsgHookMap* s_map = new CMsgHookMap;  // lives to the end of the process
    return *s_map;
}

CMsgHook* CMsgHookMap::Lookup(HWND window) const {
    void* hook = nullptr;
    return CMapPtrToPtr::Lookup(window, hook) ? static_cast<CMsgHook*>(hook) : nullptr;
}

void CMsgHookMap::Add(HWND window, CMsgHook* hook) {
    CMsgHook* first = Lookup(window);
    hook->m_next = first;
    SetAt(window, hook);
    if (first) {
        hook->m_previousProc = first->m_previousProc;
    } else {
        // Pointers do not fit the 32-bit window long here: the pointer-sized form replaces it.
        hook->m_previousProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CMsgHookMap::HookWndProc)));
    }
}

void CMsgHookMap::Remove(CMsgHook* hook) {
    HWND window = hook->m_window;
    CMsgHook* first = Lookup(window);
    if (!first) return;
    if (first != hook) {
        for (CMsgHook* h = first; h; h = h->m_next) {
            if (h->m_next == hook) {
                h->m_next = hook->m_next;
                break;
            }
        }
    } else if (hook->m_next) {
        SetAt(window, hook->m_next);
    } else {
        RemoveKey(window);
        if (IsWindow(window))
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_previousProc));
    }
    hook->m_next = nullptr;
}

namespace {

// The framework's record of the message being handled on this thread, set as its own window
// procedure sets it, so that framework code called from a hook sees the hook's message.
class CurrentMessage {
public:
    CurrentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) : m_saved(*CWnd::GetCurrentMessage()) {
        MSG now{window, message, wParam, lParam, GetMessageTime(), {0, 0}};
        DWORD pos = GetMessagePos();
        now.pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        CWnd::SetCurrentMessage(now);
    }
    ~CurrentMessage() { CWnd::SetCurrentMessage(m_saved); }
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;

private:
    MSG m_saved;
};

}  // namespace

LRESULT CALLBACK CMsgHookMap::HookWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CMsgHookMap& map = GetMsgHookMap();
    CMsgHook* first = map.Lookup(window);
    if (!first) return DefWindowProcW(window, message, wParam, lParam);  // never left without a hook
    CurrentMessage current(window, message, wParam, lParam);
    if (message != WM_NCDESTROY) return first->WindowProc(message, wParam, lParam);
    WNDPROC previous = first->m_previousProc;
    while (CMsgHook* hook = map.Lookup(window)) hook->HookWindow(nullptr);
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}
