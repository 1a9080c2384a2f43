// The loop construction view's horizontal scale: samples per pixel between its two limits, the
// sample at the pane's left edge and the scroll steps. Pixel spans are capped at 32767 so that
// what is drawn stays within 16-bit coordinates.
#pragma once

#include "platform/win/Types.h"

class CLCVZoomInfo {
public:
    static constexpr float kMinZoom = 0.03125f;
    static constexpr float kMaxZoom = 100000.0f;
    static constexpr LONG kMaxSpan = 32767;

    explicit CLCVZoomInfo(float zoom = 400.0f) : m_zoom(zoom) {}

    float GetZoom() const { return m_zoom; }
    LONG GetOrigin() const { return m_origin; }
    LONG GetTotal() const { return m_total; }
    LONG GetMaxOrigin() const { return m_maxOrigin; }
    LONG GetPageStep() const { return m_page; }
    LONG GetLineStep() const { return m_line; }
    BOOL IsScrollEnabled() const { return m_scrollEnabled; }
    void SetTotal(LONG samples) { m_total = samples > 0 ? samples : 0; }

    LONG PixelToSample(int x) const;
    LONG PixelToScaled(int x, double factor) const;
    LONG PixelSpan(LONG a, LONG b) const;
    LONG SampleToPixel(LONG s) const;
    LONG PositionToPixel(LONGLONG p, double divisor) const;
    // FALSE when already at the limit (the zoom is kept).
    BOOL ZoomIn(float f);
    BOOL ZoomOut(float f);
    // A zoom outside the limits (or not a number) is not taken; TRUE either way.
    BOOL SetZoom(float z);
    void GetLabelSteps(LONG* major, LONG* minor) const;
    // Clamped to 0..the maximum origin.
    void SetOrigin(LONG origin);
    // The steps and the maximum origin for a pane of that many pixels: nothing to scroll (or a
    // pane of 30 pixels or less) puts the origin at 0 and turns scrolling off.
    void Sync(int paneWidth);

private:
    float m_zoom;
    LONG m_origin = 0;
    LONG m_page = 1;
    LONG m_line = 1;
    LONG m_maxOrigin = 0;
    LONG m_total = 0;
    BOOL m_scrollEnabled = FALSE;
};

// The view's layout figures from the system's scroll-bar sizes.
struct LoopViewMetrics {
    int buttonWidth;   // a bottom-row button, the size box
    int rowHeight;     // the bottom row
    int rulerWidth;    // the vertical ruler; the pane's left edge
    int bandHeight;    // the horizontal ruler's marker band
    int rulerHeight;   // the horizontal ruler; the pane's top edge
};
LoopViewMetrics ComputeLoopViewMetrics(int vscrollWidth, int hscrollHeight);

// The value lanes' rows in a pane whose client area runs from top to bottom: a slice's gain (up to
// the +12 dB ceiling, on a curve that gives the quiet end room), pan (left at the top) and pitch
// (-24 semitones at the bottom, +24 at the top). Rows past the lane are taken as its edge rows;
// the unity gain, centre pan and zero pitch rows give exactly those values back.
namespace looplanes {
int GainToY(double gain, int top, int bottom);
double YToGain(int y, int top, int bottom);
int PanToY(double pan, int top, int bottom);
double YToPan(int y, int top, int bottom);
int PitchToY(int semitones, int top, int bottom);
int YToPitch(int y, int top, int bottom);
}  // namespace looplanes
