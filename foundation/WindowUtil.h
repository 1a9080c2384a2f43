// Window placement in the work area, subclassing, window classes by name, and the
// hold-before-drag wait.
#pragma once

#include "platform/win/Types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// The screen's work area; the desktop window's rectangle when it cannot be had.
void GetWorkAreaRect(RECT* out);
// Moves the window, keeping its size, to the middle of the work area.
void CenterWindowInWorkArea(HWND window, BOOL repaint);
// Installs procedure as the window's procedure and returns the previous one.
WNDPROC SubclassWindowProc(HWND window, WNDPROC procedure);
// Whether the window's class name is name, compared without regard to case.
BOOL IsWindowClass(HWND window, LPCWSTR name);
// Called on a left-button press: waits delayMs from the press while the button stays down. A
// release ends the wait (no drag). Otherwise window gets a WM_MOUSEMOVE with MK_LBUTTON at the
// cursor unless one is already queued, so its drag starts without the mouse moving. toUpdate,
// when it is a window, is repainted first.
void WaitForDragDelay(HWND window, HWND toUpdate, DWORD delayMs);
