// Message boxes. On a real display the box is a modal dialog of our own that the user answers:
// the text and icon, the buttons of its type with their access keys, the MB_DEFBUTTONn default
// for Enter, and Escape as Windows has it (Cancel when there is one, OK on a box of OK alone).
// The headless display answers at once, by the default button.
#pragma once

#include "platform/win/Types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// 0 with ERROR_INVALID_PARAMETER for a type of no button set, ERROR_INVALID_WINDOW_HANDLE for
// an owner that is no window.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The sound for a kind of box (MB_OK, MB_ICON*, or 0xFFFFFFFF for the plain beep) goes to the
// display; the headless one has no speaker.
BOOL MessageBeep(UINT type);
