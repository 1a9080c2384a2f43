/*
 * Holds a time in one 64-bit value, either as seconds or as musical ticks with 16 fraction bits,
 * and converts between the two forms through an ITimeConvert. SecondsOf and FixedOf do the
 * converting for the readers, the Make methods, the arithmetic and Compare. Arithmetic keeps the
 * form of the left operand and converts the right one. A time that needs converting but finds no
 * converter reads as 0. Each object owns one reference to the converter it holds.
 */
#include "model/XTime.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "model/TimeInterfaces.h"

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// Halves away from zero, then truncation; false when the result does not fit 64 bits.
bool RoundHalfAway(double x, LONGLONG* out) {
    // 2.5 becomes 3.0 and -2.5 becomes -3.0 before the cast cuts the fraction.
    double r = x < 0 ? x - 0.5 : x + 0.5;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does.
    if (!(r >= -kTwoTo63 && r < kTwoTo63)) return false;
    *out = static_cast<LONGLONG>(r);
    return true;
}

LONG ClampToLong(LONGLONG v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(v);
}

}  // namespace

// Counts units of 100 ns, so 1.5 seconds give 15000000. NaN and values out of range give
// LLONG_MIN, which Compare then sorts before the others.
LONGLONG SecondsToRefTime(double seconds) {
    LONGLONG out;
    if (!RoundHalfAway(seconds * 10000000.0, &out)) return LLONG_MIN;
    return out;
}

CXTime::CXTime() : m_converter(nullptr), m_value(xtime::kMusicalZero) {}

CXTime::CXTime(ITimeConvert* converter, LONGLONG fixedTicks)
    : m_converter(converter), m_value(xtime::FromFixed(fixedTicks)) {
    if (m_converter) m_converter->AddRef();
}

CXTime::CXTime(ITimeConvert* converter, DWORD lo, DWORD hi)
    : m_converter(converter), m_value(static_cast<ULONGLONG>(hi) << 32 | lo) {
    if (m_converter) m_converter->AddRef();
}

CXTime::CXTime(const CXTime& other) : m_converter(other.m_converter), m_value(other.m_value) {
    if (m_converter) m_converter->AddRef();
}

// Takes over the reference without a new AddRef; the source keeps its value but must lose the
// pointer, or its destructor would release the same reference again.
CXTime::CXTime(CXTime&& other) noexcept : m_converter(other.m_converter), m_value(other.m_value) {
    other.m_converter = nullptr;
}

CXTime::~CXTime() {
    if (m_converter) m_converter->Release();
}

CXTime& CXTime::operator=(const CXTime& other) {
    if (this == &other) return *this;
    m_value = other.m_value;
    // An object that has a converter keeps it and takes only the value; the copy constructor, by
    // contrast, takes the converter of its source.
    if (!m_converter && other.m_converter) {
        m_converter = other.m_converter;
        m_converter->AddRef();
    }
    return *this;
}

// Replaces the converter as well, even with null, while SetSeconds keeps the present one.
CXTime& CXTime::InitSeconds(ITimeConvert* converter, double seconds) {
    SetConverter(converter);
    m_value = xtime::FromSeconds(seconds);
    return *this;
}

CXTime& CXTime::FromTicks(LONG ticks) {
    // Widened before the multiplication so that a large tick count does not overflow 32 bits.
    m_value = xtime::FromFixed(static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick);
    return *this;
}

CXTime& CXTime::SetFixedTicks(LONGLONG fixedTicks) {
    m_value = xtime::FromFixed(fixedTicks);
    return *this;
}

CXTime& CXTime::SetSeconds(double seconds) {
    m_value = xtime::FromSeconds(seconds);
    return *this;
}

void CXTime::SetConverter(ITimeConvert* converter) {
    if (converter == m_converter) return;
    // AddRef first: the new converter may only be alive through the old one.
    if (converter) converter->AddRef();
    if (m_converter) m_converter->Release();
    m_converter = converter;
}

// The caller receives a reference of its own and must release it; ConverterFor only lends the
// pointer.
ITimeConvert* CXTime::GetConverter() const {
    if (m_converter) m_converter->AddRef();
    return m_converter;
}

ITimeConvert* CXTime::ConverterFor(const CXTime& other) const {
    return m_converter ? m_converter : other.m_converter;
}

// With a base, the value is a length that starts at that position, since its seconds depend on the
// tempo there. The base is itself read without a base, so the mutual calls with FixedOf end after
// one step.
double CXTime::SecondsOf(ULONGLONG value, ITimeConvert* conv, const CXTime* base) {
    if (xtime::IsSeconds(value)) return xtime::Seconds(value);
    if (!conv) return 0.0;
    LONGLONG baseFixed = 0;
    if (base) baseFixed = FixedOf(base->m_value, base->m_converter ? base->m_converter : conv, nullptr);
    return conv->ToSeconds(xtime::Fixed(value), baseFixed);
}

LONGLONG CXTime::FixedOf(ULONGLONG value, ITimeConvert* conv, const CXTime* base) {
    if (xtime::IsMusical(value)) return xtime::Fixed(value);
    if (!conv) return 0;
    double baseSeconds = 0.0;
    if (base) baseSeconds = SecondsOf(base->m_value, base->m_converter ? base->m_converter : conv, nullptr);
    return conv->ToUTicks(xtime::Seconds(value), baseSeconds);
}

double CXTime::GetSeconds(const CXTime* base) const { return SecondsOf(m_value, m_converter, base); }

LONGLONG CXTime::GetFixedTicks(const CXTime* base) const { return FixedOf(m_value, m_converter, base); }

LONG CXTime::GetRoundedTicks(const CXTime* base) const {
    LONGLONG fixed = GetFixedTicks(base);
    // Adding the highest fraction bit rounds halves upward: 98304 (1.5 ticks) gives 1 + 1 = 2, and
    // -98304 gives -2 + 1 = -1. This differs from RoundHalfAway.
    return ClampToLong((fixed >> 16) + ((fixed >> 15) & 1));
}

void CXTime::GetRoundedTicks(LONG* out, const CXTime* base) const {
    if (out) *out = GetRoundedTicks(base);
}

LONGLONG CXTime::GetSamples64(const CXTime* base, LONG rate) const {
    DWORD r = static_cast<DWORD>(rate);
    // Rate 0 asks for the converter's rate; if there is no converter the rate stays 0 and so does
    // the result.
    if (r == 0 && m_converter) r = static_cast<DWORD>(m_converter->GetSampleRate());
    double seconds = GetSeconds(base);
    double x = seconds * static_cast<double>(r);
    // NaN would pass both range tests below and reach the cast, so it is settled first.
    if (std::isnan(x)) return 0;
    x += seconds < 0 ? -0.5 : 0.5;
    if (x <= -kTwoTo63) return INT64_MIN;
    if (x >= kTwoTo63) return INT64_MAX;
    return static_cast<LONGLONG>(x);
}

LONGLONG CXTime::GetSamples(const CXTime* base, LONG rate) const {
    // The result is limited to the 32-bit range although its type is wider.
    return std::clamp<LONGLONG>(GetSamples64(base, rate), INT32_MIN, INT32_MAX);
}

CXTime& CXTime::SetSamples(LONGLONG samples, LONG rate) {
    DWORD r = static_cast<DWORD>(rate);
    if (r == 0 && m_converter) r = static_cast<DWORD>(m_converter->GetSampleRate());
    // 24000 samples at a rate of 48000 become 0.5 seconds. With no rate to be had the old value
    // stays.
    if (r != 0) m_value = xtime::FromSeconds(static_cast<double>(samples) / static_cast<double>(r));
    return *this;
}

BOOL CXTime::IsNegative() const {
    // Bit 47 is the sign of the 48-bit tick count.
    if (IsMusical()) return (m_value >> 47) & 1 ? TRUE : FALSE;
    double s = xtime::Seconds(m_value);
    // NaN counts as negative, so it is neither zero nor positive.
    return (s < 0.0 || std::isnan(s)) ? TRUE : FALSE;
}

BOOL CXTime::IsZero() const {
    if (IsMusical()) return (m_value & xtime::kLow48) == 0 ? TRUE : FALSE;
    return xtime::Seconds(m_value) == 0.0 ? TRUE : FALSE;
}

BOOL CXTime::IsPositive() const {
    if (IsMusical()) return ((m_value & xtime::kLow48) != 0 && (m_value >> 47 & 1) == 0) ? TRUE : FALSE;
    return xtime::Seconds(m_value) > 0.0 ? TRUE : FALSE;
}

// TRUE means that the form changed; FALSE covers both a value already in seconds and one that
// can't be converted.
BOOL CXTime::MakeSeconds(const CXTime* base) {
    if (IsSeconds()) return FALSE;
    // Zero changes form without a converter.
    if (IsZero()) {
        m_value = xtime::FromSeconds(0.0);
        return TRUE;
    }
    // Refused here, because GetSeconds would answer 0 and the position would be lost.
    if (!m_converter) return FALSE;
    m_value = xtime::FromSeconds(GetSeconds(base));
    return TRUE;
}

BOOL CXTime::MakeMusical(const CXTime* base) {
    if (IsMusical()) return FALSE;
    if (IsZero()) {
        m_value = xtime::kMusicalZero;
        return TRUE;
    }
    if (!m_converter) return FALSE;
    m_value = xtime::FromFixed(GetFixedTicks(base));
    return TRUE;
}

BOOL CXTime::ConvertLike(const CXTime& other, const CXTime* base) {
    return other.IsSeconds() ? MakeSeconds(base) : MakeMusical(base);
}

CXTime& CXTime::Scale(double factor) {
    if (IsMusical()) {
        LONGLONG scaled;
        // A product that does not fit 64 bits, or is NaN, leaves the time unchanged.
        if (RoundHalfAway(static_cast<double>(xtime::Fixed(m_value)) * factor, &scaled))
            m_value = xtime::FromFixed(scaled);
    } else {
        m_value = xtime::FromSeconds(xtime::Seconds(m_value) * factor);
    }
    return *this;
}

namespace {
// Stored fixed times keep 48 bits: sums are taken modulo 2^64, which leaves those bits as an exact
// sum would, also when a converter saturated an operand at the end of the range.
LONGLONG XTimeWrapAdd(LONGLONG a, LONGLONG b) { return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) + static_cast<ULONGLONG>(b)); }
LONGLONG XTimeWrapSub(LONGLONG a, LONGLONG b) { return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) - static_cast<ULONGLONG>(b)); }
}  // namespace

CXTime& CXTime::operator+=(const CXTime& other) {
    ITimeConvert* conv = ConverterFor(other);
    // A negative length of the same form needs no tempo map and takes the ordinary path below.
    if (other.IsNegative() && IsMusical() != other.IsMusical()) {
        // A negative duration of the other form: add where both are absolute, then convert back.
        if (IsMusical()) {
            double sum = SecondsOf(m_value, conv, nullptr) + SecondsOf(other.m_value, conv, nullptr);
            // A zero sum is stored directly without asking the converter; the result is also zero
            // when there is none.
            m_value = (sum == 0.0 || !conv) ? xtime::kMusicalZero : xtime::FromFixed(conv->ToUTicks(sum, 0.0));
        } else {
            ULONGLONG sum = xtime::FromFixed(XTimeWrapAdd(FixedOf(m_value, conv, nullptr), FixedOf(other.m_value, conv, nullptr)));
            double seconds = ((sum & xtime::kLow48) == 0 || !conv) ? 0.0 : conv->ToSeconds(xtime::Fixed(sum), 0);
            m_value = xtime::FromSeconds(seconds);
        }
        return *this;
    }
    // The other is a length measured from this position of the tempo map.
    if (IsMusical())
        m_value = xtime::FromFixed(XTimeWrapAdd(FixedOf(other.m_value, conv, this), xtime::Fixed(m_value)));
    else
        m_value = xtime::FromSeconds(SecondsOf(other.m_value, conv, this) + xtime::Seconds(m_value));
    return *this;
}

// Unlike operator+=, this reads the other as an absolute position, not as a length from here. A
// musical position minus a position in seconds is thus the number of ticks between them.
CXTime& CXTime::operator-=(const CXTime& other) {
    ITimeConvert* conv = ConverterFor(other);
    if (IsMusical())
        m_value = xtime::FromFixed(XTimeWrapSub(xtime::Fixed(m_value), FixedOf(other.m_value, conv, nullptr)));
    else
        m_value = xtime::FromSeconds(xtime::Seconds(m_value) - SecondsOf(other.m_value, conv, nullptr));
    return *this;
}

CXTime CXTime::operator+(const CXTime& other) const {
    CXTime result(*this);
    result += other;
    return result;
}

CXTime CXTime::operator-(const CXTime& other) const {
    CXTime result(*this);
    result -= other;
    return result;
}

// The left operand sets the unit. Musical times compare exact fixed ticks; seconds are first
// rounded to 100 ns, so 1.0 and 1.00000001 are equal. Swapping operands of different forms changes
// the unit of the test.
int CXTime::Compare(const CXTime& other) const {
    ITimeConvert* conv = ConverterFor(other);
    LONGLONG a, b;
    if (IsMusical()) {
        a = xtime::Fixed(m_value);
        b = FixedOf(other.m_value, conv, nullptr);
    } else {
        a = SecondsToRefTime(xtime::Seconds(m_value));
        b = SecondsToRefTime(SecondsOf(other.m_value, conv, nullptr));
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

BOOL CXTime::IsBeforeRounded(const CXTime& other) const { return Compare(other) < 0 ? TRUE : FALSE; }

BOOL CXTime::IsAfter(const CXTime& other) const { return Compare(other) > 0 ? TRUE : FALSE; }

BOOL CXTime::IsEqual(const CXTime& other) const { return Compare(other) == 0 ? TRUE : FALSE; }
