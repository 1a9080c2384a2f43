// The sequencer core: WinMM MIDI through one object, the transport timer that turns clock time
// into pulses, the sync modes that decide where pulses come from, and the transport that sends
// the due entries of the pump's playback buffers through the per-track play records.
#include "seqengine/SeqCore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "platform/mm/Timer.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/TrackPlayRecord.h"

namespace {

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

class CSeqCore;
LONG FrameToLabel(LONG frame);
LONG LabelToFrame(LONG label);

// Where pulses come from. The base behaviour is the internal clock's.
class CSyncMode {
public:
    explicit CSyncMode(CSeqCore* core) : m_core(core) {}
    virtual ~CSyncMode() = default;

    virtual BOOL IsInternalClock() { return TRUE; }
    BOOL GetPendingLocate(LONG* tick);
    virtual BOOL StartReceived() { return TRUE; }
    virtual BOOL StopReceived() { return FALSE; }
    virtual BOOL IsFreeRunning() { return FALSE; }
    virtual DWORD GetFrameCount() { return 0; }
    virtual BOOL Start(const SeqSyncRecord& record);
    virtual void Stop();
    virtual void Play(LONG tick);
    virtual void Ready() {}
    virtual BOOL IsRolling() { return m_playing || m_logWhileStopped; }
    virtual void StopPlay();
    virtual void Pulse() { BasePulse(); }
    virtual void SetRate(DWORD) {}
    virtual void SongPosition(DWORD) {}
    virtual void StartMsg() {}
    virtual void ContinueMsg() {}
    virtual void Clock() {}
    virtual void StopMsg() {}
    virtual void QuarterFrame(BYTE data, DWORD time) { RateNotice(data); }
    virtual LONG GetClockTicks() { return 1; }
    virtual DWORD Rate() { return 64; }

    void BasePulse();
    void ResetCounters();  // the counters a relocation starts again
    void RateNotice(BYTE data);
    void TimeCodeOutput();
    void Relocated(LONG tick, bool fullFrame);

    bool m_playing = false;
    bool m_pendingLocate = false;
    LONG m_locateTick = 0;
    DWORD m_startOffset = 0;
    SeqSyncRecord m_record;
    bool m_logWhileStopped = false;
    CSeqCore* m_core;
    LONG m_loggedPulses = 0;
    DWORD m_period = 1;
    ULONGLONG m_periodScaled = 10240000;
    // Time code output generator.
    LONG m_tcDelay = 0;
    int m_tcPiece = 0;
    int m_tcHours = 0, m_tcMinutes = 0, m_tcSeconds = 0, m_tcFrames = 0;
    bool m_tcRunning = false;
    ULONGLONG m_tcAccum = 0, m_tcRemainder = 0;
    LONG m_clockCountdown = 1;
    LONG m_countdown240 = 241;
    LONG m_advanceCountdown = 1;
    LONG m_advancePulses = 0;
    int m_state = 0;
    DWORD m_lastNotice = 0;
    bool m_noticed = false;
};

class CInternalSyncMode : public CSyncMode {
public:
    using CSyncMode::CSyncMode;
    BOOL IsFreeRunning() override { return m_rate == 64; }
    void SetRate(DWORD rate) override;
    DWORD Rate() override { return m_rate; }
    DWORD m_rate = 64;
};

class CAudioSyncMode : public CSyncMode {
public:
    using CSyncMode::CSyncMode;
    void Play(LONG tick) override;
    DWORD m_sampleRate = 44100;
};

class CMidiSyncMode : public CSyncMode {
public:
    using CSyncMode::CSyncMode;
    BOOL IsInternalClock() override { return FALSE; }
    BOOL StartReceived() override { return m_startSeen; }
    BOOL StopReceived() override { return m_stopSeen; }
    BOOL Start(const SeqSyncRecord& record) override;
    void Play(LONG tick) override;
    void Ready() override { m_state = 3; }
    BOOL IsRolling() override { return m_playing ? m_state >= 3 : m_logWhileStopped; }
    void StopPlay() override;
    void Pulse() override {}
    void SongPosition(DWORD value) override;
    void StartMsg() override { StartOrContinue(0); }
    void ContinueMsg() override { StartOrContinue(m_playTick); }
    void Clock() override;
    void StopMsg() override {
        m_stopSeen = m_state != 0;
        m_state = 0;
    }
    LONG GetClockTicks() override { return 40; }

private:
    void StartOrContinue(LONG tick);
    LONG m_playTick = 0;
    int m_clocks = 0;
    bool m_startSeen = false;
    bool m_stopSeen = false;
};

class CSmpteSyncMode : public CSyncMode {
public:
    using CSyncMode::CSyncMode;
    BOOL IsInternalClock() override { return FALSE; }
    BOOL StartReceived() override { return m_locked; }
    BOOL StopReceived() override { return m_dropout; }
    DWORD GetFrameCount() override { return static_cast<DWORD>(m_qfCounted); }
    BOOL Start(const SeqSyncRecord& record) override;
    void Play(LONG tick) override;
    void Ready() override {
        if (m_state == 0 || m_state == 1) m_state = 1;
    }
    BOOL IsRolling() override { return m_playing ? m_state >= 1 : m_logWhileStopped; }
    void StopPlay() override;
    void Pulse() override;
    void QuarterFrame(BYTE data, DWORD time) override;

private:
    void CatchUp();
    void StepExpected(LONG quarterFrames);
    void EndLock();
    LONG FrameCountOfPieces() const;

    bool m_waiting = false, m_locking = false, m_locked = false, m_dropout = false;
    LONG m_flywheel = 60;
    LONG m_chaseDelay = 30;
    DWORD m_qfLength = 0, m_qfLengthRem = 0, m_qfDivisor = 1;
    DWORD m_qfRemAccum = 0;
    DWORD m_expected = 0;  // timer position of the next quarter frame
    LONGLONG m_qfCounted = 0;
    LONG m_qfSilent = 0;
    LONGLONG m_lockPoint = 0;
    int m_nextPiece = 0;
    int m_cycles = 0;
    int m_pieces[8] = {};
    int m_errors = 0;
    DWORD m_lastTime = 0;
    bool m_haveLast = false;
    LONG m_qfNoTime = 0;
    DWORD m_lockOffset = 0;
};

struct InputSlot {
    std::atomic<CSeqCore*> core{nullptr};
    HMIDIIN handle = nullptr;
    DWORD startTime = 0;
    UINT device = 0;
    std::atomic<int> sysxQueued{0};  // system-exclusive buffers queued on the input
};

// A prepared output header of the echo pool; free while its done bit is set.
struct EchoHeader {
    MIDIHDR header{};
    std::vector<char> data;
    HMIDIOUT out = nullptr;
    CSeqCore* core = nullptr;
    std::atomic<UINT> timer{0};  // the one-shot that sends it, 0 when none is pending
};
struct EchoPort {
    HMIDIOUT out = nullptr;
    std::vector<EchoHeader*> headers;
    size_t next = 0;
};

struct InputQueueEntry {
    DWORD time;
    DWORD message;
    InputSlot* slot;
};

struct PendingNoteOff {
    LONGLONG due;
    HMIDIOUT out;
    WORD message;
};

using DelayedMsg = SeqDelayedMsg;

struct ChaseSettings {
    int chaseDelay = 20;
    int flywheel = 5;
    int nonStickyShift = 0;
    bool read = false;
};
ChaseSettings g_chase;

class CSeqCore : public ISeqCore {
public:
    CSeqCore();
    ~CSeqCore() override;

    // ---- Faces of the model ----------------------------------------------------------------
    WORD GetMidiActivity(DWORD ms) override {
        DWORD now = timeGetTime();
        WORD bits = 0;
        if (m_haveReceive && now - m_lastReceive <= ms) bits |= 1;
        if (m_haveSend && now - m_lastSend <= ms) bits |= 2;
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
    LONG GetStateValue() override { return m_mode ? m_mode->m_state : 0; }

    BOOL Initialize(ISeqHost* host, HANDLE pumpEvent, HANDLE inputEvent) override {
        m_host = host;
        m_pumpEvent = pumpEvent;
        m_inputEvent = inputEvent;
        return TRUE;
    }
    void SetResyncObject(IUnknown* object) override { m_resyncObject = object; }
    void SetResyncTarget(ISeqResync* target) override { m_resync = target; }
    void EnableResync(BOOL on) override { m_resyncEnabled = on != FALSE; }
    void SetIgnoreInputTimeStamps(BOOL ignore) override { m_ignoreStamps = ignore != FALSE; }

    MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) override {
        m_allowUniversal = GetSeqOptionInt(u"AllowUniversalSysx", 1) != 0;
        return midiOutOpen(out, device, 0, 0, CALLBACK_NULL);
    }
    MMRESULT CloseMidiOut(HMIDIOUT out) override { return midiOutClose(out); }
    MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) override {
        m_lastSend = timeGetTime();
        m_haveSend = true;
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
        m_lastSend = timeGetTime();
        m_haveSend = true;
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
        return slot ? m_inputFlags[slot - m_slots] : 0;
    }
    DWORD ClearInputFlags() override {
        std::fill(std::begin(m_inputFlags), std::end(m_inputFlags), 0u);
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
    void ScheduleShortMsgs(int count, const SeqDelayedMsg* records) override {
        if (!records || count <= 0) return;
        Busy b(this);
        int placed = 0;
        for (DelayedMsg& d : m_delayed) {
            if (placed == count) break;
            if (d.remaining >= 1) continue;
            d = records[placed++];
            if (d.remaining < 1) d.remaining = 1;  // leaves at the next pass
        }
        m_delayedCount += placed;
    }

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
    DWORD GetTimerPosition() override { return m_position; }
    DWORD GetTimerIncrement() override { return m_increment; }
    DWORD GetPulsesPerQuarter() override { return m_ppq; }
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
        m_threshold += t - m_position;
        m_position = m_reference = t;
        m_error = 0;
    }
    void ResetTimerPosition(DWORD t) override {
        Busy b(this);
        ResetPosition(t);
    }
    int ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts, const HMIDIOUT* clocks,
                             BOOL tcOn, int tcPorts, const HMIDIOUT* tcs) override;
    void SetRecordFilter(DWORD mask) override { m_recordFilter = mask; }
    void SetLoop(BOOL on, LONG start, LONG end) override {
        Busy b(this);
        m_loopOn = on != FALSE;
        m_loopStart = start;
        m_loopEnd = std::max(start, end);
    }
    void SetTransportHold(BOOL hold) override { m_hold = hold != FALSE; }
    BOOL GetTransportHold() override { return m_hold; }
    void SetCountIn(LONG ticks) override {
        Busy b(this);
        m_countIn = ticks;
    }
    LONG GetCountIn() override { return m_countIn; }
    void SetSpareWord(DWORD value) override { m_spareWord = value; }
    void SetStartOffset(DWORD position) override {
        for (CSyncMode* m : m_modes) m->m_startOffset = position;
    }
    void SetLogWhileStopped(BOOL on) override {
        for (CSyncMode* m : m_modes) m->m_logWhileStopped = on != FALSE;
    }
    BOOL GetPendingLocate(LONG* tick) override { return m_mode && m_mode->GetPendingLocate(tick); }
    void Ready() override {
        Busy b(this);
        if (m_mode) m_mode->Ready();
    }
    BOOL StartReceived() override { return m_mode && m_mode->StartReceived(); }
    BOOL StopReceived() override { return m_mode && m_mode->StopReceived(); }
    DWORD GetFrameCount() override { return m_mode ? m_mode->GetFrameCount() : 0; }
    void SetSyncNotify(HWND window, UINT message) override {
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
    }
    BOOL IsEndReached() override { return m_endReached; }
    const SeqInputLogEntry* GetInputLog() override { return m_inputLog; }
    DWORD GetInputLogWriteIndex() override { return m_logWrite.load(); }
    DWORD GetInputDropped() override { return m_inputDropped.load(); }

    // ---- Used by the sync modes ---------------------------------------------------------------
    struct Busy {
        explicit Busy(CSeqCore* c) : core(c) { InterlockedIncrement(&core->m_busy); }
        ~Busy() { InterlockedDecrement(&core->m_busy); }
        CSeqCore* core;
    };
    BOOL TimerStart(CSyncMode* mode);
    void TimerStop();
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
    void SetMetronomeCount(LONG count) override { m_metCounter = count; }
    void SetMetronomeClocksPerBeat(LONG clocks) override {
        if (clocks > 0) m_metClocksPerBeat = clocks;
    }
    void SetMetronomeBeatsPerMeasure(LONG beats) override {
        if (beats > 0) m_metBeatsPerMeasure = beats;
    }
    void Resynchronise() {
        if (m_resyncEnabled && m_resync) m_resync->Resync();
    }
    void PostNotice(UINT value) {
        if (m_notifyWindow) PostMessageW(m_notifyWindow, m_notifyMessage, value, 0);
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
    static void CALLBACK EchoTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void CALLBACK InputCallback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);

private:
    CTrackPlayRecord* Record(WORD id, bool create) {
        if (id >= kTrackIds) return nullptr;
        if (!m_records[id] && create) m_records[id] = new (std::nothrow) CTrackPlayRecord;
        return m_records[id];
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
    void EchoLong(const MIDIHDR* header);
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
    void SwitchBuffers();
    void SendParameter(const SeqPlayEntry& e, bool nrpn);

    LONG m_busy = 0;
    ISeqHost* m_host = nullptr;
    HANDLE m_pumpEvent = nullptr;
    HANDLE m_inputEvent = nullptr;
    IUnknown* m_resyncObject = nullptr;
    ISeqResync* m_resync = nullptr;
    bool m_resyncEnabled = false;
    DWORD m_keep[3] = {};
    DWORD m_stopWord = 0;
    DWORD m_lastSend = 0, m_lastReceive = 0;
    bool m_haveSend = false, m_haveReceive = false;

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
    DWORD m_position = 0, m_threshold = 0, m_increment = 960000, m_step = 600000, m_ppq = 960;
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
    int m_current = -1;
    CTrackPlayRecord* m_records[kTrackIds] = {};
    std::vector<PendingNoteOff> m_noteOffs;
    LONGLONG m_logTick = 0, m_currentTick = 0, m_total = 0, m_startTick = 0, m_pumpPosition = 0;
    LONG m_pendingOffset = 0;
    bool m_relocationPending = false;
    LONG m_relocationTarget = 0;
    bool m_hold = false;
    bool m_endReached = false;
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
    InputQueueEntry* m_queue = nullptr;
    std::atomic<DWORD> m_queueWrite{0};
    std::atomic<DWORD> m_queueRead{0};
    std::atomic<DWORD> m_inputDropped{0};
    DWORD m_inputFlags[kInputSlots] = {};
    DelayedMsg m_delayed[512] = {};
    HWND m_shiftWindow = nullptr;
    UINT m_shiftMessage = 0;
    int m_shiftTrigger = -1;
    bool m_shiftOn = false;
    std::atomic<DWORD> m_captured{0};  // 0x10000 | velocity << 8 | key
    // System-exclusive input: the driver's callback fills the ring, ReadSysxInput empties it.
    // At most ring capacity / 2 buffers exist, so the ring never overflows.
    std::mutex m_sysxLock;  // ring indices, the echo pool and the echo targets
    std::vector<MIDIHDR*> m_ring;
    size_t m_ringRead = 0, m_ringWrite = 0;
    int m_ringLimit = 0;    // buffers the ring was made for
    std::atomic<int> m_ringBuffers{0};
    bool m_allowUniversal = true;
    std::vector<HMIDIOUT> m_echoTargets;
    std::vector<EchoPort> m_pool;
    int m_poolHeaders = 0;
    bool m_poolReady = false;
    // Metronome; its counter counts MIDI clocks.
    SeqMetronomeSettings m_met;
    bool m_metOn = false, m_metAccentFirst = false;
    LONG m_metCounter = 0;
    LONG m_metClocksPerBeat = 24, m_metBeatsPerMeasure = 4;
    DWORD m_metSounding[2] = {};  // note-ons sounding, 0 when none
    int m_delayedCount = 0;

    friend class CSyncMode;
};

}  // namespace

namespace {

// ---- Sync modes ---------------------------------------------------------------------------------

BOOL CSyncMode::GetPendingLocate(LONG* tick) {
    if (!m_pendingLocate) return FALSE;
    CSeqCore::Busy b(m_core);
    if (tick) *tick = m_locateTick;
    m_pendingLocate = false;
    return TRUE;
}

BOOL CSyncMode::Start(const SeqSyncRecord& record) {
    m_record = record;
    m_playing = m_pendingLocate = false;
    m_startOffset = 0;
    m_logWhileStopped = false;
    m_tcRunning = false;
    m_tcDelay = 0;
    m_state = 0;
    ResetCounters();
    if (!g_chase.read) {
        g_chase.chaseDelay = std::clamp(GetSeqOptionInt(u"ChaseDelay", 20), 5, 50);
        g_chase.flywheel = std::clamp(GetSeqOptionInt(u"FlywheelAmount", 5), 1, 50);
        g_chase.nonStickyShift = GetSeqOptionInt(u"NonStickyMIDIShift", 0);
        g_chase.read = true;
    }
    if (!m_core->TimerStart(this)) return FALSE;
    m_core->SetIncrementForRate(64);
    m_core->ResetPosition(0);
    m_core->m_ppq = 960;
    m_core->SetStepForTempo(10000);
    m_core->SetPulses(true);
    return TRUE;
}

void CSyncMode::Stop() { m_core->TimerStop(); }

void CSyncMode::ResetCounters() {
    m_clockCountdown = 1;
    m_advanceCountdown = 1;
    m_advancePulses = 0;
    m_countdown240 = GetClockTicks() + 240;
    m_loggedPulses = 0;
}

void CSyncMode::Play(LONG tick) {
    m_core->SetPulses(false);
    ResetCounters();
    m_playing = true;
    m_pendingLocate = true;
    m_locateTick = tick;
    m_core->SendStartOrContinue(tick);
    m_core->SetIncrementForRate(Rate());
    m_core->ResetPosition(m_startOffset);
    m_core->SetPulses(true);
}

void CAudioSyncMode::Play(LONG tick) {
    ResetCounters();
    m_playing = true;
    m_pendingLocate = true;
    m_locateTick = tick;
    m_core->SendStartOrContinue(tick);
}

void CSyncMode::StopPlay() {
    m_core->SetPulses(false);
    m_core->SendToClockOutputs(0xFC);
    m_core->GuardedAdvance(m_advancePulses - m_advanceCountdown, false, false);
    m_core->StopMetronomeNow();
    m_playing = m_pendingLocate = false;
    m_tcRunning = false;
    m_core->ResetPosition(0);
    m_core->SetPulses(true);
}

void CSyncMode::BasePulse() {
    if (--m_clockCountdown <= 0) {
        m_core->SendToClockOutputs(0xF8);
        m_core->MetronomePulse();
        m_clockCountdown += 40;
    }
    if (--m_countdown240 <= 0) {
        m_loggedPulses += 240;
        m_countdown240 += 240;
    }
    if (--m_advanceCountdown <= 0) {
        LONG r = m_core->GuardedAdvance(m_advancePulses, m_playing, false);
        m_advanceCountdown = r;
        m_advancePulses = r;
    }
}

void CSyncMode::RateNotice(BYTE data) {
    if ((data >> 4) != 7 || !m_core->HasNotify()) return;
    DWORD now = timeGetTime();
    if (m_noticed && now - m_lastNotice < 1000) return;
    m_noticed = true;
    m_lastNotice = now;
    m_core->PostNotice((data >> 1) & 3);
}

// Drop-frame numbering: two labels skipped at each minute not divisible by ten.
LONG FrameToLabel(LONG frame) {
    LONG tens = frame / 17982, rest = frame % 17982;
    LONG extra = rest < 2 ? 0 : 2 * ((rest - 2) / 1798);
    return tens * 18000 + rest + extra;
}
LONG LabelToFrame(LONG label) {
    LONG tens = label / 18000, rest = label % 18000;
    LONG less = rest < 1802 ? 0 : 2 * ((rest - 1802) / 1800 + 1);
    return tens * 17982 + rest - less;
}

void CSyncMode::Relocated(LONG tick, bool fullFrame) {
    if (!IsFreeRunning() || !m_core->TimeCodeOn() || !m_core->Host()) return;
    LONG frame = 0;
    LONG delay = m_core->Host()->FrameForTick(tick, &frame);
    if (delay < 0) return;
    m_tcDelay = delay;
    m_tcPiece = 0;
    m_tcAccum = 0;
    m_tcRemainder = 0;
    LONG fps = std::max<LONG>(m_record.framesPerSecond, 1);
    LONG label = m_record.dropFrame ? FrameToLabel(frame) : frame;
    m_tcFrames = label % fps;
    m_tcSeconds = label / fps % 60;
    m_tcMinutes = label / fps / 60 % 60;
    m_tcHours = label / fps / 3600 % 24;
    if (fullFrame) {
        BYTE msg[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01,
                        static_cast<BYTE>((m_tcHours & 0x1F) | m_record.rateBits),
                        static_cast<BYTE>(m_tcMinutes & 0x3F), static_cast<BYTE>(m_tcSeconds & 0x3F),
                        static_cast<BYTE>(m_tcFrames & 0x1F), 0xF7};
        m_core->SendFullFrame(msg, sizeof msg);
    }
    m_tcRunning = true;
}

void CSyncMode::TimeCodeOutput() {
    if (!m_playing || !m_tcRunning || !IsFreeRunning() || !m_core->TimeCodeOn()) return;
    if (m_tcDelay > 0) {
        m_tcDelay -= static_cast<LONG>(m_period);
        return;
    }
    ULONGLONG divisor = (100000000ULL / std::max<LONG>(m_record.frameRate100, 1)) * 256;
    ULONGLONG grown = m_periodScaled + m_tcRemainder;
    m_tcAccum += grown / divisor;
    m_tcRemainder = grown % divisor;
    while (m_tcAccum >= 10) {  // ten units make a quarter frame
        int value = 0;
        switch (m_tcPiece) {
        case 0: value = m_tcFrames & 0xF; break;
        case 1: value = m_tcFrames >> 4; break;
        case 2: value = m_tcSeconds & 0xF; break;
        case 3: value = m_tcSeconds >> 4; break;
        case 4: value = m_tcMinutes & 0xF; break;
        case 5: value = m_tcMinutes >> 4; break;
        case 6: value = m_tcHours & 0xF; break;
        default: value = ((m_record.rateBits >> 4) & 0x0E) | ((m_tcHours >> 4) & 1); break;
        }
        m_core->SendTimeCode(0xF1 | (static_cast<DWORD>((m_tcPiece << 4) | value) << 8));
        m_tcAccum -= 10;
        if (++m_tcPiece == 8) {
            m_tcPiece = 0;
            for (int i = 0; i < 2; ++i) {
                int fps = std::max<LONG>(m_record.framesPerSecond, 1);
                if (++m_tcFrames >= fps) {
                    m_tcFrames = 0;
                    if (++m_tcSeconds >= 60) {
                        m_tcSeconds = 0;
                        if (++m_tcMinutes >= 60) {
                            m_tcMinutes = 0;
                            if (++m_tcHours >= 24) m_tcHours = 0;
                        }
                        if (m_record.dropFrame && m_tcMinutes % 10 != 0) m_tcFrames = 2;
                    }
                }
            }
        }
    }
}

void CInternalSyncMode::SetRate(DWORD rate) {
    m_rate = rate;
    m_core->SetIncrementForRate(rate);
}

BOOL CMidiSyncMode::Start(const SeqSyncRecord& record) {
    BOOL ok = CSyncMode::Start(record);
    m_core->SetPulses(false);  // incoming clocks make the pulses
    return ok;
}

void CMidiSyncMode::Play(LONG tick) {
    CSeqCore::Busy b(m_core);
    ResetCounters();
    m_countdown240 = 280;
    m_playing = true;
    m_state = 1;
    m_clocks = 0;
    m_pendingLocate = false;
    m_locateTick = m_playTick = tick;
    m_startSeen = m_stopSeen = false;
}

void CMidiSyncMode::SongPosition(DWORD value) {
    if (m_state != 1) return;
    m_locateTick = static_cast<LONG>(240 * value);
    m_playTick = m_locateTick;
    m_pendingLocate = true;
}

void CMidiSyncMode::StartOrContinue(LONG tick) {
    if (m_state < 1 || m_state > 3) return;
    m_clocks = 0;
    if (m_state == 1) {
        m_state = 2;
        m_locateTick = tick;
        m_pendingLocate = true;
    }
    m_startSeen = true;
}

void CMidiSyncMode::Clock() {
    if (m_state == 2 && m_startSeen) {
        ++m_clocks;
    } else if (m_state == 3 && m_startSeen) {
        for (int i = 0, n = 40 * m_clocks + 1; i < n; ++i) BasePulse();
        m_core->Resynchronise();
        m_clocks = 0;
        m_state = 4;
    } else if (m_state == 4) {
        for (int i = 0; i < 40; ++i) BasePulse();
    }
}

void CMidiSyncMode::StopPlay() {
    m_state = 0;
    m_core->GuardedAdvance(0, false, false);
    m_core->StopMetronomeNow();
    m_playing = m_pendingLocate = false;
    m_stopSeen = false;
}

}  // namespace

namespace {

// ---- Core ----------------------------------------------------------------------------------------

CSeqCore::CSeqCore() {
    m_modes[0] = new CInternalSyncMode(this);
    m_modes[1] = new CMidiSyncMode(this);
    m_modes[2] = new CSmpteSyncMode(this);
    m_modes[3] = new CAudioSyncMode(this);
    for (auto*& b : m_buffers) {
        b = new SeqPlayBuffer;
        std::memset(b, 0, sizeof *b);
    }
    m_inputLog = new SeqInputLogEntry[kInputLogSize]();
    m_queue = new InputQueueEntry[kInputQueueSize]();
    m_noteOffs.reserve(kMaxNoteOffs);
}

CSeqCore::~CSeqCore() {
    Shutdown();
    FreeLongMsgPool();
    FreeSysxInputRing();
    for (CSyncMode* m : m_modes) delete m;
    for (SeqPlayBuffer* b : m_buffers) delete b;
    for (CTrackPlayRecord* r : m_records) delete r;
    delete[] m_inputLog;
    delete[] m_queue;
}

void CSeqCore::Shutdown() {
    TimerStop();
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle) CloseMidiIn(slot.handle);
}

BOOL CSeqCore::TimerStart(CSyncMode* mode) {
    if (m_timerActive) return FALSE;
    m_mode = mode;
    if (m_firstStart) {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return FALSE;
        DWORD period = static_cast<DWORD>(std::max(GetSeqOptionInt(u"TimerPeriod", 1), 0));
        period = std::max<DWORD>(period, caps.wPeriodMin);
        period = std::min<DWORD>(period, caps.wPeriodMax);
        if (period >= 65) period = 65;
        int resolution = GetSeqOptionInt(u"TimerResolution", 1);
        if (resolution <= 0) resolution = 1;
        if (resolution >= 55) resolution = 55;
        m_period = std::max<DWORD>(period, 1);
        m_resolution = static_cast<DWORD>(resolution);
        m_rateTweak = GetSeqOptionInt(u"SyncAllowRateTweak", 1) != 0;
        m_firstStart = false;
    }
    m_periodUs = m_period * 1000;
    m_halfPeriod = (m_period + 1) / 2;
    m_ppq = 960;
    m_step = 600000;
    m_increment = m_periodUs * 960;
    m_lowest = m_periodUs * m_ppq / 2;
    m_highest = 2 * m_periodUs * m_ppq;
    m_error = 0;
    NoteRate();
    mode->m_period = m_period;
    mode->m_periodScaled = static_cast<ULONGLONG>(m_period) * 10240000;
    m_pulsesOn = false;
    timeBeginPeriod(m_resolution);
    m_nextPass = timeGetTime() + m_halfPeriod;
    m_timerId = timeSetEvent(m_period, m_resolution, &CSeqCore::TimerCallback,
                             reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (!m_timerId) {
        timeEndPeriod(m_resolution);
        return FALSE;
    }
    m_timerActive = true;
    return TRUE;
}

void CSeqCore::TimerStop() {
    m_pulsesOn = false;
    if (!m_timerActive) return;
    timeKillEvent(m_timerId);
    timeEndPeriod(m_resolution);
    m_timerActive = false;
    m_timerId = 0;
}

void CALLBACK CSeqCore::TimerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CSeqCore*>(user)->Pass();
}

void CSeqCore::Pass() {
    if (InterlockedIncrement(&m_reentry) != 1 || __atomic_load_n(&m_busy, __ATOMIC_SEQ_CST) > 0) {
        InterlockedDecrement(&m_reentry);
        return;
    }
    m_overload = 0;
    DWORD now = timeGetTime();
    bool first = true;
    while (static_cast<LONG>(now - m_nextPass) >= 0) {
        DWORD lateness = first ? now - m_nextPass : 0;
        first = false;
        m_nextPass += m_period;
        if (m_pulsesOn && m_mode) {
            m_position += m_increment;
            while (m_pulsesOn && static_cast<LONG>(m_position - m_threshold) >= 0) {
                m_mode->Pulse();
                m_threshold += m_step;
                if (m_overload > 10) {
                    m_nextPass = now + 50;
                    InterlockedDecrement(&m_reentry);
                    return;
                }
            }
        }
        if (m_pulsesOn && m_mode) m_mode->TimeCodeOutput();
        DrainInput(now, lateness);
        AgeDelayed();
        now = timeGetTime();
    }
    InterlockedDecrement(&m_reentry);
}

void CSeqCore::Follow(DWORD t) {
    if (!m_rateTweak) {
        m_position = m_reference = t;
        m_error = 0;
        return;
    }
    m_error += static_cast<LONG>(t - m_position);
    LONGLONG span = static_cast<LONG>(t - m_reference);
    LONGLONG corrected = span - m_error;
    DWORD absError = static_cast<DWORD>(m_error < 0 ? -static_cast<LONGLONG>(m_error) : m_error);
    if (m_increment && corrected >= 128LL * m_increment &&
        (absError >= 8ULL * m_increment || static_cast<DWORD>(t - m_reference) >= 0xE0000000u)) {
        LONGLONG passes = corrected / m_increment;
        DWORD next = static_cast<DWORD>((span + passes / 2) / passes);
        if (next >= m_lowest && next <= m_highest) {
            m_increment = next;
            NoteRate();
        }
        m_reference = t;
        m_error = 0;
    }
    m_position = t;
}

void CSeqCore::SetPulsesPerQuarter(DWORD q) {
    Busy b(this);
    if (q == m_ppq || q == 0) return;
    DWORD rate = m_mode ? m_mode->Rate() : 64;
    m_ppq = q;
    m_increment = static_cast<DWORD>((static_cast<ULONGLONG>(rate) * m_periodUs * q + 32) / 64);
    m_lowest = m_periodUs * q / 2;
    m_highest = 2 * m_periodUs * q;
    NoteRate();
}

BOOL CSeqCore::SelectSyncMode(int mode, const SeqSyncRecord& record) {
    if (m_mode) m_mode->Stop();
    TimerStop();
    if (mode < 0 || mode > 3) {
        m_mode = nullptr;
        return FALSE;
    }
    return m_modes[mode]->Start(record);
}

BOOL CSeqCore::PrepareStart(LONG tick) {
    if (!m_mode) return FALSE;
    Busy b(this);
    for (CTrackPlayRecord* r : m_records)
        if (r) r->ResetForStart();
    m_shortLoop = m_loopEnd - m_loopStart < 1920;
    m_relocationCount = 1;
    if (m_resync) m_resync->Relocated(1);
    m_advanceTime = 0;
    m_logTick = m_currentTick = m_total = m_startTick = m_pumpPosition = tick;
    m_pumpPosition += m_pendingOffset;
    m_pendingOffset = 0;
    m_mode->Relocated(tick, true);
    return TRUE;
}

BOOL CSeqCore::BeginPlay(LONG tick) {
    if (!m_mode) return FALSE;
    m_relocationPending = m_hold = false;
    m_relocationCount = 1;
    if (m_resync) m_resync->Relocated(1);
    m_advanceTime = 0;
    m_mode->Play(tick);
    return TRUE;
}

BOOL CSeqCore::StopPlay() {
    if (!m_mode) return FALSE;
    m_relocationPending = m_hold = false;
    m_mode->StopPlay();
    m_advanceTime = 0;
    Busy b(this);
    SendDueNoteOffs(true);
    return TRUE;
}

BOOL CSeqCore::IsPlaybackDrained() {
    if (__atomic_load_n(&m_busy, __ATOMIC_SEQ_CST) > 0) return FALSE;
    for (SeqPlayBuffer* b : m_buffers)
        if (b->readIndex != b->writeIndex) return FALSE;
    return m_noteOffs.empty();
}

BOOL CSeqCore::AdvanceNow() {
    if (!m_mode) return FALSE;
    GuardedAdvance(0, m_mode->m_playing, true);
    return TRUE;
}

int CSeqCore::ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts,
                                   const HMIDIOUT* clocks, BOOL tcOn, int tcPorts, const HMIDIOUT* tcs) {
    Busy b(this);
    m_clockOn = clockOn != FALSE;
    m_alwaysStart = alwaysStart != FALSE;
    m_clockOuts.assign(clocks, clocks + std::clamp(clocks ? clockPorts : 0, 0, kMaxSyncPorts));
    m_tcOn = tcOn != FALSE;
    m_tcOuts.assign(tcs, tcs + std::clamp(tcs ? tcPorts : 0, 0, kMaxSyncPorts));
    return static_cast<int>(m_tcOuts.size());
}

void CSeqCore::SendFullFrame(const BYTE* bytes, DWORD size) {
    for (HMIDIOUT out : m_tcOuts) SendLongMsgSync(out, bytes, size);
}

// ---- Transport advance ---------------------------------------------------------------------------

void CSeqCore::SendDueNoteOffs(bool all) {
    auto later = [](const PendingNoteOff& a, const PendingNoteOff& b) { return a.due > b.due; };
    while (!m_noteOffs.empty() && (all || m_noteOffs.front().due <= m_currentTick)) {
        PendingNoteOff off = m_noteOffs.front();
        std::pop_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
        m_noteOffs.pop_back();
        SendShortMsg(off.out, off.message);
    }
}

void CSeqCore::SendParameter(const SeqPlayEntry& e, bool nrpn) {
    DWORD channel = (e.kindMsg >> 16) & 0x0F;
    DWORD value = e.kindMsg & 0x3FFF;
    DWORD param = e.duration & 0x3FFF;
    DWORD status = 0xB0 | channel;
    SendShortMsg(e.out, status | ((nrpn ? 99u : 101u) << 8) | ((param >> 7) << 16));
    SendShortMsg(e.out, status | ((nrpn ? 98u : 100u) << 8) | ((param & 0x7F) << 16));
    SendShortMsg(e.out, status | (6u << 8) | ((value >> 7) << 16));
    SendShortMsg(e.out, status | (38u << 8) | ((value & 0x7F) << 16));
}

void CSeqCore::PlayEntry(const SeqPlayEntry& e) {
    DWORD kind = e.kindMsg >> 28;
    DWORD low = e.kindMsg & 0xFFFFFF;
    switch (kind) {
    case kPlayShortMsg: {
        CTrackPlayRecord* r = Record(e.trackId, false);
        if (!r || !r->PassesShortMsg(low)) return;
        DWORD msg = r->ApplyOffsets(low);
        SendShortMsg(e.out, msg);
        if ((msg & 0xF0) == 0x90 && ((msg >> 16) & 0x7F) != 0) {
            if (e.duration == 0) {
                SendShortMsg(e.out, msg & 0xFFFF);
            } else {
                auto later = [](const PendingNoteOff& a, const PendingNoteOff& b) { return a.due > b.due; };
                // A full list ends its earliest note now rather than leave the new one hanging.
                if (m_noteOffs.size() >= kMaxNoteOffs) {
                    PendingNoteOff first = m_noteOffs.front();
                    std::pop_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
                    m_noteOffs.pop_back();
                    SendShortMsg(first.out, first.message);
                }
                m_noteOffs.push_back({static_cast<LONGLONG>(static_cast<LONG>(e.tick)) + e.duration, e.out,
                                      static_cast<WORD>(msg & 0xFFFF)});
                std::push_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
            }
        }
        return;
    }
    case kPlayRpn:
    case kPlayNrpn: {
        CTrackPlayRecord* r = Record(e.trackId, false);
        int channel = static_cast<int>((low >> 16) & 0xFF);
        if (!r || !r->PassesParameter(kind == kPlayNrpn, channel, static_cast<LONG>(e.duration))) return;
        SendParameter(e, kind == kPlayNrpn);
        return;
    }
    case kPlayTempo: SetStepForTempo(low); return;
    case kPlayMeter:
        if (low & 0xFF) m_metClocksPerBeat = static_cast<LONG>(low & 0xFF);
        if ((low >> 8) & 0xFF) m_metBeatsPerMeasure = static_cast<LONG>((low >> 8) & 0xFF);
        return;
    case kPlayMute:
        if (CTrackPlayRecord* r = Record(static_cast<WORD>(e.duration), true))
            r->SetMuteBits(static_cast<BYTE>(low >> 8), static_cast<BYTE>(low));
        return;
    case kPlayKeyOffset:
        if (CTrackPlayRecord* r = Record(static_cast<WORD>(e.duration), true))
            r->SetKeyOffsetA(static_cast<signed char>(low & 0xFF));
        return;
    case kPlayVelocityOffset:
        if (CTrackPlayRecord* r = Record(static_cast<WORD>(e.duration), true))
            r->SetVelocityOffsetA(static_cast<signed char>(low & 0xFF));
        return;
    default: return;
    }
}

void CSeqCore::SwitchBuffers() {
    SeqPlayBuffer* cur = m_buffers[m_current];
    SeqPlayBuffer* other = m_buffers[1 - m_current];
    if (m_loopOn && m_shortLoop && !other->filled) {
        cur->wrap = 1;
        cur->filled = 1;
        cur->readIndex = 0;
        return;
    }
    cur->filled = 0;
    if (other->filled) {
        m_current = 1 - m_current;
    } else if (!m_hold) {
        m_current = -1;
        m_endReached = true;
    }
}

LONG CSeqCore::Advance(LONG delta, bool playing, bool restart) {
    if (!playing) {
        if (m_countIn > 0) {
            m_countIn -= delta;
            return 1;
        }
        return 40;
    }
    if (m_relocationPending) {
        restart = restart || m_hold;
        m_logTick = m_currentTick = m_relocationTarget;
        m_advanceTime = 0;
        if (!restart) {
            ++m_relocationCount;
            if (m_resync) m_resync->Relocated(m_relocationCount);
        }
        if (m_mode) m_mode->Relocated(m_relocationTarget, false);
        m_relocationPending = m_hold = false;
    } else {
        m_advanceTime = timeGetTime();
        m_currentTick += delta;
        m_total += delta;
    }
    LONGLONG result = 40;
    bool sent = false;
    if (restart) {
        sent = !m_noteOffs.empty();
        SendDueNoteOffs(true);
    } else {
        size_t before = m_noteOffs.size();
        SendDueNoteOffs(false);
        sent = m_noteOffs.size() != before;
        if (!m_noteOffs.empty()) {
            LONGLONG d = m_noteOffs.front().due - m_currentTick;
            if (d >= 0 && d < 40) result = d;
        }
    }
    if (m_current >= 0) {
        SeqPlayBuffer* buf = m_buffers[m_current];
        WORD count = std::min<WORD>(buf->writeIndex, SeqPlayBuffer::kEntries);
        while (buf->readIndex < count &&
               static_cast<LONG>(buf->entries[buf->readIndex].tick) <= m_currentTick) {
            PlayEntry(buf->entries[buf->readIndex]);
            ++buf->readIndex;
            sent = true;
        }
        if (buf->readIndex < count) {
            if (!m_hold)
                result = std::min<LONGLONG>(result, static_cast<LONG>(buf->entries[buf->readIndex].tick) - m_currentTick);
        } else {
            LONGLONG end = buf->endTick;
            if (!m_hold && (m_currentTick >= end || restart)) {
                SwitchBuffers();
                if (m_current >= 0) {
                    SeqPlayBuffer* next = m_buffers[m_current];
                    if (!next->filled && !m_hold) {
                        m_endReached = true;
                    } else if (next->filled && next->wrap) {
                        DWORD w = m_logWrite.load();
                        m_inputLog[w] = {static_cast<LONG>(m_logTick), SeqInputLogEntry::kLoopWrap, 0};
                        m_logWrite.store((w + 1) % kInputLogSize);
                        m_relocationPending = true;
                        m_relocationTarget = next->startTick;
                        if (m_mode) m_mode->ResetCounters();
                        SendDueNoteOffs(true);
                        if (m_inputEvent) SetEvent(m_inputEvent);
                        next->wrap = 0;
                        if (m_pumpEvent) SetEvent(m_pumpEvent);
                        sent = true;
                        end = next->startTick;
                    } else if (next->filled) {
                        if (m_pumpEvent) SetEvent(m_pumpEvent);
                        end = next->startTick;
                    }
                }
            }
            result = std::min<LONGLONG>(result, std::max<LONGLONG>(end - m_currentTick, 0));
        }
    }
    if (sent || m_endReached) ++m_overload;
    return static_cast<LONG>(std::max<LONGLONG>(result, 1));
}

void CSeqCore::SilenceMetronome() {
    for (DWORD& note : m_metSounding) {
        if (note && m_met.out) SendShortMsg(m_met.out, note & 0xFFFF);
        note = 0;
    }
}

void CSeqCore::MetronomePulse() {
    if (!m_metOn) return;
    ++m_metCounter;
    LONG r = m_metClocksPerBeat > 0 ? m_metCounter % m_metClocksPerBeat : 0;
    if (r == 1 || m_metClocksPerBeat == 1) {
        bool accent = m_metCounter == 1 && m_metAccentFirst;
        if (m_met.speaker) MessageBeep(0);  // no tone generator here: the system sound stands in
        if (m_met.midi && m_met.out) {
            SilenceMetronome();
            DWORD note = accent ? m_met.accentNote : m_met.normalNote;
            DWORD velocity = accent ? m_met.accentVelocity : m_met.normalVelocity;
            DWORD msg = (0x90 | (m_met.channel & 0x0F)) | (note & 0x7F) << 8 | (velocity & 0x7F) << 16;
            SendShortMsg(m_met.out, msg);
            m_metSounding[accent ? 0 : 1] = msg;
        }
    } else if (m_metCounter >= m_metClocksPerBeat * m_metBeatsPerMeasure) {
        m_metCounter = 0;
    }
    if (static_cast<DWORD>(r) == m_met.noteOffClock) SilenceMetronome();
}

void CSeqCore::AgeDelayed() {
    if (m_delayedCount == 0) return;
    for (DelayedMsg& d : m_delayed) {
        if (d.remaining < 1) continue;
        d.remaining -= static_cast<LONG>(m_period);
        if (d.remaining <= 0) {
            if ((d.kindMsg >> 28) == kPlayShortMsg) SendShortMsg(d.out, d.kindMsg & 0xFFFFFF);
            d.remaining = 0;
            --m_delayedCount;
        }
    }
}

}  // namespace

namespace {

// ---- MIDI input ----------------------------------------------------------------------------------

MMRESULT CSeqCore::OpenMidiIn(HMIDIIN* in, UINT device) {
    if (!in) return MMSYSERR_INVALPARAM;
    m_allowUniversal = GetSeqOptionInt(u"AllowUniversalSysx", 1) != 0;
    if (device >= kInputSlots) return MMSYSERR_BADDEVICEID;
    InputSlot& slot = m_slots[device];
    CSeqCore* none = nullptr;
    if (!slot.core.compare_exchange_strong(none, this)) return MMSYSERR_ALLOCATED;
    slot.startTime = 0;
    MMRESULT r = midiInOpen(&slot.handle, device, reinterpret_cast<DWORD_PTR>(&CSeqCore::InputCallback),
                            reinterpret_cast<DWORD_PTR>(&slot), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        slot.handle = nullptr;
        slot.core = nullptr;
        return r;
    }
    slot.device = device;
    *in = slot.handle;
    return MMSYSERR_NOERROR;
}

MMRESULT CSeqCore::CloseMidiIn(HMIDIIN in) {
    for (InputSlot& slot : m_slots) {
        if (slot.core.load() && slot.handle == in) {
            midiInReset(in);
            MMRESULT r = midiInClose(in);
            if (r == MMSYSERR_NOERROR) {
                slot.handle = nullptr;
                slot.core = nullptr;
            }
            return r;
        }
    }
    return midiInClose(in);
}

MMRESULT CSeqCore::StartMidiIn(HMIDIIN in) {
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle == in) slot.startTime = timeGetTime();
    return midiInStart(in);
}

MMRESULT CSeqCore::StopMidiIn(HMIDIIN in) { return midiInStop(in); }

// Input is always queued, also while the busy counter is up: the queue and the ring belong to
// this callback alone, and only the timer pass waits for the counter.
void CALLBACK CSeqCore::InputCallback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* slot = reinterpret_cast<InputSlot*>(instance);
    CSeqCore* core = slot ? slot->core.load() : nullptr;
    if (!core) return;
    DWORD time = slot->startTime + static_cast<DWORD>(p2);
    switch (msg) {
    case MIM_DATA:
        if (static_cast<DWORD>(p1) == 0xFE) return;  // active sensing
        core->QueueInput(time, static_cast<DWORD>(p1), slot);
        return;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        core->ReceiveLong(slot, reinterpret_cast<MIDIHDR*>(p1), time, msg == MIM_LONGERROR);
        return;
    default: return;
    }
}

void CSeqCore::QueueInput(DWORD time, DWORD message, InputSlot* slot) {
    m_lastReceive = time;
    m_haveReceive = true;
    DWORD w = m_queueWrite.load(std::memory_order_relaxed);
    DWORD next = (w + 1) % kInputQueueSize;
    if (next == m_queueRead.load(std::memory_order_acquire)) {  // full: the newest goes, order stays
        ++m_inputDropped;
        return;
    }
    m_queue[w] = {time, message, slot};
    m_queueWrite.store(next, std::memory_order_release);
}

void CSeqCore::DrainInput(DWORD now, DWORD lateness) {
    DWORD r = m_queueRead.load(std::memory_order_relaxed);
    while (r != m_queueWrite.load(std::memory_order_acquire)) {
        InputQueueEntry e = m_queue[r];
        DWORD time = e.time;
        if (m_ignoreStamps) time = now - lateness / 2;
        else if (static_cast<LONG>(e.time - m_nextPass) > 0) break;
        r = (r + 1) % kInputQueueSize;
        m_queueRead.store(r, std::memory_order_release);
        Dispatch(e.message, time, e.slot);
    }
}

void CSeqCore::Dispatch(DWORD message, DWORD time, InputSlot* slot) {
    if (!m_mode) return;
    DWORD status = message & 0xFF;
    UINT device = slot ? slot->device : 0;
    DWORD flags = device < kInputSlots ? m_inputFlags[device] : 0;
    switch (status) {
    case 0xF1: m_mode->QuarterFrame(static_cast<BYTE>((message >> 8) & 0x7F), time); return;
    case 0xF8: m_mode->Clock(); return;
    case 0xFA: m_mode->StartMsg(); return;
    case 0xFB: m_mode->ContinueMsg(); return;
    case 0xFC: m_mode->StopMsg(); return;
    case 0xF2: m_mode->SongPosition((((message >> 16) & 0x7F) << 7) | ((message >> 8) & 0x7F)); return;
    default: break;
    }
    if (message == kSysxMarker) {
        if (m_mode->IsRolling() || !m_mode->m_playing || (flags & 0x10000))
            LogInput(SeqInputLogEntry::kSysx, time, device);
        return;
    }
    if (status < 0x80 || status >= 0xF0) return;
    if (ShiftKeyTakes(message)) return;
    DWORD channelBit = 1u << (status & 0x0F);
    if (!(flags & channelBit) && m_host) m_host->DeliverThru(message, device);
    if (!(m_mode->IsRolling() || (flags & channelBit))) return;
    if (!(m_recordFilter & (1u << ((status >> 4) - 8)))) return;
    LogInput(message, time, device);
}

bool CSeqCore::ShiftKeyTakes(DWORD message) {
    DWORD kind = message & 0xF0;
    int data1 = static_cast<int>((message >> 8) & 0x7F);
    int data2 = static_cast<int>((message >> 16) & 0x7F);
    bool noteOff = kind == 0x80 || (kind == 0x90 && data2 == 0);
    if (m_shiftTrigger >= 0 && m_shiftTrigger < 128 && (kind == 0x80 || kind == 0x90) &&
        data1 == m_shiftTrigger) {
        m_shiftOn = !noteOff;
        return true;
    }
    if (m_shiftTrigger >= 128 && kind == 0xB0 && data1 == m_shiftTrigger - 128) {
        m_shiftOn = data2 != 0;
        return true;
    }
    if (kind == 0x90 && !noteOff) {
        if (m_shiftOn) {
            if (m_shiftWindow) {
                PostMessageW(m_shiftWindow, m_shiftMessage, static_cast<WPARAM>(data1), 0);
                if (g_chase.nonStickyShift) m_shiftOn = false;
            }
            return true;
        }
        m_captured = 0x10000u | static_cast<DWORD>(data2) << 8 | static_cast<DWORD>(data1);
        return false;
    }
    return m_shiftOn && (kind == 0xA0 || kind == 0xD0);
}

// Walks the rate history back from the newest change to the one in force at the time.
LONG CSeqCore::PulsesSince(DWORD time) const {
    DWORD end = m_nextPass - m_halfPeriod;
    if (static_cast<LONG>(end - time) <= 0) return 0;
    ULONGLONG pulses = 0;
    for (int k = 0; k < kRateHistory; ++k) {
        const RateEntry& e = m_rates[(m_rateIndex - k + kRateHistory) % kRateHistory];
        if (!e.increment || !e.stepTimesPeriod) continue;
        const bool inForce = static_cast<LONG>(e.time - time) <= 0;
        const DWORD from = inForce ? time : e.time;
        if (static_cast<LONG>(end - from) > 0)
            pulses += (static_cast<ULONGLONG>(end - from) * e.increment + e.stepTimesPeriod / 2) / e.stepTimesPeriod;
        end = e.time;
        if (inForce) break;
    }
    return static_cast<LONG>(std::min<ULONGLONG>(pulses, 0x7FFFFFFF));
}

void CSeqCore::LogInput(DWORD message, DWORD time, UINT device) {
    if (m_mode->m_playing) {
        LONG sinceBoundary = 240 - m_mode->m_countdown240;
        if (sinceBoundary > 0) m_mode->m_loggedPulses += sinceBoundary;
        m_mode->m_countdown240 = 240;
        LONG counted = m_mode->m_loggedPulses;
        LONG d = std::min(PulsesSince(time), counted);
        m_logTick += counted - d;
        m_mode->m_loggedPulses = d;
    }
    DWORD w = m_logWrite.load();
    m_inputLog[w] = {static_cast<LONG>(m_logTick), message, device};
    m_logWrite.store((w + 1) % kInputLogSize);
    if (m_inputEvent) SetEvent(m_inputEvent);
}

}  // namespace

namespace {

// ---- MIDI time code chase lock -----------------------------------------------------------------

BOOL CSmpteSyncMode::Start(const SeqSyncRecord& record) {
    m_flywheel = 60;
    m_chaseDelay = 30;
    m_waiting = m_locking = m_locked = m_dropout = false;
    return CSyncMode::Start(record);
}

void CSmpteSyncMode::Play(LONG tick) {
    m_core->SetPulses(false);
    ResetCounters();
    m_playing = true;
    m_locateTick = tick;
    m_waiting = true;
    m_locking = m_locked = m_dropout = false;
    LONG rate = std::max<LONG>(m_record.frameRate100, 1);
    m_flywheel = ((rate * g_chase.flywheel * 2) / 100 + 2) / 5;
    m_chaseDelay = ((rate * g_chase.chaseDelay) / 100 + 5) / 10;
    ULONGLONG total = 960ULL * 25000000ULL;
    m_qfLength = static_cast<DWORD>(total / rate);
    m_qfLengthRem = static_cast<DWORD>(total % rate);
    m_qfDivisor = static_cast<DWORD>(rate);
    m_qfRemAccum = 0;
    m_cycles = 0;
    m_nextPiece = 0;
    m_errors = 0;
    m_haveLast = false;
    m_state = 0;
    m_core->SetPulses(true);
}

void CSmpteSyncMode::StepExpected(LONG quarterFrames) {
    for (; quarterFrames > 0; --quarterFrames) {
        m_expected += m_qfLength;
        m_qfRemAccum += m_qfLengthRem;
        if (m_qfRemAccum >= m_qfDivisor) {
            m_qfRemAccum -= m_qfDivisor;
            ++m_expected;
        }
    }
    for (; quarterFrames < 0; ++quarterFrames) {
        m_expected -= m_qfLength;
        if (m_qfRemAccum < m_qfLengthRem) {
            m_qfRemAccum += m_qfDivisor;
            --m_expected;
        }
        m_qfRemAccum -= m_qfLengthRem;
    }
}

void CSmpteSyncMode::CatchUp() {
    while (static_cast<LONG>(m_core->Position() - (m_expected + m_qfLength)) >= 0) {
        StepExpected(1);
        ++m_qfCounted;
        ++m_qfSilent;
    }
}

LONG CSmpteSyncMode::FrameCountOfPieces() const {
    LONG frames = m_pieces[0] | (m_pieces[1] & 1) << 4;
    LONG seconds = m_pieces[2] | (m_pieces[3] & 3) << 4;
    LONG minutes = m_pieces[4] | (m_pieces[5] & 3) << 4;
    LONG hours = m_pieces[6] | (m_pieces[7] & 1) << 4;
    LONG fps = std::max<LONG>(m_record.framesPerSecond, 1);
    LONG count;
    if (hours == 23 && minutes == 59) {
        count = (seconds - 60) * fps + frames;  // just before midnight: before song time 0
    } else {
        count = ((hours * 60 + minutes) * 60 + seconds) * fps + frames;
        if (m_record.dropFrame) count = LabelToFrame(count);
    }
    return count + 2;
}

void CSmpteSyncMode::EndLock() {
    if (m_locked) m_dropout = true;
    m_locked = false;
    m_locking = false;
    m_waiting = true;
    m_cycles = 0;
}

void CSmpteSyncMode::QuarterFrame(BYTE data, DWORD time) {
    RateNotice(data);
    if (!m_waiting && !m_locking && !m_locked) return;
    if (m_locking || m_locked) CatchUp();
    m_qfSilent = 0;
    int piece = (data >> 4) & 7;
    if (piece != m_nextPiece) m_cycles = 0;
    m_nextPiece = (piece + 1) & 7;
    if (piece != 0 || ++m_cycles < 2) {
        m_pieces[piece] = data & 0x0F;
        return;
    }
    // The eight pieces before this one told the time two frames ago.
    LONG frame = FrameCountOfPieces();
    BYTE rateBits = static_cast<BYTE>((m_pieces[7] & 6) << 4);
    m_pieces[0] = data & 0x0F;
    m_cycles = 1;  // this piece 0 starts the next cycle
    if (m_waiting) {
        if (rateBits != m_record.rateBits) return;
        LONG target = std::max(m_record.startFrame, frame + m_chaseDelay);
        if (ISeqHost* host = m_core->Host()) {
            LONG tick = host->TickForFrame(target);
            tick = (tick + 239) / 240 * 240;
            m_locateTick = tick;
            LONG exact = 0;
            if (host->FrameForTick(tick, &exact) >= 0 && exact >= target) target = exact;
        }
        m_qfCounted = 4LL * frame;
        DWORD qfSteps = m_qfLength ? (m_core->Step() + m_qfLength - 1) / m_qfLength : 0;
        m_lockPoint = 4LL * target - qfSteps;
        m_expected = 0;
        m_qfRemAccum = 0;
        StepExpected(4 * (frame - m_record.startFrame));
        m_lockOffset = m_startOffset;
        DWORD save = m_expected, saveRem = m_qfRemAccum;
        StepExpected(4 * (target - frame));
        m_lockOffset += m_expected;  // the timer position at the target frame
        m_expected = save;
        m_qfRemAccum = saveRem;
        m_core->ResetPosition(m_expected);
        m_core->SetPulses(true);
        m_waiting = false;
        m_locking = true;
        m_pendingLocate = true;
        m_haveLast = true;
        m_lastTime = time;
        m_qfNoTime = 0;
        return;
    }
    if (m_haveLast && time - m_lastTime < 3) return;
    m_haveLast = true;
    m_lastTime = time;
    DWORD elapsedMs = timeGetTime() - time;
    LONGLONG elapsed = (static_cast<LONGLONG>(elapsedMs) * m_record.frameRate100 + 12500) / 25000;
    LONGLONG atMessage = m_qfCounted - elapsed;
    LONGLONG fullDiff = 4LL * frame - atMessage;
    LONGLONG localDiff = ((-atMessage) % 8 + 8) % 8;
    if (localDiff > 4) localDiff -= 8;
    LONGLONG apply;
    if (fullDiff - localDiff > 16 || localDiff - fullDiff > 16) {
        if (++m_errors >= 2) {
            EndLock();
            return;
        }
        apply = localDiff;
    } else {
        apply = fullDiff;
        m_errors = 0;
    }
    StepExpected(static_cast<LONG>(apply));
    m_qfCounted += apply;
    if (m_qfNoTime >= 50) m_core->ResetPosition(m_expected);
    else m_core->Follow(m_expected);
    m_qfNoTime = 0;
}

void CSmpteSyncMode::Pulse() {
    if (!m_locking && !m_locked) return;
    LONGLONG before = m_qfCounted;
    CatchUp();
    m_qfNoTime += static_cast<LONG>(m_qfCounted - before);
    if (m_qfSilent > m_flywheel) {
        EndLock();
        return;
    }
    if (m_locked) {
        BasePulse();
        return;
    }
    if (m_qfCounted >= m_lockPoint && m_state == 1) {
        m_core->SetPulses(false);
        ResetCounters();
        m_locked = true;
        m_locking = false;
        m_state = 2;
        m_core->SendStartOrContinue(m_locateTick);
        m_core->Threshold() = m_lockOffset - m_core->Step();
        m_core->Resynchronise();
        m_core->SetPulses(true);
    }
}

void CSmpteSyncMode::StopPlay() {
    m_core->SetPulses(false);
    m_core->SendToClockOutputs(0xFC);
    m_core->GuardedAdvance(0, false, false);
    m_core->StopMetronomeNow();
    m_waiting = m_locking = m_locked = m_dropout = false;
    m_state = 0;
    m_playing = m_pendingLocate = false;
    m_core->ResetPosition(0);
    m_core->SetPulses(true);
}

}  // namespace


namespace {

// ---- System-exclusive input, echo and output -----------------------------------------------------

// The wait ends at the done bit, or after the limit on the multimedia clock or on the real clock
// (a stepped clock may stand still meanwhile). A buffer the output does not hand back is forced
// back with a reset; one that stays queued even then is left to the driver rather than freed.
BOOL CSeqCore::SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) {
    if (!out || !data || size == 0) return FALSE;
    auto* header = new (std::nothrow) MIDIHDR{};
    char* copy = new (std::nothrow) char[size];
    if (!header || !copy) {
        delete header;
        delete[] copy;
        return FALSE;
    }
    std::memcpy(copy, data, size);
    header->lpData = copy;
    header->dwBufferLength = header->dwBytesRecorded = size;
    if (midiOutPrepareHeader(out, header, sizeof *header) != MMSYSERR_NOERROR) {
        delete header;
        delete[] copy;
        return FALSE;
    }
    m_lastSend = timeGetTime();
    m_haveSend = true;
    const bool sent = midiOutLongMsg(out, header, sizeof *header) == MMSYSERR_NOERROR;
    if (sent) {
        const DWORD start = timeGetTime();
        const auto realStart = std::chrono::steady_clock::now();
        while (!(__atomic_load_n(&header->dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE)) {
            if (timeGetTime() - start >= kLongMsgWaitMs ||
                std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(kLongMsgWaitMs))
                break;
            Sleep(1);
        }
        if (!(__atomic_load_n(&header->dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE)) midiOutReset(out);
    }
    if (midiOutUnprepareHeader(out, header, sizeof *header) == MIDIERR_STILLPLAYING) return FALSE;
    delete header;
    delete[] copy;
    return sent ? TRUE : FALSE;
}

void CSeqCore::AddSysxEchoTarget(HMIDIOUT out) {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    if (!out || std::find(m_echoTargets.begin(), m_echoTargets.end(), out) != m_echoTargets.end()) return;
    if (m_echoTargets.size() < static_cast<size_t>(kMaxEchoTargets)) m_echoTargets.push_back(out);
}

void CSeqCore::RemoveSysxEchoTarget(HMIDIOUT out) {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    std::erase(m_echoTargets, out);
}

void CSeqCore::ClearSysxEchoTargets() {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    m_echoTargets.clear();
}

BOOL CSeqCore::AllocSysxInputRing(int buffers) {
    if (buffers <= 0 || buffers > kInputSlots * 128) return FALSE;
    Busy b(this);
    std::lock_guard<std::mutex> lock(m_sysxLock);
    if (!m_ring.empty()) return FALSE;
    std::vector<MIDIHDR*> ring;
    try {
        ring.assign(2 * static_cast<size_t>(buffers) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (InputSlot& slot : m_slots) slot.sysxQueued = 0;
    m_ring.swap(ring);
    m_ringRead = m_ringWrite = 0;
    m_ringLimit = buffers;
    return TRUE;
}

int CSeqCore::AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) {
    InputSlot* slot = SlotOf(in);
    if (!slot || size == 0 || size > kMaxSysxBufferBytes) return slot ? slot->sysxQueued.load() : 0;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        if (m_ring.empty()) return slot->sysxQueued.load();
    }
    while (slot->sysxQueued.load() < count && m_ringBuffers.load() < m_ringLimit) {
        auto* header = new (std::nothrow) MIDIHDR{};
        char* data = new (std::nothrow) char[size]();
        if (!header || !data) {
            delete header;
            delete[] data;
            break;
        }
        header->lpData = data;
        header->dwBufferLength = size;
        header->dwUser = reinterpret_cast<DWORD_PTR>(in);
        if (midiInPrepareHeader(in, header, sizeof *header) != MMSYSERR_NOERROR) {
            delete header;
            delete[] data;
            break;
        }
        ++slot->sysxQueued;
        ++m_ringBuffers;
        if (midiInAddBuffer(in, header, sizeof *header) != MMSYSERR_NOERROR) {
            --slot->sysxQueued;
            FreeInputHeader(header);
            break;
        }
    }
    return slot->sysxQueued.load();
}

void CSeqCore::FreeInputHeader(MIDIHDR* header) {
    midiInUnprepareHeader(reinterpret_cast<HMIDIIN>(header->dwUser), header, sizeof *header);
    delete[] header->lpData;
    delete header;
    --m_ringBuffers;
}

// On the driver's thread: echo, the universal filter, then the ring and the queue marker.
void CSeqCore::ReceiveLong(InputSlot* slot, MIDIHDR* header, DWORD time, bool error) {
    if (!header) return;
    if (error) {
        if (!(header->dwFlags & MHDR_PREPARED) || header->dwBufferLength >= 0x10000) return;
        header->dwBytesRecorded = 0;
    }
    header->dwBytesRecorded = std::min(header->dwBytesRecorded, header->dwBufferLength);
    const DWORD device = slot->device;
    const DWORD n = header->dwBytesRecorded;
    if (n > 0) {
        m_lastReceive = time;
        m_haveReceive = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        if (!error && n > 0 && m_poolReady && device < kInputSlots && !(m_inputFlags[device] & 0x10000))
            EchoLong(header);
        const auto* b = reinterpret_cast<const BYTE*>(header->lpData);
        if (!error && !m_allowUniversal && n >= 2 && b[0] == 0xF0) {
            const bool identityOnly = n == 6 && b[1] == 0x7E && b[2] == 0x7F && b[3] == 0x09;
            if ((b[1] == 0x7E && !identityOnly) || b[1] == 0x7F) header->dwBytesRecorded = 0;
        }
        if (m_ring.empty()) return;  // cannot happen: the ring goes only after every input's reset
        m_ring[m_ringWrite] = header;
        m_ringWrite = (m_ringWrite + 1) % m_ring.size();
        --slot->sysxQueued;
    }
    // Empty ones too: the entry is what makes the input thread hand the buffer back.
    QueueInput(time, kSysxMarker, slot);
}

void CSeqCore::EchoLong(const MIDIHDR* header) {
    for (HMIDIOUT target : m_echoTargets) {
        auto port = std::find_if(m_pool.begin(), m_pool.end(), [&](const EchoPort& p) { return p.out == target; });
        if (port == m_pool.end() || port->headers.empty()) continue;
        const size_t count = port->headers.size();
        for (size_t i = 0; i < count; ++i) {
            EchoHeader* e = port->headers[(port->next + i) % count];
            // The output sets the done bit on its own thread.
            if (!(__atomic_load_n(&e->header.dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE) || e->timer.load()) continue;
            const DWORD n = std::min<DWORD>(header->dwBytesRecorded, static_cast<DWORD>(e->data.size()));
            std::memcpy(e->data.data(), header->lpData, n);
            e->header.dwFlags &= ~static_cast<DWORD>(MHDR_DONE);
            e->header.dwBufferLength = e->header.dwBytesRecorded = n;
            port->next = (port->next + i + 1) % count;
            // Sent a moment later, off the driver's thread.
            UINT id = timeSetEvent(5, 1, &CSeqCore::EchoTimer, reinterpret_cast<DWORD_PTR>(e),
                                   TIME_ONESHOT | TIME_KILL_SYNCHRONOUS);
            if (id) e->timer.store(id);
            else e->header.dwFlags |= MHDR_DONE;
            break;
        }
    }
}

void CALLBACK CSeqCore::EchoTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* e = reinterpret_cast<EchoHeader*>(user);
    UINT expected = id;
    // A timer that fires before its id is stored finds 0 there and sends all the same.
    e->timer.compare_exchange_strong(expected, 0);
    e->core->m_lastSend = timeGetTime();
    e->core->m_haveSend = true;
    if (midiOutLongMsg(e->out, &e->header, sizeof e->header) != MMSYSERR_NOERROR) e->header.dwFlags |= MHDR_DONE;
}

void CSeqCore::Requeue(MIDIHDR* header) {
    auto in = reinterpret_cast<HMIDIIN>(header->dwUser);
    InputSlot* slot = SlotOf(in);
    if (slot && midiInUnprepareHeader(in, header, sizeof *header) == MMSYSERR_NOERROR) {
        char* data = header->lpData;
        DWORD size = header->dwBufferLength;
        *header = MIDIHDR{};
        header->lpData = data;
        header->dwBufferLength = size;
        header->dwUser = reinterpret_cast<DWORD_PTR>(in);
        if (midiInPrepareHeader(in, header, sizeof *header) == MMSYSERR_NOERROR) {
            ++slot->sysxQueued;
            if (midiInAddBuffer(in, header, sizeof *header) == MMSYSERR_NOERROR) return;
            --slot->sysxQueued;
        }
    }
    FreeInputHeader(header);
}

BOOL CSeqCore::ReadSysxInput(BYTE* buffer, DWORD capacity, DWORD* length, BOOL requeue, HMIDIIN* from) {
    if (length) *length = 0;
    for (;;) {
        MIDIHDR* header = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_sysxLock);
            if (m_ring.empty() || m_ringRead == m_ringWrite) return FALSE;
            header = m_ring[m_ringRead];
            m_ring[m_ringRead] = nullptr;
            m_ringRead = (m_ringRead + 1) % m_ring.size();
        }
        const DWORD n = std::min(header->dwBytesRecorded, header->dwBufferLength);
        const bool filled = n > 0 && buffer && capacity > 0;
        if (filled) {
            const DWORD copied = std::min(n, capacity);
            std::memcpy(buffer, header->lpData, copied);
            if (length) *length = copied;
            if (from) *from = reinterpret_cast<HMIDIIN>(header->dwUser);
        }
        if (requeue) Requeue(header);
        else FreeInputHeader(header);
        if (filled) return TRUE;
    }
}

BOOL CSeqCore::IsSysxInputEmpty() {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    return m_ringRead == m_ringWrite;
}

// The input hands back every buffer (into the ring, through the callback); the ones of this input
// are freed there, the others' stay to be read.
void CSeqCore::ResetSysxInput(HMIDIIN in) {
    InputSlot* slot = SlotOf(in);
    if (!slot) return;
    midiInReset(in);
    std::vector<MIDIHDR*> mine;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        if (!m_ring.empty()) {
            std::vector<MIDIHDR*> kept;
            for (size_t i = m_ringRead; i != m_ringWrite; i = (i + 1) % m_ring.size()) {
                if (reinterpret_cast<HMIDIIN>(m_ring[i]->dwUser) == in) mine.push_back(m_ring[i]);
                else kept.push_back(m_ring[i]);
                m_ring[i] = nullptr;
            }
            m_ringRead = 0;
            m_ringWrite = kept.size();
            std::copy(kept.begin(), kept.end(), m_ring.begin());
        }
    }
    for (MIDIHDR* header : mine) FreeInputHeader(header);
    slot->sysxQueued = 0;
    StartMidiIn(in);
}

void CSeqCore::FreeSysxInputRing() {
    // No input may keep a buffer that is freed here.
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle && slot.sysxQueued.load() > 0) {
            midiInReset(slot.handle);
            StartMidiIn(slot.handle);
        }
    std::vector<MIDIHDR*> ring;
    {
        Busy b(this);
        std::lock_guard<std::mutex> lock(m_sysxLock);
        for (size_t i = m_ringRead; !m_ring.empty() && i != m_ringWrite; i = (i + 1) % m_ring.size())
            ring.push_back(m_ring[i]);
        m_ring.clear();
        m_ringRead = m_ringWrite = 0;
        m_ringLimit = 0;
    }
    for (MIDIHDR* header : ring) FreeInputHeader(header);
}

BOOL CSeqCore::AllocLongMsgPool(int ports, int headersPerPort) {
    if (ports <= 0 || ports > kMaxEchoTargets || headersPerPort <= 0 || headersPerPort > kMaxHeadersPerPort)
        return FALSE;
    Busy b(this);
    std::lock_guard<std::mutex> lock(m_sysxLock);
    if (m_poolReady) return FALSE;
    m_pool.assign(static_cast<size_t>(ports), EchoPort{});
    m_poolHeaders = headersPerPort;
    m_poolReady = true;
    return TRUE;
}

int CSeqCore::AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) {
    if (!out || size == 0 || size > kMaxSysxBufferBytes) return 0;
    EchoPort* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        if (!m_poolReady) return 0;
        for (EchoPort& p : m_pool)
            if (p.out == out) port = &p;
        for (EchoPort& p : m_pool)
            if (!port && !p.out) port = &p;
        if (!port) return 0;
        port->out = out;
    }
    count = std::min(count, m_poolHeaders);
    std::vector<EchoHeader*> added;
    for (int have = static_cast<int>(port->headers.size()); have + static_cast<int>(added.size()) < count;) {
        auto* e = new (std::nothrow) EchoHeader;
        if (!e) break;
        try {
            e->data.assign(size, 0);
        } catch (const std::bad_alloc&) {
            delete e;
            break;
        }
        e->out = out;
        e->core = this;
        e->header.lpData = e->data.data();
        e->header.dwBufferLength = size;
        if (midiOutPrepareHeader(out, &e->header, sizeof e->header) != MMSYSERR_NOERROR) {
            delete e;
            break;
        }
        e->header.dwFlags |= MHDR_DONE;
        added.push_back(e);
    }
    std::lock_guard<std::mutex> lock(m_sysxLock);
    port->headers.insert(port->headers.end(), added.begin(), added.end());
    return static_cast<int>(port->headers.size());
}

void CSeqCore::FreeLongMsgPool() {
    std::vector<EchoPort> pool;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        m_poolReady = false;
        pool.swap(m_pool);
    }
    for (EchoPort& port : pool) {
        bool queued = false;
        for (EchoHeader* e : port.headers) {
            if (UINT id = e->timer.exchange(0)) timeKillEvent(id);
            if (!(e->header.dwFlags & MHDR_DONE)) queued = true;
        }
        if (queued) midiOutReset(port.out);
        for (EchoHeader* e : port.headers) {
            // One the output still holds is left to it.
            if (midiOutUnprepareHeader(port.out, &e->header, sizeof e->header) == MIDIERR_STILLPLAYING) continue;
            delete e;
        }
    }
}

}  // namespace

ISeqCore* GetTheSeqCore() {
    static CSeqCore core;
    return &core;
}

ISeqCore* CreateSeqCore() { return new (std::nothrow) CSeqCore; }
