// The hosted EQ effect as a filter with one input and one output pin, so that a plug-in node can
// run it like any other plug-in. Its parameter, state and processing faces are the inner
// effect's: asking the filter for them hands out the inner object, which the proxy binds to.
#include <algorithm>
#include <cstring>
#include <new>

#include "audio/fx/BuiltInEq.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/mm/WaveFormat.h"

namespace {

// The checks here are what the pins later divide by and index with: at least 32 bits and one
// channel make a frame of 4 bytes or more, so Receive never divides by zero. A null format is
// refused too, which lets callers pass the result of WaveFormatOf straight in.
bool Playable(const WAVEFORMATEX* wf) {
    return wf && (wf->wBitsPerSample == 32 || wf->wBitsPerSample == 64) && wf->nChannels >= 1 &&
           wf->nChannels <= CEqFilter::kMaxChannels && wf->nSamplesPerSec > 0;
}

class CEqPinFilter;

class CEqInputPin final : public CBaseInputPin {
public:
    CEqInputPin(CEqPinFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;

private:
    // Not owned: the filter deletes its pins, so it outlives them. The pin reaches the other pin
    // and the effect's processing through it.
    CEqPinFilter* m_owner;
};

class CEqOutputPin final : public CBaseOutputPin {
public:
    CEqOutputPin(CEqPinFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    CEqPinFilter* m_owner;
};

class CEqPinFilter final : public CBaseFilter {
public:
    // Takes over the caller's reference to the hosted effect, whatever hr reports, and gives it
    // back in the destructor. The lock is initialised before the pins are made because both are
    // given its address.
    CEqPinFilter(IUnknown* hosted, HRESULT* hr) : CBaseFilter("BuiltInEq", nullptr, &m_lock, CLSID_HostedEqA), m_hosted(hosted) {
        InitializeCriticalSection(&m_lock);
        m_input = new CEqInputPin(this, &m_lock, hr);
        m_output = new CEqOutputPin(this, &m_lock, hr);
        if (FAILED(hosted->QueryInterface(IID_IHostedEqProcess, reinterpret_cast<void**>(&m_process))) || !m_process)
            *hr = E_NOINTERFACE;
    }
    // The pins go first, while the lock and the filter they point to still exist; the lock goes
    // last.
    ~CEqPinFilter() override {
        delete m_input;
        delete m_output;
        if (m_process) m_process->Release();
        m_hosted->Release();
        DeleteCriticalSection(&m_lock);
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The caller gets the inner effect's own pointer, counted by the inner effect. Asking that
        // pointer for IUnknown therefore gives the effect's identity, not the filter's.
        if (riid == IID_IMediaParams || riid == IID_IMediaParamInfo || riid == IID_IPersistStream ||
            riid == IID_IHostedEqProcess || riid == IID_IMediaParamsSetUICallback)
            return m_hosted->QueryInterface(riid, object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : n == 1 ? m_output : nullptr; }
    CEqInputPin* Input() const { return m_input; }
    CEqOutputPin* Output() const { return m_output; }
    IHostedEqProcess* Process() const { return m_process; }

private:
    CRITICAL_SECTION m_lock;
    IUnknown* m_hosted;
    IHostedEqProcess* m_process = nullptr;
    CEqInputPin* m_input = nullptr;
    CEqOutputPin* m_output = nullptr;
};

CEqInputPin::CEqInputPin(CEqPinFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("BuiltInEqIn", filter, lock, hr, u"In"), m_owner(filter) {}

HRESULT CEqInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return Playable(WaveFormatOf(type)) ? S_OK : S_FALSE; }

// The input is copied into a buffer of the output connection and filtered there, so the upstream
// sample keeps its sound. Errors from the effect or from downstream go back to the sender.
STDMETHODIMP CEqInputPin::Receive(IMediaSample* sample) {
    // Only S_OK goes on; the base answers S_FALSE during a flush, for example, and that is handed
    // back unchanged.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    CEqOutputPin* output = m_owner->Output();
    const WAVEFORMATEX* in = WaveFormatOf(&CurrentMediaType());
    const WAVEFORMATEX* out = WaveFormatOf(&output->CurrentMediaType());
    if (!in || !out || !output->IsConnected()) return S_FALSE;
    if (in->nChannels != out->nChannels || in->wBitsPerSample != out->wBitsPerSample) return E_FAIL;
    // Whole frames only. 32-bit stereo has frames of 8 bytes, so a sample of 1030 bytes is cut to
    // 1024.
    const DWORD frameBytes = DWORD(in->wBitsPerSample / 8) * in->nChannels;
    const LONG length = LONG(DWORD(sample->GetActualDataLength()) / frameBytes * frameBytes);
    IMediaSample* result = nullptr;
    // A buffer received here carries one reference, which each way out below must release or the
    // allocator runs dry.
    hr = output->GetDeliveryBuffer(&result, nullptr, nullptr, 0);
    if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_FAIL;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    result->GetPointer(&to);
    // The buffer's size was settled with the downstream allocator, not by this sample, so the fit
    // is checked before the copy.
    if (!from || !to || length > result->GetSize()) {
        result->Release();
        return E_FAIL;
    }
    std::memcpy(to, from, size_t(length));
    hr = m_owner->Process()->Process(to, DWORD(length) / frameBytes, in->nChannels, in->wBitsPerSample, in->nSamplesPerSec);
    if (FAILED(hr)) {
        result->Release();
        return hr;
    }
    result->SetActualDataLength(length);
    REFERENCE_TIME start = 0, end = 0;
    // Times are copied only when both start and stop are set; GetTime answers with another success
    // code for a start alone.
    if (sample->GetTime(&start, &end) == S_OK) result->SetTime(&start, &end);
    result->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    hr = output->Deliver(result);
    result->Release();
    return hr;
}

CEqOutputPin::CEqOutputPin(CEqPinFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("BuiltInEqOut", filter, lock, hr, u"Out"), m_owner(filter) {}

HRESULT CEqOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = WaveFormatOf(type);
    if (!Playable(wf)) return S_FALSE;
    // The output is the input's format: the EQ changes no width.
    const WAVEFORMATEX* in = WaveFormatOf(&m_owner->Input()->CurrentMediaType());
    // While the input has no wave format yet there is nothing to compare with, and a playable type
    // passes.
    if (in && (in->wBitsPerSample != wf->wBitsPerSample || in->nChannels != wf->nChannels)) return S_FALSE;
    return S_OK;
}

// Raises what downstream asked for to at least 4 buffers of 4096 frames and keeps larger wishes.
// For 32-bit stereo the block is 8 bytes, which makes 32768 bytes a buffer.
HRESULT CEqOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const WAVEFORMATEX* wf = WaveFormatOf(&CurrentMediaType());
    if (!wf) return E_FAIL;
    properties->cBuffers = std::max<LONG>(properties->cBuffers, 4);
    properties->cbBuffer = std::max<LONG>(properties->cbBuffer, LONG(wf->nBlockAlign) * 4096);
    // SetProperties needs an alignment of at least 1; a zero here means that nobody asked for one.
    if (properties->cbAlign < 1) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(properties, &actual);
}

}  // namespace

HRESULT CreateBuiltInEqFilter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* hosted = nullptr;
    HRESULT hr = CreateHostedEq(&hosted);
    if (FAILED(hr)) return hr;
    hr = S_OK;
    auto* filter = new (std::nothrow) CEqPinFilter(hosted, &hr);
    if (!filter) {
        // The one case in which no filter took over the effect's reference, so it is released
        // here.
        hosted->Release();
        return E_OUTOFMEMORY;
    }
    // Holds the filter through the query. If construction or the query failed, the release below
    // is the last one and destroys the filter with its pins and effect, leaving *out null.
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(out));
    filter->NonDelegatingRelease();
    return hr;
}
