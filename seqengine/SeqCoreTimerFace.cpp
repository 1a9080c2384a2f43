/*
 * Carries a timer manager's calls over to the core behind m_core. Most pass straight through with
 * the same arguments. The exceptions are the current play block, whose index is shifted by one in
 * each direction, the start, which clears the stop flag first, and the audio clock's times, which
 * are cut to 32 bits and queued as one of three kinds of report.
 */
#include "seqengine/SeqCoreTimerFace.h"

#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

SeqPlayBuffer* CSeqCoreTimerFace::GetWindow(int which) { return m_core->GetPlayBuffer(which); }

// The value handed out is one above the core's own index: core block 0 is reported as 1, and
// SetCurrentWindow(1) selects block 0 again. GetWindow passes its argument on unshifted.
int CSeqCoreTimerFace::GetCurrentWindow() { return m_core->CurrentPlayBuffer() + 1; }

void CSeqCoreTimerFace::SetCurrentWindow(int index) { m_core->SelectFedPlayBuffer(index - 1); }

LONG CSeqCoreTimerFace::GetNowTicks() { return m_core->CurrentTickNow(); }

DWORD CSeqCoreTimerFace::GetTransportClock() { return m_core->GetClock(); }

BOOL CSeqCoreTimerFace::SetSyncMode(int mode, const SeqSyncRecord& params) {
    return m_core->SelectSyncMode(mode, params);
}

BOOL CSeqCoreTimerFace::Start(LONG ticks) {
    // Cleared before the core is asked to start, so that a halt left over from an earlier run is
    // not taken for one of this run.
    m_stop.store(FALSE, std::memory_order_release);
    return m_core->PrepareStart(ticks) && m_core->BeginPlay(ticks) ? TRUE : FALSE;
}

void CSeqCoreTimerFace::Stop() { m_core->StopPlay(); }

void CSeqCoreTimerFace::Locate(LONG ticks) { m_core->RelocateTo(ticks); }

void CSeqCoreTimerFace::SetAudioSampleRate(int rate) { m_core->SetAudioModeRate(rate); }

void CSeqCoreTimerFace::SetSyncTempo(DWORD tempo) { m_core->SetTempo(tempo); }

BOOL CSeqCoreTimerFace::IsSyncStopped() { return m_core->StopReceived(); }

void CSeqCoreTimerFace::ConfirmSyncLock() { m_core->Ready(); }

BOOL CSeqCoreTimerFace::TakeSyncStart(LONG* ticks) { return m_core->GetPendingLocate(ticks); }

BOOL CSeqCoreTimerFace::IsSyncActive() { return m_core->StartReceived(); }

LONG CSeqCoreTimerFace::GetSyncOffset() { return static_cast<LONG>(m_core->GetFrameCount()); }

BOOL CSeqCoreTimerFace::IsSyncIdle() { return m_core->IsTimerPassIdle(); }

void CSeqCoreTimerFace::PauseTimer() { m_core->PauseTimerPulses(); }

void CSeqCoreTimerFace::ResumeTimer() { m_core->ResumeTimerPulses(); }

// The core's clock is a 32-bit count that wraps; its comparisons are made modulo 2^32.
// The audio thread's reports: queued, never waiting on the state lock a stop holds.
void CSeqCoreTimerFace::ResetTimerTime(LONGLONG time) {
    // The cast keeps the low 32 bits, which matches the core's wrapping clock: a time of
    // 4294967301 is reported as 5.
    m_core->PostTimerReport(static_cast<DWORD>(time), CSeqCore::kReportReset);
}

void CSeqCoreTimerFace::SlewTimerTo(LONGLONG time) {
    m_core->PostTimerReport(static_cast<DWORD>(time), CSeqCore::kReportShift);
}

void CSeqCoreTimerFace::AdvanceTimerTo(LONGLONG time) {
    m_core->PostTimerReport(static_cast<DWORD>(time), CSeqCore::kReportFollow);
}

DWORD CSeqCoreTimerFace::GetTimerTimebase() { return m_core->GetPulsesPerQuarter(); }

}  // namespace seqcore
