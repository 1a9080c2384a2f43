/*
 * Binds a bounded integer to the property interface, mostly by handing its value and limits to
 * shared helpers; stepping alone uses fixed bounds instead.
 */
#include "foundation/props/PropVel.h"

#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"

CPropVel::~CPropVel() = default;

CProperty* CPropVel::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropVel::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropVel::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropVel::SetVariant(const VARIANT& value) { return VariantIntWithin(value, m_minimum, m_maximum, &m_value); }

BOOL CPropVel::IsValidChar(WCHAR ch) const {
    return IsDecimalDigit(ch) || ch == u'%' || ch == u'+' || (ch == u'-' && m_minimum < 0);
}

void CPropVel::Format(CString& text) const { text.Format(u"%d", m_value); }

BOOL CPropVel::Parse(LPCWSTR text) { return ParseIntWithin(text, m_minimum, m_maximum, &m_value); }

// Velocities step within the MIDI range whatever the kind's limits.
void CPropVel::Step(WCHAR key) {
    StepIntValue(key, &m_value, 1, 127, 1, 10);
    // StepIntValue tests just the limit it moves towards, so -50 stepped up becomes -49 and 200
    // stepped down becomes 199; these two lines bring such results into range.
    if (m_value < 1) m_value = 1;
    if (m_value > 127) m_value = 127;
}
