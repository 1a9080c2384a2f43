// Integers shown with a fixed number of decimals: hundredths, 64ths shown as hundredths, and a
// scale of 10^d chosen at construction.
#pragma once

#include <cstdint>

#include "foundation/props/PropInt.h"

class CPropIntFix100 : public CPropIntRange {
public:
    explicit CPropIntFix100(int32_t value = 0, int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX,
                            int32_t smallStep = 1, int32_t largeStep = 10)
        : CPropIntRange(value, minimum, maximum), m_smallStep(smallStep), m_largeStep(largeStep) {}
    CPropIntFix100(const CPropIntFix100&) = default;
    CPropIntFix100& operator=(const CPropIntFix100&) = default;
    ~CPropIntFix100() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

private:
    int32_t m_smallStep;  // the value is in hundredths
    int32_t m_largeStep;
};

// Two integer bits and six fraction bits, shown as 0.00 .. 3.98.
class CPropIntFix64 : public CPropIntRange {
public:
    explicit CPropIntFix64(int32_t value = 0, int32_t minimum = 0, int32_t maximum = 255)
        : CPropIntRange(value, minimum, maximum) {}
    CPropIntFix64(const CPropIntFix64&) = default;
    CPropIntFix64& operator=(const CPropIntFix64&) = default;
    ~CPropIntFix64() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
};

class CPropIntVar : public CPropIntRange {
public:
    // The value is clamped into the limits; decimals are kept to 0..9.
    CPropIntVar(int32_t value, int32_t minimum, int32_t maximum, int32_t decimals, int32_t smallStep = 1,
                int32_t largeStep = 10);
    CPropIntVar(const CPropIntVar&) = default;
    CPropIntVar& operator=(const CPropIntVar&) = default;
    ~CPropIntVar() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetDecimals() const { return m_decimals; }

private:
    int32_t m_decimals;  // the value is scaled by 10^decimals
    int32_t m_smallStep;
    int32_t m_largeStep;
};
