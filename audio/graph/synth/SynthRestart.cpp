/*
 * Wraps a host context's timeline interface in a small reference-counted COM object whose one
 * working call passes a pair of positions on to AdvanceTimeline. The factory queries the context
 * first and hands the reference it gets to the new object, which gives it up when destroyed.
 */
#include "audio/graph/synth/SynthRestart.h"

#include <atomic>
#include <new>

#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/host/DXiContext.h"

namespace {

class CSoftSynthRestart final : public ISoftSynthRestart {
public:
    explicit CSoftSynthRestart(IDXiContext* timeline) : m_timeline(timeline) {}  // takes its reference
    ~CSoftSynthRestart() { m_timeline->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISoftSynthRestart) {
            *object = static_cast<ISoftSynthRestart*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_refs.fetch_add(1) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = m_refs.fetch_sub(1) - 1;
        // n comes from this call's own atomic step, so when several threads release at once only
        // one of them sees zero and deletes.
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP RestartAt(LONGLONG companion, LONGLONG restart) override {
        return m_timeline->AdvanceTimeline(companion, restart);
    }

private:
    IDXiContext* m_timeline;
    // Starts at one: the pointer the factory hands out already carries the caller's reference.
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT CreateSoftSynthRestart(IUnknown* hostContext, IUnknown** restart) {
    if (!restart) return E_POINTER;
    *restart = nullptr;
    if (!hostContext) return E_POINTER;
    IDXiContext* timeline = nullptr;
    HRESULT hr = hostContext->QueryInterface(IID_IDXiContext, reinterpret_cast<void**>(&timeline));
    if (FAILED(hr) || !timeline) return FAILED(hr) ? hr : E_NOINTERFACE;
    auto* made = new (std::nothrow) CSoftSynthRestart(timeline);
    if (!made) {
        // No object took over the queried reference, so it is given back here.
        timeline->Release();
        return E_OUTOFMEMORY;
    }
    *restart = static_cast<ISoftSynthRestart*>(made);
    return S_OK;
}
