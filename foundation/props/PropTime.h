// Time kinds: durations, musical positions, SMPTE times and frame counts, a time in the user's
// display form, and signed offsets. Every conversion and every musical or SMPTE text goes
// through the owner's time host; without one nothing is shown, parsed or stepped.
#pragma once

#include <cstdint>

#include "foundation/props/Property.h"
#include "foundation/props/TimeHost.h"

class CPropNeedsTime : public CProperty {
public:
    ~CPropNeedsTime() override;
    BOOL NeedsTime() const override;
    ITimePropertyHostProvider* GetOwner() const { return m_owner; }
    void SetOwner(ITimePropertyHostProvider* owner) { m_owner = owner; }

protected:
    explicit CPropNeedsTime(ITimePropertyHostProvider* owner) : m_owner(owner) {}
    CPropNeedsTime(const CPropNeedsTime&) = default;
    CPropNeedsTime& operator=(const CPropNeedsTime&) = default;
    // Asked anew each time: a property made before a project was open works once one is.
    ITimePropertyHost* GetHost() const;

    ITimePropertyHostProvider* m_owner;  // not owned, may be null
};

// A length in ticks, shown as beats:display ticks (or display ticks alone below one beat).
class CPropDur : public CPropNeedsTime {
public:
    CPropDur(ITimePropertyHostProvider* owner, int32_t ticks) : CPropNeedsTime(owner), m_ticks(ticks) {}
    CPropDur(const CPropDur&) = default;
    CPropDur& operator=(const CPropDur&) = default;
    ~CPropDur() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetTicks() const { return m_ticks; }
    void SetTicks(int32_t ticks) { m_ticks = ticks; }

protected:
    int32_t m_ticks;
};

// A duration that also takes "%" (read as a blank) and signs.
class CPropDurEx : public CPropDur {
public:
    using CPropDur::CPropDur;
    CPropDurEx(const CPropDurEx&) = default;
    CPropDurEx& operator=(const CPropDurEx&) = default;
    ~CPropDurEx() override;

    CProperty* Clone() const override;
    BOOL IsValidChar(WCHAR ch) const override;
    BOOL Parse(LPCWSTR text) override;
};

// A musical position held as fixed ticks (ticks x 65536), limits inclusive.
class CPropMBT : public CPropNeedsTime {
public:
    CPropMBT(ITimePropertyHostProvider* owner, const LONG* ticks, const LONG* minimum, const LONG* maximum);
    CPropMBT(ITimePropertyHostProvider* owner, const LONGLONG* fixed, const LONGLONG* minimum,
             const LONGLONG* maximum);
    CPropMBT(const CPropMBT&) = default;
    CPropMBT& operator=(const CPropMBT&) = default;
    ~CPropMBT() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;

    // Whole ticks of the value, halves rounded up.
    LONG GetTicks() const;
    void SetTicks(LONG ticks);
    void GetLimitTicks(LONG* minimum, LONG* maximum) const;
    LONGLONG GetFixed() const { return m_value; }

    static LONG RoundedTicks(LONGLONG fixed);

private:
    LONGLONG m_value;
    LONGLONG m_minimum;
    LONGLONG m_maximum;
};

// What the tick and frame kinds share: a value, inclusive limits and one flag, exchanged as VT_I4.
class CPropTimeRange : public CPropNeedsTime {
public:
    ~CPropTimeRange() override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;  // digits and ": |."

    LONG GetValue() const { return m_value; }
    void SetValue(LONG value) { m_value = value; }
    void SetLimits(LONG minimum, LONG maximum);
    // The relative flag (no-offset-clamp for frames, no-tick-form for offsets).
    void SetRelative(BOOL flag) { m_flag = flag; }

protected:
    CPropTimeRange(ITimePropertyHostProvider* owner, LONG value, LONG minimum, LONG maximum, BOOL flag)
        : CPropNeedsTime(owner), m_value(value), m_minimum(minimum), m_maximum(maximum), m_flag(flag) {}
    CPropTimeRange(const CPropTimeRange&) = default;
    CPropTimeRange& operator=(const CPropTimeRange&) = default;
    LONG Within(LONG value) const { return value < m_minimum ? m_minimum : value > m_maximum ? m_maximum : value; }

    LONG m_value;
    LONG m_minimum;
    LONG m_maximum;
    BOOL m_flag;
};

// A tick time shown as SMPTE hh:mm:ss:ff; relative times count from the start offset.
class CPropHMSF : public CPropTimeRange {
public:
    CPropHMSF(ITimePropertyHostProvider* owner, LONG ticks, LONG minimum, LONG maximum, BOOL relative)
        : CPropTimeRange(owner, ticks, minimum, maximum, relative) {}
    CPropHMSF(const CPropHMSF&) = default;
    CPropHMSF& operator=(const CPropHMSF&) = default;
    ~CPropHMSF() override;

    CProperty* Clone() const override;  // the clone is not relative
    BOOL CopyFrom(const CProperty& source) override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;
};

// A frame count shown as SMPTE without the start offset.
class CPropFrames : public CPropTimeRange {
public:
    CPropFrames(ITimePropertyHostProvider* owner, LONG frames, LONG minimum, LONG maximum, BOOL noOffsetClamp)
        : CPropTimeRange(owner, frames, minimum, maximum, noOffsetClamp) {}
    CPropFrames(const CPropFrames&) = default;
    CPropFrames& operator=(const CPropFrames&) = default;
    ~CPropFrames() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
};

// A tick time in the user's display form: SMPTE when the time display flag is set, else
// measure:beat:tick.
class CPropTime : public CPropTimeRange {
public:
    CPropTime(ITimePropertyHostProvider* owner, LONG ticks, LONG minimum, LONG maximum, BOOL relative)
        : CPropTimeRange(owner, ticks, minimum, maximum, relative) {}
    CPropTime(const CPropTime&) = default;
    CPropTime& operator=(const CPropTime&) = default;
    ~CPropTime() override;

    CProperty* Clone() const override;  // the clone is not relative
    BOOL CopyFrom(const CProperty& source) override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;
};

// A signed offset in ticks: "+n" display ticks up to a quarter note, else measure:beat:tick (or
// SMPTE when the holder asks for it).
class CPropTimeOfs : public CPropTimeRange {
public:
    CPropTimeOfs(ITimePropertyHostProvider* owner, LONG ticks, LONG minimum, LONG maximum, BOOL noTickForm)
        : CPropTimeRange(owner, ticks, minimum, maximum, noTickForm), m_smpteForm(FALSE) {}
    CPropTimeOfs(const CPropTimeOfs&) = default;
    CPropTimeOfs& operator=(const CPropTimeOfs&) = default;
    ~CPropTimeOfs() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    void SetSmpteForm(BOOL smpte) { m_smpteForm = smpte; }
    BOOL GetSmpteForm() const { return m_smpteForm; }

private:
    BOOL m_smpteForm;
};

// True when the text holds a decimal digit: time texts without one are refused before the host
// is asked to read them.
bool HasDigit(LPCWSTR text);
