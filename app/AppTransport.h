// The program's transport over the audio engine and the sequencer: play, record, stop, seek, scrub
// and the sync target reach the engine and the video player through the engine transport, and
// when a recording stops its takes become clips on the project's armed tracks (the recording
// commit). With a sequencer host the project's MIDI plays from its now time through the host's
// clock manager and pump. Runs on the interface thread.
#pragma once

#include <vector>

#include "audio/fx/automation/EngineTransportFunctions.h"
#include "audio/streams/tracks/EngineTransport.h"
#include "model/SeqAudioLink.h"
#include "platform/win/Types.h"

class CAppAudioEngine;
class CSeq;
class CSeqEngineHost;

// The project's synth rack holds a synth that plays on its own (it keeps time past the song's end).
BOOL HasSelfPlayingSynth(CSeq* project);
// The engine's render engine runs (a play's or its own run); FALSE without one.
BOOL IsRenderEngineRunning(const CAppAudioEngine* audio);

// Shows a start's waits to the user: an advise made for each start (null: none) and ended after it.
struct IStartWaitSite {
    virtual struct ISeqStartFeedback* BeginStartWait(CSeq* project) = 0;
    virtual void EndStartWait() = 0;

protected:
    ~IStartWaitSite() = default;
};

class CAppTransport final : private ITransportHost {
public:
    // audio: the engine this transport plays and records with; its transport functions are the
    // ones whose loop and scrub switches this transport sets and its seeks follow. Null: no
    // engine, so nothing plays or records audio (a set of functions of its own over none).
    explicit CAppTransport(CAppAudioEngine* audio = nullptr, IVideoPlayer& video = AbsentVideoPlayer());
    CAppTransport(const CAppTransport&) = delete;
    CAppTransport& operator=(const CAppTransport&) = delete;

    // The project the transport plays (null: none; the engine then has no audio document to play).
    void SetProject(CSeq* project) { m_project = project; }
    CSeq* GetProject() const { return m_project; }
    // The sequencer the project's MIDI plays through (null: audio only).
    void SetSequencer(CSeqEngineHost* host) { m_sequencer = host; }
    // What a start shows while it waits for a count-in or an external clock, and asks whether
    // the user cancels (null: the waits are bounded and never cancelled).
    void SetStartFeedback(struct ISeqStartFeedback* feedback) { m_feedback = feedback; }
    // Where a start without that feedback shows its waits (null: nowhere).
    void SetStartWaitSite(IStartWaitSite* site) { m_startWait = site; }
    CSeqEngineHost* GetSequencer() const { return m_sequencer; }

    // From the project's now time (tick 0 when it lies past the project's end): the project is
    // bound to the sequencer and its MIDI plays; its audio plays too when it has an audio
    // document. FALSE when nothing started.
    BOOL PlayFromNow();
    // As PlayFromNow, recording on the armed tracks.
    BOOL RecordFromNow();
    // While the sequencer plays: its recording starts, or ends with playback going on; its record
    // step punches the audio engine in and out too, which streams on (the takes are filed at the
    // stop). FALSE when nothing changed.
    BOOL BeginMidiRecording();
    BOOL EndMidiRecording();
    // Stops MIDI and audio; a recording's takes are filed. The now time stays where it stopped
    // unless rewind is set: then it goes back to the project's rewind position.
    BOOL StopPlayback(BOOL rewind);
    // Playing (MIDI or audio), and recording either.
    BOOL IsPlaying();
    BOOL IsRecordingAnything() const { return m_recording || m_midiRecording; }
    // A take is being recorded now: the sequencer records, or the audio records with no playing
    // sequencer whose record step could end its take.
    BOOL IsTaking() const;
    // The transport's idle step: TRUE when playback ended by itself (the project's end).
    BOOL Idle();
    // The engine's loop; start below 0 or on FALSE: none. FALSE when the engine refused it.
    BOOL SetLoop(BOOL on, LONG start, LONG end);

    // From the position: plays, or records on the armed tracks' inputs as well. FALSE when the
    // engine refused (nothing is left running then).
    BOOL Play(LONG position);
    BOOL Record(LONG position);
    // Stops; after a recording the takes are filed as clips (made, when given: what was made).
    // FALSE when the engine refused the stop or the filing failed.
    BOOL Stop(std::vector<RecordedClipStream>* made = nullptr);
    // The clips recorded audio takes became since the last call, appended to out (each once).
    void HandOverAudioTakes(std::vector<CStream*>* out) {
        out->insert(out->end(), m_audioTakes.begin(), m_audioTakes.end());
        m_audioTakes.clear();
    }
    BOOL Seek(LONG position);
    // Scrubbing from the position, toward targets given one after the other, and its end.
    BOOL BeginScrub(LONG position);
    BOOL ScrubTo(LONG position);
    BOOL EndScrub();
    // The engine's position in samples; FALSE while it is closed.
    BOOL GetEnginePosition(LONGLONG* samples);
    // The sequencer's sync target: its position sink, its clock and whether the clock drives.
    void SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) { m_transport.SetEngineTimeAdvise(sink, clock, flag); }
    BOOL IsRecording() const { return m_recording; }
    // The audio engine streaming while the transport stands (the inputs echo through it): its
    // state, and a start or stop of it for the project's audio document. Neither counts as
    // playing. FALSE without an engine or an audio document, or when the engine refused.
    BOOL IsAudioEngineRunning();
    BOOL RunAudioEngine(BOOL run);
    // The engine was started on its own and nothing plays through the sequencer.
    BOOL IsAudioEngineRunOnItsOwn() const;
    CEngineTransport& Engine() { return m_transport; }
    CEngineTransportFunctions& Functions() { return *m_functions; }

private:
    std::vector<CStream*> m_audioTakes;
    // ITransportHost
    IWaveDev* GetWaveDev() override;
    IScrub* GetScrub() override;
    BOOL HasAudioDocument() override;
    BOOL GetLoop(LONG* start, LONG* end) override;
    DWORD GetMilliseconds() override;

    BOOL StartAt(LONG position, BOOL record);
    BOOL IsAudioStreaming();
    BOOL StartFromNow(BOOL record);
    // The project's automatic punch handed to the sequencer before it records.
    void ApplyAutoPunch(CSeqEngineHost* host);
    void ResumeIdleRun();

    CEngineTransport m_transport;
    CAppAudioEngine* m_audio;
    COpenEngineTransport m_openEngine;
    CAbsentTransportVideo m_absentVideo;
    CEngineTransportFunctions m_ownFunctions{&m_openEngine, &m_absentVideo};
    CEngineTransportFunctions* m_functions;
    CSeq* m_project = nullptr;
    CSeqEngineHost* m_sequencer = nullptr;
    struct ISeqStartFeedback* m_feedback = nullptr;
    IStartWaitSite* m_startWait = nullptr;
    // The sequencer's start is waiting, and a stop came meanwhile.
    BOOL m_starting = FALSE, m_stopWhileStarting = FALSE;
    BOOL m_midiRecording = FALSE;
    BOOL m_recording = FALSE;
    // The engine streams because it was started on its own, not by a play; and it runs so again
    // once the pass that took it over ends.
    BOOL m_idleRun = FALSE;
    BOOL m_resumeIdle = FALSE;
};
