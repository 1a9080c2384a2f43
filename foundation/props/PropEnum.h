// A property whose value is an enumerator of E, kept as an integer with limits.
#pragma once

#include "foundation/props/PropInt.h"

// Wraps a CPropInt and forwards text, variant, limit and step handling to it, so the enumeration
// behaves like its number. Cloning and copying work on the whole object instead of m_int, which
// keeps the enum type.
template <class E>
class CPropEnum : public CProperty {
public:
    // With the defaults both limits equal E(), which is 0, so a useful range has to be passed in.
    explicit CPropEnum(E value = E(), E minimum = E(), E maximum = E())
        : m_int(static_cast<int32_t>(value), static_cast<int32_t>(minimum), static_cast<int32_t>(maximum)) {}
    CPropEnum(const CPropEnum&) = default;
    CPropEnum& operator=(const CPropEnum&) = default;
    ~CPropEnum() override = default;

    CProperty* Clone() const override { return ClonePropertyOf(*this); }
    BOOL CopyFrom(const CProperty& source) override { return CopyPropertyFields(*this, source); }
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override { return m_int.GetLimits(minimum, maximum); }
    void GetVariant(VARIANT* value) const override { m_int.GetVariant(value); }
    BOOL SetVariant(const VARIANT& value) override { return m_int.SetVariant(value); }
    BOOL IsValidChar(WCHAR ch) const override { return m_int.IsValidChar(ch); }
    void Format(CString& text) const override { m_int.Format(text); }
    BOOL Parse(LPCWSTR text) override { return m_int.Parse(text); }
    void Step(WCHAR key) override { m_int.Step(key); }

    // A plain cast: a number within the limits need not have a named enumerator.
    E GetValue() const { return static_cast<E>(m_int.GetValue()); }
    void SetValue(E value) { m_int.SetValue(static_cast<int32_t>(value)); }

private:
    CPropInt m_int;
};
