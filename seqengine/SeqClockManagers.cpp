#include "seqengine/SeqClockManagers.h"

#include <new>

#include "foundation/DebugLog.h"
#include "seqengine/MachineControl.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqEngineGlobals.h"

// ---- The timer transport ------------------------------------------------------------------------

BOOL CSeqTimerTransport::IsSequencerBusy() {
    CSeqEngineHost* host = m_set->GetHost();
    return host && host->IsSequencerBusy() ? TRUE : FALSE;
}

BOOL CSeqTimerTransport::PumpPlaybackWindow(SeqPlayBuffer* window) {
    return m_pump ? m_pump->PumpEvents(window, FALSE) : FALSE;
}

CTimerManager* CSeqTimerTransport::GetCurrentTimerManager() { return m_set->GetCurrentManager(); }

void CSeqTimerTransport::ClearCountInFlag() {
    CSeqEngineHost* host = m_set->GetHost();
    if (ISeqCore* core = host ? host->GetServices().core : nullptr) core->SetCountIn(0);
}

BOOL CSeqTimerTransport::IsRecording() {
    CSeqEngineHost* host = m_set->GetHost();
    return host && host->IsRecording() ? TRUE : FALSE;
}

void CSeqTimerTransport::MmcLocate(LONG ticks) {
    CSeqEngineHost* host = m_set->GetHost();
    if (host && m_mmc) m_mmc->Locate(host->GetEngineSeq(), ticks);
}

void CSeqTimerTransport::MmcStop() {
    CSeqEngineHost* host = m_set->GetHost();
    if (host && m_mmc) m_mmc->Stop(host->GetEngineSeq());
}

namespace {

MmcTransportState MmcStateOf(CSeqEngineHost* host, LONG now) {
    MmcTransportState s;
    s.playing = host->IsPlaying();
    s.punch = host->GetPunchRange(&s.punchIn, &s.punchOut);
    s.now = now;
    return s;
}

}  // namespace

void CSeqTimerTransport::MmcFollowLocate(LONG ticks, BOOL recording) {
    CSeqEngineHost* host = m_set->GetHost();
    if (!host || !m_mmc || !recording) return;
    m_mmc->UpdatePunch(host->GetEngineSeq(), MmcStateOf(host, ticks));
}

void CSeqTimerTransport::MmcDeferredPlay() {
    CSeqEngineHost* host = m_set->GetHost();
    if (!host || !m_mmc) return;
    m_mmc->DeferredPlay(host->GetEngineSeq(), MmcStateOf(host, host->GetCurrentTick()));
}

BOOL CSeqTimerTransport::BeginAutomationPlayback(LONGLONG fixedTicks) {
    return m_set->Automation().Begin(fixedTicks);
}

void CSeqTimerTransport::EndAutomationPlayback() { m_set->Automation().End(); }

void CSeqTimerTransport::RestoreTrackPlayState() {
    if (CSeqEngineHost* host = m_set->GetHost()) host->SendAllTrackOutputStateAtStart();
}

// ---- One manager behind the host's face ----------------------------------------------------------

BOOL CSeqClockManager::Open(CSeq* project) {
    m_set->Project().SetProject(project);
    if (!project) return FALSE;
    m_manager->Prepare();
    m_set->SetCurrentManager(m_manager);
    return TRUE;
}

void CSeqClockManager::Close() {
    if (m_manager->IsPlaying()) m_manager->Stop();
    m_manager->Release();
    if (m_set->GetCurrentManager() == m_manager) m_set->SetCurrentManager(nullptr);
    m_set->Core()->SetSyncMode(-1, SeqSyncRecord{});
    m_set->Project().SetProject(nullptr);
}

BOOL CSeqClockManager::Locate(LONG tick, BOOL) {
    // While stopped the start positions the core; a locate then only tells the clock the tempo,
    // so that a count-in runs before the transport does.
    if (!m_manager->IsPlaying()) {
        SetTempo(static_cast<LONG>(m_set->Project().GetCurrentTempo()));
        return m_set->Project().HasProject();
    }
    m_manager->Locate(tick);
    return TRUE;
}

BOOL CSeqClockManager::Start(LONG tick) {
    const BOOL timeCode = m_manager->GetMode() == 2;
    // The machine goes to the start first; it plays once the sequencer listens for its code.
    if (timeCode) m_set->Transport().MmcLocate(tick);
    if (!m_manager->Start(tick, 0)) return FALSE;
    if (timeCode) m_set->Transport().MmcDeferredPlay();
    return TRUE;
}

void CSeqClockManager::Stop() {
    if (m_manager->IsPlaying()) m_manager->Stop();
}

BOOL CSeqClockManager::Pump(BOOL) {
    if (!m_manager->IsPlaying()) return FALSE;
    return SUCCEEDED(m_manager->Service(0)) ? TRUE : FALSE;
}

void CSeqClockManager::SetTempo(LONG hundredthsBpm) {
    if (hundredthsBpm > 0) m_manager->SetTempo(static_cast<DWORD>(hundredthsBpm));
}

LONG CSeqClockManager::GetNowTick() { return m_set->Core()->GetNowTicks(); }

// ---- The set ---------------------------------------------------------------------------------------

CSeqClockManagers::CSeqClockManagers(ITimerCore* core, CPlaybackPump* pump, ITimerMedia* media, CMachineControl* mmc,
                                     const CSeqPumpTiming* timing)
    : m_core(core), m_pump(pump), m_project(timing), m_transport(this, pump, mmc) {
    if (!media) {
        m_absentMedia.reset(new CAbsentTimerMedia);
        media = m_absentMedia.get();
    }
    TimerServices s;
    s.core = core;
    s.project = &m_project;
    s.transport = &m_transport;
    s.media = media;
    m_managers.reset(new CTimerManagers(s));
    if (pump) pump->SetAutomation(&m_automation);
    for (int kind = 0; kind < 4; ++kind) m_faces[kind].reset(new CSeqClockManager(this, m_managers->GetTimerManager(kind)));
}

CSeqClockManagers::~CSeqClockManagers() {
    if (m_pump) m_pump->SetAutomation(nullptr);
}

void CSeqClockManagers::FillHostTimers(SeqHostServices* services) {
    for (int kind = 0; kind < 4; ++kind) services->timers[kind] = m_faces[kind].get();
}

