/*
 * Draws a level meter by copying pieces of a cached skin bitmap. The constructor takes a reference
 * on the bitmap, works out where each piece lies and sizes the control from it; OnLayout then
 * turns the rectangle and the floor into a segment count and a -6 dB split. Draw walks the rows,
 * and CopyRun fills each zone by repeating its strip. GetDirtyRect narrows the repaint by
 * comparing the current readings with the previous ones, so it must be called before the previous
 * ones are overwritten.
 */
#include "ui/meters/NWBitmapMeter.h"

#include <algorithm>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Window.h"
#include "ui/framework/BitmapCache.h"

CNWBitmapVUMeter::CNWBitmapVUMeter(CNWControlSite* site, UINT bitmap, int firstRow, int lastRow, int startCap,
                                   int endCap, int segmentWidth, BOOL vertical)
    : CNWMeterCtrl(site),
      m_startCap(startCap),
      m_endCap(endCap),
      m_segmentWidth(segmentWidth > 0 ? segmentWidth : 1),
      m_bitmap(bitmap),
      m_firstRow(firstRow),
      m_lastRow(lastRow),
      m_vertical(vertical) {
    // The load comes first because the measuring calls below look the bitmap up in the cache with
    // Find. The destructor gives the entry back.
    CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
    ComputeOffsets();
    MeasureBitmap();
    if (CBitmap* bmp = CBitmapCache::Instance()->Find(m_bitmap)) {
        BITMAP info{};
        bmp->GetBitmap(&info);
        const int across = m_firstRow + m_lastRow;
        m_rect = m_vertical ? RECT{0, 0, across, info.bmHeight} : RECT{0, 0, info.bmWidth, across};
    }
    // A virtual call made in a constructor stays in this class, so an OnLayout overridden further
    // down is not reached here.
    OnLayout();
}

CNWBitmapVUMeter::~CNWBitmapVUMeter() { CBitmapCache::Instance()->Release(m_bitmap); }

void CNWBitmapVUMeter::ComputeOffsets() {
    CBitmap* bmp = CBitmapCache::Instance()->Find(m_bitmap);
    if (!bmp) return;
    BITMAP info{};
    bmp->GetBitmap(&info);
    const int S = m_startCap, E = m_endCap, w = m_segmentWidth;
    m_bitmapLength = m_vertical ? info.bmHeight : info.bmWidth;
    // Half the bitmap less its caps holds two strips. With a length of 248, caps of 2 and segments
    // of 3 pixels this is (124 - 4) / 6 = 20 segments, so n is 60.
    m_perStrip = std::max(0, (m_bitmapLength / 2 - S - E) / (2 * w));
    const int n = m_perStrip * w;
    if (!m_vertical) {
        // With those numbers the offsets are 0, 2, 62, 122 for the unlit half and 124, 126, 186,
        // 246 for the lit half. The order must match the Piece enum, which indexes the table.
        const int table[8] = {0, S, S + n, S + 2 * n, S + 2 * n + E, 2 * S + 2 * n + E, 2 * S + 3 * n + E,
                              2 * S + 4 * n + E};
        std::copy(table, table + 8, m_offsets);
    } else {
        const int H = m_bitmapLength;
        // The vertical picture runs from the bottom up with the unlit half lowest, and each offset
        // is the top row of its piece: 246, 186, 126, 124, then 122, 62, 2, 0.
        const int table[8] = {H - S, H - S - n, H - S - 2 * n, H - 2 * n - S - E, 2 * n + E, n + E, E, 0};
        std::copy(table, table + 8, m_offsets);
    }
}

void CNWBitmapVUMeter::MeasureBitmap() {
    CBitmap* bmp = CBitmapCache::Instance()->Find(m_bitmap);
    if (!bmp) return;
    BITMAP info{};
    bmp->GetBitmap(&info);
    m_bitmapExtent = m_vertical ? info.bmWidth : info.bmHeight;
    // The middle band is what the first and last rows leave over; it is repeated for the channels
    // between them.
    m_middleRow = m_bitmapExtent - m_firstRow - m_lastRow;
}

void CNWBitmapVUMeter::SetBitmap(UINT bitmap, int firstRow, int lastRow) {
    // The same bitmap id returns here, so new row sizes passed with it are not taken up.
    if (bitmap == m_bitmap) return;
    CBitmapCache::Instance()->Release(m_bitmap);
    m_bitmap = bitmap;
    CBitmapCache::Instance()->LoadBitmap(m_bitmap, 0, FALSE);
    m_firstRow = firstRow;
    m_lastRow = lastRow;
    // Just the measures across the meter are renewed. The offsets and strip length stay as the
    // constructor set them, so the new bitmap needs the same layout along the meter.
    MeasureBitmap();
}

int CNWBitmapVUMeter::GetRowsExtent() {
    // Rows of 10, 10 and 10 with six channels give 10 * 4 + 20 = 60. One channel takes as much
    // room as two, because Draw fills both rows from it.
    return m_middleRow * std::max(m_channels - 2, 0) + m_firstRow + m_lastRow;
}

int CNWBitmapVUMeter::GetLength() {
    const int along = m_vertical ? m_rect.bottom - m_rect.top : m_rect.right - m_rect.left;
    return along - m_endCap - m_startCap;
}

void CNWBitmapVUMeter::SetChannelCount(int count) {
    // The old count is needed for this test, so the base class, which overwrites it, is called
    // last. The rectangle may grow here but does not shrink.
    if ((m_channels <= 2) != (count <= 2)) {
        const int extent = m_middleRow * std::max(count - 2, 0) + m_firstRow + m_lastRow;
        if (m_vertical) m_rect.right = std::max<LONG>(m_rect.right, m_rect.left + extent);
        else m_rect.bottom = std::max<LONG>(m_rect.bottom, m_rect.top + extent);
    }
    CNWMeterCtrl::SetChannelCount(count);
}

void CNWBitmapVUMeter::OnLayout() {
    const float f = GetFloor();
    m_segments = std::max(0, GetLength() / m_segmentWidth);
    // 40 segments on a -60 floor put 36 in the lower zone and 4 above -6 dB.
    m_lowerZone = static_cast<int>(static_cast<float>(m_segments) * (f + 6.0f) / f);
    m_dirty = m_rect;
    if (m_vertical) m_dirty.right = m_dirty.left + GetRowsExtent();
    else m_dirty.bottom = m_dirty.top + GetRowsExtent();
    BuildScale();
}

void CNWBitmapVUMeter::SetRangeAndZones(int rangeIndex) {
    SetRange(rangeIndex);
    const float f = GetFloor();
    m_lowerZone = static_cast<int>(static_cast<float>(m_segments) * (f + 6.0f) / f);
}

int CNWBitmapVUMeter::GetLitSegments(int channel) {
    return static_cast<int>(static_cast<float>(m_segments) * BarFraction(channel) + 0.5f);
}

void CNWBitmapVUMeter::GetMarkerSegments(int channel, int* peak, int* hold) {
    const float f = GetFloor();
    // Markers are segment indices, not counts, so full scale must land on m_segments - 1. Index 0
    // is valid, which is why Draw presets the outputs to -1.
    const float last = static_cast<float>(m_segments - 1);
    if (peak && (m_mode & 3) == 3 && m_current[channel].peak > f)
        *peak = static_cast<int>(last * m_peakFraction[channel] + 0.5f);
    if (hold && (m_options & kNWMeterShowHold) && m_current[channel].hold > f)
        *hold = static_cast<int>(last * m_holdFraction[channel] + 0.5f);
}

const RECT* CNWBitmapVUMeter::GetDirtyRect() {
    // Reading the flag also clears it, so one request gives one full repaint.
    if (TakeFullRedraw()) {
        m_dirty = m_rect;
        return &m_dirty;
    }
    const float f = GetFloor();
    float hi = -300.0f, lo = 0.0f;
    bool clipChanged = false;
    auto consider = [&](float v) {
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    };
    for (int i = 0; i < m_channels; ++i) {
        // Both readings count: the new one for what must be lit, the old one for what must be
        // erased.
        for (const VUReading* r : {&m_current[i], &m_previous[i]}) {
            if (m_mode & kVUMeterPeak) consider(r->peak);
            if (m_mode & kVUMeterRms) consider(r->rms);
            if (m_options & kNWMeterShowHold) consider(r->hold);
        }
        if (IsClipped(i) != WasClipped(i)) clipChanged = true;
    }
    const int run = m_segments * m_segmentWidth;
    auto pos = [&](float v) { return static_cast<int>(static_cast<float>(run) * Fraction(v, f)); };
    const int extent = GetRowsExtent();
    if (!m_vertical) {
        m_dirty = RECT{m_rect.left, m_rect.top, m_rect.left + m_startCap, m_rect.top + extent};
        if (lo > f) m_dirty.right = m_rect.left + m_startCap + pos(lo);
        if (hi > f) m_dirty.right = m_rect.left + m_startCap + pos(hi) + 4;
        // The end cap is the clip indicator: it follows the held maxima, whole.
        if (clipChanged) m_dirty.right = std::max<LONG>(m_dirty.right, m_rect.left + m_startCap + run + m_endCap);
    } else {
        m_dirty = RECT{m_rect.left, m_rect.bottom - m_startCap, m_rect.left + extent, m_rect.bottom};
        // The vertical area is trimmed at the quiet end too. With a run of 120, a cap of 2, a -60
        // floor and the bottom at 200, levels between -30 and -12 give rows 95 to 142 for 3-pixel
        // segments.
        if (lo > f) m_dirty.bottom = m_rect.bottom - pos(lo) - m_startCap + 4;
        if (hi > f) m_dirty.top = m_rect.bottom - pos(hi) - m_segmentWidth - m_startCap - 4;
        if (clipChanged) m_dirty.top = std::min<LONG>(m_dirty.top, m_rect.bottom - m_startCap - run - m_endCap);
    }
    return &m_dirty;
}

int CNWBitmapVUMeter::SegmentStart(int j) const {
    // Segment 0 is at the quiet end. BitBlt wants the top row, which for a vertical segment is its
    // far edge, hence j + 1.
    return m_vertical ? m_rect.bottom - m_startCap - (j + 1) * m_segmentWidth
                      : m_rect.left + m_startCap + j * m_segmentWidth;
}

void CNWBitmapVUMeter::Copy(CDC* dc, CDC* mem, int to, int source, int count, int across, int bandSource,
                            int thickness) {
    if (count <= 0 || thickness <= 0) return;
    if (m_vertical) dc->BitBlt(across, to, thickness, count, mem, bandSource, source, SRCCOPY);
    else dc->BitBlt(to, across, count, thickness, mem, source, bandSource, SRCCOPY);
}

void CNWBitmapVUMeter::CopyRun(CDC* dc, CDC* mem, int first, int count, Piece piece, int across, int bandSource,
                               int thickness) {
    // At least 1, or a bitmap too short for a single segment would leave count unchanged and the
    // loop would never end.
    const int k = std::max(1, m_perStrip);
    const int w = m_segmentWidth;
    const int n = k * w;
    while (count > 0) {
        // A zone longer than the strip repeats it: 36 segments from a strip of 20 are copied as 20
        // and 16. Each copy starts at the strip's first segment, wherever the run begins on the
        // meter.
        const int c = std::min(count, k);
        if (m_vertical)  // the strip is drawn bottom-up: its first c segments are its lowest rows
            Copy(dc, mem, SegmentStart(first + c - 1), m_offsets[piece] + n - c * w, c * w, across, bandSource,
                 thickness);
        else
            Copy(dc, mem, SegmentStart(first), m_offsets[piece], c * w, across, bandSource, thickness);
        first += c;
        count -= c;
    }
}

void CNWBitmapVUMeter::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    CBitmap* bmp = CBitmapCache::Instance()->Find(m_bitmap);
    if (bmp && bmp->GetSafeHandle()) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        const float f = GetFloor();
        // A mono client is drawn in both rows, as ch below is capped at the last channel.
        const int rows = std::max(2, m_channels);
        int across = m_vertical ? m_rect.left : m_rect.top;
        for (int r = 0; r < rows; ++r) {
            const int ch = std::min(r, m_channels - 1);
            int thick = m_firstRow, bandSource = 0;
            if (r == rows - 1) {
                thick = m_lastRow;
                bandSource = m_bitmapExtent - m_lastRow;
            } else if (r > 0) {
                thick = m_middleRow;
                bandSource = m_firstRow;
            }
            const VUReading& now = m_current[ch];
            const DWORD shown = m_mode & 3;
            const bool startLit = (shown == kVUMeterPeak && now.peak >= f) || (shown == kVUMeterRms && now.rms >= f);
            const int capAt = m_vertical ? m_rect.bottom - m_startCap : m_rect.left;
            Copy(dc, &mem, capAt, m_offsets[startLit ? kLitStart : kUnlitStart], m_startCap, across, bandSource, thick);
            // For 40 segments, 36 of them in the lower zone, and -3 dB on a -60 floor, lit is 38:
            // 36 lit lower, none unlit lower, 2 lit upper and 2 unlit upper.
            const int lit = std::min(GetLitSegments(ch), m_segments);
            const int litLower = std::min(lit, m_lowerZone);
            CopyRun(dc, &mem, 0, litLower, kLitLower, across, bandSource, thick);
            CopyRun(dc, &mem, litLower, m_lowerZone - litLower, kUnlitLower, across, bandSource, thick);
            const int litUpper = std::max(0, lit - m_lowerZone);
            CopyRun(dc, &mem, m_lowerZone, litUpper, kLitUpper, across, bandSource, thick);
            const int upperStart = std::max(m_lowerZone, lit);
            CopyRun(dc, &mem, upperStart, m_segments - upperStart, kUnlitUpper, across, bandSource, thick);
            int peak = -1, hold = -1;
            GetMarkerSegments(ch, &peak, &hold);
            // Markers go over the finished bar, using the lit picture of whichever zone they fall
            // in.
            for (int s : {peak, hold})
                if (s >= 0) CopyRun(dc, &mem, s, 1, s < m_lowerZone ? kLitLower : kLitUpper, across, bandSource, thick);
            const int endAt = m_vertical ? SegmentStart(m_segments - 1) - m_endCap : SegmentStart(m_segments);
            Copy(dc, &mem, endAt, m_offsets[IsClipped(ch) ? kLitEnd : kUnlitEnd], m_endCap, across, bandSource, thick);
            across += thick;
        }
        // The cached bitmap must leave mem before mem is destroyed, since GDI lets a bitmap be
        // selected into one memory dc at a time.
        mem.SelectObject(old);
    }
    // The labels do not depend on the bitmap and are drawn even when it is not in the cache.
    DrawScaleLabels(dc, m_vertical, m_vertical ? m_rect.bottom - m_startCap : m_rect.left + m_startCap,
                    m_rect.left + GetRowsExtent(), FALSE, m_labelBackground);
    if (Field(NWST_FOCUSED) && StyleField(NWS_FOCUSBORDER)) DrawBorder(dc);
}

void CNWBitmapVUMeter::DrawBorder(CDC* dc) {
    const COLORREF c = GetSysColor(COLOR_BTNSHADOW);
    dc->Draw3dRect(&m_rect, c, c);
}
