// The project's track window: one MDI child per open project, its panes in two splitters (the
// navigator over the 4 x 2 pane grid), the zoom buttons and faders in the splitter's scroll-bar
// areas, the strip-state manager its strip panes share, its options under "Track View", and the
// application-view face through which it opens, saves and restores. Closing it closes the project.
#pragma once

#include <map>
#include <memory>

#include "app/views/track/frame/TrackFrameSplitters.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CChkBit;
class CDockTabStrip;
class CMixerViewInspectorFrame;
class CFenwirthDoc;
class CMainsDataView;
class CMainsView;
class CMiniClipsView;
class CTrackPropsHeaderView;
class CTrackView;
class CTVStateManager;
class CXTimeRulerView;
class CZoomFader;
struct TrackViewStateRecord;
enum class TrackViewStateKind;

// A pane of a subsystem this program does not have yet: it fills itself with the pane colour.
class CTrackFrameEmptyPane : public CView {
    DECLARE_DYNCREATE(CTrackFrameEmptyPane)
public:
    void OnDraw(CDC* pDC) override;
};

class CTrackViewFrame : public CChildFrame,
                        public CAppView,
                        public CSplitterWndEx::IRecalcLayoutHook,
                        public CSplitterWndEx::IDoubleClickHook {
    DECLARE_DYNCREATE(CTrackViewFrame)
public:
    // Rows of the pane splitter.
    enum : int { kRowHeader = 0, kRowVideo = 1, kRowTracks = 2, kRowBuses = 3 };
    static constexpr int kNavigatorHeight = 40;
    // The layout undo and redo commands.
    static constexpr UINT kCmdUndoLayout = 33325, kCmdRedoLayout = 33745, kCmdInsertTrackFolder = 34011,
                            kCmdTakeOutOfFolder = 34049, kCmdFolderChoices = 34063, kCmdFolderProperties = 34045;
    // The items of the track menu's folder list: the first item's id and how many it can hold.
    static constexpr UINT kFirstFolderChoice = 1000, kFolderChoices = 256;
    // The folder list of the track menu in place of its item 34063 (a new-folder item last), when
    // the current track is in no folder; the item is greyed otherwise.
    static void BuildFolderChoices(HMENU menu, CFenwirthDoc* doc);

    CTrackViewFrame();
    ~CTrackViewFrame() override;
    // The track pane's commands reach it also while another pane is the active view.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // ---- Panes ----
    CTrackView* GetTrackView() const;
    CMainsView* GetBusView() const;
    CMainsDataView* GetMainsDataView() const;
    CWnd* GetClipsView() const;
    CXTimeRulerView* GetTimeRulerView() const;
    CMiniClipsView* GetNavigatorView() const;
    CTrackPropsHeaderView* GetHeaderBar() const;
    // The header bar's buttons follow the tools, switches and options again.
    void RefreshHeaderBar();
    CTVStateManager* GetStateManager() const { return m_stateManager.get(); }
    CFenwirthDoc* GetProjectDocument() const;
    CTrackFrameSplitterWnd& GetPaneSplitter() { return m_wndSplitter; }
    CFlatSplitterWnd& GetOuterSplitter() { return m_wndOuterSplitter; }
    BOOL IsBusRowVisible();
    void GetStripRowsInfo(int* cyTrack, int* cyTrackMin, int* cyBus, int* cyBusMin);
    void SetStripRowsInfo(int cyTrack, int cyTrackMin, int cyBus, int cyBusMin);
    void ScrollStripPane(int top, int kind);
    void RefreshAllPanes();
    void RememberFocusPane(int row, int col) {
        m_nFocusRow = row;
        m_nFocusCol = col;
    }
    BOOL IsVideoRowShown() const { return m_bVideoRowShown; }
    void ShowVideoRow(BOOL show, BOOL keepSizes);
    void SetVideoRowHeight(int cy);
    void SetNavigatorHeight(int cy);
    void ShowNavigator(BOOL show);
    // The bus row hidden (its height remembered and given to the track row) or shown again.
    void ToggleBusRow();
    void OnToggleBusRow() { ToggleBusRow(); }
    // The track pane's Insert Track Folder: a folder at the end of the rows, scrolled into view.
    void OnInsertTrackFolder();
    void OnUpdateInsertTrackFolder(CCmdUI* ui);
    // The current and the selected tracks into a folder of the list (or a new one), or the
    // current track's folder's chosen members out of it; each one undo step.
    void OnFolderChoice(UINT id);
    void OnUpdateFolderChoice(CCmdUI* ui);
    void OnTakeOutOfFolder();
    void OnUpdateTakeOutOfFolder(CCmdUI* ui);
    // The properties of the folder that holds the current track.
    void OnFolderProperties();
    void OnUpdateFolderProperties(CCmdUI* ui);
    // Files dropped from the desktop on a pane (an HDROP, its point in from's client area):
    // audio files become clips at the drop's row and time as one undo step, one other file is
    // pasted there, a mix is refused; the block is let go in every case.
    void DropFiles(HANDLE drop, HWND from);

    // ---- Options under "Track View" ----
    void SetSetNowOnLeftClick(BOOL on);
    BOOL GetSetNowOnLeftClick() const { return m_bSetNowOnLeftClick; }
    void SetSetNowOnRightClick(BOOL on);
    BOOL GetSetNowOnRightClick() const { return m_bSetNowOnRightClick; }
    void SetVerticalRules(BOOL on);
    BOOL GetVerticalRules() const { return m_bVerticalRules; }
    void SetTrackSeparators(BOOL on);
    void SetShowInspector(BOOL on);
    BOOL GetTrackSeparators() const { return m_bTrackSeparators; }

    // ---- The bus rows' peak labels (kept in the window's state) ----
    BOOL GetBusPeakLabels();
    // Stored, given to the bus strips (which meter while labels are shown) and drawn.
    void SetBusPeakLabels(BOOL on);
    // The clips pane's peak labels in its audio rows: kept, saved and drawn.
    BOOL GetClipPeakLabels();
    void SetClipPeakLabels(BOOL on);
    // The user's switches of either: the project, which keeps them, is changed.
    void ToggleBusPeakLabels();
    void ToggleClipPeakLabels();
    // An audio track's peak read-out changed: its label in the clips pane is repainted.
    void OnTrackPeakChanged(LONG trackId);

    // ---- The inspector at the window's left (TrackViewInspector.cpp) ----
    CMixerViewInspectorFrame* GetInspector() const { return m_inspector; }
    // Shows or hides the inspector and keeps the choice as the option.
    void ApplyShowInspector(BOOL show);
    void OnToggleInspector();
    void OnUpdateInspector(CCmdUI* ui);
    // Shows the inspector, whatever its option was.
    void OnShowInspector() { ApplyShowInspector(TRUE); }
    void OnUpdateShowInspector(CCmdUI* ui);
    // The panes' area less the inspector's width at its left while it is shown.
    void RecalcLayout(BOOL notify = TRUE) override;

    // ---- Layout of the embedded controls ----
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    void OnSplitterDoubleClick(int hitCode) override;
    virtual void LayoutTrackZoomControls(CWnd* splitter);
    virtual void LayoutBusZoomControls(CWnd* splitter);
    virtual void LayoutStripColumnBar(CWnd* splitter);
    virtual void LayoutTimeZoomControls(CWnd* splitter);

    // ---- Application view ----
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 0; }
    void GetViewTitle(CString& title) override;
    BOOL SupportsEditContext(int kind) override { return kind == 2; }
    // The project closes through its track window, and a layout keeps it.
    BOOL CanCloseForLayout() override { return FALSE; }
    // The window's record, then the track and bus panes' blocks (TrackViewState.cpp).
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    using CChildFrame::LoadState;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnClose();
    LRESULT OnCloseProject(WPARAM, LPARAM);
    void OnSetFocus(CWnd* pOldWnd);
    void OnUndoLayout();
    void OnRedoLayout();
    void OnUpdateUndoLayout(CCmdUI* pCmdUI);
    void OnUpdateRedoLayout(CCmdUI* pCmdUI);
    // The time zoom buttons and fader act through the time ruler.
    void OnZoomTimeIn();
    void OnZoomTimeOut();
    void OnUpdateZoomTime(CCmdUI* pCmdUI);
    void OnTimeFaderChanged();
    // The clip pane's tools: select, split, scrub and zoom.
    void OnClipsTool(UINT id);
    // The envelope tool's state, which the frame keeps: the tool in select mode, in draw mode
    // (again: the mode flipped), or drawing one of the shapes.
    static constexpr UINT kCmdEnvelopeSelect = 33450, kCmdEnvelopeDraw = 32768, kCmdFirstDrawShape = 34317,
                          kCmdLastDrawShape = 34322;
    void OnEnvelopeSelect();
    void OnEnvelopeDraw();
    void OnEnvelopeDrawShape(UINT id);
    void OnUpdateEnvelopeTool(CCmdUI* ui);
    // The panes take the envelope tool's state, then the header bar shows it.
    void ApplyEnvelopeToolState();
    BOOL IsEnvelopeToolActive() const { return m_envToolActive; }
    // The shape the envelope tool draws (0 to 5).
    int GetEnvelopeDrawShape() const { return m_envDrawShape; }
    // The navigator and video rows shown or hidden; the automatic crossfade option flipped.
    static constexpr UINT kCmdShowNavigator = 33933, kCmdShowVideo = 34099, kCmdAutoCrossfade = 33487;
    void OnToggleNavigator();
    void OnToggleVideoRow();
    void OnToggleAutoCrossfade();
    void OnUpdateWindowSwitch(CCmdUI* ui);
    // The snap button switches the clips pane's grid on and off; its arrow opens the grid's
    // settings page.
    static constexpr UINT kCmdSnap = 32937, kCmdSnapSettings = 32956;
    void OnUpdateSnap(CCmdUI* ui);
    void OnUpdateSnapSettings(CCmdUI* ui);
    void OnSnapSettings();
    void OnToggleSnap();
    BOOL IsSnapOn();
    // The snap fields of the saved record onto the clips pane's grid.
    void ApplySnapRecord();
    // The track row's taller and shorter buttons (TrackViewZoom.cpp).
    static constexpr UINT kCmdStripsTaller = 32942, kCmdStripsShorter = 32943;
    void OnTrackStripsTaller();
    void OnTrackStripsShorter();
    void OnUpdateTrackStripsZoom(CCmdUI* ui);
    // Strips taller and the time zoomed in, or both out: the taller or shorter button, then the
    // time zoom's (two layout undo steps, as the two presses would be).
    static constexpr UINT kCmdZoomBothIn = 33326, kCmdZoomBothOut = 33327;
    void OnZoomBoth(UINT id);
    // Every track strip's content scale times the factor (0: back to 1), or the one strip's.
    void ScaleStripContents(int id, double factor);
    void OnUpdateClipsTool(CCmdUI* ui);
    BOOL m_envToolActive = FALSE, m_envSelectMode = TRUE;
    int m_envDrawShape = 0;
    // The options command reaches the clips pane, which runs the dialog.
    void OnTrackViewOptions();
    void OnUpdateTrackViewOptions(CCmdUI* ui);
    void OnClipsEnvelopeCommand(UINT id);
    // The zoom faders, the bus row's buttons and the fits (TrackViewZoom.cpp). A fader drag is
    // one layout undo step, from its press to its release; Escape gives the layout back.
    static constexpr UINT kTimeFader = 33125, kTrackFader = 33124, kBusFader = 33553;
    static constexpr UINT kCmdBusStripsTaller = 33550, kCmdBusStripsShorter = 33551, kCmdFitStrips = 33748,
                          kCmdFitProject = 33749;
    void OnTimeFaderStart();
    void OnTimeFaderEnd();
    void OnTrackFaderStart() { BeginStripFaderDrag(0); }
    void OnTrackFaderChanged();
    void OnBusFaderStart() { BeginStripFaderDrag(1); }
    void OnBusFaderChanged() { StripFaderStep(1); }
    void OnStripFaderEnd();
    void OnFaderCancelled();
    void ComputeStripZoomFactors(int value, int kind);
    void OnBusStripsTaller();
    void OnBusStripsShorter();
    void OnUpdateBusStripsZoom(CCmdUI* ui);
    // Every shown strip of the kinds asked for without a kept height shares what its pane's
    // height leaves over from the kept ones.
    void FitStripsToPanes(BOOL tracks, BOOL buses);
    // The track strips first..last scaled together so that they fill the track pane, first at
    // its top (and with makeCurrent its track the current one); one layout undo step.
    void FitTracksToPane(int first, int last, BOOL makeCurrent);
    // A project the window opens on starts with the user's default layout, unless a layout was
    // loaded into the window already (a project's own one loaded later replaces it in any case).
    void OnProjectReset();
    void OnFitStrips();
    void OnUpdateFitStrips(CCmdUI* ui);
    // The project's length fills the clips pane's width, the strips their pane.
    void OnFitProject();
    void OnUpdateFitProject(CCmdUI* ui);
    // Pane focus and strip visibility (TrackViewFrameCommands.cpp).
    static constexpr UINT kCmdActivateTracks = 33759, kCmdActivateBuses = 33760, kCmdToggleBusRow = 33486,
                          kCmdShowOnlySelected = 33693, kCmdShowAllStrips = 33667, kCmdClearKeptHeights = 34374;
    BOOL IsTrackViewActive();
    void OnActivateTrackPane();
    void OnActivateBusPane();
    void OnUpdateToggleBusRow(CCmdUI* ui);
    // Every track row but the selected tracks and the folders holding them is hidden.
    void ShowOnlySelectedTracks();
    void OnShowOnlySelectedTracks();
    void OnUpdateShowOnlySelectedTracks(CCmdUI* ui);
    // The same, and the time axis zoomed to the selection's range.
    static constexpr UINT kCmdShowAndZoomToSelection = 33746, kCmdShowTracksDialog = 33488;
    void OnShowAndZoomToSelection();
    // The dialog listing every track, folder and bus row; OK shows the ticked ones only.
    void OnShowTracksDialog();
    // The time axis zoomed so that from..thru (fixed-point ticks) fills the clips pane; where the
    // zoom's limits keep it from fitting, its start (or with keepEnd its end) stays in view.
    void ShowTimeRange(LONGLONG from, LONGLONG thru, BOOL keepEnd);
    void OnShowAllStrips();
    void OnUpdateShowAllStrips(CCmdUI* ui);
    void OnClearKeptHeights();
    static constexpr UINT kCmdCreateVolumeEnvelopes = 33214, kCmdCreatePanEnvelopes = 33215;
    // A volume (or pan) envelope for the current and every selected track that has none.
    void CreateLevelEnvelopes(BOOL pan);
    void OnCreateVolumeEnvelopes();
    void OnCreatePanEnvelopes();
    void OnUpdateCreateLevelEnvelopes(CCmdUI* ui);
    // A time (ticks), and with span the distance to the other time, in the status bar's pane of
    // the track window (TrackViewStatusTime.cpp); the text as the ruler's format gives it.
    void ShowTimeInStatusBar(LONGLONG ticks, BOOL span, LONGLONG other);
    static CString StatusTimeText(class CSeq* seq, LONGLONG ticks, BOOL span, LONGLONG other, LONG rulerFormat = 0);

    // ---- Layers and clip display (TrackViewFrameCommands.cpp) ----
    static constexpr UINT kCmdShowLayers = 33920, kCmdClipDisplayC = 34196, kCmdSnapAgain = 33329,
                          kCmdMidiLanes = 34181;
    // The selected tracks (else the current one) show their clip layers, or all stop when any
    // of them showed them.
    void OnToggleLayers();
    void OnUpdateToggleLayers(CCmdUI* ui);
    void OnToggleClipDisplayC();
    void OnUpdateClipDisplayC(CCmdUI* ui);
    // The MIDI tracks of the selection and the current one (every MIDI track when the selection
    // holds none) show their clip layers as lanes in the clips pane, or all stop when any did.
    void OnToggleMidiLanes();
    void OnUpdateToggleMidiLanes(CCmdUI* ui);
    BOOL GetClipDisplayC();
    void OnSnapAgain();

    // ---- The track tabs under the strip column: which widgets the strips show ----
    static constexpr UINT kTrackTabsId = 33049, kCmdPrevTrackTab = 33761, kCmdNextTrackTab = 33762;
    static constexpr int kTrackTabCount = 4;
    // The tab selected and both strip panes laid out again for its kind; a tab out of range is
    // kept but shows every widget.
    void SetTrackTab(int tab);
    int GetTrackTab() const { return m_nTrackTab; }
    int GetTrackTabKind() const;
    void OnTrackTabSelChange();
    void OnPrevTrackTab();
    void OnNextTrackTab();
    CDockTabStrip* GetTrackTabStrip() const { return m_tabTracks.get(); }

    // ---- Views docked in the bus row (TrackViewDocking.cpp) ----
    // A docked view: its application view, where its frame stood before it docked, its window.
    struct DockedViewRecord {
        CBaseAppView* holder = nullptr;
        WINDOWPLACEMENT placement{};
        HWND window = nullptr;
    };
    static constexpr UINT kDockTabsId = 40083, kCmdPrevDockTab = 34212, kCmdNextDockTab = 34213,
                          kCmdBusDataMaximise = 34215;
    // The track window of a project document; null.
    static CTrackViewFrame* FromDocument(CDocument* doc);
    // The window docked frames become children of (the pane splitter).
    CWnd* GetDockHostWindow();
    // TRUE when a frame let go over the rectangle (screen coordinates; a dragged frame passes the
    // pointer) docks here: it touches the bus data pane's place while the bus row is shown.
    BOOL HitTestDropArea(const RECT* dragged);
    BOOL IsDockingActive() const { return m_bDockingActive; }
    int GetDockTabCount() const;
    int GetDockTab() const { return m_nDockTab; }
    // The frame of a tab (1..count) whose window still exists, and its placement before docking.
    CWnd* LookupDockedView(int tab, WINDOWPLACEMENT* placement = nullptr);
    CView* GetDockedActiveView();
    void ShowDockedView(int tab);
    void EmbedDockedView(int tab);
    void EmbedAllDockedViews();
    void UndockView(int tab);
    void UndockAllViews();
    void OnDockTabChanged();
    void OnDockTabSelChange();
    void SelectDockTab(int tab);
    void RefreshDockTabTitles();
    virtual void LayoutDockTabBar(CWnd* splitter, RECT area);
    LRESULT OnDockTabContextMenu(WPARAM wParam, LPARAM lParam);
    LRESULT OnFocusBusTab(WPARAM wParam, LPARAM lParam);
    // The panes' focus frame redrawn where the focus now is.
    LRESULT OnSplitFocus(WPARAM, LPARAM) {
        m_wndSplitter.RedrawBars();
        return 0;
    }
    void RebuildDockTabs(BOOL selectLast, BOOL includeFloating);
    // The tab of a docked view of that view type (its view command id), selected; FALSE: none.
    BOOL SelectDockTabOfView(int viewKey);
    BOOL SelectDockTabOfFrame(CWnd* frame);
    void ApplySavedDockTab();
    using CChildFrame::EnableDocking;
    void EnableDocking();
    // Every view of the project that can dock goes into the bus row.
    void DockAllViews();
    // Views a layout brought back to dock here (waiting for this window to be shown) dock now.
    void DockPendingViews();
    // The project closes: the docked frames are left alone from now on.
    void EndDocking() { m_bDockingActive = FALSE; }
    void OnPrevDockTab();
    void OnNextDockTab();
    void OnUpdateDockTabStep(CCmdUI* ui);
    // The bus data pane over the whole strip area, and back to the widths and heights before.
    void OnMaximiseBusData();
    void OnUpdateMaximiseBusData(CCmdUI* ui);
    BOOL IsBusDataMaximised();
    BOOL ActivateMainsDataView();

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ZoomTrackStrips(BOOL taller);
    void ZoomBusStrips(BOOL taller);
    void ActivateStripPane(int row);
    void BeginStripFaderDrag(int kind);
    void StripFaderStep(int kind);
    CZoomFader* StripFader(int kind) const;
    // The bus pane when its window has the keyboard focus.
    BOOL BusPaneHasFocus() const;
    // The program's transport records (the folder commands wait for it).
    BOOL TrackFrameRecording() const;
    // One scroll bar's space shared with two square buttons and a fader 8 pixels long.
    void ShareBarWithControls(CWnd* splitter, UINT barId, BOOL vertical, CChkBit* near, CZoomFader* fader,
                              CChkBit* far);

    // ---- Saved state (TrackViewState.cpp) ----
    TrackViewStateRecord& HeldStateRecord();
    void FillStateRecord(TrackViewStateRecord& r, int mode);
    void ApplyStateRecord(const TrackViewStateRecord& r, TrackViewStateKind kind, int mode);
    void ApplyStatePlacement(WINDOWPLACEMENT wp, int mode);
    // The record's values that no pane or setting here owns yet, as last read.
    std::unique_ptr<TrackViewStateRecord> m_stateRecord;

    BOOL m_bShowInspector = TRUE;
    CMixerViewInspectorFrame* m_inspector = nullptr;
    BOOL CreateInspector(CCreateContext* context);
    BOOL m_bTrackSeparators = TRUE;
    BOOL m_bVerticalRules = FALSE;
    BOOL m_bSetNowOnRightClick = TRUE;
    BOOL m_bSetNowOnLeftClick = TRUE;
    BOOL m_bVideoRowShown = FALSE;
    int m_nVideoRowHeight = 50;
    // Set from the first state loaded on.
    BOOL m_bLoadingState = FALSE;
    BOOL m_bClosing = FALSE;
    CTrackFrameOuterSplitter m_wndOuterSplitter;
    CTrackFrameSplitterWnd m_wndSplitter;
    int m_nFocusRow = 2, m_nFocusCol = 0;
    std::unique_ptr<CTVStateManager> m_stateManager;
    std::unique_ptr<CChkBit> m_buttons[8];
    std::unique_ptr<CZoomFader> m_zoomHorz, m_zoomTrackVert, m_zoomBusVert;
    int m_nTrackHeight = 17;
    HACCEL m_hAccel = nullptr;
    int m_cxStripColumnSaved = 0;
    // What the strip column took beyond its 40 characters at creation: the frame widens by it,
    // so that the clips pane keeps its width.
    int m_stripColumnExtra = 0;
    int m_cyBusRowSaved = 0;
    int m_cyTrackRowSaved = 0;
    int m_cxTimeColumnSaved = 0;
    // Strip fader drags: each kind's least and greatest height at the press (-1 before one),
    // the factors of the last step and the faders' values at their previous change.
    int m_dragMinHeight[2] = {-1, -1}, m_dragMaxHeight[2] = {-1, -1};
    double m_growFactor = 0.1, m_shrinkFactor = 0.1;
    int m_lastHeightValue = 17, m_lastScaleValue = 17;
    BOOL m_faderDrag = FALSE;
    BYTE m_bDockingActive = TRUE;
    std::unique_ptr<CDockTabStrip> m_tabDocked, m_tabTracks;
    int m_nTrackTab = 0;
    int m_nTrackTabKinds[kTrackTabCount] = {0, 1, 2, 3};
    int m_nDockTab = 0, m_nPrevDockTab = 0, m_nSavedDockTab = -1;
    // From reading a saved tab until the layout's views are back: the saved tab, not the last
    // view to dock, is the one selected.
    BOOL m_restoringDockTab = FALSE;
    std::map<int, DockedViewRecord> m_mapDocked;
};

class CTrackViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 33428; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetAltResourceId() override { return 196; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
    BOOL SupportsHostKind(int) override { return TRUE; }
};

CTrackViewFactory& TrackViewFactory();
