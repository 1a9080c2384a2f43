// Dialog boxes: templates (DLGTEMPLATE and DLGTEMPLATEEX) read field by field, the dialog class
// "#32770" and DefDlgProcW, modeless and modal dialogs, dialog units, the item helpers, and the
// keyboard interface IsDialogMessageW gives (Tab, arrows in groups, Enter, Escape, mnemonics).
#pragma once

#include <cstdint>

#include "platform/user/Message.h"
#include "platform/win/Types.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_FIXEDSYS 0x0008u
#define DS_NOFAILCREATE 0x0010u
#define DS_LOCALEDIT 0x0020u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define MSGF_DIALOGBOX 0

// The dialog's window bytes: the message result, the dialog procedure and one for the user.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(void*)))
#define DLGWINDOWEXTRA (DWLP_USER + static_cast<int>(sizeof(LONG_PTR)))

#define WC_DIALOG (u"#32770")

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The fixed headers as Windows lays them out in memory (2-byte packing). Templates are read field
// by field from bytes; these are for callers that build templates.
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

// The template is trusted to be well formed (as on Windows); the Sized forms bound what is read
// and fail with ERROR_INVALID_DATA for a template that runs past its end.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dlgTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogIndirectParamSizedW(HINSTANCE instance, const void* dlgTemplate, DWORD size, HWND parent,
                                     DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
// Runs until EndDialog: the owner (its top-level window) is disabled meanwhile and the loop waits
// for messages (WM_ENTERIDLE goes to the owner when the queue is empty). -1 when the dialog could
// not be made; WM_QUIT ends the loop and is posted again.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dlgTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
INT_PTR DialogBoxIndirectParamSizedW(HINSTANCE instance, const void* dlgTemplate, DWORD size, HWND owner,
                                     DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units to pixels: x by the base width / 4, y by the base height / 8.
BOOL MapDialogRect(HWND dialog, LPRECT rc);
// The base units of the system font: MAKELONG(width, height).
LONG GetDialogBaseUnits();
// The client size in pixels a dialog made from the template gets, in its own font's units,
// without making it (a sheet sizes itself for its largest page so).
BOOL DialogTemplateSize(const void* dlgTemplate, DWORD size, SIZE* client);

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// These three are defined with the button class.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Visible, enabled WS_TABSTOP controls in Z-order, entering WS_EX_CONTROLPARENT children.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Within the control's group (from a WS_GROUP control to the next one), visible and enabled.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Handles (translating and dispatching) every message for the dialog or its controls.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
