// The one time value of the system: eight bytes that hold either seconds or musical time, and the
// project time converter that turns one form into the other.
#pragma once

#include <bit>

#include "platform/win/Types.h"

struct ITimeConvert;

// The eight-byte value on its own, as events carry it without a converter. Musical when the word
// of bytes 6-7 is 0xFFFF: bytes 0-5 are signed fixed-point ticks (ticks x 65536, 960 per quarter).
// Otherwise the bytes are an IEEE double of seconds. No finite double has the musical pattern.
namespace xtime {

inline constexpr ULONGLONG kMusicalMark = 0xFFFF000000000000ull;
inline constexpr ULONGLONG kLow48 = 0x0000FFFFFFFFFFFFull;
inline constexpr LONGLONG kFixedPerTick = 65536;

constexpr bool IsMusical(ULONGLONG v) { return (v >> 48) == 0xFFFF; }
constexpr bool IsSeconds(ULONGLONG v) { return (v >> 48) != 0xFFFF; }
// Low 48 bits kept (a value outside the 48-bit range wraps), marker forced.
constexpr ULONGLONG FromFixed(LONGLONG fixed) { return (static_cast<ULONGLONG>(fixed) & kLow48) | kMusicalMark; }
// Sign-extended from bit 47.
constexpr LONGLONG Fixed(ULONGLONG v) { return static_cast<LONGLONG>(v << 16) >> 16; }
inline ULONGLONG FromSeconds(double seconds) {
    ULONGLONG v = std::bit_cast<ULONGLONG>(seconds);
    // Only a NaN can carry the musical pattern; keep it a (NaN) seconds value.
    return IsMusical(v) ? 0x7FF8000000000000ull : v;
}
inline double Seconds(ULONGLONG v) { return std::bit_cast<double>(v); }
inline constexpr ULONGLONG kMusicalZero = kMusicalMark;

// Little-endian byte form, as stored in records and files.
inline ULONGLONG Load(const BYTE* p) {
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void Store(ULONGLONG v, BYTE* p) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace xtime

// Seconds to 100-ns units, halves away from zero; a result outside the 64-bit range (or a NaN)
// gives 0x8000000000000000.
LONGLONG SecondsToRefTime(double seconds);

class CXTime {
public:
    CXTime();  // no converter, musical zero
    CXTime(ITimeConvert* converter, LONGLONG fixedTicks);  // musical
    CXTime(ITimeConvert* converter, DWORD lo, DWORD hi);   // the time bytes as given
    CXTime(const CXTime& other);
    CXTime(CXTime&& other) noexcept;
    ~CXTime();

    // Copies the value; takes the other's converter only when this one has none.
    CXTime& operator=(const CXTime& other);

    static CXTime FromFixedTicks(ITimeConvert* converter, LONGLONG fixedTicks) { return CXTime(converter, fixedTicks); }
    CXTime& InitSeconds(ITimeConvert* converter, double seconds);
    CXTime& FromTicks(LONG ticks);  // musical whole ticks; the converter is kept
    CXTime& SetFixedTicks(LONGLONG fixedTicks);
    CXTime& SetSeconds(double seconds);

    void SetConverter(ITimeConvert* converter);
    ITimeConvert* GetConverter() const;  // AddRef'ed, or null
    ITimeConvert* PeekConverter() const { return m_converter; }  // no reference added

    BOOL IsMusical() const { return xtime::IsMusical(m_value); }
    BOOL IsSeconds() const { return xtime::IsSeconds(m_value); }
    ULONGLONG GetRaw() const { return m_value; }
    void SetRaw(ULONGLONG value) { m_value = value; }
    DWORD GetRawLo() const { return static_cast<DWORD>(m_value); }
    DWORD GetRawHi() const { return static_cast<DWORD>(m_value >> 32); }

    // A conversion is a length measured from base (null: from time 0). Without a converter a
    // value that needs converting reads as 0.
    double GetSeconds(const CXTime* base = nullptr) const;
    LONGLONG GetFixedTicks(const CXTime* base = nullptr) const;
    LONG GetRoundedTicks(const CXTime* base = nullptr) const;  // half a tick rounds up
    void GetRoundedTicks(LONG* out, const CXTime* base) const;
    // Rate 0: the converter's. Rounded half away from zero, clamped to the 32-bit range.
    LONGLONG GetSamples(const CXTime* base = nullptr, LONG rate = 0) const;
    // The same without the 32-bit clamp (held to the 64-bit range): for positions past 2^31
    // samples, 3.1 hours at 192 kHz.
    LONGLONG GetSamples64(const CXTime* base = nullptr, LONG rate = 0) const;
    // Seconds of a sample count; nothing changes when there is no usable rate.
    CXTime& SetSamples(LONGLONG samples, LONG rate = 0);
    LONGLONG GetRefTime(const CXTime* base = nullptr) const { return SecondsToRefTime(GetSeconds(base)); }

    BOOL IsNegative() const;  // a NaN counts as negative
    BOOL IsZero() const;
    BOOL IsPositive() const;

    // In-place conversion; TRUE when converted, FALSE when already in that form (or when a
    // non-zero value cannot be converted for want of a converter).
    BOOL MakeSeconds(const CXTime* base = nullptr);
    BOOL MakeMusical(const CXTime* base = nullptr);
    BOOL ConvertLike(const CXTime& other, const CXTime* base = nullptr);
    CXTime& Scale(double factor);

    // Computed in this value's form; the other value is converted with this value's converter.
    CXTime& operator+=(const CXTime& other);
    CXTime& operator-=(const CXTime& other);
    CXTime operator+(const CXTime& other) const;
    CXTime operator-(const CXTime& other) const;

    // This value's form decides: musical compares fixed ticks, seconds compare 100-ns units.
    // There is deliberately no IsBefore: it has been read both as "earlier" and as "later".
    BOOL IsBeforeRounded(const CXTime& other) const;  // this is earlier
    BOOL IsAfter(const CXTime& other) const;          // this is later
    BOOL IsEqual(const CXTime& other) const;

private:
    ITimeConvert* ConverterFor(const CXTime& other) const;
    static double SecondsOf(ULONGLONG value, ITimeConvert* conv, const CXTime* base);
    static LONGLONG FixedOf(ULONGLONG value, ITimeConvert* conv, const CXTime* base);
    int Compare(const CXTime& other) const;

    ITimeConvert* m_converter;
    ULONGLONG m_value;
};
