// Bitmaps, icons and cursors from a module's resources (or, for bitmaps, a .bmp file).
// A resource that is missing gives null with ERROR_RESOURCE_NAME_NOT_FOUND (or _TYPE_NOT_FOUND);
// one whose bytes do not add up gives null with ERROR_INVALID_DATA, and nothing is read past its end.
#pragma once

#include "platform/win/Types.h"

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_LOADMAP3DCOLORS 0x00001000u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u

#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// A device-dependent (32-bit) bitmap of the module's RT_BITMAP resource.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// IMAGE_BITMAP (from the module or, with LR_LOADFROMFILE, a .bmp file), IMAGE_ICON, IMAGE_CURSOR.
// cx/cy pick among the sizes of an icon or cursor group (0: the system size); bitmaps keep their size.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// Shared icons of a module (null module: the system icons IDI_APPLICATION … IDI_SHIELD).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// A module's cursor; LoadCursorW hands module cursors here.
HCURSOR ResourceLoadCursor(HINSTANCE instance, LPCWSTR name);

// The caller deletes the two bitmaps GetIconInfo makes.
BOOL GetIconInfo(HICON icon, PICONINFO info);
// Shared icons (LoadIcon, LR_SHARED) outlive DestroyIcon, as on Windows.
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
// Draws the icon with its transparency; 0 sizes draw it at its own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

#ifndef IDI_APPLICATION
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#endif
