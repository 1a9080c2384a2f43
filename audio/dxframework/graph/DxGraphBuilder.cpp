/*
 * Keeps filters in a map by unique name and drives them as one chain. Adding a filter joins it to
 * the graph, hands it the current clock and may make it the renderer, the point from which
 * MoveFilters finds the others by walking connected input pins upstream. Run, Pause and Stop are
 * built on that walk and record m_state only after it succeeds. Connecting works pin to pin with a
 * given type and then renews the links upstream. The public calls nest under m_lock, which works
 * because a critical section lets its owning thread enter again.
 */
#include "audio/dxframework/graph/DxGraphBuilder.h"

#include <new>
#include <set>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/com/ComObject.h"
#include "platform/win/Text.h"

namespace {

// Shared by every builder: makes duplicate names unique.
std::atomic<LONG> g_nameCounter{0};

// A snapshot with its own position. Whoever constructs it has already taken one reference per
// filter; the object takes those over and its destructor gives them back, so filters removed from
// the graph meanwhile stay valid here.
class CDxEnumFilters final : public ComObject<IEnumFilters, IID_IEnumFilters> {
public:
    CDxEnumFilters(std::vector<IBaseFilter*> filters, size_t position) : m_filters(std::move(filters)), m_position(position) {}
    ~CDxEnumFilters() override {
        for (IBaseFilter* f : m_filters) f->Release();
    }
    // With 3 filters, position 2 and count 2, one filter is handed out, fetched becomes 1 and the
    // result is S_FALSE. Without fetched the caller could not see such a short result, so null is
    // accepted only for a count of at most 1.
    STDMETHODIMP Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (!filters || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_filters.size()) {
            filters[n] = m_filters[m_position++];
            filters[n++]->AddRef();
        }
        if (n == 0 && count > 0) filters[0] = nullptr;
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // Clamped to the end: 3 filters, position 1 and count 5 give 3, after which Next finds
        // nothing.
        m_position = std::min(m_filters.size(), m_position + count);
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters** copy) override {
        if (!copy) return E_POINTER;
        // The copy's references are taken before it exists, as its destructor will release them;
        // if the allocation fails they are given back below.
        for (IBaseFilter* f : m_filters) f->AddRef();
        *copy = new (std::nothrow) CDxEnumFilters(m_filters, m_position);
        if (*copy) return S_OK;
        for (IBaseFilter* f : m_filters) f->Release();
        return E_OUTOFMEMORY;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    size_t m_position;
};

// The pins of a filter in its order, each referenced.
std::vector<IPin*> ListPins(IBaseFilter* filter) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    // A filter whose pins cannot be enumerated looks the same to callers as one without pins.
    if (FAILED(filter->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    ULONG got = 0;
    while (e->Next(1, &pin, &got) == S_OK && got == 1) pins.push_back(pin);
    e->Release();
    return pins;
}

void ReleasePins(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

}  // namespace

HRESULT CDxGraphBuilder::Create(IFilterGraph** graph) {
    if (!graph) return EngineFail(E_POINTER);
    *graph = new (std::nothrow) CDxGraphBuilder();
    return *graph ? S_OK : EngineFail(E_OUTOFMEMORY);
}

CDxGraphBuilder::CDxGraphBuilder() { InitializeCriticalSection(&m_lock); }

CDxGraphBuilder::~CDxGraphBuilder() {
    for (auto& [name, filter] : m_filters) filter->Release();
    m_filters.clear();
    if (m_renderer) m_renderer->Release();
    if (m_clock) m_clock->Release();
    DeleteCriticalSection(&m_lock);
}

// Both bases derive from IUnknown, so IUnknown is answered through IFilterGraph every time: COM
// compares objects by that pointer. IMediaFilter is a member object that forwards its reference
// counting here, so all the faces share one lifetime.
STDMETHODIMP CDxGraphBuilder::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) *object = static_cast<IFilterGraph*>(this);
    else if (riid == IID_IMediaControl) *object = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaFilter) *object = static_cast<IMediaFilter*>(&m_mediaFilter);
    else return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CDxGraphBuilder::AddRef() { return ULONG(++m_refCount); }

STDMETHODIMP_(ULONG) CDxGraphBuilder::Release() {
    // Kept in a local because the members are gone after the delete.
    const LONG left = --m_refCount;
    if (left == 0) delete this;
    return ULONG(left);
}

STDMETHODIMP CDxGraphBuilder::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    CDsAutoLock lock(&m_lock);
    if (!filter) return EngineFail(E_POINTER);
    // A null or empty name becomes "Filter". If "Xform" is taken and the counter stands at 0, the
    // new filter is called "Xform.0"; the counter moves on even when that name is taken too.
    std::u16string unique = name && *name ? std::u16string(name) : std::u16string(u"Filter");
    if (m_filters.count(unique)) {
        std::string suffix(1, '.');
        suffix += std::to_string(g_nameCounter.fetch_add(1));
        unique += std::u16string(suffix.begin(), suffix.end());
        if (m_filters.count(unique)) return EngineFail(VFW_E_DUPLICATE_NAME);
    }
    filter->AddRef();
    // Entered before joining; a failure of the join or of the clock undoes the steps, so that no
    // half-joined filter stays in the map.
    m_filters.emplace(unique, filter);
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (SUCCEEDED(hr)) hr = filter->SetSyncSource(m_clock);
    if (FAILED(hr)) {
        filter->JoinFilterGraph(nullptr, unique.c_str());
        m_filters.erase(unique);
        filter->Release();
        return EngineFail(hr);
    }
    std::vector<IPin*> pins = ListPins(filter);
    int inputs = 0, outputs = 0;
    for (IPin* pin : pins) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d))) (d == PINDIR_INPUT ? inputs : outputs)++;
    }
    ReleasePins(pins);
    // Inputs and no outputs mark a renderer. The last such filter added wins, and m_renderer holds
    // a reference of its own besides the map's.
    if (inputs > 0 && outputs == 0) {
        filter->AddRef();
        if (m_renderer) m_renderer->Release();
        m_renderer = filter;
    }
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::RemoveFilter(IBaseFilter* filter) {
    CDsAutoLock lock(&m_lock);
    if (!filter) return EngineFail(E_POINTER);
    // Without a renderer MoveFilters fails, so the graph cannot change state until another one is
    // added.
    if (filter == m_renderer) {
        m_renderer->Release();
        m_renderer = nullptr;
    }
    for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
        if (it->second != filter) continue;
        // The name passed is the map's own key, so the entry is erased only after this call.
        const HRESULT hr = filter->JoinFilterGraph(nullptr, it->first.c_str());
        filter->Release();
        m_filters.erase(it);
        return EngineFail(hr);
    }
    return EngineFail(E_FAIL);
}

STDMETHODIMP CDxGraphBuilder::EnumFilters(IEnumFilters** filters) {
    if (!filters) return EngineFail(E_POINTER);
    CDsAutoLock lock(&m_lock);
    // Each filter is referenced under the lock, before the enumerator takes the list over.
    std::vector<IBaseFilter*> list;
    for (auto& [name, f] : m_filters) {
        f->AddRef();
        list.push_back(f);
    }
    *filters = new (std::nothrow) CDxEnumFilters(list, 0);
    if (*filters) return S_OK;
    for (IBaseFilter* f : list) f->Release();
    return EngineFail(E_OUTOFMEMORY);
}

STDMETHODIMP CDxGraphBuilder::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter) return EngineFail(E_POINTER);
    CDsAutoLock lock(&m_lock);
    auto it = m_filters.find(name);
    // The result is cleared on failure; on success the caller owns a reference.
    if (it == m_filters.end()) return *filter = nullptr, EngineFail(E_FAIL);
    *filter = it->second;
    it->second->AddRef();
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
    CDsAutoLock lock(&m_lock);
    if (!output || !input || !type) return EngineFail(E_POINTER);
    HRESULT hr = output->Connect(input, type);
    if (FAILED(hr)) {
        // Both ends are cleared, so a connection that failed halfway leaves neither pin attached.
        Disconnect(output);
        Disconnect(input);
        return EngineFail(hr);
    }
    PIN_INFO info{};
    if (FAILED(output->QueryPinInfo(&info)) || !info.pFilter) return EngineFail(E_FAIL);
    std::vector<IPin*> pins = ListPins(info.pFilter);
    info.pFilter->Release();
    hr = S_OK;
    // Renewing the inputs lets the filter agree on them again now that its output is settled. An
    // input without a peer makes ReconnectEx fail and ends the loop, so a plug-in's inputs have to
    // be connected before its outputs. A source has no inputs and passes straight through.
    for (IPin* pin : pins) {
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
        hr = ReconnectEx(pin, nullptr);
        if (FAILED(hr)) break;
    }
    ReleasePins(pins);
    return EngineFail(hr);
}

STDMETHODIMP CDxGraphBuilder::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

STDMETHODIMP CDxGraphBuilder::Disconnect(IPin* pin) {
    CDsAutoLock lock(&m_lock);
    if (!pin) return EngineFail(E_POINTER);
    PIN_DIRECTION d;
    HRESULT hr = pin->QueryDirection(&d);
    if (FAILED(hr)) return EngineFail(hr);
    IPin* peer = nullptr;
    if (d == PINDIR_OUTPUT) {
        // The peer is fetched first, since the pin no longer knows it once disconnected.
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            peer->Disconnect();
            peer->Release();
        }
        hr = pin->Disconnect();
        return FAILED(hr) ? EngineFail(hr) : S_OK;
    }
    pin->Disconnect();
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        peer->Disconnect();
        peer->Release();
    }
    return S_OK;
}

// Chooses no clock: m_clock stays as SetSyncSource left it.
STDMETHODIMP CDxGraphBuilder::SetDefaultSyncSource() {
    CDsAutoLock lock(&m_lock);
    return S_OK;
}

// Needs an existing connection. The reference from ConnectedTo keeps the peer alive while the link
// is down, and the format block in current is freed on every path that got that far.
HRESULT CDxGraphBuilder::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
    CDsAutoLock lock(&m_lock);
    if (!pin) return EngineFail(E_POINTER);
    IPin* peer = nullptr;
    HRESULT hr = pin->ConnectedTo(&peer);
    if (FAILED(hr)) return EngineFail(hr);
    if (!peer) return EngineFail(E_FAIL);
    AM_MEDIA_TYPE current{};
    pin->ConnectionMediaType(&current);
    if (type) {
        // An equal type leaves the link untouched. With a null type this test is skipped and the
        // link is always broken and made again.
        const bool same = current.majortype == type->majortype && current.subtype == type->subtype &&
                          current.formattype == type->formattype && current.cbFormat == type->cbFormat &&
                          (current.cbFormat == 0 || std::memcmp(current.pbFormat, type->pbFormat, current.cbFormat) == 0);
        if (same) {
            FreeMediaType(current);
            peer->Release();
            return S_OK;
        }
        FreeMediaType(current);
        // Copied while the pins are still connected, so running out of memory here costs no link.
        hr = CopyMediaType(&current, type);
        if (FAILED(hr)) {
            peer->Release();
            return EngineFail(hr);
        }
    }
    peer->Disconnect();
    pin->Disconnect();
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    // Connect is called on the output pin, whichever end the caller passed.
    hr = d == PINDIR_OUTPUT ? pin->Connect(peer, &current) : peer->Connect(pin, &current);
    FreeMediaType(current);
    peer->Release();
    return EngineFail(hr);
}

HRESULT CDxGraphBuilder::SetSyncSource(IReferenceClock* clock) {
    CDsAutoLock lock(&m_lock);
    // Referenced before the old clock is released, so setting the same clock again cannot destroy
    // it.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    HRESULT result = S_OK;
    // Every filter gets the clock even if one refuses; the last failure is returned.
    for (auto& [name, f] : m_filters) {
        const HRESULT hr = f->SetSyncSource(clock);
        if (FAILED(hr)) result = hr;
    }
    return EngineFail(result);
}

HRESULT CDxGraphBuilder::MoveFilters(int op, REFERENCE_TIME start) {
    CDsAutoLock lock(&m_lock);
    if (!m_renderer) return EngineFail(E_FAIL);
    std::vector<IBaseFilter*> order;
    order.reserve(m_filters.size());
    std::set<IBaseFilter*> listed;
    order.push_back(m_renderer);
    listed.insert(m_renderer);
    // An index, because order grows during the loop. NullSrc to Xform to BufRender gives
    // BufRender, Xform, NullSrc: downstream filters are ready before anything upstream delivers,
    // and on a stop they let go first. Filters with no path to the renderer are not reached.
    for (size_t i = 0; i < order.size(); ++i) {
        std::vector<IPin*> pins = ListPins(order[i]);
        for (IPin* pin : pins) {
            PIN_DIRECTION d;
            if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
            IPin* peer = nullptr;
            if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                // The set lists a filter once even if several pins lead to it, as when two plug-in
                // inputs are fed by one source.
                if (listed.insert(info.pFilter).second && order.size() < m_filters.size()) order.push_back(info.pFilter);
                info.pFilter->Release();  // the map holds it
            }
            peer->Release();
        }
        ReleasePins(pins);
    }
    HRESULT result = S_OK;
    // A failure does not end the pass, so the remaining filters still get the call.
    for (IBaseFilter* f : order) {
        const HRESULT hr = op == 0 ? f->Stop() : op == 1 ? f->Pause() : f->Run(start);
        if (FAILED(hr)) result = hr;
    }
    return EngineFail(result);
}

STDMETHODIMP CDxGraphBuilder::Run() {
    CDsAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    // A stopped graph makes two passes, pause and then run. If the second fails, m_state stays at
    // paused.
    if (m_state == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Without a clock the filters run from time 0: nothing in these graphs waits for a time.
    REFERENCE_TIME start = 0;
    if (m_clock) m_clock->GetTime(&start);
    const HRESULT hr = MoveFilters(2, start);
    if (FAILED(hr)) return hr;
    m_state = State_Running;
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::Pause() {
    CDsAutoLock lock(&m_lock);
    if (m_state == State_Paused) return S_OK;
    const HRESULT hr = MoveFilters(1, 0);
    if (FAILED(hr)) return hr;
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::Stop() {
    CDsAutoLock lock(&m_lock);
    if (m_state == State_Stopped) return S_OK;
    // A running graph is paused first; if that fails, the stop is not tried and m_state stays at
    // running.
    if (m_state == State_Running) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = MoveFilters(0, 0);
    if (FAILED(hr)) return hr;
    m_state = State_Stopped;
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::GetState(LONG, LONG* state) {
    if (!state) return EngineFail(E_POINTER);
    *state = m_state;
    return S_OK;
}

STDMETHODIMP CDxGraphBuilder::CMediaFilter::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = GUID_NULL;
    return S_OK;
}
// These three make a single pass, without the intermediate pause and without touching m_state.
STDMETHODIMP CDxGraphBuilder::CMediaFilter::Stop() { return m_owner->MoveFilters(0, 0); }
STDMETHODIMP CDxGraphBuilder::CMediaFilter::Pause() { return m_owner->MoveFilters(1, 0); }
STDMETHODIMP CDxGraphBuilder::CMediaFilter::Run(REFERENCE_TIME start) { return m_owner->MoveFilters(2, start); }
STDMETHODIMP CDxGraphBuilder::CMediaFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    LONG s = 0;
    const HRESULT hr = m_owner->GetState(0, &s);
    *state = FILTER_STATE(s);
    return hr;
}
STDMETHODIMP CDxGraphBuilder::CMediaFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CDsAutoLock lock(&m_owner->m_lock);
    *clock = m_owner->m_clock;
    // The caller owns this reference; without a clock it gets null and S_OK.
    if (*clock) (*clock)->AddRef();
    return S_OK;
}
