// The file-system boundary. Paths are UTF-16 inside the layer and UTF-8 on disk, and one
// resolver turns every path a file function is given into the name it opens.
//
// Going out:
// - '\' and '/' are both separators; "\\?\" is dropped (with "\\?\UNC\" read as "\\");
// - a drive "X:" maps to the folder named by TALVO_DRIVE_X (the letter in upper case) when it is
//   set, else to the file-system root: "C:\Audio\a.wav" is "/Audio/a.wav", or
//   "$TALVO_DRIVE_C/Audio/a.wav";
// - "." and ".." are folded, and ".." never climbs above the root it started from: the mapped
//   drive's folder, or "/". A relative path ("a\b", "X:a", "\a") is completed from the current
//   folder; when that lies inside a drive's mapped folder the same bound holds (the drive's folder
//   is then also where "\a" starts);
// - in a Windows path (one that does not start with '/'), names lose a trailing '.', the last
//   name its trailing dots and spaces; the device names of Windows (NUL, CON, AUX, COM1 ...) are
//   names of plain files here, so that a save to "nul.mid" never reaches a device;
// - UNC paths and the "\\.\" device space have no counterpart: ERROR_BAD_NETPATH and
//   ERROR_INVALID_NAME; nor has a path that is not well-formed UTF-16 (ERROR_INVALID_NAME) or an
//   empty one (ERROR_PATH_NOT_FOUND);
// - a path starting with '/' is a name of this system (the layer gives them out: the temporary,
//   current and module folders) and is only folded.
// The resolver is lexical: it follows no symbolic link, the system does when it opens the name.
// Coming back, names keep '/' and are converted to UTF-16 only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Types.h"

// Empty when the path cannot be resolved.
std::string TalvoNativePath(LPCWSTR path);
std::string TalvoNativePath(std::u16string_view path);
std::u16string TalvoWidePath(std::string_view nativePath);
// Whether what a name opened (its st_mode) may be read: a file, a folder or the null device.
// A pipe, socket or other device would block its reader or never end.
bool TalvoReadableFileKind(unsigned mode, std::string_view native);
// Opens a native name for reading only when it is a regular file, without ever waiting for a
// pipe's writer or a device: a descriptor (blocking again), or -1 with errno (EISDIR for what is
// no regular file).
int TalvoOpenRegularFile(const std::string& native);
// The same as a stdio stream ("rb"), or nullptr.
std::FILE* TalvoOpenRegularStream(const std::string& native);
// A regular file's bytes, at most maxBytes of them: 0, or an errno value (EISDIR for what is no
// regular file, EFBIG for a larger one) with `out` empty.
int TalvoReadRegularFile(const std::string& native, std::string& out, size_t maxBytes);

namespace talvo::win {

// The one test for a path separator of the layer: both '\' and '/'.
inline bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The root at the start of a path, as text.
struct PathRoot {
    enum Kind {
        kRelative,       // "a\b"
        kDrive,          // "C:\a"
        kDriveRelative,  // "C:a", "C:"
        kUnc,            // "\\server\share\a"
        kRooted,         // "\a" or "/a"
        kDevice,         // "\\.\x", or "\\?\" before anything but a drive or UNC
    } kind = kRelative;
    size_t length = 0;         // characters of the root, its separator included when there is one
    char16_t drive = 0;        // upper case, for the drive kinds
    size_t prefixLength = 0;   // "\\?\" (4) or "\\?\UNC\" (8, the UNC root starts at 6)
};
PathRoot SplitPathRoot(std::u16string_view path);

// The names of a path below its root with "." and ".." folded; a ".." at the root is dropped, so
// the names never climb above it. sepAfter is the separator that followed the name (0 for none).
struct PathPart {
    std::u16string_view name;
    char16_t sepAfter;
};
std::vector<PathPart> FoldPathParts(std::u16string_view rest);
// The same keeping empty names (runs of separators), as the shell's text functions do.
std::vector<PathPart> FoldPathPartsKeepingEmpty(std::u16string_view rest);

// The current folder split at the folder of the drive that holds it (the tightest mapping, or ""
// for the file-system root): where relative paths start and how far ".." may take them. False
// when the current folder is unknown.
bool CurrentFolderOnDrive(std::string* driveFolder, std::string* below);
// Whether any drive letter names a folder (TALVO_DRIVE_<LETTER> is set).
bool AnyDriveIsMapped();

// The file-system name of a path (see above). On failure *error is the Windows error.
bool ResolveNativePath(std::u16string_view path, std::string* native, DWORD* error);
// The same, setting the last error on failure; null gives ERROR_INVALID_PARAMETER.
bool ResolveNativePath(LPCWSTR path, std::string* native);

// The Win32 error for an errno of a file operation on `nativePath`: ENOENT is
// ERROR_PATH_NOT_FOUND when the folder above is missing too, ERROR_FILE_NOT_FOUND otherwise.
DWORD ErrorFromErrno(int error, const std::string& nativePath = std::string());

// Windows name matching: '*' any run, '?' one character, case-insensitive; "*" and "*.*" match
// everything, a pattern ending in ".*" also matches the name without that part, a pattern ending
// in '.' matches names without a dot.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);
}  // namespace talvo::win
