#include "app/ProgramSeqEngine.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "app/AudioEngineOpen.h"
#include "app/ProgramAudioClick.h"
#include "app/ProgramHostAudio.h"
#include "app/ProgramLiveInput.h"
#include "audio/engine/Engine.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/EngineRoot.h"
#include "foundation/DebugLog.h"
#include "midiplugins/RouterOutput.h"
#include "midiplugins/events/MidiFxPlayer.h"
#include "midiplugins/synth/RackPumpPlugIns.h"
#include "midiplugins/synth/SynthRackLink.h"
#include "model/EngineLockWake.h"
#include "model/SeqEngineSettings.h"
#include "platform/win/Resource.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/MachineControl.h"
#include "seqengine/MciCommandWorker.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PlayThread.h"
#include "seqengine/SeqClockManagers.h"
#include "seqengine/SeqCoreImpl.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SysxBankSends.h"
#include "seqengine/SysxInput.h"

namespace {

void EngineNote(const char* text) {
    std::fprintf(stderr, "talvoapp: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

// The play thread services the opened clock manager while the host plays, and performs the
// timed events the play position has reached.
class CProgramSeqEngine::PlayHost final : public IPlayThreadHost {
public:
    PlayHost(CSeqEngineHost* host, CSeqClockManagers* clocks, seqcore::CSeqCore* core, CEngineTimedEvents* timed,
             const CSeqPumpTiming* timing)
        : m_host(host), m_clocks(clocks), m_core(core), m_timed(timed), m_timing(timing) {}
    BOOL IsSequencerBusy() override { return m_host->IsSequencerBusy(); }
    CTimerManager* GetCurrentTimerManager() override { return m_clocks->GetCurrentManager(); }
    int GetPumpIntervalMsec() override { return m_timing->GetPumpIntervalMsec(); }
    DWORD PerformDueEvents() override {
        if (!m_timed || !m_core) return INFINITE;
        const seqcore::CSeqCore::PlayedPosition played = m_core->Played();
        return m_timed->PerformDue(played.tick, played.jumps);
    }

private:
    CSeqEngineHost* m_host;
    CSeqClockManagers* m_clocks;
    seqcore::CSeqCore* m_core;
    CEngineTimedEvents* m_timed;
    const CSeqPumpTiming* m_timing;
};

// The model keeps no chase switch: every start brings the outputs into their state at the start
// tick, as a user expects. Notes are not chased (the instrument definitions' note flag is not
// reachable from here).
class CProgramSeqEngine::PumpChase final : public IPumpChaseOptions {
public:
    BOOL IsChaseOn(CSeq* project) override { return project ? TRUE : FALSE; }
    BOOL IsControllerResetOn(CSeq*) override { return TRUE; }
    BOOL ChasesNotes(CSeq*, LONG, int) override { return FALSE; }
};

// The host resumes the play thread at a start and parks it at a stop.
class CProgramSeqEngine::PlayControl final : public ISeqPlayThreadControl {
public:
    explicit PlayControl(CProgramSeqEngine* engine) : m_engine(engine) {}
    void Resume() override {
        if (m_engine->m_playThread) m_engine->m_playThread->Resume();
    }
    void Suspend() override {
        if (m_engine->m_playThread) m_engine->m_playThread->Suspend();
    }

private:
    CProgramSeqEngine* m_engine;
};

CProgramSeqEngine::CProgramSeqEngine(CAppAudioEngine* audio, ISeqHostProject* side) : m_audio(audio), m_projectSide(side) {
    if (audio) m_click.reset(new (std::nothrow) CProgramAudioClick(audio));
    m_core.reset(new (std::nothrow) seqcore::CSeqCore);
    // The live input reads the clock source by the link the engine starts with.
    const BOOL linked = ComposeLinks();
    m_input.reset(new (std::nothrow) CProgramLiveInput(side, m_routerLink.get(), &m_openOutputs, &m_openInputs, &m_sysxInput));
    if (m_core && m_input && linked) ComposeHost();
}

CProgramSeqEngine::~CProgramSeqEngine() {
    Shutdown();
    // The time-advise object goes with the clocks.
    if (m_audio && m_clocks) m_audio->SetSyncTarget(nullptr, nullptr, 0);
}

ISeqCore* CProgramSeqEngine::Core() { return m_core.get(); }

ISeqProjectLink* CProgramSeqEngine::PortLink() const { return m_routerLink.get(); }

BOOL CProgramSeqEngine::HasPlayThread() const { return m_playThread && m_playThread->HasThread(); }

std::thread::id CProgramSeqEngine::PlayThreadId() const {
    return m_playThread ? m_playThread->GetThreadId() : std::thread::id();
}

int CProgramSeqEngine::Start(const SeqEngineServices& given, int driverMode, BOOL noPlayThread) {
    if (m_started || IsSeqEngineRunning()) return kSeqStartAlready;
    if (!m_core) {
        m_core.reset(new (std::nothrow) seqcore::CSeqCore);
        if (!m_core) return kSeqStartFailed;
    }
    if (!m_host && !ComposeHost()) return kSeqStartFailed;
    // The program's folder is not the user's to write: the engine's settings file lies in the
    // settings folder, beside AUD.INI.
    if (!GetSeqSettingsPath()[0]) SetSeqSettingsPath(u"REDOZO.INI");
    SeqEngineServices services = given;
    services.start = this;
    if (!services.sysx && m_input) services.sysx = m_input->SysxHost();
    if (!services.projectLink) services.projectLink = m_routerLink.get();
    if (!services.timers) services.timers = m_clocks.get();
    if (!services.portProject) services.portProject = m_host->GetPortOwner();
    services.openOutputs = &m_openOutputs;
    services.openInputs = &m_openInputs;
    services.sysxInput = &m_sysxInput;
    services.timing = &m_timing;
    services.inputMonitor = &m_inputMonitor;
    if (!services.audioLatency) services.audioLatency = this;
    // Machine control and the clock source follow the projects through the link the engine
    // starts with.
    if (m_mmc) m_mmc->BeginRun(services.projectLink);
    if (m_input) m_input->SetProjectLink(services.projectLink);
    m_runLink.store(services.projectLink, std::memory_order_release);
    const DWORD options[kEngineOptionWords] = {};
    const int result = StartSequencerEngine(services, driverMode, options, noPlayThread);
    m_started = IsSeqEngineRunning();
    if (!m_started) Shutdown();
    return result;
}

void CProgramSeqEngine::Shutdown() {
    const BOOL wasStarted = m_started;
    m_started = FALSE;
    if (m_host) {
        m_host->StopPlayback(FALSE);
        m_host->SetEngineSeq(nullptr, FALSE);
    }
    // A failed start took down what it bound itself.
    if (wasStarted && m_core && GetSeqCore() == m_core.get()) {
        m_core->SetResyncObject(nullptr);
        StopSequencerEngine(this);
    } else {
        StopPumpThreads();
    }
    // Last, as the engine's shutdown lets its link go.
    m_runLink.store(nullptr, std::memory_order_release);
}

BOOL CProgramSeqEngine::ComposeLinks() {
    if (m_audio) {
        m_hostAudio.reset(new (std::nothrow) CProgramHostAudio(m_audio));
        if (!m_hostAudio) return FALSE;
    }
    m_clockLink.reset(new (std::nothrow) CProgramClockLink(m_hostAudio.get()));
    if (!m_clockLink) return FALSE;
    m_bankLink.reset(new (std::nothrow) CSysxBankProjectLink(m_clockLink.get()));
    if (!m_bankLink) return FALSE;
    m_synthLink.reset(new (std::nothrow) CSynthRackProjectLink(m_bankLink.get()));
    if (!m_synthLink) return FALSE;
    // The project link the engine starts with: the port lists of the pump, the timed events, the
    // routers' output and the host count a project's ports by it.
    m_routerLink.reset(new (std::nothrow) CRouterProjectLink(m_synthLink.get()));
    return m_routerLink ? TRUE : FALSE;
}

// The host over the core, the pump (hardware outputs, the bound project's synth rack and the
// engine's timed events, the tracks' MIDI effects) and the four clock managers on the core's timer.
BOOL CProgramSeqEngine::ComposeHost() {
    m_ports.reset(new (std::nothrow) CEnginePumpPorts(&m_openOutputs, m_routerLink.get()));
    m_midiFx.reset(new (std::nothrow) CMidiFxPlayer);
    if (!m_midiFx) return FALSE;
    m_pumpPlugIns.reset(new (std::nothrow) CRackPumpPlugIns(nullptr, m_midiFx.get()));
    if (m_pumpPlugIns) m_clickPlugIns.reset(new (std::nothrow) CClickPumpPlugIns(m_pumpPlugIns.get(), m_click.get()));
    // Banks, MCI command events and held-back system exclusive wait there for the play position;
    // the commands run on a thread of their own, and the long messages go out from the engine's
    // sender thread, which the MIDI effects' immediate sends share.
    m_mci.reset(new (std::nothrow) CMciCommandWorker);
    m_timed.reset(new (std::nothrow)
                      CEngineTimedEvents(ReadSeqOption(kOptMfxLookAhead), m_mci.get(), m_longSends, m_routerLink.get()));
    if (m_timed && !m_timed->Queue().IsUsable()) m_timed.reset();
    // What the tracks' MIDI effects give at a start or a loop notice waits there too.
    if (m_timed) m_midiFx->SetDeferredMidi(&m_timed->Queue());
    m_chase.reset(new (std::nothrow) PumpChase);
    m_routers.reset(new (std::nothrow) CProjectRouterOutput(&m_openOutputs, m_routerLink.get()));
    if (!m_ports || !m_pumpPlugIns || !m_clickPlugIns || !m_timed || !m_chase || !m_routers || !m_routerLink) return FALSE;
    PumpServices ps;
    ps.core = m_core.get();
    ps.ports = m_ports.get();
    ps.plugIns = m_clickPlugIns.get();
    ps.pendingSysx = &m_timed->Queue();
    ps.chase = m_chase.get();
    ps.routers = m_routers.get();
    m_pump.reset(new (std::nothrow) CPlaybackPump(ps));
    if (!m_pump) return FALSE;
    m_timed->SetPump(m_pump.get());
    m_lookAhead.reset(new (std::nothrow) CProgramAutomationLookAhead(m_pump.get(), m_audio, &m_timing));
    if (!m_lookAhead) return FALSE;
    if (m_hostAudio) {
        m_media.reset(new (std::nothrow) CProgramTimerMedia(m_hostAudio.get(), [this] {
            return m_host ? m_host->GetEngineSeq() : nullptr;
        }, [this] { return m_host ? m_host->GetCurrentTick() : 0; }, m_audio ? &m_audio->Video() : nullptr));
        if (!m_media) return FALSE;
    }
    // Machine control reads the engine settings file's "Options".
    m_mmc.reset(new (std::nothrow) CMachineControl(m_routerLink.get(), nullptr));
    if (!m_mmc) return FALSE;
    m_clocks.reset(new (std::nothrow)
                       CSeqClockManagers(m_core->GetTimerFace(), m_pump.get(), m_media.get(), m_mmc.get(), &m_timing));
    m_playControl.reset(new (std::nothrow) PlayControl(this));
    if (!m_clocks || !m_playControl) return FALSE;
    SeqHostServices host;
    host.core = m_core.get();
    host.pump = m_pump.get();
    m_clocks->FillHostTimers(&host);
    host.playThread = m_playControl.get();
    host.project = m_input->ProjectSide();
    m_input->SetAudioClick(m_click.get());
    host.plugIns = m_input->PlugInSide();
    host.audio = m_hostAudio.get();
    host.automationLookAhead = m_lookAhead.get();
    host.openOutputs = &m_openOutputs;
    host.openInputs = &m_openInputs;
    host.projectLink = m_routerLink.get();
    m_host.reset(new (std::nothrow) CSeqEngineHost(host));
    if (!m_host) return FALSE;
    m_clocks->SetHost(m_host.get());
    m_clocks->Project().SetMetronomeSynth(m_click.get());
    // The audio engine reports its positions to the audio clock's time-advise object, which
    // also answers as the reference clock; the engine leads (no following of the clock).
    if (m_audio) {
        IUnknown* advise = m_clocks->Managers().GetTimeAdvise()->GetUnknown();
        m_audio->SetSyncTarget(advise, advise, 0);
    }
    return m_input->Compose(m_core.get(), m_pump.get(), m_host.get());
}

// Without an audio engine there is no device set whose filters could be listed.
BOOL CProgramSeqEngine::IsKernelStreamingUsable() {
    return m_audio && ::IsKernelStreamingUsable(m_audio->DeviceSet()) ? TRUE : FALSE;
}

int CProgramSeqEngine::OpenAudioEngine(int driverMode, const DWORD options[kEngineOptionWords]) {
    if (!m_audio) {
        EngineNote("the sequencer engine starts without an audio engine");
        return -1;
    }
    return m_audio->Open(driverMode, options, AfxGetResourceHandle());
}

HRESULT CProgramSeqEngine::QueryAudioLatency(LONG* milliseconds) {
    if (!milliseconds) return E_POINTER;
    IAudConfig* config = AudConfigOf(m_audio);
    if (!config) return E_FAIL;
    LONG output = -1;
    HRESULT hr = config->GetMainOutput(&output);
    if (SUCCEEDED(hr)) hr = output >= 0 ? config->GetLatencyMsec(output, milliseconds) : E_FAIL;
    config->Release();
    return hr;
}

IUnknown* CProgramSeqEngine::GetAudioDriverObject() {
    return WaveDevOf(m_audio);
}

// Automatic mode is never asked for: start-up hands the engine the driver model it read.
void CProgramSeqEngine::ShowKernelStreamingNotice() {}

ISeqCore* CProgramSeqEngine::GetCore() { return m_core.get(); }

ISeqHost* CProgramSeqEngine::GetHost() { return m_host ? m_host->GetCoreHost() : nullptr; }

// The engine's parts (transport, sysx banks, device collections) are not composed here yet; the
// engine's forwards answer for none.
ISeqEngineParts* CProgramSeqEngine::GetEngineParts() { return nullptr; }

BOOL CProgramSeqEngine::StartPumpThreads(BOOL noPlayThread) {
    if (m_playThread) return FALSE;
    m_timing.SetPumpInterval(ReadSeqOption(kOptPumpDataMsec));
    m_playHost.reset(new (std::nothrow) PlayHost(m_host.get(), m_clocks.get(), m_core.get(), m_timed.get(), &m_timing));
    if (!m_playHost) return FALSE;
    m_playThread.reset(new (std::nothrow) CPlayThread(m_playHost.get(), GetPumpEvent(), noPlayThread));
    if (!m_playThread) return FALSE;
    const BOOL realtime = GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS;
    // An edit that held the engine lock while the play thread wanted it wakes the thread.
    SetEngineLockReleaseEvent(GetPumpEvent());
    if (!m_playThread->Start(GetSeqOptionInt(u"PlayThreadPriority", -1), realtime)) {
        SetEngineLockReleaseEvent(nullptr);
        m_playThread.reset();
        return FALSE;
    }
    // The input thread of the MIDI-effect host reads what the core logged into the live path,
    // and performs the timed events due when input arrives.
    if (m_input) m_input->SetDueEvents(m_playHost.get());
    if (m_input && !m_input->StartThread(GetInputEvent())) {
        m_input->SetDueEvents(nullptr);
        SetEngineLockReleaseEvent(nullptr);
        m_playThread->Stop();
        m_playThread.reset();
        return FALSE;
    }
    // Without a play thread nothing refills the blocks after the start's: playback ends with them.
    if (m_core) m_core->SetBlocksRefilled(m_playThread->HasThread());
    return TRUE;
}

void CProgramSeqEngine::StopPumpThreads() {
    if (m_core) m_core->SetBlocksRefilled(FALSE);
    if (m_input) m_input->StopThread();
    if (m_input) m_input->SetDueEvents(nullptr);
    SetEngineLockReleaseEvent(nullptr);
    if (m_playThread) m_playThread->Stop();
    m_playThread.reset();
    m_playHost.reset();
}

void CProgramSeqEngine::ReadRackOptions() {
    m_echoPlugInInput = ReadSeqOption(kOptEchoDxiInputToAllMidiTracks) ? TRUE : FALSE;
    m_rackLock = ReadSeqOption(kOptUseCritSectForRack) ? TRUE : FALSE;
}

// The program reads its instrument definitions in its own start-up step (LoadInstrumentDefinitions),
// from the program's folder, and frees them at exit.
void CProgramSeqEngine::StartInstrumentDefinitions(DWORD) {}

HRESULT CSeqEngineNeighbours::Step(AppStep step) {
    if (step != AppStep::ShutdownSequencerEngine) return m_rest->Step(step);
    m_engine->Shutdown();
    return S_OK;
}

int CSeqEngineNeighbours::StartSequencerEngine(int core, BOOL) {
    return m_engine->Start(m_services, core, FALSE);
}
