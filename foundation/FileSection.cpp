#include "foundation/FileSection.h"

#include "platform/mfc/File.h"
#include "platform/win/Errors.h"

namespace {

constexpr ULONGLONG kSeekFailed = static_cast<ULONGLONG>(-1);

void EncodeLength(DWORD length, BYTE out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(length >> (8 * i));
}

DWORD DecodeLength(const BYTE in[4]) {
    return static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 | static_cast<DWORD>(in[2]) << 16 |
           static_cast<DWORD>(in[3]) << 24;
}

BOOL WriteLength(CFile* file, DWORD length) {
    BYTE bytes[4];
    EncodeLength(length, bytes);
    return file->Write(bytes, 4);
}

// Writes length at position and returns to back.
BOOL PatchLength(CFile* file, ULONGLONG position, DWORD length, ULONGLONG back) {
    if (file->Seek(static_cast<LONGLONG>(position), CFile::begin) == kSeekFailed) return FALSE;
    const BOOL written = WriteLength(file, length);
    const BOOL returned = file->Seek(static_cast<LONGLONG>(back), CFile::begin) != kSeekFailed;
    return written && returned;
}

HRESULT WriteError(const CFile* file) {
    return file->GetLastCause() == CFileException::diskFull ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

}  // namespace

CFileSection::CFileSection(CFile* file, DWORD mode) : m_file(file), m_mode(mode) {
    if (!file) {
        m_damaged = TRUE;
        return;
    }
    m_start = file->GetPosition();
    if (mode == modeWrite) {
        m_damaged = !WriteLength(file, 0);
        return;
    }
    BYTE bytes[4];
    m_consumed = file->Read(bytes, 4);
    m_expectedPosition = file->GetPosition();
    if (m_consumed < 4) {
        m_damaged = TRUE;
        return;
    }
    m_length = DecodeLength(bytes);
    const ULONGLONG fileLength = file->GetLength();
    if (m_length < 4 || fileLength < m_start || m_length > fileLength - m_start) m_damaged = TRUE;
}

UINT CFileSection::Read(void* buffer, UINT count) {
    if (m_mode != modeRead || !m_open || m_damaged || !buffer) return 0;
    if (static_cast<ULONGLONG>(m_consumed) + count > m_length) return 0;
    if (m_file->GetPosition() != m_expectedPosition) return 0;
    const UINT read = m_file->Read(buffer, count);
    m_consumed += read;
    m_expectedPosition = m_file->GetPosition();
    return read;
}

HRESULT CFileSection::SkipRest(BYTE* wasComplete) {
    m_open = 0;
    if (m_damaged) {
        if (wasComplete) *wasComplete = 0;
        if (m_file && m_mode == modeRead) m_file->SeekToEnd();
        return STG_E_READFAULT;
    }
    if (m_consumed < m_length) {
        if (wasComplete) *wasComplete = 0;
        if (m_file->Seek(static_cast<LONGLONG>(m_start + m_length), CFile::begin) == kSeekFailed)
            return STG_E_READFAULT;
        return S_OK;
    }
    if (wasComplete) *wasComplete = 1;
    return S_OK;
}

HRESULT CFileSection::EndWrite() {
    if (m_mode != modeWrite || !m_open || !m_file) return E_UNEXPECTED;
    m_open = 0;
    if (m_damaged) return WriteError(m_file);
    const ULONGLONG end = m_file->GetPosition();
    if (end == kSeekFailed || end < m_start || end - m_start > 0xFFFFFFFFull) return STG_E_WRITEFAULT;
    m_length = static_cast<DWORD>(end - m_start);
    return PatchLength(m_file, m_start, m_length, end) ? S_OK : WriteError(m_file);
}

BOOL CFileBlock::BeginWrite() {
    if (!m_file) return FALSE;
    m_length = 0;
    m_writing = TRUE;
    m_damaged = FALSE;
    const BOOL written = WriteLength(m_file, 0);
    m_start = m_file->GetPosition();
    return written;
}

BOOL CFileBlock::EndWrite() {
    if (!m_writing || !m_file) return FALSE;
    m_writing = FALSE;
    const ULONGLONG end = m_file->GetPosition();
    if (end == kSeekFailed || end < m_start || end - m_start > 0xFFFFFFFFull || m_start < 4) return FALSE;
    m_length = static_cast<DWORD>(end - m_start);
    return PatchLength(m_file, m_start - 4, m_length, end);
}

void CFileBlock::Abandon(BOOL rewind) {
    if (!m_writing || !m_file) return;
    m_writing = FALSE;
    if (rewind && m_start >= 4) m_file->Seek(static_cast<LONGLONG>(m_start - 4), CFile::begin);
}

DWORD CFileBlock::BeginRead() {
    m_writing = FALSE;
    m_damaged = FALSE;
    if (!m_file) {
        m_damaged = TRUE;
        return m_length = 0;
    }
    BYTE bytes[4];
    const UINT read = m_file->Read(bytes, 4);
    m_start = m_file->GetPosition();
    m_length = read == 4 ? DecodeLength(bytes) : 0;
    const ULONGLONG fileLength = m_file->GetLength();
    if (read != 4 || fileLength < m_start || m_length > fileLength - m_start) {
        m_damaged = TRUE;
        m_length = 0;
        m_start = fileLength;
        m_file->SeekToEnd();
    }
    return m_length;
}

BOOL CFileBlock::SkipToEnd() {
    return m_file && m_file->Seek(static_cast<LONGLONG>(GetEnd()), CFile::begin) != kSeekFailed;
}
