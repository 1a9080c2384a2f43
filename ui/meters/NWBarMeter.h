// Bar level meters drawn with plain fills: one bar per channel split at -6 dB, peak and hold
// markers, a clip box at the loud end and optional dB labels. The horizontal meter grows to the
// right with the channels stacked; the vertical one grows upward with the channels side by side.
#pragma once

#include "ui/meters/NWMeterCtrl.h"

// Fixed colours of the bar meters.
constexpr COLORREF kNWBarMarker = 0xdcdc64;
constexpr COLORREF kNWBarClipLit = 0x0000ff;
constexpr COLORREF kNWBarClipUnlit = 0x000040;
constexpr COLORREF kNWBarFrame = 0x202020;

class CNWBarVUMeter : public CNWMeterCtrl {
public:
    CNWBarVUMeter(CNWControlSite* site, BOOL vertical);
    int GetLength() override;
    void OnLayout() override;
    void Draw(CDC* dc) override;
    virtual void GetMarkerPixels(int channel, int* peak, int* hold);
    int GetMinus6() const { return m_minus6; }
    // The bar colours from the colour record: lit low (the gradient's far colour), unlit low,
    // lit high, unlit high, and the gradient's near colour.
    COLORREF GradientStart() const;
    COLORREF UnlitLow() const;
    COLORREF UnlitHigh() const;

private:
    void DrawHorizontal(CDC* dc);
    void DrawVertical(CDC* dc);
    BOOL m_vertical;
    int m_minus6 = 0;
};

class CNWHorizBarVUMeter : public CNWBarVUMeter {
public:
    explicit CNWHorizBarVUMeter(CNWControlSite* site) : CNWBarVUMeter(site, FALSE) {}
};

class CNWVertBarVUMeter : public CNWBarVUMeter {
public:
    explicit CNWVertBarVUMeter(CNWControlSite* site) : CNWBarVUMeter(site, TRUE) {}
};
