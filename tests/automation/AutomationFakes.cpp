/*
 * Implements COM test doubles with atomic reference counts around real aggregated parts. The
 * document owns the inner objects of the collection and the registry, forwards queries for their
 * interfaces to them and releases them when its own count reaches zero. Connections answer from
 * fields a test sets and log what they are told under one mutex, while a second mutex covers the
 * group pointer. A test builds connections from attribute sets and finally detaches them from
 * their groups before dropping its references.
 */
#include "tests/automation/AutomationFakes.h"

#include <cstring>

namespace fwauto::test {

STDMETHODIMP FakeTimeServer::QueryInterface(REFIID riid, void** ppv) {
    if (riid != IID_IUnknown && riid != IID_ITimeConvert) return E_NOINTERFACE;
    *ppv = static_cast<ITimeConvert*>(this);
    AddRef();
    return S_OK;
}

FakeDoc* FakeDoc::Create(ITimeConvert* timeServer) {
    auto* doc = new FakeDoc(timeServer);
    // The document's count is already 1 here, so a balanced AddRef and Release on it during
    // creation cannot delete it.
    CConnectionGroups::CreateAggregated(doc, &doc->groupsInner_, &doc->groups);
    CConnections::CreateAggregated(doc, &doc->connectionsInner_);
    return doc;
}

FakeDoc::~FakeDoc() {
    if (groupsInner_) groupsInner_->Release();
    if (connectionsInner_) connectionsInner_->Release();
}

STDMETHODIMP_(ULONG) FakeDoc::Release() {
    // The result is kept in a local because refs_ no longer exists after delete this.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP FakeDoc::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IAutomationDoc) {
        *ppv = static_cast<IAutomationDoc*>(this);
    } else if (riid == IID_IParamConnectionGroups) {
        // The inner query takes the reference itself, so returning here avoids a second AddRef
        // below.
        return groupsInner_->QueryInterface(riid, ppv);
    } else if (riid == IID_IParamConnections || riid == IID_IParamConnectionEnvelopes) {
        return connectionsInner_->QueryInterface(riid, ppv);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ComPtr<IParamConnectionGroups> FakeDoc::Groups() {
    ComPtr<IParamConnectionGroups> p;
    QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&p));
    return p;
}

ComPtr<IParamConnections> FakeDoc::Connections() {
    ComPtr<IParamConnections> p;
    QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&p));
    return p;
}

FakeConnection* FakeConnection::Create(const Attributes& a, bool envelope) {
    auto* c = new FakeConnection(envelope);
    c->attrs = a;
    CoCreateGuid(&c->id);
    return c;
}

STDMETHODIMP FakeConnection::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The envelope interface is admitted only for connections created with envelope set, though
    // the class always implements it.
    if (riid == IID_IUnknown || riid == IID_IParamConnection || (envelope_ && riid == IID_IParamConnectionEnvelope)) {
        *ppv = static_cast<IParamConnectionEnvelope*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeConnection::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP FakeConnection::GetParameterName(LPWSTR* p) {
    if (attrs.name.empty()) {
        *p = nullptr;
        return S_FALSE;
    }
    // The extra element copies the terminator: "Volume" takes 7 characters, 14 bytes with a
    // two-byte WCHAR. The caller frees the block with CoTaskMemFree.
    const size_t bytes = (attrs.name.size() + 1) * sizeof(WCHAR);
    *p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*p, attrs.name.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP FakeConnection::GetConnectionGroup(IParamConnectionGroup** pp) {
    std::lock_guard<std::mutex> g(groupLock_);
    if (FAILED(groupResult)) {
        *pp = nullptr;
        return groupResult;
    }
    *pp = group.Get();
    // Counted while the lock is held, so a concurrent SetConnectionGroup cannot drop the last
    // reference between the read and the AddRef.
    if (*pp) (*pp)->AddRef();
    return S_OK;
}

STDMETHODIMP FakeConnection::SetConnectionGroup(IParamConnectionGroup* p) {
    // Declared outside the inner block so that it outlives the guard. Releasing a group may run
    // its destructor, and a call from there back into this connection would block on the
    // non-recursive mutex.
    ComPtr<IParamConnectionGroup> old;
    {
        std::lock_guard<std::mutex> g(groupLock_);
        old = std::move(group);
        group = ComPtr<IParamConnectionGroup>(p);
    }
    return S_OK;  // old released outside the lock
}

STDMETHODIMP FakeConnection::OnNotify(double v) {
    std::lock_guard<std::mutex> g(logLock);
    notified.push_back(v);
    ++notifyCount;
    return S_OK;
}

void FakeConnection::Log(const char* what) {
    std::lock_guard<std::mutex> g(logLock);
    calls.emplace_back(what);
}

std::vector<std::string> FakeConnection::Calls() {
    std::lock_guard<std::mutex> g(logLock);
    return calls;
}

std::vector<double> FakeConnection::Notified() {
    std::lock_guard<std::mutex> g(logLock);
    return notified;
}

void ReleaseConnections(std::vector<FakeConnection*>& conns) {
    for (auto* c : conns) {
        // Holds the group alive through Unadvise, even if that call clears the connection's own
        // pointer. A connection without a group is skipped.
        ComPtr<IParamConnectionGroup> g;
        c->GetConnectionGroup(&g);
        if (g) g->Unadvise(c);
    }
    for (auto* c : conns) c->Release();
    conns.clear();
}

Attributes TrackParam(int track, DWORD param, const GUID& type) {
    Attributes a;
    a.type = type;
    a.container = CONTAINER_TRACK;
    a.number = track;
    // A fixed value, so two calls with the same track, parameter and type give equal attributes.
    a.containerGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    a.category = CATEGORY_MIXER;
    a.paramType = IndexToGuid(40);
    a.paramNumber = param;
    a.name = u"Volume";
    return a;
}

}  // namespace fwauto::test
