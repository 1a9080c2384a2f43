// The playback pump: turns the bound project into MIDI for one slice of time. Each call fills one
// play block of the core: it walks the clips of the project's tracks that overlap the slice,
// moves their due events through the per-track queues (CPumpQueues) and lets the queue set write
// the block the core plays. The play thread calls PumpEvents once per window under its pump lock;
// the soft-synth pump drives the same walk for offline rendering with windows in samples.
//
// What the pump needs of the engine around it comes in a services record at construction: the
// core, the port numbering, the MIDI plug-in side (effect chains and soft synths) and the
// pending system-exclusive list. A service that is not built yet is an absent object that
// refuses; the pump then plays what it can to the hardware outputs.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/Types.h"
#include "model/ConnectionEventSink.h"
#include "seqengine/ControllerChase.h"
#include "seqengine/SeqCore.h"

class CSeq;
class CStream;
class CEvent;
class CPumpQueues;
class CPumpEventQueue;
class CMidiDataQueue;
class CTrack;
class COpenMidiOutputs;
struct ISeqProjectLink;
struct IClipMidiChain;

// The engine's output port numbering for one project: hardware outputs first, then the synth
// rack's ports, then the router outputs.
struct IPumpPorts {
    // The open hardware output of a port; null when the port is no hardware port or its device
    // is not open. A port beyond every range resolves to no device, never to another one.
    virtual HMIDIOUT GetHardwareOutput(CSeq* project, LONG port) = 0;
    virtual BOOL IsHardwarePort(CSeq* project, LONG port) = 0;
    virtual BOOL IsSynthPort(CSeq* project, LONG port) = 0;
    // The rack entry of a synth port; -1 for another port.
    virtual LONG GetSynthIndex(CSeq* project, LONG port) = 0;
    virtual BOOL IsRouterPort(CSeq* project, LONG port) = 0;

protected:
    ~IPumpPorts() = default;
};

// The MIDI plug-in side the queues hand events to: the tracks' MIDI-effect inserts, the soft
// synths of the rack and the transport notices both get.
struct IPumpPlugIns {
    // Effects in the track's MIDI-effects insert (0 without one).
    virtual LONG GetTrackEffectCount(CSeq* project, LONG trackId) = 0;
    // The insert processes [from, last] from 'in' into 'out'; FALSE when it could not run (the
    // caller then keeps 'in' as it was).
    virtual BOOL ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                                     CPumpEventQueue* out) = 0;
    // A clip's own chain processes [from, last] from 'in', adding what it gives to 'out'; FALSE
    // when none of its effects plays (the caller then takes 'in' as it is).
    virtual BOOL ProcessClipEffects(CSeq*, IClipMidiChain*, LONG, LONG, CPumpEventQueue*, CPumpEventQueue*) {
        return FALSE;
    }
    // Whether the rack has an entry for the synth index, and whether it wants its events in the
    // core's running time (the pump position) rather than in project ticks.
    virtual BOOL HasSynth(CSeq* project, LONG synthIndex) = 0;
    virtual BOOL SynthWantsRunningTime(CSeq* project, LONG synthIndex) = 0;
    // Hands the events (tagged with the track index) to the synth's own queue, under that queue's
    // lock; FALSE when the synth has no queue.
    virtual BOOL DeliverToSynth(CSeq* project, LONG synthIndex, const CPumpEventQueue& events, LONG trackIndex) = 0;
    // The earliest time waiting in the synths' queues, -1 when none; the flush and the shift of
    // everything queued there.
    virtual LONG GetEarliestSynthTime(CSeq* project) = 0;
    virtual void FlushSynthQueues(CSeq* project) = 0;
    virtual void ShiftSynthQueues(CSeq* project, LONG ticks) = 0;
    // Whether the project's rack holds a synth that still renders after the last event.
    virtual BOOL HasTailingSynth(CSeq* project) = 0;
    // Transport notices (kind 0 start, 1 loop, 2 stop; flag 1 the tracks' MIDI-effect inserts,
    // flag 2 the soft synths).
    virtual void NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) = 0;
    // The same notice to the effects of a clip's own chain, whose track plays on the port (muted:
    // what they give at it is not played).
    virtual void NotifyClipTransport(CSeq*, IClipMidiChain*, LONG, BOOL, int, LONG, LONG) {}
    // Live input: the track's MIDI-effect insert processes 'in' into 'out' (FALSE when none ran);
    // whether the synth of a rack entry takes live input, and the hand-over of live input to it.
    virtual BOOL ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) = 0;
    virtual BOOL SynthAcceptsLiveInput(CSeq* project, LONG synthIndex) = 0;
    virtual BOOL DeliverLiveInput(CSeq* project, LONG synthIndex, CMidiDataQueue* messages, LONG trackIndex) = 0;

protected:
    ~IPumpPlugIns() = default;
};

// The engine's one list of system-exclusive output and MCI commands played when they fall due.
struct IPendingSysxSink {
    // A bank of the project's table sent at the tick; FALSE when it could not be listed.
    virtual BOOL AddBank(LONG tick, LONG bankNumber) = 0;
    // The text of an MCI-command event at the tick.
    virtual BOOL AddMciCommand(LONG tick, const CEvent& event) = 0;
    // A message to a port's hardware output at the tick.
    virtual BOOL AddMessage(LONG tick, LONG port, const BYTE* bytes, DWORD length) = 0;
    virtual BOOL IsEmpty() = 0;
    // A stop, a start or a locate: what waits is not played.
    virtual void Clear() = 0;
    // The pump fills the window after a loop jump: what it queues from now on falls due after
    // the play position's next jump back.
    virtual void BeginLoopPass() = 0;

protected:
    ~IPendingSysxSink() = default;
};

// What live input echo asks of the application and the engine's settings.
struct IPumpEchoHost {
    // The application's current track, -1 when none.
    virtual LONG GetCurrentTrackId() = 0;
    // "AlwaysEchoCurrTrk": the current track echoes even with its own echo off.
    virtual BOOL IsAlwaysEchoCurrentTrack() = 0;
    // "EchoDxiInputToAllMidiTracks": a plug-in's live events reach every MIDI track.
    virtual BOOL IsEchoPlugInInputToAllTracks() = 0;

protected:
    ~IPumpEchoHost() = default;
};

// The project's router outputs, by router port: the router plug-in's own processing, then the
// fan-out of what it gives to its destinations (the project's destinations table). Each call
// works in scratch storage of its own, kept between calls; the playback call runs on the pump
// thread, the live one on the thread that echoes input (callers are serialised).
struct IPumpRouters {
    // Playback path: the port's router processes [from, last] of the channel events of 'events'
    // and its fanned-out output takes their place (other records stay). FALSE, 'events' as it
    // was, when the port has no router that answers as one.
    virtual BOOL RouteEvents(CSeq* project, LONG port, LONG from, LONG last, CPumpEventQueue* events) = 0;
    // Live path: the router's input operation on the messages, fanned out, replaces them.
    virtual BOOL RouteInput(CSeq* project, LONG port, CMidiDataQueue* messages) = 0;
    // The output ports the port's router sends to, ascending: up to capacity written, the whole
    // number returned (0 without a router).
    virtual int GetRouterPorts(CSeq* project, LONG port, LONG* ports, int capacity) = 0;

protected:
    ~IPumpRouters() = default;
};

// The project's chase settings: whether a start brings the outputs into their state at the start
// tick, whether controllers are reset at each start (then every start chases), and which ports
// and channels have their notes chased too (their instrument definitions ask for it).
struct IPumpChaseOptions {
    virtual BOOL IsChaseOn(CSeq* project) = 0;
    virtual BOOL IsControllerResetOn(CSeq* project) = 0;
    virtual BOOL ChasesNotes(CSeq* project, LONG port, int channel) = 0;

protected:
    ~IPumpChaseOptions() = default;
};

struct PumpServices {
    ISeqCore* core = nullptr;  // tempo, meter and start offset of a first block; mute states
    IPumpPorts* ports = nullptr;
    IPumpPlugIns* plugIns = nullptr;
    IPendingSysxSink* pendingSysx = nullptr;
    IPumpEchoHost* echo = nullptr;  // none: no current track, both switches off
    IPumpRouters* routers = nullptr;  // none: router ports' events play unrouted, as given
    IPumpChaseOptions* chase = nullptr;  // none: nothing is chased
};

// The services not built yet. The plug-in side has no effects and no synths; the pending list
// takes nothing (what it refuses is counted by the queue set).
class CAbsentPumpPlugIns : public IPumpPlugIns {
public:
    // Says once, when made (never on the pumping thread), that the service is absent.
    CAbsentPumpPlugIns();
    virtual ~CAbsentPumpPlugIns() = default;
    LONG GetTrackEffectCount(CSeq*, LONG) override { return 0; }
    BOOL ProcessTrackEffects(CSeq*, LONG, LONG, LONG, CPumpEventQueue*, CPumpEventQueue*) override { return FALSE; }
    BOOL HasSynth(CSeq*, LONG) override { return FALSE; }
    BOOL SynthWantsRunningTime(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverToSynth(CSeq*, LONG, const CPumpEventQueue&, LONG) override { return FALSE; }
    LONG GetEarliestSynthTime(CSeq*) override { return -1; }
    void FlushSynthQueues(CSeq*) override {}
    void ShiftSynthQueues(CSeq*, LONG) override {}
    BOOL HasTailingSynth(CSeq*) override { return FALSE; }
    void NotifyTransport(CSeq*, int, LONG, LONG, DWORD) override {}
    BOOL ProcessTrackInput(CSeq*, LONG, CMidiDataQueue*, CMidiDataQueue*) override { return FALSE; }
    BOOL SynthAcceptsLiveInput(CSeq*, LONG) override { return FALSE; }
    BOOL DeliverLiveInput(CSeq*, LONG, CMidiDataQueue*, LONG) override { return FALSE; }
};
class CAbsentPendingSysx final : public IPendingSysxSink {
public:
    CAbsentPendingSysx();
    BOOL AddBank(LONG, LONG) override { return FALSE; }
    BOOL AddMciCommand(LONG, const CEvent&) override { return FALSE; }
    BOOL AddMessage(LONG, LONG, const BYTE*, DWORD) override { return FALSE; }
    BOOL IsEmpty() override { return TRUE; }
    void Clear() override {}
    void BeginLoopPass() override {}
};
// The engine's port numbering over the opened MIDI outputs and the project's port list.
class CEnginePumpPorts final : public IPumpPorts {
public:
    // The engine's opened outputs and its project link (both outlive the ports; null outputs are
    // none open, no link: the absent one).
    explicit CEnginePumpPorts(COpenMidiOutputs* outputs, ISeqProjectLink* link = nullptr);
    HMIDIOUT GetHardwareOutput(CSeq* project, LONG port) override;
    BOOL IsHardwarePort(CSeq* project, LONG port) override;
    BOOL IsSynthPort(CSeq* project, LONG port) override;
    LONG GetSynthIndex(CSeq* project, LONG port) override;
    BOOL IsRouterPort(CSeq* project, LONG port) override;

private:
    COpenMidiOutputs* const m_outputs;
    ISeqProjectLink* const m_link;
};

// Play block words as the pump reads them (the core's SeqPlayBuffer): word1 is the first-block
// flag, wrap the wrapped flag, word2 the at-loop-end flag, filled the done word; readIndex and
// writeIndex are the two working words, cleared before each pump.
class CPlaybackPump {
public:
    explicit CPlaybackPump(const PumpServices& services);
    ~CPlaybackPump();
    CPlaybackPump(const CPlaybackPump&) = delete;
    CPlaybackPump& operator=(const CPlaybackPump&) = delete;

    // The engine project the live path pumps; null unbinds.
    void SetProject(CSeq* project);
    CSeq* GetProject() const { return m_project; }
    // Offline rendering pumps this project on the soft-synth path instead (null: the engine's).
    void SetAlternatePumpProject(CSeq* project) { m_alternate = project; }

    // Fills one play block. The caller sets startTick, endTick, word1 (first), wrap and word2
    // (at loop end) and sets 'filled' afterwards. When the slice holds more entries than the
    // block, endTick is lowered to the first tick not written (and the at-loop-end word cleared)
    // and the rest waits in the queues: the next window continues from the block's endTick. A
    // block that ends at the loop end (word2) holds the loop's last tick, endTick, too. Returns
    // TRUE.
    BOOL PumpEvents(SeqPlayBuffer* block, BOOL softSynthPath);
    // Nothing is left to play: every active clip is exhausted, the queues and the core's output
    // are empty, and no synth still renders (with a rack, also the end of the project passed).
    BOOL IsPumpFinished();

    // Requests from the project: rebuild the active clips at the next pass (an edit during
    // playback), fresh (set when a project is bound or playback starts), re-sort (recording made
    // a clip). Any thread; the pump reads and clears them.
    void RequestRebuild() { m_rebuild.store(TRUE); }
    void SetFresh(BOOL fresh) { m_fresh.store(fresh ? TRUE : FALSE); }
    void RequestResort() { m_resort.store(TRUE); }
    // The next block continues the song from its start but not from where the pump stands (a
    // loop edit took back the block it filled last): it seeks there as at a wrap, with no loop
    // notice and no jump for the core.
    void RequestReseek() { m_reseek.store(TRUE); }
    // The automation run each live window is handed to (null: none).
    void SetAutomation(struct IPumpAutomation* automation) { m_automation.store(automation); }

    // The active clip list is the pumping thread's own: another thread never touches it. A reset
    // from any thread is a request the next window carries out before it reads the list (a
    // locate, a stop, another project bound).
    void ResetActiveClips() { m_resetsAsked.fetch_add(1, std::memory_order_acq_rel); }
    // The clips the last window left to play, from the cursor on (0 with a reset waiting), and the
    // whole list's length: what the pumping thread published, for any thread.
    int GetActiveClipsLeft() const;
    int GetActiveClipCount() const;

    // The continuous tick count events for synths and connections are stamped in; it keeps
    // growing across loop jumps and never moves back. The transport seeds it at a start.
    LONGLONG GetPumpPosition() const { return m_pumpPosition.load(); }
    void SetPumpPosition(LONGLONG position) { m_pumpPosition.store(position); }

    // Transport notices from outside the pump (the stop of playback, a locate). Asked from a
    // thread that does not pump, they and the flush below are requests: the next window carries
    // them out, in the order asked, before it delivers anything, so that the pumping thread never
    // waits for the asking one. Where no window can run (the play thread suspended, the transport
    // stopped, offline rendering between its windows) the owner carries them out at once.
    void NotifyTransport(int kind, LONG startTick, LONG stopTick, DWORD flags);
    // The stop of playback: what the synths' queues hold goes, so that none of it sounds after
    // the stop or at the next start.
    void FlushSynthQueues();
    // What was asked and not carried out yet, carried out on this thread; only while no window
    // runs.
    void CarryOutRequests() { TakeTransportRequests(); }
    // Whether something handed to the synths since the start still sounds after that tick: the
    // synths render ahead of the clock, and the song's end waits for the clock to pass it.
    BOOL SynthsSoundAfter(LONG tick);

    // UI thread: the queues' played clips brought up to date (see CPumpQueues), and room for
    // the active list and the connected tracks made for as many as the table lists, so that no
    // window grows them.
    BOOL RefreshPlayedClips(CSeq* project, BOOL force = FALSE);

    // "MfxLookAhead" when some MIDI track has MIDI effects, else 0.
    LONG GetMfxLookAhead();
    CPumpQueues& GetQueues() { return *m_queues; }

private:
    friend class CSoftSynthPump;
    struct ActiveClip {
        const CStream* clip;  // compared, never followed
        uint64_t serial;      // the clip's, as the table listed it
        LONG start;   // absolute start tick: clip start + track offset
        LONG end;     // absolute end tick
        LONG offset;  // the track's time offset
    };
    void FullPass(SeqPlayBuffer* block, BOOL softSynthPath, BOOL rebuild, BOOL fresh);
    // The clip's track as the played clips table in force has it (null: not played any more).
    CTrack* ClipTrack(const ActiveClip& entry) const;
    void WrapPass(SeqPlayBuffer* block, BOOL freshContinue);
    void WindowPass(SeqPlayBuffer* block, BOOL softSynthPath, BOOL rebuild, BOOL freshContinue);
    void HandAutomationWindow(SeqPlayBuffer* block, CSeq* project, LONG from, LONG to, BOOL freshContinue);
    // The MIDI tracks' connections play the envelopes sent while their window is open into the
    // tracks' queues.
    void SetConnectionWindows(LONG from, LONG to, DWORD flags);
    void AddTrackClips(CSeq* project, BOOL softSynthPath, LONG blockStart, BOOL rebuild, BOOL sendPatches, LONG wrapped);
    // The controller chase over the active clips, delivered at the tick. It builds its table,
    // so it runs only in the full pass of a start, which the transport makes on its own thread.
    void ChaseAt(CSeq* project, LONG tick);
    static LONG SeekTick(LONG blockStart, LONG offset);
    void AdvancePosition(LONGLONG by);
    // The pumping thread's side of the list.
    void ClearActiveClips();
    void SortActiveClips();
    void SeekActiveClips(LONG tick);
    // The room the UI thread made, taken in where the list is rebuilt; what it replaces goes back
    // to the UI thread to be freed.
    void TakeOfferedRoom();
    // Carries out the resets asked since the last window.
    void TakeResetRequests();
    // Carries out the transport notices and flushes asked since the last window.
    void TakeTransportRequests();
    BOOL AskTransport(int kind, LONG startTick, LONG stopTick, DWORD flags);
    // Tells other threads how much of the list is left.
    void PublishActiveCounts();
    BOOL ResetWaiting() const;

    PumpServices m_services;
    CPumpQueues* m_queues;
    struct ConnectionSink final : IConnectionEventSink {
        explicit ConnectionSink(CPlaybackPump* pump) : pump(pump) {}
        BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event) override;
        BOOL DeliverMuteState(CTrack* track, LONG tick, BOOL on) override;
        CPlaybackPump* pump;
    } m_connectionSink{this};
    CSeq* m_project = nullptr;
    CSeq* m_alternate = nullptr;
    std::atomic<BOOL> m_rebuild{FALSE};
    std::atomic<BOOL> m_fresh{FALSE};
    std::atomic<struct IPumpAutomation*> m_automation{nullptr};
    std::atomic<BOOL> m_resort{FALSE};
    std::atomic<BOOL> m_reseek{FALSE};
    std::atomic<LONGLONG> m_pumpPosition{0};
    // Transport requests from other threads: a ring the asking threads fill in turn (their own
    // lock, never the pumping thread's) and one thread at a time empties.
    struct TransportRequest {
        int kind;  // a notice's kind; kFlushRequest the synths' flush
        LONG startTick;
        LONG stopTick;
        DWORD flags;
    };
    static constexpr int kFlushRequest = -1;
    static constexpr unsigned kRequestRoom = 32;
    TransportRequest m_requests[kRequestRoom] = {};
    std::atomic<unsigned> m_requestsAsked{0};
    std::atomic<unsigned> m_requestsDone{0};
    std::atomic<bool> m_takingRequests{false};
    std::mutex m_askLock;
    // Resets asked, and those the published counts below already follow.
    std::atomic<unsigned> m_resetsAsked{0};
    std::atomic<unsigned> m_resetsDone{0};
    unsigned m_resetsSeen = 0;  // the pumping thread's
    std::atomic<int> m_activeLeft{0};
    std::atomic<int> m_activeCount{0};
    std::vector<ActiveClip> m_active;
    struct Room {
        std::vector<ActiveClip> active;
        std::vector<LONG> tracks;
    };
    std::atomic<Room*> m_roomOffered{nullptr};   // made by the UI thread
    std::atomic<Room*> m_roomReturned{nullptr};  // freed by it
    size_t m_roomMade;                           // the UI thread's: the room last made
    CControllerChase m_chase;  // the play thread's: its room is made here
    // The ids of the MIDI tracks whose connections get the windows, listed where the clips are
    // and found each window in the published tracks.
    std::vector<LONG> m_connectionTracks;
    size_t m_cursor = 0;
    LONG m_projectEnd = 0;
    LONG m_lookAhead = 0;
    LONG m_mfxLookAheadSetting = 0;
    // The end of what the clips were gathered for: a block that ended early leaves events
    // between its end and this tick in the queues, and they are not gathered twice.
    LONG m_gatheredTo = 0;
};

// The soft-synth pump that offline rendering drives with windows measured in samples.
class CSoftSynthPump {
public:
    explicit CSoftSynthPump(CPlaybackPump* pump);
    ~CSoftSynthPump();
    CSoftSynthPump(const CSoftSynthPump&) = delete;
    CSoftSynthPump& operator=(const CSoftSynthPump&) = delete;

    void SetProject(CSeq* project) { m_project = project; }
    CSeq* GetProject() const { return m_project; }
    HRESULT Reset();
    HRESULT Locate();
    // One window of sampleCount samples from where the last one ended.
    HRESULT Pump(LONG sampleCount);
    // 1 when no active clip from the cursor on has data in [position, position + count).
    int IsDone(LONG samplePosition, LONG sampleCount);
    LONG GetLastStart() const { return m_lastStart; }
    LONG GetLastEnd() const { return m_lastEnd; }

private:
    CPlaybackPump* m_pump;
    CSeq* m_project = nullptr;
    BOOL m_first = TRUE;
    SeqPlayBuffer* m_block;
    LONG m_lastStart = -1;
    LONG m_lastEnd = -1;
};
