/*
 * Turns a position between two limits into text such as "50% L" and back, where the side letters
 * come from the derived class and the rest of the work is shared. Parse, SetVariant and Step hold
 * the value to the limits, while Format measures it from the centre, halfway between them. Pan and
 * front/rear balance add just their letters, copying and the objects that GetLimits hands out.
 */
#include "foundation/props/PropPan.h"

#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"

namespace {

WCHAR Lower(WCHAR ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<WCHAR>(ch + 32) : ch; }

bool IsBlankText(const CString& text) {
    CString t(text);
    t.Trim();
    return t.IsEmpty();
}

}  // namespace

// ---- shared --------------------------------------------------------------------------------

CPropSideValue::~CPropSideValue() = default;

BOOL CPropSideValue::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(MakeLimit(m_minimum), MakeLimit(m_maximum), minimum, maximum);
}

void CPropSideValue::GetVariant(VARIANT* value) const { SetVariantR8(value, m_value); }

BOOL CPropSideValue::SetVariant(const VARIANT& value) {
    return VariantDoubleWithin(value, m_minimum, m_maximum, &m_value);
}

BOOL CPropSideValue::IsValidChar(WCHAR ch) const {
    WCHAR lower = Lower(ch);
    return IsDecimalDigit(ch) || ch == u'-' || lower == Lower(MinimumSide()) || lower == Lower(MaximumSide()) ||
           lower == u'c';
}

void CPropSideValue::Format(CString& text) const {
    // Values less than about half a percent of the range from the centre read as "C". With
    // -100..100, t is 0.9999, so 0.9 gives "C" while 1 gives "1% R".
    double t = (m_maximum - m_minimum) * 0.005 - 0.0001;
    if (m_centre - t < m_value && m_value < m_centre + t) {
        text = u"C";
    } else if (m_value <= m_centre) {
        // A range without width gives 0/0, which TruncateToInt turns into 0.
        int32_t percent = TruncateToInt((m_value - m_centre) / (m_minimum - m_centre) * 100.0 + 0.5);
        // Both differences are negative on this side, so the percentage comes out positive; the
        // 0.5 rounds it. For -100..100, -50 gives 50.5 and reads "50% L".
        text.Format(u"%d%% %c", percent, MinimumSide());
    } else {
        int32_t percent = TruncateToInt((m_value - m_centre) / (m_maximum - m_centre) * 100.0 + 0.5);
        text.Format(u"%d%% %c", percent, MaximumSide());
    }
}

BOOL CPropSideValue::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    CString t(text);
    t.TrimRight();
    if (t.IsEmpty()) return FALSE;
    WCHAR last = Lower(t[t.GetLength() - 1]);
    double number;
    BOOL haveNumber = ReadDouble(t, &number);
    double v;
    if (last == u'c') {
        // Blank or a number may stand before the "c"; other text is refused.
        if (!haveNumber && !IsBlankText(t.Left(t.GetLength() - 1))) return FALSE;
        v = m_centre;
    } else if (!haveNumber) {
        return FALSE;
    } else if (last == Lower(MinimumSide())) {
        v = m_centre + (m_minimum - m_centre) * number / 100.0;
    } else if (last == Lower(MaximumSide())) {
        v = m_centre + (m_maximum - m_centre) * number / 100.0;
    } else {
        // 64 on -100..100 gives about 0.79, near enough to the centre for Format to show "C".
        v = m_minimum + (m_maximum - m_minimum) * number / 127.0;
    }
    // The negated test also refuses a value that is not a number, and m_value is untouched on
    // failure.
    if (!(v >= m_minimum && v <= m_maximum)) return FALSE;
    m_value = v;
    return TRUE;
}

void CPropSideValue::Step(WCHAR key) {
    double range = m_maximum - m_minimum;
    StepDoubleValue(key, &m_value, m_minimum, m_maximum, range * 0.005, range * 0.05);
}

// ---- CPropPan ------------------------------------------------------------------------------

CPropPan::~CPropPan() = default;

CProperty* CPropPan::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropPan::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

CPropSideValue* CPropPan::MakeLimit(double value) const { return new (std::nothrow) CPropPan(value, -100.0, 100.0); }

// ---- CPropFRBal ----------------------------------------------------------------------------

CPropFRBal::~CPropFRBal() = default;

CProperty* CPropFRBal::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropFRBal::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

CPropSideValue* CPropFRBal::MakeLimit(double value) const {
    return new (std::nothrow) CPropFRBal(value, -100.0, 100.0);
}
