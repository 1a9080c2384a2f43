// The media filter that wraps one plug-in object of the runtime: pins, format negotiation,
// allocators, streaming state, persistence, property pages and processing-time counters. The
// plug-in sees only frames and formats. In-place plug-ins rewrite the input buffer where it lies;
// buffer-to-buffer ones fill a separate output buffer; asynchronous ones are handed the input
// samples and deliver through the output pin themselves.
#pragma once

#include "fxruntime/PlugIn.h"
#include "platform/com/Persist.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterSetup.h"

class CPlugInAdapter;

class CPlugInAdapterInput final : public CBaseInputPin {
public:
    CPlugInAdapterInput(CPlugInAdapter* filter, HRESULT* hr, LPCWSTR name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CPlugInAdapter* m_adapter;
};

class CPlugInAdapterOutput final : public CBaseOutputPin, public IPlugInOutput {
public:
    CPlugInAdapterOutput(CPlugInAdapter* filter, HRESULT* hr, LPCWSTR name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override {
        return CBaseOutputPin::GetDeliveryBuffer(sample, start, stop, flags);
    }
    HRESULT Deliver(IMediaSample* sample) override { return CBaseOutputPin::Deliver(sample); }
    HRESULT DeliverEndOfStream() override { return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED; }

private:
    CPlugInAdapter* m_adapter;
};

class CPlugInAdapter final : public CBaseFilter,
                             public IPersistStream,
                             public ISpecifyPropertyPages,
                             public IPlugInCpuLoad,
                             public IAMovieSetup {
public:
    enum Style { kInPlace = 0, kBufToBuf = 1, kAsync = 2 };

    // factory->CreatePlugIn's object is held for the adapter's life; *hr is E_OUTOFMEMORY when
    // the factory made none, else the plug-in's answer for IID_IPlugIn.
    CPlugInAdapter(Style style, IFilterFactoryBase* factory, IUnknown* outer, HRESULT* hr);
    ~CPlugInAdapter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &m_setup; }

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
    STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;
    // IPlugInCpuLoad
    BOOL STDMETHODCALLTYPE EnableTiming(BOOL enable) override;
    void STDMETHODCALLTYPE ResetTiming() override;
    double STDMETHODCALLTYPE GetCpuLoad() override;
    // IAMovieSetup
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // The shared setup record of the runtime with this class and name filled in.
    static void FillSetup(AMOVIESETUP_FILTER* record, const CLSID* clsid, LPCWSTR name);

    static LONG LiveCount();

private:
    friend class CPlugInAdapterInput;
    friend class CPlugInAdapterOutput;

    HRESULT StartStreaming();
    HRESULT StopStreaming();
    HRESULT ProcessSample(IMediaSample* sample);
    HRESULT EndOfInput();
    HRESULT BuildCandidates();
    void Abort(HRESULT hr);
    ITransformPlugIn* Transform() const { return m_style == kInPlace ? nullptr : static_cast<ITransformPlugIn*>(m_plugIn); }

    Style m_style;
    IFilterFactoryBase* m_factory;
    IPlugInBase* m_plugIn = nullptr;
    IInPlacePlugIn2* m_inPlace2 = nullptr;
    CRITICAL_SECTION m_filterLock;
    CRITICAL_SECTION m_streamLock;
    CPlugInAdapterInput* m_input = nullptr;
    CPlugInAdapterOutput* m_output = nullptr;
    AMOVIESETUP_FILTER m_setup{};
    int m_inAlign = 0;
    int m_inRate = 0;
    int m_outAlign = 0;
    int m_candidates[16];
    int m_candidateCount = 0;
    bool m_candidatesBuilt = false;
    bool m_dirty = false;
    bool m_streaming = false;
    bool m_timing = false;
    LONGLONG m_frequency = 0;
    LONGLONG m_ticks = 0;
    LONGLONG m_frames = 0;
};

// The wave format of output candidate n (0 to 15).
WAVEFORMATEX PlugInOutputCandidate(int n);
