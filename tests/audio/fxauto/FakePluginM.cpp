// The media-parameter side of the stand-ins: a plug-in with one kind of parameter that records
// what reaches it.
#include <cstring>

#include "platform/dshow/MediaParams.h"
#include "tests/audio/fxauto/AutoFakes.h"

namespace fxauto_test {

namespace {

// One object stands behind all three interfaces with a single reference count. It writes to a log
// it does not own, which the caller must keep alive until the last reference is gone.
class RecordingPlugin final : public IMediaParams, public IMediaParamInfo, public IMediaParamsCapture {
public:
    RecordingPlugin(const PluginParam& p, PluginLog* log, bool capture) : m_p(p), m_log(log), m_capture(capture) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Each base brings its own IUnknown, so the cast names one of them. Going through
        // IMediaParams every time also gives the same IUnknown pointer on each query, as COM
        // identity requires.
        if (riid == IID_IUnknown || riid == IID_IMediaParams) *object = static_cast<IMediaParams*>(this);
        else if (riid == IID_IMediaParamInfo) *object = static_cast<IMediaParamInfo*>(this);
        else if (riid == IID_IMediaParamsCapture && m_capture) *object = static_cast<IMediaParamsCapture*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is held in a local because no member may be touched after delete this.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP GetParamCount(DWORD* n) override {
        *n = 4;
        return S_OK;
    }
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
        // Indexes 0 to 3 are valid and all describe the same parameter.
        if (index >= 4 || !info) return E_INVALIDARG;
        std::memset(info, 0, sizeof(*info));
        info->mpType = MP_TYPE(m_p.type);
        info->mopCaps = m_p.caps;
        info->mpdMinValue = m_p.minimum;
        info->mpdMaxValue = m_p.maximum;
        info->mpdNeutralValue = m_p.neutral;
        return S_OK;
    }
    STDMETHODIMP GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumTimeFormats(DWORD* n) override {
        *n = 1;
        return S_OK;
    }
    STDMETHODIMP GetSupportedTimeFormat(DWORD, GUID* f) override {
        *f = GUID_TIME_REFERENCE;
        return S_OK;
    }
    STDMETHODIMP GetCurrentTimeFormat(GUID* f, DWORD*) override {
        *f = GUID_TIME_REFERENCE;
        return S_OK;
    }
    STDMETHODIMP GetParam(DWORD, MP_DATA* v) override {
        *v = 0;
        return S_OK;
    }
    STDMETHODIMP SetParam(DWORD, MP_DATA v) override {
        // Calls can arrive on a thread other than the test's own, as when two connections decimate
        // at once.
        std::lock_guard<std::mutex> l(m_log->lock);
        m_log->values.push_back(v);
        return S_OK;
    }
    STDMETHODIMP AddEnvelope(DWORD, DWORD n, MP_ENVELOPE_SEGMENT* s) override {
        std::lock_guard<std::mutex> l(m_log->lock);
        // The cast relies on both segment types having the same memory layout; a change to
        // AutoEnvelopeSegment must keep it.
        auto* a = reinterpret_cast<AutoEnvelopeSegment*>(s);
        // The segments are copied, so the caller may reuse its buffer. One entry per call lets
        // tests count blocks as well as points.
        m_log->envelopes.emplace_back(a, a + n);
        return S_OK;
    }
    STDMETHODIMP FlushEnvelope(DWORD, REFERENCE_TIME start, REFERENCE_TIME end) override {
        std::lock_guard<std::mutex> l(m_log->lock);
        // Start and end are pushed under one lock, so equal indexes in the two lists belong to the
        // same flush.
        m_log->flushStarts.push_back(start);
        m_log->flushEnds.push_back(end);
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(GUID, DWORD) override { return S_OK; }
    STDMETHODIMP ParamBeginCapture(DWORD, REFERENCE_TIME t, DWORD) override {
        m_log->captureBegins.push_back(t);
        return S_OK;
    }
    STDMETHODIMP ParamEndCapture(DWORD, REFERENCE_TIME t, DWORD) override {
        m_log->captureEnds.push_back(t);
        return S_OK;
    }

private:
    PluginParam m_p;
    PluginLog* m_log;
    bool m_capture;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

// The count starts at 1, and that reference passes to the caller, who must Release it.
IUnknown* NewPlugin(const PluginParam& param, PluginLog* log, bool capture) {
    return static_cast<IMediaParams*>(new RecordingPlugin(param, log, capture));
}

}  // namespace fxauto_test
