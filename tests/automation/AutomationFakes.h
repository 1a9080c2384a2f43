// Test doubles around the automation server: a document that aggregates the real collection and
// registry as the automation document will, a virtual time server and a scripted connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "automation/ConnectionGroups.h"
#include "automation/Connections.h"
#include "foundation/AutomationTypeLib.h"

namespace fwauto::test {

// Time stands still until a test stores a new value in now. Only GetMidiRefTime reports it; the
// conversions return zero whatever they are given.
class FakeTimeServer final : public ITimeConvert {
public:
    // Atomic, so a test can move the clock while other threads read it.
    std::atomic<LONGLONG> now{1000};
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // The count starts at 1 and reaching zero deletes nothing, so the object must outlive everyone
    // who holds a pointer to it.
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
    STDMETHODIMP_(LONGLONG) ToUTicks(double, double) override { return 0; }
    STDMETHODIMP_(double) ToSeconds(LONGLONG, LONGLONG) override { return 0; }
    STDMETHODIMP GetMidiRefTime(LONGLONG* prt) override {
        *prt = now.load();
        return S_OK;
    }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(int32_t) override { return E_NOTIMPL; }
    STDMETHODIMP_(int32_t) GetSampleRate() override { return 44100; }
    STDMETHODIMP_(int32_t) RefTime2Sample(LONGLONG) override { return 0; }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> refs_{1};
};

// Heap object with a real count: groups keep it alive, as they keep the document. Its settings
// are fields a test sets at any time, with none of the document's checks.
class FakeDoc final : public IAutomationDoc {
public:
    // Returns the document with a count of 1, which belongs to the caller and is given up with
    // Release.
    static FakeDoc* Create(ITimeConvert* timeServer);
    // Plain pointer to the aggregated collection, filled by Create. It holds no reference of its
    // own that this class releases, so use it only while the document is alive.
    CConnectionGroups* groups = nullptr;
    std::atomic<AUTOMATION_MODE> mode{AUTOMATION_MODE_READWRITE};
    std::atomic<AUTOMATION_RENDERMODE> renderMode{AUTOMATION_RENDERMODE_ALL};
    std::atomic<AUTOMATION_RECORDMODE> recordMode{AUTOMATION_RECORDMODE_TOUCH};
    std::atomic<int32_t> loop{FALSE};
    std::atomic<LONGLONG> loopStart{0}, loopEnd{0};
    // A snapshot for tests that check who still holds the document; it can be outdated at once if
    // other threads count.
    ULONG Refs() const { return refs_.load(); }

    // Both helpers go through QueryInterface and hand the reference they get to the returned
    // ComPtr. It is null if the query fails.
    ComPtr<IParamConnectionGroups> Groups();
    ComPtr<IParamConnections> Connections();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetAutomationMode(AUTOMATION_MODE m) override {
        mode = m;
        return S_OK;
    }
    STDMETHODIMP GetAutomationMode(AUTOMATION_MODE* p) override {
        *p = mode.load();
        return S_OK;
    }
    STDMETHODIMP SetRenderMode(AUTOMATION_RENDERMODE m) override {
        renderMode = m;
        return S_OK;
    }
    STDMETHODIMP GetRenderMode(AUTOMATION_RENDERMODE* p) override {
        *p = renderMode.load();
        return S_OK;
    }
    STDMETHODIMP SetLoopProperties(int32_t b, LONGLONG s, LONGLONG e) override {
        // Each field is atomic by itself, not the three as a set.
        loop = b;
        loopStart = s;
        loopEnd = e;
        return S_OK;
    }
    STDMETHODIMP GetLoopProperties(int32_t* b, LONGLONG* s, LONGLONG* e) override {
        *b = loop.load();
        *s = loopStart.load();
        *e = loopEnd.load();
        return S_OK;
    }
    STDMETHODIMP SetRecordMode(AUTOMATION_RECORDMODE m) override {
        recordMode = m;
        return S_OK;
    }
    STDMETHODIMP GetRecordMode(AUTOMATION_RECORDMODE* p) override {
        *p = recordMode.load();
        return S_OK;
    }
    STDMETHODIMP SetPunchIn(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetPunchOut(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPunchIn(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPunchOut(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeServer(ITimeConvert*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeServer(ITimeConvert** pp) override {
        *pp = timeServer_;
        // The caller receives its own reference, although the document holds none on the time
        // server.
        if (*pp) (*pp)->AddRef();
        return S_OK;
    }
    STDMETHODIMP CreateContainerHandle(GUID*, int n, int* h) override {
        *h = n;
        return S_OK;
    }
    // Accepts any pairing and stores nothing, since handles are not mapped here.
    STDMETHODIMP CreateContainerHandleAs(GUID*, int, int) override { return S_OK; }
    // Handles and numbers are the same numbers, as in the document.
    STDMETHODIMP GetContainerHandle(GUID* catid, int n, int* h) override {
        if (!catid || !h) return E_INVALIDARG;
        *h = (n == kAnyContainer || *catid == GUID_NULL) ? kAnyContainer : n;
        return S_OK;
    }
    // The mapping is the identity apart from wildcards, so one function serves both directions.
    STDMETHODIMP GetContainerNumber(GUID* catid, int h, int* n) override { return GetContainerHandle(catid, h, n); }
    STDMETHODIMP HandleExists(GUID*, int) override { return S_OK; }
    STDMETHODIMP ContainerExists(GUID*, int) override { return S_OK; }
    STDMETHODIMP OnQuickGangCreated(IParamGang*) override { return E_NOTIMPL; }
    STDMETHODIMP OnQuickGangDeleted() override { return E_NOTIMPL; }
    STDMETHODIMP QuickGangEngage(GUID*, int) override { return E_NOTIMPL; }
    STDMETHODIMP QuickGangDisengage() override { return E_NOTIMPL; }
    // S_FALSE counts as success for SUCCEEDED, so callers must compare with S_OK to read the
    // answer.
    STDMETHODIMP IsQuickGanged() override { return S_FALSE; }
    STDMETHODIMP GetHandleMapSize(GUID*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHandleMapPair(GUID*, int, int*, int*) override { return E_NOTIMPL; }

private:
    // Constructor and destructor are private, which leaves Create and the final Release as the
    // ways to make and destroy a document.
    explicit FakeDoc(ITimeConvert* ts) : timeServer_(ts) {}
    ~FakeDoc();
    std::atomic<ULONG> refs_{1};
    // Not counted, so the time server must outlive the document.
    ITimeConvert* timeServer_;
    // The inner unknowns from CreateAggregated. The document's references on them keep the parts
    // alive until its destructor releases both.
    IUnknown* groupsInner_ = nullptr;
    IUnknown* connectionsInner_ = nullptr;
};

// What a connection reports about itself. The defaults are the null GUIDs and the kAny values, so
// a test fills in just the fields it wants to be specific.
struct Attributes {
    GUID type = GUID_NULL;
    GUID container = GUID_NULL;
    // GetContainerAttributesWithHandle reports this as the handle too.
    int number = kAnyContainer;
    GUID containerGuid = GUID_NULL;
    GUID category = GUID_NULL;
    GUID clsid = GUID_NULL;
    GUID paramType = GUID_NULL;
    DWORD paramNumber = kAnyParameter;
    std::u16string name;
};

// A connection that records what its group tells it.
class FakeConnection : public IParamConnectionEnvelope {
public:
    // The new connection has a count of 1 owned by the caller, a fresh id and a copy of the
    // attributes. ReleaseConnections gives that reference up.
    static FakeConnection* Create(const Attributes& a, bool envelope = false);
    // The getters read this without a lock, so change it only while no other thread can be asking.
    Attributes attrs;
    GUID id{};
    double neutral = 0.5;
    // Returned by GetNeutralValue after the value has been written, so the output is filled even
    // when this is a failure.
    HRESULT neutralResult = S_OK;
    // Set a failure to make the connection refuse an advise; OnAdvise is logged either way.
    HRESULT adviseResult = S_OK;
    // Returned by GetConnectionType alone; the container, category and parameter getters still
    // answer S_OK.
    HRESULT attributeResult = S_OK;
    // What GetConnectionGroup answers when it is a failure (no group is handed out then).
    HRESULT groupResult = S_OK;
    // The envelope's value and time for GetValueAt.
    HRESULT envelopeResult = S_OK;
    double envelopeValue = 0.0;
    LONGLONG envelopeTime = 0;

    // Guards notified and calls. While other threads may notify, read them through Notified() and
    // Calls(), which copy under this lock.
    std::mutex logLock;
    std::vector<double> notified;
    std::vector<std::string> calls;
    // Owning reference guarded by groupLock_, which is private, so go through GetConnectionGroup
    // and SetConnectionGroup when threads are running.
    ComPtr<IParamConnectionGroup> group;
    // Raised together with each entry in notified, but atomic, so a test can poll it without
    // taking logLock.
    std::atomic<int> notifyCount{0};

    std::vector<std::string> Calls();
    std::vector<double> Notified();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetID(GUID* p) override {
        *p = id;
        return S_OK;
    }
    STDMETHODIMP SetID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(LPWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionType(GUID* p) override {
        *p = attrs.type;
        return attributeResult;
    }
    STDMETHODIMP SetConnectionType(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainerAttributes(GUID* c, int* n, GUID* g) override {
        *c = attrs.container;
        *n = attrs.number;
        *g = attrs.containerGuid;
        return S_OK;
    }
    // Handle and number are the same value, matching how FakeDoc maps them.
    STDMETHODIMP GetContainerAttributesWithHandle(GUID* c, int* n, int* h, GUID* g) override {
        *c = attrs.container;
        *n = attrs.number;
        *h = attrs.number;
        *g = attrs.containerGuid;
        return S_OK;
    }
    STDMETHODIMP SetContainerAttributes(GUID*, int, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCategoryAttributes(GUID* c, GUID* k) override {
        *c = attrs.category;
        *k = attrs.clsid;
        return S_OK;
    }
    STDMETHODIMP SetCategoryAttributes(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameterAttributes(GUID* t, DWORD* n) override {
        *t = attrs.paramType;
        *n = attrs.paramNumber;
        return S_OK;
    }
    STDMETHODIMP GetParameterName(LPWSTR* p) override;
    STDMETHODIMP SetParameterAttributes(GUID*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetParameterName(LPWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP Lock(int32_t) override { return E_NOTIMPL; }
    STDMETHODIMP BindToConnectionGroup() override { return E_NOTIMPL; }
    STDMETHODIMP GetNeutralValue(double* p) override {
        *p = neutral;
        return neutralResult;
    }
    STDMETHODIMP SetNeutralValue(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetInitialOffset(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentValue(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionGroup(IParamConnectionGroup** pp) override;
    STDMETHODIMP SetConnectionGroup(IParamConnectionGroup* p) override;
    STDMETHODIMP GetParamInfo(_MP_PARAMINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAdvise(IParamConnection*) override {
        // Logged before the result is returned, so a refused advise still shows up in Calls().
        Log("OnAdvise");
        return adviseResult;
    }
    // The comma operator logs first and then yields S_OK as the result.
    STDMETHODIMP OnUnadvise(IParamConnection*) override { return Log("OnUnadvise"), S_OK; }
    STDMETHODIMP OnNotify(double v) override;
    // Any nonzero mode is logged as 1, so a value of 5 gives "OnModeChange(1)".
    STDMETHODIMP OnModeChange(int32_t m) override { return Log(m ? "OnModeChange(1)" : "OnModeChange(0)"), S_OK; }
    STDMETHODIMP OnReset() override { return Log("OnReset"), S_OK; }
    // Accepted without a log entry, like the record, punch and gang callbacks below, so Calls()
    // shows no trace of them.
    STDMETHODIMP OnAddEnvelope(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHODIMP OnFlushEnvelope(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHODIMP OnEnableGroup(int32_t e) override { return Log(e ? "OnEnableGroup(1)" : "OnEnableGroup(0)"), S_OK; }
    STDMETHODIMP OnEnableRecord(int32_t) override { return S_OK; }
    STDMETHODIMP OnInitRecord() override { return S_OK; }
    STDMETHODIMP OnEndRecord() override { return S_OK; }
    STDMETHODIMP OnPunchIn(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHODIMP OnPunchOut(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHODIMP OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHODIMP OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    // Every document is accepted as the connection's own.
    STDMETHODIMP IsEqualDoc(IUnknown*) override { return S_OK; }
    STDMETHODIMP IsOffsetable() override { return offsetable ? S_OK : S_FALSE; }
    STDMETHODIMP GetEnvelope(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, DWORD) override { return E_NOTIMPL; }
    // The time passed in is ignored and overwritten with envelopeTime. Both outputs are written
    // even when envelopeResult is a failure.
    STDMETHODIMP GetValueAt(LONGLONG* prt, double* pd) override {
        *prt = envelopeTime;
        *pd = envelopeValue;
        return envelopeResult;
    }
    bool offsetable = false;

protected:
    // Protected, so a test can derive its own connection while plain ones come from Create.
    explicit FakeConnection(bool envelope) : envelope_(envelope) {}
    // Virtual because Release deletes through this class, and a derived connection must be
    // destroyed completely.
    virtual ~FakeConnection() = default;
    // Appends under logLock, so calls keeps the order in which threads got the lock. Do not call
    // it with logLock held.
    void Log(const char* what);

private:
    bool envelope_;
    std::atomic<ULONG> refs_{1};
    // Separate from logLock; no method here takes both, so there is no lock order to keep between
    // them.
    std::mutex groupLock_;
};

// Unadvises every connection from its group and lets it go.
void ReleaseConnections(std::vector<FakeConnection*>& conns);

// Attributes of an audio parameter of track n, parameter p (fully specified).
Attributes TrackParam(int track, DWORD param, const GUID& type = CONNTYPE_AUDIO_PARAM);

}  // namespace fwauto::test
