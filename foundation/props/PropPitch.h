// A MIDI note number shown and typed as a note name.
#pragma once

#include <cstdint>

#include "foundation/props/PropNeedsMIDI.h"

// The low byte is the note 0..127, or 128 + pitch class for that class in any octave; bits
// 8..15 hold the spelling 0..3 the user typed.
class CPropPitch : public CPropNeedsMIDI {
public:
    explicit CPropPitch(int32_t value = 60, int32_t key = 0, int32_t minimum = 0, int32_t maximum = 127,
                        IMidiNoteSource* source = nullptr)
        : CPropNeedsMIDI(source), m_value(value), m_minimum(minimum), m_maximum(maximum), m_key(key) {}
    CPropPitch(const CPropPitch&) = default;
    CPropPitch& operator=(const CPropPitch&) = default;
    ~CPropPitch() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    void FormatRaw(CString& text) const override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    int32_t GetNote() const { return m_value & 0xFF; }
    int32_t GetKey() const { return m_key; }

private:
    int32_t m_value;
    int32_t m_minimum;
    int32_t m_maximum;
    int32_t m_key;  // -7..7
};
