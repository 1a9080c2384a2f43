// Opening a file, folder or address with the desktop's opener, or starting a program, as the
// shell's default verb does. Nothing goes through a command line: the program and each argument
// are handed to the new process as they are. The new process runs on its own (this process does
// not wait for it or keep it as a child).
#pragma once

#include <string>

#include "platform/win/Types.h"

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

// hInstApp after a call: above 32 on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;        // null, "open" or "explore"
    LPCWSTR lpFile;        // a path, or an address with a scheme such as "https:"
    LPCWSTR lpParameters;  // for a program: arguments split at blanks, "..." keeping blanks
    LPCWSTR lpDirectory;   // the folder the program starts in; null for the current one
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOW;

// FALSE with the last error: ERROR_INVALID_PARAMETER (no record, a wrong size, no file),
// ERROR_FILE_NOT_FOUND (no such file or directory), ERROR_NO_ASSOCIATION (a verb other than
// open or explore, or parameters for a file that is not a program), ERROR_NOT_SUPPORTED
// (SEE_MASK_NOCLOSEPROCESS: no process handle is given out).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// The program that opens documents, folders and addresses ("xdg-open" until set). Tests set
// their own so that nothing of the desktop is started.
void ShellSetDesktopOpener(const std::string& program);
