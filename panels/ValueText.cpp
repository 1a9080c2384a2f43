/*
 * Turns panel field values into text and back, and steps them by key, with a switch over the
 * value's kind in each of FormatValue, ParseValue and StepValue. The kind decides what the value
 * pointer points at (an int32_t, a WORD, characters or counted bytes) and what minimum and maximum
 * mean, so a value must be passed with the kind that matches its storage. Musical and SMPTE times
 * need the maps of the time server, and without them formatting and parsing fail. Text is built in
 * a BoundedText, and parsing writes the value only when it succeeds.
 */
#include "panels/ValueText.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "panels/NoteNames.h"
#include "platform/mfc/String.h"

namespace {

const WCHAR kPilcrow = 0x00B6;

// Appends into a bounded text; once something did not fit the whole format fails.
class BoundedText {
public:
    // size counts the terminator too, so a size of 4 takes three characters. Once full, m_length
    // stays put and later characters fail as well.
    BoundedText(WCHAR* text, int size) : m_text(text), m_size(size) {}
    void Put(WCHAR c) {
        if (m_length + 1 < m_size)
            m_text[m_length++] = c;
        else
            m_full = true;
    }
    void Unsigned(uint32_t n, int minDigits = 1) {
        WCHAR digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<WCHAR>(u'0' + n % 10);
            n /= 10;
        } while (n);
        for (int i = count; i < minDigits; ++i) Put(u'0');
        while (count) Put(digits[--count]);
    }
    void Signed(int32_t n) {
        if (n < 0) Put(u'-');
        // Negating as unsigned also works for INT32_MIN, giving 2147483648, where negating the int
        // would overflow.
        Unsigned(n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
    }
    void Hex(uint32_t n, int minDigits, bool upper) {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        WCHAR digits[8];
        int count = 0;
        do {
            digits[count++] = static_cast<WCHAR>(set[n & 15]);
            n >>= 4;
        } while (n);
        for (int i = count; i < minDigits; ++i) Put(u'0');
        while (count) Put(digits[--count]);
    }
    void Text(const WCHAR* s) {
        while (s && *s) Put(*s++);
    }
    BOOL Finish() {
        if (!m_text || m_size <= 0) return FALSE;
        // The text is ended even when it was cut short; the caller then gets FALSE and as much as
        // fitted.
        m_text[m_length < m_size ? m_length : m_size - 1] = 0;
        return m_full ? FALSE : TRUE;
    }

private:
    WCHAR* m_text;
    int m_size;
    int m_length = 0;
    bool m_full = false;
};

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// As the C library's string-to-long of a 32-bit long: white space, a sign, digits, the result held
// at the ends of the range. digits gets whether any digit was read.
int32_t ReadDecimal(const WCHAR* text, const WCHAR** end = nullptr, bool* digits = nullptr) {
    const WCHAR* c = text;
    while (IsBlank(*c)) ++c;
    bool negative = false;
    if (*c == u'+' || *c == u'-') negative = *c++ == u'-';
    int64_t n = 0;
    bool any = false;
    while (IsDigit(*c)) {
        any = true;
        // Digits stop counting once n is over 2^32, which is past either end already, so n cannot
        // overflow and 99999999999 still ends at 2147483647.
        if (n <= INT64_C(0x100000000)) n = n * 10 + (*c - u'0');
        ++c;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    if (end) *end = any ? c : text;
    if (digits) *digits = any;
    return static_cast<int32_t>(n);
}

CMeterMap* MetersOf(ITimeServer* time) { return time ? time->GetMeterMap() : nullptr; }
CTempoMap* TemposOf(ITimeServer* time) { return time ? time->GetTempoMap() : nullptr; }

BOOL FormatMbtText(int32_t ticks, BoundedText* out, ITimeServer* time) {
    CMeterMap* meters = MetersOf(time);
    if (!meters) return FALSE;
    CString text;
    meters->FormatMbt(ticks, &text, FALSE);
    out->Text(text.GetString());
    return TRUE;
}

BOOL ParseMbtText(const WCHAR* text, int32_t* ticks, ITimeServer* time) {
    CMeterMap* meters = MetersOf(time);
    if (!meters) return FALSE;
    LONG measure = 1, beat = 1, tick = 0;
    if (!meters->ParseMbt(text, &measure, &beat, &tick)) return FALSE;
    *ticks = meters->MbtToTicks(nullptr, measure, beat, tick);
    return TRUE;
}

// The fraction after a '.': one digit tenths, two hundredths, more ignored.
int ReadHundredths(const WCHAR* c) {
    // c[1] is read only after c[0] proved to be a digit, so reading stops at the terminator. 5
    // gives 50, 05 gives 5 and 057 also gives 5.
    if (!IsDigit(c[0])) return 0;
    if (!IsDigit(c[1])) return (c[0] - u'0') * 10;
    return (c[0] - u'0') * 10 + (c[1] - u'0');
}

// The text -1.5 becomes 1 * 100 + 50, negated to -150; .5 is 50, and a lone point has no digit and
// is refused. Too large a number is refused as well, not held at the limit as ReadDecimal does.
BOOL ParseHundredths(const WCHAR* text, int32_t* out) {
    const WCHAR* c = text;
    while (IsBlank(*c)) ++c;
    bool negative = false;
    if (*c == u'+' || *c == u'-') negative = *c++ == u'-';
    int64_t whole = 0;
    bool any = false;
    while (IsDigit(*c)) {
        any = true;
        // Holds whole to about 10^12, so the * 100 below fits in 64 bits and the range test still
        // sees a number that is too large.
        if (whole < INT64_C(100000000000)) whole = whole * 10 + (*c - u'0');
        ++c;
    }
    int fraction = 0;
    if (*c == u'.') {
        any = any || IsDigit(c[1]);
        fraction = ReadHundredths(c + 1);
    }
    if (!any) return FALSE;
    int64_t v = whole * 100 + fraction;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return FALSE;
    *out = static_cast<int32_t>(v);
    return TRUE;
}

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Makes a counted message from hex bytes: out[0] is the count and the bytes follow. Marks left out
// are added, so 43 10 becomes 4, F0, 43, 10, F7 and blank text becomes 2, F0, F7. out is written
// only after the last check, so a refused text leaves it alone.
BOOL ParseSysex(const WCHAR* text, BYTE* out, int maximum, UINT* message) {
    // Room for the count byte and at most 255 bytes.
    const int room = maximum - 1 < 255 ? maximum - 1 : 255;
    if (room < 2) return FALSE;
    BYTE bytes[257];
    int count = 0;
    bool overflow = false;
    const WCHAR* c = text;
    for (;;) {
        while (IsBlank(*c)) ++c;
        if (!*c) break;
        int value = 0, digits = 0;
        for (; *c && !IsBlank(*c); ++c) {
            const int d = HexDigit(*c);
            if (d < 0) {
                *message = kSysexBadCharacter;
                return FALSE;
            }
            if (++digits <= 2) value = value * 16 + d;
        }
        // Three digits are no byte: refused rather than wrapped.
        if (digits > 2) {
            *message = kSysexBadCharacter;
            return FALSE;
        }
        if (count == 0 && value != 0xF0) bytes[count++] = 0xF0;
        if ((value & 0x80) && value != 0xF0 && value != 0xF7) {
            *message = kSysexDataByte;
            return FALSE;
        }
        if (count < room)
            bytes[count++] = static_cast<BYTE>(value);
        else
            overflow = true;
    }
    if (count == 0) bytes[count++] = 0xF0;
    // The end mark is added only where it fits; otherwise the test below reports a message without
    // its end.
    if (bytes[count - 1] != 0xF7 && count < room) bytes[count++] = 0xF7;
    if (bytes[0] != 0xF0) {
        *message = kSysexNoStart;
        return FALSE;
    }
    // Bytes that did not fit are not cut off silently.
    if (bytes[count - 1] != 0xF7 || overflow) {
        *message = kSysexNoEnd;
        return FALSE;
    }
    int marks = 0;
    for (int i = 0; i < count; ++i) marks += bytes[i] == 0xF0 || bytes[i] == 0xF7;
    if (marks > 2) {
        *message = kSysexTwoMarks;
        return FALSE;
    }
    std::memcpy(out + 1, bytes, static_cast<size_t>(count));
    out[0] = static_cast<BYTE>(count);
    return TRUE;
}

// The number has two halves of seven bits: 1:5 gives 1 * 128 + 5 = 133, and 5 alone is 0:5. A half
// over 127 is refused, so 16383 is the largest result and maximum is not used. -1 is taken only
// with a minimum of -1.
BOOL ParseBank(const WCHAR* text, int32_t* out, int minimum, int maximum) {
    const WCHAR* split = nullptr;
    for (const WCHAR* c = text; *c; ++c)
        if (*c == u':' || *c == u' ') {
            split = c;
            break;
        }
    int32_t msb = 0, lsb;
    if (split) {
        msb = ReadDecimal(text);
        lsb = ReadDecimal(split + 1);
    } else {
        lsb = ReadDecimal(text);
    }
    int32_t v;
    if (msb >= 0 && msb <= 127 && lsb >= 0 && lsb <= 127)
        v = msb * 128 + lsb;
    else if (minimum == -1 && msb == -1 && (lsb == 0 || lsb == -1))
        v = -1;
    else if (minimum == -1 && !split && lsb == -1)
        v = -1;  // the text "-1" that no bank is shown as
    else
        return FALSE;
    (void)maximum;
    *out = v;
    return TRUE;
}

// The text 1:120 gives 960 + 120 = 1080, and a number without a separator is ticks alone. The
// largest that fits the WORD is 68:255, which is 65535.
BOOL ParseDuration(const WCHAR* text, WORD* out) {
    const WCHAR* split = nullptr;
    for (const WCHAR* c = text; *c; ++c)
        if (*c == u':' || *c == u'|' || *c == u'.' || *c == u' ') {
            split = c;
            break;
        }
    int64_t v;
    if (!split) {
        v = ReadDecimal(text);
    } else {
        v = static_cast<int64_t>(ReadDecimal(text)) * 960 + ReadDecimal(split + 1);
    }
    // A duration the word cannot hold is refused rather than wrapped.
    if (v < 0 || v > 0xFFFF) return FALSE;
    *out = static_cast<WORD>(v);
    return TRUE;
}

// Kinds listed here lie in characters, bytes or a WORD; any other kind, known or not, is read as
// an int32_t.
bool StoredAsInt(int kind) {
    return kind != kValueText && kind != kValueMultiLine && kind != kValueHexWord && kind != kValueWord &&
           kind != kValueDuration && kind != kValueSysex;
}

int32_t Saturate(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

int NormalizeValueKind(int kind) {
    if (kind == kValueTime) return kValueMbt;
    if (kind == kValueBankNumber) return kValueInt;
    return kind;
}

BOOL FormatValue(const void* value, int kind, WCHAR* text, int size, int param, ITimeServer* time) {
    if (!value || !text || size <= 0) return FALSE;
    BoundedText out(text, size);
    // Read only for the kinds stored as an int: the others' storage may be shorter.
    const int32_t n = StoredAsInt(NormalizeValueKind(kind)) ? *static_cast<const int32_t*>(value) : 0;
    switch (NormalizeValueKind(kind)) {
    case kValueText:
        out.Text(static_cast<const WCHAR*>(value));
        break;
    case kValueMultiLine:
        // Line breaks are shown as a pilcrow, which ParseValue turns back, so a real pilcrow in
        // the text comes back as a line break.
        for (const WCHAR* c = static_cast<const WCHAR*>(value); *c; ++c) out.Put(*c == u'\n' ? kPilcrow : *c);
        break;
    case kValueInt:
    case kValueIntNoRange:
    case kValueIntOctave:
    case kValueIntHundred:
        out.Signed(n);
        break;
    case kValueMbt:
        if (!FormatMbtText(n, &out, time)) return FALSE;
        break;
    case kValueSmpte: {
        CTempoMap* tempos = TemposOf(time);
        if (!tempos) return FALSE;
        CString smpte;
        tempos->FormatSmpte(n, &smpte);
        out.Text(smpte.GetString());
        break;
    }
    case kValueNote: {
        WCHAR note[8];
        if (!NoteToText(n & 0xFF, param, note, (n >> 8) & 0xFF)) return FALSE;
        out.Text(note);
        break;
    }
    case kValueHexWord:
        out.Hex(*static_cast<const WORD*>(value), 1, false);
        break;
    case kValueWord:
        out.Unsigned(*static_cast<const WORD*>(value));
        break;
    case kValueHundredths:
        // Sign first, so -150 reads -1.50 and -5 reads -0.05.
        if (n < 0) out.Put(u'-');
        out.Unsigned((n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n)) / 100);
        out.Put(u'.');
        out.Unsigned((n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n)) % 100, 2);
        break;
    case kValueFixed26:
        // Two whole bits stand over six bits of sixty-fourths: 96 is 1 and 32/64, and (32 * 100 +
        // 32) >> 6 = 50 gives 1.50. The largest fraction, 63, gives 98, so two digits are enough.
        out.Unsigned(static_cast<uint32_t>((n & 0xC0) >> 6));
        out.Put(u'.');
        out.Unsigned(static_cast<uint32_t>(((n & 0x3F) * 100 + 32) >> 6), 2);
        break;
    case kValueDuration: {
        const WORD w = *static_cast<const WORD*>(value);
        if (w / 960 == 0) {
            out.Unsigned(w);
        } else {
            out.Unsigned(w / 960u);
            out.Put(u':');
            // Zeros keep the ticks three digits wide: 965 reads 1:005, which ParseDuration takes
            // back as 965.
            out.Unsigned(w % 960u, 3);
        }
        break;
    }
    case kValueOffset:
        if (n >= 960) {
            if (!FormatMbtText(n, &out, time)) return FALSE;
        } else {
            // A positive offset needs its sign, because ParseValue reads text without one as a
            // musical position and not as ticks.
            if (n > 0) out.Put(u'+');
            out.Signed(n);
        }
        break;
    case kValueSysex: {
        const BYTE* b = static_cast<const BYTE*>(value);
        for (int i = 0; i < b[0]; ++i) {
            if (i) out.Put(u' ');
            out.Hex(b[1 + i], 2, true);
        }
        break;
    }
    case kValueBank:
        if (n == -1) {
            out.Signed(-1);
        } else {
            out.Signed(n >> 7);
            out.Put(u':');
            out.Signed(n & 0x7F);
        }
        break;
    default:
        return FALSE;
    }
    return out.Finish();
}

// minimum and maximum are limits for the plain numbers, but for text and sysex maximum is the size
// of value's storage, and for notes minimum goes to the note reader. Times, durations and offsets
// ignore both. message gets a code only from sysex text and is 0 otherwise.
BOOL ParseValue(const WCHAR* text, int kind, void* value, int minimum, int maximum, ITimeServer* time, UINT* message) {
    UINT ignored = 0;
    if (!message) message = &ignored;
    *message = 0;
    if (!text || !value) return FALSE;
    int32_t* n = static_cast<int32_t*>(value);
    switch (NormalizeValueKind(kind)) {
    case kValueText:
    case kValueMultiLine: {
        if (maximum <= 0) return FALSE;
        WCHAR* out = static_cast<WCHAR*>(value);
        const bool multi = NormalizeValueKind(kind) == kValueMultiLine;
        int i = 0;
        // Text longer than maximum - 1 characters is cut and still succeeds.
        for (; i < maximum - 1 && text[i]; ++i) out[i] = multi && text[i] == kPilcrow ? u'\n' : text[i];
        out[i] = 0;
        return TRUE;
    }
    case kValueInt:
    case kValueIntOctave:
    case kValueIntHundred: {
        const int32_t v = ReadDecimal(text);
        if (v < minimum || v > maximum) return FALSE;
        *n = v;
        return TRUE;
    }
    case kValueIntNoRange: {
        const int32_t v = ReadDecimal(text);
        // A result of 0 may mean that no number was read, so it counts only when the text begins
        // with 0.
        if (v == 0 && text[0] != u'0') return FALSE;
        *n = v;
        return TRUE;
    }
    case kValueMbt:
        return ParseMbtText(text, n, time);
    case kValueSmpte: {
        CTempoMap* tempos = TemposOf(time);
        CMeterMap* meters = MetersOf(time);
        if (!tempos || !meters) return FALSE;
        // The reader splits its text in place.
        WCHAR copy[65];
        int i = 0;
        for (; i < 64 && text[i]; ++i) copy[i] = text[i];
        copy[i] = 0;
        LONG measure = 1, beat = 1, tick = 0;
        tempos->SmpteTextToMbt(copy, &measure, &beat, &tick);
        *n = meters->MbtToTicks(nullptr, measure, beat, tick);
        return TRUE;
    }
    case kValueNote: {
        int spelling = 0;
        const int note = ParseNoteText(text, FALSE, minimum, &spelling);
        if (note < 0) return FALSE;
        *n = (spelling << 8) | note;
        return TRUE;
    }
    case kValueHexWord:
        return FALSE;
    case kValueWord: {
        const int32_t v = ReadDecimal(text);
        // The limits are cut to 16 bits to compare with a WORD, so a maximum of -1 stands for
        // 65535.
        if (v < (minimum & 0xFFFF) || v > (maximum & 0xFFFF)) return FALSE;
        *static_cast<WORD*>(value) = static_cast<WORD>(v);
        return TRUE;
    }
    case kValueHundredths: {
        int32_t v = 0;
        if (!ParseHundredths(text, &v) || v < minimum || v > maximum) return FALSE;
        *n = v;
        return TRUE;
    }
    case kValueFixed26: {
        const WCHAR* c = text;
        int whole;
        if (IsDigit(*c))
            whole = *c++ - u'0';
        else if (*c == u'.')
            whole = 0;
        else
            return FALSE;
        const int fraction = *c == u'.' ? ReadHundredths(c + 1) : 0;
        // Rounds hundredths to sixty-fourths: 1.50 gives 64 | (50 * 64 + 50) / 100 = 64 | 32 = 96.
        // Even 99 gives 63, so the fraction does not reach the whole bits.
        const int32_t v = (whole << 6) | ((fraction * 64 + 50) / 100);
        if (v < minimum || v > maximum) return FALSE;
        *n = v;
        return TRUE;
    }
    case kValueDuration:
        return ParseDuration(text, static_cast<WORD*>(value));
    case kValueOffset:
        // A sign anywhere makes the text an offset in ticks; without one it is read as a musical
        // position.
        for (const WCHAR* c = text; *c; ++c)
            if (*c == u'-' || *c == u'+') {
                *n = ReadDecimal(text);
                return TRUE;
            }
        return ParseMbtText(text, n, time);
    case kValueSysex:
        return ParseSysex(text, static_cast<BYTE*>(value), maximum, message);
    case kValueBank:
        return ParseBank(text, n, minimum, maximum);
    default:
        return FALSE;
    }
}

// TRUE means the key is a stepping key, even when the value stayed as it was, for instance at a
// limit or without a meter map. + and - take the small step, ] and [ the big one; the round and
// curly brackets act on hundredths alone.
BOOL StepValue(WCHAR key, int kind, int minimum, int maximum, void* value, ITimeServer* time) {
    kind = NormalizeValueKind(kind);
    if (!value || kind == kValueText || kind == kValueMultiLine) return FALSE;
    const bool up = key == u'+' || key == u']' || key == u')' || key == u'}';
    const bool big = key == u']' || key == u'[';
    const bool tens = key == u')' || key == u'(';
    const bool ones = key == u'}' || key == u'{';
    if (!(up || key == u'-' || key == u'[' || key == u'(' || key == u'{')) return FALSE;
    if ((tens || ones) && kind != kValueHundredths) return TRUE;
    int32_t* n = static_cast<int32_t*>(value);
    WORD* w = static_cast<WORD*>(value);
    // Each direction checks its own end only: up stops at maximum, down at minimum. A value of 5
    // under a minimum of 10 can so climb to 6 instead of jumping to 10.
    auto saturating = [&](int64_t step) {
        *n = up ? Saturate(static_cast<int64_t>(*n) + step, INT32_MIN, maximum)
                : Saturate(static_cast<int64_t>(*n) - step, minimum, INT32_MAX);
    };
    // Words stop at the ends of 16 bits; minimum and maximum are not looked at.
    auto saturatingWord = [&](int step) {
        *w = static_cast<WORD>(up ? (*w + step > 0xFFFF ? 0xFFFF : *w + step) : (*w < step ? 0 : *w - step));
    };
    switch (kind) {
    case kValueInt:
    case kValueFixed26:
        saturating(big ? 10 : 1);
        break;
    case kValueIntOctave:
        if (!big) {
            saturating(1);
        } else {
            // A step of 12 that would leave the range is not taken at all: 120 with a maximum of
            // 127 stays 120 and does not stop at 127.
            const int64_t v = static_cast<int64_t>(*n) + (up ? 12 : -12);
            if (v >= minimum && v <= maximum) *n = static_cast<int32_t>(v);
        }
        break;
    case kValueIntHundred:
        saturating(big ? 100 : 1);
        break;
    case kValueBank:
        saturating(big ? 128 : 1);
        break;
    case kValueIntNoRange: {
        // The big step keeps one step clear of the ends.
        const int32_t step = big ? 10 : 1, margin = big ? 10 : 0;
        if (up && *n < INT32_MAX - margin) *n += step;
        if (!up && *n > INT32_MIN + margin) *n -= step;
        break;
    }
    case kValueMbt: {
        CMeterMap* meters = MetersOf(time);
        if (!meters) return TRUE;
        // For this kind the limits are step sizes: minimum is the small step, 1 if it is 0, and
        // maximum the big one, where 0 means to the next or previous beat.
        const int64_t step = big ? maximum : (minimum ? minimum : 1);
        if (big && maximum == 0) {
            LONG t = *n;
            if (up)
                meters->GetNextBeatTicks(&t, *n);
            else
                meters->GetPreviousBeatTicks(&t, *n);
            *n = t;
        } else if (up) {
            const int64_t v = static_cast<int64_t>(*n) + step;
            if (v != -1) *n = Saturate(v, INT32_MIN, INT32_MAX);
        } else if (*n >= step) {
            *n = static_cast<int32_t>(*n - step);
        }
        break;
    }
    case kValueSmpte: {
        CTempoMap* tempos = TemposOf(time);
        if (!tempos) return TRUE;
        const LONG offset = tempos->GetSmpteOffset();
        LONG frame = tempos->TicksToSmpteFrames(*n, 1);
        if (!big) {
            frame += up ? 1 : -1;
        } else {
            // The big step goes to a whole second. From 00:00:01:12 up gives second 2 and down
            // gives second 1, because dropping the 12 frames already moves back; from frame 0 down
            // takes a full second.
            LONG h, m, s, f;
            tempos->FramesToSmpte(frame, &h, &m, &s, &f);
            if (up) {
                ++s;
            } else if (f == 0) {
                --s;
            }
            if (s >= 60) s = 0, ++m;
            if (m >= 60) m = 0, ++h;
            if (s < 0) s = 59, --m;
            if (m < 0) m = 59, --h;
            if (h < 0) h = 0, m = 0, s = 0;
            frame = tempos->SmpteToFrames(h, m, s, 0, FALSE);
        }
        if (frame < offset) frame = offset;
        *n = tempos->SmpteFramesToTicks(frame, 1);
        break;
    }
    case kValueNote: {
        // Only the note number is taken, so storing the step also drops the spelling kept in the
        // byte above it.
        int note = *n & 0xFF;
        if (!big) {
            note = up ? (note < 127 ? note + 1 : 127) : (note > 0 ? note - 1 : 0);
        } else if (up && note < 116) {
            note += 12;
        } else if (!up && note > 11) {
            note -= 12;
        } else {
            break;
        }
        *n = note;
        break;
    }
    case kValueHexWord:
        saturatingWord(big ? 16 : 1);
        break;
    case kValueWord:
        saturatingWord(big ? 10 : 1);
        break;
    case kValueHundredths:
        // Counted in hundredths, the big step is 10.00, the round brackets move by 0.10, the curly
        // ones by 0.01, and plain + and - by 1.00.
        saturating(big ? 1000 : tens ? 10 : ones ? 1 : 100);
        break;
    case kValueDuration:
        // 65295 is 65535 - 240, so from there the big step up ends at the top of the WORD instead
        // of wrapping.
        if (!big)
            saturatingWord(1);
        else if (up)
            *w = static_cast<WORD>(*w >= 65295 ? 65535 : *w + 240);
        else
            *w = static_cast<WORD>(*w < 241 ? 0 : *w - 240);
        break;
    case kValueOffset: {
        if (!big) {
            if (up && *n < 16777215) ++*n;
            if (!up && *n > -16777215) --*n;
            break;
        }
        CMeterMap* meters = MetersOf(time);
        if (!meters) return TRUE;
        LONG t = *n;
        if (up) {
            // Beat 2 of measure 1 gives the length of the first beat. If that is 960, 940 goes to
            // 950, but 950 goes on to the next beat because 960 is no longer below it.
            const LONG beat = meters->MbtToTicks(nullptr, 1, 2, 0);
            if (static_cast<int64_t>(*n) + 10 < beat)
                t = static_cast<LONG>(*n + 10);
            else
                meters->GetNextBeatTicks(&t, *n);
        } else {
            // Downward, steps of 10 apply before the third beat and may go below zero; from there
            // on the value moves by beats.
            const LONG twoBeats = meters->MbtToTicks(nullptr, 1, 3, 0);
            if (*n < twoBeats)
                t = Saturate(static_cast<int64_t>(*n) - 10, INT32_MIN, INT32_MAX);
            else
                meters->GetPreviousBeatTicks(&t, *n);
        }
        *n = t;
        break;
    }
    default:
        break;
    }
    return TRUE;
}

// A character that passes can still stand in the wrong place; ParseValue judges the whole text.
BOOL IsValidValueChar(WCHAR c, int kind) {
    kind = NormalizeValueKind(kind);
    if (kind == kValueText || kind == kValueMultiLine) return TRUE;
    if (kind == kValueSysex) return HexDigit(c) >= 0 || IsBlank(c);
    WCHAR low = static_cast<WCHAR>(c & 0xFF);
    if (low >= u'A' && low <= u'Z') low = static_cast<WCHAR>(low - u'A' + u'a');
    if (IsDigit(low)) return TRUE;
    // strchr also finds the terminator of the set, so a zero character must be ruled out
    // separately.
    auto among = [low](const char* set) { return std::strchr(set, static_cast<char>(low)) != nullptr && low != 0; };
    switch (kind) {
    case kValueInt:
    case kValueIntNoRange:
    case kValueIntOctave:
        return among("-+");
    case kValueMbt:
    case kValueSmpte:
        return among(": |.");
    case kValueOffset:
        return among(": |.-+");
    case kValueHexWord:
        return among("abcdef");
    case kValueHundredths:
        return among("-+.");
    case kValueNote:
        return among("\"b #xabcdefg ?");
    default:
        return TRUE;
    }
}
