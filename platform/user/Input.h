// Keyboard and mouse: virtual-key codes, key and button state, the cursor, keyboard focus,
// activation and mouse capture. Focus, the active window and capture are answered only to
// the thread that owns the window concerned, as on Windows.
#pragma once

#include "platform/win/Types.h"

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// High bit (0x8000): down as of the last input message this thread took; low bit: toggled.
SHORT GetKeyState(int vk);
// High bit: down now; low bit: pressed since the previous call.
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state);

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2
UINT MapVirtualKeyW(UINT code, UINT mapType);
// lParam as in WM_KEYDOWN (scan code in bits 16-23, extended key bit 24).
int GetKeyNameTextW(LONG lParam, LPWSTR name, int count);

BOOL GetCursorPos(LPPOINT pt);
// Moves the cursor; the window under it gets a mouse move.
BOOL SetCursorPos(int x, int y);
BOOL ClipCursor(const RECT* rc);
BOOL GetClipCursor(LPRECT rc);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter: the cursor shows while it is >= 0.
int ShowCursor(BOOL show);

// Focus goes only to a window of the calling thread; its top-level window is activated first.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF
typedef struct tagTRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;
// TME_LEAVE: WM_MOUSELEAVE is posted once the cursor leaves the window's client area.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);

#define IDC_ARROW (reinterpret_cast<LPCWSTR>(32512))
#define IDC_IBEAM (reinterpret_cast<LPCWSTR>(32513))
#define IDC_WAIT (reinterpret_cast<LPCWSTR>(32514))
#define IDC_CROSS (reinterpret_cast<LPCWSTR>(32515))
#define IDC_UPARROW (reinterpret_cast<LPCWSTR>(32516))
#define IDC_SIZENWSE (reinterpret_cast<LPCWSTR>(32642))
#define IDC_SIZENESW (reinterpret_cast<LPCWSTR>(32643))
#define IDC_SIZEWE (reinterpret_cast<LPCWSTR>(32644))
#define IDC_SIZENS (reinterpret_cast<LPCWSTR>(32645))
#define IDC_SIZEALL (reinterpret_cast<LPCWSTR>(32646))
#define IDC_NO (reinterpret_cast<LPCWSTR>(32648))
#define IDC_HAND (reinterpret_cast<LPCWSTR>(32649))
#define IDC_APPSTARTING (reinterpret_cast<LPCWSTR>(32650))
#define IDC_HELP (reinterpret_cast<LPCWSTR>(32651))
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
// The system cursors (a null instance and an IDC_ id); a module's own cursors are not here:
// ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
