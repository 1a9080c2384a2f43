// CNWMeterTextDisplay: the read-out of the highest peak since the last reset, in dB with one
// decimal, beside a strip's meters (which share it and push each new highest peak into it). Its
// text colour follows the level through a list of thresholds.
#pragma once

#include <vector>

#include "audio/graph/meters/MeterInterfaces.h"
#include "ui/controls/NWButtons.h"

class CNWMeterTextDisplay : public CNWBitmapButton {
public:
    CNWMeterTextDisplay(CNWControlSite* site, UINT up, UINT down, UINT disabled, BOOL releaseMode, int capWidth);
    ~CNWMeterTextDisplay() override;

    virtual void Update();
    virtual void Reset();
    virtual void SetReading(double db, LONGLONG position);

    BOOL OnAction(int code) override;
    // A press is no toggle: the reading stays (its host resets it with a double click).
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;

    void SetThresholdColors(const COLORREF* colours, const float* thresholds, int count);
    HRESULT GetReading(double* db, LONGLONG* position) const;
    void SetMeter(IVUMeter* meter);
    // White, or the colour of the first threshold strictly below v.
    COLORREF ColourFor(double db) const;
    // The same with the read-out's own thresholds: above 0 dB red, above -6 dB yellow.
    static COLORREF DefaultColourFor(double db);

private:
    struct Band {
        float threshold;
        COLORREF colour;
    };
    IVUMeter* m_meter = nullptr;
    MeterLevels m_readings[2];
    LONGLONG m_position = -1;
    std::vector<Band> m_bands;
};
