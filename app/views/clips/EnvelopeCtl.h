// A small curve editor: a polyline of integer points with a 5 x 5 handle at each, drawn inside its
// window inset by 3 pixels, optionally beside its mirror image (the other half of a crossfade).
// A point is dragged with the mouse, a press on the line between two points inserts one, and an
// inner point dropped onto a neighbour goes. It loads a fade curve scaled to its own range. The
// fade-curve dialog shows one; the fade commands use one without a window to turn a curve into
// points. User-interface thread only.
#pragma once

#include <vector>

#include "platform/mfc/Wnd.h"

struct FadeSegment;

class CEnvelopeCtl : public CWnd {
public:
    // yMin .. yMax: the value range; noInsert: a press on a line inserts nothing; mirror: the
    // mirrored curve is drawn too.
    CEnvelopeCtl(int yMin, int yMax, BOOL noInsert, BOOL mirror);
    ~CEnvelopeCtl() override;

    // The curve's points from a fade table (pieces of weight, start and end gain over a divisor,
    // ended by a piece of weight 0), scaled to the y maximum on both axes. A table with no weight
    // at all or a zero divisor leaves the points as they are: FALSE then.
    BOOL SetCurve(const FadeSegment* table);
    const std::vector<POINT>& GetPoints() const { return m_points; }
    // Points in ascending x order (creation refuses any other).
    void SetPoints(const std::vector<POINT>& points) { m_points = points; }
    // The x range follows the first and last points; the window is redrawn.
    void Refresh();
    // Takes the place of the parent's dialog item with this id; FALSE when the points are out of
    // order or there is no such item.
    BOOL CreateInPlaceOf(CWnd* parent, UINT id);

    // ---- Geometry (the plot rectangle is the client rectangle inset by 3) ----
    void SetPlotRect(const RECT& plot) { m_plot = plot; }
    const RECT& GetPlotRect() const { return m_plot; }
    // An empty range on either axis maps everything to the plot's first edge (and back to the
    // range's start), never through a division by zero.
    int XToPixel(int x) const;
    int YToPixel(int y) const;
    int PixelToX(int px) const;
    int PixelToY(int py) const;

    // ---- The mouse, in client pixels ----
    // Hover: which segment and point lie under the pointer; FALSE when on no segment.
    BOOL HoverAt(int x, int y);
    int GetSegment() const { return m_segment; }
    int GetPointUnder() const { return m_point; }
    // A press on the hovered segment: inserts a point when none is under the pointer (unless no
    // insert is set) and starts dragging it. FALSE when on no segment.
    BOOL PressAt(int x, int y);
    // The dragged point follows, the first and last points only vertically, every point inside
    // its neighbours and the plot.
    void DragTo(int x, int y);
    // The release: an inner point dropped within 3 pixels of a neighbour goes.
    void ReleaseAt(int x, int y);
    BOOL IsDragging() const { return m_dragging; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnPaint();
    void OnNcPaint();
    UINT OnGetDlgCode();
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnCancelMode();

protected:
    DECLARE_MESSAGE_MAP()

private:
    void EndDrag();
    // The allowed area of the dragged point, in client pixels.
    RECT DragBounds() const;

    std::vector<POINT> m_points;
    int m_x0 = 0, m_x1 = 0;
    int m_y0, m_y1;
    BOOL m_noInsert, m_mirror;
    HCURSOR m_cursor = nullptr;
    int m_segment = -1, m_point = -1;
    RECT m_plot{0, 0, 0, 0};
    int m_scale;
    BOOL m_dragging = FALSE;
};
