// The base of renderer filters: one input pin whose types and samples the derived class judges
// and renders. Without a reference clock samples are rendered as they arrive; with one, a sample
// that has a time waits until the clock reaches the run's start plus that time (while paused it
// waits for the run; a stop or a flush ends the wait and drops it). The end of the stream is
// reported to the graph as EC_COMPLETE once per run, a rendering failure as EC_ERRORABORT.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"

class CBaseRenderer;

class CRendererInputPin final : public CBasePin, public IMemInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, LPCWSTR name);
    ~CRendererInputPin() override;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return NonDelegatingQueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pFilter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pFilter->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

private:
    CBaseRenderer* m_renderer;
    IMemAllocator* m_allocator = nullptr;
    std::atomic<bool> m_flushing{false};  // set by the graph while a streaming thread delivers
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;

    // S_OK when the renderer takes the type.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
    // Renders one sample; a failure ends the stream with EC_ERRORABORT.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // What the pin's allocator must hold; none by default.
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

    // Hooks around streaming; they do nothing unless overridden.
    virtual void OnReceiveFirstSample(IMediaSample*) {}
    virtual void OnStartStreaming() {}
    virtual void OnStopStreaming() {}
    virtual void OnRenderStart(IMediaSample*) {}
    virtual void OnRenderEnd(IMediaSample*) {}
    virtual void OnEndOfStream() {}
    // After a sample was rendered, outside the renderer's locks: a renderer that keeps the
    // streaming thread waits here, where a state change of the filter can still take the locks.
    virtual void OnRendered(IMediaSample*) {}

    CRendererInputPin* InputPin() { return &m_pin; }
    CRITICAL_SECTION* RendererLock() { return &m_renderLock; }
    bool Completed() const { return m_completed; }
    // From DoRenderSample: the clock's time at which the sample was found due; false when it
    // waited on no clock (none set, or a sample without times).
    bool ReleaseTime(REFERENCE_TIME* time) const {
        if (m_released) *time = m_releaseTime;
        return m_released;
    }

private:
    friend class CRendererInputPin;
    HRESULT Render(IMediaSample* sample);
    // S_OK when the sample's time has come (*released and *due set when a clock said so), S_FALSE
    // when a stop or flush ended the wait. Called without the renderer's locks.
    HRESULT WaitForRenderTime(IMediaSample* sample, bool* released, REFERENCE_TIME* due);
    void EndStream();

    CRITICAL_SECTION m_filterLock;
    CRITICAL_SECTION m_renderLock;
    CRendererInputPin m_pin;
    bool m_ended = false;
    bool m_completed = false;
    bool m_first = true;
    // The sample being rendered's due reading (under the render lock, set once its wait is over).
    bool m_released = false;
    REFERENCE_TIME m_releaseTime = 0;
    // What a waiting sample reads without the filter lock (taken before the render lock).
    std::atomic<bool> m_abortWait{false};
    std::atomic<int> m_waitState{State_Stopped};
    std::atomic<REFERENCE_TIME> m_waitBase{0};
    std::mutex m_clockLock;
    IReferenceClock* m_waitClock = nullptr;
    HANDLE m_renderEvent = nullptr;  // set by the clock at a sample's time
};

// A new renderer of type T made with args (the last constructor argument is its HRESULT), handed
// out with one reference; a construction failure deletes it.
template <class T, class... Args>
HRESULT CreateRendererFilter(IBaseFilter** filter, Args&&... args) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* f = new (std::nothrow) T(std::forward<Args>(args)..., &hr);
    if (!f) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete f;
        return hr;
    }
    *filter = static_cast<CBaseRenderer*>(f);
    f->AddRef();
    return S_OK;
}
