// Integer kinds: a plain integer, a percentage, a 16-bit word, a semitone offset and a bank of
// eight control-surface tracks.
#pragma once

#include <cstdint>

#include "foundation/props/Property.h"

// What the integer kinds with a value and two limits share: VT_I4, "%d", text read like _wtoi,
// both refused outside the limits.
class CPropIntRange : public CProperty {
public:
    ~CPropIntRange() override;

    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    // Digits and both signs.
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    void GetLimitValues(int32_t* minimum, int32_t* maximum) const;
    void SetLimits(int32_t minimum, int32_t maximum);

protected:
    CPropIntRange(int32_t value, int32_t minimum, int32_t maximum)
        : m_value(value), m_minimum(minimum), m_maximum(maximum) {}
    CPropIntRange(const CPropIntRange&) = default;
    CPropIntRange& operator=(const CPropIntRange&) = default;

    int32_t m_value;
    int32_t m_minimum;
    int32_t m_maximum;
};

class CPropInt : public CPropIntRange {
public:
    explicit CPropInt(int32_t value = 0, int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX)
        : CPropIntRange(value, minimum, maximum) {}
    CPropInt(const CPropInt&) = default;
    CPropInt& operator=(const CPropInt&) = default;
    ~CPropInt() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    // Digits; "-" only when the minimum is negative.
    BOOL IsValidChar(WCHAR ch) const override;
    void Step(WCHAR key) override;
};

// Shown with a "%" sign; keeps the integer's copy, variant, limits and steps.
class CPropPercent : public CPropInt {
public:
    using CPropInt::CPropInt;
    CPropPercent(const CPropPercent&) = default;
    CPropPercent& operator=(const CPropPercent&) = default;
    ~CPropPercent() override;

    CProperty* Clone() const override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
};

class CPropWord : public CProperty {
public:
    explicit CPropWord(WORD value = 0, WORD minimum = 0, WORD maximum = 0xFFFF)
        : m_value(value), m_minimum(minimum), m_maximum(maximum) {}
    CPropWord(const CPropWord&) = default;
    CPropWord& operator=(const CPropWord&) = default;
    ~CPropWord() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    WORD GetValue() const { return m_value; }
    void SetValue(WORD value) { m_value = value; }
    void GetLimitValues(WORD* minimum, WORD* maximum) const {
        *minimum = m_minimum;
        *maximum = m_maximum;
    }
    void SetLimits(WORD minimum, WORD maximum) {
        m_minimum = minimum;
        m_maximum = maximum;
    }

private:
    WORD m_value;
    WORD m_minimum;
    WORD m_maximum;
};

// A transposition in semitones; the large step is an octave.
class CPropPitchOfs : public CPropIntRange {
public:
    explicit CPropPitchOfs(int32_t value = 0, int32_t minimum = -127, int32_t maximum = 127)
        : CPropIntRange(value, minimum, maximum) {}
    CPropPitchOfs(const CPropPitchOfs&) = default;
    CPropPitchOfs& operator=(const CPropPitchOfs&) = default;
    ~CPropPitchOfs() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void Step(WCHAR key) override;
};

// The first track of a bank of eight, shown as "first - last".
class CPropPeaveyTrack : public CPropIntRange {
public:
    CPropPeaveyTrack(int32_t value, int32_t minimum, int32_t maximum) : CPropIntRange(value, minimum, maximum) {}
    CPropPeaveyTrack(const CPropPeaveyTrack&) = default;
    CPropPeaveyTrack& operator=(const CPropPeaveyTrack&) = default;
    ~CPropPeaveyTrack() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    void Step(WCHAR key) override;
};

inline bool IsDecimalDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }
