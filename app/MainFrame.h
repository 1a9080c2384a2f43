// The main MDI frame: its window class carries the instance name (the single-instance guard and
// the shell find it by it), a status bar, and on closing it keeps its placement in "Main Window".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/MdiFrame.h"
#include "app/MainStatusBar.h"
#include "ui/framework/bars/FlatBar.h"

class CAppCoolMenuKeys;
class CMainFrameStatusSite;
class CMainFrameDropTarget;
class CNoteInspectorToolBar;
class CToolBarAutomation;
class CTransportBar;
class CStepRecordBar;
class CSeq;
class CCoolMenuManager;
class CDrumMapMgrDlg;
class CDrumMapManagerSite;
struct IScreenColors;

// The instrument assignment dialog, opened for port 0, channel 0.
constexpr UINT kAssignInstrumentsCommand = 32936;

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // The program's name and the active project's title, with "*" while the project has changes,
    // as every view of it shows.
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    // While the frame is modal (a long operation pumps messages) no command runs: the project
    // stays as the operation expects it.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // The play-or-stop command that incoming time code posted is taken, run or not.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A null text shows the idle message (string 16386).
    void SetStatusText(LPCWSTR text);
    CString GetStatusText() const;
    CMainStatusBar& GetStatusBar() { return m_statusBar; }
    // The project that transport-related commands act on: the one the transport plays while it
    // plays, else the active one.
    CSeq* GetCommandProject();
    class CFenwirthDoc* GetActiveProjectDoc();
    CStepRecordBar* GetStepRecordBar() { return m_stepRecordBar.get(); }
    BOOL IsAudioEngineRunning() const;
    // The owner-drawn menus with toolbar images and key texts; null before the window is made.
    CCoolMenuManager* GetCoolMenuManager() const { return m_coolMenus.get(); }

    // Registered message a later instance's request comes in: wParam 0, lParam the request
    // (a std::u16string*); the result is TRUE when it was carried out.
    static UINT RequestMessage();
    // Registered message that shuts the program down without questions (a signal asked for it):
    // the documents close unsaved, then the frame.
    static UINT ShutdownMessage();
    // The views-changed notice; answered 1 while the frame is not closing.
    static UINT ViewsChangedMessage();
    // A later instance's request of this many characters or more is refused.
    static constexpr size_t kMaxInstanceRequest = 520;
    // The control-surface host the deferred-work messages go to (null: absent); not owned.
    void SetSurfaceHost(class ISurfaceHostCalls* host) { m_surfaceHost = host; }
    BOOL IsClosing() const { return m_closing; }

    // The toolbars: shows a hidden bar (floating it in the frame's middle when it would come
    // back outside the frame and every display) or hides a shown one.
    void ToggleControlBar(CControlBar* bar);
    // Toolbar wrapping on or off, laid out at once.
    void ToggleBarWrapping();
    BOOL IsWrappingToolbars() const { return m_wrapToolbars; }
    // By the title string id; null for a bar not made.
    CControlBar* GetBarByTitle(UINT title) const;
    CFlatBar* GetFlatBarByTitle(UINT title) const;
    // Every control bar of the frame takes the tooltip style while tooltips are on, loses it
    // while they are off.
    void ApplyToolTipsToBars();
    // The status bar shown or hidden at once.
    void ShowStatusBar(BOOL show);
    // Global Options (from its menu item, and at the nudge page from the document's).
    void OnGlobalOptions();
    void OnKeyBindings();
    void OnMidiDevices();
    void OnSettingsFiles();
    void OnMetronomeSwitch(UINT command);
    void OnUpdateMetronomeSwitch(CCmdUI* ui);
    void OnMetronomeOptions();
    void OnMidiActivityMonitor();
    void OnUpdateMidiActivityMonitor(CCmdUI* ui);
    void OnProjectFiles();
    void OnControlSurfaces();
    void OnSoundFonts();
    void OnUpdateSoundFonts(CCmdUI* ui);
    void OnReportProblem();
    void OnUpdateReportProblem(CCmdUI* ui);
    void OnGlobalOptionsNudge();
    // The active project's options; the audio meter options (not while recording).
    void OnProjectOptions();
    void OnUpdateProjectOptions(CCmdUI* ui);
    void OnAudioMeterOptions();
    // The audio engine's options; every open project hears of an OK.
    void OnAudioOptions();
    // The screen colours dialog; the bars and windows take changed colours at once.
    void OnScreenColors();
    void ApplyScreenColors();
    void OnUpdateAudioMeterOptions(CCmdUI* ui);
    // Shown, and when it floats, its floating frame too.
    static BOOL IsBarVisible(CControlBar* bar);

    // The devices the frame let go for other programs or a suspend of the machine.
    static constexpr DWORD kSuspendAudio = 1, kSuspendMidi = 2;
    BOOL AreDevicesSuspended(DWORD flags) const { return (m_suspendedDevices & flags) != 0; }
    // Nothing while any of the flags is suspended already (resumed, for Resume) or the frame is
    // modal: the MIDI outputs are closed (opened again), and the audio engine's render service
    // stopped (restarted) while the active project has an audio graph.
    void SuspendDevices(DWORD flags);
    void ResumeDevices(DWORD flags);
    // The registered message the sequencer posts for incoming time code (wParam: rate code 0 to 5).
    static UINT TimeCodeMessage();

    // From any thread: the views of the project that plays (else of the active project) hear of
    // the hint later, on the user-interface thread. FALSE when it could not be posted.
    BOOL PostDocumentUpdate(CView* sender, LONG hint, LONG value);
    static constexpr UINT kDocumentUpdateMessage = 0x8076;
    // lParam: a CString* the handler takes over; the project file it names is opened.
    static constexpr UINT kOpenProjectMessage = 0x8071;
    // The drum map manager's requests, and the external tools' check of the files they watch.
    static constexpr UINT kDrumMapManagerMessage = 0x806D;
    // Opens the drum map manager for the active project.
    static constexpr UINT kDrumMapManagerCommand = 33758;
    CDrumMapMgrDlg* GetDrumMapManager() const { return m_drumMapMgr.get(); }
    static constexpr UINT kRecheckToolsMessage = 0x806E;
    // Files dropped on the window (a CF_HDROP block it lets go of): project files open, files of
    // tracks join the active project or a new one, other files are skipped.
    void OpenDroppedFiles(HANDLE drop);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnClose();
    void OnDestroy();
    void OnDropFiles(HANDLE drop) { OpenDroppedFiles(drop); }
    LRESULT OnInstanceRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnShutdown(WPARAM wParam, LPARAM lParam);
    // The message hub (app/MainFrameHub.cpp).
    LRESULT OnSurfaceDeferredFirst(WPARAM wParam, LPARAM lParam);
    LRESULT OnSurfaceDeferredSecond(WPARAM wParam, LPARAM lParam);
    LRESULT OnSurfaceDeferredThird(WPARAM wParam, LPARAM lParam);
    LRESULT OnSurfaceRefresh(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewsChanged(WPARAM wParam, LPARAM lParam);
    // View > Icons (MainFrameIcons.cpp): the icon options of the track window, the console and
    // the inspector, kept in the settings; every open project's views show the change at once.
    void OnIconOption(UINT id);
    void OnUpdateIconOption(CCmdUI* ui);
    // Views docked into the track windows (app/MainFrameDocking.cpp): every open project's views
    // docked into its track window's bus row, or, when any is docked, all given back.
    static constexpr UINT kCmdDockingSwitch = 34214;
    void OnDockingSwitch();
    void OnUpdateDockingSwitch(CCmdUI* ui);
    // After a layout is read: views it brought back docked go into their track windows.
    LRESULT OnPostLoad(WPARAM wParam, LPARAM lParam);
    // The active project's track window redraws its panes' focus frame.
    LRESULT OnSplitFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnDocumentUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenProject(WPARAM wParam, LPARAM lParam);
    LRESULT OnDrumMapManager(WPARAM wParam, LPARAM lParam);
    void OnDrumMapManagerCommand();
    LRESULT OnRecheckTools(WPARAM wParam, LPARAM lParam);
    // A modal dialog's idle time runs the program's idle update, so the views and the now time
    // keep going under it.
    LRESULT OnEnterIdle(WPARAM wParam, LPARAM lParam);
    // The key bindings' two messages, and remote notes switched on again on activation.
    LRESULT OnMidiRemoteNote(WPARAM wParam, LPARAM lParam);
    LRESULT OnBindingTarget(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam);
    // Notices (app/MainFrameNotices.cpp): time code switches the bound project to it and plays,
    // a suspend is refused while playing and lets the devices go, device changes go to the
    // application.
    LRESULT OnTimeCodeNotice(WPARAM code, LPARAM lParam);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM lParam);
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    void FollowActivation(BOOL active);
    void OnToggleBar(UINT command);
    void OnUpdateToggleBar(CCmdUI* ui);
    void OnToggleTransportPanel();
    void OnUpdateToggleTransportPanel(CCmdUI* ui);
    void OnToggleStepRecordBar();
    BOOL MakeStepRecordBar();
    void OnCloseStepRecordBar();
    void OnUpdateToggleStepRecordBar(CCmdUI* ui);
    void OnSysColorChange();
    void OnContextMenu(CWnd* wnd, CPoint point);
    // The Tracks menu's scale submenu is built from the scale library each time it opens, the
    // current track's scale checked.
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    void OnCustomizeBars();
    void OnAssignInstruments();
    void OnUpdateWhileStopped(CCmdUI* ui);
    // The transport commands, and the timer that runs the transport's idle step while it plays.
    void OnTransportCommand(UINT command);
    void OnUpdateTransportCommand(CCmdUI* ui);
    void OnTimer(UINT_PTR id);
    // The frame's own commands (app/MainFrameCommands.cpp).
    void OnGoTo(UINT id);
    void OnUpdateGoTo(CCmdUI* ui);
    void OnGoToTime();
    void OnQuickStart();
    void OnUpdateGoToTime(CCmdUI* ui);
    void OnAllTracks(UINT id);
    void OnUpdateAllTracks(CCmdUI* ui);
    void OnFadeCurve(UINT id);
    void OnCropMidi();
    // The drop options, kept under "DragDrop" on OK.
    void OnUpdateCropMidi(CCmdUI* ui);
    // The lock symbol of a maximised lockable frame (item 33588) is measured and drawn here; the
    // other owner-drawn items are the menu manager's.
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
    DECLARE_MESSAGE_MAP()

private:
    void SavePlacement();
    class ISurfaceHostCalls& SurfaceHost();
    void DrainDeferred();
    BOOL WarnIfSynthRefusesClose();
    // Made, docked in table order and given the saved layout (none with "DefaultToolBars").
    BOOL CreateToolBars();
    void DockTableBars();
    void RestoreFloatingBars();
    // "WrapToolbars", the dock state and the floating places; nothing while minimised.
    void SaveBarLayout();
    void ShowBar(CControlBar* bar, BOOL show);
    CFlatBar* TableBar(int row);
    BOOL CreateTransportPanel();
    std::vector<CControlBar*> TableBars();
    IScreenColors& ScreenColors() const;

    CFlatBar m_plainBars[3];
    std::unique_ptr<CNoteInspectorToolBar> m_noteInspector;
    std::unique_ptr<CToolBarAutomation> m_automationBar;
    // The floating transport panel.
    std::unique_ptr<CTransportBar> m_transportPanel;
    // The floating step record bar.
    std::unique_ptr<CStepRecordBar> m_stepRecordBar;
    std::map<int, std::unique_ptr<CFlatBar>> m_transportBars;
    std::map<UINT, CControlBar*> m_barsByTitle;
    std::map<UINT, CFlatBar*> m_flatBarsByTitle;
    BOOL m_wrapToolbars = FALSE;
    BOOL m_closing = FALSE;
    DWORD m_suspendedDevices = 0;
    BOOL m_audioReleased = FALSE;
    BOOL m_appActive = TRUE;
    BOOL m_timeCodeStartPosted = FALSE;
    class ISurfaceHostCalls* m_surfaceHost = nullptr;
    std::unique_ptr<CMainFrameStatusSite> m_statusSite;
    CMainStatusBar m_statusBar;
    // Which of the Audio Engine item's two texts the menu was last given (-1: none yet).
    int m_audioEngineText = -1;
    BOOL m_hasStatusBar = FALSE;
    std::unique_ptr<CAppCoolMenuKeys> m_menuKeys;
    std::unique_ptr<CCoolMenuManager> m_coolMenus;
    std::unique_ptr<CMainFrameDropTarget> m_dropTarget;
    // The modeless drum map manager and the project it edits; both null while it is closed.
    std::unique_ptr<CDrumMapManagerSite> m_drumMapSite;
    std::unique_ptr<CDrumMapMgrDlg> m_drumMapMgr;
    void CloseDrumMapManager();
};

// The main frame's placement as its 44 stored bytes.
void PlacementToBytes(const WINDOWPLACEMENT& wp, unsigned char out[44]);
