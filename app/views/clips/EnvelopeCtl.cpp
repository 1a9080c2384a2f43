/*
 * Shows a curve as points joined by lines and lets the mouse move, add and remove points. Points
 * are kept in curve units, and four conversion functions map them to the pixels of m_plot, with
 * the x range that Refresh takes from the end points. A press runs HoverAt to find the segment and
 * point, then PressAt, which inserts a point if none was hit. Moves go through DragTo, and a
 * release through ReleaseAt, which may remove the point, before EndDrag frees the mouse. Hit
 * testing and dragging rely on the points being in ascending x order.
 */
#include "app/views/clips/EnvelopeCtl.h"

#include <algorithm>
#include <cstdlib>

#include "app/views/strips/controls/TVControl.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/MulDiv.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kCursor = 1357;
// The handle half-size and the slack of hits and drops, in pixels.
constexpr int kNear = 3;

// a * b / c truncated towards zero; 0 for a zero divisor.
int MulDivTrunc(int a, int b, int c) {
    if (c == 0) return 0;
    // The product is formed in 64 bits, so it cannot overflow before the division.
    const long long q = static_cast<long long>(a) * b / c;
    return int(std::clamp<long long>(q, INT32_MIN, INT32_MAX));
}

// MulDiv with a defined answer for an empty range: 0.
int Scale(int a, int b, int c) { return c == 0 ? 0 : MulDiv(a, b, c); }

}  // namespace

BEGIN_MESSAGE_MAP(CEnvelopeCtl, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_NCPAINT()
    ON_WM_GETDLGCODE()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_KEYDOWN()
    ON_WM_CANCELMODE()
END_MESSAGE_MAP()

CEnvelopeCtl::CEnvelopeCtl(int yMin, int yMax, BOOL noInsert, BOOL mirror)
    : m_y0(yMin), m_y1(yMax), m_noInsert(noInsert), m_mirror(mirror), m_scale(yMax) {
    HINSTANCE module = AfxGetResourceHandle();
    // If the cursor is null, the hover code shows the standard arrow instead.
    m_cursor = module ? LoadCursorW(module, MAKEINTRESOURCEW(kCursor)) : nullptr;
}

CEnvelopeCtl::~CEnvelopeCtl() {
    if (m_cursor) DestroyCursor(m_cursor);
}

// Builds the points from a table that ends at a segment of weight 0. Weights are shares of the
// width and levels are fractions of m_scale: with a scale of 100 and weights 1 and 3, the points
// lie at x 0, 25 and 100, and a level of 1 over 2 gives y 50. A refused table leaves the current
// points alone.
BOOL CEnvelopeCtl::SetCurve(const FadeSegment* table) {
    if (!table) return FALSE;
    long long total = 0;
    int n = 0;
    for (const FadeSegment* s = table; s->weight != 0; ++s, ++n) {
        if (s->divisor == 0) return FALSE;
        total += s->weight;
    }
    // An empty table has no shape to scale: the points stay.
    if (n == 0 || total <= 0 || total > INT32_MAX) return FALSE;
    std::vector<POINT> points;
    points.reserve(size_t(n) + 1);
    long long running = 0;
    for (int i = 0; i < n; ++i) {
        points.push_back(POINT{MulDivTrunc(m_scale, int(running), int(total)),
                               MulDivTrunc(m_scale, table[i].from, table[i].divisor)});
        running += table[i].weight;
    }
    // Only the last segment's end level is read; every inner point takes the start level of the
    // segment that begins there.
    points.push_back(POINT{m_scale, MulDivTrunc(m_scale, table[n - 1].to, table[n - 1].divisor)});
    // The x range and the window are not updated here; that takes a Refresh afterwards.
    m_points.swap(points);
    return TRUE;
}

void CEnvelopeCtl::Refresh() {
    // With no points the previous x range stays.
    if (!m_points.empty()) {
        m_x0 = m_points.front().x;
        m_x1 = m_points.back().x;
    }
    if (GetSafeHwnd()) Invalidate(TRUE);
}

// With a plot from 3 to 103 and an x range of 0 to 200, x 50 lands on pixel 28. If both ends have
// the same x, everything maps to the left edge.
int CEnvelopeCtl::XToPixel(int x) const { return m_plot.left + Scale(m_plot.right - m_plot.left, x - m_x0, m_x1 - m_x0); }
// Measured up from the bottom, because pixel rows grow downwards while values grow upwards.
int CEnvelopeCtl::YToPixel(int y) const { return m_plot.bottom - Scale(m_plot.bottom - m_plot.top, y - m_y0, m_y1 - m_y0); }
// One pixel can span several units, so converting to pixels and back may not return the same x.
int CEnvelopeCtl::PixelToX(int px) const { return m_x0 + Scale(px - m_plot.left, m_x1 - m_x0, m_plot.right - m_plot.left); }
int CEnvelopeCtl::PixelToY(int py) const { return m_y0 + Scale(m_plot.bottom - py, m_y1 - m_y0, m_plot.bottom - m_plot.top); }

BOOL CEnvelopeCtl::CreateInPlaceOf(CWnd* parent, UINT id) {
    // Points out of order are refused before the dialog item is touched.
    for (size_t i = 1; i < m_points.size(); ++i)
        if (m_points[i - 1].x > m_points[i].x) return FALSE;
    if (!parent) return FALSE;
    CWnd* item = parent->GetDlgItem(int(id));
    if (!item) return FALSE;
    Refresh();
    RECT rc;
    item->GetWindowRect(&rc);
    parent->ScreenToClient(&rc);
    // The item's rectangle has to be read before this, and the new window then takes over both its
    // place and its id.
    item->DestroyWindow();
    return Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, rc, parent, id);
}

int CEnvelopeCtl::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    RECT rc;
    GetClientRect(&rc);
    // The margin leaves room for the handles of points on the edge, which reach 2 pixels out from
    // their centre.
    m_plot = RECT{rc.left + kNear, rc.top + kNear, rc.right - kNear, rc.bottom - kNear};
    Refresh();
    return 0;
}

void CEnvelopeCtl::OnPaint() {
    CPaintDC paint(this);
    HDC dc = paint.GetSafeHdc();
    RECT rc;
    GetClientRect(&rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    HPEN mirrorPen = CreatePen(PS_SOLID, 1, StripScreenColor(5));
    HPEN curvePen = CreatePen(PS_SOLID, 1, StripScreenColor(2));
    HGDIOBJ oldPen = SelectObject(dc, mirrorPen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    std::vector<POINT> px;
    px.reserve(m_points.size());
    if (m_mirror) {
        // Reflects each value within the range: for 0 to 100, a value of 30 is drawn at 70. This
        // line comes first so that the real curve lies on top.
        for (const POINT& p : m_points) px.push_back(POINT{XToPixel(p.x), YToPixel(m_y0 + m_y1 - p.y)});
        if (!px.empty()) Polyline(dc, px.data(), int(px.size()));
    }
    SelectObject(dc, curvePen);
    px.clear();
    for (const POINT& p : m_points) px.push_back(POINT{XToPixel(p.x), YToPixel(p.y)});
    if (!px.empty()) Polyline(dc, px.data(), int(px.size()));
    // Rectangle leaves out its right and bottom edges, so -2 and +3 make a 5 by 5 handle centred
    // on the point.
    for (const POINT& p : px) Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    // The old objects go back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(mirrorPen);
    DeleteObject(curvePen);
}

void CEnvelopeCtl::OnNcPaint() {
    if (!(GetStyle() & WS_BORDER)) return;
    HDC dc = ::GetWindowDC(GetSafeHwnd());
    if (!dc) return;
    RECT rc;
    GetWindowRect(&rc);
    // A window DC has its origin at the window's own corner, so the screen rectangle is moved to
    // 0, 0.
    OffsetRect(&rc, -rc.left, -rc.top);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, shadow);
    MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
    LineTo(dc, rc.left, rc.top);
    LineTo(dc, rc.right, rc.top);
    // Shadow on the left and top with highlight on the right and bottom makes the control look
    // sunken.
    SelectObject(dc, light);
    MoveToEx(dc, rc.right - 1, rc.top + 1, nullptr);
    LineTo(dc, rc.right - 1, rc.bottom - 1);
    LineTo(dc, rc.left, rc.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(shadow);
    DeleteObject(light);
    ::ReleaseDC(GetSafeHwnd(), dc);
}

// Asks for the arrow keys too, which a dialog would otherwise use to move the focus.
UINT CEnvelopeCtl::OnGetDlgCode() { return UINT(Default()) | DLGC_WANTARROWS; }

BOOL CEnvelopeCtl::HoverAt(int x, int y) {
    m_segment = -1;
    m_point = -1;
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        const int x0 = XToPixel(m_points[i].x), y0 = YToPixel(m_points[i].y);
        const int x1 = XToPixel(m_points[i + 1].x), y1 = YToPixel(m_points[i + 1].y);
        // The range is half open, so a pixel on a shared point belongs to the segment on its
        // right. The last point is reached from the pixels to its left.
        if (!(x0 <= x && x < x1)) continue;
        // Both the horizontal and the vertical distance to the line count. On a segment from (0,
        // 0) to (100, 50), the position (50, 27) is 2 pixels off vertically but 4 horizontally, so
        // it misses.
        int d;
        if (x1 == x0) d = x - x0;
        else if (y1 == y0) d = y - y0;
        else
            d = std::max(std::abs(Scale(x1 - x0, y - y0, y1 - y0) + x0 - x), std::abs(Scale(y1 - y0, x - x0, x1 - x0) + y0 - y));
        if (std::abs(d) > kNear) return FALSE;
        // The start point wins when both ends are near. Without a point nearby, the segment itself
        // is a hit only if inserting is allowed.
        if (std::abs(x - x0) <= kNear && std::abs(y - y0) <= kNear) m_point = int(i);
        else if (std::abs(x - x1) <= kNear && std::abs(y - y1) <= kNear) m_point = int(i + 1);
        else if (m_noInsert) return FALSE;
        m_segment = int(i);
        return TRUE;
    }
    return FALSE;
}

// Gives the pixels the dragged point may reach, with right and bottom exclusive as in any RECT;
// hence the + 1. An end point gets a single column, an inner one the span between its neighbours,
// both included.
RECT CEnvelopeCtl::DragBounds() const {
    RECT r{m_plot.left, m_plot.top, m_plot.right, m_plot.bottom + 1};
    const int n = int(m_points.size());
    if (m_point <= 0) {
        r.right = m_plot.left + 1;
    } else if (m_point >= n - 1) {
        r.left = m_plot.right - 1;
    } else {
        r.left = XToPixel(m_points[size_t(m_point) - 1].x);
        r.right = XToPixel(m_points[size_t(m_point) + 1].x) + 1;
    }
    return r;
}

// Depends on the segment and point left by HoverAt, so that must run first for the same position.
BOOL CEnvelopeCtl::PressAt(int x, int y) {
    if (m_segment < 0 || m_segment + 1 >= int(m_points.size())) return FALSE;
    if (m_point < 0) {
        if (m_noInsert) return FALSE;
        // The new point goes between the segment's two ends: a press on segment 2 inserts at index
        // 3.
        m_point = m_segment + 1;
        m_points.insert(m_points.begin() + m_point, POINT{PixelToX(x), PixelToY(y)});
        DragTo(x, y);
    }
    m_dragging = TRUE;
    return TRUE;
}

void CEnvelopeCtl::DragTo(int x, int y) {
    if (m_point < 0 || m_point >= int(m_points.size())) return;
    const RECT b = DragBounds();
    // std::clamp needs its upper limit to be no less than its lower one, which the inner max
    // ensures.
    x = std::clamp<int>(x, b.left, std::max<int>(b.left, b.right - 1));
    y = std::clamp<int>(y, b.top, std::max<int>(b.top, b.bottom - 1));
    POINT p{PixelToX(x), PixelToY(y)};
    const int n = int(m_points.size());
    // The ends keep their x; the value stays in range.
    if (m_point == 0) p.x = m_points.front().x;
    else if (m_point == n - 1) p.x = m_points.back().x;
    else p.x = std::clamp<LONG>(p.x, m_points[size_t(m_point) - 1].x, m_points[size_t(m_point) + 1].x);
    // The min and max allow for a control built with yMin above yMax.
    p.y = std::clamp<LONG>(p.y, std::min(m_y0, m_y1), std::max(m_y0, m_y1));
    m_points[size_t(m_point)] = p;
}

void CEnvelopeCtl::ReleaseAt(int x, int y) {
    const int n = int(m_points.size());
    // End points are never removed, so a curve keeps its first and last point.
    if (m_dragging && m_point > 0 && m_point < n - 1) {
        // Dropping an inner point onto either neighbour deletes it.
        for (int k : {m_point - 1, m_point + 1}) {
            const int px = XToPixel(m_points[size_t(k)].x), py = YToPixel(m_points[size_t(k)].y);
            if (std::abs(x - px) <= kNear && std::abs(y - py) <= kNear) {
                m_points.erase(m_points.begin() + m_point);
                m_point = -1;
                m_segment = -1;
                Refresh();
                // The indexes are out of date after the erase, so the loop must stop here.
                break;
            }
        }
    }
    m_dragging = FALSE;
}

void CEnvelopeCtl::OnMouseMove(UINT, CPoint point) {
    if (m_dragging && ::GetCapture() == GetSafeHwnd()) {
        DragTo(point.x, point.y);
        if (m_cursor) SetCursor(m_cursor);
        Invalidate(TRUE);
        // HoverAt must not run during a drag, as it would reset the point being moved.
        return;
    }
    SetCursor(HoverAt(point.x, point.y) && m_cursor ? m_cursor : LoadCursorW(nullptr, IDC_ARROW));
}

void CEnvelopeCtl::OnLButtonDown(UINT, CPoint point) {
    if (!HoverAt(point.x, point.y) || !PressAt(point.x, point.y)) return;
    // Taken after PressAt, which may have just inserted the point whose neighbours set the bounds.
    RECT clip = DragBounds();
    // ClipCursor works in screen coordinates.
    ClientToScreen(&clip);
    ClipCursor(&clip);
    if (m_cursor) SetCursor(m_cursor);
    SetCapture();
    Invalidate(TRUE);
}

void CEnvelopeCtl::OnLButtonUp(UINT, CPoint point) {
    // Has to come before EndDrag, which clears the m_dragging flag that ReleaseAt tests.
    if (::GetCapture() == GetSafeHwnd()) ReleaseAt(point.x, point.y);
    EndDrag();
}

void CEnvelopeCtl::OnKeyDown(UINT key, UINT, UINT) {
    // Escape ends the drag where the point is.
    if (key == VK_ESCAPE && ::GetCapture() == GetSafeHwnd()) EndDrag();
}

// A cancelled drag leaves the point where it is and deletes nothing, since ReleaseAt is not
// called.
void CEnvelopeCtl::OnCancelMode() { EndDrag(); }

void CEnvelopeCtl::EndDrag() {
    m_dragging = FALSE;
    ClipCursor(nullptr);
    // The capture is released only if this window holds it, so another window's capture is not
    // disturbed when no drag is running.
    if (::GetCapture() == GetSafeHwnd()) ReleaseCapture();
}
