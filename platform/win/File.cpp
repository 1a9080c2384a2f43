/*
 * Implements the Windows file calls, and some wide-name calls of the C runtime, on POSIX
 * descriptors. Names become file-system paths through Native or NativeForCrt, and failures come
 * back through the last error for the first group and through errno for the second. CreateFileW
 * wraps its descriptor in a FileObject and gives out a handle; the calls that take a file handle
 * look that object up again and work on its descriptor, whose position the kernel keeps.
 * Attributes without a mode bit live in an extended attribute that querying, setting and copying
 * share. A search reads its whole folder at the start and then only walks the stored list.
 */
#include "platform/win/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/FileIo.h"
#include "platform/win/FileObject.h"
#include "platform/win/FileShare.h"
#include "platform/win/KernelObject.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

using talvo::win::ErrorFromErrno;
using talvo::win::FileObject;
using talvo::win::KernelObject;

namespace {

// The Unix epoch on the FILETIME scale, which counts 100 ns steps from 1601: 11644473600 seconds
// times 10000000.
constexpr LONGLONG kUnixEpochTicks = 116444736000000000LL;
// The attributes kept in the extended attribute. Directory and read-only are not among them
// because AttributesOf derives those from the file's mode, and two records of one fact could
// disagree.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The value under this name is the attribute mask as decimal text: hidden alone (0x2) is stored as
// "2".
const char kAttributeName[] = "user.talvo.attributes";

// A search in progress. The records are complete and in their final order before the handle
// exists, so later changes in the folder do not show, and m_next is the index of the record to
// give out next.
class FindObject : public KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> m_entries;
    size_t m_next = 0;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Reads errno, so nothing that could change it may run between the failed call and this one.
BOOL FailErrno(const std::string& path = std::string()) { return Fail(ErrorFromErrno(errno, path)); }

// The file-system name of a path; on failure the last error says why.
bool Native(LPCWSTR path, std::string* native) { return talvo::win::ResolveNativePath(path, native); }

// The same for the C runtime's functions, which report through errno.
bool NativeForCrt(const WCHAR* path, std::string* native) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    DWORD error = 0;
    if (!talvo::win::ResolveNativePath(std::u16string_view(path), native, &error)) {
        // Only a malformed name becomes EINVAL; the resolver's other failures look like a missing
        // path to a C caller.
        errno = error == ERROR_INVALID_NAME ? EINVAL : ENOENT;
        return false;
    }
    return true;
}

std::shared_ptr<FileObject> LookupFile(HANDLE h) { return talvo::win::LookupFileObject(h); }

// One second is 10000000 steps, and what is left below 100 ns is dropped: 1 s and 250 ns after the
// Unix epoch give the epoch constant plus 10000002. Times before 1601 become zero, as the result
// is read as unsigned.
FILETIME ToFileTime(const struct statx_timestamp& t) {
    LONGLONG v = kUnixEpochTicks + static_cast<LONGLONG>(t.tv_sec) * 10000000LL + t.tv_nsec / 100;
    if (v < 0) v = 0;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(v);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(v) >> 32);
    return f;
}

// Null, all zeros and all ones mean "leave this time alone". They become UTIME_OMIT, which
// futimens skips, and the answer false tells the caller that this entry sets nothing.
bool ToTimespec(const FILETIME* f, timespec* out) {
    if (!f || (f->dwLowDateTime == 0xFFFFFFFFu && f->dwHighDateTime == 0xFFFFFFFFu) ||
        (f->dwLowDateTime == 0 && f->dwHighDateTime == 0)) {
        out->tv_sec = 0;
        out->tv_nsec = UTIME_OMIT;
        return false;
    }
    LONGLONG v = static_cast<LONGLONG>((static_cast<ULONGLONG>(f->dwHighDateTime) << 32) | f->dwLowDateTime);
    v -= kUnixEpochTicks;
    LONGLONG secs = v / 10000000LL, rest = v % 10000000LL;
    // Division rounds toward zero, so a time before 1970 can leave a negative rest, which tv_nsec
    // may not hold. One step before the epoch gives 0 s and rest -1, corrected to -1 s and 9999999
    // steps, or 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --secs;
    }
    out->tv_sec = static_cast<time_t>(secs);
    out->tv_nsec = static_cast<long>(rest * 100);
    return true;
}

// What StatPath gathers about one name, already in Windows terms; attribute queries and searches
// both fill their records from it.
struct Info {
    DWORD attributes;
    FILETIME creation, access, write;
    ULONGLONG size;
};

// The last name of a path, for the hidden test.
std::string BaseName(const std::string& native) {
    // Slashes at the end go first, so "/a/.b/" gives ".b". For "/" the loop stops at one character
    // and the result is empty, which the hidden test treats as not hidden.
    std::string s = native;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// False means that nothing is stored or can be read, and the caller then uses the default. A
// stored "0" is different: it succeeds with no bits, which is how a file with its archive bit
// cleared is told from one never changed. The zeroed buffer is one longer than the read, so the
// text is terminated.
bool ReadStoredAttributes(const std::string& native, DWORD* stored) {
    char value[16] = {};
    ssize_t n = getxattr(native.c_str(), kAttributeName, value, sizeof(value) - 1);
    if (n <= 0) return false;
    *stored = static_cast<DWORD>(std::strtoul(value, nullptr, 10)) & kStoredAttributes;
    return true;
}

DWORD AttributesOf(const std::string& native, const struct statx& st) {
    bool dir = S_ISDIR(st.stx_mode);
    DWORD a = dir ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // The owner's write bit alone decides, the same bit SetFileAttributesW gives back and
    // DeleteFileW tests; the three must agree.
    if (!dir && !(st.stx_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    std::string base = BaseName(native);
    // Names such as ".cfg" count as hidden, while "." and ".." do not. This comes from the name,
    // so a stored mask without the hidden bit does not undo it.
    if (base.size() > 1 && base[0] == '.' && base != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    DWORD stored;
    // A stored mask takes the place of the default, and only a file without one gets the archive
    // bit. SetFileAttributesW depends on this when it removes the extended attribute instead of
    // writing the default.
    if (ReadStoredAttributes(native, &stored))
        a |= stored;
    else if (!dir)
        a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!S_ISDIR(st.stx_mode) && !S_ISREG(st.stx_mode)) a |= FILE_ATTRIBUTE_DEVICE;
    // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it appears just when no other bit applies,
    // as for a writable regular file whose stored mask is "0".
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// Describes what a link points to. When that fails, the second statx describes the link itself, so
// a dangling link still shows up in searches and queries. The error handed back is the one from
// the second attempt.
bool StatPath(const std::string& native, Info* info, int* error) {
    struct statx st;
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (statx(AT_FDCWD, native.c_str(), 0, mask, &st) != 0 &&
        statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, mask, &st) != 0) {
        *error = errno;
        return false;
    }
    info->attributes = AttributesOf(native, st);
    info->write = ToFileTime(st.stx_mtime);
    info->access = ToFileTime(st.stx_atime);
    // The mask tells whether the file system delivered a birth time; otherwise the write time
    // stands in, as it does in GetFileTime.
    info->creation = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime) : info->write;
    info->size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    return true;
}

bool IsDirectory(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A null result comes with the last error already set, so callers can return at once. The shared
// pointer keeps the object alive for as long as the caller holds it.
std::shared_ptr<FileObject> talvo::win::LookupFileObject(HANDLE h) {
    auto f = talvo::win::LookupHandleAs<FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// ---- Handles -------------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
    // The order matters: open without emptying, check what was opened, claim the share, only then
    // empty the file and build the object. Until the FileObject exists each failing exit has to
    // close the descriptor itself; afterwards the object holds it.
    if (!fileName || !*fileName) {
        SetLastError(fileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string native;
    if (!Native(fileName, &native)) return INVALID_HANDLE_VALUE;
    bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    // With only the append right, writes go to the end of the file through O_APPEND. Any general
    // write right beside it makes the position count again.
    bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    // An access with neither right, such as 0 for the attributes alone, still needs a descriptor
    // and gets a reading one.
    int mode = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    // Never waits in open() for a pipe's other end: what opened is checked below.
    mode |= O_CLOEXEC | O_NONBLOCK;
    if (appendOnly) mode |= O_APPEND;
    if (flags & FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
    // Counts only when this call creates the file, and the umask still applies. A file created
    // with 0444 can be written through this descriptor, since the mode governs later opens only.
    mode_t perms = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    const bool direct = (flags & FILE_FLAG_NO_BUFFERING) != 0;

    int fd = -1;
    bool existed = false;
    switch (disposition) {
        case CREATE_NEW:
            fd = open(native.c_str(), mode | O_CREAT | O_EXCL, perms);
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            // The plain open comes first because it shows whether the file was there. If it is
            // missing, O_EXCL creates it; EEXIST at that point means someone else made it in
            // between, so the loop starts over, eight rounds at most. Other errors end it at once.
            for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
                fd = open(native.c_str(), mode);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                if (errno != ENOENT) break;
                fd = open(native.c_str(), mode | O_CREAT | O_EXCL, perms);
                if (fd < 0 && errno != EEXIST) break;
            }
            break;
        case OPEN_EXISTING:
            fd = open(native.c_str(), mode);
            if (fd < 0 && errno == EISDIR && (flags & FILE_FLAG_BACKUP_SEMANTICS) && !write)
                fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            fd = open(native.c_str(), mode);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno, native));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A folder can be opened for reading under POSIX, so the refusal that Windows gives without
    // FILE_FLAG_BACKUP_SEMANTICS has to be made here.
    if (fstat(fd, &st) != 0 || (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS))) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (read && !TalvoReadableFileKind(st.st_mode, native)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The share check comes before the file is emptied, so a refused open leaves it as it was.
    // A handle for the attributes alone neither asks nor keeps anything out.
    std::shared_ptr<void> claim;
    const bool remove = (access & (DELETE | GENERIC_ALL)) != 0;
    if (S_ISREG(st.st_mode) && (read || write || remove)) {
        // On refusal no error is set here; the one the claim left stays in place.
        claim = talvo::win::ClaimFileShare(fd, st, read, write, remove, share);
        if (!claim) {
            close(fd);
            return INVALID_HANDLE_VALUE;
        }
    }
    // A file that CREATE_ALWAYS has just made is empty already. An existing one is emptied in
    // place, so it keeps its mode and its other hard links.
    if ((disposition == TRUNCATE_EXISTING || (disposition == CREATE_ALWAYS && existed)) && ftruncate(fd, 0) != 0) {
        // Opened for reading only: emptied through a second, writable descriptor.
        const int err = errno;
        const int writer = write ? -1 : open(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (writer < 0) {
            close(fd);
            SetLastError(ErrorFromErrno(write ? err : errno, native));
            return INVALID_HANDLE_VALUE;
        }
        close(writer);
    }
    // The flag was wanted for open() alone. Left on, reads from an empty pipe would fail with
    // EAGAIN instead of waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // FILE_FLAG_NO_BUFFERING is O_DIRECT where the file system has it. It is set on the open
    // file, so a file system that refuses it (tmpfs, some overlay mounts) leaves the handle
    // buffered, which IsUnbufferedFile tells, and a file just created stays created.
    const bool unbuffered = direct && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DIRECT) == 0;
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    auto file = std::make_shared<FileObject>(fd);
    // The object holds the claim from here on, so the claim lasts as long as the object does.
    file->m_shareClaim = std::move(claim);
    file->m_overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    // What the caller asked for, which decides the alignment check. m_unbuffered beside it is what
    // the file system granted, which decides whether TransferAt may fall back to buffered
    // transfers.
    file->m_noBuffering = direct;
    file->m_unbuffered.store(unbuffered);
    if ((flags & FILE_FLAG_DELETE_ON_CLOSE) && !file->DeleteOnClose(native)) {
        // Taken before the object goes and set after it, because tearing the object down may
        // change errno or the last error.
        DWORD error = ErrorFromErrno(errno, native);
        file.reset();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // A success too: callers of CREATE_ALWAYS and OPEN_ALWAYS read the last error to learn whether
    // the file was there before.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return talvo::win::InsertHandle(file);
}

namespace {

// The descriptor belongs to a live object, so EBADF means it was not opened for this direction,
// such as a write through a read-only handle.
DWORD IoError(int e) { return e == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(e); }

}  // namespace

// Repeats short transfers until the count is reached, a read meets the end, or an error comes. The
// end is no error: reading 100 bytes at 950 of a 1000-byte file moves 50, then 0, and returns 0
// with 50 transferred, so callers must look at the count. Positional transfers leave the file
// position alone.
DWORD talvo::win::TransferAt(FileObject& f, bool writing, char* buffer, DWORD count, unsigned long long offset,
                             DWORD* transferred, bool positional) {
    DWORD done = 0;
    *transferred = 0;
    while (done < count) {
        const off_t where = static_cast<off_t>(offset + done);
        ssize_t n = writing ? (positional ? pwrite(f.m_fd, buffer + done, count - done, where)
                                          : write(f.m_fd, buffer + done, count - done))
                            : (positional ? pread(f.m_fd, buffer + done, count - done, where)
                                          : read(f.m_fd, buffer + done, count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ESPIPE && positional) {  // pipes have no offsets
            positional = false;
            continue;
        }
        // An aligned transfer the file system still refuses unbuffered goes on buffered.
        if (n < 0 && errno == EINVAL && f.m_unbuffered.load()) {
            f.FallBackToBuffered();
            continue;
        }
        // Bytes moved before the failure are still reported, so a caller can tell a partial write
        // from none.
        if (n < 0 || (n == 0 && writing)) {
            *transferred = done;
            return n == 0 ? ERROR_DISK_FULL : IoError(errno);
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    *transferred = done;
    return 0;
}

namespace {

// Unbuffered transfers need the buffer, the offset and the count on sector boundaries, as
// Windows asks; the check holds whether or not the file system really bypasses its cache, so
// code that works here works on a disk that does.
bool Misaligned(const FileObject& f, const char* buffer, DWORD count, ULONGLONG offset) {
    if (!f.m_noBuffering) return false;
    const ULONGLONG sector = talvo::win::kUnbufferedAlignment;
    return reinterpret_cast<uintptr_t>(buffer) % sector || count % sector || offset % sector;
}

// ReadFile and WriteFile: the whole count unless the end of the file (reading) or an error
// comes first; a short write that makes no progress is a full disk.
BOOL Transfer(bool writing, HANDLE file, char* buffer, DWORD count, LPDWORD transferred, LPOVERLAPPED overlapped) {
    // Cleared before any check, so an early failure or a transfer still pending reports zero and
    // not an old value.
    if (transferred) *transferred = 0;
    auto f = LookupFile(file);
    if (!f) return FALSE;
    if (!buffer && count) return Fail(ERROR_INVALID_PARAMETER);
    // An offset reads or writes there without touching the position, so threads sharing the
    // handle never see each other's seeks; a handle without FILE_FLAG_OVERLAPPED then moves its
    // position past the bytes, as Windows does.
    const bool at = overlapped != nullptr;
    ULONGLONG offset = at ? (static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset : 0;
    // The end of the range must fit the signed off_t. Subtracting the count from the limit cannot
    // wrap, where adding it to the offset could: offset INT64_MAX - 10 passes with 10 bytes and is
    // refused with 11.
    if (at && offset > static_cast<ULONGLONG>(INT64_MAX) - count) return Fail(ERROR_INVALID_PARAMETER);
    // Without an OVERLAPPED the transfer starts at the file position, so that is the offset whose
    // alignment counts. Ordinary handles skip the extra call.
    if (!at && f->m_noBuffering) {
        off_t here = lseek(f->m_fd, 0, SEEK_CUR);
        if (here < 0) return Fail(IoError(errno));
        offset = static_cast<ULONGLONG>(here);
    }
    if (Misaligned(*f, buffer, count, offset)) return Fail(ERROR_INVALID_PARAMETER);
    // An overlapped handle runs the transfer in the background.
    if (at && f->m_overlapped) {
        if (!talvo::win::QueueOverlappedTransfer(f, writing, buffer, count, offset, overlapped)) return FALSE;
        // Started, not failed: the caller sees FALSE with ERROR_IO_PENDING and must keep the
        // buffer and the OVERLAPPED in place until the transfer ends.
        return Fail(ERROR_IO_PENDING);
    }
    DWORD done = 0;
    DWORD error = talvo::win::TransferAt(*f, writing, buffer, count, offset, &done, at);
    if (at && !f->m_overlapped) lseek(f->m_fd, static_cast<off_t>(offset + done), SEEK_SET);
    if (transferred) *transferred = done;
    if (overlapped) {
        // The count goes in before the status, and the status is stored with release order, so a
        // thread that reads the finished status with acquire order also sees the count. The event
        // comes last, when both are ready.
        overlapped->InternalHigh = done;
        __atomic_store_n(&overlapped->Internal, talvo::win::OverlappedStatus(error), __ATOMIC_RELEASE);
        if (overlapped->hEvent) SetEvent(overlapped->hEvent);
    }
    return error ? Fail(error) : TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    return Transfer(false, file, static_cast<char*>(buffer), bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    // Transfer only reads from the buffer when writing.
    return Transfer(true, file, static_cast<char*>(const_cast<void*>(buffer)), bytesToWrite, bytesWritten, overlapped);
}

namespace {

// The position a move would give; nothing moves.
bool SeekTarget(int fd, LONGLONG distance, DWORD method, LONGLONG* target, DWORD* error) {
    LONGLONG base = 0;
    switch (method) {
        case FILE_BEGIN: break;
        case FILE_CURRENT: {
            off_t here = lseek(fd, 0, SEEK_CUR);  // reads the position only
            if (here < 0) {
                *error = ErrorFromErrno(errno);
                return false;
            }
            base = here;
            break;
        }
        case FILE_END: {
            struct stat st;
            if (fstat(fd, &st) != 0) {
                *error = ErrorFromErrno(errno);
                return false;
            }
            base = st.st_size;
            break;
        }
        default: *error = ERROR_INVALID_PARAMETER; return false;
    }
    // The checked addition keeps a huge distance from wrapping round to a position that looks
    // valid. Targets beyond the end of the file are allowed; those below zero are not.
    if (__builtin_add_overflow(base, distance, target)) {
        *error = distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER;
        return false;
    }
    if (*target < 0) {
        *error = ERROR_NEGATIVE_SEEK;
        return false;
    }
    return true;
}

// Separate from SeekTarget so that SetFilePointer can test its 32-bit limit between working out
// the position and moving to it.
bool MoveTo(int fd, LONGLONG target, DWORD* error) {
    if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        *error = errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno);
        return false;
    }
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) {
    auto f = LookupFile(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit number: high -1 and low -10 give -10.
    // The low half passes through DWORD so its sign does not spill into the high half. Without a
    // high part the low one is signed by itself.
    LONGLONG distance = distanceToMoveHigh
                            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                                                    static_cast<DWORD>(distanceToMove))
                            : distanceToMove;
    LONGLONG target = 0;
    DWORD error = 0;
    // A refused move leaves the position where it was. Without the high part the new position
    // must fit in 32 bits.
    bool ok = SeekTarget(f->m_fd, distance, moveMethod, &target, &error);
    // The limit is one below the largest 32-bit value because 0xFFFFFFFF is the failure answer.
    if (ok && !distanceToMoveHigh && target > 0xFFFFFFFELL) {
        error = ERROR_INVALID_PARAMETER;
        ok = false;
    }
    if (!ok || !MoveTo(f->m_fd, target, &error)) {
        SetLastError(error);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is not an error
    return static_cast<DWORD>(target);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer, DWORD moveMethod) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    LONGLONG target = 0;
    DWORD error = 0;
    if (!SeekTarget(f->m_fd, distanceToMove.QuadPart, moveMethod, &target, &error) || !MoveTo(f->m_fd, target, &error))
        return Fail(error);
    if (newFilePointer) newFilePointer->QuadPart = target;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    if (!fileSize) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (fstat(f->m_fd, &st) != 0) return FailErrno();
    fileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    // A file whose low half is 0xFFFFFFFF returns the same value as a failure; only the last error
    // tells them apart, so it has to be cleared.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE file) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    // The file position becomes the new length, in either direction: at position 100 a 40-byte
    // file grows by 60 zero bytes.
    off_t here = lseek(f->m_fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(f->m_fd, here) != 0) return Fail(IoError(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    // fsync answers EINVAL for things that cannot be synchronized, such as pipes; there is nothing
    // to flush, so that counts as success.
    if (fsync(f->m_fd) != 0 && errno != EINVAL) return Fail(IoError(errno));
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    struct statx st;
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the answer stays
    // right after the file was renamed or deleted.
    if (statx(f->m_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return FailErrno();
    if (lastWriteTime) *lastWriteTime = ToFileTime(st.stx_mtime);
    if (lastAccessTime) *lastAccessTime = ToFileTime(st.stx_atime);
    if (creationTime) *creationTime = ToFileTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
    return TRUE;
}

// The creation time is accepted and ignored, as Linux has no call that sets a file's birth time.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    timespec times[2];
    bool any = ToTimespec(lastAccessTime, &times[0]);
    // The call stands before "|| any" so that it always runs; the other way round a set access
    // time would skip it and leave times[1] unfilled for futimens.
    any = ToTimespec(lastWriteTime, &times[1]) || any;
    if (any && futimens(f->m_fd, times) != 0) return Fail(IoError(errno));
    return TRUE;
}

// ---- Names ---------------------------------------------------------------------------------

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string native;
    if (!Native(fileName, &native)) return FALSE;
    struct stat st;
    // lstat looks at the name itself, so a link is judged and removed as a link and its target
    // stays.
    if (lstat(native.c_str(), &st) != 0) return FailErrno(native);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // POSIX asks for write permission on the folder, not on the file, so unlink would remove a
    // read-only file.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);  // read-only
    if (!talvo::win::MayRemoveFile(native)) return FALSE;
    if (unlink(native.c_str()) != 0) return FailErrno(native);
    return TRUE;
}

namespace {

// A new name is sure to survive a crash only once its folder is synced too. The folder of "a" is
// ".", that of "/a" is "/", that of "/x/a" is "/x".
bool SyncFolderOf(const std::string& native) {
    std::string folder = native;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// rename that refuses to replace an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the flag is unsupported. Any other, EEXIST included, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: a hard link is atomic and fails on an existing target.
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        // Between the two calls the file has both names, never none, so an interruption cannot
        // lose it.
        if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str());
        if (errno == EEXIST) return -1;
    }
    // No hard links either (or a folder): take the name with an empty placeholder of the same
    // kind, made exclusively, which the rename then replaces. A file that appears meanwhile makes
    // the placeholder fail instead of being replaced.
    bool folder = S_ISDIR(st.st_mode);
    int placeholder = folder ? mkdir(to.c_str(), 0700) : open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) return -1;
    if (!folder) close(placeholder);
    if (rename(from.c_str(), to.c_str()) == 0) return 0;
    // Removing the placeholder may change errno, and the caller needs the rename's own error.
    int error = errno;
    if (folder) rmdir(to.c_str()); else unlink(to.c_str());
    errno = error;
    return -1;
}

// Writes a temporary file beside the target and renames it into place at the end. The target's
// name therefore shows the old file or the finished copy, never half of one, and a failure leaves
// the old file as it was. Being in the same folder keeps the rename within one file system.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists, DWORD* error) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = ErrorFromErrno(errno, from);
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        close(in);
        return false;
    }
    // Spares copying the data when the target is already there. It does not settle the matter,
    // since a file may appear during the copy; RenameNoReplace below does.
    if (failIfExists) {
        struct stat existing;
        if (lstat(to.c_str(), &existing) == 0) {
            close(in);
            *error = ERROR_FILE_EXISTS;
            return false;
        }
    }
    std::string temp = to + ".talvo-copy-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        *error = ErrorFromErrno(errno, to);
        close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = ErrorFromErrno(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // write may take less than it was given: of 65536 bytes read it may accept 40000, and the
        // next pass offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = w == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok) {
        // Mode, times and stored attributes follow the data, because a later write would move the
        // modification time again. mkostemp made the file for its owner alone, so the mode has to
        // be set. A failure of these steps does not fail the copy.
        fchmod(out, st.st_mode & 07777);
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
        char value[16];
        ssize_t n = fgetxattr(in, kAttributeName, value, sizeof(value));
        if (n > 0) fsetxattr(out, kAttributeName, value, static_cast<size_t>(n), 0);
        // Comes before the rename, so the target's name is not given to data that has yet to reach
        // the disk.
        if (fsync(out) != 0 && errno != EINVAL) {
            *error = ErrorFromErrno(errno);
            ok = false;
        }
    }
    close(in);
    // close may report a write error that was held back, so it can still fail the copy. It runs in
    // any case, and an earlier error is not replaced.
    if (close(out) != 0 && ok) {
        *error = ErrorFromErrno(errno);
        ok = false;
    }
    if (ok) {
        int rc = failIfExists ? RenameNoReplace(temp, to) : rename(temp.c_str(), to.c_str());
        if (rc != 0) {
            *error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, to);
            if (errno == EISDIR) *error = ERROR_ACCESS_DENIED;
            ok = false;
        }
    }
    // After a successful rename the temporary name no longer exists, so only a failure has
    // something to remove.
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
    if (!existingName || !newName) return Fail(ERROR_INVALID_PARAMETER);
    std::string from, to;
    if (!Native(existingName, &from) || !Native(newName, &to)) return FALSE;
    DWORD error = 0;
    if (!CopyContents(from, to, failIfExists != FALSE, &error)) return Fail(error);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
    if (!existingName || !newName) return Fail(ERROR_INVALID_PARAMETER);
    std::string from, to;
    if (!Native(existingName, &from) || !Native(newName, &to)) return FALSE;
    struct stat src;
    if (lstat(from.c_str(), &src) != 0) return FailErrno(from);
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    // The name goes from the source, and a replaced target goes whole: both as a deletion.
    if (!talvo::win::MayRemoveFile(from) || (replace && !talvo::win::MayRemoveFile(to))) return FALSE;
    int rc;
    if (replace) {
        struct stat dst;
        // rename itself would let a folder replace an empty folder; Windows never replaces one, so
        // the target is tested first.
        if (lstat(to.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        rc = rename(from.c_str(), to.c_str());
    } else {
        rc = RenameNoReplace(from, to);
    }
    if (rc != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
        if (errno != EXDEV) return FailErrno(to);
        // EXDEV means the names lie on different file systems, where rename cannot work. A file is
        // then copied and its source deleted, if the caller allowed that; a folder is refused. The
        // source goes only after the copy has succeeded, so a failed copy loses nothing.
        if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(src.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
        DWORD error = 0;
        if (!CopyContents(from, to, !replace, &error)) return Fail(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
        if (unlink(from.c_str()) != 0) return FailErrno(from);
    }
    if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(to);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
    return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    std::string native;
    if (!Native(pathName, &native)) return FALSE;
    if (mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        DWORD error = ErrorFromErrno(errno, native);
        // For mkdir a missing name can only be a parent folder, which Windows reports as a missing
        // path.
        return Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::string native;
    if (!Native(pathName, &native)) return FALSE;
    if (rmdir(native.c_str()) != 0) {
        if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
        // POSIX lets a file system answer with either error for a folder that still has entries.
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailErrno(native);
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string native;
    if (!Native(fileName, &native)) return INVALID_FILE_ATTRIBUTES;
    Info info;
    int error = 0;
    if (!StatPath(native, &info, &error)) {
        SetLastError(ErrorFromErrno(error, native));
        return INVALID_FILE_ATTRIBUTES;
    }
    return info.attributes;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string native;
    if (!Native(fileName, &native)) return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return FailErrno(native);
    bool dir = S_ISDIR(st.st_mode);
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        // Read-only takes the write bit from everyone, and clearing it gives the bit back to the
        // owner alone: 0664 becomes 0444 and then 0644.
        mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (wanted != mode && chmod(native.c_str(), wanted) != 0) return FailErrno(native);
    }
    DWORD stored = attributes & kStoredAttributes;
    DWORD fallback = dir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    // The mask AttributesOf assumes when nothing is stored needs no storing. For a file that is
    // the archive bit, so setting FILE_ATTRIBUTE_NORMAL stores "0", and the archive bit does not
    // come back by itself.
    if (stored == fallback) {
        removexattr(native.c_str(), kAttributeName);
    } else {
        std::string value = std::to_string(stored);
        // Where the file system keeps no extended attributes only READONLY can be kept.
        setxattr(native.c_str(), kAttributeName, value.data(), value.size(), 0);
    }
    return TRUE;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) {
    if (!fileName || !fileInformation || infoLevel != GetFileExInfoStandard) return Fail(ERROR_INVALID_PARAMETER);
    std::string native;
    if (!Native(fileName, &native)) return FALSE;
    Info info;
    int error = 0;
    if (!StatPath(native, &info, &error)) return Fail(ErrorFromErrno(error, native));
    auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(fileInformation);
    out->dwFileAttributes = info.attributes;
    out->ftCreationTime = info.creation;
    out->ftLastAccessTime = info.access;
    out->ftLastWriteTime = info.write;
    out->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out->nFileSizeLow = static_cast<DWORD>(info.size);
    return TRUE;
}

// ---- Find ----------------------------------------------------------------------------------

static_assert(sizeof(WIN32_FIND_DATAW) == 592);

namespace {

bool IsSep(WCHAR c) { return talvo::win::IsPathSeparator(c); }

// Compares upper-cased UTF-16 units, and where one name begins the other the shorter comes first.
// Digits are ordinary characters: "File10" sorts before "file2" because '1' is less than '2'.
int CompareNames(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = towupper(a[i]), y = towupper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string request(fileName);
    // The pattern starts after the last separator or after a drive's colon: "D:\a\*" splits into
    // "D:\a\" and "*", and "C:*.txt" into "C:" and "*.txt".
    size_t cut = request.size();
    while (cut > 0 && !IsSep(request[cut - 1]) && !(cut == 2 && request[1] == u':')) --cut;
    std::u16string folder = request.substr(0, cut), pattern = request.substr(cut);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string nativeFolder;
    if (!Native(folder.empty() ? u"." : folder.c_str(), &nativeFolder)) return INVALID_HANDLE_VALUE;
    DIR* dir = opendir(nativeFolder.c_str());
    if (!dir) {
        // It is the folder that is missing here, not a match, so the error names the path;
        // ERROR_FILE_NOT_FOUND below means a folder without matches.
        DWORD error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    bool atRoot = nativeFolder.find_first_not_of('/') == std::string::npos;
    std::string prefix = nativeFolder.back() == '/' ? nativeFolder : nativeFolder + "/";
    auto find = std::make_shared<FindObject>();
    std::vector<std::u16string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The root of a Windows drive lists neither "." nor "..", so the file system's root leaves
        // them out.
        if (atRoot && (name == "." || name == "..")) continue;
        std::u16string wide = Utf8ToUtf16(name);
        if (wide.size() >= MAX_PATH) continue;  // cannot be reported in a find record
        if (!talvo::win::MatchesWildcard(wide, pattern)) continue;
        Info info;
        int error = 0;
        if (!StatPath(prefix + name, &info, &error)) continue;  // vanished meanwhile
        WIN32_FIND_DATAW data;
        // The zeros also terminate cFileName: the copy below brings no terminator, and the length
        // test above leaves room for one.
        std::memset(&data, 0, sizeof(data));
        data.dwFileAttributes = info.attributes;
        data.ftCreationTime = info.creation;
        data.ftLastAccessTime = info.access;
        data.ftLastWriteTime = info.write;
        data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(info.size);
        std::copy(wide.begin(), wide.end(), data.cFileName);
        find->m_entries.push_back(data);
        names.push_back(std::move(wide));
    }
    closedir(dir);
    if (find->m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir gives no particular order. Indexes are sorted, not the records, because names[i] and
    // m_entries[i] belong together and the comparison needs the names.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto rank = [&](size_t i) { return names[i] == u"." ? 0 : (names[i] == u".." ? 1 : 2); };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        int c = CompareNames(names[a], names[b]);
        // A POSIX folder can hold names that differ only in case. The exact comparison then
        // decides, so "A.txt" comes before "a.txt" on each run.
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    std::vector<WIN32_FIND_DATAW> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(find->m_entries[i]);
    find->m_entries.swap(sorted);
    *findData = find->m_entries[0];
    // Record 0 is given out by this call, so FindNextFileW begins with the second.
    find->m_next = 1;
    SetLastError(ERROR_SUCCESS);
    return talvo::win::InsertHandle(find);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto find = talvo::win::LookupHandleAs<FindObject>(findFile);
    if (!find) return Fail(ERROR_INVALID_HANDLE);
    if (!findData) return Fail(ERROR_INVALID_PARAMETER);
    // The index stays at the end, so further calls go on answering ERROR_NO_MORE_FILES.
    if (find->m_next >= find->m_entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *findData = find->m_entries[find->m_next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // The type is checked before the removal, so a file or event handle passed by mistake stays in
    // the table.
    if (!talvo::win::LookupHandleAs<FindObject>(findFile) || !talvo::win::RemoveHandle(findFile))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// ---- Folders and full paths ----------------------------------------------------------------

namespace {

// Copies text to a caller's buffer the Windows way: the length without the terminator when it
// fits, else the size needed including it (and the buffer is left alone).
DWORD CopyOut(const std::u16string& text, DWORD bufferLength, LPWSTR buffer) {
    // The two answers never overlap: "/tmp/" has 5 units, so a buffer of 6 is filled and gives 5,
    // while a buffer of 5 gives 6.
    if (!buffer || bufferLength < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// The buffer doubles from 4096 while getcwd finds it too small, up to 2 MiB. Beyond that, or when
// the current folder has been removed, the answer is "/".
std::u16string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return u"/";
        buffer.resize(buffer.size() * 2);
    }
    return TalvoWidePath(buffer.data());
}

// Resolves "." and ".." of a path lexically, with the resolver's own root rules. Drive and UNC
// paths keep their Windows form.
bool FullPath(const std::u16string& name, std::u16string* out) {
    // Splits the name into a root that ".." cannot climb over and a rest, folds the rest, and
    // joins both with the separator of the root's style. "C:\a\..\b" has the root "C:\" and folds
    // to "C:\b". The file system is not asked whether the result exists.
    if (name.empty()) return false;
    using talvo::win::PathRoot;
    PathRoot split = talvo::win::SplitPathRoot(name);
    std::u16string root, rest;
    char16_t sep = u'/';
    switch (split.kind) {
        case PathRoot::kDrive:
        case PathRoot::kDriveRelative: {
            size_t at = split.prefixLength;
            // A name like "C:x" has no separator after the colon; adding one here takes it from
            // the drive's root, so both drive kinds share this case.
            root = name.substr(0, at + 2) + u"\\";
            rest = name.substr(at + 2);
            sep = u'\\';
            break;
        }
        case PathRoot::kUnc:
        case PathRoot::kDevice:
            // \\server\share is the root and cannot be left through "..".
            root = name.substr(0, split.length);
            for (char16_t& c : root)
                if (c == u'/') c = u'\\';
            if (root.back() != u'\\') root += u'\\';
            rest = name.substr(split.length);
            sep = u'\\';
            break;
        case PathRoot::kRooted:
        case PathRoot::kRelative: {
            // As the resolver reads them: from the current folder (or, for "\\x", the root of
            // its drive), never climbing above the drive's folder.
            std::string drive, below;
            const bool onDrive = name[0] != u'/' && talvo::win::CurrentFolderOnDrive(&drive, &below);
            // With no current folder to read back (removed, or too long) a Windows name has no
            // drive to stay in: with drives mapped the file system's root is none of them.
            if (name[0] != u'/' && !onDrive && talvo::win::AnyDriveIsMapped()) return false;
            if (!onDrive) {
                root.assign(1, u'/');  // a literal here trips a false -Wrestrict at -O3
                rest = split.kind == PathRoot::kRooted ? name : CurrentDirectory() + u"/" + name;
            } else {
                root = TalvoWidePath(drive) + u"/";
                // A rooted name such as "\x" starts at the drive's folder and drops the current
                // one; a relative name continues from it.
                rest = (split.kind == PathRoot::kRooted ? std::u16string() : TalvoWidePath(below) + u"/") + name;
            }
            break;
        }
    }
    std::vector<talvo::win::PathPart> parts = talvo::win::FoldPathParts(rest);
    // Folding loses a separator at the end, so it is noted here and put back below. When no parts
    // remain the root supplies its own, and adding another would double it.
    bool trailing = !rest.empty() && IsSep(rest.back());
    std::u16string result = root;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) result += sep;
        result += parts[k].name;
    }
    if (trailing && !parts.empty()) result += sep;
    // Only a forward slash goes: "C:\" keeps its backslash, without which it would no longer name
    // the root, and the length test keeps "/" whole.
    if (parts.empty() && result.size() > 1 && result.back() == u'/') result.pop_back();  // the drive's folder
    *out = result;
    return true;
}

}  // namespace

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    // The result always ends in a slash, so callers can append a file name directly.
    if (path.back() != '/') path += '/';
    return CopyOut(TalvoWidePath(path), bufferLength, buffer);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(pathName);
    if (!base.empty() && !IsSep(base.back())) {
        // The added separator follows the style of the path: "/tmp" gets a slash, while "C:\x" and
        // a bare "C:" get a backslash.
        bool windows = base.find(u'\\') != std::u16string::npos ||
                       (base.size() >= 2 && base[1] == u':' && base.find(u'/') == std::u16string::npos);
        base += windows ? u'\\' : u'/';
    }
    if (prefixString) {
        std::u16string prefix(prefixString);
        base += prefix.substr(0, 3);
    }
    // Writes the low 16 bits in hexadecimal without leading zeros: with "/tmp/" and the prefix
    // "abc", 0x1F gives "/tmp/abc1F.TMP". The do loop still writes one digit for zero.
    auto nameFor = [&](UINT n) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        std::u16string hex;
        n &= 0xFFFF;
        do {
            hex.insert(hex.begin(), digits[n % 16]);
            n /= 16;
        } while (n);
        return base + hex + u".TMP";
    };
    // Tested with four digits, the longest form, so whichever number is chosen later fits a buffer
    // of MAX_PATH units with its terminator.
    if (nameFor(0xFFFF).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    // A number from the caller only forms the name: no file is created and none is looked for.
    if (unique != 0) {
        std::u16string name = nameFor(unique);
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = 0;
        return unique & 0xFFFF;
    }
    // Process and time spread the starting points, so that programs seldom try the same names.
    // Uniqueness does not rest on this but on CREATE_NEW below.
    UINT start = (static_cast<UINT>(getpid()) * 2654435761u ^ static_cast<UINT>(time(nullptr))) & 0xFFFF;
    for (UINT k = 0; k < 0x10000; ++k) {
        UINT n = (start + k) & 0xFFFF;
        // Zero is the failure answer, so it cannot be used as a number.
        if (n == 0) continue;
        std::u16string name = nameFor(n);
        // CREATE_NEW fails on an existing name, so two callers cannot be given the same one. The
        // empty file is left behind to hold the name until the caller uses it.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Only a taken name leads to the next number; any other error, such as a missing
            // folder, would repeat up to 65535 times.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return 0;
        }
        CloseHandle(h);
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return n;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    return CopyOut(CurrentDirectory(), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    std::string native;
    if (!Native(pathName, &native)) return FALSE;
    // The current folder belongs to the process, so this changes how relative names resolve on
    // every thread.
    if (chdir(native.c_str()) != 0) {
        if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
        DWORD error = ErrorFromErrno(errno, native);
        return Fail(error);
    }
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    std::u16string full;
    if (!fileName || !FullPath(fileName, &full)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD n = CopyOut(full, bufferLength, buffer);
    // The count equals the length only when the text was copied. Otherwise the buffer holds no
    // path to point into, and filePart is left alone.
    if (n == full.size() && filePart) {
        size_t slash = full.find_last_of(u"\\/");
        *filePart = (slash == std::u16string::npos || slash + 1 == full.size()) ? nullptr : buffer + slash + 1;
    }
    return n;
}

// ---- C runtime -----------------------------------------------------------------------------

WCHAR* _wfullpath(WCHAR* absPath, const WCHAR* relPath, size_t maxLength) {
    std::u16string full;
    if (!relPath || !*relPath) {
        full = CurrentDirectory();
    } else if (!FullPath(relPath, &full)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!absPath) {
        // The caller frees this buffer with free. It has at least MAX_PATH units even for a short
        // path, so there is room to append to it.
        size_t size = std::max<size_t>(full.size() + 1, MAX_PATH);
        absPath = static_cast<WCHAR*>(std::malloc(size * sizeof(WCHAR)));
        if (!absPath) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (full.size() + 1 > maxLength) {
        errno = ERANGE;
        return nullptr;
    }
    std::copy(full.begin(), full.end(), absPath);
    absPath[full.size()] = 0;
    return absPath;
}

int _waccess(const WCHAR* path, int mode) {
    if (!path || (mode & ~6)) {
        errno = EINVAL;
        return -1;
    }
    std::string native;
    if (!NativeForCrt(path, &native)) return -1;
    // Bit 2 asks for writing and bit 4 for reading, so 6 asks for both; 0 asks only whether the
    // name exists.
    int want = (mode & 2 ? W_OK : 0) | (mode & 4 ? R_OK : 0);
    if (access(native.c_str(), want ? want : F_OK) != 0) {
        // Reduces the causes to two: the name is missing, or access to it is refused.
        if (errno != ENOENT) errno = EACCES;
        return -1;
    }
    return 0;
}

int _wmkdir(const WCHAR* dirName) {
    std::string native;
    if (!NativeForCrt(dirName, &native)) return -1;
    return mkdir(native.c_str(), 0777) == 0 ? 0 : -1;
}

int _wrmdir(const WCHAR* dirName) {
    std::string native;
    if (!NativeForCrt(dirName, &native)) return -1;
    return rmdir(native.c_str()) == 0 ? 0 : -1;
}

int _wremove(const WCHAR* path) {
    std::string native;
    if (!NativeForCrt(path, &native)) return -1;
    // Folders are refused here so that the caller sees EACCES; unlink on Linux would answer
    // EISDIR.
    if (IsDirectory(native)) {
        errno = EACCES;
        return -1;
    }
    return unlink(native.c_str()) == 0 ? 0 : -1;
}

int _wunlink(const WCHAR* path) { return _wremove(path); }

int _wrename(const WCHAR* oldName, const WCHAR* newName) {
    std::string from, to;
    if (!NativeForCrt(oldName, &from) || !NativeForCrt(newName, &to)) return -1;
    // POSIX rename would silently replace the target, while the Windows runtime refuses an
    // existing one and reports EACCES.
    if (RenameNoReplace(from, to) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) errno = EACCES;
        return -1;
    }
    return 0;
}

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode) {
    if (!fileName || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    std::string m;
    // Keeps the letters fopen shares with Windows, drops the Windows-only ones and refuses the
    // rest. Whatever follows a comma, such as an encoding, is ignored: "rt, ccs=UTF-8" becomes
    // "r", and "re" with the flag added below.
    for (const WCHAR* p = mode; *p && *p != u','; ++p) {
        if (*p == u'r' || *p == u'w' || *p == u'a' || *p == u'+' || *p == u'b' || *p == u'x')
            m += static_cast<char>(*p);
        else if (*p != u't' && *p != u' ' && *p != u'N' && *p != u'S' && *p != u'R' && *p != u'T' && *p != u'D' &&
                 *p != u'c' && *p != u'n') {
            errno = EINVAL;
            return nullptr;
        }
    }
    if (m.empty() || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    m += 'e';  // close on exec
    std::string native;
    if (!NativeForCrt(fileName, &native)) return nullptr;
    return std::fopen(native.c_str(), m.c_str());
}
