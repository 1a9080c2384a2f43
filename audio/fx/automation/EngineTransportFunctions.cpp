/*
 * Reports the transport's position and switches playback, looping and scrubbing on the engine and
 * the video player together. CEngineTransportFunctions reaches the engine and the current document
 * through atomic pointers, and keeps the loop bounds, the scrub flag and the video length in
 * atomics that GetHostTime reads. The loop functions therefore have to keep those values in step
 * with what the engine was told. Audio end and video length are kept results, taken again when a
 * document becomes current, when scrubbing starts, or at a playback start without video streams.
 */
#include "audio/fx/automation/EngineTransportFunctions.h"

#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/SampleDispatch.h"
#include "audio/streams/AudRefClock.h"
#include "foundation/DebugLog.h"

IWaveDev* COpenEngineTransport::Device() const { return WaveDevOf(m_owner); }

HRESULT COpenEngineTransport::GetPosition(LONGLONG* position) {
    IWaveDev* engine = Device();
    return engine ? engine->GetPosition(position) : E_NOINTERFACE;
}
HRESULT COpenEngineTransport::SetLoopRange(LONG start, LONG end) {
    IWaveDev* engine = Device();
    return engine ? engine->SetLoopRange(start, end) : E_NOINTERFACE;
}
HRESULT COpenEngineTransport::ClearLoopRange() {
    IWaveDev* engine = Device();
    return engine ? engine->ClearLoopRange() : E_NOINTERFACE;
}
HRESULT COpenEngineTransport::SetScrubMode(BOOL on, LONG rate) {
    IScrub* scrub = ScrubOf(Device());
    return scrub ? scrub->SetScrubMode(on, rate) : E_NOINTERFACE;
}
BOOL COpenEngineTransport::IsStreaming() {
    IWaveDev* engine = Device();
    return engine && engine->IsStreaming();
}
BOOL COpenEngineTransport::IsRecording() {
    IWaveDev* engine = Device();
    return engine && engine->IsRecording();
}
// Each step runs only if the one before succeeded, and a failure at any of them stops the engine.
// The caller gets the code of the step that failed, not the result of Stop.
HRESULT COpenEngineTransport::Start(LONG position, DWORD flags) {
    IWaveDev* engine = Device();
    if (!engine) return E_NOINTERFACE;
    HRESULT hr = engine->Seek(position, 0);
    if (SUCCEEDED(hr)) hr = engine->Start(position, flags ? TRUE : FALSE);
    if (SUCCEEDED(hr)) hr = engine->RunDevices();
    if (FAILED(hr)) engine->Stop(TRUE);
    return hr;
}
BOOL COpenEngineTransport::IsRenderEngineStopped() {
    CRenderEngineRef render(RenderGateOf(m_owner));
    LONG state = CRenderEngine::kStopped;
    // GetState may have written to state before failing, so a failure sets it back to stopped.
    if (render && Device() && FAILED(render->GetState(&state))) state = CRenderEngine::kStopped;
    return state == CRenderEngine::kStopped;
}
HRESULT COpenEngineTransport::SetReferenceClockSync(BOOL follow) { return SetRefClockEngineSync(follow); }

void CAudDocumentTransport::RecomputeAudioEnd() {
    CAudDocument* doc = GetEngineDocument();
    m_audioEnd.store(doc ? doc->UpdateMaxTrackValue() : 0, std::memory_order_relaxed);
}

LONGLONG CAudDocumentTransport::GetVideoSpan() {
    CAudDocument* doc = m_document.load(std::memory_order_acquire);
    return doc ? doc->GetVideoFiles().SumFileLengths(FALSE) : 0;
}

// Negative rates become 0, which callers take as no rate: SetEngineLoop tests for it before
// dividing.
DWORD CAudDocumentTransport::GetSampleRate() {
    CAudDocument* doc = GetEngineDocument();
    const LONG rate = doc ? doc->GetSampleRate() : 0;
    return rate > 0 ? DWORD(rate) : 0;
}

HRESULT CAbsentTransportVideo::GetPositionSamples(LONGLONG* position) {
    if (position) *position = 0;
    return Absent();
}

HRESULT CAbsentTransportVideo::Absent() {
    LogAbsentOnce(m_logged, g_audioEngineLog, "video player absent: the transport follows the audio engine alone");
    return E_NOTIMPL;
}

void CEngineTransportFunctions::SetCurrentDocument(ITransportDocument* document) {
    // Stored first because ComputeVideoLength reads m_document; with a null document it sets the
    // length to 0.
    m_document.store(document, std::memory_order_release);
    if (document) document->RecomputeAudioEnd();
    ComputeVideoLength();
}

CAudDocument* CEngineTransportFunctions::GetCurrentAudioTracks() {
    ITransportDocument* doc = m_document.load(std::memory_order_acquire);
    return doc ? doc->GetEngineDocument() : nullptr;
}

LONGLONG CEngineTransportFunctions::ComputeVideoLength() {
    ITransportDocument* doc = m_document.load(std::memory_order_acquire);
    // Reference time counts 100 ns units, 10000000 to the second: a span of 20000000 at 48000 Hz
    // gives 96000 samples. Multiplying before dividing keeps spans that are not whole seconds
    // exact to the sample.
    const LONGLONG length = doc ? doc->GetVideoSpan() * LONGLONG(doc->GetSampleRate()) / 10000000 : 0;
    m_videoLength.store(length, std::memory_order_relaxed);
    return length;
}

LONG CEngineTransportFunctions::GetAudioEnd() {
    ITransportDocument* doc = m_document.load(std::memory_order_acquire);
    return doc ? doc->GetAudioEnd() : 0;
}

LONG CEngineTransportFunctions::GetHostTime() {
    LONGLONG pos = 0;
    if (ITransportEngine* engine = m_engine.load(std::memory_order_acquire))
        if (FAILED(engine->GetPosition(&pos))) pos = -1;
    // The video player is asked only when the document has video but no audio and the engine's
    // position is below 1, which includes the -1 of a failed query.
    if (m_videoLength.load(std::memory_order_relaxed) != 0 && GetAudioEnd() == 0 && pos < 1 &&
        !m_videoOnlyPosition.load(std::memory_order_relaxed) && m_video) {
        if (FAILED(m_video->GetPositionSamples(&pos))) return -1;
    }
    // The acquire load pairs with the release store in SetEngineLoop, so a reader that sees the
    // loop on also sees its bounds.
    if (pos != -1 && m_loopOn.load(std::memory_order_acquire) && !m_scrubbing.load(std::memory_order_relaxed)) {
        const LONGLONG start = m_loopStart.load(std::memory_order_relaxed);
        const LONGLONG end = m_loopEnd.load(std::memory_order_relaxed);
        // The engine's position can run on past the loop end, so it is folded back. With a loop
        // from 1000 to 5000, 6500 becomes 1500 % 4000 + 1000 = 2500, while 5000 itself stays as it
        // is.
        if (pos > end) {
            // Equal bounds would make the modulus below zero, a division by zero.
            if (start == end) return LONG(start);
            // A loop whose end lies before its start cannot wrap: the position stays as it is.
            if (end > start) pos = (pos - end) % (end - start) + start;
        }
    }
    return LONG(pos);
}

BOOL CEngineTransportFunctions::IsEngineOrVideoActive() {
    ITransportEngine* engine = m_engine.load(std::memory_order_acquire);
    if (engine && engine->IsStreaming()) return TRUE;
    return m_video && m_document.load() && m_video->IsGraphRunning();
}

BOOL CEngineTransportFunctions::IsPlayingBeforeAudioEnd() {
    ITransportEngine* engine = m_engine.load(std::memory_order_acquire);
    if (!engine) return FALSE;
    if (engine->IsRecording()) return TRUE;
    if (!engine->IsStreaming()) return FALSE;
    const LONG end = GetAudioEnd();
    // An audio end of 0 means there is nothing to play up to, so the answer is FALSE even while
    // streaming.
    return end != 0 && GetHostTime() < end;
}

BOOL CEngineTransportFunctions::SetEngineScrub(BOOL on, LONG rate) {
    if (on) {
        if (ITransportDocument* doc = m_document.load()) doc->RecomputeAudioEnd();
        ComputeVideoLength();
    }
    ITransportEngine* engine = m_engine.load(std::memory_order_acquire);
    if (!engine) return FALSE;
    // The video is switched even if the engine refused, but m_scrubbing changes only when both
    // succeed. While that flag is set, GetHostTime leaves positions unfolded.
    const HRESULT a = engine->SetScrubMode(on, rate);
    const HRESULT b = m_video ? m_video->Scrub(on, rate) : S_OK;
    if (FAILED(a) || FAILED(b)) return FALSE;
    m_scrubbing.store(on);
    return TRUE;
}

BOOL CEngineTransportFunctions::SetEngineLoop(LONG start, LONG end) {
    ITransportEngine* engine = m_engine.load(std::memory_order_acquire);
    if (engine && SUCCEEDED(engine->SetLoopRange(start, end))) {
        m_loopStart.store(start, std::memory_order_relaxed);
        m_loopEnd.store(end, std::memory_order_relaxed);
        // Written last with release order, so the audio thread cannot see the loop on before its
        // bounds. If the engine refuses, flag and bounds keep their earlier values.
        m_loopOn.store(TRUE, std::memory_order_release);
    }
    m_videoLoopResult.store(S_OK);
    ITransportDocument* doc = m_document.load();
    if (doc && m_video && m_video->StreamCount() > 0 && doc->GetSampleRate()) {
        const LONGLONG rate = doc->GetSampleRate();
        // Samples to 100 ns units: sample 96000 at 48000 Hz becomes 20000000, two seconds.
        m_videoLoopResult.store(m_video->SetLoop(LONGLONG(start) * 10000000 / rate, LONGLONG(end) * 10000000 / rate));
    }
    // Drops a seek requested before the loop changed, so SyncVideoToEngine does not apply it to
    // the new loop.
    m_seekPending.store(FALSE);
    m_seekTime.store(0);
    return m_loopOn.load();
}

BOOL CEngineTransportFunctions::ClearEngineLoop() {
    // Switched off before the bounds go back to -1, so that GetHostTime stops folding first. It
    // goes off even if the engine then fails or is absent.
    m_loopOn.store(FALSE, std::memory_order_release);
    ITransportEngine* engine = m_engine.load(std::memory_order_acquire);
    HRESULT hr = engine ? engine->ClearLoopRange() : E_NOINTERFACE;
    if (m_document.load() && m_video && m_video->StreamCount() > 0) {
        const HRESULT v = m_video->ClearLoop();
        // An engine failure is kept; the video's result counts only when the engine succeeded.
        if (SUCCEEDED(hr)) hr = v;
    }
    m_seekPending.store(FALSE);
    m_seekTime.store(0);
    m_loopStart.store(-1);
    m_loopEnd.store(-1);
    m_videoLoopResult.store(S_OK);
    return SUCCEEDED(hr);
}

BOOL CEngineTransportFunctions::StartEngineWithVideo(LONG position, DWORD flags) {
    ITransportDocument* doc = m_document.load(std::memory_order_acquire);
    if (!doc) return FALSE;
    if (!m_video || m_video->StreamCount() == 0) {
        doc->RecomputeAudioEnd();
        ComputeVideoLength();
    }
    LONGLONG videoStart = position;
    if (m_video && m_video->HasVideo()) {
        // Adding 0.5 rounds a positive offset to the nearest 100 ns unit, and the 5000000 below
        // does the same for samples. An offset of 0.5 s becomes 5000000, which at 48000 Hz starts
        // the video 24000 samples after position.
        const LONGLONG offset = LONGLONG(m_video->GetOutputOffsetSeconds() * 10000000.0 + 0.5);
        videoStart = position + (offset * LONGLONG(doc->GetSampleRate()) + 5000000) / 10000000;
    }
    BOOL ok = TRUE;
    if (ITransportEngine* engine = m_engine.load(std::memory_order_acquire)) {
        // Set before the engine starts, so the clock already has its source when streaming begins.
        engine->SetReferenceClockSync(engine->IsRenderEngineStopped() || doc->GetAudioEnd() > 0 ? TRUE : FALSE);
        ok = SUCCEEDED(engine->Start(position, flags));
    }
    if (m_video && m_video->HasVideo()) m_video->StartAt(videoStart);
    return ok;
}

BOOL CEngineTransportFunctions::SyncVideoToEngine(DWORD nowMs) {
    if (!m_engine.load(std::memory_order_acquire) || !m_video || !m_video->HasVideo()) return TRUE;
    if (m_video->StreamCount() == 0 && FAILED(m_video->Prepare())) return FALSE;
    // Without a video loop the request stays pending. The exchange claims it, so only one caller
    // applies it, and a failed SeekBy is not tried again.
    if (m_video->GetLoopStart() >= 0 && m_seekPending.exchange(FALSE)) {
        // Unsigned subtraction survives the millisecond counter wrapping: stamp 0xFFFFFF00 and now
        // 0x100 give 512 ms.
        const LONGLONG waited = LONGLONG(DWORD(nowMs - m_seekStamp.load()));
        // One millisecond is 10000 units, so a seek of 5000000 that waited 100 ms shrinks to
        // 4000000.
        const LONGLONG by = m_seekTime.exchange(0) - waited * 10000;
        if (FAILED(m_video->SeekBy(by))) return FALSE;
    }
    return TRUE;
}

void CEngineTransportFunctions::RequestVideoSeek(LONGLONG refTime, DWORD stampMs) {
    m_seekTime.store(refTime);
    m_seekStamp.store(stampMs);
    // Set last: a thread that sees the request pending finds its time and stamp already stored.
    m_seekPending.store(TRUE);
}

BOOL CanUseMixThreads(IAudConfig* settings) {
    LONG on = 0;
    // A setting that cannot be read counts as off.
    if (!settings || FAILED(settings->GetEnableMixThreads(&on))) return FALSE;
    return on != 0 && HasSSE2();
}
