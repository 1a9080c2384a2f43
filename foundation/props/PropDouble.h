// A real number with limits and its own small and large steps, shown with three decimals.
#pragma once

#include "foundation/props/Property.h"

// Value, limits and steps are all held per object, so two fields can share this type and still
// differ in range and step size.
class CPropDouble : public CProperty {
public:
    // The default limits lie just inside the range of a double, so in practice they leave the
    // value unrestricted. The initial value is stored as given, without a check against them.
    explicit CPropDouble(double value = 0.0, double minimum = -1.7e308, double maximum = 1.7e308,
                         double smallStep = 1.0, double largeStep = 10.0)
        : m_value(value), m_minimum(minimum), m_maximum(maximum), m_smallStep(smallStep), m_largeStep(largeStep) {}
    CPropDouble(const CPropDouble&) = default;
    CPropDouble& operator=(const CPropDouble&) = default;
    ~CPropDouble() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    double GetValue() const { return m_value; }
    // Stores without a limit check; a caller that needs the value in range must ensure it.
    void SetValue(double value) { m_value = value; }
    void SetLimits(double minimum, double maximum);
    void SetSteps(double smallStep, double largeStep);

private:
    double m_value;
    double m_minimum;
    double m_maximum;
    // Both steps are in the units of the value itself and are handed to StepDoubleValue.
    double m_smallStep;
    double m_largeStep;
};
