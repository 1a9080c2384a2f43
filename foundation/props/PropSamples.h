// An audio sample position shown in one of seven display modes, converted through the owner's
// time host like the other time kinds.
#pragma once

#include <cstdint>

#include "foundation/props/PropTime.h"

class CPropSamples : public CPropNeedsTime {
public:
    enum DisplayMode {
        kSmpte = 0,
        kSmpteSubFrames = 1,
        kSamples = 2,
        kMusical = 3,
        kMusicalSamples = 4,
        kFeetFrames = 5,
        kFeetFramesSubFrames = 6,
    };

    CPropSamples(ITimePropertyHostProvider* owner, LONGLONG samples, LONGLONG minimum, LONGLONG maximum)
        : CPropNeedsTime(owner), m_samples(samples), m_minimum(minimum), m_maximum(maximum), m_mode(kSmpte) {}
    CPropSamples(const CPropSamples&) = default;
    CPropSamples& operator=(const CPropSamples&) = default;
    ~CPropSamples() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    // The sub-frame modes (1, 4, 6) are shown only: they parse nothing and do not step.
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;

    void SetDisplayMode(LONG mode) { m_mode = mode; }
    LONG GetDisplayMode() const { return m_mode; }
    LONGLONG GetSamples() const { return m_samples; }
    void SetSamples(LONGLONG samples) { m_samples = samples; }

private:
    void FormatSmpte(ITimePropertyHost* host, CString& text) const;
    void FormatMusical(ITimePropertyHost* host, CString& text) const;
    void FormatFeet(ITimePropertyHost* host, CString& text) const;
    // ".%02d..%02d": 80 sub-frames a frame, then the samples left over.
    void AppendSubFrames(ITimePropertyHost* host, CString& text) const;

    LONGLONG m_samples;
    LONGLONG m_minimum;
    LONGLONG m_maximum;
    LONG m_mode;
};
