// The program's sequencer engine: the start services over the program's own objects (its audio
// engine, the sequencer core and its host, the playback pump and the clock managers over the
// core's timer, the play thread), started once by start-up with the
// program's services record and shut down in order at exit. The MIDI devices are the ones the
// platform lists (the virtual devices under test, the ALSA sequencer's where the platform has it).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "app/Neighbours.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/EngineParts.h"
#include "seqengine/LongMessageSender.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SeqEngineStart.h"
#include "seqengine/SeqPumpTiming.h"
#include "seqengine/SysxInput.h"

class CAppAudioEngine;
class CProgramLiveInput;
class CPlayThread;
class CSeqEngineHost;
class CPlaybackPump;
class CSeqClockManagers;
class CMidiFxPlayer;
class CRackPumpPlugIns;
class CEngineTimedEvents;
class CMciCommandWorker;
class CEnginePumpPorts;
class CProjectRouterOutput;
class CRouterProjectLink;
class CSynthRackProjectLink;
class CProgramHostAudio;
class CProgramClockLink;
class CSysxBankProjectLink;
class CProgramTimerMedia;
class CProgramAutomationLookAhead;
class CSeq;
class CMachineControl;
class CProgramAudioClick;
class CClickPumpPlugIns;
struct ISeqHostProject;
namespace seqcore {
class CSeqCore;
}

class CProgramSeqEngine final : public ISeqStartServices, public ISeqAudioLatency {
public:
    // audio: the program's audio engine (null: the engine starts without one, results 6).
    // side: the project side the host is made with for everything but recording (clock source,
    // sync settings); null: the model's. The host exists from here on, its core started by Start.
    explicit CProgramSeqEngine(CAppAudioEngine* audio, ISeqHostProject* side = nullptr);
    ~CProgramSeqEngine() override;
    CProgramSeqEngine(const CProgramSeqEngine&) = delete;
    CProgramSeqEngine& operator=(const CProgramSeqEngine&) = delete;

    // The engine's start with this object as its start services and the rest of the record as
    // given (empty slots take the absent objects). The settings file is "REDOZO.INI" of the
    // user's settings folder unless a path was set before.
    int Start(const SeqEngineServices& services, int driverMode, BOOL noPlayThread);
    // Stops the play thread, the system-exclusive input and the devices, frees the device lists,
    // lets the project link go and shuts the core down. Safe without a start, and twice.
    void Shutdown();
    BOOL IsStarted() const { return m_started; }
    // The project link this run started with (null before a start and after the shutdown); the
    // projects count their audio inputs by it.
    ISeqProjectLink* ProjectLink() const { return m_runLink.load(std::memory_order_acquire); }
    // The play thread the pump start made, while it runs.
    BOOL HasPlayThread() const;
    // Its id while it runs (a default id otherwise).
    std::thread::id PlayThreadId() const;

    ISeqCore* Core();
    CSeqEngineHost* Host() { return m_host.get(); }
    // The opened hardware outputs and the project link the host, the pump and the projects'
    // routers number a project's ports by (they live as long as this object).
    COpenMidiOutputs* OpenOutputs() { return &m_openOutputs; }
    // The one sender of long messages to those outputs: the timed events and the MIDI effects'
    // immediate sends go through it (it lives as long as this object).
    CLongMessageSender& LongSends() { return m_longSends; }
    // The opened hardware inputs the engine start opens the chosen ones into; the projects'
    // input menus, effects and live input number the inputs by them.
    COpenMidiInputs* OpenInputs() { return &m_openInputs; }
    CMidiInputMonitor* InputMonitor() { return &m_inputMonitor; }
    ISeqProjectLink* PortLink() const;
    CPlaybackPump* Pump() { return m_pump.get(); }
    CSeqClockManagers* Clocks() { return m_clocks.get(); }
    // Live input, recording and the MIDI-effect host's input thread (null when out of memory).
    CProgramLiveInput* LiveInput() { return m_input.get(); }
    // The projects' audio metronome (null without an audio engine).
    CProgramAudioClick* AudioClick() { return m_click.get(); }
    // The timed events the pump queues and the play thread performs, and the thread the MCI
    // command events run on.
    CEngineTimedEvents* TimedEvents() { return m_timed.get(); }
    CMciCommandWorker* MciCommands() { return m_mci.get(); }
    // The machine control the time-code clock drives, over the engine's project link.
    CMachineControl* MachineControl() { return m_mmc.get(); }

    // "EchoDxiInputToAllMidiTracks" and "UseCritSectForRack" as the start read them.
    BOOL EchoesPlugInInputToAllTracks() const { return m_echoPlugInInput; }
    BOOL UsesRackLock() const { return m_rackLock; }

    // ---- ISeqStartServices --------------------------------------------------------------------
    BOOL IsKernelStreamingUsable() override;
    int OpenAudioEngine(int driverMode, const DWORD options[kEngineOptionWords]) override;
    IUnknown* GetAudioDriverObject() override;
    void ShowKernelStreamingNotice() override;
    ISeqCore* GetCore() override;
    ISeqHost* GetHost() override;
    ISeqEngineParts* GetEngineParts() override;
    BOOL StartPumpThreads(BOOL noPlayThread) override;
    void StopPumpThreads() override;
    void ReadRackOptions() override;
    void StartInstrumentDefinitions(DWORD optionWord) override;

    // ---- ISeqAudioLatency: the audio engine's main output latency, while it is open ---------
    HRESULT QueryAudioLatency(LONG* milliseconds) override;

private:
    class PlayHost;
    class PlayControl;
    class PumpChase;
    // The host's audio side and the project links, before anything that reads by them.
    BOOL ComposeLinks();
    BOOL ComposeHost();
    CAppAudioEngine* m_audio;
    ISeqHostProject* m_projectSide = nullptr;
    // The opened hardware outputs: the pump, the timed events and the routers' output resolve
    // ports through them, and the engine start opens the chosen ones into them. Outlives all three.
    COpenMidiOutputs m_openOutputs;
    // Over them: outlives the timed events and whatever else sends through it, so what they sent
    // goes out after they went.
    CLongMessageSender m_longSends{&m_openOutputs};
    COpenMidiInputs m_openInputs;
    // The engine's input observers: its system-exclusive input and live input show them what
    // arrives, and the observer functions add to them while the engine runs.
    CMidiInputMonitor m_inputMonitor;
    // The engine's system-exclusive input: the start sets it up, the input thread hands it what
    // was received. Outlives the live input, which calls it.
    CSysxInput m_sysxInput{&m_inputMonitor};
    // The pump interval and latency the play thread waits by and the clocks and automation look
    // ahead by; the options dialog sets them through the engine's pump functions.
    CSeqPumpTiming m_timing;
    // Outlives the live input's plug-in side and the pump, which call it.
    std::unique_ptr<CProgramAudioClick> m_click;
    std::unique_ptr<seqcore::CSeqCore> m_core;
    std::unique_ptr<CProgramLiveInput> m_input;
    std::unique_ptr<CEnginePumpPorts> m_ports;
    // Outlives the rack's side, which calls it, and the timed queue, which holds its deferred MIDI.
    std::unique_ptr<CMidiFxPlayer> m_midiFx;
    std::unique_ptr<CRackPumpPlugIns> m_pumpPlugIns;
    std::unique_ptr<CClickPumpPlugIns> m_clickPlugIns;
    // Before the pump, which queues into it.
    std::unique_ptr<CMciCommandWorker> m_mci;
    std::unique_ptr<CEngineTimedEvents> m_timed;
    std::unique_ptr<PumpChase> m_chase;
    // Router plug-ins' output reaching their destinations, on playback and echo and in the
    // engine's project questions; the routers' link asks the synth rack's about synth ports.
    std::unique_ptr<CProjectRouterOutput> m_routers;
    std::unique_ptr<CSynthRackProjectLink> m_synthLink;
    // The audio engine as the host asks for it, and the clock the projects play on.
    std::unique_ptr<CProgramHostAudio> m_hostAudio;
    std::unique_ptr<CProgramClockLink> m_clockLink;
    // Sends a bank event's bank at once (the paced send of the bank, on its project's port).
    std::unique_ptr<CSysxBankProjectLink> m_bankLink;
    std::unique_ptr<CProgramTimerMedia> m_media;
    std::unique_ptr<CRouterProjectLink> m_routerLink;
    std::atomic<ISeqProjectLink*> m_runLink{nullptr};
    std::unique_ptr<CMachineControl> m_mmc;
    std::unique_ptr<CPlaybackPump> m_pump;
    std::unique_ptr<CProgramAutomationLookAhead> m_lookAhead;
    std::unique_ptr<CSeqClockManagers> m_clocks;
    std::unique_ptr<PlayControl> m_playControl;
    std::unique_ptr<CSeqEngineHost> m_host;
    std::unique_ptr<PlayHost> m_playHost;
    std::unique_ptr<CPlayThread> m_playThread;
    BOOL m_started = FALSE;
    BOOL m_echoPlugInInput = FALSE;
    BOOL m_rackLock = FALSE;
};

// The start-up neighbour that starts the engine (StartSequencerEngine) and shuts it down
// (ShutdownSequencerEngine); every other step goes to the neighbours given.
class CSeqEngineNeighbours final : public CNeighboursOver {
public:
    // engine and services must outlive this object; services.start is replaced by the engine.
    CSeqEngineNeighbours(IAppNeighbours* rest, CProgramSeqEngine* engine, const SeqEngineServices& services)
        : CNeighboursOver(rest), m_engine(engine), m_services(services) {}
    HRESULT Step(AppStep step) override;
    int StartSequencerEngine(int core, BOOL firstRun) override;

private:
    CProgramSeqEngine* m_engine;
    SeqEngineServices m_services;
};
