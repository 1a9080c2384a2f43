// The application object: start-up in its fixed order, the options, the command line, document
// opening, warning boxes and shut-down. One instance per process, made by the program's main.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/IdleUpdate.h"
#include "app/Neighbours.h"
#include "app/StartupTrace.h"
#include "app/WindowLayouts.h"
#include "app/documents/AudioFileImport.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/CommandLineInfo.h"
#include "seqengine/InstrMgrHostApp.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/instruments/EditorContext.h"

class CAppAudioEngine;
struct IAudConfig;
class CKeyBindings;
class IKeyBindingHost;
class CMainFrame;
class CFenwirthMFCDoc;
class CFenwirthDocTemplate;
class CMidiActivityMonitor;
class CHardwareSwitch;
class CAppHardwareSite;
class CAppSoundFontSettings;
class CSoundFontManager;

// The product's names: the registry path, the mutex and the main frame's window class share them.
#define TALVO_PRODUCT_KEY u"Talvo"
#define TALVO_PRODUCT_NAME u"Talvo"
#define TALVO_PRODUCT_VERSION u"5.0"
#define TALVO_MAKER_KEY u"Fenwirth Music Software"

const WCHAR* GetAppRegistryKeyName();
// The product's display name, a blank and the version.
const WCHAR* GetAppInstanceName();

class CCommandLineInfoExt : public CCommandLineInfo {
public:
    void ParseParam(LPCWSTR param, BOOL flag, BOOL last) override;
    BOOL m_defaultToolBars = FALSE;
};

// What the program's own command line asks beyond the shell's: after start-up save the active
// project under another name (its format by the extension) and/or quit.
struct BatchRequest {
    std::u16string saveAs;
    std::string screenshot;  // a PNG of the main window once it is drawn (UTF-8 path)
    bool quit = false;
};

// The template file a new project named so is opened from: in the template folder the name as a
// project file, else as a template file; for no name or the default template's name the default
// template there, else the program's own default template.
CString NewProjectTemplatePath(const CString& name, const CString& templateFolder, const CString& programFolder);

class CFenwirthApp : public CBaseApp, private IInstrMgrShell {
    DECLARE_DYNAMIC(CFenwirthApp)
public:
    // The main window's accelerators, for windows that route their own keys.
    HACCEL GetAccelerators() const { return m_accelerators; }
    // neighbours: the services of the other subsystems (null: all absent). audio: the program's
    // audio engine (null: none), opened where the sequencer engine's start opens it. projects:
    // what every project of the program is created with (empty slots absent).
    CFenwirthApp(IAppNeighbours* neighbours, CStartupTrace* trace, CAppAudioEngine* audio = nullptr,
                 const ProjectServices& projects = ProjectServices{});
    ~CFenwirthApp() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    // Key bindings, the accelerator table, floating frames' keys and the view-window cycle
    // (app/FenwirthAppKeys.cpp).
    BOOL PreTranslateMessage(MSG* msg) override;
    // The now-time update of the idle time (app/FenwirthAppKeys.cpp).
    void IdleUpdate();
    // The playing project's now time shown (at most once per "NewTimeUpdateDeltaMs" while the
    // transport runs) and heard by its views; the shown project, when another, hears its own.
    // TRUE when this turn updated.
    BOOL UpdateNowTime(class CFenwirthDoc* shown, class CFenwirthDoc* playing);
    // The open project document of the project; null.
    class CFenwirthDoc* DocumentOfProject(class CSeq* project) const;
    // Mouse moves never restart idle work; a timer does so at most once every 500 ms.
    BOOL IsIdleMessage(MSG* msg) override;
    // Code 0x8001 with a message: translated and dispatched here.
    BOOL ProcessMessageFilter(int code, LPMSG msg) override;

    BOOL StartCore();
    // The window layout saved with an opened project; one that cannot be restored leaves the
    // project's default window and says so once.
    void RestoreProjectLayout(CFenwirthMFCDoc* project);
    // Fills the view registry with the factories the neighbours have and loads their settings.
    BOOL RegisterProgramViewFactories();
    BOOL InitFirstRunFolders();
    CAppAudioEngine* GetAudioEngine() const { return m_audioEngine; }
    // The main frame's transport commands (null: the program has none); not owned.
    void SetTransportCommands(class CTransportCommands* commands) { m_transportCommands = commands; }
    class CTransportCommands* TransportCommands() const { return m_transportCommands; }
    const ProjectServices& GetProjectServices() const { return m_projectServices; }

    // ---- Options (AppOptions.cpp) ------------------------------------------------------------
    void LoadFirstOptions();
    void LoadOptions();
    void SetAlwaysCopyAudio(BOOL on);
    void SetUseBwfTimestamps(BOOL on);
    void SetExportBwf(BOOL on);
    void SetStickyNow(BOOL on);
    void SetNowTimeWithGapping(BOOL on);
    void SetCropMidi(BOOL on);
    void SetAutoCrossfade(BOOL on);
    void SetMeterBallistics(int rmsAtt, int rmsRel, int peakAtt, int peakRel);
    void GetMeterBallistics(int* rmsAtt, int* rmsRel, int* peakAtt, int* peakRel) const;
    void SetPeakHold(int time, int decayRate);
    void GetPeakHold(int* time, int* decayRate) const;
    void SetSegmentedMeters(BOOL trackView, BOOL console);
    void GetSegmentedMeters(BOOL* trackView, BOOL* console) const;
    void SetVUMeterPeriod(int period);
    void SetIconOption(IconOption which, BOOL on);
    void SetMidiPanEnvelopeLeftOnTop(BOOL on);
    void SaveSelectionFadeSettings();
    // For the rest of the run only (a cancelled time-code question sets 2).
    void SetSmpteSwitchMode(int mode) { m_options.smpteSwitchMode = mode; }
    void SetSmpteOnPlaySwitchMode(int mode) { m_options.smpteOnPlaySwitchMode = mode; }
    void SetAskSysxAutoSend(BOOL on);
    // Written at once (raised to the least height).
    void SetDefaultStripHeight(int height);
    void SetInlineEditorDefault(BOOL shown);
    // The option "AlwaysEchoCurrTrk" to the sequencer's live input.
    void ApplyEchoCurrentTrack();
    // For the rest of the run only: the caller writes what it stores.
    void SetRpnMsbLsb(BOOL on);
    void SetGradientBackgrounds(BOOL on);
    void SetDisplayTimeNotMBT(BOOL on);
    void SetRxEventMask(DWORD mask);
    // Both auto-save numbers, stored and written together.
    void SetAutoSave(int minutes, int changes);
    // An option that is only kept and written under the root key.
    void SetRootOption(int AppOptionBlock::*member, const WCHAR* name, int value);
    // The system's device-change notices; TRUE.
    BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    BOOL IsNowTimeGapping() const;
    // The user's data folder (created when missing); a failure is returned, not hidden.
    HRESULT GetUserDataFolder(WCHAR* path);
    // The user folders in their order, each from its stored value (a folder that is gone gives
    // the program's folder; none is created).
    void InitUserPaths();
    void LoadUserPath(int id);
    void SaveUserPath(int id);
    const CString& GetUserPathFolder(int id) const { return m_userPaths[id].folder; }
    // A path naming a file gives its folder; one naming nothing gives the program's folder.
    void SetUserPathCurrent(int id, const CString& path);
    const CString& GetUserPathCurrent(int id) const { return m_userPaths[id].current; }
    // The configured folder (normalised as above), the last-used one too; saved when asked.
    void SetUserPathFolder(int id, const CString& path, BOOL save);
    // The last-used folder, the name and the extension (with or without its full stop); empty
    // when it would not fit in MAX_PATH.
    CString MakeUserPathFile(int id, LPCWSTR name, LPCWSTR extension) const;

    const AppOptionBlock& Options() const { return m_options; }
    // The audio import's options: the dialog's multichannel choice, kept from one import to the
    // next for the run, and the stored time-stamp offset option.
    AudioImportOptions& AudioImport() {
        m_audioImport.subtractSmpteOffset = m_options.addOfsToBwfTimestamps;
        return m_audioImport;
    }
    // The "Window Layouts" options (read at start-up) and the current layout's name.
    CWindowLayoutState& WindowLayouts() { return m_windowLayouts; }
    // The view factories the program knows (their subsystems register them).
    CViewRegistry& ViewRegistry() { return m_viewRegistry; }
    // The key and MIDI-note bindings (made at start-up; null before).
    CKeyBindings* KeyBindings() { return m_keyBindings.get(); }
    CSoundFontManager* SoundFonts() { return m_soundFonts.get(); }
    // What follows accepted MIDI port settings (the MIDI ports dialog's part): the SoundFont
    // device is looked for again among the outputs, the current project's banks loaded into it
    // again, and every open project's tracks bound to their devices again.
    void MidiPortsAccepted();
    // Which open project owns the hardware (made with the application; null once it goes).
    CHardwareSwitch* HardwareSwitch() { return m_hardware.get(); }
    // The MIDI activity icon (made at start-up; null before).
    CMidiActivityMonitor* MidiActivityMonitor() { return m_midiMonitor.get(); }
    // What the instrument assignment dialog and the definition editor are opened with: this
    // object's host, the folder of MASTER.INS and INSTRMAP.INI (the program's own), the import
    // and export folder and the save option, kept for the run of the program.
    InstrumentEditorServices& InstrumentEditor() { return m_instrumentEditor; }
    SelectionFadeSettings& SelectionFade() { return m_selectionFade; }
    DefaultFadeCurves& DefaultFades() { return m_defaultFades; }

    // ---- Commands, opening and boxes (AppCommands.cpp) ---------------------------------------
    void OnFileNew();
    void OnFileOpen();
    // A new project from the template the new-project dialog picks (or a play list, or a control
    // panel for the active project).
    void OnNewFromTemplate();
    // A new macro in the macro editor.
    void OpenNewMacro();
    // Exit: the main window closes as if its close box was used.
    void OnAppExit();
    // The About box, modal; its animations stay still while the transport plays.
    void OnAppAbout();
    void OnNothing() {}
    // New, open, new from template and the recent files: disabled while the transport runs in
    // single-document mode (opening would close the project that plays).
    void OnUpdateFileCommand(CCmdUI* ui);
    void OnUpdateRecentFiles(CCmdUI* ui);
    BOOL AreFileCommandsBlocked();
    CDocument* OpenDocumentFile(LPCWSTR path) override;
    void WarningBox(const WCHAR* text, UINT helpId) override;
    void WarningBoxById(UINT stringId, UINT helpId) override;
    void WinHelpInternal(DWORD_PTR data, UINT command);
    CMainFrame* GetMainFrame() const;
    // The marker picker is not part of this program yet: no marker can be picked.
    BOOL PickMarkerTime(LONGLONG* outTime, CWnd* owner) override;
    // While a play list plays, "AllowPerProjectAudio" is suspended.
    void SetPlayListActive(BOOL active);
    BOOL IsActiveChildMaximized() const;
    void SetStatusText(const WCHAR* format, ...);
    // The text becomes the accessibility window's title in "AccessibilityMode" 2 and 3; FALSE
    // otherwise or without the window.
    BOOL AnnounceText(const WCHAR* text);
    BOOL IsUIThread() const;
    CFenwirthDocTemplate* GetProjectTemplate() const { return m_projectTemplate; }
    // Boxes the headless display answers are written to the standard error as well.
    int DoMessageBox(LPCWSTR prompt, UINT type, UINT idPrompt) override;

    // The first instance's answer to a later one: its command line opens the file it names.
    BOOL OnInstanceRequest(const std::u16string& request) override;
    // The same on the user-interface thread: a command line, or a shell command in brackets
    // ("[open(\"path\")]").
    BOOL HandleInstanceRequest(const std::u16string& request);
    std::u16string InstanceRequest() override;
    // A batch run saves or ends by itself: its result is this process's, never another's.
    BOOL RunsAlone() override { return m_batch.quit || !m_batch.saveAs.empty() || !m_batch.screenshot.empty(); }

    void SetBatch(const BatchRequest& batch) { m_batch = batch; }
    // The batch save: 0 when it worked.
    int RunBatch();
    int GetExitCode() const { return m_exitCode; }

    BOOL m_defaultToolBars = FALSE;
    CString m_installDirectory;
    CString m_helpFilePath;
    BYTE m_fontCharset = 1;
    BOOL m_dbcs = FALSE;

private:
    DECLARE_MESSAGE_MAP()

    // IInstrMgrShell
    void ShowStatus(LPCWSTR text) override;
    void Warn(LPCWSTR text) override;
    void NotifyDocuments(LONG hint, LONG value) override;

    // A neighbour's step, traced; FALSE only when it failed (absent goes on).
    BOOL Neighbour(const char* phase, AppStep step);
    void Trace(const char* phase, const char* step, const char* outcome);
    void ApplyMainWindowPlacement();
    void SetFontCharset();

    struct UserPath {
        CString name;
        CString folder;
        CString current;
    };

    // AudioEngineOpen.cpp: the audio engine's step of the sequencer engine's start and stop while
    // that engine is not part of the program. The start code for the engine's result, or
    // kSeqEngineAbsent without an audio engine.
    int OpenAudioEngineAtStart(int core);
    // After the sequencer engine opened the audio engine in its start: traced as above, and the
    // idle timer that hands over the audio thread's stop requests runs.
    void NoteAudioEngineOpened();
    // FenwirthAppKeys.cpp: the key bindings over the program's main window and documents.
    void CreateKeyBindings();
    void CloseAudioEngineAtExit();

    IAppNeighbours* m_neighbours;
    CStartupTrace* m_trace;
    CAppAudioEngine* m_audioEngine;
    class CTransportCommands* m_transportCommands = nullptr;
    ProjectServices m_projectServices;
    UINT_PTR m_audioIdleTimer = 0;
    UserPath m_userPaths[kUserPathCount];
    AppOptionBlock m_options;
    AudioImportOptions m_audioImport;
    SelectionFadeSettings m_selectionFade;
    DefaultFadeCurves m_defaultFades;
    CInstrMgrHostApp m_instrMgrHost;
    InstrumentEditorServices m_instrumentEditor;
    HINSTANCE m_resourceLibrary = nullptr;
    CString m_frameworkAppName;
    HACCEL m_accelerators = nullptr;
    CNowTimeUpdater m_nowTime{40};
    CWindowLayoutState m_windowLayouts;
    CViewRegistry m_viewRegistry;
    std::unique_ptr<IKeyBindingHost> m_keyBindingHost;
    std::unique_ptr<CKeyBindings> m_keyBindings;
    std::unique_ptr<CMidiActivityMonitor> m_midiMonitor;
    std::unique_ptr<CAppHardwareSite> m_hardwareSite;
    std::unique_ptr<CAppSoundFontSettings> m_soundFontSettings;
    std::unique_ptr<CSoundFontManager> m_soundFonts;
    std::unique_ptr<CHardwareSwitch> m_hardware;
    CFenwirthDocTemplate* m_projectTemplate = nullptr;
    CDocTemplate* m_macroTemplate = nullptr;  // owned by the template list, as the project's
    BOOL m_firstRun = FALSE;
    BOOL m_splashWanted = FALSE;
    BOOL m_comInitialised = FALSE;
    BOOL m_scheduleThreadStarted = FALSE;
    BatchRequest m_batch;
    bool m_screenshotTaken = false;
    std::u16string m_synthLossTold;  // the last lost synth connection the user was told of
    DWORD m_lastIdleTimer = 0;
    bool m_idleTimerSeen = false;
    BOOL m_playListActive = FALSE;
    BOOL m_savedPerProjectAudio = FALSE;
    int m_exitCode = 0;
};

CFenwirthApp* GetFenwirthApp();
CMainFrame* GetMainFrame();
// The running program's audio engine settings (one reference added), for what the main window
// asks outside any project; null without the program or while its engine is closed.
IAudConfig* ProgramAudConfig();
