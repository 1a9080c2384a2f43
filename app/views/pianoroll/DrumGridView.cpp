/*
 * Runs the drum editor's two side-by-side panes: a grid that paints hits and a label column with
 * one strip per row. The grid owns the row table and the top row, and the labels ask it for every
 * row position, so both panes scroll together. A change of the tracks rebuilds the table from the
 * current drum map and the clips on its port, after which the top row is clamped and the strips
 * are laid out. Horizontal positions come from the note grid's view, which owns the time axis.
 * Presses in the label column audition drums, switch mute and solo, select the hits of a range of
 * rows or move a map entry, with mouse capture and a few row and strip fields carrying the gesture
 * until release or cancel.
 */
#include "app/views/pianoroll/DrumGridView.h"

#include "app/DrumMapManagerSite.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/ColorUtil.h"
#include "foundation/WindowUtil.h"
#include "midiplugins/DrumMap.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/MemDC.h"

namespace {

constexpr LONGLONG kTick = xtime::kFixedPerTick;
constexpr UINT kFontFace = 16203, kExtraRowFormat = 18234, kStripMenu = 911, kRowCursor = 1341;
constexpr int kSubBeatColour = 77, kGridColour = 0, kFeedbackColour = 205;
constexpr COLORREF kStripColour = RGB(150, 151, 156), kStripPen = RGB(200, 200, 200);

void Line(HDC dc, LONG x0, LONG y0, LONG x1, LONG y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// The strips' shared resources.
struct StripResources {
    // The number of strips alive. The first one creates the pen and fonts and the last one deletes
    // them, so nothing may keep these handles beyond the strips.
    int strips = 0;
    HPEN pen = nullptr;
    HFONT small = nullptr, normal = nullptr;
    int smallHeight = 0, normalHeight = 0, averageWidth = 0;
};
StripResources g_strip;
HPEN g_targetPen = nullptr;  // outlines the row a dragged row would go to

// Measures in a screen device context, so it needs no window. The font is taken out of the context
// again before that is released, which leaves the caller free to delete it. The average width is
// raised to 1 because column widths are multiples of it.
int FontHeight(HFONT font, int* averageWidth) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (averageWidth) *averageWidth = std::max<int>(1, tm.tmAveCharWidth);
    return tm.tmHeight;
}

// The size is in tenths of a point, so 85 is 8.5 points. Detach takes the handle from the
// temporary CFont, whose destructor would otherwise delete it; the caller then owns it. Null when
// the font cannot be created.
HFONT PointFont(int tenths) {
    CString face = LoadAppText(kFontFace);
    if (face.IsEmpty()) face = u"Liberation Sans";
    CFont font;
    if (!font.CreatePointFont(tenths, face.GetString())) return nullptr;
    return reinterpret_cast<HFONT>(font.Detach());
}

}  // namespace

// The resource text when it takes one integer, else ours.
CString DrumExtraRowName(int note) {
    CString text;
    text.Format(LoadIntegerFormat(kExtraRowFormat, 1, u"Note %d").GetString(), note);
    return text;
}

// ===== the grid =====

IMPLEMENT_DYNCREATE(CDrumGridView, CView)

BEGIN_MESSAGE_MAP(CDrumGridView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CDrumGridView::OnGetDlgCodeFor)
    ON_WM_KEYUP()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KILLFOCUS()
    ON_WM_SETCURSOR()
    ON_COMMAND(CDrumGridView::kCmdShowDurations, &CDrumGridView::OnShowDurations)
    ON_UPDATE_COMMAND_UI(CDrumGridView::kCmdShowDurations, &CDrumGridView::OnUpdateShowDurations)
    ON_COMMAND(CDrumGridView::kCmdShowVelocity, &CDrumGridView::OnShowVelocity)
    ON_UPDATE_COMMAND_UI(CDrumGridView::kCmdShowVelocity, &CDrumGridView::OnUpdateShowVelocity)
END_MESSAGE_MAP()

int CDrumGridView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    SetWindowText(u"Piano Roll Drums");
    return 0;
}

// Reports the background as erased, because OnDraw fills the whole client area itself and a
// separate erase would flicker.
BOOL CDrumGridView::OnEraseBkgnd(CDC*) { return TRUE; }

// Null when the parent frame is of another class or there is none, which is why the methods here
// test the result before using it.
CPianoRollViewFrame* CDrumGridView::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CDrumGridView*>(this)->GetParentFrame());
}

CFenwirthDoc* CDrumGridView::GetProjectDocument() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetDocument() : nullptr;
}

CDrumLabelView* CDrumGridView::GetLabelView() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetDrumLabelView() : nullptr;
}

void CDrumGridView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The frame's tool is taken over at the start, so that the pane does not wait for the next
    // tool change to have one.
    if (CPianoRollViewFrame* frame = GetFrame()) SelectTool(frame->GetCurrentTool());
    RefreshRows();
}

void CDrumGridView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // A move of the play position changes neither rows nor notes, so the costly scan of the clips
    // is skipped.
    if (hint == kHintNowTime) return;
    // A change the tool did not make may have moved the events its gesture holds.
    if (IsTrackChangeHint(hint) && m_toolEdits == 0) CancelGesture();
    // Any change of the tracks may bring notes of new pitches or take them away.
    RefreshRows();
    Invalidate(FALSE);
}

BOOL CDrumGridView::IsTrackInPane(LONG track) {
    CPianoRollViewFrame* frame = GetFrame();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!frame || !doc) return FALSE;
    CTrack* current = doc->GetTrack(frame->GetCurrentTrack(1));
    CTrack* t = doc->GetTrack(track);
    // Sharing the current drum track's output is what puts a track in this pane. Without a current
    // track none belongs, and an audio track does not even if its output number is equal.
    return current && t && !t->IsAudioTrack() && t->GetStrip().GetOutput() == current->GetStrip().GetOutput();
}

// Fills two parallel lists: when tracks is given, its element k is the track of clip k, and a
// track with three clips appears three times. Both lists are emptied first, so an early return
// leaves no stale pointers. With editableOnly, excluded tracks are left out; drawing wants them,
// selecting does not.
void CDrumGridView::PortClips(std::vector<CStream*>* out, std::vector<LONG>* tracks, BOOL editableOnly) {
    out->clear();
    if (tracks) tracks->clear();
    CPianoRollViewFrame* frame = GetFrame();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!frame || !doc) return;
    // The current drum track last, so that its hits are drawn on top.
    std::vector<LONG> order;
    const LONG current = frame->GetCurrentTrack(1);
    for (LONG id : frame->GetShownTracks())
        if (id != current) order.push_back(id);
    // Appended even when the frame's shown tracks do not list it; the tests in the loop below
    // still decide whether it counts.
    if (current >= 0) order.push_back(current);
    for (LONG id : order) {
        if (!frame->IsTrackDrawn(id) || !IsTrackInPane(id)) continue;
        if (editableOnly && frame->IsTrackExcluded(id)) continue;
        CTrack* t = doc->GetTrack(id);
        for (LONG c = 0, n = t ? t->GetClipCount() : 0; c < n; ++c)
            if (CStream* clip = t->GetClipAt(c)) {
                out->push_back(clip);
                if (tracks) tracks->push_back(id);
            }
    }
}

// Brings the row table up to date and then the scroll position. It reads the clips afresh, so it
// can be called after any change. The label view calls it too, before making its strips, and
// SetTopRow calls back into that view to lay them out.
void CDrumGridView::RefreshRows() {
    CPianoRollViewFrame* frame = GetFrame();
    IDrumMap* map = frame ? frame->GetCurrentDrumMap(1) : nullptr;
    std::vector<CStream*> clips;
    if (map) PortClips(&clips, nullptr, FALSE);
    m_ui.RefreshRows(map, clips);
    // Our reference is given back only now, when the table has taken its own; released earlier,
    // the map could be gone before it is read.
    if (map) map->Release();
    const LONG drumTrack = frame ? frame->GetCurrentTrack(1) : -1;
    // The automatic position is chosen only when the drum track changes. Other updates, such as an
    // edited note, keep the place the user scrolled to.
    if (drumTrack != m_shownDrumTrack) {
        m_shownDrumTrack = drumTrack;
        m_topRow = GetAutoTopRow();
    }
    // Called even when the row is the same, because the number of rows may have changed: it clamps
    // the position and renews the strips and the scroll bar.
    SetTopRow(m_topRow);
}

int CDrumGridView::GetRowHeight() const {
    CPianoRollViewFrame* frame = GetFrame();
    // The 16 pixels serve a view without a frame, so that the divisions by the row height still
    // have a usable value.
    return frame ? frame->RowsToPixels(CPianoRollZoom::kDrumGrid, 1) : 16;
}

// Counts whole rows: 100 pixels at 16 a row give 6, and the partly visible seventh does not count.
// The answer is at least 1, also without a window, so that a page scroll always moves.
int CDrumGridView::RowsThatFit() const {
    RECT client{};
    if (GetSafeHwnd()) const_cast<CDrumGridView*>(this)->GetClientRect(&client);
    const int h = GetRowHeight();
    return h > 0 ? std::max<int>(1, (client.bottom - client.top) / h) : 1;
}

int CDrumGridView::YToRow(LONG y) const {
    const int h = GetRowHeight();
    if (h <= 0) return m_topRow;
    // Above the pane the division rounds away from zero, so that y = -1 at 16 pixels a row is the
    // row before the top one; a plain division would give the top row itself. The result is not
    // clamped and may lie outside the rows.
    return (y >= 0 ? y / h : -((-y + h - 1) / h)) + m_topRow;
}

// The inverse of YToRow for a row's first pixel. Rows above the top one give negative positions,
// which the strips' layout uses as they are.
LONG CDrumGridView::RowToY(int row) const { return static_cast<LONG>(row - m_topRow) * GetRowHeight(); }

// Keeps the top row between 0 and the last full page: 20 rows with 6 visible allow 0 to 14. The
// strips and the scroll bar are renewed even when the row stays the same, since the row count, the
// row height or the window may have changed; the grid repaints here only on a real move.
void CDrumGridView::SetTopRow(int row) {
    const int most = std::max(0, m_ui.GetRowCount() - RowsThatFit());
    const int next = std::clamp(row, 0, most);
    const BOOL changed = next != m_topRow;
    m_topRow = next;
    if (CDrumLabelView* labels = GetLabelView()) labels->LayoutStrips();
    UpdateVScrollBar();
    if (changed && GetSafeHwnd()) Invalidate(FALSE);
}

// Looks for a start that brings the played rows into view: the first used row, or an earlier one
// when the used rows span little. With used rows 4 to 20 and 6 visible it gives 4. The value may
// lie past the last page, so it has to go through SetTopRow.
int CDrumGridView::GetAutoTopRow() {
    if (!m_ui.GetDrumMap()) return 0;
    std::vector<CStream*> clips;
    PortClips(&clips, nullptr, FALSE);
    int low = -1, high = -1;
    for (CStream* clip : clips)
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
            const CEvent* e = clip->GetEventAt(i);
            if (!e || e->GetKind() != EventKind::NOTE) continue;
            // A note without an entry counts as the first entry.
            const int row = m_ui.HasEntry(e->GetKey()) ? m_ui.PitchToRow(e->GetKey()) : 0;
            low = low < 0 ? row : std::min(low, row);
            high = std::max(high, row);
        }
    // No notes at all: both ends become row 0, so the pane starts at the top.
    if (low < 0) low = high = 0;
    const int visible = RowsThatFit();
    return std::max(0, std::min(low, high - visible));
}

// Works out the row a scroll code leads to and tells whether that is a move. With doScroll false
// it changes nothing, so a caller can ask whether scrolling is possible. Positions count rows, not
// pixels.
BOOL CDrumGridView::ScrollRows(UINT code, UINT pos, BOOL doScroll) {
    const int total = m_ui.GetRowCount(), page = RowsThatFit(), top = m_topRow;
    const int last = std::max(0, total - page);
    int next = top;
    BOOL can = FALSE;
    switch (code) {
    case SB_LINEUP:
        can = top > 0;
        next = std::clamp(top - 1, 0, last);
        break;
    case SB_LINEDOWN:
        can = top < total - page;
        next = top + 1;
        break;
    case SB_PAGEUP:
        can = top > 0;
        next = top >= page ? top - page : 0;
        break;
    case SB_PAGEDOWN:
        // A page at a time, never past the last page.
        can = top < last;
        // With 20 rows, 6 visible and the top at 10, a page down stops at 14 instead of 16.
        next = std::min(top + page, last);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        can = TRUE;
        // The position is capped while still unsigned, so that a huge value cannot turn negative
        // when it becomes an int.
        next = std::min<int>(static_cast<int>(std::min<UINT>(pos, 0x7FFF)), last);
        break;
    case SB_TOP:
        can = top > 0;
        next = 0;
        break;
    case SB_BOTTOM:
        can = top < total;
        next = last;
        break;
    default: return FALSE;
    }
    // A code may be allowed by its case and still lead nowhere, as a thumb dropped on its old row
    // does; that counts as no scroll.
    if (!can || next == top) return FALSE;
    if (doScroll) {
        SetTopRow(next);
        Invalidate(FALSE);
        // The labels are painted at once, so that they do not lag behind the grid while the thumb
        // is dragged.
        if (CDrumLabelView* labels = GetLabelView()) labels->UpdateWindow();
    }
    return TRUE;
}

// The low byte carries the horizontal code and the high byte the vertical one, with 0xFF for the
// axis that is not meant.
BOOL CDrumGridView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    // The time axis is the note grid's, which takes the bar's horizontal codes itself.
    if (LOBYTE(code) != 0xFF) {
        Invalidate(FALSE);
        return FALSE;
    }
    return ScrollRows(HIBYTE(code), pos, doScroll);
}

// The bar belongs to the parent window's layout or may be missing, and then nothing is done. Its
// numbers are rows, in step with the positions ScrollRows accepts.
void CDrumGridView::UpdateVScrollBar() {
    if (!GetSafeHwnd()) return;
    CScrollBar* bar = GetScrollBarCtrl(SB_VERT);
    if (!bar) return;
    const int total = m_ui.GetRowCount(), page = RowsThatFit();
    const int range = std::max(m_topRow, total - page);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // Windows lets the thumb reach nMax - nPage + 1. With 20 rows and 6 visible the range is 14
    // and nMax is 19, so the last position is 19 - 6 + 1 = 14. When everything fits, the zeros
    // leave nothing to scroll.
    si.nMax = range > 0 ? range + page - 1 : 0;
    si.nPage = range > 0 ? static_cast<UINT>(page) : 0;
    si.nPos = m_topRow;
    bar->SetScrollInfo(&si, TRUE);
    bar->EnableWindow(range > 0);
}

void CDrumGridView::OnShowDurations() {
    m_ui.SetShowsDurations(!m_ui.ShowsDurations());
    Invalidate(FALSE);
}
void CDrumGridView::OnUpdateShowDurations(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_ui.ShowsDurations());
}
void CDrumGridView::OnShowVelocity() {
    m_showVelocity = !m_showVelocity;
    Invalidate(FALSE);
}
void CDrumGridView::OnUpdateShowVelocity(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_showVelocity);
}

// Paints from back to front: ground, band of unmapped rows, row lines, hits, play line, scrub
// line. Without a map there are no rows, and just the ground and the two vertical lines remain.
void CDrumGridView::OnDraw(CDC* pDC) {
    RECT client{};
    GetClientRect(&client);
    // A collapsed pane has nothing to paint and gives no usable size for the off-screen bitmap.
    if (client.right <= 0 || client.bottom <= 0) return;
    // Off screen, then copied.
    CMemDC mem(pDC);
    HDC dc = mem.GetSafeHdc();
    if (!dc) return;
    RECT clip = client;
    const COLORREF ground = ProgramScreenColor(kGridColour);
    HBRUSH brush = CreateSolidBrush(ground);
    FillRect(dc, &clip, brush);
    DeleteObject(brush);
    const int E = m_ui.GetEntryCount(), rows = m_ui.GetRowCount();
    if (m_ui.GetDrumMap()) {
        if (rows > E) {
            // The unmapped rows' band, a shade darker.
            RECT band{clip.left, RowToY(E), clip.right, RowToY(rows)};
            HBRUSH dark = CreateSolidBrush(DarkenColor(ground, 0.08));
            FillRect(dc, &band, dark);
            DeleteObject(dark);
        }
        const int h = GetRowHeight();
        if (h >= 2) {
            // Rows of 2 or 3 pixels get a line at every fourth row only, and rows under 2 pixels
            // get none; otherwise the lines would hide the ground.
            const int step = h <= 3 ? 4 : 1;
            HPEN pen = CreatePen(PS_SOLID, 0, ProgramScreenColor(kSubBeatColour));
            HGDIOBJ old = SelectObject(dc, pen);
            // One line more than there are rows, so that the last row is closed at its bottom as
            // well.
            for (int row = std::max(0, m_topRow); row < rows + 1; row += step) {
                const LONG y = RowToY(row);
                if (y >= clip.bottom) break;
                Line(dc, clip.left, y, clip.right, y);
            }
            SelectObject(dc, old);
            DeleteObject(pen);
        }
        DrawHits(dc, clip);
    }
    CPianoRollViewFrame* frame = GetFrame();
    if (CPianoRollView* grid = frame ? frame->GetPianoRollView() : nullptr)
        CPianoRollView::DrawNowLine(dc, grid->NowLineX(), client);
    // The scrub line over everything, inverting what it crosses.
    if (LONG ticks = 0; m_tool && m_tool->GetLineTicks(&ticks)) {
        // R2_NOT inverts what is beneath, so the line shows on any colour. The earlier mode is put
        // back because it belongs to the context and would affect later drawing.
        const int rop = SetROP2(dc, R2_NOT);
        const LONG x = TicksToClientX(ticks);
        Line(dc, x, client.top, x, client.bottom);
        SetROP2(dc, rop);
    }
}

// Draws in layers: the stored notes clip by clip, the brush's pending notes, the outlines of
// places that dragged hits have left, then the dragged and new hits. One lambda computes the
// geometry for all layers, so a hit keeps its shape and place when it passes from gesture to
// track. It needs the note grid for time positions and draws nothing without it.
void CDrumGridView::DrawHits(HDC dc, const RECT& clip) {
    CPianoRollViewFrame* frame = GetFrame();
    CPianoRollView* grid = frame ? frame->GetPianoRollView() : nullptr;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!grid || !doc) return;
    CTrkEvtSelection* sel = doc->GetSelection();
    std::vector<CStream*> clips;
    std::vector<LONG> tracks;
    PortClips(&clips, &tracks, FALSE);
    const int H = GetRowHeight();
    const BOOL hitColumn = m_showVelocity;
    const int B = DrumBandHeight(H, hitColumn);
    // The visible rows, cut to those that exist. Without rows the last one is -1, so drawHit turns
    // down every note.
    const int firstRow = std::max(0, YToRow(clip.top)), lastRow = std::min(m_ui.GetRowCount() - 1, YToRow(clip.bottom));
    const LONG leftTicks = grid->ClientXToTicks(clip.left), rightTicks = grid->ClientXToTicks(clip.right) + 1;
    // The width of a short hit follows the zoom between 10 and 24 pixels. The search for the first
    // visible note below counts on the 24, so the two must change together.
    const LONG shortWidth = std::clamp<LONG>(grid->TicksToX(CDrumGridUI::kMinDisplayTicks), 10, 24);
    // The pointed shape marks a hit without a length; once durations show, or when the bar is
    // under 6 pixels high, the plain rectangle is used.
    const int shape = !m_ui.ShowsDurations() && B >= 6 ? CNotePainter::kPointedBar : CNotePainter::kRectangle;
    // One hit of a note at its row, in the painter's colour with stripes of the pen.
    auto drawHit = [&](CNotePainter& painter, HPEN stripePen, const CEvent& e, LONG start, BOOL hatched, BOOL stripes) {
        const int row = m_ui.PitchToRow(e.GetKey());
        if (row < firstRow || row > lastRow) return;
        const LONG x = grid->TicksToClientX(start);
        // Capped before the cast, so that a very long duration does not become a negative LONG.
        const LONG duration = static_cast<LONG>(std::min<DWORD>(e.GetDurationTicks(), 0x3FFFFFFF));
        const LONG noteWidth = grid->TicksToX(std::max(duration, CDrumGridUI::kMinDisplayTicks));
        const DrumHitShape s = ComputeDrumHit(x, RowToY(row), H, B, e.GetVelocity(), shortWidth, noteWidth,
                                              m_ui.ShowsDurations(), hitColumn, stripes);
        if (s.stripeTop <= s.stripeBottom) {
            RECT column{x, s.stripeTop, s.stripeRight, s.stripeBottom};
            if (RectVisible(dc, &column)) {
                HGDIOBJ old = SelectObject(dc, stripePen);
                // Every second pixel row is left free, which lets the ground through and sets the
                // velocity column apart from the solid bar.
                for (LONG y = s.stripeTop; y <= s.stripeBottom; y += 2) Line(dc, x, y, s.stripeRight, y);
                SelectObject(dc, old);
            }
        }
        painter.Draw(s.bar, hatched);
    };
    CNoteTool* tool = m_tool.get();
    // Asked once for the whole pass: while it is true, the stored copies of the gesture's hits are
    // skipped below and just their working copies are drawn.
    const BOOL hide = tool && tool->HidesHitNotes();
    for (size_t k = 0; k < clips.size(); ++k) {
        CStream* stream = clips[k];
        const COLORREF colour = grid->GetTrackColor(tracks[k]);
        CNotePainter painter(dc, shape);
        painter.SetColor(colour, FALSE);
        // One pen per clip in the track's colour, since neighbouring clips may come from tracks of
        // different colours. drawHit takes it out of the context after use, so it can be deleted
        // at the end of the clip.
        HPEN stripePen = CreatePen(PS_SOLID, 1, colour);
        // From the first note that can reach the left edge (a hit is at most 24 pixels wide unless
        // its length shows).
        for (LONG i = grid->FirstIndexReaching(stream, leftTicks - grid->ClientXToTicks(24) + grid->ClientXToTicks(0)),
                  n = stream->GetEventCount();
             i < n; ++i) {
            LONGLONG abs = 0;
            const CEvent* e = stream->GetEventAt(i, &abs);
            if (!e || e->GetKind() != EventKind::NOTE) continue;
            // Half a tick is added before the 16 fraction bits are dropped, which rounds to the
            // nearest tick: a position of 1.5 ticks becomes 2.
            const LONG start = static_cast<LONG>((abs + kTick / 2) >> 16);
            // Ends the clip at the first note past the right edge; this counts on the events being
            // in time order.
            if (start > rightTicks) break;
            // A hit being moved shows only where the gesture has it.
            if (hide && tool->HasHit(stream, i)) continue;
            drawHit(painter, stripePen, *e, start, sel && sel->IsEventInSelection(stream, i), TRUE);
        }
        DeleteObject(stripePen);
    }
    if (!tool) return;
    // The brush's hits, not in the track before the release, in the current track's colour.
    if (const std::vector<CEvent>* painted = tool->GetPaintedNotes(); painted && !painted->empty()) {
        const COLORREF colour = grid->GetTrackColor(GetCurrentTrack());
        CNotePainter painter(dc, shape);
        painter.SetColor(colour, FALSE);
        HPEN stripePen = CreatePen(PS_SOLID, 1, colour);
        for (const CEvent& e : *painted)
            drawHit(painter, stripePen, e, static_cast<LONG>((e.GetFixedTicks() + kTick / 2) >> 16), FALSE, TRUE);
        DeleteObject(stripePen);
    }
    // The gesture's hits where it has them, over the stored ones.
    const CNoteToolDraw* draw = dynamic_cast<const CNoteToolDraw*>(tool);
    const BOOL dragging = tool->m_nDragState == CNoteTool::kDragging && !tool->m_hits.empty();
    // Without a drag in progress or a new note in the making, the stored and painted notes were
    // the whole picture.
    if (!dragging && !(draw && draw->HasNewNote())) return;
    const COLORREF feedback = ProgramScreenColor(kFeedbackColour);
    CNotePainter painter(dc, shape);
    painter.SetColor(feedback, FALSE);
    HPEN stripePen = CreatePen(PS_SOLID, 1, feedback);
    auto startOf = [](const CEvent& e) { return static_cast<LONG>((e.GetFixedTicks() + kTick / 2) >> 16); };
    // First the outlines of the places the hits left, then the hits where the drag has them.
    if (dragging && ShowsGhostEvents()) {
        // Its scope ends before the other painter draws, which puts the context's pen and brush
        // back in time. The ghosts are outlines without stripes, so they cannot be taken for notes
        // still in place.
        CNotePainter ghost(dc, shape);
        ghost.SetColor(feedback, TRUE);
        for (const CEventHit& hit : tool->m_hits)
            if (HitLeftItsPlace(hit)) drawHit(ghost, stripePen, hit.evBefore, startOf(hit.evBefore), FALSE, FALSE);
    }
    if (dragging)
        for (const CEventHit& hit : tool->m_hits)
            drawHit(painter, stripePen, hit.evWorking, startOf(hit.evWorking), FALSE, TRUE);
    if (draw && draw->HasNewNote()) drawHit(painter, stripePen, draw->GetNewNote(), startOf(draw->GetNewNote()), FALSE, TRUE);
    DeleteObject(stripePen);
}

// ===== a label strip =====

CDrumLabelStrip::CDrumLabelStrip(CDrumLabelView* owner, int note, BOOL hasEntry)
    : m_owner(owner), m_note(note), m_hasEntry(hasEntry) {
    // The count goes up whether or not the resources could be made; a font that failed stays null
    // with height 0, and is not tried again while strips exist.
    if (g_strip.strips++ == 0) {
        g_strip.pen = CreatePen(PS_SOLID, 1, kStripPen);
        g_strip.small = PointFont(85);
        g_strip.normal = PointFont(100);
        g_strip.smallHeight = g_strip.small ? FontHeight(g_strip.small, nullptr) : 0;
        g_strip.normalHeight = g_strip.normal ? FontHeight(g_strip.normal, &g_strip.averageWidth) : 0;
    }
}

CDrumLabelStrip::~CDrumLabelStrip() {
    // A strip can be deleted while its drum sounds, for example when an update rebuilds the
    // column. Without this the note would have no one left to end it.
    if (m_auditioning) Silence();
    if (--g_strip.strips == 0) {
        if (g_strip.pen) DeleteObject(g_strip.pen);
        if (g_strip.small) DeleteObject(g_strip.small);
        if (g_strip.normal) DeleteObject(g_strip.normal);
        // Resets the handles along with the measurements, so that the next first strip starts from
        // null and not from deleted objects.
        g_strip = StripResources{};
    }
}

HFONT CDrumLabelStrip::SmallFont() { return g_strip.small; }
HFONT CDrumLabelStrip::NormalFont() { return g_strip.normal; }
int CDrumLabelStrip::NormalFontHeight() { return g_strip.normalHeight; }
int CDrumLabelStrip::AverageCharWidth() { return std::max(1, g_strip.averageWidth); }

// Divides the strip from right to left: solo, mute, output note, input note, with the rest for the
// name. With a strip from 0 to 200 and an average character of 7, solo starts at 185, mute at 170,
// the output note at 142 and the input note at 114, and the name ends at 113. A strip of an
// unmapped note has just the name.
void CDrumLabelStrip::Layout(const RECT& strip) {
    m_strip = strip;
    // The areas are about to move, so a press point from the old layout must not be compared with
    // the new ones on release.
    m_press = POINT{-1, -1};
    const int fh = NormalFontHeight();
    const LONG middle = (strip.top + strip.bottom) / 2;
    m_name = RECT{strip.left + 3, middle - fh / 2, strip.right - 1, middle - fh / 2 + fh};
    m_mute = m_solo = m_inNote = m_outNote = RECT{};
    if (m_hasEntry) {
        const int cw = AverageCharWidth();
        m_solo = RECT{strip.right - 15, strip.top, strip.right, strip.bottom};
        m_mute = RECT{m_solo.left - 15, strip.top, m_solo.left, strip.bottom};
        // A column whose left edge would fall below 31 is left out.
        m_outNote = RECT{m_mute.left - 4 * cw, strip.top, m_mute.left, strip.bottom};
        // An empty rectangle, with right at 0, marks the column as absent; the layout of the name
        // and Draw both test for that. In a strip 80 wide with 7-pixel characters the column would
        // start at 22, so it is dropped and the name ends at 49.
        if (m_outNote.left < 31) m_outNote = RECT{};
        m_inNote = RECT{m_outNote.left - 4 * cw, strip.top, m_outNote.left, strip.bottom};
        if (m_outNote.right == 0 || m_inNote.left < 31) m_inNote = RECT{};
        const LONG nameEnd = m_inNote.right ? m_inNote.left - 1 : m_outNote.right ? m_outNote.left - 1 : m_mute.left - 1;
        m_name.right = std::min(m_name.right, nameEnd);
    }
    // However wide the pane is, the name gets 33 average characters at most, so a press to the
    // right of it can start a row drag.
    m_name.right = std::min<LONG>(m_name.right, 33 * AverageCharWidth());
}

// The switches are tested before the name. The note columns and the margin around the name give
// kAreaNone, and that is the area by which the label view lets a row be dragged.
int CDrumLabelStrip::HitArea(POINT p) const {
    if (m_hasEntry && PtInRect(&m_solo, p)) return kAreaSolo;
    if (m_hasEntry && PtInRect(&m_mute, p)) return kAreaMute;
    if (PtInRect(&m_name, p)) return kAreaName;
    return kAreaNone;
}

// Paints the strip from its last layout and from the map's entry as it is now, so a changed name
// or switch needs only a repaint. When the entry can no longer be found, the name stays empty and
// the columns are left out.
void CDrumLabelStrip::Draw(HDC dc) {
    HBRUSH fill = CreateSolidBrush(kStripColour);
    FillRect(dc, &m_strip, fill);
    DeleteObject(fill);
    const LONG height = m_strip.bottom - m_strip.top;
    // In rows lower than the normal font the small font is used, and the text is centred in the
    // whole strip because the name box was sized for the normal font.
    const BOOL small = height < NormalFontHeight();
    HGDIOBJ oldFont = SelectObject(dc, small ? SmallFont() : NormalFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, viewcolours::kWhite);
    DrumMapEntry entry;
    const BOOL found = m_hasEntry && m_owner->GetEntry(m_note, &entry);
    CString name;
    if (m_hasEntry) {
        WCHAR text[33] = {};
        if (found) std::copy(entry.name, entry.name + 32, text);
        name = text;
    } else {
        name = DrumExtraRowName(m_note);
    }
    RECT nameBox = m_name;
    if (small) nameBox = RECT{m_name.left, m_strip.top, m_name.right, m_strip.bottom};
    DrawTextW(dc, name.GetString(), name.GetLength(), &nameBox, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (found) {
        HPEN grey = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        HGDIOBJ oldPen = SelectObject(dc, grey);
        auto column = [&](const RECT& r, int note) {
            // Leaves out the columns that Layout dropped.
            if (r.right == 0 || r.left <= 30) return;
            CPianoRollViewFrame* frame = m_owner->GetFrame();
            const CString text = m_owner->ShowsNoteNames() && frame ? frame->GetNoteName(note & 0x7F) : [&] {
                CString t;
                t.Format(u"%d", note);
                return t;
            }();
            RECT box{r.left + 4, r.top, r.right, r.bottom};
            DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            Line(dc, r.left, r.top, r.left, r.bottom);
        };
        column(m_inNote, m_note);
        column(m_outNote, static_cast<int>(entry.outNote));
        auto box = [&](const RECT& r, const char16_t* letter, BOOL on, COLORREF lit) {
            if (on) {
                HBRUSH b = CreateSolidBrush(lit);
                FillRect(dc, &r, b);
                DeleteObject(b);
            }
            // A lit switch has a bright ground and so takes a black letter, an unlit one a white
            // letter on the strip. The original text colour is put back after both.
            SetTextColor(dc, on ? viewcolours::kBlack : viewcolours::kWhite);
            RECT t = r;
            DrawTextW(dc, letter, 1, &t, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            Line(dc, r.left, r.top, r.left, r.bottom);
        };
        box(m_mute, u"M", entry.mute, viewcolours::kDrumMuteOn);
        box(m_solo, u"S", entry.solo, viewcolours::kDrumSoloOn);
        SelectObject(dc, oldPen);
        DeleteObject(grey);
    }
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    // A raised frame.
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)),
         shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, light);
    Line(dc, m_strip.left, m_strip.bottom - 1, m_strip.left, m_strip.top);
    LineTo(dc, m_strip.right - 1, m_strip.top);
    SelectObject(dc, shadow);
    Line(dc, m_strip.right - 1, m_strip.top, m_strip.right - 1, m_strip.bottom - 1);
    // LineTo does not draw its end point, so the line aims one pixel past the left edge to include
    // the corner.
    LineTo(dc, m_strip.left - 1, m_strip.bottom - 1);
    SelectObject(dc, oldPen);
    DeleteObject(light);
    DeleteObject(shadow);
}

// Starts the drum once: while it sounds, further calls do nothing, so one Silence is enough to end
// it. Rows without an entry stay mute. The -1 asks SendNote for the velocity last chosen.
void CDrumLabelStrip::Sound() {
    if (!m_hasEntry || m_auditioning) return;
    m_owner->SendNote(m_note, -1);
    m_auditioning = TRUE;
}

void CDrumLabelStrip::Silence() {
    if (!m_auditioning) return;
    // The same note with velocity 0 ends the sound, by the usual MIDI rule for a note-on.
    m_owner->SendNote(m_note, 0);
    m_auditioning = FALSE;
}

void CDrumLabelStrip::OnPress(POINT p) {
    m_press = p;
    m_pressed = TRUE;
    // The drum sounds while the button is down. The switches do nothing yet; they wait for the
    // release.
    if (HitArea(p) == kAreaName) Sound();
}

void CDrumLabelStrip::OnRelease(POINT p) {
    const int area = HitArea(p);
    // A switch changes only when press and release fall on the same one, so sliding off it before
    // letting go cancels the click. The press point is compared here and must be cleared
    // afterwards.
    if (m_pressed && (area == kAreaMute || area == kAreaSolo) && area == HitArea(m_press)) ToggleSwitch(area);
    m_pressed = FALSE;
    m_press = POINT{-1, -1};
    Silence();
}

void CDrumLabelStrip::ToggleSwitch(int area) {
    DrumMapEntry entry;
    // Reads the entry at the moment of the click, so the new state is the opposite of what the map
    // holds now, even if something else changed it since the last paint.
    if (!m_owner->GetEntry(m_note, &entry)) return;
    m_owner->SetEntrySwitch(m_note, area, area == kAreaMute ? !entry.mute : !entry.solo);
}

// ===== the label column =====

IMPLEMENT_DYNCREATE(CDrumLabelView, CView)

BEGIN_MESSAGE_MAP(CDrumLabelView, CView)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CONTEXTMENU()
    ON_WM_SIZE()
    ON_WM_CANCELMODE()
    ON_WM_KEYDOWN()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CDrumLabelView::CDrumLabelView() = default;

CDrumLabelView::~CDrumLabelView() { DeleteStrips(); }

int CDrumLabelView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    SetWindowText(u"Piano Roll Drum Labels");
    // Shared by the label views: the first one created makes it and later ones find it ready.
    if (!g_targetPen) g_targetPen = CreatePen(PS_SOLID, 2, viewcolours::kBlack);
    return 0;
}

BOOL CDrumLabelView::OnEraseBkgnd(CDC*) { return TRUE; }

CPianoRollViewFrame* CDrumLabelView::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CDrumLabelView*>(this)->GetParentFrame());
}

CDrumGridView* CDrumLabelView::GetGrid() const {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetDrumGridView() : nullptr;
}

void CDrumLabelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    RebuildStrips();
}

void CDrumLabelView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // A rebuild deletes the strips, so doing it while the play position moves would cut off a held
    // drum and lose the press.
    if (hint == kHintNowTime) return;
    RebuildStrips();
}

BOOL CDrumLabelView::OnScroll(UINT code, UINT, BOOL) {
    // The grid moves the rows of both panes; the strips follow it.
    if (HIBYTE(code) != 0xFF) Invalidate(FALSE);
    return FALSE;
}

void CDrumLabelView::DeleteStrips() {
    // These point at strips owned by the two maps, so they are cleared before the maps let those
    // go. A strip that sounds is silenced by its own destructor.
    m_pressedStrip = m_soundingStrip = nullptr;
    m_entryStrips.clear();
    m_extraStrips.clear();
}

// Replaces the strips with a fresh set, so pointers to strips do not survive it. The refresh of
// the grid already asks for a layout, but at that moment the column is empty; the call at the end
// is the one that places the new strips.
void CDrumLabelView::RebuildStrips() {
    DeleteStrips();
    CDrumGridView* grid = GetGrid();
    if (!grid) return;
    // The grid's rows first, so that a strip stands for each.
    grid->RefreshRows();
    CDrumGridUI& ui = grid->GetGridUI();
    if (ui.GetDrumMap()) {
        for (int row = 0; row < ui.GetEntryCount(); ++row) {
            const int note = ui.RowToPitch(row);
            // A strip is found by its note, so there can be just one for each; a repeated note
            // ends the entry rows.
            if (m_entryStrips.count(note)) break;
            m_entryStrips.emplace(note, std::make_unique<CDrumLabelStrip>(this, note, TRUE));
        }
        for (int note : ui.GetExtraNotes())
            if (!m_extraStrips.count(note)) m_extraStrips.emplace(note, std::make_unique<CDrumLabelStrip>(this, note, FALSE));
    }
    LayoutStrips();
}

// Gives each strip its rectangle from the grid's top row and row height. Strips scrolled out of
// view get positions outside the client area and are skipped when painting, so scrolling moves
// strips without creating any.
void CDrumLabelView::LayoutStrips() {
    CDrumGridView* grid = GetGrid();
    if (!grid || !GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    CDrumGridUI& ui = grid->GetGridUI();
    const int h = grid->GetRowHeight();
    for (auto& [note, strip] : m_entryStrips) {
        const LONG y = grid->RowToY(ui.PitchToRow(note));
        strip->Layout(RECT{0, y, client.right, y + h});
    }
    for (auto& [note, strip] : m_extraStrips) {
        const LONG y = grid->RowToY(ui.PitchToRow(note));
        strip->Layout(RECT{0, y, client.right, y + h});
    }
    Invalidate(FALSE);
}

void CDrumLabelView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The same top row is set again so that it is clamped to the new size: with 20 rows and the
    // top at 14, a grid that now shows 10 rows moves to 10.
    if (CDrumGridView* grid = GetGrid()) grid->SetTopRow(grid->GetTopRow());
    LayoutStrips();
}

// The pointer may leave the pane during a drag, so the result is clamped to an existing row;
// without rows it is 0. Use StripAt instead where empty space must count as nothing.
int CDrumLabelView::RowAt(LONG y) const {
    CDrumGridView* grid = GetGrid();
    if (!grid) return 0;
    const int rows = grid->GetGridUI().GetRowCount();
    return std::clamp(grid->YToRow(y), 0, std::max(0, rows - 1));
}

CDrumLabelStrip* CDrumLabelView::StripOfRow(int row) const {
    CDrumGridView* grid = GetGrid();
    if (!grid || row < 0 || row >= grid->GetGridUI().GetRowCount()) return nullptr;
    const int note = grid->GetGridUI().RowToPitch(row);
    // Entry and extra strips live in separate maps, and the row's side of the entry count tells
    // which one to search.
    const auto& strips = row < grid->GetGridUI().GetEntryCount() ? m_entryStrips : m_extraStrips;
    auto it = strips.find(note);
    return it == strips.end() ? nullptr : it->second.get();
}

// Tests the laid-out rectangles, so the space below the last row gives null, whereas RowAt would
// give the last row there.
CDrumLabelStrip* CDrumLabelView::StripAt(POINT p) const {
    for (const auto* strips : {&m_entryStrips, &m_extraStrips})
        for (const auto& [note, strip] : *strips)
            if (PtInRect(&strip->GetRect(), p)) return strip.get();
    return nullptr;
}

BOOL CDrumLabelView::GetEntry(int note, DrumMapEntry* out) const {
    CDrumGridView* grid = GetGrid();
    IDrumMap* map = grid ? grid->GetGridUI().GetDrumMap() : nullptr;
    if (!map) return FALSE;
    DrumMapKey key;
    key.note = note;
    LONG index = 0;
    // Only S_OK counts as found; another success code leaves the caller without an entry. The
    // caller may read out only after TRUE.
    return map->FindEntry(key, &index, out) == S_OK;
}

void CDrumLabelView::SetEntrySwitch(int note, int area, BOOL on) {
    CDrumGridView* grid = GetGrid();
    IDrumMap* map = grid ? grid->GetGridUI().GetDrumMap() : nullptr;
    if (!map) return;
    DrumMapKey key;
    key.note = note;
    const HRESULT hr = area == CDrumLabelStrip::kAreaMute ? map->SetMute(key, on) : map->SetSolo(key, on);
    // A refused change leaves the document unmodified and the strip as it was.
    if (FAILED(hr)) return;
    // The switches are kept in the map and not in a track, so the document has to be told that it
    // needs saving.
    if (CFenwirthDoc* doc = grid->GetProjectDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate(FALSE);
}

// Sends through the current drum track, so the sound takes that track's route. A negative velocity
// means the last one chosen, 0 ends the note and other values go as they are. Without a track
// nothing is sent.
void CDrumLabelView::SendNote(int note, int velocity) {
    CDrumGridView* grid = GetGrid();
    CPianoRollViewFrame* frame = GetFrame();
    CFenwirthDoc* doc = grid ? grid->GetProjectDocument() : nullptr;
    CTrack* track = doc && frame ? doc->GetTrack(frame->GetCurrentTrack(1)) : nullptr;
    if (!track) return;
    CEvent e(EventKind::NOTE, note & 0x7F, velocity < 0 ? grid->GetGridUI().GetLastVelocity() : velocity);
    AuditionEventOnTrack(track, e);
}

void CDrumLabelView::OnDraw(CDC* pDC) {
    RECT client{};
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0) return;
    {
        // The block ends the off-screen context, and with it the copy to the window, before the
        // selection lines are drawn straight onto the window; a later copy would cover them.
        CMemDC mem(pDC);
        if (mem.GetSafeHdc()) DrawStrips(mem.GetSafeHdc(), client);
    }
    m_linesShown = FALSE;
    if (m_anchorRow >= 0) DrawSelectionLines();
}

void CDrumLabelView::DrawStrips(HDC dc, const RECT& client) {
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &client, face);
    DeleteObject(face);
    RECT shown{};
    for (const auto* strips : {&m_entryStrips, &m_extraStrips})
        for (const auto& [note, strip] : *strips)
            if (IntersectRect(&shown, &strip->GetRect(), &client)) strip->Draw(dc);
    // The outline of the drop row comes after the strips, or the strip beneath would paint over
    // it.
    if (m_dragState == 2)
        if (CDrumLabelStrip* target = StripOfRow(m_dragTarget)) {
            RECT r = target->GetRect();
            // Drawn one pixel inside, so that the two-pixel pen stays within the row.
            InflateRect(&r, -1, -1);
            HGDIOBJ oldPen = SelectObject(dc, g_targetPen);
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
        }
}

// Inverts the pixels along the top and bottom of the chosen rows in both panes, so a second call
// with the same rows and scroll position takes the lines away again. Callers therefore erase
// before they change the anchor, the hover row or the top row. m_linesShown flips with each call
// and tells which of the two the next call would do.
void CDrumLabelView::DrawSelectionLines() {
    CDrumGridView* grid = GetGrid();
    if (!grid || m_anchorRow < 0) return;
    const int from = std::min(m_anchorRow, m_hoverRow), to = std::max(m_anchorRow, m_hoverRow);
    // The last line lies on the final pixel of the last row: rows 2 to 4 at 16 pixels, with the
    // top row at 0, give y = 32 and y = 79.
    const LONG top = grid->RowToY(from), bottom = grid->RowToY(to + 1) - 1;
    auto draw = [&](CWnd* window, BOOL joined) {
        if (!window || !window->GetSafeHwnd()) return;
        RECT client{};
        window->GetClientRect(&client);
        HDC dc = ::GetDC(window->GetSafeHwnd());
        const int rop = SetROP2(dc, R2_NOT);
        Line(dc, 0, top, client.right, top);
        Line(dc, 0, bottom, client.right, bottom);
        // The vertical line at the left edge closes the bracket, in the label pane alone.
        if (joined) Line(dc, 0, top, 0, bottom);
        SetROP2(dc, rop);
        ::ReleaseDC(window->GetSafeHwnd(), dc);
    };
    draw(this, TRUE);
    draw(grid, FALSE);
    m_linesShown = !m_linesShown;
    m_linesFrom = from;
    m_linesTo = to;
}

// The area under the pointer decides the gesture. On the name the drum sounds and a row selection
// begins; on a switch the strip waits for the release; elsewhere on an entry's strip a row drag is
// prepared. Without a map or a strip nothing starts and the mouse is not captured.
void CDrumLabelView::OnLButtonDown(UINT, CPoint point) {
    CDrumGridView* grid = GetGrid();
    if (!grid || !grid->GetGridUI().GetDrumMap()) return;
    SetFocus();
    m_hoverRow = RowAt(point.y);
    CDrumLabelStrip* strip = StripAt(point);
    if (!strip) return;
    // Capture brings the moves and the release here even outside the pane; OnMouseMove ignores
    // moves without it.
    SetCapture();
    m_pressedStrip = strip;
    strip->OnPress(point);
    if (strip->IsSounding()) m_soundingStrip = strip;
    const int area = strip->HitArea(point);
    if (area == CDrumLabelStrip::kAreaName) {
        m_anchorRow = m_hoverRow;
        DrawSelectionLines();
    } else if (area == CDrumLabelStrip::kAreaNone && strip->HasEntry()) {
        // State 1 is a press that has not moved and 2 a drag in progress, so a plain click on the
        // margin moves no row.
        m_dragState = 1;
        m_dragRect = RECT{point.x, point.y, point.x, point.y};
        WaitForDragDelay(m_hWnd, nullptr, 100);
    }
}

void CDrumLabelView::OnMouseMove(UINT flags, CPoint point) {
    CDrumGridView* grid = GetGrid();
    if (!grid || !grid->GetGridUI().GetDrumMap() || GetCapture() != this) return;
    const int row = RowAt(point.y);
    if (m_dragState == 1) {
        m_dragState = 2;
        // The source row comes from where the button went down, not from where the pointer is now,
        // because a fast first move may already be rows away.
        m_dragSource = m_dragTarget = RowAt(m_dragRect.top);
        Invalidate(FALSE);
    }
    if (m_dragState == 2) {
        if (row != m_dragTarget) {
            m_dragTarget = row;
            Invalidate(FALSE);
        }
        // A row drag neither sounds drums nor selects hits, so the rest of the method is not for
        // it.
        return;
    }
    if (!(flags & MK_LBUTTON)) return;
    if (row != m_hoverRow || m_anchorRow >= 0) {
        // The sound moves to the drum under the pointer.
        CDrumLabelStrip* strip = StripOfRow(row);
        // The old drum is silenced before a new one starts, so that one drum at a time sounds.
        // Over a row without an entry the old one still stops and nothing follows.
        if (m_soundingStrip && strip != m_soundingStrip) {
            m_soundingStrip->Silence();
            m_soundingStrip = nullptr;
        }
        if (strip && strip != m_soundingStrip && strip->HasEntry() && m_anchorRow >= 0) {
            strip->Sound();
            m_soundingStrip = strip;
        }
    }
    if (m_anchorRow >= 0) {
        RECT client{};
        GetClientRect(&client);
        // Erased while the hover row and the scroll position are those the lines were drawn with;
        // afterwards the second inversion would hit other pixels and leave traces.
        if (m_linesShown) DrawSelectionLines();
        m_hoverRow = row;
        BOOL scrolled = FALSE;
        if (point.y < 0 || point.y >= client.bottom)
            scrolled = grid->ScrollRows(point.y < 0 ? SB_LINEUP : SB_LINEDOWN, 0, TRUE);
        if (scrolled) {
            UpdateWindow();
            grid->UpdateWindow();
        }
        DrawSelectionLines();
        if (scrolled) WaitForDragDelay(m_hWnd, nullptr, 100);
        return;
    }
    m_hoverRow = row;
}

// Applies the chosen rows to the selection. A plain click replaces it, Shift adds to it, and Ctrl
// flips each hit in the rows. It works on notes through their row, so it covers the whole length
// of the clips, not just the visible time.
void CDrumLabelView::FinishRowSelection(UINT flags) {
    CDrumGridView* grid = GetGrid();
    CPianoRollViewFrame* frame = GetFrame();
    CFenwirthDoc* doc = grid ? grid->GetProjectDocument() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (m_linesShown) DrawSelectionLines();
    // The range is taken before the anchor is cleared. Sorting the two ends lets the user drag
    // upwards as well as downwards.
    const int from = std::min(m_anchorRow, m_hoverRow), to = std::max(m_anchorRow, m_hoverRow);
    m_anchorRow = -1;
    if (!sel || !frame) return;
    const BOOL ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    BOOL changed = FALSE;
    if (!ctrl && !shift && !sel->IsEmpty()) {
        sel->Clear();
        changed = TRUE;
    }
    // Editable tracks only: drawn, not excluded, on the drum track's port.
    std::vector<CStream*> clips;
    // Clips of excluded tracks are drawn in the grid but not picked up here, so later edits of the
    // selection leave them alone.
    grid->PortClips(&clips, nullptr, TRUE);
    CDrumGridUI& ui = grid->GetGridUI();
    for (CStream* clip : clips)
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i) {
            const CEvent* e = clip->GetEventAt(i);
            if (!e || e->GetKind() != EventKind::NOTE) continue;
            const int row = ui.PitchToRow(e->GetKey());
            if (row < from || row > to) continue;
            const BOOL selected = sel->IsEventInSelection(clip, i);
            // With Ctrl a selected hit is dropped and an unselected one is added; with Shift an
            // already selected hit matches neither branch and stays selected.
            if (ctrl && selected) {
                sel->DeselectEvent(clip, i);
                changed = TRUE;
            } else if (!selected) {
                sel->SelectEvent(clip, i);
                changed = TRUE;
            }
        }
    // The views are told once after the loop and only when something changed, instead of once for
    // each hit.
    if (changed) doc->NotifySelectionChanged(nullptr);
    grid->Invalidate(FALSE);
    if (CPianoRollView* notes = frame->GetPianoRollView()) notes->Invalidate(FALSE);
}

void CDrumLabelView::OnLButtonUp(UINT flags, CPoint point) {
    CDrumGridView* grid = GetGrid();
    IDrumMap* map = grid ? grid->GetGridUI().GetDrumMap() : nullptr;
    if (map && m_dragState == 2) {
        const int entries = grid->GetGridUI().GetEntryCount();
        const int target = RowAt(point.y);
        // Both ends must be entries, because an extra row has no place in the map to move from or
        // to. Dropping on the source row, on an extra row or a refused move leaves the order alone
        // and just clears the outline.
        if (target != m_dragSource && m_dragSource < entries && target < entries &&
            SUCCEEDED(map->MoveEntry(m_dragSource, target))) {
            if (CFenwirthDoc* doc = grid->GetProjectDocument()) {
                doc->SetModifiedFlag(TRUE);
                // The row order is part of the map, so the other views are told as well; this view
                // rebuilds its strips on such an update, which clears the strip pointers.
                doc->NotifyViews(nullptr, kHintDrumMapRows, -1);
            }
        } else {
            Invalidate(FALSE);
        }
    } else if (map) {
        if (m_pressedStrip) m_pressedStrip->OnRelease(point);
        // The pressed strip silences itself in OnRelease; this covers a drum that the drag has
        // moved on to since.
        if (m_soundingStrip && m_soundingStrip != m_pressedStrip) m_soundingStrip->Silence();
        m_soundingStrip = nullptr;
        if (m_anchorRow >= 0) FinishRowSelection(flags);
    }
    m_pressedStrip = nullptr;
    EndDrag();
    if (GetCapture() == this) ReleaseCapture();
}

void CDrumLabelView::EndDrag() {
    // Remembered before the state is reset, since the drop outline is on screen only during a real
    // drag.
    const BOOL wasDragging = m_dragState == 2;
    m_dragState = 0;
    m_dragSource = m_dragTarget = -1;
    if (wasDragging) Invalidate(FALSE);
}

// Gives up whatever gesture is in progress without its effect: no switch is toggled, no row moves
// and the selection stays. The lines are erased first, while the anchor still tells where they
// are.
void CDrumLabelView::OnCancelMode() {
    if (m_linesShown) DrawSelectionLines();
    m_anchorRow = -1;
    if (m_soundingStrip) m_soundingStrip->Silence();
    m_soundingStrip = m_pressedStrip = nullptr;
    m_dragState = 0;
    m_dragSource = m_dragTarget = -1;
    Invalidate(FALSE);
    if (GetCapture() == this) ReleaseCapture();
}

void CDrumLabelView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_ESCAPE) {
        // Escape takes the same way out as a cancel from Windows, so the two cannot drift apart.
        OnCancelMode();
        return;
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CDrumLabelView::OnLButtonDblClk(UINT flags, CPoint point) {
    // The second click is a press as well, so that a switch clicked twice toggles twice; off the
    // switches it opens the row's window.
    OnLButtonDown(flags, point);
    CDrumGridView* grid = GetGrid();
    CPianoRollViewFrame* frame = GetFrame();
    CDrumLabelStrip* strip = StripAt(point);
    if (!frame || !grid || !grid->GetGridUI().GetDrumMap() || !strip) return;
    const int area = strip->HitArea(point);
    if (area == CDrumLabelStrip::kAreaMute || area == CDrumLabelStrip::kAreaSolo) return;
    // The first click selected the row's hits; the second press selects nothing again, so that
    // the window keeps the focus it is given.
    if (m_anchorRow >= 0) {
        // Inverting once more removes the lines; this has to come before the anchor is cleared,
        // because without an anchor the call does nothing.
        if (m_linesShown) DrawSelectionLines();
        m_anchorRow = -1;
    }
    frame->ShowDrumMapPopup(RowAt(point.y));
}

// Shows the row cursor where a press would begin a row drag, and throughout the drag itself. While
// the mouse is captured for another gesture the arrow stays. If the cursor resource cannot be
// loaded, the arrow serves too. Returning TRUE keeps the default handling from setting another
// one.
BOOL CDrumLabelView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(&p);
    CDrumLabelStrip* strip = StripAt(p);
    const BOOL rows = m_dragState == 2 ||
                      (strip && strip->HasEntry() && strip->HitArea(p) == CDrumLabelStrip::kAreaNone && GetCapture() != this);
    if (rows)
        if (HCURSOR c = LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kRowCursor))) {
            ::SetCursor(c);
            return TRUE;
        }
    ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    (void)window;
    (void)hitTest;
    (void)message;
    return TRUE;
}

// Builds the menu for the strip under the pointer and carries out the choice at once. The entry is
// read before the menu opens, so its check marks and the toggles afterwards start from the same
// state.
void CDrumLabelView::OnContextMenu(CWnd*, CPoint screen) {
    CDrumGridView* grid = GetGrid();
    if (!grid) return;
    POINT p = screen;
    ScreenToClient(&p);
    CDrumLabelStrip* strip = StripAt(p);
    // Nothing over empty space, nor for an entry row while there is no map.
    if (!strip || (strip->HasEntry() && !grid->GetGridUI().GetDrumMap())) return;
    CMenu menu;
    if (!menu.LoadMenu(kStripMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    DrumMapEntry entry;
    const BOOL found = strip->HasEntry() && GetEntry(strip->GetNote(), &entry);
    if (!found) {
        // A row without an entry has nothing to mute or solo, so the commands are removed instead
        // of being shown without effect.
        popup->DeleteMenu(kCmdMute, MF_BYCOMMAND);
        popup->DeleteMenu(kCmdSolo, MF_BYCOMMAND);
    } else {
        popup->CheckMenuItem(kCmdMute, MF_BYCOMMAND | (entry.mute ? MF_CHECKED : MF_UNCHECKED));
        popup->CheckMenuItem(kCmdSolo, MF_BYCOMMAND | (entry.solo ? MF_CHECKED : MF_UNCHECKED));
    }
    popup->CheckMenuItem(kCmdNoteNames, MF_BYCOMMAND | (m_showNoteNames ? MF_CHECKED : MF_UNCHECKED));
    // TPM_RETURNCMD makes the call return the chosen command instead of sending it, and 0 when the
    // menu is dismissed, which matches no branch below.
    const UINT id = static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, this));
    if (id == kCmdMute && found) SetEntrySwitch(strip->GetNote(), CDrumLabelStrip::kAreaMute, !entry.mute);
    else if (id == kCmdSolo && found) SetEntrySwitch(strip->GetNote(), CDrumLabelStrip::kAreaSolo, !entry.solo);
    else if (id == kCmdRowProperties) {
        if (CPianoRollViewFrame* frame = GetFrame()) frame->ShowDrumMapPopup(RowAt(p.y));
    } else if (id == kCmdMapManager) {
        CPianoRollViewFrame* frame = GetFrame();
        CFenwirthDoc* doc = frame ? frame->GetDocument() : nullptr;
        OpenDrumMapManagerFor(doc ? doc->GetTrack(frame->GetCurrentTrack(1)) : nullptr);
    } else if (id == kCmdNoteNames) {
        m_showNoteNames = !m_showNoteNames;
        // Note names or numbers are chosen at paint time in each strip, so a repaint is enough and
        // no strip has to be rebuilt.
        Invalidate(FALSE);
    }
}
