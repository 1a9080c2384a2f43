// Segmented level meters: segments copied from a skin bitmap holding an unlit and a lit picture
// of the whole meter (start cap, lower-zone strip, upper-zone strip from -6 dB, end cap = clip
// indicator), with three row bands across it. Horizontal: left to right, channels in rows;
// vertical: bottom to top, channels in columns.
#pragma once

#include "ui/meters/NWMeterCtrl.h"

class CNWBitmapVUMeter : public CNWMeterCtrl {
public:
    CNWBitmapVUMeter(CNWControlSite* site, UINT bitmap, int firstRow, int lastRow, int startCap, int endCap,
                     int segmentWidth, BOOL vertical);
    ~CNWBitmapVUMeter() override;

    virtual int GetRowsExtent();
    virtual void SetLabelBackground(COLORREF colour) { m_labelBackground = colour; }
    virtual int GetLitSegments(int channel);
    virtual void GetMarkerSegments(int channel, int* peak, int* hold);
    virtual void MeasureBitmap();

    void SetBitmap(UINT bitmap, int firstRow, int lastRow);
    void SetRangeAndZones(int rangeIndex);
    int GetSegmentCount() const { return m_segments; }
    int GetLowerZoneCount() const { return m_lowerZone; }
    int GetSegmentsPerStrip() const { return m_perStrip; }

    void DrawBorder(CDC* dc) override;
    void OnLayout() override;
    void Draw(CDC* dc) override;
    int GetLength() override;
    const RECT* GetDirtyRect() override;
    void SetChannelCount(int count) override;

protected:
    // Source offsets along the meter, in the order of the bitmap's layout table.
    enum Piece { kUnlitStart, kUnlitLower, kUnlitUpper, kUnlitEnd, kLitStart, kLitLower, kLitUpper, kLitEnd };
    void ComputeOffsets();

private:
    // Copies `count` pixels along the meter from piece offset `source` + `from` to `to`, for the
    // band [bandSource, bandSource + thickness) across the meter placed at `across`.
    void Copy(CDC* dc, CDC* mem, int to, int source, int count, int across, int bandSource, int thickness);
    // Segment j's first pixel along the meter (for vertical: the top row of the segment).
    int SegmentStart(int j) const;
    void CopyRun(CDC* dc, CDC* mem, int first, int count, Piece piece, int across, int bandSource, int thickness);

    COLORREF m_labelBackground = 0;
    int m_startCap, m_endCap, m_segmentWidth;
    int m_middleRow = 0;
    UINT m_bitmap;
    int m_firstRow, m_lastRow;
    int m_perStrip = 0;
    int m_segments = 0;
    int m_lowerZone = 0;
    RECT m_dirty{};
    int m_offsets[8] = {};
    int m_bitmapExtent = 0;
    int m_bitmapLength = 0;
    BOOL m_vertical;
};

class CNWHorizBitmapVUMeter : public CNWBitmapVUMeter {
public:
    CNWHorizBitmapVUMeter(CNWControlSite* site, UINT bitmap, int firstRow, int lastRow, int startCap, int endCap,
                          int segmentWidth)
        : CNWBitmapVUMeter(site, bitmap, firstRow, lastRow, startCap, endCap, segmentWidth, FALSE) {}
};

class CNWVertBitmapVUMeter : public CNWBitmapVUMeter {
public:
    CNWVertBitmapVUMeter(CNWControlSite* site, UINT bitmap, int firstRow, int lastRow, int startCap, int endCap,
                         int segmentWidth)
        : CNWBitmapVUMeter(site, bitmap, firstRow, lastRow, startCap, endCap, segmentWidth, TRUE) {}
};
