#include "tests/model/FakeAutomation.h"

#include <algorithm>

template struct FakeEnum<IParamConnection, IEnumParamConnections>;
template struct FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;

STDMETHODIMP FakeGroup::QueryInterface(REFIID, void**) { return E_NOINTERFACE; }
// Release deletes nothing at zero. Groups made by FakeDoc::Create live until the document's
// destructor.
STDMETHODIMP_(ULONG) FakeGroup::AddRef() { return ++refs; }
STDMETHODIMP_(ULONG) FakeGroup::Release() { return --refs; }

STDMETHODIMP FakeGroup::Advise(IParamConnection* c) {
    log.push_back("Advise");
    members.push_back(c);
    // The group is set before OnAdvise runs, so the connection can already reach it from inside
    // that callback. The callback's result becomes the result of Advise.
    c->SetConnectionGroup(this);
    return c->OnAdvise(c);
}

STDMETHODIMP FakeGroup::Unadvise(IParamConnection* c) {
    // Logged before the lookup, so an attempt with an unknown connection still shows in the log
    // even though it returns E_INVALIDARG.
    log.push_back("Unadvise");
    auto it = std::find(members.begin(), members.end(), c);
    if (it == members.end()) return E_INVALIDARG;
    // Erases one entry only: a connection advised twice stays a member after one Unadvise.
    members.erase(it);
    c->SetConnectionGroup(nullptr);
    return c->OnUnadvise(c);
}

STDMETHODIMP FakeGroup::GetConnectionCount(ULONG* n) {
    *n = static_cast<ULONG>(members.size());
    return S_OK;
}

STDMETHODIMP FakeGroup::EnumParamConnections(IEnumParamConnections** out) {
    auto* e = new FakeEnum<IParamConnection, IEnumParamConnections>;
    e->items = members;
    *out = e;
    return S_OK;
}

STDMETHODIMP FakeGroup::GetValue(double* v) {
    *v = 0.25;
    return S_OK;
}

STDMETHODIMP FakeGroup::GetOffsetValue(double* v) {
    // A negative offset means none is set. S_FALSE still passes SUCCEEDED and *v is left
    // untouched, so callers must compare with S_OK before reading it.
    if (offset < 0.0) return S_FALSE;
    *v = offset;
    return S_OK;
}

STDMETHODIMP FakeGroup::SetInitialOffset(double v) {
    offset = v;
    return S_OK;
}

STDMETHODIMP FakeGroup::SetNotifyMode(LONG mode) {
    notifyMode = mode;
    return S_OK;
}

STDMETHODIMP FakeGroup::EnableGroup(LONG on) {
    log.push_back(on ? "Enable" : "Disable");
    enabled = on ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP FakeGroup::IsGroupEnabled() { return enabled ? S_OK : S_FALSE; }

STDMETHODIMP FakeGroup::Notify(IParamConnection*, double v, LONG) {
    // std::to_string prints six decimals, so 0.5 is logged as "Notify 0.500000"; expected strings
    // must match that.
    log.push_back("Notify " + std::to_string(v));
    return S_OK;
}

STDMETHODIMP FakeGroup::NotifyEx(IParamConnection*, double v, double o) {
    log.push_back("NotifyEx " + std::to_string(v) + " " + std::to_string(o));
    return S_OK;
}

STDMETHODIMP FakeGroup::GetCurrentValue(double* v) { return GetValue(v); }
STDMETHODIMP FakeGroup::EnableRecord(BOOL) { return S_OK; }
STDMETHODIMP FakeGroup::IsRecordEnabled() { return S_FALSE; }
STDMETHODIMP FakeGroup::FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG) { return S_OK; }
STDMETHODIMP FakeGroup::ResendEnvelope(IParamConnection*, LONGLONG) { return S_OK; }

IUnknown* FakeDoc::Unk() { return static_cast<IParamConnections*>(this); }

FakeDoc::~FakeDoc() {
    // Deletes regardless of refs, so pointers obtained from Create must not be used after the
    // document is gone.
    for (FakeGroup* g : created) delete g;
}

STDMETHODIMP FakeDoc::QueryInterface(REFIID riid, void** out) {
    // Each cast selects the base subobject for the requested interface. IUnknown goes through
    // IParamConnections, the same path as Unk, because several bases would make a direct
    // conversion ambiguous.
    if (riid == IID_IUnknown || riid == IID_IParamConnections)
        *out = static_cast<IParamConnections*>(this);
    else if (riid == IID_IParamConnectionGroups)
        *out = static_cast<IParamConnectionGroups*>(this);
    else if (riid == IID_IAutomationDoc)
        *out = static_cast<IAutomationDoc*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeDoc::AddRef() { return ++refs; }
STDMETHODIMP_(ULONG) FakeDoc::Release() { return --refs; }

STDMETHODIMP FakeDoc::Add(IParamConnection* c) {
    GUID id;
    c->GetID(&id);
    // A connection must have its ID before it is added; a null one is refused and not registered.
    if (id == GUID_NULL) return E_INVALIDARG;
    registered.push_back(c);
    return S_OK;
}

STDMETHODIMP FakeDoc::Remove(IParamConnection* c) {
    auto it = std::find(registered.begin(), registered.end(), c);
    if (it == registered.end()) return E_INVALIDARG;
    registered.erase(it);
    // Counts successful removals only.
    ++removed;
    return S_OK;
}

STDMETHODIMP FakeDoc::UpdateLock(IParamConnection*) { return S_OK; }
STDMETHODIMP FakeDoc::Update(IParamConnection*) { return S_OK; }

STDMETHODIMP FakeDoc::FindByAttribute(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                      GUID* paramType, DWORD, LPWSTR, IEnumParamConnectionGroups** out,
                                      ULONG* count) {
    searchedParamType = *paramType;
    // The single field holds the latest search, this list the whole sequence in call order.
    searchedParamTypes.push_back(*paramType);
    auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
    e->items.assign(existing.begin(), existing.end());
    *out = e;
    *count = static_cast<ULONG>(existing.size());
    // An empty result still delivers an enumerator and a count of 0; only S_FALSE sets it apart.
    return existing.empty() ? S_FALSE : S_OK;
}

STDMETHODIMP FakeDoc::FindConnectionsByAttribute(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                                 GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP FakeDoc::Create(GUID*, LPWSTR, IParamConnectionGroup** out) {
    // The new group goes into created, not existing, so this call alone does not make it visible
    // to FindByAttribute.
    created.push_back(new FakeGroup);
    *out = created.back();
    return S_OK;
}

STDMETHODIMP FakeDoc::EnumOffsetable(IEnumParamConnectionGroups** out) { return out ? E_NOTIMPL : S_FALSE; }

STDMETHODIMP FakeDoc::GetOffsetModeCount(ULONG* n) {
    *n = 0;
    return S_OK;
}

STDMETHODIMP FakeDoc::GetDefaultOffsetMode(LONG* mode) {
    *mode = 1;
    return S_OK;
}

STDMETHODIMP FakeDoc::GetContainerHandle(GUID*, LONG number, LONG* handle) {
    *handle = number;
    // Handles and numbers map one to one: number 7 gives handle 7, and GetContainerNumber turns 7
    // back into 7.
    return S_OK;
}

STDMETHODIMP FakeDoc::CreateContainerHandle(GUID*, LONG number, LONG* handle) {
    *handle = number;
    return S_OK;
}

STDMETHODIMP FakeDoc::CreateContainerHandleAs(GUID*, LONG, LONG) { return S_OK; }

STDMETHODIMP FakeDoc::GetContainerNumber(GUID*, LONG handle, LONG* number) {
    *number = handle;
    return S_OK;
}

STDMETHODIMP ForwardingGroups::QueryInterface(REFIID riid, void** out) {
    // Only the group interface is answered here. Everything else, IUnknown included, goes to the
    // document, so identity comparisons yield the document's pointer.
    if (riid != IID_IParamConnectionGroups) return doc->QueryInterface(riid, out);
    *out = static_cast<IParamConnectionGroups*>(this);
    return S_OK;
}

// Fixed return values: no count is kept, and Release never reports zero.
STDMETHODIMP_(ULONG) ForwardingGroups::AddRef() { return 2; }
STDMETHODIMP_(ULONG) ForwardingGroups::Release() { return 1; }

STDMETHODIMP ForwardingGroups::FindConnectionsByAttribute(GUID*, GUID*, LONG, GUID*, GUID*,
                                                          GUID*, GUID*, DWORD, LPWSTR,
                                                          IEnumParamConnections**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP ForwardingGroups::Create(GUID* id, LPWSTR name, IParamConnectionGroup** out) {
    return doc->Create(id, name, out);
}

STDMETHODIMP ForwardingGroups::EnumOffsetable(IEnumParamConnectionGroups** out) { return doc->EnumOffsetable(out); }
STDMETHODIMP ForwardingGroups::GetOffsetModeCount(ULONG* n) { return doc->GetOffsetModeCount(n); }
STDMETHODIMP ForwardingGroups::GetDefaultOffsetMode(LONG* mode) { return doc->GetDefaultOffsetMode(mode); }
