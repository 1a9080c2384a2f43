// The shell's path functions, on buffers of MAX_PATH (260) characters, with their Windows
// results. Both '\' and '/' are separators everywhere.
//
// Where a function writes a separator of its own it keeps the one the string already uses (the
// last one in it, or in the second string of the two-string functions); a string without any
// separator gets '\' when it starts with a drive ("C:") and '/' otherwise. The exceptions are
// the Windows results that are fixed text: PathBuildRootW gives "X:\", and canonicalising an
// empty string gives "\".
#pragma once

#include "platform/win/Types.h"

LPWSTR PathAddBackslashW(LPWSTR path);  // NULL when the result would not fit
LPWSTR PathRemoveBackslashW(LPWSTR path);  // a root keeps its separator
BOOL PathAddExtensionW(LPWSTR path, LPCWSTR extension);  // FALSE when one is there; null adds ".exe"
void PathRemoveExtensionW(LPWSTR path);
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR extension);
LPWSTR PathFindExtensionW(LPCWSTR path);  // the last '.' of the name, or the terminator
LPWSTR PathFindFileNameW(LPCWSTR path);
LPWSTR PathFindNextComponentW(LPCWSTR path);
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
// Drops "." and ".." parts; ".." never climbs above the root (drive, "\\server\share", or a
// leading separator) and is dropped at the start of a relative path.
BOOL PathCanonicalizeW(LPWSTR dest, LPCWSTR path);
LPWSTR PathBuildRootW(LPWSTR root, int drive);
void PathStripPathW(LPWSTR path);
BOOL PathStripToRootW(LPWSTR path);
BOOL PathRemoveFileSpecW(LPWSTR path);
void PathRemoveBlanksW(LPWSTR path);
BOOL PathQuoteSpacesW(LPWSTR path);
BOOL PathUnquoteSpacesW(LPWSTR path);
BOOL PathMakePrettyW(LPWSTR path);  // an all-upper-case path becomes lower case
// Length of the common leading part made of whole components, case-insensitive; the part is
// copied to `path` (MAX_PATH characters) when it is not null.
int PathCommonPrefixW(LPCWSTR path1, LPCWSTR path2, LPWSTR path);
// FILE_ATTRIBUTE_DIRECTORY in `attrFrom` says that `from` is a folder, else its file name is
// dropped first. FALSE when the two have no common root.
BOOL PathRelativePathToW(LPWSTR path, LPCWSTR from, DWORD attrFrom, LPCWSTR to, DWORD attrTo);
BOOL PathIsRelativeW(LPCWSTR path);
BOOL PathIsRootW(LPCWSTR path);
BOOL PathIsUNCW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);  // FILE_ATTRIBUTE_DIRECTORY (16) for a folder
BOOL PathFileExistsW(LPCWSTR path);
// Patterns separated by ';' (leading blanks ignored), matched as the find functions match names.
BOOL PathMatchSpecW(LPCWSTR file, LPCWSTR patterns);
// A bare name that is not in the current folder is looked up along $PATH; otherwise the full path.
BOOL PathSearchAndQualifyW(LPCWSTR path, LPWSTR fullyQualifiedPath, UINT bufferLength);
// Fits `src` into `maxChars` characters (terminator included): the start of the path, "..."
// and the file name with its separator; when even that is too long, the file name cut and "...".
BOOL PathCompactPathExW(LPWSTR out, LPCWSTR src, UINT maxChars, DWORD flags);

#define GCT_INVALID 0x0000
#define GCT_LFNCHAR 0x0001
#define GCT_SHORTCHAR 0x0002
#define GCT_WILD 0x0004
#define GCT_SEPARATOR 0x0008
UINT PathGetCharTypeW(WCHAR ch);

#define URL_UNESCAPE_AS_UTF8 0x00040000
#define URL_UNESCAPE_INPLACE 0x00100000
#define URL_DONT_UNESCAPE_EXTRA_INFO 0x02000000
// %XX escapes become the character XX (with URL_UNESCAPE_AS_UTF8, runs of escapes are read as
// UTF-8). A buffer too small gives E_POINTER and the size needed in *outLength.
HRESULT UrlUnescapeW(LPWSTR url, LPWSTR out, DWORD* outLength, DWORD flags);
