// The transport functions the automation side shares with the rest of the engine: the host time
// that parameter collections follow (the engine position, wrapped at the loop end while looping),
// and the loop and scrub switches that drive the engine and the video player together.
#pragma once

#include <atomic>

#include "audio/fx/automation/HostTimeSource.h"
#include "platform/win/Errors.h"

struct IWaveDev;
struct IWaveDevOwner;
struct IScrub;

// What the functions use of the engine.
struct ITransportEngine {
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    virtual HRESULT SetLoopRange(LONG start, LONG end) = 0;
    virtual HRESULT ClearLoopRange() = 0;
    virtual HRESULT SetScrubMode(BOOL on, LONG rate) = 0;
    virtual BOOL IsStreaming() = 0;
    virtual BOOL IsRecording() = 0;
    // Starts streaming from the position with the engine's start flags.
    virtual HRESULT Start(LONG position, DWORD flags) = 0;
    // The render engine's state query answers "stopped" (also without a render engine).
    virtual BOOL IsRenderEngineStopped() = 0;
    // The engine reference clock follows the engine's position (TRUE) or the sequencer's time
    // and forgets its last reading; S_FALSE when there is no clock.
    virtual HRESULT SetReferenceClockSync(BOOL follow) = 0;

protected:
    ~ITransportEngine() = default;
};

// The faces of the engine its owner opened, asked of the owner at every call, so the functions
// follow the engine as it opens and closes: without an owner, or while its engine is closed or has
// no device, each call answers E_NOINTERFACE (FALSE for the questions; the render engine's state
// answers "stopped"). The clock's switch is the
// process's engine reference clock's engine sync (S_FALSE while no clock exists).
class COpenEngineTransport final : public ITransportEngine {
public:
    explicit COpenEngineTransport(const IWaveDevOwner* owner = nullptr) : m_owner(owner) {}
    HRESULT GetPosition(LONGLONG* position) override;
    HRESULT SetLoopRange(LONG start, LONG end) override;
    HRESULT ClearLoopRange() override;
    HRESULT SetScrubMode(BOOL on, LONG rate) override;
    BOOL IsStreaming() override;
    BOOL IsRecording() override;
    // Moves the engine there, starts it (flags: its no-record flag) and runs the devices.
    HRESULT Start(LONG position, DWORD flags) override;
    BOOL IsRenderEngineStopped() override;
    HRESULT SetReferenceClockSync(BOOL follow) override;

private:
    IWaveDev* Device() const;
    const IWaveDevOwner* m_owner;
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
    // Whether it has a video for the current document, the output time offset it is set to
    // (seconds), its start at a sample position, its preparation for the document, its loop start
    // (reference time, -1 without a loop) and a seek by a reference time.
    virtual BOOL HasVideo() = 0;
    virtual double GetOutputOffsetSeconds() = 0;
    virtual HRESULT StartAt(LONGLONG samples) = 0;
    virtual HRESULT Prepare() = 0;
    virtual LONGLONG GetLoopStart() = 0;
    virtual HRESULT SeekBy(LONGLONG refTime) = 0;

protected:
    ~ITransportVideo() = default;
};

class CAudDocument;

// The current audio document as these functions use it.
struct ITransportDocument {
    // The engine document behind it, whose tracks are the current audio tracks (null: none).
    virtual CAudDocument* GetEngineDocument() = 0;
    virtual LONG GetAudioEnd() = 0;
    virtual void RecomputeAudioEnd() = 0;
    virtual DWORD GetSampleRate() = 0;
    // The summed shown span of the project's video files, reference time.
    virtual LONGLONG GetVideoSpan() = 0;

protected:
    ~ITransportDocument() = default;
};

// No video player is built: it holds no streams and no video, so the transport follows the engine
// alone; what would need one (a start, a loop, a seek) answers E_NOTIMPL, said once.
class CAbsentTransportVideo final : public ITransportVideo {
public:
    HRESULT GetPositionSamples(LONGLONG* position) override;
    BOOL IsGraphRunning() override { return FALSE; }
    HRESULT Scrub(BOOL, LONG) override { return S_OK; }
    HRESULT SetLoop(LONGLONG, LONGLONG) override { return Absent(); }
    HRESULT ClearLoop() override { return S_OK; }
    LONG StreamCount() override { return 0; }
    BOOL HasVideo() override { return FALSE; }
    double GetOutputOffsetSeconds() override { return 0.0; }
    HRESULT StartAt(LONGLONG) override { return Absent(); }
    HRESULT Prepare() override { return Absent(); }
    LONGLONG GetLoopStart() override { return -1; }
    HRESULT SeekBy(LONGLONG) override { return Absent(); }

private:
    HRESULT Absent();
    std::atomic<bool> m_logged{false};
};

// An engine document as the current document: its audio end is the largest track end it keeps,
// its video span the shown span of its video file list. The document it stands for changes on the
// interface thread, the other threads read only the kept audio end.
class CAudDocumentTransport final : public ITransportDocument {
public:
    explicit CAudDocumentTransport(CAudDocument* document = nullptr) : m_document(document) {}
    void SetDocument(CAudDocument* document) { m_document.store(document, std::memory_order_release); }
    CAudDocument* GetEngineDocument() override { return m_document.load(std::memory_order_acquire); }
    LONG GetAudioEnd() override { return m_audioEnd.load(std::memory_order_relaxed); }
    void RecomputeAudioEnd() override;
    DWORD GetSampleRate() override;
    LONGLONG GetVideoSpan() override;

private:
    std::atomic<CAudDocument*> m_document;
    std::atomic<LONG> m_audioEnd{0};
};

class CEngineTransportFunctions final : public IHostTimeSource {
public:
    // Either may be null (no engine open, no video player).
    CEngineTransportFunctions(ITransportEngine* engine, ITransportVideo* video) : m_engine(engine), m_video(video) {}

    void SetEngine(ITransportEngine* engine) { m_engine.store(engine, std::memory_order_release); }
    // The document becomes current; its audio end and video length are taken again.
    void SetCurrentDocument(ITransportDocument* document);
    ITransportDocument* GetCurrentDocument() const { return m_document.load(std::memory_order_acquire); }
    // The current document's engine document, holding its tracks; null without one.
    CAudDocument* GetCurrentAudioTracks();

    // The engine position in samples; -1 when it cannot be had. Called on the audio thread:
    // reads atomics and asks the engine, nothing else.
    LONG GetHostTime() override;
    LONG GetAudioEnd();
    LONGLONG ComputeVideoLength();
    BOOL IsEngineOrVideoActive();
    BOOL IsPlayingBeforeAudioEnd();
    BOOL SetEngineScrub(BOOL on, LONG rate);
    // No current document: FALSE. The reference clock follows the engine when the render engine
    // is stopped or the document has audio. The engine starts at the position with the flags
    // (TRUE also without an engine); the video, when the player has one for the document, starts
    // at the position moved by its output offset, whatever the engine answered.
    BOOL StartEngineWithVideo(LONG position, DWORD flags);
    // The video prepared when it has none yet, and a pending seek applied, moved on by the time
    // it waited (nowMs on the same clock as the request's stamp). TRUE without engine or video.
    BOOL SyncVideoToEngine(DWORD nowMs);
    // TRUE while the engine loops: the loop-on flag follows the engine's loop alone. The video
    // player's answer to the same loop is kept apart.
    BOOL SetEngineLoop(LONG start, LONG end);
    BOOL ClearEngineLoop();
    HRESULT GetVideoLoopResult() const { return m_videoLoopResult.load(); }
    BOOL IsLoopOn() const { return m_loopOn.load(); }
    // The loop's start and end (-1 while none is set).
    LONG GetLoopStart() const { return m_loopStart.load(); }
    LONG GetLoopEnd() const { return m_loopEnd.load(); }
    BOOL IsScrubbing() const { return m_scrubbing.load(); }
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
