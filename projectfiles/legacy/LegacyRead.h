// Reading a legacy song file from memory: typed little-endian reads, the string forms and the
// chunk scope that bounds every handler to its own chunk. A read that finds fewer bytes than it
// asks for sets the status to 4 and yields zeros.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

// The warning of a song that opened with part of its content left out.
inline constexpr LONG kLegacyPartlyRead = 15;

// Texts of this many bytes or more are read whole and kept empty.
inline constexpr size_t kLegacyMaxTextBytes = 32767;

struct LegacyCursor {
    const BYTE* data = nullptr;
    size_t size = 0;   // the whole file
    size_t pos = 0;
    size_t limit = 0;  // reads stop here: the end of the file or of the open chunk
    LONG* status = nullptr;

    LegacyCursor(const BYTE* bytes, size_t n, LONG* s) : data(bytes), size(n), limit(n), status(s) {}
    size_t Left() const { return pos < limit ? limit - pos : 0; }
    // n bytes, or a short read: the position goes to the limit and the status to 4.
    BOOL Read(void* out, size_t n);
    BOOL Skip(size_t n);
};

BYTE ReadLegacyByte(LegacyCursor& c);
WORD ReadLegacyWord(LegacyCursor& c);
DWORD ReadLegacyDword(LegacyCursor& c);
LONG ReadLegacyLong(LegacyCursor& c);
LONGLONG ReadLegacyLongLong(LegacyCursor& c);
double ReadLegacyDouble(LegacyCursor& c);
GUID ReadLegacyGuid(LegacyCursor& c);

// u8 length, then the bytes.
BOOL ReadLegacyShortString(LegacyCursor& c, std::string* out);
// u32 length, then the bytes; the length is checked against what is left before anything is kept.
BOOL ReadLegacyCountedText(LegacyCursor& c, std::string* out);
// u32 count of UTF-16 units, then the units (little-endian); a count beyond what is left refuses
// the string with 4 before anything is kept. A count of 0 is an empty text.
BOOL ReadLegacyWideString(LegacyCursor& c, std::u16string* out);
// ANSI code page bytes as a wide text; 32767 bytes or more give none.
std::u16string LegacyTextToWide(const std::string& bytes);

// The chunk a handler reads: its u32 length is read on opening, reads inside stop at its end,
// and closing puts the position at that end whatever the handler read. A length that runs past
// the file (or past the chunk around it) refuses the chunk with 4.
class LegacyChunkScope {
public:
    explicit LegacyChunkScope(LegacyCursor& c);
    ~LegacyChunkScope() { Close(); }
    LegacyChunkScope(const LegacyChunkScope&) = delete;
    LegacyChunkScope& operator=(const LegacyChunkScope&) = delete;
    BOOL IsOpen() const { return m_open; }
    BOOL AtEnd() const { return m_c.pos == m_end; }
    size_t Left() const { return m_c.Left(); }
    void Close();

private:
    LegacyCursor& m_c;
    size_t m_end = 0;
    size_t m_outerLimit = 0;
    BOOL m_open = FALSE;
    BOOL m_closed = FALSE;
};
