// The program: the composition root. It installs what the libraries need of each other, builds
// the application object with the services this program has, and runs it. Its options are those
// kUsage lists (talvoapp --help prints them); SIGINT and SIGTERM shut the program down in order.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "app/ProgramEnvelopeRecord.h"
#include "app/AppRegKey.h"
#include "app/StartPlayAdvise.h"
#include "app/StartupTrace.h"
#include "app/AudioEngineOpen.h"
#include "app/ProgramVideo.h"
#include "app/ProgramIdentity.h"
#include "app/FenwirthApp.h"
#include "app/FileNewDlg.h"
#include "app/InstrumentStartup.h"
#include "app/ClipboardStartup.h"
#include "app/SurfaceStartup.h"
#include "app/MediaStartup.h"
#include "app/NamedGuidRegistry.h"
#include "app/MainFrame.h"
#include "app/MissingAudio.h"
#include "app/ProjectClipEffects.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/WaveDevSet.h"
#include "app/ProjectHostParts.h"
#include "seqengine/AskLoadPlugInDlg.h"
#include "app/ProjectStripLink.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/ProgramSeqTransport.h"
#include "seqengine/SeqClockManagers.h"
#include "seqengine/SysxBankSends.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/AppTransportFace.h"
#include "app/TransportCommands.h"
#include "app/views/ViewNeighbours.h"
#include "platform/mm/SoftSynth.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/LegacyBusRouting.h"
#include "app/documents/LegacyMixerCurves.h"
#include "app/documents/LoadFinishingParts.h"
#include "app/documents/OmfImportNotices.h"
#include "app/documents/ProjectMetricsGatherer.h"
#include "app/report/ReportLog.h"
#include "midiplugins/instruments/InstrumentSeqServices.h"
#include "midiplugins/instruments/SoftInstrument.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "platform/com/ClassRegistry.h"
#include "platform/lv2/Lv2PlugIns.h"
#include "app/views/strips/PlugInMenus.h"
#include "model/engine/ProjectServices.h"
#include "model/SeqProjectFiles.h"
#include "platform/user/Message.h"
#include "platform/user/MmPosting.h"
#include "platform/win/Debug.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"
#include "surfaces/TrackAutomationLink.h"

namespace {

const char kUsage[] =
    "Usage: talvoapp [OPTION]... [FILE]\n"
    "A multitrack MIDI and audio workstation. FILE is a project (.tvp), a Standard MIDI File (.mid)\n"
    "or a RIFF MIDI file (.rmi); without one a new project opens.\n"
    "\n"
    "  --save-as OUT      once started, save the project as OUT (the format by its extension:\n"
    "                     .tvp, .mid, .midi, .smf, .rmi; any other is refused)\n"
    "  --screenshot PNG   once the main window is drawn, write a picture of it to PNG\n"
    "  --quit             end once the requests above are done, asking nothing on the way (no\n"
    "                     start-up dialogs; a first start's audio profiling waits for the next);\n"
    "                     without --screenshot no window opens and messages go to the standard error\n"
    "  --verbose          also print the debug output (notices of services this program\n"
    "                     lacks among it) to the standard error\n"
    "  -nologo            no splash screen\n"
    "  -regserver, -unregserver   register or unregister the program's classes and end\n"
    "  --help             print this and end\n"
    "  --                 what follows is a file name, even when it starts with '-'\n"
    "\n"
    "Environment:\n"
    "  TALVO_HOME            the settings folder (else $XDG_CONFIG_HOME/talvo, else ~/.config/talvo)\n"
    "  DISPLAY               the X server the main window opens on\n"
    "  TALVO_DISPLAY         'headless' runs without a window (so does a missing X server)\n"
    "  TALVO_AUDIO           unset: audio plays through a JACK server when one runs, else through\n"
    "                        ALSA's devices, else into the in-process virtual device (the status\n"
    "                        bar says so); 'virtual' for the in-process devices; 'jack' for JACK only\n"
    "  TALVO_JACK_CONNECT    '0' leaves the program's JACK ports unconnected\n"
    "  TALVO_MIDI            'virtual' for the in-process MIDI ports\n"
    "  TALVO_SOUNDFONT       the General MIDI synth's SoundFont files (':' between them)\n"
    "  TALVO_MIDI_OUTPUTS    the in-process MIDI outputs' names (';' between them), in place of the two\n"
    "  TALVO_MIDI_INPUTS     the in-process MIDI inputs' names, the same way\n"
    "  TALVO_MIDI_CAPTURE    a file the in-process MIDI outputs write every message they are sent to\n"
    "  TALVO_MIDI_ARRIVALS   a file whose added lines 'out <name>' or 'in <name>' plug in-process MIDI\n"
    "                        devices in while the program runs\n"
    "  TALVO_STARTUP_TRACE   a file for each start-up and shut-down step and the debug output\n"
    "  TALVO_SCREENSHOT_DIR  a folder --screenshot writes its picture into as well\n"
    "  TALVO_DRIVE_<LETTER>  the folder a drive letter names (else the file-system root is C:)\n"
    "  TALVO_NETWORK         'offline' or 'online' overrides the network state the program sees\n"
    "  TMPDIR                the folder for temporary files\n";

// The shell's own switches, which the application reads from its command line ("-x" or "/x").
bool IsShellSwitch(const char* arg) {
    static const char* const kSwitches[] = {"p",          "pt",          "dde",       "regserver",  "register",
                                            "unregserver", "unregister", "embedding", "automation", "nologo",
                                            "DefaultToolBars"};
    for (const char* s : kSwitches)
        if (strcasecmp(arg + 1, s) == 0) return true;
    return false;
}

std::u16string Quote(const std::string& arg) {
    std::u16string w = Utf8ToUtf16(arg);
    if (!w.empty() && w.find_first_of(u" \t\"") == std::u16string::npos) return w;
    std::u16string out = u"\"";
    for (char16_t c : w) out += c == u'"' ? u'\'' : c;
    return out + u"\"";
}

// What an installer writes: the machine-wide project folder, asked for on the first run.
void InstallProjectFolder() {
    CMakerRegKey maker(nullptr, TRUE);
    CString dir;
    maker.ReadString(u"ProjectDir", nullptr, &dir);
    if (!dir.IsEmpty()) return;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(maker.GetKey(), u"ProjectDir", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) return;
    std::u16string folder = Utf8ToUtf16(talvo::SettingsFolder()) + u"/Projects";
    maker.WriteString(u"ProjectDir", folder.c_str());
}

std::atomic<CFenwirthApp*> g_running{nullptr};
std::atomic<bool> g_signalled{false};  // a signal came before the program's loop could take it
std::atomic<bool> g_startedUp{false};  // start-up is over: the loop takes what is posted to it

// SIGINT and SIGTERM arrive here, not in a handler: the program shuts down through its own
// loop, documents closed, services stopped in order. A second signal ends it at once, and so
// does the first when start-up has not reached the loop soon after it (a step may be waiting
// for something that never comes).
void WaitForSignals(sigset_t set) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    g_signalled = true;
    if (CFenwirthApp* app = g_running.load()) {
        DWORD thread = app->m_nThreadID;
        CWnd* main = app->m_pMainWnd;
        if (main && main->m_hWnd)
            ::PostMessageW(main->m_hWnd, CMainFrame::ShutdownMessage(), 0, 0);
        else
            ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
    }
    const timespec grace = {3, 0};
    int again = -1;
    do again = sigtimedwait(&set, nullptr, &grace);
    while (again < 0 && errno == EINTR);
    if (again > 0) _exit(128 + again);
    if (!g_startedUp) _exit(128 + sig);
    if (sigwait(&set, &sig) == 0) _exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForSignals, signals).detach();

    BatchRequest batch;
    std::u16string commandLine;
    bool verbose = false, filesOnly = false;
    auto addArgument = [&](const std::string& arg) {
        if (!commandLine.empty()) commandLine += u' ';
        commandLine += Quote(arg);
    };
    // The shell's parser takes "-x" and "/x" for switches: a file named so is passed as a path it
    // cannot mistake ("./-x", "/./x"), so that a missing one is reported rather than ignored.
    auto addFile = [&](const char* arg) {
        if (arg[0] == '-')
            addArgument(std::string("./") + arg);
        else if (arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr && (filesOnly || !IsShellSwitch(arg)))
            addArgument(std::string("/.") + arg);
        else
            addArgument(arg);
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (filesOnly || arg[0] != '-' || arg[1] == 0) {
            addFile(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            filesOnly = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(arg, "--save-as") == 0 || std::strcmp(arg, "--screenshot") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "talvoapp: %s needs a file name (talvoapp --help lists the options)\n", arg);
                return 2;
            }
            if (arg[2] == 's' && arg[3] == 'a')
                batch.saveAs = Utf8ToUtf16(argv[++i]);
            else
                batch.screenshot = argv[++i];
        } else if (std::strcmp(arg, "--quit") == 0) {
            batch.quit = true;
        } else if (std::strcmp(arg, "--verbose") == 0) {
            verbose = true;
        } else if (arg[1] != '-' && IsShellSwitch(arg)) {
            addArgument(arg);
        } else {
            std::fprintf(stderr, "talvoapp: unknown option '%s' (talvoapp --help lists the options)\n", arg);
            return 2;
        }
    }

    // The output's extension chooses its format; one the program cannot write is refused before
    // anything starts, so nothing of the user's is written over.
    if (!batch.saveAs.empty() && CFenwirthMFCDoc::FileTypeOfExtension(batch.saveAs.c_str(), kFileTypeNative) < 0) {
        std::fprintf(stderr, "talvoapp: cannot save %s: the extension chooses the format, and this program writes %s files\n",
                     Utf16ToUtf8(batch.saveAs).c_str(), Utf16ToUtf8(CFenwirthMFCDoc::WritableExtensions()).c_str());
        return 2;
    }

    // A run that ends after its batch plays nothing: its General MIDI synth reads no SoundFont and
    // opens no audio output (a third of such a start).
    if (batch.quit) TalvoSoftSynthHold(TRUE);
    // Nor does it need a window unless it takes a picture of one: on the headless display its
    // messages go to the standard error and take their default answers, where on a screen each
    // would wait for a user nobody expects to be there. Set before anything reads it (the signal
    // thread reads no environment).
    if (batch.quit && batch.screenshot.empty()) setenv("TALVO_DISPLAY", "headless", 1);

    // The debug output (what absent services say of themselves among it) goes to the start-up
    // trace, and to the standard error only when asked for.
    CStartupTrace trace(verbose);
    talvo::SetDebugOutputListener(&trace);

    // What the libraries need of each other, installed once, here.
    TalvoUserInstallMmPosting();
    // The audio engine outlives every project (their engine documents hold its services), and
    // goes before the process's thread records do at exit.
    // The device set the engine drives and its meters read: the program has one.
    static CWaveDevSet deviceSet;
    // The program's name and versions in the Broadcast Wave records of every file it writes.
    AppAudioParts audioParts;
    audioParts.identity = ProgramBroadcastWaveIdentity();
    // A batch run that ends by itself asks nothing: its first start's profiler question waits
    // for the next start a user attends.
    audioParts.unattended = batch.quit;
    CAppAudioEngine audioEngine(deviceSet, audioParts);
    // Soft synths name their sounds through the instrument definitions' soft instruments.
    static CSoftInstrumentFactory softInstruments;
    ProjectServices projects;
    static CProjectTrackLink trackLink;
    projects.trackLink = &trackLink;
    // Each track's volume, pan and mute groups, and its MIDI output connections.
    static CTrackAutomationLink trackAutomation;
    projects.trackAutomation = &trackAutomation;
    // Recorded automation and snapshots write into the envelopes.
    static CProgramEnvelopeRecord envelopeRecord;
    projects.envelopeRecord = &envelopeRecord;
    // Audio clips' effects bins, which the track streams run their clips through.
    static CProjectClipEffects clipEffects(deviceSet.MixWidth());
    projects.clipEffects = &clipEffects;
    static CProjectHostParts hostParts;
    projects.hostParts = &hostParts;
    // Each project's synth rack to its tracks; the MIDI effect chains' part is still absent.
    static CMidiPlugInServices midiPlugIns;
    projects.midiPlugIns = &midiPlugIns;
    // The General MIDI synth that comes with the program is made by its class id, as any soft
    // synth is (the registration holds the factory).
    DWORD builtInSynthCookie = 0;
    if (auto* factory = new (std::nothrow) CBuiltInSynthFactory(nullptr, 44100)) {
        CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &builtInSynthCookie);
        factory->Release();
    }
    // The log the problem report writes the project information report into.
    DWORD reportLogCookie = 0;
    RegisterReportLogClass(&reportLogCookie);
    // The machine's LV2 effects join the audio plug-ins, scanned afresh in each run when first
    // needed (a plug-in list, or a project's effect of a class nothing else has).
    std::optional<talvo::lv2::DeferredRegistration> lv2PlugIns(std::in_place, kAudioPlugInCategory);
    // A project opened in safe mode asks before each plug-in it loads.
    static CPlugInLoadPrompt plugInPrompt;
    projects.plugInQuestion = &plugInPrompt;
    static CProjectMetricsGatherer metrics(&CProjectEngineObjects::EngineDocument);
    static CLegacyBusRouting legacyBuses(&CProjectEngineObjects::EngineDocument);
    // The end of a load reads the engine's track list and has the bridge rebuild clip lists; an
    // older song's mixer is upgraded through the program's curves.
    static CProgramLoadFinishing loadFinishing(&CProjectEngineObjects::EngineDocument);
    static CProgramLegacyAudioReaders legacyAudio;
    static CProgramLegacyMixer legacyMixer;
    static CProgramOmfNotices omfNotices;
    // An OMF file's media that cannot be found is asked for; what is not found is listed as missing.
    static CProjectFileFormats fileFormats(&metrics, &legacyBuses, &loadFinishing, &legacyMixer, &legacyAudio,
                                           &omfNotices, OmfMissingFileHandler());
    projects.projectFiles = &fileFormats;
    // The record's file parts and audio events stay absent here: each project document adds those
    // of its own clips over the open engine's file references.
    InstallProjectFolder();

    int result = 0;
    {
        // The sequencer engine over the program's audio engine; no system-exclusive host and no
        // project link are built yet (each absent object says so once).
        CProgramSeqEngine seqEngine(&audioEngine);
        CSeqEngineNeighbours sequencer(GetAbsentNeighbours(), &seqEngine, SeqEngineServices{});
        // The projects number their synth ports and inputs after the engine's own and keep their
        // racks still while the render engine streams; their audio inputs are those of the
        // engine's run. It goes before the audio engine it asks.
        CProgramSeqTransport seqTransport(AbsentProjectServices().transport, &audioEngine, &seqEngine);
        projects.transport = &seqTransport;
        // A project the sequencer plays follows its transport's position.
        CProgramEngineTime engineTime(AbsentProjectServices().engineTime, seqEngine.Host());
        projects.engineTime = &engineTime;
        // The tracks' strips preview patches while the engine's ports are free or their project's.
        CProjectStripLink stripLink(seqEngine.Host() ? seqEngine.Host()->GetPortOwner() : nullptr,
                                    seqEngine.OpenInputs());
        projects.stripLink = &stripLink;
        // The projects' views, commands and routers number ports over the engine's outputs and
        // link, as its host does; so do the instrument lookups and the bank sends. The instrument
        // definitions answer those lookups and each bank sends itself; the engine's other project
        // services are not built yet. Made here, after the engine, whose outputs and link it is
        // given, and before any project takes the record.
        projects.openOutputs = seqEngine.OpenOutputs();
        projects.projectLink = seqEngine.PortLink();
        projects.openInputs = seqEngine.OpenInputs();
        projects.inputMonitor = seqEngine.InputMonitor();
        CSysxBankSeqServices banks(AbsentProjectServices().seqProject);
        CInstrumentSeqServices seqProject(&banks, seqEngine.OpenOutputs(), seqEngine.PortLink());
        projects.seqProject = &seqProject;
        // Its loop, scrub and seeks go through the audio engine's transport functions, which the
        // sequencer's loop and the mixers' host time share.
        // A start waiting for a count-in or an external clock says so in the main window's status
        // bar, where a key cancels it.
        CMainFrameStartWait startWait;
        CAppTransport transport(&audioEngine, audioEngine.Video());
        transport.SetStartWaitSite(&startWait);
        CTransportCommands transportCommands(&transport, &seqEngine);
        // The engine objects, made below, keep the engine's project here for the transport face.
        CEngineProjectSlot engineProject;
        CAppTransportFace transportFace(&transportCommands, [&engineProject] { return engineProject.Get(); });
        // The projects' tracks echo through the engine, and their MIDI-effect host contexts get
        // the engine's opened outputs (with its one long-message sender, which the timed events
        // share), input thread, live-input entry, the transport and document information.
        CEngineHardwareOutputs hardwareOutputs(seqEngine.LongSends());
        MidiFxContextServices fx;
        fx.outputs = &hardwareOutputs;
        if (CProgramLiveInput* input = seqEngine.LiveInput()) {
            projects.seqTracks = input->TrackPorts();
            input->FillMidiFxServices(&fx);
            fx.transport = &transportFace;
        }
        // The projects' engine objects, made once all they are given exists: the transport
        // commands play the active project's MIDI through the sequencer and its audio through
        // the audio engine; a closing project is let go by the sequencer too; edits of the
        // playing project stop and restart the transport around them. They go before all they
        // were given (the projects, held by the program below, go before them): their racks
        // leave the audio engine's synth outputs while the sequencer engine still runs.
        ProjectEngineParts engineParts;
        engineParts.audio = &audioEngine;
        engineParts.instruments = &softInstruments;
        engineParts.sequencer = seqEngine.Host();
        engineParts.timers = seqEngine.Clocks();
        engineParts.transport = &transport;
        engineParts.fxHost = fx;
        engineParts.engineProject = &engineProject;
        CProjectEngineObjects engineObjects(engineParts);
        projects.engineObjects = &engineObjects;
        CNewProjectDialogNeighbours dialogs(&sequencer);
        CSurfaceStartup surfaceHost(&dialogs);
        CClipboardStartup clipboard(&surfaceHost);
        CMediaStartup media(&clipboard);
        CNamedGuidStartup namedGuids(&media);
        CInstrumentStartup instruments(&namedGuids, CInstrumentStartup::ProgramFolder());
        CViewNeighbours neighbours(&instruments);
        CFenwirthApp app(&neighbours, &trace, &audioEngine, projects);
        app.m_lpCmdLine = commandLine.data();
        app.SetTransportCommands(&transportCommands);
        app.SetBatch(batch);
        g_running = &app;
        // A signal before this point found no program to end: its loop ends as soon as it runs.
        if (g_signalled) ::PostThreadMessageW(app.m_nThreadID, WM_QUIT, 0, 0);
        if (app.InitApplication() && app.InitInstance()) {
            g_startedUp = true;
            result = app.Run();
        } else {
            if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
            int exitResult = app.ExitInstance();
            // A second instance that handed its request to the first has done its job.
            result = app.GetExitCode() ? exitResult : 0;
        }
        g_running = nullptr;
    }
    if (builtInSynthCookie) CoRevokeClassObject(builtInSynthCookie);
    if (reportLogCookie) CoRevokeClassObject(reportLogCookie);
    lv2PlugIns.reset();
    talvo::SetDebugOutputListener(nullptr);
    return result;
}
