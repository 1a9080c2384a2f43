/*
 * Implements what a stream can do without knowing where its bytes are stored. Derived classes
 * supply Read, Write and Seek; CopyTo runs on their Read, and ResolveSeek does the position
 * arithmetic for them. An object starts with one reference, which belongs to its creator, and
 * deletes itself when the count reaches zero.
 */
#include "platform/com/StreamBase.h"

#include <vector>

DEFINE_GUID_VALUE(IID_IBatchableStream, 0x5B0E2C71, 0x9A4D, 0x4C36, 0x8E, 0x1F, 0x3D, 0x7A, 0x60, 0xB2, 0xC9, 0x15);

HRESULT STDMETHODCALLTYPE CStreamBase::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // The batchable id has no methods of its own: a match returns the same IStream pointer, and
    // only after SetBatchable.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream ||
        (m_batchable && riid == IID_IBatchableStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CStreamBase::AddRef() { return m_refs.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE CStreamBase::Release() {
    ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    // The object may be gone by now, so the result comes from the local and not from m_refs.
    return left;
}

HRESULT STDMETHODCALLTYPE CStreamBase::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                              ULARGE_INTEGER* pcbWritten) {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    // Through a buffer, so a target that shares this stream's storage (a clone) copies correctly.
    constexpr ULONG kChunk = 64 * 1024;
    // The buffer never exceeds 64 KB, so a huge cb meaning "to the end" costs no more memory than
    // that.
    std::vector<BYTE> buffer(cb.QuadPart < kChunk ? static_cast<size_t>(cb.QuadPart) : kChunk);
    ULONGLONG totalRead = 0, totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < cb.QuadPart) {
        ULONGLONG left = cb.QuadPart - totalRead;
        ULONG want = left < kChunk ? static_cast<ULONG>(left) : kChunk;
        ULONG got = 0;
        hr = Read(buffer.data(), want, &got);
        // Reading nothing means the source has ended, which is a success even when fewer than cb
        // bytes were copied.
        if (FAILED(hr) || got == 0) break;
        totalRead += got;
        ULONG written = 0;
        hr = target->Write(buffer.data(), got, &written);
        // Counted before the failure test, so a partial write is still reported; the read total
        // can then be larger than the written one.
        totalWritten += written;
        if (FAILED(hr)) break;
        if (written < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
    }
    // A short Read may leave another success code such as S_FALSE, which is folded into S_OK.
    if (SUCCEEDED(hr)) hr = S_OK;
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return hr;
}

HRESULT STDMETHODCALLTYPE CStreamBase::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CStreamBase::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT CStreamBase::ResolveSeek(ULONGLONG position, ULONGLONG size, LONGLONG move, DWORD origin,
                                 ULONGLONG* result) {
    ULONGLONG base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = position; break;
    case STREAM_SEEK_END: base = size; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    if (move < 0) {
        // Negating the smallest LONGLONG would overflow, so one is added first and restored after
        // the cast: -5 gives 4 + 1 = 5.
        ULONGLONG back = static_cast<ULONGLONG>(-(move + 1)) + 1;
        if (back > base) return STG_E_INVALIDFUNCTION;
        *result = base - back;
    } else {
        // Compares with the room left before adding, so the sum cannot wrap. A position beyond
        // size is accepted.
        if (static_cast<ULONGLONG>(move) > ~0ULL - base) return STG_E_INVALIDFUNCTION;
        *result = base + static_cast<ULONGLONG>(move);
    }
    return S_OK;
}
