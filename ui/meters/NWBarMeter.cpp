/*
 * Paints a level meter as flat rectangles from the fractions, ticks and clip state that the base
 * class keeps. OnLayout has to run before Draw, since it fixes the -6 dB pixel and rebuilds the
 * ticks for the current length. Draw then picks one of two mirrored routines, which lay up to four
 * spans per channel from the quiet end to the loud end, then the markers and the clip box.
 */
#include "ui/meters/NWBarMeter.h"

#include <algorithm>

#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

namespace {
void Fill(CDC* dc, int left, int top, int right, int bottom, COLORREF colour) {
    // Callers pass spans that may be empty or reversed, such as the unlit low span once the bar
    // has passed -6 dB, and rely on this test to drop them.
    if (right <= left || bottom <= top) return;
    const RECT r{left, top, right, bottom};
    // The background colour stays changed in the dc; Draw saves it beforehand and puts it back.
    dc->SetBkColor(colour);
    dc->ExtTextOut(0, 0, ETO_OPAQUE, &r, u"", 0, nullptr);
}
}  // namespace

CNWBarVUMeter::CNWBarVUMeter(CNWControlSite* site, BOOL vertical) : CNWMeterCtrl(site), m_vertical(vertical) {}

int CNWBarVUMeter::GetLength() {
    // The 5 pixels are one of frame at each end and three of clip box.
    return m_vertical ? m_rect.bottom - m_rect.top - 5 : m_rect.right - m_rect.left - 5;
}

void CNWBarVUMeter::OnLayout() {
    const int length = GetLength();
    const float f = GetFloor();
    // With a floor of -60 and a length of 200 this gives 200 * -54 / -60 = 180 pixels from the
    // quiet end.
    const int offset = static_cast<int>(static_cast<float>(length) * (f + 6.0f) / f);
    m_minus6 = m_vertical ? m_rect.bottom - offset : m_rect.left + offset;
    BuildScale();
}

COLORREF CNWBarVUMeter::GradientStart() const { return DarkenColor(m_colors.background, 0.4); }
COLORREF CNWBarVUMeter::UnlitLow() const { return DarkenColor(GradientStart(), 0.5); }
COLORREF CNWBarVUMeter::UnlitHigh() const { return DarkenColor(m_colors.pressedBackground, 0.5); }

void CNWBarVUMeter::GetMarkerPixels(int channel, int* peak, int* hold) {
    const float f = GetFloor();
    const float length = static_cast<float>(GetLength());
    // An output is left untouched when there is no marker, so the caller must preset it. The peak
    // gets a marker when the bar itself is showing RMS.
    if (peak && (m_mode & 3) == 3 && m_current[channel].peak > f)
        *peak = static_cast<int>(length * m_peakFraction[channel] + 0.5f);
    if (hold && (m_options & kNWMeterShowHold) && m_current[channel].hold > f)
        *hold = static_cast<int>(length * m_holdFraction[channel] + 0.5f);
}

void CNWBarVUMeter::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const COLORREF oldBk = dc->GetBkColor();
    const COLORREF oldText = dc->GetTextColor();
    if (m_vertical) DrawVertical(dc);
    else DrawHorizontal(dc);
    dc->SetBkColor(oldBk);
    dc->SetTextColor(oldText);
    dc->Draw3dRect(&m_rect, kNWBarFrame, kNWBarFrame);
}

void CNWBarVUMeter::DrawHorizontal(CDC* dc) {
    const RECT& R = m_rect;
    const int n = m_channels;
    const int x0 = R.left + 1;
    const int length = GetLength();
    const float h = static_cast<float>(R.bottom - R.top - 2) / static_cast<float>(n);
    const int h1 = static_cast<int>(h + 0.5f);
    const COLORREF start = GradientStart();
    for (int i = 0; i < n; ++i) {
        const int y0 = static_cast<int>(static_cast<float>(i) * h + static_cast<float>(R.top + 1));
        // The last channel runs to the frame and so takes up what rounding leaves over.
        const int y1 = i == n - 1 ? R.bottom - 1 : y0 + h1;
        const int xE = x0 + static_cast<int>(static_cast<float>(length) * BarFraction(i) + 0.5f);
        const int xL = std::min(xE, m_minus6);
        if (xL > x0) {
            const RECT lit{x0, y0, xL, y1};
            // The far colour is blended by lit width over full length, so a short bar does not end
            // in the full background colour.
            FillGradientH(dc->GetSafeHdc(), &lit, start,
                          BlendColor(start, m_colors.background, xL - x0, length), 0xFFFFFFFF);
        }
        Fill(dc, xL, y0, m_minus6, y1, UnlitLow());
        Fill(dc, m_minus6, y0, std::max(m_minus6, xE), y1, m_colors.pressedBackground);
        // With R.left 0, R.right 205, a -60 floor and a level of -3, xE is 191 and m_minus6 is
        // 180: lit low covers 1 to 180, lit high 180 to 191, and this span 191 to 201.
        Fill(dc, std::max(m_minus6, xE), y0, std::max(R.right - 4, xE), y1, UnlitHigh());
        int peak = 0, hold = 0;
        GetMarkerPixels(i, &peak, &hold);
        for (int p : {peak, hold})
            if (p != 0) Fill(dc, x0 + p - 1, y0, x0 + p + 1, y1, kNWBarMarker);
        Fill(dc, R.right - 4, y0, R.right - 1, y1, IsClipped(i) ? kNWBarClipLit : kNWBarClipUnlit);
    }
    DrawScaleLabels(dc, FALSE, x0, 0, FALSE, 0);
}

void CNWBarVUMeter::DrawVertical(CDC* dc) {
    const RECT& R = m_rect;
    const int n = m_channels;
    const int yB = R.bottom - 1;
    const int length = GetLength();
    const float w = static_cast<float>(R.right - R.left - 2) / static_cast<float>(n);
    const int w1 = static_cast<int>(w + 0.5f);
    const COLORREF start = GradientStart();
    for (int i = 0; i < n; ++i) {
        const int x0 = static_cast<int>(static_cast<float>(i) * w + static_cast<float>(R.left + 1));
        const int x1 = i == n - 1 ? R.right - 1 : x0 + w1;
        // Levels grow upward, so pixels are subtracted from the bottom and the min and max of the
        // horizontal routine swap roles.
        const int yE = yB - static_cast<int>(static_cast<float>(length) * BarFraction(i) + 0.5f);
        const int yL = std::max(yE, m_minus6);
        if (yB > yL) {
            const RECT lit{x0, yL, x1, yB};
            FillGradientV(dc->GetSafeHdc(), &lit, BlendColor(start, m_colors.background, yB - yL, length), start,
                          0xFFFFFFFF);
        }
        Fill(dc, x0, m_minus6, x1, yL, UnlitLow());
        Fill(dc, x0, std::min(yE, m_minus6), x1, m_minus6, m_colors.pressedBackground);
        Fill(dc, x0, std::min(R.top + 4, yE), x1, std::min(yE, m_minus6), UnlitHigh());
        int peak = 0, hold = 0;
        GetMarkerPixels(i, &peak, &hold);
        for (int p : {peak, hold})
            if (p != 0) Fill(dc, x0, yB - p - 1, x1, yB - p + 1, kNWBarMarker);
        Fill(dc, x0, R.top + 1, x1, R.top + 4, IsClipped(i) ? kNWBarClipLit : kNWBarClipUnlit);
    }
    DrawScaleLabels(dc, TRUE, yB, 0, TRUE, 0);
}
