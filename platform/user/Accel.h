// Keyboard accelerator tables: built from ACCEL arrays or RT_ACCELERATOR resources, and
// TranslateAcceleratorW, which turns a matching key message into WM_COMMAND (high word 1).
#pragma once

#include "platform/user/Message.h"
#include "platform/win/Types.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

#ifndef ERROR_INVALID_ACCEL_HANDLE
#define ERROR_INVALID_ACCEL_HANDLE 1403L
#endif
#ifndef RT_ACCELERATOR
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#endif

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Without a buffer: the number of entries; with one: the number copied.
int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count);
// The resource holds 8-byte entries (flags, key, command, padding); 0x80 in the flags ends it.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// Virtual-key entries match WM_KEYDOWN/WM_SYSKEYDOWN with exactly the Shift, Ctrl and Alt they
// name; character entries match WM_CHAR (WM_SYSCHAR with FALT). The command is sent to the
// window; a command of the window's menu that is disabled is not sent, though the key is still
// taken. The result is whether the message was translated.
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
// Whether the key is the focused button's own press: Space for any button, Enter for a push
// button the dialog manager presses with it. A table's Space (Play, say) must not take it.
bool FocusedButtonTakesKey(const MSG* msg);
