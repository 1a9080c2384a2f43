// Writes one chunk: a u64 length placeholder and the u32 tag at Begin, the real length at End.
// The caller adds the payload bytes it wrote to the length.
#pragma once

#include "platform/com/Stream.h"

class CPersistBufferedStream;

class CPersistChunkWriter {
public:
    explicit CPersistChunkWriter(IStream* stream);
    ~CPersistChunkWriter();
    CPersistChunkWriter(const CPersistChunkWriter&) = delete;
    CPersistChunkWriter& operator=(const CPersistChunkWriter&) = delete;

    // Notes the start, writes the placeholder length 8 and the tag (id << 16) | version; length = 12.
    HRESULT Begin(WORD version, WORD id);
    void AddLength(ULONGLONG bytes) { m_length += bytes; }
    // With discard set, End leaves the stream at the chunk's start so the next write overwrites it.
    void SetDiscard(BOOL discard) { m_discard = discard; }
    // Checks that exactly the counted bytes were written, then fills in the length.
    HRESULT End();

    ULONGLONG GetStart() const { return m_start; }
    ULONGLONG GetLength() const { return m_length; }
    DWORD GetTag() const { return m_tag; }

private:
    ULONGLONG m_start = 0;
    ULONGLONG m_length = 0;
    IStream* m_stream;
    CPersistBufferedStream* m_buffered;  // the stream, when it is a save's buffered one
    BOOL m_discard = FALSE;
    DWORD m_tag = 0;
};
