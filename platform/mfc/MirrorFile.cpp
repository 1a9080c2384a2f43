#include "platform/mfc/MirrorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace

CMirrorFile::~CMirrorFile() {
    // Never closed: whatever was written is not the file.
    if (!m_mirrorPath.IsEmpty()) Abort();
}

BOOL CMirrorFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    if (!m_mirrorPath.IsEmpty()) Abort();
    if (!(openFlags & modeCreate) || (openFlags & modeNoTruncate) || !fileName) return CFile::Open(fileName, openFlags, error);

    std::string target = TalvoNativePath(fileName);
    if (target.empty()) return CFile::Open(fileName, openFlags, error);
    // A link is followed: the file it names is the one replaced.
    char resolved[4096];
    if (realpath(target.c_str(), resolved)) target = resolved;
    struct stat st;
    m_mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    if (m_mode == 0) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        m_mode = 0666 & ~mask;
    }
    const std::string folder = FolderOf(target);
    std::string base = target.substr(target.rfind('/') + 1);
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
        ::close(fd);
        CString wide = Utf8ToUtf16(temp).c_str();
        if (!CFile::Open(wide, (openFlags & ~shareExclusive) | modeCreate, error)) {
            ::unlink(temp.c_str());
            return FALSE;
        }
        m_mirrorPath = wide;
        m_targetPath = Utf8ToUtf16(target).c_str();
        SetFilePath(fileName);
        return TRUE;
    }
    RecordFailure(CFileException::genericException, ERROR_FILE_EXISTS);
    if (error) *error = GetLastException();
    return FALSE;
}

void CMirrorFile::DropMirror() {
    if (m_mirrorPath.IsEmpty()) return;
    ::unlink(TalvoNativePath(m_mirrorPath.GetString()).c_str());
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
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        RecordErrno(errno);
        DropMirror();
        return FALSE;
    }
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
