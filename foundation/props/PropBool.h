// A yes/no value: "0" or "1" as text, VT_BOOL as a variant.
#pragma once

#include "foundation/props/Property.h"

// Holds one flag. The limits it reports are FALSE and TRUE, and its value can be set directly,
// from text, from a variant or by a step key.
class CPropBool : public CProperty {
public:
    // Any non-zero argument is folded to TRUE, so 5 is stored as 1; SetValue does the same.
    explicit CPropBool(BOOL value = FALSE) : m_value(value ? TRUE : FALSE) {}
    CPropBool(const CPropBool&) = default;
    CPropBool& operator=(const CPropBool&) = default;
    ~CPropBool() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    BOOL GetValue() const { return m_value; }
    void SetValue(BOOL value) { m_value = value ? TRUE : FALSE; }

private:
    BOOL m_value;
};
