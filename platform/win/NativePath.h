// The file-system boundary. Paths are UTF-16 inside the layer and UTF-8 on disk.
//
// Going out (every file function of the layer does this):
// - a "\\?\" prefix is dropped; every '\' becomes '/';
// - a drive prefix "X:" maps to the folder named by the environment variable TALVO_DRIVE_X
//   (the letter in upper case) when it is set, else to the file-system root: "C:\Audio\a.wav"
//   is "/Audio/a.wav", or "$TALVO_DRIVE_C/Audio/a.wav". "X:name" counts from the drive's root;
// - a UNC path "\\server\share\x" becomes "//server/share/x" (the system reads it from its root);
// - anything else (relative, or already '/'-rooted) is kept as it is.
// Coming back, names keep '/' and are converted to UTF-16 only.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/Types.h"

std::string TalvoNativePath(LPCWSTR path);
std::string TalvoNativePath(std::u16string_view path);
std::u16string TalvoWidePath(std::string_view nativePath);

namespace talvo::win {

// The Win32 error for an errno of a file operation on `nativePath`: ENOENT is
// ERROR_PATH_NOT_FOUND when the folder above is missing too, ERROR_FILE_NOT_FOUND otherwise.
DWORD ErrorFromErrno(int error, const std::string& nativePath = std::string());

// Windows name matching: '*' any run, '?' one character, case-insensitive; "*" and "*.*" match
// everything, a pattern ending in ".*" also matches the name without that part, a pattern ending
// in '.' matches names without a dot.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);
}  // namespace talvo::win
