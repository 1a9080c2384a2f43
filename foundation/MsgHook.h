// A chain of window-procedure hooks per window: each hook sees a window's messages before the
// window's own procedure, without deriving from the window's class. The newest hook sees a message
// first and decides whether to pass it down; while a hook runs, the framework's record of the
// current message (CWnd::GetCurrentMessage) holds its message. A window being destroyed (WM_NCDESTROY) is unhooked
// from every hook before its own procedure sees the message.
#pragma once

#include <cstddef>

#include "platform/mfc/Map.h"
#include "platform/mfc/Object.h"
#include "platform/user/Window.h"

class CWnd;

class CMsgHook : public CObject {
    DECLARE_DYNAMIC(CMsgHook)
public:
    CMsgHook() = default;
    // Does not unhook: the owner calls HookWindow(nullptr) first (or the window is destroyed).
    ~CMsgHook() override = default;

    // With a window: joins its chain as the newest hook. With null: leaves the chain. TRUE.
    BOOL HookWindow(CWnd* window);
    BOOL HookWindow(HWND window);
    BOOL HookWindow(std::nullptr_t) { return HookWindow(static_cast<HWND>(nullptr)); }
    BOOL IsHooked() const { return m_window != nullptr; }
    HWND GetHookedWindow() const { return m_window; }

    // Passes the message on: to the next (older) hook, else to the window's own procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class CMsgHookMap;
    HWND m_window = nullptr;
    WNDPROC m_previousProc = nullptr;
    CMsgHook* m_next = nullptr;
};

// HWND -> the newest hook of that window; one for the process.
class CMsgHookMap : private CMapPtrToPtr {
public:
    static CMsgHookMap& GetMsgHookMap();
    CMsgHook* Lookup(HWND window) const;
    void Add(HWND window, CMsgHook* hook);
    void Remove(CMsgHook* hook);
    static LRESULT CALLBACK HookWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    CMsgHookMap() : CMapPtrToPtr(10) {}
};
