// The guard a plug-in's windows run under while a page host is open: every window made then, on
// the host's thread, has its window procedure wrapped so an exception thrown inside the plug-in's
// code ends that message (answered 0) instead of the program. The page hosts (the property view,
// the plug-in dialog) count themselves in around the plug-in's calls and share one thread hook
// that sees the windows come and go.
#pragma once

#include "platform/user/Window.h"

class CUnicodeAnsiWndProcHook {
public:
    CUnicodeAnsiWndProcHook() = default;
    virtual ~CUnicodeAnsiWndProcHook();
    CUnicodeAnsiWndProcHook(const CUnicodeAnsiWndProcHook&) = delete;
    CUnicodeAnsiWndProcHook& operator=(const CUnicodeAnsiWndProcHook&) = delete;

    // While the count is positive, windows the thread makes are wrapped.
    static void BeginPlugInWindows();
    static void EndPlugInWindows();
    static int PlugInWindowsCount();

    // The thread hook, shared by every holder; the last release removes it.
    void HoldThreadHook();
    void ReleaseThreadHook();
    BOOL HoldsThreadHook() const { return m_holding; }

    // One window (and nothing of its children) wrapped; FALSE when it already was. Unhooked, it
    // gets its own procedure back, unless another was put over ours since (FALSE then).
    static BOOL HookWindow(HWND window);
    static BOOL UnhookWindow(HWND window);
    static BOOL IsHooked(HWND window);

    // How many messages a wrapped procedure ended by an exception, since the start.
    static long CaughtExceptions();

private:
    BOOL m_holding = FALSE;
};

// The count held for one call into the plug-in that may make its windows.
struct CPlugInWindowsScope {
    CPlugInWindowsScope() { CUnicodeAnsiWndProcHook::BeginPlugInWindows(); }
    ~CPlugInWindowsScope() { CUnicodeAnsiWndProcHook::EndPlugInWindows(); }
    CPlugInWindowsScope(const CPlugInWindowsScope&) = delete;
    CPlugInWindowsScope& operator=(const CPlugInWindowsScope&) = delete;
};
