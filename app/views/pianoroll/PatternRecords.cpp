/*
 * Turns the brush settings and the recent pattern list into bytes and back. The writers append to
 * the caller's vector and nest: the settings end with the list and the list holds the records,
 * each level with its own version word. Reading runs through one Reader whose position carries on
 * across the nested calls, so fields must be read in exactly the order they were written. Results
 * are gathered in locals and moved to the caller only after the last check.
 */
#include "app/views/pianoroll/PatternRecords.h"

#include <string>
#include <string_view>

#include "foundation/persist/LittleEndian.h"
#include "platform/win/Text.h"

namespace {

constexpr DWORD kRecordVersion = 2, kListVersion = 2, kSettingsVersion = 4;
constexpr size_t kLongestText = 32767;

// The count is taken after conversion, in bytes and with the zero byte included: "Ab" terminated
// is stored as 3, 'A', 'b', 0.
void Text(std::vector<BYTE>* out, const CString& text, bool terminated) {
    std::u16string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (view.size() > kLongestText) view = view.substr(0, kLongestText);
    const std::string bytes = Utf16ToUtf8(view);
    persistio::AppendU32(*out, static_cast<DWORD>(bytes.size() + (terminated ? 1 : 0)));
    out->insert(out->end(), bytes.begin(), bytes.end());
    if (terminated) out->push_back(0);
}

class Reader {
public:
    // Null data counts as size 0, so the first Word fails before anything is dereferenced.
    Reader(const BYTE* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    bool Word(DWORD* v) {
        // m_at never passes m_size, so this subtraction cannot wrap.
        if (m_size - m_at < 4) return false;
        *v = 0;
        // Built byte by byte, whatever the host's byte order or the data's alignment: 2C 01 00 00
        // gives 0x2C + (0x01 << 8) = 300.
        for (int i = 0; i < 4; ++i) *v |= static_cast<DWORD>(m_data[m_at + i]) << (8 * i);
        m_at += 4;
        return true;
    }
    bool Long(LONG* v) {
        DWORD w = 0;
        if (!Word(&w)) return false;
        *v = static_cast<LONG>(w);
        return true;
    }
    // A counted text; the count stops at the first zero byte when the writer terminated it.
    bool Text(CString* out, bool utf8) {
        DWORD n = 0;
        // The count is compared with what is left, not added to m_at, so a huge count cannot
        // overflow the test. A UTF-16 unit takes at most 3 bytes in UTF-8, so the longest written
        // text, 3 x 32767 + 1 bytes, fits under the cap.
        if (!Word(&n) || n > m_size - m_at || n > 4 * kLongestText) return false;
        std::string_view bytes(reinterpret_cast<const char*>(m_data + m_at), n);
        // Moves past the whole counted block, before the text is cut at a zero, so the next field
        // is found even when bytes follow that zero.
        m_at += n;
        if (const size_t zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
        const std::u16string text = utf8 ? Utf8ToUtf16(bytes) : AnsiToUtf16(bytes);
        if (text.size() > kLongestText) return false;
        *out = CString(text.c_str());
        return true;
    }
    size_t Used() const { return m_at; }
    size_t Left() const { return m_size - m_at; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool ReadRecord(Reader& in, PatternRecord* out) {
    DWORD version = 0, built = 0;
    if (!in.Word(&version) || (version != 1 && version != 2) || !in.Word(&built) || !in.Long(&out->start) ||
        !in.Long(&out->length))
        return false;
    out->built = built != 0;
    // The record's own version picks the encoding, not that of the list around it.
    return in.Text(&out->file, version == 2) && in.Text(&out->name, version == 2);
}

bool ReadList(Reader& in, std::vector<PatternRecord>* out) {
    DWORD version = 0, count = 0;
    // A record takes at least six words.
    if (!in.Word(&version) || (version != 1 && version != kListVersion) || !in.Word(&count) || count > in.Left() / 24)
        return false;
    // Allocated only after the count was held against the bytes left: with 48 bytes remaining, a
    // count of 3 is already refused.
    std::vector<PatternRecord> records(count);
    for (PatternRecord& r : records)
        if (!ReadRecord(in, &r)) return false;
    *out = std::move(records);
    return true;
}

}  // namespace

void WriteRecentPatterns(const std::vector<PatternRecord>& recent, std::vector<BYTE>* out) {
    persistio::AppendU32(*out, kListVersion);
    persistio::AppendU32(*out, static_cast<DWORD>(recent.size()));
    for (const PatternRecord& r : recent) {
        persistio::AppendU32(*out, kRecordVersion);
        persistio::AppendU32(*out, r.built ? 1 : 0);
        persistio::AppendU32(*out, static_cast<DWORD>(r.start));
        persistio::AppendU32(*out, static_cast<DWORD>(r.length));
        Text(out, r.file, true);
        Text(out, r.name, true);
    }
}

BOOL ReadRecentPatterns(const BYTE* data, size_t size, std::vector<PatternRecord>* out, size_t* used) {
    Reader in(data, size);
    std::vector<PatternRecord> records;
    if (!out || !ReadList(in, &records)) return FALSE;
    *out = std::move(records);
    // Tells the caller where its next data starts; bytes after the list are no error.
    if (used) *used = in.Used();
    return TRUE;
}

void WriteBrushSettings(const BrushSettingsRecord& s, std::vector<BYTE>* out) {
    persistio::AppendU32(*out, kSettingsVersion);
    persistio::AppendU32(*out, static_cast<DWORD>(s.velocity));
    persistio::AppendU32(*out, s.keepVelocity ? 1 : 0);
    persistio::AppendU32(*out, s.keepPitch ? 1 : 0);
    persistio::AppendU32(*out, s.plainNotes ? 1 : 0);
    Text(out, s.groupName, false);
    Text(out, s.patternName, false);
    persistio::AppendU32(*out, static_cast<DWORD>(s.patternStart));
    WriteRecentPatterns(s.recent, out);
}

BOOL ReadBrushSettings(const BYTE* data, size_t size, BrushSettingsRecord* out, size_t* used) {
    if (!out) return FALSE;
    Reader in(data, size);
    BrushSettingsRecord s;
    DWORD version = 0, keepVelocity = 0, keepPitch = 0, plain = 0;
    if (!in.Word(&version) || version < 1 || version > kSettingsVersion || !in.Long(&s.velocity) ||
        !in.Word(&keepVelocity) || !in.Word(&keepPitch) || !in.Word(&plain))
        return FALSE;
    // The MIDI velocity range; a value outside it refuses the whole block.
    if (s.velocity < 0 || s.velocity > 127) return FALSE;
    s.keepVelocity = keepVelocity != 0;
    s.keepPitch = keepPitch != 0;
    s.plainNotes = plain != 0;
    if (!in.Text(&s.groupName, version >= 3) || !in.Text(&s.patternName, version >= 3)) return FALSE;
    if (version >= 4 && !in.Long(&s.patternStart)) return FALSE;
    // Before version 4 the field keeps its default of -1, which passes.
    if (s.patternStart < -1) return FALSE;
    s.hasRecent = version >= 2;
    if (s.hasRecent && !ReadList(in, &s.recent)) return FALSE;
    *out = std::move(s);
    if (used) *used = in.Used();
    return TRUE;
}
