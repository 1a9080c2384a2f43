// The program's transport over the audio engine: play, record, stop, seek, scrub and the sync
// target reach the engine and the video player through the engine transport, and when a
// recording stops its takes become clips on the project's armed tracks (the recording commit).
// Runs on the interface thread.
#pragma once

#include <vector>

#include "audio/streams/tracks/EngineTransport.h"
#include "model/SeqAudioLink.h"
#include "platform/win/Types.h"

class CSeq;

class CAppTransport final : private ITransportHost {
public:
    explicit CAppTransport(IVideoPlayer& video = AbsentVideoPlayer()) : m_transport(*this, video) {}
    CAppTransport(const CAppTransport&) = delete;
    CAppTransport& operator=(const CAppTransport&) = delete;

    // The project the transport plays (null: none; the engine then has no audio document to play).
    void SetProject(CSeq* project) { m_project = project; }
    // The transport's loop; start below 0 or on FALSE: none.
    void SetLoop(BOOL on, LONG start, LONG end);

    // From the position: plays, or records on the armed tracks' inputs as well. FALSE when the
    // engine refused (nothing is left running then).
    BOOL Play(LONG position);
    BOOL Record(LONG position);
    // Stops; after a recording the takes are filed as clips (made, when given: what was made).
    // FALSE when the engine refused the stop or the filing failed.
    BOOL Stop(std::vector<RecordedClipStream>* made = nullptr);
    BOOL Seek(LONG position);
    // Scrubbing from the position, toward targets given one after the other, and its end.
    BOOL BeginScrub(LONG position);
    BOOL ScrubTo(LONG position);
    BOOL EndScrub();
    // The sequencer's sync target: its position sink, its clock and whether the clock drives.
    void SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) { m_transport.SetEngineTimeAdvise(sink, clock, flag); }
    BOOL IsRecording() const { return m_recording; }
    CEngineTransport& Engine() { return m_transport; }

private:
    // ITransportHost
    IWaveDev* GetWaveDev() override;
    IScrub* GetScrub() override;
    BOOL HasAudioDocument() override;
    BOOL GetLoop(LONG* start, LONG* end) override;
    DWORD GetMilliseconds() override;

    BOOL StartAt(LONG position, BOOL record);

    CEngineTransport m_transport;
    CSeq* m_project = nullptr;
    BOOL m_recording = FALSE;
    BOOL m_loop = FALSE;
    LONG m_loopStart = -1, m_loopEnd = -1;
};
