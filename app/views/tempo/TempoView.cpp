/*
 * Draws the tempo map as a stepped curve, columns standing for ticks from m_left and rows for
 * tempo values down from m_top, and lets mouse tools select, rewrite, erase and zoom it. The view
 * hands its mouse messages to one current tool; a stroke collects columns while the button is
 * down, and its release turns them into ticks and values that ApplyTempos puts in the map as one
 * undoable replacement. Scrolling and zooming change m_left, m_zoom, m_top and m_perPixel, after
 * which the scroll bars, the faders, the ruler and the value axis must be brought up to date, so
 * such changes go through the Invalidate helpers. The host class builds the nested splitters and
 * finds its panes through getters that answer null until every pane exists. Both frame classes,
 * docked and floating, share that host.
 */
#include "app/views/tempo/TempoView.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/IdleUpdate.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/SnapPropPage.h"
#include "app/views/tempo/TempoDlg.h"
#include "app/views/tempo/TempoGraph.h"
#include "app/views/tempo/TempoViewState.h"
#include "app/views/tools/Tool.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TempoMarkerActions.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWControl.h"
#include "app/CommandToolTip.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/ZoomFader.h"
#include "ui/framework/bars/ScreenColors.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// The document's selection and now time count in fixed units, this view in whole ticks. Widen to
// LONGLONG before multiplying by this, or a late position overflows 32 bits.
constexpr LONGLONG kFixed = xtime::kFixedPerTick;
// kToolbar names two resources: CreatePanes loads both the toolbar and the accelerator table by
// it.
constexpr UINT kToolbar = 371, kContextMenu = 403, kDrawName = 16897, kEraseName = 16898, kDeleteName = 16895, kNameString = 18175;
constexpr LONG kHintNow = kHintNowTime;
constexpr COLORREF kBackground = viewcolours::kWhite, kBelowRange = RGB(0xC0, 0xC0, 0xC0),
                   kMinorGrid = RGB(0xE0, 0xE0, 0xE0), kMajorGrid = RGB(0xA0, 0xA0, 0xA0),
                   kCurve = RGB(0x00, 0x40, 0xC0), kStrokeFill = RGB(0x80, 0xC0, 0xFF),
                   kEraseFill = RGB(0xFF, 0xB0, 0xB0);
// Pixel rows between two grid lines. The graph and the value axis both multiply it by the values a
// pixel, so labels and lines meet: at 64 values a pixel a line stands every 1280, or 12.80 beats a
// minute.
constexpr int kGridStep = 20;
// Stands for "no point yet". Mouse coordinates are 16 bits wide, so the lowest 32-bit number
// cannot be a real one.
constexpr LONG kNoPoint = LONG(0x80000000);


LONG RoundedTicks(LONGLONG time) { return LONG((time + kFixed / 2) / kFixed); }

// Reads seq without a test, so callers check for a project first and use 0 where there is none.
LONG EndTicks(CSeq* seq) {
    CXTime end;
    return RoundedTicks(seq->GetEndTime(&end, FALSE)->GetFixedTicks());
}

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// FillRect leaves out the right column and the bottom row of r; a caller that means both ends to
// be filled adds 1.
void FillRectColour(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Uses whatever pen the caller selected. LineTo stops one pixel short of its end, so passing
// clip.right or clip.bottom as the end just fills the clip.
void Line(HDC dc, LONG x0, LONG y0, LONG x1, LONG y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

CRect ClientOf(CWnd* w) {
    CRect r;
    w->GetClientRect(&r);
    return r;
}

// The three editing tools share their press and release; each keeps its own track of the drag.
class CTempoStrokeTool : public CTool {
public:
    using CTool::CTool;
    // A stroke starts only on a tempo view that is not recording. m_view is set before Begin,
    // which reads the view's size and scale, and Move follows with the same point, so a click
    // without any movement still touches one column.
    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override {
        auto* view = dynamic_cast<CTempoView*>(window);
        if (!view || view->Recording()) return;
        CTool::OnLButtonDown(window, flags, x, y);
        m_view = view;
        // Captured, the mouse keeps reporting moves outside the pane, so x and y may be negative
        // or past the edges from here on; each tool deals with that itself.
        window->SetCapture();
        m_active = TRUE;
        Begin(x, y);
        Move(x, y);
    }
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override {
        CTool::OnMouseMove(window, flags, x, y);
        // Both tests are needed: a stroke that has lost the capture to another window takes no
        // more columns.
        if (m_active && CWnd::GetCapture() == window) Move(x, y);
    }
    // SelectTool can replace a tool while it still holds its DC, so the release is repeated here;
    // after a normal button release it finds nothing to do.
    ~CTempoStrokeTool() override { ReleaseStrokeDC(); }
    // m_active is cleared ahead of the base call, so a second release or a cancel that follows,
    // even from inside that call, finds no stroke and writes nothing.
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override {
        const BOOL wasActive = m_active;
        m_active = FALSE;
        ReleaseStrokeDC();
        CTool::OnLButtonUp(window, flags, x, y);
        if (!wasActive || !m_view) return;
        // Escape (0x20) and Delete (0x40) abandon the stroke.
        if (!(flags & 0x60)) Finish(x, y);
        // The feedback was painted straight onto the window, so the graph is redrawn over it
        // whether the stroke was kept or abandoned.
        m_view->Invalidate(FALSE);
    }
    // A cancel is a release carrying the abandon flag. Finish is then skipped, so the 0, 0 passed
    // as the point is never read.
    void OnCancelMode(CWnd* window) override {
        OnLButtonUp(window, 0x20, 0, 0);
        CTool::OnCancelMode(window);
    }

protected:
    // What a tool supplies: Begin resets whatever the last stroke left, Move takes each point as
    // it comes, unclamped, and Finish writes the result and is called only for a stroke that was
    // not abandoned.
    virtual void Begin(int x, int y) = 0;
    virtual void Move(int x, int y) = 0;
    virtual void Finish(int x, int y) = 0;

    LONG Width() const { return ClientOf(m_view).Width(); }
    // The columns a and b may come in either order and both are filled, as are the rows top and
    // bottom: a = 12, b = 9 fills columns 9 to 12, hence the added 1.
    void FillFeedback(LONG a, LONG b, LONG top, LONG bottom, COLORREF colour) {
        HDC dc = StrokeDC();
        if (!dc) return;
        const RECT r{std::min(a, b), top, std::max(a, b) + 1, bottom + 1};
        FillRectColour(dc, r, colour);
        ShowDrawnRect(dc, &r);
    }
    // One DC for the whole stroke: working out what of the view shows costs more than the fill.
    // The view moved or resized under the drag is given a fresh one.
    HDC StrokeDC() {
        // In screen coordinates, so that moving the window changes the rectangle as well as
        // resizing it.
        CRect at;
        m_view->GetWindowRect(&at);
        if (m_dc && at == m_dcAt) return m_dc;
        ReleaseStrokeDC();
        m_dcWindow = m_view->GetSafeHwnd();
        m_dc = ::GetDC(m_dcWindow);
        m_dcAt = at;
        return m_dc;
    }
    // The window is remembered beside the DC because ReleaseDC wants the one the DC was got from.
    // Clearing both makes a repeated call harmless.
    void ReleaseStrokeDC() {
        if (m_dc) ::ReleaseDC(m_dcWindow, m_dc);
        m_dc = nullptr;
        m_dcWindow = nullptr;
    }

    CTempoView* m_view = nullptr;
    BOOL m_active = FALSE;

private:
    HDC m_dc = nullptr;
    HWND m_dcWindow = nullptr;
    CRect m_dcAt;
};

// Holds one slot for each pixel column of the pane as it was at the press. A slot is 0 while
// untouched and its row + 1 afterwards, so that row 0 can be told from no row; a stroke that comes
// back over a column overwrites it.
class CTempoToolFreeDraw : public CTempoStrokeTool {
public:
    CTempoToolFreeDraw() : CTempoStrokeTool(GetSharedCursor(kDraw), CTempoView::kFreeDraw) {}

private:
    void Begin(int, int) override {
        // At least one slot, even in a pane without width: Move clamps to size - 1, which must not
        // fall below 0.
        m_columns.assign(size_t(std::max<LONG>(1, Width())), 0);
        // The bounds start at the wrong ends on purpose, so that the first Move's min and max set
        // both to its own column.
        m_leftmost = LONG(m_columns.size()) - 1;
        m_rightmost = 0;
        m_lastColumn = kNoPoint;
        // The lowest row a stroke may take: that of value 0, or the pane's height if value 0 lies
        // further down. At a top of 100000 and 64 a pixel value 0 is on row 1562, so a pane 400
        // high gives 400.
        m_lowest = std::min(m_view->LowestRow(), ClientOf(m_view).Height());
    }
    void Move(int x, int y) override {
        // Clamped to the slots counted at the press rather than to the present width, so a pane
        // resized during the drag cannot lead outside the vector.
        const LONG c = std::clamp<LONG>(x, 0, LONG(m_columns.size()) - 1), row = std::clamp<LONG>(y, 0, m_lowest);
        if (m_lastColumn == kNoPoint) m_lastColumn = c;
        // Only the column under the pointer: a fast move leaves the ones between untouched.
        m_columns[size_t(c)] = row + 1;
        m_leftmost = std::min(m_leftmost, c);
        m_rightmost = std::max(m_rightmost, c);
        // The shading runs from the last column to this one: going from 10 to 14 shades 10 to 14,
        // while slot 14 alone is written.
        FillFeedback(m_lastColumn, c, row, m_lowest, kStrokeFill);
        m_lastColumn = c;
    }
    // FreeStrokeValues gives an entry only where the row changes, so a level stretch becomes one
    // tempo. A row turns into top - row x per pixel: row 1375 at 100000 and 64 is 12000, or
    // 120.00.
    void Finish(int, int) override {
        if (m_leftmost > m_rightmost) return;
        // The entries' ticks go through the snap grid, so several columns can fall on one tick;
        // ApplyTempos settles that. The range it replaces is taken from the outer columns
        // unsnapped.
        std::vector<std::pair<LONG, LONG>> entries;
        for (const tempograph::ColumnValue& v :
             tempograph::FreeStrokeValues(m_columns, m_leftmost, m_rightmost, m_view->GetTopValue(), m_view->GetValuePerPixel()))
            entries.emplace_back(m_view->SnappedTicks(m_view->TicksAtColumn(v.column)), v.value);
        m_view->ApplyTempos(kDrawName, m_view->TicksAtColumn(m_leftmost), m_view->TicksAtColumn(m_rightmost), entries);
        m_columns.clear();
    }

    std::vector<LONG> m_columns;
    LONG m_leftmost = 0, m_rightmost = 0, m_lastColumn = kNoPoint, m_lowest = 0;
};

// Keeps the press point and the last pointer point and works out values only at the release. The
// line between them is drawn by inverting the screen, so the same line drawn again takes it away;
// every drawing must be paired with a second one at the same points.
class CTempoToolLineDraw : public CTempoStrokeTool {
public:
    CTempoToolLineDraw() : CTempoStrokeTool(LoadCursorW(nullptr, IDC_CROSS), CTempoView::kLineDraw) {}

private:
    void Begin(int x, int y) override {
        m_start = POINT{x, y};
        // Tells the first Move that there is no line on the screen to take away yet.
        m_last = POINT{kNoPoint, kNoPoint};
        m_lowest = std::min(m_view->LowestRow(), ClientOf(m_view).Height());
    }
    // R2_NOT inverts the pixels under the line whatever the pen's colour; the pen only gives the
    // width. The old pen goes back before DeleteObject, since GDI does not delete a pen that is
    // still selected.
    void RubberLine(POINT to) {
        CDC* dc = m_view->GetDC();
        if (!dc) return;
        HDC h = dc->GetSafeHdc();
        const int oldRop = SetROP2(h, R2_NOT);
        HPEN pen = CreatePen(PS_SOLID, 2, viewcolours::kBlack);
        HGDIOBJ oldPen = SelectObject(h, pen);
        Line(h, m_start.x, m_start.y, to.x, to.y);
        SelectObject(h, oldPen);
        DeleteObject(pen);
        SetROP2(h, oldRop);
        m_view->ReleaseDC(dc);
    }
    void Move(int x, int y) override {
        // Old line off, new line on: m_last must still hold the drawn end here, or a stray line
        // stays on the screen.
        if (m_last.x != kNoPoint) RubberLine(m_last);
        m_last = POINT{x, y};
        RubberLine(m_last);
    }
    void Finish(int x, int y) override {
        if (m_last.x != kNoPoint) RubberLine(m_last);
        // The ends are clamped only now, so during the drag the line can follow the pointer out of
        // the pane while the values written stay within the visible columns and rows.
        const LONG endColumn = std::clamp<LONG>(x, 0, Width() - 1), endRow = std::clamp<LONG>(y, 0, m_lowest);
        const LONG startColumn = std::clamp<LONG>(m_start.x, 0, Width() - 1),
                   startRow = std::clamp<LONG>(m_start.y, 0, m_lowest);
        // The ticks are those of the columns themselves, without the snap grid, so a slope keeps
        // an entry at each column where its row changes.
        std::vector<std::pair<LONG, LONG>> entries;
        for (const tempograph::ColumnValue& v : tempograph::LineStrokeValues(startColumn, startRow, endColumn, endRow, m_view->GetTopValue(),
                                                     m_view->GetValuePerPixel()))
            entries.emplace_back(m_view->TicksAtColumn(v.column), v.value);
        // A line may be drawn from right to left, but the range to replace must run from the
        // earlier tick to the later one.
        m_view->ApplyTempos(kDrawName, m_view->TicksAtColumn(std::min(startColumn, endColumn)),
                            m_view->TicksAtColumn(std::max(startColumn, endColumn)), entries);
    }

    POINT m_start{0, 0}, m_last{kNoPoint, kNoPoint};
    LONG m_lowest = 0;
};

// Remembers only how far left and right the pointer went; the row matters for the shading alone.
// The release hands ApplyTempos the range with no entries, which leaves it without tempos of its
// own.
class CTempoToolErase : public CTempoStrokeTool {
public:
    CTempoToolErase() : CTempoStrokeTool(GetSharedCursor(kErase), CTempoView::kErase) {}

private:
    void Begin(int, int) override {
        // Crossed bounds again: Width() on the left and 0 on the right, so the first Move sets
        // both.
        m_leftmost = Width();
        m_rightmost = 0;
        m_lastColumn = kNoPoint;
    }
    void Move(int x, int y) override {
        // Held on the left and top only. A drag past the right edge goes on widening the range, to
        // the tick that column would have.
        const LONG c = std::max(x, 0), row = std::max(y, 0);
        if (m_lastColumn == kNoPoint) m_lastColumn = c;
        m_leftmost = std::min(m_leftmost, c);
        m_rightmost = std::max(m_rightmost, c);
        FillFeedback(m_lastColumn, c, row, ClientOf(m_view).Height(), kEraseFill);
        m_lastColumn = c;
    }
    void Finish(int, int) override {
        if (m_leftmost <= m_rightmost)
            m_view->ApplyTempos(kEraseName, m_view->TicksAtColumn(m_leftmost), m_view->TicksAtColumn(m_rightmost), {});
    }

    LONG m_leftmost = 0, m_rightmost = 0, m_lastColumn = kNoPoint;
};

// The time range the select tool sets: a click puts the selection there, a drag spans it.
class CTempoToolSelect : public CTool {
public:
    CTempoToolSelect() : CTool(LoadCursorW(nullptr, IDC_ARROW), CTempoView::kSelect) {}
    // A press goes one of three ways: in zoom mode it starts a band, with Shift or Ctrl it moves
    // one end of the selection and is done, otherwise it sets an empty selection and starts a
    // drag. A non-null m_view is what marks a drag under way for the methods below.
    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override {
        CTool::OnLButtonDown(window, flags, x, y);
        auto* view = dynamic_cast<CTempoView*>(window);
        if (!view) return;
        m_view = view;
        // Kept in ticks, not as a column, so it still names the same time after the zoom or the
        // scroll has changed; the click zoom in OnLButtonUp counts on that.
        m_anchor = view->TicksAtColumn(std::max(x, 0));
        if (view->IsZoomMode()) {
            // A band to zoom to; the selection stays.
            m_band = RECT{x, y, x, y};
            m_bandMode = 0;
            window->SetCapture();
            // First of the paired drawings. Before any later change to m_band or m_bandMode the
            // band must be drawn once more with the old values to take it off.
            DrawBand();
            return;
        }
        if (flags & (MK_SHIFT | MK_CONTROL)) {
            // The nearer end of the selection moves to the click; no drag follows.
            CFenwirthDoc* doc = view->GetProjectDocument();
            CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
            LONG from = m_anchor, thru = m_anchor;
            // With a selection of 960 to 3840, a click at 1920 is 960 from the low end and 1920
            // from the high one, so the selection becomes 1920 to 3840.
            if (sel) tempograph::ExtendedSelection(RoundedTicks(sel->GetFrom()), RoundedTicks(sel->GetThru()), m_anchor, &from, &thru);
            Select(from, thru);
            // With no view kept, the moves and the release that follow this press are ignored.
            m_view = nullptr;
            return;
        }
        window->SetCapture();
        // Both ends at the anchor: a plain click leaves an empty selection there, which OnDraw
        // does not shade.
        Select(m_anchor, m_anchor);
    }
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override {
        CTool::OnMouseMove(window, flags, x, y);
        if (!m_view || CWnd::GetCapture() != window) return;
        if (m_view->IsZoomMode()) {
            // Erases the band at its old corners before they change.
            DrawBand();
            m_band.right = x;
            m_band.bottom = y;
            DrawBand();
            return;
        }
        const LONG t = m_view->TicksAtColumn(std::max(x, 0));
        // Ordered, so that a drag to the left of the anchor also gives from <= thru.
        Select(std::min(m_anchor, t), std::max(m_anchor, t));
    }
    // The right button while the band is drawn: both axes, the values alone, the time alone.
    void OnRButtonDown(CWnd* window, UINT flags, int x, int y) override {
        if (!m_view || !m_view->IsZoomMode() || CWnd::GetCapture() != window) return;
        DrawBand();
        // Runs 0, 1, 2 and back to 0. The old mode's shape was taken off just above and the new
        // one is drawn below, both while the same corners and mode are in force.
        m_bandMode = (m_bandMode + 1) % 3;
        m_band.right = x;
        m_band.bottom = y;
        DrawBand();
    }
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override {
        CTool::OnLButtonUp(window, flags, x, y);
        // The drag is over as soon as m_view is null, so a cancel arriving while the zoom is
        // carried out finds nothing to abandon. The rest works on the local copy.
        CTempoView* view = m_view;
        m_view = nullptr;
        if (!view || !view->IsZoomMode()) return;
        const RECT band = m_band;
        // Taken off while the axes are still those it was drawn over.
        InvertBand(view, band, m_bandMode);
        // An abandoned band changes neither axis, and zoom mode stays on for another try.
        if (flags & 0x60) {
            view->Invalidate(FALSE);
            return;
        }
        const LONG left = std::min(band.left, band.right), right = std::max(band.left, band.right),
                   upper = std::min(band.top, band.bottom), lower = std::max(band.top, band.bottom);
        // Read before any zoom: the band's rows belong to this top and scale, and SetValueZoom
        // below changes both.
        const LONG top = view->GetTopValue(), perPixel = view->GetValuePerPixel();
        // A band without width or without height counts as a click, since it spans no range on one
        // of the axes.
        if (left == right || upper == lower) {
            // A click zooms both axes in (Alt: out) around the point.
            const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0, shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
            view->SetValueZoom(alt ? tempograph::ZoomedOut(perPixel, shift) : tempograph::ZoomedIn(perPixel, shift));
            view->SetTimeZoom(alt ? tempograph::TimeZoomedOut(view->GetZoom(), shift)
                                  : tempograph::TimeZoomedIn(view->GetZoom(), shift));
            // Converted with the old top and scale, then centred under the new one.
            view->CenterOnValue(tempograph::ValueOfRow(band.bottom, top, perPixel) + 1);
            // Counted at the new zoom. With 9600 ticks visible and the click at 12000, the left
            // edge goes to 7200 and the clicked time stands in the middle.
            const LONG visible = tooltime::XToTicks(ClientOf(view).Width(), view->GetZoom());
            view->ScrollToTicks(m_anchor - visible / 2);
        } else {
            // The pointer may have left the pane on the left; such columns count as column 0.
            const LONG from = view->TicksAtColumn(std::max<LONG>(left, 0)), thru = view->TicksAtColumn(std::max<LONG>(right, 0));
            // Mode 1 marks rows only and leaves the time axis alone; mode 2 marks columns only and
            // leaves the values alone.
            if (m_bandMode != 1) view->ZoomToTimeRange(from, thru);
            if (m_bandMode != 2) {
                // With a top of 100000 and 64 a pixel, rows 1300 to 1400 give 16800 down to 10400,
                // that is 168.00 to 104.00.
                const LONG high = top - upper * perPixel;
                LONG low = top - lower * perPixel;
                low = std::max(low, tempograph::kLowestTempo);
                view->ZoomToValueRange(high, low);
                // The scale is a whole number of values a pixel and truncates, so a little of the
                // range may not fit. 6400 values over 300 rows makes 21 a row, 6300 in all;
                // centring loses 50 at each end instead of 100 at the bottom.
                view->CenterOnValue((high + low) / 2);
            }
        }
        // Posted: ending zoom mode replaces this tool.
        if (!view->IsZoomKeyHeld()) view->PostMessage(WM_COMMAND, CTempoView::kCmdZoomMode);
        view->Invalidate(FALSE);
    }
    // A band being dragged ends as an abandoned release, which takes it off the screen; anything
    // else is left to the base class.
    void OnCancelMode(CWnd* window) override {
        if (m_view && m_view->IsZoomMode() && CWnd::GetCapture() == window) OnLButtonUp(window, 0x20, 0, 0);
        else CTool::OnCancelMode(window);
    }

private:
    // Needs m_view, so callers clear it only afterwards. Without a document or a selection nothing
    // happens. The times go out in fixed units, and the document is told so that its other views
    // can follow.
    void Select(LONG from, LONG thru) {
        CFenwirthDoc* doc = m_view->GetProjectDocument();
        CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
        if (!sel) return;
        sel->SetTimes(LONGLONG(from) * kFixed, LONGLONG(thru) * kFixed, FALSE);
        doc->NotifySelectionChanged(nullptr);
        m_view->Invalidate(FALSE);
    }
    void DrawBand() {
        if (m_view) InvertBand(m_view, m_band, m_bandMode);
    }
    // The band in a 2-pixel dotted pen that inverts what lies under it, so a second drawing
    // takes it away: the rectangle, its rows alone or its columns alone.
    static void InvertBand(CWnd* view, const RECT& band, int mode) {
        HDC dc = ::GetDC(view->GetSafeHwnd());
        if (!dc) return;
        const CRect client = ClientOf(view);
        const int oldRop = SetROP2(dc, R2_NOT);
        HPEN pen = CreatePen(PS_DOT, 2, viewcolours::kBlack);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // Rectangle leaves out its right and bottom edges, so 1 is added to reach the pointer's
        // own pixel. The corners are sorted first, because the band may have been dragged up or to
        // the left.
        if (mode == 0) {
            Rectangle(dc, std::min(band.left, band.right), std::min(band.top, band.bottom),
                      std::max(band.left, band.right) + 1, std::max(band.top, band.bottom) + 1);
        } else {
            // Mode 1 draws the band's two rows across the whole pane, mode 2 its two columns from
            // top to bottom.
            const LONG ends[2] = {mode == 1 ? band.top : band.left, mode == 1 ? band.bottom : band.right};
            for (LONG at : ends) {
                MoveToEx(dc, mode == 1 ? 0 : at, mode == 1 ? at : 0, nullptr);
                LineTo(dc, mode == 1 ? client.Width() : at, mode == 1 ? at : client.Height());
            }
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        SetROP2(dc, oldRop);
        ::ReleaseDC(view->GetSafeHwnd(), dc);
    }

    // Set from the press to the release and null otherwise; the move, right-button and cancel
    // handlers read it as "dragging".
    CTempoView* m_view = nullptr;
    LONG m_anchor = 0;
    // The first corner is the press and the second the pointer, so left may exceed right and top
    // may exceed bottom; users sort them.
    RECT m_band{};
    // 0 zooms both axes, 1 the values alone, 2 the time alone.
    int m_bandMode = 0;
};

// An unknown id gets the select tool, so the result is never null.
std::unique_ptr<CTool> MakeTool(int id) {
    switch (id) {
    case CTempoView::kFreeDraw: return std::make_unique<CTempoToolFreeDraw>();
    case CTempoView::kErase: return std::make_unique<CTempoToolErase>();
    case CTempoView::kLineDraw: return std::make_unique<CTempoToolLineDraw>();
    default: return std::make_unique<CTempoToolSelect>();
    }
}

// Answers the select tool for any other command too; OnUpdateToolCommand therefore checks the id
// before it trusts the answer.
int ToolOfCommand(UINT id) {
    switch (id) {
    case CTempoView::kCmdDrawTool: return CTempoView::kFreeDraw;
    case CTempoView::kCmdEraseTool: return CTempoView::kErase;
    case CTempoView::kCmdLineTool: return CTempoView::kLineDraw;
    default: return CTempoView::kSelect;
    }
}

}  // namespace

// ---- graph ----

IMPLEMENT_DYNCREATE(CTempoView, CView)

BEGIN_MESSAGE_MAP(CTempoView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_MESSAGE(WM_GETDLGCODE, &CTempoView::OnGetDlgCodeFor)
    ON_COMMAND_RANGE(CTempoView::kCmdSelectTool, CTempoView::kCmdLineTool, &CTempoView::OnToolCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTempoView::kCmdSelectTool, CTempoView::kCmdLineTool, &CTempoView::OnUpdateToolCommand)
    ON_COMMAND(CTempoView::kCmdZoomIn, &CTempoView::OnZoomIn)
    ON_COMMAND(CTempoView::kCmdZoomOut, &CTempoView::OnZoomOut)
    ON_UPDATE_COMMAND_UI(CTempoView::kCmdZoomIn, &CTempoView::OnUpdateZoomIn)
    ON_UPDATE_COMMAND_UI(CTempoView::kCmdZoomOut, &CTempoView::OnUpdateZoomOut)
    ON_COMMAND(CTempoView::kCmdSnap, &CTempoView::OnToggleSnap)
    ON_UPDATE_COMMAND_UI(CTempoView::kCmdSnap, &CTempoView::OnUpdateSnap)
    ON_COMMAND(CTempoView::kCmdSnapSettings, &CTempoView::OnSnapSettings)
    ON_COMMAND(CTempoView::kCmdRulerSnapSettings, &CTempoView::OnSnapSettings)
    ON_COMMAND(CTempoView::kCmdTimeZoomIn, &CTempoView::OnTimeZoomIn)
    ON_COMMAND(CTempoView::kCmdTimeZoomOut, &CTempoView::OnTimeZoomOut)
    ON_COMMAND(CTempoView::kCmdZoomMode, &CTempoView::OnToggleZoomMode)
    ON_UPDATE_COMMAND_UI(CTempoView::kCmdZoomMode, &CTempoView::OnUpdateZoomMode)
    ON_COMMAND_RANGE(CTempoView::kCmdFirstSnapInterval, CTempoView::kCmdLastSnapInterval, &CTempoView::OnSnapInterval)
    ON_UPDATE_COMMAND_UI_RANGE(CTempoView::kCmdFirstSnapInterval, CTempoView::kCmdLastSnapInterval,
                               &CTempoView::OnUpdateSnapInterval)
END_MESSAGE_MAP()

namespace {
// The graph's snap at first: a quarter note, off.
void StartTempoSnap(CSnapGrid* grid) {
    // Used for the view's own grid and, through InitRulerSnap, for the ruler's, so both start
    // alike.
    grid->SetSnapStep(960);
    grid->EnableSnap(FALSE);
}
}  // namespace

// Starts with 1000.00 on the first row. That is only a beginning: until the first painting OnSize
// brings the tempo at the now time to the middle.
CTempoView::CTempoView() : CAppView(32882), m_top(tempograph::kTopValue), m_perPixel(tempograph::kStartValuePerPixel) {
    StartTempoSnap(&m_snap);
}

CTempoView::~CTempoView() = default;

CBaseAppViewFactory* CTempoView::GetFactory() { return &TempoViewFactory(); }

// Null without a document or with one of another class.
CFenwirthDoc* CTempoView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CTempoView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

void CTempoView::GetViewTitle(CString& title) {
    CString t;
    t.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), Text(kNameString).GetString());
    title = t;
}

namespace {
// Where a tempo view last stood in each frame kind, shared by the process (one view a project).
FramePlacements g_tempoPlacements;
}  // namespace

BOOL CTempoView::SaveState(CFile* file, int) {
    TempoViewState state;
    // Called before the two placements are copied out of the same object below, so that they are
    // read as it leaves them.
    state.floating = g_tempoPlacements.Remember(this);
    state.mdi = g_tempoPlacements.mdi;
    state.floatingPlacement = g_tempoPlacements.floating;
    state.zoom = m_zoom;
    state.perPixel = m_perPixel;
    // Marks the block as one that carries the top and the left edge; LoadState takes them back
    // only when this is set.
    state.kept = TRUE;
    state.top = m_top;
    state.left = m_left;
    if (auto* host = dynamic_cast<CTempoViewHost*>(GetParentFrame())) {
        state.mainWidth = host->GetMainWidth();
        state.listWidth = host->GetListWidth();
    }
    return WriteTempoViewState(file, state);
}

BOOL CTempoView::LoadState(CFile* file, const GUID* blockType, DWORD size, int) {
    TempoViewState state;
    // Refused before any member has changed, so a block that cannot be read leaves the view as it
    // was.
    if (!blockType || !ReadTempoViewState(file, *blockType, size, &state)) return FALSE;
    m_zoom = state.zoom;
    m_perPixel = state.perPixel;
    m_zoomHistory.clear();
    if (state.kept) {
        m_top = state.top;
        m_left = state.left;
        // Stops OnSize from centring on the now time, which would undo the scroll just restored.
        m_centred = TRUE;
    } else {
        // An older block keeps no scroll: the now time and its tempo come to the middle.
        if (CSeq* seq = GetProject()) seq->GetNowTicks(&m_now);
        // Half the visible ticks before the now time, held at 0 so an early now time simply stands
        // left of the middle.
        m_left = std::max<LONG>(0, m_now - tooltime::XToTicks(ClientOf(this).Width(), m_zoom) / 2);
        m_centred = FALSE;
        if (GetSafeHwnd()) CenterOnNowTempo();
    }
    // The frame takes the placement of its own kind; both become the process's.
    auto* host = dynamic_cast<CTempoViewHost*>(GetParentFrame());
    g_tempoPlacements.mdi = state.mdi;
    g_tempoPlacements.floating = state.floatingPlacement;
    const WINDOWPLACEMENT& wanted = g_tempoPlacements.ForFrameOf(this);
    if (host) RestoreWindowPlacement(this, FramePlacements::IsSet(wanted), &wanted);
    if (host) host->SetColumnWidths(state.mainWidth, state.listWidth);
    // The frame's placement and the column widths settle the pane's height first; the restored top
    // can be held to that height only now.
    HoldTop();
    if (host)
        if (CTimeRulerView* ruler = host->GetRuler()) ruler->Invalidate(FALSE);
    InvalidateLabels();
    Invalidate(FALSE);
    // Last, so that the scroll bars and faders show the final top, scale and left edge.
    AxesChanged();
    return TRUE;
}

BOOL CTempoView::PreCreateWindow(CREATESTRUCT& cs) {
    // The class gets no cursor, as each tool brings its own, and no background brush, as OnDraw
    // covers the whole pane.
    cs.lpszClass = RegisterWindowClass(u"CTempoView", CS_DBLCLKS, nullptr, nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

int CTempoView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParentFrame())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

// Undoes the registration made in OnCreate before the base class finishes with the window.
void CTempoView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

void CTempoView::OnInitialUpdate() {
    SetWindowText(u"Tempo Graph");
    if (CSeq* seq = GetProject()) seq->GetNowTicks(&m_now);
    // No tool exists before this point, which is why the mouse handlers test m_tool.
    m_tool = MakeTool(m_toolId);
    const CRect client = ClientOf(this);
    // The now time goes to the middle: with 9600 ticks visible, a now time of 12000 gives a left
    // edge of 7200, while 3840 would give a negative one and stays at 0.
    m_left = std::max<LONG>(0, m_now - tooltime::XToTicks(client.Width(), m_zoom) / 2);
    CView::OnInitialUpdate();
}

// No transport counts as not recording.
BOOL CTempoView::Recording() const {
    CAppTransport* transport = GetEditGuardTransport(GetProject());
    return transport && transport->IsRecordingAnything();
}

// Call after any change to m_top, m_perPixel or the pane's height. A pane of 400 rows at 64 a
// pixel spans 25600 values, and a top well below that would leave rows under value 0. Without a
// window there is no height to hold to, and the top stays as it is.
void CTempoView::HoldTop() {
    if (GetSafeHwnd()) m_top = tempograph::HeldTop(m_top, ClientOf(this).Height(), m_perPixel);
}

LONG CTempoView::RowOfValue(LONG value) const { return tempograph::RowOfValue(value, m_top, m_perPixel); }
// The row of value 0, which may lie far below the pane; the drawing tools take the smaller of it
// and the height.
LONG CTempoView::LowestRow() const { return RowOfValue(0); }
// A negative column gives a tick before the left edge, possibly below 0, so callers raise x to 0
// where the pointer may be outside.
LONG CTempoView::TicksAtColumn(LONG x) const { return m_left + tooltime::XToTicks(x, m_zoom); }
// Both positions are measured from tick 0 and then subtracted. Rounding is thereby the same at
// every scroll position, and two ticks keep their distance in pixels while the graph scrolls;
// converting the difference would let them jitter.
LONG CTempoView::ColumnOfTicks(LONG ticks) const {
    return tooltime::TicksToX(ticks, m_zoom) - tooltime::TicksToX(m_left, m_zoom);
}

// These conversions count from tick 0, not from the left edge, which GetOriginTime reports apart.
// The ruler is given this view as its axis, so both show time on one scale.
LONG CTempoView::TimeToX(LONGLONG time) { return tooltime::TimeToX(time, m_zoom); }
LONGLONG CTempoView::XToTime(LONG x) { return tooltime::XToTime(x, m_zoom); }
LONG CTempoView::TicksToX(LONG ticks) { return tooltime::TicksToX(ticks, m_zoom); }
void CTempoView::XToTicks(LONG* ticks, LONG x) {
    if (ticks) *ticks = tooltime::XToTicks(x, m_zoom);
}
LONGLONG CTempoView::GetOriginTime() { return LONGLONG(m_left) * kFixed; }

void CTempoView::GetValueRect(RECT* out, LONG) {
    if (out) *out = ClientOf(this);
}

// The tempo map belongs to no track.
void CTempoView::CollectTargetTracks(std::vector<LONG>* tracks, std::set<LONG>*, std::set<LONG>*) {
    if (tracks) tracks->clear();
}

// Destroys the tool in use, so it must not run from inside one of that tool's own methods; the
// select tool posts its command for that reason.
void CTempoView::SelectTool(int id) {
    if (id != kFreeDraw && id != kErase && id != kLineDraw) id = kSelect;
    m_tool = MakeTool(id);
    m_toolId = id;
}

// A tool picked ends zoom mode: the pick is the tool the user wants.
void CTempoView::OnToolCommand(UINT id) {
    // Cleared directly: going through OnToggleZoomMode would bring back the tool from before the
    // zoom in place of the one picked.
    m_zoomMode = FALSE;
    SelectTool(ToolOfCommand(id));
}

void CTempoView::OnUpdateToolCommand(CCmdUI* ui) {
    const UINT id = ui->m_nID;
    // Tested first because ToolOfCommand takes an unknown id for the select tool, which would then
    // show as checked along with it.
    const bool tool = id == kCmdSelectTool || id == kCmdDrawTool || id == kCmdEraseTool || id == kCmdLineTool;
    ui->Enable(tool);
    if (tool) ui->SetCheck(ToolOfCommand(id) == m_toolId);
}

// Keeps the value in the middle of the pane where it is. From a top of 40000 at 64 a pixel and 400
// rows the middle is 40000 - 12800 = 27200; at 51 a pixel the new top is 27200 + 10200 = 37400. A
// scale outside 1 to 100 is refused and leaves no undo step.
BOOL CTempoView::SetValueZoom(LONG perPixel) {
    if (perPixel < tempograph::kMinValuePerPixel || perPixel > tempograph::kMaxValuePerPixel) return FALSE;
    // The old pair is stored before either changes; UndoValueZoom unpacks it in the same order.
    m_zoomHistory.emplace_back(m_top, m_perPixel);
    const LONG h = ClientOf(this).Height();
    m_top = std::min(tempograph::kTopValue, (m_top - m_perPixel * h / 2) + perPixel * h / 2);
    m_perPixel = perPixel;
    HoldTop();
    InvalidateValues();
    return TRUE;
}

// Takes back one step a call, and the time axis's steps go before those of the values.
void CTempoView::UndoValueZoom() {
    if (!m_timeHistory.empty()) {
        std::tie(m_zoom, m_left) = m_timeHistory.back();
        m_timeHistory.pop_back();
        InvalidateAxis();
        return;
    }
    if (m_zoomHistory.empty()) return;
    std::tie(m_top, m_perPixel) = m_zoomHistory.back();
    m_zoomHistory.pop_back();
    // The pane may have another height than when the step was stored, so the old top is held anew.
    HoldTop();
    InvalidateValues();
}

// Shift is asked from the keyboard, since a command message does not carry it. With it held, the
// zoom goes to the end of its range at once.
void CTempoView::OnZoomIn() { SetValueZoom(tempograph::ZoomedIn(m_perPixel, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0)); }
void CTempoView::OnZoomOut() { SetValueZoom(tempograph::ZoomedOut(m_perPixel, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0)); }
// A zoom equal to the present one is refused as well, so it adds no undo step and repaints
// nothing.
BOOL CTempoView::SetTimeZoom(LONG zoom) {
    if (zoom < 1 || zoom > tempograph::kMaxTimeZoom || zoom == m_zoom) return FALSE;
    m_timeHistory.emplace_back(m_zoom, m_left);
    const LONG width = ClientOf(this).Width();
    // Asked with the old zoom: a now line that was in view goes to the middle of the new one,
    // otherwise the left edge stays where it is.
    const bool nowSeen = m_now >= m_left && m_now <= m_left + tooltime::XToTicks(width, m_zoom);
    m_zoom = zoom;
    if (nowSeen) m_left = std::max<LONG>(0, m_now - tooltime::XToTicks(width / 2, m_zoom));
    InvalidateAxis();
    return TRUE;
}

void CTempoView::ZoomToTimeRange(LONG from, LONG thru) {
    const LONG zoom = tempograph::TimeZoomForRange(ClientOf(this).Width(), from, thru);
    // 0 means that no allowed zoom fits the range; the view then stays as it is.
    if (zoom == 0) return;
    m_timeHistory.emplace_back(m_zoom, m_left);
    m_zoom = zoom;
    m_left = std::max<LONG>(0, from);
    InvalidateAxis();
}

// A range of 16800 to 10400 over 320 rows gives 6400 / 320 = 20 values a pixel. The quotient
// truncates and is held to 1 to 100, so the pane may show somewhat less or more than was asked.
void CTempoView::ZoomToValueRange(LONG newTop, LONG newBottom) {
    if (newTop <= 0) return;
    newBottom = std::max<LONG>(0, newBottom);
    const LONG h = ClientOf(this).Height();
    // An empty range or a pane without height is refused before the undo step is stored; the
    // height is a divisor below.
    if (newTop <= newBottom || h <= 0) return;
    m_zoomHistory.emplace_back(m_top, m_perPixel);
    // The values asked for across the rows shown: (top - bottom) / height a row.
    m_perPixel = std::clamp<LONG>(LONG((LONGLONG(newTop) - newBottom) / h), tempograph::kMinValuePerPixel,
                                  tempograph::kMaxValuePerPixel);
    m_top = std::min(tempograph::kTopValue, newTop);
    HoldTop();
    InvalidateValues();
}

// For changes of the time axis: the ruler shares it and must repaint with the graph.
void CTempoView::InvalidateAxis() {
    Invalidate(FALSE);
    if (auto* host = dynamic_cast<CTempoViewHost*>(GetParentFrame()))
        if (CTimeRulerView* ruler = host->GetRuler()) ruler->Invalidate(FALSE);
    AxesChanged();
}

// The value axis is not repainted from here: OnDraw notices that the top or the scale has changed
// and asks for that.
void CTempoView::InvalidateValues() {
    Invalidate(FALSE);
    AxesChanged();
}

void CTempoView::AxesChanged() {
    UpdateScrollBars();
    if (auto* host = dynamic_cast<CTempoViewHost*>(GetParentFrame())) host->SyncZoomControls();
}

void CTempoView::UpdateScrollBars() {
    if (!GetSafeHwnd()) return;
    const CRect client = ClientOf(this);
    if (CScrollBar* bar = GetScrollBarCtrl(SB_HORZ)) {
        // At least 1, so that a very small pane still gives the bar a page.
        const LONG page = std::max<LONG>(1, tooltime::XToTicks(client.Width(), m_zoom));
        CSeq* seq = GetProject();
        const LONGLONG end = seq ? EndTicks(seq) : 0;
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // The range takes in the present left edge, since keys can scroll past the project's end.
        // A bar's thumb goes no further than the maximum - page + 1, so the page is added: an end
        // of 38400 and a page of 9600 make a maximum of 48000, and the thumb reaches 38401.
        si.nMax = int(std::min<LONGLONG>(0x3FFFFFFF, std::max<LONGLONG>(end, m_left) + page));
        si.nPage = UINT(page);
        si.nPos = m_left;
        bar->SetScrollInfo(&si, TRUE);
    }
    if (CScrollBar* bar = GetScrollBarCtrl(SB_VERT)) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMax = tempograph::kTopValue;
        si.nPage = UINT(std::max<LONG>(0, client.Height()) * m_perPixel);
        // The bar counts downwards from 1000.00 while m_top falls: a top of 20000 stands at 80000.
        // ScrolledTop turns a thumb position back the same way.
        si.nPos = tempograph::kTopValue - m_top;
        bar->SetScrollInfo(&si, TRUE);
    }
}

// The low byte of code is the horizontal scroll code and the high byte the vertical one; 0xFF
// means none for that bar. The answer says whether the position changes, and with doScroll FALSE
// the question is only asked.
BOOL CTempoView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    const CRect client = ClientOf(this);
    LONG left = m_left, top = m_top;
    if (const UINT h = LOBYTE(code); h != 0xFF) {
        CSeq* seq = GetProject();
        left = tempograph::ScrolledTicks(h, pos, m_left, std::max<LONG>(1, tooltime::XToTicks(client.Width(), m_zoom)),
                                         seq ? EndTicks(seq) : 0);
    }
    if (const UINT v = HIBYTE(code); v != 0xFF)
        top = tempograph::HeldTop(tempograph::ScrolledTop(v, pos, m_top, client.Height() * m_perPixel), client.Height(),
                                  m_perPixel);
    if (left == m_left && top == m_top) return FALSE;
    if (!doScroll) return TRUE;
    // Scrolling under a stroke would move its columns.
    if (CWnd::GetCapture() == this) {
        MessageBeep(0);
        // The user has moved the thumb already, so it is put back to where the graph still stands.
        UpdateScrollBars();
        return FALSE;
    }
    m_left = left;
    m_top = top;
    InvalidateLabels();
    InvalidateAxis();
    // Paints at once, so the graph keeps up with a dragged thumb instead of waiting for the
    // messages to run dry.
    UpdateWindow();
    return TRUE;
}

void CTempoView::OnTimeZoomIn() { SetTimeZoom(tempograph::TimeZoomedIn(m_zoom, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0)); }
void CTempoView::OnTimeZoomOut() { SetTimeZoom(tempograph::TimeZoomedOut(m_zoom, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0)); }

// The zoom band lives in the select tool, so turning the mode on puts that tool in and remembers
// the one it replaces; turning it off brings that one back.
void CTempoView::OnToggleZoomMode() {
    if (!m_zoomMode) {
        m_toolBeforeZoom = m_toolId;
        SelectTool(kSelect);
        m_zoomMode = TRUE;
    } else {
        m_zoomMode = FALSE;
        SelectTool(m_toolBeforeZoom);
    }
    if (auto* host = dynamic_cast<CTempoViewHost*>(GetParentFrame())) host->SyncZoomControls();
}

void CTempoView::OnUpdateZoomMode(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_zoomMode ? 1 : 0);
}

// Ends what holding Z began. m_zoomKey is set by the key press alone, so a release whose press
// went elsewhere does nothing. A zoom mode that was on before the press ends with the release too.
void CTempoView::OnKeyUp(UINT key, UINT, UINT) {
    if (key != 'Z' || !m_zoomKey) return;
    m_zoomKey = FALSE;
    // Let go during a band, zoom mode lasts until the band ends it.
    if (!m_leftDown && m_zoomMode) OnToggleZoomMode();
}

void CTempoView::OnRButtonDown(UINT flags, CPoint point) {
    // The right button has a meaning only while a band is being dragged, where it steps through
    // the band's three modes.
    if (m_zoomMode && m_leftDown && m_tool) m_tool->OnRButtonDown(this, flags, point.x, point.y);
}

// 1 value a pixel is the finest scale, so there is nothing to zoom in to below 2.
void CTempoView::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(m_perPixel >= 2); }
void CTempoView::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(m_perPixel < tempograph::kMaxValuePerPixel); }

void CTempoView::OnToggleSnap() { GetSnapGrid().EnableSnap(!GetSnapGrid().IsSnapEnabled()); }

void CTempoView::OnUpdateSnap(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(GetSnapGrid().IsSnapEnabled() ? 1 : 0);
}

void CTempoView::OnSnapInterval(UINT id) {
    const LONG ticks = CPianoRollViewFrame::SnapIntervalOfCommand(id);
    // No interval belongs to this command, so the grid is left alone.
    if (ticks <= 0) return;
    GetSnapGrid().SetSnapStep(ticks);
    GetSnapGrid().SetSnapMode(0);
    // Picking an interval also turns snapping on, whatever it was before.
    GetSnapGrid().EnableSnap(TRUE);
}

void CTempoView::OnUpdateSnapInterval(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(GetSnapGrid().GetSnapMode() == 0 && GetSnapGrid().GetSnapStep() == CPianoRollViewFrame::SnapIntervalOfCommand(ui->m_nID)
                     ? 1
                     : 0);
}

void CTempoView::OnSnapSettings() {
    GetSnapGrid().SetSnapDocument(GetProjectDocument());
    RunSnapSettings(&GetSnapGrid(), GetProject());
    // The settings window took the keyboard; without this the view's keys would not work until the
    // next click.
    SetFocus();
}

// Off, a time stays as it is (the grid would round it to a sample).
LONGLONG CTempoView::SnapTime(LONGLONG time) {
    if (!GetSnapGrid().IsSnapEnabled()) return time;
    GetSnapGrid().SetSnapDocument(GetProjectDocument());
    return GetSnapGrid().SnapTime(time);
}

LONG CTempoView::SnappedTicks(LONG ticks) const {
    CSnapGrid& snap = GetSnapGrid();
    // Given before each use, because the grid may be the ruler's and not this view's own.
    snap.SetSnapDocument(GetProjectDocument());
    return snap.SnapTicks(ticks);
}

// Within a host the ruler's grid is the one in force, so strokes and ruler follow the same
// settings; m_snap serves only where there is no ruler. Code that needs the grid must ask here and
// not use m_snap.
CSnapGrid& CTempoView::GetSnapGrid() const {
    auto* host = dynamic_cast<CTempoViewHost*>(const_cast<CTempoView*>(this)->GetParentFrame());
    if (CTimeRulerView* ruler = host ? host->GetRuler() : nullptr) return ruler->GetSnapGrid();
    return m_snap;
}

// The one way from a tool to the tempo map. Everything in the range is replaced by the entries
// given, under the name nameId in the undo list; no entries means the range is erased.
void CTempoView::ApplyTempos(UINT nameId, LONG fromTicks, LONG thruTicks,
                             const std::vector<std::pair<LONG, LONG>>& entries) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // Asked again although the press was refused while recording, since recording can have started
    // during the drag.
    if (!sel || Recording()) return;
    std::vector<TempoEntry> made;
    // Only the entry before is compared, which is enough because columns are walked in order and
    // equal ticks stand side by side: ticks 960, 960, 1920 leave two entries, the second 960 and
    // the 1920.
    for (const auto& [ticks, value] : entries) {
        TempoEntry e;
        MakeTempoEntry(&e, ticks, value);
        // Points of a stroke that land on the same tick: the last one stays.
        if (!made.empty() && made.back().tick == ticks) made.pop_back();
        made.push_back(e);
    }
    BeginWaitCursor();
    ReplaceTempoRangeUndoable(sel, nameId, fromTicks, thruTicks, made);
    EndWaitCursor();
}

void CTempoView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!GetSafeHwnd()) return;
    if (hint == kHintNow) {
        const LONG ticks = CFenwirthDoc::HintValue(object);
        if (ticks == m_now) return;
        CClientDC dc(this);
        // The line is inverted away at the old time, then drawn at the new one, so a moving now
        // time never repaints the graph. m_now must change between the two calls and not before.
        InvertNowLine(dc.GetSafeHdc());
        m_now = ticks;
        InvertNowLine(dc.GetSafeHdc());
        return;
    }
    // These hints repaint the whole graph; others do not concern it.
    if (hint == 0 || hint == 1 || hint == 2 || hint == 3 || hint == 13 || hint == 16 || hint == 26) Invalidate(FALSE);
}

// Says the background is done: OnDraw covers every pixel, and an erase before it would flicker.
BOOL CTempoView::OnEraseBkgnd(CDC*) { return TRUE; }

// Its own inverse: a second call with the same m_now and scroll restores the pixels. OnUpdate
// relies on the line being on the screen already, which is why OnDraw calls this as well. Outside
// the visible ticks nothing is drawn.
void CTempoView::InvertNowLine(HDC dc) {
    const CRect client = ClientOf(this);
    const LONG right = m_left + tooltime::XToTicks(client.Width(), m_zoom);
    if (m_now < m_left || m_now > right) return;
    const LONG x = ColumnOfTicks(m_now);
    const RECT r{x, 0, x + 1, client.bottom};
    InvertRect(dc, &r);
}

void CTempoView::DrawGrid(HDC dc, const RECT& clip, LONG right) {
    const LONG zeroRow = RowOfValue(0), lowRow = RowOfValue(tempograph::kLowestTempo);
    // The rows below 8.00, the lowest tempo allowed, are shaded.
    if (lowRow < clip.bottom) FillRectColour(dc, RECT{clip.left, std::max<LONG>(lowRow, clip.top), clip.right, clip.bottom}, kBelowRange);
    HPEN minor = CreatePen(PS_SOLID, 1, kMinorGrid), major = CreatePen(PS_SOLID, 1, kMajorGrid);
    HGDIOBJ old = SelectObject(dc, minor);
    const LONG step = m_perPixel * kGridStep;
    // Starts at the highest multiple of the step not above the top, so the lines stay on round
    // values as the graph scrolls. For a top of 20000 and a step of 1280 that is 19200, on row 12.
    for (LONG v = m_top - m_top % step; v >= tempograph::kLowestTempo; v -= step) {
        const LONG row = RowOfValue(v);
        // Rows only grow as the value falls, so the first one past the bottom ends the loop.
        if (row >= clip.bottom) break;
        if (row >= clip.top) Line(dc, clip.left, row, clip.right, row);
    }
    if (zeroRow >= clip.top && zeroRow < clip.bottom) Line(dc, clip.left, zeroRow, clip.right, zeroRow);
    CSeq* seq = GetProject();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (meters) {
        // Ticks a pixel, measured over 1000 pixels since a single one would round too roughly. At
        // 960 ticks a quarter note, 8 pixels a quarter make 120 and beats are drawn; 7 make 137
        // and only measures are, as the lines would run together.
        const LONG perPixel = tooltime::XToTicks(1000, m_zoom) / 1000;
        if (perPixel < 121) {
            LONG t = m_left, next = 0;
            // Asked from one tick earlier, so a beat exactly on the left edge is found too. At 0
            // the first line is tick 0 itself.
            if (m_left > 0) meters->GetNextBeatTicks(&t, m_left - 1);
            for (int guard = 0; t < right && guard < 100000; ++guard) {
                const LONG x = ColumnOfTicks(t);
                Line(dc, x, clip.top, x, clip.bottom);
                if (!meters->GetNextBeatTicks(&next, t) && next <= t) break;
                // A next beat that does not lie later would repeat the same line; the loop stops
                // there, and the guard bounds it in any case.
                if (next <= t) break;
                t = next;
            }
        }
        // Measures come second, in the darker pen, and so cover the beat lines that share their
        // columns.
        SelectObject(dc, major);
        LONG t = m_left, next = 0;
        if (m_left > 0) meters->GetNextMeasureTicks(&t, m_left - 1);
        for (int guard = 0; t < right && guard < 100000; ++guard) {
            const LONG x = ColumnOfTicks(t);
            Line(dc, x, clip.top, x, clip.bottom);
            meters->GetNextMeasureTicks(&next, t);
            if (next <= t) break;
            t = next;
        }
    }
    // Neither pen may still be selected when the two are deleted.
    SelectObject(dc, old);
    DeleteObject(minor);
    DeleteObject(major);
}

// A tempo holds until the next entry, so the curve is made of level runs joined by uprights. Each
// pass of the loop draws the run that leads up to an entry and then takes over its row.
void CTempoView::DrawCurve(HDC dc, const RECT& client, LONG right) {
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map || map->GetCount() == 0) return;
    HPEN pen = CreatePen(PS_SOLID, 2, kCurve);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The entry in force at the left edge, which usually began before it; the curve therefore
    // starts at column 0 on that entry's row.
    LONG i = map->FindEntryAtTicks(m_left);
    const TempoEntry first = map->GetEntry(i);
    LONG row = RowOfValue(first.tempo);
    MoveToEx(dc, 0, row, nullptr);
    // A tempo that begins exactly at the left edge has its upright before the first column, where
    // it is not drawn, so a small black mark shows it.
    if (first.tick == m_left) FillRectColour(dc, RECT{-1, row - 1, 2, row + 2}, viewcolours::kBlack);
    // Tempos that share a column are drawn as one upright stroke over the rows they reach, ending
    // at the last one's: the same pixels as a stroke each, with a stroke a column at most.
    LONG column = 0, low = row, high = row;
    const auto upright = [&] {
        // Starts with the pen on the row of the run before. Rows 300, then 280, 310 and 290 in one
        // column go to 280, to 310 and back to 290, where the next run sets out.
        if (low == high) return;
        if (row == low) {
            LineTo(dc, column, high);
            LineTo(dc, column, low);
        } else {
            LineTo(dc, column, low);
            LineTo(dc, column, high);
            if (row != high) LineTo(dc, column, row);
        }
    };
    for (++i;; ++i) {
        // One pass beyond the last entry, with an empty one, carries the final tempo to the right
        // edge.
        const bool past = i >= map->GetCount();
        const TempoEntry e = past ? TempoEntry{} : map->GetEntry(i);
        const LONG x = past ? client.right : std::min<LONG>(ColumnOfTicks(e.tick), client.right);
        // An entry in the same column as the one before draws nothing yet; it only widens low and
        // high below.
        if (x != column) {
            upright();
            LineTo(dc, x, row);
            column = x;
            low = high = row;
        }
        if (past) break;
        row = RowOfValue(e.tempo);
        low = std::min(low, row);
        high = std::max(high, row);
        // The first entry past the right edge has ended the visible run by now, and the later ones
        // cannot show.
        if (e.tick > right) break;
    }
    upright();
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CTempoView::OnDraw(CDC* pDC) {
    HDC screen = pDC->GetSafeHdc();
    const CRect client = ClientOf(this);
    // No bitmap can be made for an empty pane, and there is nothing to paint.
    if (client.IsRectEmpty()) return;
    // From the first painting on, OnSize no longer moves the graph to the now time.
    m_centred = TRUE;
    // Every change of the top or the scale repaints the graph: the axis follows it from here.
    if (m_top != m_labelsTop || m_perPixel != m_labelsPerPixel) {
        m_labelsTop = m_top;
        m_labelsPerPixel = m_perPixel;
        InvalidateLabels();
    }
    // Off screen, then copied: a stroke's redraw never flickers.
    HDC dc = CreateCompatibleDC(screen);
    // Made to match the screen's DC: a fresh memory DC holds a one-colour bitmap, and one made to
    // match it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRectColour(dc, client, kBackground);
    const LONG right = m_left + tooltime::XToTicks(client.Width(), m_zoom);
    RECT clip = client;
    // Grid and selection end with the row of value 0; anything under it stays background.
    clip.bottom = std::min<LONG>(clip.bottom, RowOfValue(0) + 1);
    if (clip.bottom > clip.top) {
        DrawGrid(dc, clip, right);
        DrawCurve(dc, client, right);
        CFenwirthDoc* doc = GetProjectDocument();
        CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
        if (sel) {
            const LONG from = RoundedTicks(sel->GetFrom()), thru = RoundedTicks(sel->GetThru());
            // An empty selection, or one wholly outside the visible ticks, shows nothing. The band
            // is cut to the visible part before its columns are worked out.
            if (thru > from && thru > m_left && from < right) {
                const RECT band{ColumnOfTicks(std::max(from, m_left)), clip.top, ColumnOfTicks(std::min(thru, right)), clip.bottom};
                InvertRect(dc, &band);
            }
        }
    }
    // Over everything else and before the copy, so the screen holds the line just once.
    InvertNowLine(dc);
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The focus is taken so that the view's keys work after a click. m_leftDown follows the button
// itself, apart from the capture, for OnKeyUp and OnRButtonDown.
void CTempoView::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    m_leftDown = TRUE;
    if (m_tool) m_tool->OnLButtonDown(this, flags, point.x, point.y);
}

void CTempoView::OnLButtonUp(UINT flags, CPoint point) {
    m_leftDown = FALSE;
    if (m_tool) m_tool->OnLButtonUp(this, flags, point.x, point.y);
}

void CTempoView::OnMouseMove(UINT flags, CPoint point) {
    ShowReadout(point);
    if (m_tool) m_tool->OnMouseMove(this, flags, point.x, point.y);
}

// The time and tempo under the pointer: kept here, and the readout asked to repaint once, which
// builds its text then (a drag's moves come faster than the strip can show them).
void CTempoView::ShowReadout(CPoint point) {
    const LONG ticks = TicksAtColumn(std::max<LONG>(point.x, 0)), value = tempograph::ValueOfRow(point.y, m_top, m_perPixel);
    // The pointer often moves within one tick and value; nothing would read differently.
    if (ticks == m_readTicks && value == m_readValue) return;
    m_readTicks = ticks;
    m_readValue = value;
    // A painting is due already and will read the values just stored, so the newest position is
    // shown without another request.
    if (m_readoutPending) return;
    if (auto* frame = dynamic_cast<CTempoViewHost*>(GetParentFrame()))
        if (CTempoReadoutView* readout = frame->GetReadout()) {
            readout->Invalidate(FALSE);
            m_readoutPending = TRUE;
        }
}

// Below 8.00 only the time; nothing before the pointer first came over the graph.
BOOL CTempoView::TakeReadoutText(CString* text) {
    // Cleared even when there is no text to give: while it is set, ShowReadout asks for no further
    // painting.
    m_readoutPending = FALSE;
    if (m_readTicks == 0x7FFFFFFF) return FALSE;
    CSeq* seq = GetProject();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    CString time;
    if (meters) meters->FormatMbt(m_readTicks, &time, FALSE);
    if (m_readValue >= tempograph::kLowestTempo)
        text->Format(u"%s\n%d.%02d", time.GetString(), int(m_readValue / 100), int(m_readValue % 100));
    else
        text->Format(u"%s\n", time.GetString());
    return TRUE;
}

void CTempoView::InvalidateLabels() {
    if (auto* frame = dynamic_cast<CTempoViewHost*>(GetParentFrame()))
        if (CTempoLabelView* labels = frame->GetLabels()) labels->Invalidate(FALSE);
}

void CTempoView::OnCancelMode() {
    CView::OnCancelMode();
    if (m_tool) m_tool->OnCancelMode(this);
}

// Claims the keys for scrolling that a dialog's keyboard handling would otherwise keep.
LRESULT CTempoView::OnGetDlgCodeFor(WPARAM, LPARAM message) {
    return AnswerKeptKeys(message, {VK_LEFT, VK_RIGHT, VK_HOME, VK_END});
}

// Held at 0 but with no limit on the right: the view may stand past the project's end, and
// UpdateScrollBars widens its range to match. The ruler scrolls through here too.
void CTempoView::ScrollToTicks(LONG ticks) {
    ticks = std::max<LONG>(0, ticks);
    if (ticks == m_left) return;
    m_left = ticks;
    InvalidateAxis();
}

void CTempoView::OnKeyDown(UINT key, UINT, UINT) {
    const BOOL captured = CWnd::GetCapture() == this;
    const LONG width = ClientOf(this).Width();
    // A step is 16 pixels' worth of ticks and a page the pane's width, each at least 1 so that a
    // key always moves the graph.
    const LONG line = std::max<LONG>(1, tooltime::XToTicks(16, m_zoom)),
               page = std::max<LONG>(1, tooltime::XToTicks(width, m_zoom));
    if (captured && key != VK_ESCAPE) {
        // Scrolling under a drag would move the stroke's columns.
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END) MessageBeep(0);
        return;
    }
    switch (key) {
    case VK_ESCAPE:
        // Abandons the drag: 0x20 is the release flag on which the tools write nothing.
        if (captured && m_tool) m_tool->OnLButtonUp(this, 0x20, 0, 0);
        break;
    case VK_LEFT: ScrollToTicks(m_left - line); break;
    case VK_RIGHT: ScrollToTicks(m_left + line); break;
    case VK_HOME: ScrollToTicks(0); break;
    case VK_END: {
        CSeq* seq = GetProject();
        // The project's end comes to the middle of the pane, not to its right edge.
        if (seq) ScrollToTicks(EndTicks(seq) - page / 2);
        break;
    }
    case 'G': ScrollToTicks(m_now - page / 2); break;
    case 'U': UndoValueZoom(); break;
    case 'Z':
        // A held key repeats its press; only the first one may switch the mode.
        if (!m_zoomKey) {
            m_zoomKey = TRUE;
            if (!m_zoomMode) OnToggleZoomMode();
        }
        break;
    default: break;
    }
}

// Half the pane's rows of values above v make the top: 400 rows at 20 a pixel and v = 12000 give
// 16000. Near either end of the range the top is held, and v then stands off the middle.
void CTempoView::CenterOnValue(LONG v) {
    m_top = std::min(tempograph::kTopValue, ClientOf(this).Height() / 2 * m_perPixel + v);
    HoldTop();
    InvalidateValues();
}

// Until the view is first painted (its frame still laying out its bars and panes), the tempo at
// the now time comes to the middle of each height it is given.
void CTempoView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // A taller pane may need a higher top, or rows would open up under value 0.
    HoldTop();
    if (!m_centred && cy > 0) CenterOnNowTempo();
    AxesChanged();
}

void CTempoView::CenterOnNowTempo() {
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    // An empty map has no tempo to centre on, and the top stays.
    if (map && map->GetCount() > 0) CenterOnValue(map->GetEntry(map->FindEntryAtTicks(m_now)).tempo);
}

void CTempoView::OnContextMenu(CWnd*, CPoint screen) {
    // During a drag the right button belongs to the band, so no menu opens.
    if (CWnd::GetCapture() == this) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    if (!menu) return;
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        // The menu belongs to the view and not to a frame, so MFC's command updating does not run
        // for it; checks and greying are set by hand.
        for (UINT id : {kCmdSelectTool, kCmdDrawTool, kCmdLineTool, kCmdEraseTool})
            ::CheckMenuItem(popup, id, MF_BYCOMMAND | (ToolOfCommand(id) == m_toolId ? MF_CHECKED : MF_UNCHECKED));
        ::EnableMenuItem(popup, kCmdZoomIn, MF_BYCOMMAND | (m_perPixel >= 2 ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(popup, kCmdZoomOut, MF_BYCOMMAND | (m_perPixel < tempograph::kMaxValuePerPixel ? MF_ENABLED : MF_GRAYED));
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, GetSafeHwnd(), nullptr);
    }
    ::DestroyMenu(menu);
}

// ---- value axis and readout ----

IMPLEMENT_DYNAMIC(CTempoSidePane, CView)

BEGIN_MESSAGE_MAP(CTempoSidePane, CView)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEACTIVATE()
END_MESSAGE_MAP()

BOOL CTempoSidePane::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CTempoSidePane", 0, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

// A click on the axis or the readout leaves the active view as it was, so the graph or the list
// keeps the commands and the keys.
int CTempoSidePane::OnMouseActivate(CWnd*, UINT, UINT) { return MA_NOACTIVATE; }

IMPLEMENT_DYNCREATE(CTempoLabelView, CTempoSidePane)

void CTempoLabelView::OnInitialUpdate() {
    SetWindowText(u"Tempo Axis");
    CView::OnInitialUpdate();
}

// Null until the host has all its panes; OnDraw then paints only the background.
CTempoView* CTempoLabelView::GetGraph() const {
    auto* frame = dynamic_cast<CTempoViewHost*>(GetParentFrame());
    return frame ? frame->GetGraph() : nullptr;
}

void CTempoLabelView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    const CRect client = ClientOf(this);
    FillRectColour(dc, client, GetSysColor(COLOR_BTNFACE));
    CTempoView* graph = GetGraph();
    if (!graph) return;
    // The same step as in DrawGrid, from the same top and scale, so every label stands beside its
    // grid line.
    const LONG top = graph->GetTopValue(), perPixel = graph->GetValuePerPixel(), step = perPixel * kGridStep;
    const LONG bottom = std::min<LONG>(client.bottom, tempograph::RowOfValue(0, top, perPixel) + 1);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    CFont* font = CNWControl::SmallFont();
    const HGDIOBJ oldFont = font ? SelectObject(dc, reinterpret_cast<HFONT>(font->GetSafeHandle())) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // A line across the column with the value under it, in whole beats and hundredths: 12800 reads
    // 128.00.
    const auto mark = [&](LONG value, LONG row) {
        Line(dc, client.left, row, client.right, row);
        CString label;
        label.Format(u"%3d.%02d", int(value / 100), int(value % 100));
        TextOutW(dc, 0, row + 1, label.GetString(), label.GetLength());
    };
    // A step of 0 would make top % step a division by zero; starting at -1 skips the loop instead.
    for (LONG v = step > 0 ? top - top % step : -1; v >= 0; v -= step) {
        const LONG row = tempograph::RowOfValue(v, top, perPixel);
        if (row >= bottom) break;
        // Value 0 is left to the lines after the loop, so it is marked once.
        if (row >= client.top && v > 0) mark(v, row);
    }
    const LONG zeroRow = tempograph::RowOfValue(0, top, perPixel);
    if (zeroRow >= client.top && zeroRow < client.bottom) mark(0, zeroRow);
    if (oldFont) SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

IMPLEMENT_DYNCREATE(CTempoReadoutView, CTempoSidePane)

void CTempoReadoutView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    const CRect client = ClientOf(this);
    FillRectColour(dc, client, GetSysColor(COLOR_BTNFACE));
    CString text, fresh;
    // The window text keeps what was last shown, so a painting for some other reason, such as the
    // pane being uncovered, still has something to draw.
    GetWindowText(text);
    auto* frame = dynamic_cast<CTempoViewHost*>(GetParentFrame());
    CTempoView* graph = frame ? frame->GetGraph() : nullptr;
    // TakeReadoutText is called at every painting with a graph, changed text or not, because the
    // call also lets the graph ask for the next one.
    if (graph && graph->TakeReadoutText(&fresh) && fresh != text) {
        text = fresh;
        SetWindowText(text);
    }
    CFont* font = CNWControl::SmallFont();
    const HGDIOBJ oldFont = font ? SelectObject(dc, reinterpret_cast<HFONT>(font->GetSafeHandle())) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT r = client;
    r.left += 2;
    // Time and tempo are parted by a line break, so no single-line flag may be added here.
    DrawTextW(dc, text.GetString(), text.GetLength(), &r, DT_LEFT | DT_TOP | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
}

// ---- list ----

IMPLEMENT_DYNCREATE(CTempoListView, CView)

BEGIN_MESSAGE_MAP(CTempoListView, CView)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CTempoListView::OnGetDlgCodeFor)
END_MESSAGE_MAP()

LRESULT CTempoListView::OnGetDlgCodeFor(WPARAM, LPARAM message) {
    return AnswerKeptKeys(message, {VK_DELETE, VK_UP, VK_DOWN, VK_RETURN, VK_INSERT});
}

BOOL CTempoListView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CTempoListView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

void CTempoListView::OnInitialUpdate() {
    SetWindowText(u"Tempo List");
    CView::OnInitialUpdate();
}

CSeq* CTempoListView::GetProject() const {
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_pDocument);
    return doc ? doc->GetSeq() : nullptr;
}

// At least 8, so it can be a divisor in OnLButtonDown.
LONG CTempoListView::LineHeight() const { return std::max(8, CTimeRulerView::LineHeight()); }

// The entry's time, a tab and its tempo, 12050 as 120.50. An index outside the map gives an empty
// text.
CString CTempoListView::LineText(LONG i) const {
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    CString text;
    if (!map || i < 0 || i >= map->GetCount()) return text;
    const TempoEntry e = map->GetEntry(i);
    CString time;
    if (meters) meters->FormatMbt(e.tick, &time, FALSE);
    text.Format(u"%s\t%3d.%02d", time.GetString(), int(e.tempo / 100), int(e.tempo % 100));
    return text;
}

void CTempoListView::OnUpdate(CView*, LPARAM hint, CObject*) {
    if (!GetSafeHwnd()) return;
    if (hint == 0 || hint == 2 || hint == 13) {
        CSeq* seq = GetProject();
        CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
        // The selection is an index: it is dropped when the map has become too short for it and
        // otherwise stays on the same line number. -1 means none.
        if (!map || m_selected >= map->GetCount()) m_selected = -1;
        Invalidate(FALSE);
    }
}

void CTempoListView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    const CRect client = ClientOf(this);
    FillRectColour(dc, client, GetSysColor(COLOR_WINDOW));
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map) return;
    const LONG h = LineHeight();
    // Room for the longest time ("999:16:959") and a gap before the tempo.
    const int tabs[] = {std::max(32, 12 * CTimeRulerView::CharWidth())};
    SetBkMode(dc, TRANSPARENT);
    // The font the line height and tab stops are measured in.
    CFont* font = CNWControl::NormalFont();
    const HGDIOBJ oldFont = font ? SelectObject(dc, reinterpret_cast<HFONT>(font->GetSafeHandle())) : nullptr;
    // Line i stands at i x h from the top, with no scrolling, and OnLButtonDown divides by the
    // same height to find it again.
    for (LONG i = 0; i < map->GetCount() && i * h < client.bottom; ++i) {
        const RECT line{0, i * h, client.right, (i + 1) * h};
        const bool selected = i == m_selected;
        FillRectColour(dc, line, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const CString text = LineText(i);
        // The tab stop is counted from 2, where the text starts, so the tempos line up.
        TabbedTextOutW(dc, 2, line.top, text.GetString(), text.GetLength(), 1, tabs, 2);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

// Makes a line current for the whole document: it moves the now time to the tempo and selects the
// time it governs. A line outside the map, such as a click below the last one, is ignored.
void CTempoListView::SelectLine(LONG line) {
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_pDocument);
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!doc || !map || line < 0 || line >= map->GetCount()) return;
    m_selected = line;
    const LONG start = map->GetEntry(line).tick;
    CAppTransport* transport = GetEditGuardTransport(seq);
    // During playback the now time belongs to the transport and is left alone.
    if (!transport || !transport->IsPlaying()) doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(start) * kFixed));
    // The time the tempo governs: to the next one, or past the last event for the last.
    LONGLONG thru = line + 1 < map->GetCount() ? LONGLONG(map->GetEntry(line + 1).tick) - 1
                                                : std::max<LONGLONG>(EndTicks(seq), start) + 1;
    // Entries at 0 and 3840 give the first one 0 to 3839. If the next entry had the same tick, the
    // range would end before its start, so it is closed to a single point.
    if (thru <= start) thru = start;
    if (CTrkEvtSelection* sel = doc->GetSelection()) {
        sel->SetTimes(LONGLONG(start) * kFixed, thru * kFixed, FALSE);
        doc->NotifySelectionChanged(this);
    }
    Invalidate(FALSE);
}

void CTempoListView::OnLButtonDown(UINT, CPoint point) {
    SetFocus();
    SelectLine(point.y / LineHeight());
}

void CTempoListView::OnKeyDown(UINT key, UINT, UINT) {
    CSeq* seq = GetProject();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map) return;
    if (key == VK_UP && m_selected > 0) SelectLine(m_selected - 1);
    else if (key == VK_DOWN && m_selected + 1 < map->GetCount()) SelectLine(m_selected + 1);
    else if (key == VK_INSERT || key == VK_RETURN) {
        auto* doc = dynamic_cast<CFenwirthDoc*>(m_pDocument);
        CAppTransport* transport = GetEditGuardTransport(seq);
        const BOOL busy = transport && (transport->IsRecordingAnything() || transport->IsPlaying());
        // Enter edits the selected line's tempo, which the selection made the one at the now
        // time; while playing the now time has moved on, so it only beeps.
        if (!doc || busy || (key == VK_RETURN && m_selected < 0)) {
            MessageBeep(0);
            return;
        }
        // Insert adds a tempo and Enter changes the selected one; the focus comes back to the list
        // afterwards.
        EditTempo(doc, key == VK_INSERT, this);
        SetFocus();
    } else if (key == VK_DELETE) {
        auto* doc = dynamic_cast<CFenwirthDoc*>(m_pDocument);
        CAppTransport* transport = GetEditGuardTransport(seq);
        // The first tempo is the project's own: it stays.
        if (!doc || m_selected <= 0 || (transport && transport->IsRecordingAnything())) {
            MessageBeep(0);
            return;
        }
        // A range of one tick with nothing to put in it removes the tempo at that tick only.
        const LONG tick = map->GetEntry(m_selected).tick;
        if (CTrkEvtSelection* sel = doc->GetSelection()) ReplaceTempoRangeUndoable(sel, kDeleteName, tick, tick, {});
    }
}

// ---- frame and factory ----

namespace {
// Wide enough for a measure:beat:tick, a tab and "1000.00".
int ListWidth() { return std::max(160, 24 * CTimeRulerView::CharWidth()); }
// The splitter bar between the graph and a shown list.
constexpr int kListGap = 8;

// The zoom buttons with their bitmaps. The names are for tools looking for the controls: a bitmap
// button and a fader show no text.
struct ZoomButtonDef {
    UINT id, bitmap;
    DWORD style;
    const char16_t* name;
};
// m_zoomButtons is filled in this order and GetZoomButton finds a button by its index here, so the
// two must keep the same order and length. The id is the command a button sends as well.
constexpr ZoomButtonDef kZoomButtons[5] = {
    {CTempoView::kCmdTimeZoomIn, 504, 0, u"Time Zoom In Button"},
    {CTempoView::kCmdTimeZoomOut, 506, 0, u"Time Zoom Out Button"},
    {CTempoView::kCmdZoomMode, 507, BS_AUTOCHECKBOX, u"Zoom Mode Button"},
    {CTempoView::kCmdZoomIn, 504, 0, u"Tempo Zoom In Button"},
    {CTempoView::kCmdZoomOut, 506, 0, u"Tempo Zoom Out Button"}};
// The pane bars the graph does not use: the axis column's horizontal one, the ruler row's vertical.
constexpr int kAxisHorzBar = 0xEA00, kRulerVertBar = 0xEA10, kGraphHorzBar = 0xEA01, kGraphVertBar = 0xEA11;
}  // namespace

CTempoViewHost::CTempoViewHost() : m_inner(this, nullptr, GetAbsentScreenColors()) {}
CTempoViewHost::~CTempoViewHost() = default;

// Builds one splitter inside another: the outer one holds the inner one and the list, the inner
// one the readout and the ruler above the value axis and the graph. Any failure returns FALSE with
// m_panesCreated still unset.
BOOL CTempoViewHost::CreatePanes(CCreateContext* context) {
    CFrameWnd* frame = HostFrame();
    if (!m_toolbar.CreateViewBar(frame, kToolbar, u"Tempo Tools", {CTempoView::kCmdSnap})) return FALSE;
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kToolbar));
    const int L = std::max(8, CTimeRulerView::LineHeight()), X = std::max(4, CTimeRulerView::CharWidth());
    if (!m_outer.CreateStatic(frame, 1, 2, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0xE900)) return FALSE;
    // Takes the id of the outer splitter's first pane, which is how a nested splitter becomes that
    // pane.
    if (!m_inner.CreateStatic(&m_outer, 2, 2, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL,
                              static_cast<UINT>(m_outer.IdFromRowCol(0, 0))))
        return FALSE;
    m_inner.SetScrolledHook(this);
    if (!m_inner.CreateView(0, 0, RUNTIME_CLASS(CTempoReadoutView), SIZE{15 * X, 2 * L + 6}, context)) return FALSE;
    if (!m_inner.CreateView(0, 1, RUNTIME_CLASS(CTimeRulerView), SIZE{1, 2 * L + 6}, context)) return FALSE;
    if (!m_inner.CreateView(1, 0, RUNTIME_CLASS(CTempoLabelView), SIZE{15 * X, 20 * L}, context)) return FALSE;
    if (!m_inner.CreateView(1, 1, RUNTIME_CLASS(CTempoView), SIZE{1, 20 * L}, context)) return FALSE;
    if (!m_outer.CreateView(0, 1, RUNTIME_CLASS(CTempoListView), SIZE{24 * X, 1}, context)) return FALSE;
    m_inner.SetRowInfo(0, 2 * L + 6, 2 * L);
    m_inner.SetColumnInfo(0, 15 * X, 2 * X);
    m_outer.SetColumnInfo(0, 80 * X, 0);
    // The list is created at once but starts without width; ToggleListPane only has to widen its
    // column.
    m_outer.SetColumnInfo(1, 0, 0);
    // Only the graph's bars show; the ruler and the axis follow them.
    m_inner.HideScrollBar(dynamic_cast<CScrollBar*>(m_inner.GetDlgItem(kAxisHorzBar)), 0, 0);
    m_inner.HideScrollBar(dynamic_cast<CScrollBar*>(m_inner.GetDlgItem(kRulerVertBar)), 0, 1);
    for (int id : {kAxisHorzBar, kRulerVertBar})
        if (CWnd* unused = m_inner.GetDlgItem(id)) unused->EnableWindow(FALSE);
    if (!CreateZoomControls()) return FALSE;
    // Set only when all panes and controls exist. Until then the getters answer null and
    // LayoutColumns does nothing, so size messages and layouts during the creation do no harm.
    m_panesCreated = TRUE;
    LayoutColumns();
    m_inner.RecalcLayout();
    frame->SetActiveView(GetGraph());
    return TRUE;
}

// The list, while shown, keeps its width; the graph takes the rest.
void CTempoViewHost::LayoutColumns() {
    // The frame is sized before its panes exist, and LayoutColumns is called from there as well.
    if (!m_panesCreated || !m_outer.GetSafeHwnd()) return;
    CRect r;
    m_outer.GetClientRect(&r);
    m_outer.SetColumnInfo(1, m_listWidth, 0);
    // A client width of 900 with a list of 168 leaves 900 - 168 - 8 = 724 for the graph; without
    // the list it gets all 900. In a very narrow frame the graph's width stops at 0.
    m_outer.SetColumnInfo(0, std::max(0, r.Width() - int(m_listWidth) - (m_listWidth > 0 ? kListGap : 0)), 0);
    m_outer.RecalcLayout();
}

// The same sum as in LayoutColumns. It is saved with the view's state but not used when that is
// restored.
LONG CTempoViewHost::GetMainWidth() const {
    if (!m_panesCreated || !m_outer.GetSafeHwnd()) return 0;
    CRect r;
    m_outer.GetClientRect(&r);
    return std::max<LONG>(0, r.Width() - m_listWidth - (m_listWidth > 0 ? kListGap : 0));
}

// The graph's column is what the frame's width leaves; the list's width is kept, never wider than
// the frame.
void CTempoViewHost::SetColumnWidths(LONG, LONG listWidth) {
    // The width comes from a saved block and may be any number; a negative one becomes 0, which
    // hides the list.
    m_listWidth = std::clamp<LONG>(listWidth, 0, 4096);
    LayoutColumns();
}

void CTempoViewHost::ToggleListPane() {
    if (!m_panesCreated) return;
    // The width itself says whether the list is shown: 0 is hidden. Showing it starts again from
    // the standard width.
    m_listWidth = m_listWidth > 0 ? 0 : ListWidth();
    LayoutColumns();
    CFrameWnd* frame = HostFrame();
    // Focus and activity follow the change, so that neither stays with a list nobody sees.
    if (CTempoListView* list = m_listWidth > 0 ? GetList() : nullptr) {
        frame->SetActiveView(list, FALSE);
        list->SetFocus();
    } else if (CTempoView* graph = GetGraph()) {
        frame->SetActiveView(graph, FALSE);
        graph->SetFocus();
    }
}

// Called before the view changes its host, when the list may be the active view.
void CTempoViewHost::GiveActivityToGraph() {
    if (CTempoView* graph = GetGraph()) HostFrame()->SetActiveView(graph, FALSE);
}

void CTempoViewHost::UpdateListPane(CCmdUI* ui) {
    ui->Enable(m_panesCreated);
    ui->SetCheck(m_listWidth > 0 ? 1 : 0);
}

// Lets the graph's commands work whichever pane is active. FALSE passes a command on to the
// frame's base class; the fader notices come first, as their ids are not among those listed.
BOOL CTempoViewHost::RouteToGraph(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (RouteFader(id, code, info)) return TRUE;
    const bool graphs = (id >= CTempoView::kCmdSelectTool && id <= CTempoView::kCmdLineTool) || id == CTempoView::kCmdSnap ||
                        (id >= CTempoView::kCmdFirstSnapInterval && id <= CTempoView::kCmdLastSnapInterval) ||
                        id == CTempoView::kCmdZoomIn || id == CTempoView::kCmdZoomOut || id == CTempoView::kCmdTimeZoomIn ||
                        id == CTempoView::kCmdTimeZoomOut || id == CTempoView::kCmdZoomMode ||
                        id == CTempoView::kCmdSnapSettings || id == CTempoView::kCmdRulerSnapSettings;
    CTempoView* graph = graphs ? GetGraph() : nullptr;
    return graph && graph->OnCmdMsg(id, code, extra, info);
}

BOOL CTempoViewHost::CreateZoomControls() {
    m_zoomTips = std::make_unique<COurToolTipCtrl>();
    // Without its tool tips the view still opens, zoom controls and all.
    if (!m_zoomTips->Create(HostFrame())) m_zoomTips.reset();
    // The controls are children of the inner splitter and start as empty rectangles;
    // OnRecalcLayout puts them in place.
    for (int i = 0; i < 5; ++i) {
        const ZoomButtonDef& button = kZoomButtons[i];
        m_zoomButtons[i] = std::make_unique<CChkBit>(CChkBit::kBitmapMode);
        if (!m_zoomButtons[i]->Create(u"", WS_CHILD | WS_VISIBLE | button.style, RECT{0, 0, 0, 0}, &m_inner, button.id,
                                      button.bitmap))
            return FALSE;
        m_zoomButtons[i]->SetFaceColor(GetSysColor(COLOR_BTNFACE));
        m_zoomButtons[i]->SetWindowText(button.name);
        if (m_zoomTips) {
            CString tip;
            GetCommandToolTipText(&tip, button.id);
            m_zoomTips->AddTool(m_zoomButtons[i].get(), tip.GetString());
        }
    }
    CTempoView* graph = GetGraph();
    const float zoom = graph ? float(graph->GetZoom()) : 96.0f;
    const float perPixel = graph ? float(graph->GetValuePerPixel()) : float(tempograph::kStartValuePerPixel);
    m_timeFader = MakeViewZoomFader(1.0f, float(tempograph::kMaxTimeZoom), zoom, 0);
    // Its ends are given in reverse: fewer values a pixel is the closer view, so 1 belongs at the
    // end where the time fader has its largest zoom.
    m_valueFader = MakeViewZoomFader(float(tempograph::kMaxValuePerPixel), float(tempograph::kMinValuePerPixel), perPixel, 1);
    const struct {
        CZoomFader* fader;
        UINT id;
        const char16_t* name;
    } faders[] = {{m_timeFader.get(), kTimeFader, u"Time Zoom Fader"}, {m_valueFader.get(), kValueFader, u"Tempo Zoom Fader"}};
    for (const auto& f : faders) {
        if (!f.fader->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 0, 0}, &m_inner, f.id)) return FALSE;
        f.fader->SetWindowText(f.name);
        if (m_zoomTips) m_zoomTips->AddToolFromString(f.fader, f.id);
    }
    if (m_zoomTips) m_zoomTips->Activate(TRUE);
    return TRUE;
}

CChkBit* CTempoViewHost::GetZoomButton(UINT id) const {
    for (int i = 0; i < 5; ++i)
        if (kZoomButtons[i].id == id) return m_zoomButtons[i].get();
    return nullptr;
}

CZoomFader* CTempoViewHost::GetZoomFader(UINT id) const {
    return id == kTimeFader ? m_timeFader.get() : id == kValueFader ? m_valueFader.get() : nullptr;
}

// Runs after each layout of the inner splitter and sets the zoom controls at the ends of the
// graph's two scroll bars. It can come before the controls exist, so their pointers may be null
// here.
void CTempoViewHost::OnRecalcLayout(CSplitterWndEx* splitter) {
    if (!splitter) return;
    CWnd* const vertical[4] = {GetZoomButton(CTempoView::kCmdZoomMode), GetZoomButton(CTempoView::kCmdZoomOut),
                               m_valueFader.get(), GetZoomButton(CTempoView::kCmdZoomIn)};
    const int verticalSizes[4] = {0, 0, 8, 0};
    PlaceAtBarEnd(splitter, splitter->GetDlgItem(kGraphVertBar), TRUE, vertical, verticalSizes, 4);
    CWnd* const horizontal[3] = {GetZoomButton(CTempoView::kCmdTimeZoomOut), m_timeFader.get(),
                                 GetZoomButton(CTempoView::kCmdTimeZoomIn)};
    const int horizontalSizes[3] = {0, 8, 0};
    PlaceAtBarEnd(splitter, splitter->GetDlgItem(kGraphHorzBar), FALSE, horizontal, horizontalSizes, 3);
    for (CWnd* c : vertical)
        if (c && c->GetSafeHwnd()) c->Invalidate();
    for (CWnd* c : horizontal)
        if (c && c->GetSafeHwnd()) c->Invalidate();
    // The bars have a new length, and the pane they describe a new size.
    if (CTempoView* graph = GetGraph()) graph->UpdateScrollBars();
}

// Every pane of the bar's row or column had the scroll; the bars then show where the graph is.
void CTempoViewHost::OnPanesScrolled() {
    if (CTempoView* graph = GetGraph()) graph->UpdateScrollBars();
}

// Brings the faders and the zoom mode button to the graph's state. Only a differing value is set,
// so a fader that caused the change itself is not set again.
void CTempoViewHost::SyncZoomControls() {
    CTempoView* graph = m_panesCreated ? GetGraph() : nullptr;
    if (!graph) return;
    const auto sync = [](CZoomFader* f, LONG value) {
        // The comparison also settles fractions: a fader let go at 50.7 sets zoom 50, and when
        // that changes the zoom it is put at 50.
        if (f && f->GetSafeHwnd() && f->GetPos() != float(value)) f->SetPos(float(value), FALSE);
    };
    sync(m_timeFader.get(), graph->GetZoom());
    sync(m_valueFader.get(), graph->GetValuePerPixel());
    if (CChkBit* mode = GetZoomButton(CTempoView::kCmdZoomMode); mode && mode->GetSafeHwnd() && mode->GetCheck() != graph->IsZoomMode()) {
        mode->SetCheck(graph->IsZoomMode());
        mode->Invalidate();
    }
}

BOOL CTempoViewHost::RouteFader(UINT id, int code, AFX_CMDHANDLERINFO* info) {
    CZoomFader* fader = GetZoomFader(id);
    if (!fader) return FALSE;
    if (code != CZoomFader::kChanged && code != CZoomFader::kSteppedLeft && code != CZoomFader::kEndEdit) return FALSE;
    CTempoView* graph = GetGraph();
    // A non-null info means the framework only asks whether the command would be handled: the
    // answer is yes, and nothing is done. Of the three notices only a change zooms; the others end
    // here.
    if (info || code != CZoomFader::kChanged || !graph) return TRUE;
    // The fader's position is cut to a whole number, as both zooms are whole.
    if (id == kTimeFader) graph->SetTimeZoom(LONG(fader->GetPos()));
    else graph->SetValueZoom(LONG(fader->GetPos()));
    return TRUE;
}

void CTempoViewHost::ShowSnapMenu() {
    // -1 when the toolbar does not exist yet or holds no snap button; there is then no place to
    // open the menu.
    const int at = m_toolbar.GetSafeHwnd() ? m_toolbar.CommandToIndex(CTempoView::kCmdSnap) : -1;
    if (at < 0) return;
    RECT r{0, 0, 0, 0};
    m_toolbar.GetItemRect(at, &r);
    POINT corner{r.left, r.bottom};
    ::ClientToScreen(m_toolbar.GetSafeHwnd(), &corner);
    CMenu menu;
    // The menu's commands go to the host frame, which passes them to the graph through
    // RouteToGraph.
    if (menu.LoadMenu(CTempoView::kSnapMenu))
        if (CMenu* popup = menu.GetSubMenu(0)) popup->TrackPopupMenu(0, corner.x, corner.y, HostFrame());
}

BOOL CTempoViewHost::TranslateKeys(MSG* msg) {
    // Only keyboard messages are offered to the accelerator table; all others go on at once.
    if (!m_accel || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return TranslateAcceleratorW(HostFrame()->GetSafeHwnd(), m_accel, msg) ? TRUE : FALSE;
}

BOOL CTempoViewHost::SnapDropDown(LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMTOOLBARW*>(lParam);
    // iItem is read last: only once the code is known to be a drop-down notice does lParam point
    // to a structure that has it.
    if (!nm || nm->hdr.code != static_cast<UINT>(TBN_DROPDOWN) || nm->hdr.hwndFrom != m_toolbar.GetSafeHwnd() ||
        static_cast<UINT>(nm->iItem) != CTempoView::kCmdSnap)
        return FALSE;
    ShowSnapMenu();
    if (result) *result = 1;
    return TRUE;
}

BOOL CTempoViewHost::SnapContextMenu(CWnd* window, CPoint screen) {
    const int at = m_toolbar.GetSafeHwnd() ? m_toolbar.CommandToIndex(CTempoView::kCmdSnap) : -1;
    // Claims the click only over the snap button; elsewhere FALSE lets the frame open its own
    // menu.
    if (!window || window->GetSafeHwnd() != m_toolbar.GetSafeHwnd() || at < 0) return FALSE;
    RECT r{0, 0, 0, 0};
    m_toolbar.GetItemRect(at, &r);
    // GetItemRect answers in the toolbar's coordinates, so the screen point is converted before
    // the comparison.
    POINT p = screen;
    ::ScreenToClient(m_toolbar.GetSafeHwnd(), &p);
    if (!::PtInRect(&r, p)) return FALSE;
    ShowSnapMenu();
    return TRUE;
}

// The row and column here and in the getters below must match those given to CreateView in
// CreatePanes. The cast gives null should the pane hold another class.
CTempoView* CTempoViewHost::GetGraph() const {
    return m_panesCreated ? dynamic_cast<CTempoView*>(m_inner.GetPane(1, 1)) : nullptr;
}

CTempoLabelView* CTempoViewHost::GetLabels() const {
    return m_panesCreated ? dynamic_cast<CTempoLabelView*>(m_inner.GetPane(1, 0)) : nullptr;
}

CTempoReadoutView* CTempoViewHost::GetReadout() const {
    return m_panesCreated ? dynamic_cast<CTempoReadoutView*>(m_inner.GetPane(0, 0)) : nullptr;
}

CTempoListView* CTempoViewHost::GetList() const {
    return m_panesCreated ? dynamic_cast<CTempoListView*>(m_outer.GetPane(0, 1)) : nullptr;
}

CTimeRulerView* CTempoViewHost::GetRuler() const {
    return m_panesCreated ? dynamic_cast<CTimeRulerView*>(m_inner.GetPane(0, 1)) : nullptr;
}

IToolUIHost* CTempoViewHost::GetRulerAxis() { return GetGraph(); }

void CTempoViewHost::InitRulerSnap(CSnapGrid* grid) { StartTempoSnap(grid); }

// The ruler does not scroll by itself: the graph moves, and its InvalidateAxis repaints the ruler
// with the new left edge.
void CTempoViewHost::ScrollRulerAxis(LONG originTicks) {
    if (CTempoView* graph = GetGraph()) graph->ScrollToTicks(originTicks);
}

// ---- the two host frames ----

// What both frames do alike, over their own framework base.
#define TEMPO_HOST_FRAME_MAP(cls, base)                                \
    BEGIN_MESSAGE_MAP(cls, base)                                       \
        ON_WM_SIZE()                                                   \
        ON_WM_CONTEXTMENU()                                            \
        ON_COMMAND(33168, &cls::OnToggleList)                          \
        ON_UPDATE_COMMAND_UI(33168, &cls::OnUpdateListPane)            \
    END_MESSAGE_MAP()                                                  \
    BOOL cls::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { \
        return CreatePanes(context);                                   \
    }                                                                  \
    void cls::OnSize(UINT type, int cx, int cy) {                      \
        base::OnSize(type, cx, cy);                                    \
        LayoutColumns();                                               \
    }                                                                  \
    BOOL cls::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) { \
        return RouteToGraph(id, code, extra, info) || base::OnCmdMsg(id, code, extra, info); \
    }                                                                  \
    BOOL cls::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) { \
        return SnapDropDown(lParam, result) || base::OnNotify(wParam, lParam, result); \
    }                                                                  \
    void cls::OnContextMenu(CWnd* window, CPoint screen) {             \
        if (!SnapContextMenu(window, screen)) base::OnContextMenu(window, screen); \
    }                                                                  \
    BOOL cls::PreTranslateMessage(MSG* msg) { return TranslateKeys(msg) || base::PreTranslateMessage(msg); }

// In the handlers the macro makes, the host's own method goes first and the base class gets what
// it leaves. Sizing is the other way round, since the columns are laid out in the size the base
// has settled.
IMPLEMENT_DYNCREATE(CTempoViewMDIFrame, CChildFrame)
TEMPO_HOST_FRAME_MAP(CTempoViewMDIFrame, CChildFrame)

CTempoViewMDIFrame::CTempoViewMDIFrame() : CChildFrame(TRUE, FALSE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(Text(kNameString));
}

void CTempoViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // This frame is the docked one already, so only a move to a floating frame has anything to do.
    if (dock) return;
    GiveActivityToGraph();
    MoveViewToHost(&TempoViewFactory(), at, &layout::kFloatingHost, FALSE, nullptr);
}

void CTempoViewMDIFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    // Calls CMDIChildWnd directly, passing over CChildFrame, and then puts the graph's own title
    // in place of the one made there. Before the panes exist there is no graph to ask, and the
    // base's title stands.
    CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
    CTempoView* graph = GetGraph();
    if (!(GetStyle() & FWS_ADDTOTITLE) || !addToTitle || !graph) return;
    CString title;
    graph->GetViewTitle(title);
    SetWindowText(title);
}

IMPLEMENT_DYNCREATE(CTempoViewFloatingFrame, CFloatingFrame)
TEMPO_HOST_FRAME_MAP(CTempoViewFloatingFrame, CFloatingFrame)

CTempoViewFloatingFrame::CTempoViewFloatingFrame() : CFloatingFrame(FALSE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(Text(kNameString));
}

BOOL CTempoViewFloatingFrame::RehostView(const RECT* rect, const GUID* host) {
    GiveActivityToGraph();
    return CFloatingFrame::RehostView(rect, host);
}

void CTempoViewFloatingFrame::Dock(const GUID* site, int how) {
    GiveActivityToGraph();
    CFloatingFrame::Dock(site, how);
}

// ---- factory ----

void CTempoViewFactory::GetViewType(GUID* out) { *out = kTempoViewType; }
// Without a host the preferred one decides; any host other than the floating one gets the docked
// frame.
CRuntimeClass* CTempoViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CTempoViewFloatingFrame) : RUNTIME_CLASS(CTempoViewMDIFrame);
}
CRuntimeClass* CTempoViewFactory::GetViewClass() { return RUNTIME_CLASS(CTempoView); }
void CTempoViewFactory::GetDefaultHost(GUID* out) { *out = layout::kMdiHost; }

// The view's own type is accepted at any size, the two state types only at exactly 72 and 60
// bytes. LoadState still has to read the block and may refuse it.
BOOL CTempoViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    return type && (*type == kTempoViewType || (*type == kTempoViewState72 && size == 72) ||
                    (*type == kTempoViewState60 && size == 60));
}

CTempoViewFactory& TempoViewFactory() {
    // Built at the first call and shared from then on, so its address can be handed out, as
    // GetFactory does.
    static CTempoViewFactory factory;
    return factory;
}
