/*
 * Keeps one automation document as a single COM object put together from parts: connections,
 * connection groups, gangs and a renderer, all built against one controlling unknown. The settings
 * live in the document itself under separate locks for state, rendering, the time server and the
 * quick gang. Engaging the quick gang moves groups out of their own gangs and remembers where they
 * came from, and saving undoes that for as long as the gangs and groups are written. Loading and
 * initialising anew exclude each other, and each can succeed once.
 */
#include "automation/AutomationDoc.h"

#include <new>

#include "automation/AutomationRenderer.h"
#include "automation/ConnectionAttributes.h"
#include "automation/ConnectionGroups.h"
#include "automation/Connections.h"
#include "automation/Gangs.h"
#include "automation/PersistFields.h"

namespace fwauto {

// The document's own IUnknown: its identity when it stands alone, the inner unknown when it is
// aggregated. Its last Release destroys the document.
class CAutomationDoc::Inner final : public IUnknown {
public:
    // The pointer back to the document is not counted: the document owns this object, so a counted
    // reference would keep both alive for good.
    explicit Inner(CAutomationDoc* doc) : doc_(doc) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return doc_->InnerQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        // fetch_sub returns the count before the call, so 1 becomes left == 0. The acquire-release
        // order lets the thread that deletes see what other threads wrote before they released.
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            refs_ = 0x40000000;  // calls made while the parts go never count down to 0 again
            delete doc_;  // which deletes this object too
        }
        return left;
    }

private:
    CAutomationDoc* doc_;
    // Starts at 1, the creation's own reference, which keeps the document alive while
    // CreateInstance builds and queries it.
    std::atomic<ULONG> refs_{1};
};

namespace {

// A range check: it holds only while NONE and READWRITE stay the lowest and highest values of the
// enumeration. The setter and the loader both rely on it.
bool ValidAutomationMode(int32_t m) { return m >= AUTOMATION_MODE_NONE && m <= AUTOMATION_MODE_READWRITE; }
// The recorder works in touch mode or not at all.
bool ValidRecordMode(int32_t m) { return m == AUTOMATION_RECORDMODE_TOUCH || m == AUTOMATION_RECORDMODE_DISABLED; }

}  // namespace

// The allocation may fail without throwing, so inner_ can be null here; CreateInstance checks it
// before anything uses it.
CAutomationDoc::CAutomationDoc() : inner_(new (std::nothrow) Inner(this)) {}

// Builds a document and gives the caller one reference. The inner count runs 1 at creation, 2 once
// the result is handed out and 1 after the final Release. If construction or the query fails, that
// same Release takes it from 1 to 0 and destroys the half-built document, so no failure path after
// this needs its own delete.
HRESULT CAutomationDoc::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object must receive the inner unknown itself, because the other interfaces belong
    // to the outer's identity; COM therefore allows only IUnknown here.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* doc = new (std::nothrow) CAutomationDoc();
    if (!doc) return E_OUTOFMEMORY;
    // Without an inner unknown there is no count to release, so the document is deleted directly.
    if (!doc->inner_) {
        delete doc;
        return E_OUTOFMEMORY;
    }
    // Must be set before FinalConstruct, which passes outer_ to each part. The outer owns the
    // inner unknown, so holding a reference the other way would form a cycle.
    doc->outer_ = outer ? outer : doc->inner_.get();
    Inner* inner = doc->inner_.get();
    HRESULT hr = doc->FinalConstruct();
    // An aggregated document hands out the inner unknown directly; a lone one goes through the
    // query, which can still fail for an unknown riid.
    if (SUCCEEDED(hr)) hr = outer ? (inner->AddRef(), *ppv = inner, S_OK) : inner->QueryInterface(riid, ppv);
    inner->Release();  // the creation's own reference
    return hr;
}

// Creates the parts in order of need: the groups and gangs are initialised right after they are
// created, and the renderer comes last because it takes the groups, the connections and the render
// lock. The first failure skips the rest, and the destructor then copes with whatever exists.
HRESULT CAutomationDoc::FinalConstruct() {
    HRESULT hr = marshal_.Create(outer_);
    if (SUCCEEDED(hr)) hr = CConnections::CreateAggregated(outer_, &connectionsInner_, &connections_);
    if (SUCCEEDED(hr)) hr = CConnectionGroups::CreateAggregated(outer_, &groupsInner_, &groups_);
    if (SUCCEEDED(hr)) hr = groups_->Init();
    if (SUCCEEDED(hr)) hr = CGangs::CreateAggregated(outer_, &gangsInner_, &gangs_);
    if (SUCCEEDED(hr)) hr = gangs_->Init();
    if (SUCCEEDED(hr)) {
        AutomationRendererParts parts;
        parts.outer = outer_;
        parts.doc = this;
        parts.groups = groups_;
        parts.connections = connections_;
        parts.renderLock = &renderLock_;
        hr = CAutomationRenderer::Create(parts, &renderer_);
    }
    return hr;
}

CAutomationDoc::~CAutomationDoc() {
    delete renderer_;  // its pass ends and its groups go before the collection does
    // Each part is tested because FinalConstruct may have stopped halfway. Only the inner unknowns
    // are released; groups_, gangs_ and connections_ are further pointers to the same parts and
    // carry no release of their own here.
    if (gangsInner_) gangsInner_->Release();
    if (groupsInner_) groupsInner_->Release();
    if (connectionsInner_) connectionsInner_->Release();
    timeServer_ = nullptr;
    heldQuick_ = nullptr;
}

// Answers for the document and its parts as one object: requests for connections, groups and gangs
// go to the part's inner unknown, since asking its outer would lead back here. IUnknown yields the
// IAutomationDoc face when the document stands alone, and the inner unknown when it is aggregated,
// so the outer gets something that does not delegate to itself.
HRESULT CAutomationDoc::InnerQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IUnknown* face = nullptr;
    if (riid == IID_IUnknown)
        face = outer_ == inner_.get() ? static_cast<IUnknown*>(static_cast<IAutomationDoc*>(this)) : inner_.get();
    else if (riid == IID_IAutomationDoc)
        face = static_cast<IAutomationDoc*>(this);
    else if (riid == IID_IPersistStreamInit)
        face = persist_.StreamInit();
    else if (riid == IID_IPersist || riid == IID_IPersistStream)
        face = persist_.Stream();
    else if (riid == IID_IAutomationDocClose)
        face = static_cast<IAutomationDocClose*>(this);
    else if (riid == IID_IParamConnections || riid == IID_IParamConnectionEnvelopes)
        return connectionsInner_->QueryInterface(riid, ppv);
    else if (riid == IID_IParamConnectionGroups || riid == IID_IParamGroupRecords)
        return groupsInner_->QueryInterface(riid, ppv);
    else if (riid == IID_IParamGangs)
        return gangsInner_->QueryInterface(riid, ppv);
    else if (riid == IID_IMarshal)
        return marshal_.Query(ppv);
    else if ((riid == IID_IAutomationRenderer || riid == IID_IAutomationRenderer2) && renderer_)
        face = static_cast<IAutomationRenderer2*>(renderer_);
    // Also reached for the renderer interfaces while renderer_ is still null, that is, before
    // FinalConstruct has finished.
    if (!face) return E_NOINTERFACE;
    // Counted through the very pointer handed out: for the inner unknown this raises the
    // document's own count, not the outer's.
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// ---- settings ----

template <class T>
HRESULT CAutomationDoc::SetStateField(T& field, T value) {
    Guard g(stateLock_);
    // Writing the same value again leaves the document unmodified, so it does not ask to be saved.
    if (field != value) {
        field = value;
        dirty_ = true;
    }
    return S_OK;
}

// The two modes are read without a lock and changed under the state lock.
template <class Mode>
HRESULT CAutomationDoc::SetMode(std::atomic<int32_t>& field, Mode value, bool valid) {
    // The caller has already judged the value; a bad one is refused before the lock is taken and
    // changes nothing.
    if (!valid) return E_INVALIDARG;
    Guard g(stateLock_);
    // exchange stores and returns the previous value in one step, so a reader without the lock
    // sees the old mode or the new one, and dirty_ is set only on a real change.
    if (field.exchange(value) != value) dirty_ = true;
    return S_OK;
}

template <class Mode>
HRESULT CAutomationDoc::GetMode(const std::atomic<int32_t>& field, Mode* out) {
    if (!out) return E_POINTER;
    *out = static_cast<Mode>(field.load());
    return S_OK;
}

STDMETHODIMP CAutomationDoc::SetAutomationMode(AUTOMATION_MODE eMode) {
    return SetMode(automationMode_, eMode, ValidAutomationMode(eMode));
}

STDMETHODIMP CAutomationDoc::GetAutomationMode(AUTOMATION_MODE* peMode) { return GetMode(automationMode_, peMode); }

STDMETHODIMP CAutomationDoc::SetRenderMode(AUTOMATION_RENDERMODE eMode) {
    Guard g(renderLock_);
    // The mode must not change under a running pass. renderLock_, which the renderer was also
    // given, is held over both the test and the change.
    if (renderer_ && renderer_->IsRendering() == S_OK) return E_UNEXPECTED;
    if (renderMode_ != eMode) {
        renderMode_ = eMode;
        dirty_ = true;
    }
    return S_OK;
}

STDMETHODIMP CAutomationDoc::GetRenderMode(AUTOMATION_RENDERMODE* peMode) {
    if (!peMode) return E_POINTER;
    Guard g(renderLock_);
    *peMode = renderMode_;
    return S_OK;
}

// Stored as given, with no check that the start lies before the end. The loop is not among the
// fields SaveVersion writes, so changing it does not mark the document dirty.
STDMETHODIMP CAutomationDoc::SetLoopProperties(int32_t bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) {
    Guard g(renderLock_);
    loop_ = bLoop;
    loopStart_ = rtLoopStart;
    loopEnd_ = rtLoopEnd;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::GetLoopProperties(int32_t* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) {
    if (!pbLoop || !prtLoopStart || !prtLoopEnd) return E_POINTER;
    Guard g(renderLock_);
    *pbLoop = loop_;
    *prtLoopStart = loopStart_;
    *prtLoopEnd = loopEnd_;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::SetRecordMode(AUTOMATION_RECORDMODE eMode) {
    return SetMode(recordMode_, eMode, ValidRecordMode(eMode));
}

STDMETHODIMP CAutomationDoc::GetRecordMode(AUTOMATION_RECORDMODE* peMode) { return GetMode(recordMode_, peMode); }

// The two punch times are independent: neither setter compares them, so a caller may set them in
// either order.
STDMETHODIMP CAutomationDoc::SetPunchIn(LONGLONG rt) { return SetStateField(punchIn_, rt); }
STDMETHODIMP CAutomationDoc::SetPunchOut(LONGLONG rt) { return SetStateField(punchOut_, rt); }

STDMETHODIMP CAutomationDoc::GetPunchIn(LONGLONG* prt) {
    if (!prt) return E_POINTER;
    Guard g(stateLock_);
    *prt = punchIn_;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::GetPunchOut(LONGLONG* prt) {
    if (!prt) return E_POINTER;
    Guard g(stateLock_);
    *prt = punchOut_;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::SetTimeServer(ITimeConvert* pTimeServer) {
    // Declared outside the block so that it outlives the guard: the last release of a server can
    // run foreign code, which must not run with timeLock_ held.
    ComPtr<ITimeConvert> old;
    {
        Guard g(timeLock_);
        old = std::move(timeServer_);
        timeServer_ = ComPtr<ITimeConvert>(pTimeServer);
    }
    return S_OK;  // the old server goes outside the lock
}

STDMETHODIMP CAutomationDoc::GetTimeServer(ITimeConvert** ppTimeServer) {
    if (!ppTimeServer) return E_POINTER;
    Guard g(timeLock_);
    *ppTimeServer = timeServer_.Get();
    // The reference is taken under the lock; otherwise another thread could replace the server and
    // free it between the read and the AddRef. With no server set the caller gets null and S_OK.
    if (*ppTimeServer) (*ppTimeServer)->AddRef();
    return S_OK;
}

// ---- container handles: handles and container numbers are the same numbers ----

STDMETHODIMP CAutomationDoc::CreateContainerHandle(GUID* catidContainer, int nContainer, int* pnHandle) {
    if (!catidContainer || nContainer < 0) return E_INVALIDARG;
    if (!pnHandle) return E_POINTER;
    *pnHandle = nContainer;
    return S_OK;
}

// Nothing to record: a handle equals its container number, so there is no pairing to store.
STDMETHODIMP CAutomationDoc::CreateContainerHandleAs(GUID*, int, int) { return S_OK; }

STDMETHODIMP CAutomationDoc::GetContainerHandle(GUID* catidContainer, int nContainer, int* phContainer) {
    if (!catidContainer || !phContainer) return E_INVALIDARG;
    *phContainer = (nContainer == kAnyContainer || IsNullGuid(*catidContainer)) ? kAnyContainer : nContainer;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::GetContainerNumber(GUID* catidContainer, int nHandle, int* pnContainer) {
    // The mapping is its own inverse, so the same function serves both directions.
    return GetContainerHandle(catidContainer, nHandle, pnContainer);
}

STDMETHODIMP CAutomationDoc::HandleExists(GUID*, int) { return S_OK; }
STDMETHODIMP CAutomationDoc::ContainerExists(GUID*, int) { return S_OK; }

// Nothing fills the handle maps: both are empty for good.
STDMETHODIMP CAutomationDoc::GetHandleMapSize(GUID* catidContainer, int* pnSize) {
    if (!catidContainer || !pnSize) return E_POINTER;
    if (*catidContainer == CONTAINER_TRACK || *catidContainer == CONTAINER_BUS) *pnSize = 0;
    return S_OK;
}

STDMETHODIMP CAutomationDoc::GetHandleMapPair(GUID* catidContainer, int, int* pnContainer, int* phHandle) {
    if (!catidContainer || !pnContainer || !phHandle) return E_POINTER;
    // With an empty map no index is valid, whatever the caller passes.
    if (*catidContainer == CONTAINER_TRACK || *catidContainer == CONTAINER_BUS) return E_INVALIDARG;
    return S_OK;
}

// ---- quick gang ----

HRESULT CAutomationDoc::FindGroup(const GUID& id, ComPtr<IParamConnectionGroup>& group) {
    GUID key = id;
    const HRESULT hr = groups_->Find(&key, &group);
    // A lookup that succeeds without finding anything, such as S_FALSE, becomes E_FAIL, so callers
    // can test with FAILED alone. FindGang passes its result through unchanged, so its callers
    // must compare with S_OK.
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

HRESULT CAutomationDoc::FindGang(const GUID& id, ComPtr<IParamGang>& gang) {
    GUID key = id;
    return gangs_->Find(&key, &gang);
}

HRESULT CAutomationDoc::QuickGang(ComPtr<IParamGang>& gang) {
    const HRESULT hr = FindGang(quickGangId_, gang);
    // Every miss is reported as E_POINTER, whatever the lookup itself returned.
    return hr == S_OK ? S_OK : E_POINTER;
}

// Only the id is kept, not a reference; the gang is looked up in the collection each time it is
// needed.
STDMETHODIMP CAutomationDoc::OnQuickGangCreated(IParamGang* pQuickGang) {
    if (!pQuickGang) return E_POINTER;
    Guard q(quickLock_);
    return pQuickGang->GetID(&quickGangId_);
}

STDMETHODIMP CAutomationDoc::OnQuickGangDeleted() {
    Guard q(quickLock_);
    quickGangId_ = GUID_NULL;
    return S_OK;
}

// Takes each engaged group out of the quick gang but keeps quickMembers_, so that PostSave can put
// them back. A group that can no longer be found ends the walk with an error; the result of
// Unadvise itself is ignored.
HRESULT CAutomationDoc::UnadviseQuickMembers(IParamGang* quick) {
    for (const auto& [groupId, gangId] : quickMembers_) {
        ComPtr<IParamConnectionGroup> group;
        HRESULT hr = FindGroup(groupId, group);
        if (FAILED(hr)) return hr;
        quick->Unadvise(group.Get());
    }
    return S_OK;
}

HRESULT CAutomationDoc::AdviseQuickMembers(IParamGang* quick) {
    for (const auto& [groupId, gangId] : quickMembers_) {
        ComPtr<IParamConnectionGroup> group;
        HRESULT hr = FindGroup(groupId, group);
        if (FAILED(hr) || FAILED(hr = quick->Advise(group.Get()))) return hr;
    }
    return S_OK;
}

HRESULT CAutomationDoc::RestorePreviousGangs() {
    HRESULT result = S_OK;
    for (const auto& [groupId, gangId] : previous_) {
        ComPtr<IParamConnectionGroup> group;
        HRESULT hr = FindGroup(groupId, group);
        if (FAILED(hr)) return hr;
        ComPtr<IParamGang> gang;
        // The gang may have been deleted since the engagement; its group then simply stays without
        // one.
        if (FindGang(gangId, gang) != S_OK) continue;
        result = gang->Advise(group.Get());
        if (FAILED(result)) return result;
    }
    return result;
}

// The reverse of RestorePreviousGangs, for use after a save: the groups leave their own gangs
// again before they rejoin the quick gang.
HRESULT CAutomationDoc::LeavePreviousGangs() {
    for (const auto& [groupId, gangId] : previous_) {
        ComPtr<IParamConnectionGroup> group;
        HRESULT hr = FindGroup(groupId, group);
        if (FAILED(hr)) return hr;
        ComPtr<IParamGang> gang;
        if (FindGang(gangId, gang) != S_OK) continue;
        gang->Unadvise(group.Get());
    }
    return S_OK;
}

// The caller holds quickLock_. Groups leave the quick gang before they return to their own. If the
// first half fails, the engagement stays recorded; once the restore has been tried, the records
// are cleared whatever its result.
HRESULT CAutomationDoc::Disengage() {
    if (!engaged_) return S_FALSE;
    ComPtr<IParamGang> quick;
    HRESULT hr = QuickGang(quick);
    if (FAILED(hr) || FAILED(hr = UnadviseQuickMembers(quick.Get()))) return hr;
    hr = RestorePreviousGangs();
    engaged_ = false;
    previous_.clear();
    quickMembers_.clear();
    return hr;
}

// Say group A belongs to gang G. Engaging stores previous_[A] = G, advises the quick gang of A and
// stores quickMembers_[A] = the quick gang's id. Disengaging reads both maps to take A out and
// return it to G. A count of zero or less only ends the earlier engagement.
STDMETHODIMP CAutomationDoc::QuickGangEngage(GUID* guidArray, int nCount) {
    if (!guidArray) return E_POINTER;
    Guard q(quickLock_);
    // A second engagement first gives the groups of the first back to their gangs.
    HRESULT hr = Disengage();
    if (FAILED(hr)) return hr;
    previous_.clear();
    quickMembers_.clear();
    ComPtr<IParamGang> quick;
    if (FAILED(hr = QuickGang(quick))) return hr;
    GUID quickId = GUID_NULL;
    quick->GetID(&quickId);
    HRESULT result = S_OK;
    try {
        for (int i = 0; i < nCount; ++i) {
            ComPtr<IParamConnectionGroup> group;
            if (FAILED(hr = FindGroup(guidArray[i], group))) return hr;
            ComPtr<IParamGang> gang;
            if (SUCCEEDED(group->GetGang(&gang)) && gang) {
                GUID gangId;
                // The test against quickId matters when an id appears twice in the array: the
                // second time the group may already report the quick gang, which must not replace
                // its real gang in previous_.
                if (SUCCEEDED(gang->GetID(&gangId)) && gangId != quickId) previous_[guidArray[i]] = gangId;
            }
            if (group->IsGroupEnabled() != S_OK && FAILED(hr = group->EnableGroup(TRUE))) return hr;
            if (FAILED(result = quick->Advise(group.Get()))) return result;
            quickMembers_[guidArray[i]] = quickId;
            // Set after each member and not after the loop, so that an error on a later group
            // still leaves the earlier ones to be undone by Disengage.
            engaged_ = true;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return result;
}

STDMETHODIMP CAutomationDoc::QuickGangDisengage() {
    Guard q(quickLock_);
    return Disengage();
}

STDMETHODIMP CAutomationDoc::IsQuickGanged() {
    Guard q(quickLock_);
    return engaged_ ? S_OK : S_FALSE;
}

// So that a file never holds the quick gang: the pre-engagement memberships are written and the
// quick gang leaves the collection while the save runs.
HRESULT CAutomationDoc::PreSave() {
    // The caller holds quickLock_. Neither map is cleared here, because PostSave needs both to
    // rebuild the engagement.
    HRESULT hr;
    if (engaged_) {
        ComPtr<IParamGang> quick;
        if (QuickGang(quick) == S_OK && FAILED(hr = UnadviseQuickMembers(quick.Get()))) return hr;
        if (FAILED(hr = RestorePreviousGangs())) return hr;
    }
    ComPtr<IParamGang> quick;
    if (FindGang(quickGangId_, quick) == S_OK) {
        // This reference keeps the quick gang alive while it is out of the collection; PostSave
        // puts the same object back.
        heldQuick_ = quick;
        if (FAILED(hr = gangs_->Delete(quick.Get()))) {
            heldQuick_ = nullptr;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CAutomationDoc::PostSave() {
    HRESULT result = S_OK;
    if (heldQuick_) {
        IParamGang* back = heldQuick_.Get();
        GUID id = quickGangId_;
        // The existing object is offered under its old id, and S_FALSE is the one result taken as
        // success.
        if (gangs_->Create(&id, nullptr, &back) != S_FALSE) result = E_FAIL;
        heldQuick_ = nullptr;
    }
    if (engaged_) {
        HRESULT hr = LeavePreviousGangs();
        ComPtr<IParamGang> quick;
        if (SUCCEEDED(hr) && QuickGang(quick) == S_OK) hr = AdviseQuickMembers(quick.Get());
        // The first error is the one reported, but the memberships are rebuilt even when the gang
        // could not be put back.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// ---- closing ----

STDMETHODIMP CAutomationDoc::Close() {
    {
        Guard q(quickLock_);
        // A repeated Close does nothing and says so with S_FALSE, so the teardown below runs once.
        if (closed_) return S_FALSE;
        closed_ = true;
        engaged_ = false;
        previous_.clear();
        quickMembers_.clear();
        quickGangId_ = GUID_NULL;
    }
    // From here on quickLock_ is no longer held. The renderer closes first, while the gangs and
    // groups it may still use are in place.
    renderer_->Close();
    groups_->CancelTimeoutPunches();
    gangs_->DropAll();
    groups_->DropKeepAlive();
    return S_OK;
}

void CAutomationDoc::DropLoaded() {
    gangs_->DropLoaded();
    groups_->DropKeepAlive();
}

// ---- persistence ----

HRESULT CAutomationDoc::PersistClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_AutomationDoc;
    return S_OK;
}

HRESULT CAutomationDoc::PersistIsDirty() {
    Guard g(stateLock_);
    if (dirty_) return S_OK;
    const HRESULT hr = groups_->IsCollectionDirty();
    // The groups answer first; only their S_FALSE passes the question on to the gangs, while S_OK
    // or an error is returned at once.
    return hr == S_FALSE ? gangs_->IsDirty() : hr;
}

HRESULT CAutomationDoc::PersistInitNew() {
    Guard g(stateLock_);
    // Refused after a successful load or an earlier initialisation, so existing content is not
    // reset.
    if (loaded_ || initialised_) return E_UNEXPECTED;
    HRESULT hr = gangs_->InitNew();
    if (FAILED(hr)) return hr;
    dirty_ = false;
    initialised_ = true;
    return S_OK;
}

HRESULT CAutomationDoc::PersistLoad(IStream* stream) {
    Guard g(stateLock_);
    if (loaded_ || initialised_) return E_UNEXPECTED;
    const HRESULT hr = LoadListedChunk(kForm, *this, stream);
    // A damaged chunk leaves the document as it was: empty and not loaded.
    if (FAILED(hr)) DropLoaded();
    return hr;
}

HRESULT CAutomationDoc::PersistSave(IStream* stream, BOOL clearDirty) {
    Guard g(stateLock_);
    const HRESULT hr = SaveListedChunk(kForm, *this, stream, clearDirty);
    // A failed save, or a copy saved without clearDirty, leaves the document marked as changed.
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT CAutomationDoc::PersistSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    Guard g(stateLock_);
    return ChunkSizeMax(kForm, *this, &size->QuadPart);
}

HRESULT CAutomationDoc::GetVersionSize(WORD version, ULONGLONG* size) {
    if (!size) return E_POINTER;
    ULONGLONG gangs = 0, groups = 0;
    HRESULT hr = gangs_->GetSizeMax(&gangs);
    if (SUCCEEDED(hr)) hr = groups_->CollectionSizeMax(&groups);
    if (FAILED(hr)) return hr;
    *size = gangs + groups + 24 + (version == 1 ? 24 : 0);
    return S_OK;
}

// Writes the settings, then the gangs, then the groups; LoadVersion reads in the same order. The
// punch times are read without a lock here, so the caller must hold stateLock_, as PersistSave
// does.
HRESULT CAutomationDoc::SaveVersion(WORD, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
    // The groups' and gangs' empty version chunks are dropped inside the document.
    SetKeepEmptyVersions(FALSE);
    if (!stream || !written) return STG_E_INVALIDPOINTER;
    *written = 0;
    int32_t renderMode;
    {
        Guard r(renderLock_);
        renderMode = renderMode_;
    }
    const int32_t automationMode = automationMode_, recordMode = recordMode_;
    ULONG moved = 0;
    HRESULT hr = WriteField(stream, 4, &automationMode, true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, 4, &recordMode, true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, 4, &renderMode, true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, 8, &punchIn_, true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, 8, &punchOut_, true, &moved);
    if (FAILED(hr)) return hr;
    ULONGLONG before = 0, after = 0;
    if (FAILED(hr = StreamPosition(stream, &before))) return hr;
    // Held from PreSave to PostSave, so that no engagement can start or end while the memberships
    // are temporarily changed.
    Guard q(quickLock_);
    if (FAILED(hr = PreSave())) return hr;
    hr = gangs_->Save(stream, clearDirty);
    if (SUCCEEDED(hr)) hr = groups_->SaveCollection(stream, clearDirty);
    // Runs even if writing failed, since the quick gang must return either way. A write error
    // takes precedence over an error from here.
    const HRESULT post = PostSave();
    if (FAILED(hr)) return hr;
    if (FAILED(post)) return post;
    if (FAILED(hr = StreamPosition(stream, &after))) return hr;
    *written = moved + (after - before);
    return S_OK;
}

// Reads the scalar settings into locals and stores them only after everything has been read and
// checked, so a failure leaves them unchanged. Gangs and groups load straight into their
// collections; PersistLoad drops them again on failure.
HRESULT CAutomationDoc::LoadVersion(WORD version, IStream* stream, ULONGLONG size) {
    if (loaded_ || initialised_) return E_UNEXPECTED;
    if (!stream) return STG_E_INVALIDPOINTER;
    ULONG moved = 0;
    int32_t automationMode = 0, recordMode = 0, renderMode = 0;
    LONGLONG punchIn = 0, punchOut = 0;
    HRESULT hr = ReadField(stream, 4, &automationMode, true, &moved);
    if (SUCCEEDED(hr)) hr = ReadField(stream, 4, &recordMode, true, &moved);
    if (SUCCEEDED(hr)) hr = ReadField(stream, 4, &renderMode, true, &moved);
    // Version 0 has no punch times: both stay 0, and its fields take 12 bytes instead of 28.
    if (SUCCEEDED(hr) && version >= 1) hr = ReadField(stream, 8, &punchIn, true, &moved);
    if (SUCCEEDED(hr) && version >= 1) hr = ReadField(stream, 8, &punchOut, true, &moved);
    if (FAILED(hr)) return hr;
    // The modes come back as they were saved; one the document cannot take is a damaged file.
    if (!ValidAutomationMode(automationMode) || !ValidRecordMode(recordMode)) return STG_E_DOCFILECORRUPT;
    // A file with the obsolete aux bit also gets the bus bit; the old bit itself is kept.
    if (renderMode & AUTOMATION_RENDERMODE_AUX_OBSOLETE) renderMode |= AUTOMATION_RENDERMODE_BUS;
    ULONGLONG before = 0, after = 0;
    if (FAILED(hr = StreamPosition(stream, &before))) return hr;
    if (FAILED(hr = gangs_->Load(stream)) || FAILED(hr = groups_->LoadCollection(stream))) return hr;
    if (FAILED(hr = StreamPosition(stream, &after))) return hr;
    // The bytes consumed must match the chunk exactly: with 28 bytes of fields and 500 of gangs
    // and groups, size has to be 528.
    if (moved + (after - before) != size) return STG_E_UNKNOWN;
    // Stored directly and not through the setters, which would take stateLock_ again and mark the
    // freshly loaded document as changed.
    automationMode_ = automationMode;
    recordMode_ = recordMode;
    {
        Guard r(renderLock_);
        renderMode_ = static_cast<AUTOMATION_RENDERMODE>(renderMode);
    }
    punchIn_ = punchIn;
    punchOut_ = punchOut;
    dirty_ = false;
    loaded_ = true;
    return S_OK;
}

}  // namespace fwauto
