// The one output of the MIDI file writer and its byte-level primitives. Bytes collect in a 64 KB
// buffer that goes to the file (or the memory block) in large writes; a chunk's length is patched
// at its start afterwards, in the buffer while the start is still there, else through a seek.
//
// The primitives take the caller's status word: a write that fails sets 5 (never 22 again).
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CFile;

class CSmfWriteStream {
public:
    explicit CSmfWriteStream(CFile* file);
    explicit CSmfWriteStream(std::vector<BYTE>* memory);
    ~CSmfWriteStream();
    CSmfWriteStream(const CSmfWriteStream&) = delete;
    CSmfWriteStream& operator=(const CSmfWriteStream&) = delete;

    ULONGLONG GetPosition() const { return m_base + m_used; }
    void Put(BYTE b) {
        if (m_used == kBufferBytes) Spill();
        m_buffer[m_used++] = b;
    }
    // Most pieces are a few bytes: they are copied here, without a call.
    void Put(const BYTE* p, size_t n) {
        if (n > 16 || kBufferBytes - m_used < n) return PutLong(p, n);
        BYTE* q = m_buffer.get() + m_used;
        for (size_t i = 0; i < n; ++i) q[i] = p[i];
        m_used += n;
    }
    // The variable-length form of v (a negative value gives one byte v & 0x7F).
    void PutVarLen(LONG v) {
        if (v >= 0 && v < 0x80) return Put(static_cast<BYTE>(v));
        PutVarLenLong(v);
    }
    // Overwrites four bytes already written (big- or little-endian).
    void Patch32(ULONGLONG at, DWORD v, BOOL bigEndian);
    // Sends out what the buffer holds; FALSE once any write failed.
    BOOL Flush();
    BOOL Failed() const { return m_failed; }

private:
    static constexpr size_t kBufferBytes = 64 * 1024;
    void Spill();
    void PutLong(const BYTE* p, size_t n);
    void PutVarLenLong(LONG v);

    CFile* m_file = nullptr;
    std::vector<BYTE>* m_memory = nullptr;
    std::unique_ptr<BYTE[]> m_buffer;
    size_t m_used = 0;
    ULONGLONG m_base = 0;  // output position of m_buffer[0]
    BOOL m_failed = FALSE;
};

// The bytes of the variable-length form of value (at most 5); their number.
int EncodeVarLen(LONG value, BYTE out[5]);

void SmfWriteByte(CSmfWriteStream* file, BYTE v, LONG* status);
void SmfWriteWordBE(CSmfWriteStream* file, WORD v, LONG* status);
void SmfWriteDwordBE(CSmfWriteStream* file, DWORD v, LONG* status);
// Four identifier bytes as they stand in memory (form types), or a little-endian RIFF size.
void SmfWriteRawDword(CSmfWriteStream* file, const char id[4], LONG* status);
void SmfWriteVarLen(CSmfWriteStream* file, LONG v, LONG* status);
void SmfWriteChunkHeader(CSmfWriteStream* file, const char id[4], DWORD length, LONG* status);
// "MThd", length 6, format, the number of track chunks that follow (1 for format 0, tracks + 1
// otherwise) and the division.
void SmfWriteHeaderChunk(CSmfWriteStream* file, LONG format, LONG trackCount, LONG division, LONG* status);
// The identifier and a zero size; the size's position.
ULONGLONG RiffBeginChunk(CSmfWriteStream* file, const char id[4], LONG* status);
// The size since the placeholder, little-endian, and a zero pad byte after an odd size.
void RiffEndChunk(CSmfWriteStream* file, ULONGLONG placeholder, LONG* status);
