// A pan position and a front/rear balance, shown as a percentage towards one side or "C".
#pragma once

#include "foundation/props/Property.h"

// What pan and balance share; each kind copies only its own kind.
class CPropSideValue : public CProperty {
public:
    ~CPropSideValue() override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    // "c" the centre; a number ending in a side letter a percentage towards that side; any
    // other number a 0..127 controller value across the range.
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }
    double GetCentre() const { return m_centre; }

protected:
    CPropSideValue(double value, double minimum, double maximum)
        : m_value(value), m_minimum(minimum), m_maximum(maximum), m_centre((minimum + maximum) / 2.0) {}
    CPropSideValue(const CPropSideValue&) = default;
    CPropSideValue& operator=(const CPropSideValue&) = default;

    // Upper-case letters of the minimum and maximum sides.
    virtual WCHAR MinimumSide() const = 0;
    virtual WCHAR MaximumSide() const = 0;
    virtual CPropSideValue* MakeLimit(double value) const = 0;

    double m_value;
    double m_minimum;
    double m_maximum;
    double m_centre;
};

class CPropPan : public CPropSideValue {
public:
    explicit CPropPan(double value = 0.0, double minimum = -100.0, double maximum = 100.0)
        : CPropSideValue(value, minimum, maximum) {}
    CPropPan(const CPropPan&) = default;
    CPropPan& operator=(const CPropPan&) = default;
    ~CPropPan() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;

protected:
    WCHAR MinimumSide() const override { return u'L'; }
    WCHAR MaximumSide() const override { return u'R'; }
    CPropSideValue* MakeLimit(double value) const override;
};

// Minimum is rear, maximum front.
class CPropFRBal : public CPropSideValue {
public:
    explicit CPropFRBal(double value = 0.0, double minimum = -100.0, double maximum = 100.0)
        : CPropSideValue(value, minimum, maximum) {}
    CPropFRBal(const CPropFRBal&) = default;
    CPropFRBal& operator=(const CPropFRBal&) = default;
    ~CPropFRBal() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;

protected:
    WCHAR MinimumSide() const override { return u'R'; }
    WCHAR MaximumSide() const override { return u'F'; }
    CPropSideValue* MakeLimit(double value) const override;
};
