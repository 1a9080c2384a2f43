/*
 * Converts paths between UTF-16 and UTF-8 by hand and maps errno values to Win32 codes. The two
 * directions differ in strictness: ToNativePath refuses the whole path at the first unpaired
 * surrogate, while FromNativePath converts whatever it is given and marks the bad bytes.
 * Separators are changed on the way out and left as slashes on the way back. The functions share
 * no state; the only file system access is the check of a parent folder that refines ENOENT.
 */
#include "platform/com/NativePath.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/win/Errors.h"

BOOL ToNativePath(LPCWSTR path, std::string* out) {
    if (!path) return FALSE;
    std::string result;
    for (size_t i = 0; path[i]; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate at the end of the path reads the terminating null here, which fails
            // the range test, so the read stays in bounds.
            uint32_t low = path[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return FALSE;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return FALSE;
        }
        if (c == '\\') c = '/';
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else if (c < 0x800) {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (c >> 18));
            result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out = std::move(result);
    return TRUE;
}

std::u16string FromNativePath(const std::string& path) {
    std::u16string result;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(path.data());
    size_t n = path.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The lead byte tells how many continuation bytes follow; -1 marks a stray continuation
        // byte or a lead of 0xF8 and above.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        uint32_t value = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The whole sequence must fit, so the loop below can index without its own bounds test.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else value = (value << 6) | (s[i + k] & 0x3F);
        }
        if (ok && extra == 0) value = c;
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, surrogates and values beyond Unicode are refused: C0 AF would decode to
        // 0x2F, a slash, but lies below the two-byte minimum 0x80.
        if (ok && extra > 0 && (value < minimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) ok = false;
        if (!ok) {
            result += u'\xFFFD';
            // Only one byte is skipped, so decoding resumes at the next one; a cut-off E2 82
            // yields two U+FFFD.
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (value >> 10));
            result += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            result += static_cast<char16_t>(value);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return result;
}

namespace {

bool ParentExists(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // A bare name is relative to the current directory, which is taken to exist.
    if (slash == std::string::npos) return true;
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DWORD Win32ErrorFromErrno(int error, const std::string& nativePath) {
    switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return !nativePath.empty() && !ParentExists(nativePath) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EIO: return ERROR_IO_DEVICE;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // An errno without a case still yields an error code, never NO_ERROR.
    default: return ERROR_INVALID_FUNCTION;
    }
}
