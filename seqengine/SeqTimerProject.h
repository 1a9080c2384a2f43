// The timer managers' view of a project bound to the engine: its tempo map, loop, current time,
// time code format, engine lock and metronome. Whether it uses the audio engine and whether its
// topology runs come from the host's audio side (none: a MIDI-only project); the click synth from
// the program's audio metronome (none: said once, when first asked).
#pragma once

#include <atomic>

#include "seqengine/TimerManager.h"

class CSeq;
class CSeqPumpTiming;
struct ISeqHostAudio;

// The audio metronome's soft synth as the audio clock's stop switches it off. Any thread: no
// allocation, no lock.
struct ISeqMetronomeSynth {
    virtual BOOL HasMetronomeSynth(CSeq* project) = 0;
    virtual void DisableMetronomeSynth(CSeq* project) = 0;

protected:
    ~ISeqMetronomeSynth() = default;
};

class CSeqTimerProject final : public ITimerProject {
public:
    // timing: the engine's pump interval and latency the lookahead is made of (null: the
    // defaults).
    explicit CSeqTimerProject(const CSeqPumpTiming* timing = nullptr);
    // The project served; null: none.
    void SetProject(CSeq* project) { m_project = project; }
    CSeq* GetProject() const { return m_project; }
    // The host's audio side (null: none); its streaming answer is read on the audio thread.
    void SetAudio(ISeqHostAudio* audio) { m_audio.store(audio, std::memory_order_release); }
    // The audio metronome's synth (null: none); set before the clocks run.
    void SetMetronomeSynth(ISeqMetronomeSynth* synth) { m_click.store(synth, std::memory_order_release); }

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
    // The project has soft synths, audio or the audio click, and the engine has a device.
    BOOL UsesAudioEngine() override;
    BOOL HasAudioLink() override;
    // The render engine streams.
    BOOL IsAudioTopologyRunning() override;
    BOOL TryEnterEngineLock() override;
    void LeaveEngineLock() override;
    BOOL IsMetronomeClickWhileRecording() override;
    BOOL IsAudioClickOn() override;
    BOOL HasMetronomeSynth() override;
    void DisableMetronomeSynth() override;

private:
    CSeq* m_project = nullptr;
    const CSeqPumpTiming& m_timing;
    std::atomic<ISeqHostAudio*> m_audio{nullptr};
    std::atomic<ISeqMetronomeSynth*> m_click{nullptr};
};
