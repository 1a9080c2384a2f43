#include "platform/dshow/BaseFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/ComObject.h"

namespace {

// A snapshot the enumerator owns; Traits::Hand makes the caller's copy of one item (a reference
// or a new type; null when none can be made) and Traits::Drop lets go of one.
template <class Face, const IID& Iid, class Item, class Traits>
class CSnapshotEnum final : public ComObject<Face, Iid> {
public:
    explicit CSnapshotEnum(std::vector<Item*> items, size_t position = 0)
        : m_items(std::move(items)), m_position(position) {}
    ~CSnapshotEnum() override {
        for (Item* item : m_items) Traits::Drop(item);
    }
    STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_items.size()) {
            items[n] = Traits::Hand(m_items[m_position]);
            if (!items[n]) break;
            ++m_position;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        m_position = std::min(m_items.size(), m_position + count);
        return m_position < m_items.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Face** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        std::vector<Item*> items;
        for (Item* item : m_items) {
            Item* made = Traits::Hand(item);
            if (!made) {
                for (Item* i : items) Traits::Drop(i);
                return E_OUTOFMEMORY;
            }
            items.push_back(made);
        }
        *copy = new (std::nothrow) CSnapshotEnum(std::move(items), m_position);
        if (*copy) return S_OK;
        for (Item* i : items) Traits::Drop(i);
        return E_OUTOFMEMORY;
    }

private:
    std::vector<Item*> m_items;
    size_t m_position;
};

struct PinItems {
    static IPin* Hand(IPin* pin) {
        pin->AddRef();
        return pin;
    }
    static void Drop(IPin* pin) { pin->Release(); }
};
using CEnumPins = CSnapshotEnum<IEnumPins, IID_IEnumPins, IPin, PinItems>;

struct TypeItems {
    static AM_MEDIA_TYPE* Hand(AM_MEDIA_TYPE* type) { return CreateMediaType(type); }
    static void Drop(AM_MEDIA_TYPE* type) { DeleteMediaType(type); }
};
using CEnumMediaTypes = CSnapshotEnum<IEnumMediaTypes, IID_IEnumMediaTypes, AM_MEDIA_TYPE, TypeItems>;

}  // namespace

// ---- CBaseFilter ----------------------------------------------------------------------------

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CRITICAL_SECTION* lock, REFCLSID classId)
    : CUnknown(name, outer), m_pLock(lock), m_clsid(classId) {}

CBaseFilter::~CBaseFilter() {
    if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IBaseFilter || riid == IID_IUnknown) return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    std::vector<IPin*> list;
    {
        CDsAutoLock lock(m_pLock);
        const int count = GetPinCount();
        list.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            if (CBasePin* pin = GetPin(i)) {
                pin->AddRef();
                list.push_back(pin);
            }
        }
    }
    auto* e = new (std::nothrow) CEnumPins(std::move(list));
    if (!e) {
        // Each pin's reference is its filter's: kept, the filter would never go.
        for (IPin* pin : list) pin->Release();
        return E_OUTOFMEMORY;
    }
    *pins = e;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CDsAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause() {
    CDsAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
    CDsAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_tStart = start;
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CDsAutoLock lock(m_pLock);
    if (clock) clock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    *clock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CDsAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_name = graph && name ? std::u16string(name) : std::u16string();
    return S_OK;
}

// ---- CBasePin -------------------------------------------------------------------------------

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT*, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_pFilter(filter), m_pLock(lock), m_pinName(pinName ? pinName : u""),
      m_dir(direction) {}

CBasePin::~CBasePin() {
    if (m_Connected) m_Connected->Release();
    FreeMediaType(m_mt);
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IPin || riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    *info = PIN_INFO{};
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    info->dir = m_dir;
    const size_t n = std::min<size_t>(m_pinName.size(), 127);
    std::copy(m_pinName.begin(), m_pinName.begin() + ptrdiff_t(n), info->achName);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, AM_MEDIA_TYPE*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const AM_MEDIA_TYPE* type) {
    FreeMediaType(m_mt);
    return CopyMediaType(&m_mt, type);
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION direction;
    const HRESULT hr = pin->QueryDirection(&direction);
    if (FAILED(hr)) return hr;
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT CBasePin::AgreeConnection(IPin* peer, const AM_MEDIA_TYPE* type) {
    HRESULT hr = CheckConnect(peer);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = peer;
    peer->AddRef();
    hr = SetMediaType(type);
    if (FAILED(hr)) UndoConnection();
    return hr;
}

void CBasePin::UndoConnection() {
    BreakConnect();
    if (m_Connected) m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
}

HRESULT CBasePin::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type) {
    HRESULT hr = AgreeConnection(receiver, type);
    if (FAILED(hr)) return hr;
    hr = receiver->ReceiveConnection(this, type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receiver);
        if (SUCCEEDED(hr)) return S_OK;
        receiver->Disconnect();
    }
    UndoConnection();
    return hr;
}

STDMETHODIMP CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (!receiver) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    if (type) return AttemptConnection(receiver, type);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int position = 0;; ++position) {
        AM_MEDIA_TYPE offer{};
        const HRESULT hr = GetMediaType(position, &offer);
        if (hr != S_OK) {
            FreeMediaType(offer);
            break;
        }
        last = AttemptConnection(receiver, &offer);
        FreeMediaType(offer);
        if (SUCCEEDED(last)) return S_OK;
    }
    return last;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = AgreeConnection(connector, type);
    if (FAILED(hr)) return hr;
    hr = CompleteConnect(connector);
    if (FAILED(hr)) UndoConnection();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CDsAutoLock lock(m_pLock);
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_Connected) return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    *pin = m_Connected;
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (!m_Connected) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    std::vector<AM_MEDIA_TYPE*> offers;
    // A pin that offers more than this is broken; the list ends there.
    constexpr int kMaxOffers = 256;
    for (int position = 0; position < kMaxOffers; ++position) {
        AM_MEDIA_TYPE offer{};
        const HRESULT hr = GetMediaType(position, &offer);
        if (hr != S_OK) {
            FreeMediaType(offer);
            break;
        }
        AM_MEDIA_TYPE* kept = CreateMediaType(&offer);
        FreeMediaType(offer);
        if (!kept) {
            for (AM_MEDIA_TYPE* t : offers) DeleteMediaType(t);
            return E_OUTOFMEMORY;
        }
        offers.push_back(kept);
    }
    auto* e = new (std::nothrow) CEnumMediaTypes(std::move(offers));
    if (!e) return E_OUTOFMEMORY;
    *types = e;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }
STDMETHODIMP CBasePin::BeginFlush() { return S_OK; }
STDMETHODIMP CBasePin::EndFlush() { return S_OK; }

// ---- CBaseInputPin --------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, hr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        const HRESULT hr = CMemAllocator::Create(&m_pAllocator);
        if (FAILED(hr)) {
            *allocator = nullptr;
            return hr;
        }
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    allocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (m_pFilter->IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_FALSE; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// ---- CBaseOutputPin -------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, hr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() { BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) { return CMemAllocator::Create(allocator); }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin || !allocator) return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES properties{};
    pin->GetAllocatorRequirements(&properties);
    if (properties.cbAlign == 0) properties.cbAlign = 1;
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator && TakesOfferedAllocator(*allocator)) {
        hr = DecideBufferSize(*allocator, &properties);
        if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
        if (SUCCEEDED(hr)) return S_OK;
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*allocator, &properties);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::Active() { return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(start, stop, rate);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

// ---- CMemAllocator --------------------------------------------------------------------------

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr) : CBaseAllocator(name, outer, hr) {}

CMemAllocator::~CMemAllocator() {
    Decommit();
    ReallyFree();
}

HRESULT CMemAllocator::Create(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    HRESULT hr = S_OK;
    auto* a = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
    if (!a) return *allocator = nullptr, E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete a;
        return *allocator = nullptr, hr;
    }
    *allocator = a;
    a->NonDelegatingAddRef();
    return S_OK;
}

HRESULT CMemAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    if (hr != S_OK) return hr;
    ReallyFree();
    const size_t bytes = size_t(m_lSize) + size_t(m_lPrefix) + size_t(m_lAlignment);
    for (LONG i = 0; i < m_lCount; ++i) {
        BYTE* block = new (std::nothrow) BYTE[bytes];
        if (!block) return E_OUTOFMEMORY;
        m_blocks.push_back(block);
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + uintptr_t(m_lPrefix) + uintptr_t(m_lAlignment) - 1) /
                                  uintptr_t(m_lAlignment) * uintptr_t(m_lAlignment);
        HRESULT sampleHr = S_OK;
        auto* sample = new (std::nothrow)
            CMediaSample("CMemAllocator sample", this, &sampleHr, reinterpret_cast<BYTE*>(aligned), m_lSize);
        if (!sample) return E_OUTOFMEMORY;
        LockFreeList();
        m_lFree.Add(sample);
        UnlockFreeList();
        ++m_lAllocated;
    }
    return S_OK;
}

void CMemAllocator::Free() {}

void CMemAllocator::ReallyFree() {
    LockFreeList();
    while (CMediaSample* sample = m_lFree.RemoveHead()) {
        delete sample;
        --m_lAllocated;
    }
    UnlockFreeList();
    for (BYTE* block : m_blocks) delete[] block;
    m_blocks.clear();
}
