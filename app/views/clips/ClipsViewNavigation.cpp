// The clip pane as the navigator steers it: its visible range, and scrolling and zooming it
// through the time ruler and the track pane, which the other panes follow.
#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "ui/framework/bars/SplitterWndEx.h"

// Each out pointer may be null. With no window the client rectangle stays zero, so the range
// shrinks to what zero pixels give, and with no rows both row results are -1.
void CClipsView::GetVisibleRange(LONGLONG* start, LONGLONG* end, LONG* firstRow, LONG* lastRow) {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    if (start) *start = m_tOrigin;
    if (end) *end = m_tOrigin + m_ruler.XToTime(rc.right - rc.left);
    const LONG n = GetRowCount();
    LONG first = -1, last = -1;
    if (n > 0) {
        LONG lane = 0;
        HitTestRow(0, &first, &lane);
        // The client bottom is exclusive, so the last visible pixel is one above it; the floor of
        // 0 covers an empty client.
        HitTestRow(std::max<LONG>(0, rc.bottom - 1), &last, &lane);
        first = std::clamp<LONG>(first, 0, n - 1);
        // Clamping from first upward keeps the row range from turning round.
        last = std::clamp<LONG>(last, first, n - 1);
    }
    if (firstRow) *firstRow = first;
    if (lastRow) *lastRow = last;
}

// Goes through the splitter's scroll of the ruler so the other panes move too; without a ruler or
// splitter only this pane's origin changes.
void CClipsView::ScrollToTime(LONGLONG t) {
    t = std::max<LONGLONG>(0, t);
    CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr;
    auto* splitter = dynamic_cast<CSplitterWndEx*>(GetSafeHwnd() ? GetParent() : nullptr);
    if (!ruler || !splitter) {
        SetOrigin(t);
        return;
    }
    // Fixed ticks carry 16 fraction bits: adding half a tick rounds, so 98304 (1.5 ticks) gives 2.
    // The cap keeps the LONG cast in range.
    const LONG ticks = LONG(std::min<LONGLONG>((t + 32768) >> 16, 0x7FFFFFFF));
    splitter->DoScrollEx(ruler, SB_THUMBPOSITION, 0xFF, UINT(ticks), TRUE);
}

void CClipsView::ScrollToRow(LONG row) {
    const LONG n = GetRowCount();
    if (!m_states || !m_frame || n <= 0) return;
    row = std::clamp<LONG>(row, 0, n - 1);
    // The track pane counts its top in shown strips.
    int shownBefore = 0;
    // Rows of zero height are not counted: row 5 with rows 1 and 3 hidden gives a top strip of 3.
    for (LONG i = 0; i < row; ++i)
        if (GetRowHeight(i) > 0) ++shownBefore;
    if (CTrackView* tracks = m_frame->GetTrackView()) {
        tracks->SetTopStrip(shownBefore);
        tracks->RecalcLayout(TRUE, 0, FALSE, FALSE);
        tracks->UpdateScrollBar();
        tracks->Invalidate(TRUE);
    }
    m_nowShownX = -1;
    Invalidate(FALSE);
    UpdateWindow();
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(this, 37, 2);
}

void CClipsView::ZoomToTimeRange(LONGLONG start, LONGLONG end) {
    if (start >= end) return;
    if (CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr) ruler->ZoomToRange(start, end);
}

// Counts rows at the minimum strip height, or at 18 pixels when that is not positive: 400 pixels
// give 22.
LONG CClipsView::GetVisibleRowCapacity() {
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    const int minStrip = CTVStateManager::GetMinStripHeight() > 0 ? CTVStateManager::GetMinStripHeight() : 18;
    return std::max<LONG>(0, (rc.bottom - rc.top) / minStrip);
}

void CClipsView::ZoomToRows(LONG first, LONG last) {
    const LONG n = GetRowCount();
    if (!m_states || !m_frame || n <= 0) return;
    first = std::clamp<LONG>(first, 0, n - 1);
    last = std::clamp<LONG>(last, 0, n - 1);
    if (first > last) return;
    LONG shown = 0;
    for (LONG i = first; i <= last; ++i)
        if (GetRowHeight(i) > 0) ++shown;
    RECT rc{};
    if (GetSafeHwnd()) GetClientRect(&rc);
    if (shown <= 0 || rc.bottom <= 0) return;
    // The undo state is pushed before a size changes; if that fails the layout stays untouched.
    if (FAILED(m_states->PushLayoutUndo())) return;
    const int height = int((rc.bottom - rc.top) / shown);
    {
        CTVStateManager::StripStateBatch batch(m_states);
        // Every row gets the new height, not just the chosen ones: 500 pixels over 3 shown rows is
        // 166 each.
        for (LONG i = 0; i < n; ++i) m_states->SetStripSize(0, int(i), height, 0, TRUE);
    }
    ScrollToRow(first);
    m_frame->RefreshAllPanes();
}
