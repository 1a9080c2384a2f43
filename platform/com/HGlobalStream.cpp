// Streams over global memory blocks. The block's size is the stream's size; clones share the
// block (and its lock) and each has its own seek pointer.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/StreamBase.h"
#include "platform/win/Memory.h"
#include "platform/win/MemoryBlocks.h"

namespace {

// The block's handle is read and changed only under the heap's lock (the block calls take it),
// and so is each stream's seek pointer: one lock and one lookup per stream call.
struct SharedBlock {
    // Starts at 1 for the first stream, which takes that reference over without adding one. Each
    // clone adds its own.
    std::atomic<ULONG> refs{1};
    HGLOBAL handle = nullptr;
    BOOL deleteOnRelease = FALSE;

    void AddRef() { refs.fetch_add(1); }
    void Release() {
        // fetch_sub gives the count from before the call, so 1 means the last stream has gone.
        // With one clone the count runs 2, 1, 0, and only the second release gets here.
        if (refs.fetch_sub(1) == 1) {
            if (deleteOnRelease) GlobalFree(handle);
            delete this;
        }
    }
};

class CHGlobalStream : public CStreamBase {
public:
    // Takes over a reference to the block that the caller already holds. It adds none itself,
    // while the destructor gives one back.
    CHGlobalStream(SharedBlock* block, ULONGLONG position) : m_block(block), m_position(position) { SetBatchable(); }

    HGLOBAL Handle() {
        struct Ask {
            CHGlobalStream* self;
            HGLOBAL handle;
        } ask{this, nullptr};
        // The lambda captures nothing, so it can pass as a plain callback, and what it needs
        // travels through the void pointer.
        TalvoGlobalWithSize(&m_block->handle, [](void* c, ULONGLONG) -> HRESULT {
            Ask* a = static_cast<Ask*>(c);
            a->handle = a->self->m_block->handle;
            return S_OK;
        }, &ask);
        // If the callback never ran, ask.handle is still null and the stored handle is returned
        // instead.
        return ask.handle ? ask.handle : m_block->handle;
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

    SharedBlock* m_block;
    ULONGLONG m_position;
};

HRESULT STDMETHODCALLTYPE CHGlobalStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    // A null buffer is accepted when cb is 0.
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    ULONG count = 0;
    HRESULT hr = TalvoGlobalRead(&m_block->handle, &m_position, pv, cb, &count);
    if (FAILED(hr)) return hr;
    // A count below cb still returns S_OK, so a caller learns of a short read only through
    // pcbRead.
    if (pcbRead) *pcbRead = count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    HRESULT hr = TalvoGlobalWrite(&m_block->handle, &m_position, pv, cb);
    if (FAILED(hr)) return hr;
    // A write is reported as all or nothing: cb on success, and on failure the 0 stored at the
    // top.
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    struct Move {
        ULONGLONG* position;
        LONGLONG by;
        DWORD origin;
        ULONGLONG result;
    } m{&m_position, move.QuadPart, origin, 0};
    // The target is worked out inside the callback, so the size, the old position and the new one
    // belong to the same locked moment. A move that ResolveSeek refuses leaves the position as it
    // was.
    HRESULT hr = TalvoGlobalWithSize(&m_block->handle, [](void* c, ULONGLONG size) -> HRESULT {
        Move* m = static_cast<Move*>(c);
        HRESULT hr = ResolveSeek(*m->position, size, m->by, m->origin, &m->result);
        if (SUCCEEDED(hr)) *m->position = m->result;
        return hr;
    }, &m);
    if (FAILED(hr)) return hr;
    // Taken from the saved result and not from m_position, which another thread may have moved
    // since the callback ended.
    if (newPosition) newPosition->QuadPart = m.result;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::SetSize(ULARGE_INTEGER newSize) {
    // Only the block is passed, so no seek pointer moves. If 100 bytes shrink to 40, a clone
    // standing at 80 still stands at 80.
    return TalvoGlobalResize(&m_block->handle, newSize.QuadPart);
}

HRESULT STDMETHODCALLTYPE CHGlobalStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    ULONGLONG size = 0;
    HRESULT hr = TalvoGlobalWithSize(&m_block->handle, [](void* c, ULONGLONG n) -> HRESULT {
        *static_cast<ULONGLONG*>(c) = n;
        return S_OK;
    }, &size);
    // The size is fetched before statstg is touched, so a failure here leaves the caller's
    // structure as it was.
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
    struct Where {
        const ULONGLONG* from;
        ULONGLONG position;
    } where{&m_position, 0};
    // A clone of a stream whose block is gone starts where this one stands all the same.
    if (FAILED(TalvoGlobalWithSize(&m_block->handle, [](void* c, ULONGLONG) -> HRESULT {
            Where* w = static_cast<Where*>(c);
            w->position = *w->from;
            return S_OK;
        }, &where)))
        where.position = m_position;
    // The clone's constructor expects a reference made for it, so this comes first. If the
    // allocation fails it is given back, which cannot free the block because this stream still
    // holds its own.
    m_block->AddRef();
    CHGlobalStream* clone = new (std::nothrow) CHGlobalStream(m_block, where.position);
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
        // With no handle given, the stream starts on an empty movable block that can grow as it is
        // written.
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal) return E_OUTOFMEMORY;
        made = true;
    }
    SharedBlock* block = new (std::nothrow) SharedBlock;
    CHGlobalStream* result = block ? new (std::nothrow) CHGlobalStream(block, 0) : nullptr;
    if (!result) {
        // Plain delete and not Release: the handle has not been stored yet. A block made here is
        // freed, while one passed in stays with the caller.
        delete block;
        if (made) GlobalFree(hGlobal);
        return E_OUTOFMEMORY;
    }
    block->handle = hGlobal;
    // With FALSE the memory outlives the last stream, even when it was allocated here. The caller
    // then has to get the handle through GetHGlobalFromStream and free it.
    block->deleteOnRelease = deleteOnRelease;
    *stream = result;
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hGlobal) {
    if (!hGlobal) return E_INVALIDARG;
    *hGlobal = nullptr;
    // The cast finds out whether the stream is of this file's own class. Any other IStream, like a
    // null one, gives E_INVALIDARG.
    CHGlobalStream* ours = stream ? dynamic_cast<CHGlobalStream*>(stream) : nullptr;
    if (!ours) return E_INVALIDARG;
    *hGlobal = ours->Handle();
    return S_OK;
}
