// The timer managers' view of a project bound to the engine: its tempo map, loop, current time,
// time code format, engine lock and metronome. The audio side of a project is not reachable from
// the model yet: such a project does not use the audio engine, its topology is not running and
// it has no click synth (said once, when the first view is made).
#pragma once

#include "seqengine/TimerManager.h"

class CSeq;

class CSeqTimerProject final : public ITimerProject {
public:
    CSeqTimerProject();
    // The project served; null: none.
    void SetProject(CSeq* project) { m_project = project; }
    CSeq* GetProject() const { return m_project; }

    BOOL HasProject() override { return m_project != nullptr; }
    LONG TicksToMsec(LONG ticks) override;
    LONG MsecToTicks(LONG msec) override;
    LONGLONG TicksToRefTime(LONG ticks) override;
    DWORD GetCurrentTempo() override;
    LONG GetSmpteFormat() override;
    LONG GetSmpteOffsetFrames() override;
    int GetPumpLookaheadMsec() override;
    BOOL IsLoopOn() override;
    LONG GetLoopStartTicks() override;
    LONG GetLoopEndTicks() override;
    LONG GetNowTicks() override;
    LONGLONG GetNowSamples() override;
    LONGLONG GetNowRefTime() override;
    BOOL UsesAudioEngine() override { return FALSE; }
    BOOL HasAudioLink() override;
    BOOL IsAudioTopologyRunning() override { return FALSE; }
    BOOL TryEnterEngineLock() override;
    void LeaveEngineLock() override;
    BOOL IsMetronomeClickWhileRecording() override;
    BOOL IsAudioClickOn() override;
    BOOL HasMetronomeSynth() override { return FALSE; }
    void DisableMetronomeSynth() override {}

private:
    CSeq* m_project = nullptr;
};
