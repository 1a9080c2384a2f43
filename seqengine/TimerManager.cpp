/*
 * Drives playback from one of four clock sources, with one manager for each, and corrects the
 * core's timer from the audio engine's position reports. Play data goes through two windows: Start
 * fills the first and makes it current, and each service pass fills the other one ahead of play,
 * cutting and wrapping at the loop. A locate on a manager that is not playing starts it first, so
 * the same call begins playback and moves it. Stopping halts the core before the shared clean-up
 * of windows, video and flags. The managers share the relocate request, the service lock and the
 * last serviced tick through their set.
 */
#include "seqengine/TimerManager.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

std::atomic<bool> g_absentMediaLogged{false};

}  // namespace

// ---- Absent media --------------------------------------------------------------------------

CAbsentTimerMedia::CAbsentTimerMedia() {
    LogAbsentOnce(g_absentMediaLogged, g_sequencerEngineLog, "audio engine and video player absent: the timer managers play MIDI only");
}
HRESULT CAbsentTimerMedia::StartAudioRecording() { return E_NOTIMPL; }
HRESULT CAbsentTimerMedia::StopAudioRecording() { return E_NOTIMPL; }
// Clears the range even though it fails, so a caller that goes on regardless reads 0 to 0 and not
// stale values. Either pointer may be null.
HRESULT CAbsentTimerMedia::GetVideoPlayRange(LONGLONG* start, LONGLONG* stop) {
    if (start) *start = 0;
    if (stop) *stop = 0;
    return E_NOTIMPL;
}
HRESULT CAbsentTimerMedia::SetVideoPlayRange(LONGLONG, LONGLONG) { return E_NOTIMPL; }

// ---- Conversions ----------------------------------------------------------------------------

LONGLONG SamplesToTimerTime(LONGLONG samples, LONG rate, DWORD timebase) {
    // A rate of zero or less gives time 0 and keeps the division below from dividing by zero.
    if (rate <= 0) return 0;
    // The low 16 bits of the timebase count. With a timebase of 1, 24000 samples at a rate of
    // 48000 give 24000 * 1 * 1000000 / 48000 = 500000. The product needs 128 bits, as a long
    // sample count would overflow 64; the division rounds toward zero.
    const __int128 t = static_cast<__int128>(samples) * (timebase & 0xFFFF) * 1000000 / rate;
    // Out of range results stop at the limit instead of wrapping. The lower limit is the negated
    // upper one, so a result can be negated without overflow.
    if (t > static_cast<__int128>(0x7FFFFFFFFFFFFFFFLL)) return 0x7FFFFFFFFFFFFFFFLL;
    if (t < -static_cast<__int128>(0x7FFFFFFFFFFFFFFFLL)) return -0x7FFFFFFFFFFFFFFFLL;
    return static_cast<LONGLONG>(t);
}

// frameRate100 is the true rate times 100, framesPerSecond the whole number of frames counted in a
// second: format 4 has 2997 and 30. The two drop-frame formats, 2 and 4, share the rate bits 0x40;
// the other 30-frame ones use 0x60. An unknown format, 3 included, is taken as 30 frames without
// drop.
SeqSyncRecord BuildSyncParams(LONG format, LONG offsetFrames) {
    SeqSyncRecord r;
    switch (format) {
    case 0: r.frameRate100 = 2400; r.framesPerSecond = 24; r.rateBits = 0x00; break;
    case 1: r.frameRate100 = 2500; r.framesPerSecond = 25; r.rateBits = 0x20; break;
    case 2: r.frameRate100 = 3000; r.framesPerSecond = 30; r.rateBits = 0x40; break;
    case 4: r.frameRate100 = 2997; r.framesPerSecond = 30; r.rateBits = 0x40; break;
    case 5: r.frameRate100 = 2997; r.framesPerSecond = 30; r.rateBits = 0x60; break;
    default: r.frameRate100 = 3000; r.framesPerSecond = 30; r.rateBits = 0x60; break;
    }
    r.dropFrame = format == 2 || format == 4 ? TRUE : FALSE;
    r.startFrame = offsetFrames;
    return r;
}

// ---- Base -------------------------------------------------------------------------------------

CTimerManager::CTimerManager(CTimerManagers* set, int mode) : m_set(set), m_svc(set->m_services), m_mode(mode) {}

// The clock's own stop ends playback here; the internal and audio managers ask the media instead.
BOOL CTimerManager::IsDone() { return m_svc.core->IsSyncStopped(); }

// Keeps the manager's flag and the core's in step; change the flag through this method, or the two
// disagree.
void CTimerManager::SetAudioInUse(BOOL on) {
    m_bAudioInUse.store(on ? TRUE : FALSE, std::memory_order_release);
    m_svc.core->SetAudioEngineInUse(on ? TRUE : FALSE);
}

void CTimerManager::PrepareCommon() {
    // The core's record lives as long as the core; it is looked at once.
    m_set->m_transportKnown.store(TRUE, std::memory_order_release);
    // Turned off for every clock; the audio manager turns it on again after this call.
    SetAudioInUse(FALSE);
    m_bVideoInUse.store(FALSE);
    m_bVideoLoopResync.store(FALSE);
    m_bPlaying.store(FALSE, std::memory_order_release);
}

void CTimerManager::SelectSyncMode() {
    ITimerProject* p = m_svc.project;
    m_svc.core->SetSyncMode(m_mode, BuildSyncParams(p->GetSmpteFormat(), p->GetSmpteOffsetFrames()));
}

// Window number 0 means that none is current, and a service pass that finds it asks for a stop.
// The numbers 1 and 2 stand for GetWindow(0) and GetWindow(1).
void CTimerManager::ResetTransportState() {
    ITimerCore* core = m_svc.core;
    core->SetCurrentWindow(0);
    for (int i = 0; i < 2; ++i)
        if (SeqPlayBuffer* w = core->GetWindow(i)) w->filled.store(0, std::memory_order_release);
}

void CTimerManager::PumpWindow(SeqPlayBuffer* w, LONG start, WORD first, WORD wrap) {
    ITimerProject* p = m_svc.project;
    // The look-ahead is a length in milliseconds, so the end is worked out in time and turned back
    // into ticks; a window's length in ticks thus depends on where it starts when the tempo
    // changes.
    LONG end = p->MsecToTicks(p->TicksToMsec(start) + p->GetPumpLookaheadMsec());
    WORD looped = 0;
    if (CanLoop() && p->IsLoopOn()) {
        const LONG loopEnd = p->GetLoopEndTicks();
        // The loop end falls before the end of the next window: cut this one at the loop end.
        if (static_cast<LONGLONG>(loopEnd) < 2LL * end - start) {
            // With start 1000 and end 1100 the next window would reach 1200, so a loop end of 1150
            // makes this one run to 1149. Cutting early avoids a very short window before the
            // wrap. A loop end at or before the start pulls the start back too, so that it never
            // passes the end.
            end = std::max<LONG>(loopEnd - 1, 0);
            start = std::min(start, end);
            looped = 1;
        }
    }
    w->startTick = start;
    w->endTick = end;
    w->word1 = first;
    w->wrap = wrap;
    w->word2 = looped;
    // Both indexes must be 0 before the pump writes. Relaxed order is enough, since the release
    // store of filled below publishes them.
    w->readIndex.store(0, std::memory_order_relaxed);
    w->writeIndex.store(0, std::memory_order_relaxed);
    m_svc.transport->PumpPlaybackWindow(w);
    // Comes last: whoever reads the flag with acquire order sees the finished window.
    w->filled.store(1, std::memory_order_release);
}

BOOL CTimerManager::Start(LONG ticks, int flag) {
    ITimerCore* core = m_svc.core;
    ITimerMedia* media = m_svc.media;
    // A relocate left from earlier would make the second window begin at the current position
    // instead of following the first.
    m_set->m_relocate.store(FALSE, std::memory_order_release);
    if (!core->Start(ticks)) return FALSE;
    m_svc.transport->RestoreTrackPlayState();
    SetAudioInUse(IsAudioInUse() || m_svc.project->UsesAudioEngine());
    if (!IsVideoInUse()) m_bVideoInUse.store(media->HasVideoWithLength() ? TRUE : FALSE);
    if (MediaInUse()) {
        // Read before the update and marked again after it, so a pending video start outlasts the
        // call.
        const BOOL pending = media->IsVideoStartPending();
        if (!media->UpdateVideoPlayback(TRUE, flag)) return FALSE;
        if (pending) media->MarkVideoStartPending();
    }
    // Widened before the multiplication: in 32 bits, tick 32768 would already overflow.
    if (!m_svc.transport->BeginAutomationPlayback(static_cast<LONGLONG>(ticks) * 65536)) return FALSE;
    ResetTransportState();
    core->SetStopFlag(FALSE);
    // The core's timer runs already: it is pointed at window A once A is filled, never before.
    if (SeqPlayBuffer* a = core->GetWindow(0)) PumpWindow(a, ticks, 1, 0);
    // Number 1 is GetWindow(0), just filled; the next service pass therefore fills GetWindow(1).
    core->SetCurrentWindow(1);
    if (MediaInUse() && !media->StartVideoAt(m_svc.project->GetNowSamples())) return FALSE;
    m_bVideoLoopResync.store(FALSE);
    m_bPlaying.store(TRUE, std::memory_order_release);
    return TRUE;
}

// For the MIDI and time code clocks: a failed pass is also recorded as the engine's last error,
// which the internal manager does not do.
HRESULT CTimerManager::ServiceExternalClock(int catchUp) {
    const HRESULT hr = ServiceCommon(catchUp);
    if (FAILED(hr)) {
        m_svc.media->SetEngineLastError(hr);
        return hr;
    }
    if (!MediaInUse()) return S_OK;
    return m_svc.media->SyncVideoToEngine() ? S_OK : E_FAIL;
}

// One pass of keeping the window after the current one filled. An idle sequencer gives S_OK with
// nothing done, a stop gives E_FAIL, and a busy engine lock gives E_ACCESSDENIED. The service lock
// is a spin lock held throughout, so each early return must release it.
HRESULT CTimerManager::ServiceCommon(int catchUp) {
    ITimerCore* core = m_svc.core;
    ITimerProject* p = m_svc.project;
    CSpinLock& lock = m_set->m_serviceLock;
    lock.Acquire();
    if (!m_svc.transport->IsSequencerBusy()) {
        lock.Release();
        return S_OK;
    }
    if (core->GetStopFlag()) {
        lock.Release();
        return E_FAIL;
    }
    const int index = core->GetCurrentWindow();
    if (index == 0) {
        // The flag makes later passes fail at the check above until Start clears it.
        core->SetStopFlag(TRUE);
        lock.Release();
        return E_FAIL;
    }
    // Number 1 makes GetWindow(0) current and GetWindow(1) the one to fill; any other number swaps
    // them.
    SeqPlayBuffer* current = core->GetWindow(index == 1 ? 0 : 1);
    SeqPlayBuffer* other = core->GetWindow(index == 1 ? 1 : 0);
    if (!current || !other) {
        lock.Release();
        return E_FAIL;
    }
    // A window still filled is left alone, unless a catch-up asks for it to be filled again from a
    // later tick.
    if (!(other->filled.load(std::memory_order_acquire) && catchUp == 0)) {
        // Tried and not waited for, since the spin lock is held. The relocate request is taken
        // only after this succeeds, so a refused pass leaves it for the next.
        if (!p->TryEnterEngineLock()) {
            lock.Release();
            return E_ACCESSDENIED;
        }
        const LONG curStart = current->startTick;
        const LONG curEnd = current->endTick;
        // Normally the next window begins where the current one ends. A catch-up skips one window
        // length: a current window of 1000 to 1100 gives 2 * 1100 - 1000 = 1200. The sum is made
        // in 64 bits and clamped. A relocate goes before both and takes the play position.
        LONG next = curEnd;
        const BOOL relocate = m_set->m_relocate.exchange(FALSE, std::memory_order_acq_rel);
        if (relocate)
            next = p->GetNowTicks();
        else if (catchUp)
            next = static_cast<LONG>(std::clamp<LONGLONG>(2LL * curEnd - curStart, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
        if (CanLoop() && p->IsLoopOn() && current->word2) {
            // The current window was cut at the loop end, so this one begins at the loop start and
            // is marked as a wrap, not a continuation.
            PumpWindow(other, p->GetLoopStartTicks(), 0, 1);
            if (IsVideoInUse()) {
                // The window is filled before play reaches it, so the jump is still to come; this
                // tick is what the code below compares with to notice it.
                m_set->m_lastServicedTicks = core->GetNowTicks();
                m_bVideoLoopResync.store(TRUE);
            }
        } else {
            PumpWindow(other, next, 0, relocate ? 1 : 0);
        }
        p->LeaveEngineLock();
    }
    // Done on each pass until settled, even when no window was filled.
    if (IsVideoLoopResync()) {
        const LONG now = core->GetNowTicks();
        LONG delta;
        if (now < m_set->m_lastServicedTicks)
            delta = p->GetLoopStartTicks() - now - 1;
        else
            delta = p->GetLoopEndTicks() - now;
        // Waits while the loop end is 10 ticks or more away. With a loop from 0 to 1920, tick 1800
        // leaves 120 and waits; tick 1915 leaves 5 and asks for a forward offset. If play has
        // already wrapped to tick 5, the difference is 0 - 5 - 1 = -6 and the offset is negative.
        // The conversion gets the size, and the sign is put back afterwards.
        if (delta >= 10) {
            m_set->m_lastServicedTicks = now;
        } else {
            m_bVideoLoopResync.store(FALSE);
            const LONGLONG ref = p->TicksToRefTime(delta < 0 ? -delta : delta);
            m_svc.media->RequestVideoOffset(delta < 0 ? -ref : ref);
        }
    }
    lock.Release();
    return S_OK;
}

// Callers stop the core first, so the video is cued at the tick where play ended. The in-use flags
// are cleared last because the steps above them decide by those flags.
void CTimerManager::StopCommon() {
    ITimerMedia* media = m_svc.media;
    if (MediaInUse()) media->UpdateVideoPlayback(FALSE, 0);
    if (IsVideoInUse()) {
        media->StopVideo();
        media->SetVideoPosition(m_svc.project->TicksToRefTime(m_svc.core->GetNowTicks()));
        media->CueVideo();
    }
    ResetTransportState();
    m_svc.transport->EndAutomationPlayback();
    m_bPlaying.store(FALSE, std::memory_order_release);
    m_bVideoLoopResync.store(FALSE);
    SetAudioInUse(FALSE);
    m_bVideoInUse.store(FALSE);
}

BOOL CTimerManager::OnRecordStart() { return TRUE; }
BOOL CTimerManager::OnRecordStop() { return TRUE; }

// Succeeds without doing anything when no audio is in use, except in mode 3, the audio clock,
// which always forwards to the media.
BOOL CTimerManager::RecordForward(BOOL start) {
    if (!IsAudioInUse() && m_mode != 3) return TRUE;
    const HRESULT hr = start ? m_svc.media->StartAudioRecording() : m_svc.media->StopAudioRecording();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

void CTimerManager::ConfirmSyncLock() { m_svc.core->ConfirmSyncLock(); }
BOOL CTimerManager::TakeSyncStart(LONG* ticks) { return m_svc.core->TakeSyncStart(ticks); }
BOOL CTimerManager::IsSyncActive() { return m_svc.core->IsSyncActive(); }
LONG CTimerManager::GetSyncOffset() { return m_svc.core->GetSyncOffset(); }
void CTimerManager::GetTransportNowTicks(LONG* out) {
    if (out) *out = m_svc.core->GetNowTicks();
}
DWORD CTimerManager::GetTransportClock() { return m_svc.core->GetTransportClock(); }
WORD CTimerManager::GetTransportFlags() { return m_svc.core->GetTransportFlags(); }

// ---- Internal --------------------------------------------------------------------------------

BOOL CInternalTimerManager::IsDone() {
    // Without media there is nothing to wait for.
    if (!MediaInUse()) return TRUE;
    return !m_svc.media->IsMediaPlaying() && !m_svc.media->IsVideoPlaying() ? TRUE : FALSE;
}

void CInternalTimerManager::Prepare() {
    PrepareCommon();
    SelectSyncMode();
}

void CInternalTimerManager::Locate(LONG ticks) {
    // The core has the project's current tempo before Start sets it going.
    SetTempo(m_svc.project->GetCurrentTempo());
    if (!IsPlaying()) Start(ticks, 0);
    m_svc.core->Locate(ticks);
    if (MediaInUse()) m_svc.media->RepositionMedia();
}

HRESULT CInternalTimerManager::Service(int catchUp) {
    const HRESULT hr = ServiceCommon(catchUp);
    if (FAILED(hr)) return hr;
    if (!MediaInUse()) return S_OK;
    return m_svc.media->SyncVideoToEngine() ? S_OK : E_FAIL;
}

void CInternalTimerManager::Stop() {
    // The core stops first, so the windows are not marked empty under a running timer.
    m_svc.core->Stop();
    StopCommon();
}

void CInternalTimerManager::SetTempo(DWORD tempo) { m_svc.core->SetSyncTempo(tempo); }

// ---- MIDI clock ----------------------------------------------------------------------------

void CMidiTimerManager::Prepare() {
    PrepareCommon();
    SelectSyncMode();
}

void CMidiTimerManager::Locate(LONG ticks) {
    if (!IsPlaying()) Start(ticks, 0);
    m_svc.core->Locate(ticks);
}

HRESULT CMidiTimerManager::Service(int catchUp) { return ServiceExternalClock(catchUp); }

void CMidiTimerManager::Stop() {
    m_svc.core->Stop();
    StopCommon();
}

// ---- Time code -----------------------------------------------------------------------------

void CSmpteTimerManager::Prepare() {
    PrepareCommon();
    SelectSyncMode();
}

void CSmpteTimerManager::Locate(LONG ticks) {
    // The external machine is told before the core moves, and told to follow once it has, along
    // with whether a recording is on.
    m_svc.transport->MmcLocate(ticks);
    if (!IsPlaying()) Start(ticks, 0);
    m_svc.core->Locate(ticks);
    m_svc.transport->MmcFollowLocate(ticks, m_svc.transport->IsRecording());
}

HRESULT CSmpteTimerManager::Service(int catchUp) { return ServiceExternalClock(catchUp); }

void CSmpteTimerManager::Stop() {
    m_svc.transport->MmcStop();
    m_svc.core->Stop();
    StopCommon();
}

// ---- Audio clock ---------------------------------------------------------------------------

void CAudioTimerManager::SetSampleRate(int rate) {
    // Kept here as well as in the core: the position reports below convert samples with this
    // value.
    m_nSampleRate.store(rate, std::memory_order_release);
    m_svc.core->SetAudioSampleRate(rate);
}

BOOL CAudioTimerManager::IsDone() {
    // Without an audio link the end of the media says nothing, so playback goes on; the internal
    // manager treats a lack of media as done.
    if (!m_svc.project->HasAudioLink()) return FALSE;
    return !m_svc.media->IsMediaPlaying() && !m_svc.media->IsVideoPlaying() ? TRUE : FALSE;
}

void CAudioTimerManager::Prepare() {
    PrepareCommon();
    // Must follow PrepareCommon, which turns the flag off.
    SetAudioInUse(TRUE);
    SelectSyncMode();
}

void CAudioTimerManager::Locate(LONG ticks) {
    ITimerCore* core = m_svc.core;
    // Held while the media is moved. It resumes here only if the audio is running; otherwise
    // OnStart resumes it once the audio reports its starting position.
    core->PauseTimer();
    if (!IsPlaying()) Start(ticks, 0);
    m_svc.media->RepositionMedia();
    if (m_svc.project->IsAudioTopologyRunning()) core->ResumeTimer();
    core->Locate(ticks);
}

HRESULT CAudioTimerManager::Service(int catchUp) {
    const HRESULT hr = ServiceCommon(catchUp);
    if (FAILED(hr)) {
        m_svc.media->SetEngineLastError(hr);
        return hr;
    }
    return m_svc.media->SyncVideoToEngine() ? S_OK : E_FAIL;
}

void CAudioTimerManager::Stop() {
    m_svc.core->Stop();
    StopCommon();
    // The next run's reports are then not taken for a step back from this run's last position.
    m_nLastSamplePos.store(0, std::memory_order_release);
    // StopCommon turned it off, but this clock relies on the audio engine between runs too.
    SetAudioInUse(TRUE);
}

BOOL CAudioTimerManager::OnRecordStart() { return RecordForward(TRUE); }
BOOL CAudioTimerManager::OnRecordStop() { return RecordForward(FALSE); }

// ---- Time advise -----------------------------------------------------------------------------

STDMETHODIMP CTimeAdvise::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown is answered through one fixed base, since COM needs the same pointer for it each
    // time.
    if (riid == IID_IUnknown || riid == IID_ISyncPositionSink)
        *object = static_cast<ISyncPositionSink*>(this);
    else if (riid == IID_ISyncReferenceClock)
        *object = static_cast<ISyncReferenceClock*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

LONGLONG CTimeAdvise::GetTime() {
    const DWORD raw = m_set->m_services.core->GetTransportClock();
    // The first reading starts the count; each later one moves it by the 32-bit step since the
    // last, so the wrap after 49 days is no jump back.
    if (!m_clockRead.exchange(true, std::memory_order_acq_rel)) {
        m_clock.store(raw, std::memory_order_release);
        return LONGLONG(raw);
    }
    ULONGLONG last = m_clock.load(std::memory_order_acquire), next;
    do {
        // A reading older than the last (another thread got in between) does not move it.
        const DWORD step = DWORD(raw - DWORD(last));
        // From 0xFFFFFFF0 to a reading of 0x10 the step is 0x20, giving 0x100000010. A reading of
        // 990 after 1000 gives a step of 0xFFFFFFF6, in the upper half, and the count stays at
        // 1000. Readings must come less than half the 32-bit range apart to be told from old ones.
        next = step < 0x80000000u ? last + step : last;
    } while (!m_clock.compare_exchange_weak(last, next, std::memory_order_acq_rel));
    return LONGLONG(next);
}

void CTimeAdvise::OnStart(LONGLONG samplePos) {
    const TimerServices& s = m_set->m_services;
    if (!s.project->IsAudioTopologyRunning()) return;
    CAudioTimerManager& audio = m_set->m_audio;
    audio.m_nLastSamplePos.store(samplePos, std::memory_order_release);
    const LONGLONG t = SamplesToTimerTime(samplePos, audio.GetSampleRate(), s.core->GetTimerTimebase());
    // The time is set while the timer is paused, so it does not run on from the old value in
    // between.
    s.core->PauseTimer();
    s.core->ResetTimerTime(t);
    s.core->ResumeTimer();
}

void CTimeAdvise::OnAdvise(LONGLONG samplePos, LONGLONG sampleOffset, int) {
    const TimerServices& s = m_set->m_services;
    // Sync state 1 leaves the timer alone; OnHalt moves that state on to 2.
    if (!s.project->IsAudioTopologyRunning() || s.core->GetSyncState() == 1) return;
    CAudioTimerManager& audio = m_set->m_audio;
    const int rate = audio.GetSampleRate();
    // Without a rate there is no clock to follow; the timer keeps its time.
    if (rate <= 0) return;
    // A negative offset near the start is held at 0: position 100 with offset -480 gives time 0.
    const LONGLONG t = SamplesToTimerTime(std::max<LONGLONG>(samplePos + sampleOffset, 0), rate,
                                          s.core->GetTimerTimebase());
    // A position lower than the last one, or a requested resync, slews the timer; normal progress
    // advances it. The comparison uses the bare position, so a change of offset alone does not
    // count as a step back.
    if (samplePos < audio.m_nLastSamplePos.load(std::memory_order_acquire) || m_bResync.load(std::memory_order_acquire))
        s.core->SlewTimerTo(t);
    else
        s.core->AdvanceTimerTo(t);
    audio.m_nLastSamplePos.store(samplePos, std::memory_order_release);
    m_bResync.store(FALSE, std::memory_order_release);
}

void CTimeAdvise::OnStop() {
    const TimerServices& s = m_set->m_services;
    s.transport->ClearCountInFlag();
    ITimerProject* p = s.project;
    if (p->HasProject() && !p->IsMetronomeClickWhileRecording() && p->IsAudioClickOn() && p->HasMetronomeSynth())
        p->DisableMetronomeSynth();
}

HRESULT CTimeAdvise::OnHalt() {
    const TimerServices& s = m_set->m_services;
    // The request is the core's to see: the audio thread does not wait for the pass to rest.
    if (s.core->GetSyncState() == 1) s.core->SetSyncState(2);
    // The picture is the user interface's to draw: the idle side refreshes it.
    m_videoRefreshDue.store(true, std::memory_order_release);
    return S_OK;
}

BOOL CTimeAdvise::RefreshVideoIfDue() {
    // Takes the request even if the checks below then give up, and several halts before one look
    // make a single refresh.
    if (!m_videoRefreshDue.exchange(false, std::memory_order_acq_rel)) return FALSE;
    const TimerServices& s = m_set->m_services;
    CTimerManager* current = s.transport->GetCurrentTimerManager();
    if (!s.project->HasProject() || !current || !current->IsVideoInUse()) return FALSE;
    const LONGLONG now = s.project->GetNowRefTime();
    LONGLONG start = 0, stop = 0;
    // Absent media fails here, so the range is not touched.
    if (FAILED(s.media->GetVideoPlayRange(&start, &stop))) return FALSE;
    // Narrowed to the current moment for the refresh, then put back; without the last call the
    // video would keep a range of no length.
    s.media->SetVideoPlayRange(now, now);
    s.media->RefreshVideo();
    s.media->SetVideoPlayRange(start, stop);
    return TRUE;
}

// ---- The set -----------------------------------------------------------------------------------

CTimerManagers::CTimerManagers(const TimerServices& services)
    : m_services(services), m_internal(this), m_midi(this), m_smpte(this), m_audio(this), m_advise(this) {}

// The managers are members of the set, so the pointer lives as long as the set and must not be
// deleted. An unknown mode gives null.
CTimerManager* CTimerManagers::GetTimerManager(int mode) {
    switch (mode) {
    case 0: return &m_internal;
    case 1: return &m_midi;
    case 2: return &m_smpte;
    case 3: return &m_audio;
    default: return nullptr;
    }
}
