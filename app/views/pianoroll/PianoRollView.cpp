/*
 * Shows a window's notes on a grid of time against pitch and turns mouse, key, wheel and scroll
 * input into tool gestures, scrolling and zooming. An origin in ticks, a zoom and a top row fix
 * what is visible, and painting, hit testing and the tools convert through the same few functions.
 * The parent frame says which tracks are shown, drawn, excluded or current, so code that needs it
 * looks it up and takes a default when there is none. Clip lists and longest-note lengths are kept
 * between paints and dropped in OnUpdate when the document changes. One tool at a time owns the
 * gesture, and a gesture is cancelled before its tool is replaced or the window goes.
 */
#include "app/views/pianoroll/PianoRollView.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/pianoroll/DrumGridUI.h"
#include "app/views/pianoroll/KeyboardView.h"
#include "app/views/pianoroll/NoteNameListDlg.h"
#include "app/views/pianoroll/NotePropsDlg.h"
#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/NoteScrubTool.h"
#include "app/views/pianoroll/PatternBrushTool.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/ruler/TimeRulerView.h"
#include "commands/EditDocument.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoGroups.h"
#include "foundation/ColorUtil.h"
#include "foundation/WindowUtil.h"
#include "model/BaseSeqCont.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MidiArith.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TabLayout.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/framework/KeptKeys.h"

namespace {

// Times are fixed point with whole ticks above the low 16 bits. Adding half of this before a shift
// by 16 rounds to the nearest tick, so the shifts below hold only while this is 1 << 16.
constexpr LONGLONG kTick = xtime::kFixedPerTick;
constexpr UINT kCmdSelectTool = 34168, kCmdDrawTool = 34169;
constexpr COLORREF kBackground = viewcolours::kNotesGround;
constexpr COLORREF kRowLine = viewcolours::kNoteRowLine;
constexpr COLORREF kBeatLine = viewcolours::kBeatLine;
constexpr COLORREF kMeasureLine = viewcolours::kMeasureLine;
constexpr COLORREF kExcludedColour = viewcolours::kNoTrackColour;
// The screen colour of a drag's outlines.
constexpr int kDragFeedbackColour = 205;
// Tracks without a colour of their own take one of these by their place in the project.
constexpr COLORREF kTrackColours[] = {RGB(0x20, 0x80, 0xE0), RGB(0xE0, 0x60, 0x20), RGB(0x30, 0xA0, 0x40),
                                      RGB(0xB0, 0x40, 0xC0), RGB(0xD0, 0xA0, 0x10), RGB(0x20, 0xA0, 0xA0),
                                      RGB(0xC0, 0x30, 0x50), RGB(0x60, 0x60, 0xD0)};

// Takes null, so the result of GetEventAt can be passed straight in.
bool IsNote(const CEvent* e) { return e && e->GetKind() == EventKind::NOTE; }

// LineTo leaves out its end point, so a line drawn to client.bottom ends on the last row inside
// the window.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

}  // namespace

IMPLEMENT_DYNCREATE(CPianoRollView, CView)

BEGIN_MESSAGE_MAP(CPianoRollView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CONTEXTMENU()
    ON_WM_RBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KILLFOCUS()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CPianoRollView::OnGetDlgCodeFor)
    ON_WM_KEYUP()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEWHEEL()
    ON_WM_TIMER()
    ON_COMMAND(kCmdSelectTool, &CPianoRollView::OnSelectTool)
    ON_COMMAND(kCmdDrawTool, &CPianoRollView::OnDrawTool)
    ON_UPDATE_COMMAND_UI(kCmdSelectTool, &CPianoRollView::OnUpdateSelectTool)
    ON_UPDATE_COMMAND_UI(kCmdDrawTool, &CPianoRollView::OnUpdateDrawTool)
END_MESSAGE_MAP()

BOOL IsTrackChangeHint(LPARAM hint) {
    // OnUpdate cancels a gesture under way for these four hints, unless m_toolEdits says a tool is
    // making the change itself.
    return hint == kEditHintTrackContents || hint == kEditHintTrackChanged || hint == kEditHintClipLeaves ||
           hint == kEditHintTrackLeaves;
}

// The select tool is made here directly. SelectTool would also reach for the frame and repaint,
// and no window exists yet.
CPianoRollView::CPianoRollView() {
    m_tool = std::make_unique<CNoteToolSelect>(this);
    m_ownSnap.SetSnapStep(CTimeRulerView::kDefaultSnapTicks);
}

// The ruler's grid when the frame has one, so that ruler and notes snap alike, otherwise the
// view's own. Ask again at each use: the answer changes once a ruler appears.
CSnapGrid& CPianoRollView::Snap() const {
    CPianoRollViewFrame* frame = GetFrame();
    if (CTimeRulerView* ruler = frame ? frame->GetTimeRuler() : nullptr) return ruler->GetSnapGrid();
    // The view's own grid gets its document on first use, since the constructor runs before the
    // view is attached to one.
    if (!m_ownSnap.GetSnapDocument()) const_cast<CSnapGrid&>(m_ownSnap).SetSnapDocument(GetProjectDocument());
    return const_cast<CSnapGrid&>(m_ownSnap);
}

CPianoRollView::~CPianoRollView() { HoldNameList(m_noteNames, nullptr); }

// Null when the view has no parent frame or one of another class, so callers test the result.
CPianoRollViewFrame* CPianoRollView::GetFrame() const {
    return dynamic_cast<CPianoRollViewFrame*>(const_cast<CPianoRollView*>(this)->GetParentFrame());
}

CFenwirthDoc* CPianoRollView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CTrkEvtSelection* CPianoRollView::GetSelection() {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSelection() : nullptr;
}

// Takes a track id, not a position. A negative id, which is how "no current track" arrives, a
// missing sequence and a failed lookup all give null.
CTrack* CPianoRollView::GetTrack(LONG id) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || id < 0 || FAILED(seq->GetTrackById(id, &track))) return nullptr;
    return track;
}

int CPianoRollView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // A window text a user does not see, but tools looking for the pane do.
    SetWindowText(u"Piano Roll Notes");
    return 0;
}

void CPianoRollView::OnDestroy() {
    // Cancelled before the base class runs, while the tool can still use the window it is handed.
    CancelGesture();
    CView::OnDestroy();
}

void CPianoRollView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The now time is read once here, and later changes arrive through kHintNowTime.
    if (CFenwirthDoc* doc = GetProjectDocument(); doc && doc->GetSeq()) doc->GetSeq()->GetNowTicks(&m_nowTicks);
    RefreshNoteNames();
    ScrollToNotes();
}

// Two paths: a now-time hint moves the line and nothing else, while other hints drop what is kept,
// may cancel the gesture, look the note names up again and repaint.
void CPianoRollView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // Returns before the kept data is dropped. This hint can come many times during playback, and
    // only two pixel columns need repainting for it.
    if (hint == kHintNowTime) {
        LONG ticks = CFenwirthDoc::HintValue(object);
        // A hint without an object carries no time, so the sequence is asked for it.
        if (CFenwirthDoc* doc = GetProjectDocument(); !object && doc && doc->GetSeq()) doc->GetSeq()->GetNowTicks(&ticks);
        OnNowTimeChanged(ticks);
        return;
    }
    // LongestNote checks its entry by event count alone, which does not notice a note lengthened
    // in place. Clearing here is what keeps the lengths right after such an edit.
    m_longestNotes.clear();
    m_shownClips.valid = false;
    // A gesture's hits name notes by clip and index, which a change from elsewhere can make stale.
    // The changes a tool makes itself are let through, so that a commit does not cancel its own
    // gesture.
    if (IsTrackChangeHint(hint) && m_toolEdits == 0) CancelGesture();
    // The current track, its output, bank or patch may have changed.
    if (RefreshNoteNames())
        if (CPianoRollViewFrame* frame = GetFrame())
            if (CPianoRollKeyboardView* keys = frame->GetKeyboardView()) keys->Invalidate(FALSE);
    Invalidate(FALSE);
}

// ---- note names ----

void CPianoRollView::SetNoteNames(CNameList* list) { HoldNameList(m_noteNames, list); }

// Looks the names up by the current track's output, channel, bank and patch, falling back to the
// default list. Returns TRUE when the list is a different one, so that OnUpdate repaints the
// keyboard only then. Does nothing while a list picked by hand is in force.
BOOL CPianoRollView::RefreshNoteNames() {
    if (!m_useNoteNames) return FALSE;
    CNameList* list = nullptr;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (CTrack* track = GetTrack(GetCurrentTrack()); track && seq) {
        const CStrip& strip = track->GetStrip();
        // A negative channel, meaning none is set, asks for the instrument on channel 0.
        if (IInstrument* instrument = seq->GetInstrument(strip.GetOutput(), std::max<LONG>(strip.GetChannel(), 0)))
            list = instrument->GetNoteNames(static_cast<SHORT>(strip.GetBank()), static_cast<SHORT>(strip.GetPatch()));
    }
    if (!list) list = GetDefaultNoteNames();
    // Compared before SetNoteNames, which overwrites m_noteNames.
    const BOOL changed = list != m_noteNames;
    SetNoteNames(list);
    // Both lookups above hand over a reference. It is given back only after SetNoteNames has taken
    // the view's own hold on the list.
    if (list) list->Release();
    return changed;
}

// Returns TRUE when the dialog was confirmed, even if the same list was picked again, and FALSE
// when there is no current track or the user backed out.
BOOL CPianoRollView::ChooseNoteNames() {
    CTrack* track = GetTrack(GetCurrentTrack());
    if (!track) return FALSE;
    const CStrip& strip = track->GetStrip();
    CNoteNameListDlg dlg(strip.GetOutput(), strip.GetChannel(), this);
    dlg.SetMode(m_useNoteNames ? CNoteNameListDlg::kAutomatic : CNoteNameListDlg::kNamedList);
    dlg.SetChosenList(m_noteNames);
    if (dlg.DoModal() != IDOK) return FALSE;
    if (dlg.GetMode() == CNoteNameListDlg::kAutomatic) {
        // Set before the call, because RefreshNoteNames returns at once while the flag is off.
        m_useNoteNames = TRUE;
        RefreshNoteNames();
    } else {
        m_useNoteNames = FALSE;
        SetNoteNames(dlg.GetChosenList());
    }
    return TRUE;
}

// ---- tools ----

void CPianoRollView::CancelGesture() {
    // Cancelling can lead back here: a tool that lets go of the mouse capture causes
    // OnCaptureChanged, which cancels again. The flag ends that second round at once.
    if (!m_tool || m_cancelling) return;
    m_cancelling = TRUE;
    if (m_tool->IsGestureUnderWay()) m_tool->CancelGesture(this);
    m_cancelling = FALSE;
}

void CPianoRollView::SelectTool(int code) {
    // Unknown codes are ignored, and the current tool and its gesture stay as they are.
    if (code != kToolSelect && code != kToolDraw && code != kToolScrub && code != kToolBrush) return;
    // Done even when the same tool is chosen again, so picking the current tool also ends its
    // gesture.
    CancelGesture();
    if (code == m_toolCode && m_tool) return;
    // The old tool is destroyed before the new one is built, so m_tool is null for a moment. The
    // handlers test it for that reason.
    m_tool.reset();
    if (code == kToolDraw)
        m_tool = std::make_unique<CNoteToolDraw>(this);
    else if (code == kToolBrush)
        m_tool = std::make_unique<CPatternBrushTool>(this);
    else if (code == kToolScrub)
        m_tool = std::make_unique<CNoteToolScrub>(this);
    else
        m_tool = std::make_unique<CNoteToolSelect>(this);
    m_toolCode = code;
    if (CPianoRollViewFrame* frame = GetFrame()) frame->SetCurrentTool(code);
    m_tool->SetCursor(nullptr);
    Invalidate(FALSE);
}

void CPianoRollView::OnSelectTool() { SelectTool(kToolSelect); }
void CPianoRollView::OnDrawTool() { SelectTool(kToolDraw); }
void CPianoRollView::OnUpdateSelectTool(CCmdUI* ui) {
    ui->Enable(CanEdit());
    ui->SetCheck(m_toolCode == kToolSelect);
}
void CPianoRollView::OnUpdateDrawTool(CCmdUI* ui) {
    ui->Enable(CanEdit());
    ui->SetCheck(m_toolCode == kToolDraw);
}

// ---- geometry ----

void CPianoRollView::SetZoom(LONG pixelsPerQuarter) {
    // Pixels per quarter note. With 960 ticks to the quarter, the upper bound is one pixel per
    // tick. The origin is left alone, so the time at the left edge stays put while zooming.
    m_zoom = std::clamp<LONG>(pixelsPerQuarter, 1, 960);
    if (CPianoRollViewFrame* frame = GetFrame()) frame->OnGridScrolled();
    Invalidate(FALSE);
}

// Returns FALSE and leaves the history alone for a zoom that m_timeZoom does not accept or that is
// already set.
BOOL CPianoRollView::SetTimeZoom(LONG zoom, BOOL pushHistory) {
    if (!m_timeZoom.IsZoom(zoom) || zoom == m_zoom) return FALSE;
    // Pushed before SetZoom, so that the entry holds the zoom and origin to come back to.
    if (pushHistory) PushTimeZoomHistory();
    SetZoom(zoom);
    return TRUE;
}

void CPianoRollView::PushTimeZoomHistory() { m_timeZoom.Push(m_zoom, m_originTicks); }

void CPianoRollView::TimeZoomIn(BOOL jump) { SetTimeZoom(CPianoRollTimeZoom::StepIn(m_zoom, jump), TRUE); }

void CPianoRollView::TimeZoomOut(BOOL jump) { SetTimeZoom(CPianoRollTimeZoom::StepOut(m_zoom, jump), TRUE); }

BOOL CPianoRollView::TimeZoomBack() {
    CPianoRollTimeZoom::Step step;
    if (!m_timeZoom.Back(&step)) return FALSE;
    // The origin is set directly, and SetZoom then tells the frame and repaints once with both
    // values in place.
    m_originTicks = std::max<LONG>(0, step.originTicks);
    SetZoom(step.zoom);
    return TRUE;
}

BOOL CPianoRollView::ZoomToTicks(LONG first, LONG last) {
    RECT client{};
    GetClientRect(&client);
    const LONG zoom = CPianoRollTimeZoom::ZoomForRange(client.right - client.left, first, last);
    // A zoom of zero means the range cannot be shown. Nothing has been pushed or moved at this
    // point.
    if (!zoom) return FALSE;
    PushTimeZoomHistory();
    m_originTicks = std::max<LONG>(0, first);
    SetZoom(zoom);
    return TRUE;
}

void CPianoRollView::CenterOnTicks(LONG ticks) {
    RECT client{};
    GetClientRect(&client);
    // The window's width in ticks decides the origin. SetOriginTicks stops at zero, so a time near
    // the start ends up left of the middle.
    SetOriginTicks(CPianoRollTimeZoom::CenteredOrigin(ticks, tooltime::XToTicks(client.right - client.left, m_zoom)));
}

LONG CPianoRollView::NowLineX() { return LineXAt(m_nowTicks); }

// Returns -1 for "no line to show", which InvalidateLineColumns and DrawNowLine skip. The visible
// range takes in the left edge and leaves out the time at client.right.
LONG CPianoRollView::LineXAt(LONG ticks) {
    if (!GetSafeHwnd()) return -1;
    RECT client{};
    GetClientRect(&client);
    if (ticks < m_originTicks || ticks >= ClientXToTicks(client.right)) return -1;
    return TicksToClientX(ticks);
}

void CPianoRollView::InvalidateLineColumns(CWnd* window, LONG before, LONG after) {
    // A move too small to change the pixel column costs no repaint.
    if (before == after || !window || !window->GetSafeHwnd()) return;
    RECT client{};
    window->GetClientRect(&client);
    // Moving from x 100 to x 101 repaints just those two columns: the first loses the line, the
    // second gains it. A side that is -1 was not on screen.
    for (LONG x : {before, after})
        if (x >= 0) {
            const RECT column{x, client.top, x + 1, client.bottom};
            window->InvalidateRect(&column, FALSE);
        }
}

void CPianoRollView::DrawNowLine(HDC dc, LONG x, const RECT& client) {
    if (x < 0) return;
    // Inverting shows up on any colour, but a second pass over the same pixels would wipe the line
    // out again, so it must be drawn once per paint and after the notes.
    const int rop = SetROP2(dc, R2_NOT);
    Line(dc, x, client.top, x, client.bottom);
    SetROP2(dc, rop);
}

void CPianoRollView::OnNowTimeChanged(LONG ticks) {
    if (ticks == m_nowTicks) return;
    // The old column has to be worked out before m_nowTicks changes, or the line would be left
    // standing there.
    const LONG before = NowLineX();
    m_nowTicks = ticks;
    InvalidateLineColumns(this, before, NowLineX());
}

// No application object or no transport counts as not playing.
BOOL CPianoRollView::IsTransportPlaying() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

// Moves the now time to the pixel x of the grid. Returns FALSE while the transport plays, without
// a sequence, and when the snapped time is where it already stands.
BOOL CPianoRollView::LocateAt(LONG x) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || IsTransportPlaying()) return FALSE;
    // The origin is added before snapping, since grid lines are counted from the song's bars and
    // not from the window's left edge.
    const LONGLONG t = SnapTime(XToTime(std::max<LONG>(x, 0)) + GetOriginTime());
    if (t == seq->GetNowTime()) return FALSE;
    return doc->SetNowTime(CXTime(seq->GetTimeServer(), t));
}

// An upper bound rather than the exact end: each clip's last event start plus the length of its
// longest note. With a last event at 7680 and a longest note of 1920, it gives 9600 even if the
// last note is short.
LONG CPianoRollView::NotesEndTicks() {
    std::vector<ShownClip> clips;
    CollectClips(&clips);
    LONGLONG end = 0;
    for (const ShownClip& c : clips) {
        const LONG count = c.stream->GetEventCount();
        if (count <= 0) continue;
        // Called for its side effect, the result being unused: it goes through LongestNote, which
        // fills the m_longestNotes entry read below.
        FirstIndexReaching(c.stream, 0);
        LONGLONG abs = 0;
        c.stream->GetEventAt(count - 1, &abs);
        end = std::max(end, ((abs + kTick / 2) >> 16) + m_longestNotes[c.stream].second);
    }
    // Capped so that later sums with a page or a line still fit in a LONG.
    return static_cast<LONG>(std::min<LONGLONG>(end, 0x3FFFFFFF));
}

void CPianoRollView::UpdateScrollBars() {
    if (!GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    if (CScrollBar* bar = GetScrollBarCtrl(SB_HORZ)) {
        // Room to scroll a page past the last note, and past where the view already is.
        const LONG page = std::max<LONG>(1, tooltime::XToTicks(client.right - client.left, m_zoom));
        // Windows lets the thumb go as far as nMax - nPage + 1. With notes ending at 9600 and a
        // page of 1920, nMax is 11520 and the left edge can travel to 9601.
        const LONGLONG most = std::min<LONGLONG>(0x3FFFFFFF, std::max<LONGLONG>(NotesEndTicks(), m_originTicks) + page);
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMax = static_cast<int>(most);
        si.nPage = static_cast<UINT>(page);
        si.nPos = m_originTicks;
        bar->SetScrollInfo(&si, TRUE);
    }
    if (CScrollBar* bar = GetScrollBarCtrl(SB_VERT)) {
        CPianoRollViewFrame* frame = GetFrame();
        const int rows = frame ? frame->PixelsToRows(CPianoRollZoom::kNoteGrid, client.bottom - client.top) : 1;
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // The range is inclusive, so the last row is the count less one. Positions are row numbers
        // here and ticks on the horizontal bar.
        si.nMax = CPianoRollZoom::kRows - 1;
        si.nPage = static_cast<UINT>(std::max(1, rows));
        si.nPos = m_topRow;
        bar->SetScrollInfo(&si, TRUE);
    }
}

// The low byte of the code is the horizontal request and the high byte the vertical one, with 0xFF
// for none. With doScroll FALSE nothing moves, and the result only says whether it would have.
BOOL CPianoRollView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    RECT client{};
    GetClientRect(&client);
    BOOL moved = FALSE;
    if (const UINT h = LOBYTE(code); h != 0xFF) {
        const LONG page = std::max<LONG>(1, tooltime::XToTicks(client.right - client.left, m_zoom));
        // A line is 16 pixels' worth of time, but at least one tick, so that a step still moves at
        // the closest zoom.
        const LONG line = std::max<LONG>(1, tooltime::XToTicks(16, m_zoom));
        LONG to = m_originTicks;
        switch (h) {
        case SB_LINELEFT: to -= line; break;
        case SB_LINERIGHT: to += line; break;
        case SB_PAGELEFT: to -= page; break;
        case SB_PAGERIGHT: to += page; break;
        case SB_THUMBPOSITION:
        // The bar's range is in ticks, so the position is an origin as it stands. It is capped
        // while unsigned, since a large value would turn negative in the cast.
        case SB_THUMBTRACK: to = static_cast<LONG>(std::min<UINT>(pos, 0x3FFFFFFF)); break;
        case SB_LEFT: to = 0; break;
        case SB_RIGHT: to = NotesEndTicks(); break;
        default: break;
        }
        to = std::clamp<LONG>(to, 0, 0x3FFFFFFF);
        if (to != m_originTicks) {
            moved = TRUE;
            if (doScroll) SetOriginTicks(to);
        }
    }
    if (const UINT v = HIBYTE(code); v != 0xFF) {
        CPianoRollViewFrame* frame = GetFrame();
        const int rows = std::max(1, frame ? frame->PixelsToRows(CPianoRollZoom::kNoteGrid, client.bottom - client.top) : 1);
        // The last top row that still fills the window, as the frame's zoom works it out. 127
        // stands in when there is no frame.
        const int highest = frame ? frame->Zoom().MaxTopRow(0, client.bottom - client.top, CPianoRollZoom::kRows) : 127;
        int to = m_topRow;
        switch (v) {
        case SB_LINEUP: to -= 1; break;
        case SB_LINEDOWN: to += 1; break;
        case SB_PAGEUP: to -= rows; break;
        case SB_PAGEDOWN: to += rows; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: to = static_cast<int>(std::min<UINT>(pos, 127)); break;
        case SB_TOP: to = 0; break;
        case SB_BOTTOM: to = highest; break;
        default: break;
        }
        // The inner max keeps the upper bound from falling below the lower one, for which
        // std::clamp has no defined result.
        to = std::clamp(to, 0, std::max(0, highest));
        if (to != m_topRow) {
            moved = TRUE;
            if (doScroll) SetTopRow(to);
        }
    }
    return moved;
}

// Only the lower end is bounded here. OnScroll applies the upper limit before calling.
void CPianoRollView::SetOriginTicks(LONG ticks) {
    m_originTicks = std::max<LONG>(0, ticks);
    if (CPianoRollViewFrame* frame = GetFrame()) frame->OnGridScrolled();
    Invalidate(FALSE);
}

void CPianoRollView::SetTopRow(int row) {
    // Lets even the last row become the top one. OnScroll and ScrollToNotes hold to the tighter
    // limit that keeps the window full.
    m_topRow = std::clamp(row, 0, CPianoRollZoom::kRows - 1);
    if (CPianoRollViewFrame* frame = GetFrame()) frame->OnGridScrolled();
    Invalidate(FALSE);
}

LONG CPianoRollView::TicksToClientX(LONGLONG ticks) {
    // Taken in 64 bits and clamped before narrowing, so a note far outside the view lands far off
    // on its own side instead of wrapping round to the other.
    const LONGLONG rel = ticks - m_originTicks;
    const LONG clamped = static_cast<LONG>(std::clamp<LONGLONG>(rel, -0x3FFFFFFF, 0x3FFFFFFF));
    return tooltime::TicksToX(clamped, m_zoom);
}

// The inverse of TicksToClientX. A pixel left of the window gives a time before the origin, which
// can be negative.
LONG CPianoRollView::ClientXToTicks(LONG x) { return m_originTicks + tooltime::XToTicks(x, m_zoom); }

// Down to the grid line at or before the ticks, the lines laid out from the barline before them
// as the snap grid lays them (a step longer than the measure is the measure).
LONG CPianoRollView::SnapDown(LONG ticks) {
    if (!IsSnapOn()) return ticks;
    const LONG step = Snap().GetSnapStep();
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters || ticks < 0) {
        // Without meters the lines count from zero. Integer division rounds toward zero, so
        // negative times are handled apart to still go down: with a step of 240, -100 becomes
        // -240.
        const LONG q = ticks >= 0 ? ticks / step : -((-ticks + step - 1) / step);
        return q * step;
    }
    LONG bar = 0;
    meters->MbtToTicks(&bar, meters->TicksToMeasure(ticks), 1, 0);
    const LONG g = std::min<LONG>(step, meters->GetMeasureLengthAt(ticks));
    // With a bar at 2880 and a step of 480, tick 3500 is 620 into the bar, one whole step, and
    // gives 3360. A measure length of zero returns the ticks as they are instead of dividing by
    // it.
    return g > 0 ? bar + (ticks - bar) / g * g : ticks;
}

// For a distance, not a place: it goes to the nearest multiple, alike in both directions, and
// knows nothing of bars. With a step of 240, 130 becomes 240, -130 becomes -240 and 100 becomes 0.
LONG CPianoRollView::SnapDelta(LONG ticks) {
    if (!IsSnapOn()) return ticks;
    const LONG step = Snap().GetSnapStep(), half = step / 2;
    const LONG q = ticks >= 0 ? (ticks + half) / step : -((-ticks + half) / step);
    return q * step;
}

void CPianoRollView::SetSnap(BOOL on, LONG ticks) {
    CSnapGrid& grid = Snap();
    // At least 1, because SnapDown and SnapDelta divide by the step. When the frame has a ruler,
    // this changes the ruler's own grid.
    grid.SetSnapStep(std::max<LONG>(1, ticks));
    grid.EnableSnap(on);
}

BOOL CPianoRollView::IsEraseMode() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->IsDrawOnEmptyBlocked();
}

// While this holds, OnContextMenu leaves the right button alone and OnRButtonDown passes it to the
// tool.
BOOL CPianoRollView::IsZoomMode() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->IsTemporarySelect();
}

void CPianoRollView::RememberNewNote(const CEvent& note) {
    // At least 1, since a MIDI note-on with velocity 0 is a note-off.
    m_lastVelocity = std::clamp<int>(note.GetVelocity(), 1, 127);
    m_lastChannel = std::clamp<int>(note.GetChannel(), 0, 15);
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStepTicks(std::clamp<LONG>(static_cast<LONG>(note.GetDurationTicks()), 1, 0xFFFF));
}

LONG CPianoRollView::GetRowHeight() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->RowsToPixels(CPianoRollZoom::kNoteGrid, 1) : 16;
}

// Key 127 is row 0 and rows count downward. With top row 40 and rows 10 pixels high, key 60 is at
// (127 - 60 - 40) * 10 = 270.
LONG CPianoRollView::KeyToY(int key) { return (127 - key - m_topRow) * GetRowHeight(); }

int CPianoRollView::YToKey(LONG y) {
    const LONG h = GetRowHeight();
    if (h <= 0) return 127 - m_topRow;
    // Rounds down for points above the window too: with rows of 10 pixels, y = -1 is the row just
    // above the top one, not the top row itself.
    const LONG row = (y >= 0 ? y / h : -((-y + h - 1) / h)) + m_topRow;
    // Points past either end of the keyboard count as its first or last key, so a drag outside the
    // grid still has a pitch.
    return std::clamp<int>(127 - row, 0, 127);
}

RECT CPianoRollView::NoteRect(LONGLONG startTicks, LONG duration, int key) {
    return NoteRect(startTicks, duration, key, GetRowHeight());
}

// Takes the row height from the caller, so that a loop over many notes looks it up once.
RECT CPianoRollView::NoteRect(LONGLONG startTicks, LONG duration, int key, LONG rowHeight) {
    const LONG left = TicksToClientX(startTicks);
    LONG right = TicksToClientX(startTicks + std::max<LONG>(duration, 0));
    // A note of no length, or one shorter than a pixel at this zoom, still gets a column, so it
    // can be seen and clicked.
    if (right <= left) right = left + 1;
    const LONG top = (127 - key - m_topRow) * rowHeight;
    return RECT{left, top, right, top + rowHeight};
}

// ---- IXToTime / IToolUIHost ----

LONG CPianoRollView::TimeToX(LONGLONG time) { return tooltime::TimeToX(time, m_zoom); }
// These conversions are for distances and leave the origin out. A place in the window needs
// GetOriginTime added, as LocateAt does.
LONGLONG CPianoRollView::XToTime(LONG x) { return tooltime::XToTime(x, m_zoom); }
LONG CPianoRollView::TicksToX(LONG ticks) { return tooltime::TicksToX(ticks, m_zoom); }
void CPianoRollView::XToTicks(LONG* ticks, LONG x) {
    if (ticks) *ticks = tooltime::XToTicks(x, m_zoom);
}
// Widened before multiplying, as the product does not fit in 32 bits.
LONGLONG CPianoRollView::GetOriginTime() { return static_cast<LONGLONG>(m_originTicks) * kTick; }

LONGLONG CPianoRollView::SnapTime(LONGLONG time) { return IsSnapOn() ? Snap().SnapTime(time) : time; }

// Takes the snapped time only if it lies within three pixels, and otherwise the nearest whole
// tick. At 8 ticks per pixel the reach is 24 ticks: if SnapTime answers 960, then 950 becomes 960
// while 900 stays 900.
LONGLONG CPianoRollView::SnapTimeNear(LONGLONG time) {
    const LONGLONG rounded = ((time + kTick / 2) >> 16) * kTick;
    const LONGLONG snapped = SnapTime(rounded);
    LONG perPixel = 0;
    XToTicks(&perPixel, 1);
    const LONGLONG tolerance = static_cast<LONGLONG>(perPixel) * 3 * kTick;
    const LONGLONG d = snapped > rounded ? snapped - rounded : rounded - snapped;
    return d <= tolerance ? snapped : rounded;
}

LONG CPianoRollView::GetCurrentTrack() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetCurrentTrack(2) : -1;
}

void CPianoRollView::SetCurrentTrack(LONG track) {
    if (CPianoRollViewFrame* frame = GetFrame()) frame->SetCurrentTrack(track);
    Invalidate(FALSE);
}

// The colour for painting notes: exclusion overrides the track's own. GetTrackDisplayColor gives
// the colour whether or not the track is excluded.
COLORREF CPianoRollView::GetTrackColor(LONG track) {
    CPianoRollViewFrame* frame = GetFrame();
    if (frame && frame->IsTrackExcluded(track)) return kExcludedColour;
    return GetTrackDisplayColor(track);
}

COLORREF CPianoRollView::GetTrackDisplayColor(LONG track) {
    CTrack* t = GetTrack(track);
    if (!t) return kExcludedColour;
    // All bits set means the track has no colour of its own. The mask clears the high byte, which
    // is not part of an RGB value.
    if (t->m_customColor1 != 0xFFFFFFFF) return t->m_customColor1 & 0xFFFFFF;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG index = std::max<LONG>(0, seq ? seq->TrackIdToIndex(track) : 0);
    // The place wraps round the eight colours, so the ninth track, at index 8, gets the first one
    // again.
    return kTrackColours[static_cast<size_t>(index) % (sizeof kTrackColours / sizeof kTrackColours[0])];
}

void CPianoRollView::GetValueRect(RECT* out, LONG) {
    if (out) GetClientRect(out);
}

// Each pointer may be null if that set is not wanted. Without a frame, the caller's containers
// keep what they held.
void CPianoRollView::CollectTargetTracks(std::vector<LONG>* tracks, std::set<LONG>* first, std::set<LONG>* second) {
    CPianoRollViewFrame* frame = GetFrame();
    if (!frame) return;
    if (tracks) *tracks = frame->GetShownTracks();
    if (first) *first = frame->GetDrawnTracks();
    if (second) *second = frame->GetExcludedTracks();
}

BOOL CPianoRollView::CanEdit() {
    const LONG track = GetCurrentTrack();
    CPianoRollViewFrame* frame = GetFrame();
    return track >= 0 && GetTrack(track) && !(frame && frame->IsTrackExcluded(track));
}

BOOL CPianoRollView::StepOrigin(int dx) {
    const LONG step = std::max<LONG>(1, tooltime::XToTicks(16, m_zoom));
    const LONG before = m_originTicks;
    SetOriginTicks(m_originTicks + (dx > 0 ? step : -step));
    // FALSE once the origin has reached zero and a step to the left changes nothing.
    return before != m_originTicks;
}

void CPianoRollView::AutoScroll(LONG, int dx, int dy) {
    BOOL scrolled = FALSE;
    if (dx) scrolled = StepOrigin(dx);
    if (dy) {
        const int before = m_topRow;
        SetTopRow(m_topRow + (dy > 0 ? 1 : -1));
        scrolled = scrolled || before != m_topRow;
    }
    // The wait sets the pace of a scrolling drag. It is skipped when nothing moved, so a drag held
    // at the limit of the grid does not stall.
    if (scrolled) WaitForDragDelay(m_hWnd, m_hWnd, 100);
}

BOOL CPianoRollView::IsMidiPortTrack(LONG track) {
    CTrack* t = GetTrack(track);
    return t && !t->IsAudioTrack();
}

void CPianoRollView::ZoomToRect(const RECT* rect) {
    if (!rect) return;
    RECT client;
    GetClientRect(&client);
    // 0x7FFFFFFF in an edge marks that direction as unset, so a band can zoom time, rows or both.
    if (rect->left != 0x7FFFFFFF && rect->right != 0x7FFFFFFF && rect->right > rect->left && client.right > 0) {
        ZoomToTicks(ClientXToTicks(rect->left), ClientXToTicks(rect->right));
    }
    if (rect->top != 0x7FFFFFFF && rect->bottom != 0x7FFFFFFF && rect->bottom > rect->top)
        if (CPianoRollViewFrame* frame = GetFrame()) {
            // Edges become row numbers, clamped to the keyboard by YToKey. The time zoom above
            // leaves the rows alone, so the pixels still mean the same keys here.
            const int r0 = 127 - YToKey(rect->top), r1 = 127 - YToKey(rect->bottom);
            frame->ZoomToRowRange(CPianoRollZoom::kNoteGrid, r0, r1);
        }
}

// ---- notes ----

BOOL CPianoRollView::IsTrackDrawn(LONG track) {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && frame->IsTrackShown(track) && frame->IsTrackDrawn(track);
}

// Hands out a copy, so the caller's list outlives a rebuild of the kept one.
void CPianoRollView::CollectClips(std::vector<ShownClip>* out) { *out = ShownClips(); }

// Returns the kept list while nothing it was built from has changed, and rebuilds it otherwise.
// The reference points into the view, and its contents change at the next rebuild, so a caller
// that might set one off should use CollectClips.
const std::vector<CPianoRollView::ShownClip>& CPianoRollView::ShownClips() {
    ShownClipCache& kept = m_shownClips;
    CPianoRollViewFrame* frame = GetFrame();
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG current = frame ? GetCurrentTrack() : -1;
    const unsigned long long windows = CBaseSeqCont::WindowGeneration();
    const ULONG trackSet = seq ? seq->TrackSetGeneration() : 0;
    // Each input is compared: the windows and track set by generation number, the project, the
    // current track, and the shown and drawn sets by content. OnUpdate also clears the valid flag.
    if (kept.valid && frame && kept.windows == windows && kept.project == seq && kept.trackSet == trackSet &&
        kept.current == current && kept.shown == frame->GetShownTracks() && kept.drawn == frame->GetDrawnTracks())
        return kept.clips;
    kept.clips.clear();
    // Without a frame the empty answer is not kept, so the next call tries again.
    kept.valid = frame != nullptr;
    if (!frame) return kept.clips;
    kept.windows = windows;
    kept.project = seq;
    kept.trackSet = trackSet;
    kept.current = current;
    kept.shown = frame->GetShownTracks();
    kept.drawn = frame->GetDrawnTracks();
    std::vector<ShownClip>* out = &kept.clips;
    // The current track last: painted on top and hit first.
    std::vector<LONG> order;
    for (LONG t : frame->GetShownTracks())
        if (t != current) order.push_back(t);
    if (current >= 0 && frame->IsTrackShown(current)) order.push_back(current);
    for (LONG id : order) {
        CTrack* track = GetTrack(id);
        // A drum track's notes are the drum grid's.
        if (!track || !frame->IsTrackDrawn(id) || frame->IsDrumTrack(id)) continue;
        for (LONG c = 0, n = track->GetClipCount(); c < n; ++c)
            if (CStream* clip = track->GetClipAt(c)) out->push_back(ShownClip{clip, id});
    }
    return kept.clips;
}

// Every drawn, not excluded track of the window, drum tracks included: the line is heard across
// the panes.
void CPianoRollView::SoundingClips(std::vector<CStream*>* clips, std::vector<LONG>* tracks) {
    // The two lists run in parallel: tracks[i] is the track of clips[i].
    clips->clear();
    tracks->clear();
    CPianoRollViewFrame* frame = GetFrame();
    if (!frame) return;
    for (LONG id : frame->GetShownTracks()) {
        if (!frame->GetDrawnTracks().count(id) || frame->IsTrackExcluded(id)) continue;
        CTrack* track = GetTrack(id);
        if (!track) continue;
        for (LONG c = 0, n = track->GetClipCount(); c < n; ++c)
            if (CStream* clip = track->GetClipAt(c)) {
                clips->push_back(clip);
                tracks->push_back(id);
            }
    }
}

BOOL CPianoRollView::IsUpperBandEnabled() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame && !frame->IsControllerPaneShown();
}

// Asks only that the track is shown. Unlike ShownClips, it includes drum tracks and tracks that
// are not drawn.
void CPianoRollView::TrackClips(LONG id, std::vector<CStream*>* out) {
    out->clear();
    CPianoRollViewFrame* frame = GetFrame();
    CTrack* track = GetTrack(id);
    if (!track || !frame || !frame->IsTrackShown(id)) return;
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c)
        if (CStream* clip = track->GetClipAt(c)) out->push_back(clip);
}

// Length in ticks of the clip's longest note, 0 if it has none. The scan over all events is
// repeated only when the event count differs from the one kept with the length.
LONG CPianoRollView::LongestNote(CStream* clip) {
    const LONG count = clip->GetEventCount();
    // A new entry already carries the current count, so the count alone would pass its zero length
    // off as a result. That is why the added flag is tested too.
    auto [at, added] = m_longestNotes.try_emplace(clip, count, 0);
    if (added || at->second.first != count) {
        LONG longest = 0;
        for (LONG i = 0; i < count; ++i)
            if (const CEvent* e = clip->GetEventAt(i); IsNote(e))
                longest = std::max(longest, static_cast<LONG>(std::min<DWORD>(e->GetDurationTicks(), 0x7FFFFFFF)));
        at->second = {count, longest};
    }
    return at->second.second;
}

LONG CPianoRollView::FirstIndexReaching(CStream* clip, LONG ticks) {
    // A note starting earlier than this ends before the given time, however long it is. The extra
    // tick covers rounding of starts to whole ticks.
    const LONGLONG from = static_cast<LONGLONG>(ticks) - LongestNote(clip) - 1;
    // The first event at or after that start. For ticks 5000 and a longest note of 960, the start
    // is 4039 and the index is that of the first event past 4038.
    return from < 0 ? 0 : EventInsertIndex(clip, static_cast<LONG>(from - 1));
}

// Finds the note painted uppermost at a point by walking the paint order backward. Excluded tracks
// are passed over, and out may be null if only the answer matters.
BOOL CPianoRollView::HitTestNote(int x, int y, NoteRef* out) {
    CPianoRollViewFrame* frame = GetFrame();
    const int key = YToKey(y);
    const LONG ticks = ClientXToTicks(x);
    // Nothing here edits: the kept clips are walked where they lie.
    const std::vector<ShownClip>& clips = ShownClips();
    // From the top of the paint order down.
    for (auto c = clips.rbegin(); c != clips.rend(); ++c) {
        if (frame && frame->IsTrackExcluded(c->track)) continue;
        CStream* s = c->stream;
        // From the last event at or before the point back: later notes are painted over earlier
        // ones. A note that began long before the point still covers it: the walk goes back as
        // far as the clip's longest note reaches.
        const LONGLONG reach = static_cast<LONGLONG>(ticks) - LongestNote(s) - 1;
        for (LONG i = EventInsertIndex(s, ticks) - 1; i >= 0; --i) {
            LONGLONG abs = 0;
            CEvent* e = s->GetEventAt(i, &abs);
            const LONGLONG start = (abs + kTick / 2) >> 16;
            // Starts only get earlier from here, so nothing further back is long enough to reach
            // the point.
            if (start < reach) break;
            if (!IsNote(e) || e->GetKey() != key) continue;
            // Rounding to whole ticks can push a start past the point, though the search placed it
            // before.
            if (start > ticks) continue;
            const RECT r = NoteRect(start, static_cast<LONG>(e->GetDurationTicks()), key);
            // Tested in pixels, so that a note widened to one column by NoteRect can be hit. The
            // key was compared above, so y needs no test.
            if (x >= r.left && x < r.right) {
                if (out) *out = NoteRef{s, i, c->track};
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Collects notes that overlap the rectangle, even partly. IntersectRect finds nothing for an empty
// rectangle, so a band without width or height picks no notes.
void CPianoRollView::NotesInRect(const RECT& rect, std::vector<NoteRef>* out) {
    out->clear();
    CPianoRollViewFrame* frame = GetFrame();
    std::vector<ShownClip> clips;
    CollectClips(&clips);
    const LONG left = ClientXToTicks(rect.left);
    for (const ShownClip& c : clips) {
        if (frame && frame->IsTrackExcluded(c.track)) continue;
        for (LONG i = FirstIndexReaching(c.stream, left), n = c.stream->GetEventCount(); i < n; ++i) {
            LONGLONG abs = 0;
            CEvent* e = c.stream->GetEventAt(i, &abs);
            if (!IsNote(e)) continue;
            const RECT r = NoteRect((abs + kTick / 2) >> 16, static_cast<LONG>(e->GetDurationTicks()), e->GetKey());
            if (r.left >= rect.right) break;  // in time order
            RECT both;
            if (IntersectRect(&both, &r, &rect)) out->push_back(NoteRef{c.stream, i, c.track});
        }
    }
}

// Only clips that ShownClips lists are walked, so selected notes on hidden, drum or excluded
// tracks are left out and Delete does not touch them here.
void CPianoRollView::SelectedNotes(std::vector<NoteRef>* out) {
    out->clear();
    CTrkEvtSelection* sel = GetSelection();
    if (!sel) return;
    std::vector<ShownClip> clips;
    CollectClips(&clips);
    CPianoRollViewFrame* frame = GetFrame();
    for (const ShownClip& c : clips) {
        if (frame && frame->IsTrackExcluded(c.track)) continue;
        for (LONG i = 0, n = c.stream->GetEventCount(); i < n; ++i)
            if (IsNote(c.stream->GetEventAt(i)) && sel->IsEventInSelection(c.stream, i))
                out->push_back(NoteRef{c.stream, i, c.track});
    }
}

// Picks the clip that starts last at or before the time, the later one in track order on a tie.
// With clips at 0, 3840 and 7680, tick 5000 goes to the second. A time before all of them takes
// the first clip, and a track without clips gives null.
CStream* CPianoRollView::ClipForNewNote(LONG trackId, LONG ticks) {
    CTrack* track = GetTrack(trackId);
    if (!track || track->GetClipCount() <= 0) return nullptr;
    CStream* best = nullptr;
    LONGLONG bestStart = 0;
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        if (!clip) continue;
        const LONGLONG start = clip->GetAbsoluteStart().GetFixedTicks() >> 16;
        if (start <= ticks && (!best || start >= bestStart)) {
            best = clip;
            bestStart = start;
        }
    }
    return best ? best : track->GetClipAt(0);
}

CStream* CPianoRollView::ClipForNewNotes(LONG trackId, LONG from, LONG to, CUndoComposite* group) {
    return ClipForNewNotesIn(GetTrack(trackId), GetSelection(), from, to, group);
}

LONG CPianoRollView::GetStepTicks() {
    CPianoRollViewFrame* frame = GetFrame();
    return frame ? frame->GetStepTicks() : 960;
}

void CPianoRollView::NotifyChanged(LONG track) {
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(nullptr, 15, track);
    Invalidate(FALSE);
}

void CPianoRollView::RepaintGrid() {
    Invalidate(FALSE);
    // Paints now instead of when the message queue runs empty.
    UpdateWindow();
}

void CPianoRollView::GetUsedRows(int* first, int* last) {
    // These values survive when there are no notes, and first > last then tells the caller so.
    int lo = 128, hi = 0;
    std::vector<ShownClip> clips;
    CollectClips(&clips);
    for (const ShownClip& c : clips)
        for (LONG i = 0, n = c.stream->GetEventCount(); i < n; ++i) {
            CEvent* e = c.stream->GetEventAt(i);
            if (!IsNote(e)) continue;
            lo = std::min(lo, 127 - e->GetKey());
            hi = std::max(hi, 127 - e->GetKey());
        }
    if (first) *first = lo;
    if (last) *last = hi;
}

void CPianoRollView::ScrollToNotes() {
    int first = 128, last = 0;
    GetUsedRows(&first, &last);
    RECT client{};
    if (m_hWnd) GetClientRect(&client);
    const LONG h = std::max<LONG>(1, GetRowHeight());
    const int visible = std::max<int>(1, (client.bottom - client.top) / h);
    // The middle of the used rows goes to the middle of the window. Without notes, row 60 does.
    int top = first > last ? 60 - visible / 2 : (first + last) / 2 - visible / 2;
    // If the notes span more rows than fit, the highest one wins: rows 40 to 80 with 20 visible
    // would centre at top row 50, so 40 is taken instead.
    if (first <= last && first < top) top = first;
    CPianoRollViewFrame* frame = GetFrame();
    const int maxTop = frame ? frame->Zoom().MaxTopRow(0, client.bottom - client.top, CPianoRollZoom::kRows) : 127;
    SetTopRow(std::clamp(top, 0, std::max(0, maxTop)));
}

// ---- painting ----

BOOL CPianoRollView::OnEraseBkgnd(CDC*) { return TRUE; }

// Paints from back to front: ground, row lines, time rules, notes, then the inverted lines.
// OnEraseBkgnd does nothing, so the whole clip must be covered here.
void CPianoRollView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    RECT client;
    GetClientRect(&client);
    RECT clip = client;
    RECT box;
    // Work is held to the damaged part, which keeps the repaint of a single line column cheap. If
    // the box cannot be had, the whole client area is painted.
    if (GetClipBox(dc, &box) != ERROR) IntersectRect(&clip, &client, &box);
    // Background, then the black-key rows shaded 8 % darker.
    HBRUSH ground = CreateSolidBrush(kBackground);
    FillRect(dc, &clip, ground);
    DeleteObject(ground);
    const LONG h = GetRowHeight();
    if (h >= 3) {
        const COLORREF shade = DarkenColor(kBackground, 0.08);
        for (int row = m_topRow; row < CPianoRollZoom::kRows; ++row) {
            const int key = 127 - row;
            const LONG top = (row - m_topRow) * h;
            if (top >= clip.bottom || key == 0) break;
            if (!IsBlackKey(key)) continue;
            RECT r{clip.left, top, clip.right, std::min<LONG>(top + h, clip.bottom)};
            pDC->FillSolidRect(&r, shade);
        }
    }
    // Row lines (octave lines under each C row's B above) and time rules.
    HPEN rowPen = CreatePen(PS_SOLID, 0, kRowLine), beatPen = CreatePen(PS_SOLID, 0, kBeatLine),
         measurePen = CreatePen(PS_SOLID, 0, kMeasureLine);
    HGDIOBJ oldPen = SelectObject(dc, rowPen);
    if (h > 4)
        for (int row = m_topRow; row < CPianoRollZoom::kRows; ++row) {
            const LONG y = (row - m_topRow) * h;
            if (y >= clip.bottom) break;
            const int key = 127 - row;
            // The top edge of a B row is where the C above it begins, so the stronger pen marks
            // the octaves.
            SelectObject(dc, key % 12 == 11 ? measurePen : rowPen);
            Line(dc, clip.left, y, clip.right, y);
        }
    CFenwirthDoc* doc = GetProjectDocument();
    CMeterMap* meters = doc && doc->GetSeq() ? doc->GetSeq()->GetMeterMap() : nullptr;
    const LONG t0 = ClientXToTicks(clip.left), t1 = ClientXToTicks(clip.right) + 1;
    // Rules at the frame's grid-line step; at a step too close to see, at whole quarters.
    CPianoRollViewFrame* frame = GetFrame();
    LONG beatStep = frame ? frame->GetGridLineStep() : 960;
    if (TicksToX(beatStep) <= 4) beatStep = 960;
    if (TicksToX(beatStep) > 4) {
        // Starts at the multiple at or before the left edge, so rules stay in place while
        // scrolling: from tick 1000 with a step of 480, the first is at 960.
        for (LONG t = (std::max<LONG>(0, t0) / beatStep) * beatStep; t <= t1; t += beatStep) {
            LONG m = 0, b = 0, k = 0;
            BOOL measure = FALSE;
            if (meters) {
                meters->TicksToMbt(t, &m, &b, &k);
                measure = b == 1 && k == 0;
            } else {
                // Without a meter map, measures are taken as four quarters of 960 ticks.
                measure = t % 3840 == 0;
            }
            SelectObject(dc, measure ? measurePen : beatPen);
            const LONG x = TicksToClientX(t);
            Line(dc, x, clip.top, x, clip.bottom);
        }
    }
    // A pen still selected into the device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, oldPen);
    DeleteObject(rowPen);
    DeleteObject(beatPen);
    DeleteObject(measurePen);
    DrawNotes(dc, clip);
    // The now line, inverting what it crosses, while no gesture holds the mouse.
    if (!(m_tool && m_tool->IsGestureUnderWay())) DrawNowLine(dc, NowLineX(), client);
    // A tool's line over everything, inverting what it crosses.
    if (LONG ticks = 0; m_tool && m_tool->GetLineTicks(&ticks)) {
        const int rop = SetROP2(dc, R2_NOT);
        const LONG x = TicksToClientX(ticks);
        Line(dc, x, client.top, x, client.bottom);
        SetROP2(dc, rop);
    }
}

// Stored notes come first, clip by clip with the current track last, then the outlines and working
// copies of a drag, and last the notes a tool is still making.
void CPianoRollView::DrawNotes(HDC dc, const RECT& clip) {
    std::vector<ShownClip> clips;
    CollectClips(&clips);
    CTrkEvtSelection* sel = GetSelection();
    CNoteTool* tool = m_tool.get();
    // Notes the tool has in hand are left out of the stored ones when it asks for that, so they do
    // not appear twice.
    const BOOL hide = tool && tool->HidesHitNotes();
    // One brush and pen per colour and selection state for the whole paint: a frame with every
    // note on screen made and freed them per note.
    struct Paints {
        COLORREF colour;
        BOOL selected;
        HBRUSH brush;
        HPEN pen;
    };
    std::vector<Paints> paints;
    // The reference points into the vector and lasts only until the next call, which may add an
    // entry and move the others.
    auto paintsOf = [&](COLORREF colour, BOOL selected) -> const Paints& {
        for (const Paints& p : paints)
            if (p.colour == colour && p.selected == selected) return p;
        const COLORREF fill = selected ? DarkenColor(colour, 0.35) : colour;
        paints.push_back(Paints{colour, selected, CreateSolidBrush(fill),
                                CreatePen(PS_SOLID, 1, selected ? viewcolours::kBlack : DarkenColor(colour, 0.3))});
        return paints.back();
    };
    const HGDIOBJ oldBrush = GetCurrentObject(dc, OBJ_BRUSH), oldPen = GetCurrentObject(dc, OBJ_PEN);
    auto paint = [&](const RECT& r, COLORREF colour, BOOL selected) {
        RECT shown;
        if (!IntersectRect(&shown, &r, &clip)) return;
        const Paints& p = paintsOf(colour, selected);
        // A border would fill a note this small and hide its colour, so small notes are filled
        // without one.
        if (r.bottom - r.top > 4 && r.right - r.left > 2) {
            SelectObject(dc, p.brush);
            SelectObject(dc, p.pen);
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
        } else {
            FillRect(dc, &r, p.brush);
        }
    };
    // Runs on each way out, including the early return below. It puts back the old brush and pen
    // before deleting, and as it is declared after paints, the vector still exists at that point.
    struct Release {
        HDC dc;
        HGDIOBJ brush, pen;
        std::vector<Paints>& paints;
        ~Release() {
            SelectObject(dc, brush);
            SelectObject(dc, pen);
            for (const Paints& p : paints) {
                DeleteObject(p.brush);
                DeleteObject(p.pen);
            }
        }
    } release{dc, oldBrush, oldPen, paints};
    // The walk follows the visible range: from the first note that can reach its left edge. The
    // row height is read once: the frame lookup behind it cost more than the note's drawing.
    const LONG left = ClientXToTicks(clip.left);
    const LONG rowHeight = GetRowHeight();
    for (const ShownClip& c : clips) {
        const COLORREF colour = GetTrackColor(c.track);
        for (LONG i = FirstIndexReaching(c.stream, left), n = c.stream->GetEventCount(); i < n; ++i) {
            LONGLONG abs = 0;
            CEvent* e = c.stream->GetEventAt(i, &abs);
            if (!IsNote(e)) continue;
            if (hide && tool->HasHit(c.stream, i)) continue;
            const LONGLONG start = (abs + kTick / 2) >> 16;
            const RECT r = NoteRect(start, static_cast<LONG>(e->GetDurationTicks()), e->GetKey(), rowHeight);
            // Only this clip's walk ends here, and the next clip starts again from its own first
            // index.
            if (r.left > clip.right) break;  // in time order: the rest start later still
            paint(r, colour, sel && sel->IsEventInSelection(c.stream, i));
        }
    }
    if (!tool) return;
    // Outlines where the dragged notes were, under the working copies.
    if (tool->m_nDragState == CNoteTool::kDragging && ShowsGhostEvents()) {
        CNotePainter ghost(dc, CNotePainter::kRectangle);
        ghost.SetColor(ProgramScreenColor(kDragFeedbackColour), TRUE);
        // The outline comes from the event as it was before the drag, and only hits that have left
        // their place get one.
        for (const CEventHit& hit : tool->m_hits)
            if (HitLeftItsPlace(hit)) {
                const LONGLONG start = (hit.evBefore.GetFixedTicks() + kTick / 2) >> 16;
                // Over the note's own border: the outline's right and bottom lines are drawn on its edges.
                RECT r = NoteRect(start, static_cast<LONG>(hit.evBefore.GetDurationTicks()), hit.evBefore.GetKey(), rowHeight);
                r.right = std::max(r.left, r.right - 1);
                r.bottom -= 1;
                ghost.Draw(r, FALSE);
            }
    }
    // The gesture's working copies over the stored notes, filled in the feedback colour: a
    // dragged note is told apart from the track's own and from the selected ones.
    if (tool->m_nDragState == CNoteTool::kDragging) {
        CNotePainter dragged(dc, CNotePainter::kRectangle);
        dragged.SetColor(ProgramScreenColor(kDragFeedbackColour), FALSE);
        for (const CEventHit& hit : tool->m_hits) {
            const LONGLONG start = (hit.evWorking.GetFixedTicks() + kTick / 2) >> 16;
            const RECT r = NoteRect(start, static_cast<LONG>(hit.evWorking.GetDurationTicks()), hit.evWorking.GetKey());
            if (RECT shown; IntersectRect(&shown, &r, &clip)) dragged.Draw(r, FALSE);
        }
    }
    if (const std::vector<CEvent>* painted = tool->GetPaintedNotes())
        for (const CEvent& e : *painted) {
            const LONGLONG start = (e.GetFixedTicks() + kTick / 2) >> 16;
            paint(NoteRect(start, static_cast<LONG>(e.GetDurationTicks()), e.GetKey()), GetTrackColor(GetCurrentTrack()),
                  FALSE);
        }
    if (auto* draw = dynamic_cast<CNoteToolDraw*>(tool); draw && draw->HasNewNote()) {
        const CEvent& e = draw->GetNewNote();
        const LONGLONG start = (e.GetFixedTicks() + kTick / 2) >> 16;
        paint(NoteRect(start, static_cast<LONG>(e.GetDurationTicks()), e.GetKey()), GetTrackColor(draw->GetNewNoteTrack()),
              FALSE);
    }
}

// ---- input ----

void CPianoRollView::OnLButtonDown(UINT flags, CPoint point) {
    // Taken before the press reaches the tool, since a focus change during a gesture would cancel
    // one, and so that Escape and Delete come to this pane.
    SetFocus();
    if (m_tool) PressTool(m_tool.get(), this, CanEdit(), flags, point, FALSE);
}

void CPianoRollView::OnLButtonDblClk(UINT flags, CPoint point) {
    if (m_tool) PressTool(m_tool.get(), this, CanEdit(), flags, point, TRUE);
}

namespace {
// Passes a sequence to the dialog as a source of its time property host. It does not own the
// sequence, and lives on the stack for as long as the modal dialog runs.
struct SeqTimeProvider final : ITimePropertyHostProvider {
    explicit SeqTimeProvider(CSeq* s) : seq(s) {}
    ITimePropertyHost* GetTimePropertyHost() override { return seq ? seq->GetTimePropertyHost() : nullptr; }
    CSeq* seq;
};
constexpr UINT kNotePropertiesStep = 18379, kGridMenu = 571;
}  // namespace

void CPianoRollView::OnContextMenu(CWnd*, CPoint screen) {
    // Windows sends (-1, -1) when the menu is asked for from the keyboard. That has no note under
    // it and is ignored, as is a right click during a gesture.
    if (!m_tool || m_tool->IsGestureUnderWay() || (screen.x == -1 && screen.y == -1)) return;
    CPoint point = screen;
    ScreenToClient(&point);
    NoteRef hit;
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return;
    CPianoRollViewFrame* frame = GetFrame();
    // Zooming, the right button belongs to the band.
    if (frame && frame->IsTemporarySelect()) return;
    if (!HitTestNote(point.x, point.y, &hit)) {
        // Empty space: the grid's menu, its commands going the main window's way to this view.
        CMenu menu;
        if (!menu.LoadMenu(kGridMenu)) return;
        if (CMenu* popup = menu.GetSubMenu(0))
            popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, AfxGetMainWnd());
        return;
    }
    CEvent before;
    // A copy with its time from the song's start. The dialog works on this copy, and the stored
    // note changes only in CommitDrag.
    if (!hit.stream->GetAbsoluteEvent(&before, hit.index)) return;
    SeqTimeProvider time(doc->GetSeq());
    CTrack* track = hit.stream->GetTrack();
    ITrackNotation* notation = track ? track->GetTabLayout() : nullptr;
    const CTabLayout* tab = notation ? dynamic_cast<const CTabLayout*>(notation->GetPersistFace()) : nullptr;
    CNotePropsDlg dialog(&time, before, 0, tab, this);
    // Confirming has no effect unless the current track can be edited at that moment.
    if (dialog.DoModal() != IDOK || !CanEdit()) return;
    CEvent after = before;
    if (dialog.IsTablatureInUse()) after.SetTabString(dialog.GetString());
    after.SetTicks(dialog.GetTime());
    // The low seven bits of the pitch value are the key, and the bits from the eighth place up go
    // into the event's high bits.
    after.data1 = static_cast<BYTE>(dialog.GetPitch() & 0x7F);
    after.data2 = static_cast<BYTE>(after.data2 & 0x7F);
    after.SetHighBits((dialog.GetPitch() >> 8) & 0xFF);
    after.SetData2(dialog.GetVelocity());
    after.SetDuration(static_cast<DWORD>(std::max<LONG>(1, dialog.GetDuration())));
    // The dialog counts channels from 1 and the event from 0, so 10 becomes 9.
    after.SetChannel(static_cast<BYTE>(dialog.GetChannel() - 1));
    // One step, through the tools' own write-back: in place, or moved when its time changed.
    m_tool->ClearHits();
    m_tool->AddHit(hit.stream, hit.index, before);
    // The edited event takes the place a drag would have filled, beside the unchanged one given to
    // AddHit. The hits were cleared first, so front() is this note.
    m_tool->m_hits.front().evWorking = after;
    {
        CToolEditScope scope(this);
        if (FAILED(m_tool->CommitDrag(FALSE, kNotePropertiesStep)))
            AfxMessageBox(17146, MB_ICONEXCLAMATION);
        else
            RememberNewNote(after);
    }
    // Hits name a note by clip and index, and the commit may have moved it, so they are dropped
    // before the repaint.
    m_tool->ClearHits();
    RepaintGrid();
}

void CPianoRollView::OnRButtonDown(UINT flags, CPoint point) {
    // Goes to the tool only while zooming with the left button already down. Other right clicks
    // are left to OnContextMenu.
    if (m_tool && IsZoomMode() && (flags & MK_LBUTTON) && CanEdit()) m_tool->OnRButtonDown(this, flags, point.x, point.y);
}

void CPianoRollView::OnMouseMove(UINT flags, CPoint point) {
    if (!m_tool) return;
    m_tool->OnMouseMove(this, flags, point.x, point.y);
    // A drag that leaves the grid scrolls it toward the pointer, a step per drag delay.
    ::AutoScrollToward(m_tool.get(), this, point.x, point.y);
}

// Returns how far the contents moved in pixels, so a tool can shift its own points along.
// Scrolling right gives a negative x. It is measured from the real change, so it is zero at the
// limit.
POINT CPianoRollView::ScrollToolStep(int dx, int dy) {
    const LONG originBefore = m_originTicks;
    const int topBefore = m_topRow;
    AutoScroll(GetCurrentTrack(), dx, dy);
    return POINT{TicksToX(originBefore - m_originTicks), static_cast<LONG>((topBefore - m_topRow) * GetRowHeight())};
}

void CPianoRollView::OnLButtonUp(UINT flags, CPoint point) {
    if (m_tool) m_tool->OnLButtonUp(this, flags, point.x, point.y);
}

void CPianoRollView::OnCancelMode() {
    CancelGesture();
    CView::OnCancelMode();
}

void CPianoRollView::OnCaptureChanged(CWnd* other) {
    // Capture taken again by this same window does not end the gesture.
    if (other != this) CancelGesture();
    CView::OnCaptureChanged(other);
}

void CPianoRollView::OnKillFocus(CWnd* other) {
    // Without the focus, the Escape that ends a gesture would no longer arrive here.
    CancelGesture();
    CView::OnKillFocus(other);
}

// Delete is the tools' own: it ends a brush stroke, takes the dragged notes or the selected ones.
LRESULT CPianoRollView::OnGetDlgCodeFor(WPARAM, LPARAM message) { return AnswerKeptKeys(message, {VK_DELETE}); }

// A return means the key is used up, and a break hands it on to the base class.
void CPianoRollView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    switch (key) {
    case VK_ESCAPE: CancelGesture(); return;
    case VK_DELETE:
        // The order matters: notes being dragged go first, then a brush stroke is ended, and only
        // with no gesture under way are the selected notes deleted.
        if (m_tool && m_tool->DeleteDragged(this)) return;
        if (m_tool && m_toolCode == kToolBrush && m_tool->IsGestureUnderWay()) {
            // Delete ends a stroke of the brush as its release does.
            m_tool->OnLButtonUp(this, 0xFFFF, m_tool->m_ptLast.x, m_tool->m_ptLast.y);
            return;
        }
        if (m_tool && !m_tool->IsGestureUnderWay()) {
            std::vector<NoteRef> picked;
            SelectedNotes(&picked);
            // The beep tells of a deletion that failed. An empty selection stays silent.
            if (!picked.empty() && !DeleteNotesUndoable(this, picked)) MessageBeep(0);
            return;
        }
        break;
    // Passed on with TRUE for the press, while OnKeyUp sends FALSE for the release, so the tool
    // hears of the change in the middle of a gesture.
    case VK_CONTROL: CopyKeyToTool(m_tool.get(), this, key, repeat, TRUE); return;
    case 'S':
        // With Ctrl held the letter does not choose a tool, and it does not go on to the base
        // class either.
        if (!(GetKeyState(VK_CONTROL) & 0x8000)) SelectTool(kToolSelect);
        return;
    case 'D':
        if (!(GetKeyState(VK_CONTROL) & 0x8000)) SelectTool(kToolDraw);
        return;
    case 'G':
        // The now time brought to the middle, unless the transport plays.
        if (!IsTransportPlaying()) CenterOnTicks(m_nowTicks);
        return;
    case 'U':
        // Time and rows keep separate histories, and this key steps back in both.
        TimeZoomBack();
        if (CPianoRollViewFrame* frame = GetFrame()) frame->ZoomBack();
        return;
    case VK_UP: SetTopRow(m_topRow - 1); return;
    case VK_DOWN: SetTopRow(m_topRow + 1); return;
    default: break;
    }
    CView::OnKeyDown(key, repeat, flags);
}

void CPianoRollView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CopyKeyToTool(m_tool.get(), this, key, repeat, FALSE);
    CView::OnKeyUp(key, repeat, flags);
}

BOOL CPianoRollView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    // TRUE ends the handling. Otherwise the base class would go on to set a cursor of its own over
    // the tool's.
    if (ShowToolCursor(m_tool.get(), hitTest)) return TRUE;
    return CView::OnSetCursor(window, hitTest, message);
}

BOOL CPianoRollView::OnMouseWheel(UINT flags, short delta, CPoint) {
    // Only the direction of the wheel counts, not its amount: three rows a message, or one quarter
    // of 960 ticks with Shift. SetTopRow and SetOriginTicks stop at the edges.
    const int rows = delta > 0 ? -3 : 3;
    if (flags & MK_SHIFT) {
        SetOriginTicks(m_originTicks + (delta > 0 ? -960 : 960));
    } else {
        SetTopRow(m_topRow + rows);
    }
    return TRUE;
}

void CPianoRollView::OnTimer(UINT_PTR id) {
    if (m_tool) m_tool->OnTimer(this, id);
}
