// The program's video: the one video player over the open engine's documents, with the engine
// reference clock, AUD.INI and the transport's current document as its environment; the faces
// through which the engine transport, the transport functions and the timer managers move it;
// and the documents' video objects (their graphs), made by the engine's neighbours.
#pragma once

#include <atomic>
#include <memory>

#include "audio/fx/automation/EngineTransportFunctions.h"
#include "audio/streams/AudRefClock.h"
#include "audio/streams/tracks/EngineTransport.h"
#include "foundation/IniFile.h"
#include "video/VideoPlayer.h"

class CProgramVideo final : public IVideoEnvironment, public ITransportVideo, public IVideoPlayer {
public:
    // current: the transport's current audio document, the active one. audIniPath: the engine's
    // settings file (null: the program's). renderGate: the gate of the engine whose loop passes
    // the video wraps with (null: it counts none).
    CProgramVideo(ITransportDocument& current, LPCWSTR audIniPath, const CRenderGate* renderGate = nullptr);
    CProgramVideo(const CProgramVideo&) = delete;
    CProgramVideo& operator=(const CProgramVideo&) = delete;

    CVideoPlayer& Player() { return m_player; }
    // A document's video object holding its graph.
    HRESULT CreateDocumentVideo(CAudDocument* document, IUnknown** video);
    // The engine's video sync step: a graph paused since a stop runs again (unless scrubbing),
    // and a wrap of the engine's loop since the last step makes the video jump to the loop start.
    // FALSE when the player failed. Interface thread.
    BOOL SyncStep();
    // Asked for by the timer managers' pass, which may not work the graph itself: the step runs
    // at the interface thread's next idle time. Any thread; no lock, no allocation.
    void RequestSync() { m_syncRequested.store(true, std::memory_order_release); }
    // The interface thread's idle time: a requested sync step runs.
    void OnIdle();
    // Whether the current project's video runs, as the last step on the interface thread left
    // it; any thread.
    BOOL IsPlaying() const { return m_playing.load(std::memory_order_acquire); }

    // ---- IVideoEnvironment
    CIniFile* Settings() override { return &m_ini; }
    HRESULT GetEngineClock(IReferenceClock** clock) override;
    HRESULT SetEngineClockHold(BOOL hold) override;
    CAudDocument* GetActiveDocument() override { return m_current.GetEngineDocument(); }
    CVideoGraph* GetDocumentGraph(CAudDocument* document) override;
    LONG GetSampleRate(CAudDocument* document) override;
    LONG GetAudioEnd(CAudDocument* document) override;

    // ---- ITransportVideo
    HRESULT GetPositionSamples(LONGLONG* position) override;
    BOOL IsGraphRunning() override { return m_player.IsRunning(nullptr); }
    HRESULT Scrub(BOOL on, LONG position) override;
    HRESULT SetLoop(LONGLONG startRefTime, LONGLONG endRefTime) override;
    HRESULT ClearLoop() override { return m_player.ClearLoopRange(); }
    LONG StreamCount() override;
    BOOL HasVideo() override;
    // No DV device can be chosen: the video starts where the engine does.
    double GetOutputOffsetSeconds() override { return 0.0; }
    HRESULT StartAt(LONGLONG samples) override;
    HRESULT Prepare() override;
    LONGLONG GetLoopStart() override;
    // Re-synchronises running video at the reference time with a loop jump's compensation.
    HRESULT SeekBy(LONGLONG refTime) override;

    // ---- IVideoPlayer (the engine transport's)
    HRESULT Run() override { return Noted(m_player.Run(nullptr)); }
    HRESULT Stop() override { return Noted(m_player.Stop(nullptr)); }
    // The engine transport seeks before it starts: a stopped video is cued there, so that the
    // start can run it.
    HRESULT Seek(LONGLONG position, const GUID& timeFormat) override;
    HRESULT ScrubTo(LONG position) override { return Noted(m_player.Scrub(position)); }
    HRESULT Update(void*, void*) override { return SyncStep() ? S_OK : E_FAIL; }

    // A view's still of a document's video at a media time, once the transport has stopped.
    HRESULT ShowStill(CAudDocument* document, LONGLONG mediaTime) { return Noted(m_player.ShowStill(document, mediaTime)); }

private:
    // Keeps whether the video runs for the other threads; passes hr on.
    HRESULT Noted(HRESULT hr) {
        m_playing.store(m_player.IsRunning(nullptr), std::memory_order_release);
        return hr;
    }

    ITransportDocument& m_current;
    CIniFile m_ini;
    CVideoPlayer m_player{*this};
    LONG m_passes = 0;
    CEngineClockView m_engineView;
    std::atomic<bool> m_syncRequested{false};
    std::atomic<BOOL> m_playing{FALSE};
};
