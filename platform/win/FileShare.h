// Share modes of open regular files, one rule for every opener (CreateFileW, CFile::Open) and
// for deleting or renaming a file: an open that wants what an earlier one does not share, or
// shares less than that one does, is refused with ERROR_SHARING_VIOLATION while the earlier one
// lives, in this process or in another one of this program.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/win/File.h"  // the FILE_SHARE_* bits
#include "platform/win/Types.h"

namespace talvo::win {

// Held for as long as the returned pointer lives; null (the last error ERROR_SHARING_VIOLATION)
// when it clashes. fd is the open file, st its fstat; share is FILE_SHARE_* bits.
std::shared_ptr<void> ClaimFileShare(int fd, const struct stat& st, bool read, bool write, bool remove, DWORD share);

// FALSE (the last error ERROR_SHARING_VIOLATION) when an open of the regular file at that path
// keeps deletion out; TRUE for anything else, gone or not a regular file.
BOOL MayRemoveFile(const std::string& native);

}  // namespace talvo::win
