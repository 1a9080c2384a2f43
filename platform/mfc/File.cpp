/*
 * Implements a file object on a POSIX descriptor with one buffer that holds either read-ahead or
 * unsent writes, never both. Open checks what it opened, claims the share mode, truncates if asked
 * and passes the descriptor to Adopt. While the buffer is in use the descriptor's offset can
 * differ from the caller's position; Settle brings them together and must run before the
 * descriptor is read, written or moved directly. Failures show in the return values and are kept
 * in m_error and the thread's last error. A buffered write may fail only later, so the results of
 * Flush and Close matter.
 */
#include "platform/mfc/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/FileShare.h"
#include "platform/win/NativePath.h"
#include "platform/win/Errors.h"

namespace {

// Transfers of at least half this size, 32768 bytes, go past the buffer.
constexpr UINT kBufferBytes = 64 * 1024;

// ENOENT means a missing file or, when the folder is missing too, a bad path.
void RecordOpenErrno(int err, const std::string& native, CFileException* out) {
    out->m_lOsError = static_cast<LONG>(talvo::win::ErrorFromErrno(err, native));
    out->m_cause = CFileException::OsErrorToException(out->m_lOsError);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName) : m_cause(cause), m_lOsError(osError) {
    if (fileName) m_strFileName = fileName;
}

// Many system codes fold into one cause, so m_lOsError is the place to look for the exact one. An
// "already exists" error, for example, counts as accessDenied, and a code not listed becomes
// genericException.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK: return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return hardIO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
    }
}

LONG CFileException::ErrnoToOsError(int errnoValue) { return static_cast<LONG>(talvo::win::ErrorFromErrno(errnoValue)); }

int CFileException::ErrnoToException(int errnoValue) {
    return OsErrorToException(ErrnoToOsError(errnoValue));
}

// ---------------------------------------------------------------------------------------------

CFile::CFile() = default;

// A constructor returns nothing, so a failed open shows only in the recorded error and in the
// object staying closed.
CFile::CFile(LPCTSTR fileName, UINT openFlags) { Open(fileName, openFlags); }

CFile::~CFile() {
    if (m_fd != hFileNull) {
        // Unsent bytes are still written here, but the result is lost. A caller that needs to know
        // calls Close first.
        Settle();
        ReleaseDescriptor();
    }
}

void CFile::RecordFailure(int cause, LONG osError) const {
    m_error.m_cause = cause;
    m_error.m_lOsError = osError;
    m_error.m_strFileName = m_path;
    ::SetLastError(static_cast<DWORD>(osError));
}

void CFile::RecordErrno(int errnoValue) const {
    RecordFailure(CFileException::ErrnoToException(errnoValue), CFileException::ErrnoToOsError(errnoValue));
}

// Goes back from a cause to one representative system code, for EndTransfer, which knows only the
// cause.
LONG CFile::OsErrorForCause(int cause) {
    switch (cause) {
    case CFileException::diskFull: return ERROR_DISK_FULL;
    case CFileException::hardIO: return ERROR_IO_DEVICE;
    case CFileException::accessDenied: return ERROR_ACCESS_DENIED;
    case CFileException::lockViolation: return ERROR_LOCK_VIOLATION;
    case CFileException::sharingViolation: return ERROR_SHARING_VIOLATION;
    case CFileException::endOfFile: return ERROR_HANDLE_EOF;
    default: return ERROR_INVALID_FUNCTION;
    }
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    CFileException failure;
    // Each failure of Open leaves through here, so m_error, the last error and the caller's *error
    // agree.
    auto fail = [&](int cause, LONG osError) {
        failure.m_cause = cause;
        failure.m_lOsError = osError;
        if (fileName) failure.m_strFileName = fileName;
        m_error = failure;
        ::SetLastError(static_cast<DWORD>(osError));
        if (error) *error = failure;
        return FALSE;
    };
    // An object that is already open keeps its file; the caller has to close it first.
    if (m_fd != hFileNull) return fail(CFileException::genericException, ERROR_INVALID_FUNCTION);
    if (!fileName || !*fileName) return fail(CFileException::badPath, ERROR_INVALID_NAME);
    std::string native = TalvoNativePath(fileName);

    // Never waits in open() for a pipe's other end: what opened is checked below.
    int flags = O_CLOEXEC | O_NONBLOCK;
    // The access mode is one value in the low two bits, not a set of flags, and the single value
    // left over is refused.
    switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: return fail(CFileException::genericException, ERROR_INVALID_PARAMETER);
    }
    // Without modeCreate a missing file is an error, even for writing. modeNoTruncate has an
    // effect only together with modeCreate.
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    // Take the share lock before truncating, so a refused open leaves the file alone.
    bool truncate = (flags & O_TRUNC) != 0;
    int fd = ::open(native.c_str(), flags & ~O_TRUNC, 0666);
    if (fd < 0) {
        int err = errno;
        RecordOpenErrno(err, native, &failure);
        return fail(failure.m_cause, failure.m_lOsError);
    }
    // The check uses the descriptor and not the path, so it describes the very object that was
    // opened. Folders are refused in each mode, while the test for readable kinds is skipped for
    // write-only opens.
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || S_ISDIR(st.st_mode) || ((openFlags & 3) != modeWrite && !TalvoReadableFileKind(st.st_mode, native))) {
        ::close(fd);
        return fail(CFileException::accessDenied, ERROR_ACCESS_DENIED);
    }
    // The flag was needed only for open(). Left on, a read from an empty pipe would fail with
    // EAGAIN instead of waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The platform's one share rule, which CreateFileW's handles and other processes see too.
    // Deletion is always shared: this class never asked to keep it out.
    std::shared_ptr<void> claim;
    if (known && S_ISREG(st.st_mode)) {
        // This mask says what others may still do: shareDenyWrite lets them read and delete but
        // not write. The claim below also states which access this open itself takes.
        DWORD share = FILE_SHARE_DELETE;
        switch (openFlags & 0x70) {
        case shareExclusive: break;
        case shareDenyWrite: share |= FILE_SHARE_READ; break;
        case shareDenyRead: share |= FILE_SHARE_WRITE; break;
        default: share |= FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        }
        claim = talvo::win::ClaimFileShare(fd, st, (openFlags & 3) != modeWrite, (openFlags & 3) != modeRead, false, share);
        if (!claim) {
            ::close(fd);
            return fail(CFileException::sharingViolation, ERROR_SHARING_VIOLATION);
        }
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        // errno is saved before the next system calls can change it. The second open's error
        // replaces it below only when that open was tried.
        int err = errno;
        // Created for reading only: empty it through a second, writable descriptor.
        int writer = (openFlags & 3) == modeRead ? ::open(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
        if (writer < 0) {
            if ((openFlags & 3) == modeRead) err = errno;
            ::close(fd);
            return fail(CFileException::ErrnoToException(err), CFileException::ErrnoToOsError(err));
        }
        ::close(writer);
    }
    Adopt(fd, known && S_ISREG(st.st_mode), fileName);  // a device answers each call for itself
    // The claim must last as long as the descriptor; ReleaseDescriptor gives up both.
    m_shareClaim = std::move(claim);
    return TRUE;
}

void CFile::Adopt(int fd, bool regular, LPCTSTR fileName) {
    m_fd = fd;
    // A buffer from an earlier open may still be allocated. Idle mode marks its contents as
    // meaningless.
    m_bufferMode = kIdle;
    m_canBuffer = regular;
    m_error = CFileException();  // a new open starts a new failure record
    m_path = fileName;
}

// Does the checks Read and Write share and sets how many bytes they may move, here the full count.
// A null buffer is accepted only with a count of zero.
BOOL CFile::PrepareTransfer(const void* buffer, UINT count, bool /*write*/, UINT* want, int* /*cause*/) const {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count && !buffer) {
        RecordFailure(CFileException::genericException, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *want = count;
    return TRUE;
}

void CFile::EndTransfer(bool /*write*/, UINT count, UINT want, UINT done, int cause, bool failed) const {
    // Records a transfer that was limited beforehand and then moved all it was allowed. If the
    // transfer itself failed, the record already made is kept.
    if (!failed && want < count && done == want) RecordFailure(cause, OsErrorForCause(cause));
}

int CFile::ReleaseDescriptor() {
    const int fd = m_fd;
    // Cleared first, so the object counts as closed whatever close() answers. The result is an
    // errno value, or 0 for success.
    m_fd = hFileNull;
    m_shareClaim.reset();
    return ::close(fd) != 0 ? errno : 0;
}

UINT CFile::ReadDirect(BYTE* buffer, UINT count) const {
    UINT done = 0;
    // Short reads are continued until the count is reached or the file ends. The bytes that
    // arrived before an error are still returned, and the error shows only in m_error.
    while (done < count) {
        ssize_t n = ::read(m_fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RecordErrno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

BOOL CFile::WriteDirect(const BYTE* buffer, UINT count) const {
    UINT done = 0;
    // If write() takes 4096 of 10000 bytes, the next round sends the remaining 5904 from offset
    // 4096. On failure, part of the data may already be in the file.
    while (done < count) {
        ssize_t n = ::write(m_fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RecordErrno(errno);
            return FALSE;
        }
        // Taking no bytes is treated as a full disk, which also keeps the loop from spinning.
        if (n == 0) {
            RecordFailure(CFileException::diskFull, ERROR_DISK_FULL);
            return FALSE;
        }
        done += static_cast<UINT>(n);
    }
    return TRUE;
}

BOOL CFile::Settle() const {
    const BufferMode mode = m_bufferMode;
    // The mode goes idle before the work starts, so bytes whose write failed are not sent again by
    // a later call.
    m_bufferMode = kIdle;
    if (mode == kWriting && m_bufferLength) return WriteDirect(m_buffer.get(), m_bufferLength);
    // Read-ahead leaves the descriptor at the end of the buffer, beyond the caller. After reading
    // 100 bytes of a 1000-byte file it stands at 1000 and is moved back to 100. With the buffer
    // used up both positions match and no seek is needed.
    if (mode == kReading && m_bufferCursor != m_bufferLength &&
        ::lseek(m_fd, static_cast<off_t>(m_bufferStart + m_bufferCursor), SEEK_SET) < 0) {
        RecordErrno(errno);
        return FALSE;
    }
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    UINT want;
    int cause = CFileException::none;
    if (!PrepareTransfer(buffer, count, false, &want, &cause)) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    const CFileException before = m_error;
    UINT done = 0;
    bool failed = false;
    // Unsent bytes go out first, so the read can see them and starts at the caller's position.
    if (m_bufferMode == kWriting && !Settle()) {
        failed = true;
    } else {
        if (m_bufferMode == kReading) {
            // With 60 bytes left in the buffer and 100 wanted, 60 are copied here and the other 40
            // come from the file below.
            UINT take = m_bufferLength - m_bufferCursor;
            if (take > want) take = want;
            std::memcpy(out, m_buffer.get() + m_bufferCursor, take);
            m_bufferCursor += take;
            done = take;
        }
        if (done < want) {
            // The buffer holds nothing unread by now, so a large remainder can go directly into
            // the caller's memory, as can any read from something that is not a regular file.
            if (want - done >= kBufferBytes / 2 || !m_canBuffer) {
                if (!Settle()) failed = true;
                else done += ReadDirect(out + done, want - done);
            } else {
                // Read ahead from where the file stands.
                const ULONGLONG at = m_bufferMode == kReading ? m_bufferStart + m_bufferLength : 0;
                // After a used-up buffer the file position follows from its start and length. Only
                // idle mode has to ask the system.
                const bool known = m_bufferMode == kReading;
                if (!m_buffer) m_buffer.reset(new (std::nothrow) BYTE[kBufferBytes]);
                m_bufferMode = kIdle;
                ULONGLONG start = at;
                if (!known) {
                    off_t here = ::lseek(m_fd, 0, SEEK_CUR);
                    if (here < 0) {
                        RecordErrno(errno);
                        failed = true;
                    }
                    start = static_cast<ULONGLONG>(here);
                }
                if (!failed && !m_buffer) {
                    done += ReadDirect(out + done, want - done);  // no memory for a buffer
                } else if (!failed) {
                    // A full buffer is requested even for a few bytes, so later small reads are
                    // served from memory. Getting less than was wanted means the file ended or the
                    // read failed.
                    const UINT got = ReadDirect(m_buffer.get(), kBufferBytes);
                    m_bufferMode = kReading;
                    m_bufferStart = start;
                    m_bufferLength = got;
                    UINT take = got < want - done ? got : want - done;
                    std::memcpy(out + done, m_buffer.get(), take);
                    m_bufferCursor = take;
                    done += take;
                }
            }
        }
    }
    // ReadDirect reports errors only through m_error, so a cause that appeared during this call
    // marks the read as failed.
    failed = failed || (m_error.m_cause != CFileException::none && before.m_cause == CFileException::none);
    EndTransfer(false, count, want, done, cause, failed);
    return done;
}

BOOL CFile::Write(const void* buffer, UINT count) {
    UINT want;
    int cause = CFileException::none;
    if (!PrepareTransfer(buffer, count, true, &want, &cause)) return FALSE;
    const BYTE* in = static_cast<const BYTE*>(buffer);
    // Without this the bytes would land after the read-ahead instead of at the caller's position.
    if (m_bufferMode == kReading && !Settle()) return FALSE;
    if (!m_buffer && want < kBufferBytes / 2 && m_canBuffer) m_buffer.reset(new (std::nothrow) BYTE[kBufferBytes]);
    // Settle comes before the direct write below, so bytes buffered earlier reach the file first.
    if (want >= kBufferBytes / 2 || !m_buffer || !m_canBuffer) {
        // Large, or no memory for a buffer: straight to the file.
        if (!Settle() || !WriteDirect(in, want)) return FALSE;
    } else if (want) {
        // With 65000 bytes waiting, 1000 more would pass 65536. The 65000 are sent and the new
        // 1000 start an empty buffer at the position right after them.
        if (m_bufferMode == kWriting && m_bufferLength + want > kBufferBytes) {
            const ULONGLONG next = m_bufferStart + m_bufferLength;
            if (!Settle()) return FALSE;
            m_bufferMode = kWriting;
            m_bufferStart = next;
            m_bufferLength = 0;
        }
        if (m_bufferMode != kWriting) {
            // Writing starts from idle mode here, so the descriptor's offset is the caller's
            // position.
            off_t here = ::lseek(m_fd, 0, SEEK_CUR);
            if (here < 0) {
                RecordErrno(errno);
                return FALSE;
            }
            m_bufferMode = kWriting;
            m_bufferStart = static_cast<ULONGLONG>(here);
            m_bufferLength = 0;
        }
        std::memcpy(m_buffer.get() + m_bufferLength, in, want);
        m_bufferLength += want;
    }
    EndTransfer(true, count, want, want, cause, false);
    // TRUE can mean that the bytes are only in the buffer. An error in sending them shows up in a
    // later call, at the latest in Close.
    return want == count;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        return static_cast<ULONGLONG>(-1);
    }
    if (m_bufferMode == kReading && (from == begin || from == current)) {
        // Inside what was read ahead the buffer only moves its cursor.
        const LONGLONG here = static_cast<LONGLONG>(m_bufferStart + m_bufferCursor);
        const LONGLONG base = from == begin ? 0 : here;
        // Keeps the sum from overflowing. A negative offset needs no such test, because the base
        // is never below zero.
        if (!(offset > 0 && offset > INT64_MAX - base)) {
            const LONGLONG target = base + offset;
            // With a buffer that starts at 4096 and a cursor of 100, moving by -50 from the
            // current place gives 4146 and a cursor of 50. The end of the buffer counts as inside;
            // the next Read then refills.
            if (target >= static_cast<LONGLONG>(m_bufferStart) &&
                target <= static_cast<LONGLONG>(m_bufferStart + m_bufferLength)) {
                m_bufferCursor = static_cast<UINT>(target - static_cast<LONGLONG>(m_bufferStart));
                return static_cast<ULONGLONG>(target);
            }
        }
    }
    // After this the descriptor stands where the caller is, which SEEK_CUR relies on.
    if (!Settle()) return static_cast<ULONGLONG>(-1);
    int whence;
    switch (from) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default:
        RecordFailure(CFileException::badSeek, ERROR_INVALID_PARAMETER);
        return static_cast<ULONGLONG>(-1);
    }
    off_t result = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (result < 0) {
        int err = errno;
        // whence is valid by now, so EINVAL is taken to mean a position before the start of the
        // file.
        RecordFailure(CFileException::badSeek, err == EINVAL ? ERROR_NEGATIVE_SEEK : CFileException::ErrnoToOsError(err));
        return static_cast<ULONGLONG>(-1);
    }
    return static_cast<ULONGLONG>(result);
}

ULONGLONG CFile::GetPosition() const {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        // Zero is also a real position, so only the recorded error tells a failure apart.
        return 0;
    }
    // Unsent bytes count as written, so the position is the one after them.
    if (m_bufferMode == kWriting) return m_bufferStart + m_bufferLength;
    if (m_bufferMode == kReading) return m_bufferStart + m_bufferCursor;
    off_t result = ::lseek(m_fd, 0, SEEK_CUR);
    if (result < 0) {
        RecordErrno(errno);
        return 0;
    }
    return static_cast<ULONGLONG>(result);
}

ULONGLONG CFile::GetLength() const {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        return 0;
    }
    // The size on disk would miss bytes still waiting in the buffer. Read-ahead does not change
    // the size and can stay.
    if (m_bufferMode == kWriting && !Settle()) return 0;
    struct stat st;
    if (fstat(m_fd, &st) != 0) {
        RecordErrno(errno);
        return 0;
    }
    return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::SetLength(ULONGLONG newLength) {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A larger value would turn negative in off_t, so it is refused as more than a disk can hold.
    if (newLength > static_cast<ULONGLONG>(INT64_MAX)) {
        RecordFailure(CFileException::diskFull, ERROR_DISK_FULL);
        return FALSE;
    }
    // Waiting bytes must be in the file before it is cut, and read-ahead must go because it may
    // hold data beyond the new end. The position stays where it was, even past that end.
    if (!Settle()) return FALSE;
    if (ftruncate(m_fd, static_cast<off_t>(newLength)) != 0) {
        RecordErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CFile::Flush() {
    if (m_fd == hFileNull) {
        RecordFailure(CFileException::invalidFile, ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!Settle()) return FALSE;
    // Something that cannot be synced, such as a pipe, answers EINVAL and counts as flushed.
    // OnSaveDocument relies on this call to have the data on the disk before its rename.
    if (fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        RecordErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CFile::Close() {
    if (m_fd == hFileNull) return TRUE;
    // The result is kept until the end, so the descriptor is released even when the last write
    // failed.
    const BOOL sent = Settle();
    // close may report a write that failed late (a full disk on a network file system).
    const int err = ReleaseDescriptor();
    // An interrupted close is not tried again, since the descriptor may already be gone and its
    // number in use elsewhere.
    if (err != 0 && err != EINTR) {
        RecordErrno(err);
        return FALSE;
    }
    return sent;
}

void CFile::Abort() {
    // Set before the release so nothing can send the buffer later. Bytes that were written earlier
    // stay in the file.
    m_bufferMode = kIdle;  // what was not sent out is dropped
    if (m_fd != hFileNull) ReleaseDescriptor();
}

CString CFile::GetFileName() const {
    // Both separators count and the later one wins, so "C:\docs/a.txt" gives "a.txt". With
    // neither, the whole path is the name.
    int back = m_path.ReverseFind(u'\\'), forward = m_path.ReverseFind(u'/');
    int slash = back > forward ? back : forward;
    return slash < 0 ? m_path : m_path.Mid(slash + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind(u'.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    return dot < 0 ? name : name.Left(dot);
}

void CFile::SetFilePath(LPCTSTR path) { m_path = path ? path : u""; }

namespace {

// The static operations have no object to keep a failure in, so it goes to the last error and, if
// given, to *error.
BOOL StaticFailure(LONG osError, LPCTSTR fileName, CFileException* error) {
    ::SetLastError(static_cast<DWORD>(osError));
    if (error) *error = CFileException(CFileException::OsErrorToException(osError), osError, fileName);
    return FALSE;
}

}  // namespace

BOOL CFile::Remove(LPCTSTR fileName, CFileException* error) {
    if (!fileName || !*fileName) return StaticFailure(ERROR_INVALID_NAME, fileName, error);
    std::string native = TalvoNativePath(fileName);
    // lstat looks at a symbolic link itself, so a link to a folder is not refused and unlink
    // removes just the link.
    struct stat st;
    // Remove deletes files only.
    if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return StaticFailure(ERROR_ACCESS_DENIED, fileName, error);
    if (::unlink(native.c_str()) != 0)
        return StaticFailure(static_cast<LONG>(talvo::win::ErrorFromErrno(errno, native)), fileName, error);
    return TRUE;
}

BOOL CFile::Rename(LPCTSTR oldName, LPCTSTR newName, CFileException* error) {
    if (!oldName || !newName || !*oldName || !*newName) return StaticFailure(ERROR_INVALID_NAME, oldName, error);
    std::string from = TalvoNativePath(oldName), to = TalvoNativePath(newName);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return StaticFailure(static_cast<LONG>(talvo::win::ErrorFromErrno(errno, from)), oldName, error);
    // Like MoveFile: an existing target is not replaced.
    if (lstat(to.c_str(), &st) == 0) return StaticFailure(ERROR_ALREADY_EXISTS, oldName, error);
    // rename() replaces an existing file without asking, so the test above has to come first.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return StaticFailure(static_cast<LONG>(talvo::win::ErrorFromErrno(errno, to)), oldName, error);
    return TRUE;
}

