#include "app/FenwirthApp.h"
#include "app/RemoteControlInput.h"
#include "app/SurfaceStartup.h"
#include "app/macro/EvlAppHost.h"
#include "app/macro/EvlEditor.h"
#include "app/UserDefaults.h"
#include "app/scales/ScaleLibrary.h"

#include "app/MidiActivityMonitor.h"
#include "app/SplashWnd.h"
#include "seqengine/SeqEngineGlobals.h"
#include "app/TransportCommands.h"

#include "app/KeyBindings.h"
#include "app/AppHardwareSite.h"
#include "app/SoundFontManager.h"

#include <fenv.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <cstdio>

#include "app/AccessibilityWnd.h"
#include "app/views/strips/controls/DeferredNotify.h"
#include "app/AppExceptionFilter.h"
#include "app/AudioEngineOpen.h"
#include "app/InstrumentStartup.h"
#include "app/AppRegKey.h"
#include "app/MainFrame.h"
#include "app/ServerRegistration.h"
#include "app/StartupDialogs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "audio/engine/FatalException.h"
#include "foundation/DebugLog.h"
#include "panels/PanelFonts.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/ScheduleThread.h"
#include "model/SeqEngineObjects.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Unknown.h"
#include "platform/mm/SoftSynth.h"
#include "platform/win/GracePeriod.h"
#include "platform/mm/Wave.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/user/SingleInstance.h"
#include "platform/user/Accel.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Profile.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"
#include "resources/Resources.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/PropEditServices.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/props/TimeHost.h"
#include "ui/framework/CtrlMouseTip.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

IMPLEMENT_DYNAMIC(CFenwirthApp, CBaseApp)

extern char** environ;

namespace {

thread_local bool t_isUIThread = false;

// The active project's times, for a time field with no project of its own.
struct ActiveProjectTimes : ITimePropertyHostProvider {
    ITimePropertyHost* GetTimePropertyHost() override {
        CMainFrame* frame = GetMainFrame();
        CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        return seq ? seq->GetTimePropertyHost() : nullptr;
    }
} g_activeProjectTimes;

const char* Outcome(HRESULT hr) { return hr == E_NOTIMPL ? "absent" : SUCCEEDED(hr) ? "done" : "failed"; }

// The filter mapper the media layer registers; its absence means there is no media graph yet.
const CLSID kClsidFilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const IID kIidFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};

// The display the window layer picked: headless when asked for, when there is no X server, or
// when it could not be opened.
bool Headless() { return std::strcmp(Display().Name(), "headless") == 0; }

// Whether an open MIDI output is the General MIDI synth with no audio output to play into (no
// JACK server, no sound card): the user is told, instead of hearing nothing.
bool SynthPlaysIntoNothing() {
    for (int port = 0; port < GetMidiOutDevCount(); ++port) {
        CMidiOutDev* dev = GetMidiOutDev(port);
        TalvoSoftSynthState state;
        if (dev && dev->GetHandle() && TalvoSoftSynthGetState(dev->GetHandle(), &state) == MMSYSERR_NOERROR &&
            state.unheard)
            return true;
    }
    return false;
}

// What the status bar says when the audio devices (and the synth) play into the in-process stand-in
// for want of anything heard, or play nowhere; null otherwise. (A user who asked for the stand-in
// with TALVO_AUDIO=virtual is not told what he asked for.)
LPCWSTR UnheardAudioNote(bool synthUnheard) {
    switch (TalvoWaveDevicesKind()) {
    case TalvoWaveKind::None:
        return u"TALVO_AUDIO=jack, and no JACK server runs: there is no audio device.";
    case TalvoWaveKind::Virtual:
        return synthUnheard ? u"No audio output: no JACK server and no sound card, so nothing is heard."
                            : u"No JACK server and no sound card: the audio tracks are not heard.";
    default: return nullptr;
    }
}

// An open General MIDI synth whose JACK client the server closed gets a new client when a server
// still runs. What the user is told, empty when every synth plays. UI thread.
std::u16string ReopenLostSynthClients() {
    std::u16string told;
    for (int port = 0; port < GetMidiOutDevCount(); ++port) {
        CMidiOutDev* dev = GetMidiOutDev(port);
        TalvoSoftSynthState state;
        if (!dev || !dev->GetHandle() || TalvoSoftSynthGetState(dev->GetHandle(), &state) != MMSYSERR_NOERROR ||
            !state.jackLost)
            continue;
        told = TalvoSoftSynthReopen(dev->GetHandle()) == MMSYSERR_NOERROR
                   ? u"The JACK server closed the audio connection of the General MIDI synth; it was connected again."
                   : u"The JACK server closed the audio connection of the General MIDI synth; it is not heard.";
    }
    return told;
}

}  // namespace

const WCHAR* GetAppRegistryKeyName() { return TALVO_PRODUCT_KEY; }
const WCHAR* GetAppInstanceName() { return TALVO_PRODUCT_NAME u" " TALVO_PRODUCT_VERSION; }

CAppRegKey::CAppRegKey(const WCHAR* subkey, BOOL create, int root, BOOL force)
    : CRegKeyBase(Path(), subkey, create ? 1 : 0, root, force) {}

const WCHAR* CAppRegKey::Path() { return u"Software\\" TALVO_MAKER_KEY u"\\" TALVO_PRODUCT_KEY u"\\" TALVO_PRODUCT_VERSION; }

CMakerRegKey::CMakerRegKey(const WCHAR* subkey, BOOL create)
    : CRegKeyBase(u"Software\\" TALVO_MAKER_KEY, subkey, create ? 1 : 0, -1, FALSE) {}

void CCommandLineInfoExt::ParseParam(LPCWSTR param, BOOL flag, BOOL last) {
    if (param && std::u16string_view(param) == u"DefaultToolBars") m_defaultToolBars = TRUE;
    CCommandLineInfo::ParseParam(param, flag, last);
}

CFenwirthApp* GetFenwirthApp() {
    CWinApp* app = AfxGetApp();
    return app && app->IsKindOf(RUNTIME_CLASS(CFenwirthApp)) ? static_cast<CFenwirthApp*>(app) : nullptr;
}

IAudConfig* ProgramAudConfig() {
    CFenwirthApp* app = GetFenwirthApp();
    return AudConfigOf(app ? app->GetAudioEngine() : nullptr);
}

CFenwirthApp::CFenwirthApp(IAppNeighbours* neighbours, CStartupTrace* trace, CAppAudioEngine* audio,
                           const ProjectServices& projects)
    : CBaseApp(TALVO_PRODUCT_KEY, TALVO_PRODUCT_VERSION),
      m_neighbours(neighbours ? neighbours : GetAbsentNeighbours()),
      m_trace(trace),
      m_audioEngine(audio),
      m_projectServices(CompleteProjectServices(projects)),
      m_instrMgrHost(this) {
    static const WCHAR* const names[kUserPathCount] = {
        u"WrkFolder",     u"TplFolder",     u"TrackTplFolder", u"TrackIconsFolder", u"EvlFolder",
        u"LayoutFolder",  u"WavFileFolder", u"VideoFileFolder", u"SysxFileFolder",  u"PlayListFolder",
        u"GrooveFolder",  u"PanelFolder",   u"HelpFolder",     u"PatternFolder",    u"DrumMapFolder"};
    for (int i = 0; i < kUserPathCount; ++i) m_userPaths[i].name = names[i];
    m_hardwareSite = std::make_unique<CAppHardwareSite>();
    const SFManagerTable* soundFontTable = nullptr;
    if (TalvoSoundFontManager(TALVO_SFMAN_VERSION, &soundFontTable) != 0) soundFontTable = nullptr;
    m_soundFontSettings = std::make_unique<CAppSoundFontSettings>();
    m_soundFonts = std::make_unique<CSoundFontManager>(soundFontTable, m_instrMgrHost, *m_soundFontSettings);
    m_hardware = std::make_unique<CHardwareSwitch>(*m_hardwareSite, *m_soundFonts);
    m_instrumentEditor.host = &m_instrMgrHost;
    m_instrumentEditor.definitionsFolder = CInstrumentStartup::ProgramFolder();
}

CFenwirthApp::~CFenwirthApp() = default;

namespace {
// The folder of the running program (UTF-8).
std::string ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string folder = Utf16ToUtf8(std::u16string_view(path));
    const size_t slash = folder.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}
}  // namespace

BOOL CFenwirthApp::IsUIThread() const { return t_isUIThread; }

void CFenwirthApp::Trace(const char* phase, const char* step, const char* outcome) {
    if (m_trace) m_trace->Record(phase, step, outcome);
}

BOOL CFenwirthApp::Neighbour(const char* phase, AppStep step) {
    HRESULT hr = m_neighbours->Step(step);
    Trace(phase, AppStepName(step), Outcome(hr));
    return hr == E_NOTIMPL || SUCCEEDED(hr);
}

BOOL CFenwirthApp::RegisterProgramViewFactories() {
    // The registry takes the factories of the views this program has; the others' commands stay
    // disabled.
    const auto lookup = [](int key, void* context) {
        return static_cast<IAppNeighbours*>(context)->GetViewFactory(key);
    };
    const BOOL loaded = RegisterViewFactories(m_viewRegistry, lookup, m_neighbours, GetAppRegistryKey());
    Trace("InitApplication", "LoadAllViewFactories",
          !loaded ? "failed" : m_viewRegistry.Entries().empty() ? "absent" : "done");
    return loaded;
}

BOOL CFenwirthApp::InitApplication() {
    const char* P = "InitApplication";
    // 1.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
    std::setlocale(LC_ALL, "");
    t_isUIThread = true;
    // Widgets' notifications from other threads are delivered on this one.
    DeferredNotify();
    Trace(P, "InitializeCom", m_comInitialised ? "done" : "failed");
    // 2.
    SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    Trace(P, "SetIniFile", "done");
    // 3.
    if (!CheckSingleInstance(GetAppInstanceName())) {
        Trace(P, "CheckSingleInstance", "another instance");
        // Handed on: this run succeeds only as far as the running program says it did.
        if (InstanceAnswer() != talvo::InstanceChannel::kAccepted) {
            std::fprintf(stderr, "talvoapp: the program already running %s this request\n",
                         InstanceAnswer() == talvo::InstanceChannel::kFailed ? "could not carry out" : "did not take");
            m_exitCode = 7;
        }
        return FALSE;
    }
    Trace(P, "CheckSingleInstance", "done");
    // 4.
    SetRegistryKey(TALVO_MAKER_KEY u"\\" TALVO_PRODUCT_KEY);
    SetProfileName(TALVO_PRODUCT_VERSION);
    Trace(P, "SetRegistryKey", "done");
    // 5.
    {
        CAppRegKey key(nullptr, FALSE);
        if (key.ReadDWord(u"ForceProcessAffinity", 0)) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            Trace(P, "ForceProcessAffinity", sched_setaffinity(0, sizeof set, &set) == 0 ? "done" : "failed");
        }
        key.ReadDWord(u"64BitMixing", 0);
        Neighbour(P, AppStep::SetMixWordBits);
    }
    // 6.
    m_frameworkAppName = m_pszAppName ? m_pszAppName : u"";
    SetAppName(TALVO_PRODUCT_NAME);
    // 7.
    m_resourceLibrary = LoadLibraryW(u"ZIZIZU14.DLL");
    if (!m_resourceLibrary) {
        Trace(P, "LoadResourceLibrary", "failed");
        AfxMessageBox(u"The user-interface resource library ZIZIZU14 (libZIZIZU14.so) is not beside the program; "
                      u"Talvo cannot start without it.",
                      MB_OK | MB_ICONHAND);
        m_exitCode = 2;
        return FALSE;
    }
    AfxSetResourceHandle(m_resourceLibrary);
    TalvoRegisterResources();
    AfxSetResourceHandle(m_resourceLibrary);
    Trace(P, "LoadResourceLibrary", "done");
    // The engine's fatal-exception report reads its texts now, while they can be read; the
    // program's own filter hands it every exception later.
    InstallFatalExceptionReport();
    Trace(P, "InstallFatalExceptionReport", "done");
    // The servers beside the program register themselves, so the engines can make them by name;
    // without them the program runs with no automation and no engine documents.
    Trace(P, "RegisterBundledServers", SUCCEEDED(RegisterBundledServers()) ? "done" : "failed");
    // 8.
    {
        CMakerRegKey shared(u"Shared Utilities", FALSE);
        shared.ReadString(u"InstallDirectory", u"", &m_installDirectory);
        if (!m_installDirectory.IsEmpty() && m_installDirectory.Right(1) == CString(u"\\"))
            m_installDirectory = m_installDirectory.Left(m_installDirectory.GetLength() - 1);
    }
    // 9.
    {
        WCHAR module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        CString folder = module;
        int slash = folder.ReverseFind(u'\\');
        if (slash < 0) slash = folder.ReverseFind(u'/');
        m_helpFilePath = (slash >= 0 ? folder.Left(slash + 1) : CString()) + CString(u"TALVO.chm");
    }
    // 10. The media graph layer answers for itself when asked for its filter mapper.
    {
        IUnknown* mapper = nullptr;
        HRESULT hr = CoCreateInstance(kClsidFilterMapper2, nullptr, CLSCTX_INPROC_SERVER, kIidFilterMapper2,
                                      reinterpret_cast<void**>(&mapper));
        if (SUCCEEDED(hr) && mapper) {
            mapper->Release();
            Trace(P, "CheckDirectShowPresent", "done");
        } else if (hr == REGDB_E_CLASSNOTREG) {
            // The media layer registers its classes once it is part of the program; until then
            // it is absent, not broken, and nobody is asked to confirm that at every start.
            Trace(P, "CheckDirectShowPresent", "absent");
        } else {
            Trace(P, "CheckDirectShowPresent", "failed");
            CString text;
            if (text.LoadString(26727)) AfxMessageBox(text, MB_OK);
        }
    }
    // 11.
    {
        // The log service is not part of the program: without its client there is nobody to tell.
        IOVKLogClient* client = g_sequencerEngineLog.GetClient();
        if (client) {
            LogClientPrintf(client, 15, "%s %s\n", "Talvo", Utf16ToUtf8(TALVO_FILE_VERSION).c_str());
            Trace(P, "LogVersion", "done");
        } else {
            Trace(P, "LogVersion", "skipped");
        }
    }
    // 12.
    {
        CAppRegKey key(nullptr, FALSE);
        m_localization.Apply(&key);
        Trace(P, "ReadLanguage", "done");
    }
    // 13.
    Trace(P, "CreateHalftonePalette", CreateHalftonePalette() ? "done" : "failed");
    // 14.
    {
        CCommandLineInfoExt info;
        ParseCommandLine(info);
        // A run that ends after its batch is as one started with -nologo: nobody is there to
        // answer the start-up dialogs that come with the splash.
        m_splashWanted = info.m_bShowSplash && !Headless() && !m_batch.quit;
        // A missing or damaged picture shows none; start-up goes on either way.
        if (m_splashWanted && info.m_nShellCommand == CCommandLineInfo::FileNew)
            Trace(P, "ShowSplashScreen",
                  ShowSplash(2000, ProgramFolder()) ? "done" : "skipped");
        else
            Trace(P, "ShowSplashScreen", "skipped");
    }
    // 15.
    if (!StartCore()) {
        Trace(P, "StartCore", "failed");
        if (m_splashWanted) HideSplash(TRUE);
        if (!m_exitCode) m_exitCode = 3;
        return FALSE;
    }
    Trace(P, "StartCore", "done");
    // 16.
    Neighbour(P, AppStep::SetHostTransportAndMixer);
    // 17.
    SetFontCharset();
    Trace(P, "SetFontCharset", "done");
    // 18.
    {
        CAppRegKey key(nullptr, FALSE);
        DWORD height = key.ReadDWord(u"AppFontHeight", 8);
        CString normalDefault, smallDefault, normal, small;
        normalDefault.LoadString(16201);
        smallDefault.LoadString(16202);
        key.ReadString(u"FontNormal", normalDefault, &normal);
        key.ReadString(u"FontSmall", smallDefault, &small);
        CreateDisplayFonts(static_cast<int>(height), 1, 600, normal, small);
        Trace(P, "CreateDisplayFonts", g_fontBold.GetSafeHandle() ? "done" : "failed");
        // Panels write in the same face and size; their small font has a face of its own.
        PanelFontChoice panelFonts;
        panelFonts.face = GetNormalFace().GetString();
        CString panelSmall;
        panelSmall.LoadString(29130);
        panelFonts.smallFace = panelSmall.IsEmpty() ? GetSmallFace().GetString() : panelSmall.GetString();
        panelFonts.pointSize = GetFontPointSize();
        panelFonts.charSet = GetFontCharset();
        SetPanelFontChoice(panelFonts);
    }
    // The property edits' spin buttons, skin bitmaps and metrics come from the framework.
    InstallPropEditServices();
    // F5 in a time field offers the active project's markers.
    PropEditEnv().pickMarkerTime = [](LONG* ticks) -> BOOL {
        CWinApp* app = AfxGetApp();
        auto* self = dynamic_cast<CFenwirthApp*>(app);
        LONGLONG picked = 0;
        if (!ticks || !self || !self->PickMarkerTime(&picked, CWnd::FromHandle(::GetFocus()))) return FALSE;
        *ticks = static_cast<LONG>(picked);
        return TRUE;
    };
    PropEditEnv().activeTimeProvider = []() -> ITimePropertyHostProvider* { return &g_activeProjectTimes; };
    Trace(P, "InstallPropEditServices", "done");
    // 19.
    Neighbour(P, AppStep::AddNotationFont);
    Neighbour(P, AppStep::SetPanelPalette);
    // 20.
    LoadFirstOptions();
    Trace(P, "LoadFirstOptions", "done");
    // 21.
    Neighbour(P, AppStep::LoadDrumMapPresets);
    {
        CCommandLineInfoExt info;
        ParseCommandLine(info);
        m_defaultToolBars = info.m_defaultToolBars;
    }
    // 22.
    Neighbour(P, AppStep::LoadExcludedPlugIns);
    // 23.
    if (!Neighbour(P, AppStep::PreInitializeAudioFx) || !Neighbour(P, AppStep::PreInitializeMidiFx) ||
        !Neighbour(P, AppStep::PreInitializeSoftSynths))
        return FALSE;
    // 24.
    if (!Neighbour(P, AppStep::RegisterViewFactories)) return FALSE;
    if (!RegisterProgramViewFactories()) return FALSE;
    // 25.
    if (CScheduleThread* s = GetScheduleThread()) {
        m_scheduleThreadStarted = s->Start(THREAD_PRIORITY_NORMAL);
        Trace(P, "StartScheduleThread", m_scheduleThreadStarted ? "done" : "failed");
    }
    Neighbour(P, AppStep::SetEngineErrorUI);
    Neighbour(P, AppStep::RegisterMissingAudioHandler);
    Neighbour(P, AppStep::RegisterOmfMissingMediaHandler);
    if (!Neighbour(P, AppStep::AllocRecordPreviewBuffers)) return FALSE;
    // 26.
    BOOL ok = CWinApp::InitApplication();
    Trace(P, "FrameworkInitApplication", ok ? "done" : "failed");
    return ok;
}

void CFenwirthApp::SetFontCharset() {
    if (IsJapaneseUI()) {
        m_fontCharset = 128;
        m_dbcs = TRUE;
    } else {
        m_fontCharset = 1;
        m_dbcs = FALSE;
    }
}

namespace {
constexpr UINT kSettingsNotWritten = 17128;
}  // namespace

BOOL CFenwirthApp::StartCore() {
    const char* P = "StartCore";
    // 1. The first-run mark is the user's (a machine-wide one cannot be written by every user,
    // and a mark that is not written would migrate the old settings over the new at every start).
    {
        CAppRegKey user(nullptr, TRUE);
        if (user.ReadDWord(u"Migrated Existing Preferences", 0) == 0) {
            Neighbour(P, AppStep::MigrateSettings);
            LONG w = user.WriteDWord(u"Migrated Existing Preferences", 1);
            Trace(P, "MarkMigrated", w == ERROR_SUCCESS ? "done" : "failed");
            // The defaults still serve this run; the next start, unmarked, sets them up again.
            if (w != ERROR_SUCCESS) WarningBoxById(kSettingsNotWritten, 0);
            if (!InitFirstRunFolders()) {
                Trace(P, "InitFirstRunFolders", "failed");
                return FALSE;
            }
            Trace(P, "InitFirstRunFolders", "done");
            // A new user starts with the default folders, the built-in presets and scales.
            InstallUserDefaults(this);
            Trace(P, "InstallUserDefaults", "done");
            m_firstRun = TRUE;
        }
    }
    // 2, 3. The plug-in scan: an outside program, with a time limit and the loop kept alive.
    {
        CAppRegKey user(nullptr, TRUE);
        CRegKeyBase adapter(u"Software\\" TALVO_MAKER_KEY u"\\Fenwirth VST Adapter", nullptr, 0, -1, FALSE);
        CString wizard;
        adapter.ReadString(u"VSTConfigWizardPath", u"", &wizard);
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        std::string program = wizard.IsEmpty() ? std::string() : TalvoNativePath(wizard.GetString());
        struct stat st;
        if (user.ReadDWord(u"ScanVSTOnStartup", 1) && !shift && !program.empty() && ::stat(program.c_str(), &st) == 0) {
            std::string folder = program.substr(0, program.rfind('/') + 1);
            std::string arg = "/SilentScan";
            char* argv[] = {program.data(), arg.data(), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
            pid_t pid = 0;
            int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            if (r == 0) {
                HWND focus = GetFocus();
                // The start is not done while the scan runs, though its pump takes the timers.
                const talvo::user::CommandPump pumping;
                auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                int status = 0;
                bool ended = false;
                while (!ended) {
                    if (waitpid(pid, &status, WNOHANG) == pid) {
                        ended = true;
                        break;
                    }
                    if (std::chrono::steady_clock::now() > deadline) {
                        kill(pid, SIGTERM);
                        waitpid(pid, &status, 0);
                        break;
                    }
                    MSG m;
                    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                        TranslateMessage(&m);
                        DispatchMessageW(&m);
                    }
                    usleep(500 * 1000);
                }
                if (focus && IsWindow(focus)) SetFocus(focus);
                Trace(P, "PlugInScan", ended ? "done" : "failed");
            } else {
                Trace(P, "PlugInScan", "failed");
            }
        } else {
            Trace(P, "PlugInScan", "skipped");
        }
    }
    // 4.
    {
        CAppRegKey user(nullptr, TRUE);
        SetRxEventMask(user.ReadDWord(u"RxEventMask", 0x5B));
        Neighbour(P, AppStep::SetRecordEventMask);
    }
    // 5.
    int core = 0;
    {
        CAppRegKey user(nullptr, TRUE);
        core = static_cast<int>(user.ReadDWord(u"Core", 0));
        if (core != 32 && core != 2000 && core != 666) core = 2000;
        user.WriteDWord(u"Core", static_cast<DWORD>(core));
        Trace(P, "Core", "done");
    }
    // 6.
    int result = m_neighbours->StartSequencerEngine(core, m_firstRun);
    // Without the sequencer engine its audio-engine step runs here (and traces itself).
    const bool audioOnly = result == kSeqEngineAbsent;
    auto traceStart = [&](const char* outcome) {
        if (!audioOnly) Trace(P, "StartSequencerEngine", outcome);
    };
    if (audioOnly) {
        Trace(P, "StartSequencerEngine", "absent");
        result = OpenAudioEngineAtStart(core);
    } else {
        NoteAudioEngineOpened();
    }
    switch (result) {
    case kSeqEngineAbsent:
        break;
    case 0:
        traceStart("done");
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        traceStart("failed");
        WarningBoxById(static_cast<UINT>(17139 + result), 0);
        return FALSE;
    case 5:
        traceStart("warned");
        WarningBoxById(17144, 0);
        break;
    default:
        traceStart("failed");
        WarningBoxById(17145, 0);
        return FALSE;
    }
    // 7.
    {
        CAppRegKey machine(nullptr, FALSE, -1);
        DWORD latency = machine.ReadDWord(u"TimeCriticalLatency", 30);
        HRESULT hr = m_neighbours->SetTimeCriticalLatency(latency);
        if (hr == E_NOTIMPL && m_audioEngine) hr = m_audioEngine->SetTimeCriticalLatency(latency);
        Trace(P, "SetTimeCriticalLatency", Outcome(hr));
    }
    // 8.
    m_midiMonitor = std::make_unique<CMidiActivityMonitor>(GetMidiActivity);
    m_midiMonitor->StartFromSettings();
    Trace(P, "StartMidiActivityMonitor", m_midiMonitor->IsOn() ? "done" : "skipped");
    Neighbour(P, AppStep::SetInstrMgrHost);
    Neighbour(P, AppStep::SetPitchNameObject);
    Trace(P, "LoadSoundFontSupport", m_soundFonts->Start() ? "done" : "skipped");
    return TRUE;
}

BOOL CFenwirthApp::InitFirstRunFolders() {
    CMakerRegKey maker(nullptr, FALSE);
    CString projectDir;
    maker.ReadString(u"ProjectDir", u"", &projectDir);
    if (projectDir.IsEmpty()) {
        WarningBoxById(17108, 0);
        return FALSE;
    }
    const WCHAR* aud = u"AUD.INI";
    WCHAR buf[MAX_PATH] = {};
    GetPrivateProfileStringW(u"Aud", u"DataDir", u"", buf, MAX_PATH, aud);
    if (!buf[0]) {
        CString v;
        v.Format(u"%s\\Audio Data", projectDir.GetString());
        WritePrivateProfileStringW(u"Aud", u"DataDir", v, aud);
    }
    GetPrivateProfileStringW(u"Aud", u"PictureDir", u"", buf, MAX_PATH, aud);
    if (!buf[0]) {
        CString v;
        v.Format(u"%s\\Picture Cache", projectDir.GetString());
        WritePrivateProfileStringW(u"Aud", u"PictureDir", v, aud);
    }
    return TRUE;
}

BOOL CFenwirthApp::InitInstance() {
    const char* P = "InitInstance";
    // 1.
    Trace(P, "InitializeOle", m_comInitialised ? "done" : "failed");
    if (!m_comInitialised) {
        WarningBoxById(26703, 0);
        return FALSE;
    }
    LoadStdProfileSettings(8);
    Trace(P, "RecentFileList", "done");
    // 2.
    InitUserPaths();
    LoadOptions();
    Trace(P, "LoadOptions", "done");
    // 3.
    {
        BOOL engineCopies = FALSE;
        HRESULT hr = m_neighbours->GetAlwaysCopyAudio(&engineCopies);
        Trace(P, "GetAlwaysCopyAudio", Outcome(hr));
        if (FAILED(hr) && hr != E_NOTIMPL) return FALSE;
        if (SUCCEEDED(hr) && engineCopies != m_options.alwaysCopyAudio) SetAlwaysCopyAudio(engineCopies);
    }
    // 4.
    m_projectTemplate = new CFenwirthDocTemplate();
    AddDocTemplate(m_projectTemplate);
    // Macro files open in the macro editor.
    m_macroTemplate = new CEvlDocTemplate();
    AddDocTemplate(m_macroTemplate);
    m_accelerators = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(200));
    Trace(P, "AddProjectTemplate", "done");
    Trace(P, "LoadAccelerators", m_accelerators ? "done" : "failed");
    CreateKeyBindings();
    Trace(P, "KeyBindings", "done");
    Neighbour(P, AppStep::AddPlayListTemplate);
    // File associations need the desktop's shell side, not part of the program.
    Trace(P, "EnableShellOpen", "absent");
    // 5.
    if (!Neighbour(P, AppStep::CreateNamedGuids) || !Neighbour(P, AppStep::LoadWindowLayoutOptions) ||
        !Neighbour(P, AppStep::InitViewFactories) || !Neighbour(P, AppStep::LoadScaleLibrary))
        return FALSE;
    {
        const HRESULT scales = CreateScaleLibrary();
        Trace(P, "CreateScaleLibrary", SUCCEEDED(scales) ? "done" : "failed");
        if (FAILED(scales)) return FALSE;
    }
    if (!m_viewRegistry.Entries().empty()) {
        const BOOL initialised = InitializeAllViewFactories(m_viewRegistry);
        Trace(P, "InitializeAllViewFactories", initialised ? "done" : "failed");
        if (!initialised) return FALSE;
    }
    // 6.
    LoadEvlSettingsFromIni(*this);
    Trace(P, "LoadEvlSettings", "done");
    Neighbour(P, AppStep::RegisterClipboardFormats);
    Neighbour(P, AppStep::InitScreenColors);
    // 7.
    const AppStep managers[] = {AppStep::InitializeAudioFx, AppStep::InitializeMidiFx,
                                AppStep::InitializeSoftSynths, AppStep::InitializeReWire,
                                AppStep::InitializeOfflineAudioFx, AppStep::InitializeOfflineMidiFx};
    for (AppStep s : managers)
        if (!Neighbour(P, s)) return FALSE;
    // 8.
    Neighbour(P, AppStep::SetBwfOriginator);
    // 9.
    fedisableexcept(FE_ALL_EXCEPT);
    Trace(P, "MaskFloatingPointExceptions", "done");
    // 10.
    {
        CAppRegKey user(nullptr, FALSE);
        COurToolTipCtrl::SetToolTipsEnabled(user.ReadDWord(u"ToolTips", 1) != 0);
        // Every tool tip of the program in the one font of the tips beside the pointer.
        if (CFont* font = CCtrlMouseTip::TipFont(); font && font->GetSafeHandle())
            COurToolTipCtrl::SetSharedFont(HFONT(*font));
        Trace(P, "ToolTips", "done");
        m_windowLayouts.options = LoadWindowLayoutOptions(user.GetKey());
        Trace(P, "LoadWindowLayoutOptions", "done");
    }
    // 11.
    CMainFrame* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame(156, 0x00CF8000)) {
        Trace(P, "LoadFrame", "failed");
        m_pMainWnd = nullptr;
        return FALSE;
    }
    Trace(P, "LoadFrame", "done");
    // 12.
    Neighbour(P, AppStep::ApplyScreenColorsToMenus);
    Neighbour(P, AppStep::CreateAccessibilityWindow);
    CreateAccessibilityWindow(m_options.accessibilityMode);
    Neighbour(P, AppStep::InitCtrlSurfaces);
    // 13.
    {
        HRESULT hr = m_neighbours->Step(AppStep::LoadInstrumentDefinitions);
        Trace(P, "LoadInstrumentDefinitions", Outcome(hr));
        if (FAILED(hr) && hr != E_NOTIMPL) WarningBoxById(17181, 0);
        Neighbour(P, AppStep::LoadInstrumentMap);
    }
    // 14.
    CCommandLineInfoExt info;
    ParseCommandLine(info);
    m_defaultToolBars = info.m_defaultToolBars;
    // 15.
    if (!info.m_bRunEmbedded && !info.m_bRunAutomated) {
        // Without the quick-start dialog nothing would offer the user a project: a new one opens.
        if (m_options.allowPerProjectAudio && !m_options.alwaysLaunchTemplate &&
            info.m_nShellCommand == CCommandLineInfo::FileNew && m_splashWanted && m_neighbours->HasQuickStart())
            info.m_nShellCommand = CCommandLineInfo::FileNothing;
        if (!ProcessShellCommand(info)) {
            Trace(P, "ProcessShellCommand", "failed");
            if (m_splashWanted) HideSplash(TRUE);
            if (!m_exitCode) m_exitCode = 4;
            // The frame goes with the start-up: nobody asked for an empty program.
            if (m_pMainWnd) m_pMainWnd->DestroyWindow();
            return FALSE;
        }
        Trace(P, "ProcessShellCommand", "done");
        ApplyMainWindowPlacement();
        // The start-up macro on the first project, when the macro folder has one (a new one ran
        // it already); after the main window shows, so that what it asks or reports comes over
        // the program.
        if (CMainFrame* main = GetMainFrame())
            if (RunStartUpMacroOnce(dynamic_cast<CFenwirthDoc*>(main->GetActiveDocument())))
                Trace(P, "RunStartUpMacro", "done");
        // Once, at the start: where nothing is heard, why.
        if (LPCWSTR unheard = UnheardAudioNote(SynthPlaysIntoNothing())) {
            ShowStatus(unheard);
            if (Headless()) std::fprintf(stderr, "%s\n", Utf16ToUtf8(unheard).c_str());
            Trace(P, "AudioOutput", "none");
        }
        const bool startDialogs = m_splashWanted && (info.m_nShellCommand == CCommandLineInfo::FileNew ||
                                                     info.m_nShellCommand == CCommandLineInfo::FileNothing);
        if (startDialogs) {
            HideSplash(FALSE);
            Trace(P, "CloseSplashScreen", "done");
            Neighbour(P, AppStep::ShowTipOfTheDay);
            Neighbour(P, AppStep::CheckMidiPorts);
            {
                CAppRegKey user(nullptr, TRUE);
                Trace(P, "ShowQuickStart", ShowQuickStartAtStartup(user, m_pMainWnd) ? "done" : "off");
            }
        } else {
            Trace(P, "StartupDialogs", "skipped");
        }
    }
    // 16.
    InstallAppExceptionFilter();
    Trace(P, "SetUnhandledExceptionFilter", "done");
    // 17.
    Neighbour(P, AppStep::LoadWindowsMediaRuntime);
    Neighbour(P, AppStep::LoadPresetState);
    Neighbour(P, AppStep::BuildTrackTemplateMenu);
    return TRUE;
}

void CFenwirthApp::ApplyMainWindowPlacement() {
    if (!m_pMainWnd) return;
    CAppRegKey user(nullptr, FALSE);
    BYTE bytes[44] = {};
    const DWORD got = user.ReadBinary(u"Main Window", bytes, sizeof bytes);
    if (got != sizeof bytes) {
        m_pMainWnd->ShowWindow(SW_SHOWMAXIMIZED);
        Trace("InitInstance", "MainWindowPlacement", "maximised");
    } else {
        auto word = [&](int i) {
            return static_cast<LONG>(static_cast<DWORD>(bytes[4 * i]) | static_cast<DWORD>(bytes[4 * i + 1]) << 8 |
                                     static_cast<DWORD>(bytes[4 * i + 2]) << 16 |
                                     static_cast<DWORD>(bytes[4 * i + 3]) << 24);
        };
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof wp;
        wp.flags = static_cast<UINT>(word(1));
        wp.showCmd = static_cast<UINT>(word(2));
        wp.ptMinPosition = {word(3), word(4)};
        wp.ptMaxPosition = {word(5), word(6)};
        wp.rcNormalPosition = {word(7), word(8), word(9), word(10)};
        // After a change of monitors the stored place may be off every screen: bring it into the
        // work area of the nearest one.
        RECT& r = wp.rcNormalPosition;
        if (r.right < r.left) std::swap(r.left, r.right);
        if (r.bottom < r.top) std::swap(r.top, r.bottom);
        MONITORINFO mi = {};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi)) {
            const RECT& w = mi.rcWork;
            LONG width = std::min(r.right - r.left, w.right - w.left);
            LONG height = std::min(r.bottom - r.top, w.bottom - w.top);
            LONG left = std::clamp(r.left, w.left, w.right - width);
            LONG top = std::clamp(r.top, w.top, w.bottom - height);
            r = {left, top, left + width, top + height};
        }
        if (wp.showCmd == SW_HIDE || wp.showCmd == SW_MINIMIZE || wp.showCmd == SW_SHOWMINIMIZED ||
            wp.showCmd == SW_SHOWMINNOACTIVE)
            wp.showCmd = SW_SHOWNORMAL;
        ::SetWindowPlacement(m_pMainWnd->m_hWnd, &wp);
        Trace("InitInstance", "MainWindowPlacement", "applied");
    }
    // A run that quits when its batch is done, taking no picture, is not looked at: its window
    // is not painted (a large project's first paint costs as much as reading it).
    if (!m_batch.quit || !m_batch.screenshot.empty()) m_pMainWnd->UpdateWindow();
}

int CFenwirthApp::Run() {
    if (!m_batch.saveAs.empty()) {
        int r = RunBatch();
        if (r) m_exitCode = r;
    }
    // With a screenshot to take, the program ends after it is taken.
    if (m_batch.quit && m_pMainWnd && m_batch.screenshot.empty()) m_pMainWnd->PostMessage(WM_CLOSE);
    return CWinApp::Run();
}

BOOL CFenwirthApp::OnIdle(LONG count) {
    BOOL more = CBaseApp::OnIdle(count);
    // The stop the audio thread asked for (streaming ended) reaches the render engine here.
    if (m_audioEngine) m_audioEngine->OnIdle();
    // A playback that reached the project's end stops here.
    if (m_transportCommands) m_transportCommands->Idle();
    // MIDI that remote-control assignments took on the input thread moves their parameters here.
    DrainRemoteControlInput();
    // Control surfaces hear their ports while the transport is stopped.
    SurfacesIdle();
    // Changes the engines' threads marked reach the documents' modified flags.
    CFenwirthDoc::TakeAllPendingModified();
    CFenwirthDoc::RetitleChangedProjects();
    if (count == 0) {
        // Retired versions are freed in batches while edits come fast; once they stop, the last
        // few (a whole clip's events each) go here rather than waiting for the next batch.
        grace::Reclaim();
        // The undone steps a new edit replaced (a copy of a large project each) go once the
        // edit's frame is drawn.
        CFenwirthDoc::FreeAllSetAsideUndo();
        IdleUpdate();
        if (m_transportCommands) m_transportCommands->RefreshThruRoutes();
        // One try per loss: a synth that stays lost is told of once.
        const std::u16string lost = ReopenLostSynthClients();
        if (!lost.empty() && lost != m_synthLossTold) {
            ShowStatus(lost.c_str());
            std::fprintf(stderr, "%s\n", Utf16ToUtf8(lost).c_str());
        }
        m_synthLossTold = lost;
    }
    if (!m_screenshotTaken && !m_batch.screenshot.empty() && m_pMainWnd && m_pMainWnd->m_hWnd) {
        m_screenshotTaken = true;
        ::RedrawWindow(m_pMainWnd->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        BOOL ok = DisplayWritePng(m_pMainWnd->m_hWnd, m_batch.screenshot);
        if (const char* dir = std::getenv("TALVO_SCREENSHOT_DIR"); ok && dir && *dir) {
            std::string name = m_batch.screenshot.substr(m_batch.screenshot.rfind('/') + 1);
            DisplayWritePng(m_pMainWnd->m_hWnd, std::string(dir) + "/" + name);
        }
        Trace("Run", "Screenshot", ok ? "done" : "failed");
        if (m_batch.quit) m_pMainWnd->PostMessage(WM_CLOSE);
    }
    return more;
}

BOOL CFenwirthApp::IsIdleMessage(MSG* msg) {
    if (!msg) return CBaseApp::IsIdleMessage(msg);
    if (msg->message == 0x0200 || msg->message == 0x00A0) return FALSE;
    if (msg->message == 0x0113) {
        const DWORD now = GetTickCount();
        if (m_idleTimerSeen && now - m_lastIdleTimer < 500) return FALSE;
        m_idleTimerSeen = true;
        m_lastIdleTimer = now;
        return TRUE;
    }
    return CBaseApp::IsIdleMessage(msg);
}

BOOL CFenwirthApp::ProcessMessageFilter(int code, LPMSG msg) {
    if (code == 0x8001 && msg) {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
        return TRUE;
    }
    return CBaseApp::ProcessMessageFilter(code, msg);
}

int CFenwirthApp::ExitInstance() {
    const char* P = "ExitInstance";
    ReleaseInstanceChannel();
    Neighbour(P, AppStep::FreeWindowsMediaRuntime);
    Neighbour(P, AppStep::FreePatternLibrary);
    Neighbour(P, AppStep::ClearHostTransportAndMixer);
    Neighbour(P, AppStep::TermCtrlSurfaces);
    Neighbour(P, AppStep::ShutdownClipboardHolder);
    m_soundFonts->Shutdown();
    Trace(P, "UnloadSoundFontSupport", "done");
    if (m_midiMonitor) {
        m_midiMonitor->Shutdown();
        Trace(P, "StopMidiActivityMonitor", "done");
    }
    m_projectServices.engineObjects->SetEngineSeq(nullptr);
    Trace(P, "SetEngineSeq", "done");
    Neighbour(P, AppStep::ClearPitchNameAndInstrMgrHost);
    Neighbour(P, AppStep::ShutdownSequencerEngine);
    CloseAudioEngineAtExit();
    Neighbour(P, AppStep::SaveScreenColors);
    Neighbour(P, AppStep::ClearPanelPalette);
    Neighbour(P, AppStep::RemoveNotationFont);
    const AppStep managers[] = {AppStep::DestroyAudioFx,     AppStep::DestroyMidiFx,
                                AppStep::DestroySoftSynths,  AppStep::DestroyReWire,
                                AppStep::DestroyOfflineAudioFx, AppStep::DestroyOfflineMidiFx};
    for (AppStep s : managers) Neighbour(P, s);
    // No property edit outlives the program's windows; none reaches the cache once it is gone.
    PropEditEnv() = PropEditEnvironment{};
    CBitmapCache::DestroyInstance();
    Trace(P, "DestroyBitmapCache", "done");
    Neighbour(P, AppStep::FreeScaleLibrary);
    DestroyScaleLibrary();
    Trace(P, "DestroyScaleLibrary", "done");
    Neighbour(P, AppStep::SaveViewFactorySettings);
    if (!m_viewRegistry.Entries().empty())
        Trace(P, "SaveAllViewFactories", SaveAllViewFactories(m_viewRegistry, GetAppRegistryKey()) ? "done" : "failed");
    Neighbour(P, AppStep::FreeEventFilterBuffer);
    m_frameworkAppName.Empty();
    Neighbour(P, AppStep::DestroyAccessibilityWindow);
    DestroyAccessibilityWindow();
    Neighbour(P, AppStep::ReleaseNamedGuids);
    if (IOVKLogClient* client = g_sequencerEngineLog.GetClient()) {
        LONG count = 0;
        if (SUCCEEDED(client->GetReportCount(9, &count)) && count > 0) {
            CString fmt, text;
            if (fmt.LoadString(17455)) {
                text.Format(fmt, static_cast<int>(count), u"");
                WarningBox(text, 0);
            }
        }
        Trace(P, "DebugLogReport", "done");
    } else {
        Trace(P, "DebugLogReport", "skipped");
    }
    Neighbour(P, AppStep::FreeRecordPreviewBuffers);
    Neighbour(P, AppStep::SavePresetState);
    Neighbour(P, AppStep::RestoreWindowProcHooks);
    if (m_scheduleThreadStarted)
        if (CScheduleThread* s = GetScheduleThread()) s->Stop();
    SaveStdProfileSettings();
    int r = CWinApp::ExitInstance();
    Trace(P, "FrameworkExitInstance", "done");
    if (m_comInitialised) CoUninitialize();
    m_comInitialised = FALSE;
    return m_exitCode ? m_exitCode : r;
}

int CFenwirthApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT idPrompt) {
    if (Headless()) {
        std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(m_pszAppName ? m_pszAppName : u"").c_str(),
                     Utf16ToUtf8(prompt ? prompt : u"").c_str());
        std::fflush(stderr);
    }
    return CWinApp::DoMessageBox(prompt, type, idPrompt);
}

void CFenwirthApp::ShowStatus(LPCWSTR text) {
    if (CMainFrame* f = GetMainFrame()) f->SetStatusText(text);
}

void CFenwirthApp::Warn(LPCWSTR text) { WarningBox(text, 0); }

void CFenwirthApp::NotifyDocuments(LONG hint, LONG value) { NotifyAllProjectDocs(hint, value); }
