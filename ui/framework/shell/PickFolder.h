// Folder picking for option pages and project dialogs: the shell's folder browser with a title
// from the string table, starting from the current path.
#pragma once

#include "platform/mfc/String.h"

class CPropText;

// The path is replaced only when a folder was chosen; initialFolder and newStyle go to the browser.
BOOL PickFolderById(HWND owner, UINT titleId, CString& path, LPCWSTR initialFolder, BOOL newStyle);
// The same for the text a property holds.
BOOL PickFolderIntoTextProperty(HWND owner, UINT titleId, CPropText& text, LPCWSTR initialFolder, BOOL newStyle);
