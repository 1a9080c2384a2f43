// Writes one chunk: a u64 length placeholder and the u32 tag at Begin, the real length at End.
// The caller adds the payload bytes it wrote to the length.
#pragma once

#include <cstring>

#include "foundation/persist/PersistBuffer.h"
#include "platform/com/Stream.h"

class CPersistChunkWriter {
public:
    // A save's buffered stream outlives every chunk written through it: no reference is taken.
    explicit CPersistChunkWriter(IStream* stream) : m_stream(stream), m_buffered(CPersistBufferedStream::Find(stream)) {
        if (m_stream && !m_buffered) m_stream->AddRef();
    }
    ~CPersistChunkWriter() {
        if (m_stream && !m_buffered) m_stream->Release();
    }
    CPersistChunkWriter(const CPersistChunkWriter&) = delete;
    CPersistChunkWriter& operator=(const CPersistChunkWriter&) = delete;

    // Notes the start, writes the placeholder length 8 and the tag (id << 16) | version; length = 12.
    HRESULT Begin(WORD version, WORD id) {
        if (!m_buffered) return BeginSlow(version, id);
        m_start = m_buffered->Position();
        m_tag = (static_cast<DWORD>(id) << 16) | version;
        BYTE header[12];
        const ULONGLONG placeholder = 8;
        std::memcpy(header, &placeholder, 8);  // little-endian (PersistBuffer.h)
        std::memcpy(header + 8, &m_tag, 4);
        HRESULT hr = m_buffered->WriteFixed<12>(header);
        if (FAILED(hr)) return hr;
        m_length = 12;
        return S_OK;
    }
    void AddLength(ULONGLONG bytes) { m_length += bytes; }
    // With discard set, End leaves the stream at the chunk's start so the next write overwrites it.
    void SetDiscard(BOOL discard) { m_discard = discard; }
    // Checks that exactly the counted bytes were written, then fills in the length.
    HRESULT End() {
        if (!m_buffered || m_discard) return EndSlow();
        const ULONGLONG end = m_buffered->Position();
        if (end < m_start || end - m_start != m_length) return STG_E_WRITEFAULT;
        // The length is patched where it lies, mostly without a call below.
        return m_buffered->PatchU64(m_start, m_length);
    }

    ULONGLONG GetStart() const { return m_start; }
    ULONGLONG GetLength() const { return m_length; }
    DWORD GetTag() const { return m_tag; }

private:
    HRESULT BeginSlow(WORD version, WORD id);
    HRESULT EndSlow();

    ULONGLONG m_start = 0;
    ULONGLONG m_length = 0;
    IStream* m_stream;
    CPersistBufferedStream* m_buffered;  // the stream, when it is a save's buffered one
    BOOL m_discard = FALSE;
    DWORD m_tag = 0;
};
