// The program's live MIDI input: the recording side of the sequencer host (takes of the armed
// track), the tracks' port and echo answers, the input path from the core's input log through
// takes, observers and echo, and the input and pulse thread of the MIDI-effect host. Every input
// pass and every whole system-exclusive message also reaches the MP clients of the project the
// engine is bound to. The MIDI-effect host contexts get their pulse thread, live-input entry and
// document information from here.
#pragma once

#include <memory>

#include "midiplugins/host/InputPulse.h"
#include "midiplugins/host/MidiFxContext.h"
#include "seqengine/EngineTrackPorts.h"
#include "seqengine/LiveMidiInput.h"
#include "seqengine/LiveRecording.h"
#include "seqengine/PlayThread.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SysxInput.h"

class CLiveInputEngine;
class CPlaybackPump;
class CProgramAudioClick;
struct ISeqProjectLink;
class CMidiInputMonitor;
class COpenMidiInputs;
class COpenMidiOutputs;

class CProgramLiveInput {
public:
    // inner: the project side for everything but recording (null: the model's, over link, the
    // engine's project link). outputs: the engine's opened outputs, which with link number the
    // tracks' ports until the host is composed. inputs: the engine's opened inputs, which the
    // input thread finds received messages' devices in. sysx: the engine's system-exclusive
    // input, which the input thread hands received system exclusive to.
    explicit CProgramLiveInput(ISeqHostProject* inner = nullptr, ISeqProjectLink* link = nullptr,
                               COpenMidiOutputs* outputs = nullptr, COpenMidiInputs* inputs = nullptr,
                               CSysxInput* sysx = nullptr);
    // Before the engine starts: the project link it starts with.
    void SetProjectLink(ISeqProjectLink* link) { m_recording.SetProjectLink(link); }
    ~CProgramLiveInput();
    CProgramLiveInput(const CProgramLiveInput&) = delete;
    CProgramLiveInput& operator=(const CProgramLiveInput&) = delete;

    // For the host's services record, before the host is made.
    ISeqHostProject* ProjectSide() { return &m_recording; }
    ISeqHostPlugIns* PlugInSide() { return &m_plugIns; }
    // The audio metronome the plug-in side answers for (null: none, the absent answers); set
    // before the host is made, it must outlive this.
    void SetAudioClick(CProgramAudioClick* click) { m_plugIns.SetAudioClick(click); }
    // Once the host is made: the input path over the core and the pump's queues. FALSE when out
    // of memory.
    BOOL Compose(ISeqCore* core, CPlaybackPump* pump, CSeqEngineHost* host);

    // The projects' port and echo answers (ProjectServices::seqTracks).
    CEngineTrackPorts* TrackPorts() { return &m_trackPorts; }
    // What the engine's system-exclusive input hands on (recording, the MP clients).
    ISysxInputHost* SysxHost() { return &m_sysx; }
    // The host contexts' pulse thread, live-input entry and document information.
    void FillMidiFxServices(MidiFxContextServices* services);
    CRecordStreams* GetRecordStreams() { return m_recording.GetRecordStreams(); }
    CLiveMidiInput* Live() { return m_live.get(); }

    // What the input thread performs of the engine's timed events when input arrives, while a
    // project is bound (null: nothing); set before the thread starts and cleared after it stops.
    void SetDueEvents(IPlayThreadHost* due) { m_due.store(due, std::memory_order_release); }

    // The input thread runs from the engine's pump start to its stop (parked while no project is
    // bound); FALSE when it cannot be made.
    BOOL StartThread(HANDLE inputEvent);
    void StopThread();
    // Logs the effects' live events lost since the last report (the editing thread).
    void ReportDroppedLiveEvents();
    BOOL IsThreadRunning() const;

private:
    class PlugIns;
    class Passes;
    class Effects;
    class Waiter;
    class Sysx;
    class Injection;
    class Documents;

    CLiveRecording m_recording;
    CEngineTrackPorts m_trackPorts;
    CEngineInputDevices m_devices;
    // The engine's input observers, those its system-exclusive input shows its messages to.
    CMidiInputMonitor* m_monitor;
    std::atomic<CSeqEngineHost*> m_host{nullptr};
    std::atomic<IPlayThreadHost*> m_due{nullptr};
    std::unique_ptr<Passes> m_passesObject;
    std::unique_ptr<Effects> m_effectsObject;
    std::unique_ptr<Waiter> m_waiterObject;
    std::unique_ptr<Injection> m_injectionObject;
    std::unique_ptr<Documents> m_documentsObject;
    std::unique_ptr<CLiveMidiInput> m_live;
    DWORD m_reportedDrops = 0;
    std::unique_ptr<CLiveInputEngine> m_engine;
    std::unique_ptr<CMfxInputPulseThread> m_pulse;

    // The soft-synth notices are absent (said once); the audio click is the program's; the input
    // thread follows the binding.
    class PlugIns final : public CAbsentSeqHostPlugIns {
    public:
        explicit PlugIns(CProgramLiveInput* owner) : m_owner(owner) {}
        void SetAudioClick(CProgramAudioClick* click) { m_click = click; }
        void DetachProject(CSeq* project) override;
        void AttachProject(CSeq* project) override;
        BOOL HasAudioClick(CSeq* project) override;
        void SetAudioClick(CSeq* project, BOOL on) override;
        void SuspendInputThread() override;
        void ResumeInputThread() override;

    private:
        CProgramLiveInput* m_owner;
        CProgramAudioClick* m_click = nullptr;
    } m_plugIns{this};

    class Sysx final : public ISysxInputHost {
    public:
        explicit Sysx(CProgramLiveInput* owner) : m_owner(owner) {}
        // While the sequencer records, each whole message lands in the take at its input tick.
        BOOL IsRecordingSysx() override;
        void RecordSysx(DWORD time, DWORD device, const BYTE* bytes, DWORD length) override;
        void SysxToPluginInput(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) override;

    private:
        CProgramLiveInput* m_owner;
    } m_sysx{this};
};
