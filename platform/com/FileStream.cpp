// Streams over files opened by path. Each stream keeps its own position and reads and writes at
// it, so nothing else that shares the descriptor's offset can move it.
// Our headers first: <sys/file.h> defines LOCK_WRITE as a macro, which would clash with LOCKTYPE.
#include "platform/com/StreamBase.h"
#include "platform/win/NativePath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

HRESULT FromErrno(int error, const std::string& nativePath = std::string()) {
    return HRESULT_FROM_WIN32(talvo::win::ErrorFromErrno(error, nativePath));
}

FILETIME ToFileTime(const struct timespec& t) {
    // 100-ns units since 1601-01-01.
    constexpr int64_t kEpochDifference = 11644473600LL;
    int64_t units = (static_cast<int64_t>(t.tv_sec) + kEpochDifference) * 10000000LL + t.tv_nsec / 100;
    if (units < 0) units = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    return ft;
}

class CPathFileStream : public CStreamBase {
public:
    CPathFileStream(int fd, DWORD mode, std::u16string name) : m_fd(fd), m_mode(mode), m_name(std::move(name)) {}

    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override { return S_OK; }  // direct mode: nothing to undo
    STDMETHOD(Stat)(STATSTG* statstg, DWORD flags) override;
    STDMETHOD(Clone)(IStream** stream) override {
        if (stream) *stream = nullptr;
        return E_NOTIMPL;
    }

private:
    ~CPathFileStream() override { ::close(m_fd); }
    bool CanRead() const { return (m_mode & 3) != STGM_WRITE; }
    bool CanWrite() const { return (m_mode & 3) != STGM_READ; }

    int m_fd;
    DWORD m_mode;
    std::u16string m_name;
    ULONGLONG m_position = 0;
};

HRESULT STDMETHODCALLTYPE CPathFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanRead()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    while (done < cb) {
        ssize_t n = ::pread(m_fd, static_cast<BYTE*>(pv) + done, cb - done, static_cast<off_t>(m_position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            HRESULT hr = FromErrno(errno);
            m_position += done;
            if (pcbRead) *pcbRead = done;
            return hr;
        }
        if (n == 0) break;
        done += static_cast<ULONG>(n);
    }
    m_position += done;
    if (pcbRead) *pcbRead = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
        ssize_t n = ::pwrite(m_fd, static_cast<const BYTE*>(pv) + done, cb - done, static_cast<off_t>(m_position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            hr = err == ENOSPC || err == EDQUOT || err == EFBIG ? STG_E_MEDIUMFULL : FromErrno(err);
            break;
        }
        if (n == 0) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
        done += static_cast<ULONG>(n);
    }
    m_position += done;
    if (pcbWritten) *pcbWritten = done;
    return hr;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    ULONGLONG size = 0;
    if (origin == STREAM_SEEK_END) {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return FromErrno(errno);
        size = static_cast<ULONGLONG>(st.st_size);
    }
    ULONGLONG position;
    HRESULT hr = ResolveSeek(m_position, size, move.QuadPart, origin, &position);
    if (FAILED(hr)) return hr;
    if (position > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    m_position = position;
    if (newPosition) newPosition->QuadPart = position;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::SetSize(ULARGE_INTEGER newSize) {
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    if (newSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_MEDIUMFULL;
    if (ftruncate(m_fd, static_cast<off_t>(newSize.QuadPart)) != 0) {
        int err = errno;
        return err == ENOSPC || err == EFBIG ? STG_E_MEDIUMFULL : FromErrno(err);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Commit(DWORD) {
    if (CanWrite() && fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        int err = errno;
        return err == ENOSPC ? STG_E_MEDIUMFULL : FromErrno(err);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    struct stat st;
    if (fstat(m_fd, &st) != 0) return FromErrno(errno);
    std::memset(statstg, 0, sizeof(*statstg));
    if (!(flags & STATFLAG_NONAME)) {
        size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
        statstg->pwcsName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!statstg->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(statstg->pwcsName, m_name.c_str(), bytes);
    }
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    statstg->mtime = ToFileTime(st.st_mtim);
    statstg->ctime = ToFileTime(st.st_ctim);
    statstg->atime = ToFileTime(st.st_atim);
    statstg->grfMode = m_mode;
    statstg->clsid = CLSID_NULL;
    return S_OK;
}

}  // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD attributes, BOOL create, IStream* templ,
                               IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    const DWORD known = 3 | 0x70 | STGM_CREATE;
    if (!path || templ || (mode & ~known) || (mode & 3) == 3) return E_INVALIDARG;
    if ((mode & STGM_CREATE) && (mode & 3) == STGM_READ) return E_INVALIDARG;  // cannot empty a file it may not write
    if (!*path) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::string native = TalvoNativePath(path);

    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case STGM_READ: flags |= O_RDONLY; break;
    case STGM_WRITE: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    bool truncate = false;
    if (mode & STGM_CREATE) {
        flags |= O_CREAT;
        truncate = true;
    } else if (create) {
        flags |= O_CREAT | O_EXCL;
    }
    constexpr DWORD kReadOnlyAttribute = 0x00000001;
    mode_t permissions = (attributes & kReadOnlyAttribute) ? 0444 : 0666;
    int fd = ::open(native.c_str(), flags, permissions);
    if (fd < 0) return FromErrno(errno, native);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    // The same advisory locks as the file class, so the two see each other's exclusive opens.
    bool exclusive = (mode & 0x70) == STGM_SHARE_EXCLUSIVE;
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return FromErrno(err);
    }
    CPathFileStream* result = new (std::nothrow) CPathFileStream(fd, mode, path);
    if (!result) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *stream = result;
    return S_OK;
}

HRESULT SHCreateStreamOnFileW(LPCWSTR path, DWORD mode, IStream** stream) {
    return SHCreateStreamOnFileEx(path, mode, 0, FALSE, nullptr, stream);
}
