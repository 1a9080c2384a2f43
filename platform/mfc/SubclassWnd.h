// Window subclassing by an object that is not the window's own: HookWindow puts the object's
// WindowProc in front of the window's procedure, Default passes the message on along the chain
// (later hooks first, then the procedure the window had), and unhooking takes the object out
// again. Several hooks may sit on one window; they leave by themselves when the window is
// destroyed (after WM_NCDESTROY went down the chain). UI thread only.
#pragma once

#include "platform/user/Window.h"

class CWnd;

class CJSubclassWnd {
public:
    CJSubclassWnd() = default;
    virtual ~CJSubclassWnd();
    CJSubclassWnd(const CJSubclassWnd&) = delete;
    CJSubclassWnd& operator=(const CJSubclassWnd&) = delete;

    // A null window unhooks. FALSE for a window that does not exist; a hooked object first lets
    // go of its old window.
    BOOL HookWindow(HWND window);
    BOOL HookWindow(CWnd* window);
    BOOL IsHooked() const { return m_hwnd != nullptr; }
    HWND GetHwnd() const { return m_hwnd; }

    // The hook procedure every hooked window runs through.
    static LRESULT CALLBACK HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Sees every message before the window's procedure; the default passes it on.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Passes the message being handled on to the rest of the chain.
    LRESULT Default();

private:
    friend struct CJSubclassDispatch;
    HWND m_hwnd = nullptr;
    UINT m_message = 0;
    WPARAM m_wParam = 0;
    LPARAM m_lParam = 0;
};
