/*
 * Builds and runs the project's main editing window: an outer splitter with the navigator above a
 * 4 by 2 pane splitter holding header and ruler, video, tracks and clips, and buses and bus data.
 * Creation runs through OnCreateClient, which sets the document, makes controls and panes, wires
 * the panes to the shared state manager and only then lays everything out. After that, each
 * recalculation of the pane splitter comes back through OnRecalcLayout, which fits buttons, faders
 * and tabs into the scroll bars' space. Commands reach the handlers by the message map, and most
 * act on a pane or on the held state record and then refresh the header bar.
 */
#include "app/views/track/frame/TrackViewFrame.h"

#include "app/FloatingFrame.h"

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"

#include "app/views/SnapPropPage.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/MiniClipsView.h"

#include <algorithm>

#include "app/AppRegKey.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVTrackStrip.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/track/frame/TrackViewStateRecord.h"
#include "app/views/track/frame/DockTabStrip.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackHeaderBar.h"
#include "app/views/track/panes/TrackView.h"
#include "model/FolderTrack.h"
#include "model/Track.h"
#include "model/Seq.h"
#include "platform/user/Menu.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ControlUtil.h"
#include "ui/framework/ZoomFader.h"
#include "ui/framework/bars/ScreenColors.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"

namespace {

// {8B19E982-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kTrackViewHost = {0x8B19E982, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr UINT kTitleSuffix = 16698;
constexpr int kPaneColour = 94;
// Used in OnCreateClient when the state manager has no positive minimum strip height to give.
constexpr int kMinStripRow = 18;

// The embedded buttons: command, bitmap.
struct ButtonSpec {
    UINT id;
    UINT bitmap;
};
// Indexed by the enum below, and m_buttons uses the same order, so an entry can't move without the
// enum. The docking code reaches the last button by the number 7. From kBusToggle on, buttons are
// also created with an additional style value.
constexpr ButtonSpec kButtons[8] = {{32940, 504}, {32941, 506}, {32942, 504}, {32943, 506},
                                    {33550, 504}, {33551, 506}, {33486, 807}, {34215, 12032}};
enum { kHorzA, kHorzB, kTrackA, kTrackB, kBusA, kBusB, kBusToggle, kBusMaximise };

// Range and starting value are each passed twice. The fader has no window yet when this returns;
// the caller must still call Create. Orientation 1 is used for the faders beside vertical scroll
// bars and 0 for the horizontal one.
std::unique_ptr<CZoomFader> MakeFader(float minimum, float maximum, float value, int orientation) {
    return std::make_unique<CZoomFader>(minimum, maximum, minimum, maximum, value, value, TRUE, orientation, u"Zoom",
                                        u"", FALSE, GetSysColor(18), GetSysColor(15), FALSE, FALSE, FALSE, TRUE,
                                        1.0f, 0, FALSE, GetSysColor(COLOR_BTNTEXT), FALSE, StripScreenColor(kPaneColour));
}

CRect BarRect(CWnd* splitter, UINT id) { return CRect(ChildRectInParent(splitter, splitter->GetDlgItem(int(id)))); }

void Place(CWnd* w, const CRect& r) { PlaceChild(w, r); }

}  // namespace

IMPLEMENT_DYNCREATE(CTrackFrameEmptyPane, CView)

void CTrackFrameEmptyPane::OnDraw(CDC* pDC) {
    // This pane has no content of its own; it is the placeholder for both cells of the video row
    // and just fills itself.
    RECT rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, StripScreenColor(96));
}

IMPLEMENT_DYNCREATE(CTrackViewFrame, CChildFrame)

BOOL CTrackViewFrame::TrackFrameRecording() const {
    // The folder commands that change the project ask this first, both when enabling themselves
    // and again when run, since recording can start in between.
    CFenwirthDoc* doc = GetProjectDocument();
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

namespace {

// The folder each item of the last folder list stands for (-1: a new folder), by item.
std::vector<LONG>& FolderChoices() {
    // One list for the whole program, not one per window. Item k in it answers to command
    // kFirstFolderChoice + k, so the list is valid only for the menu BuildFolderChoices filled
    // last.
    static std::vector<LONG> choices;
    return choices;
}

// The folder holding the document's current track; -1 when it is in none.
LONG CurrentTrackFolder(CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    LONG folder = -1;
    // Only S_OK counts as found. A success code such as S_FALSE also means the track is in no
    // folder.
    if (!seq || !seq->GetFolders() || seq->GetFolders()->FindFolderOfTrack(doc->GetCurrentTrack(), &folder) != S_OK)
        return -1;
    return folder;
}

}  // namespace

namespace {
// These ids are registered at run time and so can't be constants. The message map stores the
// addresses of these variables and reads the values when a message arrives, so they must stay
// variables with static lifetime.
const UINT g_dockTabContextMessage = DockTabContextMessage();
const UINT g_focusBusTabMessage = FocusBusTabMessage();
const UINT g_splitFocusMessage = SplitFocusMessage();
// Posted by WM_CLOSE: the project's close, run once the close message is done.
const UINT g_closeProjectMessage = RegisterWindowMessageW(u"UWM_TRACKVIEW_CLOSEPROJECT-{6C1B2E0A-8F4D-4B7E-9A31-2D5C7E0F9B14}");
}  // namespace

// Entries are searched in order, then the base class's map. The embedded buttons send ordinary
// command ids, so 33486 here is the id of the kBusToggle button too. Some ranges cover a single
// id: a range handler is given the id, which OnClipsTool needs and a plain command handler
// wouldn't get.
BEGIN_MESSAGE_MAP(CTrackViewFrame, CChildFrame)
    ON_REGISTERED_MESSAGE(g_dockTabContextMessage, &CTrackViewFrame::OnDockTabContextMenu)
    ON_REGISTERED_MESSAGE(g_focusBusTabMessage, &CTrackViewFrame::OnFocusBusTab)
    ON_REGISTERED_MESSAGE(g_splitFocusMessage, &CTrackViewFrame::OnSplitFocus)
    ON_REGISTERED_MESSAGE(g_closeProjectMessage, &CTrackViewFrame::OnCloseProject)
    ON_COMMAND(kCmdShowLayers, &CTrackViewFrame::OnToggleLayers)
    ON_UPDATE_COMMAND_UI(kCmdShowLayers, &CTrackViewFrame::OnUpdateToggleLayers)
    ON_COMMAND(kCmdClipDisplayC, &CTrackViewFrame::OnToggleClipDisplayC)
    ON_UPDATE_COMMAND_UI(kCmdClipDisplayC, &CTrackViewFrame::OnUpdateClipDisplayC)
    ON_COMMAND(kCmdMidiLanes, &CTrackViewFrame::OnToggleMidiLanes)
    ON_UPDATE_COMMAND_UI(kCmdMidiLanes, &CTrackViewFrame::OnUpdateToggleMidiLanes)
    ON_COMMAND(kCmdSnapAgain, &CTrackViewFrame::OnSnapAgain)
    ON_COMMAND(kCmdPrevTrackTab, &CTrackViewFrame::OnPrevTrackTab)
    ON_COMMAND(kCmdNextTrackTab, &CTrackViewFrame::OnNextTrackTab)
    ON_COMMAND(kCmdPrevDockTab, &CTrackViewFrame::OnPrevDockTab)
    ON_COMMAND(kCmdNextDockTab, &CTrackViewFrame::OnNextDockTab)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdPrevDockTab, kCmdNextDockTab, &CTrackViewFrame::OnUpdateDockTabStep)
    ON_COMMAND(kCmdBusDataMaximise, &CTrackViewFrame::OnMaximiseBusData)
    ON_UPDATE_COMMAND_UI(kCmdBusDataMaximise, &CTrackViewFrame::OnUpdateMaximiseBusData)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_SETFOCUS()
    ON_COMMAND(33486, &CTrackViewFrame::OnToggleBusRow)
    ON_COMMAND(kCmdInsertTrackFolder, &CTrackViewFrame::OnInsertTrackFolder)
    ON_UPDATE_COMMAND_UI(kCmdInsertTrackFolder, &CTrackViewFrame::OnUpdateInsertTrackFolder)
    ON_COMMAND_RANGE(kFirstFolderChoice, kFirstFolderChoice + kFolderChoices - 1, &CTrackViewFrame::OnFolderChoice)
    ON_UPDATE_COMMAND_UI_RANGE(kFirstFolderChoice, kFirstFolderChoice + kFolderChoices - 1,
                               &CTrackViewFrame::OnUpdateFolderChoice)
    ON_COMMAND(kCmdTakeOutOfFolder, &CTrackViewFrame::OnTakeOutOfFolder)
    ON_UPDATE_COMMAND_UI(kCmdTakeOutOfFolder, &CTrackViewFrame::OnUpdateTakeOutOfFolder)
    ON_COMMAND(kCmdFolderProperties, &CTrackViewFrame::OnFolderProperties)
    ON_UPDATE_COMMAND_UI(kCmdFolderProperties, &CTrackViewFrame::OnUpdateFolderProperties)
    ON_COMMAND(CTrackViewFrame::kCmdUndoLayout, &CTrackViewFrame::OnUndoLayout)
    ON_COMMAND(CTrackViewFrame::kCmdRedoLayout, &CTrackViewFrame::OnRedoLayout)
    ON_UPDATE_COMMAND_UI(CTrackViewFrame::kCmdUndoLayout, &CTrackViewFrame::OnUpdateUndoLayout)
    ON_UPDATE_COMMAND_UI(CTrackViewFrame::kCmdRedoLayout, &CTrackViewFrame::OnUpdateRedoLayout)
    ON_COMMAND(CXTimeRulerView::kCmdZoomIn, &CTrackViewFrame::OnZoomTimeIn)
    ON_COMMAND(CXTimeRulerView::kCmdZoomOut, &CTrackViewFrame::OnZoomTimeOut)
    ON_UPDATE_COMMAND_UI_RANGE(32940, 32941, &CTrackViewFrame::OnUpdateZoomTime)
    ON_COMMAND(kCmdStripsTaller, &CTrackViewFrame::OnTrackStripsTaller)
    ON_COMMAND(kCmdStripsShorter, &CTrackViewFrame::OnTrackStripsShorter)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdStripsTaller, kCmdStripsShorter, &CTrackViewFrame::OnUpdateTrackStripsZoom)
    ON_COMMAND_RANGE(kCmdZoomBothIn, kCmdZoomBothOut, &CTrackViewFrame::OnZoomBoth)
    ON_CONTROL(CZoomFader::kChanged, CXTimeRulerView::kZoomFaderId, &CTrackViewFrame::OnTimeFaderChanged)
    ON_COMMAND_RANGE(CClipsView::kCmdSelectTool, CClipsView::kCmdScrubTool, &CTrackViewFrame::OnClipsTool)
    ON_UPDATE_COMMAND_UI_RANGE(CClipsView::kCmdSelectTool, CClipsView::kCmdScrubTool, &CTrackViewFrame::OnUpdateClipsTool)
    ON_COMMAND_RANGE(CClipsView::kCmdZoomTool, CClipsView::kCmdZoomTool, &CTrackViewFrame::OnClipsTool)
    ON_UPDATE_COMMAND_UI_RANGE(CClipsView::kCmdZoomTool, CClipsView::kCmdZoomTool, &CTrackViewFrame::OnUpdateClipsTool)
    ON_COMMAND_RANGE(CClipsView::kCmdMuteTool, CClipsView::kCmdMuteTool, &CTrackViewFrame::OnClipsTool)
    ON_COMMAND(kCmdEnvelopeSelect, &CTrackViewFrame::OnEnvelopeSelect)
    ON_COMMAND(kCmdEnvelopeDraw, &CTrackViewFrame::OnEnvelopeDraw)
    ON_COMMAND_RANGE(kCmdFirstDrawShape, kCmdLastDrawShape, &CTrackViewFrame::OnEnvelopeDrawShape)
    ON_UPDATE_COMMAND_UI(kCmdEnvelopeSelect, &CTrackViewFrame::OnUpdateEnvelopeTool)
    ON_UPDATE_COMMAND_UI(kCmdEnvelopeDraw, &CTrackViewFrame::OnUpdateEnvelopeTool)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdFirstDrawShape, kCmdLastDrawShape, &CTrackViewFrame::OnUpdateEnvelopeTool)
    ON_COMMAND(kCmdShowNavigator, &CTrackViewFrame::OnToggleNavigator)
    ON_COMMAND(33863, &CTrackViewFrame::OnToggleInspector)
    ON_UPDATE_COMMAND_UI(33863, &CTrackViewFrame::OnUpdateInspector)
    ON_COMMAND(33866, &CTrackViewFrame::OnShowInspector)
    ON_UPDATE_COMMAND_UI(33866, &CTrackViewFrame::OnUpdateShowInspector)
    ON_COMMAND(kCmdShowVideo, &CTrackViewFrame::OnToggleVideoRow)
    ON_COMMAND(kCmdAutoCrossfade, &CTrackViewFrame::OnToggleAutoCrossfade)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdShowNavigator, kCmdShowNavigator, &CTrackViewFrame::OnUpdateWindowSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdShowVideo, kCmdShowVideo, &CTrackViewFrame::OnUpdateWindowSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdAutoCrossfade, kCmdAutoCrossfade, &CTrackViewFrame::OnUpdateWindowSwitch)
    ON_COMMAND(kCmdSnap, &CTrackViewFrame::OnToggleSnap)
    ON_UPDATE_COMMAND_UI(kCmdSnap, &CTrackViewFrame::OnUpdateSnap)
    ON_COMMAND(kCmdSnapSettings, &CTrackViewFrame::OnSnapSettings)
    ON_UPDATE_COMMAND_UI(kCmdSnapSettings, &CTrackViewFrame::OnUpdateSnapSettings)
    ON_UPDATE_COMMAND_UI_RANGE(CClipsView::kCmdMuteTool, CClipsView::kCmdMuteTool, &CTrackViewFrame::OnUpdateClipsTool)
    ON_COMMAND(CClipsView::kCmdTrackViewOptions, &CTrackViewFrame::OnTrackViewOptions)
    ON_UPDATE_COMMAND_UI(CClipsView::kCmdTrackViewOptions, &CTrackViewFrame::OnUpdateTrackViewOptions)
    ON_COMMAND_RANGE(CClipsView::kCmdVolumeEnvelope, CClipsView::kCmdPanEnvelope, &CTrackViewFrame::OnClipsEnvelopeCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CClipsView::kCmdVolumeEnvelope, CClipsView::kCmdPanEnvelope,
                               &CTrackViewFrame::OnUpdateTrackViewOptions)
    // The zoom faders, the bus row's buttons and the fits (TrackViewZoom.cpp).
    ON_CONTROL(CZoomFader::kSteppedLeft, kTimeFader, &CTrackViewFrame::OnTimeFaderStart)
    ON_CONTROL(CZoomFader::kEndEdit, kTimeFader, &CTrackViewFrame::OnTimeFaderEnd)
    ON_CONTROL(CZoomFader::kCancelled, kTimeFader, &CTrackViewFrame::OnFaderCancelled)
    ON_CONTROL(CZoomFader::kSteppedLeft, kTrackFader, &CTrackViewFrame::OnTrackFaderStart)
    ON_CONTROL(CZoomFader::kChanged, kTrackFader, &CTrackViewFrame::OnTrackFaderChanged)
    ON_CONTROL(CZoomFader::kEndEdit, kTrackFader, &CTrackViewFrame::OnStripFaderEnd)
    ON_CONTROL(CZoomFader::kCancelled, kTrackFader, &CTrackViewFrame::OnFaderCancelled)
    ON_CONTROL(CZoomFader::kSteppedLeft, kBusFader, &CTrackViewFrame::OnBusFaderStart)
    ON_CONTROL(CZoomFader::kChanged, kBusFader, &CTrackViewFrame::OnBusFaderChanged)
    ON_CONTROL(CZoomFader::kEndEdit, kBusFader, &CTrackViewFrame::OnStripFaderEnd)
    ON_CONTROL(CZoomFader::kCancelled, kBusFader, &CTrackViewFrame::OnFaderCancelled)
    ON_COMMAND(kCmdBusStripsTaller, &CTrackViewFrame::OnBusStripsTaller)
    ON_COMMAND(kCmdBusStripsShorter, &CTrackViewFrame::OnBusStripsShorter)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdBusStripsTaller, kCmdBusStripsShorter, &CTrackViewFrame::OnUpdateBusStripsZoom)
    ON_COMMAND(kCmdFitStrips, &CTrackViewFrame::OnFitStrips)
    ON_UPDATE_COMMAND_UI(kCmdFitStrips, &CTrackViewFrame::OnUpdateFitStrips)
    ON_COMMAND(kCmdFitProject, &CTrackViewFrame::OnFitProject)
    ON_UPDATE_COMMAND_UI(kCmdFitProject, &CTrackViewFrame::OnUpdateFitProject)
    // Pane focus and strip visibility (TrackViewFrameCommands.cpp).
    ON_COMMAND(kCmdActivateTracks, &CTrackViewFrame::OnActivateTrackPane)
    ON_COMMAND(kCmdActivateBuses, &CTrackViewFrame::OnActivateBusPane)
    ON_UPDATE_COMMAND_UI(kCmdToggleBusRow, &CTrackViewFrame::OnUpdateToggleBusRow)
    ON_COMMAND(kCmdShowOnlySelected, &CTrackViewFrame::OnShowOnlySelectedTracks)
    ON_UPDATE_COMMAND_UI(kCmdShowOnlySelected, &CTrackViewFrame::OnUpdateShowOnlySelectedTracks)
    ON_COMMAND(kCmdShowAndZoomToSelection, &CTrackViewFrame::OnShowAndZoomToSelection)
    ON_UPDATE_COMMAND_UI(kCmdShowAndZoomToSelection, &CTrackViewFrame::OnUpdateShowOnlySelectedTracks)
    ON_COMMAND(kCmdShowTracksDialog, &CTrackViewFrame::OnShowTracksDialog)
    ON_COMMAND(kCmdShowAllStrips, &CTrackViewFrame::OnShowAllStrips)
    ON_UPDATE_COMMAND_UI(kCmdShowAllStrips, &CTrackViewFrame::OnUpdateShowAllStrips)
    ON_COMMAND(kCmdClearKeptHeights, &CTrackViewFrame::OnClearKeptHeights)
    ON_COMMAND(kCmdCreateVolumeEnvelopes, &CTrackViewFrame::OnCreateVolumeEnvelopes)
    ON_COMMAND(kCmdCreatePanEnvelopes, &CTrackViewFrame::OnCreatePanEnvelopes)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdCreateVolumeEnvelopes, kCmdCreatePanEnvelopes,
                               &CTrackViewFrame::OnUpdateCreateLevelEnvelopes)
END_MESSAGE_MAP()

CTrackViewFrame::CTrackViewFrame()
    : CChildFrame(FALSE, FALSE),
      CAppView(33428),
      m_wndOuterSplitter(StripScreenColor(kPaneColour)),
      m_wndSplitter(this, this, ProgramScreenColors()) {
    // The object is both the frame and the application view, so it is its own host. The state
    // manager is made here because OnCreateClient uses it at once. Where the registry has no
    // value, both click options and the track separators start on and the vertical rules start
    // off; the names must match those the setters below write.
    SetHostFrame(this);
    m_stateManager = std::make_unique<CTVStateManager>(this);
    CAppRegKey key(u"Track View", FALSE);
    m_bSetNowOnLeftClick = key.ReadDWord(u"SetNowOnLeftClick", 1) ? TRUE : FALSE;
    m_bSetNowOnRightClick = key.ReadDWord(u"SetNowOnRightClick", 1) ? TRUE : FALSE;
    m_bVerticalRules = key.ReadDWord(u"VerticalRules", 0) ? TRUE : FALSE;
    m_bTrackSeparators = key.ReadDWord(u"TrackSeparators", 1) ? TRUE : FALSE;
    // Until the user first shows it, the inspector stays hidden.
    m_bShowInspector = key.ReadDWord(u"TrackViewInspector", 0) ? TRUE : FALSE;
}

CTrackViewFrame::~CTrackViewFrame() = default;

CBaseAppViewFactory* CTrackViewFrame::GetFactory() { return &TrackViewFactory(); }

// The document is kept in the state manager, not in the frame. Null before OnCreateClient has set
// it, or when it is another kind of document.
CFenwirthDoc* CTrackViewFrame::GetProjectDocument() const {
    return dynamic_cast<CFenwirthDoc*>(m_stateManager ? m_stateManager->GetDocument() : nullptr);
}

// The pane getters share this pattern: the splitter must have a window before GetPane may be
// asked, and the cast gives null if the cell holds another class. Callers must allow for null
// during creation and destruction.
CTrackView* CTrackViewFrame::GetTrackView() const {
    return dynamic_cast<CTrackView*>(m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowTracks, 0) : nullptr);
}

CMainsView* CTrackViewFrame::GetBusView() const {
    return dynamic_cast<CMainsView*>(m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowBuses, 0) : nullptr);
}

CMainsDataView* CTrackViewFrame::GetMainsDataView() const {
    return dynamic_cast<CMainsDataView*>(m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowBuses, 1) : nullptr);
}

// Returned as a plain window, because many callers only invalidate it or send it a message. Those
// that need clip functions cast it themselves.
CWnd* CTrackViewFrame::GetClipsView() const {
    return m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowTracks, 1) : nullptr;
}

CTrackPropsHeaderView* CTrackViewFrame::GetHeaderBar() const {
    return dynamic_cast<CTrackPropsHeaderView*>(m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowHeader, 0) : nullptr);
}

void CTrackViewFrame::RefreshHeaderBar() {
    if (CTrackPropsHeaderView* header = GetHeaderBar()) header->RefreshButtons();
}

// A hidden row index of 0 or more means the navigator is hidden now, so the comparison is already
// the state to switch to.
void CTrackViewFrame::OnToggleNavigator() {
    ShowNavigator(m_wndOuterSplitter.GetHiddenRow() >= 0);
    RefreshHeaderBar();
}

void CTrackViewFrame::OnToggleVideoRow() {
    ShowVideoRow(!m_bVideoRowShown, FALSE);
    RefreshHeaderBar();
}

void CTrackViewFrame::OnToggleAutoCrossfade() {
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetAutoCrossfade(!app->Options().autoCrossfade);
    RefreshHeaderBar();
}

// Shared by three commands, all enabled regardless; only the crossfade switch gets a check mark
// here.
void CTrackViewFrame::OnUpdateWindowSwitch(CCmdUI* ui) {
    ui->Enable(TRUE);
    if (ui->m_nID == kCmdAutoCrossfade) {
        CFenwirthApp* app = GetFenwirthApp();
        ui->SetCheck(app && app->Options().autoCrossfade ? 1 : 0);
    }
}

void CTrackViewFrame::OnUpdateSnap(CCmdUI* ui) {
    ui->Enable(GetClipsView() != nullptr);
    ui->SetCheck(IsSnapOn() ? 1 : 0);
}

// The held record decides, not the grid in the ruler, so the answer is right even before the clips
// pane exists.
BOOL CTrackViewFrame::IsSnapOn() { return HeldStateRecord().snapOn != 0 ? TRUE : FALSE; }

void CTrackViewFrame::OnUpdateSnapSettings(CCmdUI* ui) { ui->Enable(GetClipsView() != nullptr); }

// The dialog works on the ruler's live grid, and an accepted result is then copied into the
// record. ApplySnapRecord goes the other way, so without this copy the next toggle would put the
// old settings back. Cancelling leaves the record untouched.
void CTrackViewFrame::OnSnapSettings() {
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    if (!clips) return;
    CSnapGrid& grid = clips->GetRuler().GetSnapGrid();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!RunSnapSettings(&grid, doc ? doc->GetSeq() : nullptr)) return;
    // The settings go with the window's saved record.
    TrackViewStateRecord& held = HeldStateRecord();
    held.snapGrid = grid.GetSnapStep();
    held.snapMode = grid.GetSnapMode();
    held.snapInterval = grid.GetAbsoluteStep();
    held.snapOn = grid.IsSnapEnabled() ? 1 : 0;
    RefreshHeaderBar();
}

// Flips the switch in the record and pushes the record to the grid; changing only the grid would
// be lost at the next push.
void CTrackViewFrame::OnToggleSnap() {
    TrackViewStateRecord& held = HeldStateRecord();
    held.snapOn = held.snapOn != 0 ? 0 : 1;
    ApplySnapRecord();
    RefreshHeaderBar();
}

// Copies step, switch, mode and interval from the record into the ruler's grid. Without a clips
// pane it does nothing; OnCreateClient calls it again once the panes exist.
void CTrackViewFrame::ApplySnapRecord() {
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    if (!clips) return;
    const TrackViewStateRecord& held = HeldStateRecord();
    CSnapGrid& grid = clips->GetRuler().GetSnapGrid();
    grid.SetSnapStep(held.snapGrid);
    grid.EnableSnap(held.snapOn != 0);
    grid.SetSnapMode(held.snapMode);
    grid.SetAbsoluteStep(held.snapInterval);
}

CXTimeRulerView* CTrackViewFrame::GetTimeRulerView() const {
    return dynamic_cast<CXTimeRulerView*>(m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(kRowHeader, 1) : nullptr);
}

CMiniClipsView* CTrackViewFrame::GetNavigatorView() const {
    return dynamic_cast<CMiniClipsView*>(m_wndOuterSplitter.GetSafeHwnd() ? m_wndOuterSplitter.GetPane(0, 0) : nullptr);
}

// Replaces whatever title held. For a document titled Song, with the fallback suffix, the result
// is "Song - Track".
void CTrackViewFrame::GetViewTitle(CString& title) {
    CFenwirthDoc* doc = GetProjectDocument();
    CString suffix;
    suffix.LoadString(kTitleSuffix);
    if (suffix.IsEmpty()) suffix = u"Track";
    title = DocumentFrameTitle(doc);
    title += u" - ";
    title += suffix;
}

// The base class fills in the structure first, so the changes below aren't overwritten. The window
// starts hidden, and WS_CLIPCHILDREN keeps the frame from painting over its panes.
BOOL CTrackViewFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
    // Windows accepts a system colour index plus one in place of a brush handle.
    cs.lpszClass = RegisterWindowClass(u"CTrackViewFrame", 0, LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1)), nullptr);
    cs.style &= ~WS_VISIBLE;
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

BOOL CTrackViewFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    // Set before any pane is created, because GetProjectDocument answers from the state manager
    // and InitScales below needs the document.
    m_stateManager->SetDocument(dynamic_cast<CBaseDocument*>(context ? context->m_pCurrentDoc : nullptr));
    if (!m_wndOuterSplitter.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE, 0xE900)) return FALSE;
    if (!m_wndOuterSplitter.CreateView(0, 0, RUNTIME_CLASS(CMiniClipsView), SIZE{200, kNavigatorHeight}, context))
        return FALSE;
    if (CWnd* navigator = m_wndOuterSplitter.GetPane(0, 0)) navigator->SetWindowText(u"Navigator");
    m_wndOuterSplitter.SetRowInfo(0, kNavigatorHeight, 0);
    // A nested splitter must carry the control id of the cell it fills, which is how the outer
    // splitter finds its lower pane.
    if (!m_wndSplitter.CreateStatic(&m_wndOuterSplitter, 4, 2,
                                    WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL,
                                    UINT(m_wndOuterSplitter.IdFromRowCol(1, 0))))
        return FALSE;
    // Buttons, faders and tabs are children of the pane splitter and start with empty rectangles.
    // Their real places come from OnRecalcLayout, since they depend on where the scroll bars end
    // up.
    for (int i = 0; i < 8; ++i) {
        m_buttons[i] = std::make_unique<CChkBit>(CChkBit::kBitmapMode);
        if (!m_buttons[i]->Create(u"", WS_CHILD | WS_VISIBLE | (i >= kBusToggle ? 3 : 0), RECT{0, 0, 0, 0}, &m_wndSplitter,
                                  kButtons[i].id, kButtons[i].bitmap))
            return FALSE;
    }
    // Both strip faders run from 3 to 96 and start at 17; the time fader runs from 0.25 to 3200000
    // and starts at 10.
    m_zoomTrackVert = MakeFader(3.0f, 96.0f, 17.0f, 1);
    m_zoomBusVert = MakeFader(3.0f, 96.0f, 17.0f, 1);
    m_zoomHorz = MakeFader(0.25f, 3200000.0f, 10.0f, 0);
    const DWORD faderStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    if (!m_zoomTrackVert->Create(faderStyle, RECT{0, 0, 0, 0}, &m_wndSplitter, 33124) ||
        !m_zoomBusVert->Create(faderStyle, RECT{0, 0, 0, 0}, &m_wndSplitter, 33553) ||
        !m_zoomHorz->Create(faderStyle, RECT{0, 0, 0, 0}, &m_wndSplitter, 33125))
        return FALSE;
    // The docked views' tabs, under the bus data pane; tab 0 is that pane.
    m_tabDocked = std::make_unique<CDockTabStrip>(this);
    if (!m_tabDocked->Create(WS_CHILD | TCS_BUTTONS | TCS_FOCUSNEVER, RECT{0, 0, 0, 0}, &m_wndSplitter, kDockTabsId))
        return FALSE;
    // With docking on, the bus tab is put in now so that the stored selection has something to
    // rest on; docked views join it at the next rebuild.
    if (m_bDockingActive) {
        CString busTab;
        if (!busTab.LoadString(27736)) busTab = u"Buses";
        m_tabDocked->InsertItem(0, busTab);
        m_tabDocked->SetCurSel(m_nDockTab);
    }
    m_tabDocked->PublishTabs();
    // The track tabs, in the strip column's scroll-bar space.
    m_tabTracks = std::make_unique<CDockTabStrip>(this, u"Track Tabs:", &CTrackViewFrame::OnTrackTabSelChange, FALSE);
    if (!m_tabTracks->Create(WS_CHILD | WS_VISIBLE | TCS_BUTTONS | TCS_FOCUSNEVER, RECT{0, 0, 0, 0}, &m_wndSplitter,
                             kTrackTabsId))
        return FALSE;
    // Each label comes from the resources, with its English text for when that fails. The order
    // here is the tab number that m_nTrackTab and m_nTrackTabKinds are indexed by.
    static const struct {
        UINT id;
        const char16_t* text;
    } kTrackTabTexts[kTrackTabCount] = {{17099, u"All"}, {17090, u"Mix"}, {17091, u"FX"}, {17092, u"I/O"}};
    for (int i = 0; i < kTrackTabCount; ++i) {
        CString text;
        if (!text.LoadString(kTrackTabTexts[i].id)) text = kTrackTabTexts[i].text;
        m_tabTracks->InsertItem(i, text);
    }
    m_tabTracks->SetCurSel(m_nTrackTab);
    m_tabTracks->PublishTabs();

    const int line = std::max(1, CNWControl::NormalFont() ? 16 : 16);
    // What is left for tracks and buses together once the navigator, a horizontal scroll bar and
    // the header row are taken off. The floor of 0 covers a window created too small for them.
    const int h = std::max(0, lpcs->cy - kNavigatorHeight - GetSystemMetrics(SM_CYHSCROLL) - 2 * line);
    const int minStrip = CTVStateManager::GetMinStripHeight() > 0 ? CTVStateManager::GetMinStripHeight() : kMinStripRow;
    struct PaneSpec {
        int row, col;
        CRuntimeClass* cls;
        int height;
    };
    const PaneSpec panes[] = {
        {0, 0, RUNTIME_CLASS(CTrackPropsHeaderView), 2 * line}, {0, 1, RUNTIME_CLASS(CXTimeRulerView), 2 * line},
        {1, 0, RUNTIME_CLASS(CTrackFrameEmptyPane), 2 * minStrip}, {1, 1, RUNTIME_CLASS(CTrackFrameEmptyPane), 2 * minStrip},
        {2, 0, RUNTIME_CLASS(CTrackView), minStrip},         {2, 1, RUNTIME_CLASS(CClipsView), minStrip},
        {3, 0, RUNTIME_CLASS(CMainsView), minStrip}, {3, 1, RUNTIME_CLASS(CMainsDataView), minStrip},
    };
    // All eight cells need a view before the splitter may be laid out, so creation goes first and
    // the row heights follow.
    for (const PaneSpec& p : panes)
        if (!m_wndSplitter.CreateView(p.row, p.col, p.cls, SIZE{1, p.height}, context)) return FALSE;
    m_wndSplitter.SetRowInfo(kRowHeader, 2 * line, 2 * line);
    // A current height of 0 hides the video row; its minimum is kept for when it is shown.
    m_wndSplitter.SetRowInfo(kRowVideo, 0, minStrip);
    // The buses get 45 percent and the tracks the exact remainder, so rounding loses no pixel: 401
    // gives 180 and 221.
    const int bus = MulDiv(h, 45, 100);
    m_wndSplitter.SetRowInfo(kRowBuses, bus, minStrip);
    m_wndSplitter.SetRowInfo(kRowTracks, h - bus, minStrip);

    CTrackView* tracks = GetTrackView();
    if (!tracks) return FALSE;
    // Window texts a user does not see, but tools looking for the panes do.
    tracks->SetWindowText(u"Tracks");
    if (CWnd* clips = GetClipsView()) clips->SetWindowText(u"Clips");
    if (CWnd* ruler = GetTimeRulerView()) ruler->SetWindowText(u"Time Ruler");
    // The header needs the tracks and clips panes, so it is wired only after the loop has created
    // every pane.
    if (CTrackPropsHeaderView* header = GetHeaderBar()) {
        header->SetWindowText(u"Track Header");
        header->SetPanes(tracks, nullptr, GetClipsView());
    }
    tracks->SetClipsView(GetClipsView());
    tracks->SetStateManager(m_stateManager.get());
    if (CMainsView* buses = GetBusView()) {
        buses->SetWindowText(u"Buses");
        if (CWnd* data = m_wndSplitter.GetPane(kRowBuses, 1)) data->SetWindowText(u"Bus Data");
        buses->SetStateManager(m_stateManager.get());
    }
    m_wndSplitter.InitScales(GetProjectDocument(), m_stateManager.get());

    // The floor of 1 keeps the column from collapsing if no character width can be measured.
    const int ave = std::max(1, CNWControl::CharsToPixels(1));
    // Wide enough that a strip shows a name of 12 characters whole.
    m_cxStripColumnSaved = std::max(40 * ave, CTVTrackStrip::WidthShowingName(12));
    // Remembers how much wider than 40 characters the column became. With a character width of 7
    // and a name needing 310 pixels, the column is 310 instead of 280 and the extra is 30;
    // OnCreate widens the window by that, so the clips column doesn't pay for it.
    m_stripColumnExtra = m_cxStripColumnSaved - 40 * ave;
    m_wndSplitter.SetColumnInfo(0, m_cxStripColumnSaved, 2 * ave);
    // Takes away the bars of the two upper rows and of the strip column. LayoutStripColumnBar uses
    // the strip column's freed space for the track tabs and the bus button.
    m_wndSplitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_wndSplitter.GetDlgItem(0xEA10)), 0, 1);
    m_wndSplitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_wndSplitter.GetDlgItem(0xEA11)), 1, 1);
    m_wndSplitter.HideScrollBar(dynamic_cast<CScrollBar*>(m_wndSplitter.GetDlgItem(0xEA00)), 0, 0);
    m_wndSplitter.SetRowOrder({0, 1, 2, 3});
    m_wndSplitter.RecalcLayout();
    // The outer splitter laid itself out before the pane splitter existed: the navigator row
    // would otherwise lie over the ruler's row.
    m_wndOuterSplitter.RecalcLayout();
    // Makes the track pane the active view without notifying it, as the window is still being
    // built.
    SetActiveView(tracks, FALSE);
    m_hAccel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(196));
    // Near the end, because it needs the clips pane and its ruler; only the inspector is still to
    // come, and its result decides whether creation succeeds.
    ApplySnapRecord();
    return CreateInspector(context);
}

// The window's own accelerators are tried before the base class's, so they win for a key both
// define. Only keyboard messages are offered to the table.
BOOL CTrackViewFrame::PreTranslateMessage(MSG* msg) {
    if (m_hAccel && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
        TranslateAcceleratorW(m_hWnd, m_hAccel, msg))
        return TRUE;
    return CChildFrame::PreTranslateMessage(msg);
}

void CTrackViewFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
    // The main frame's title follows the active project.
    CMDIChildWnd::OnUpdateFrameTitle(bAddToTitle);
    // Leaves the frame's own caption alone unless the style asks for a document title and the
    // caller wants it added.
    if (!(GetStyle() & FWS_ADDTOTITLE) || !bAddToTitle) return;
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

// The base call creates the panes through OnCreateClient, so m_stripColumnExtra is known only
// after it. A maximised window keeps its size.
int CTrackViewFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CChildFrame::OnCreate(lpcs) == -1) return -1;
    if (m_stripColumnExtra > 0 && !IsZoomed()) {
        RECT frame{};
        GetWindowRect(&frame);
        SetWindowPos(nullptr, 0, 0, int(frame.right - frame.left) + m_stripColumnExtra, int(frame.bottom - frame.top),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Done last, so a window whose creation failed is not registered.
    RegisterViewInstance(this, m_stateManager->GetDocument());
    return 0;
}

void CTrackViewFrame::OnDestroy() {
    // The drum map manager edits a project's maps: it goes before the project can.
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(CMainFrame::kDrumMapManagerMessage, 0, -1);
    UnregisterViewInstance(this, m_stateManager->GetDocument(), AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    // The strips go before the manager and the document they read.
    if (CTrackView* tracks = GetTrackView()) tracks->DestroyStrips();
    CChildFrame::OnDestroy();
}

void CTrackViewFrame::OnProjectReset() {
    // A run that converts or pictures a file on its own works on the file as it is, whatever the
    // user's windows looked like: two such runs save the same bytes.
    CFenwirthApp* app = GetFenwirthApp();
    if (!m_bLoadingState && !(app && app->RunsAlone())) LoadDefaultState(this, app ? app->GetAppRegistryKey() : nullptr);
    CFenwirthDoc* doc = GetProjectDocument();
    // With no tracks there is nothing to make current, so the stored current track is left as it
    // is.
    if (!doc || doc->GetTrackCount(FALSE) <= 0) return;
    // A current track that still exists is kept. The system track, or an id the new project
    // doesn't have, is replaced by the first track.
    const LONG current = doc->GetCurrentTrack();
    if (current != CTrack::kSystemTrackId && doc->GetTrack(current)) return;
    if (CTrack* first = doc->GetTrackAt(0)) doc->SetCurrentTrack(first->GetId(), FALSE);
}

// Closing the track window closes the project (which asks to save its changes).
void CTrackViewFrame::OnClose() {
    // The layout is stored while the panes still exist. Posting rather than sending lets WM_CLOSE
    // finish before the project's close, which may destroy this window, begins.
    SaveDefaultState(this, AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    m_bClosing = TRUE;
    PostMessage(g_closeProjectMessage);
}

LRESULT CTrackViewFrame::OnCloseProject(WPARAM, LPARAM) {
    // Closing the project can delete this object, so the handle is copied first and no member is
    // touched until both tests pass. IsWindow alone isn't enough: a destroyed window's handle can
    // be reused, hence the check that it still belongs to this object.
    const HWND self = GetSafeHwnd();
    SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // The save question cancelled the close: the window stays and keeps its layout again.
    if (::IsWindow(self) && CWnd::FromHandlePermanent(self) == this) m_bClosing = FALSE;
    return 0;
}

void CTrackViewFrame::OnSetFocus(CWnd* old) {
    // The frame passes the focus on to the pane the user last worked in, as kept by
    // RememberFocusPane; without this the keyboard would stay with the frame itself.
    CChildFrame::OnSetFocus(old);
    if (CWnd* pane = m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(m_nFocusRow, m_nFocusCol) : nullptr)
        m_wndSplitter.SetActivePane(m_nFocusRow, m_nFocusCol, pane);
}

// ---- Rows ----

BOOL CTrackViewFrame::IsBusRowVisible() {
    // The height is the only record of visibility. Dragging the row to 0 and ToggleBusRow
    // therefore have the same effect on everything that asks here.
    int cur = 0, min = 0;
    m_wndSplitter.GetRowInfo(kRowBuses, cur, min);
    return cur > 0;
}

// Reads both strip rows through locals, so a caller may pass null for any value it doesn't need.
void CTrackViewFrame::GetStripRowsInfo(int* cyTrack, int* cyTrackMin, int* cyBus, int* cyBusMin) {
    int a = 0, b = 0, c = 0, d = 0;
    m_wndSplitter.GetRowInfo(kRowTracks, a, b);
    m_wndSplitter.GetRowInfo(kRowBuses, c, d);
    if (cyTrack) *cyTrack = a;
    if (cyTrackMin) *cyTrackMin = b;
    if (cyBus) *cyBus = c;
    if (cyBusMin) *cyBusMin = d;
}

// Sets both rows before the one recalculation. Doing them separately would lay out a state in
// which the two heights don't add up.
void CTrackViewFrame::SetStripRowsInfo(int cyTrack, int cyTrackMin, int cyBus, int cyBusMin) {
    m_wndSplitter.SetRowInfo(kRowTracks, cyTrack, cyTrackMin);
    m_wndSplitter.SetRowInfo(kRowBuses, cyBus, cyBusMin);
    m_wndSplitter.RecalcLayout();
}

// Only kind 0, the track strips, is acted on; a call for another kind is ignored.
void CTrackViewFrame::ScrollStripPane(int top, int kind) {
    if (kind == 0)
        if (CTrackView* tracks = GetTrackView()) tracks->SetTopStrip(top);
}

// Takes the scroll positions from the state manager, index 0 for tracks and 1 for buses, and
// rebuilds the strips around them. The top strip is set before the scroll bar is updated, so the
// bar shows the new position.
void CTrackViewFrame::RefreshAllPanes() {
    if (CTrackView* tracks = GetTrackView()) {
        tracks->SetTopStrip(m_stateManager->GetTopIndex(0));
        tracks->UpdateScrollBar();
        tracks->RecalcLayout(FALSE, 0, FALSE, FALSE);
        tracks->Invalidate();
    }
    if (CWnd* clips = GetClipsView()) clips->Invalidate();
    if (CMainsView* buses = GetBusView()) {
        buses->SetTopStripIndex(m_stateManager->GetTopIndex(1));
        buses->UpdateScrollBar();
        buses->RecalcLayout(FALSE, FALSE);
        buses->Invalidate();
    }
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->Invalidate();
    m_wndSplitter.ScaleForTrack(-1);
}

// ---- Options ----

namespace {
// Each option is written as soon as it changes.
void StoreOption(BOOL& member, const WCHAR* name, BOOL on) {
    // The member changes first, so the window follows even if the registry can't be written. The
    // key is opened for writing here and for reading only in the constructor.
    member = on;
    CAppRegKey key(u"Track View", TRUE);
    key.WriteDWord(name, on ? 1 : 0);
}
}  // namespace

// Each setter's name string must be the one the constructor reads, or the option would fall back
// to its default the next time a window opens.
void CTrackViewFrame::SetSetNowOnLeftClick(BOOL on) { StoreOption(m_bSetNowOnLeftClick, u"SetNowOnLeftClick", on); }
void CTrackViewFrame::SetSetNowOnRightClick(BOOL on) { StoreOption(m_bSetNowOnRightClick, u"SetNowOnRightClick", on); }
void CTrackViewFrame::SetVerticalRules(BOOL on) { StoreOption(m_bVerticalRules, u"VerticalRules", on); }
void CTrackViewFrame::SetTrackSeparators(BOOL on) { StoreOption(m_bTrackSeparators, u"TrackSeparators", on); }
void CTrackViewFrame::SetShowInspector(BOOL on) { StoreOption(m_bShowInspector, u"TrackViewInspector", on); }

// ---- Embedded controls ----

void CTrackViewFrame::OnRecalcLayout(CSplitterWndEx* splitter) {
    // Runs after the pane splitter has placed its bars. Each step cuts room for its controls out
    // of a bar, so all have to run on each recalculation: the splitter's own layout gives the bars
    // their full length again. The time bar comes last because its step also shows the maximise
    // button that LayoutStripColumnBar moves out of sight.
    if (!splitter) return;
    LayoutTrackZoomControls(splitter);
    LayoutBusZoomControls(splitter);
    LayoutStripColumnBar(splitter);
    LayoutTimeZoomControls(splitter);
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(dynamic_cast<CView*>(GetClipsView()), 37, -1);
}

void CTrackViewFrame::ShareBarWithControls(CWnd* splitter, UINT barId, BOOL vertical, CChkBit* nearBar,
                                           CZoomFader* fader, CChkBit* farEnd) {
    // Shortens a scroll bar and puts a button, an 8 pixel fader and a second button in the freed
    // end. For a vertical bar 17 wide and 200 high, the three need 2 * 17 + 8 = 42, so the bar
    // ends at 158, the first button runs to 175, the fader to 183 and the second button to 200.
    CWnd* bar = splitter->GetDlgItem(int(barId));
    if (!bar) return;
    CRect r = BarRect(splitter, barId);
    const int w = vertical ? r.Width() : r.Height();
    const int along = vertical ? r.Height() : r.Width();
    // Too short a bar keeps its whole length, and the controls go to an empty rectangle outside
    // the window instead of being hidden, so the next layout with enough room just places them
    // again.
    if (along < 2 * w + 8) {
        const CRect out(-1, -1, -1, -1);
        Place(nearBar, out);
        Place(fader, out);
        Place(farEnd, out);
        return;
    }
    if (vertical) {
        r.left += 1;
        // The old end is kept, since the bar's own edge is moved before the far button is placed
        // against it.
        const int bottom = r.bottom;
        r.bottom -= 8 + 2 * w;
        Place(bar, r);
        Place(nearBar, CRect(r.left, r.bottom, r.right, r.bottom + w));
        Place(fader, CRect(r.left, r.bottom + w, r.right, r.bottom + w + 8));
        Place(farEnd, CRect(r.left, bottom - w, r.right, bottom));
    } else {
        const int right = r.right;
        r.right -= 8 + 2 * w;
        Place(bar, r);
        Place(nearBar, CRect(r.right, r.top, r.right + w, r.bottom));
        Place(fader, CRect(r.right + w, r.top, r.right + w + 8, r.bottom));
        Place(farEnd, CRect(right - w, r.top, right, r.bottom));
    }
    // Moved controls are repainted as a whole, or traces of their former places could remain. A
    // null or uncreated one is skipped.
    for (CWnd* c : {static_cast<CWnd*>(nearBar), static_cast<CWnd*>(fader), static_cast<CWnd*>(farEnd)})
        if (c && c->GetSafeHwnd()) c->Invalidate();
}

void CTrackViewFrame::LayoutTrackZoomControls(CWnd* splitter) {
    ShareBarWithControls(splitter, 0xEA12, TRUE, m_buttons[kTrackB].get(), m_zoomTrackVert.get(), m_buttons[kTrackA].get());
}

void CTrackViewFrame::LayoutBusZoomControls(CWnd* splitter) {
    ShareBarWithControls(splitter, 0xEA13, TRUE, m_buttons[kBusB].get(), m_zoomBusVert.get(), m_buttons[kBusA].get());
}

void CTrackViewFrame::LayoutTimeZoomControls(CWnd* splitter) {
    ShareBarWithControls(splitter, 0xEA01, FALSE, m_buttons[kHorzB].get(), m_zoomHorz.get(), m_buttons[kHorzA].get());
    // The bar's rectangle is read again here, so the docked tabs share only what the zoom controls
    // left over.
    if (splitter->GetDlgItem(0xEA01)) LayoutDockTabBar(splitter, BarRect(splitter, 0xEA01));
}

// The column-0 bar is hidden for good; the bus pane toggle takes its right end.
void CTrackViewFrame::LayoutStripColumnBar(CWnd* splitter) {
    // A hidden bar may have no height. Its place is then worked out from the area inside the
    // splitter, the column width and the usual bar height, so the tabs and the button still get
    // their row.
    CRect r = BarRect(splitter, 0xEA00);
    if (r.Height() <= 0) {
        CRect inside;
        m_wndSplitter.GetInsideRect(inside);
        int cur = 0, min = 0;
        m_wndSplitter.GetColumnInfo(0, cur, min);
        r = CRect(inside.left, inside.bottom, inside.left + cur, inside.bottom + m_wndSplitter.GetHScrollHeight());
    }
    const int w = r.Height();
    Place(m_buttons[kBusToggle].get(), CRect(r.right - w, r.top, r.right, r.bottom));
    // Moved out of sight by default. LayoutDockTabBar, which runs later in the same pass, brings
    // it back when there are docked tabs to show.
    Place(m_buttons[kBusMaximise].get(), CRect(-1, -1, -1, -1));
    if (m_buttons[kBusToggle] && m_buttons[kBusToggle]->GetSafeHwnd()) m_buttons[kBusToggle]->Invalidate();
    // The tabs from the bar's left edge to the button, as far as they reach.
    if (m_tabTracks && m_tabTracks->GetSafeHwnd()) {
        m_tabTracks->SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(0, std::max(1, w)));
        // The tabs stop short of the square button. For a row from 0 to 280 and 17 high, the limit
        // is 263; tabs 150 wide end at 151, and wider ones are cut off at 263.
        const int right = std::max(int(r.left), int(r.right) - w);
        Place(m_tabTracks.get(), CRect(r.left, r.top, std::min(right, int(r.left) + m_tabTracks->TabsWidth() + 1), r.bottom));
        m_tabTracks->Invalidate();
    }
}

// A tab number out of range gives kind 0 rather than reading past the array.
int CTrackViewFrame::GetTrackTabKind() const {
    return m_nTrackTab >= 0 && m_nTrackTab < kTrackTabCount ? m_nTrackTabKinds[m_nTrackTab] : 0;
}

// The one way to change the track tab, so member, saved record, tab strip and strips stay in step.
// The strip is touched only if it shows another tab; selecting from code sends no notification, so
// there is no way back into OnTrackTabSelChange. Both track and bus strips are refreshed with the
// same kind.
void CTrackViewFrame::SetTrackTab(int tab) {
    m_nTrackTab = tab;
    HeldStateRecord().trackTab = tab;
    if (m_tabTracks && m_tabTracks->GetSafeHwnd() && m_tabTracks->GetCurSel() != tab) {
        m_tabTracks->SetCurSel(tab);
        m_tabTracks->PublishTabs();
    }
    const int kind = GetTrackTabKind();
    if (CTrackView* tracks = GetTrackView()) tracks->RefreshStrips(kind);
    if (CMainsView* buses = GetBusView()) buses->RefreshStrips(kind);
}

void CTrackViewFrame::OnTrackTabSelChange() {
    if (!m_tabTracks) return;
    m_tabTracks->PublishTabs();
    SetTrackTab(m_tabTracks->GetCurSel());
}

// Goes round: before the first tab comes the last, and OnNextTrackTab continues with the first
// after the last.
void CTrackViewFrame::OnPrevTrackTab() { SetTrackTab(m_nTrackTab <= 0 ? kTrackTabCount - 1 : m_nTrackTab - 1); }

void CTrackViewFrame::OnNextTrackTab() { SetTrackTab(m_nTrackTab >= kTrackTabCount - 1 ? 0 : m_nTrackTab + 1); }

void CTrackViewFrame::OnSplitterDoubleClick(int hitCode) {
    // Code 201 switches the strip column between 500 pixels and the width it had: from 280 it goes
    // to 500 with 280 saved, and the next double click returns to 280. The width 500 is itself the
    // sign of the wide state. Code 103 opens or closes the bus row.
    if (hitCode == 201) {
        int cur = 0, min = 0;
        m_wndSplitter.GetColumnInfo(0, cur, min);
        if (cur == 500) {
            m_wndSplitter.SetColumnInfo(0, m_cxStripColumnSaved, min);
        } else {
            m_cxStripColumnSaved = cur;
            m_wndSplitter.SetColumnInfo(0, 500, min);
        }
        m_wndSplitter.RecalcLayout();
    } else if (hitCode == 103) {
        ToggleBusRow();
    }
}

void CTrackViewFrame::ToggleBusRow() {
    // Hiding gives the bus row's height to the tracks: 300 and 200 become 500 and 0, and both old
    // heights are saved. Showing uses the saved pair if it fills the room, here 500 against 500.
    // If the window has grown so that the tracks have 700, the pair is too small; the buses get
    // their 200 back and the tracks keep 500.
    int track = 0, trackMin = 0, bus = 0, busMin = 0;
    GetStripRowsInfo(&track, &trackMin, &bus, &busMin);
    if (bus > 0) {
        m_cyBusRowSaved = bus;
        m_cyTrackRowSaved = track;
        SetStripRowsInfo(track + bus, trackMin, 0, busMin);
    } else if (m_cyTrackRowSaved > 0 && m_cyTrackRowSaved + m_cyBusRowSaved >= track) {
        SetStripRowsInfo(m_cyTrackRowSaved, trackMin, m_cyBusRowSaved, busMin);
    } else {
        // With no saved height the buses get their minimum, and in either case no more than the
        // tracks can give without going under theirs.
        const int back = std::min(m_cyBusRowSaved > 0 ? m_cyBusRowSaved : busMin, std::max(0, track - trackMin));
        SetStripRowsInfo(track - back, trackMin, back, busMin);
    }
}

void CTrackViewFrame::ShowVideoRow(BOOL show, BOOL keepSizes) {
    // Both sides are reduced to true or false before comparing, as a BOOL may hold any nonzero
    // value. Repeating the current state would otherwise save a height of 0 as the one to return
    // to.
    if ((show != FALSE) == (m_bVideoRowShown != FALSE)) return;
    int cur = 0, min = 0;
    m_wndSplitter.GetRowInfo(kRowVideo, cur, min);
    // With keepSizes the caller has set the row heights already, for example from a saved layout,
    // and only the flag has to follow.
    if (!keepSizes) {
        if (show) {
            m_wndSplitter.SetRowInfo(kRowVideo, m_nVideoRowHeight, min);
        } else {
            m_nVideoRowHeight = cur;
            m_wndSplitter.SetRowInfo(kRowVideo, 0, min);
        }
        m_wndSplitter.RecalcLayout();
    }
    m_bVideoRowShown = show ? TRUE : FALSE;
}

void CTrackViewFrame::SetNavigatorHeight(int cy) {
    int cur = 0, min = 0;
    m_wndOuterSplitter.GetRowInfo(0, cur, min);
    // A hidden navigator isn't opened by this; the height is stored for the next time it is shown.
    if (m_wndOuterSplitter.GetHiddenRow() < 0)
        m_wndOuterSplitter.SetRowInfo(0, cy, min);
    else
        m_wndOuterSplitter.SetHiddenRowSize(cy);
    m_wndOuterSplitter.RecalcLayout();
}

// The track row gives the navigator its room, or takes it back.
void CTrackViewFrame::ShowNavigator(BOOL show) {
    int track = 0, trackMin = 0, bus = 0, busMin = 0;
    GetStripRowsInfo(&track, &trackMin, &bus, &busMin);
    // The splitter bar between the rows appears and disappears with the navigator, so its
    // thickness is part of the trade. With a navigator of 60 and a bar of 4, showing takes the
    // tracks from 400 to 336, and hiding gives them 400 again. The bus row keeps its height.
    const int bar = m_wndOuterSplitter.m_cySplitter;
    if (show && m_wndOuterSplitter.GetHiddenRow() >= 0) {
        const int navigator = m_wndOuterSplitter.GetHiddenRowSize();
        // The hidden size is read before this call and the shown size before HideRow, while the
        // outer splitter can still report each.
        m_wndOuterSplitter.ShowRow();
        SetStripRowsInfo(std::max(0, track - navigator - bar), trackMin, bus, busMin);
    } else if (!show && m_wndOuterSplitter.GetHiddenRow() < 0) {
        int navigator = 0, min = 0;
        m_wndOuterSplitter.GetRowInfo(0, navigator, min);
        m_wndOuterSplitter.HideRow(0);
        SetStripRowsInfo(track + navigator + bar, trackMin, bus, busMin);
    }
}

// ---- Layout undo ----

// The time axis comes back with the strips.
void CTrackViewFrame::OnUndoLayout() {
    // Nothing is refreshed unless the state manager really changed something. The panes are
    // brought up to date first, then the ruler takes over the zoom that came back.
    if (!m_stateManager->HasLayoutUndo() || m_stateManager->UndoLayout() != S_OK) return;
    RefreshAllPanes();
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->ApplyLayoutZoom();
}

void CTrackViewFrame::OnRedoLayout() {
    // The mirror of undo, with the same order of panes before ruler.
    if (!m_stateManager->HasLayoutRedo() || m_stateManager->RedoLayout() != S_OK) return;
    RefreshAllPanes();
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->ApplyLayoutZoom();
}

// The usual route through active view and frame comes first. What it leaves goes to the ruler if
// it is a scale command, then to the track pane, so track commands work while another pane has the
// focus. The track pane is skipped when it is the active view, because it has been asked already.
// The CWnd:: qualification asks only the pane's own handlers instead of starting a view's full
// routing again.
BOOL CTrackViewFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // The scale the ruler shows is the ruler's.
    if (nID >= CXTimeRulerView::kCmdMusicalScale && nID <= CXTimeRulerView::kCmdSampleScale)
        if (CXTimeRulerView* ruler = GetTimeRulerView(); ruler && ruler->CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
            return TRUE;
    CTrackView* pane = GetTrackView();
    return pane && pane != GetActiveView() && pane->CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CTrackViewFrame::OnInsertTrackFolder() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || TrackFrameRecording()) return;
    // The folder's views hear of it as the step is made (their strips follow the rows).
    const LONG id = doc->AppendTrackFolder();
    // A negative id means no folder was made, so there is no strip to scroll to.
    if (id < 0) return;
    if (CTrackView* pane = GetTrackView()) pane->EnsureStripVisible(static_cast<int>(id));
}

void CTrackViewFrame::OnUpdateInsertTrackFolder(CCmdUI* ui) { ui->Enable(GetProjectDocument() && !TrackFrameRecording()); }

void CTrackViewFrame::BuildFolderChoices(HMENU menu, CFenwirthDoc* doc) {
    // Cleared before any early return, so commands from a former menu find no entry and do
    // nothing.
    FolderChoices().clear();
    int at = -1;
    // Looked up by position because the item is later changed by position: once it opens a submenu
    // it can no longer be found by its command id.
    for (int i = 0; menu && i < ::GetMenuItemCount(menu) && at < 0; ++i)
        if (::GetMenuItemID(menu, i) == kCmdFolderChoices) at = i;
    if (at < 0) return;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    // The submenu is offered only for an existing current track that is in no folder yet. In all
    // other cases the item is greyed.
    HMENU list = folders && CurrentTrackFolder(doc) < 0 && seq->HasTrackId(doc->GetCurrentTrack()) ? ::CreatePopupMenu() : nullptr;
    if (!list) {
        ::EnableMenuItem(menu, kCmdFolderChoices, MF_BYCOMMAND | MF_GRAYED);
        return;
    }
    std::vector<LONG> ids;
    folders->GetFolderIds(&ids);
    // Leaves one command id of the range for the new folder entry at the end.
    if (ids.size() > kFolderChoices - 1) ids.resize(kFolderChoices - 1);
    for (LONG id : ids) {
        CString name;
        folders->GetFolderName(id, &name);
        ::AppendMenuW(list, MF_STRING, kFirstFolderChoice + FolderChoices().size(), name.GetString());
        FolderChoices().push_back(id);
    }
    if (!ids.empty()) ::AppendMenuW(list, MF_SEPARATOR, 0, nullptr);
    CString fresh;
    fresh.LoadString(17837);
    ::AppendMenuW(list, MF_STRING, kFirstFolderChoice + FolderChoices().size(), fresh.GetString());
    FolderChoices().push_back(-1);
    // ModifyMenu replaces the text along with everything else, so the item's present text is read
    // first and given back. From then on the submenu belongs to the menu and is destroyed with it.
    WCHAR text[128] = {};
    ::GetMenuStringW(menu, at, text, 127, MF_BYPOSITION);
    ::ModifyMenuW(menu, at, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(list), text);
}

void CTrackViewFrame::OnFolderChoice(UINT id) {
    CFenwirthDoc* doc = GetProjectDocument();
    // The difference is the position in the choices. Ids beyond the filled part of the range are
    // turned away by the size check.
    const size_t k = id - kFirstFolderChoice;
    if (!doc || TrackFrameRecording() || k >= FolderChoices().size()) return;
    // Nothing that could move leaves the project as it was and files nothing.
    doc->MoveToFolder(FolderChoices()[k]);
}

void CTrackViewFrame::OnUpdateFolderChoice(CCmdUI* ui) {
    // Enabled only for ids the last menu really used, under the same conditions that
    // OnFolderChoice checks when it runs.
    ui->Enable(GetProjectDocument() && !TrackFrameRecording() && ui->m_nID - kFirstFolderChoice < FolderChoices().size());
}

void CTrackViewFrame::OnTakeOutOfFolder() {
    CFenwirthDoc* doc = GetProjectDocument();
    // CurrentTrackFolder accepts a null document and answers -1, so the test on folder also covers
    // having no project.
    const LONG folder = CurrentTrackFolder(doc);
    if (folder < 0 || TrackFrameRecording()) return;
    doc->TakeOutOfFolder(folder);
}

void CTrackViewFrame::OnUpdateTakeOutOfFolder(CCmdUI* ui) {
    // Available only when the current track is in a folder and nothing is being recorded.
    ui->Enable(!TrackFrameRecording() && CurrentTrackFolder(GetProjectDocument()) >= 0);
}

void CTrackViewFrame::OnFolderProperties() {
    // Unlike moving tracks in or out, opening the properties isn't held back by recording.
    const LONG folder = CurrentTrackFolder(GetProjectDocument());
    if (CTrackView* pane = GetTrackView(); pane && folder >= 0) pane->ShowFolderProperties(folder);
}

void CTrackViewFrame::OnUpdateFolderProperties(CCmdUI* ui) {
    ui->Enable(GetTrackView() && CurrentTrackFolder(GetProjectDocument()) >= 0);
}

void CTrackViewFrame::OnUpdateUndoLayout(CCmdUI* ui) { ui->Enable(m_stateManager->HasLayoutUndo()); }

void CTrackViewFrame::OnUpdateRedoLayout(CCmdUI* ui) { ui->Enable(m_stateManager->HasLayoutRedo()); }

void CTrackViewFrame::OnClipsTool(UINT id) {
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    if (!clips) return;
    // Every tool but the zoom, which comes back to the one before it, takes the envelope tool's place.
    if (id != CClipsView::kCmdZoomTool) {
        m_envToolActive = FALSE;
        ApplyEnvelopeToolState();
    }
    // Select is set outright, while the other tools are toggles: choosing the active one again
    // switches it off.
    switch (id) {
    case CClipsView::kCmdSelectTool: clips->UseSelectTool(); break;
    case CClipsView::kCmdSplitTool: clips->ToggleSplitTool(); break;
    case CClipsView::kCmdScrubTool: clips->ToggleScrubTool(); break;
    case CClipsView::kCmdZoomTool: clips->ToggleZoomTool(); break;
    case CClipsView::kCmdMuteTool: clips->ToggleMuteTool(); break;
    default: break;
    }
    RefreshHeaderBar();
}

// Two members describe the state: whether the envelope tool is active, and whether it selects or
// draws. Choosing this while it is already active and selecting leaves the envelope tool by way of
// the ordinary select tool, which also clears m_envToolActive.
void CTrackViewFrame::OnEnvelopeSelect() {
    if (m_envToolActive && m_envSelectMode) {
        OnClipsTool(CClipsView::kCmdSelectTool);
        return;
    }
    m_envToolActive = TRUE;
    m_envSelectMode = TRUE;
    ApplyEnvelopeToolState();
}

void CTrackViewFrame::OnEnvelopeDraw() {
    // From outside the tool this always starts drawing. Within it the command switches between the
    // two modes. The old m_envToolActive is needed for that choice, so it is set only on the next
    // line.
    m_envSelectMode = m_envToolActive ? !m_envSelectMode : FALSE;
    m_envToolActive = TRUE;
    ApplyEnvelopeToolState();
}

// The shape is the command's offset from the first shape id, and picking one goes straight into
// drawing.
void CTrackViewFrame::OnEnvelopeDrawShape(UINT id) {
    m_envDrawShape = int(id - kCmdFirstDrawShape);
    m_envSelectMode = FALSE;
    m_envToolActive = TRUE;
    ApplyEnvelopeToolState();
}

void CTrackViewFrame::OnUpdateEnvelopeTool(CCmdUI* ui) {
    ui->Enable(GetClipsView() != nullptr);
    if (ui->m_nID == kCmdEnvelopeSelect) ui->SetCheck(m_envToolActive);
    else if (ui->m_nID == kCmdEnvelopeDraw) ui->SetCheck(m_envToolActive && !m_envSelectMode);
    else ui->SetCheck(m_envDrawShape == int(ui->m_nID - kCmdFirstDrawShape));
}

void CTrackViewFrame::ApplyEnvelopeToolState() {
    // Out of the envelope tool, its left button selects and moves as ever.
    const BOOL select = !m_envToolActive || m_envSelectMode;
    // Clips pane and bus data pane each have an envelope tool; both get the same mode and shape,
    // so the pointer behaves alike in either. A pane that is missing is passed over.
    if (auto* clips = dynamic_cast<CClipsView*>(GetClipsView())) clips->ApplyEnvelopeToolState(select, m_envDrawShape);
    if (CMainsDataView* data = GetMainsDataView())
        if (CEnvelopeTool* tool = data->GetTool()) {
            tool->SetSelectMode(select);
            tool->SetDrawShape(m_envDrawShape);
        }
    RefreshHeaderBar();
}

void CTrackViewFrame::OnTrackViewOptions() {
    // Handed to the clips pane as the same command, so it works wherever the focus is in the
    // window.
    if (CWnd* clips = GetClipsView()) clips->SendMessage(WM_COMMAND, CClipsView::kCmdTrackViewOptions, 0);
}

void CTrackViewFrame::OnClipsEnvelopeCommand(UINT id) {
    // Wherever the focus is in the window, the clips pane shows the envelope.
    if (CWnd* clips = GetClipsView()) clips->SendMessage(WM_COMMAND, id, 0);
}

void CTrackViewFrame::OnUpdateTrackViewOptions(CCmdUI* ui) { ui->Enable(GetClipsView() != nullptr); }

void CTrackViewFrame::OnUpdateClipsTool(CCmdUI* ui) {
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    // Without a clips pane there is no tool to ask about, so the command is disabled and its check
    // mark left alone.
    ui->Enable(clips ? TRUE : FALSE);
    if (!clips) return;
    switch (ui->m_nID) {
    case CClipsView::kCmdSelectTool: ui->SetCheck(clips->IsSelectToolActive()); break;
    case CClipsView::kCmdSplitTool: ui->SetCheck(clips->IsSplitToolActive()); break;
    case CClipsView::kCmdScrubTool: ui->SetCheck(clips->IsScrubToolActive()); break;
    case CClipsView::kCmdZoomTool: ui->SetCheck(clips->IsZoomToolActive()); break;
    case CClipsView::kCmdMuteTool: ui->SetCheck(clips->IsMuteToolActive()); break;
    default: break;
    }
}

void CTrackViewFrame::OnZoomTimeIn() {
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->ZoomIn();
}

void CTrackViewFrame::OnZoomTimeOut() {
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->ZoomOut();
}

void CTrackViewFrame::OnUpdateZoomTime(CCmdUI* ui) {
    CXTimeRulerView* ruler = GetTimeRulerView();
    if (!ruler) {
        ui->Enable(FALSE);
        return;
    }
    // One handler serves both ids, and the ruler decides for each direction whether there is room
    // to zoom further.
    if (ui->m_nID == CXTimeRulerView::kCmdZoomIn)
        ruler->OnUpdateZoomIn(ui);
    else
        ruler->OnUpdateZoomOut(ui);
}

// The fader's value is the ruler's zoom; the ruler's own changes come back here unchanged.
void CTrackViewFrame::OnTimeFaderChanged() {
    if (CXTimeRulerView* ruler = GetTimeRulerView(); ruler && m_zoomHorz) ruler->SetZoomKeepNow(m_zoomHorz->GetPos());
}

// ---- Factory ----

void CTrackViewFactory::GetViewType(GUID* out) { *out = kTrackViewStateCurrent; }

// The same frame class whichever host is asked for.
CRuntimeClass* CTrackViewFactory::GetFrameClass(const GUID*) { return RUNTIME_CLASS(CTrackViewFrame); }

CRuntimeClass* CTrackViewFactory::GetViewClass() { return RUNTIME_CLASS(CTrackView); }

void CTrackViewFactory::GetDefaultHost(GUID* out) { *out = kTrackViewHost; }

// Any block kind that TrackViewStateKindOf recognises is accepted, not just the one GetViewType
// reports, and the second argument plays no part. A null type is refused.
BOOL CTrackViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    return type && TrackViewStateKindOf(*type) != TrackViewStateKind::Unknown;
}

CTrackViewFactory& TrackViewFactory() {
    // A single factory for the program, built at the first call, so it doesn't depend on the order
    // in which static objects are set up.
    static CTrackViewFactory factory;
    return factory;
}
