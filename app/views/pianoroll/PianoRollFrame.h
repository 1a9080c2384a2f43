// The piano roll window: any number per project, each with its own shown tracks, zoom and tool.
// The frame logic (CPianoRollViewFrame) is not a window; an MDI child and a floating frame carry
// it. Its splitter holds, beside the keyboard column, the time row, the drum rows (empty while no
// drum track is shown) and the note grid; it keeps the row zoom of its grids with a history of the
// note grid's zoom states, the current track among the shown ones, and the note tools' step.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/views/pianoroll/ControllerPane.h"
#include "app/views/pianoroll/PatternLibrary.h"
#include "app/views/pianoroll/PatternRecords.h"
#include "app/views/pianoroll/PianoRollViewState.h"
#include "app/views/pianoroll/PianoRollZoom.h"
#include "ui/framework/bars/FlatBar.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/SplitterWndEx.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"
#include "dialogs/Interfaces.h"
#include "app/views/ruler/TimeRulerView.h"

class CChkBit;
class CDrmMapRowPropsDlg;
class CFenwirthDoc;
class CFrameWnd;
class COurToolTipCtrl;
class CPianoRollViewFrame;
class CZoomFader;
class CPianoRollKeyboardView;
class CPianoRollTrackListView;
class CPianoRollView;
class CDrumGridView;
class CDrumLabelView;
struct IDrumMap;

// A pane of a part this window does not show yet: it fills itself with the pane colour.
class CPianoRollEmptyPane : public CView {
    DECLARE_DYNCREATE(CPianoRollEmptyPane)
public:
    void OnDraw(CDC* pDC) override;
};

// The splitter of the time row, the grids and the controller pane: its zoom buttons' and faders'
// notifications go to the frame window's commands.
class CPianoRollViewSplitter : public CCommandSplitterWnd {
public:
    CPianoRollViewSplitter(IRecalcLayoutHook* hook, CFrameWnd* owner);
};

class CPianoRollViewFrame : public CAppView, public CSplitterWndEx::IRecalcLayoutHook, public IDrumRowSite, public ITimeRulerHost {
public:
    enum : int { kRowRuler = 0, kRowDrums = 1, kRowNotes = 2, kRowControllers = 3, kRows = 4 };
    static constexpr UINT kCmdNoteZoomIn = 32942, kCmdNoteZoomOut = 32943, kCmdZoomInCurrent = 33796,
                          kCmdZoomOutCurrent = 33797, kCmdControllerPane = 34242, kCmdWhole = 32995,
                          kCmdThirtySecond = 33000, kCmdDotted = 33001, kCmdTriplet = 33002, kToolbarId = 198,
                          kCmdSelectTool = 34168, kCmdDrawTool = 34169, kCmdBrushTool = 33751, kCmdScrubTool = 32812,
                          kCmdBrushVelocity = 33765, kCmdKeepVelocity = 33766, kCmdPlainNotes = 33767,
                          kCmdKeepPitch = 33768, kCmdPatternHolder = 33769, kCmdRecentPatterns = 33791,
                          kFirstPatternId = 54785, kCmdTrackList = 33349, kCmdPickTracks = 32818,
                          kCmdPreviousTracks = 33314, kCmdNextTracks = 33315, kCmdTimeZoomIn = 32940,
                          kCmdTimeZoomOut = 32941, kCmdDrumZoomIn = 33127, kCmdDrumZoomOut = 33128,
                          kNoteFader = 33124, kTimeFader = 33125, kDrumFader = 33126, kCmdSnap = 32816,
                          kCmdSnapSettings = 33155, kCmdGridAtResolution = 33772, kCmdFirstResolution = 33773,
                          kCmdLastResolution = 33781, kCmdGridFollowsSnap = 33782, kCmdToolReset = 34172,
                          kCmdTemporarySelect = 33119, kCmdFirstSnapInterval = 39001, kCmdLastSnapInterval = 39011,
                          kResolutionMenu = 887, kSnapMenu = 890, kCmdNudgeEarlier1 = 33903, kCmdNudgeLater1 = 33904,
                          kCmdNudgeEarlier2 = 34092, kCmdNudgeDown = 34097;

    explicit CPianoRollViewFrame(CFrameWnd* owner);
    ~CPianoRollViewFrame() override;
    CPianoRollViewFrame(const CPianoRollViewFrame&) = delete;
    CPianoRollViewFrame& operator=(const CPianoRollViewFrame&) = delete;

    // ---- application view ----
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32803; }
    void GetViewTitle(CString& title) override;
    BOOL SupportsEditContext(int kind) override { return kind == 1; }
    void RefreshContents() override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // ---- panes ----
    BOOL CreatePanes(CCreateContext* context);
    // The zoom buttons and faders placed at the far ends of the shared scroll bars (out of sight
    // on a bar too short for them), and the grid's bars set again.
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    CChkBit* GetZoomButton(UINT id) const;
    CZoomFader* GetZoomFader(UINT id) const;
    COurToolTipCtrl* GetZoomToolTip() const { return m_zoomTips.get(); }
    CPianoRollView* GetPianoRollView() const;
    CPianoRollKeyboardView* GetKeyboardView() const;
    CControllerView* GetControllerView() const;
    CWnd* GetControllerScale() const;
    CFlatBar& GetToolbar() { return m_toolbar; }
    CTimeRulerView* GetTimeRuler() const;
    // The ruler follows the note grid's time axis and selects time on the drawn tracks.
    IToolUIHost* GetRulerAxis() override;
    void GetRulerTracks(std::vector<LONG>* tracks) override;
    void ScrollRulerAxis(LONG originTicks) override;
    CPianoRollTrackListView* GetTrackListView() const;
    CDrumGridView* GetDrumGridView() const;
    CDrumLabelView* GetDrumLabelView() const;
    // The track list's own commands (33350, 33351, 33354) go to it, the drum rows' (33752,
    // 33771) to the drum grid.
    BOOL RoutePaneCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
    // Command 33349: the track list column hidden, or back at its last width (20 W at first).
    void ToggleTrackList();
    void OnUpdateTrackList(CCmdUI* ui);
    int GetTrackListWidth() const;
    BOOL IsPaneWindow(CWnd* window) const;
    CFenwirthDoc* GetDocument() const { return m_doc; }
    static BOOL IsShiftDown();
    // The update rules of the zoom commands.
    BOOL CanNoteZoomIn() const { return m_zoom.GetRowZoom(0) >= 3; }
    BOOL CanNoteZoomOut() const { return m_zoom.GetRowZoom(0) < 12; }

    // ---- zoom ----
    CPianoRollZoom& Zoom() { return m_zoom; }
    int RowsToPixels(int kind, int rows) const { return m_zoom.RowsToPixels(kind, rows); }
    int PixelsToRows(int kind, int pixels) const { return m_zoom.PixelsToRows(kind, pixels); }
    DWORD GetRowZoom(int kind) const { return m_zoom.GetRowZoom(kind); }
    void SetRowZoomLevel(int kind, DWORD level, BOOL pushHistory);
    void NoteZoomIn(BOOL jump);
    void NoteZoomOut(BOOL jump);
    void PushZoomHistory();
    BOOL ZoomBack();
    // The note grid zoomed so that rows first..last fill it.
    void ZoomToRowRange(int kind, int first, int last);
    // The keyboard, the time row and the faders follow the note grid's scrolling and zoom.
    void OnGridScrolled();
    void DrumZoomIn(BOOL jump);
    void DrumZoomOut(BOOL jump);
    // The zoom buttons' commands (32940, 32941, 33127, 33128) with their update rules, and the
    // faders' notifications; FALSE for anything else.
    BOOL OnZoomCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);

    // ---- track set ----
    // The shown tracks from the document's track selection, else its current track.
    void AttachToDocument(CFenwirthDoc* doc, BOOL refresh);
    // The tracks the window shows, in project order; tracks the project does not hold are left out,
    // and a set that would be empty keeps what it had (FALSE).
    BOOL SetShownTracks(const std::vector<LONG>& tracks);
    const std::vector<LONG>& GetShownTracks() const { return m_shownTracks; }
    const std::set<LONG>& GetDrawnTracks() const { return m_drawnTracks; }
    const std::set<LONG>& GetExcludedTracks() const { return m_excludedTracks; }
    BOOL IsTrackShown(LONG track) const;
    BOOL IsTrackExcluded(LONG track) const { return m_excludedTracks.count(track) != 0; }
    BOOL IsTrackDrawn(LONG track) const { return m_drawnTracks.count(track) != 0; }
    // Both repaint what changes; a state that does not change does nothing.
    void SetTrackExcluded(LONG track, BOOL excluded);
    void SetTrackDrawn(LONG track, BOOL drawn);
    // The shown track at from goes before the one at to (n: to the end); other indices do nothing.
    void MoveTrack(int from, int to);
    // The colour the track's notes and its list toggle are drawn in, excluded or not.
    COLORREF GetTrackDisplayColor(LONG track);
    // A track leaves the window (-1: all); 0 when the window closes for want of tracks, else 1.
    int RemoveTrack(LONG track);
    // The tracks the project no longer holds leave; 0 when none stays and the window closes.
    int ReconcileTracks();
    // Command 32818: the pick-tracks dialog over the shown tracks; the picked ones are shown.
    void PickTracks();
    // The project's rows at these indices shown, a row at the track count making a new track
    // first (one undo step of its own). A track that cannot be made is left out and leaves
    // nothing behind; FALSE, the tracks as they were, when no picked track is there to show.
    BOOL ShowPickedTracks(const std::set<LONG>& rows);
    // Commands 33314 and 33315: each shown track's neighbour a step before or after it shown in
    // its place; none there, the project's last or first track alone.
    void ShiftTracks(int step);
    void OnPickTracks() { PickTracks(); }
    void OnPreviousTracks() { ShiftTracks(-1); }
    void OnNextTracks() { ShiftTracks(1); }
    // Kind 0 the current note track, 1 the current drum track, 2 whichever is set; -1 when none is
    // set or the project no longer holds it.
    LONG GetCurrentTrack(int kind) const;
    // A track plays into one of the project's drum-map ports.
    BOOL IsDrumTrack(LONG track) const;
    // The first shown drum track, unless a later one is the current drum track or the document's
    // current track; -1 with none.
    LONG FindDrumTrack() const;
    // The drum map behind an output port, with a reference for the caller; null for another port.
    IDrumMap* GetPortDrumMap(LONG port) const;
    // The drum map of the current track of the kind (as GetCurrentTrack), with a reference; null.
    IDrumMap* GetCurrentDrumMap(int kind) const;
    // The drum rows take the grids' height while drum tracks are shown, the note rows otherwise.
    void LayoutGridRows();
    // The drum grid's rows and the label strips built again, both repainted.
    void RefreshDrumPanes();
    // The drum map row window for a drum grid row: made on first use at the grid's top left
    // corner, given the row, shown.
    void ShowDrumMapPopup(int row);
    CDrmMapRowPropsDlg* GetDrumPopup() const { return m_drumPopup.get(); }
    void DestroyDrumPopup();
    IDrumMap* GetRowDrumMap() override { return GetCurrentDrumMap(1); }
    BOOL GetRowNote(int row, int* note, CString* newName) override;
    void OnDrumMapEdited() override;
    void SetCurrentTrack(LONG track);
    BOOL ProjectHasTrack(LONG track) const;

    // ---- controller pane ----
    BOOL IsControllerPaneShown() const { return m_controllerShown; }
    // The bottom row shown (its ideal height five lines) or hidden; showing it gives the pane the
    // current tool.
    void ShowControllerPane(BOOL show);
    const ControllerSpec& GetControllerSpec() const { return m_controllerSpec; }
    // The kind the pane shows and edits; the label, scale and pane follow.
    void SetControllerSpec(const ControllerSpec& wanted);
    // The lanes: velocity, then the kinds in use on the drawn tracks, each once; the current kind
    // becomes velocity when it is none of them.
    const std::vector<ControllerSpec>& GetLaneList() const { return m_lanes; }
    void GatherControllers();
    // The kind shown in the pane (added when missing).
    void ShowLane(const ControllerSpec& wanted);
    BOOL IsLaneShown(const CEvent& e) const;
    // Every lane hidden when any shows, else every lane shown; with no lanes, the kinds in use on
    // the current track.
    void ToggleAllLanes();
    BOOL IsAnyLaneShown() const;
    void OnToggleControllerPane() { ShowControllerPane(!m_controllerShown); }
    void OnUpdateControllerPane(CCmdUI* ui);

    // ---- tools and notes ----
    LONG GetStepTicks() const { return m_stepLength; }
    void SetStepTicks(LONG ticks) { m_stepLength = ticks > 0 ? ticks : 960; }
    // The note-length buttons (whole to thirty-second), kept dotted or triplet while that button
    // is checked; the modifiers toggle against the first checked length button.
    static LONG StepLengthOfCommand(UINT id);
    void SetStepLength(LONG base);
    LONG GetBaseStepLength();
    void OnStepLength(UINT id) { SetStepLength(StepLengthOfCommand(id)); }
    void OnDotted();
    void OnTriplet();
    void OnUpdateStepLength(CCmdUI* ui);
    void OnUpdateDotted(CCmdUI* ui);
    void OnUpdateTriplet(CCmdUI* ui);
    // The tool of the note grid, and of the controller pane while it shows.
    void SetCurrentTool(int code);
    // The tool buttons, whichever pane is active: the grid's tool and the pane's follow.
    void SelectTool(int code);
    void OnUpdateTool(CCmdUI* ui, int code);
    void OnSelectTool() { SelectTool(5); }
    void OnDrawTool() { SelectTool(6); }
    void OnUpdateSelectTool(CCmdUI* ui) { OnUpdateTool(ui, 5); }
    void OnUpdateDrawTool(CCmdUI* ui) { OnUpdateTool(ui, 6); }
    void OnScrubTool() { SelectTool(8); }
    void OnUpdateScrubTool(CCmdUI* ui) { OnUpdateTool(ui, 8); }
    void OnBrushTool() { SelectTool(10); }
    void OnUpdateBrushTool(CCmdUI* ui) { OnUpdateTool(ui, 10); }
    int GetCurrentTool() const { return m_currentTool; }
    // Command 34172: the draw tool turned eraser (chosen first when the switch was off); choosing
    // the select, scrub or brush tool turns it off again.
    BOOL IsDrawOnEmptyBlocked() const { return m_toolReset; }
    void OnToolReset();
    void OnUpdateToolReset(CCmdUI* ui);
    // The Process menu's nudges (33903, 33904, 34092 to 34097) move the selected events of the
    // tracks drawn here, not those of the excluded or hidden ones; the document's rule enables them.
    // They reach the frame before the active grid, whose route would give them to the document.
    void OnNudge(UINT id);
    BOOL OnNudgeCmdMsg(UINT id, int code, AFX_CMDHANDLERINFO* info);
    // Command 33119: the select tool zooming with its band, until the command again brings the
    // tool back that was checked before.
    BOOL IsTemporarySelect() const { return m_temporarySelect; }
    void ToggleTemporarySelect();
    void OnUpdateTemporarySelect(CCmdUI* ui);
    // The checked tool button's code, 5 when none is.
    int GetToolbarTool();

    // ---- grid lines and snap ----
    // The spacing of the grids' vertical lines: the resolution while command 33772 is on, else a
    // quarter.
    LONG GetGridLineStep() const { return m_gridAtResolution ? std::max<LONG>(1, m_gridResolution) : 960; }
    LONG GetGridResolution() const { return m_gridResolution; }
    BOOL IsGridAtResolution() const { return m_gridAtResolution; }
    BOOL IsGridFollowingSnap() const { return m_gridFollowsSnap; }
    // Commands 33773 to 33781: 960, 640, 480, 320, 240, 160, 120, 80 and 60 ticks; 0 for others.
    static LONG ResolutionOfCommand(UINT id);
    void OnGridResolution(UINT id);
    void OnUpdateGridResolution(CCmdUI* ui);
    void OnGridAtResolution();
    void OnUpdateGridAtResolution(CCmdUI* ui);
    void ToggleGridFollowsSnap();
    void OnUpdateGridFollowsSnap(CCmdUI* ui);
    // The snap of the time row (kept by the note grid): command 32816 switches it, the snap
    // menu (the snap button's arrow, command 33155) also picks its interval, 39001 to 39011:
    // 3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80 and 60 ticks.
    static LONG SnapIntervalOfCommand(UINT id);
    BOOL IsSnapOn() const;
    // The interval the snap gives, 1 while it is off.
    LONG GetSnapInterval() const;
    void OnToggleSnap();
    void OnUpdateSnap(CCmdUI* ui);
    void OnSnapInterval(UINT id);
    void OnUpdateSnapInterval(CCmdUI* ui);
    // The snap menu at a screen point (the toolbar's snap button when x and y are both -1); a grid
    // that follows the snap takes its interval afterwards.
    void OnSnapButtonMenu(int x, int y);
    void OnSnapSettings() { OnSnapButtonMenu(-1, -1); }
    // The toolbar's context menu: over the snap button, its menu.
    BOOL OnToolbarContextMenu(CWnd* window, CPoint screen);
    // The keyboard's name of a key: its octave name (C4 is key 60).
    CString GetNoteName(int key) const;
    // The window's own keys, while the focus is in one of its panes.
    BOOL TranslateKeys(MSG* msg);

    // ---- pattern brush ----
    // The settings the window's brush paints with.
    struct PatternBrushSettings : BrushOptions {
        CRecentPatterns recent{10};
    };
    const PatternBrushSettings& GetBrushSettings() const { return m_brush; }
    const CPattern* GetCurrentPattern() const { return m_currentPattern.get(); }
    // The grid's brush, when it is the current tool, takes the options and the pattern.
    void ApplyBrushOptions();
    void GiveBrushPattern();
    // The patterns folder listed into the program's library when it has no groups yet.
    void EnsurePatternsScanned();
    // The brush button's menu below the button.
    void ShowPatternMenu(const RECT& buttonOnScreen);
    void BuildPatternMenu(CMenu* menu);
    void CheckPatternGroupItem(CMenu* menu);
    // The number of items; 1 for a menu that is no unfilled group submenu.
    int FillPatternGroupMenu(CMenu* menu, CStyle* group);
    // After the window's own handling of a pop-up's opening.
    void OnPatternMenuPopup(CMenu* popup, UINT index);
    // A menu item's pattern made the brush's; FALSE for an id the menu did not give out.
    BOOL PickPattern(UINT id);
    // The menu's own items: enabled, and picked when chosen.
    BOOL OnPatternCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
    // TBN_DROPDOWN of the brush button; FALSE for any other notification.
    BOOL OnToolbarDropDown(LPARAM lParam, LRESULT* result);
    // The brush button's tip names the chosen pattern; FALSE for any other request.
    BOOL GetToolTipText(LPARAM lParam, LRESULT* result);
    void OnBrushVelocity();
    void OnKeepVelocity();
    void OnKeepPitch();
    void OnPlainNotes();
    void OnUpdateBrushVelocity(CCmdUI* ui);
    void OnUpdateKeepVelocity(CCmdUI* ui);
    void OnUpdateKeepPitch(CCmdUI* ui);
    void OnUpdatePlainNotes(CCmdUI* ui);

    // ---- view state ----
    // The window's values in the stored record (fields of parts not built yet keep what they
    // were loaded with).
    void FillViewState(PianoRollViewState* state);
    // A state read from a block; mode 0 takes its tracks and lanes too.
    void ApplyViewState(const PianoRollViewState& state, int mode);
    // The window placed where the state's undocked placement says; its two placements become the
    // ones every piano roll window of the process remembers.
    void RestorePlacement(const PianoRollViewState& state, int mode);
    // The brush settings' pattern looked up in the library by group, name and start; plain notes
    // when it is gone or has no notes.
    void LoadBrushPattern();

protected:
    BOOL IsToolbarButtonChecked(UINT id);
    // The list emptied and the owner window closed.
    void CloseForWantOfTracks();
    // Every pane repainted for a new set of shown tracks, the list refilled, the title renewed.
    void RefreshAllPanes();
    BOOL CreateToolbar();
    // The six zoom buttons and three faders on the splitter, with their tool tips.
    BOOL CreateZoomControls();
    void OnFader(UINT id, UINT code);
    void SyncZoomFaders();

    CFrameWnd* m_owner;
    CFlatBar m_toolbar;
    CFlatSplitterWnd m_outer;  // the grids, then the track list
    PianoRollViewState m_state;
    int m_trackListWidth = 0;  // the width the track list comes back with
    CPianoRollViewSplitter m_splitter;
    std::unique_ptr<CChkBit> m_zoomButtons[6];  // 32940, 32941, 32942, 32943, 33127, 33128
    std::unique_ptr<CZoomFader> m_noteFader, m_drumFader, m_timeFader;
    std::unique_ptr<COurToolTipCtrl> m_zoomTips;
    BOOL m_panesCreated = FALSE;
    CFenwirthDoc* m_doc = nullptr;
    CPianoRollZoom m_zoom;
    std::vector<LONG> m_shownTracks;
    std::set<LONG> m_drawnTracks;
    std::set<LONG> m_excludedTracks;
    LONG m_currentNoteTrack = -1;
    LONG m_currentDrumTrack = -1;
    LONG m_stepLength = 960;
    int m_currentTool = 5;
    BOOL m_toolReset = FALSE;
    BOOL m_temporarySelect = FALSE;
    int m_savedTool = 5;
    HCURSOR m_savedCursor = nullptr;
    BOOL m_gridAtResolution = FALSE;
    BOOL m_gridFollowsSnap = FALSE;
    LONG m_gridResolution = 960;
    ControllerSpec m_controllerSpec;
    std::vector<ControllerSpec> m_lanes;
    BOOL m_controllerShown = FALSE;
    int m_controllerHeight = 0;  // while hidden, the height it comes back with
    BOOL m_busy = FALSE;
    HACCEL m_accel = nullptr;

    // What a menu id stands for: a group's pattern by group, name and start (looked up again when
    // picked, since the group may have let its patterns go meanwhile), or a recent pattern's copy.
    struct MenuPattern {
        BOOL fromGroup = FALSE;
        CString group, name;
        LONG start = -1;
        CPattern copy;
    };
    void DestroyPatternMenus();
    PatternBrushSettings m_brush;
    std::unique_ptr<CPattern> m_currentPattern;
    std::unique_ptr<CDrmMapRowPropsDlg> m_drumPopup;
    // The grids' heights kept for a window showing both kinds, and the kinds last laid out for
    // (bit 0 drums, bit 1 notes; -1 none yet).
    static constexpr LONG kMostRowsHeight = 0x7FFF;
    int m_rememberedDrumRows = 100, m_rememberedNoteRows = 100;
    int m_laidOutKinds = -1;
    std::map<UINT, MenuPattern> m_patternMenuMap;
    UINT m_nextPatternId = kFirstPatternId;
    CMenu m_patternMenu;
    CMenu m_recentMenu;
    BOOL m_patternMenuOpen = FALSE;
};

class CPianoRollViewMDIFrame : public CChildFrame, public CPianoRollViewFrame {
    DECLARE_DYNCREATE(CPianoRollViewMDIFrame)
public:
    CPianoRollViewMDIFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL IsLockable() override { return TRUE; }
    void OnNoteZoomIn() { NoteZoomIn(IsShiftDown()); }
    void OnNoteZoomOut() { NoteZoomOut(IsShiftDown()); }
    void OnUpdateNoteZoomIn(CCmdUI* ui);
    void OnUpdateNoteZoomOut(CCmdUI* ui);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    void OnContextMenu(CWnd* window, CPoint screen);
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()
};

class CPianoRollViewFloatingFrame : public CFloatingFrame, public CPianoRollViewFrame {
    DECLARE_DYNCREATE(CPianoRollViewFloatingFrame)
public:
    CPianoRollViewFloatingFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void OnNoteZoomIn() { NoteZoomIn(IsShiftDown()); }
    void OnNoteZoomOut() { NoteZoomOut(IsShiftDown()); }
    void OnUpdateNoteZoomIn(CCmdUI* ui);
    void OnUpdateNoteZoomOut(CCmdUI* ui);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    void OnContextMenu(CWnd* window, CPoint screen);
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()
};

class CPianoRollViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32803; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 415; }
    UINT GetNameStringId() override { return 18177; }
    UINT GetAltResourceId() override { return 198; }
    BOOL IsSingleInstance() override { return FALSE; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CPianoRollViewFactory& PianoRollViewFactory();
