// The automation side of the stand-ins: a group a test scripts, the calls a group makes on its
// members, and the real automation document.
#include "tests/audio/fxauto/AutoFakes.h"

#include "audio/fx/automation/AudioParamConnection.h"
#include "automation/AutomationDoc.h"
#include "tests/model/UnusedAutomation.h"

namespace fxauto_test {

namespace {

// The cast is unchecked and takes no reference, so the pointer must be the IUnknown reached
// through IParamConnection, as NewFxConnection hands it out.
IParamConnection* Conn(IUnknown* c) { return static_cast<IParamConnection*>(c); }

// Each answer is read from the GroupState at the moment of the call, so a test can change the
// script between calls, and what the connection sends back is logged in the same state.
class ScriptedGroup final : public UnusedGroup {
public:
    explicit ScriptedGroup(GroupState* s) : m_s(s) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IParamConnectionGroup) return E_NOINTERFACE;
        *object = static_cast<IParamConnectionGroup*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // The count is kept in a local because members may not be read once the object has deleted
    // itself.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // S_FALSE is also a success code, so only a comparison with S_OK tells the two answers apart.
    STDMETHODIMP HasEnvelope() override { return m_s->hasEnvelope ? S_OK : S_FALSE; }
    STDMETHODIMP GetNotifyMode(int32_t* mode) override {
        *mode = m_s->offsetMode ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetValue(double* v) override {
        *v = m_s->value;
        return S_OK;
    }
    STDMETHODIMP GetOffsetValue(double* v) override {
        // Without an offset the caller's variable is left untouched.
        if (!m_s->hasOffset) return S_FALSE;
        *v = m_s->offset;
        return S_OK;
    }
    STDMETHODIMP GetConnectionCount(ULONG* n) override {
        *n = m_s->count;
        return S_OK;
    }
    STDMETHODIMP SetInitialOffset(double v) override {
        m_s->initialOffsets.push_back(v);
        return S_OK;
    }
    STDMETHODIMP ResendEnvelope(IParamConnection*, LONGLONG start) override {
        // Only the start time is logged and no envelope goes out; a test that wants one delivered
        // calls SendEnvelope itself.
        m_s->resends.push_back(start);
        return S_OK;
    }

private:
    // Borrowed, never deleted here: the state must outlive every reference to the group.
    GroupState* m_s;
    std::atomic<ULONG> m_refs{1};
};

// Only the sample rate and the conversion to samples carry real figures; the other time calls
// answer zero or E_NOTIMPL.
class RateTimeServer final : public ITimeConvert {
public:
    explicit RateTimeServer(LONG rate) : m_rate(rate) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITimeConvert) return E_NOINTERFACE;
        *object = static_cast<ITimeConvert*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP_(LONGLONG) ToUTicks(double, double) override { return 0; }
    STDMETHODIMP_(double) ToSeconds(LONGLONG, LONGLONG) override { return 0; }
    STDMETHODIMP GetMidiRefTime(LONGLONG* t) override {
        *t = 0;
        return S_OK;
    }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(int32_t) override { return E_NOTIMPL; }
    STDMETHODIMP_(int32_t) GetSampleRate() override { return m_rate; }
    // Multiplying first, in 64 bits, keeps the fraction until the division cuts it off: 938 units
    // at 48000 Hz give 45024000 / 10000000 = 4 samples, not 4.5 or 5.
    STDMETHODIMP_(int32_t) RefTime2Sample(LONGLONG t) override { return int32_t(t * m_rate / 10000000); }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    LONG m_rate;
    std::atomic<ULONG> m_refs{1};
};

// The array is reinterpreted in place, so both segment structs must keep the same field layout.
_MP_ENVELOPE_SEGMENT* Fw(AutoEnvelopeSegment* s) { return reinterpret_cast<_MP_ENVELOPE_SEGMENT*>(s); }

}  // namespace

// The group is set before OnAdvise so that the connection already has it when told of joining. The
// creator's reference is dropped in between, which leaves the group's lifetime to the connection.
HRESULT JoinFakeGroup(IUnknown* connection, GroupState* state) {
    auto* g = new ScriptedGroup(state);
    Conn(connection)->SetConnectionGroup(g);
    g->Release();
    return Conn(connection)->OnAdvise(Conn(connection));
}

// This undoes JoinFakeGroup in reverse: the connection hears of leaving while its group is still
// set, and only then is the pointer cleared.
HRESULT LeaveFakeGroup(IUnknown* connection) {
    Conn(connection)->OnUnadvise(Conn(connection));
    return Conn(connection)->SetConnectionGroup(nullptr);
}

// Taking the vector by value gives writable storage that lasts just for the call. An empty one is
// sent as count 0 with a null pointer.
HRESULT SendEnvelope(IUnknown* connection, std::vector<AutoEnvelopeSegment> segments, int64_t start, int64_t end) {
    return Conn(connection)->OnAddEnvelope(DWORD(segments.size()), segments.empty() ? nullptr : Fw(segments.data()),
                                           start, end);
}

HRESULT SendValue(IUnknown* connection, double value) { return Conn(connection)->OnNotify(value); }
HRESULT SendPunchIn(IUnknown* c, int64_t t, int32_t punch) { return Conn(c)->OnPunchIn(t, PUNCH_TYPE(punch)); }
HRESULT SendPunchOut(IUnknown* c, int64_t t, int32_t punch) { return Conn(c)->OnPunchOut(t, PUNCH_TYPE(punch)); }
HRESULT SendFlush(IUnknown* c, int64_t start, int64_t end) { return Conn(c)->OnFlushEnvelope(start, end); }

// The caller owns the one reference returned, or gets null if the document can't be created.
IUnknown* NewAutomationDoc(LONG rate) {
    IAutomationDoc* doc = nullptr;
    if (FAILED(fwauto::CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc))))
        return nullptr;
    auto* time = new RateTimeServer(rate);
    doc->SetTimeServer(time);
    // Gives up the creator's reference, so that the document alone decides how long the time
    // server lives.
    time->Release();
    return doc;
}

// Connections made with the same index and container carry equal attributes, which is how
// BindingTest gets several groups to match one connection. The caller releases what comes back in
// out.
HRESULT NewFxConnection(IUnknown* doc, IUnknown* plugin, DWORD index, LONG msec, bool captureOwner, IUnknown** out,
                        const GUID* container) {
    // The attributes hold pointers to these ids, so static storage keeps them valid after the
    // return; a container passed in stays the caller's to keep alive.
    static const GUID kType = CONN_TYPE_CONTAINED;
    static const GUID kContainer = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    static const GUID kCategory = {0x44444444, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    static const GUID kParam = {0x55555555, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    AudioParamAttributes a;
    a.connectionType = &kType;
    a.containerId = container ? container : &kContainer;
    a.containerNumber = 1;
    a.categoryId = &kCategory;
    a.parameterType = &kParam;
    a.parameterNumber = index;
    // Starts as null so that out is null when creation yields nothing.
    ZOvAudParamConnection* c = nullptr;
    const HRESULT hr = CreateFxAudParamConnection(doc, index, u"Cutoff", 0.0, a, nullptr, plugin,
                                                  captureOwner ? plugin : nullptr, msec, &c);
    *out = c ? static_cast<IParamConnection*>(c) : nullptr;
    return hr;
}

GUID VolumeType() { return PARAM_TYPE_VOLUME; }
GUID PanType() { return PARAM_TYPE_PAN; }
// CollectionTest expects a parameter of this type to be described as MPT_BOOL and to silence both
// sides from 0.5.
GUID MuteType() { return {0xb7bdd951, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}; }

}  // namespace fxauto_test
