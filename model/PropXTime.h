// A time property over the system's time value: seconds or musical time, shown as
// measure:beat:tick, samples, SMPTE or seconds. It sits with the time value rather than with the
// other property kinds so that the property library does not depend on the project model; it
// reaches the project through the same time host as they do.
#pragma once

#include "foundation/props/PropTime.h"
#include "model/XTime.h"

class CPropXTime : public CPropNeedsTime {
public:
    enum Form : LONG {
        kMusical = 0,
        kSamples = 1,
        kSmpte = 2,
        kSeconds = 3,
    };

    // Limits left null are 0 s and 86400 s; the limits are kept as seconds on the value's
    // converter. The form follows the time display setting (SMPTE or musical).
    CPropXTime(ITimePropertyHostProvider* owner, const CXTime& value, const CXTime* minimum, const CXTime* maximum);
    // Fixed ticks (ticks x 65536), made musical on the project's time server; a maximum of
    // 0x7FFFFFFF ticks means 24 hours. Shown as samples.
    CPropXTime(ITimePropertyHostProvider* owner, const LONGLONG* value, const LONGLONG* minimum,
               const LONGLONG* maximum);
    CPropXTime(const CPropXTime&) = default;
    CPropXTime& operator=(const CPropXTime&) = default;
    ~CPropXTime() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    // Musical form: VT_I4 rounded ticks; seconds form: VT_R8 seconds; the other forms exchange
    // no variant.
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;  // rounded ticks

    // Stores the limits and pulls the value into them, compared in the value's own form.
    void SetRange(const CXTime& minimum, const CXTime& maximum);
    const CXTime& GetValue() const { return m_value; }
    void SetValue(const CXTime& value) { m_value = value; }
    const CXTime& GetMinimum() const { return m_minimum; }
    const CXTime& GetMaximum() const { return m_maximum; }
    LONG GetForm() const { return m_form; }
    void SetForm(LONG form) { m_form = form; }

private:
    // The host with the three values bound to its time server, or null.
    ITimePropertyHost* Bind() const;
    void SetFromSamples(LONGLONG samples);
    double ClampSeconds(double seconds) const;

    // Mutable for the converter only: each use rebinds them to the project's time server.
    mutable CXTime m_value;
    mutable CXTime m_minimum;
    mutable CXTime m_maximum;
    LONG m_form;
};
