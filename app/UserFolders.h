// Folder texts of the user folders: normalising, validating and making file paths in them.
#pragma once

#include "platform/mfc/String.h"

// A trailing separator is dropped from a text longer than three characters; TRUE when the text
// then names an existing folder (defined with the ganged projects, which used it first).
BOOL IsExistingFolder(CString& path);
// Trimmed; a text that names no folder keeps its drive and directory only. TRUE when it names an
// existing folder.
BOOL NormalizeFolderPath(CString& path);
// Trimmed; a text naming no existing folder becomes the program's folder (fallBack) or is left
// and FALSE answered.
BOOL EnsureFolderExists(CString& path, BOOL fallBack);
// The folder of the program's own executable.
CString ProgramFolder16();
CString MakeUserPathFile(const CString& folder, LPCWSTR name, LPCWSTR extension);
