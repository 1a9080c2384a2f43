// The render engine's offline render (bounce and freeze): the current document's graph is
// started without running the devices, and the calling thread pulls it buffer by buffer while
// the device set hands the main mix to the request's capture. The loop itself (pumping the
// synths and automation ahead, pacing, progress, cancel) is RenderOffline of OfflineRender.h.
#include <algorithm>

#include "audio/engine/AudioThread.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"

namespace {

// Counts what the pulls delivered and keeps the capture to the frames asked: a pull renders a
// whole device buffer, the last one of a render may want only part of it.
class CBoundedCapture final : public IOfflineCapture {
public:
    explicit CBoundedCapture(IOfflineCapture& inner) : m_inner(inner) {}
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        const LONG n = std::clamp<LONG>(frames, 0, std::max<LONG>(m_allowed - m_captured, 0));
        if (n <= 0) return S_OK;
        m_captured += n;
        return m_inner.Capture(data, n, channels, sampleBytes);
    }
    void Allow(LONG frames) { m_allowed = m_captured + frames; }
    LONG Captured() const { return m_captured; }

private:
    IOfflineCapture& m_inner;
    LONG m_captured = 0, m_allowed = 0;
};

class COfflineEngineSource final : public IOfflineRenderSource {
public:
    COfflineEngineSource(CRenderEngine& engine, IEngineDeviceSet& devices, IRenderOutputSource& output,
                         IAudioOutputPull& pull, CBoundedCapture& capture, LONG position)
        : m_engine(engine), m_devices(devices), m_output(output), m_pull(pull), m_capture(capture),
          m_position(position) {}

    LONG GetSampleRate() override { return m_output.GetSampleRate(); }
    LONG GetBufferFrames() override { return m_bufferFrames; }
    HRESULT Start(LONG* devicePosition) override {
        *devicePosition = 0;
        HRESULT hr = m_devices.SetOfflineCapture(&m_capture, &m_bufferFrames);
        if (FAILED(hr)) return hr;
        m_captureSet = true;
        if (m_bufferFrames <= 0) return E_UNEXPECTED;
        // Pulled faster than the disk thread reads: each pull reads ahead on this thread first.
        m_output.SetOfflinePass(TRUE);
        m_offlinePass = true;
        // No record setup: a bounce records nothing. The devices are prepared, never run.
        return m_engine.Start(m_position, TRUE, 1);
    }
    BOOL UpdatePosition(LONG* position) override {
        *position = m_capture.Captured();
        return m_pull.HasEnded() ? FALSE : TRUE;
    }
    HRESULT Pull(LONG frames, BOOL) override {
        m_capture.Allow(frames);
        return m_pull.Deliver();
    }
    BOOL HasStreamsToFeed() override { return m_pull.HasStreamsToFeed(); }
    HRESULT RunDiskService() override { return m_output.RunDiskService(); }
    HRESULT Stop() override {
        // The stop takes the graph's lock before the transport's itself.
        const HRESULT hr = m_engine.StopAll();
        Release();
        return hr;
    }
    // The devices get their outputs back however the render ended.
    void Release() {
        if (m_captureSet) m_devices.SetOfflineCapture(nullptr, nullptr);
        m_captureSet = false;
        if (m_offlinePass) m_output.SetOfflinePass(FALSE);
        m_offlinePass = false;
    }

private:
    CRenderEngine& m_engine;
    IEngineDeviceSet& m_devices;
    IRenderOutputSource& m_output;
    IAudioOutputPull& m_pull;
    CBoundedCapture& m_capture;
    LONG m_position;
    LONG m_bufferFrames = 0;
    bool m_captureSet = false;
    bool m_offlinePass = false;
};

}  // namespace

HRESULT CRenderEngine::RenderOffline(void* job) {
    auto* request = static_cast<OfflineRenderRequest*>(job);
    if (!request) return EngineFail(E_POINTER);
    if (!request->capture || !request->pump || request->frames < 0) return EngineFail(E_INVALIDARG);
    IRenderGraph* graph = m_document.load() ? GetGraph() : nullptr;
    if (!graph) return EngineFail(E_ACCESSDENIED);
    IRenderOutputSource* output = graph->GetOutputSource();
    IAudioOutputPull* pull = graph->GetOutputPull();
    if (!output || !pull) return EngineFail(E_POINTER);
    // The audio thread must not pull the same graph meanwhile.
    if (m_state.load() == kRunning || m_services.devices->GetState() == 2) return EngineFail(E_UNEXPECTED);
    CBoundedCapture capture(*request->capture);
    // The files the clips play from are open again (a save or a reconnection may have closed them).
    if (m_services.fileRefs) {
        const HRESULT reopened = m_services.fileRefs->ReopenAll();
        if (FAILED(reopened)) return EngineFail(reopened);
    }
    COfflineEngineSource source(*this, *m_services.devices, *output, *pull, capture, m_position);
    OfflineRenderServices services;
    services.source = &source;
    services.automation = request->automation;
    services.progress = request->progress;
    services.pacer = request->pacer;
    OfflineRenderJob loop;
    loop.frames = request->frames;
    loop.pump = request->pump;
    loop.lookAhead = request->lookAhead;
    loop.fast = request->fast;
    const LONG rate = output->GetSampleRate();
    loop.startTime = rate > 0 ? LONGLONG(m_position) * 10000000 / rate : 0;
    const HRESULT hr = ::RenderOffline(services, loop);
    source.Release();
    return hr;
}
