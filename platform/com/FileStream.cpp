// Streams over files opened by path, on the layer's file functions. Each stream keeps its own
// position and reads and writes at it, so nothing else that moves the file pointer can move it.
#include <cstring>
#include <new>
#include <string>

#include "platform/com/StreamBase.h"
#include "platform/win/File.h"
#include "platform/win/Sync.h"

namespace {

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
    CPathFileStream(HANDLE file, DWORD mode, std::u16string name) : m_file(file), m_mode(mode), m_name(std::move(name)) {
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
    ~CPathFileStream() override { CloseHandle(m_file); }
    bool CanRead() const { return (m_mode & 3) != STGM_WRITE; }
    bool CanWrite() const { return (m_mode & 3) != STGM_READ; }
    HRESULT Size(ULONGLONG* size) {
        LARGE_INTEGER value;
        if (!GetFileSizeEx(m_file, &value)) return LastFileError();
        *size = static_cast<ULONGLONG>(value.QuadPart);
        return S_OK;
    }

    HANDLE m_file;
    DWORD m_mode;
    std::u16string m_name;
    ULONGLONG m_position = 0;
};

HRESULT STDMETHODCALLTYPE CPathFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanRead()) return STG_E_ACCESSDENIED;
    OVERLAPPED at = At(m_position);
    DWORD done = 0;
    BOOL ok = ReadFile(m_file, pv, cb, &done, &at);
    HRESULT hr = ok || GetLastError() == ERROR_HANDLE_EOF ? S_OK : LastFileError();
    m_position += done;
    if (pcbRead) *pcbRead = done;
    return hr;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    OVERLAPPED at = At(m_position);
    DWORD done = 0;
    HRESULT hr = WriteFile(m_file, pv, cb, &done, &at) ? S_OK : LastFileError();
    if (SUCCEEDED(hr) && done < cb) hr = STG_E_MEDIUMFULL;
    m_position += done;
    if (pcbWritten) *pcbWritten = done;
    return hr;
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
    // The file pointer is ours to use: reads and writes go by m_position.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(newSize.QuadPart);
    if (!SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file)) return LastFileError();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Commit(DWORD) {
    if (CanWrite() && !FlushFileBuffers(m_file)) return LastFileError();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPathFileStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    ULONGLONG size;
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
    CPathFileStream* result = new (std::nothrow) CPathFileStream(file, mode, path);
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
