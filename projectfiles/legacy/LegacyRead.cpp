/*
 * Decodes little-endian values and strings from a byte buffer through a cursor that never reads
 * past its limit. The fixed-size readers go through Read and yield zeros on a short read, so only
 * the cursor's status tells a missing value from a stored 0. String readers and the chunk scope
 * test that status right after the length, so a 4 left by an earlier read refuses them too. The
 * scope narrows the limit and puts the outer one back on Close, so nested scopes must close
 * innermost first.
 */
#include "projectfiles/legacy/LegacyRead.h"

#include <cstring>

#include "foundation/persist/StreamIO.h"
#include "platform/win/Text.h"

BOOL LegacyCursor::Read(void* out, size_t n) {
    if (n > Left()) {
        std::memset(out, 0, n);
        // Where the limit already lies below the position, the position stays instead of moving
        // back.
        pos = limit > pos ? limit : pos;
        *status = 4;
        return FALSE;
    }
    if (n) std::memcpy(out, data + pos, n);
    pos += n;
    return TRUE;
}

BOOL LegacyCursor::Skip(size_t n) {
    if (n > Left()) {
        pos = limit > pos ? limit : pos;
        *status = 4;
        return FALSE;
    }
    pos += n;
    return TRUE;
}

namespace {

template <typename T>
T ReadLittle(LegacyCursor& c) {
    BYTE b[sizeof(T)] = {};
    c.Read(b, sizeof b);
    return persistio::GetLittle<T>(b);
}

}  // namespace

BYTE ReadLegacyByte(LegacyCursor& c) { return ReadLittle<BYTE>(c); }
WORD ReadLegacyWord(LegacyCursor& c) { return ReadLittle<WORD>(c); }
DWORD ReadLegacyDword(LegacyCursor& c) { return ReadLittle<DWORD>(c); }
LONG ReadLegacyLong(LegacyCursor& c) { return static_cast<LONG>(ReadLittle<DWORD>(c)); }
LONGLONG ReadLegacyLongLong(LegacyCursor& c) { return static_cast<LONGLONG>(ReadLittle<ULONGLONG>(c)); }

double ReadLegacyDouble(LegacyCursor& c) {
    const ULONGLONG bits = ReadLittle<ULONGLONG>(c);
    double v = 0;
    // Copying the bits keeps the exact pattern and avoids reading an integer through a double
    // pointer.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

GUID ReadLegacyGuid(LegacyCursor& c) {
    GUID g{};
    BYTE b[16] = {};
    c.Read(b, sizeof b);
    std::memcpy(&g, b, sizeof g);
    return g;
}

namespace {

BOOL ReadBytes(LegacyCursor& c, size_t n, std::string* out) {
    out->clear();
    if (n > c.Left()) return c.Skip(n);  // sets 4; nothing is allocated for a length the chunk cannot hold
    out->assign(reinterpret_cast<const char*>(c.data + c.pos), n);
    c.pos += n;
    return TRUE;
}

}  // namespace

BOOL ReadLegacyShortString(LegacyCursor& c, std::string* out) {
    const BYTE n = ReadLegacyByte(c);
    if (*c.status == 4) {
        out->clear();
        return FALSE;
    }
    return ReadBytes(c, n, out);
}

BOOL ReadLegacyCountedText(LegacyCursor& c, std::string* out) {
    const DWORD n = ReadLegacyDword(c);
    if (*c.status == 4) {
        out->clear();
        return FALSE;
    }
    return ReadBytes(c, n, out);
}

BOOL ReadLegacyWideString(LegacyCursor& c, std::u16string* out) {
    out->clear();
    const DWORD n = ReadLegacyDword(c);
    if (*c.status == 4) return FALSE;
    // With 5 bytes left the bound is 2 units: a count of 3 asks Skip for 6 bytes, which fails and
    // moves to the limit.
    if (n > c.Left() / 2) return c.Skip(static_cast<size_t>(n) * 2);  // sets 4, allocates nothing
    out->resize(n);
    for (DWORD i = 0; i < n; ++i) (*out)[i] = static_cast<char16_t>(persistio::GetU16(c.data + c.pos + 2 * size_t(i)));
    c.pos += static_cast<size_t>(n) * 2;
    return TRUE;
}

std::u16string LegacyTextToWide(const std::string& bytes) {
    if (bytes.size() >= kLegacyMaxTextBytes) return {};
    return AnsiToUtf16(bytes);
}

LegacyChunkScope::LegacyChunkScope(LegacyCursor& c) : m_c(c), m_outerLimit(c.limit) {
    const LONG length = ReadLegacyLong(c);
    if (*c.status == 4) return;
    if (length < 0 || static_cast<size_t>(length) > c.Left()) {
        *c.status = 4;
        c.pos = c.limit;
        return;
    }
    m_end = c.pos + static_cast<size_t>(length);
    c.limit = m_end;
    m_open = TRUE;
}

void LegacyChunkScope::Close() {
    // The destructor calls Close again; without the flag it would pull the position back to m_end
    // after later reads.
    if (m_closed) return;
    m_closed = TRUE;
    // A scope that did not open never narrowed the limit, so there is nothing to restore.
    if (!m_open) return;
    m_c.pos = m_end;
    m_c.limit = m_outerLimit;
}
