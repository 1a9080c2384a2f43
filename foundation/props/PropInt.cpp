/*
 * Implements integer properties that hold a value between two limits and exchange it as text or
 * VT_I4. Parse and SetVariant rely on the "Within" helpers, which refuse a value outside the
 * limits and leave the stored one alone. Step passes the value, its limits and two step sizes to
 * StepIntValue, and the sizes differ by kind. SetValue and SetLimits store what they are given
 * without a check, so callers must keep value and limits consistent.
 */
#include "foundation/props/PropInt.h"

#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"

// ---- CPropIntRange -------------------------------------------------------------------------

CPropIntRange::~CPropIntRange() = default;

void CPropIntRange::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropIntRange::SetVariant(const VARIANT& value) {
    return VariantIntWithin(value, m_minimum, m_maximum, &m_value);
}

// Judges single characters only; whether the whole text makes a number within the limits is
// decided by Parse.
BOOL CPropIntRange::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch) || ch == u'-' || ch == u'+'; }

void CPropIntRange::Format(CString& text) const { text.Format(u"%d", m_value); }

// Text after the digits is ignored, so "12abc" reads as 12. With a maximum of 127, "200" is
// refused and not cut to 127.
BOOL CPropIntRange::Parse(LPCWSTR text) { return ParseIntWithin(text, m_minimum, m_maximum, &m_value); }

// Either pointer may be null when only one limit is wanted.
void CPropIntRange::GetLimitValues(int32_t* minimum, int32_t* maximum) const {
    if (minimum) *minimum = m_minimum;
    if (maximum) *maximum = m_maximum;
}

// The current value is not pulled into the new limits.
void CPropIntRange::SetLimits(int32_t minimum, int32_t maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

// ---- CPropInt ------------------------------------------------------------------------------

CPropInt::~CPropInt() = default;

CProperty* CPropInt::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropInt::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropInt::GetLimits(CProperty** minimum, CProperty** maximum) const {
    // Each limit is returned as the value of a new property, whose own limits are the full 32-bit
    // range. With nothrow, a failed allocation reaches ReturnLimits as null.
    return ReturnLimits(new (std::nothrow) CPropInt(m_minimum), new (std::nothrow) CPropInt(m_maximum), minimum,
                        maximum);
}

BOOL CPropInt::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch) || (ch == u'-' && m_minimum < 0); }

void CPropInt::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, 1, 10); }

// ---- CPropPercent --------------------------------------------------------------------------

CPropPercent::~CPropPercent() = default;

CProperty* CPropPercent::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropPercent::IsValidChar(WCHAR ch) const { return ch == u'%' || CPropInt::IsValidChar(ch); }

// The doubled sign prints a single "%": 50 shows as "50%".
void CPropPercent::Format(CString& text) const { text.Format(u"%d%%", m_value); }

BOOL CPropPercent::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    CString plain(text);
    // The sign becomes a blank and is not removed, so digits on either side of it never join:
    // "50%" reads as 50, and "5%0" as 5, not 50.
    plain.Replace(u'%', u' ');
    return CPropInt::Parse(plain);
}

// ---- CPropWord -----------------------------------------------------------------------------

CPropWord::~CPropWord() = default;

CProperty* CPropWord::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropWord::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropWord::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropWord(m_minimum), new (std::nothrow) CPropWord(m_maximum), minimum,
                        maximum);
}

// The WORD widens to a signed 32-bit value, so 65535 stays positive.
void CPropWord::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropWord::SetVariant(const VARIANT& value) {
    // Read into 32 bits and checked before narrowing: 70000 is refused, where a direct cast would
    // store 4464. The limits are WORDs, so the later cast loses nothing.
    int32_t v;
    if (!VariantIntWithin(value, m_minimum, m_maximum, &v)) return FALSE;
    m_value = static_cast<WORD>(v);
    return TRUE;
}

// Signs can be typed, but "-1" is still refused by Parse because the minimum cannot be negative.
BOOL CPropWord::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch) || ch == u'-' || ch == u'+'; }

void CPropWord::Format(CString& text) const { text.Format(u"%d", static_cast<int>(m_value)); }

BOOL CPropWord::Parse(LPCWSTR text) {
    int32_t v;
    if (!ParseIntWithin(text, m_minimum, m_maximum, &v)) return FALSE;
    m_value = static_cast<WORD>(v);
    return TRUE;
}

void CPropWord::Step(WCHAR key) {
    // StepIntValue works on an int32_t, which also leaves room below 0 and above 65535 where a
    // WORD would wrap.
    int32_t v = m_value;
    StepIntValue(key, &v, m_minimum, m_maximum, 1, 10);
    m_value = static_cast<WORD>(v);
}

// ---- CPropPitchOfs -------------------------------------------------------------------------

CPropPitchOfs::~CPropPitchOfs() = default;

CProperty* CPropPitchOfs::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropPitchOfs::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropPitchOfs::GetLimits(CProperty** minimum, CProperty** maximum) const {
    // The returned properties carry the default limits of -127 to 127, whatever limits this one
    // has.
    return ReturnLimits(new (std::nothrow) CPropPitchOfs(m_minimum), new (std::nothrow) CPropPitchOfs(m_maximum),
                        minimum, maximum);
}

void CPropPitchOfs::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, 1, 12); }

// ---- CPropPeaveyTrack ----------------------------------------------------------------------

CPropPeaveyTrack::~CPropPeaveyTrack() = default;

CProperty* CPropPeaveyTrack::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropPeaveyTrack::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

// No sign can be typed, though Parse itself would read one.
BOOL CPropPeaveyTrack::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch); }

void CPropPeaveyTrack::Format(CString& text) const {
    // A first track of 9 shows as "9 - 16". The sum is made in 64 bits because adding 7 near
    // INT32_MAX would overflow a signed 32-bit integer, which is undefined.
    text.Format(u"%d - %d", m_value, static_cast<int32_t>(static_cast<int64_t>(m_value) + 7));
}

// The large step of 8 is one whole bank, from "1 - 8" to "9 - 16".
void CPropPeaveyTrack::Step(WCHAR key) { StepIntValue(key, &m_value, m_minimum, m_maximum, 1, 8); }
