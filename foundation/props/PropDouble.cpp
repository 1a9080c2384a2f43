/*
 * Implements the real-number property around one value and its two limits. Text, variants and step
 * keys pass through shared helpers that receive the limits and the address of the value.
 */
#include "foundation/props/PropDouble.h"

#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"

CPropDouble::~CPropDouble() = default;

CProperty* CPropDouble::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropDouble::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropDouble::GetLimits(CProperty** minimum, CProperty** maximum) const {
    // The returned limits are properties themselves, built with the default range and steps rather
    // than this object's.
    return ReturnLimits(new (std::nothrow) CPropDouble(m_minimum), new (std::nothrow) CPropDouble(m_maximum),
                        minimum, maximum);
}

void CPropDouble::GetVariant(VARIANT* value) const { SetVariantR8(value, m_value); }

BOOL CPropDouble::SetVariant(const VARIANT& value) {
    return VariantDoubleWithin(value, m_minimum, m_maximum, &m_value);
}

BOOL CPropDouble::IsValidChar(WCHAR ch) const {
    // The signs depend on the limits: with 0..10 a minus is refused and a plus accepted. Exponent
    // letters are not accepted.
    return IsDecimalDigit(ch) || ch == u'.' || (ch == u'-' && m_minimum < 0.0) || (ch == u'+' && m_maximum >= 0.0);
}

void CPropDouble::Format(CString& text) const { text.Format(u"%0.3f", m_value); }

BOOL CPropDouble::Parse(LPCWSTR text) { return ParseDoubleWithin(text, m_minimum, m_maximum, &m_value); }

void CPropDouble::Step(WCHAR key) {
    StepDoubleValue(key, &m_value, m_minimum, m_maximum, m_smallStep, m_largeStep);
}

// Does not pull the value into the new range: 50 stays 50 after limits of 0..10 are set.
void CPropDouble::SetLimits(double minimum, double maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

void CPropDouble::SetSteps(double smallStep, double largeStep) {
    m_smallStep = smallStep;
    m_largeStep = largeStep;
}
