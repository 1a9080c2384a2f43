// The process's clipboard: formats and their global-memory blocks. One window (or the null
// window) opens it at a time; data set while open belongs to the clipboard, which frees it when
// emptied. Registered format names share the range from 0xC000 with registered messages.
#pragma once

#include "platform/win/Types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_RIFF 11
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define CF_LOCALE 16

#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif
#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees what the clipboard holds and makes the opener its owner.
BOOL EmptyClipboard();
// The clipboard takes the block (GlobalAlloc'd, GMEM_MOVEABLE); the result is the handle.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's own block: the caller neither frees it nor keeps it after CloseClipboard.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT RegisterClipboardFormatW(LPCWSTR name);
// The name a registered format was first registered with; its length, 0 for a format that has
// none (the predefined ones).
int GetClipboardFormatNameW(UINT format, LPWSTR name, int max);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
