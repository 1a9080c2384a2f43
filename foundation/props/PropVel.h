// A MIDI velocity, stepped within 1..127.
#pragma once

#include <cstdint>

#include "foundation/props/PropNeedsMIDI.h"

// Holds an integer and its own limits, which go to the checks on typed text and variants but not
// to stepping.
class CPropVel : public CPropNeedsMIDI {
public:
    explicit CPropVel(IMidiNoteSource* source = nullptr, int32_t value = 100, int32_t minimum = 1,
                      int32_t maximum = 127)
        : CPropNeedsMIDI(source), m_value(value), m_minimum(minimum), m_maximum(maximum) {}
    CPropVel(const CPropVel&) = default;
    CPropVel& operator=(const CPropVel&) = default;
    ~CPropVel() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetValue() const { return m_value; }
    // Stores the number as given, with no limit test, so keeping it in range is up to the caller.
    void SetValue(int32_t value) { m_value = value; }

private:
    int32_t m_value;
    // A negative minimum also makes IsValidChar accept a minus sign.
    int32_t m_minimum;
    int32_t m_maximum;
};
