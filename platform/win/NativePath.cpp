#include "platform/win/NativePath.h"

#include <cstdlib>

#include "platform/win/Text.h"


namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

std::string TalvoNativePath(std::u16string_view path) {
    if (path.size() >= 4 && IsSep(path[0]) && IsSep(path[1]) && path[2] == u'?' && IsSep(path[3])) path.remove_prefix(4);
    std::string prefix;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
        char letter = static_cast<char>(path[0] & ~0x20);
        std::string var = std::string("TALVO_DRIVE_") + letter;
        const char* root = std::getenv(var.c_str());
        prefix = root ? root : "";
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        path.remove_prefix(2);
        if (path.empty() || !IsSep(path[0])) prefix += '/';
    }
    std::string out = prefix + Utf16ToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string TalvoNativePath(LPCWSTR path) {
    return path ? TalvoNativePath(std::u16string_view(path)) : std::string();
}

std::u16string TalvoWidePath(std::string_view nativePath) { return Utf8ToUtf16(nativePath); }

#include <cerrno>
#include <sys/stat.h>

#include "platform/win/Errors.h"

namespace talvo::win {

DWORD ErrorFromErrno(int error, const std::string& nativePath) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: {
            if (nativePath.empty()) return ERROR_FILE_NOT_FOUND;
            std::string parent = nativePath;
            while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
            size_t slash = parent.rfind('/');
            if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
            parent.resize(slash == 0 ? 1 : slash);
            struct stat st;
            return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EBUSY: return ERROR_BUSY;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case EIO: return ERROR_GEN_FAILURE;
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        case ESPIPE: return ERROR_SEEK;
        default: return ERROR_INVALID_PARAMETER;
    }
}

namespace {

bool Glob(std::u16string_view name, std::u16string_view pattern) {
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || towupper(pattern[p]) == towupper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    if (pattern == u"*" || pattern == u"*.*") return true;
    if (Glob(name, pattern)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
        Glob(name, pattern.substr(0, pattern.size() - 2)))
        return true;
    if (pattern.size() >= 2 && pattern.back() == u'.' && name.find(u'.') == std::u16string_view::npos &&
        Glob(name, pattern.substr(0, pattern.size() - 1)))
        return true;
    return false;
}

}  // namespace talvo::win
