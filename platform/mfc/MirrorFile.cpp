#include "platform/mfc/MirrorFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a link chain ends at, also when that file does not exist yet (realpath needs it to).
std::string FollowLinks(std::string path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        link[n] = 0;
        path = link[0] == '/' ? std::string(link) : FolderOf(path) + "/" + link;
    }
    return path;
}

constexpr size_t kSuffixLength = 10;  // ".%08x~"

bool IsMirrorOf(const std::string& name, const std::string& base) {
    if (name.size() != 1 + base.size() + kSuffixLength || name[0] != '.' || name.compare(1, base.size(), base) != 0)
        return false;
    const char* suffix = name.c_str() + 1 + base.size();
    if (suffix[0] != '.' || suffix[kSuffixLength - 1] != '~') return false;
    for (size_t i = 1; i + 1 < kSuffixLength; ++i)
        if (!std::strchr("0123456789abcdef", suffix[i])) return false;
    return true;
}

// Temporary files of earlier saves of this target that nobody holds any more: a save holds a lock
// on its own until the rename, so one that can be locked was left by a save that was killed.
void RemoveStaleMirrors(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        if (!IsMirrorOf(e->d_name, base)) continue;
        const std::string path = folder + "/" + e->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::u16string SaveTargetRefusal(const std::string& native) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return u"it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return u"it is a named pipe, not a file";
    if (S_ISSOCK(st.st_mode)) return u"it is a socket, not a file";
    if (!S_ISREG(st.st_mode)) return u"it is a device, not a file";
    // As the platform's DeleteFileW has it: a file without its owner's write permission is
    // read-only, for the superuser too.
    if (!(st.st_mode & S_IWUSR) || ::access(native.c_str(), W_OK) != 0) return u"the file is read-only";
    return {};
}

CMirrorFile::~CMirrorFile() {
    // Never closed: whatever was written is not the file.
    if (!m_mirrorPath.IsEmpty()) Abort();
}

BOOL CMirrorFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    if (!m_mirrorPath.IsEmpty()) Abort();
    if (!(openFlags & modeCreate) || (openFlags & modeNoTruncate) || !fileName) return CFile::Open(fileName, openFlags, error);

    std::string target = TalvoNativePath(fileName);
    if (target.empty()) return CFile::Open(fileName, openFlags, error);
    // A link is followed: the file it names is the one replaced, and only a regular file the
    // user may write is; a device, pipe or folder keeps what it is.
    target = FollowLinks(target);
    if (!SaveTargetRefusal(target).empty()) {
        RecordFailure(CFileException::accessDenied, ERROR_ACCESS_DENIED);
        if (error) {
            *error = GetLastException();
            error->m_strFileName = fileName;
        }
        return FALSE;
    }
    struct stat st;
    m_mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    if (m_mode == 0) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        m_mode = 0666 & ~mask;
    }
    const std::string folder = FolderOf(target);
    std::string base = target.substr(target.rfind('/') + 1);
    RemoveStaleMirrors(folder, base);
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(rd()));
        std::string temp = folder + "/." + base + suffix;
        // Made here, exclusively, so nobody else's file is ever written over.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            RecordErrno(errno);
            if (error) {
                *error = GetLastException();
                error->m_strFileName = fileName;
            }
            return FALSE;
        }
        // Held until the rename: the next save of this file tells a live temporary file from one
        // a killed save left behind.
        ::flock(fd, LOCK_SH | LOCK_NB);
        CString wide = Utf8ToUtf16(temp).c_str();
        if (!CFile::Open(wide, (openFlags & ~shareExclusive) | modeCreate, error)) {
            ::unlink(temp.c_str());
            ::close(fd);
            return FALSE;
        }
        m_lockFd = fd;
        m_mirrorPath = wide;
        m_targetPath = Utf8ToUtf16(target).c_str();
        SetFilePath(fileName);
        return TRUE;
    }
    RecordFailure(CFileException::genericException, ERROR_FILE_EXISTS);
    if (error) *error = GetLastException();
    return FALSE;
}

void CMirrorFile::ReleaseLock() {
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
}

void CMirrorFile::DropMirror() {
    if (m_mirrorPath.IsEmpty()) return;
    ::unlink(TalvoNativePath(m_mirrorPath.GetString()).c_str());
    ReleaseLock();
    m_mirrorPath.Empty();
    m_targetPath.Empty();
}

BOOL CMirrorFile::Close() {
    if (m_mirrorPath.IsEmpty()) return CFile::Close();
    // Every earlier failure counts: a file with a hole is not the file.
    BOOL ok = !Failed();
    if (ok) ok = Flush();
    if (ok && ::fchmod(m_fd, m_mode) != 0) {
        RecordErrno(errno);
        ok = FALSE;
    }
    if (!CFile::Close()) ok = FALSE;
    if (!ok) {
        DropMirror();
        return FALSE;
    }
    const std::string temp = TalvoNativePath(m_mirrorPath.GetString());
    const std::string target = TalvoNativePath(m_targetPath.GetString());
    // What took the target's place while the file was written is not replaced either.
    if (!SaveTargetRefusal(target).empty()) {
        RecordFailure(CFileException::accessDenied, ERROR_ACCESS_DENIED);
        DropMirror();
        return FALSE;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        RecordErrno(errno);
        DropMirror();
        return FALSE;
    }
    ReleaseLock();
    m_mirrorPath.Empty();
    m_targetPath.Empty();
    // The rename itself must reach the disk before the save counts as done.
    int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return TRUE;
}

void CMirrorFile::Abort() {
    CFile::Abort();
    DropMirror();
}
