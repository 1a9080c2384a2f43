/*
 * Implements the yes/no property: text, variants and step keys all end in the one stored flag,
 * while cloning, copying and handing out limits go to shared helpers. Input that is refused leaves
 * the flag as it was.
 */
#include "foundation/props/PropBool.h"

#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"

CPropBool::~CPropBool() = default;

CProperty* CPropBool::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropBool::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropBool::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropBool(FALSE), new (std::nothrow) CPropBool(TRUE), minimum, maximum);
}

void CPropBool::GetVariant(VARIANT* value) const { SetVariantBool(value, m_value); }

BOOL CPropBool::SetVariant(const VARIANT& value) {
    BOOL v;
    // Converted into a local first, so a failed conversion does not touch the value.
    if (!VariantAsBool(value, &v)) return FALSE;
    m_value = v;
    return TRUE;
}

BOOL CPropBool::IsValidChar(WCHAR ch) const { return ch == u'0' || ch == u'1'; }

void CPropBool::Format(CString& text) const { text.Format(u"%d", m_value ? 1 : 0); }

BOOL CPropBool::Parse(LPCWSTR text) {
    // Exactly one character is accepted; "10" and " 1" are refused.
    if (!text || !text[0] || text[1]) return FALSE;
    if (text[0] == u'1')
        m_value = TRUE;
    else if (text[0] == u'0')
        m_value = FALSE;
    else
        return FALSE;
    return TRUE;
}

// The keys set a state rather than toggle it, so repeating one changes nothing.
void CPropBool::Step(WCHAR key) {
    if (key == u'+' || key == u']')
        m_value = TRUE;
    else if (key == u'-' || key == u'[')
        m_value = FALSE;
}
