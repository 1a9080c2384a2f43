// Following the sync target and scrubbing in the running set: the timeline frames each device
// buffer takes, the drift measured as the main output's buffers come back, and the position
// reports. The audio-thread parts touch no lock, allocate nothing and read the target's words
// as atomics.
#include "audio/engine/WaveDevSet.h"

#include "audio/engine/Config.h"
#include "audio/engine/drivers/WaveCore.h"
#include "foundation/DebugLog.h"

namespace {

bool SyncIsOpen(const CWaveDev* d) { return d && d->m_handle && d->m_handle->deviceHandle; }

}  // namespace

HRESULT CWaveDevSet::SetSyncTarget(ISyncPositionSink* sink, ISyncReferenceClock* clock, LONG flag) {
    return m_drift.SetSyncTarget(sink, clock, flag);
}

HRESULT CWaveDevSet::StopSync() {
    if (SyncIsOpen(m_mainOutput)) m_mainOutput->m_handle->recordFlag = 0;
    // The sink hears the end of a run it heard start, also when the devices were closed first.
    if (m_runRecordFlag) m_drift.Stop();
    m_runRecordFlag = 0;
    return S_OK;
}

void CWaveDevSet::SetScrubbing(BOOL on) {
    m_scrubActive.store(on ? 1 : 0, std::memory_order_release);
    m_scrubRate.store(1.0, std::memory_order_release);
}

LONG CWaveDevSet::BeginOutputBuffer() {
    const LONG n = m_bufferFrames;
    LONG frames = n, share = 0;
    BOOL back = FALSE;
    if (m_scrubActive.load(std::memory_order_acquire)) {
        // The distance from where the deliveries got to sets the speed.
        const LONGLONG at = m_deliveredPosition.load(std::memory_order_acquire);
        double rate = 1.0;
        frames = n + ScrubAdjustment(m_scrubTarget.load(std::memory_order_acquire), at, m_sampleRate, n, &rate);
        m_scrubRate.store(rate, std::memory_order_release);
        back = rate < 0 ? TRUE : FALSE;
    } else if (FollowsClock()) {
        LONG a = 0;
        m_drift.GetAdjustment(n, &a, &share, TRUE, m_state.load(std::memory_order_acquire) == kRunning);
        frames = n + a;
    }
    m_cycleFrames.store(frames, std::memory_order_release);
    m_cycleShare = share;
    m_cycleBack.store(back, std::memory_order_release);
    return frames;
}

void CWaveDevSet::EndOutputBuffer(BOOL delivered) {
    // A buffer the graph could not deliver is rendered again: its share was not taken.
    if (delivered && FollowsClock() && !m_scrubActive.load(std::memory_order_acquire))
        m_drift.RecordDriftShare(m_cycleShare);
}

LONG CWaveDevSet::GetCycleFrames(BOOL* scrubbing, BOOL* backward) const {
    const BOOL scrub = m_scrubActive.load(std::memory_order_acquire) ? TRUE : FALSE;
    if (scrubbing) *scrubbing = scrub;
    if (backward) *backward = scrub && m_cycleBack.load(std::memory_order_acquire);
    return StretchesDeliveries() ? m_cycleFrames.load(std::memory_order_acquire) : m_bufferFrames;
}

LONGLONG CWaveDevSet::PlayedTimeline() {
    if (SyncIsOpen(m_mainOutput)) {
        const DWORD raw = m_mainOutput->GetDevicePosition();
        m_syncCounter += LONGLONG(DWORD(raw - m_syncLastCounter));
        m_syncLastCounter = raw;
    }
    return m_syncStart + m_syncCounter + m_playedAdjust.load(std::memory_order_relaxed);
}

void CWaveDevSet::MainBufferFinished(DriverStreamHandle* h) {
    ReportPosition();
    const LONG k = h->doneIndex;
    if (k >= 0 && k < kMaxRingBuffers) {
        m_playedAdjust.fetch_add(m_mainAdjust[k], std::memory_order_relaxed);
        m_mainAdjust[k] = 0;
    }
    if (m_state.load(std::memory_order_acquire) != kRunning || !h->syncFlag || !FollowsClock() ||
        m_scrubActive.load(std::memory_order_acquire))
        return;
    ISyncReferenceClock* clock = m_drift.GetClock();
    if (!clock) return;
    // The position and the clock's time are read as a pair: a clock that moved on while the
    // device was asked (a step of a coarse clock, a preemption, the device's own thread holding
    // its lock while it plays on) is read again, as the difference would count as drift. A pair
    // that never held still is not measured at all: the position read after the last clock
    // reading is later than it, and a few milliseconds of that looked like drift the next
    // buffers then corrected into the position.
    const LONGLONG ticks = clock->GetTicksPerSecond();
    const LONGLONG slack = ticks > 1000 ? ticks / 1000 : 0;
    LONGLONG time = clock->GetTime(), played = PlayedTimeline();
    bool paired = false;
    for (int tries = 0; tries < 4; ++tries) {
        const LONGLONG after = clock->GetTime();
        paired = after - time <= slack;
        if (paired) break;
        time = after;
        played = PlayedTimeline();
    }
    if (!paired) {
        // The buffer's share still leaves the record; the measurement waits for the next one.
        if (m_syncAnchored) m_drift.RetireShare();
        return;
    }
    if (!m_syncAnchored) {
        // The clock's prediction starts when the device has played its first buffer: the time
        // it took to start is no drift (a rate learnt from it would overshoot for seconds).
        m_drift.ResetDriftRecord(played, &time);
        m_anchorTime.store(time, std::memory_order_release);
        m_anchorPosition.store(played, std::memory_order_release);
        m_syncAnchored = TRUE;
        return;
    }
    // Measured as each buffer comes back: the share of the buffer just played leaves the
    // record, and every window's worth of buffers the clock is read.
    m_drift.UpdateDrift(m_syncCounter, played - m_syncCounter, &time);
    m_lastSyncError.store(m_drift.GetClockDrift(), std::memory_order_release);
}

void CWaveDevSet::GetSyncAnchor(LONGLONG* clockTime, LONGLONG* position) const {
    if (clockTime) *clockTime = m_anchorTime.load(std::memory_order_acquire);
    if (position) *position = m_anchorPosition.load(std::memory_order_acquire);
}

void CWaveDevSet::ReportPosition() {
    // Counted per buffer played, so that about four reports go out a second however often the
    // audio thread wakes.
    if (!SyncIsOpen(m_mainOutput) || m_state.load(std::memory_order_acquire) != kRunning) return;
    DriverStreamHandle* h = m_mainOutput->m_handle;
    // The clock drives: the drift is measured instead (below).
    if (FollowsClock() && h->syncFlag) return;
    if (!h->positionReport || m_scrubActive.load(std::memory_order_acquire)) return;
    const LONGLONG played = PlayedTimeline();
    m_drift.SyncService(m_syncCounter, played - m_syncCounter, FALSE, TRUE, DWORD(GetPerfMilliseconds()));
}
