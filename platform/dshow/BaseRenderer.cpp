#include "platform/dshow/BaseRenderer.h"

#include "platform/dshow/StreamingSource.h"

#include <algorithm>

#include "platform/win/Sync.h"

// ---- The pin --------------------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, LPCWSTR name)
    : CBasePin("CRendererInputPin", renderer, &renderer->m_filterLock, hr, name, PINDIR_INPUT), m_renderer(renderer) {}

CRendererInputPin::~CRendererInputPin() {
    if (m_allocator) m_allocator->Release();
}

STDMETHODIMP CRendererInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CRendererInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return m_renderer->CheckMediaType(type); }

HRESULT CRendererInputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = CBasePin::SetMediaType(type);
    return FAILED(hr) ? hr : m_renderer->SetMediaType(type);
}

HRESULT CRendererInputPin::BreakConnect() {
    if (m_allocator) m_allocator->Release();
    m_allocator = nullptr;
    return S_OK;
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    if (!IsConnected() || m_renderer->m_waitState == State_Stopped || m_flushing) return S_OK;
    m_renderer->EndStream();
    return S_OK;
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
    m_flushing = true;
    m_renderer->m_abortWait = true;
    return S_OK;
}

STDMETHODIMP CRendererInputPin::EndFlush() {
    m_flushing = false;
    m_renderer->m_abortWait = false;
    return S_OK;
}

STDMETHODIMP CRendererInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (!m_allocator) {
        const HRESULT hr = CMemAllocator::Create(&m_allocator);
        if (FAILED(hr)) return *allocator = nullptr, hr;
    }
    *allocator = m_allocator;
    m_allocator->AddRef();
    return S_OK;
}

STDMETHODIMP CRendererInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    allocator->AddRef();
    if (m_allocator) m_allocator->Release();
    m_allocator = allocator;
    return S_OK;
}

STDMETHODIMP CRendererInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (!properties) return E_POINTER;
    return m_renderer->GetAllocatorRequirements(properties);
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // The atomic copy: a clocked graph stops the renderer while its sources still deliver.
    if (m_renderer->m_waitState == State_Stopped) return VFW_E_WRONG_STATE;
    if (m_flushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    const HRESULT hr = m_renderer->Render(sample);
    if (FAILED(hr))
        m_bRunTimeError = TRUE;
    else if (hr == S_OK)
        m_renderer->OnRendered(sample);
    return hr;
}

STDMETHODIMP CRendererInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count && (hr = Receive(samples[*processed])) == S_OK) ++*processed;
    return hr;
}

// ---- The filter -----------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr)
    : CBaseFilter(name, outer, &m_filterLock, classId),
      m_pin((InitializeCriticalSection(&m_filterLock), InitializeCriticalSection(&m_renderLock), this), hr, u"In") {
    m_renderEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_renderEvent && hr && SUCCEEDED(*hr)) *hr = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() {
    if (m_renderEvent) CloseHandle(m_renderEvent);
    if (m_waitClock) m_waitClock->Release();
    DeleteCriticalSection(&m_renderLock);
    DeleteCriticalSection(&m_filterLock);
}

STDMETHODIMP CBaseRenderer::Stop() {
    CDsAutoLock lock(&m_filterLock);
    const bool streaming = m_State != State_Stopped;
    // A sample waiting for its time gives up, so that the render lock comes free.
    m_abortWait = true;
    m_waitState = State_Stopped;
    const HRESULT hr = CBaseFilter::Stop();
    if (streaming) OnStopStreaming();
    CDsAutoLock render(&m_renderLock);
    m_ended = m_completed = false;
    m_first = true;
    m_abortWait = false;
    return hr;
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME start) {
    CDsAutoLock lock(&m_filterLock);
    const bool starting = m_State == State_Stopped;
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    m_waitBase = StartTime();
    m_waitState = State_Running;
    if (starting) OnStartStreaming();
    CDsAutoLock render(&m_renderLock);
    m_completed = false;
    // An end that came while paused is reported now.
    if (m_ended) EndStream();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CDsAutoLock lock(&m_filterLock);
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr)) m_waitState = State_Paused;
    return hr;
}

STDMETHODIMP CBaseRenderer::SetSyncSource(IReferenceClock* clock) {
    const HRESULT hr = CBaseFilter::SetSyncSource(clock);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> g(m_clockLock);
    if (clock) clock->AddRef();
    if (m_waitClock) m_waitClock->Release();
    m_waitClock = clock;
    return hr;
}

HRESULT CBaseRenderer::Render(IMediaSample* sample) {
    {
        CDsAutoLock render(&m_renderLock);
        if (m_ended) return E_UNEXPECTED;
        if (m_first) {
            m_first = false;
            OnReceiveFirstSample(sample);
        }
    }
    // The wait holds no lock: the filter's run takes the render lock, and must not wait for a time
    // the clock may never reach (an engine's clock stands still until its device moves).
    REFERENCE_TIME due = 0;
    bool released = false;
    if (WaitForRenderTime(sample, &released, &due) != S_OK) return S_FALSE;
    CDsAutoLock render(&m_renderLock);
    // A stop or flush came while it waited: the sample is dropped.
    if (m_abortWait || m_waitState == State_Stopped) return S_FALSE;
    m_released = released;
    m_releaseTime = due;
    OnRenderStart(sample);
    const HRESULT hr = DoRenderSample(sample);
    OnRenderEnd(sample);
    if (FAILED(hr)) NotifyGraph(this, EC_ERRORABORT, LONG_PTR(hr));
    return hr;
}

HRESULT CBaseRenderer::WaitForRenderTime(IMediaSample* sample, bool* released, REFERENCE_TIME* due) {
    IReferenceClock* clock = nullptr;
    {
        std::lock_guard<std::mutex> g(m_clockLock);
        clock = m_waitClock;
        if (clock) clock->AddRef();
    }
    if (!clock) return S_OK;
    HRESULT result = S_OK;
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
        for (;;) {
            if (m_abortWait) {
                result = S_FALSE;
                break;
            }
            const int state = m_waitState.load();
            const REFERENCE_TIME base = m_waitBase.load();
            if (state == State_Stopped) {
                result = S_FALSE;
                break;
            }
            if (state == State_Paused) {
                // Stream time stands still until the run.
                WaitForSingleObject(m_renderEvent, 10);
                continue;
            }
            REFERENCE_TIME now = 0;
            if (FAILED(clock->GetTime(&now))) break;
            if (now - base >= start) {
                *released = true;
                *due = now;
                break;
            }
            ResetEvent(m_renderEvent);
            DWORD_PTR cookie = 0;
            const HRESULT advised = clock->AdviseTime(base, start, HEVENT(m_renderEvent), &cookie);
            // Short slices: a stop, a flush or a new run start is seen soon.
            const LONGLONG wait = std::clamp<LONGLONG>((start - (now - base)) / 10000 + 1, 1, 20);
            WaitForSingleObject(m_renderEvent, DWORD(wait));
            if (SUCCEEDED(advised)) clock->Unadvise(cookie);
        }
    }
    clock->Release();
    return result;
}

void CBaseRenderer::EndStream() {
    CDsAutoLock render(&m_renderLock);
    m_ended = true;
    if (m_completed || m_State != State_Running) return;
    m_completed = true;
    OnEndOfStream();
    NotifyGraph(this, EC_COMPLETE, S_OK);
}
