/*
 * Serves as a write target that keeps no bytes: Write and Seek move one position, and a high-water
 * size records how far it ever got, so a save run against it tells how long its output would be.
 * Stat reports that size, while reading, copying and the other operations answer E_NOTIMPL.
 * Reference counting changes a number and nothing else.
 */
#include "foundation/persist/NullWriteStream.h"

#include "foundation/persist/StreamIO.h"

STDMETHODIMP CNullWriteStream::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP_(ULONG) CNullWriteStream::AddRef() { return static_cast<ULONG>(++m_refs); }
STDMETHODIMP_(ULONG) CNullWriteStream::Release() { return static_cast<ULONG>(--m_refs); }

STDMETHODIMP CNullWriteStream::Read(void*, ULONG, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    return E_NOTIMPL;
}

// Accepts any write as complete. The size follows the highest position, so rewriting earlier bytes
// adds nothing: after 12 bytes, a seek to 4 and 8 more, both position and size are 12.
STDMETHODIMP CNullWriteStream::Write(const void*, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = cb;
    m_position += cb;
    if (m_position > m_size) m_size = m_position;
    return S_OK;
}

STDMETHODIMP CNullWriteStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    // COM lets callers pass null here; this stream refuses it before anything moves.
    if (!newPosition) return STG_E_INVALIDPOINTER;
    ULONGLONG base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_position; break;
    case STREAM_SEEK_END: base = m_size; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG m = move.QuadPart;
    if (m < 0) {
        // Adding 1 before negating avoids overflow at the smallest LONGLONG: -1 gives 1, and
        // INT64_MIN gives 2^63.
        ULONGLONG back = static_cast<ULONGLONG>(-(m + 1)) + 1;
        if (back > base) return STG_E_INVALIDFUNCTION;
        m_position = base - back;
    } else {
        ULONGLONG fwd = static_cast<ULONGLONG>(m);
        if (fwd > UINT64_MAX - base) return STG_E_INVALIDFUNCTION;
        m_position = base + fwd;
    }
    // A seek past the end grows the size even when no write follows.
    if (m_position > m_size) m_size = m_position;
    newPosition->QuadPart = m_position;
    return S_OK;
}

STDMETHODIMP CNullWriteStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
STDMETHODIMP CNullWriteStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
STDMETHODIMP CNullWriteStream::Commit(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CNullWriteStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP CNullWriteStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CNullWriteStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CNullWriteStream::Stat(STATSTG* statstg, DWORD flags) {
    return persistio::FillStat(statstg, flags, u"NullWriteStream", m_size);
}

STDMETHODIMP CNullWriteStream::Clone(IStream** stream) {
    if (stream) *stream = nullptr;
    return E_NOTIMPL;
}
