/*
 * Edits a 14-bit controller number, either as two 7-bit halves written "MSB:LSB" or, for CPropRPN,
 * also as one plain number. The value is stored combined, as MSB * 128 + LSB, with -1 for none
 * where the minimum allows it. CPropRPN asks for the display flag in Format, Parse and Step and
 * lets a temporary CPropMsbLsb or CPropInt do the work. Variants carry the combined number
 * whatever the display.
 */
#include "foundation/props/PropMsbLsb.h"

#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"

namespace {

// The largest pair, 127:127, is 127 * 128 + 127.
const int32_t kMaxFourteenBit = 16383;

}  // namespace

// ---- CPropMsbLsb ---------------------------------------------------------------------------

CPropMsbLsb::~CPropMsbLsb() = default;

CProperty* CPropMsbLsb::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropMsbLsb::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropMsbLsb::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropMsbLsb::SetVariant(const VARIANT& value) {
    return VariantIntWithin(value, m_minimum, kMaxFourteenBit, &m_value);
}

BOOL CPropMsbLsb::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch) || ch == u':'; }

void CPropMsbLsb::Format(CString& text) const {
    // Division would split -1 into 0 and -1 and show "0:-1".
    if (m_value == -1)
        text = u"-1";
    else
        text.Format(u"%d:%d", m_value / 128, m_value % 128);
}

BOOL CPropMsbLsb::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    CString copy(text);
    copy.Trim();  // leading blanks would otherwise be taken for the separator
    // A colon or a blank separates the halves. In "1: 5" the colon is found first, and ReadInteger
    // skips the blank before 5.
    int separator = copy.FindOneOf(u": ");
    int64_t msb = 0, lsb = 0;
    BOOL digits;
    if (separator >= 0) {
        BOOL high = ReadInteger(copy.Left(separator), &msb);
        BOOL low = ReadInteger(copy.Mid(separator + 1), &lsb);
        // One half is enough, since a missing one stays 0: "2:" gives 256 and ":5" gives 5.
        digits = high || low;
    } else {
        // A lone number is the LSB, so "100" is accepted but "200" is refused.
        digits = ReadInteger(copy, &lsb);
    }
    if (!digits) return FALSE;
    // Each half is checked in 64 bits before they are combined, so a large LSB cannot spill into
    // the MSB.
    if (msb >= 0 && msb <= 127 && lsb >= 0 && lsb <= 127) {
        m_value = static_cast<int32_t>(msb * 128 + lsb);
        return TRUE;
    }
    // "None": -1 on its own (as Format shows it), or -1 as the MSB with an LSB of 0 or -1.
    bool none = (msb == -1 && (lsb == 0 || lsb == -1)) || (separator < 0 && lsb == -1);
    if (m_minimum == -1 && none) {
        m_value = -1;
        return TRUE;
    }
    return FALSE;
}

// The large step of 128 changes the MSB by one and keeps the LSB: 1:5 is 133, and 2:5 is 261.
void CPropMsbLsb::Step(WCHAR key) { StepIntValue(key, &m_value, -1, kMaxFourteenBit, 1, 128); }

// ---- CPropRPN ------------------------------------------------------------------------------
// Each operation hands the work to the kind the display setting asks for.

CPropRPN::~CPropRPN() = default;

CProperty* CPropRPN::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropRPN::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropRPN::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropRPN::SetVariant(const VARIANT& value) {
    return VariantIntWithin(value, m_minimum, kMaxFourteenBit, &m_value);
}

BOOL CPropRPN::IsValidChar(WCHAR ch) const { return IsDecimalDigit(ch) || ch == u'-' || ch == u':'; }

void CPropRPN::Format(CString& text) const {
    // The same 133 shows as "1:5" with the flag set and as "133" without it.
    if (GetRpnDisplayFlag())
        CPropMsbLsb(m_value, m_minimum).Format(text);
    else
        CPropInt(m_value, m_minimum, kMaxFourteenBit).Format(text);
}

BOOL CPropRPN::Parse(LPCWSTR text) {
    if (GetRpnDisplayFlag()) {
        // The temporary starts from the current value and minimum; m_value is replaced only after
        // its Parse succeeds.
        CPropMsbLsb work(m_value, m_minimum);
        if (!work.Parse(text)) return FALSE;
        m_value = work.GetValue();
    } else {
        CPropInt work(m_value, m_minimum, kMaxFourteenBit);
        if (!work.Parse(text)) return FALSE;
        m_value = work.GetValue();
    }
    return TRUE;
}

void CPropRPN::Step(WCHAR key) {
    if (GetRpnDisplayFlag()) {
        CPropMsbLsb work(m_value, m_minimum);
        work.Step(key);
        m_value = work.GetValue();
    } else {
        // In the plain display the large step is 10, as CPropInt defines it, and not 128.
        CPropInt work(m_value, m_minimum, kMaxFourteenBit);
        work.Step(key);
        m_value = work.GetValue();
    }
}
