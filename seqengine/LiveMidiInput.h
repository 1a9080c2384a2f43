// The live MIDI input path: each batch the core logged is recorded into the take (inside the
// punch range), shown to the input observers and echoed through the tracks; a MIDI effect's
// live events are echoed and recorded the same way. Also the controller translator and patch
// merge that recording uses, and the one step recorder.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "model/MfxEvent.h"
#include "model/RecordStreams.h"
#include "platform/win/MpscQueue.h"
#include "platform/win/Types.h"
#include "seqengine/MidiConvert.h"

class CMidiDataQueue;
class CMidiInputMonitor;
class COpenMidiInputs;
class CSysxInput;
class CPumpQueues;
class CStepRecorder;
class CStream;
class CTrack;
struct IMfxInputPort;
struct ISeqCore;

// The transport state the input path reads (without a lock; a change takes effect at the next
// batch) and the recording layer's flush.
struct ILiveInputHost {
    virtual BOOL IsMidiInputEnabled() = 0;
    virtual BOOL IsPlayingAndRecording() = 0;
    // FALSE when punch is off.
    virtual BOOL GetPunchRange(LONG* in, LONG* out) = 0;
    virtual LONG GetCurrentTick() = 0;
    // A loop wrap marker reached the input while recording.
    virtual void FlushRecording(LONG tick) = 0;
    // "EchoDxiInputToAllMidiTracks".
    virtual BOOL EchoesPlugInInputToAllTracks() = 0;
    // Step recording may only begin while the transport is not busy.
    virtual BOOL IsBusy() = 0;

protected:
    ~ILiveInputHost() = default;
};

// The open MIDI inputs by WinMM device number.
struct ILiveInputDevices {
    // FALSE for a device that is not open; else its channel mask (a set bit filters that channel
    // out) and its port byte.
    virtual BOOL FindDevice(DWORD number, DWORD* channelMask, BYTE* port) = 0;
    virtual void HandleSysx(DWORD number, DWORD time) = 0;

protected:
    ~ILiveInputDevices() = default;
};

// The device lists of the engine and its system-exclusive input.
class CEngineInputDevices final : public ILiveInputDevices {
public:
    // inputs: the engine's opened inputs, which the input thread finds the devices in by number
    // (null: none is found); sysx: the engine's system-exclusive input the received system
    // exclusive goes to (null: it is left alone).
    explicit CEngineInputDevices(COpenMidiInputs* inputs, CSysxInput* sysx = nullptr) : m_inputs(inputs), m_sysx(sysx) {}
    // The core whose input log the input thread reads: its maker sets it before the engine
    // starts (null: received system exclusive is left alone).
    void SetCore(ISeqCore* core) { m_core = core; }
    BOOL FindDevice(DWORD number, DWORD* channelMask, BYTE* port) override;
    void HandleSysx(DWORD number, DWORD time) override;

private:
    COpenMidiInputs* m_inputs;
    CSysxInput* m_sysx;
    ISeqCore* m_core = nullptr;
};

// What recording asks of the engine: the engine's translator states, the patch merge over the
// take, and the transport's record range, stop and stream list. Called under the record state's
// lock; the host parts are asked without one.
struct IRecordTransport {
    virtual BOOL GetRecordRangeEnd(LONG* end) = 0;
    virtual void StopRecording() = 0;
    virtual void RemoveStreamFromEngine(CStream* stream) = 0;

protected:
    ~IRecordTransport() = default;
};

class CEngineRecordTranslator final : public IRecordStreamEngine {
public:
    explicit CEngineRecordTranslator(IRecordTransport* transport) : m_transport(transport) {}
    void ResetParameterStates() override;
    int TranslateController(LONG tick, int port, int channel, int number, int value, CEvent* previous,
                            CEvent* out) override;
    LONG PlacePatch(CStream* take, const CEvent& patch) override;
    BOOL GetRecordRangeEnd(LONG* end) override { return m_transport && m_transport->GetRecordRangeEnd(end); }
    void StopRecording() override {
        if (m_transport) m_transport->StopRecording();
    }
    void RemoveStreamFromEngine(CStream* stream) override {
        if (m_transport) m_transport->RemoveStreamFromEngine(stream);
    }

private:
    IRecordTransport* m_transport;
    RpnState m_states[16];
};

// Told of every input pass once it is recorded and echoed: the pass's messages that passed the
// inputs' channel filters (times in ticks), on the input thread.
struct ILiveInputPasses {
    virtual void OnInputPass(CMidiDataQueue* messages) = 0;

protected:
    ~ILiveInputPasses() = default;
};

// Wakes the input thread for a batch: an effect's live event waits for one (any thread).
struct ILiveInputWake {
    virtual void WakeInput() = 0;

protected:
    ~ILiveInputWake() = default;
};

struct LiveInputServices {
    ISeqCore* core = nullptr;
    CPumpQueues* queues = nullptr;
    ILiveInputHost* host = nullptr;
    ILiveInputDevices* devices = nullptr;
    CRecordStreams* record = nullptr;
    ILiveInputPasses* passes = nullptr;  // none: nobody else hears the input
    ILiveInputWake* wake = nullptr;      // none: an effect's event waits for the next input
    // The engine's input observers: each short message is shown to them and the step recorder is
    // one (none: nobody is shown the input, and step recording does not begin).
    CMidiInputMonitor* monitor = nullptr;
};

class CLiveMidiInput {
public:
    // The queues are made here: the path allocates nothing per batch.
    explicit CLiveMidiInput(const LiveInputServices& services);
    ~CLiveMidiInput();
    CLiveMidiInput(const CLiveMidiInput&) = delete;
    CLiveMidiInput& operator=(const CLiveMidiInput&) = delete;

    // Also asked by other threads (whether the input thread has caught up, effects' events
    // included).
    BOOL HasUnreadInput();
    // The effects' live events queued so far, then everything the core logged since the last
    // call (the input thread).
    void ProcessMidiInput();
    // A MIDI effect's live event for the track (any thread, without a lock): queued for the input
    // thread's next batch, which it wakes; the batch echoes and records it as the transport stood
    // when it was sent, at that time. Events of one thread go out in the order sent. A full queue drops the event and
    // counts it. source: the plug-in input the event came through, which the take keeps for it
    // (a rack synth's own input goes to the tracks playing that synth).
    void SendLiveMfxEvent(CTrack* track, int port, const MfxEvent& event, const IMfxInputPort* source = nullptr);
    // Effects' live events dropped for a full queue since the start (any thread).
    DWORD GetDroppedLiveEvents() const { return m_liveDropped.load(std::memory_order_relaxed); }
    // The event as short messages at the time into the queue; the last add's result, non-zero
    // for a type that gives nothing.
    static HRESULT EventToShortMessages(const MfxEvent& event, CMidiDataQueue* sink, DWORD time);

    // Controllers on this channel are not recorded; -1: none.
    void SetControlChannel(int channel) { m_controlChannel = channel; }
    int GetControlChannel() const { return m_controlChannel; }

    // Step recording; chord notices go to window. FALSE while busy or when one runs.
    BOOL BeginStepRecording(HWND window);
    BOOL EndStepRecording();
    CStepRecorder* GetStepRecorder() const { return m_stepRecorder.get(); }

    DWORD GetFlushMarkerCount() const { return m_flushMarkers; }

private:
    struct LiveEvent {
        CTrack* track = nullptr;
        int port = 0;  // recorded on; the echo keeps the event's own
        LONG tick = 0;
        bool echo = false, record = false;  // as the option and transport stood at the send
        const IMfxInputPort* source = nullptr;
        MfxEvent event;
    };
    static constexpr size_t kLiveQueueSize = 1024;

    void SendQueuedLiveEvents();

    LiveInputServices m_services;
    CMpscQueue<LiveEvent, kLiveQueueSize> m_liveEvents;
    std::atomic<DWORD> m_liveDropped{0};
    // The thread inside a batch: an event it sends goes out in that batch, without a wake.
    std::atomic<std::thread::id> m_batchThread{};
    std::atomic<DWORD> m_readIndex{0};  // written by the input thread only
    CMidiDataQueue* m_inputQueue;
    CMidiDataQueue* m_effectQueue;
    int m_controlChannel = -1;
    DWORD m_flushMarkers = 0;
    std::unique_ptr<CStepRecorder> m_stepRecorder;
};
