// 14-bit controller values shown as MSB:LSB, and parameter numbers shown either that way or as
// one number, as the process-wide display setting chooses.
#pragma once

#include <cstdint>

#include "foundation/props/Property.h"

// The value -1 means "none" and is allowed when the minimum is -1.
class CPropMsbLsb : public CProperty {
public:
    explicit CPropMsbLsb(int32_t value = 0, int32_t minimum = 0) : m_value(value), m_minimum(minimum) {}
    CPropMsbLsb(const CPropMsbLsb&) = default;
    CPropMsbLsb& operator=(const CPropMsbLsb&) = default;
    ~CPropMsbLsb() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    int32_t m_value;
    int32_t m_minimum;
};

class CPropRPN : public CProperty {
public:
    explicit CPropRPN(int32_t value = 0, int32_t minimum = 0) : m_value(value), m_minimum(minimum) {}
    CPropRPN(const CPropRPN&) = default;
    CPropRPN& operator=(const CPropRPN&) = default;
    ~CPropRPN() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    int32_t m_value;
    int32_t m_minimum;
};
