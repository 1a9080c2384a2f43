/*
 * Turns the gap between a reference clock and the played position into small frame adjustments.
 * UpdateDrift advances an expected position from the clock and compares it with the actual one.
 * RecordDriftShare and RetireShare keep a ring of corrections handed out but not yet played; their
 * sum is subtracted from the gap so that it is not corrected twice, and GetAdjustment works from
 * what remains. ResetDriftStats and ResetDriftRecord set up the window and the prediction
 * beforehand.
 */
#include "audio/engine/record/DriftCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "platform/win/Errors.h"

LONG ScrubAdjustment(LONGLONG target, LONGLONG position, LONG sampleRate, LONG n, double* rate) {
    double r = sampleRate > 0 ? double(target - position) / double(sampleRate) : 0.0;
    r = std::clamp(r, -1.0, 1.0);
    if (rate) *rate = r;
    // Rounding up keeps at least one frame moving until the target is reached. With 22050 frames
    // to go at 44.1 kHz the rate is 0.5, so a buffer of 512 takes 256 and the answer is -256.
    const LONG taken = LONG(std::ceil(std::fabs(r) * double(n)));
    return std::max(taken - n, -n);
}

LONG SyncTimingOffset(LONG timingOffsetBuffers, LONG bufferFrames, LONG sampleRate, float timingOffsetMsec) {
    // The settings keep the milliseconds as a float and the factor is a float constant: the
    // product carries their rounding (10 ms at 44.1 kHz is -441.0000209, which truncates to -441).
    const double product = double(sampleRate) * double(timingOffsetMsec) * double(-0.001f);
    // Truncating the product by itself keeps its rounding out of the result: 2 buffers of 512 with
    // -10 ms give 1024 - 441 = 583, where truncating the whole difference would give 582.
    return LONG(double(timingOffsetBuffers) * double(bufferFrames) - std::trunc(product));
}

HRESULT CDriftCorrection::SetSyncTarget(ISyncPositionSink* sink, ISyncReferenceClock* clock, LONG flag) {
    m_sink.store(sink, std::memory_order_release);
    m_clock.store(clock, std::memory_order_release);
    // Stored last, so a reader that sees the new flag also sees the sink and clock stored before
    // it.
    m_syncEnabled.store(flag, std::memory_order_release);
    return S_OK;
}

void CDriftCorrection::ResetDriftStats(LONG sampleRate, LONG bufferFrames) {
    if (bufferFrames <= 0 || sampleRate <= 0) return;
    if (m_sampleRate != sampleRate) m_correction = 0;
    m_sampleRate = sampleRate;
    m_bufferFrames = bufferFrames;
    m_maxAdjust = bufferFrames / 4;
    // A learnt correction survives a prepare with the same buffer size; a zero one marks it as
    // dropped and falls through to a fresh start.
    if (!m_forceReset && bufferFrames == m_lastBufferFrames && m_correction != 0) return;
    m_forceReset = FALSE;
    m_lastBufferFrames = bufferFrames;
    const LONG perBuffer = (sampleRate + bufferFrames - 1) / bufferFrames;
    m_window = std::clamp<LONG>((perBuffer + 3) / 4, 1, 8);
    // Equal figures mean no rate change. At 44.1 kHz with 512 frames, perBuffer is 87, the window
    // is limited to 8 and both become 32768.
    m_nominal = m_correction = LONGLONG(m_window) * bufferFrames * 8;
    m_adjustCached = FALSE;
    m_cachedAdjust = m_cachedDrift = 0;
}

void CDriftCorrection::ResetDriftRecord(LONGLONG position, const LONGLONG* clockTime) {
    m_expected = position;
    m_clockDrift = m_drift = m_shareSum = 0;
    std::fill(std::begin(m_ring), std::end(m_ring), 0);
    m_ringIn = m_ringOut = m_windowCount = 0;
    m_clockRemainder = 0;
    m_spreadRemainder = 0;
    // The first measurement counts from now, not from a clock time of an earlier run.
    if (clockTime)
        m_clockStart = *clockTime;
    else if (ISyncReferenceClock* clock = GetClock())
        m_clockStart = clock->GetTime();
}

void CDriftCorrection::RecordDriftShare(LONG share) {
    if (!IsSyncActive()) return;
    m_shareSum += LONGLONG(share) - m_ring[m_ringIn];
    m_ring[m_ringIn] = share;
    m_ringIn = (m_ringIn + 1) % 8;
}

void CDriftCorrection::RetireShare() {
    m_shareSum -= m_ring[m_ringOut];
    m_ring[m_ringOut] = 0;
    m_ringOut = (m_ringOut + 1) % 8;
    // Uses the clock drift of the last measurement, so between measurements only the shares move
    // this figure.
    m_drift = m_clockDrift - m_shareSum;
}

LONG CDriftCorrection::UpdateDrift(LONGLONG elapsed, LONGLONG startPosition, const LONGLONG* clockTime) {
    RetireShare();
    ISyncReferenceClock* clock = GetClock();
    // The clock is tested again because it can be cleared after the caller's sync check.
    if (++m_windowCount >= m_window && clock) {
        m_windowCount = 0;
        const LONGLONG t = clockTime ? *clockTime : clock->GetTime();
        const LONGLONG ticks = clock->GetTicksPerSecond();
        // The remainder of each measurement is carried: dropped, it would add up to a drift of
        // its own of about half a frame per window.
        if (ticks > 0) {
            // With 1000 ticks a second, 93 ticks at 44.1 kHz give 4101300: 4101 frames, and 300 is
            // carried.
            const LONGLONG scaled = (t - m_clockStart) * m_sampleRate + m_clockRemainder;
            m_expected += scaled / ticks;
            m_clockRemainder = scaled % ticks;
        }
        m_clockStart = t;
        // Positive when playback lags the clock, which makes GetAdjustment add frames.
        m_clockDrift = m_expected - (elapsed + startPosition);
    }
    return 1;
}

LONG CDriftCorrection::ClampAdjust(LONG frames) const { return std::clamp(frames, -m_maxAdjust, m_maxAdjust); }

void CDriftCorrection::GetAdjustment(LONG n, LONG* adjustment, LONG* share, BOOL spread, BOOL running) {
    LONG a = 0, d = 0;
    if (IsSyncActive()) {
        if (m_adjustCached) {
            m_adjustCached = FALSE;
            *adjustment = m_cachedAdjust;
            *share = m_cachedDrift;
            return;
        }
        LONGLONG dd = 0;
        if (running && m_settings.syncDivisor != 0) {
            dd = m_drift / m_settings.syncDivisor;
            // Smaller steps leave the learnt rate alone. At 44.1 kHz and 2 ms the floor is 88
            // frames, which with a divisor of 8 takes a drift of 704.
            const LONGLONG floor = LONGLONG(m_sampleRate) * m_settings.syncMaxDriftMsec / 1000;
            if (std::llabs(dd) >= floor && m_sampleRate > 0)
                m_correction += dd * m_nominal / (LONGLONG(m_sampleRate) * 8);
        }
        // The learnt rate scales n and the drift step is added: for n = 512, a correction of 32832
        // over a nominal 32768 gives one extra frame plus dd. A zero nominal leaves the drift step
        // alone.
        LONGLONG aa = m_nominal ? LONGLONG(n) * m_correction / m_nominal + (dd - n) : dd;
        if (spread) {
            // The drift share carries its remainder from buffer to buffer: truncated each time,
            // up to a frame a buffer went uncorrected and the error settled near the limit.
            const LONGLONG rateTerm = aa - dd;
            const LONGLONG total = dd + m_spreadRemainder;
            dd = total / m_window;
            m_spreadRemainder = total - dd * m_window;
            aa = std::clamp<LONGLONG>(rateTerm / m_window + dd, -m_maxAdjust, m_maxAdjust);
        }
        a = LONG(aa);
        d = LONG(dd);
    }
    // Keeps n plus the adjustment from falling below zero.
    a = std::max(a, -n);
    m_cachedAdjust = a;
    m_cachedDrift = d;
    *adjustment = a;
    *share = d;
}

LONG CDriftCorrection::GetTimingOffset() const {
    return SyncTimingOffset(m_settings.timingOffsetBuffers, m_bufferFrames, m_sampleRate, m_settings.timingOffsetMsec);
}

void CDriftCorrection::SyncService(LONGLONG elapsed, LONGLONG startPosition, BOOL syncFlag, BOOL reportFlag,
                                   DWORD perfMilliseconds) {
    if (IsSyncActive() && syncFlag) {
        UpdateDrift(elapsed, startPosition);
        return;
    }
    if (!reportFlag) return;
    const LONG perSecond = m_bufferFrames > 0 ? m_sampleRate / m_bufferFrames : 0;
    // At 44.1 kHz with 512 frames perSecond is 86, so every 22nd call gets here. The count
    // restarts even when no report can be sent.
    if (++m_reportCount > perSecond / 4) {
        if (ISyncPositionSink* sink = GetSink(); m_recordRun && sink) sink->PositionReport(elapsed + startPosition, GetTimingOffset(), perfMilliseconds);
        m_reportCount = 0;
    }
}

void CDriftCorrection::StartAt(LONGLONG position) {
    m_recordRun = TRUE;
    if (ISyncPositionSink* sink = GetSink()) sink->PositionAtStart(position);
}

void CDriftCorrection::Stop() {
    m_recordRun = FALSE;
    if (ISyncPositionSink* sink = GetSink()) sink->Stopped();
}
