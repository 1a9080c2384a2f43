/*
 * Maps a pane's times and rows to pixels, and builds drag feedback, edge scrolling, clip marks,
 * take rectangles and bar lines on that mapping. The ruler works relative to m_tOrigin, so
 * absolute times go through TimeToX and XToTime. For a drag, ComputeDragRows turns the anchor and
 * mouse rows into pixel rows, SpanToPixels adds the times, and DrawDragRect inverts the result.
 * The origin, client rectangle and anchor are public members read here but not set, so the pane
 * has to keep them current.
 */
#include "app/views/track/panes/ToolView.h"

#include <algorithm>
#include <vector>

#include "app/views/strips/TVStateManager.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/DrawUtil.h"
#include "foundation/WindowUtil.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/View.h"
#include "platform/mfc/Wnd.h"

namespace {

constexpr LONGLONG kTick = xtime::kFixedPerTick;
// Splitter scroll codes: the low byte horizontal, the high byte vertical, 0xFF none.
constexpr UINT kScrollLeft = 0xFF00, kScrollRight = 0xFF01, kScrollUp = 0x00FF, kScrollDown = 0x01FF;

}  // namespace

CSplitterWnd* CToolView::GetScrollFrame(CWnd* window) {
    return window ? dynamic_cast<CSplitterWnd*>(window->GetParent()) : nullptr;
}

LONG CToolView::TimeToX(LONGLONG t) { return m_pRuler ? m_pRuler->TimeToX(t - m_tOrigin) : 0; }

// Without snap the time can be negative, for an x left of time 0; with snap it is raised to 0
// before the grid is applied.
LONGLONG CToolView::XToTime(LONG x, BOOL snap) {
    if (!m_pRuler) return 0;
    LONGLONG t = m_tOrigin + m_pRuler->XToTime(x);
    if (snap) t = m_pRuler->SnapTime(std::max<LONGLONG>(t, 0));
    return t;
}

LONGLONG CToolView::XToSamples(LONG x) {
    CSeq* project = GetProject();
    if (!project || !m_pRuler) return 0;
    return CXTime(project->GetTimeServer(), XToTime(x, FALSE)).GetSamples();
}

LONG CToolView::SamplesToX(LONGLONG samples) {
    CSeq* project = GetProject();
    if (!project || !m_pRuler) return 0;
    CXTime t(project->GetTimeServer(), 0);
    t.SetSamples(samples);
    return TimeToX(t.GetFixedTicks());
}

// Subtracting the ruler's x for time 0 leaves a pure width, even if the ruler places time 0 at an
// x other than 0.
LONG CToolView::TicksToPixels(LONG ticks) {
    return m_pRuler ? m_pRuler->TimeToX(static_cast<LONGLONG>(ticks) * kTick) - m_pRuler->TimeToX(0) : 0;
}

void CToolView::SnapSpan(CTimeSpanRect* span, UINT flags) {
    if (!span) return;
    if (span->tStart <= 0) span->tStart = 0;
    if (!m_pRuler) return;
    // The widening comes before the snap: with a step of 960, a start of 1000 goes to 520 and only
    // then to the grid. A step of 0 widens nothing.
    if (flags & 1) span->tStart -= m_pRuler->GetSnapStep(span->tStart) / 2;
    if (flags & 2) span->tEnd += m_pRuler->GetSnapStep(span->tEnd) / 2;
    if (span->tStart <= 0) span->tStart = 0;
    span->tStart = m_pRuler->SnapTime(span->tStart);
    span->tEnd = m_pRuler->SnapTime(span->tEnd);
}

// Rows are copied, not converted: nTop and nBottom must already be pixels, as ComputeDragRows
// leaves them. GetSpanPixelRect is the one that takes row numbers.
RECT CToolView::SpanToPixels(const CTimeSpanRect& span) {
    return RECT{TimeToX(span.tStart), span.nTop, TimeToX(span.tEnd), span.nBottom};
}

LONG CToolView::GetStandardRowHeight() {
    return std::max(CTVStateManager::GetMinStripHeight(), CTVStateManager::GetDefaultStripHeight());
}

RECT CToolView::GetSpanPixelRect(const CTimeSpanRect& span) {
    // Pixel distances are the ruler's conversion of a time difference.
    const auto distance = [this](LONGLONG d) { return m_pRuler ? m_pRuler->TimeToX(d) : 0; };
    RECT r{};
    if (span.tStart >= m_tOrigin) r.left = distance(span.tStart - m_tOrigin);
    else r.left = m_tOrigin > 0 ? -distance(m_tOrigin - span.tStart) : 0;
    r.right = distance(span.tEnd - m_tOrigin) + 3;
    const LONG visible = GetRowCount();
    const LONG first = GetStripOfVisibleRow(span.nTop);
    // 0 means lanes play no part, either through m_bNoLanes or because the span starts below the
    // last row; the divisions by lanes are skipped then.
    const LONG lanes = !m_bNoLanes && span.nTop < visible ? std::max<LONG>(GetLaneCount(first), 1) : 0;
    const LONG lastLane = span.nFirstLane + span.nLaneCount - 1;
    const auto heightOf = [this](LONG row) {
        RECT rc{};
        GetRowRect(&rc, row, -1);
        return rc.bottom - rc.top;
    };
    // The share of a row's height down to the end of the span's last lane.
    const auto lanesDown = [&](LONG height) {
        return lanes ? (std::min(lastLane, lanes) + 1) * height / lanes : height;
    };
    // In a row 80 high with 4 lanes, a span of lanes 1 and 2 starts 1 * 80 / 4 = 20 below the
    // row's top, and lanesDown gives (2 + 1) * 80 / 4 = 60 for its end.
    if (span.nTop < visible)
        r.top = GetRowTop(first) +
                (lanes ? static_cast<LONG>(static_cast<ULONG>(heightOf(first)) * static_cast<ULONG>(span.nFirstLane) /
                                           static_cast<ULONG>(lanes))
                       : 0);
    // With 5 visible rows, a span from row 5 to row 6 covers 2 standard heights past the last
    // strip. Testing visible > 0 keeps visible - 1 a real row.
    if (visible > 0 && span.nBottom >= visible) {
        const LONG lastStrip = GetStripOfVisibleRow(visible - 1);
        const LONG stripsEnd = GetRowTop(lastStrip) + heightOf(lastStrip);
        const LONG standard = GetStandardRowHeight();
        if (span.nTop >= visible) {
            r.top = stripsEnd;
            r.bottom = stripsEnd + (span.nBottom - span.nTop + 1) * standard;
        } else {
            r.bottom = stripsEnd + lanesDown((span.nBottom - visible + 1) * standard);
        }
    } else {
        const LONG last = GetStripOfVisibleRow(span.nBottom);
        r.bottom = GetRowTop(last) + lanesDown(heightOf(last));
    }
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

CTimePoint CToolView::MakeTimePoint(POINT point, BOOL clear) {
    CTimePoint p;
    p.x = point.x;
    p.y = point.y;
    p.time = XToTime(point.x, FALSE);
    if (clear) p.row = p.lane = 0;
    HitTestRow(point.y, &p.row, &p.lane);
    return p;
}

// Inverting a pixel twice restores it, so only pixels in exactly one of the two rectangles may be
// touched: going from x 0..100 to 0..120 inverts just 100..120.
void CToolView::DrawDragRectOn(HDC dc, const RECT* previous, const RECT& next) {
    if (!dc) return;
    if (!previous) {
        InvertRect(dc, &next);
        return;
    }
    if (EqualRect(previous, &next)) return;
    HRGN a = CreateRectRgnIndirect(previous), b = CreateRectRgnIndirect(&next), x = CreateRectRgn(0, 0, 0, 0);
    if (a && b && x && CombineRgn(x, a, b, RGN_XOR) != ERROR) {
        const DWORD size = GetRegionData(x, 0, nullptr);
        std::vector<char> bytes(size > sizeof(RGNDATAHEADER) ? size : sizeof(RGNDATAHEADER) + sizeof(RECT));
        auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
        if (size && GetRegionData(x, size, data) == size) {
            const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
            for (DWORD i = 0; i < data->rdh.nCount; ++i) InvertRect(dc, &rects[i]);
        }
    }
    if (a) DeleteObject(a);
    if (b) DeleteObject(b);
    if (x) DeleteObject(x);
}

void CToolView::DrawDragRect(CWnd* window, const CTimeSpanRect* previous, const CTimeSpanRect& next) {
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (!hwnd) return;
    HDC dc = ::GetDC(hwnd);
    if (!dc) return;
    const RECT n = SpanToPixels(next);
    // previous must map, with the present origin and ruler, to the pixels now inverted on the
    // screen, or the change leaves marks behind.
    if (previous) {
        const RECT p = SpanToPixels(*previous);
        DrawDragRectOn(dc, &p, n);
    } else {
        DrawDragRectOn(dc, nullptr, n);
    }
    ::ReleaseDC(hwnd, dc);
}

void CToolView::ComputeDragRows(CTimeSpanRect* span, LONG y, BOOL snap, LONG clientHeight) {
    const LONG rows = GetRowCount();
    if (!span || rows <= 0) return;
    LONG row = 0, lane = 0;
    HitTestRow(y, &row, &lane);
    // Orders the anchor and the mouse position by row, then by lane, so a drag upwards gives the
    // same span as one downwards: anchor row 4 and mouse row 1 give upper 1 and lower 4.
    LONG upper = row, upperLane = lane, lower = m_nAnchorRow, lowerLane = m_nAnchorLane;
    if (m_nAnchorRow < row || (m_nAnchorRow == row && m_nAnchorLane < lane)) {
        upper = m_nAnchorRow;
        upperLane = m_nAnchorLane;
        lower = row;
        lowerLane = lane;
    }
    const LONG last = rows - 1;
    const LONG lastBottom = GetRowTop(last) + GetRowHeight(last);
    LONG top = 0, bottom = 0;
    // A drag wholly below the rows collapses to the last row's bottom edge; with snap it takes in
    // the last row from lane 0.
    if (upper > last) {
        top = lastBottom;
        upper = last;
        upperLane = 0;
    } else {
        top = GetRowTop(std::max<LONG>(upper, 0));
    }
    // -1 marks a lower row that is the last or beyond it; otherwise the bottom is one pixel above
    // the next row, so a next top of 60 gives 59.
    bottom = lower + 1 <= last ? GetRowTop(lower + 1) - 1 : -1;
    if (bottom < 0) {
        bottom = lastBottom;
        lower = last;
        lowerLane = std::max<LONG>(GetLaneCount(last), 1);
    }
    if (snap) {
        RECT r{};
        GetRowRect(&r, std::max<LONG>(upper, 0), upperLane);
        top = r.top;
        GetRowRect(&r, lower, std::min(lowerLane, std::max<LONG>(GetLaneCount(lower), 1) - 1));
        bottom = r.bottom;
    }
    span->nTop = std::max<LONG>(top, 0);
    span->nBottom = std::min(bottom, clientHeight);
}

BOOL CToolView::AutoScrollDrag(CWnd* window, POINT point, BOOL noVertical, BOOL noHorizontal, LONG margin) {
    CSplitterWnd* frame = GetScrollFrame(window);
    if (!frame) return FALSE;
    CView* view = dynamic_cast<CView*>(window);
    BOOL stepped = FALSE;
    // (-1, -1) stands for no earlier point. The first call then makes no horizontal step, while a
    // vertical one needs no earlier point.
    const BOOL previous = m_ptLastDrag.x != -1 || m_ptLastDrag.y != -1;
    const BOOL still = previous && m_ptLastDrag.x == point.x && m_ptLastDrag.y == point.y;
    if (!noHorizontal) {
        const LONG quarter = TicksToPixels(960);
        BOOL tried = FALSE, scrolled = FALSE;
        LONG distance = 0;
        if (m_tOrigin > 0 && m_ptDrag.x < margin) {
            if (previous && ((m_bScrolling && still) || point.x < m_ptLastDrag.x || point.x < m_rcClient.left)) {
                tried = TRUE;
                scrolled = frame->DoScroll(view, kScrollLeft, TRUE);
                distance = -quarter;
            }
        } else if (point.x > m_rcClient.right - margin) {
            // Near the edge, a step needs the mouse to move towards it, to be outside the pane, or
            // to rest there once scrolling has begun; moving back inwards within the margin makes
            // no step.
            if (previous && ((m_bScrolling && still) || point.x > m_ptLastDrag.x || point.x > m_rcClient.right)) {
                tried = TRUE;
                scrolled = frame->DoScroll(view, kScrollRight, TRUE);
                distance = quarter;
            }
        }
        if (tried && WantsRowRefreshOnScroll()) {
            LONG row = 0, lane = 0;
            HitTestRow(point.y, &row, &lane);
            InvalidateRow(row);
        }
        if (scrolled) {
            m_scrollAccum -= distance;
            // Stays set for later calls, which is what lets a resting mouse go on scrolling.
            m_bScrolling = TRUE;
            stepped = TRUE;
        }
    }
    if (!noVertical) {
        UINT code = 0;
        if (point.y < 0) code = kScrollUp;
        else if (point.y > m_rcClient.bottom) code = kScrollDown;
        if (code && frame->DoScroll(view, code, TRUE) && GetRowsHeight(1) != 0) stepped = TRUE;
    }
    m_ptLastDrag = point;
    if (stepped) {
        if (window && window->GetSafeHwnd()) WaitForDragDelay(window->GetSafeHwnd(), nullptr, m_dragDelayMs);
        return TRUE;
    }
    return FALSE;
}

// Stores the pointer as it is, replacing an earlier mark under the same keys. A clip must outlive
// its mark, since ClearMarkedClips hands the pointer on.
BOOL CToolView::MarkClip(LONG stripKey, LONG clipKey, CStream* clip) {
    if (!clip) return FALSE;
    try {
        m_strips[stripKey][clipKey] = clip;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

CStream* CToolView::FindMarkedClip(LONG stripKey, LONG clipKey) const {
    const auto s = m_strips.find(stripKey);
    if (s == m_strips.end()) return nullptr;
    const auto c = s->second.find(clipKey);
    return c == s->second.end() ? nullptr : c->second;
}

const std::map<LONG, CStream*>* CToolView::FindStripMarks(LONG stripKey) const {
    const auto s = m_strips.find(stripKey);
    // An empty inner map counts as no marks; MarkClip can leave one when memory runs out between
    // adding the strip and adding the clip.
    return s == m_strips.end() || s->second.empty() ? nullptr : &s->second;
}

void CToolView::ClearMarkedClips(CTrkEvtSelection* selection) {
    if (selection)
        for (auto& [strip, clips] : m_strips) {
            (void)strip;
            for (auto& [key, clip] : clips) {
                (void)key;
                // Runs while the maps are being walked, so deselecting must not lead back into
                // ClearMarkedClips; the marks go only after the loop.
                selection->DeselectStream(clip);
            }
        }
    m_strips.clear();
}

void CToolView::InvertNowColumns(CWnd* window, LONG oldX, LONG newX) {
    HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
    if (!hwnd || oldX == newX) return;
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    // The DC reaches only the two columns, so only they go to the screen: a step while playing
    // costs two columns, not the pane.
    HRGN columns = nullptr;
    for (LONG x : {oldX, newX})
        if (x >= 0 && x < rc.right) {
            // GetDCEx takes its clip region in screen coordinates, while the InvertRect calls
            // below use client ones.
            POINT top{x, rc.top};
            ::ClientToScreen(hwnd, &top);
            HRGN col = CreateRectRgn(top.x, top.y, top.x + 1, top.y + (rc.bottom - rc.top));
            if (!col) continue;
            if (!columns) {
                columns = col;
                continue;
            }
            CombineRgn(columns, columns, col, RGN_OR);
            DeleteObject(col);
        }
    if (!columns) return;
    if (HDC dc = GetDCEx(hwnd, columns, DCX_CLIPCHILDREN | DCX_PARENTCLIP | DCX_INTERSECTRGN)) {
        for (LONG x : {oldX, newX})
            if (x >= 0 && x < rc.right) {
                const RECT col{x, rc.top, x + 1, rc.bottom};
                InvertRect(dc, &col);
            }
        ::ReleaseDC(hwnd, dc);
    }
    DeleteObject(columns);
}

void CToolView::ShadeArmedRow(HDC dc, LONG stripKey, const RECT& row, COLORREF shade) {
    if (!dc || IsRectEmpty(&row) || !IsRecordArmedStrip(stripKey)) return;
    CPatternFill fill(dc, 32, 32, 0, 0, 2, 32, shade);
    fill.Fill(dc, &row);
}

RECT CToolView::TakeToRect(LONGLONG takeStart, LONGLONG takeLength, const RECT& row, LONGLONG startOffset) {
    RECT r{0, 0, 0, 0};
    // startOffset moves only the start: a take at 1000 of length 500 with offset 100 covers 1100
    // to 1500.
    LONGLONG start = std::max<LONGLONG>(takeStart + startOffset, 0);
    LONGLONG end = std::max<LONGLONG>(takeStart + takeLength, 0);
    // Cutting to the visible times keeps far-off takes from giving huge pixel values, and start >=
    // end then means nothing shows.
    start = std::max(start, m_tOrigin);
    if (m_pRuler) end = std::min(end, m_tOrigin + m_pRuler->XToTime(m_rcClient.right - m_rcClient.left));
    if (start >= end) return r;
    r = RECT{TimeToX(start), row.top + 1, TimeToX(end), row.bottom - 1};
    if (r.left == r.right) ++r.right;
    return r;
}

void CToolView::DrawBarLines(HDC dc, const CMeterMap* meters, const RECT& band, LONGLONG from, LONGLONG to,
                             COLORREF colour) {
    if (!m_pRuler || !dc || !meters) return;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    const LONG fromTicks = static_cast<LONG>(std::clamp<LONGLONG>((from + kTick / 2) / kTick, 0, 0x7FFFFFFF));
    LONG bar = meters->TicksToMeasure(fromTicks);
    const auto barStart = [meters](LONG measure) {
        LONG ticks = 0;
        meters->MbtToTicks(&ticks, measure, 1, 0);
        return static_cast<LONGLONG>(ticks) * kTick;
    };
    const auto width = [this](LONGLONG a, LONGLONG b) { return m_pRuler->TimeToX(b) - m_pRuler->TimeToX(a); };
    LONG stride = 1;
    // Judged by the first bar only. Starting from an odd bar keeps the same bars lined wherever
    // the band begins: from bar 8 the lines fall on 7, 9, 11.
    if (width(barStart(bar), barStart(bar + 1)) < 6) {
        stride = 2;
        if (bar % 2 == 0) bar = std::max<LONG>(bar - 1, 1);
    }
    const LONG fromX = m_pRuler->TimeToX(from);
    LONG lastX = -1000000;
    for (int guard = 0; guard < 100000; ++guard, bar += stride) {
        const LONGLONG start = barStart(bar);
        const LONGLONG barLength = barStart(bar + 1) - start;
        // Goes on until a bar starts a full bar length past to; the guard ends the loop even if
        // bar starts never advance.
        if (start >= to + barLength) break;
        const LONG x = m_pRuler->TimeToX(start) - fromX;
        if (x - lastX > 2 || lastX - x > 2) {
            MoveToEx(dc, x, 0, nullptr);
            LineTo(dc, x, band.bottom);
            lastX = x;
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void CToolView::DrawVerticalRules(HDC dc, const CMeterMap* meters, const RECT& client, LONGLONG to, COLORREF background) {
    auto down = [](int v) { return int(v * (1.0 - 0.3)); };
    DrawBarLines(dc, meters, client, m_tOrigin, to,
                 RGB(down(GetRValue(background)), down(GetGValue(background)), down(GetBValue(background))));
}
