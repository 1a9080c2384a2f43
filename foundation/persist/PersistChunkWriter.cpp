#include "foundation/persist/PersistChunkWriter.h"

#include "foundation/persist/PersistIds.h"
#include "foundation/persist/StreamIO.h"

HRESULT CPersistChunkWriter::BeginSlow(WORD version, WORD id) {
    if (!m_stream) return STG_E_INVALIDPOINTER;
    HRESULT hr = persistio::Tell(m_stream, &m_start);
    if (FAILED(hr)) return hr;
    m_tag = MakePersistTag(id, version);
    BYTE header[12];
    persistio::PutU64(header, 8);
    persistio::PutU32(header + 8, m_tag);
    // Placeholder length and tag in one write; a short one is a write fault either way.
    hr = persistio::WriteExact(m_stream, header, 12);
    if (FAILED(hr)) return hr;
    m_length = 12;
    return S_OK;
}

HRESULT CPersistChunkWriter::EndSlow() {
    if (!m_stream) return STG_E_INVALIDPOINTER;
    ULONGLONG end = 0;
    HRESULT hr = persistio::Tell(m_stream, &end);
    if (FAILED(hr)) return hr;
    if (end < m_start || end - m_start != m_length) return STG_E_WRITEFAULT;
    // A save's buffered stream patches the length where it lies, mostly without a call below.
    if (m_buffered && !m_discard) return m_buffered->PatchU64(m_start, m_length);
    hr = persistio::SeekTo(m_stream, m_start);
    if (FAILED(hr) || m_discard) return hr;
    BYTE length[8];
    persistio::PutU64(length, m_length);
    hr = persistio::WriteExact(m_stream, length, 8);
    if (FAILED(hr)) return hr;
    return persistio::SeekTo(m_stream, end);
}
