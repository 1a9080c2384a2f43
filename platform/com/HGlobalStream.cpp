// Streams over global memory blocks. The block's size is the stream's size; clones share the
// block (and its lock) and each has its own seek pointer.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/StreamBase.h"
#include "platform/win/Memory.h"
#include "platform/win/MemoryBlocks.h"

namespace {

constexpr ULONGLONG kMaxSize = 0xFFFFFFFFu;  // the largest global block

struct SharedBlock {
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    HGLOBAL handle = nullptr;
    BOOL deleteOnRelease = FALSE;

    void AddRef() { refs.fetch_add(1); }
    void Release() {
        if (refs.fetch_sub(1) == 1) {
            if (deleteOnRelease) GlobalFree(handle);
            delete this;
        }
    }
};

class CHGlobalStream : public CStreamBase {
public:
    CHGlobalStream(SharedBlock* block, ULONGLONG position) : m_block(block), m_position(position) { SetBatchable(); }

    HGLOBAL Handle() {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        return m_block->handle;
    }

    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override;
    STDMETHOD(Commit)(DWORD) override { return S_OK; }
    STDMETHOD(Revert)() override { return S_OK; }
    STDMETHOD(Stat)(STATSTG* statstg, DWORD flags) override;
    STDMETHOD(Clone)(IStream** stream) override;

private:
    ~CHGlobalStream() override { m_block->Release(); }

    // Size of the block, or an error when the handle is no longer a live block.
    HRESULT CurrentSize(ULONGLONG* size) {
        if (GlobalFlags(m_block->handle) == GMEM_INVALID_HANDLE) return STG_E_INVALIDHANDLE;
        *size = GlobalSize(m_block->handle);
        return S_OK;
    }
    HRESULT Resize(ULONGLONG size) {
        if (size > kMaxSize) return STG_E_MEDIUMFULL;
        HGLOBAL handle = GlobalReAlloc(m_block->handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!handle) return STG_E_MEDIUMFULL;
        m_block->handle = handle;  // a fixed block gets a new handle when it moves
        return S_OK;
    }

    SharedBlock* m_block;
    ULONGLONG m_position;
};

HRESULT STDMETHODCALLTYPE CHGlobalStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(m_block->mutex);
    ULONG count = 0;
    HRESULT hr = TalvoGlobalReadAt(m_block->handle, m_position, pv, cb, &count);
    if (FAILED(hr)) return hr;
    m_position += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard<std::mutex> lock(m_block->mutex);
    HRESULT hr = TalvoGlobalWriteAt(m_block->handle, m_position, pv, cb, &m_block->handle);
    if (FAILED(hr)) return hr;
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    std::lock_guard<std::mutex> lock(m_block->mutex);
    ULONGLONG size = 0;
    if (origin == STREAM_SEEK_END) {
        HRESULT hr = CurrentSize(&size);
        if (FAILED(hr)) return hr;
    }
    ULONGLONG position;
    HRESULT hr = ResolveSeek(m_position, size, move.QuadPart, origin, &position);
    if (FAILED(hr)) return hr;
    m_position = position;
    if (newPosition) newPosition->QuadPart = position;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::SetSize(ULARGE_INTEGER newSize) {
    std::lock_guard<std::mutex> lock(m_block->mutex);
    ULONGLONG size;
    HRESULT hr = CurrentSize(&size);
    if (FAILED(hr)) return hr;
    if (newSize.QuadPart == size) return S_OK;
    return Resize(newSize.QuadPart);
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::lock_guard<std::mutex> lock(m_block->mutex);
    ULONGLONG size;
    HRESULT hr = CurrentSize(&size);
    if (FAILED(hr)) return hr;
    std::memset(statstg, 0, sizeof(*statstg));
    // Memory streams have no name, whatever the flags ask.
    statstg->pwcsName = nullptr;
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = size;
    statstg->grfMode = STGM_READWRITE;
    statstg->clsid = CLSID_NULL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Clone(IStream** stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    ULONGLONG position;
    {
        std::lock_guard<std::mutex> lock(m_block->mutex);
        position = m_position;
    }
    m_block->AddRef();
    CHGlobalStream* clone = new (std::nothrow) CHGlobalStream(m_block, position);
    if (!clone) {
        m_block->Release();
        *stream = nullptr;
        return E_OUTOFMEMORY;
    }
    *stream = clone;
    return S_OK;
}

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (hGlobal && GlobalFlags(hGlobal) == GMEM_INVALID_HANDLE) return E_INVALIDARG;
    bool made = false;
    if (!hGlobal) {
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal) return E_OUTOFMEMORY;
        made = true;
    }
    SharedBlock* block = new (std::nothrow) SharedBlock;
    CHGlobalStream* result = block ? new (std::nothrow) CHGlobalStream(block, 0) : nullptr;
    if (!result) {
        delete block;
        if (made) GlobalFree(hGlobal);
        return E_OUTOFMEMORY;
    }
    block->handle = hGlobal;
    block->deleteOnRelease = deleteOnRelease;
    *stream = result;
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hGlobal) {
    if (!hGlobal) return E_INVALIDARG;
    *hGlobal = nullptr;
    CHGlobalStream* ours = stream ? dynamic_cast<CHGlobalStream*>(stream) : nullptr;
    if (!ours) return E_INVALIDARG;
    *hGlobal = ours->Handle();
    return S_OK;
}
