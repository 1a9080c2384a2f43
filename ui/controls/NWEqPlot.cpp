/*
 * Draws an EQ's response as strokes over a decibel and logarithmic frequency grid, and keeps the
 * band controls in step with it. A band control whose value changes marks the plot, which raises
 * two flags: one makes UpdateCurve fetch the gains again, the other lets a value bar's Reload read
 * its parameter back. UpdateCurve also picks the gain range and asks the site to repaint, while
 * Draw just paints the stored gains. The filter-type selector goes through its strip instead of
 * marking the plot itself.
 */
#include "ui/controls/NWEqPlot.h"

#include <algorithm>
#include <cmath>

#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "ui/controls/NWControlSite.h"
#include "ui/controls/NWScreenColors.h"
#include "ui/framework/BitmapCache.h"

namespace {
// Until the screen colours are handed in: a grey grid and a light curve.
constexpr COLORREF kGridFallback = 0x606060, kCurveFallback = 0x40e0ff;
// Indexes into the screen colours, passed to NWScreenColor together with the fallbacks above.
constexpr int kGridColour = 145, kCurveColour = 146;
}  // namespace

CNWEqPlotCtrl::CNWEqPlotCtrl(CNWControlSite* site, IEqPlotSource* eq, EqViewState* view, INWScreenColors* colours)
    : CNWControl(site),
      m_logFactor((20000.0 - 20.0) / (std::log10(19980.0) - std::log10(20.0))),
      m_logOffset(std::log10(20.0)),
      m_eq(eq),
      m_view(view),
      m_colours(colours) {
    // Both faces are loaded up front because Draw switches between them; the destructor releases
    // each one once to match.
    CBitmapCache::Instance()->LoadBitmap(kEqFace, 0, FALSE);
    CBitmapCache::Instance()->LoadBitmap(kEqBypassedFace, 0, FALSE);
    // Just the normal face is measured, and Draw uses its size for the bypassed face too, so the
    // two pictures need the same dimensions.
    if (CBitmap* b = CBitmapCache::Instance()->Find(kEqFace)) {
        BITMAP info{};
        b->GetBitmap(&info);
        m_bitmapWidth = info.bmWidth;
        m_bitmapHeight = info.bmHeight;
    }
    // The 8 is two end caps of m_capWidth, 4 pixels each; change them together.
    m_middleWidth = std::max(0, m_bitmapWidth - 8);
    m_rect = RECT{0, 0, m_bitmapWidth, m_bitmapHeight};
    m_value = 0.0;
    SetStyleField(NWS_HOVER, 0);
    // Has to follow the assignment of m_rect, from which the plot area is derived.
    Layout();
}

CNWEqPlotCtrl::~CNWEqPlotCtrl() {
    CBitmapCache::Instance()->Release(kEqFace);
    CBitmapCache::Instance()->Release(kEqBypassedFace);
}

COLORREF CNWEqPlotCtrl::GridColour() const { return NWScreenColor(m_colours, kGridColour, kGridFallback); }

COLORREF CNWEqPlotCtrl::CurveColour(BOOL bypassed) const {
    const COLORREF c = NWScreenColor(m_colours, kCurveColour, kCurveFallback);
    return bypassed ? DarkenColor(c, 0.35) : c;
}

// Recomputes the plot area and both scales from m_rect and m_gainRange. A plot 120 pixels high
// with a 12 dB range gets 120 / 24 = 5 pixels per dB.
void CNWEqPlotCtrl::Layout() {
    m_plot = RECT{m_rect.left + 4, m_rect.top + 4, m_rect.right - 4, m_rect.bottom - 4};
    m_freqScale = (m_plot.right - m_plot.left) / (20000.0 - 20.0);
    m_gainScale = (m_plot.bottom - m_plot.top) / (2.0 * m_gainRange);
}

void CNWEqPlotCtrl::MoveTo(const POINT& at, BOOL redraw) {
    CNWControl::MoveTo(at, redraw);
    Layout();
}

// Maps 20 Hz to the left edge and equal frequency ratios to equal distances. With the left edge at
// 4 and a width of 300, 625 Hz lands on 153, 2500 Hz on 213 and 10000 Hz on 273. The frequency
// must be above 0 for the logarithm.
int CNWEqPlotCtrl::FreqToX(double f) const {
    return static_cast<int>(std::log10(f) * m_logFactor * m_freqScale + m_plot.left - m_logOffset * m_logFactor * m_freqScale);
}

// Gains past the range are pinned to the edge, and y grows downwards, so a boost is subtracted.
// With top 4, bottom 124 and a 12 dB range, +6 dB gives 64 - 30 = 34, and +20 dB is cut to 12 and
// gives 4. The range must stay positive, or the clamp's bounds cross.
int CNWEqPlotCtrl::GainToY(double g) const {
    g = std::clamp(g, -static_cast<double>(m_gainRange), static_cast<double>(m_gainRange));
    const int centre = (m_plot.top + m_plot.bottom) / 2;
    return std::clamp(centre - static_cast<int>(g * m_gainScale), static_cast<int>(m_plot.top),
                      static_cast<int>(m_plot.bottom));
}

// 6.5 gives trunc(1.98) = 1 step, so 6 dB; 7 gives trunc(2.07) = 2 steps, so 12 dB. A flat curve
// gets 6 and a peak of 30 gets 24.
float CNWEqPlotCtrl::AutoRange(float peak) {
    const float r = std::min(24.0f, std::fabs(peak));
    return std::max(6.0f, std::trunc(r / 6.0f + 0.9f) * 6.0f);
}

// Reads and clears in one go, so a mark is spent by the first caller that takes it.
BOOL CNWEqPlotCtrl::TakeParamsChanged() {
    const BOOL was = m_paramsChanged;
    m_paramsChanged = FALSE;
    return was;
}

// Returns 1 without an EQ, 0 when the curve is current or has been refreshed, and the failing
// HRESULT otherwise, in which case range and scale stay as they were.
int CNWEqPlotCtrl::UpdateCurve() {
    if (!m_eq) return 1;
    if (!m_curveDirty && m_eq->IsCurveCurrent(this)) return 0;
    m_curveDirty = FALSE;
    float peak = 0.0f;
    const HRESULT hr = m_eq->GetResponse(m_response.data(), kEqPoints, &peak);
    if (FAILED(hr)) return hr;
    m_gainRange = peak;
    // No view state counts as automatic, as does an unknown mode. In the fixed modes the peak is
    // ignored and GainToY pins whatever exceeds the range.
    switch (m_view ? m_view->rangeMode : 0) {
    case 1: m_gainRange = 6.0f; break;
    case 2: m_gainRange = 12.0f; break;
    case 3: m_gainRange = 18.0f; break;
    default: {
        // A curve that only cuts, or one flatter than the reported peak says, is measured by its
        // largest absolute gain.
        float largest = std::fabs(peak);
        for (float g : m_response) largest = std::max(largest, std::fabs(g));
        m_gainRange = AutoRange(largest);
        break;
    }
    }
    // The vertical scale depends on the range just chosen, so it has to be renewed before the next
    // Draw.
    m_gainScale = (m_plot.bottom - m_plot.top) / (2.0 * m_gainRange);
    if (m_site) m_site->InvalidateControl(this, nullptr);
    return 0;
}

void CNWEqPlotCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const BOOL bypassed = m_eq && m_eq->IsBypassed();
    NWBlitFace(dc, bypassed ? kEqBypassedFace : kEqFace, m_rect, m_capWidth, m_bitmapWidth, m_bitmapHeight,
               m_middleWidth);
    CPen grid(PS_SOLID, 1, GridColour());
    CPen curve(PS_SOLID, 1, CurveColour(bypassed));
    CPen* oldPen = dc->SelectObject(&grid);
    const int cy = (m_plot.top + m_plot.bottom) / 2;
    dc->MoveTo(m_plot.left, cy);
    dc->LineTo(m_plot.right, cy);
    // Lines fall strictly inside the range: 18 dB gets them at 6 and 12 either side of the centre,
    // 6 dB gets none.
    for (int level = 6; static_cast<float>(level) < m_gainRange; level += 6)
        for (int sign : {1, -1}) {
            const int y = GainToY(sign * level);
            dc->MoveTo(m_plot.left, y);
            dc->LineTo(m_plot.right, y);
        }
    for (double f : {625.0, 2500.0, 10000.0}) {
        const int x = FreqToX(f);
        // LineTo leaves out its end point, so aiming one pixel above the top still paints the top
        // row.
        dc->MoveTo(x, m_plot.bottom + 1);
        dc->LineTo(x, m_plot.top - 1);
    }
    dc->SelectObject(&curve);
    const int width = m_plot.right - m_plot.left;
    for (int i = 0; i < kEqPoints; ++i) {
        // Spreads the points by index: with a left edge of 4 and a width of 300 they are 3.75
        // pixels apart, from x 4 to x 300.
        const int x = static_cast<int>(m_plot.left + static_cast<double>(i) / kEqPoints * width + 0.5);
        dc->MoveTo(x, cy);
        dc->LineTo(x, GainToY(m_response[i]));
    }
    // The old pen must go back before the two local pens are destroyed, since GDI can't properly
    // delete a selected pen.
    dc->SelectObject(oldPen);
    if (Field(NWST_FOCUSED)) DrawBorder(dc);
}

void CNWEqPlotCtrl::OnRButtonUp(UINT flags, const POINT*) {
    ClearPressed();
    if (IsEnabled()) RequestContextMenu(flags);
}

void CNWEqPlotCtrl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CNWControl::OnLButtonDblClk(flags, pt);
    if (IsEnabled() && m_site) m_site->OnControlClicked(this, 0);
}

BOOL CNWEqPlotCtrl::OnAction(int code) {
    if (code == NWA_COMMAND) {
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    return CNWControl::OnAction(code);
}

// ---- Band controls --------------------------------------------------------------------------

CNWEqHorizGradient::CNWEqHorizGradient(CNWControlSite* site, UINT bitmap, int capWidth, int barStyle,
                                       CNWEqPlotCtrl* plot, int paramIndex)
    : CNWHorizGradientCtrl(site, bitmap, capWidth, barStyle), m_plot(plot), m_paramIndex(paramIndex) {}

// Compares the stored value before and after the base call, not the argument, so a call that
// changes nothing leaves the plot unmarked.
void CNWEqHorizGradient::SetValue(double value, BOOL notify) {
    const double before = m_value;
    CNWHorizGradientCtrl::SetValue(value, notify);
    if (m_value != before && m_plot) m_plot->MarkDirty();
}

void CNWEqHorizGradient::Reload() {
    // Visibility is tested before the flag is taken, so a hidden bar does not use up the mark.
    if (!IsVisible() || !m_plot || !m_plot->TakeParamsChanged() || !m_plot->GetEq()) return;
    float v = 0.0f;
    if (FAILED(m_plot->GetEq()->GetParam(m_paramIndex, &v))) return;
    // Compared as floats because the parameter is one; a double such as 0.1 would differ from its
    // float form. Even with an equal value the site may word the text differently, hence the check
    // below.
    if (static_cast<float>(m_value) == v) {
        CString text = m_valueText;
        if (m_site) m_site->UpdateValueText(this, &text);
        if (text != m_valueText) {
            m_valueText = text;
            Redraw();
        }
    } else {
        // A changed value goes through SetValue, which marks the plot again.
        SetValue(v, FALSE);
    }
}

CNWEqBandEnableButton::CNWEqBandEnableButton(CNWControlSite* site, UINT up, UINT down, CNWEqPlotCtrl* plot)
    : CNWBitmapButton(site, up, down, 0, 1, 0, 0), m_plot(plot) {}

void CNWEqBandEnableButton::SetValue(double value, BOOL notify) {
    const double before = m_value;
    CNWBitmapButton::SetValue(value, notify);
    if (m_value != before && m_plot) m_plot->MarkDirty();
}

// A null strip is accepted and leaves the control without a site.
CNWEqFilterTypeCtrl::CNWEqFilterTypeCtrl(IEqControlsOwner* strip, UINT face, int capWidth, BOOL notify)
    : CNWBitmapDropDownCtrl(strip ? strip->GetEqSite() : nullptr, face, 0, 0, capWidth), m_strip(strip),
      m_notify(notify) {
    m_value = 0.0;
}

void CNWEqFilterTypeCtrl::SetValue(double value, BOOL notify) {
    const double before = m_value;
    CNWBitmapDropDownCtrl::SetValue(value, notify);
    // The constructor's m_notify decides this, not the notify argument. A nested call with the
    // same value ends here, as nothing changed.
    if (m_value != before && m_notify && m_strip) m_strip->RefreshEqControls();
}

// Minimum and maximum also move by one type instead of jumping to the end.
BOOL CNWEqFilterTypeCtrl::OnAction(int code) {
    // From the type the value names to its neighbour: a value off the band's places still moves
    // by one whole type, and a band with one type has nowhere to go.
    const auto step = [&](int by) {
        if (m_types < 2) return;
        const double last = double(m_types - 1);
        // With 5 types, 0.3 gives floor(1.2 + 0.5) = place 1, and a step up stores 2 / 4 = 0.5. At
        // either end the clamp keeps the place.
        const double place = std::floor(std::clamp(m_value, 0.0, 1.0) * last + 0.5);
        SetValue(std::clamp(place + by, 0.0, last) / last, TRUE);
    };
    switch (code) {
    case NWA_MINIMUM:
    case NWA_STEPDOWN:
    case NWA_PAGEDOWN:
        step(-1);
        return TRUE;
    case NWA_MAXIMUM:
    case NWA_STEPUP:
    case NWA_PAGEUP:
        step(1);
        return TRUE;
    case NWA_COMMAND:
        RequestContextMenu(0);
        return TRUE;
    default:
        // These codes are reported as unhandled without reaching the base class; the test relies
        // on the numeric order of the action codes.
        if (code >= NWA_MENU && code <= NWA_NEXT) return FALSE;
        return CNWBitmapDropDownCtrl::OnAction(code);
    }
}
