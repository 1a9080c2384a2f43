/*
 * Keeps a list of referenced filters, joins their pins and moves them together between stopped,
 * paused and running. Connections are not recorded here: the order of starting and stopping, the
 * renderers and the sources are worked out afresh by asking the pins for their peers. Pins that do
 * not fit directly are joined through trial decoders from a process-wide table. A run counts its
 * renderers, their completion reports come in through the event sink, and waiting callers wake
 * once enough have arrived. The graph lock guards filters and state, a second lock guards events;
 * where both are held, the graph lock is taken first.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/dshow/SystemClock.h"

namespace {

// The key for the table of source makers: "Take.AVI" gives "avi". A null path, a name without a
// dot and a name ending in a dot give an empty string, which finds no maker because registration
// refuses an empty extension.
std::u16string LowerExtension(LPCWSTR path) {
    if (!path) return {};
    std::u16string p(path);
    const size_t slash = p.find_last_of(u"/\\");
    const size_t dot = p.find_last_of(u'.');
    // A dot before the last slash belongs to a folder: in "clips.v2/take" the dot is at 5 and the
    // slash at 8, so the file has no extension.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    std::u16string e = p.substr(dot + 1);
    for (char16_t& c : e)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return e;
}

// Shared by all graphs of the process, hence its own lock. Users copy what they need under the
// lock and call the makers after letting it go, so a maker can itself register or revoke without a
// deadlock.
struct Makers {
    std::mutex lock;
    std::map<std::u16string, SourceFilterMaker> sources;
    std::vector<DecoderMaker> decoders;
};

// Made on first use, so registration also works from another file's static initialisation,
// whatever the order.
Makers& TheMakers() {
    static Makers m;
    return m;
}

// Every pin of a filter, each referenced.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    // A filter that cannot list its pins is treated as one without pins; callers get an empty list
    // and no error.
    if (FAILED(filter->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) pins.push_back(pin);
    e->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// A pin that fails to answer counts as an input, because the preset value stays.
PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

// The caller releases the result, which may be null.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // referenced
}

// Walks a snapshot of the filter list, so adding or removing filters in the graph does not disturb
// it. The constructor takes over one reference for each filter in the list it is given; the last
// Release gives them back.
class CEnumFilters final : public IEnumFilters {
public:
    explicit CEnumFilters(std::vector<IBaseFilter*> filters, size_t at = 0) : m_filters(std::move(filters)), m_at(at) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) {
            for (IBaseFilter* f : m_filters) f->Release();
            delete this;
        }
        return n;
    }
    STDMETHODIMP Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        // Without a count, a caller asking for several filters could not tell how many slots were
        // filled. For a single one the result code says it.
        if (!filters || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_at < m_filters.size()) {
            // The caller gets a reference of its own, apart from the one the snapshot holds.
            filters[n] = m_filters[m_at++];
            filters[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        m_at = std::min(m_filters.size(), m_at + count);
        return m_at < m_filters.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters** copy) override {
        if (!copy) return E_POINTER;
        // Both enumerators release their whole list at the end, so the copy needs a second set of
        // references. It goes on from the same position.
        for (IBaseFilter* f : m_filters) f->AddRef();
        *copy = new (std::nothrow) CEnumFilters(m_filters, m_at);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::vector<IBaseFilter*> m_filters;
    size_t m_at;
};

class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEvent,
                           public IMediaEventSink,
                           public IMediaSeeking,
                           public IMediaFilter {
public:
    // Runs from the last Release. Filters know the graph without holding a reference to it, so
    // each is told that it has left before the memory goes. Removing from the back saves the list
    // from shifting its entries.
    ~CFilterGraph() {
        Stop();
        while (!m_filters.empty()) RemoveFilter(m_filters.back().filter);
        if (m_clock) m_clock->Release();
    }

    // ---- IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
            *object = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IMediaControl) *object = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaEvent) *object = static_cast<IMediaEvent*>(this);
        else if (riid == IID_IMediaEventSink) *object = static_cast<IMediaEventSink*>(this);
        else if (riid == IID_IMediaSeeking) *object = static_cast<IMediaSeeking*>(this);
        else if (riid == IID_IMediaFilter) *object = static_cast<IMediaFilter*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    // ---- IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        // One filter can be listed once, under whatever name; a second entry would have it
        // started, stopped and released twice.
        for (const Entry& e : m_filters)
            if (e.filter == filter) return VFW_E_DUPLICATE_NAME;
        std::u16string n = name ? std::u16string(name) : std::u16string();
        HRESULT result = S_OK;
        // Unnamed filters have the empty name and clash in the same way: the first keeps "", the
        // next becomes " 0001".
        if (Find(n)) {
            // Further filters of one name get a number, as the application adds several renderers.
            for (int k = 1;; ++k) {
                // Holds the space, up to ten digits and the zero. For "Video" the first try is
                // "Video 0001", then "Video 0002", until a free name is found.
                char buf[16];
                const int length = std::snprintf(buf, sizeof buf, " %04d", k);
                std::u16string c = n + std::u16string(buf, buf + length);
                if (!Find(c)) {
                    n = c;
                    break;
                }
            }
            result = VFW_S_DUPLICATE_NAME;
        }
        // The filter is asked before it is listed or referenced, so a refusal leaves nothing to
        // undo.
        const HRESULT hr = filter->JoinFilterGraph(this, n.c_str());
        if (FAILED(hr)) return hr;
        // A filter that comes late gets the clock the others already follow. While the graph has
        // no clock, the filter's own setting is left alone.
        if (m_clock || !m_unclocked) filter->SetSyncSource(m_clock);
        filter->AddRef();
        m_filters.push_back({filter, n});
        return result;
    }
    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override {
        if (!filter) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == filter; });
        if (it == m_filters.end()) return VFW_E_NOT_IN_GRAPH;
        // Just this filter is stopped; the rest of the graph keeps its state.
        if (m_state != State_Stopped) filter->Stop();
        std::vector<IPin*> pins = PinsOf(filter);
        // The peers have to let go too, or they would go on pointing at pins of a filter that is
        // about to leave.
        for (IPin* p : pins) DisconnectBoth(p);
        ReleaseAll(pins);
        filter->JoinFilterGraph(nullptr, nullptr);
        // The graph's reference is dropped last, since the filter is still called up to the line
        // above.
        m_filters.erase(it);
        filter->Release();
        return S_OK;
    }
    STDMETHODIMP EnumFilters(IEnumFilters** filters) override {
        if (!filters) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        std::vector<IBaseFilter*> list;
        for (const Entry& e : m_filters) {
            e.filter->AddRef();
            list.push_back(e.filter);
        }
        *filters = new (std::nothrow) CEnumFilters(std::move(list));
        return *filters ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (!name || !filter) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        *filter = Find(name);
        if (!*filter) return VFW_E_NOT_FOUND;
        (*filter)->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override {
        if (!output || !input) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        // Pins of a filter outside the list are refused: the graph could connect them but would
        // not start or stop that filter.
        if (!InGraph(output) || !InGraph(input)) return VFW_E_NOT_IN_GRAPH;
        return output->Connect(input, type);
    }
    // The pin and its peer are taken apart and joined again with the types they now offer.
    STDMETHODIMP Reconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        if (!InGraph(pin)) return VFW_E_NOT_IN_GRAPH;
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
        PIN_DIRECTION direction = PINDIR_INPUT;
        HRESULT hr = pin->QueryDirection(&direction);
        IPin* output = direction == PINDIR_OUTPUT ? pin : peer;
        IPin* input = direction == PINDIR_OUTPUT ? peer : pin;
        if (SUCCEEDED(hr)) hr = output->Disconnect();
        if (SUCCEEDED(hr)) hr = input->Disconnect();
        // A null type lets the pins negotiate anew instead of repeating the old type. If they no
        // longer agree, they stay apart and the error is returned.
        if (SUCCEEDED(hr)) hr = output->Connect(input, nullptr);
        peer->Release();
        return hr;
    }
    STDMETHODIMP Disconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        return pin->Disconnect();
    }
    STDMETHODIMP SetDefaultSyncSource() override {
        // A filter that keeps time (a sound renderer) gives the clock; else the machine's clock.
        IReferenceClock* clock = nullptr;
        {
            // The first filter in order of adding that offers a clock wins. The lock is released
            // before the clock is set.
            std::lock_guard<std::recursive_mutex> g(m_lock);
            for (const Entry& e : m_filters)
                if (SUCCEEDED(e.filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock))) && clock)
                    break;
        }
        if (!clock) {
            const HRESULT hr = CreateSystemClock(&clock);
            if (FAILED(hr)) return hr;
        }
        // The graph takes its own reference here, so the one from the query or from the creation
        // is given back next.
        const HRESULT hr = SetSyncSource(clock);
        clock->Release();
        return hr;
    }

    // ---- IGraphBuilder
    STDMETHODIMP Connect(IPin* output, IPin* input) override {
        if (!output || !input) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        if (!InGraph(output) || !InGraph(input)) return VFW_E_NOT_IN_GRAPH;
        // At most two decoders may stand between the pins, for instance one that unpacks and one
        // that converts.
        return ConnectVia(output, input, 2);
    }
    STDMETHODIMP AddSourceFilter(LPCWSTR path, LPCWSTR name, IBaseFilter** filter) override {
        if (!path || !filter) return E_POINTER;
        *filter = nullptr;
        // Stays the choice when the extension has no maker of its own.
        SourceFilterMaker maker = MediaFileSourceMaker();
        {
            Makers& m = TheMakers();
            std::lock_guard<std::mutex> g(m.lock);
            auto it = m.sources.find(LowerExtension(path));
            if (it != m.sources.end()) maker = it->second;
        }
        IBaseFilter* f = nullptr;
        HRESULT hr = maker(path, &f);
        if (FAILED(hr)) return hr;
        // On success there are two references: the graph's, taken in here, and the maker's, which
        // passes to the caller. The result may be VFW_S_DUPLICATE_NAME, which is a success, so
        // callers must test with FAILED and not compare with S_OK.
        hr = AddFilter(f, name ? name : path);
        if (FAILED(hr)) {
            f->Release();
            return hr;
        }
        *filter = f;
        return hr;
    }

    STDMETHODIMP RenderFile(LPCWSTR path, LPCWSTR playList) override {
        if (!path) return E_POINTER;
        if (playList) return E_INVALIDARG;
        return RenderFileInGraph(this, path);
    }

    // ---- IMediaControl
    STDMETHODIMP Run() override { return Run(REFERENCE_TIME(0)); }
    STDMETHODIMP Pause() override {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state == State_Paused) return S_OK;
        // A start from stopped begins a new playback, so the old completion is forgotten. A pause
        // in the middle of a run keeps it.
        if (m_state == State_Stopped) ResetCompletion();
        // Renderers first, so that they are ready before their sources deliver.
        for (IBaseFilter* f : Ordered(true)) {
            const HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                // Some filters are paused by now and others are not; stopping them all brings the
                // graph back to one common state.
                StopAll();
                return hr;
            }
        }
        m_state = State_Paused;
        return S_OK;
    }
    STDMETHODIMP Stop() override {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state == State_Stopped) return S_OK;
        // The state is left at stopped even if a filter reports a failure; the first such failure
        // is what the caller gets.
        const HRESULT hr = StopAll();
        std::lock_guard<std::mutex> e(m_eventLock);
        m_done = false;
        return hr;
    }
    // The time limit is not used: the state is read at once, without the graph lock. During a
    // change other threads see the former state until the last filter has followed.
    STDMETHODIMP GetState(LONG, LONG* state) override {
        if (!state) return E_POINTER;
        *state = LONG(m_state.load());
        return S_OK;
    }
    STDMETHODIMP StopWhenReady() override { return Stop(); }

    // ---- IMediaFilter
    STDMETHODIMP GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = CLSID_FilterGraph;
        return S_OK;
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state == State_Running) return S_OK;
        // A run from stopped passes through paused, so the renderers are ready before time starts.
        // Pause takes the graph lock a second time, which the recursive mutex allows.
        if (m_state == State_Stopped) {
            const HRESULT hr = Pause();
            if (FAILED(hr)) return hr;
        }
        // Counted before the event lock: filters post events while holding their own locks.
        const LONG renderers = CountRenderers();
        {
            std::lock_guard<std::mutex> e(m_eventLock);
            m_renderers = renderers;
            m_completed.clear();
        }
        for (IBaseFilter* f : Ordered(true)) {
            // The same start goes to each filter, so that their samples are timed against one
            // origin.
            const HRESULT hr = f->Run(start);
            if (FAILED(hr)) {
                StopAll();
                return hr;
            }
        }
        m_state = State_Running;
        std::lock_guard<std::mutex> e(m_eventLock);
        // No filter would report the end in a graph without renderers, and a caller waiting
        // without a limit would hang; such a run is complete at once.
        if (m_renderers == 0) Complete(EC_COMPLETE, S_OK);
        return S_OK;
    }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override {
        if (!state) return E_POINTER;
        *state = m_state.load();
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // The new clock is referenced before the old one is released, because both may be the same
        // object and the release could otherwise destroy it.
        if (clock) clock->AddRef();
        if (m_clock) m_clock->Release();
        m_clock = clock;
        m_unclocked = clock == nullptr;
        for (const Entry& e : m_filters) e.filter->SetSyncSource(clock);
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override {
        if (!clock) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        *clock = m_clock;
        if (m_clock) m_clock->AddRef();
        return S_OK;
    }

    // ---- IMediaEventSink
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        // The graph lock is not taken here: a filter's thread can post an event while another
        // thread holds that lock and waits for the filter to stop.
        std::lock_guard<std::mutex> e(m_eventLock);
        if (code == EC_COMPLETE) {
            // Counted per renderer; the application hears of it once all are done.
            if (param2) {
                auto* f = reinterpret_cast<IBaseFilter*>(param2);
                // A renderer that reports twice counts once. With two renderers, two reports from
                // the first leave the count at 1, and the report from the second completes the
                // run. The pointer is just compared, so no reference is taken.
                if (std::find(m_completed.begin(), m_completed.end(), f) == m_completed.end()) m_completed.push_back(f);
            } else {
                // A report without a sender cannot be told from another such report, so each one
                // counts.
                m_completed.push_back(nullptr);
            }
            if (LONG(m_completed.size()) >= m_renderers) Complete(EC_COMPLETE, S_OK);
            return S_OK;
        }
        m_events.push_back({code, param1, param2});
        // These codes end the run at once, however many renderers are still busy. The event itself
        // is already queued above, so Complete does not queue it again.
        if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_PREPROCESS_COMPLETE) Complete(code, HRESULT(param1));
        m_wake.notify_all();
        return S_OK;
    }

    // ---- IMediaEvent
    STDMETHODIMP GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) override {
        if (!code || !param1 || !param2) return E_POINTER;
        std::unique_lock<std::mutex> e(m_eventLock);
        // A timeout of 0 looks once and returns, a negative one waits without limit. Events come
        // out in the order they went in.
        if (!WaitFor(e, timeout, [&] { return !m_events.empty(); })) return E_ABORT;
        const Event ev = m_events.front();
        m_events.pop_front();
        *code = ev.code;
        *param1 = ev.p1;
        *param2 = ev.p2;
        return S_OK;
    }
    STDMETHODIMP WaitForCompletion(LONG timeout, LONG* code) override {
        if (!code) return E_POINTER;
        *code = 0;
        // A stopped graph has nothing left to finish, so a wait could last forever.
        if (m_state == State_Stopped) return VFW_E_WRONG_STATE;
        std::unique_lock<std::mutex> e(m_eventLock);
        // The flag is not used up by the wait: a second call returns the same code at once, until
        // the graph is stopped. After a timeout the code stays 0.
        if (!WaitFor(e, timeout, [&] { return m_done; })) return E_ABORT;
        *code = m_doneCode;
        return S_OK;
    }
    STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // ---- IMediaSeeking: the sources' positions
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override {
        if (!capabilities) return E_POINTER;
        *capabilities = 0;
        ForSeekers([&](IMediaSeeking* s) {
            DWORD c = 0;
            // The capabilities are united: one source that can do a thing is enough for its bit to
            // be set, and a source that fails to answer adds nothing.
            if (SUCCEEDED(s->GetCapabilities(&c))) *capabilities |= c;
            return S_OK;
        });
        return S_OK;
    }
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        *duration = 0;
        return Largest(duration, [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
    }
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
        if (!stop) return E_POINTER;
        *stop = 0;
        return Largest(stop, [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
        if (!current) return E_POINTER;
        *current = 0;
        return Largest(current, [](IMediaSeeking* s, LONGLONG* v) { return s->GetCurrentPosition(v); });
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        HRESULT last = E_NOTIMPL;
        bool any = false;
        ForSeekers([&](IMediaSeeking* s) {
            // Each source gets the same request. One that accepts is enough for success; if none
            // does, the last error is returned, or E_NOTIMPL when no source can seek.
            last = s->SetPositions(current, currentFlags, stop, stopFlags);
            if (SUCCEEDED(last)) any = true;
            return last;
        });
        return any ? S_OK : last;
    }

    // Time formats: the sources' own; a format is set when every source takes it.
    STDMETHODIMP IsFormatSupported(const GUID* format) override {
        if (!format) return E_POINTER;
        bool any = false, all = true;
        ForSeekers([&](IMediaSeeking* s) {
            any = true;
            // One source that refuses turns the answer to S_FALSE. With no seekable source at all,
            // the interface's own default answers.
            if (s->IsFormatSupported(format) != S_OK) all = false;
            return S_OK;
        });
        return any ? (all ? S_OK : S_FALSE) : IMediaSeeking::IsFormatSupported(format);
    }
    STDMETHODIMP SetTimeFormat(const GUID* format) override {
        if (!format) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        const HRESULT hr = IsFormatSupported(format);
        // S_FALSE is a success code by its sign, so it is turned into an error here; otherwise a
        // caller would take the refused format as set.
        if (hr != S_OK) return FAILED(hr) ? hr : E_NOTIMPL;
        HRESULT result = S_OK;
        ForSeekers([&](IMediaSeeking* s) {
            const HRESULT r = s->SetTimeFormat(format);
            if (FAILED(r) && SUCCEEDED(result)) result = r;
            return r;
        });
        // Remembered once no source has failed. The value answers GetTimeFormat when the graph has
        // no seekable source.
        if (SUCCEEDED(result)) m_timeFormat = *format;
        return result;
    }
    STDMETHODIMP GetTimeFormat(GUID* format) override {
        if (!format) return E_POINTER;
        // The sources' own: one added after a format was set counts in media time.
        *format = m_timeFormat;
        bool first = true;
        ForSeekers([&](IMediaSeeking* s) {
            // The first seekable source speaks for the others.
            if (first) s->GetTimeFormat(format);
            first = false;
            return S_OK;
        });
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        if (!target) return E_POINTER;
        GUID current{};
        GetTimeFormat(&current);
        if (!targetFormat) targetFormat = &current;
        if (!sourceFormat) sourceFormat = &current;
        // The interface's default conversion is tried first; the sources are asked in turn when it
        // fails, and the first success ends the asking. A null format stands for the present one.
        HRESULT last = IMediaSeeking::ConvertTimeFormat(target, targetFormat, source, sourceFormat);
        if (SUCCEEDED(last)) return last;
        bool done = false;
        ForSeekers([&](IMediaSeeking* s) {
            if (!done) last = s->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
            if (SUCCEEDED(last)) done = true;
            return last;
        });
        return last;
    }

private:
    GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR p1, p2;
    };

    IBaseFilter* Find(const std::u16string& name) const {
        for (const Entry& e : m_filters)
            if (e.name == name) return e.filter;
        return nullptr;
    }
    bool InGraph(IPin* pin) const {
        // The filter is referenced by the query, so it is released after the comparison whatever
        // the outcome.
        IBaseFilter* f = OwnerOf(pin);
        if (!f) return false;
        const bool in = std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == f; });
        f->Release();
        return in;
    }
    static void DisconnectBoth(IPin* pin) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // Each side keeps its own record of the connection, and a pin's Disconnect is not
            // relied on to tell the peer. The peer is reached first, while this pin still knows
            // it.
            peer->Disconnect();
            peer->Release();
        }
        pin->Disconnect();
    }

    // Direct first; else each decoder in turn: output to its input, then its outputs onward.
    HRESULT ConnectVia(IPin* output, IPin* input, int depth) {
        // At depth 0 the direct attempt is the only one and its error is passed on. From the
        // public call the recursion goes 2, 1, 0.
        HRESULT hr = output->Connect(input, nullptr);
        if (SUCCEEDED(hr) || depth == 0) return hr;
        std::vector<DecoderMaker> makers;
        {
            Makers& m = TheMakers();
            std::lock_guard<std::mutex> g(m.lock);
            // A copy, so that the table is unlocked while filters are made and connected.
            // Registered decoders come before the two built-in ones added below.
            makers = m.decoders;
        }
        makers.push_back(MediaDecoderMaker());
        makers.push_back(MediaVideoDecoderMaker());
        for (DecoderMaker make : makers) {
            IBaseFilter* decoder = nullptr;
            if (FAILED(make(&decoder)) || !decoder) continue;
            // The decoder must be in the graph before it is connected, so that it shares the clock
            // and a deeper step can build on it. Several get numbered names, such as "Decoder
            // 0001".
            if (FAILED(AddFilter(decoder, u"Decoder"))) {
                decoder->Release();
                continue;
            }
            decoder->Release();  // the graph holds it
            bool joined = false;
            std::vector<IPin*> pins = PinsOf(decoder);
            for (IPin* in : pins) {
                if (DirectionOf(in) != PINDIR_INPUT) continue;
                // The first input that takes the stream decides: if none of the decoder's outputs
                // leads on to the target, its other inputs are not tried.
                if (FAILED(output->Connect(in, nullptr))) continue;
                for (IPin* out : pins) {
                    if (DirectionOf(out) != PINDIR_OUTPUT) continue;
                    if (SUCCEEDED(ConnectVia(out, input, depth - 1))) {
                        joined = true;
                        break;
                    }
                }
                // The output must be free again before the next decoder is tried, since a pin
                // holds one connection.
                if (!joined) DisconnectBoth(in);
                break;
            }
            ReleaseAll(pins);
            if (joined) return S_OK;
            // A decoder that led nowhere is taken out. The pointer is still good here because the
            // graph's reference keeps it alive until this call.
            RemoveFilter(decoder);
        }
        return VFW_E_CANNOT_CONNECT;
    }

    // A filter's distance from the renderers: 0 for one with no connected output.
    int Rank(IBaseFilter* f, int guard) {
        // Ends the descent if the connections form a circle.
        if (guard > 32) return 0;
        int rank = 0;
        std::vector<IPin*> pins = PinsOf(f);
        for (IPin* p : pins) {
            if (DirectionOf(p) != PINDIR_OUTPUT) continue;
            IPin* peer = nullptr;
            if (SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
                if (IBaseFilter* down = OwnerOf(peer)) {
                    // The longest way down counts. In source, decoder, renderer the ranks are 2, 1
                    // and 0; a source that also feeds a renderer directly still has 2, so it comes
                    // after the decoder when renderers go first.
                    rank = std::max(rank, 1 + Rank(down, guard + 1));
                    down->Release();
                }
                peer->Release();
            }
        }
        ReleaseAll(pins);
        return rank;
    }
    std::vector<IBaseFilter*> Ordered(bool renderersFirst) {
        std::vector<std::pair<int, IBaseFilter*>> r;
        for (const Entry& e : m_filters) r.push_back({Rank(e.filter, 0), e.filter});
        // Filters of equal rank keep the order in which they were added. The pointers in the
        // result carry no references and hold good while the graph lock is kept.
        std::stable_sort(r.begin(), r.end(), [&](const auto& a, const auto& b) {
            return renderersFirst ? a.first < b.first : a.first > b.first;
        });
        std::vector<IBaseFilter*> out;
        for (auto& p : r) out.push_back(p.second);
        return out;
    }
    // Filters with a connected input and no connected output.
    LONG CountRenderers() {
        LONG n = 0;
        for (const Entry& e : m_filters) {
            bool in = false, out = false;
            std::vector<IPin*> pins = PinsOf(e.filter);
            for (IPin* p : pins) {
                IPin* peer = nullptr;
                if (SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
                    (DirectionOf(p) == PINDIR_INPUT ? in : out) = true;
                    peer->Release();
                }
            }
            ReleaseAll(pins);
            // A filter left unconnected is not counted, as it would not report an end and the run
            // could not complete.
            if (in && !out) ++n;
        }
        return n;
    }
    HRESULT StopAll() {
        HRESULT result = S_OK;
        // A renderer may hold a source's thread: in a clocked run waiting for a sample's time, and
        // in a paused graph waiting for the run (a file writer writes nothing before it). The
        // renderers are flushed first, so that they let it go and take nothing more.
        std::vector<IPin*> flushed;
        if (m_clock || m_state == State_Paused) {
            for (IBaseFilter* f : Ordered(true)) {
                // The list is sorted by rank, so the renderers stand at the front and the first
                // higher rank ends the search.
                if (Rank(f, 0) != 0) break;
                std::vector<IPin*> pins = PinsOf(f);
                for (IPin* p : pins) {
                    IPin* peer = nullptr;
                    if (DirectionOf(p) == PINDIR_INPUT && SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
                        peer->Release();
                        if (SUCCEEDED(p->BeginFlush())) {
                            // The list of pins is released just below, but this pin is needed
                            // again after the filters have stopped, so it gets a further
                            // reference.
                            p->AddRef();
                            flushed.push_back(p);
                        }
                    }
                }
                ReleaseAll(pins);
            }
        }
        // Sources first, so nothing is delivered to a stopped filter.
        for (IBaseFilter* f : Ordered(false)) {
            const HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        // The flush ends after the filters have stopped; ended earlier, it would let a renderer
        // accept samples again and hold the source's thread once more.
        for (IPin* p : flushed) p->EndFlush();
        ReleaseAll(flushed);
        m_state = State_Stopped;
        return result;
    }
    void ResetCompletion() {
        std::lock_guard<std::mutex> e(m_eventLock);
        m_done = false;
        m_doneCode = 0;
        m_completed.clear();
    }
    // Under the event lock.
    void Complete(LONG code, HRESULT) {
        // The first cause stands: after an abort, later completion reports change neither the code
        // nor the queue.
        if (m_done) return;
        m_done = true;
        m_doneCode = code;
        // This is the one place where EC_COMPLETE is queued, so the application sees a single
        // event and not one for each renderer.
        if (code == EC_COMPLETE) m_events.push_back({EC_COMPLETE, S_OK, 0});
        m_wake.notify_all();
    }
    template <class Pred>
    bool WaitFor(std::unique_lock<std::mutex>& lock, LONG timeout, Pred pred) {
        if (timeout < 0) {
            m_wake.wait(lock, pred);
            return true;
        }
        return m_wake.wait_for(lock, std::chrono::milliseconds(timeout), pred);
    }
    template <class F>
    void ForSeekers(F f) {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (const Entry& e : m_filters) {
            // Sources answer for the graph: filters with no connected input.
            bool hasInput = false;
            std::vector<IPin*> pins = PinsOf(e.filter);
            for (IPin* p : pins) {
                IPin* peer = nullptr;
                if (DirectionOf(p) == PINDIR_INPUT && SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
                    hasInput = true;
                    peer->Release();
                }
            }
            ReleaseAll(pins);
            if (hasInput) continue;
            IMediaSeeking* s = nullptr;
            if (SUCCEEDED(e.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s))) && s) {
                // The callback's result is not looked at and does not end the loop; callers that
                // need it catch it in a variable of their own. The graph lock is held during the
                // call.
                f(s);
                s->Release();
            }
        }
    }
    template <class Get>
    HRESULT Largest(LONGLONG* out, Get get) {
        bool any = false;
        HRESULT last = E_NOTIMPL;
        ForSeekers([&](IMediaSeeking* s) {
            LONGLONG v = 0;
            last = get(s, &v);
            // Sources that fail are passed over: with lengths of 5 and 8 seconds and one failure
            // the result is 8. The first value is taken as it is, so the caller's preset 0 does
            // not win over a negative one. With no success the last error is returned, or
            // E_NOTIMPL if no source was asked.
            if (SUCCEEDED(last)) {
                *out = any ? std::max(*out, v) : v;
                any = true;
            }
            return last;
        });
        return any ? S_OK : last;
    }

    std::atomic<ULONG> m_refs{1};
    // Recursive because the methods build on each other under it, as when ConnectVia adds a
    // decoder or Run calls Pause.
    std::recursive_mutex m_lock;
    std::vector<Entry> m_filters;
    // Atomic so that the state can be read without the graph lock; it is changed under that lock.
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IReferenceClock* m_clock = nullptr;
    bool m_unclocked = true;
    // Guards the members below it. Code that holds it must not ask for the graph lock, since Stop
    // and Run take the two in the other order.
    std::mutex m_eventLock;
    // Shared by those waiting for an event and those waiting for completion, which is why all are
    // woken and each checks its own condition.
    std::condition_variable m_wake;
    std::deque<Event> m_events;
    std::vector<IBaseFilter*> m_completed;
    LONG m_renderers = 0;
    bool m_done = false;
    LONG m_doneCode = 0;
};

}  // namespace

HRESULT RegisterSourceFilter(LPCWSTR extension, SourceFilterMaker maker) {
    // The extension is given without its dot, since the lookup cuts the dot off: "avi" is found,
    // ".avi" would not be.
    if (!extension || !*extension || !maker) return E_INVALIDARG;
    std::u16string e(extension);
    for (char16_t& c : e)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    Makers& m = TheMakers();
    std::lock_guard<std::mutex> g(m.lock);
    // A second maker for the same extension replaces the first.
    m.sources[e] = maker;
    return S_OK;
}

HRESULT RevokeSourceFilter(LPCWSTR extension) {
    if (!extension) return E_INVALIDARG;
    std::u16string e(extension);
    for (char16_t& c : e)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    Makers& m = TheMakers();
    std::lock_guard<std::mutex> g(m.lock);
    return m.sources.erase(e) ? S_OK : S_FALSE;
}

HRESULT RegisterDecoder(DecoderMaker maker) {
    if (!maker) return E_INVALIDARG;
    Makers& m = TheMakers();
    std::lock_guard<std::mutex> g(m.lock);
    // A decoder is entered once; registering it again keeps its place in the order of trial.
    if (std::find(m.decoders.begin(), m.decoders.end(), maker) == m.decoders.end()) m.decoders.push_back(maker);
    return S_OK;
}

HRESULT RevokeDecoder(DecoderMaker maker) {
    Makers& m = TheMakers();
    std::lock_guard<std::mutex> g(m.lock);
    auto it = std::find(m.decoders.begin(), m.decoders.end(), maker);
    if (it == m.decoders.end()) return S_FALSE;
    m.decoders.erase(it);
    return S_OK;
}

HRESULT CreateFilterGraph(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* g = new (std::nothrow) CFilterGraph();
    if (!g) return E_OUTOFMEMORY;
    const HRESULT hr = g->QueryInterface(riid, object);
    // The new graph starts with one reference and the query adds the caller's. Dropping the first
    // leaves the caller as sole owner, or destroys the graph when the interface is not supported.
    g->Release();
    return hr;
}

HRESULT RegisterFilterGraphClass() {
    static CStaticClassFactory<CreateFilterGraph> factory;
    static std::once_flag once;
    static HRESULT result = S_OK;
    // The class is entered once even if several threads call at the same time. Later calls return
    // the first outcome, a failure included.
    std::call_once(once, [] {
        DWORD cookie = 0;
        result = CoRegisterClassObject(CLSID_FilterGraph, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    return result;
}

HRESULT BuildDefaultAudioGraph(IGraphBuilder* graph, LPCWSTR path, IPin** pin) {
    if (!graph || !path || !pin) return E_POINTER;
    *pin = nullptr;
    IBaseFilter* source = nullptr;
    HRESULT hr = graph->AddSourceFilter(path, u"Source", &source);
    if (FAILED(hr)) return hr;
    std::vector<IPin*> outs = PinsOf(source);
    // The graph keeps the source alive, and the pins in the list have references of their own.
    source->Release();
    for (IPin* out : outs) {
        if (DirectionOf(out) != PINDIR_OUTPUT) continue;
        // A stream that already gives audio the mixer takes is its own end.
        IPin* end = nullptr;
        if (SUCCEEDED(ConnectToAudioDecoder(graph, out, &end))) {
            *pin = end;
            ReleaseAll(outs);
            return S_OK;
        }
    }
    ReleaseAll(outs);
    // The source stays in the graph on this path; DismantleGraph takes it out again.
    return VFW_E_CANNOT_CONNECT;
}

HRESULT DismantleGraph(IGraphBuilder* graph) {
    if (!graph) return E_POINTER;
    IMediaControl* control = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) && control) {
        // Stopped as a whole first, sources before renderers, so that no filter delivers into one
        // that is being removed.
        control->Stop();
        control->Release();
    }
    for (;;) {
        // A fresh enumerator each round shows the filter that is first by then; the loop ends when
        // the list is empty.
        IEnumFilters* e = nullptr;
        if (FAILED(graph->EnumFilters(&e)) || !e) return E_FAIL;
        IBaseFilter* f = nullptr;
        const HRESULT next = e->Next(1, &f, nullptr);
        e->Release();
        if (next != S_OK) return S_OK;
        const HRESULT hr = graph->RemoveFilter(f);
        f->Release();
        // Without this exit a filter that cannot be removed would come up first again and again,
        // and the loop would not end.
        if (FAILED(hr)) return hr;
    }
}
