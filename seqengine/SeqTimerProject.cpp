/*
 * Answers the timer managers' questions by asking the bound project afresh on each call, so
 * nothing here needs updating when its tempo map or loop changes. Without a project or tempo map
 * the time conversions give 0 and the tempo its default. The audio side and the click synth are
 * atomic pointers, each read once per call into a local, so the object tested is the object called
 * even if another thread replaces it meanwhile.
 */
#include "seqengine/SeqTimerProject.h"

#include "foundation/DebugLog.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqPumpTiming.h"
#include "seqengine/ProjectLoop.h"
#include "model/TempoMap.h"

namespace {

// Fixed-point ticks (16 fraction bits) to whole ticks, halves up.
LONG SeqTimerRoundTicks(LONGLONG fixed) {
    // The shift rounds down, so adding half first sends 1.5 to 2 and -0.5 to 0. Results outside
    // the LONG range are held at plus or minus 0x7FFFFFFF.
    const LONGLONG t = (fixed + 0x8000) >> 16;
    return t > 0x7FFFFFFF ? 0x7FFFFFFF : t < -0x7FFFFFFFLL ? -0x7FFFFFFF : static_cast<LONG>(t);
}

}  // namespace

// Holds a reference, not a copy: the timing passed in must outlive this object.
CSeqTimerProject::CSeqTimerProject(const CSeqPumpTiming* timing)
    : m_timing(timing ? *timing : CSeqPumpTiming::Defaults()) {}

LONG CSeqTimerProject::TicksToMsec(LONG ticks) {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    // At 1000 samples a second, a sample is a millisecond.
    return map ? map->TicksToSamples(ticks, 1000) : 0;
}

LONG CSeqTimerProject::MsecToTicks(LONG msec) {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    LONG ticks = 0;
    if (map) map->SamplesToTicks(&ticks, msec, 1000);
    return ticks;
}

LONGLONG CSeqTimerProject::TicksToRefTime(LONG ticks) {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->TicksToRefTime(ticks) : 0;
}

DWORD CSeqTimerProject::GetCurrentTempo() {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    // An empty map has no entry to look up, so it is caught before the search; a tempo of 0 or
    // less gets the default too.
    if (!map || map->GetCount() <= 0) return static_cast<DWORD>(CTempoMap::kDefaultTempo);
    const LONG tempo = map->GetEntry(map->FindEntryAtTicks(GetNowTicks())).tempo;
    return tempo > 0 ? static_cast<DWORD>(tempo) : static_cast<DWORD>(CTempoMap::kDefaultTempo);
}

LONG CSeqTimerProject::GetSmpteFormat() {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->GetSmpteFormat() : 3;
}

LONG CSeqTimerProject::GetSmpteOffsetFrames() {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->GetSmpteOffset() : 0;
}

int CSeqTimerProject::GetPumpLookaheadMsec() { return m_timing.GetLookaheadMsec(); }

// As the pump's queues see the loop, so that both cut at the same tick.
BOOL CSeqTimerProject::IsLoopOn() {
    // The ends are compared in whole ticks: a loop from 100.0 to 100.4 rounds to 100 at both ends
    // and counts as off.
    return GetProjectLoopInForce(m_project, nullptr, nullptr) && GetLoopEndTicks() > GetLoopStartTicks() ? TRUE : FALSE;
}
// The timer thread reads the loop as published, like the pump.
LONG CSeqTimerProject::GetLoopStartTicks() {
    LONGLONG start = 0, end = 0;
    if (m_project) m_project->m_loop.ReadPublishedLoop(&start, &end);
    return m_project ? SeqTimerRoundTicks(start) : 0;
}
LONG CSeqTimerProject::GetLoopEndTicks() {
    LONGLONG start = 0, end = 0;
    if (m_project) m_project->m_loop.ReadPublishedLoop(&start, &end);
    return m_project ? SeqTimerRoundTicks(end) : 0;
}

LONG CSeqTimerProject::GetNowTicks() {
    LONG now = 0;
    if (m_project) m_project->GetNowTicks(&now);
    return now;
}

LONGLONG CSeqTimerProject::GetNowSamples() {
    CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->TicksToSamples(GetNowTicks(), 0) : 0;
}

LONGLONG CSeqTimerProject::GetNowRefTime() { return TicksToRefTime(GetNowTicks()); }

BOOL CSeqTimerProject::UsesAudioEngine() {
    // Pairs with the release store in SetAudio, so what was written to the object before it was
    // set is visible here.
    ISeqHostAudio* audio = m_audio.load(std::memory_order_acquire);
    return m_project && audio && audio->HasWaveDev() && m_project->NeedsAudioEngine() ? TRUE : FALSE;
}

BOOL CSeqTimerProject::IsAudioTopologyRunning() {
    ISeqHostAudio* audio = m_audio.load(std::memory_order_acquire);
    return audio && audio->IsStreaming() ? TRUE : FALSE;
}

BOOL CSeqTimerProject::HasAudioLink() { return m_project && m_project->GetAudioBridge() ? TRUE : FALSE; }

// With no project there is nothing to lock: the attempt succeeds and LeaveEngineLock does nothing,
// so callers can pair the two regardless. The project must not change between them, or the wrong
// lock is left.
BOOL CSeqTimerProject::TryEnterEngineLock() { return m_project ? m_project->TryEnterEngineLock() : TRUE; }

void CSeqTimerProject::LeaveEngineLock() {
    if (m_project) m_project->LeaveEngineLock();
}

BOOL CSeqTimerProject::IsMetronomeClickWhileRecording() {
    return m_project && m_project->GetMetronome()->m_clickRecording ? TRUE : FALSE;
}

BOOL CSeqTimerProject::IsAudioClickOn() { return m_project && m_project->GetMetronome()->m_audioClick ? TRUE : FALSE; }

BOOL CSeqTimerProject::HasMetronomeSynth() {
    ISeqMetronomeSynth* click = m_click.load(std::memory_order_acquire);
    if (!click) {
        // Shared by all instances, so the message appears once in the program's run, however often
        // the managers ask.
        static std::atomic<bool> logged{false};
        LogAbsentOnce(logged, g_sequencerEngineLog, "metronome click synth absent: the timer managers find none");
        return FALSE;
    }
    return m_project && click->HasMetronomeSynth(m_project) ? TRUE : FALSE;
}

void CSeqTimerProject::DisableMetronomeSynth() {
    if (ISeqMetronomeSynth* click = m_click.load(std::memory_order_acquire); click && m_project)
        click->DisableMetronomeSynth(m_project);
}
