/*
 * Keeps a file's bytes in one block, its own or the caller's, with the block's size, the length
 * and the position as 32-bit numbers beside it. A write or a new length first asks Grow for room,
 * then clears the gap after the old end, and only then moves the length, so a failed Grow leaves
 * the file as it was. Close and Detach both go back to the empty, owned state, from which a file
 * with a grow step can be written again.
 */
#include "platform/mfc/MemFile.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/Errors.h"

namespace {

constexpr ULONGLONG kMaxLength = 0xFFFFFFFFu;

}  // namespace

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) { Attach(buffer, bufferSize, growBytes); }

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes) {
    // Runs first, while m_owned still describes the old block; after the assignments it would
    // judge the new one.
    Close();
    m_buffer = buffer;
    m_bufferSize = buffer ? bufferSize : 0;
    m_growBytes = growBytes;
    m_length = growBytes == 0 ? m_bufferSize : 0;
    m_position = 0;
    m_owned = growBytes != 0;
}

BYTE* CMemFile::Detach() {
    BYTE* buffer = m_buffer;
    m_buffer = nullptr;
    m_bufferSize = m_length = m_position = 0;
    m_owned = true;
    return buffer;
}

BOOL CMemFile::Close() {
    if (m_owned) std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = m_length = m_position = 0;
    m_owned = true;
    return TRUE;
}

void CMemFile::Zero(ULONGLONG from, ULONGLONG to) {
    // Needed because realloc leaves new bytes unset, and a shortened file still has its old bytes
    // past m_length.
    if (to > from) std::memset(m_buffer + from, 0, static_cast<size_t>(to - from));
}

BOOL CMemFile::Grow(ULONGLONG newLength) {
    if (newLength <= m_bufferSize) return TRUE;
    if (m_growBytes == 0 || newLength > kMaxLength) {
        RecordFailure(CFileException::genericException, ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Rounds up to a whole step: 1025 bytes with a step of 1024 give 2048. Near the top the result
    // can pass 32 bits, hence the cap.
    ULONGLONG size = (newLength + m_growBytes - 1) / m_growBytes * m_growBytes;
    if (size > kMaxLength) size = kMaxLength;
    BYTE* grown = static_cast<BYTE*>(std::realloc(m_buffer, static_cast<size_t>(size)));
    // A failed realloc leaves the old block valid, and m_buffer still holds it.
    if (!grown) {
        RecordFailure(CFileException::genericException, ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    m_buffer = grown;
    m_bufferSize = static_cast<UINT>(size);
    return TRUE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (count == 0 || m_position >= m_length) return 0;
    if (!buffer) {
        RecordFailure(CFileException::genericException, ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT n = count < m_length - m_position ? count : m_length - m_position;
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return n;
}

BOOL CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return TRUE;
    if (!buffer) {
        RecordFailure(CFileException::genericException, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Summed in 64 bits, so a write across the 4 GB end is refused instead of wrapping round.
    ULONGLONG last = static_cast<ULONGLONG>(m_position) + count;
    if (!Grow(last)) return FALSE;
    // With length 10 and position 20, bytes 10 to 19 are cleared; at or before the end this does
    // nothing.
    Zero(m_length, m_position);
    // The source may lie inside our own buffer.
    std::memmove(m_buffer + m_position, buffer, count);
    m_position = static_cast<UINT>(last);
    if (m_position > m_length) m_length = m_position;
    return TRUE;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base;
    switch (from) {
    case begin: base = 0; break;
    case current: base = m_position; break;
    case end: base = m_length; break;
    // A base of -1 makes the check below refuse an unknown origin.
    default: base = -1; offset = 0; break;
    }
    if (base < 0 || (offset < 0 && -offset > base) || (offset > 0 && offset > static_cast<LONGLONG>(kMaxLength) - base)) {
        RecordFailure(CFileException::badSeek, ERROR_NEGATIVE_SEEK);
        return static_cast<ULONGLONG>(-1);
    }
    // A position past the end is allowed and allocates nothing; a later write fills the gap.
    m_position = static_cast<UINT>(base + offset);
    return m_position;
}

BOOL CMemFile::SetLength(ULONGLONG newLength) {
    if (!Grow(newLength)) return FALSE;
    Zero(m_length, newLength);
    m_length = static_cast<UINT>(newLength);
    if (m_position > m_length) m_position = m_length;
    return TRUE;
}
