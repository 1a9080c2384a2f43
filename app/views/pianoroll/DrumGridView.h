// The piano roll's drum rows: the grid (CDrumGridView) draws the hits of the tracks on the current
// drum track's drum-map port, one row per map entry and then one per unmapped note; the label
// column (CDrumLabelView) beside it shows a strip per row (CDrumLabelStrip) with the entry's name,
// input and output note and mute and solo boxes. A press on a strip's name sounds the drum and
// starts a row selection that selects the hits of the rows it spans; a press elsewhere on an entry
// strip drags the row to another place in the map. Both panes share the top row and the frame's
// drum row zoom; x follows the note grid's time axis. The grid hosts the note grid's select and
// draw tools, which work here by rows: a hit dragged down a row takes that row's note.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/views/pianoroll/DrumGridUI.h"
#include "app/views/pianoroll/NoteToolHost.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CPianoRollViewFrame;
class CPianoRollView;
class CDrumLabelView;
class CNoteTool;
class CStream;
class CTrack;

// The hint the label view sends after a row moved in the map: both panes rebuild.
constexpr LONG kHintDrumMapRows = 33;

// The label of a row whose note has no entry in the map.
CString DrumExtraRowName(int note);

class CDrumGridView : public CView, public INoteToolHost {
    DECLARE_DYNCREATE(CDrumGridView)
public:
    static constexpr UINT kCmdShowDurations = 33752, kCmdShowVelocity = 33771;

    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;

    CDrumGridView();
    ~CDrumGridView() override;

    CPianoRollViewFrame* GetFrame() const;
    CFenwirthDoc* GetProjectDocument() const override;
    CDrumGridUI& GetGridUI() { return m_ui; }
    CDrumLabelView* GetLabelView() const;
    // The rows built again from the current drum track's map and the drawn tracks on its port.
    void RefreshRows();
    // The MIDI clips of the drawn tracks on the port of the current drum track (excluded ones
    // too unless editable only).
    void PortClips(std::vector<CStream*>* out, std::vector<LONG>* tracks, BOOL editableOnly);
    // TRUE when the track plays into the same output port as the current drum track.
    BOOL IsTrackInPane(LONG track);
    BOOL ShowsVelocity() const { return m_showVelocity; }
    void SetShowsVelocity(BOOL on) { m_showVelocity = on ? TRUE : FALSE; }

    // ---- rows ----
    int GetTopRow() const { return m_topRow; }
    // Kept within 0 and the rows that fit; the label column follows.
    void SetTopRow(int row);
    int GetRowHeight() const;
    int RowsThatFit() const;
    // The row under y (counting the top row), and a row's top y.
    int YToRow(LONG y) const;
    LONG RowToY(int row) const;
    // The first row the grid shows when it first shows a track: the lowest used entry row, moved
    // up so that the highest one fits.
    int GetAutoTopRow();
    // The vertical scroll rule both panes use; TRUE when the code can move the rows.
    BOOL ScrollRows(UINT code, UINT pos, BOOL doScroll);
    void UpdateVScrollBar();

    // ---- tools ----
    // The frame's tool code: draw, scrub, pattern brush, else select. Any gesture under way ends
    // first.
    void SelectTool(int code);
    CNoteTool* GetTool() const { return m_tool.get(); }

    // ---- INoteToolHost ----
    CWnd* GetToolWindow() override { return this; }
    CTrkEvtSelection* GetSelection() override;
    CTrack* GetTrack(LONG id) override;
    LONG GetCurrentTrack() override;
    BOOL HitTestNote(int x, int y, NoteRef* out) override;
    void NotesInRect(const RECT& rect, std::vector<NoteRef>* out) override;
    void SelectedNotes(std::vector<NoteRef>* out) override;
    RECT NoteRect(LONGLONG startTicks, LONG duration, int key) override;
    LONG TicksToClientX(LONGLONG ticks) override;
    int YToKey(LONG y) override;
    int GetKeyRowCount() override { return m_ui.GetRowCount(); }
    int KeyToRow(int key) override { return m_ui.PitchToRow(key); }
    int RowToKey(int row) override { return m_ui.RowToPitch(row); }
    LONG ClientXToTicks(LONG x) override;
    LONG SnapDown(LONG ticks) override;
    LONG SnapDelta(LONG ticks) override;
    LONG GetSnapTicks() override;
    LONG GetStepTicks() override;
    int GetNewNoteVelocity() override { return m_ui.GetLastVelocity(); }
    int GetNewNoteChannel() override { return m_ui.GetLastChannel(); }
    // The drum rows' velocity and channel, the frame's step length.
    void RememberNewNote(const CEvent& note) override;
    // The rows have no zoom of their own to band into: the select tool's band always selects.
    BOOL IsZoomMode() override { return FALSE; }
    void ZoomToBand(const RECT&) override {}
    CStream* ClipForNewNote(LONG track, LONG ticks) override;
    CStream* ClipForNewNotes(LONG track, LONG from, LONG to, CUndoComposite* group) override;
    void TrackClips(LONG track, std::vector<CStream*>* out) override;
    // The hits of the pane's port.
    void SoundingClips(std::vector<CStream*>* clips, std::vector<LONG>* tracks) override;
    BOOL IsEraseMode() override;
    BOOL IsUpperBandEnabled() override;
    BOOL LocateAt(LONG x) override;
    POINT ScrollToolStep(int dx, int dy) override;
    void NotifyChanged(LONG track) override;
    void BeginToolEdit() override { ++m_toolEdits; }
    void EndToolEdit() override { --m_toolEdits; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    void OnKillFocus(CWnd* other);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnShowDurations();
    void OnUpdateShowDurations(CCmdUI* ui);
    void OnShowVelocity();
    void OnUpdateShowVelocity(CCmdUI* ui);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DrawHits(HDC dc, const RECT& clip);
    // Ends a gesture without writing anything (Escape, focus or capture lost, tool change).
    void CancelGesture();
    // TRUE when the tools may edit here: a drum map with rows, and the note grid allowing edits.
    BOOL CanEditRows();
    CPianoRollView* GetNoteGrid() const;
    // The first event of the clip whose hit can reach the ticks at the left of x.
    LONG FirstHitIndex(CStream* clip, LONG x);

    CDrumGridUI m_ui;
    std::unique_ptr<CNoteTool> m_tool;
    int m_toolCode = 5;
    int m_toolEdits = 0;
    BOOL m_cancelling = FALSE;
    int m_topRow = 0;
    BOOL m_showVelocity = TRUE;
    LONG m_shownDrumTrack = -1;  // the track the top row was chosen for
};

class CDrumLabelStrip {
public:
    enum : int { kAreaNone = 0, kAreaMute = 1, kAreaSolo = 2, kAreaName = 3 };
    CDrumLabelStrip(CDrumLabelView* owner, int note, BOOL hasEntry);
    virtual ~CDrumLabelStrip();
    CDrumLabelStrip(const CDrumLabelStrip&) = delete;
    CDrumLabelStrip& operator=(const CDrumLabelStrip&) = delete;

    void Layout(const RECT& strip);
    void Draw(HDC dc);
    int HitArea(POINT p) const;
    const RECT& GetRect() const { return m_strip; }
    int GetNote() const { return m_note; }
    BOOL HasEntry() const { return m_hasEntry; }
    // The press: the name sounds the drum; mute and solo wait for the release.
    void OnPress(POINT p);
    // The release: over the pressed box, its switch toggles; the drum stops.
    void OnRelease(POINT p);
    void Sound();
    void Silence();
    BOOL IsSounding() const { return m_auditioning; }

    // The strips' shared pen and fonts, made with the first strip and let go with the last.
    static HFONT SmallFont();
    static HFONT NormalFont();
    static int NormalFontHeight();
    static int AverageCharWidth();

private:
    void ToggleSwitch(int area);

    CDrumLabelView* m_owner;
    RECT m_strip{}, m_name{}, m_mute{}, m_solo{}, m_inNote{}, m_outNote{};
    int m_note;
    POINT m_press{-1, -1};
    BOOL m_pressed = FALSE;
    BOOL m_hasEntry;
    BOOL m_auditioning = FALSE;
};

class CDrumLabelView : public CView {
    DECLARE_DYNCREATE(CDrumLabelView)
public:
    enum : UINT { kCmdMute = 33792, kCmdSolo = 33793, kCmdRowProperties = 33794, kCmdMapManager = 33795,
                  kCmdNoteNames = 33798 };
    CDrumLabelView();
    ~CDrumLabelView() override;

    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;

    CPianoRollViewFrame* GetFrame() const;
    CDrumGridView* GetGrid() const;
    // The strips made again for the rows of the grid, then laid out.
    void RebuildStrips();
    void LayoutStrips();
    BOOL ShowsNoteNames() const { return m_showNoteNames; }
    void SetShowsNoteNames(BOOL on) { m_showNoteNames = on ? TRUE : FALSE; }
    // The row under y, kept within the rows (0 with none).
    int RowAt(LONG y) const;
    CDrumLabelStrip* StripAt(POINT p) const;
    CDrumLabelStrip* StripOfRow(int row) const;
    // The drum map entry of a note; FALSE when the map has none.
    BOOL GetEntry(int note, struct DrumMapEntry* out) const;
    // A switch of an entry set through the map; the strip repainted and the project told.
    void SetEntrySwitch(int note, int area, BOOL on);
    // Audition on the current drum track at the grid's last velocity (0: silence).
    void SendNote(int note, int velocity);

    int OnCreate(LPCREATESTRUCT lpcs);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnContextMenu(CWnd* window, CPoint screen);
    void OnSize(UINT type, int cx, int cy);
    void OnCancelMode();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DeleteStrips();
    // The column's face, the strips and the drop target.
    void DrawStrips(HDC dc, const RECT& client);
    void EndDrag();
    // The rows from the anchor to the hover row selected (Ctrl: toggled) in both panes.
    void FinishRowSelection(UINT flags);
    // The two lines marking the rows being selected, in this pane and the grid (XOR: drawn twice
    // they go).
    void DrawSelectionLines();

    int m_dragState = 0;  // 0 none, 1 pending, 2 dragging rows
    RECT m_dragRect{};
    int m_dragSource = -1, m_dragTarget = -1, m_hoverRow = -1, m_anchorRow = -1;
    BOOL m_linesShown = FALSE;
    int m_linesFrom = -1, m_linesTo = -1;
    BOOL m_showNoteNames = FALSE;
    CDrumLabelStrip* m_pressedStrip = nullptr;
    CDrumLabelStrip* m_soundingStrip = nullptr;
    std::map<int, std::unique_ptr<CDrumLabelStrip>> m_entryStrips, m_extraStrips;
};
