// Where the core's pulses come from: the internal clock, incoming MIDI clock, incoming time code
// (the chase lock) and the audio clock. The timer thread runs them; the core owns them.
#pragma once

#include "seqengine/SeqCore.h"

namespace seqcore {

// Gives the core one interface to its pulse sources: virtual calls for transport, timer pulses and
// incoming MIDI messages, with defaults that a mode overrides where its source differs. A mode is
// started with a record, then played, and reports through StartReceived, StopReceived and
// IsRolling how far its source has come. Counters, locate request and time code state live in the
// base class and are shared with the derived modes, while m_state has a meaning of its own in each
// mode that uses it.
class CSeqCore;
LONG FrameToLabel(LONG frame);
LONG LabelToFrame(LONG label);

// Where pulses come from. The base behaviour is the internal clock's.
class CSyncMode {
public:
    // The pointer is stored without a check and used by nearly every method, so the core must be
    // non-null and outlive the mode.
    explicit CSyncMode(CSeqCore* core) : m_core(core) {}
    virtual ~CSyncMode() = default;

    virtual BOOL IsInternalClock() { return TRUE; }
    BOOL GetPendingLocate(LONG* tick);
    virtual BOOL StartReceived() { return TRUE; }
    virtual BOOL StopReceived() { return FALSE; }
    // Gates time code output: Relocated and TimeCodeOutput do nothing while this is FALSE. Only
    // CInternalSyncMode overrides it.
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
    // The base ignores the time and merely reports the rate, at most once a second.
    virtual void QuarterFrame(BYTE data, DWORD time) { RateNotice(data); }
    // Enters the first value of m_countdown240: 1 + 240 = 241 here, 40 + 240 = 280 for MIDI clock.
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
    // Makes IsRolling true without playback; Start clears it.
    bool m_logWhileStopped = false;
    CSeqCore* m_core;
    LONG m_loggedPulses = 0;
    DWORD m_period = 1;
    // Must change together with m_period: the delay counts down in the one, the pieces accumulate
    // in the other. A period of 1 ms is 1000 microseconds * 256 * 40 = 10240000.
    ULONGLONG m_periodScaled = 10240000;
    // Time code output generator.
    LONG m_tcDelay = 0;
    int m_tcPiece = 0;
    int m_tcHours = 0, m_tcMinutes = 0, m_tcSeconds = 0, m_tcFrames = 0;
    bool m_tcRunning = false;
    // Units toward the next piece, ten per quarter frame, and the undivided rest carried to the
    // next call.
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
    // At any rate other than 64 time code output pauses, since it advances by elapsed time and
    // takes no account of the rate.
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
    // Moves to state 3 whether or not a start has arrived. Clock still waits for m_startSeen
    // before it makes pulses.
    void Ready() override { m_state = 3; }
    BOOL IsRolling() override { return m_playing ? m_state >= 3 : m_logWhileStopped; }
    void StopPlay() override;
    // Timer pulses are dropped; BasePulse is reached only through Clock, or the song would advance
    // twice.
    void Pulse() override {}
    void SongPosition(DWORD value) override;
    void StartMsg() override { StartOrContinue(0); }
    void ContinueMsg() override { StartOrContinue(m_playTick); }
    void Clock() override;
    void StopMsg() override {
        // Has to be read before m_state is cleared, since a stop counts only while the mode is
        // armed or running.
        m_stopSeen = m_state != 0;
        m_state = 0;
    }
    LONG GetClockTicks() override { return 40; }

private:
    void StartOrContinue(LONG tick);
    // Where a continue message resumes: the tick given to Play, unless a song position replaced
    // it.
    LONG m_playTick = 0;
    // Clocks received between the start message and Ready, made up for in one go by the first
    // clock in state 3.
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
        // A state already past 1 is kept, so a late call cannot set the mode back.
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
// One set shared by all modes. Start limits chaseDelay to 5..50 and flywheel to 1..50 but takes
// nonStickyShift as it is. Once read is set, later changes to the options have no effect.
struct ChaseSettings {
    int chaseDelay = 20;
    int flywheel = 5;
    int nonStickyShift = 0;
    bool read = false;
};
// Read from the options once, at the first start of a sync mode.
extern ChaseSettings g_chase;

}  // namespace seqcore
