// Levels: a 0..127 fader level shown in dB, and a level held in dB with "-INF" for silence.
#pragma once

#include <cstdint>

#include "foundation/props/Property.h"

class CPropDB : public CProperty {
public:
    explicit CPropDB(int32_t level = 101, int32_t minimumDb = -144, int32_t maximumDb = 18)
        : m_level(level), m_minimumDb(minimumDb), m_maximumDb(maximumDb) {}
    CPropDB(const CPropDB&) = default;
    CPropDB& operator=(const CPropDB&) = default;
    ~CPropDB() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    int32_t GetLevel() const { return m_level; }
    void SetLevel(int32_t level) { m_level = level; }

    // The gain of a level through the fader law (level / 127 as the position).
    static double LevelToGain(double level);
    // Levels outside 0..127 (or not a number) are taken as 0; level 0 is minus infinity.
    static double LevelToDb(double level);
    // The level nearest to a dB value; 0 at or below the minimum, 127 at or above the maximum.
    int32_t DbToLevel(double db) const;

private:
    int32_t m_level;
    int32_t m_minimumDb;
    int32_t m_maximumDb;
};

class CPropDBFine : public CProperty {
public:
    explicit CPropDBFine(double valueDb = 0.0, double minimumDb = -144.0, double maximumDb = 18.0)
        : m_value(valueDb), m_minimum(minimumDb), m_maximum(maximumDb) {}
    CPropDBFine(const CPropDBFine&) = default;
    CPropDBFine& operator=(const CPropDBFine&) = default;
    ~CPropDBFine() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL GetLimits(CProperty** minimum, CProperty** maximum) const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;
    // "%.1f" of the value, also at the minimum.
    virtual void FormatTenths(CString& text) const;

    double GetValue() const { return m_value; }
    BOOL SetDb(double db);
    // Gain 0 stores the minimum; a gain whose dB lies outside the limits stores the nearer limit
    // and gives FALSE.
    BOOL SetGain(double gain);
    double GetGain(double db) const;
    double GetGainOfValue() const { return GetGain(m_value); }
    BOOL SetFaderPosition(double position);
    double GetFaderPosition() const;

private:
    double m_value;
    double m_minimum;
    double m_maximum;
};

// Parses the "-INF" of silence (any case) or a number; FALSE when neither is there.
BOOL ParseDbText(LPCWSTR text, double minimum, double* db);
