// MIDI recording into take streams: streams made for the record track but kept out of its clip
// list until recording finishes, one take per loop pass. The input thread stores messages into
// the current take; the interface thread prepares, advances, locks, reads and finishes.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "model/Event.h"
#include "model/MfxEvent.h"
#include "model/Stream.h"
#include "model/StripEchoRoute.h"
#include "platform/win/ByteSlots.h"
#include "platform/win/MpscQueue.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;
class CTrack;
struct IMfxInputPort;

// What recording asks of the sequencer engine: its controller translator and patch merge, the
// transport's record range and stop, and the list of streams the engine plays.
struct IRecordStreamEngine {
    // The per-channel registered/non-registered parameter parse states start afresh.
    virtual void ResetParameterStates() = 0;
    // One controller through the translator: 0 nothing to store, 1 *out is to be stored, 2
    // *previous was completed (a data entry LSB). previous is null when there is none.
    virtual int TranslateController(LONG tick, int port, int channel, int number, int value, CEvent* previous,
                                    CEvent* out) = 0;
    // Places the patch event in the take, the bank selects just before it folded in: the index
    // it got, -1 when nothing was stored.
    virtual LONG PlacePatch(CStream* take, const CEvent& patch) = 0;
    // The end tick of the active record range; FALSE when no range is active.
    virtual BOOL GetRecordRangeEnd(LONG* end) = 0;
    // The transport's stop, when a spare take cannot be made.
    virtual void StopRecording() = 0;
    virtual void RemoveStreamFromEngine(CStream* stream) = 0;

protected:
    ~IRecordStreamEngine() = default;
};

// The system-exclusive bytes behind a plug-in event's data handle.
struct IMfxEventData {
    // FALSE when the handle holds nothing; *length is the room in, the bytes out.
    virtual BOOL FetchBytes(DWORD handle, BYTE* bytes, int* length) = 0;

protected:
    ~IMfxEventData() = default;
};

class CRecordStreams {
public:
    explicit CRecordStreams(IRecordStreamEngine* engine);
    ~CRecordStreams();
    CRecordStreams(const CRecordStreams&) = delete;
    CRecordStreams& operator=(const CRecordStreams&) = delete;

    // Recording control (the transport).
    BOOL PrepareRecordStreams(CSeq* project);
    void SetRecordTrack(CSeq* project, LONG trackId);
    LONG GetRecordTrack() const { return m_recordTrackId; }
    void AddSpareRecordStream(CSeq* project);
    // At a loop wrap, after IncrementPass (the input thread, without a lock): queued behind the
    // events before it, so they stay in the take of their pass.
    void AdvanceRecordStream(LONG now);
    void IncrementPass() { m_pass.fetch_add(1); }
    LONG GetPass() const { return m_pass.load(); }
    // Stops storing first, then closes, keeps or drops the takes and lists the kept ones in their
    // tracks. The number of takes published.
    LONG FinishRecording(CSeq* project, LONG now, BOOL discardCurrent);
    void DropLastRecordStream();
    void SuspendRecordStreams() { m_suspend.fetch_add(1); }
    void ResumeRecordStreams() { m_suspend.fetch_sub(1); }

    // Queries.
    BOOL GetCurrentRecordStream(CStream** out);
    // The takes of the last recording, in order, as they are: a take destroyed since (a capture
    // the commit emptied, a step the history let go) is no longer listed, so a loop that destroys
    // takes goes over a copy. Read on the thread that finishes.
    const std::vector<CStream*>& GetFinishedRecordStreams() const { return m_finishedTakes; }
    // The finished takes not handed over before, appended to out: each take is handed over once,
    // for the undo step of its pass.
    void HandOverFinishedTakes(std::vector<CStream*>* out);
    // Takes the commit made of what was handed over (the armed tracks' own): listed after the
    // others, handed over already.
    void ListFiledTakes(const std::vector<CStream*>& made);
    BOOL HasCompletedPass();
    // The pass a take was made for; -1 for a stream that is no take of this recording.
    LONG GetTakePass(CStream* take);
    // Reads and clears the flag set when a take received its first event.
    BOOL TakeRecordedAny() {
        StoreQueuedEvents();
        return m_recordedAny.exchange(FALSE);
    }
    // The plug-in input port a stored event came from; null when none was recorded for it.
    const IMfxInputPort* GetEventPort(CStream* take, LONG index);

    // Event input (the input thread). Times in ticks. A channel message the record track's
    // input filter does not pass (port: the input's device id) is not stored. The input thread
    // takes no lock: what it records waits in a queue the editing side stores from, in order, at
    // its next call here (every query, lock, advance and finish) or StoreQueuedEvents. A full
    // queue drops the event and counts it.
    void RecordMidiMessage(LONG time, int port, DWORD message);
    void RecordSysexMessage(LONG time, int port, const BYTE* data, int length);
    void RecordMfxEvent(LONG time, const IMfxInputPort* inputPort, IMfxEventData* dataSource, const MfxEvent& event);
    // The editing side: stores what the input thread queued into the current take.
    void StoreQueuedEvents();
    // On by default: what a store step appends goes into its take in one pass. Off, each event is
    // placed on its own, the way the bulk one is checked against.
    void SetStoreInBulk(BOOL on) { m_storeInBulk = on ? true : false; }
    // Events dropped for a full queue since the state was made (any thread). A system-exclusive
    // message is dropped too when its bytes find no room in the slots waiting messages share.
    DWORD GetDroppedRecordEvents() const { return m_queueDropped.load(std::memory_order_relaxed); }
    // The input thread copies system-exclusive bytes into fixed slots, chained for a longer
    // message. An event holds at most kMaxSysexBytes: a longer message is dropped and counted.
    static constexpr int kSysexSlotBytes = 64;
    static constexpr int kSysexSlots = 1024;
    static constexpr int kMaxSysexBytes = 255;

private:
    friend class CAutoLockRecStream;
    struct Take {
        CStream* stream;  // its loop pass is the stream's own
    };
    // Forgets a listed take when it is destroyed.
    struct TakeWatch : IStreamAdviseSink {
        CRecordStreams* owner;
        explicit TakeWatch(CRecordStreams* o) : owner(o) {}
        STDMETHOD_(void, OnStreamDestroyed)(CStream* stream) override;
    };
    // Under m_lock. A take that cannot be watched is not listed.
    void ListFinished(CStream* take);
    void UnlistFinished();
    struct Deferred {
        CEvent event;
        const IMfxInputPort* port;
        bool patch;
    };
    // What the input thread hands over: a short message, a plug-in event, a system-exclusive
    // message (its bytes in the chain of slots from 'sysex', -1 for none, held until stored), or
    // a loop wrap (port: the new pass).
    struct Queued {
        enum Kind : BYTE { kShort, kMfx, kSysex, kAdvance } kind = kShort;
        LONG time = 0;
        int port = 0;
        DWORD message = 0;
        const IMfxInputPort* inputPort = nullptr;
        int sysex = -1;
        int sysexLength = 0;
        MfxEvent mfx;
    };
    // Any thread, never waiting: the first slot of a chain now holding the bytes, -1 when they
    // do not fit.
    int CopySysex(const BYTE* data, int length);
    void ReleaseSysex(int first);
    void QueueSysex(LONG time, int port, const IMfxInputPort* inputPort, const BYTE* data, int length);
    static constexpr size_t kQueueSize = 4096;
    void Queue(const Queued& item);
    // Under m_lock.
    void StoreQueuedLocked();
    void StoreMidiMessage(LONG time, int port, DWORD message);
    void StoreMfxEvent(LONG time, const IMfxInputPort* inputPort, const MfxEvent& event);
    void AdvanceLocked(LONG now, LONG pass);

    // A take of the pass; with the project's record placement 0 it starts at the current time
    // plus the track's time offset.
    CStream* CreateTake(CSeq* project, CTrack* track, LONG pass);
    static void PlaceTake(CStream* take, CTrack* track, LONGLONG nowFixed);
    CStream* CurrentTake() const {
        if (m_currentTake < 0 || m_currentTake >= static_cast<LONG>(m_activeTakes.size())) return nullptr;
        return m_activeTakes[static_cast<size_t>(m_currentTake)].stream;
    }
    // The rest run under m_lock.
    void RecordEvent(CStream* take, const CEvent& event, const IMfxInputPort* port, bool patch);
    void StoreRecordedEvent(CStream* take, const CEvent& recorded, const IMfxInputPort* port, bool patch);
    // A note message stored without building an event to copy: false where it needs the full
    // path (the take's first event of a store step, one out of order, a full batch).
    bool StoreNoteFast(CStream* take, LONG time, int port, int channel, int key, int velocity);
    // The same for a queued note message while a batch of its take waits, before any decoding:
    // false for anything else, which then goes the ordinary way.
    // Inlined into the store step's loop, which runs it for nearly every message.
    [[gnu::always_inline]] inline bool StoreNoteInBatch(CStream* take, LONG time, int port, DWORD message);
    // The waiting note at 'at' ends at now.
    [[gnu::always_inline]] inline void EndBatchedNote(size_t at, LONG now);
    // A note still sounding after the last waiting event, where there is room: its index.
    [[gnu::always_inline]] inline LONG AppendOpenNote(LONGLONG fixed, int port, int channel, int key, int velocity);
    bool BatchHasRoom() const { return m_batchCount < m_batchRoom; }
    // The absolute time of the waiting event at 'at'.
    [[gnu::always_inline]] inline LONGLONG BatchedAt(size_t at) const;
    // The waiting event at 'at' is written whole at its absolute time, its span in the fit.
    [[gnu::always_inline]] inline void PlaceBatched(size_t at, LONGLONG fixed);
    [[gnu::always_inline]] inline void FitBatched(LONGLONG fixed, DWORD duration, bool note);
    // The events that waited for a reader's lock, stored into that stream.
    void StoreDeferredEvents(CStream* stream);
    LONG AddRecordedEvent(CStream* take, CEvent* event);
    void OnInserted(LONG index);
    void SetPendingNote(CStream* take, LONG now, int channel, int key, LONG index);
    void ClosePendingNote(CStream* take, LONG now, int channel, int key);
    void CloseAllPendingNotes(CStream* take, LONG now);
    void ClearPendingNotes();
    // Events that go after the last one of a take wait here within a store step and go in
    // together (a note closed meanwhile with its length); anything else stores them first.
    bool Batches(CStream* take, const CEvent& event);
    void StoreBatch();
    void RecordController(CStream* take, LONG time, int port, int channel, int number, int value);
    // The take to store into, or null (not recording, or finished). Called under m_lock.
    CStream* BeginStore();
    // The record track's input filter as plain values, copied when recording is set up (the
    // input thread must not read the track); under m_lock.
    void TakeInputFilter(CTrack* track);
    bool FilterPasses(int port, int channel) const;

    IRecordStreamEngine* m_engine;
    std::mutex m_lock;
    std::vector<Take> m_activeTakes;
    std::vector<CStream*> m_finishedTakes;
    size_t m_handedOver = 0;
    TakeWatch m_takeWatch{this};
    LONG m_currentTake = 0;
    std::atomic<LONG> m_recordTrackId{-1};
    std::atomic<LONG> m_pass{0};
    std::atomic<BOOL> m_recordedAny{FALSE};
    std::atomic<int> m_suspend{0};
    LONG m_pendingNotes[16][128];
    CStream* m_lockedStream = nullptr;
    int m_lockCount = 0;
    std::vector<Deferred> m_deferredEvents;
    bool m_storeInBulk = true;
    CStream* m_batchTake = nullptr;
    // A store step's events are written straight into the room after the take's last event: the
    // first m_batchCount wait there, and the take's count stays m_batchBase until they are counted
    // in. Only kinds that own no memory wait, with times relative to the take's start.
    CEvent* m_batch = nullptr;
    size_t m_batchRoom = 0;
    size_t m_batchCount = 0;
    LONG m_batchBase = 0;
    LONGLONG m_batchOrigin = 0;
    LONGLONG m_batchLast = 0;  // the last waiting event's absolute time
    LONG m_batchControllers = 0;
    // The end the waiting events' windows must reach, as placing each would grow them (they start
    // at the first one's time, the earliest).
    LONGLONG m_fitEnd = 0;
    // The content end of the take stored into last, followed as its events go in so that the
    // finish need not read them all again (fixed ticks from the take's start; a note reaches its
    // end once closed). Known while every event of that take went in through here.
    CStream* m_reachTake = nullptr;
    LONGLONG m_reachOrigin = 0, m_reachEnd = 0;
    bool m_reachKnown = false;
    // Before an event goes into the take: its time and the length it reaches.
    [[gnu::always_inline]] inline void Reach(CStream* take, LONGLONG fixed, LONGLONG length);
    // After an event went in: the first one of a take sets its origin, which the rest are from.
    void ReachFirst(CStream* take, LONGLONG fixed);
    void LoseReach(CStream* take) {
        if (take == m_reachTake) m_reachKnown = false;
    }
    const CEvent m_noteModel{EventKind::NOTE};
    std::map<std::pair<CStream*, LONG>, const IMfxInputPort*> m_eventPorts;
    StripEchoRoute m_inputFilter;
    CMpscQueue<Queued, kQueueSize> m_queue;
    std::atomic<DWORD> m_queueDropped{0};
    // Without memory for them system exclusive is dropped and counted, as a full queue drops it.
    CByteSlots<kSysexSlotBytes> m_sysexSlots{kSysexSlots};
    std::vector<BYTE> m_sysexBytes;  // a stored message's bytes gathered, under m_lock
};

// Held around the interface's reads of a take: events for it wait and are stored, in order, when
// the last lock on it ends. Streams that are no take are not locked.
class CAutoLockRecStream {
public:
    CAutoLockRecStream(CRecordStreams* state, CStream* stream);
    ~CAutoLockRecStream();
    CAutoLockRecStream(const CAutoLockRecStream&) = delete;
    CAutoLockRecStream& operator=(const CAutoLockRecStream&) = delete;

private:
    CRecordStreams* m_state;
    bool m_locked = false;
};
