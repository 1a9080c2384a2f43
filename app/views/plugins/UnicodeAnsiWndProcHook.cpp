#include "app/views/plugins/UnicodeAnsiWndProcHook.h"

#include <cstdint>

#include "platform/mfc/Wnd.h"
#include "platform/user/Hook.h"
#include "platform/win/Thread.h"

namespace {

// The original procedure of a wrapped window, kept on the window itself.
constexpr char16_t kPlugInOriginalProc[] = u"TalvoPlugInWndProc";

int g_plugInWindowsMade = 0;
int g_plugInHookHolders = 0;
HHOOK g_plugInHook = nullptr;
long g_plugInWndProcThrows = 0;

WNDPROC PlugInOriginalProc(HWND window) {
    return reinterpret_cast<WNDPROC>(reinterpret_cast<uintptr_t>(GetPropW(window, kPlugInOriginalProc)));
}

LRESULT CALLBACK PlugInGuardedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC original = PlugInOriginalProc(window);
    if (!original) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    try {
        result = CallWindowProcW(original, window, message, wParam, lParam);
    } catch (...) {
        ++g_plugInWndProcThrows;
        result = 0;
    }
    // The window's last message: nothing of ours stays on it.
    if (message == WM_NCDESTROY) RemovePropW(window, kPlugInOriginalProc);
    return result;
}

LRESULT CALLBACK WatchPlugInWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_plugInWindowsMade > 0) CUnicodeAnsiWndProcHook::HookWindow(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(g_plugInHook, code, wParam, lParam);
}

}  // namespace

CUnicodeAnsiWndProcHook::~CUnicodeAnsiWndProcHook() { ReleaseThreadHook(); }

void CUnicodeAnsiWndProcHook::BeginPlugInWindows() { ++g_plugInWindowsMade; }

void CUnicodeAnsiWndProcHook::EndPlugInWindows() {
    if (g_plugInWindowsMade > 0) --g_plugInWindowsMade;
}

int CUnicodeAnsiWndProcHook::PlugInWindowsCount() { return g_plugInWindowsMade; }

void CUnicodeAnsiWndProcHook::HoldThreadHook() {
    if (m_holding) return;
    if (g_plugInHookHolders == 0) g_plugInHook = SetWindowsHookExW(WH_CBT, WatchPlugInWindows, nullptr, GetCurrentThreadId());
    ++g_plugInHookHolders;
    m_holding = TRUE;
}

void CUnicodeAnsiWndProcHook::ReleaseThreadHook() {
    if (!m_holding) return;
    m_holding = FALSE;
    if (--g_plugInHookHolders > 0) return;
    if (g_plugInHook) UnhookWindowsHookEx(g_plugInHook);
    g_plugInHook = nullptr;
}

BOOL CUnicodeAnsiWndProcHook::HookWindow(HWND window) {
    if (!IsWindow(window) || IsHooked(window)) return FALSE;
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    // A framework window of the framework's own class hands what it does not handle to the
    // procedure it found on the window: wrapped, that would be its own procedure again, for ever.
    if (original == &CWnd::AfxWndProc) return FALSE;
    if (!original || !SetPropW(window, kPlugInOriginalProc, reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(original)))) return FALSE;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlugInGuardedProc));
    return TRUE;
}

BOOL CUnicodeAnsiWndProcHook::UnhookWindow(HWND window) {
    if (!IsHooked(window)) return FALSE;
    // A procedure put over ours since calls ours in turn: then ours stays.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != &PlugInGuardedProc) return FALSE;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PlugInOriginalProc(window)));
    RemovePropW(window, kPlugInOriginalProc);
    return TRUE;
}

BOOL CUnicodeAnsiWndProcHook::IsHooked(HWND window) { return IsWindow(window) && PlugInOriginalProc(window) != nullptr; }

long CUnicodeAnsiWndProcHook::CaughtExceptions() { return g_plugInWndProcThrows; }
