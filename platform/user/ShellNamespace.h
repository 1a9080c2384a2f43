// The shell namespace over the POSIX file system: a desktop whose items are the home folder, the
// documents folder and "/", and below them the folders and files on disk. There is no network
// and no virtual folder besides the documents folder's class path. Item ids are our own layout:
// each item is its byte count, the tag "TLVN", a kind byte ('P' a desktop place holding its
// absolute path, 'E' an entry holding its name), a zero byte and the UTF-16 text.
#pragma once

#include <string>

#include "platform/com/Malloc.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommDlg.h"

extern const IID IID_IShellFolder;
extern const IID IID_IEnumIDList;

// The documents folder's class path, as the desktop gives it for parsing.
#define TALVO_MYDOCUMENTS_CLSID_PATH u"::{450d8fba-ad25-11d0-98a8-0800361b1103}"

#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002
typedef struct _STRRET {
    UINT uType;
    union {
        LPWSTR pOleStr;  // from the shell allocator
        UINT uOffset;    // into the item's id
        char cStr[MAX_PATH];
    };
} STRRET;

#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORADDRESSBAR 0x4000
#define SHGDN_FORPARSING 0x8000

#define SHCONTF_FOLDERS 0x0020
#define SHCONTF_NONFOLDERS 0x0040
#define SHCONTF_INCLUDEHIDDEN 0x0080

typedef ULONG SFGAOF;
#define SFGAO_CANCOPY 0x00000001u
#define SFGAO_LINK 0x00010000u
#define SFGAO_READONLY 0x00040000u
#define SFGAO_HIDDEN 0x00080000u
#define SFGAO_STREAM 0x00400000u
#define SFGAO_BROWSABLE 0x08000000u
#define SFGAO_FILESYSANCESTOR 0x10000000u
#define SFGAO_FOLDER 0x20000000u
#define SFGAO_FILESYSTEM 0x40000000u
#define SFGAO_HASSUBFOLDER 0x80000000u

struct IBindCtx;

struct IEnumIDList : public IUnknown {
    // S_FALSE when fewer than count came (at the end).
    STDMETHOD(Next)(ULONG count, LPITEMIDLIST* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumIDList** copy) PURE;
};

struct IShellFolder : public IUnknown {
    // A path (absolute on disk, or the documents folder's class path with components after it)
    // into an id list relative to this folder; attributes, when given, is answered like
    // GetAttributesOf. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for what is not there.
    STDMETHOD(ParseDisplayName)(HWND owner, IBindCtx* bind, LPWSTR name, ULONG* eaten, LPITEMIDLIST* ids,
                                ULONG* attributes) PURE;
    // Folders and files sorted by name ignoring case; names starting with a dot only with
    // SHCONTF_INCLUDEHIDDEN. The desktop holds its places in their order.
    STDMETHOD(EnumObjects)(HWND owner, DWORD flags, IEnumIDList** list) PURE;
    STDMETHOD(BindToObject)(LPCITEMIDLIST ids, IBindCtx* bind, REFIID riid, void** object) PURE;
    STDMETHOD(BindToStorage)(LPCITEMIDLIST ids, IBindCtx* bind, REFIID riid, void** object) PURE;
    // Column 0 only: names ignoring case, then exactly; the result's low 16 bits hold the sign.
    STDMETHOD(CompareIDs)(LPARAM column, LPCITEMIDLIST a, LPCITEMIDLIST b) PURE;
    STDMETHOD(CreateViewObject)(HWND owner, REFIID riid, void** object) PURE;
    // Asked bits are cleared where any of the items lacks them.
    STDMETHOD(GetAttributesOf)(UINT count, LPCITEMIDLIST* items, SFGAOF* attributes) PURE;
    STDMETHOD(GetUIObjectOf)(HWND owner, UINT count, LPCITEMIDLIST* items, REFIID riid, UINT* reserved,
                             void** object) PURE;
    // SHGDN_INFOLDER: the item's own name; else the path it parses from.
    STDMETHOD(GetDisplayNameOf)(LPCITEMIDLIST ids, DWORD flags, STRRET* name) PURE;
    STDMETHOD(SetNameOf)(HWND owner, LPCITEMIDLIST ids, LPCWSTR name, DWORD flags, LPITEMIDLIST* out) PURE;
};

// The desktop's places. An empty path, one that is no folder or one repeating an earlier place is
// left out. Until set, they come from $HOME, $XDG_DOCUMENTS_DIR (else the home's "Documents") and
// "/". Tests set their own.
struct ShellDesktopPlaces {
    std::u16string home;
    std::u16string documents;
    std::u16string root = u"/";
};
ShellDesktopPlaces ShellPlacesFromEnvironment();
// The places that are shown (home, documents, root), in their order, as folders on disk.
std::vector<std::u16string> ShellDesktopPlacePaths();
void ShellSetDesktopPlaces(const ShellDesktopPlaces& places);

HRESULT SHGetDesktopFolder(IShellFolder** folder);

// TRUE when the folder on disk holds a folder (links to folders count); what SFGAO_HASSUBFOLDER
// and SFGAO_FILESYSANCESTOR answer here.
BOOL ShellFolderHoldsFolder(LPCWSTR path);

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DRIVES 0x0011
#define CSIDL_NETWORK 0x0012
// CSIDL_DESKTOP gives the empty list, CSIDL_PERSONAL the documents place, CSIDL_DRIVES the "/"
// place; what has no place (the network) answers E_FAIL with a null list.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* ids);
// The folder on disk (MAX_PATH characters) of CSIDL_PERSONAL or CSIDL_DRIVES; FALSE for what has
// no folder (create is not supported).
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);

typedef struct _SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFOW;

#define SHGFI_ICON 0x000000100u
#define SHGFI_DISPLAYNAME 0x000000200u
#define SHGFI_SYSICONINDEX 0x000004000u
#define SHGFI_SMALLICON 0x000000001u
#define SHGFI_OPENICON 0x000000002u
#define SHGFI_PIDL 0x000000008u
// The system's small icons: a folder, an open folder and a file, 16 by 16.
#define TALVO_SHELL_ICON_FOLDER 0
#define TALVO_SHELL_ICON_OPEN_FOLDER 1
#define TALVO_SHELL_ICON_FILE 2
// With SHGFI_SYSICONINDEX: the icon index in info and the system image list as the result (0 for
// what is not there). path is a path, or an id list with SHGFI_PIDL.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags);

// STRRET to text (at most size characters with the terminator); a wide string is freed.
HRESULT StrRetToBufW(STRRET* from, LPCITEMIDLIST ids, LPWSTR buffer, UINT size);

// The path on disk of an absolute id list of this namespace; empty for the desktop or a list of
// another layout.
std::u16string ShellPathOfIdList(PCIDLIST_ABSOLUTE ids);
