/*
 * Reads, writes and edits files of groove patterns in two binary forms: the current one, with a
 * signature header and records of varying length, and an old one of fixed 74-byte records. Parsing
 * tries the header first and falls back to the old form; it yields a list of patterns plus an
 * error, so patterns read before a failure stay available. Saving and deleting read the whole
 * file, encode the result in memory and then replace the file through a temporary one. Reading can
 * convert lengths to the caller's timebase; a timebase of 0 keeps the file's own, which is 192 in
 * the old form.
 */
#include "commands/groove/GrooveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

constexpr char kSignature[16] = {'F', 'e', 'n', 'w', 'i', 'r', 't', 'h', ' ', 'G', 'r', 'o', 'o', 'v', 'e', 0x1A};
constexpr size_t kOldRecordSize = 74, kOldSteps = 56;
constexpr LONGLONG kMaxTicks = 2147483647;
constexpr UINT kBadGrooveText = 27795, kOpenFailedText = 16411, kReadText = 16419, kWriteText = 16420,
               kMemoryText = 17146;

// A cursor over bytes that the caller keeps alive; Take hands out pointers into them. A read that
// would pass the end returns false and leaves the position where it was. m_at never exceeds
// m_size, which keeps Left from wrapping around.
class ByteReader {
public:
    ByteReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_at; }
    size_t At() const { return m_at; }
    void Seek(size_t at) { m_at = std::min(at, m_size); }
    bool U8(BYTE* v) {
        if (Left() < 1) return false;
        *v = m_data[m_at++];
        return true;
    }
    bool U16(WORD* v) {
        if (Left() < 2) return false;
        *v = static_cast<WORD>(m_data[m_at] | (m_data[m_at + 1] << 8));
        m_at += 2;
        return true;
    }
    bool Take(size_t n, const BYTE** p) {
        if (Left() < n) return false;
        *p = m_data + m_at;
        m_at += n;
        return true;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void PutU16(std::string* out, DWORD v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

LONGLONG ClampTicks(LONGLONG v) { return std::clamp<LONGLONG>(v, 0, kMaxTicks); }

// Where step i would lie in a straight pattern; defined only for a denominator above 0.
LONGLONG NominalPosition(const GROOVE_PATTERN& g, size_t i) {
    // At a timebase of 480 and a denominator of 16, step 3 lies at 480 * 3 * 4 / 16 = 360.
    return static_cast<LONGLONG>(g.timebase) * static_cast<LONGLONG>(i) * 4 / g.denominator;
}

CString AnsiText(const BYTE* p, size_t n) {
    const std::u16string wide = AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(p), n));
    return CString(wide.c_str());
}

// Step lengths moved from ticks of one timebase to another, the remainders carried along.
void ConvertLengths(std::vector<GROOVE_STEP>* steps, DWORD from, DWORD to) {
    // acc is the exact running total and done the part already given out, both scaled by from. Two
    // steps of 1 tick going from 192 to 480 become 2 and 3, where rounding each down alone would
    // give 2 and 2. from must not be 0.
    unsigned __int128 acc = 0, done = 0;
    for (GROOVE_STEP& s : *steps) {
        acc += static_cast<unsigned __int128>(s.length) * to;
        const unsigned __int128 length = (acc - done) / from;
        s.length = static_cast<DWORD>(length > kMaxTicks ? kMaxTicks : length);
        done += static_cast<unsigned __int128>(s.length) * from;
    }
}

bool HasLength(const GROOVE_PATTERN& g) {
    for (const GROOVE_STEP& s : g.steps)
        if (s.length) return true;
    return false;
}

// True with the header's version, the reader after it and its extra bytes.
bool ReadHeader(ByteReader* in, WORD* version, GrooveError* error) {
    const BYTE* sig = nullptr;
    if (in->Left() < 20) return false;
    const size_t start = in->At();
    in->Take(16, &sig);
    if (std::memcmp(sig, kSignature, 16) != 0) {
        // Back to the start, since the old form is then read from the same reader.
        in->Seek(start);
        return false;
    }
    WORD extra = 0;
    in->U16(version);
    in->U16(&extra);
    const BYTE* skipped = nullptr;
    // The result stays true with the error set: the signature matched, so the file must not be
    // tried as the old form.
    if (!in->Take(extra, &skipped)) *error = kGrooveReadError;
    return true;
}

// Null without an error means the end of the data; null with *error set means a failure. The order
// of the reads is the format and has to match EncodeGrooveRecord: name, five words, optional
// settings, steps, description.
GroovePtr ReadRecord(ByteReader* in, DWORD timebase, GrooveError* error) {
    if (in->Left() == 0) return nullptr;
    auto cut = [error]() {
        *error = kGrooveReadError;
        return nullptr;
    };
    WORD n = 0;
    const BYTE* name = nullptr;
    if (!in->U16(&n) || !in->Take(n, &name)) return cut();
    WORD tb = 0, num = 0, den = 0, flags = 0, count = 0;
    if (!in->U16(&tb) || !in->U16(&num) || !in->U16(&den) || !in->U16(&flags) || !in->U16(&count)) return cut();
    WORD settings[6] = {};
    if (flags & kGrooveSettings)
        for (WORD& s : settings)
            if (!in->U16(&s)) return cut();
    GroovePtr g(new (std::nothrow) GROOVE_PATTERN);
    if (!g) {
        *error = kGrooveNoMemory;
        return nullptr;
    }
    g->timebase = tb;
    g->numerator = num;
    g->denominator = den;
    g->flags = flags;
    if (flags & kGrooveSettings) {
        g->resolution = settings[0];
        g->window = settings[1];
        g->windowMode = settings[2];
        g->timeStrength = settings[3];
        g->durationStrength = settings[4];
        g->velocityStrength = settings[5];
    } else {
        // Without stored settings the resolution is one step of the denominator, as in 480 * 4 /
        // 16 = 120, or a quarter of the timebase when the denominator is 0.
        g->resolution = den ? static_cast<DWORD>(tb) * 4 / den : tb / 4;
    }
    // The difference form measures steps from nominal places that a denominator of 0 leaves
    // undefined, and no walk can use a timebase of 0.
    const bool bad = tb == 0 || ((flags & kGrooveDifference) && den == 0);
    try {
        g->steps.resize(count);
    } catch (const std::bad_alloc&) {
        *error = kGrooveNoMemory;
        return nullptr;
    }
    // A bad record is still read through to its end, so a truncated one is reported as a read
    // error first.
    for (size_t i = 0; i < count; ++i) {
        GROOVE_STEP& s = g->steps[i];
        LONGLONG value = 0;
        if (flags & kGrooveWide) {
            WORD w = 0;
            if (!in->U16(&w)) return cut();
            value = (flags & kGrooveDifference) ? static_cast<SHORT>(w) : w;
        } else {
            BYTE b = 0;
            if (!in->U8(&b)) return cut();
            // Signed in the difference form: the byte 0xFE means 2 ticks before the nominal place,
            // 0x05 means 5 after it.
            value = (flags & kGrooveDifference) ? static_cast<signed char>(b) : b;
        }
        if ((flags & kGrooveDifference) && !bad) value += NominalPosition(*g, i);
        s.length = static_cast<DWORD>(ClampTicks(value));
        if (flags & kGrooveWideDurations) {
            WORD w = 0;
            if (!in->U16(&w)) return cut();
            s.duration = w;
        } else if (flags & kGrooveDurations) {
            BYTE b = 0;
            if (!in->U8(&b)) return cut();
            s.duration = b;
        }
        if ((flags & kGrooveVelocities) && !in->U8(&s.velocity)) return cut();
    }
    WORD m = 0;
    const BYTE* description = nullptr;
    if (!in->U16(&m) || !in->Take(m, &description)) return cut();
    if (bad || !HasLength(*g)) {
        *error = kGrooveBadRecord;
        return nullptr;
    }
    g->name = AnsiText(name, n);
    if (m) g->description = AnsiText(description, m);
    if (timebase && timebase != g->timebase) {
        // Runs after the check for a zero timebase, as the old timebase is the divisor here and
        // for the resolution. Adding half of it rounds the resolution to the nearest tick.
        ConvertLengths(&g->steps, g->timebase, timebase);
        const LONGLONG r = (static_cast<LONGLONG>(g->resolution) * timebase + g->timebase / 2) / g->timebase;
        g->resolution = static_cast<DWORD>(ClampTicks(r));
        g->timebase = timebase;
        // Short steps at a much finer timebase can all round to nothing.
        if (!HasLength(*g)) {
            *error = kGrooveBadRecord;
            return nullptr;
        }
    }
    return g;
}

enum class OldRecord { End, Invalid, Empty, Good };

// A record holds the numerator, the denominator, eight 16-bit units of name with the low byte
// first, and 56 step bytes in ticks at timebase 192: 2 + 16 + 56 = 74. End also stands for a
// failure, told apart by *error.
OldRecord ReadOldRecord(ByteReader* in, DWORD timebase, GroovePtr* out, GrooveError* error) {
    const BYTE* r = nullptr;
    if (in->Left() == 0) return OldRecord::End;
    if (!in->Take(kOldRecordSize, &r)) {
        *error = kGrooveReadError;
        return OldRecord::End;
    }
    const DWORD num = r[0], den = r[1];
    DWORD sum = 0, count = 0;
    for (size_t i = 0; i < kOldSteps; ++i) {
        sum += r[18 + i];
        // count ends at the last step that is not zero, so trailing zeros are dropped and zeros in
        // between stay.
        if (r[18 + i]) count = static_cast<DWORD>(i + 1);
    }
    // The steps must fill the meter exactly, which is also how a record is recognised: 4/4 needs
    // 768 ticks, 3/8 needs 288.
    if (den == 0 || sum != num * 768 / den) return OldRecord::Invalid;
    std::u16string name;
    for (size_t i = 0; i < 8; ++i) name.push_back(static_cast<char16_t>(r[2 + 2 * i] | (r[3 + 2 * i] << 8)));
    if (num == 0 || name[0] == 0) return OldRecord::Empty;
    while (!name.empty() && (name.back() == u' ' || name.back() == 0)) name.pop_back();
    if (name.empty()) return OldRecord::Empty;
    GroovePtr g = CreateGroovePattern(timebase ? timebase : 192, num, den, count, name.c_str(), nullptr);
    if (!g) {
        *error = kGrooveNoMemory;
        return OldRecord::End;
    }
    for (DWORD i = 0; i < count; ++i) g->steps[i].length = r[18 + i];
    if (timebase && timebase != 192) {
        ConvertLengths(&g->steps, 192, timebase);
        g->resolution = timebase * 4 / den;
        if (!HasLength(*g)) {
            *error = kGrooveBadRecord;
            return OldRecord::End;
        }
    }
    *out = std::move(g);
    return OldRecord::Good;
}

// The encoding flags for the pattern's steps; FALSE when no form holds them.
BOOL PrepareGrooveFlags(GROOVE_PATTERN* g) {
    DWORD flags = g->flags | 0xC008;
    if (g->denominator == 0) flags &= ~static_cast<DWORD>(kGrooveDifference);
    // At most two passes: the difference form first if its flag is set, then plain lengths if some
    // step does not fit. The size flags are cleared on each pass because a failed one may have set
    // them.
    for (;;) {
        flags &= ~static_cast<DWORD>(kGrooveWide | kGrooveDurations | kGrooveWideDurations | kGrooveVelocities);
        bool ok = true;
        const bool difference = flags & kGrooveDifference;
        for (size_t i = 0; i < g->steps.size() && ok; ++i) {
            const GROOVE_STEP& s = g->steps[i];
            const LONGLONG v = difference ? static_cast<LONGLONG>(s.length) - NominalPosition(*g, i) : s.length;
            // A step before its nominal place is refused as a difference, although ReadRecord can
            // read one; the plain form then takes over, up to 65535.
            if (v < 0 || v > (difference ? 32767 : 65535)) ok = false;
            else if (v > (difference ? 127 : 255)) flags |= kGrooveWide;
            if (s.duration) flags |= kGrooveDurations;
            if (s.duration > 255) flags |= kGrooveWideDurations;
            if (s.velocity) flags |= kGrooveVelocities;
        }
        if (ok) break;
        if (!difference) return FALSE;
        flags &= ~static_cast<DWORD>(kGrooveDifference);
    }
    g->flags = flags;
    return TRUE;
}

bool AppendText(std::string* out, const CString& text) {
    const std::string ansi = Utf16ToAnsi(std::u16string_view(text.GetString(), text.GetLength()));
    if (ansi.size() > 0xFFFF) return false;
    PutU16(out, static_cast<DWORD>(ansi.size()));
    out->append(ansi);
    return true;
}

GrooveError ReadBytes(const std::string& native, std::string* bytes) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the S_ISREG test then turns
    // away.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return kGrooveNotFound;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kGrooveNotFound;
    }
    try {
        bytes->resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        close(fd);
        return kGrooveNoMemory;
    }
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t r = read(fd, bytes->data() + got, bytes->size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    bytes->resize(got);
    return kGrooveOk;
}

// The bytes into a temporary file of the target's folder, flushed, then renamed over the target.
GrooveError WriteReplacing(const std::string& native, const std::string& bytes, const GrooveFileOptions& options) {
    const size_t slash = native.rfind('/');
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkstemp replaces the X's in place.
    std::string temp = (slash == std::string::npos ? std::string(".") : native.substr(0, slash)) + "/GRVXXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return kGrooveWriteError;
    struct stat st {};
    mode_t mode = 0644;
    // mkstemp creates the file with access for its owner alone, so the mode of an existing target
    // is carried over; a new file gets 0644.
    if (stat(native.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = fchmod(fd, mode) == 0;
    for (size_t put = 0; ok && put < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + put, bytes.size() - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else put += static_cast<size_t>(w);
    }
    // Flushing before the rename keeps a crash from leaving the target's name on data that never
    // reached the disk.
    ok = ok && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failure.
    ok = close(fd) == 0 && ok;
    ok = ok && (options.replace ? options.replace : ::rename)(temp.c_str(), native.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return kGrooveWriteError;
    }
    return kGrooveOk;
}

// A rewrite in the current form emits version 1, so a file with a higher one needs the caller's
// consent; with no callback the answer is no.
bool VersionAllowed(const GrooveFileContents& c, const GrooveFileOptions& options) {
    if (!c.currentForm || c.version <= 1) return true;
    return options.confirmVersion && options.confirmVersion(options.context, c.version);
}

bool Encode(GROOVE_PATTERN* g, BOOL currentForm, std::string* out) {
    return currentForm ? EncodeGrooveRecord(g, out) : EncodeOldGrooveRecord(*g, out);
}

}  // namespace

GroovePtr CreateGroovePattern(DWORD timebase, DWORD numerator, DWORD denominator, DWORD stepCount, LPCWSTR name,
                              LPCWSTR description) {
    GroovePtr g(new (std::nothrow) GROOVE_PATTERN);
    if (!g) return nullptr;
    try {
        g->steps.resize(stepCount);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    g->timebase = timebase;
    g->numerator = numerator;
    g->denominator = denominator;
    g->resolution = denominator ? timebase * 4 / denominator : timebase / 4;
    if (name) g->name = name;
    if (description) g->description = description;
    return g;
}

GrooveFileContents ParseGrooveFile(const BYTE* data, size_t size, DWORD timebase) {
    GrooveFileContents c;
    ByteReader in(data, size);
    if (ReadHeader(&in, &c.version, &c.error)) {
        c.currentForm = TRUE;
        while (c.error == kGrooveOk) {
            GroovePtr g = ReadRecord(&in, timebase, &c.error);
            if (!g) break;
            c.grooves.push_back(std::move(g));
        }
        return c;
    }
    for (bool first = true; c.error == kGrooveOk; first = false) {
        GroovePtr g;
        const OldRecord r = ReadOldRecord(&in, timebase, &g, &c.error);
        // The records may start 128 bytes in: an invalid first record causes one retry from there.
        // Seek stops at the end of the data, so in a shorter file the retry finds the end and the
        // list stays empty.
        if (r == OldRecord::Invalid && first) {
            in.Seek(128);
            continue;
        }
        if (r != OldRecord::Good) break;
        c.grooves.push_back(std::move(g));
    }
    return c;
}

// These 20 bytes are the least that ReadHeader accepts: signature, version 1 and a count of 0
// extra bytes.
void AppendGrooveHeader(std::string* out) {
    out->append(kSignature, 16);
    PutU16(out, 1);
    PutU16(out, 0);
}

// The record is built in r and appended at the end, so a failure leaves out unchanged. The
// pattern's own flags are overwritten with the encoding chosen by PrepareGrooveFlags, which is why
// g is not const. The limits of 0xFFFF matter because PutU16 writes just the low 16 bits.
BOOL EncodeGrooveRecord(GROOVE_PATTERN* g, std::string* out) {
    if (!g || g->timebase > 0xFFFF || g->numerator > 0xFFFF || g->denominator > 0xFFFF || g->steps.size() > 0xFFFF ||
        !PrepareGrooveFlags(g))
        return FALSE;
    std::string r;
    if (!AppendText(&r, g->name)) return FALSE;
    for (DWORD v : {g->timebase, g->numerator, g->denominator, g->flags, g->GetStepCount(), g->resolution, g->window,
                    g->windowMode, g->timeStrength, g->durationStrength, g->velocityStrength})
        PutU16(&r, v);
    for (size_t i = 0; i < g->steps.size(); ++i) {
        const GROOVE_STEP& s = g->steps[i];
        const LONGLONG v = (g->flags & kGrooveDifference) ? static_cast<LONGLONG>(s.length) - NominalPosition(*g, i)
                                                           : s.length;
        if (g->flags & kGrooveWide) PutU16(&r, static_cast<DWORD>(v));
        else r.push_back(static_cast<char>(v & 0xFF));
        if (g->flags & kGrooveWideDurations) PutU16(&r, s.duration);
        else if (g->flags & kGrooveDurations) r.push_back(static_cast<char>(s.duration & 0xFF));
        if (g->flags & kGrooveVelocities) r.push_back(static_cast<char>(s.velocity));
    }
    if (g->description.IsEmpty()) PutU16(&r, 0);
    else if (!AppendText(&r, g->description)) return FALSE;
    out->append(r);
    return TRUE;
}

// Rescales to timebase 192 with the same carried remainder as ConvertLengths, but into a local
// array so the pattern is not changed: 120 ticks at 480 become 48. Fails if a step needs more than
// a byte.
BOOL EncodeOldGrooveRecord(const GROOVE_PATTERN& g, std::string* out) {
    if (g.numerator > 255 || g.denominator > 255 || g.steps.size() > kOldSteps || g.timebase == 0) return FALSE;
    BYTE steps[kOldSteps] = {};
    unsigned __int128 acc = 0, done = 0;
    for (size_t i = 0; i < g.steps.size(); ++i) {
        acc += static_cast<unsigned __int128>(g.steps[i].length) * 192;
        const unsigned __int128 b = (acc - done) / g.timebase;
        if (b > 255) return FALSE;
        steps[i] = static_cast<BYTE>(b);
        done += b * g.timebase;
    }
    std::string r;
    r.push_back(static_cast<char>(g.numerator));
    r.push_back(static_cast<char>(g.denominator));
    // A name longer than 8 units is cut and a shorter one padded with spaces, which ReadOldRecord
    // strips again.
    for (int i = 0; i < 8; ++i) PutU16(&r, i < g.name.GetLength() ? g.name[i] : u' ');
    r.append(reinterpret_cast<const char*>(steps), kOldSteps);
    out->append(r);
    return TRUE;
}

// Returns 0 when the old form cannot hold the pattern, 1 when it can, and 2 when it would fit but
// lose durations or velocities. The trial encoding is thrown away.
int CheckOldGrooveFormat(const GROOVE_PATTERN& g) {
    std::string scratch;
    if (!EncodeOldGrooveRecord(g, &scratch)) return 0;
    for (const GROOVE_STEP& s : g.steps)
        if (s.duration || s.velocity) return 2;
    return 1;
}

GrooveError ReadGrooveFile(LPCWSTR path, DWORD timebase, GrooveFileContents* out) {
    std::string bytes;
    const GrooveError e = ReadBytes(TalvoNativePath(path), &bytes);
    if (e != kGrooveOk) return e;
    *out = ParseGrooveFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), timebase);
    return out->error;
}

GroovePtr LoadGrooveFromFile(LPCWSTR path, LPCWSTR name, DWORD timebase, GrooveError* error) {
    GrooveFileContents c;
    *error = ReadGrooveFile(path, timebase, &c);
    // The first pattern of that name wins. *error can still report a later record, so the caller
    // has to judge by the pointer.
    for (GroovePtr& g : c.grooves)
        if (g->name == name) return std::move(g);
    // A name found before a bad record still loads; otherwise the file's error stands.
    if (*error == kGrooveOk) *error = kGrooveNotFound;
    return nullptr;
}

std::vector<CString> ListGroovePatterns(LPCWSTR path, GrooveError* error) {
    // Timebase 0 skips the conversion, which could turn a pattern into a bad record and hide the
    // names after it.
    GrooveFileContents c;
    *error = ReadGrooveFile(path, 0, &c);
    std::vector<CString> names;
    for (const GroovePtr& g : c.grooves)
        if (!g->name.IsEmpty()) names.push_back(g->name);
    return names;
}

GrooveError SaveGrooveToFile(LPCWSTR path, GROOVE_PATTERN* pattern, BOOL currentForm,
                             const GrooveFileOptions& options) {
    if (!pattern) return kGrooveBadRecord;
    const std::string native = TalvoNativePath(path);
    GrooveFileContents c;
    std::string bytes;
    const GrooveError read = ReadBytes(native, &bytes);
    // Checked before the rest because the existence test below would report it as not found.
    if (read == kGrooveNoMemory) return read;
    if (read == kGrooveOk) {
        c = ParseGrooveFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), 0);
        // A damaged file is left alone rather than rewritten without what could not be read.
        if (c.error != kGrooveOk) return c.error;
        // A refusal is not an error: the file stays as it was and the result is kGrooveOk.
        if (!VersionAllowed(c, options)) return kGrooveOk;
    } else if (access(native.c_str(), F_OK) == 0) {
        return kGrooveNotFound;  // something that is not a plain file
    }
    std::string out;
    // Everything is encoded before the file is touched, so one pattern that does not fit the
    // chosen form leaves the file intact. Patterns already there are re-encoded in that form too.
    try {
        if (currentForm) AppendGrooveHeader(&out);
        bool written = false;
        for (GroovePtr& g : c.grooves) {
            // The new pattern takes the place of the first one with its name; without a match it
            // goes to the end.
            GROOVE_PATTERN* which = !written && g->name == pattern->name ? pattern : g.get();
            written = written || which == pattern;
            if (!Encode(which, currentForm, &out)) return kGrooveWriteError;
        }
        if (!written && !Encode(pattern, currentForm, &out)) return kGrooveWriteError;
    } catch (const std::bad_alloc&) {
        return kGrooveNoMemory;
    }
    return WriteReplacing(native, out, options);
}

GrooveError DeleteGrooveFromFile(LPCWSTR path, LPCWSTR name, BOOL* removed, const GrooveFileOptions& options) {
    *removed = FALSE;
    const std::string native = TalvoNativePath(path);
    std::string bytes;
    const GrooveError read = ReadBytes(native, &bytes);
    if (read != kGrooveOk) return read;
    GrooveFileContents c = ParseGrooveFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), 0);
    if (c.error != kGrooveOk) return c.error;
    if (!VersionAllowed(c, options)) return kGrooveOk;
    std::string out;
    size_t kept = 0, dropped = 0;
    try {
        if (c.currentForm) AppendGrooveHeader(&out);
        for (GroovePtr& g : c.grooves) {
            // Patterns without a name go along with the match and count as dropped.
            if (g->name.IsEmpty() || g->name == name) {
                ++dropped;
                continue;
            }
            ++kept;
            if (!Encode(g.get(), c.currentForm, &out)) return kGrooveWriteError;
        }
    } catch (const std::bad_alloc&) {
        return kGrooveNoMemory;
    }
    // With nothing dropped the file is not rewritten and *removed stays FALSE, as it does after a
    // refused version.
    if (dropped == 0) return kGrooveOk;
    if (kept == 0) {
        if (unlink(native.c_str()) != 0) return kGrooveWriteError;
        *removed = TRUE;
        return kGrooveOk;
    }
    const GrooveError e = WriteReplacing(native, out, options);
    *removed = e == kGrooveOk ? TRUE : FALSE;
    return e;
}

CString BuildGroovePath(const CString& folder, const CString& fileName) {
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/') path += u"\\";
    CString name = fileName;
    int cut = -1;
    for (int i = 0; i < name.GetLength(); ++i) {
        // A separator resets the mark, so a dot in a folder part is not taken for an extension.
        // The last dot counts: swing.v2.txt becomes swing.v2.grv.
        if (name[i] == u'\\' || name[i] == u'/') cut = -1;
        else if (name[i] == u'.') cut = i;
    }
    if (cut >= 0) name = name.Left(cut);
    return path + name + u".grv";
}

std::vector<CString> FindGrooveFiles(const CString& folder) {
    namespace fs = std::filesystem;
    std::vector<CString> found;
    const fs::path root(TalvoNativePath(folder.GetString()));
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // The error_code form ends the walk on a failure instead of throwing; what was found so far is
    // still returned.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        // Links are passed over, to files as well as to folders, so the walk stays within the real
        // tree below the folder.
        if (e.is_symlink(sec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!e.is_regular_file(sec)) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
        if (ext != ".grv") continue;
        std::string rel = e.path().lexically_relative(root).string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        found.emplace_back(Utf8ToUtf16(rel).c_str());
    }
    std::sort(found.begin(), found.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    return found;
}

UINT GetGrooveErrorTextId(GrooveError error) {
    switch (error) {
    case kGrooveReadError: return kReadText;
    case kGrooveWriteError: return kWriteText;
    case kGrooveNoMemory: return kMemoryText;
    case kGrooveBadRecord: return kBadGrooveText;
    case kGrooveNotFound: return kOpenFailedText;
    default: return 0;
    }
}
