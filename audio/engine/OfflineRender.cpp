/*
 * Drives one offline pass on the calling thread. RenderOffline prepares the pump, then the
 * automation, then the source, hands them to RenderLoop, and afterwards winds down what was
 * started, keeping the first failure. The loop reads the source's position, pulls one buffer at a
 * time, and once per second of frames sends more MIDI before the pull and renders more automation
 * after it.
 */
#include "audio/engine/OfflineRender.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

constexpr LONGLONG kRefPerSecond = 10000000;

class SystemPacer final : public IOfflinePacer {
public:
    DWORD NowMs() override { return timeGetTime(); }
    void SleepMs(DWORD milliseconds) override { Sleep(milliseconds); }
};

// The render loop once the pass has started; the first failure ends it.
HRESULT RenderLoop(const OfflineRenderServices& services, const OfflineRenderJob& job, EngineMessage& message,
                   LONG startPosition, IOfflinePacer& pacer) {
    IOfflineRenderSource& source = *services.source;
    const LONG rate = source.GetSampleRate();
    const LONG block = rate;
    // At least one frame, because a buffer size of 0 would make each pull empty and the position
    // might never advance.
    const LONG bufferFrames = std::max<LONG>(source.GetBufferFrames(), 1);
    // Rounded to the nearest frame: 10000000 units at 44100 Hz give 44100 samples, sent before the
    // first pull.
    HRESULT hr = job.pump->Pump(LONG((LONGLONG(rate) * job.lookAhead + kRefPerSecond / 2) / kRefPerSecond));
    if (FAILED(hr)) return hr;
    LONG position = 0, previous = 0, k = 0;
    BOOL first = TRUE;
    while (position < job.frames) {
        // The source running out does not end the loop by itself; the pump must also report that
        // nothing more will sound.
        if (!source.UpdatePosition(&position) && job.pump->IsDone(position, job.frames)) break;
        // A cancel leaves with S_OK; the closing question in RenderOffline is what turns it into
        // S_FALSE.
        if (!EngineMessageAsk(message, position - startPosition, job.frames - startPosition)) break;
        const LONG delta = position - previous;
        if (delta < 0) return E_UNEXPECTED;
        previous = position;
        const LONGLONG deltaTime = LONGLONG(delta) * kRefPerSecond / rate;
        // A block that begins past the end renders nothing: it is not pumped.
        const LONGLONG boundary = LONGLONG(k) * block + startPosition;
        // k counts the seconds already pumped. With a start of 0, a block of 48000 and a delta of
        // 480, the pump for k = 1 comes at position 47520, one step before the boundary.
        const bool atBoundary = position + delta >= boundary && boundary < LONGLONG(job.frames) + startPosition;
        if (atBoundary && FAILED(hr = job.pump->Pump(delta + block))) return hr;
        const LONG n = std::min(job.frames - position, bufferFrames);
        if (n > 0) {
            const DWORD before = pacer.NowMs();
            if (FAILED(hr = source.Pull(n, first))) return hr;
            first = FALSE;
            if (!job.fast) {
                const DWORD want = DWORD(LONGLONG(n) * 1000 / rate);
                // Unsigned subtraction survives a wrap of the millisecond clock. 480 frames at
                // 48000 Hz want 10 ms, so a pull that took 4 sleeps 6.
                const DWORD spent = pacer.NowMs() - before;
                if (spent < want) pacer.SleepMs(want - spent);
            }
        }
        if (source.HasStreamsToFeed() && FAILED(hr = source.RunDiskService())) return hr;
        if (atBoundary) {
            if (services.automation &&
                FAILED(hr = services.automation->Render(services.automation->GetCurrentTime(),
                                                        deltaTime + kRefPerSecond, 0)))
                return hr;
            ++k;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT RenderOffline(const OfflineRenderServices& services, const OfflineRenderJob& job) {
    if (!services.source) return EngineFail(E_POINTER);
    if (!job.pump || job.frames < 0) return EngineFail(E_INVALIDARG);
    if (services.source->GetSampleRate() <= 0) return EngineFail(E_UNEXPECTED);
    SystemPacer systemPacer;
    IOfflinePacer& pacer = services.pacer ? *services.pacer : systemPacer;
    EngineMessage message;
    EngineMessageInitFromResource(message, services.progress, 27522, 0);
    if (!EngineMessageAsk(message, 0, 1)) {
        EngineMessageShow(message);
        return S_FALSE;
    }
    HRESULT hr = job.pump->Reset();
    // Set only on success, so Stop and End are never called for a Start or Begin that failed.
    bool begun = false, started = false;
    if (SUCCEEDED(hr) && services.automation) {
        hr = services.automation->Begin();
        begun = SUCCEEDED(hr);
        if (begun) hr = services.automation->Render(job.startTime, 2 * job.lookAhead, 2);
    }
    LONG startPosition = 0;
    if (SUCCEEDED(hr)) {
        hr = services.source->Start(&startPosition);
        started = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr)) hr = RenderLoop(services, job, message, startPosition, pacer);
    // However the pass ended, the devices stop, the pump goes back and automation ends.
    if (started) {
        const HRESULT stopped = services.source->Stop();
        if (SUCCEEDED(hr) && FAILED(stopped)) hr = stopped;
    }
    const HRESULT located = job.pump->Locate();
    if (SUCCEEDED(hr) && FAILED(located)) hr = located;
    if (begun) {
        const HRESULT ended = services.automation->End();
        if (SUCCEEDED(hr) && FAILED(ended)) hr = ended;
    }
    if (!EngineMessageAsk(message, 1, 1) && hr == S_OK) hr = S_FALSE;
    EngineMessageShow(message);
    return FAILED(hr) ? EngineFail(hr) : hr;
}
