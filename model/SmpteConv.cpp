/*
 * Holds one time both as seconds and as hours, minutes, seconds, frames and 1/400 sub-frames, and
 * keeps the two in step. A setter that changes the seconds calls ToFields to break them down
 * again. A setter that changes a field calls FromFields, which works out the seconds and then runs
 * ToFields, so the fields come back in normal form. Format and Parse carry the value through text
 * in the current text mode, and a round trip loses what that mode does not show.
 */
#include "model/SmpteConv.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/mfc/String.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kRateEpsilon = 1.1920928955078125e-07;
// Products of seconds and rates carry rounding errors far above kEpsilon once the time is past a
// second or so; a count that misses a whole 1/400 frame (or millisecond) by less than this is
// taken to be on it, so that a value made from fields gives back the same fields.
constexpr double kSubframeSnap = 1e-4;
constexpr double kMillisecondSnap = 1e-6;
constexpr double kTwoTo63 = 9223372036854775808.0;

// The remainder in C++ takes the sign of v, so a negative one is moved up by range: -1 in 24 hours
// gives 23, and 25 gives 1.
int WrapInto(int v, int range) {
    if (range <= 0) return 0;
    int r = v % range;
    return r < 0 ? r + range : r;
}

// Casting a double that does not fit a LONGLONG is undefined behaviour, so NaN becomes 0 and
// values out of range, infinities included, are held at the nearest limit.
LONGLONG TruncToLongLong(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwoTo63) return LLONG_MAX;
    if (x < -kTwoTo63) return LLONG_MIN;
    return static_cast<LONGLONG>(x);
}

// Frame labels skipped by drop-frame counting before the label h:m:s;f.
LONGLONG DropFramesBefore(int h, int m, int s, int f) {
    // An hour drops 108 labels and each full ten minutes 18, two for every minute but the first.
    // 00:01:00;02 gives 2, so label number 1802 is frame 1800.
    int tens = m / 10;
    int units = m % 10;
    LONGLONG dropped = (6LL * h + tens) * 18;
    if (units >= 1) {
        dropped += 2 * units;
        // At second 0 with frame 0 or 1, this minute's own two labels are not yet passed, so they
        // are not counted.
        if (s == 0 && f < 2) dropped -= 2;
    }
    return dropped;
}

// Labels to add to a running frame count: 00 and 01 are skipped at the start of every minute that
// is not a multiple of ten.
LONGLONG DropFramesToAdd(LONGLONG frames) {
    const LONGLONG D = 107892;  // frames per hour
    const LONGLONG T = 17982;   // frames per ten minutes
    LONGLONG add = (frames / D) * 108 + ((frames % D) / T) * 18;
    LONGLONG r = (frames % D) % T;
    // The first minute of ten has 1800 frames and the other nine 1798. Frame 1800 gets 2 and
    // becomes label 1802, 00:01:00;02; frame 3598 gets 4 and becomes 00:02:00;02.
    if (r >= 1800) add += 2 + 2 * ((r - 1800) / 1798);
    return add;
}

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The scanf reading " %d%*[^0-9]%d...": leading blanks, then numbers separated by runs of
// non-digits. Stops at the first number that is not there.
class CNumberScanner {
public:
    explicit CNumberScanner(LPCWSTR text) : m_p(text ? text : u"") {
        while (IsSpace(*m_p)) ++m_p;
    }

    // The first number needs nothing before it. Later ones need at least one non-digit, and the
    // skip takes a minus sign too, so only the first number can be negative.
    bool Separator() {
        if (m_first) {
            m_first = false;
            return true;
        }
        LPCWSTR start = m_p;
        while (*m_p && !IsDigit(*m_p)) ++m_p;
        return m_p != start;
    }

    bool Int(int* out) {
        if (!Separator()) return false;
        LPCWSTR p = m_p;
        bool negative = false;
        if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
        if (!IsDigit(*p)) return false;
        LONGLONG v = 0;
        // Adding stops once v is past INT_MAX, which keeps it far inside 64 bits, but the
        // remaining digits are still passed over.
        for (; IsDigit(*p); ++p)
            if (v <= INT_MAX) v = v * 10 + (*p - u'0');
        v = negative ? -v : v;
        *out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
        m_p = p;
        return true;
    }

    // Decimal only: digits, an optional fraction and an optional exponent.
    bool Double(double* out) {
        if (!Separator()) return false;
        char buf[64];
        size_t n = 0;
        LPCWSTR p = m_p;
        auto take = [&](WCHAR c) {
            if (n + 1 < sizeof buf) buf[n++] = static_cast<char>(c);
        };
        if (*p == u'+' || *p == u'-') take(*p++);
        size_t digits = 0;
        for (; IsDigit(*p); ++p, ++digits) take(*p);
        if (*p == u'.') {
            take(*p++);
            for (; IsDigit(*p); ++p, ++digits) take(*p);
        }
        if (digits == 0) return false;
        if (*p == u'e' || *p == u'E') {
            LPCWSTR q = p + 1;
            if (*q == u'+' || *q == u'-') ++q;
            if (IsDigit(*q)) {
                for (; p < q; ++p) take(*p);
                for (; IsDigit(*p); ++p) take(*p);
            }
        }
        double v = 0.0;
        // std::from_chars accepts a leading minus but no plus. It takes the end of the text as a
        // pointer, so buf needs no terminator.
        const char* first = buf[0] == '+' ? buf + 1 : buf;
        auto res = std::from_chars(first, buf + n, v);
        if (res.ec != std::errc()) return false;
        *out = v;
        m_p = p;
        return true;
    }

private:
    LPCWSTR m_p;
    bool m_first = true;
};

}  // namespace

LONG FramesPerDay(DWORD format) {
    switch (format) {
    case SMPTE_24: return 2073600;
    case SMPTE_25: return 2160000;
    case SMPTE_30DROP: return 2589408;
    default: return 2592000;
    }
}

double CSmpteConv::DefaultFps(DWORD format) {
    switch (format) {
    case SMPTE_24: return 24.0;
    case SMPTE_25: return 25.0;
    case SMPTE_30DROP: return 29.97;
    default: return 30.0;
    }
}

CSmpteConv::CSmpteConv() : CSmpteConv(0.0) {}

CSmpteConv::CSmpteConv(double seconds)
    : m_dSeconds(seconds), m_nFormat(SMPTE_30), m_dFps(30.0), m_nHours(0), m_nMinutes(0), m_nSecs(0),
      m_nFrames(0), m_nSubframes(0), m_nTextMode(SMPTE_TEXT_FRAMES) {
    ToFields();
}

CSmpteConv::~CSmpteConv() = default;

// The labels counted per second, not the real rate: drop-frame runs at 29.97 by default but
// numbers its frames 0 to 29.
int CSmpteConv::GetFpsInt() const {
    switch (m_nFormat) {
    case SMPTE_24: return 24;
    case SMPTE_25: return 25;
    case SMPTE_30DROP:
    case SMPTE_30: return 30;
    default: return static_cast<int>(m_dFps + 0.5);
    }
}

void CSmpteConv::SetFormat(DWORD format, double fps) {
    if (format >= SMPTE_24 && format <= SMPTE_30) {
        m_nFormat = format;
        m_dFps = fps;
    } else {
        m_nFormat = SMPTE_30;
        m_dFps = 0.0;
    }
    // A rate that is not a positive number would divide by zero or run time backwards.
    if (!(m_dFps > 0.0) || !std::isfinite(m_dFps)) m_dFps = DefaultFps(m_nFormat);
    ToFields();
}

// The magnitude is rounded down, so times just below zero count as 0. At 30 frames per second 1
// second gives 12000, and a product of 11999.99995 is also taken as 12000. Returns false for NaN,
// infinity or a magnitude of 2^62 and up, and then leaves count alone.
bool CSmpteConv::SubframeCountOf(double seconds, LONGLONG* count) const {
    double x = (seconds + kEpsilon) * m_dFps * 400.0;
    if (!std::isfinite(x) || std::fabs(x) >= kTwoTo63 / 2) return false;
    double whole = std::floor(std::fabs(x) + kSubframeSnap);
    *count = static_cast<LONGLONG>(x < 0 ? -whole : whole);
    return true;
}

LONGLONG CSmpteConv::GetSubframeCount() const {
    LONGLONG n = 0;
    return SubframeCountOf(m_dSeconds, &n) ? n : 0;
}

int CSmpteConv::ToFields() {
    int wrapped = 0;
    const LONGLONG dayFrames = FramesPerDay(m_nFormat);
    const LONGLONG day = dayFrames * 400;
    LONGLONG n = 0;
    if (!SubframeCountOf(m_dSeconds, &n)) {
        m_dSeconds = 0.0;
        n = 0;
        wrapped = 1;
    } else if (n >= day || n < 0) {
        // One day either way, as a time-code clock wraps at midnight; further out gives 0.
        double daySeconds = static_cast<double>(dayFrames) / m_dFps;
        // At 30 frames per second -1 becomes 86399, which is 23:59:59:00. The day is measured at
        // the rate in use: SMPTE_30 at 29.97 has 2592000 / 29.97, about 86486.5 seconds.
        m_dSeconds += n < 0 ? daySeconds : -daySeconds;
        wrapped = 1;
        // One shift may not be enough: 200000 seconds less 86400 is still past the day and so
        // becomes 0.
        if (!SubframeCountOf(m_dSeconds, &n) || n >= day || n < 0) {
            m_dSeconds = 0.0;
            n = 0;
        }
    }
    m_nSubframes = static_cast<WORD>(n % 400);
    LONGLONG frames = n / 400;
    // The skipped labels go in before the split, since the fields hold labels and not running
    // frames.
    if (m_nFormat == SMPTE_30DROP) frames += DropFramesToAdd(frames);
    const LONGLONG fpsInt = GetFpsInt() > 0 ? GetFpsInt() : 1;
    m_nFrames = static_cast<BYTE>(frames % fpsInt);
    LONGLONG total = frames / fpsInt;
    m_nSecs = static_cast<BYTE>(total % 60);
    m_nMinutes = static_cast<BYTE>(total / 60 % 60);
    m_nHours = static_cast<BYTE>(total / 3600);
    return wrapped;
}

// Fields beyond their range are carried: 75 in the seconds gives 2250 frames at 30 and comes back
// as one minute and 15 seconds, with 1 returned. In drop-frame the label 00:01:00;00 does not
// exist and comes back as 00:01:00;02, also with 1.
int CSmpteConv::FromFields() {
    double s = m_nHours * 3600.0 + m_nMinutes * 60.0 + m_nSecs;
    double frames = m_nFrames + m_nSubframes * 0.0025 + GetFpsInt() * s;
    if (m_nFormat == SMPTE_30DROP)
        frames -= static_cast<double>(DropFramesBefore(m_nHours, m_nMinutes, m_nSecs, m_nFrames));
    const BYTE before[6] = {m_nHours, m_nMinutes, m_nSecs, m_nFrames, static_cast<BYTE>(m_nSubframes),
                            static_cast<BYTE>(m_nSubframes >> 8)};
    m_dSeconds = frames / m_dFps + kEpsilon;
    ToFields();
    const BYTE after[6] = {m_nHours, m_nMinutes, m_nSecs, m_nFrames, static_cast<BYTE>(m_nSubframes),
                           static_cast<BYTE>(m_nSubframes >> 8)};
    return std::memcmp(before, after, sizeof before) != 0 ? 1 : 0;
}

void CSmpteConv::SetSeconds(double seconds) {
    m_dSeconds = seconds;
    ToFields();
}

void CSmpteConv::AddSeconds(double seconds) {
    m_dSeconds += seconds;
    ToFields();
}

void CSmpteConv::SetHours(int v) {
    m_nHours = static_cast<BYTE>(WrapInto(v, 24));
    FromFields();
}

void CSmpteConv::SetMinutes(int v) {
    m_nMinutes = static_cast<BYTE>(WrapInto(v, 60));
    FromFields();
}

void CSmpteConv::SetSecs(int v) {
    m_nSecs = static_cast<BYTE>(WrapInto(v, 60));
    FromFields();
}

void CSmpteConv::SetFrames(int v) {
    m_nFrames = static_cast<BYTE>(WrapInto(v, GetFpsInt()));
    FromFields();
}

void CSmpteConv::SetSubframes400(int v) {
    m_nSubframes = static_cast<WORD>(WrapInto(v, 400));
    FromFields();
}

// 80 sub-frames make a frame here, each worth 5 of the stored 400: 79 is kept as 395 and 80 wraps
// to 0.
void CSmpteConv::SetSubframes80(int v) {
    m_nSubframes = static_cast<WORD>(WrapInto(v, 80) * 5);
    FromFields();
}

void CSmpteConv::SetSubframes100(int v) {
    m_nSubframes = static_cast<WORD>(WrapInto(v, 100) * 4);
    FromFields();
}

void CSmpteConv::SetMilliseconds(int ms) {
    m_dSeconds = std::floor(m_dSeconds) + ms * 0.001;
    ToFields();
}

LONGLONG CSmpteConv::WholeMilliseconds() const {
    double ms = std::floor(m_dSeconds * 1000.0 + kMillisecondSnap);
    if (!std::isfinite(ms) || std::fabs(ms) >= kTwoTo63) return 0;
    return static_cast<LONGLONG>(ms);
}

int CSmpteConv::GetMilliseconds() const {
    LONGLONG ms = WholeMilliseconds() % 1000;
    // ToFields leaves a time less than one sub-frame below zero negative, so the remainder can be
    // -1, which becomes 999.
    return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

void CSmpteConv::SetFrameCount(DWORD frames) {
    m_dSeconds = frames / m_dFps + kEpsilon;
    ToFields();
}

void CSmpteConv::SetSamples(float rate, LONGLONG samples) {
    if (!(rate > 0.0f)) return;
    m_dSeconds = static_cast<double>(samples) / rate + kEpsilon;
    ToFields();
}

LONGLONG CSmpteConv::GetSamples(float rate) const {
    return TruncToLongLong((static_cast<double>(rate) + kRateEpsilon) * m_dSeconds);
}

CString CSmpteConv::Format() const {
    const bool drop = m_nFormat == SMPTE_30DROP;
    CString text;
    switch (m_nTextMode) {
    case SMPTE_TEXT_SUBFRAMES80:
    case SMPTE_TEXT_SUBFRAMES100:
        // The division rounds down: 399 stored sub-frames show as 79 of 80 and are read back as
        // 395.
        text.Format(drop ? u"%02d;%02d;%02d;%02d;%02d" : u"%02d:%02d:%02d:%02d:%02d", m_nHours, m_nMinutes, m_nSecs,
                    m_nFrames, m_nSubframes / (m_nTextMode == SMPTE_TEXT_SUBFRAMES80 ? 5 : 4));
        break;
    case SMPTE_TEXT_REALTIME: {
        // Real time, as it is read back: frame labels drift from it at 29.97 without drop-frame.
        LONGLONG ms = WholeMilliseconds();
        // 3723004 ms gives 01:02:03.004. The casts matter, because the format reads ints from the
        // argument list. Hours can pass 23 when SMPTE_30 runs at 29.97, whose day is longer than
        // 24 hours.
        text.Format(drop ? u"%02d;%02d;%02d.%03d" : u"%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                    static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
        break;
    }
    default:
        text.Format(drop ? u"%02d;%02d;%02d;%02d" : u"%02d:%02d:%02d:%02d", m_nHours, m_nMinutes, m_nSecs, m_nFrames);
        break;
    }
    return text;
}

int CSmpteConv::Parse(LPCWSTR text) {
    CNumberScanner scan(text);
    int v[5] = {-1, -1, -1, -1, -1};
    if (m_nTextMode <= SMPTE_TEXT_SUBFRAMES100) {
        const int needed = m_nTextMode == SMPTE_TEXT_FRAMES ? 4 : 5;
        int got = 0;
        while (got < needed && scan.Int(&v[got])) ++got;
        LONGLONG sub = 0;
        if (m_nTextMode == SMPTE_TEXT_SUBFRAMES80) sub = static_cast<LONGLONG>(v[4]) * 5;
        if (m_nTextMode == SMPTE_TEXT_SUBFRAMES100) sub = static_cast<LONGLONG>(v[4]) * 4;
        m_nHours = static_cast<BYTE>(v[0]);
        m_nMinutes = static_cast<BYTE>(v[1]);
        m_nSecs = static_cast<BYTE>(v[2]);
        m_nFrames = static_cast<BYTE>(v[3]);
        m_nSubframes = static_cast<WORD>(sub);
        int normalised = FromFields();
        return (normalised || got < needed) ? 1 : 0;
    }
    // Holds the whole seconds as well as their fraction: 01:02:03.004 gives 3600 + 120 + 3.004 =
    // 3723.004.
    double fraction = -1.0;
    int got = 0;
    if (scan.Int(&v[0])) {
        ++got;
        if (scan.Int(&v[1])) {
            ++got;
            if (scan.Double(&fraction)) ++got;
        }
    }
    m_dSeconds = v[0] * 3600.0 + v[1] * 60.0 + fraction;
    int wrapped = ToFields();
    return (wrapped || got < 3) ? 1 : 0;
}

void CSmpteConv::SnapToTextAndAddSamples(float rate, LONGLONG samples) {
    Parse(Format());
    if (rate > 0.0f) AddSeconds(static_cast<double>(samples) / rate + kEpsilon);
}

LONGLONG CSmpteConv::TextRoundTripError(float rate) const {
    // Works on a copy, so this object keeps its time. At 30 frames per second in SMPTE_TEXT_FRAMES
    // mode 0.05 seconds is frame 1.5 and returns as frame 1; at 48000 that is 2400 - 1600 = 800
    // samples.
    CSmpteConv copy(*this);
    copy.Parse(copy.Format());
    return GetSamples(rate) - copy.GetSamples(rate);
}
