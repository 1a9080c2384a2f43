/*
 * Gathers output bytes in one fixed buffer and passes them on to a file or a memory block whenever
 * it fills. A position is the bytes already passed on plus those still buffered, so it stays valid
 * across a spill and can be kept for a later length patch. The first failed write sets a flag that
 * stays set; later calls go on counting but send nothing more to the file. The free functions at
 * the end write MIDI and RIFF fields through the stream and carry that flag into the caller's
 * status.
 */
#include "projectfiles/SmfWriteStream.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/File.h"
#include "projectfiles/MidiFileOptions.h"

CSmfWriteStream::CSmfWriteStream(CFile* file) : m_file(file), m_buffer(new BYTE[kBufferBytes]) {
    m_failed = !file;
    if (file) m_base = file->GetPosition();
    if (m_base == static_cast<ULONGLONG>(-1)) {
        m_failed = TRUE;
        m_base = 0;
    }
}

CSmfWriteStream::CSmfWriteStream(std::vector<BYTE>* memory) : m_memory(memory), m_buffer(new BYTE[kBufferBytes]) {
    m_failed = !memory;
    // Starts at the block's present size, so output is appended and a position doubles as an index
    // into the vector, which Patch32 relies on.
    if (memory) m_base = memory->size();
}

// Whatever is left goes out; a caller that wants to know of a failure flushes first.
CSmfWriteStream::~CSmfWriteStream() {
    try {
        Flush();
    } catch (...) {
    }
}

void CSmfWriteStream::Spill() {
    if (m_used == 0) return;
    if (m_memory) {
        m_memory->insert(m_memory->end(), m_buffer.get(), m_buffer.get() + m_used);
    } else if (!m_failed && !m_file->Write(m_buffer.get(), static_cast<UINT>(m_used))) {
        m_failed = TRUE;
    }
    // Advances even after a failure: the bytes are dropped, but the buffer has room again and
    // GetPosition does not jump back.
    m_base += m_used;
    m_used = 0;
}

// Fills the buffer to the brim before spilling: with 65500 bytes used, a piece of 100 goes in as
// 36, a spill, then 64.
void CSmfWriteStream::PutLong(const BYTE* p, size_t n) {
    while (n > 0) {
        if (m_used == kBufferBytes) Spill();
        const size_t k = std::min(n, kBufferBytes - m_used);
        std::memcpy(m_buffer.get() + m_used, p, k);
        m_used += k;
        p += k;
        n -= k;
    }
}

void CSmfWriteStream::PutVarLenLong(LONG v) {
    BYTE b[5];
    const int n = EncodeVarLen(v, b);
    if (kBufferBytes - m_used < 5) Spill();
    std::memcpy(m_buffer.get() + m_used, b, static_cast<size_t>(n));
    m_used += static_cast<size_t>(n);
}

void CSmfWriteStream::Patch32(ULONGLONG at, DWORD v, BOOL bigEndian) {
    BYTE b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
    if (at + 4 > GetPosition()) {
        m_failed = TRUE;
        return;
    }
    if (m_memory) {
        for (int i = 0; i < 4; ++i) {
            // Each byte is placed by itself, as the four may lie partly in the block and partly in
            // the buffer.
            const ULONGLONG q = at + static_cast<ULONGLONG>(i);
            if (q >= m_base) m_buffer[static_cast<size_t>(q - m_base)] = b[i];
            else (*m_memory)[static_cast<size_t>(q)] = b[i];
        }
        return;
    }
    if (at < m_base && at + 4 > m_base) Spill();  // the four bytes go out together
    if (at >= m_base) {
        std::memcpy(m_buffer.get() + (at - m_base), b, 4);
        return;
    }
    // Also keeps a stream built on a null file from reaching the seek below.
    if (m_failed) return;
    // Sent out already: the file goes back to the bytes and returns to its end.
    const ULONGLONG end = m_base;
    if (m_file->Seek(static_cast<LONGLONG>(at), CFile::begin) != at || !m_file->Write(b, 4) ||
        m_file->Seek(static_cast<LONGLONG>(end), CFile::begin) != end)
        m_failed = TRUE;
}

BOOL CSmfWriteStream::Flush() {
    Spill();
    if (m_file && !m_failed && m_file->Failed()) m_failed = TRUE;
    return !m_failed;
}

int EncodeVarLen(LONG value, BYTE out[5]) {
    DWORD v = static_cast<DWORD>(value);
    if (value < 0) {
        out[0] = static_cast<BYTE>(v & 0x7F);
        return 1;
    }
    // Groups are stacked with the lowest first, so the loop below emits the highest first: 200
    // gives 0x48, then 0x4881, written as 81 48.
    DWORD acc = v & 0x7F;
    while ((v >>= 7) > 0) {
        acc <<= 8;
        acc |= 0x80 | (v & 0x7F);
    }
    int n = 0;
    for (;;) {
        out[n++] = static_cast<BYTE>(acc);
        if (!(acc & 0x80)) break;
        acc >>= 8;
    }
    return n;
}

namespace {

void Check(CSmfWriteStream* file, LONG* status) {
    // Only an OK status is replaced, so an earlier error is kept.
    if (file->Failed() && *status == kSmfOk) *status = kSmfWriteError;
}

}  // namespace

void SmfWriteByte(CSmfWriteStream* file, BYTE v, LONG* status) {
    file->Put(v);
    Check(file, status);
}

void SmfWriteWordBE(CSmfWriteStream* file, WORD v, LONG* status) {
    const BYTE b[2] = {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
    file->Put(b, 2);
    Check(file, status);
}

void SmfWriteDwordBE(CSmfWriteStream* file, DWORD v, LONG* status) {
    const BYTE b[4] = {static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
    file->Put(b, 4);
    Check(file, status);
}

void SmfWriteRawDword(CSmfWriteStream* file, const char id[4], LONG* status) {
    file->Put(reinterpret_cast<const BYTE*>(id), 4);
    Check(file, status);
}

void SmfWriteVarLen(CSmfWriteStream* file, LONG v, LONG* status) {
    file->PutVarLen(v);
    Check(file, status);
}

void SmfWriteChunkHeader(CSmfWriteStream* file, const char id[4], DWORD length, LONG* status) {
    SmfWriteRawDword(file, id, status);
    SmfWriteDwordBE(file, length, status);
}

void SmfWriteHeaderChunk(CSmfWriteStream* file, LONG format, LONG trackCount, LONG division, LONG* status) {
    SmfWriteChunkHeader(file, "MThd", 6, status);
    SmfWriteWordBE(file, static_cast<WORD>(format), status);
    // The extra chunk is the conductor chunk that WriteSmf puts out before the tracks.
    SmfWriteWordBE(file, static_cast<WORD>(format == 0 ? 1 : trackCount + 1), status);
    SmfWriteWordBE(file, static_cast<WORD>(division), status);
}

ULONGLONG RiffBeginChunk(CSmfWriteStream* file, const char id[4], LONG* status) {
    SmfWriteRawDword(file, id, status);
    const ULONGLONG at = file->GetPosition();
    SmfWriteRawDword(file, "\0\0\0\0", status);
    return at;
}

void RiffEndChunk(CSmfWriteStream* file, ULONGLONG placeholder, LONG* status) {
    // Measured before the pad byte, so the chunk's own size omits it while an enclosing chunk
    // counts it: 5 data bytes give 5 here and 18 for the RIFF chunk around them (4 + 8 + 5 + 1).
    const DWORD size = static_cast<DWORD>(file->GetPosition() - placeholder - 4);
    file->Patch32(placeholder, size, FALSE);
    if (size & 1) file->Put(0);
    Check(file, status);
}
