/*
 * Converts between samples and pixels for a zoomable, scrollable pane, and between values and rows
 * for lanes of gain, pan and pitch. The sample conversions share the zoom and the origin, the
 * sample at pixel 0. Sync derives the largest origin and SetOrigin clamps to it, so Sync has to
 * run after a change of zoom, total or pane width.
 */
#include "app/views/loopcon/LCVZoomInfo.h"

#include <algorithm>
#include <cmath>

namespace {

LONG Round(double v) { return LONG(std::floor(v + 0.5)); }

}  // namespace

LONG CLCVZoomInfo::PixelToSample(int x) const { return Round(double(x) * m_zoom + m_origin); }

LONG CLCVZoomInfo::PixelToScaled(int x, double factor) const { return Round(double(PixelToSample(x)) * factor); }

// Both ends are rounded before subtracting, so uncapped neighbouring spans add up exactly. The
// lower bound leaves a value that can still be negated.
LONG CLCVZoomInfo::PixelSpan(LONG a, LONG b) const {
    const LONGLONG span = LONGLONG(std::floor(double(a) / m_zoom + 0.5)) - LONGLONG(std::floor(double(b) / m_zoom + 0.5));
    return span > kMaxSpan ? kMaxSpan : LONG(std::max<LONGLONG>(span, -0x7FFFFFFFLL));
}

// PixelSpan caps only positive results, so samples left of the origin are measured the other way
// round and negated.
LONG CLCVZoomInfo::SampleToPixel(LONG s) const {
    if (s > m_origin) return PixelSpan(s, m_origin);
    if (s >= 0) return -PixelSpan(m_origin, s);
    return -PixelSpan(LONG(std::min<LONGLONG>(LONGLONG(m_origin) - s, 0x7FFFFFFF)), 0);
}

LONG CLCVZoomInfo::PositionToPixel(LONGLONG p, double divisor) const {
    if (!(divisor > 0)) return 0;
    // Clamped before the cast, because converting a double outside LONG's range is undefined.
    const double s = std::floor(double(p) / divisor + 0.5);
    return SampleToPixel(LONG(std::clamp(s, -2147483647.0, 2147483647.0)));
}

BOOL CLCVZoomInfo::ZoomIn(float f) {
    if (!(m_zoom > kMinZoom) || !(f > 0)) return FALSE;
    m_zoom = std::max(m_zoom / f, kMinZoom);
    return TRUE;
}

BOOL CLCVZoomInfo::ZoomOut(float f) {
    if (!(m_zoom < kMaxZoom) || !(f > 0)) return FALSE;
    m_zoom = std::min(m_zoom * f, kMaxZoom);
    return TRUE;
}

BOOL CLCVZoomInfo::SetZoom(float z) {
    if (z >= kMinZoom && z <= kMaxZoom) m_zoom = z;
    return TRUE;
}

void CLCVZoomInfo::GetLabelSteps(LONG* major, LONG* minor) const {
    LONG m = m_zoom <= 0.125f ? 10 : 100;
    // At zoom 400 the step starts at 100 and grows tenfold at 400, 40 and 4: major 100000 (250
    // pixels), minor 10000.
    for (double z = m_zoom; z > 1.0 && m < 1000000000; z *= 0.1) m *= 10;
    if (major) *major = m;
    if (minor) *minor = m >= 10 ? m / 10 : 1;
}

void CLCVZoomInfo::SetOrigin(LONG origin) { m_origin = std::clamp(origin, LONG(0), m_maxOrigin); }

void CLCVZoomInfo::Sync(int paneWidth) {
    const LONG content = PixelSpan(m_total, 0);
    if (paneWidth > 30 && content > paneWidth - 30) {
        m_scrollEnabled = TRUE;
        const LONG visible = std::max<LONG>(Round(double(paneWidth - 30) * m_zoom), 1);
        m_page = std::max<LONG>(visible / 2, 1);
        m_line = std::max<LONG>(visible / 16, 1);
        m_maxOrigin = std::max<LONG>(m_total - visible, 0);
        m_origin = std::min(m_origin, m_maxOrigin);
        return;
    }
    m_scrollEnabled = FALSE;
    m_maxOrigin = 0;
    m_origin = 0;
}

LoopViewMetrics ComputeLoopViewMetrics(int vscrollWidth, int hscrollHeight) {
    // Scroll bars of 18 by 18 give 18, 18, 29, 14 and 33 in integer division.
    const int m37 = std::max(vscrollWidth, 18), m36 = std::max(hscrollHeight, 18);
    const int m33 = m37 + m37 / 4, m32 = m36 + m36 / 12;
    const int m30 = 4 * m33 / 3, m27 = 2 * m32 / 3 + 2;
    return LoopViewMetrics{m37, m36, m30, m27, m27 + m32};
}

namespace looplanes {

namespace {

constexpr double kCeiling = 3.9810717, kGainCurve = 0.37;

int Truncated(double v) { return int(v + 0.5); }

}  // namespace

int GainToY(double gain, int top, int bottom) {
    const double h = bottom - top;
    // NaN counts as silence, since clamp would pass it on. With rows 0 to 102, gain 1.0 falls on
    // row 41.
    const double g = std::clamp(gain == gain ? gain : 0.0, 0.0, kCeiling);
    return bottom - 1 - int(std::lround((h - 2) * std::pow(g / kCeiling, kGainCurve)));
}

double YToGain(int y, int top, int bottom) {
    const double h = bottom - top;
    y = std::clamp(y, top + 1, bottom - 1);
    if (y == GainToY(1.0, top, bottom)) return 1.0;
    if (h <= 2) return 1.0;
    const double share = std::clamp(-double(y - bottom + 1) / (h - 2), 0.0, 1.0);
    return std::clamp(kCeiling * std::pow(share, 1.0 / kGainCurve), 0.0, kCeiling);
}

int PanToY(double pan, int top, int bottom) {
    const double h = bottom - top - 2;
    return bottom - Truncated(h * (1.0 - std::clamp(pan == pan ? pan : 0.5, 0.0, 1.0))) - 1;
}

double YToPan(int y, int top, int bottom) {
    const double h = bottom - top - 2;
    y = std::clamp(y, top + 1, bottom - 1);
    if (y == PanToY(0.5, top, bottom) || h <= 0) return 0.5;
    return std::clamp(double(y - bottom + 1) / h + 1.0, 0.0, 1.0);
}

int PitchToY(int semitones, int top, int bottom) {
    const double h = bottom - top - 2;
    // With rows 0 to 98, +12 is 0.75 of 96, so row 25; YToPitch turns row 25 back into 36 - 24 =
    // 12.
    return bottom - Truncated((std::clamp(semitones, -24, 24) / 48.0 + 0.5) * h) - 1;
}

int YToPitch(int y, int top, int bottom) {
    const double h = bottom - top - 2;
    y = std::clamp(y, top + 1, bottom - 1);
    if (y == PitchToY(0, top, bottom) || h <= 0) return 0;
    return std::clamp(Truncated(-(double(y - bottom + 1) / h) * 48.0) - 24, -24, 24);
}

}  // namespace looplanes
