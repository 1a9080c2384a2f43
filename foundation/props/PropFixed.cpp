#include "foundation/props/PropFixed.h"

#include <cstdlib>

#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"

namespace {

int32_t PowerOfTen(int32_t decimals) {
    int32_t scale = 1;
    for (int32_t i = 0; i < decimals; ++i) scale *= 10;
    return scale;
}

bool IsBlank(WCHAR ch) { return ch == u' ' || ch == u'\t'; }

// "[-]i.f" with the integer part read like _wtoi and at most `decimals` fraction digits, fewer
// digits being scaled up. The fraction takes the sign of the integer part, and of a leading
// "-" when the integer part is 0 ("-0.5" is minus a half). FALSE when the text holds no digit,
// or when something other than a number stands before the point.
BOOL ParseScaled(LPCWSTR text, int32_t decimals, int64_t* result) {
    if (!text) return FALSE;
    CString whole(text);
    int point = whole.Find(u'.');
    CString integerText = point >= 0 ? whole.Left(point) : whole;
    int64_t integer = 0;
    BOOL integerDigits = ReadInteger(integerText, &integer);
    if (!integerDigits) {
        CString rest = integerText;
        rest.Trim();
        if (!rest.IsEmpty() && rest != u"-" && rest != u"+") return FALSE;
    }
    int64_t fraction = 0;
    int32_t fractionDigits = 0;
    if (point >= 0) {
        LPCWSTR p = whole.GetString() + point + 1;
        while (fractionDigits < decimals && IsDecimalDigit(*p)) {
            fraction = fraction * 10 + (*p++ - u'0');
            ++fractionDigits;
        }
        // Digits beyond the kept ones count for the "a digit was typed" test only.
        if (fractionDigits == 0 && IsDecimalDigit(*p)) fractionDigits = -1;
    }
    if (!integerDigits && fractionDigits == 0) return FALSE;
    if (fractionDigits > 0) fraction *= PowerOfTen(decimals - fractionDigits);
    int64_t scale = PowerOfTen(decimals);
    // Saturate beyond every 32-bit limit, where the scaling cannot overflow.
    const int64_t kBeyond = 4000000000;
    if (integer > kBeyond) integer = kBeyond;
    if (integer < -kBeyond) integer = -kBeyond;
    int64_t scaled = integer * scale;
    LPCWSTR first = whole.GetString();
    while (IsBlank(*first)) ++first;
    bool negative = scaled < 0 || (scaled == 0 && *first == u'-');
    *result = negative ? scaled - fraction : scaled + fraction;
    return TRUE;
}

BOOL StoreWithin(int64_t v, int32_t minimum, int32_t maximum, int32_t* value) {
    if (v < minimum || v > maximum) return FALSE;
    *value = static_cast<int32_t>(v);
    return TRUE;
}

// "%d.%0*d" of quotient and remainder, with the sign shown when the quotient alone has none.
void FormatScaled(CString& text, int32_t value, int32_t decimals) {
    int32_t scale = PowerOfTen(decimals);
    int32_t quotient = value / scale;
    int32_t remainder = std::abs(value % scale);
    if (value < 0 && quotient == 0)
        text.Format(u"-%d.%0*d", quotient, decimals, remainder);
    else
        text.Format(u"%d.%0*d", quotient, decimals, remainder);
}

bool IsFixedChar(WCHAR ch) { return IsDecimalDigit(ch) || ch == u'-' || ch == u'+' || ch == u'.'; }

}  // namespace

// ---- CPropIntFix100 ------------------------------------------------------------------------

CPropIntFix100::~CPropIntFix100() = default;

CProperty* CPropIntFix100::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropIntFix100::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropIntFix100::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropIntFix100(m_minimum), new (std::nothrow) CPropIntFix100(m_maximum),
                        minimum, maximum);
}

BOOL CPropIntFix100::IsValidChar(WCHAR ch) const { return IsFixedChar(ch); }

void CPropIntFix100::Format(CString& text) const { FormatScaled(text, m_value, 2); }

BOOL CPropIntFix100::Parse(LPCWSTR text) {
    int64_t v;
    return ParseScaled(text, 2, &v) && StoreWithin(v, m_minimum, m_maximum, &m_value);
}

void CPropIntFix100::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, m_smallStep, m_largeStep); }

// ---- CPropIntFix64 -------------------------------------------------------------------------

CPropIntFix64::~CPropIntFix64() = default;

CProperty* CPropIntFix64::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropIntFix64::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropIntFix64::IsValidChar(WCHAR ch) const { return IsFixedChar(ch); }

void CPropIntFix64::Format(CString& text) const {
    text.Format(u"%d.%02d", (m_value / 64) % 4, ((m_value % 64) * 100 + 32) / 64);
}

BOOL CPropIntFix64::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    // The integer part is one digit (or nothing before the point); "12.5" is refused rather
    // than read as 1.5.
    int32_t integer;
    LPCWSTR p = text;
    if (IsDecimalDigit(*p)) {
        integer = *p++ - u'0';
        if (*p && *p != u'.') return FALSE;
    } else if (*p == u'.') {
        integer = 0;
    } else {
        return FALSE;
    }
    int32_t fraction = 0;
    if (*p == u'.') {
        ++p;
        int32_t digits = 0;
        while (digits < 2 && IsDecimalDigit(*p)) {
            fraction = fraction * 10 + (*p++ - u'0');
            ++digits;
        }
        if (digits == 1) fraction *= 10;
        if (digits == 0 && integer == 0 && !IsDecimalDigit(text[0])) return FALSE;  // "." alone
    }
    int64_t v = ((fraction * 64 + 50) / 100) | (integer << 6);
    return StoreWithin(v, m_minimum, m_maximum, &m_value);
}

void CPropIntFix64::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, 1, 10); }

// ---- CPropIntVar ---------------------------------------------------------------------------

CPropIntVar::CPropIntVar(int32_t value, int32_t minimum, int32_t maximum, int32_t decimals, int32_t smallStep,
                         int32_t largeStep)
    : CPropIntRange(value, minimum, maximum),
      m_decimals(decimals < 0 ? 0 : decimals > 9 ? 9 : decimals),
      m_smallStep(smallStep),
      m_largeStep(largeStep) {
    if (m_value < m_minimum) m_value = m_minimum;
    if (m_value > m_maximum) m_value = m_maximum;
}

CPropIntVar::~CPropIntVar() = default;

CProperty* CPropIntVar::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropIntVar::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

// Limits in the same decimals, so that a range message shows them as the field does.
BOOL CPropIntVar::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropIntVar(m_minimum, INT32_MIN, INT32_MAX, m_decimals),
                        new (std::nothrow) CPropIntVar(m_maximum, INT32_MIN, INT32_MAX, m_decimals), minimum,
                        maximum);
}

BOOL CPropIntVar::IsValidChar(WCHAR ch) const { return IsFixedChar(ch); }

void CPropIntVar::Format(CString& text) const { FormatScaled(text, m_value, m_decimals); }

BOOL CPropIntVar::Parse(LPCWSTR text) {
    int64_t v;
    return ParseScaled(text, m_decimals, &v) && StoreWithin(v, m_minimum, m_maximum, &m_value);
}

void CPropIntVar::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, m_smallStep, m_largeStep); }
