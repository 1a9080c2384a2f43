// Path helpers: paths next to a module, splitting and rebuilding file names, creating a chain of
// folders, the shell's path functions on a CString, and searches for files in a folder (tree).
// Both '\' and '/' separate folders (names from the file system here use '/').
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// The module's folder (no trailing separator, except for a root), or its folder with name in
// place of the module's file name. FALSE when the result does not fit.
BOOL GetModuleDirFile(HMODULE module, WCHAR* buffer, int capacity, LPCWSTR name);
// folder + separator + name + '.' + extension (the separator and dot only where missing). FALSE
// and out untouched when the result does not fit in capacity characters with its terminator.
BOOL BuildPath(WCHAR* out, int capacity, LPCWSTR folder, LPCWSTR name, LPCWSTR extension);
// Creates every missing folder of path. With a promptId other than 0xFFFFFFFF the user is asked
// once (the string formatted with the first missing folder) before anything is made. S_OK,
// E_FAIL when the path cannot be made full or a folder cannot be created, E_ABORT when declined.
HRESULT CreateFolderPath(LPCWSTR path, UINT promptId);

CString GetFileExtension(const CString& path);
CString GetFileExtensionWithDot(const CString& path);
CString GetFileNamePart(const CString& path);
CString GetFolderPart(const CString& path);
CString GetFolderWithBackslash(const CString& path);
CString GetFileTitlePart(const CString& path);
BOOL ReplaceExtension(CString* path, LPCWSTR newExtension, CString* oldExtension);
BOOL ReplaceFileName(CString* path, LPCWSTR name);
void EnsureTrailingBackslash(CString* path);
// Invalid, wildcard and separator characters become '_'; with strict, everything but ASCII
// letters, digits and "-_." too.
void SanitizeFileName(CString* name, BOOL strict);

// The shell's path functions on a CString: the text is copied into a MAX_PATH buffer, the
// function runs and the buffer is assigned back. A string of MAX_PATH characters or more is left
// as it is and the function is not called (FALSE for those that answer).
void StrPathAddBackslash(CString& path);
void StrPathAddExtension(CString& path, LPCWSTR extension);
BOOL StrPathAppend(CString& path, LPCWSTR more);
void StrPathBuildRoot(CString& path, int drive);
BOOL StrPathCanonicalize(CString& path, LPCWSTR source);
void StrPathCombine(CString& path, LPCWSTR folder, LPCWSTR file);
void StrPathCompactPathEx(CString& path, LPCWSTR source, UINT maxChars, DWORD flags);
void StrPathCommonPrefix(CString& prefix, LPCWSTR path1, LPCWSTR path2);
void StrPathMakePretty(CString& path);
void StrPathQuoteSpaces(CString& path);
void StrPathRelativePathTo(CString& path, LPCWSTR from, DWORD fromAttributes, LPCWSTR to, DWORD toAttributes);
void StrPathRemoveBackslash(CString& path);
void StrPathRemoveBlanks(CString& path);
void StrPathRemoveExtension(CString& path);
BOOL StrPathRemoveFileSpec(CString& path);
void StrPathRenameExtension(CString& path, LPCWSTR extension);
void StrPathSearchAndQualify(CString& path, LPCWSTR source);
void StrPathStripPath(CString& path);
void StrUrlUnescape(CString& url, DWORD flags);
void StrPathStripToRoot(CString& path);
void StrPathUnquoteSpaces(CString& path);

// Shortens path in place until its text in dc is at most maxWidth pixels wide: folders before the
// file's name become "...", else the end of the text goes. The buffer holds the path's length
// plus 3 characters.
void CompactPathToWidth(HDC dc, WCHAR* path, INT maxWidth);
// The folder browser starting at initialFolder: TRUE with *path set to the chosen folder, FALSE
// (and *path unchanged) when cancelled.
BOOL BrowseForFolder(HWND owner, LPCWSTR title, CString* path, LPCWSTR initialFolder, BOOL newStyle);
int CALLBACK BrowseFolderCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);

// FALSE when folder is no folder or holds an entry matching pattern that is not a folder.
BOOL FolderHasNoFiles(LPCWSTR folder, CString pattern);
// The same over the folder tree, depth levels deep (0x7FFFFFFF: no limit).
BOOL FolderTreeHasNoFiles(LPCWSTR folder, int depth, CString pattern, BOOL recurse);
