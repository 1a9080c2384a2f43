// The common file dialogs (open and save) and the shell's folder browser, as real dialogs over the
// file system (paths in Windows form through the file-system boundary). Each dialog first asks the
// display for an answer (DisplayBackend::AnswerCommonDialog): a path is typed into the dialog and
// confirmed, so hooks, callbacks and prompts see what they would see from a user; a cancel
// presses Cancel; "interactive" runs the dialog's own loop for input to drive it. With no answer
// a headless dialog is cancelled at once (as an unanswered message box takes its default), and
// every dialog shown is logged.
#pragma once

#include "platform/com/Malloc.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommonDialogAnswer.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

// ---- File dialogs ----
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
// The size of the structure before the last three fields were added; accepted as well.
#define OPENFILENAME_SIZE_VERSION_400W (offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR))

// FlagsEx: no places bar beside the folder list.
#define OFN_EX_NOPLACESBAR 0x00000001u

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_SHOWHELP 0x00000010u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_ENABLETEMPLATEHANDLE 0x00000080u
#define OFN_NOVALIDATE 0x00000100u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_EXTENSIONDIFFERENT 0x00000400u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_SHAREAWARE 0x00004000u
#define OFN_NOREADONLYRETURN 0x00008000u
#define OFN_NOTESTFILECREATE 0x00010000u
#define OFN_NONETWORKBUTTON 0x00020000u
#define OFN_NOLONGNAMES 0x00040000u
#define OFN_EXPLORER 0x00080000u
#define OFN_NODEREFERENCELINKS 0x00100000u
#define OFN_LONGNAMES 0x00200000u
#define OFN_ENABLEINCLUDENOTIFY 0x00400000u
#define OFN_ENABLESIZING 0x00800000u
#define OFN_DONTADDTORECENT 0x02000000u
#define OFN_FORCESHOWHIDDEN 0x10000000u

// Notifications to an explorer-style hook (WM_NOTIFY with an OFNOTIFYW).
#ifndef CDN_FIRST
#define CDN_FIRST (0U - 601U)
#endif
#define CDN_INITDONE (CDN_FIRST - 0u)
#define CDN_SELCHANGE (CDN_FIRST - 1u)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2u)
#define CDN_SHAREVIOLATION (CDN_FIRST - 3u)
#define CDN_HELP (CDN_FIRST - 4u)
#define CDN_FILEOK (CDN_FIRST - 5u)
#define CDN_TYPECHANGE (CDN_FIRST - 6u)

// Messages a hook sends to the dialog (its parent).
#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0)
#define CDM_GETFILEPATH (CDM_FIRST + 1)
#define CDM_GETFOLDERPATH (CDM_FIRST + 2)
#define CDM_GETFOLDERIDLIST (CDM_FIRST + 3)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 4)
#define CDM_HIDECONTROL (CDM_FIRST + 5)
#define CDM_SETDEFEXT (CDM_FIRST + 6)

typedef struct {
    NMHDR hdr;
    LPOPENFILENAMEW lpOFN;
    LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;

// The dialog's controls.
#define chx1 0x0410
#define pshHelp 0x040E
#define stc1 0x0440
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define lst1 0x0460
// The file list's picture view: shown in place of lst1 once it is sent the command below.
#define lst2 0x0461
#define FCIDM_SHVIEW_THUMBNAIL 0x702D
#define cmb1 0x0470
#define cmb2 0x0471
#define edt1 0x0480
// Our own: the "up one level" button.
#define psh_up 0x04A0

// CommDlgExtendedError.
#define CDERR_DIALOGFAILURE 0xFFFFu
#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define CDERR_NOTEMPLATE 0x0003u
#define CDERR_NOHINSTANCE 0x0004u
#define CDERR_FINDRESFAILURE 0x0006u
#define CDERR_NOHOOK 0x000Bu
#define FNERR_SUBCLASSFAILURE 0x3001u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

// TRUE when the user confirmed a name: lpstrFile holds the path (with OFN_ALLOWMULTISELECT and
// several names: the folder, then each name, each ending in NUL, the list in a second NUL),
// nFileOffset/nFileExtension index into it, nFilterIndex is the chosen type. FALSE on cancel
// (CommDlgExtendedError 0) or failure (its code; FNERR_BUFFERTOOSMALL puts the needed size in
// the first two characters of lpstrFile).
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();

// ---- Folder browser ----
typedef struct _SHITEMID {
    WORD cb;
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef LPITEMIDLIST PIDLIST_ABSOLUTE;
typedef LPCITEMIDLIST PCIDLIST_ABSOLUTE;

typedef int(CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);

typedef struct {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;  // MAX_PATH characters: the chosen folder's own name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;

#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_DONTGOBELOWDOMAIN 0x00000002u
#define BIF_STATUSTEXT 0x00000004u
#define BIF_EDITBOX 0x00000010u
#define BIF_NEWDIALOGSTYLE 0x00000040u

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONW (WM_USER + 103)

// The browser's title text and status text controls.
#define IDC_BROWSE_TITLE 0x3742
#define IDC_BROWSE_STATUS 0x3743
#define IDC_BROWSE_LIST 0x3741

// The chosen folder as an item-id list from the shell allocator (free with CoTaskMemFree or
// SHGetMalloc's Free), or null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// path: MAX_PATH characters. FALSE (and an empty path) for a list that is no file-system folder.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
// An item-id list for a file-system path (made full), or null; for callers and tests.
PIDLIST_ABSOLUTE TalvoIdListFromPath(LPCWSTR path);
UINT ILGetSize(PCIDLIST_ABSOLUTE list);

// The shell's allocator: the task allocator of CoTaskMemAlloc (IMalloc is the COM layer's).
HRESULT SHGetMalloc(IMalloc** malloc);

// Shortens path (MAX_PATH characters) in place, replacing folders by "...", so that its text in
// dc's font is at most width pixels wide.
BOOL PathCompactPathW(HDC dc, LPWSTR path, UINT width);

// ---- Font dialog ----
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagCHOOSEFONTW {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LPLOGFONTW lpLogFont;
    INT iPointSize;  // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    HINSTANCE hInstance;
    LPWSTR lpszStyle;
    WORD nFontType;
    WORD wReserved;
    INT nSizeMin;
    INT nSizeMax;
} CHOOSEFONTW, *LPCHOOSEFONTW;

#define CF_SCREENFONTS 0x00000001u
#define CF_PRINTERFONTS 0x00000002u
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004u
#define CF_ENABLEHOOK 0x00000008u
#define CF_ENABLETEMPLATE 0x00000010u
#define CF_ENABLETEMPLATEHANDLE 0x00000020u
#define CF_INITTOLOGFONTSTRUCT 0x00000040u
#define CF_USESTYLE 0x00000080u
#define CF_EFFECTS 0x00000100u
#define CF_APPLY 0x00000200u
#define CF_ANSIONLY 0x00000400u
#define CF_SCRIPTSONLY CF_ANSIONLY
#define CF_NOVECTORFONTS 0x00000800u
#define CF_NOOEMFONTS CF_NOVECTORFONTS
#define CF_NOSIMULATIONS 0x00001000u
#define CF_LIMITSIZE 0x00002000u
#define CF_FIXEDPITCHONLY 0x00004000u
#define CF_WYSIWYG 0x00008000u
#define CF_FORCEFONTEXIST 0x00010000u
#define CF_SCALABLEONLY 0x00020000u
#define CF_TTONLY 0x00040000u
#define CF_NOFACESEL 0x00080000u
#define CF_NOSTYLESEL 0x00100000u
#define CF_NOSIZESEL 0x00200000u

#define SIMULATED_FONTTYPE 0x8000
#define PRINTER_FONTTYPE 0x4000
#define SCREEN_FONTTYPE 0x2000
#define BOLD_FONTTYPE 0x0100
#define ITALIC_FONTTYPE 0x0200
#define REGULAR_FONTTYPE 0x0400

// Its controls: the face, size and colour lists.
#define cmb3 0x0472
#define cmb4 0x0473

#define CFERR_NOFONTS 0x2001u
#define CFERR_MAXLESSTHANMIN 0x2002u

// The font dialog ("Font"): a list of the installed faces, one of sizes (within nSizeMin and
// nSizeMax with CF_LIMITSIZE) and, with CF_EFFECTS, one of the sixteen basic colours. Seeded from
// lpLogFont with CF_INITTOLOGFONTSTRUCT, from iPointSize and rgbColors. TRUE on OK with the
// face and height (at the screen's LOGPIXELSY) in lpLogFont, iPointSize, rgbColors and nFontType;
// FALSE on Cancel (CommDlgExtendedError 0) or failure. Hooks and templates of the caller's own are
// not supported (CDERR_NOHOOK, CDERR_NOTEMPLATE). It takes the display's answer of kind Font (a
// face name to pick, or a cancel); headless with none it is cancelled.
BOOL ChooseFontW(LPCHOOSEFONTW cf);
#define ChooseFont ChooseFontW
// ---- The colour picker ----
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagCHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;  // 16 entries
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;
#define CC_RGBINIT 0x00000001u
#define CC_FULLOPEN 0x00000002u
#define CC_PREVENTFULLOPEN 0x00000004u
#define CC_SHOWHELP 0x00000008u
#define CC_ENABLEHOOK 0x00000010u
#define CC_ANYCOLOR 0x00000100u
#define CC_SOLIDCOLOR 0x00000080u
// The picker's items: the red, green and blue fields, the 16 custom colour buttons, the colour
// shown, and "Add to Custom Colors".
#define COLOR_RED 706
#define COLOR_GREEN 707
#define COLOR_BLUE 708
#define COLOR_CUSTOM1 721
#define COLOR_CURRENT 709
#define COLOR_ADD 712
// Red, green and blue fields (0 to 255 each) over the colour, the custom colours to pick from and
// to add to. TRUE with rgbResult after OK; FALSE after Cancel (CommDlgExtendedError 0) or for a
// bad structure (CDERR_STRUCTSIZE / CDERR_INITIALIZATION). The custom colours change with Add
// whichever way the dialog ends, as the caller's block is edited in place.
BOOL ChooseColorW(LPCHOOSECOLORW cc);

// ---- The dialogs shown ----
// What the display is told as each common dialog ends (DisplayBackend::CommonDialogEnded).
struct CommonDialogRecord {
    CommonDialogKind kind;
    std::u16string title;
    std::u16string folder;  // the folder it opened in
    BOOL confirmed;
    std::u16string result;  // the path the caller got (the first of a list)
};
