#include "audio/dxframework/Filter.h"

#include <cstring>
#include <new>

#include "audio/dxframework/params/MediaParamsObject.h"
#include "audio/dxframework/linker/PluginLinkerFilterData.h"
#include "platform/com/Persist.h"

// ---- CDXi ------------------------------------------------------------------------------------

CDXi::CDXi(CDXiSynthContext* context) : m_context(context) { InitializeCriticalSection(&m_lock); }

CDXi::~CDXi() { DeleteCriticalSection(&m_lock); }

// ---- The instrument --------------------------------------------------------------------------

CDxiInstrument::CDxiInstrument(const char* name) : m_name(name) { InitializeCriticalSection(&m_lock); }

CDxiInstrument::~CDxiInstrument() { DeleteCriticalSection(&m_lock); }

STDMETHODIMP CDxiInstrument::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxInstrument) {
        *object = static_cast<IMfxInstrument*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CDxiInstrument::AddRef() { return ++m_ref; }

STDMETHODIMP_(ULONG) CDxiInstrument::Release() {
    const ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
}

// ---- The soft synth --------------------------------------------------------------------------

CSoftSynth::CSoftSynth(CDXi* plugIn, HRESULT* hr) : m_plugIn(plugIn) {
    if (FAILED(*hr)) return;
    m_instrument = new (std::nothrow) CDxiInstrument("SurroundLinker");
    if (!m_instrument) *hr = E_OUTOFMEMORY;
}

CSoftSynth::~CSoftSynth() {
    for (IUnknown*& context : m_hostContext) {
        if (context) context->Release();
        context = nullptr;
    }
    if (m_instrument) m_instrument->Release();
}

// ---- The filter ------------------------------------------------------------------------------

CFilter::CFilter(HRESULT* hr)
    : CSoftSynth(static_cast<CSurroundLinker*>(this), hr),
      CSurroundLinker(this, nullptr),
      CBaseFilter("Filter", nullptr, CSurroundLinker::Lock(), CLSID_SurroundLinker) {
    SetOwner(static_cast<IBaseFilter*>(this));
    if (FAILED(*hr)) return;
    m_input.reset(new (std::nothrow) CFilterInputPin(this, CSurroundLinker::Lock(), hr));
    if (!m_input) *hr = E_OUTOFMEMORY;
    if (FAILED(*hr)) return;
    *hr = CMediaParams::Create(&m_mediaParams, static_cast<IBaseFilter*>(this));
    if (FAILED(*hr)) return;
    m_mediaParams->SetPlugIn(this);
    SetMediaParams(m_mediaParams);
    *hr = CSurroundLinker::Initialize();
}

CFilter::~CFilter() {
    SetMediaParams(nullptr);
    if (m_mediaParams) {
        m_mediaParams->SetPlugIn(nullptr);
        m_mediaParams->DetachOwner();
        m_mediaParams->Release();
    }
    m_outputs.clear();
    m_input.reset();
}

HRESULT CFilter::Create(IUnknown** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) CFilter(&hr);
    if (!made) return E_OUTOFMEMORY;
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    // Never aggregated: the filter's face stands for its unknown.
    *filter = static_cast<IBaseFilter*>(made);
    return hr;
}

HRESULT CreateSurroundLinkerFilter(IUnknown** filter) { return CFilter::Create(filter); }

STDMETHODIMP CFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (riid == IID_IPersistStream) {
        IPersistStream* persist = PersistFace();
        if (!persist) return E_OUTOFMEMORY;
        return GetInterface(persist, object);
    }
    if (riid == IID_IMfxSoftSynth) return GetInterface(static_cast<IMfxSoftSynth*>(this), object);
    if (riid == IID_IMediaParamsCapture) return GetInterface(static_cast<IMediaParamsCapture*>(this), object);
    if (riid == IID_IVSTWrapper || riid == IID_IVSTWrapper2)
        return GetInterface(static_cast<IVSTWrapper2*>(this), object);
    if (riid == IID_IPluginLinker) return GetInterface(static_cast<IPluginLinker*>(this), object);
    if (riid == IID_ILinkerProperties) return GetInterface(static_cast<ILinkerProperties*>(this), object);
    if (m_mediaParams && m_mediaParams->GetFilterFace(riid, object) == S_OK) return S_OK;
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CFilter::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<CLSID> ids;
    HRESULT hr = GetPageList(&ids);
    if (FAILED(hr)) return hr;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    std::memcpy(pages->pElems, ids.data(), ids.size() * sizeof(GUID));
    pages->cElems = ULONG(ids.size());
    return S_OK;
}

template <class Call>
HRESULT CFilter::ForEachSynth(Call call) {
    CDXiLock lock(this);
    HRESULT result = S_FALSE;
    for (CPluginLinkerFilterData* instance : Instances()) {
        IMfxSoftSynth* synth = nullptr;
        if (!instance->filter ||
            FAILED(instance->filter->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) || !synth)
            continue;
        result = call(synth);
        synth->Release();
    }
    return result;
}

STDMETHODIMP CFilter::AttachContext(IUnknown* context) {
    // Each instance called keeps a reference of its own; the caller's is given back at the end.
    const HRESULT hr = ForEachSynth([context](IMfxSoftSynth* s) {
        if (context) context->AddRef();
        return s->AttachContext(context);
    });
    if (context) context->Release();
    return hr;
}

STDMETHODIMP CFilter::DetachContext() {
    return ForEachSynth([](IMfxSoftSynth* s) { return s->DetachContext(); });
}

STDMETHODIMP CFilter::OnPlayStart(LONG time) {
    return ForEachSynth([time](IMfxSoftSynth* s) { return s->OnPlayStart(time); });
}

STDMETHODIMP CFilter::OnPlayLoop(LONG loopStart, LONG loopEnd) {
    return ForEachSynth([loopStart, loopEnd](IMfxSoftSynth* s) { return s->OnPlayLoop(loopStart, loopEnd); });
}

STDMETHODIMP CFilter::OnPlayStop(LONG time) {
    return ForEachSynth([time](IMfxSoftSynth* s) { return s->OnPlayStop(time); });
}

STDMETHODIMP CFilter::GetBankList(LONG**, DWORD*) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::QueryBankPatch(LONG, LONG) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::ValidateBankPatch(LONG, LONG) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::GetPatchNames(LONG, IUnknown**) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::GetNoteNames(LONG, LONG, IUnknown**) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::GetControllerNames(IUnknown**) {
    CDXiLock lock(this);
    return S_FALSE;
}

STDMETHODIMP CFilter::GetRpnNames(IUnknown** list) {
    CDXiLock lock(this);
    return Instrument()->GetRpnNames(list);
}

STDMETHODIMP CFilter::GetNrpnNames(IUnknown** list) {
    CDXiLock lock(this);
    return Instrument()->GetNrpnNames(list);
}

HRESULT CFilter::LockPlugIn() {
    EnterCriticalSection(CSurroundLinker::Lock());
    return 0;
}

HRESULT CFilter::UnlockPlugIn() {
    LeaveCriticalSection(CSurroundLinker::Lock());
    return 0;
}

CFilterInputPin::CFilterInputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CFilterInputPin", filter, lock, hr, u"Input") {}
