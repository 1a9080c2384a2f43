// The transport functions the automation side shares with the rest of the engine: the host time
// that parameter collections follow (the engine position, wrapped at the loop end while looping),
// and the loop and scrub switches that drive the engine and the video player together.
#pragma once

#include <atomic>

#include "audio/fx/automation/AudParamCollection.h"

struct IWaveDev;
struct IScrub;

// What the functions use of the engine.
struct ITransportEngine {
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    virtual HRESULT SetLoopRange(LONG start, LONG end) = 0;
    virtual HRESULT ClearLoopRange() = 0;
    virtual HRESULT SetScrubMode(BOOL on, LONG rate) = 0;
    virtual BOOL IsStreaming() = 0;
    virtual BOOL IsRecording() = 0;

protected:
    ~ITransportEngine() = default;
};

// The engine's faces behind that; a missing scrub face answers E_NOINTERFACE.
class CWaveDevTransportEngine final : public ITransportEngine {
public:
    CWaveDevTransportEngine(IWaveDev* engine, IScrub* scrub) : m_engine(engine), m_scrub(scrub) {}
    HRESULT GetPosition(LONGLONG* position) override;
    HRESULT SetLoopRange(LONG start, LONG end) override;
    HRESULT ClearLoopRange() override;
    HRESULT SetScrubMode(BOOL on, LONG rate) override;
    BOOL IsStreaming() override;
    BOOL IsRecording() override;

private:
    IWaveDev* m_engine;
    IScrub* m_scrub;
};

// The video player of the current document, as these functions use it.
struct ITransportVideo {
    virtual HRESULT GetPositionSamples(LONGLONG* position) = 0;
    virtual BOOL IsGraphRunning() = 0;
    virtual HRESULT Scrub(BOOL on, LONG rate) = 0;
    // E_INVALIDARG when the end is not after the start.
    virtual HRESULT SetLoop(LONGLONG startRefTime, LONGLONG endRefTime) = 0;
    virtual HRESULT ClearLoop() = 0;
    virtual LONG StreamCount() = 0;

protected:
    ~ITransportVideo() = default;
};

// The current audio document as these functions use it.
struct ITransportDocument {
    virtual LONG GetAudioEnd() = 0;
    virtual void RecomputeAudioEnd() = 0;
    virtual DWORD GetSampleRate() = 0;
    // The summed shown span of the project's video files, reference time.
    virtual LONGLONG GetVideoSpan() = 0;

protected:
    ~ITransportDocument() = default;
};

class CEngineTransportFunctions final : public IHostTimeSource {
public:
    // Any of the three may be null (no engine open, no video player).
    CEngineTransportFunctions(ITransportEngine* engine, ITransportVideo* video) : m_engine(engine), m_video(video) {}

    void SetEngine(ITransportEngine* engine) { m_engine.store(engine, std::memory_order_release); }
    // The document becomes current; its audio end and video length are taken again.
    void SetCurrentDocument(ITransportDocument* document);

    // The engine position in samples; -1 when it cannot be had. Called on the audio thread:
    // reads atomics and asks the engine, nothing else.
    LONG GetHostTime() override;
    LONG GetAudioEnd();
    LONGLONG ComputeVideoLength();
    BOOL IsEngineOrVideoActive();
    BOOL IsPlayingBeforeAudioEnd();
    BOOL SetEngineScrub(BOOL on, LONG rate);
    // TRUE while the engine loops: the loop-on flag follows the engine's loop alone. The video
    // player's answer to the same loop is kept apart.
    BOOL SetEngineLoop(LONG start, LONG end);
    BOOL ClearEngineLoop();
    HRESULT GetVideoLoopResult() const { return m_videoLoopResult.load(); }
    BOOL IsLoopOn() const { return m_loopOn.load(); }
    void SetVideoOnlyPosition(BOOL on) { m_videoOnlyPosition.store(on); }
    void RequestVideoSeek(LONGLONG refTime, DWORD stampMs);
    BOOL HasPendingVideoSeek() const { return m_seekPending.load(); }

private:
    std::atomic<ITransportEngine*> m_engine;
    ITransportVideo* m_video;
    std::atomic<ITransportDocument*> m_document{nullptr};
    std::atomic<LONGLONG> m_videoLength{0};
    std::atomic<BOOL> m_videoOnlyPosition{FALSE};
    std::atomic<BOOL> m_loopOn{FALSE};
    std::atomic<LONG> m_loopStart{-1};
    std::atomic<LONG> m_loopEnd{-1};
    std::atomic<BOOL> m_scrubbing{FALSE};
    std::atomic<HRESULT> m_videoLoopResult{S_OK};
    std::atomic<BOOL> m_seekPending{FALSE};
    std::atomic<LONGLONG> m_seekTime{0};
    std::atomic<DWORD> m_seekStamp{0};
};

struct IAudConfig;

// Mix threads are used when the settings' "EnableMixThreads" is on and the processor has SSE2;
// FALSE without settings.
BOOL CanUseMixThreads(IAudConfig* settings);
