/*
 * Serves the graph's mixers from the render engine behind m_renderEngine, taking a fresh
 * CRenderEngineRef in each call that needs the engine, so none is held between calls. Samples are
 * allocated one at a time and linked into a chain owned through its head. Parameter collections
 * come from m_collections when there is one, otherwise from a local class that answers gain
 * requests from each parameter's neutral value. Objects handed out carry one reference, which the
 * caller must release.
 */
#include "audio/graph/project/EngineMixFace.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "foundation/DebugLog.h"
#include "foundation/props/PanLaw.h"

namespace {

std::atomic<bool> g_envelopesAbsentLogged{false};

// The parameters of one mixer stream at their own values. Reads never allocate or block.
class CHeldParamCollection final : public IAudParamCollection {
public:
    // The host is stored without AddRef, so the collection does not keep it alive.
    explicit CHeldParamCollection(IUnknown* host) : m_host(host) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the object may be gone by the return.
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // A negative index means the mixer has no such parameter and leaves that factor at 1: with
    // only a volume of 0.5, both sides get 0.5. A mute value of 0.5 or more gives 0 on both sides,
    // whatever the volume and pan.
    STDMETHODIMP GetGains(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right) override {
        if (!left || !right || !Usable(volume) || !Usable(pan) || !Usable(mute)) return E_INVALIDARG;
        *left = *right = 0.0;
        if (mute >= 0 && Value(mute) >= 0.5) return S_OK;
        double l = 1.0, r = 1.0;
        if (pan >= 0) {
            const float p = std::clamp(float(Value(pan)), 0.0f, 1.0f);
            float pl = 0, pr = 0;
            // The project's pan law is not handed to the engine yet: the default law.
            if (balance) ComputeBalanceGains(p, &pl, &pr);
            else ComputePanGains(p, &pl, &pr, 0);
            l = pl;
            r = pr;
        }
        if (volume >= 0) {
            l *= Value(volume);
            r *= Value(volume);
        }
        *left = l;
        *right = r;
        return S_OK;
    }
    STDMETHODIMP GetGainRamps(LONG volume, LONG pan, LONG mute, BOOL, double* leftIncrement, double* rightIncrement,
                              double* leftStep, double* rightStep, DWORD) override {
        if (!leftIncrement || !rightIncrement || !leftStep || !rightStep || !Usable(volume) || !Usable(pan) ||
            !Usable(mute))
            return E_INVALIDARG;
        *leftIncrement = *rightIncrement = *leftStep = *rightStep = 0.0;
        return S_FALSE;  // no envelope moves a held value
    }
    STDMETHODIMP GetSurroundParams(LONG volume, LONG firstPan, LONG mute, LONG shape, SurroundParamValues* values) override {
        // The pans are five parameters in a row, so checking the last covers them all: with 8
        // parameters a firstPan of 3 passes (7 < 8) and 4 fails. Fields whose index is negative
        // keep what the caller put in them.
        if (!values || !Usable(volume) || !Usable(mute) || !Usable(shape) ||
            (firstPan >= 0 && !Usable(firstPan + 4)))
            return E_INVALIDARG;
        if (volume >= 0) values->volume = Value(volume);
        if (firstPan >= 0)
            for (LONG i = 0; i < 5; ++i) values->pan[i] = Value(firstPan + i);
        if (mute >= 0) values->mute = Value(mute);
        if (shape >= 0) values->shape = DWORD(Value(shape));
        return S_OK;
    }
    STDMETHODIMP GetParam(DWORD index, float* value) override {
        if (!value || index >= m_params.size()) return E_INVALIDARG;
        *value = m_params[index].neutral;
        return S_OK;
    }
    STDMETHODIMP_(void) Seek(LONGLONG, BOOL) override {}
    // Nothing is ever due to change, so the largest signed 32-bit value is given as the position.
    STDMETHODIMP_(LONGLONG) GetNextChange() override { return 0x7FFFFFFF; }
    STDMETHODIMP_(void) Flush() override {}
    STDMETHODIMP AddParam(const AudParamDefinition& definition) override {
        try {
            // A new parameter takes the next free index. The vector may move its storage here and
            // the class has no lock, so adding must not overlap a read.
            m_params.push_back(definition);
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        return S_OK;
    }
    STDMETHODIMP RedefineParam(DWORD index, const AudParamDefinition& definition) override {
        if (index >= m_params.size()) return E_INVALIDARG;
        m_params[index] = definition;
        return S_OK;
    }
    STDMETHODIMP RemoveParam(DWORD index) override {
        if (index >= m_params.size()) return E_INVALIDARG;
        // Later parameters move down by one: after index 2 is removed, the former 3 is read as 2.
        // Callers must renumber the indices they hold.
        m_params.erase(m_params.begin() + index);
        return S_OK;
    }
    STDMETHODIMP_(void) SetAutomationHost(IUnknown* host) override { m_host = host; }

private:
    ~CHeldParamCollection() = default;
    // Negative indices pass as absent, so Value may be called only after a separate test for index
    // >= 0.
    bool Usable(LONG index) const { return index < 0 || size_t(index) < m_params.size(); }
    double Value(LONG index) const { return m_params[size_t(index)].neutral; }

    IUnknown* m_host;  // the automation document the envelopes will come from
    std::vector<AudParamDefinition> m_params;
    // Starts at the creator's reference, which CreateAudParamCollection hands on without another
    // AddRef.
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT CEngineMixFace::AllocMediaSample(IMediaSample** sample, LONG buffers, const char* label) {
    if (!sample) return EngineFail(E_POINTER);
    *sample = nullptr;
    if (buffers < 1 || buffers > kMaxSampleChain) return EngineFail(E_INVALIDARG);
    CRenderEngineRef engine(m_renderEngine);
    if (!engine) return EngineFail(E_UNEXPECTED);
    IMediaSample* head = nullptr;
    IPolyMediaSample* chain = nullptr;
    HRESULT hr = S_OK;
    // For 3 buffers the first pass sets the head and the next two append to it. A failed step ends
    // the loop with the error in hr, and the cleanup below it runs for success and failure alike.
    for (LONG i = 0; i < buffers && SUCCEEDED(hr); ++i) {
        IUnknown* made = nullptr;
        hr = engine->AllocMediaSample(&made, 1, label);
        if (FAILED(hr)) break;
        IMediaSample* buffer = nullptr;
        hr = made->QueryInterface(IID_IMediaSample, reinterpret_cast<void**>(&buffer));
        // Dropped whether or not the query worked; on success buffer holds a reference of its own.
        made->Release();
        if (FAILED(hr)) break;
        if (!head) {
            head = buffer;
            // Asked for only when something will be appended, so a single buffer need not support
            // chaining. If this fails the loop condition stops the next pass, which is why chain
            // is never null at the append.
            if (buffers > 1) hr = head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&chain));
            continue;
        }
        hr = chain->AppendToChain(buffer);
        // The loop's own reference goes back even when the append failed, so the error path has
        // only the head to release.
        buffer->Release();
    }
    // This is a second reference on the head; the caller gets just the first.
    if (chain) chain->Release();
    if (FAILED(hr)) {
        if (head) head->Release();
        return EngineFail(hr);
    }
    *sample = head;
    return S_OK;
}

BOOL CEngineMixFace::IsMeterHoldOn() {
    CRenderEngineRef render(m_renderEngine);
    // A result of 0 from IsHoldSet is the one that means hold is on.
    return render && render->IsHoldSet() == 0 ? TRUE : FALSE;
}

HRESULT CEngineMixFace::AttachMeter(CVUMeterServer* meter) {
    if (!meter) return S_OK;
    // The meter is reset with the current hold flag before any clock is looked at, so it is reset
    // even when no engine is open.
    HRESULT hr = meter->ResetMeters(IsMeterHoldOn());
    if (FAILED(hr)) return EngineFail(hr);
    // A meter without a clock follows the render engine's, when it holds one.
    CRenderEngineRef render(m_renderEngine);
    IUnknown* engineClock = render ? render->GetReferenceClock() : nullptr;
    // A clock the meter already has is kept. engineClock is treated as borrowed: only the
    // IReferenceClock queried from it below is released.
    if (meter->PeekClock() || !engineClock) return S_OK;
    IReferenceClock* clock = nullptr;
    if (FAILED(engineClock->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock))) || !clock)
        return S_OK;  // a clock object of another kind: the meter keeps its own time
    hr = meter->SetClock(clock);
    clock->Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CEngineMixFace::CreateAudParamCollection(IAudParamCollection** collection, IUnknown* host) {
    if (!collection) return EngineFail(E_POINTER);
    *collection = nullptr;
    if (!host) return EngineFail(E_POINTER);
    // With a maker present its result is returned as it is, and the held-value class is not used.
    if (m_collections) return m_collections->CreateAudParamCollection(collection, host);
    LogAbsentOnce(g_envelopesAbsentLogged, g_audioEngineLog,
                  "envelope playback absent: mixer parameters keep their own values");
    auto* made = new (std::nothrow) CHeldParamCollection(host);
    if (!made) return EngineFail(E_OUTOFMEMORY);
    *collection = made;
    return S_OK;
}
