// The sequencer's audio side in the program: what the sequencer host asks of the audio engine
// (whether a device is there, whether the render engine streams, its start for a count-in or the
// audio click, the project's document made current, the loop), answered by the program's audio
// engine; and the clock the program's projects play on: a project that uses the audio engine
// (soft synths, audio) follows the audio clock while there is a device to play it, so MIDI and
// audio keep one time.
#pragma once

#include <atomic>
#include <functional>

#include "seqengine/AutomationSender.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/TimerManager.h"

class CAppAudioEngine;
struct IWaveDev;

class CProgramHostAudio final : public ISeqHostAudio {
public:
    explicit CProgramHostAudio(CAppAudioEngine* audio) : m_audio(audio) {}

    // The engine's wave device; null without an engine, while it is closed or has no device.
    IWaveDev* WaveDev() const;
    BOOL HasWaveDev() override;
    BOOL IsIdle() override { return IsStreaming() ? FALSE : TRUE; }
    // The render engine's running state: read without a lock, so the audio thread may ask it.
    BOOL IsStreaming() override;
    BOOL IsBusy() override;
    // The engine leads in the program (the time-advise object is its target from the start); a
    // sequencer clock the engine would follow is absent (said once).
    void SetTimeSources(CTimeMaster* master, BOOL audioClockAdvise, BOOL third) override;
    void SetCurrentAudioDocument(CSeq* project, BOOL keepTime) override;
    void SetLoopRange(LONGLONG startSamples, LONGLONG endSamples) override;
    void ClearLoopRange() override;
    // FALSE: runs the render engine and the devices from where they stand, unless they stream
    // already. TRUE: arms the render engine's count-in for the recording the program's
    // transport starts at the position next, and stops the engine until then.
    HRESULT Run(BOOL countIn, LONGLONG samplePosition, LONGLONG countInSamples) override;
    HRESULT StopRecording() override;
    // Not measured by the engine here: FALSE.
    BOOL GetOutputLatency(LONG*) override { return FALSE; }

private:
    CAppAudioEngine* m_audio;
};

// The program's answer to a project's clock source: its sync mode (0 internal, 1 MIDI clock, 2
// time code, 3 audio), with the internal clock taken as the audio one for a project that uses the
// audio engine while the engine has a device. Every other question goes to the link it wraps.
class CProgramClockLink final : public CForwardingProjectLink {
public:
    CProgramClockLink(CProgramHostAudio* audio, ISeqProjectLink* other = nullptr)
        : CForwardingProjectLink(other), m_audio(audio) {}
    int GetClockSource(CSeq* project) override;
    // The open engine's record inputs, which audio tracks choose from (none while it is closed).
    int GetAudInputCount() override;
    std::u16string GetAudInputName(int input) override;

private:
    CProgramHostAudio* m_audio;
};

// The timer managers' media in the program: the audio engine and the program's video player
// (without one the video operations answer as for a project without video). The audio
// plays on while the render engine streams a project that has audio data of its own; a project
// whose audio is only its soft synths ends with its MIDI.
class CProgramVideo;

class CProgramTimerMedia final : public ITimerMedia {
public:
    // project: the project bound to the sequencer (null: none); nowTick: the sequencer's play
    // position (the project's now time while it is not given).
    CProgramTimerMedia(CProgramHostAudio* audio, std::function<CSeq*()> project, std::function<LONG()> nowTick = {},
                       CProgramVideo* video = nullptr)
        : m_audio(audio), m_project(std::move(project)), m_nowTick(std::move(nowTick)), m_video(video) {}

    BOOL HasVideoWithLength() override;
    BOOL IsVideoStartPending() override { return FALSE; }
    void MarkVideoStartPending() override {}
    BOOL UpdateVideoPlayback(BOOL, int) override { return TRUE; }
    BOOL StartVideoAt(LONGLONG samples) override;
    // While streaming, the engine goes to the bound project's now time.
    void RepositionMedia() override;
    // Audio recording runs through the program's transport, not the sequencer's (said once).
    HRESULT StartAudioRecording() override;
    HRESULT StopAudioRecording() override;
    void RequestVideoOffset(LONGLONG) override {}
    BOOL SyncVideoToEngine() override;
    BOOL IsMediaPlaying() override;
    BOOL IsVideoPlaying() override;
    void SetEngineLastError(HRESULT hr) override { m_lastError.store(hr); }
    void StopVideo() override;
    void SetVideoPosition(LONGLONG refTime) override;
    void CueVideo() override;
    HRESULT GetVideoPlayRange(LONGLONG* start, LONGLONG* stop) override;
    HRESULT SetVideoPlayRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    void RefreshVideo() override {}
    HRESULT GetLastError() const { return m_lastError.load(); }

private:
    CProgramHostAudio* m_audio;
    std::function<CSeq*()> m_project;
    std::function<LONG()> m_nowTick;
    CProgramVideo* m_video;
    std::atomic<HRESULT> m_lastError{0};
};

class CPlaybackPump;
class CSeqPumpTiming;

// What the look-ahead of the program's automation is made of: the pump's MIDI-effect look-ahead
// (for the project it plays), the project's tempo map, the sequencer's pump lead, and the open
// engine's output buffers at the project's engine document's rate.
class CProgramAutomationLookAhead final : public IAutomationLookAheadSource {
public:
    // audio: the engine whose output buffers are asked (null: none, no buffering known); timing:
    // the engine's pump interval and latency the lead is made of (null: the defaults).
    CProgramAutomationLookAhead(CPlaybackPump* pump, const CAppAudioEngine* audio, const CSeqPumpTiming* timing = nullptr);
    LONG GetMfxLookAheadTicks(CSeq* project) override;
    float GetLowestTempo(CSeq* project) override;
    LONG GetPumpLead() override;
    BOOL GetAudioBuffering(CSeq* project, LONG* buffers, LONG* frames, LONG* rate) override;

private:
    CPlaybackPump* m_pump;
    const CAppAudioEngine* m_audio;
    const CSeqPumpTiming& m_timing;
};
