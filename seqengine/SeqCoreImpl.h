// The sequencer core's one class and the records it keeps; its operations live in files by job:
// SeqCore.cpp (timer and transport entry), SeqTransport.cpp (advance and note-offs),
// SeqMetronome.cpp, SeqInput.cpp, SeqSysx.cpp, SeqSyncModes.cpp and SeqTimeCodeChase.cpp.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/SwapSlot.h"
#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "platform/mm/Timer.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/SpscQueue.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/EchoSender.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqCoreNotices.h"
#include "seqengine/SeqCoreTimerFace.h"
#include "seqengine/SeqSyncModes.h"
#include "seqengine/TrackPlayRecord.h"

namespace seqcore {

constexpr int kTrackIds = 2048;
constexpr int kInputSlots = 48;
constexpr DWORD kInputQueueSize = 1024;
constexpr DWORD kInputLogSize = 3072;
constexpr size_t kMaxNoteOffs = 255;
constexpr int kMaxSyncPorts = 64;
constexpr DWORD kSysxMarker = 0xF7F0;
constexpr int kMaxEchoTargets = 64;
constexpr DWORD kMaxSysxBufferBytes = 0xFFFF;  // what a system-exclusive header may hold
constexpr int kMaxHeadersPerPort = 1024;
constexpr DWORD kLongMsgWaitMs = 5000;


struct InputQueueEntry {
    DWORD time;
    DWORD message;
};

// The system-exclusive buffers one input handed back, in the order they came: the input's
// callback is the one writer, the one reader is the input thread while the input side runs (the
// editing thread once it is taken down). Each carries the core's arrival count, by which the
// reader takes the inputs' buffers in the order they came.
struct SysxRing {
    struct Entry {
        MIDIHDR* header;
        DWORD order;
    };
    // Room for every buffer the core lets exist, so a push never finds it full. Made on the
    // editing thread before the input is given its first buffer.
    std::unique_ptr<Entry[]> entries;
    std::atomic<DWORD> capacity{0};  // 0: no room made
    std::atomic<DWORD> write{0}, read{0};

    // Writer: false when there is no room.
    bool Push(MIDIHDR* header, DWORD order) {
        const DWORD size = capacity.load(std::memory_order_acquire);
        const DWORD w = write.load(std::memory_order_relaxed);
        if (!size || (w + 1) % size == read.load(std::memory_order_acquire)) return false;
        entries[w] = {header, order};
        write.store((w + 1) % size, std::memory_order_release);
        return true;
    }
    // Reader: the oldest entry, null when none.
    const Entry* Head() const {
        const DWORD r = read.load(std::memory_order_relaxed);
        if (!capacity.load(std::memory_order_acquire) || r == write.load(std::memory_order_acquire)) return nullptr;
        return &entries[r];
    }
    MIDIHDR* Pop() {
        const Entry* head = Head();
        if (!head) return nullptr;
        MIDIHDR* header = head->header;
        read.store((read.load(std::memory_order_relaxed) + 1) % capacity.load(std::memory_order_relaxed),
                   std::memory_order_release);
        return header;
    }
};

// One input device. Its driver calls back on the device's own thread, so each input has a queue
// of its own with that thread as the one writer and the timer pass as the one reader.
struct InputSlot {
    std::atomic<CSeqCore*> core{nullptr};
    std::atomic<HMIDIIN> handle{nullptr};
    std::atomic<DWORD> startTime{0};
    std::atomic<UINT> device{0};
    std::atomic<int> sysxQueued{0};  // system-exclusive buffers queued on the input
    InputQueueEntry queue[kInputQueueSize] = {};
    std::atomic<DWORD> queueWrite{0};
    std::atomic<DWORD> queueRead{0};
    SysxRing sysx;
};

// A prepared output header of the echo pool; free while its done bit is set.
struct EchoHeader {
    MIDIHDR header{};
    std::vector<char> data;
    HMIDIOUT out = nullptr;
    CSeqCore* core = nullptr;
    // Filled and waiting for the echo pass to hand it to the sender at 'due' (the multimedia clock).
    std::atomic<bool> pending{false};
    std::atomic<DWORD> due{0};
    std::atomic<DWORD> order{0};  // when it was taken, among all the core's echoes
};
struct EchoPort {
    HMIDIOUT out = nullptr;
    std::vector<EchoHeader*> headers;
};
// The echo targets' pool headers as the inputs' callbacks read them, without a lock: made whole
// on an editing thread and published, never changed after. A callback takes a header by clearing
// its done bit in one atomic step, so two inputs echoing at once never take the same one.
struct EchoTable {
    struct Target {
        std::vector<EchoHeader*> headers;
        std::atomic<size_t> next{0};  // where the look for a free header begins
    };
    std::unique_ptr<Target[]> targets;
    size_t count = 0;
    std::vector<EchoHeader*> all;  // every header of the pool, for the echo pass
};

struct PendingNoteOff {
    LONGLONG due;
    HMIDIOUT out;
    WORD message;
};

using DelayedMsg = SeqDelayedMsg;

class CSeqCore : public ISeqCore {
public:
    CSeqCore();
    ~CSeqCore() override;

    // ---- Faces of the model ----------------------------------------------------------------
    WORD GetMidiActivity(DWORD ms) override {
        DWORD now = timeGetTime();
        WORD bits = 0;
        if (m_haveReceive.load(std::memory_order_acquire) && now - m_lastReceive.load() <= ms) bits |= 1;
        if (m_haveSend.load(std::memory_order_acquire) && now - m_lastSend.load() <= ms) bits |= 2;
        return bits;
    }
    DWORD GetTimeKeepingFirst() override { return m_keep[0]; }
    DWORD GetTimeKeepingSecond() override { return m_keep[1]; }
    DWORD GetTimeKeepingThird() override { return m_keep[2]; }
    DWORD GetClock() override { return timeGetTime(); }
    void SetTimeKeepingFirst(DWORD v) override { m_keep[0] = v; }
    void SetTimeKeepingSecond(DWORD v) override { m_keep[1] = v; }
    void SetTimeKeepingThird(DWORD v) override { m_keep[2] = v; }
    void StopEngine(DWORD value) override { m_stopWord = value; }
    void Shutdown() override;
    CInputQueue* GetInputQueue() override { return nullptr; }
    LONG GetStateValue() override { Busy b(this); return m_mode ? m_mode->m_state : 0; }

    BOOL Initialize(ISeqHost* host, HANDLE pumpEvent, HANDLE inputEvent) override {
        Busy b(this);
        m_host = host;
        m_pumpEvent = pumpEvent;
        m_inputEvent = inputEvent;
        return TRUE;
    }
    void SetResyncObject(IUnknown* object) override { Busy b(this); m_resyncObject = object; }
    void SetResyncTarget(ISeqResync* target) override { Busy b(this); m_resync = target; }
    void EnableResync(BOOL on) override { Busy b(this); m_resyncEnabled = on != FALSE; }
    void SetIgnoreInputTimeStamps(BOOL ignore) override { Busy b(this); m_ignoreStamps = ignore != FALSE; }

    MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) override {
        m_allowUniversal = GetSeqOptionInt(u"AllowUniversalSysx", 1) != 0;
        return midiOutOpen(out, device, 0, 0, CALLBACK_NULL);
    }
    MMRESULT CloseMidiOut(HMIDIOUT out) override { return midiOutClose(out); }
    MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) override {
        NoteSend();
        return midiOutShortMsg(out, message);
    }
    MMRESULT ResetMidiOut(HMIDIOUT out) override { return midiOutReset(out); }
    MMRESULT SendShortMsgData1(HMIDIOUT out, DWORD message, BYTE data1) override {
        return SendShortMsg(out, (message & ~0xFF00u) | static_cast<DWORD>(data1) << 8);
    }
    MMRESULT SendShortMsgData12(HMIDIOUT out, DWORD message, BYTE data1, BYTE data2) override {
        return SendShortMsg(out, (message & 0xFFu) | static_cast<DWORD>(data1) << 8 | static_cast<DWORD>(data2) << 16);
    }
    MMRESULT PrepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT) override {
        return midiOutPrepareHeader(out, header, sizeof(MIDIHDR));
    }
    MMRESULT UnprepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT) override {
        return midiOutUnprepareHeader(out, header, sizeof(MIDIHDR));
    }
    MMRESULT SendLongMsg(HMIDIOUT out, MIDIHDR* header, UINT) override {
        NoteSend();
        return midiOutLongMsg(out, header, sizeof(MIDIHDR));
    }
    MMRESULT GetMidiOutId(HMIDIOUT out, UINT* id) override { return midiOutGetID(out, id); }
    MMRESULT GetMidiInId(HMIDIIN in, UINT* id) override { return midiInGetID(in, id); }
    MMRESULT CachePatches(HMIDIOUT out, UINT bank, WORD* p, UINT f) override {
        return midiOutCachePatches(out, bank, p, f);
    }
    MMRESULT CacheDrumPatches(HMIDIOUT out, UINT patch, WORD* k, UINT f) override {
        return midiOutCacheDrumPatches(out, patch, k, f);
    }
    MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) override;
    MMRESULT CloseMidiIn(HMIDIIN in) override;
    MMRESULT StartMidiIn(HMIDIIN in) override;
    MMRESULT StopMidiIn(HMIDIIN in) override;

    void SetTrackMuteBits(WORD id, BYTE value, BYTE mask) override {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetMuteBits(value, mask);
    }
    void PostTrackMuteBits(WORD id, BYTE value, BYTE mask) override;
    // Play-thread mute changes lost: the queue was full, or no spare record was left.
    DWORD GetLostTrackMutes() const { return m_mutesLost.load(std::memory_order_relaxed); }
    // Whether every window notice and beep queued so far has been handed on.
    bool NoticesHandedOn() const { return m_notices.HandedOn(); }
    void SetTrackKeyOffset(WORD id, int v) override {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetKeyOffsetA(v);
    }
    void SetTrackKeyOffsetB(WORD id, int v) override {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetKeyOffsetB(v);
    }
    void SetTrackVelocityOffset(WORD id, int v) override {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetVelocityOffsetA(v);
    }
    void SetTrackVelocityOffsetB(WORD id, int v) override {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetVelocityOffsetB(v);
    }
    void SetTrackNoteFilter(WORD id, BOOL add, int ch, int key) override {
        Filter(id, CTrackPlayRecord::kNoteFilter, add, ch, key);
    }
    void SetTrackKeyPressureFilter(WORD id, BOOL add, int ch, int key) override {
        Filter(id, CTrackPlayRecord::kKeyPressureFilter, add, ch, key);
    }
    void SetTrackControllerFilter(WORD id, BOOL add, int ch, int c) override {
        Filter(id, CTrackPlayRecord::kControllerFilter, add, ch, c);
    }
    void SetTrackRpnFilter(WORD id, BOOL add, int ch, int p) override {
        Filter(id, CTrackPlayRecord::kRpnFilter, add, ch, p);
    }
    void SetTrackNrpnFilter(WORD id, BOOL add, int ch, int p) override {
        Filter(id, CTrackPlayRecord::kNrpnFilter, add, ch, p);
    }
    void SetTrackWheelFilter(WORD id, BOOL add, int ch) override {
        Filter(id, CTrackPlayRecord::kWheelFilter, add, ch, 0);
    }
    void SetTrackChannelPressureFilter(WORD id, BOOL add, int ch) override {
        Filter(id, CTrackPlayRecord::kChannelPressureFilter, add, ch, 0);
    }

    void SetInputFlags(HMIDIIN in, DWORD flags) override {
        if (InputSlot* slot = SlotOf(in)) m_inputFlags[slot - m_slots] = flags;
    }
    DWORD GetInputFlags(HMIDIIN in) override {
        InputSlot* slot = SlotOf(in);
        return slot ? m_inputFlags[slot - m_slots].load() : 0;
    }
    DWORD ClearInputFlags() override {
        for (std::atomic<DWORD>& f : m_inputFlags) f = 0;
        return 0;
    }
    void SetShiftKey(HWND window, UINT message, int trigger) override {
        Busy b(this);
        m_shiftWindow = window;
        m_shiftMessage = message;
        m_shiftTrigger = trigger;
        m_shiftOn = false;
    }
    DWORD ClearShiftKey() override {
        SetShiftKey(nullptr, 0, -1);
        return 0;
    }
    BOOL GetCapturedInput(BYTE* key, BYTE* velocity) override {
        DWORD captured = m_captured.exchange(0);
        if (!captured) return FALSE;
        if (key) *key = static_cast<BYTE>(captured & 0x7F);
        if (velocity) *velocity = static_cast<BYTE>((captured >> 8) & 0x7F);
        return TRUE;
    }
    // Live echo on an input thread: the records go into a queue the state lock's holder takes in
    // (the next timer pass at the latest), so echo never waits for a stop or an edit holding it.
    // Echo's own lock keeps to one writer at a time.
    void ScheduleShortMsgs(int count, const SeqDelayedMsg* records) override {
        if (!records || count <= 0) return;
        std::unique_lock<std::recursive_mutex> lock(m_stateLock, std::try_to_lock);
        if (lock.owns_lock()) TakePosted();  // a full queue has room again
        for (int i = 0; i < count; ++i)
            if (!m_echoPosted.Push(records[i])) m_echoLost.fetch_add(1, std::memory_order_relaxed);
        if (lock.owns_lock()) TakePosted();
    }
    // Echoed messages that found neither room in the queue nor in the delayed table.
    DWORD GetLostEchoes() const { return m_echoLost.load(std::memory_order_relaxed); }

    // ---- System-exclusive input, echo and output ---------------------------------------------
    BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) override;
    void AddSysxEchoTarget(HMIDIOUT out) override;
    void RemoveSysxEchoTarget(HMIDIOUT out) override;
    void ClearSysxEchoTargets() override;
    BOOL AllocSysxInputRing(int buffers) override;
    int AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) override;
    void ResetSysxInput(HMIDIIN in) override;
    void FreeSysxInputRing() override;
    BOOL ReadSysxInput(BYTE* buffer, DWORD capacity, DWORD* length, BOOL requeue, HMIDIIN* from) override;
    BOOL IsSysxInputEmpty() override;
    BOOL AllocLongMsgPool(int ports, int headersPerPort) override;
    int AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) override;
    void FreeLongMsgPool() override;

    // ---- Transport, timer and sync modes ----------------------------------------------------
    BOOL SelectSyncMode(int mode, const SeqSyncRecord& record) override;
    BOOL PrepareStart(LONG tick) override;
    BOOL BeginPlay(LONG tick) override;
    BOOL StopPlay() override;
    BOOL IsPlaybackDrained() override;
    BOOL AdvanceNow() override;
    void SetTempo(DWORD tempo) override {
        Busy b(this);
        SetStepForTempo(tempo);
    }
    void SetPulsesPerQuarter(DWORD q) override;
    void SetRate(DWORD rate) override {
        Busy b(this);
        if (m_mode) m_mode->SetRate(rate);
    }
    DWORD GetTimerPosition() override { Busy b(this); return m_position; }
    DWORD GetTimerIncrement() override { Busy b(this); return m_increment; }
    DWORD GetPulsesPerQuarter() override { return m_ppq.load(std::memory_order_acquire); }
    void PauseTimerPulses() override { m_pulsesOn = false; }
    void ResumeTimerPulses() override { m_pulsesOn = true; }
    void FollowExternalTime(DWORD t) override {
        Busy b(this);
        Follow(t);
    }
    void SetTimerPosition(DWORD t) override {
        Busy b(this);
        m_position = m_reference = t;
        m_error = 0;
    }
    void ShiftTimerPosition(DWORD t) override {
        Busy b(this);
        ShiftPosition(t);
    }
    void ResetTimerPosition(DWORD t) override {
        Busy b(this);
        ResetPosition(t);
    }
    int ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts, const HMIDIOUT* clocks,
                             BOOL tcOn, int tcPorts, const HMIDIOUT* tcs) override;
    void SetRecordFilter(DWORD mask) override { Busy b(this); m_recordFilter = mask; }
    void SetLoop(BOOL on, LONG start, LONG end) override {
        Busy b(this);
        m_loopOn = on != FALSE;
        m_loopStart = start;
        m_loopEnd = std::max(start, end);
    }
    int ReshapeQueuedBlocks(BOOL loopOn, LONG loopStart, LONG loopEnd) override;
    void EndQueuedBlockEdit() override;
    void SetTransportHold(BOOL hold) override { Busy b(this); m_hold = hold != FALSE; }
    BOOL GetTransportHold() override { Busy b(this); return m_hold; }
    void SetCountIn(LONG ticks) override {
        Busy b(this);
        m_countIn = ticks;
    }
    LONG GetCountIn() override { Busy b(this); return m_countIn; }
    void SetSpareWord(DWORD value) override { Busy b(this); m_spareWord = value; }
    void SetStartOffset(DWORD position) override {
        Busy b(this);
        for (CSyncMode* m : m_modes) m->m_startOffset = position;
    }
    void SetLogWhileStopped(BOOL on) override {
        Busy b(this);
        for (CSyncMode* m : m_modes) m->m_logWhileStopped = on != FALSE;
    }
    BOOL GetPendingLocate(LONG* tick) override { Busy b(this); return m_mode && m_mode->GetPendingLocate(tick); }
    void Ready() override {
        Busy b(this);
        if (m_mode) m_mode->Ready();
    }
    BOOL StartReceived() override { Busy b(this); return m_mode && m_mode->StartReceived(); }
    BOOL StopReceived() override { Busy b(this); return m_mode && m_mode->StopReceived(); }
    DWORD GetFrameCount() override { Busy b(this); return m_mode ? m_mode->GetFrameCount() : 0; }
    void SetSyncNotify(HWND window, UINT message) override {
        Busy b(this);
        m_notifyWindow = window;
        m_notifyMessage = message;
    }
    void ClearSyncNotify() override { SetSyncNotify(nullptr, 0); }
    SeqPlayBuffer* GetPlayBuffer(int index) override {
        return index == 0 || index == 1 ? m_buffers[index] : nullptr;
    }
    void SelectPlayBuffer(int index) override {
        Busy b(this);
        m_current = index == 0 || index == 1 ? index : -1;
        m_endReached = false;
        m_fed = false;
        m_starved = false;
    }
    // The managers queue the blocks for a pump to refill as they are handed back: while a pump
    // thread runs, one it has not refilled in time is late, not the end, and the song's end is
    // the transport's to find.
    void SelectFedPlayBuffer(int index) {
        SelectPlayBuffer(index);
        Busy b(this);
        m_fed = index == 0 || index == 1;
    }
    void SetBlocksRefilled(BOOL on) override { m_refilled.store(on != FALSE, std::memory_order_release); }
    LONG GetUnderruns() { return m_underruns.load(std::memory_order_acquire); }
    BOOL IsEndReached() override { Busy b(this); return m_endReached; }
    LONG GetCurrentTick() override { Busy b(this); return static_cast<LONG>(m_currentTick); }
    ITimerCore* GetTimerFace() override { return &m_timerFace; }
    // For the timer face: the block played (-1 none), the transport's tick, a locate, the audio
    // mode's rate, and whether no timer pass is running.
    int CurrentPlayBuffer() { return m_current.load(std::memory_order_acquire); }
    LONG CurrentTickNow() { Busy b(this); return static_cast<LONG>(m_currentTick); }
    // The tick the last timer pass reached and the loop jumps it made, read without the state
    // lock (the play thread's timed events). One word, so a reader never pairs a new pass with
    // the tick the last one ended at: at a jump the pass and the loop's start change together.
    struct PlayedPosition {
        LONG tick;
        DWORD jumps;
    };
    PlayedPosition Played() const {
        const uint64_t word = m_played.load(std::memory_order_acquire);
        return {static_cast<LONG>(static_cast<uint32_t>(word)), static_cast<DWORD>(word >> 32)};
    }
    DWORD LoopJumps() const { return Played().jumps; }
    void RelocateTo(LONG tick) {
        Busy b(this);
        SendDueNoteOffs(true);
        m_relocationPending = true;
        m_relocationTarget = tick;
    }
    void SetAudioModeRate(int rate) {
        Busy b(this);
        if (rate > 0) static_cast<CAudioSyncMode*>(m_modes[3])->m_sampleRate = static_cast<DWORD>(rate);
    }
    BOOL IsTimerPassIdle() { return __atomic_load_n(&m_reentry, __ATOMIC_ACQUIRE) == 0 ? TRUE : FALSE; }
    const SeqInputLogEntry* GetInputLog() override { return m_inputLog; }
    DWORD GetInputLogWriteIndex() override { return m_logWrite.load(); }
    DWORD GetInputDropped() override { return m_inputDropped.load(); }

    // ---- Used by the sync modes ---------------------------------------------------------------
    // Held by every other thread's change or query of the timer thread's state. The timer pass
    // only tries it and skips a period when it is taken, so the pass never waits and never runs
    // half way through a stop.
    // Whoever takes it first takes in what the other threads posted for it.
    struct Busy {
        explicit Busy(CSeqCore* c) : lock(c->m_stateLock) { c->TakePosted(); }
        std::lock_guard<std::recursive_mutex> lock;
    };
    // Audio-sync position reports from the audio thread, which never waits for the state lock:
    // each goes into a queue that the next holder of the lock takes in, in order; the report's own
    // call takes it in at once when the lock is free. A full queue drops the report and counts it.
    enum TimerReportKind : DWORD { kReportFollow, kReportShift, kReportReset };
    void PostTimerReport(DWORD time, TimerReportKind kind);
    DWORD GetDroppedTimerReports() const { return m_reportsDropped.load(std::memory_order_relaxed); }
    void NoteSend() {
        m_lastSend = timeGetTime();
        m_haveSend.store(true, std::memory_order_release);
    }
    BOOL TimerStart(CSyncMode* mode);
    void TimerStop();
    // Moves the clock to t and the next pulse by as much.
    void ShiftPosition(DWORD t) {
        m_threshold += t - m_position;
        m_position = m_reference = t;
        m_error = 0;
    }
    void ResetPosition(DWORD t) {
        m_position = m_threshold = m_reference = t;
        m_error = 0;
    }
    void Follow(DWORD t);
    void SetStepForTempo(DWORD tempo) {
        if (!tempo) return;
        m_step = static_cast<DWORD>((6000000000ULL + tempo / 2) / tempo);
        NoteRate();
    }
    void SetIncrementForRate(DWORD rate) {
        m_increment = static_cast<DWORD>((static_cast<ULONGLONG>(rate) * m_ppq * m_periodUs + 32) / 64);
        NoteRate();
    }
    // Every change of increment or step, so that input times can be turned into pulses at the
    // rate that held when the input came.
    void NoteRate() {
        m_rateIndex = (m_rateIndex + 1) % kRateHistory;
        m_rates[m_rateIndex] = {timeGetTime(), m_increment, static_cast<ULONGLONG>(m_step) * m_period};
    }
    void SendToClockOutputs(BYTE status) {
        if (!m_clockOn) return;
        for (HMIDIOUT out : m_clockOuts) SendShortMsg(out, status);
    }
    void SendStartOrContinue(LONG tick) {
        SendToClockOutputs(tick != 0 && !m_alwaysStart ? 0xFB : 0xFA);
    }
    LONG Advance(LONG delta, bool playing, bool restart);
    LONG GuardedAdvance(LONG delta, bool playing, bool restart) {
        LONG expected = 0;
        if (!__atomic_compare_exchange_n(&m_advanceLock, &expected, 1, false, __ATOMIC_ACQUIRE,
                                         __ATOMIC_RELAXED))
            return 0;
        LONG r = Advance(delta, playing, restart);
        __atomic_store_n(&m_advanceLock, 0, __ATOMIC_RELEASE);
        return r;
    }
    void MetronomePulse();
    void StopMetronomeNow() {
        m_metOn = false;
        SilenceMetronome();
    }
    void SilenceMetronome();
    void ConfigureMetronome(LONG startCount, const SeqMetronomeSettings& settings) override {
        Busy b(this);
        m_metAccentFirst = true;
        m_met = settings;
        m_metCounter = startCount;
        m_met.restartCount = settings.restartCount;
        m_metOn = true;
    }
    void StopMetronome() override {
        Busy b(this);
        m_metOn = false;
        SilenceMetronome();
    }
    void SetMetronomeCount(LONG count) override { Busy b(this); m_metCounter = count; }
    void SetMetronomeClocksPerBeat(LONG clocks) override {
        Busy b(this);
        if (clocks > 0) m_metClocksPerBeat = clocks;
    }
    void SetMetronomeBeatsPerMeasure(LONG beats) override {
        Busy b(this);
        if (beats > 0) m_metBeatsPerMeasure = beats;
    }
    void Resynchronise() {
        if (m_resyncEnabled && m_resync) m_resync->Resync();
    }
    void PostNotice(UINT value) {
        if (m_notifyWindow) m_notices.Post(m_notifyWindow, m_notifyMessage, value);
    }
    bool HasNotify() const { return m_notifyWindow != nullptr; }
    ISeqHost* Host() { return m_host; }
    bool TimeCodeOn() const { return m_tcOn; }
    void SendTimeCode(DWORD message) {
        for (HMIDIOUT out : m_tcOuts) SendShortMsg(out, message);
    }
    void SendFullFrame(const BYTE* bytes, DWORD size);
    void CountOverload() { ++m_overload; }
    DWORD Period() const { return m_period; }
    DWORD Step() const { return m_step; }
    DWORD Increment() const { return m_increment; }
    DWORD Position() const { return m_position; }
    DWORD& Threshold() { return m_threshold; }
    void SetPulses(bool on) { m_pulsesOn = on; }
    LONGLONG CurrentTick() const { return m_currentTick; }

    static void CALLBACK TimerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    // Every millisecond while the echo pool exists: the echoes that are due go to the sender.
    static void CALLBACK EchoPass(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    // On the echo sender's thread.
    static void SendEcho(EchoHeader* e);
    static void CALLBACK InputCallback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);

private:
    CTrackPlayRecord* Record(WORD id, bool create) {
        if (id >= kTrackIds) return nullptr;
        if (!m_records[id] && create) m_records[id] = new (std::nothrow) CTrackPlayRecord;
        return m_records[id];
    }
    // The timer pass makes no records: it takes one made beforehand, or does without.
    CTrackPlayRecord* RecordForPlay(WORD id) {
        if (id >= kTrackIds) return nullptr;
        if (!m_records[id] && m_spareCount > 0) {
            m_records[id] = m_spares[--m_spareCount];
            m_spares[m_spareCount] = nullptr;
        }
        return m_records[id];
    }
    void RefillSpareRecords() {
        while (m_spareCount < kSpareRecords) {
            auto* r = new (std::nothrow) CTrackPlayRecord;
            if (!r) return;
            m_spares[m_spareCount++] = r;
        }
    }
    void Filter(WORD id, CTrackPlayRecord::FilterKind kind, BOOL add, int ch, int value) {
        Busy b(this);
        if (CTrackPlayRecord* r = Record(id, true)) r->SetFilter(kind, add != FALSE, ch, value);
    }
    InputSlot* SlotOf(HMIDIIN in) {
        if (!in) return nullptr;
        for (InputSlot& slot : m_slots)
            if (slot.core.load() && slot.handle == in) return &slot;
        return nullptr;
    }
    bool ShiftKeyTakes(DWORD message);
    void QueueInput(DWORD time, DWORD message, InputSlot* slot);
    void ReceiveLong(InputSlot* slot, MIDIHDR* header, DWORD time, bool error);
    void EchoLong(EchoTable& table, const MIDIHDR* header);
    // With m_sysxLock held: the targets and pool as they now stand, published for the callbacks.
    void PublishEchoTable();
    void FreeInputHeader(MIDIHDR* header);
    void Requeue(MIDIHDR* header);
    void Pass();
    void DrainInput(DWORD now, DWORD lateness);
    void Dispatch(DWORD message, DWORD time, InputSlot* slot);
    void LogInput(DWORD message, DWORD time, UINT device);
    LONG PulsesSince(DWORD time) const;
    void AgeDelayed();
    void PlayEntry(const SeqPlayEntry& e);
    void SendDueNoteOffs(bool all);
    bool SwitchBuffers();
    void SendParameter(const SeqPlayEntry& e, bool nrpn);

    std::recursive_mutex m_stateLock;
    ISeqHost* m_host = nullptr;
    HANDLE m_pumpEvent = nullptr;
    HANDLE m_inputEvent = nullptr;
    IUnknown* m_resyncObject = nullptr;
    ISeqResync* m_resync = nullptr;
    bool m_resyncEnabled = false;
    std::atomic<DWORD> m_keep[3] = {};
    std::atomic<DWORD> m_stopWord{0};
    std::atomic<DWORD> m_lastSend{0}, m_lastReceive{0};
    std::atomic<bool> m_haveSend{false}, m_haveReceive{false};

    // Timer.
    CSyncMode* m_mode = nullptr;
    CSyncMode* m_modes[4];
    LONG m_reentry = 0;
    bool m_firstStart = true;
    bool m_rateTweak = true;
    std::atomic<bool> m_pulsesOn{false};
    bool m_timerActive = false;
    UINT m_timerId = 0;
    DWORD m_period = 1, m_halfPeriod = 1, m_periodUs = 1000, m_resolution = 1;
    DWORD m_position = 0, m_threshold = 0, m_increment = 960000, m_step = 600000;
    std::atomic<DWORD> m_ppq{960};  // also read by the audio thread's position reports
    DWORD m_reference = 0;
    LONG m_error = 0;
    struct RateEntry {
        DWORD time;
        DWORD increment;
        ULONGLONG stepTimesPeriod;
    };
    static constexpr int kRateHistory = 85;
    RateEntry m_rates[kRateHistory] = {};
    int m_rateIndex = 0;
    DWORD m_lowest = 0, m_highest = 0;
    DWORD m_nextPass = 0;
    bool m_ignoreStamps = false;
    int m_overload = 0;

    // Transport.
    SeqPlayBuffer* m_buffers[2] = {};
    // The block the timer plays; read without the state lock by the play thread's service pass.
    std::atomic<int> m_current{-1};
    // The jumps in the high half, the tick in the low; written by the timer pass only.
    std::atomic<uint64_t> m_played{0};
    void PublishPlayed(LONG tick, DWORD jumps) {
        m_played.store(uint64_t(jumps) << 32 | static_cast<uint32_t>(tick), std::memory_order_release);
    }
    CTrackPlayRecord* m_records[kTrackIds] = {};
    static constexpr int kSpareRecords = 16;
    CTrackPlayRecord* m_spares[kSpareRecords] = {};
    int m_spareCount = 0;
    std::vector<PendingNoteOff> m_noteOffs;
    LONGLONG m_logTick = 0, m_currentTick = 0, m_total = 0, m_startTick = 0, m_pumpPosition = 0;
    LONG m_pendingOffset = 0;
    bool m_relocationPending = false;
    LONG m_relocationTarget = 0;
    bool m_hold = false;
    // A loop edit emptied the queued block: the played one's end waits for it.
    bool m_refillPending = false;
    bool m_endReached = false;
    bool m_fed = false;
    std::atomic<bool> m_refilled{false};
    // The timer waits at the played block's end for the pump: counted and the pump woken once.
    bool m_starved = false;
    std::atomic<LONG> m_underruns{0};
    LONG m_relocationCount = 0;
    LONG m_countIn = 0;
    DWORD m_spareWord = 0;
    LONG m_advanceLock = 0;
    DWORD m_advanceTime = 0;
    bool m_loopOn = false, m_shortLoop = false;
    LONG m_loopStart = 0, m_loopEnd = 0;
    SeqInputLogEntry* m_inputLog = nullptr;
    std::atomic<DWORD> m_logWrite{0};
    DWORD m_recordFilter = 91;
    bool m_clockOn = false, m_alwaysStart = false, m_tcOn = false;
    std::vector<HMIDIOUT> m_clockOuts, m_tcOuts;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;

    // Input.
    InputSlot m_slots[kInputSlots];
    std::atomic<DWORD> m_inputDropped{0};
    std::atomic<DWORD> m_inputFlags[kInputSlots] = {};
    DelayedMsg m_delayed[512] = {};
    HWND m_shiftWindow = nullptr;
    UINT m_shiftMessage = 0;
    int m_shiftTrigger = -1;
    bool m_shiftOn = false;
    std::atomic<DWORD> m_captured{0};  // 0x10000 | velocity << 8 | key
    // System-exclusive input: each input's callback fills its own ring (InputSlot::sysx),
    // ReadSysxInput empties them. At most m_ringLimit buffers exist, and each ring has room for
    // that many, so no ring overflows.
    std::mutex m_sysxLock;  // the echo pool and the echo targets, between editing threads
    std::atomic<bool> m_ringReady{false};
    std::atomic<DWORD> m_sysxArrivals{0};
    int m_ringLimit = 0;    // buffers the rings were made for
    std::atomic<int> m_ringBuffers{0};
    std::atomic<bool> m_allowUniversal{true};
    std::vector<HMIDIOUT> m_echoTargets;
    std::vector<EchoPort> m_pool;
    UINT m_echoPass = 0;
    std::unique_ptr<CEchoSender> m_echoSender;  // with the pool; the pass hands it what is due
    std::unique_ptr<EchoHeader*[]> m_echoDue;   // the pass's own, room for the whole pool
    std::atomic<DWORD> m_echoTaken{0};
    EchoTable m_noEcho;  // published when no other table could be made
    CSwapSlot<EchoTable> m_echoTable{&m_noEcho};
    int m_poolHeaders = 0;
    bool m_poolReady = false;
    // Metronome; its counter counts MIDI clocks.
    SeqMetronomeSettings m_met;
    bool m_metOn = false, m_metAccentFirst = false;
    LONG m_metCounter = 0;
    LONG m_metClocksPerBeat = 24, m_metBeatsPerMeasure = 4;
    DWORD m_metSounding[2] = {};  // note-ons sounding, 0 when none
    int m_delayedCount = 0;

    CSeqCoreTimerFace m_timerFace{this};
    // The pass's window posts and beeps, handed on by a worker.
    CSeqCoreNotices m_notices;
    // What the timer calls each period: the pass. The real-time tests put a wrapper in front of
    // it that counts what the pass alone does on the timer thread.
    LPTIMECALLBACK m_passCallback = &CSeqCore::TimerCallback;
    // The position reports' queue: the audio thread writes, the state lock's holder reads.
    struct TimerReport {
        DWORD time;
        TimerReportKind kind;
    };
    CSpscQueue<TimerReport, 256> m_timerReports;
    std::atomic<DWORD> m_reportsDropped{0};
    // The play thread's mute changes: it writes, the state lock's holder reads.
    struct MuteChange {
        WORD id;
        BYTE value, mask;
    };
    CSpscQueue<MuteChange, 4096> m_muteChanges;
    std::atomic<DWORD> m_mutesLost{0};
    // Live echo's delayed sends: the echoing input thread writes, the state lock's holder reads.
    CSpscQueue<SeqDelayedMsg, 1024> m_echoPosted;
    std::atomic<DWORD> m_echoLost{0};
    // Under the state lock: the position reports and the mute changes posted so far.
    void TakePosted();
    // Queues an item for the state lock's holder, taking the queue in at once when the lock is
    // free; a full queue loses the item (counted).
    template <typename T, DWORD N>
    void PostToLockHolder(CSpscQueue<T, N>& queue, const T& item, std::atomic<DWORD>& lost) {
        std::unique_lock<std::recursive_mutex> lock(m_stateLock, std::try_to_lock);
        if (lock.owns_lock()) TakePosted();  // a full queue has room again
        if (!queue.Push(item)) lost.fetch_add(1, std::memory_order_relaxed);
        if (lock.owns_lock()) TakePosted();
    }

    friend class CSyncMode;
    friend struct SeqCoreTestAccess;
};

}  // namespace seqcore
