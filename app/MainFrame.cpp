/*
 * Runs the application's main window: it routes menu, toolbar, timer and posted messages to the
 * transport, the key bindings, the dialogs and the open projects. Most handlers fetch the
 * application object or the active project at the moment of use and do nothing, or disable their
 * command, when it is absent. Window creation builds the status bar, toolbars, timers, menu
 * pictures and drop target in that order, and destruction unhooks what still refers to the window.
 * Several timers share OnTimer, where playback, auto-save and device checks are told apart by id.
 * Shutdown saves the window's state before it closes the documents.
 */
#include "app/MainFrame.h"
#include "app/views/strips/PlugInMenus.h"

#include "app/FloatingFrame.h"
#include "app/WindowLayouts.h"

#include "app/AutomationToolBar.h"
#include "app/views/pianoroll/NoteInspectorToolBar.h"

#include <string_view>
#include <vector>

#include "app/AppRegKey.h"
#include "app/CoolMenuKeys.h"
#include "app/DrumMapManagerSite.h"
#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/GlobalOptionsCommand.h"
#include "app/ProjectFilesDlg.h"
#include "app/CtrlSurfaceDlg.h"
#include "app/SoundFontManager.h"
#include "app/SoundFontsDlg.h"
#include "app/report/ReportProblem.h"
#include "app/AudioOptions.h"
#include "app/ProjectOptions.h"
#include "app/ScreenColorTable.h"
#include "app/HardwareSwitch.h"
#include "app/KeyBindings.h"
#include "app/KeyBindingsDlg.h"
#include "app/IniFilesDlg.h"
#include "app/MidiPortsDlg.h"
#include <chrono>

#include "app/MainFrameBars.h"
#include "app/MainFrameCommandIds.h"
#include "app/MainFrameDrop.h"
#include "app/StartupDialogs.h"
#include "app/MainFrameStatusSite.h"
#include "app/SurfaceHostCalls.h"
#include "app/ToolbarDlg.h"
#include "app/TransportBar.h"
#include "app/TrackTemplateDlgs.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "dialogs/DrumMapMgrDlg.h"
#include "app/scales/ScaleLibrary.h"
#include "model/PitchSnapper.h"
#include "platform/mfc/Menu.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/win/Thread.h"
#include "ui/instruments/AssignInstrumentsDlg.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/AppView.h"

IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

namespace {
// Registering the same string yields the same message number in every program of the session, so
// another process can address this window. ON_REGISTERED_MESSAGE stores the address of the
// variable, which is why these numbers live in named variables at namespace scope.
const UINT g_requestMessage = RegisterWindowMessageW(u"UWM_INSTANCE_REQUEST_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
const UINT g_shutdownMessage = RegisterWindowMessageW(u"UWM_SHUTDOWN_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
const UINT g_postLoadMessage = PostLoadFileMessage();
const UINT g_splitFocusMessage = SplitFocusMessage();
const UINT g_viewsChangedMessage = RegisterWindowMessageW(u"UWM_MDI_VIEWSCHANGED_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
const UINT g_timeCodeMessage = CMainFrame::TimeCodeMessage();

// Null when the running application is of another type or has no transport; callers test the
// result before use.
CTransportCommands* AppTransportCommands() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->TransportCommands() : nullptr;
}

BOOL UpdatesNowOnTimer() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    // Without the application object the default of a freshly made option block decides.
    return app ? app->Options().updateNowOnTimer : AppOptionBlock{}.updateNowOnTimer;
}

// Cancels every dialog of the thread that answers now (enabled, shown, owned by the frame or by a
// dialog above it), the innermost first as only they are enabled; the count asked to end.
struct ShutdownDialogSearch {
    HWND frame;
    std::vector<HWND> found;
};

// Returning TRUE keeps the enumeration going, so windows that do not qualify are skipped without
// ending the search.
BOOL CALLBACK CollectShutdownDialogs(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ShutdownDialogSearch*>(param);
    if (window == search->frame || !::IsWindowVisible(window) || !::IsWindowEnabled(window)) return TRUE;
    // A longer class name is cut to 15 characters here and so cannot be mistaken for the short
    // dialog class name.
    WCHAR name[16] = {};
    if (::GetClassNameW(window, name, 16) <= 0 || std::u16string_view(name) != WC_DIALOG) return TRUE;
    // The whole chain of owners is climbed: a dialog owned by another dialog counts as long as the
    // chain reaches the frame.
    for (HWND owner = ::GetWindow(window, GW_OWNER); owner; owner = ::GetWindow(owner, GW_OWNER))
        if (owner == search->frame) {
            search->found.push_back(window);
            break;
        }
    return TRUE;
}

int CancelShutdownDialogs(HWND frame) {
    ShutdownDialogSearch search{frame, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectShutdownDialogs, reinterpret_cast<LPARAM>(&search));
    // The dialogs are collected first and cancelled afterwards, since cancelling destroys windows
    // that the enumeration would still be walking over. One cancel may also take down a later
    // dialog in the list, hence the check before each message. The count returned is of dialogs
    // found, gone or not.
    for (HWND dialog : search.found)
        if (::IsWindow(dialog)) ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return static_cast<int>(search.found.size());
}

CSeq* ActiveProject(CFrameWnd* frame) {
    auto* doc = dynamic_cast<CFenwirthDoc*>(frame->GetActiveDocument());
    return doc ? doc->GetSeq() : nullptr;
}
}

// The automation bar is the frame's first bar object; its window comes with the others'.
CMainFrame::CMainFrame() : m_automationBar(std::make_unique<CToolBarAutomation>()) { m_nIDIdleMessage = 16386; }

// The base fills the popup first. The plug-in part then applies when the popup hangs directly from
// the menu bar, while the scale part further down applies to any popup but the system menu. Both
// depend on what is open and selected at this moment, so they are worked out at each opening.
void CMainFrame::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) {
    CMDIFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
    if (sysMenu) return;
    // The main menu's plug-in places (the process menu's effects) are built afresh at each opening.
    CMenu* bar = GetMenu();
    for (int i = 0; bar && popup && i < bar->GetMenuItemCount(); ++i) {
        CMenu* sub = bar->GetSubMenu(i);
        // Menu objects are compared by handle, because two CMenu objects may stand for the same
        // menu.
        if (!sub || sub->GetSafeHmenu() != popup->GetSafeHmenu()) continue;
        for (PlugInKind kind : {PlugInKind::Audio, PlugInKind::Midi}) PlugInManager(kind).BuildMenu(popup, kPlugInProcessingMode);
        // The Insert popup: its soft synths and its track templates, each time anew.
        if (popup->GetMenuItemID(0) == kInsertAudioTrackCommand) {
            PlugInManager(PlugInKind::Synth).BuildMenu(popup, kPlugInRealTimeMode);
            PlaceTrackTemplateMenu(popup, kImportTrackTemplateCommand);
        }
        break;
    }
    HMENU scales = ReplaceScaleSubmenuPlaceholder(popup);
    auto* doc = dynamic_cast<CFenwirthDoc*>(GetActiveDocument());
    // A check mark needs the scale submenu, an active project and a pitch snapper for its current
    // track; if one is missing the submenu stays unmarked.
    if (CPitchSnapper* snapper = scales && doc ? CPitchSnapper::OfTrack(doc->GetTrack(doc->GetCurrentTrack())) : nullptr)
        CheckScaleMenuItem(scales, snapper->GetScaleName());
}

// A project that is playing comes before the active one, so commands that ask here follow what is
// heard even after the user has switched to another window.
CSeq* CMainFrame::GetCommandProject() {
    CTransportCommands* transport = AppTransportCommands();
    if (CSeq* playing = transport ? transport->PlayingProject() : nullptr) return playing;
    return ActiveProject(this);
}

BOOL CMainFrame::IsAudioEngineRunning() const {
    CFenwirthApp* app = GetFenwirthApp();
    return IsRenderEngineRunning(app ? app->GetAudioEngine() : nullptr);
}

CMainFrame::~CMainFrame() = default;

// The accessors hand out the registered numbers, so other code need not repeat the strings.
UINT CMainFrame::ShutdownMessage() { return g_shutdownMessage; }

UINT CMainFrame::RequestMessage() { return g_requestMessage; }

UINT CMainFrame::ViewsChangedMessage() { return g_viewsChangedMessage; }

// Many single commands use the range form with equal ends, since a range handler receives the
// command id and one method can then serve them all. The ids in such a handler's entries must
// therefore be ones it knows. MFC disables a command that has no handler, and enables one that has
// a handler but no update entry, so a command with a condition needs both entries.
BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
    ON_COMMAND_RANGE(34106, 34106, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI(34106, &CMainFrame::OnUpdateIconOption)
    ON_COMMAND_RANGE(34380, 34381, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI_RANGE(34380, 34381, &CMainFrame::OnUpdateIconOption)
    ON_COMMAND_RANGE(34386, 34388, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI_RANGE(34386, 34388, &CMainFrame::OnUpdateIconOption)
    ON_COMMAND_RANGE(34392, 34394, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI_RANGE(34392, 34394, &CMainFrame::OnUpdateIconOption)
    ON_COMMAND_RANGE(34397, 34397, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI(34397, &CMainFrame::OnUpdateIconOption)
    ON_COMMAND_RANGE(34209, 34210, &CMainFrame::OnIconOption)
    ON_UPDATE_COMMAND_UI_RANGE(34209, 34210, &CMainFrame::OnUpdateIconOption)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_DROPFILES()
    ON_REGISTERED_MESSAGE(g_requestMessage, &CMainFrame::OnInstanceRequest)
    ON_REGISTERED_MESSAGE(g_shutdownMessage, &CMainFrame::OnShutdown)
    ON_MESSAGE(kMidiRemoteNoteMessage, &CMainFrame::OnMidiRemoteNote)
    ON_MESSAGE(kBindingTargetMessage, &CMainFrame::OnBindingTarget)
    ON_MESSAGE(WM_ACTIVATEAPP, &CMainFrame::OnActivateApp)
    ON_MESSAGE(kSurfaceDeferredFirst, &CMainFrame::OnSurfaceDeferredFirst)
    ON_MESSAGE(kSurfaceDeferredSecond, &CMainFrame::OnSurfaceDeferredSecond)
    ON_MESSAGE(kSurfaceDeferredThird, &CMainFrame::OnSurfaceDeferredThird)
    ON_MESSAGE(kSurfaceRefreshList, &CMainFrame::OnSurfaceRefresh)
    ON_REGISTERED_MESSAGE(g_viewsChangedMessage, &CMainFrame::OnViewsChanged)
    ON_COMMAND(kCmdDockingSwitch, &CMainFrame::OnDockingSwitch)
    ON_REGISTERED_MESSAGE(g_postLoadMessage, &CMainFrame::OnPostLoad)
    ON_REGISTERED_MESSAGE(g_splitFocusMessage, &CMainFrame::OnSplitFocus)
    ON_UPDATE_COMMAND_UI(kCmdDockingSwitch, &CMainFrame::OnUpdateDockingSwitch)
    ON_MESSAGE(kDocumentUpdateMessage, &CMainFrame::OnDocumentUpdate)
    ON_MESSAGE(kOpenProjectMessage, &CMainFrame::OnOpenProject)
    ON_MESSAGE(kDrumMapManagerMessage, &CMainFrame::OnDrumMapManager)
    ON_COMMAND(kDrumMapManagerCommand, &CMainFrame::OnDrumMapManagerCommand)
    ON_MESSAGE(kRecheckToolsMessage, &CMainFrame::OnRecheckTools)
    ON_MESSAGE(WM_ENTERIDLE, &CMainFrame::OnEnterIdle)
    ON_REGISTERED_MESSAGE(g_timeCodeMessage, &CMainFrame::OnTimeCodeNotice)
    ON_MESSAGE(WM_POWERBROADCAST, &CMainFrame::OnPowerBroadcast)
    ON_MESSAGE(WM_DEVICECHANGE, &CMainFrame::OnDeviceChange)
    ON_WM_SYSCOLORCHANGE()
    ON_WM_CONTEXTMENU()
    ON_WM_INITMENUPOPUP()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
    ON_COMMAND(kToolbarDialog, &CMainFrame::OnCustomizeBars)
    // The toggles of the bars the frame holds; the transport part's bars bring theirs.
    ON_COMMAND_RANGE(32946, 32946, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32945, 32945, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33285, 33285, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33443, 33443, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32944, 32944, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33025, 33025, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33023, 33023, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32974, 32974, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33024, 33024, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32975, 32975, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32973, 32973, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33150, 33150, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(33011, 33011, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(32959, 32959, &CMainFrame::OnToggleBar)
    ON_COMMAND_RANGE(34192, 34192, &CMainFrame::OnToggleBar)
    ON_UPDATE_COMMAND_UI(32946, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32945, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33285, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33443, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32944, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33025, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33023, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32974, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33024, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32975, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32973, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33150, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(33011, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(32959, &CMainFrame::OnUpdateToggleBar)
    ON_UPDATE_COMMAND_UI(34192, &CMainFrame::OnUpdateToggleBar)
    ON_COMMAND(32968, &CMainFrame::OnToggleTransportPanel)
    ON_COMMAND(34120, &CMainFrame::OnToggleStepRecordBar)
    ON_COMMAND(34235, &CMainFrame::OnCloseStepRecordBar)
    ON_UPDATE_COMMAND_UI(34120, &CMainFrame::OnUpdateToggleStepRecordBar)
    ON_UPDATE_COMMAND_UI(34235, &CMainFrame::OnUpdateToggleStepRecordBar)
    ON_UPDATE_COMMAND_UI(32968, &CMainFrame::OnUpdateToggleTransportPanel)
    ON_COMMAND(kAssignInstrumentsCommand, &CMainFrame::OnAssignInstruments)
    ON_COMMAND_RANGE(CTransportCommands::kRecord, CTransportCommands::kStop, &CMainFrame::OnTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kPlayStop, CTransportCommands::kPlayStop, &CMainFrame::OnTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kPlayStopAlternate, CTransportCommands::kPlayStopAlternate,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kRecord, CTransportCommands::kStop, &CMainFrame::OnUpdateTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kPlayStop, CTransportCommands::kPlayStop,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kPlayStopAlternate, CTransportCommands::kPlayStopAlternate,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kPlaySelection, CTransportCommands::kPlaySelection,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kPlaySelection, CTransportCommands::kPlaySelection,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kFirstTempoRatio, CTransportCommands::kLastTempoRatio, &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kFirstTempoRatio, CTransportCommands::kLastTempoRatio,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kPanic, CTransportCommands::kNextMarker, &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kPanic, CTransportCommands::kNextMarker, &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kLoopToggle, CTransportCommands::kAutoPunch, &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kLoopToggle, CTransportCommands::kAutoPunch,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutoPunchAlt, CTransportCommands::kAutoPunchAlt, &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutoPunchAlt, CTransportCommands::kAutoPunchAlt,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kPunchToSelection, CTransportCommands::kPunchToSelection,
                     &CMainFrame::OnTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kRecordOptions, CTransportCommands::kRecordOptions,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kRecordOptions, CTransportCommands::kRecordOptions,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutomationRecordOptions, CTransportCommands::kAutomationRecordOptions,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutomationRecordOptions,
                               CTransportCommands::kAutomationRecordOptions, &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutoShuttleOptions, CTransportCommands::kAutoShuttleOptions,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutoShuttleOptions, CTransportCommands::kAutoShuttleOptions,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kPunchToSelection, CTransportCommands::kPunchToSelection,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAudioEngine, CTransportCommands::kAudioEngine, &CMainFrame::OnTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutomationPunchToSelection, CTransportCommands::kAutomationPunchToSelection,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutomationPunchToSelection,
                               CTransportCommands::kAutomationPunchToSelection, &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kUndoLastTake, CTransportCommands::kUndoLastTake, &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kUndoLastTake, CTransportCommands::kUndoLastTake,
                               &CMainFrame::OnUpdateTransportCommand)
    // An enable rule and no action.
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kTransportBarSpare, CTransportCommands::kTransportBarSpare,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutomationSnapshot, CTransportCommands::kAutomationSnapshot,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutomationSnapshot, CTransportCommands::kAutomationSnapshot,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kAutomationReadWrite, CTransportCommands::kAutomationReadWrite,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAutomationReadWrite, CTransportCommands::kAutomationReadWrite,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kRecordAutomation, CTransportCommands::kRecordAutomation,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kRecordAutomation, CTransportCommands::kRecordAutomation,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_COMMAND_RANGE(CTransportCommands::kDisarmAllAutomation, CTransportCommands::kArmAllAutomation,
                     &CMainFrame::OnTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kDisarmAllAutomation, CTransportCommands::kArmAllAutomation,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CTransportCommands::kAudioEngine, CTransportCommands::kAudioEngine,
                               &CMainFrame::OnUpdateTransportCommand)
    ON_WM_TIMER()
    ON_COMMAND_RANGE(kCmdGoToSelectionStart, kCmdNextMeasure, &CMainFrame::OnGoTo)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdGoToSelectionStart, kCmdNextMeasure, &CMainFrame::OnUpdateGoTo)
    ON_COMMAND(kQuickStartCommand, &CMainFrame::OnQuickStart)
    ON_COMMAND(kCmdGoToTime, &CMainFrame::OnGoToTime)
    ON_UPDATE_COMMAND_UI(kCmdGoToTime, &CMainFrame::OnUpdateGoToTime)
    ON_COMMAND_RANGE(kCmdAllTracksMute, kCmdAllTracksArm, &CMainFrame::OnAllTracks)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdAllTracksMute, kCmdAllTracksArm, &CMainFrame::OnUpdateAllTracks)
    ON_COMMAND_RANGE(kCmdFirstFadeCurve, kCmdLastFadeCurve, &CMainFrame::OnFadeCurve)
    ON_COMMAND(kCmdCropMidi, &CMainFrame::OnCropMidi)
    ON_UPDATE_COMMAND_UI(kCmdCropMidi, &CMainFrame::OnUpdateCropMidi)
    ON_UPDATE_COMMAND_UI(kAssignInstrumentsCommand, &CMainFrame::OnUpdateWhileStopped)
    ON_COMMAND(kCmdGlobalOptions, &CMainFrame::OnGlobalOptions)
    ON_COMMAND(kCmdGlobalOptionsNudge, &CMainFrame::OnGlobalOptionsNudge)
    ON_UPDATE_COMMAND_UI(kCmdGlobalOptions, &CMainFrame::OnUpdateWhileStopped)
    ON_UPDATE_COMMAND_UI(kCmdGlobalOptionsNudge, &CMainFrame::OnUpdateWhileStopped)
    ON_COMMAND(kCmdProjectOptions, &CMainFrame::OnProjectOptions)
    ON_UPDATE_COMMAND_UI(kCmdProjectOptions, &CMainFrame::OnUpdateProjectOptions)
    ON_COMMAND(kCmdAudioMeterOptions, &CMainFrame::OnAudioMeterOptions)
    ON_COMMAND(kCmdAudioOptions, &CMainFrame::OnAudioOptions)
    ON_UPDATE_COMMAND_UI(kCmdAudioOptions, &CMainFrame::OnUpdateWhileStopped)
    ON_COMMAND(kCmdScreenColors, &CMainFrame::OnScreenColors)
    ON_UPDATE_COMMAND_UI(kCmdScreenColors, &CMainFrame::OnUpdateAudioMeterOptions)
    ON_UPDATE_COMMAND_UI(kCmdAudioMeterOptions, &CMainFrame::OnUpdateAudioMeterOptions)
    ON_COMMAND(kCmdKeyBindings, &CMainFrame::OnKeyBindings)
    ON_COMMAND(kCmdMidiDevices, &CMainFrame::OnMidiDevices)
    ON_COMMAND(kCmdSettingsFiles, &CMainFrame::OnSettingsFiles)
    ON_UPDATE_COMMAND_UI(kCmdMidiDevices, &CMainFrame::OnUpdateWhileStopped)
    ON_COMMAND_RANGE(kCmdMetronomePlayback, kCmdMetronomeRecording, &CMainFrame::OnMetronomeSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdMetronomePlayback, kCmdMetronomeRecording, &CMainFrame::OnUpdateMetronomeSwitch)
    ON_COMMAND_RANGE(kCmdMetronomeAudio, kCmdMetronomeMidi, &CMainFrame::OnMetronomeSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdMetronomeAudio, kCmdMetronomeMidi, &CMainFrame::OnUpdateMetronomeSwitch)
    ON_COMMAND_RANGE(kCmdCountInMeasures, kCmdCountInBeats, &CMainFrame::OnMetronomeSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdCountInMeasures, kCmdCountInBeats, &CMainFrame::OnUpdateMetronomeSwitch)
    ON_COMMAND(kCmdMetronomeOptions, &CMainFrame::OnMetronomeOptions)
    ON_UPDATE_COMMAND_UI(kCmdMetronomeOptions, &CMainFrame::OnUpdateProjectOptions)
    ON_COMMAND(kCmdMidiActivityMonitor, &CMainFrame::OnMidiActivityMonitor)
    ON_UPDATE_COMMAND_UI(kCmdMidiActivityMonitor, &CMainFrame::OnUpdateMidiActivityMonitor)
    ON_COMMAND(kCmdProjectFiles, &CMainFrame::OnProjectFiles)
    ON_COMMAND(kCmdControlSurfaces, &CMainFrame::OnControlSurfaces)
    ON_COMMAND(kCmdSoundFonts, &CMainFrame::OnSoundFonts)
    ON_UPDATE_COMMAND_UI(kCmdSoundFonts, &CMainFrame::OnUpdateSoundFonts)
    ON_COMMAND(kCmdReportProblem, &CMainFrame::OnReportProblem)
    ON_UPDATE_COMMAND_UI(kCmdReportProblem, &CMainFrame::OnUpdateReportProblem)
END_MESSAGE_MAP()

namespace {
// Null when the application is of another type or has no bindings, so a remote note or binding
// target that arrives then is dropped.
CKeyBindings* AppKeyBindings() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    return app ? app->KeyBindings() : nullptr;
}
}  // namespace

void CMainFrame::OnAssignInstruments() {
    if (auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp())) RunAssignInstrumentsDlg(app->InstrumentEditor(), 0, 0, nullptr);
}

void CMainFrame::OnGlobalOptions() { ShowGlobalOptions(this, -1); }
void CMainFrame::OnProjectFiles() {
    // Without an active project the command does nothing.
    if (CFenwirthDoc* doc = GetActiveProjectDoc()) ShowProjectFilesDialog(doc);
}
// The surfaces are the program's, not a project's: the dialog opens with no project too.
void CMainFrame::OnControlSurfaces() { ShowControlSurfacesDialog(this); }
void CMainFrame::OnSoundFonts() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    // The dialog works on a live manager, passed by reference, so it opens only when one exists
    // and has a device.
    CSoundFontManager* manager = app ? app->SoundFonts() : nullptr;
    if (manager && manager->HasDevice()) ShowSoundFontsDialog(GetActiveProjectDoc(), *manager);
}
void CMainFrame::OnUpdateSoundFonts(CCmdUI* ui) {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CSoundFontManager* manager = app ? app->SoundFonts() : nullptr;
    // Three things are needed before the playback rule is even asked: an active project, a manager
    // and a device. Missing one disables the command at once.
    if (!GetActiveProjectDoc() || !manager || !manager->HasDevice()) {
        ui->Enable(FALSE);
        return;
    }
    OnUpdateWhileStopped(ui);
}
void CMainFrame::OnReportProblem() { ReportProblem(GetActiveProjectDoc()); }
void CMainFrame::OnUpdateReportProblem(CCmdUI* ui) { ui->Enable(GetActiveProjectDoc() != nullptr); }
void CMainFrame::OnKeyBindings() {
    if (CKeyBindings* bindings = AppKeyBindings()) bindings->Edit();
}
void CMainFrame::OnMidiDevices() { ShowMidiPortsDialog(this); }
void CMainFrame::OnSettingsFiles() { ShowIniFilesDialog(this); }
void CMainFrame::OnGlobalOptionsNudge() { ShowGlobalOptions(this, kPageNudge); }
void CMainFrame::ShowStatusBar(BOOL show) { ShowBar(&m_statusBar, show); }
void CMainFrame::OnProjectOptions() { ShowProjectOptions(GetActiveProjectDoc(), -1); }
// Serves the metronome options as well. Without a project the command is off; with one it follows
// the rule for a stopped transport.
void CMainFrame::OnUpdateProjectOptions(CCmdUI* ui) {
    if (!GetActiveProjectDoc()) {
        ui->Enable(FALSE);
        return;
    }
    OnUpdateWhileStopped(ui);
}
void CMainFrame::OnAudioMeterOptions() { ShowAudioMeterOptions(this); }
void CMainFrame::OnAudioOptions() {
    // Any result but 0 ends the command here, and the open projects are told nothing.
    if (ShowAudioOptions(this, -1) != 0) return;
    NotifyAllProjectDocs(27, 0);
}
void CMainFrame::OnScreenColors() { RunColorsCommand(this); }
// Looser than OnUpdateWhileStopped: plain playback leaves these commands on and recording turns
// them off. The screen colours command shares this rule.
void CMainFrame::OnUpdateAudioMeterOptions(CCmdUI* ui) {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    ui->Enable(transport && transport->IsRecording() ? FALSE : TRUE);
}

// The common rule for settings that must not change under a running transport. With no transport
// at all there is nothing to disturb, and the command stays enabled.
void CMainFrame::OnUpdateWhileStopped(CCmdUI* ui) {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    ui->Enable(transport && transport->IsPlaying() ? FALSE : TRUE);
}

namespace {
// The timer ids share one space with those of the hardware switch, which are set on this same
// window; a new timer needs an id used by neither, or OnTimer would confuse the two.
constexpr UINT_PTR kTransportTimer = 0x7A11;
// The 10 ms now-time refresh while "UpdateNowOnTimer" is on.
constexpr UINT_PTR kNowTimer = 3;
// Once a second the open projects are offered an auto-save copy.
constexpr UINT_PTR kAutoSaveTimer = 0x7A12;

void AutoSaveOpenProjects() {
    CFenwirthApp* app = GetFenwirthApp();
    CFenwirthDocTemplate* projects = app ? app->GetProjectTemplate() : nullptr;
    if (!projects) return;
    const int minutes = app->Options().autoSaveMinutes, changes = app->Options().autoSaveChanges;
    // A steady clock is used because it does not jump when the system time is changed, which would
    // make a copy due too early or too late.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const ULONGLONG nowMs = ULONGLONG(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // GetNextDoc moves pos on before the document is used. The decision is left to the document,
    // which gets both limits and the present time.
    for (POSITION pos = projects->GetFirstDocPosition(); pos;)
        if (auto* doc = dynamic_cast<CFenwirthMFCDoc*>(projects->GetNextDoc(pos)))
            doc->AutoSaveIfDue(minutes, changes, nowMs);
}
// The strip of the menus' own pictures and its bitmap.
constexpr UINT kMenuPictureStrip = 875, kMenuPictureBitmap = 877;
constexpr UINT kAudioEngineStartText = 18338, kAudioEngineStopText = 18339;
}  // namespace

void CMainFrame::OnTransportCommand(UINT command) {
    CTransportCommands* transport = AppTransportCommands();
    if (!transport) return;
    // Taken before the command runs, because a start of playback can only be told by comparing the
    // state before and after.
    const BOOL wasPlaying = transport->IsPlaying();
    // The warning concerns starting to record. While a recording runs, the same command passes
    // without it, so a missing input cannot keep the user from ending a take. A refused warning
    // leaves the transport untouched.
    if (command == CTransportCommands::kRecord && !transport->IsRecording() && !WarnIfNoMidiInput(this, ActiveProject(this)))
        return;
    transport->Execute(command, ActiveProject(this));
    // Only a change from standing to playing begins a pass; a command given during playback does
    // not restart the status bar's count.
    if (!wasPlaying && transport->IsPlaying()) m_statusBar.StartOfPass();
    // What the engine's stop or start itself caused is no dropout of the user's.
    if (command == CTransportCommands::kAudioEngine && m_hasStatusBar) m_statusBar.ResetDropoutIndicator();
    // The end of the project is noticed by the idle step and by this timer.
    if (transport->IsPlaying()) SetTimer(kTransportTimer, 100, nullptr);
}

// Asked for menu items and toolbar buttons alike. Without a transport the item is disabled and
// unchecked.
void CMainFrame::OnUpdateTransportCommand(CCmdUI* ui) {
    CTransportCommands* transport = AppTransportCommands();
    ui->Enable(transport && transport->IsEnabled(ui->m_nID, ActiveProject(this)));
    const BOOL checked = transport && transport->IsChecked(ui->m_nID, ActiveProject(this));
    ui->SetCheck(checked ? 1 : 0);
    // m_pMenu is set just for menu items, so toolbar buttons keep their text. The last state
    // written is remembered, and the string is loaded again only when the engine's state has
    // changed since.
    if (ui->m_nID == CTransportCommands::kAudioEngine && ui->m_pMenu && m_audioEngineText != (checked ? 1 : 0)) {
        // Start while it stands, stop while it runs.
        m_audioEngineText = checked ? 1 : 0;
        ui->SetText(LoadAppText(checked ? kAudioEngineStopText : kAudioEngineStartText));
    }
}

// The now-time and auto-save timers are dealt with first and return. What is left is offered to
// the hardware switch, and the transport's own timer then goes on to the end-of-project check.
// With the now-time option off, a late tick of its timer falls through and ends without effect on
// the transport.
void CMainFrame::OnTimer(UINT_PTR id) {
    if (id == kNowTimer && UpdatesNowOnTimer()) {
        // The now time of the views follows playback between idle times.
        CTransportCommands* transport = AppTransportCommands();
        // While the transport stands there is no now time to follow, and a tick every 10 ms costs
        // next to nothing.
        if (transport && transport->IsPlaying())
            if (CFenwirthApp* app = GetFenwirthApp()) {
                app->IdleUpdate();
                m_statusBar.CheckDropouts();
            }
        return;
    }
    if (id == kAutoSaveTimer) {
        AutoSaveOpenProjects();
        return;
    }
    if (CHardwareSwitch* hardware = GetFenwirthApp() ? GetFenwirthApp()->HardwareSwitch() : nullptr) hardware->OnTimer(id);
    if (id != kTransportTimer) return;
    CTransportCommands* transport = AppTransportCommands();
    // The idle step may not come while messages keep arriving (a busy machine): the end of the
    // project is noticed here as well.
    if (transport) transport->Idle();
    m_statusBar.CheckDropouts();
    // The timer ends itself after playback; the next command that leaves the transport playing
    // sets it again.
    if (!transport || !transport->IsPlaying()) KillTimer(kTransportTimer);
}

LRESULT CMainFrame::OnMidiRemoteNote(WPARAM wParam, LPARAM) {
    // wParam is unsigned, so the upper limit alone keeps the index inside the table.
    if (CKeyBindings* bindings = AppKeyBindings(); bindings && wParam < kBindingNoteCount)
        bindings->ExecuteIndex(int(wParam));
    return 0;
}

LRESULT CMainFrame::OnBindingTarget(WPARAM, LPARAM lParam) {
    // The message's lParam carries the binding target itself as a number, not a pointer, so
    // nothing has to be freed here.
    if (CKeyBindings* bindings = AppKeyBindings()) bindings->ExecuteTarget(BindingTarget(lParam));
    return 0;
}

LRESULT CMainFrame::OnActivateApp(WPARAM wParam, LPARAM) {
    // The MIDI remote is applied again when the program comes to the front, and left as it is when
    // it goes to the back.
    if (CKeyBindings* bindings = AppKeyBindings(); bindings && wParam) bindings->ApplyMidiRemote(m_hWnd, TRUE);
    // Posted instead of called, so the check runs after the activation now in progress has been
    // dealt with.
    if (wParam) PostMessage(kRecheckToolsMessage);
    // Unlike the two steps above, this one is told of both directions.
    FollowActivation(wParam ? TRUE : FALSE);
    return 0;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    // The base goes first, as it fills in the structure; the class name is replaced afterwards, or
    // the base's choice would win.
    if (!CMDIFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The class asks for double clicks. Its background is a system colour given as its index plus
    // one, the form Windows expects in place of a brush, so there is no brush to create or delete.
    // A null name makes window creation fail.
    cs.lpszClass = RegisterWindowClass(GetAppInstanceName(), CS_DBLCLKS, nullptr,
                                       reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1)), nullptr);
    return cs.lpszClass != nullptr;
}

void CMainFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = bAddToTitle ? GetActiveDocument() : nullptr;
    // Null stands for no document: either the caller wants none in the title or none is active.
    UpdateFrameTitleForDocument(doc ? DocumentFrameTitle(doc).GetString() : nullptr);
}

// Returning -1 makes window creation fail, so the status bar and toolbars are required, while the
// key bindings and transport may be absent. The order matters: later steps use what earlier ones
// made.
int CMainFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CMDIFrameWnd::OnCreate(lpcs) == -1) return -1;
    // Made before the status bar, which is handed a pointer to it.
    m_statusSite = std::make_unique<CMainFrameStatusSite>(this);
    CFenwirthApp* app = GetFenwirthApp();
    m_hasStatusBar = m_statusBar.CreateMainBar(this, m_statusSite.get(), app && app->m_dbcs);
    if (!m_hasStatusBar) return -1;
    // Relies on m_hasStatusBar having just been set; before that the call would do nothing.
    SetStatusText(nullptr);
    RecalcLayout();
    if (!CreateToolBars()) return -1;
    if (CKeyBindings* bindings = AppKeyBindings()) bindings->ApplyMidiRemote(m_hWnd, TRUE);
    SetTimer(CHardwareSwitch::kCheckTimer, CHardwareSwitch::kCheckPeriod, nullptr);
    // The option is read here to decide whether the timer runs, and again at each tick.
    if (UpdatesNowOnTimer()) SetTimer(kNowTimer, 10, nullptr);
    SetTimer(kAutoSaveTimer, 1000, nullptr);
    // Incoming time code is posted here by the sequencer.
    if (CTransportCommands* transport = AppTransportCommands()) transport->SetTimeCodeNotify(m_hWnd, g_timeCodeMessage);
    // The menu manager is built on the key object, so that one has to exist first.
    m_menuKeys = std::make_unique<CAppCoolMenuKeys>(AppKeyBindings());
    m_coolMenus = std::make_unique<CCoolMenuManager>(*m_menuKeys);
    // Installed before the pictures are loaded below, so the manager is in place on this window
    // when it receives them.
    m_coolMenus->Install(m_hWnd);
    // The menu items take the images of every bar's buttons, whether or not the bar is made here
    // (a bar without a strip of its own adds none).
    for (const MainBarRow& bar : kMainBars) m_coolMenus->LoadToolbar(bar.resource);
    // Then the pictures of commands no bar carries (the views, the Process menu).
    m_coolMenus->LoadToolbarBitmap(kMenuPictureStrip, kMenuPictureBitmap);
    m_dropTarget = std::make_unique<CMainFrameDropTarget>(this);
    m_dropTarget->Register(this);
    return 0;
}

void CMainFrame::OnDestroy() {
    // The manager goes with this object, which is deleted while the window's last message is
    // still passing through the manager's hook: it lets go of the window first.
    if (m_coolMenus) m_coolMenus->HookWindow(static_cast<HWND>(nullptr));
    // Drag and drop is withdrawn while the window handle is still valid, as the registration
    // belongs to that handle.
    if (m_dropTarget) m_dropTarget->Revoke();
    CloseDrumMapManager();
    // Both timers of the hardware switch are ended, including one not set in this class. Ending a
    // timer that is not running does no harm, so the now timer needs no test of its option either.
    KillTimer(CHardwareSwitch::kCheckTimer);
    KillTimer(CHardwareSwitch::kSwitchTimer);
    KillTimer(kNowTimer);
    KillTimer(kAutoSaveTimer);
    // The sequencer posts to the window handle it was given in OnCreate. It is told to stop before
    // the base finishes the destruction, or messages would go to a handle that no longer exists.
    if (CTransportCommands* transport = AppTransportCommands()) transport->SetTimeCodeNotify(nullptr, 0);
    CMDIFrameWnd::OnDestroy();
}

void CMainFrame::SetStatusText(LPCWSTR text) {
    // Without a status bar there is no pane to write to, for instance early in creation.
    if (!m_hasStatusBar) return;
    if (text)
        SetMessageText(text);
    else
        SetMessageText(m_nIDIdleMessage);
}

CString CMainFrame::GetStatusText() const { return m_hasStatusBar ? m_statusBar.GetPaneText(0) : CString(); }

// Writes the placement as 11 numbers of 4 bytes, lowest byte first, so the stored form does not
// depend on how the structure lies in memory. The first number is the total size, 44, stored as 2C
// 00 00 00. The show command is the third and fills bytes 8 to 11.
void PlacementToBytes(const WINDOWPLACEMENT& wp, unsigned char out[44]) {
    const LONG words[11] = {44,
                            static_cast<LONG>(wp.flags),
                            static_cast<LONG>(wp.showCmd),
                            wp.ptMinPosition.x,
                            wp.ptMinPosition.y,
                            wp.ptMaxPosition.x,
                            wp.ptMaxPosition.y,
                            wp.rcNormalPosition.left,
                            wp.rcNormalPosition.top,
                            wp.rcNormalPosition.right,
                            wp.rcNormalPosition.bottom};
    // The cast to an unsigned type makes the shift well defined for negative coordinates, as on a
    // monitor left of the main one: -8 becomes F8 FF FF FF.
    for (int i = 0; i < 11; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(static_cast<DWORD>(words[i]) >> (8 * b));
}

void CMainFrame::SavePlacement() {
    WINDOWPLACEMENT wp = {};
    // GetWindowPlacement requires the length to be set beforehand.
    wp.length = sizeof wp;
    // On failure nothing is written, and the placement stored earlier stays.
    if (!::GetWindowPlacement(m_hWnd, &wp)) return;
    // A minimised window is kept as the state it restores to: the next start never opens
    // minimised.
    if (wp.showCmd == SW_SHOWMINIMIZED || wp.showCmd == SW_MINIMIZE || wp.showCmd == SW_SHOWMINNOACTIVE ||
        wp.showCmd == SW_HIDE)
        wp.showCmd = (wp.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // The bytes are made after the show command has been corrected above, so the stored state is
    // the one to open with.
    unsigned char bytes[44];
    PlacementToBytes(wp, bytes);
    CAppRegKey key(nullptr, TRUE);
    key.WriteBinary(u"Main Window", bytes, sizeof bytes);
}

// Can run several times for one request: wParam counts the attempts, starting from the value the
// sender gave. The real work begins when the frame is enabled again or the attempts are used up.
LRESULT CMainFrame::OnShutdown(WPARAM wParam, LPARAM) {
    // A modal dialog works on the documents: it ends (as cancelled) and its loop unwinds before
    // they close, so the shutdown comes round again from the outer loop. A dialog that will not
    // end is not waited on for ever.
    constexpr WPARAM kShutdownDialogTries = 16;
    // A modal dialog disables its owner, so a disabled frame shows that one is open. Starting at
    // 0, attempts 0 to 15 cancel and post the message again; the one that arrives with 16 goes
    // ahead regardless.
    if (!::IsWindowEnabled(m_hWnd) && wParam < kShutdownDialogTries) {
        CancelShutdownDialogs(m_hWnd);
        ::PostMessageW(m_hWnd, g_shutdownMessage, wParam + 1, 0);
        return 0;
    }
    // Placement and bar layout are read from live windows, so they are saved before the documents
    // close and the frame is destroyed.
    SavePlacement();
    SaveBarLayout();
    if (CWinApp* app = AfxGetApp()) app->CloseAllDocuments(TRUE);
    // Closing the documents runs other code that may already have destroyed the window, hence the
    // check.
    if (m_hWnd) DestroyWindow();
    return 0;
}
