// Streams over files opened by path, on the layer's file functions. Each stream keeps its own
// position and reads and writes at it, so nothing else that moves the file pointer can move it.
// On a regular file small writes gather in a 64 KB buffer and small reads come out of one read
// ahead; a write the system refuses when the buffer goes out fails the Write, Seek to the end,
// SetSize, Commit or Stat that sent it out. A device answers each call itself.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/com/StreamBase.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Sync.h"

namespace {

constexpr ULONG kBufferBytes = 64 * 1024;

HRESULT LastFileError() {
    DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return STG_E_MEDIUMFULL;
    return HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE);
}

OVERLAPPED At(ULONGLONG position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

class CPathFileStream : public CStreamBase {
public:
    CPathFileStream(HANDLE file, DWORD mode, std::u16string name, bool regular)
        : m_file(file), m_mode(mode), m_name(std::move(name)), m_regular(regular) {
        SetBatchable();
    }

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
    ~CPathFileStream() override {
        SendOut();  // a failure here has no caller left: Commit first to learn it
        CloseHandle(m_file);
    }
    bool CanRead() const { return (m_mode & 3) != STGM_WRITE; }
    bool CanWrite() const { return (m_mode & 3) != STGM_READ; }
    // Writes out what the buffer holds; read-ahead is simply dropped.
    HRESULT SendOut();
    HRESULT WriteAt(ULONGLONG position, const void* pv, ULONG cb, ULONG* done);
    HRESULT Size(ULONGLONG* size) {
        HRESULT hr = SendOut();
        if (FAILED(hr)) return hr;
        LARGE_INTEGER value;
        if (!GetFileSizeEx(m_file, &value)) return LastFileError();
        *size = static_cast<ULONGLONG>(value.QuadPart);
        return S_OK;
    }

    HANDLE m_file;
    DWORD m_mode;
    std::u16string m_name;
    bool m_regular;
    ULONGLONG m_position = 0;
    enum { kIdle, kReading, kWriting } m_bufferMode = kIdle;
    std::unique_ptr<BYTE[]> m_buffer;
    ULONGLONG m_bufferStart = 0;  // file offset of m_buffer[0]
    ULONG m_bufferLength = 0;     // bytes read ahead, or written and not yet sent out
};

HRESULT CPathFileStream::WriteAt(ULONGLONG position, const void* pv, ULONG cb, ULONG* done) {
    OVERLAPPED at = At(position);
    DWORD put = 0;
    HRESULT hr = WriteFile(m_file, pv, cb, &put, &at) ? S_OK : LastFileError();
    if (SUCCEEDED(hr) && put < cb) hr = STG_E_MEDIUMFULL;
    *done = put;
    return hr;
}

HRESULT CPathFileStream::SendOut() {
    const bool writing = m_bufferMode == kWriting && m_bufferLength;
    m_bufferMode = kIdle;
    if (!writing) return S_OK;
    ULONG done = 0;
    return WriteAt(m_bufferStart, m_buffer.get(), m_bufferLength, &done);
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanRead()) return STG_E_ACCESSDENIED;
    HRESULT hr = m_bufferMode == kWriting ? SendOut() : S_OK;
    if (FAILED(hr)) return hr;
    BYTE* out = static_cast<BYTE*>(pv);
    ULONG got = 0;
    if (m_bufferMode == kReading && m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength) {
        const ULONG have = static_cast<ULONG>(m_bufferStart + m_bufferLength - m_position);
        got = have < cb ? have : cb;
        std::memcpy(out, m_buffer.get() + (m_position - m_bufferStart), got);
        m_position += got;
    }
    if (got < cb && m_regular && cb - got < kBufferBytes / 2) {
        if (!m_buffer) m_buffer.reset(new (std::nothrow) BYTE[kBufferBytes]);
        if (m_buffer) {
            // Read ahead from the position.
            m_bufferMode = kIdle;
            OVERLAPPED at = At(m_position);
            DWORD done = 0;
            BOOL ok = ReadFile(m_file, m_buffer.get(), kBufferBytes, &done, &at);
            hr = ok || GetLastError() == ERROR_HANDLE_EOF ? S_OK : LastFileError();
            if (SUCCEEDED(hr)) {
                m_bufferMode = kReading;
                m_bufferStart = m_position;
                m_bufferLength = done;
                const ULONG take = done < cb - got ? done : cb - got;
                std::memcpy(out + got, m_buffer.get(), take);
                m_position += take;
                got += take;
                if (pcbRead) *pcbRead = got;
                return S_OK;
            }
            // The read-ahead failed: ask for exactly what was wanted, so the failure is that read's.
        }
    }
    if (got < cb) {
        OVERLAPPED at = At(m_position);
        DWORD done = 0;
        BOOL ok = ReadFile(m_file, out + got, cb - got, &done, &at);
        hr = ok || GetLastError() == ERROR_HANDLE_EOF ? S_OK : LastFileError();
        m_position += done;
        got += done;
    }
    if (pcbRead) *pcbRead = got;
    return hr;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    if (m_bufferMode == kReading) m_bufferMode = kIdle;
    if (m_bufferMode == kWriting &&
        (m_position != m_bufferStart + m_bufferLength || m_bufferLength + cb > kBufferBytes)) {
        HRESULT hr = SendOut();
        if (FAILED(hr)) return hr;
    }
    if (m_regular && cb < kBufferBytes / 2 && !m_buffer) m_buffer.reset(new (std::nothrow) BYTE[kBufferBytes]);
    if (!m_regular || cb >= kBufferBytes / 2 || !m_buffer) {
        HRESULT hr = SendOut();
        if (FAILED(hr)) return hr;
        ULONG done = 0;
        hr = WriteAt(m_position, pv, cb, &done);
        m_position += done;
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }
    if (m_bufferMode != kWriting) {
        m_bufferMode = kWriting;
        m_bufferStart = m_position;
        m_bufferLength = 0;
    }
    std::memcpy(m_buffer.get() + m_bufferLength, pv, cb);
    m_bufferLength += cb;
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    ULONGLONG size = 0;
    if (origin == STREAM_SEEK_END) {
        HRESULT hr = Size(&size);
        if (FAILED(hr)) return hr;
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
    HRESULT sent = SendOut();
    if (FAILED(sent)) return sent;
    // The file pointer is ours to use: reads and writes go by m_position.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(newSize.QuadPart);
    if (!SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file)) return LastFileError();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Commit(DWORD) {
    HRESULT sent = SendOut();
    if (FAILED(sent)) return sent;
    if (CanWrite() && !FlushFileBuffers(m_file)) return LastFileError();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    ULONGLONG size = 0;
    HRESULT hr = Size(&size);
    if (FAILED(hr)) return hr;
    FILETIME created, accessed, written;
    if (!GetFileTime(m_file, &created, &accessed, &written)) return LastFileError();
    std::memset(statstg, 0, sizeof(*statstg));
    if (!(flags & STATFLAG_NONAME)) {
        size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
        statstg->pwcsName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!statstg->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(statstg->pwcsName, m_name.c_str(), bytes);
    }
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = size;
    statstg->mtime = written;
    statstg->ctime = created;
    statstg->atime = accessed;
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

    DWORD access = (mode & 3) == STGM_READ ? GENERIC_READ
                   : (mode & 3) == STGM_WRITE ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    DWORD share;
    switch (mode & 0x70) {
    case STGM_SHARE_EXCLUSIVE: share = 0; break;
    case STGM_SHARE_DENY_WRITE: share = FILE_SHARE_READ; break;
    case STGM_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
    default: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    }
    DWORD disposition = (mode & STGM_CREATE) ? CREATE_ALWAYS : create ? CREATE_NEW : OPEN_EXISTING;
    HANDLE file = CreateFileW(path, access, share, nullptr, disposition,
                              attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    struct stat st;
    const bool regular = stat(TalvoNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    CPathFileStream* result = new (std::nothrow) CPathFileStream(file, mode, path, regular);
    if (!result) {
        CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    *stream = result;
    return S_OK;
}

HRESULT SHCreateStreamOnFileW(LPCWSTR path, DWORD mode, IStream** stream) {
    return SHCreateStreamOnFileEx(path, mode, 0, FALSE, nullptr, stream);
}
