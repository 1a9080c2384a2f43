/*
 * Runs a synth plug-in as a DirectShow filter with one input pin and a changing list of output
 * pins. Filter, pins and plug-in share one critical section, the plug-in's own, which is entered
 * again by nested calls on the same thread. A sample arriving at the input gets one buffer per
 * connected output, goes through the plug-in's Process between PrepareSlice and FinishSlice, and
 * is then delivered downstream. With the input ended or unconnected, the same steps run without an
 * input until the plug-in ends its tail. Format checks pass through the filter to the plug-in,
 * which keeps the accepted formats.
 */
#include "loopdeck/dxi/Filter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "audio/engine/SampleInterfaces.h"

#ifndef VFW_E_NOT_IN_GRAPH
#define VFW_E_NOT_IN_GRAPH _HRESULT_TYPEDEF_(0x8004025F)
#endif

namespace loopdeck {

namespace {

// A wave format block on the wire: the record's fields without its trailing padding.
constexpr ULONG kWaveFormatBytes = 18;

// Output-pin identifiers of every filter of the module, never reused.
std::atomic<DWORD> s_nextPinId{1};
// Number of live CFilter objects: the constructor raises it and the destructor lowers it, also for
// a filter whose construction failed.
std::atomic<LONG> s_moduleLocks{0};

// Sent to the graph when the filter's outputs change.
constexpr LONG kGraphChanged = 0x50;

// Null for a missing block or one shorter than 18 bytes, so a 16-byte PCM block without the size
// field counts as no format. The pointer reads into the media type's own block and is good only as
// long as that block is.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* type) {
    return type && type->pbFormat && type->cbFormat >= kWaveFormatBytes
               ? reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)
               : nullptr;
}

// The 18 bytes of a wave format block, whatever follows them.
WAVEFORMATEX CopyWaveFormat(const WAVEFORMATEX* source) {
    // Zeroed first, so that padding beyond the 18 copied bytes has a defined value.
    WAVEFORMATEX format{};
    std::memcpy(&format, source, kWaveFormatBytes);
    return format;
}

// Null when the sample has no such face. Otherwise the query has added a reference, which the
// caller must release.
IDeferZeroFill* DeferZeroFillOf(IMediaSample* sample) {
    IDeferZeroFill* face = nullptr;
    if (FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&face)))) return nullptr;
    return face;
}

// Marks a pin as being checked for the length of a scope. CheckMediaType answers S_OK at once
// while the flag is set, so a check that comes back to the same pin from inside the plug-in's
// answer ends there instead of recursing. The destructor clears the flag on every return path.
class CPinCheck {
public:
    explicit CPinCheck(BOOL* flag) : m_flag(flag) { *m_flag = TRUE; }
    ~CPinCheck() { *m_flag = FALSE; }
    CPinCheck(const CPinCheck&) = delete;
    CPinCheck& operator=(const CPinCheck&) = delete;

private:
    BOOL* m_flag;
};

}  // namespace

LONG DXiModuleLockCount() { return s_moduleLocks.load(); }

// ---- CDXi ------------------------------------------------------------------------------------

CDXi::CDXi(CDXiSynthContext* context) : m_context(context) { InitializeCriticalSection(&m_lock); }

// The filter and its pins hold pointers to this lock, so the plug-in has to outlive them.
CDXi::~CDXi() { DeleteCriticalSection(&m_lock); }

// ---- The input pin ---------------------------------------------------------------------------

CFilterInputPin::CFilterInputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("CFilterInputPin", filter, lock, hr, u"Input"), m_owner(filter) {}

// The format must suit the plug-in and also every output already connected. An unconnected output
// has no type to compare and does not count. The plug-in's own answer is handed back unchanged, so
// S_FALSE refuses too.
HRESULT CFilterInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (m_checking) return S_OK;
    CPinCheck check(&m_checking);
    const HRESULT hr = m_owner->CheckFormat(type, true);
    if (hr != S_OK) return hr;
    for (CFilterOutputPin* pin : m_owner->Outputs()) {
        if (pin->IsConnected() && m_owner->CheckTransformTypes(type, &pin->CurrentMediaType()) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// The base keeps the type first; only when it has taken it does the plug-in's stored copy change,
// so the two do not part on a failure.
HRESULT CFilterInputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_owner->StoreFormat(type, true);
}

// An output whose agreed type no longer fits the input's is negotiated again through the graph.
// Without a graph nothing can reconnect it, and the connection fails.
HRESULT CFilterInputPin::CompleteConnect(IPin* receiver) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receiver);
    if (FAILED(hr)) return hr;
    for (CFilterOutputPin* pin : m_owner->Outputs()) {
        if (!pin->IsConnected() || m_owner->CheckTransformTypes(&m_mt, &pin->CurrentMediaType()) == S_OK) continue;
        if (!m_owner->Graph()) return VFW_E_NOT_IN_GRAPH;
        hr = m_owner->Graph()->Reconnect(pin);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP CFilterInputPin::Receive(IMediaSample* sample) { return m_owner->ReceiveSample(sample); }

// The end is not passed on at once: the plug-in first renders its tail, and the outputs get their
// end of stream when that is done.
STDMETHODIMP CFilterInputPin::EndOfStream() { return m_owner->RenderEndOfStream(); }

// Downstream hears of the flush before the input pin itself changes state. The pin's lock is the
// plug-in's, which ForEachConnectedOutput enters a second time; a critical section allows that on
// one thread.
STDMETHODIMP CFilterInputPin::BeginFlush() {
    CDsAutoLock lock(m_pLock);
    const HRESULT hr = m_owner->ForEachConnectedOutput(&CFilterOutputPin::DeliverBeginFlush);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CFilterInputPin::EndFlush() {
    CDsAutoLock lock(m_pLock);
    const HRESULT hr = m_owner->ForEachConnectedOutput(&CFilterOutputPin::DeliverEndFlush);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CFilterInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CDsAutoLock lock(m_pLock);
    for (CFilterOutputPin* pin : m_owner->Outputs()) {
        if (!pin->IsConnected()) continue;
        const HRESULT hr = pin->DeliverNewSegment(start, stop, rate);
        if (FAILED(hr)) return hr;
    }
    return CBaseInputPin::NewSegment(start, stop, rate);
}

// ---- The output pins -------------------------------------------------------------------------

CFilterOutputPin::CFilterOutputPin(CFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR name, DWORD id)
    : CBaseOutputPin("CFilterOutputPin", filter, lock, hr, name), m_owner(filter), m_id(id) {}

CFilterOutputPin::~CFilterOutputPin() {
    if (m_seeking) m_seeking->NonDelegatingRelease();
}

// The seeking helper is made on the first request and kept, so later requests get the same object.
// It passes seeking on through the input pin. The pin owns it by a non-delegating reference: a
// plain AddRef would go to the pin, which would then keep itself alive.
STDMETHODIMP CFilterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSeeking) {
        CDsAutoLock lock(m_pLock);
        if (!m_seeking) {
            HRESULT hr = S_OK;
            auto* p = new (std::nothrow) CPosPassThru("CFilterOutputPin seeking", static_cast<IPin*>(this), &hr, m_owner->InputPin());
            if (!p) return E_OUTOFMEMORY;
            // The reference is taken before the result is looked at, so that the release on
            // failure is the one that destroys the helper.
            p->NonDelegatingAddRef();
            if (FAILED(hr)) {
                p->NonDelegatingRelease();
                return hr;
            }
            m_seeking = p;
        }
        return m_seeking->NonDelegatingQueryInterface(riid, object);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// An output offers what the filter upstream of the input offers, so it has nothing to list until
// the input is connected.
STDMETHODIMP CFilterOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    IPin* upstream = m_owner->InputPin()->GetConnected();
    if (!upstream) return VFW_E_NOT_CONNECTED;
    return upstream->EnumMediaTypes(types);
}

// Tells outside references from the filter's own. The outside count is m_refs less one while
// m_owned is set; the answer is 1 when it leaves zero, -1 when it returns to zero, else 0. With
// the filter's reference alone, m_refs is 1: an AddRef takes the outside count from 0 to 1 and
// answers 1, the matching Release answers -1. Disowning lowers m_refs and clears m_owned together,
// so the outside count stays and the answer is 0.
LONG CFilterOutputPin::Count(LONG delta, bool disown, LONG* left) {
    std::lock_guard<std::mutex> lock(m_countLock);
    const LONG before = m_refs - (m_owned ? 1 : 0);
    m_refs += delta;
    if (disown) m_owned = false;
    *left = m_refs;
    const LONG after = m_refs - (m_owned ? 1 : 0);
    return before == 0 && after > 0 ? 1 : before > 0 && after == 0 ? -1 : 0;
}

// The first outside reference also holds the filter, and later ones add nothing to it. The
// filter's own reference does not count, or filter and pin would keep each other alive.
STDMETHODIMP_(ULONG) CFilterOutputPin::AddRef() {
    LONG left = 0;
    if (Count(1, false, &left) > 0) m_pFilter->AddRef();
    return ULONG(left);
}

// The filter goes last: its end may be what the pin held off.
STDMETHODIMP_(ULONG) CFilterOutputPin::Release() {
    LONG left = 0;
    // Read before the count drops, since the pin may be deleted before the filter is released.
    CBaseFilter* filter = m_pFilter;
    const bool drop = Count(-1, false, &left) < 0;
    if (left == 0) delete this;
    if (drop) filter->Release();
    return ULONG(left);
}

// Gives up the filter's own reference. A pin nobody else holds is deleted here; one held outside
// lives on until its last Release. The filter's count is not touched.
void CFilterOutputPin::Disown() {
    LONG left = 0;
    Count(-1, true, &left);
    if (left == 0) delete this;
}

// The format is put to the plug-in first, and only then is the input asked for. An output cannot
// agree a type before the input is connected, as there would be no input type to check the
// transform against.
HRESULT CFilterOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (m_checking) return S_OK;
    CPinCheck check(&m_checking);
    const HRESULT hr = m_owner->CheckFormat(type, false);
    if (hr != S_OK) return hr;
    CFilterInputPin* input = m_owner->InputPin();
    if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_owner->CheckTransformTypes(&input->CurrentMediaType(), type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFilterOutputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (!m_owner->InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_owner->StoreFormat(type, false);
}

// Offers exactly one type, at position 0: the input's type with its wave format as the plug-in
// suggests it. A type that comes with a format block is filled in place; an empty one first gets a
// copy of the input's.
HRESULT CFilterOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    CFilterInputPin* input = m_owner->InputPin();
    if (!input->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!type) return E_POINTER;
    const WAVEFORMATEX* offered = WaveFormatOf(&input->CurrentMediaType());
    if (!offered) return E_FAIL;
    // The pins' own connect hands an empty type: it gets the input's type to edit.
    if (!type->pbFormat) {
        const HRESULT hr = CopyMediaType(type, &input->CurrentMediaType());
        if (FAILED(hr)) return hr;
    }
    // A caller's block may be shorter than the 18 bytes written next.
    if (type->cbFormat < kWaveFormatBytes) return E_FAIL;
    std::memcpy(type->pbFormat, offered, kWaveFormatBytes);
    // The plug-in edits a whole record; only the block's bytes go back.
    WAVEFORMATEX suggested = CopyWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat));
    const HRESULT hr = m_owner->PlugInObject()->SuggestOutputFormat(&suggested);
    std::memcpy(type->pbFormat, &suggested, kWaveFormatBytes);
    return hr;
}

// Output buffers follow the size agreed at the input, because each slice produces as many frames
// as it receives. With the input unconnected the proposal goes to the allocator as it came.
HRESULT CFilterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    if (!allocator || !properties) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    CFilterInputPin* input = m_owner->InputPin();
    CDXi* plugIn = m_owner->PlugInObject();
    if (input->IsConnected()) {
        // An output reconnected while the input connects comes before the input's allocator is
        // agreed: it gets a second of audio per buffer rather than an allocator of no size.
        ALLOCATOR_PROPERTIES agreed{};
        IMemAllocator* upstream = input->Allocator();
        if (upstream && SUCCEEDED(upstream->GetProperties(&agreed)) && agreed.cbBuffer > 0) {
            *properties = agreed;
        } else if (properties->cbBuffer <= 0 || properties->cbAlign <= 0) {
            properties->cBuffers = std::max<LONG>(properties->cBuffers, 4);
            properties->cbBuffer = LONG(plugIn->StoredInputFormat().nAvgBytesPerSec);
            properties->cbAlign = 1;
        }
        // The same frames take twice the bytes when mono becomes stereo. With 16-bit samples, 4096
        // input bytes are 2048 mono frames and need 8192 bytes in stereo; the plug-in is then told
        // 8192 / 4 = 2048.
        if (plugIn->StoredInputFormat().nChannels == 1 && plugIn->StoredOutputFormat().nChannels == 2)
            properties->cbBuffer *= 2;
        plugIn->SetMaxBufferLength(properties->cbBuffer / 4);
    }
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(properties, &granted);
    *properties = granted;
    return hr;
}

HRESULT CFilterOutputPin::DeliverEndOfStream() { return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED; }
HRESULT CFilterOutputPin::DeliverBeginFlush() { return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED; }
HRESULT CFilterOutputPin::DeliverEndFlush() { return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED; }

// ---- The filter ------------------------------------------------------------------------------

CFilter::CFilter(std::unique_ptr<CDXi> made, REFCLSID classId, REFCLSID pageId, const AMOVIESETUP_FILTER* setup,
                 HRESULT* hr)
    : CDXiPlugInHolder{std::move(made)},
      CBaseFilter(nullptr, nullptr, plugIn->Lock(), classId),
      m_pageId(pageId),
      m_setup(setup) {
    // Counted before anything can fail, because the destructor also runs for a filter abandoned by
    // one of the early returns below. Members not reached by then must still be in a state the
    // destructor can handle, such as a null m_mediaParams.
    ++s_moduleLocks;
    SetPlugIn(plugIn.get());
    *hr = CreateInstrument(plugIn->PlugInName());
    if (FAILED(*hr)) return;
    // The plug-in learns its context and outer unknown before the pins and parameters are made and
    // before Initialize, so it can reach the filter from any of its calls.
    plugIn->SetSynthContext(this);
    plugIn->SetOuter(static_cast<IBaseFilter*>(this));
    m_input.reset(new (std::nothrow) CFilterInputPin(this, plugIn->Lock(), hr));
    if (!m_input) *hr = E_OUTOFMEMORY;
    if (FAILED(*hr)) return;
    *hr = CMediaParams::Create(&m_mediaParams, static_cast<IBaseFilter*>(this));
    if (FAILED(*hr)) return;
    m_mediaParams->SetPlugIn(&m_parameters);
    *hr = AddOutputPin(nullptr, nullptr);
    // Initialize comes last, when the input, the parameters and the first output already exist.
    if (FAILED(*hr)) return;
    *hr = plugIn->Initialize();
}

CFilter::~CFilter() {
    // A pin the graph still holds keeps its own count; the filter lets go of its references.
    for (CFilterOutputPin* pin : m_outputs) pin->Disown();
    m_outputs.clear();
    // Others may still hold the parameters object after this release, so its links to the plug-in
    // and to the filter are cut first.
    if (m_mediaParams) {
        m_mediaParams->SetPlugIn(nullptr);
        m_mediaParams->DetachOwner();
        m_mediaParams->Release();
    }
    m_input.reset();
    --s_moduleLocks;
}

// Takes over the plug-in in every case: it is destroyed with the filter, or on return when no
// filter is made. On success the caller owns the one reference; on failure the release destroys
// the half-built filter.
HRESULT CFilter::Create(std::unique_ptr<CDXi> plugIn, REFCLSID classId, REFCLSID pageId, IUnknown* outer,
                        IUnknown** filter, const AMOVIESETUP_FILTER* setup) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!plugIn) return E_POINTER;
    // Aggregation is not offered: the faces answer for the filter itself.
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) CFilter(std::move(plugIn), classId, pageId, setup, &hr);
    if (!made) return E_OUTOFMEMORY;
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    // Never aggregated: the filter's face stands for its unknown.
    *filter = static_cast<IBaseFilter*>(made);
    return S_OK;
}

STDMETHODIMP CFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // The plug-in may answer for an interface before the filter does, but not for IUnknown: COM
    // identity must stay the filter's own.
    if (riid != IID_IUnknown && plugIn->QueryPlugInInterface(riid, object) == S_OK) return S_OK;
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
    if (riid == IID_IMfxSoftSynth || riid == IID_IMfxSoftSynth2)
        return GetInterface(static_cast<IMfxSoftSynth2*>(this), object);
    if (riid == IID_IMfxNotify) return GetInterface(static_cast<IMfxNotify*>(this), object);
    if (riid == IID_IMfxInputPort) return GetInterface(static_cast<IMfxInputPort*>(this), object);
    if (m_mediaParams && m_mediaParams->GetFilterFace(riid, object) == S_OK) return S_OK;
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

int CFilter::GetPinCount() {
    CDXiLock lock(plugIn.get());
    return m_outputCount + 1;
}

// Pin 0 is the input and pin n is output n - 1. The bound is m_outputCount, which therefore has to
// match the size of m_outputs whenever the lock is let go. No reference is added.
CBasePin* CFilter::GetPin(int n) {
    CDXiLock lock(plugIn.get());
    if (n < 0 || n > m_outputCount) return nullptr;
    if (n == 0) return m_input.get();
    return m_outputs[size_t(n - 1)];
}

// The plug-in is deactivated once per stop, and only after the base has stopped; a second Stop
// returns early.
STDMETHODIMP CFilter::Stop() {
    CDXiLock lock(plugIn.get());
    if (m_State == State_Stopped) return S_OK;
    const HRESULT hr = CBaseFilter::Stop();
    if (FAILED(hr)) return hr;
    return plugIn->OnDeactivate();
}

STDMETHODIMP CFilter::Pause() {
    CDXiLock lock(plugIn.get());
    if (m_State == State_Paused) return S_OK;
    const bool wasStopped = m_State == State_Stopped;
    m_samplePosition = 0;
    const HRESULT hr = CBaseFilter::Pause();
    // Without an input no sample will ever arrive to drive the plug-in, so the rendering happens
    // here, on the caller's thread and under the lock.
    if (SUCCEEDED(hr) && !m_input->IsConnected()) RenderEndOfStream();
    // Only the step from stopped activates the plug-in; pausing a running filter does not.
    if (wasStopped && SUCCEEDED(hr)) return plugIn->OnActivate();
    return hr;
}

STDMETHODIMP CFilter::Run(REFERENCE_TIME start) {
    CDXiLock lock(plugIn.get());
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    if (!m_input->IsConnected()) RenderEndOfStream();
    return S_OK;
}

// No page identifier means an empty list and S_OK. The array comes from the COM task allocator
// because the caller frees it.
STDMETHODIMP CFilter::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (m_pageId == GUID_NULL) return S_OK;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = m_pageId;
    pages->cElems = 1;
    return S_OK;
}

// ---- Persistence -----------------------------------------------------------------------------

STDMETHODIMP CFilter::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    char digits[16];
    // Eleven zeros and a space make twelve characters, which with the terminator fit in digits.
    // They are widened one by one to UTF-16, giving 24 bytes, and the terminator is not written.
    std::snprintf(digits, sizeof digits, "%011d ", 0);
    char16_t header[12];
    for (int i = 0; i < 12; ++i) header[i] = char16_t(digits[i]);
    ULONG written = 0;
    HRESULT hr = stream->Write(header, kVersionHeaderBytes, &written);
    if (FAILED(hr)) return hr;
    // A stream can report success for a short write, so the count is checked as well.
    if (written != kVersionHeaderBytes) return STG_E_MEDIUMFULL;
    CDXiLock lock(plugIn.get());
    hr = plugIn->WriteState(stream);
    if (SUCCEEDED(hr)) m_dirty = !clearDirty;
    return hr;
}

STDMETHODIMP CFilter::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    // A version is eleven digits; a run of digits far longer is no header.
    constexpr int kMaxDigits = 20;
    int digits = 0;
    // Reads one unit at a time, so that the stream stands exactly at the plug-in's state when the
    // delimiter has been taken. The header Save writes takes twelve reads: eleven digits and the
    // space. A minus sign passes only as the first unit, and the twenty-first digit is refused.
    // The number itself is not kept.
    for (bool first = true;; first = false) {
        char16_t unit = 0;
        ULONG read = 0;
        const HRESULT hr = stream->Read(&unit, sizeof unit, &read);
        if (FAILED(hr)) return hr;
        if (read != sizeof unit) return VFW_E_INVALID_FILE_FORMAT;
        if (unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == 0) break;
        if (first && unit == u'-') continue;
        if (unit < u'0' || unit > u'9' || ++digits > kMaxDigits) return VFW_E_INVALID_FILE_FORMAT;
    }
    CDXiLock lock(plugIn.get());
    return plugIn->ReadState(stream);
}

// No lock is taken: GetPersistSize is one of the calls the plug-in must expect without it.
STDMETHODIMP CFilter::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    size->QuadPart = ULONGLONG(plugIn->GetPersistSize()) + kVersionHeaderBytes;
    return S_OK;
}

// ---- Output pins -----------------------------------------------------------------------------

// The host's notify code 1 asks it to disconnect the synth, so no notice goes out before a change:
// a host connected without a notify face still refuses the change.
HRESULT CFilter::NotifyBefore() { return IsConnected() && !NotifyHost() ? E_FAIL : S_OK; }

// Tells the graph, if it has an event sink, and then the connected host how many outputs there are
// now. A missing graph or sink is no failure; a host's refusal is returned.
HRESULT CFilter::NotifyAfter(LONG count) {
    if (IsConnected() && !NotifyHost()) return E_FAIL;
    IMediaEventSink* sink = nullptr;
    if (Graph() && SUCCEEDED(Graph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(kGraphChanged, 0, 0);
        sink->Release();
    }
    if (!IsConnected()) return S_OK;
    const HRESULT hr =
        NotifyHost()->OnPlugInNotify(kMfxNotifySynthOutputsChanged, static_cast<IBaseFilter*>(this), DWORD(count));
    return FAILED(hr) ? hr : S_OK;
}

// One slot per output is the most a slice can need, so GetOutputBuffers fills the slots without a
// bound check. Every change to m_outputs has to be followed by this.
void CFilter::ResizeDescriptors() {
    m_descs.resize(m_outputs.size());
    m_connected.resize(m_outputs.size());
}

// Without a name the pin is numbered from the present count, so the first is "Output 1". A longer
// name is cut to 255 characters.
HRESULT CFilter::AddOutputPin(const char* name, DWORD* id) {
    CDXiLock lock(plugIn.get());
    HRESULT hr = NotifyBefore();
    if (FAILED(hr)) return hr;
    char text[256];
    if (name)
        std::snprintf(text, sizeof text, "%s", name);
    else
        std::snprintf(text, sizeof text, "Output %d", int(m_outputCount + 1));
    std::u16string pinName;
    // The cast to unsigned keeps bytes above 127 in range: 0xE9 becomes U+00E9, where a signed
    // char would be extended to 0xFFE9.
    for (const char* c = text; *c; ++c) pinName.push_back(char16_t(static_cast<unsigned char>(*c)));
    const DWORD pinId = s_nextPinId.fetch_add(1);
    hr = S_OK;
    auto* pin = new (std::nothrow) CFilterOutputPin(this, plugIn->Lock(), &hr, pinName.c_str(), pinId);
    if (!pin) return E_OUTOFMEMORY;
    pin->AddRef();  // the filter's own count
    if (FAILED(hr)) {
        // Gives back the count taken just above, which deletes the pin: nobody else holds it yet.
        pin->Disown();
        return hr;
    }
    m_outputs.push_back(pin);
    ++m_outputCount;
    ResizeDescriptors();
    if (id) *id = pinId;
    // The answer is not passed on, as the pin is already in place.
    NotifyAfter(m_outputCount);
    return S_OK;
}

HRESULT CFilter::RemoveOutputPin(DWORD id) {
    CDXiLock lock(plugIn.get());
    if (m_outputs.empty()) return E_FAIL;
    auto it = m_outputs.begin();
    while (it != m_outputs.end() && (*it)->Id() != id) ++it;
    if (it == m_outputs.end()) return E_FAIL;
    const HRESULT hr = NotifyBefore();
    if (FAILED(hr)) return hr;
    if ((*it)->IsConnected()) return E_UNEXPECTED;
    // Copied out before the erase, which invalidates the iterator. The pin leaves the list before
    // it may be deleted.
    CFilterOutputPin* pin = *it;
    m_outputs.erase(it);
    pin->Disown();
    --m_outputCount;
    ResizeDescriptors();
    return NotifyAfter(m_outputCount);
}

HRESULT CFilter::RemoveAllOutputPins() {
    CDXiLock lock(plugIn.get());
    const HRESULT hr = NotifyBefore();
    if (FAILED(hr)) return hr;
    while (!m_outputs.empty()) {
        CFilterOutputPin* pin = m_outputs.front();
        // A connected pin stops the removal. Those before it are already gone, so count and
        // descriptors are brought into line with what is left.
        if (pin->IsConnected()) {
            m_outputCount = LONG(m_outputs.size());
            ResizeDescriptors();
            return E_UNEXPECTED;
        }
        m_outputs.erase(m_outputs.begin());
        pin->Disown();
    }
    m_outputCount = 0;
    ResizeDescriptors();
    NotifyAfter(0);
    return S_OK;
}

// The pointer is borrowed: a caller that keeps it beyond the lock has to add its own reference.
IPin* CFilter::FindOutputPin(DWORD id) {
    CDXiLock lock(plugIn.get());
    for (CFilterOutputPin* pin : m_outputs)
        if (pin->Id() == id) return pin;
    return nullptr;
}

LONG CFilter::GetOutputPinCount() {
    CDXiLock lock(plugIn.get());
    return m_outputCount;
}

LONG CFilter::GetOutputPinId(LONG index) {
    CDXiLock lock(plugIn.get());
    if (index < 0 || size_t(index) >= m_outputs.size()) return -1;
    return LONG(m_outputs[size_t(index)]->Id());
}

// Stops at the first output that fails, so those after it are not called.
HRESULT CFilter::ForEachConnectedOutput(HRESULT (CFilterOutputPin::*call)()) {
    CDXiLock lock(plugIn.get());
    for (CFilterOutputPin* pin : m_outputs) {
        if (!pin->IsConnected()) continue;
        const HRESULT hr = (pin->*call)();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// ---- Formats ---------------------------------------------------------------------------------

HRESULT CFilter::CheckFormat(const AM_MEDIA_TYPE* type, bool input) {
    if (!type) return E_POINTER;
    if (type->majortype != MEDIATYPE_Audio || type->bTemporalCompression) return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* format = WaveFormatOf(type);
    if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
    const bool pcm = (format->wFormatTag == WAVE_FORMAT_PCM || format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
                     format->wBitsPerSample == 16;
    const bool ieee = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32;
    if (!pcm && !ieee) return VFW_E_TYPE_NOT_ACCEPTED;
    if (format->nChannels != 1 && format->nChannels != 2) return VFW_E_TYPE_NOT_ACCEPTED;
    // Buffers are sized by the block align: one that does not match the samples is no format.
    if (format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) return VFW_E_TYPE_NOT_ACCEPTED;
    // The plug-in sees a copy, not the block inside the media type. Its answer goes back as it is,
    // and 0 alone accepts, so callers compare with S_OK rather than test for failure.
    const WAVEFORMATEX copy = CopyWaveFormat(format);
    return input ? plugIn->CheckInputFormat(&copy) : plugIn->CheckOutputFormat(&copy);
}

HRESULT CFilter::CheckTransformTypes(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    HRESULT hr = CheckFormat(input, true);
    // A refusal by S_FALSE is turned into an error code here. Once both checks have passed,
    // WaveFormatOf cannot answer null below.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    hr = CheckFormat(output, false);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX in = CopyWaveFormat(WaveFormatOf(input));
    const WAVEFORMATEX out = CopyWaveFormat(WaveFormatOf(output));
    // A slice has one frame count for input and outputs, so the two rates must be equal.
    if (in.nSamplesPerSec != out.nSamplesPerSec) return VFW_E_TYPE_NOT_ACCEPTED;
    return plugIn->CheckTransform(&in, &out);
}

HRESULT CFilter::StoreFormat(const AM_MEDIA_TYPE* type, bool input) {
    CDXiLock lock(plugIn.get());
    const HRESULT hr = CheckFormat(type, input);
    if (hr != S_OK) return hr;
    (input ? plugIn->StoredInputFormat() : plugIn->StoredOutputFormat()) = CopyWaveFormat(WaveFormatOf(type));
    // Rate and format given on are the input's even when an output's type was stored; an output
    // cannot set a type before the input is connected.
    m_parameters.SetSampleRate(plugIn->StoredInputFormat().nSamplesPerSec);
    plugIn->SetInputFormat(plugIn->StoredInputFormat());
    return S_OK;
}

// ---- Streaming -------------------------------------------------------------------------------

HRESULT CFilter::GetOutputBuffer(CFilterOutputPin* pin, REFERENCE_TIME* start, BOOL sync, BOOL discontinuity,
                                 BOOL preroll, AudioBufferDesc* desc) {
    if (!pin || !desc) return E_POINTER;
    if (!pin->IsConnected()) return E_UNEXPECTED;
    const DWORD align = plugIn->StoredOutputFormat().nBlockAlign;
    if (!align) return E_UNEXPECTED;
    IMediaSample* sample = nullptr;
    HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // A null start leaves the sample without a time stamp.
    sample->SetTime(start, nullptr);
    sample->SetSyncPoint(sync);
    sample->SetDiscontinuity(discontinuity);
    sample->SetPreroll(preroll);
    *desc = {LONG(DWORD(sample->GetSize()) / align), 0, pin->Id(), sample, TRUE};
    if (IDeferZeroFill* defer = DeferZeroFillOf(sample)) {
        defer->SetZeroFillPending(TRUE);
        defer->Release();
    }
    return S_OK;
}

// S_OK sends the buffer, S_FALSE sends an end of stream in its place, and an error sends nothing
// and is not reported from here. When asked to, it releases the sample on each of these paths,
// also for a pin that has lost its connection, and clears the pointer so that it cannot be
// released twice.
HRESULT CFilter::DeliverOutput(CFilterOutputPin* pin, HRESULT processed, AudioBufferDesc* desc, bool release) {
    if (!desc || !desc->sample) return E_POINTER;
    HRESULT hr = S_OK;
    if (!pin->IsConnected()) {
        hr = E_UNEXPECTED;
    } else if (processed == S_OK) {
        const LONG bytes = desc->frames * LONG(plugIn->StoredOutputFormat().nBlockAlign);
        // The plug-in left the buffer as silence. A sample that can carry that mark goes out with
        // it; one that cannot gets real zeros before anyone reads it.
        if (desc->zeroFillPending) {
            IDeferZeroFill* defer = DeferZeroFillOf(desc->sample);
            if (defer) {
                defer->Release();
            } else {
                BYTE* data = nullptr;
                if (SUCCEEDED(desc->sample->GetPointer(&data)) && data) std::memset(data, 0, size_t(bytes));
                desc->zeroFillPending = FALSE;
            }
        }
        hr = desc->sample->SetActualDataLength(bytes);
        if (SUCCEEDED(hr)) hr = pin->Deliver(desc->sample);
    } else if (processed == S_FALSE) {
        hr = pin->DeliverEndOfStream();
    }
    if (release) {
        desc->sample->Release();
        desc->sample = nullptr;
    }
    return hr;
}

// Packs the connected outputs: m_descs[i] and m_connected[i] belong together, but i is not the
// pin's place in m_outputs. With the first of two outputs unconnected, the second gets slot 0. If
// one buffer cannot be had, those already taken are given back and the count is 0.
HRESULT CFilter::GetOutputBuffers(REFERENCE_TIME* start, BOOL sync, BOOL discontinuity, BOOL preroll, DWORD* count) {
    *count = 0;
    for (CFilterOutputPin* pin : m_outputs) {
        if (!pin->IsConnected()) continue;
        const HRESULT hr = GetOutputBuffer(pin, start, sync, discontinuity, preroll, &m_descs[*count]);
        if (FAILED(hr)) {
            ReleaseOutputBuffers(*count);
            *count = 0;
            return hr;
        }
        m_connected[(*count)++] = pin;
    }
    return S_OK;
}

// Samples already got go back to their allocator, or it would run dry.
void CFilter::ReleaseOutputBuffers(DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (m_descs[i].sample) m_descs[i].sample->Release();
        m_descs[i].sample = nullptr;
    }
}

HRESULT CFilter::ReceiveSample(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    CDXiLock lock(plugIn.get());
    const WAVEFORMATEX& inFormat = plugIn->StoredInputFormat();
    if (!inFormat.nBlockAlign) return VFW_E_NOT_CONNECTED;
    REFERENCE_TIME start = 0, stop = 0;
    REFERENCE_TIME* stamp = nullptr;
    // Only a discontinuity sets the position from the clock; otherwise it runs on by the frames
    // processed, free of rounding. Times are in units of 100 ns: a start of 5000000 at 44100 Hz is
    // frame 22050. The outputs are stamped only in this case too.
    if (sample->IsDiscontinuity() == S_OK) {
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (timed == S_OK || timed == VFW_S_NO_STOP_TIME) {
            m_samplePosition = start * LONGLONG(inFormat.nSamplesPerSec) / 10000000;
            stamp = &start;
        }
    }
    // Whole frames only: 4098 bytes with a block align of 4 are 1024 frames, and the last two
    // bytes are left out.
    const LONG frames = sample->GetActualDataLength() / LONG(inFormat.nBlockAlign);
    AudioBufferDesc input{frames, 0, 0, sample, FALSE};
    if (IDeferZeroFill* defer = DeferZeroFillOf(sample)) {
        input.zeroFillPending = defer->IsZeroFillPending();
        defer->Release();
    }
    DWORD count = 0;
    HRESULT hr = GetOutputBuffers(stamp, sample->IsSyncPoint() == S_OK, sample->IsDiscontinuity() == S_OK,
                                  sample->IsPreroll() == S_OK, &count);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count; ++i) {
        // An output must hold every input frame, as nothing carries over to the next slice. A
        // larger buffer is simply used in part.
        if (m_descs[i].frames < frames) {
            ReleaseOutputBuffers(count);
            return E_FAIL;
        }
        m_descs[i].frames = frames;
    }
    hr = PrepareSlice(frames);
    if (FAILED(hr)) {
        ReleaseOutputBuffers(count);
        return hr;
    }
    const HRESULT processed = plugIn->Process(m_samplePosition, &input, m_descs.data(), count, RenderPosition(),
                                              ActiveEvents().data(), DWORD(ActiveEvents().size()));
    // Moved only after Process, which places each event at its sample time less the render
    // position.
    AdvanceRenderPosition(frames);
    hr = FinishSlice(FALSE);
    if (FAILED(hr)) {
        ReleaseOutputBuffers(count);
        return hr;
    }
    HRESULT delivered = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        // Process can write to the descriptors, so length and offset are set again before
        // delivery.
        m_descs[i].frames = frames;
        m_descs[i].byteOffset = 0;
        const HRESULT one = DeliverOutput(m_connected[i], processed, &m_descs[i], true);
        // Keeps the first failure but goes on, so that the other outputs still get their buffers
        // and every sample is released.
        if (FAILED(one) && SUCCEEDED(delivered)) delivered = one;
    }
    m_samplePosition += frames;
    hr = FinishSlice(FALSE);
    if (FAILED(hr)) return hr;
    // A failed slice is the stream's failure, not a success.
    if (FAILED(processed)) return processed;
    return FAILED(delivered) ? delivered : S_OK;
}

// Drives the plug-in with a null input until it answers S_FALSE, something fails or the time limit
// is reached. One set of buffers serves every turn. With no output connected there is nothing to
// render and the plug-in is not called.
HRESULT CFilter::RenderEndOfStream() {
    CDXiLock lock(plugIn.get());
    DWORD count = 0;
    HRESULT hr = GetOutputBuffers(nullptr, FALSE, FALSE, FALSE, &count);
    if (FAILED(hr)) return hr;
    if (count == 0) return S_OK;
    // The first output's buffer sets the slice length. A shorter one elsewhere fails the call, a
    // longer one is used in part.
    const LONG frames = m_descs[0].frames;
    for (DWORD i = 1; i < count; ++i) {
        if (m_descs[i].frames < frames) {
            ReleaseOutputBuffers(count);
            return E_FAIL;
        }
    }
    // A plug-in that never ends its tail would hold the caller (and the lock) for good: the tail
    // ends after kMaxTailSeconds of output as if the plug-in had ended it.
    const DWORD rate = StoredOutputRate();
    const LONGLONG most = LONGLONG(rate ? rate : 44100) * kMaxTailSeconds;
    for (LONGLONG rendered = 0;; rendered += frames) {
        // Every turn hands the plug-in the same buffers as fresh silence.
        for (DWORD i = 0; i < count; ++i) {
            m_descs[i].frames = frames;
            m_descs[i].byteOffset = 0;
            m_descs[i].zeroFillPending = TRUE;
            if (IDeferZeroFill* defer = DeferZeroFillOf(m_descs[i].sample)) {
                defer->SetZeroFillPending(TRUE);
                defer->Release();
            }
        }
        hr = PrepareSlice(frames);
        if (FAILED(hr)) {
            ReleaseOutputBuffers(count);
            return hr;
        }
        // An empty slice also ends the tail: rendered would never grow, and the limit would never
        // be reached.
        const HRESULT processed = rendered >= most || frames <= 0
                                      ? S_FALSE
                                      : plugIn->Process(m_samplePosition, nullptr, m_descs.data(), count,
                                                        RenderPosition(), ActiveEvents().data(),
                                                        DWORD(ActiveEvents().size()));
        HRESULT delivered = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // The samples are kept for the next turn; the closing loops below release them.
            const HRESULT one = DeliverOutput(m_connected[i], processed, &m_descs[i], false);
            if (FAILED(one)) delivered = one;
        }
        if (processed == S_FALSE || FAILED(processed) || FAILED(delivered)) {
            HRESULT last = S_OK;
            for (DWORD i = 0; i < count; ++i) last = DeliverOutput(m_connected[i], S_FALSE, &m_descs[i], true);
            // The plug-in's own failure is returned before one met in delivery.
            if (FAILED(processed)) return processed;
            if (FAILED(delivered)) return delivered;
            return last;
        }
        m_samplePosition += frames;
        AdvanceRenderPosition(frames);
        hr = FinishSlice(FALSE);
        if (FAILED(hr)) {
            // The outputs still get their end of stream, and the buffers go back, before the
            // failure is returned.
            for (DWORD i = 0; i < count; ++i) DeliverOutput(m_connected[i], S_FALSE, &m_descs[i], true);
            return hr;
        }
    }
}

}  // namespace loopdeck
