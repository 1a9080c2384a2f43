// Conversion of a program path (UTF-16, backslash or slash separators) to the file system's form
// (UTF-8, slashes), at the boundary where files are opened.
#pragma once

#include <string>

#include "platform/win/Types.h"

// FALSE (and *out untouched) for a null path or one that is not valid UTF-16.
BOOL ToNativePath(LPCWSTR path, std::string* out);
// The reverse, for names the system gives back; invalid UTF-8 bytes become U+FFFD.
std::u16string FromNativePath(const std::string& path);
// The Win32 error for an errno of a file operation; with the path, ENOENT is
// ERROR_PATH_NOT_FOUND when the folder above is missing too.
DWORD Win32ErrorFromErrno(int error, const std::string& nativePath = std::string());
