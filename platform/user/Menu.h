// Menus: menu bars and pop-ups, their items, loading them from MENUITEMTEMPLATE resources, the
// frame's menu bar and TrackPopupMenu. On a real display the bar is drawn in the frame and opens
// with the mouse and the Alt keys, and pop-ups are windows the user works with mouse and keys.
// The headless display has no one to choose: its menus are dismissed as if Escape had been
// pressed.
#pragma once

#include <vector>

#include "platform/win/Types.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

#ifndef ERROR_INVALID_MENU_HANDLE
#define ERROR_INVALID_MENU_HANDLE 1401L
#endif
#ifndef ERROR_MENU_ITEM_NOT_FOUND
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#endif
#ifndef ERROR_POPUP_ALREADY_ACTIVE
#define ERROR_POPUP_ALREADY_ACTIVE 1446L
#endif
#ifndef RT_MENU
#define RT_MENU MAKEINTRESOURCEW(4)
#endif

#define MF_INSERT 0x00000000u
#define MF_CHANGE 0x00000080u
#define MF_APPEND 0x00000100u
#define MF_DELETE 0x00000200u
#define MF_REMOVE 0x00001000u
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_USECHECKBITMAPS 0x00000200u
#define MF_STRING 0x00000000u
#define MF_BITMAP 0x00000004u
#define MF_OWNERDRAW 0x00000100u
#define MF_POPUP 0x00000010u
#define MF_MENUBARBREAK 0x00000020u
#define MF_MENUBREAK 0x00000040u
#define MF_UNHILITE 0x00000000u
#define MF_HILITE 0x00000080u
#define MF_DEFAULT 0x00001000u
#define MF_SYSMENU 0x00002000u
#define MF_HELP 0x00004000u
#define MF_RIGHTJUSTIFY 0x00004000u
#define MF_MOUSESELECT 0x00008000u
#define MF_END 0x00000080u  // in a MENUITEMTEMPLATE: the last item of its level

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200u
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000u
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT

// WM_MENUCHAR's answer in its high word (the item's position in the low one).
#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3

#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_CHECKMARKS 0x00000008u
#define MIIM_TYPE 0x00000010u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_BITMAP 0x00000080u
#define MIIM_FTYPE 0x00000100u

typedef struct tagMENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu's pop-ups too.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// 'newItem' is the command id, or the pop-up's HMENU with MF_POPUP; 'item' is text (MF_STRING),
// an HBITMAP (MF_BITMAP) or the item data (MF_OWNERDRAW).
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR item);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR item);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR item);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// RemoveMenu keeps an item's pop-up alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
// -1 for a pop-up or a missing item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Without a buffer: the length of the text. With one: characters copied (without terminator).
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags);
// The MF_ flags of the item (for a pop-up the item count in the high byte), -1 when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Both give the previous state (MF_CHECKED/MF_UNCHECKED; MF_ENABLED/MF_GRAYED/MF_DISABLED), or -1
// when the item is missing. By command, pop-ups are searched too.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Checks one item of the range with a radio mark and unchecks the rest.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);

typedef struct {
    WORD versionNumber;
    WORD offset;
} MENUITEMTEMPLATEHEADER;
typedef void MENUTEMPLATEW;
typedef const void* LPCMENUTEMPLATEW;
// The standard (version 0) and the extended (version 1) template. A template that runs past its
// end or nests without end fails with ERROR_INVALID_DATA. 'size' bounds the bytes read.
HMENU LoadMenuIndirectSizedW(LPCMENUTEMPLATEW menuTemplate, DWORD size);
// No size given: the template is trusted to be well formed (as on Windows).
HMENU LoadMenuIndirectW(LPCMENUTEMPLATEW menuTemplate);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// The menu bar of a top-level window (SetMenu fails for a child window). The old menu is not
// destroyed; the caller destroys menus. The client area shrinks to leave the bar its row.
// DestroyWindow destroys the window's bar.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
// Where an item is on the screen: an item of the window's bar, or of a pop-up that is open.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT item, LPRECT rc);
HMENU GetSystemMenu(HWND window, BOOL revert);

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_HORIZONTAL 0x0000u
#define TPM_VERTICAL 0x0040u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u
#define TPM_RECURSE 0x0001u
typedef struct tagTPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// The owner gets WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP for each pop-up opened,
// WM_MENUSELECT, WM_UNINITMENUPOPUP and WM_EXITMENULOOP, unless TPM_NONOTIFY. With TPM_RETURNCMD
// the result is the chosen command (0 for none); otherwise WM_COMMAND is posted to the owner and
// the result is nonzero when something was chosen.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rc);
// Closes the calling thread's open menu (as if dismissed).
BOOL EndMenu();

