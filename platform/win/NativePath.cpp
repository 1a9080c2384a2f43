/*
 * Turns the UTF-16 paths callers use into UTF-8 names of the file system, opens and reads regular
 * files by such names, and answers questions about errors, wildcards and drives. A path has its
 * root measured first; then its names are trimmed, the current folder's part is put in front where
 * it counts, and "." and ".." are folded before the names are joined under a bound folder. The
 * bound comes from the TALVO_DRIVE_ variables and the process's current folder, both read afresh
 * at each call, so a change shows at the next one. Lists of path parts hold views into the text
 * they were cut from, which has to outlive them.
 */
#include "platform/win/NativePath.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Text.h"

namespace talvo::win {

namespace {

bool IsSep(char16_t c) { return IsPathSeparator(c); }

// ASCII letters only, so the result does not depend on the locale; other characters come back
// unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The end of "server\share" starting at `at`: the index of the separator after the share, or
// the length.
size_t UncEnd(std::u16string_view s, size_t at) {
    // For "\\srv\pub\a" with `at` 2 the server ends at 5 and the share at 9, which is returned.
    size_t i = at;
    while (i < s.size() && !IsSep(s[i])) ++i;  // server
    if (i < s.size()) {
        ++i;
        while (i < s.size() && !IsSep(s[i])) ++i;  // share
    }
    return i;
}

}  // namespace

// Longer prefixes are tested before shorter ones: a path with two leading separators would
// otherwise pass as a rooted one. Works on the text alone, without a look at the environment or
// the disk.
PathRoot SplitPathRoot(std::u16string_view s) {
    PathRoot r;
    // `at` is the index of the drive letter, so the length counts a prefix too: 3 for "C:\a", 2
    // for "C:a", 7 for "\\?\C:\a".
    auto drive = [&](size_t at) {
        r.drive = Upper(s[at]);
        if (s.size() > at + 2 && IsSep(s[at + 2])) {
            r.kind = PathRoot::kDrive;
            r.length = at + 3;
        } else {
            r.kind = PathRoot::kDriveRelative;
            r.length = at + 2;
        }
    };
    auto hasDrive = [&](size_t at) { return s.size() > at + 1 && IsDriveLetter(s[at]) && s[at + 1] == u':'; };
    if (s.size() >= 2 && IsSep(s[0]) && IsSep(s[1])) {
        // Only "\\?\" can lead to a drive or UNC root; after "\\.\" even "C:" is a device.
        if (s.size() >= 4 && (s[2] == u'?' || s[2] == u'.') && IsSep(s[3])) {
            r.prefixLength = 4;
            if (s[2] == u'?' && hasDrive(4)) {
                drive(4);
                return r;
            }
            if (s[2] == u'?' && s.size() >= 8 && Upper(s[4]) == u'U' && Upper(s[5]) == u'N' && Upper(s[6]) == u'C' &&
                IsSep(s[7])) {
                r.prefixLength = 8;
                r.kind = PathRoot::kUnc;
                size_t end = UncEnd(s, 8);
                // The separator after the share belongs to the root, so what follows starts with a
                // name; without one the root is the whole text.
                r.length = end < s.size() ? end + 1 : end;
                return r;
            }
            r.kind = PathRoot::kDevice;
            r.length = 4;
            return r;
        }
        r.kind = PathRoot::kUnc;
        size_t end = UncEnd(s, 2);
        r.length = end < s.size() ? end + 1 : end;
        return r;
    }
    if (!s.empty() && IsSep(s[0])) {
        r.kind = PathRoot::kRooted;
        r.length = 1;
        return r;
    }
    if (hasDrive(0)) drive(0);
    return r;
}

namespace {

// Walks the names from left to right and lets each ".." take away the last name kept: "a\b\..\c"
// leaves a and c. With keepEmpty an empty name counts as a part as well, so in "a\\..\b" the ".."
// takes the empty name and a stays. A separator at the very end is held in the last part's
// sepAfter and adds no empty part.
std::vector<PathPart> Fold(std::u16string_view rest, bool keepEmpty) {
    std::vector<PathPart> parts;
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        std::u16string_view name = rest.substr(i, j - i);
        char16_t sep = j < rest.size() ? rest[j] : 0;
        bool last = j >= rest.size();
        if (name == u"." || name == u"..") {
            if (name == u".." && !parts.empty()) parts.pop_back();  // at the root there is nothing to climb to
            // A path ending in "." or ".." ends in the name before it, without a separator:
            // "a\b\.." becomes "a", not "a\".
            if (last && !parts.empty()) parts.back().sepAfter = 0;
        } else if (!name.empty() || keepEmpty) {
            parts.push_back({name, sep});
        }
        i = j + 1;
    }
    return parts;
}

}  // namespace

std::vector<PathPart> FoldPathParts(std::u16string_view rest) { return Fold(rest, false); }

// For the shell's text functions, which keep runs of separators as they are.
std::vector<PathPart> FoldPathPartsKeepingEmpty(std::u16string_view rest) { return Fold(rest, true); }

namespace {

// The folder a drive maps to, without a trailing '/' ("" is the file-system root).
std::string DriveFolder(char16_t drive) {
    // sizeof counts the terminating zero, so sizeof - 2 is the index of the X that the drive
    // letter replaces. The letter has to be in upper case already.
    char var[] = "TALVO_DRIVE_X";
    var[sizeof(var) - 2] = static_cast<char>(drive);
    const char* value = std::getenv(var);
    // An unset variable and one holding just "/" both end as the empty string, the file-system
    // root; "/music/" becomes "/music".
    std::string folder = value ? value : "";
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

bool AnyDriveMapped() {
    char var[] = "TALVO_DRIVE_X";
    for (char d = 'A'; d <= 'Z'; ++d) {
        var[sizeof(var) - 2] = d;
        // A variable that is set but empty counts as a mapping.
        if (std::getenv(var)) return true;
    }
    return false;
}

// Compares whole names: "/music2" begins with "/music" but is not within it, hence the test for a
// '/' or the end after the common part.
bool Within(const std::string& path, const std::string& folder) {
    if (folder.empty()) return !path.empty() && path[0] == '/';
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Empty when the current folder cannot be read, which callers take as unknown.
std::string CurrentFolder() {
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return std::string();
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// Where a path relative to the current folder starts and how far ".." may climb: the drive
// folder holding the current folder (the tightest one when several do; an unmapped drive is the
// whole file system) and the current folder's part below it. onlyDrive limits the search to one
// drive; found is false when the current folder is not on it, or unknown.
struct Start {
    std::string bound;  // "" for the file-system root
    std::string below;  // without a leading '/'
    bool found = false;
};

// With C on "/music", D on "/music/loops" and the current folder "/music/loops/a", the longest
// match wins: bound is "/music/loops" and below is "a". Pass 0 to consider every drive.
Start StartFromCurrentFolder(char16_t onlyDrive) {
    Start start;
    std::string cwd = CurrentFolder();
    if (cwd.empty() || cwd[0] != '/') return start;
    auto consider = [&](const std::string& folder) {
        if (Within(cwd, folder) && (!start.found || folder.size() > start.bound.size())) {
            start.bound = folder;
            start.found = true;
        }
    };
    for (char16_t d = u'A'; d <= u'Z'; ++d) {
        if (onlyDrive && d != onlyDrive) continue;
        char var[] = "TALVO_DRIVE_X";
        var[sizeof(var) - 2] = static_cast<char>(d);
        if (!std::getenv(var)) {
            // A drive without a mapping stands for the whole file system, so the current folder is
            // on it wherever it lies.
            if (onlyDrive) consider(std::string());
            continue;
        }
        std::string folder = DriveFolder(d);
        consider(folder);
        // getcwd gives a path with its symbolic links resolved, while the variable may name a
        // link. Without this second spelling a current folder inside such a drive would not be
        // recognised.
        char real[PATH_MAX];
        if (!folder.empty() && realpath(folder.c_str(), real)) consider(real);
    }
    // Comes last and has length 0, so it takes effect only when no mapped folder matched; after
    // it, found is false just for an unknown current folder.
    if (!onlyDrive) consider(std::string());
    // The + 1 skips the '/' between the two parts. When the current folder is the bound itself,
    // below stays empty.
    if (start.found && cwd.size() > start.bound.size()) start.below = cwd.substr(start.bound.size() + 1);
    return start;
}

// Windows drops a trailing '.' of a name, and trailing dots and spaces of the last name.
std::u16string WindowsNames(std::u16string_view rest) {
    std::u16string out;
    size_t i = 0;
    // Runs once more when the text ends in a separator, with an empty last name, so that no
    // earlier name is treated as the last one.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        std::u16string name(rest.substr(i, j - i));
        // "." and ".." are left for the fold, which gives them their meaning.
        if (name != u"." && name != u"..") {
            if (j >= rest.size()) {
                while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
                // A last name of dots and spaces alone, such as "...", becomes "." and is dropped
                // by the fold: "a\..." names the folder a.
                if (name.empty() && j > i) name.assign(1, u'.');
            } else if (name.size() >= 2 && name.back() == u'.' && name[name.size() - 2] != u'.') {
                // Inside the path a single dot goes and a run of dots stays: "a.\b" becomes "a\b",
                // while "a..\b" is unchanged.
                name.pop_back();
            }
        }
        out += name;
        if (j < rest.size()) out += rest[j];
        i = j + 1;
    }
    return out;
}

}  // namespace

bool AnyDriveIsMapped() { return AnyDriveMapped(); }

// The outputs are written only when true is returned.
bool CurrentFolderOnDrive(std::string* driveFolder, std::string* below) {
    Start start = StartFromCurrentFolder(0);
    if (!start.found) return false;
    *driveFolder = start.bound;
    *below = start.below;
    return true;
}

// Writes *native only on success and *error only on failure. With TALVO_DRIVE_C set to "/music",
// "C:\a\..\b. " has a root of length 3 and the bound "/music"; trimming gives "a\..\b", folding
// leaves b, and the result is "/music/b".
bool ResolveNativePath(std::u16string_view path, std::string* native, DWORD* error) {
    if (path.empty()) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    PathRoot root = SplitPathRoot(path);
    // A zero inside the text would end the name early once it is passed on as a C string, and so
    // name something else.
    if (root.kind == PathRoot::kDevice || path.find(u'\0') != std::u16string_view::npos) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    if (root.kind == PathRoot::kUnc) {
        *error = ERROR_BAD_NETPATH;
        return false;
    }
    std::u16string_view rest = path.substr(root.length);
    // After "\\?\" the names keep their trailing dots and spaces, but "." and ".." are still
    // folded.
    const bool verbatim = root.prefixLength != 0;
    // Holds for one leading '/' only, since "//srv/x" was already split as UNC and refused above.
    const bool nativeName = root.kind == PathRoot::kRooted && path[0] == u'/';
    std::string bound, below;
    bool keepRelative = false;
    if (root.kind == PathRoot::kDrive) {
        bound = DriveFolder(root.drive);
    } else if (root.kind == PathRoot::kDriveRelative) {
        Start start = StartFromCurrentFolder(root.drive);
        // When the current folder is not on that drive, "X:a" starts at the drive's folder, with
        // below empty.
        bound = start.found ? start.bound : DriveFolder(root.drive);
        below = start.below;
    } else if (!nativeName) {
        // What remains here is a relative path, or one that starts with a single '\'.
        Start start = StartFromCurrentFolder(0);
        // A rooted name with no current folder to read back (removed, or too long) has no drive
        // to stay in: with drives mapped the file system's own root is none of them.
        if (!start.found && root.kind == PathRoot::kRooted && AnyDriveMapped()) {
            *error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        bound = start.bound;
        if (root.kind == PathRoot::kRelative) {
            below = start.below;  // "\a" starts at the drive's root instead
            // The name then stays relative and is left for the system to interpret.
            keepRelative = !start.found;  // no current folder to complete it from
        }
    }
    std::u16string names = (nativeName || verbatim) ? std::u16string(rest) : WindowsNames(rest);
    std::string namesUtf8;
    if (!Utf16ToUtf8Strict(names, &namesUtf8)) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    // The current folder's names come first, so ".." can take them away but nothing above.
    std::u16string all = Utf8ToUtf16(below);
    // below carries no separator at its end. With below "loops" and the path "..\a" this makes
    // "loops/..\a", which folds to a, directly under the bound.
    if (!all.empty()) all += u'/';
    all += Utf8ToUtf16(namesUtf8);
    // The parts are views into `all`, which must not change until the loop below is done.
    std::vector<PathPart> parts = FoldPathParts(all);
    std::string out = bound;
    for (const PathPart& p : parts) {
        // A '/' before the first name would turn a relative path into one from the root.
        if (!keepRelative || &p != &parts.front()) out += '/';
        out += Utf16ToUtf8(p.name);
    }
    // A path such as "a\.." folds to nothing; "." names the current folder, where an empty name
    // would open nothing.
    if (keepRelative && parts.empty()) out.assign(1, '.');
    // A trailing separator stays, and so does the one of a bare root ("X:\\", "/").
    const bool trailing = !rest.empty() && IsSep(rest.back());
    // Tells "C:\" from "C:": only the first ends in a separator that belongs to the root and so is
    // no longer in rest.
    const bool bareRoot = rest.empty() && root.length > 0 && IsSep(path[root.length - 1]);
    // out is empty when nothing is left below the file-system root, as for "/a/..", and becomes
    // "/".
    if (!keepRelative && (out.empty() || trailing || bareRoot)) out += '/';
    *native = std::move(out);
    return true;
}

bool ResolveNativePath(LPCWSTR path, std::string* native) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD error = 0;
    if (!ResolveNativePath(std::u16string_view(path), native, &error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace talvo::win

// The null device is known by its exact name, so a link to it under another name is refused.
bool TalvoReadableFileKind(unsigned mode, std::string_view native) {
    return S_ISREG(mode) || S_ISDIR(mode) || (S_ISCHR(mode) && native == "/dev/null");
}

int TalvoOpenRegularFile(const std::string& native) {
    // Without O_NONBLOCK, opening a pipe for reading waits until someone opens it for writing.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Asks the open descriptor and not the name, so what is tested is what will be read even if
    // the name is replaced meanwhile.
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // errno is kept in a local because close may overwrite it.
        const int err = known ? EISDIR : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* TalvoOpenRegularStream(const std::string& native) {
    const int fd = TalvoOpenRegularFile(native);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (!f) ::close(fd);
    return f;
}

// The error is the return value; callers need not look at errno.
int TalvoReadRegularFile(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    // A pipe or device in a file's place is refused before anything waits on it.
    int fd = TalvoOpenRegularFile(path);
    if (fd < 0) return errno;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (size_t(st.st_size) > maxBytes) {
        err = EFBIG;
    }
    char buf[65536];
    // Any error ends the loop through err, while the end of the file (a read of 0 bytes) leaves it
    // at 0. A read interrupted by a signal is simply tried again.
    while (!err) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        // out may pass maxBytes by up to one buffer here, before the test below stops the loop and
        // the text is dropped.
        out.append(buf, size_t(n));
        if (out.size() > maxBytes) err = EFBIG;  // grew while we read
    }
    ::close(fd);
    if (err) out.clear();
    return err;
}

// The reason for a failure is dropped; a caller that needs it uses ResolveNativePath.
std::string TalvoNativePath(std::u16string_view path) {
    std::string native;
    DWORD error = 0;
    return talvo::win::ResolveNativePath(path, &native, &error) ? native : std::string();
}

std::string TalvoNativePath(LPCWSTR path) {
    return path ? TalvoNativePath(std::u16string_view(path)) : std::string();
}

std::u16string TalvoWidePath(std::string_view nativePath) { return Utf8ToUtf16(nativePath); }

#include <cerrno>
#include <sys/stat.h>

namespace talvo::win {

// Looks at the disk only for ENOENT. That stat may change errno, so a caller that still needs
// errno has to keep it beforehand.
DWORD ErrorFromErrno(int error, const std::string& nativePath) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: {
            if (nativePath.empty()) return ERROR_FILE_NOT_FOUND;
            std::string parent = nativePath;
            while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
            // For "/a/b/" the trailing '/' is gone by now, so the folder above is "/a". A name
            // without any '/' lies in the current folder, which is not checked.
            size_t slash = parent.rfind('/');
            if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
            // With the slash at index 0 the folder above is "/" itself, so one character is kept.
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
        // EINVAL and every number not listed above end here.
        default: return ERROR_INVALID_PARAMETER;
    }
}

namespace {

// Remembers only the latest '*': on a mismatch that star takes one more character and matching
// resumes just after it. For "abcb" and "*b" the first b matches too early, so the star grows
// until it covers "abc". '?' stands for one UTF-16 unit, so a character made of a surrogate pair
// needs two.
bool Glob(std::u16string_view name, std::u16string_view pattern) {
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            // The star starts by matching nothing.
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
    // The name is used up; stars left over match the empty rest, anything else in the pattern
    // fails.
    return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    if (pattern == u"*" || pattern == u"*.*") return true;
    if (Glob(name, pattern)) return true;
    // "take.*" needs a dot to match as it stands; with the last two characters cut off it matches
    // "take".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
        Glob(name, pattern.substr(0, pattern.size() - 2)))
        return true;
    // "*." matches "readme" this way, while a name with a dot in it gets no second try.
    if (pattern.size() >= 2 && pattern.back() == u'.' && name.find(u'.') == std::u16string_view::npos &&
        Glob(name, pattern.substr(0, pattern.size() - 1)))
        return true;
    return false;
}

}  // namespace talvo::win

// Takes just "C:" or "C:\", with either separator and the letter in either case; a longer path
// gives DRIVE_UNKNOWN even when its drive exists.
UINT GetDriveTypeW(LPCWSTR root) {
    if (!root) return DRIVE_UNKNOWN;
    const std::u16string_view text(root);
    if (text.size() < 2 || text.size() > 3 || !talvo::win::IsDriveLetter(text[0]) || text[1] != u':' ||
        (text.size() == 3 && !talvo::win::IsPathSeparator(text[2])))
        return DRIVE_UNKNOWN;
    const char16_t drive = text[0] >= u'a' ? char16_t(text[0] - u'a' + u'A') : text[0];
    char var[] = "TALVO_DRIVE_X";
    var[sizeof(var) - 2] = static_cast<char>(drive);
    // With no drive mapped at all, C alone stands for the file system; once one is mapped, a
    // letter without a variable is no drive.
    if (!std::getenv(var)) return !talvo::win::AnyDriveMapped() && drive == u'C' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    struct stat st {};
    const std::string folder = talvo::win::DriveFolder(drive);
    // A mapped drive exists only while its folder does, so the answer can change between calls.
    return ::stat(folder.empty() ? "/" : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}
