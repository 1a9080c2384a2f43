// Following an outside clock: the main output's position goes to the sync target about four
// times a second, and while the target's clock drives the engine the drift of the devices
// against that clock is measured and corrected by taking a few frames more or fewer per buffer.
// The same adjustment query answers scrubbing, where the distance to the target sets the speed.
#pragma once

#include <atomic>

#include "foundation/SyncTarget.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// The "Wave" settings read once.
struct DriftSettings {
    LONG smpteMode = 1;           // "SmpteMode": the target's clock drives the engine
    LONG syncDivisor = 8;         // "SyncDivisor"
    LONG syncMaxDriftMsec = 2;    // "SyncMaxDriftMsec"
    LONG timingOffsetBuffers = 0; // "TimingOffsetBuffers"
    float timingOffsetMsec = 0;   // "TimingOffsetMsec"
};

// The frames a buffer of n takes while scrubbing toward target from position: one second of
// distance is full speed. *rate gets the speed in [-1, 1]; the answer is never below -n.
LONG ScrubAdjustment(LONGLONG target, LONGLONG position, LONG sampleRate, LONG n, double* rate);

// The timing offset of the position reports in frames.
LONG SyncTimingOffset(LONG timingOffsetBuffers, LONG bufferFrames, LONG sampleRate, float timingOffsetMsec);

class CDriftCorrection {
public:
    explicit CDriftCorrection(const DriftSettings& settings) : m_settings(settings) {}
    // The settings as they stand at a prepare (not while streaming).
    void SetSettings(const DriftSettings& settings) { m_settings = settings; }

    // The flag is stored even when sink and clock stay the same, so that sync can be switched
    // on and off alone. No references are taken.
    HRESULT SetSyncTarget(ISyncPositionSink* sink, ISyncReferenceClock* clock, LONG flag);
    // The three words may be set while the audio thread reads them.
    BOOL IsSyncActive() const {
        return m_clock.load(std::memory_order_acquire) && m_syncEnabled.load(std::memory_order_acquire) &&
                       m_settings.smpteMode
                   ? TRUE
                   : FALSE;
    }
    ISyncPositionSink* GetSink() const { return m_sink.load(std::memory_order_acquire); }
    ISyncReferenceClock* GetClock() const { return m_clock.load(std::memory_order_acquire); }

    // At every prepare: the measuring window and the nominal figure for the buffer size (kept
    // while the size stays, unless forced). maxAdjust is a quarter buffer.
    void ResetDriftStats(LONG sampleRate, LONG bufferFrames);
    void ForceReset() { m_forceReset = TRUE; }
    // A new sample rate: the learnt correction starts again.
    void OnSampleRateChanged() { m_correction = 0; }
    // At run under sync: the clock's prediction starts at position, now.
    void ResetDriftRecord(LONGLONG position, const LONGLONG* clockTime = nullptr);
    // The share goes where the oldest one was: when more buffers are filled than measured, it
    // replaces that share in the sum instead of piling on it.
    void RecordDriftShare(LONG share);
    // The main output has played elapsed frames since its start position; clockTime, when
    // given, is the clock's time read with that position (else the clock is read here).
    LONG UpdateDrift(LONGLONG elapsed, LONGLONG startPosition, const LONGLONG* clockTime = nullptr);
    // A buffer played without a measurement (no consistent clock reading): its share leaves the
    // record alone.
    void RetireShare();
    // n frames wanted: *adjustment to add to them and *share the part of the drift it corrects.
    // running: the device set streams. The previous pair is answered once more after a burst.
    void GetAdjustment(LONG n, LONG* adjustment, LONG* share, BOOL spread, BOOL running);
    void MarkBurst() { m_adjustCached = TRUE; }
    LONG ClampAdjust(LONG frames) const;

    // Once per audio-thread wake-up: the drift update under sync, else a position report about
    // four times a second (only after a run with the record flag, StartAt).
    void SyncService(LONGLONG elapsed, LONGLONG startPosition, BOOL syncFlag, BOOL reportFlag, DWORD perfMilliseconds);
    // A run with the record flag: the sink hears the start position.
    void StartAt(LONGLONG position);
    // The transport paused: reports end, the sink hears it.
    void Stop();

    LONG GetWindow() const { return m_window; }
    LONGLONG GetNominal() const { return m_nominal; }
    LONGLONG GetCorrection() const { return m_correction; }
    LONG GetMaxAdjust() const { return m_maxAdjust; }
    LONGLONG GetDrift() const { return m_drift; }
    // Expected minus actual position at the last measurement.
    LONGLONG GetClockDrift() const { return m_clockDrift; }
    LONG GetTimingOffset() const;

private:
    DriftSettings m_settings;
    std::atomic<ISyncPositionSink*> m_sink{nullptr};
    std::atomic<ISyncReferenceClock*> m_clock{nullptr};
    std::atomic<LONG> m_syncEnabled{0};
    BOOL m_forceReset = TRUE;
    LONG m_lastBufferFrames = -1;
    LONG m_sampleRate = 44100;
    LONG m_bufferFrames = 512;
    LONG m_window = 1;
    LONGLONG m_nominal = 0, m_correction = 0;
    LONG m_maxAdjust = 0;
    BOOL m_adjustCached = FALSE;
    LONG m_cachedAdjust = 0, m_cachedDrift = 0;
    // The drift record.
    LONG m_ring[8] = {};
    LONGLONG m_shareSum = 0;
    LONGLONG m_expected = 0;
    LONGLONG m_clockDrift = 0;
    LONGLONG m_drift = 0;
    LONGLONG m_clockStart = 0;
    LONGLONG m_clockRemainder = 0;
    LONGLONG m_spreadRemainder = 0;
    LONG m_ringIn = 0, m_ringOut = 0;
    LONG m_windowCount = 0;
    LONG m_reportCount = 0;
    std::atomic<BOOL> m_recordRun{FALSE};
};
