/*
 * Lets tests drive and inspect the groups of an automation document while holding nothing but
 * IUnknown pointers. The helpers that work on a group fetch it afresh from the connection, make
 * their call and release it, so no group reference outlives a helper. Failures come back as an
 * HRESULT or as a plain value such as -1, 0, null or false. Watching works by setting a small gang
 * object on the group, which counts the group's notifications into a struct owned by the caller.
 * That struct has to stay alive until the gang is off the group again.
 */
#include "tests/audio/fx/FxAutomationDoc.h"

#include "audio/fx/automation/AudioParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "tests/audio/fxauto/AutoFakes.h"

namespace fxautodoc {

IUnknown* NewDocument() { return fxauto_test::NewAutomationDoc(44100); }

HRESULT SendGroupEnvelope(IUnknown* connection, LONGLONG start, LONGLONG end, float from, float to) {
    if (!connection) return E_POINTER;
    IParamConnectionGroup* group = nullptr;
    // The cast does no lookup, so the pointer must really be the object's IParamConnection face
    // passed as IUnknown. Another face of the same object would end in calls through the wrong
    // table.
    HRESULT hr = static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group);
    // A call that succeeds without delivering a group is turned into E_FAIL, so the caller never
    // takes it for success.
    if (FAILED(hr) || !group) return FAILED(hr) ? hr : E_FAIL;
    // The span goes into the segment and again into the call as its range, so this one segment
    // fills the whole range.
    _MP_ENVELOPE_SEGMENT segment{start, end, from, to, _MP_CURVE_TYPE(autoparam::kCurveLinear), 0};
    hr = group->AddEnvelope(nullptr, 1, &segment, start, end);
    group->Release();
    return hr;
}

// A group that really holds -1 cannot be told from a failure, so tests should compare against
// other values.
double GroupValue(IUnknown* connection) {
    if (!connection) return -1;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return -1;
    double value = -1;
    // Set again because a failing call may already have written to the variable.
    if (FAILED(group->GetValue(&value))) value = -1;
    group->Release();
    return value;
}

// Zero also stands for a null connection or a missing group, so it does not prove that an empty
// group exists.
ULONG GroupMemberCount(IUnknown* connection) {
    if (!connection) return 0;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return 0;
    ULONG count = 0;
    group->GetConnectionCount(&count);
    group->Release();
    return count;
}

// COM requires an object to answer a query for IUnknown with the same pointer each time, so two
// connections of one group give equal results here. Two connections without a group both give null
// and compare equal as well, so check for null first. The result is for comparing only, not for
// calling.
IUnknown* GroupOf(IUnknown* connection) {
    if (!connection) return nullptr;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return nullptr;
    IUnknown* identity = nullptr;
    group->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    group->Release();
    if (identity) identity->Release();  // the document keeps the group
    return identity;
}

// The document translates kind and number into a handle, and the connection must carry that same
// kind and handle. If number 2 has handle 7, the connection has to be stamped with 7, not with 2.
bool HasContainer(IUnknown* connection, IUnknown* document, const GUID& containerId, LONG number) {
    if (!connection || !document) return false;
    IAutomationDoc* doc = nullptr;
    if (FAILED(document->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) || !doc) return false;
    // A copy, because the call takes a pointer to a GUID that is not const.
    GUID wanted = containerId;
    int handle = -1;
    const HRESULT hr = doc->GetContainerHandle(&wanted, number, &handle);
    doc->Release();
    // Success codes other than S_OK also count as not found.
    if (hr != S_OK) return false;
    GUID kind = GUID_NULL, instance = GUID_NULL;
    LONG stamped = -1;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetContainerAttributes(&kind, &stamped, &instance))) return false;
    return IsEqualGUID(kind, containerId) && stamped == handle;
}

namespace {

using fwauto::GANG_MAPPINGMODE;
using fwauto::IEnumParamConnectionGroups;
using fwauto::IID_IParamGang;
using fwauto::IID_IParamGangInternal;
using fwauto::IParamConnectionGroup;
using fwauto::IParamGang;
using fwauto::IParamGangInternal;
using fwauto::PUNCH_TYPE;

// A gang of one group that only counts what the group passes on.
class WatchingGang final : public IParamGang, public IParamGangInternal {
public:
    // The watch is borrowed, never freed here, and written to on every notification.
    explicit WatchingGang(GroupWatch* watch) : m_watch(watch) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Both bases bring their own IUnknown, so the answer is fixed to the IParamGang side to
        // keep one identity for the object.
        if (riid == IID_IUnknown || riid == IID_IParamGang) *out = static_cast<IParamGang*>(this);
        else if (riid == IID_IParamGangInternal) *out = static_cast<IParamGangInternal*>(this);
        else return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied first because the member is gone once the object deletes itself.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // From here to EnumParamConnectionGroups everything is refused: the gang has no identity, data
    // or mapping mode, and only the three notifications below do any work.
    STDMETHODIMP GetID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(LPWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetData(void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetMappingMode(GANG_MAPPINGMODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMappingMode(GANG_MAPPINGMODE) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHODIMP Attach(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumParamConnectionGroups(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    STDMETHODIMP OnMemberNotify(IParamConnectionGroup*, double) override {
        ++m_watch->values;
        return S_OK;
    }
    STDMETHODIMP OnMemberPunchIn(IParamConnectionGroup*, LONGLONG, PUNCH_TYPE) override {
        ++m_watch->punchIns;
        return S_OK;
    }
    STDMETHODIMP OnMemberPunchOut(IParamConnectionGroup*, LONGLONG, PUNCH_TYPE) override {
        ++m_watch->punchOuts;
        return S_OK;
    }

private:
    GroupWatch* m_watch;
    // Starts at zero, so whoever creates the gang must take a reference before handing it out;
    // otherwise a passing AddRef and Release pair would delete it.
    ULONG m_refs = 0;
};

// A null gang takes the current one off, which is how unwatching works.
HRESULT SetGroupGang(IUnknown* connection, IParamGang* gang) {
    if (!connection) return E_POINTER;
    IParamConnectionGroup* group = nullptr;
    HRESULT hr = static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group);
    if (FAILED(hr) || !group) return FAILED(hr) ? hr : E_FAIL;
    hr = group->SetGang(gang);
    group->Release();
    return hr;
}

}  // namespace

bool WatchGroup(IUnknown* connection, GroupWatch* watch) {
    auto* gang = new WatchingGang(watch);
    // This reference keeps the gang alive during the call. If the group takes its own, the count
    // goes from 1 to 2 and back to 1 on release; if there is no group, the release deletes the
    // gang.
    gang->AddRef();
    const HRESULT hr = SetGroupGang(connection, gang);
    gang->Release();
    return SUCCEEDED(hr);
}

// Removes whatever gang the group has, not just a watching one. The result is dropped, so calling
// it without a group does nothing.
void UnwatchGroup(IUnknown* connection) { (void)SetGroupGang(connection, nullptr); }

}  // namespace fxautodoc
