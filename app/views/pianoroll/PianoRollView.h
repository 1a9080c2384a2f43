// The piano roll's note grid: 128 pitch rows (row 0 is pitch 127) against time, the notes of the
// frame's shown tracks in their colours (the current track's on top, the others as they come),
// black-key rows shaded, bar and beat rules, and the current mouse tool. x counts from the scroll
// time: x = ticks x zoom / 960 with the zoom in pixels per quarter note. Keys: Escape ends a
// gesture, Delete removes the dragged notes (or, idle, the selected ones), U goes back a step in
// the time zoom's history and in the rows' one, G centres the now time, S and D choose the select
// and the draw tool, Up and Down scroll by a row. The splitter's shared bars scroll it in time
// and by rows.
#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/views/pianoroll/NoteToolHost.h"
#include "app/views/pianoroll/PianoRollZoom.h"
#include "app/views/SnapGrid.h"
#include "app/views/tools/ToolHosts.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CNoteTool;
class CPianoRollViewFrame;
class CNameList;
class CEvent;
class CStream;
class CTrack;
class CTrkEvtSelection;

class CPianoRollView : public CView, public IGridUIHost, public INoteToolHost {
    DECLARE_DYNCREATE(CPianoRollView)
public:
    // Tool codes of the frame.
    enum : int { kToolSelect = 5, kToolDraw = 6, kToolScrub = 8, kToolBrush = 10 };
    static constexpr LONG kDefaultZoom = 96;

    CPianoRollView();
    ~CPianoRollView() override;

    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

    CPianoRollViewFrame* GetFrame() const;
    CFenwirthDoc* GetProjectDocument() const override;
    CTrkEvtSelection* GetSelection() override;
    CTrack* GetTrack(LONG id) override;
    CWnd* GetToolWindow() override { return this; }

    // ---- tools ----
    // Any gesture under way ends first, with nothing written.
    void SelectTool(int code);
    int GetToolCode() const { return m_toolCode; }
    CNoteTool* GetTool() const { return m_tool.get(); }

    // ---- geometry ----
    LONG GetZoom() const { return m_zoom; }
    void SetZoom(LONG pixelsPerQuarter);
    // A zoom in 1..960 other than the current one taken, the left edge kept; with push, the old
    // zoom and left edge go into the time zoom's history first. FALSE when nothing changed.
    BOOL SetTimeZoom(LONG pixelsPerQuarter, BOOL pushHistory);
    void PushTimeZoomHistory();
    // Commands 32940 and 32941 (jump: Shift, to the limit), each a history step.
    void TimeZoomIn(BOOL jump);
    void TimeZoomOut(BOOL jump);
    BOOL CanTimeZoomIn() const { return m_zoom < CPianoRollTimeZoom::kHighest; }
    BOOL CanTimeZoomOut() const { return m_zoom > 1; }
    // The newest history entry's zoom and left edge back; FALSE when the history is empty.
    BOOL TimeZoomBack();
    // Ticks first..last made to fill the width with first at the left edge (a history step);
    // nothing when the range is empty or its zoom lies outside 1..960.
    BOOL ZoomToTicks(LONG first, LONG last);
    // The left edge put so that the ticks lie in the middle.
    void CenterOnTicks(LONG ticks);
    int GetTimeZoomHistorySize() const { return m_timeZoom.HistorySize(); }
    // The shared scroll bars set to the left edge, the top row and what lies beyond them.
    void UpdateScrollBars();
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;
    LONG GetOriginTicks() const { return m_originTicks; }
    void SetOriginTicks(LONG ticks);
    int GetTopRow() const { return m_topRow; }
    void SetTopRow(int row);
    // Absolute ticks to x and back.
    LONG TicksToClientX(LONGLONG ticks) override;
    LONG ClientXToTicks(LONG x) override;
    // Down to the snap grid (whole ticks); unchanged with snap off.
    LONG SnapDown(LONG ticks) override;
    // A distance rounded to whole snap steps.
    LONG SnapDelta(LONG ticks) override;
    void SetSnap(BOOL on, LONG ticks);
    // The interval the snap keeps while it is off too.
    LONG GetSnapInterval() const { return Snap().GetSnapStep(); }
    // The frame's time ruler's snap grid: the one the ruler, this grid and its panes snap by.
    CSnapGrid& Snap() const;
    // The rectangle of a note at its row (exact x, at least one pixel wide).
    RECT NoteRect(LONGLONG startTicks, LONG duration, int key) override;
    // The first and last rows holding notes of the shown tracks (128 and 0 with none).
    void GetUsedRows(int* first, int* last);
    // The note grid scrolled so that its notes are in view.
    void ScrollToNotes();

    // ---- notes ----
    // The first event of the clip that a note reaching ticks can be: notes start in time order,
    // so it lies the clip's longest note before them.
    LONG FirstIndexReaching(CStream* clip, LONG ticks);
    // The topmost note under the point; a note that began before the left edge counts too.
    BOOL HitTestNote(int x, int y, NoteRef* out) override;
    void NotesInRect(const RECT& rect, std::vector<NoteRef>* out) override;
    void SelectedNotes(std::vector<NoteRef>* out) override;
    // The clip a new note of the track at these ticks goes into: the one whose span holds it, else
    // the nearest before it, else the first; null for a track without clips.
    CStream* ClipForNewNote(LONG track, LONG ticks) override;
    CStream* ClipForNewNotes(LONG track, LONG from, LONG to, CUndoComposite* group) override;
    LONG GetStepTicks() override;
    // What new notes get: the velocity and channel of the note last drawn, edited by the draw
    // tool or given in the note properties dialog (100 and 0 at first); their length is the
    // frame's step, which such a note sets too.
    int GetNewNoteVelocity() override { return m_lastVelocity; }
    int GetNewNoteChannel() override { return m_lastChannel; }
    void RememberNewNote(const CEvent& note) override;
    // While the frame's temporary select is on, the select tool's band zooms.
    BOOL IsZoomMode() override;
    void ZoomToBand(const RECT& band) override { ZoomToRect(&band); }
    int GetKeyRowCount() override { return 128; }
    int KeyToRow(int key) override { return 127 - key; }
    int RowToKey(int row) override { return 127 - row; }
    // After an edit: the document's views hear of the track's change.
    void NotifyChanged(LONG track) override;
    // While the tool writes, the document's notices of its own edits leave its gesture alone;
    // any other change to the tracks (an undo, say) ends the gesture, whose hits may name moved
    // events.
    void BeginToolEdit() override { ++m_toolEdits; }
    void EndToolEdit() override { --m_toolEdits; }
    BOOL IsToolEditing() const { return m_toolEdits > 0; }
    void RepaintGrid();

    // ---- now time ----
    // The now time in ticks as the grid last heard of it; its line is drawn inverted over the
    // notes while no gesture is under way.
    LONG GetNowTicks() const { return m_nowTicks; }
    // Hint 14: only the old and the new line's columns are painted again.
    void OnNowTimeChanged(LONG ticks);
    // A click of the select tool moves the now time to the snapped time under it, except while
    // the transport plays; TRUE when it moved.
    BOOL LocateAt(LONG x) override;
    // The line's x, or -1 when the now time lies outside the view.
    LONG NowLineX();
    // The x of a line at the ticks, or -1 outside the view.
    LONG LineXAt(LONG ticks);
    // The panes under the grid share its now line: the columns of its old and new places are
    // painted again, and it is drawn inverting what it crosses.
    static void InvalidateLineColumns(CWnd* window, LONG before, LONG after);
    static void DrawNowLine(HDC dc, LONG x, const RECT& client);
    static BOOL IsTransportPlaying();

    // ---- note names ----
    // Automatic: the names follow the current track's instrument for the bank and patch it plays.
    BOOL GetUseNoteNames() const { return m_useNoteNames; }
    // The list the keys are named by, without a reference; null before the first look-up.
    CNameList* GetNoteNames() const { return m_noteNames; }
    void SetNoteNames(CNameList* list);
    // In automatic mode, the names looked up again; TRUE when they changed.
    BOOL RefreshNoteNames();
    // The note-name dialog for the current track; TRUE when the user confirmed.
    BOOL ChooseNoteNames();

    // ---- IXToTime / IToolUIHost / IGridUIHost ----
    LONG TimeToX(LONGLONG time) override;
    LONGLONG XToTime(LONG x) override;
    LONG TicksToX(LONG ticks) override;
    void XToTicks(LONG* ticks, LONG x) override;
    CFenwirthDoc* GetDocument() override { return GetProjectDocument(); }
    LONG GetCurrentTrack() override;
    void SetCurrentTrack(LONG track) override;
    COLORREF GetTrackColor(LONG track) override;
    // The track's own colour, whether excluded or not.
    COLORREF GetTrackDisplayColor(LONG track);
    LONGLONG GetOriginTime() override;
    LONGLONG SnapTime(LONGLONG time) override;
    BOOL IsNoteGridShown() override { return TRUE; }
    void GetValueRect(RECT* out, LONG track) override;
    void CollectTargetTracks(std::vector<LONG>* tracks, std::set<LONG>* first, std::set<LONG>* second) override;
    BOOL CanEdit() override;
    void AutoScroll(LONG track, int dx, int dy) override;
    POINT ScrollToolStep(int dx, int dy) override;
    // The time axis a drag's step (16 pixels) toward the sign of dx; TRUE when it moved.
    BOOL StepOrigin(int dx);
    BOOL IsSnapOn() override { return Snap().IsSnapEnabled() && Snap().GetSnapStep() > 1; }
    LONG GetSnapTicks() override { return IsSnapOn() ? Snap().GetSnapStep() : 1; }
    LONGLONG SnapTimeNear(LONGLONG time) override;
    int GetSnapOption() override { return 1; }
    BOOL GetEditOptionA() override { return TRUE; }
    BOOL GetEditOptionB() override { return TRUE; }
    // The frame's switch of the draw tool to an eraser (command 34172).
    BOOL IsEraseMode() override;
    LONG KeyToY(int key) override;
    int YToKey(LONG y) override;
    LONG GetRowHeight() override;
    int GetTopKey() override { return 127 - m_topRow; }
    BOOL IsMidiPortTrack(LONG track) override;
    void SetGridValue(LONG value) override { m_gridValue = value; }
    void GetGridValue(LONG* value) override {
        if (value) *value = m_gridValue;
    }
    void SetSnapTrack(LONG) override {}
    void ChangeSnapTrack(LONG) override {}
    void GetPortInterface(IUnknown** out, int) override {
        if (out) *out = nullptr;
    }
    void ZoomToRect(const RECT* rect) override;
    int GetGridFieldA() override { return 0; }
    int GetGridFieldB() override { return 0; }
    int GetFrameFieldA() override { return 0; }
    int GetFrameFieldB() override { return 0; }
    void* GetNoteLayout() override { return nullptr; }
    // Velocities are edited in the grid itself while the frame's controller pane is hidden.
    BOOL IsUpperBandEnabled() override;
    // The clips of a shown track, in the order the track holds them.
    void TrackClips(LONG track, std::vector<CStream*>* out) override;
    void SoundingClips(std::vector<CStream*>* clips, std::vector<LONG>* tracks) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    // Reaches the tool only while it zooms with the left button held.
    void OnRButtonDown(UINT flags, CPoint point);
    // On a note: its properties dialog; OK writes the note back as one undo step.
    void OnContextMenu(CWnd* window, CPoint screen);
    void OnMouseMove(UINT flags, CPoint point);
    // While the tool drags outside the grid: a step toward the pointer (rows faster the farther
    // below or above it is), then the tool hears of the shift.
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    void OnKillFocus(CWnd* other);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnSelectTool();
    void OnDrawTool();
    void OnUpdateSelectTool(CCmdUI* ui);
    void OnUpdateDrawTool(CCmdUI* ui);

protected:
    DECLARE_MESSAGE_MAP()

private:
    struct ShownClip {
        CStream* stream;
        LONG track;
    };
    void CollectClips(std::vector<ShownClip>* out);
    // The same clips, kept: gathered again when the document reports a change, a track's clip list
    // or the project's tracks change, or the frame shows other tracks or another current one. Good
    // until the next edit: whoever edits while walking them takes a copy (CollectClips).
    const std::vector<ShownClip>& ShownClips();
    // The clip's longest note in ticks (kept in m_longestNotes).
    LONG LongestNote(CStream* clip);
    // Where the last note of the shown clips ends.
    LONG NotesEndTicks();
    void DrawNotes(HDC dc, const RECT& clip);
    RECT NoteRect(LONGLONG startTicks, LONG duration, int key, LONG rowHeight);
    // Ends a gesture without writing anything (Escape, focus or capture lost, tool change).
    void CancelGesture();
    BOOL IsTrackDrawn(LONG track);

    // Each clip's longest note (ticks), by the event count it was found at; emptied at every
    // change the document reports.
    std::unordered_map<CStream*, std::pair<LONG, LONG>> m_longestNotes;
    // ShownClips' and what it was gathered from.
    struct ShownClipCache {
        bool valid = false;
        unsigned long long windows = 0;
        const void* project = nullptr;
        ULONG trackSet = 0;
        LONG current = -1;
        std::vector<LONG> shown;
        std::set<LONG> drawn;
        std::vector<ShownClip> clips;
    } m_shownClips;
    std::unique_ptr<CNoteTool> m_tool;
    int m_toolCode = kToolSelect;
    LONG m_zoom = kDefaultZoom;
    CPianoRollTimeZoom m_timeZoom;
    LONG m_originTicks = 0;
    LONG m_nowTicks = 0;
    int m_topRow = 60;
    // The snap while the view is out of a frame with a ruler (the ruler's is the one in use).
    CSnapGrid m_ownSnap{};
    int m_lastVelocity = 100;
    int m_lastChannel = 0;
    LONG m_gridValue = 0;
    BOOL m_scrolledToNotes = FALSE;
    BOOL m_cancelling = FALSE;
    int m_toolEdits = 0;
    BOOL m_useNoteNames = TRUE;
    CNameList* m_noteNames = nullptr;  // counted
};
