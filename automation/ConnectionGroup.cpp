/*
 * Keeps a set of parameter connections that share value, enable, record and offset state, and
 * tells them when one joins or leaves. members_ holds the live connections by id, entries_ the
 * attributes by which the group is found, and an entry may outlive its connection. The owner's
 * index mirrors entries_, so the two change together. lock_ guards the tables and is left before
 * connections are notified; notifyLock_ is taken first and keeps joins, leaves and gang notices
 * from overlapping. SetAutomationDoc must come before the methods that need the document or its
 * time server.
 */
#include "automation/ConnectionGroup.h"

#include <cstdio>
#include <new>

#include "automation/ConnectionGroups.h"
#include "automation/Enumerator.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Debug.h"

namespace fwauto {

// Null stands for a failed allocation as well as a failed marshaler. In the second case the group
// has no owner yet, so its destructor skips the index and the counters.
CConnectionGroup* CConnectionGroup::CreateInstance() {
    auto* group = new (std::nothrow) CConnectionGroup();
    if (group && FAILED(group->marshal_.Create(static_cast<IParamConnectionGroup*>(group)))) {
        group->Release();
        return nullptr;
    }
    return group;
}

// For holders of a bare pointer: a group whose count has reached 0 is being destroyed and must not
// be revived, as a plain AddRef would do. A failed exchange reloads n, so if the count falls from
// 2 to 1 meanwhile, the loop tries 1 to 2, and it gives up once it reads 0.
bool CConnectionGroup::TryAddRef() {
    ULONG n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

STDMETHODIMP CConnectionGroup::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IMarshal) return marshal_.Query(ppv);
    // IUnknown is answered with the same pointer each time; Advise and MergeFrom compare such
    // pointers to tell whether two groups are one.
    if (riid == IID_IParamGroupValueState) *ppv = static_cast<IParamGroupValueState*>(this);
    else if (riid == IID_IUnknown || riid == IID_IParamConnectionGroup) *ppv = static_cast<IParamConnectionGroup*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CConnectionGroup::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) CConnectionGroup::Release() {
    // Acquire-release order makes the other threads' last writes visible before delete. The result
    // comes from a local, as the object may be gone by then.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// Gives back what the group holds at its owner: index entries, its share in the record and offset
// counts, and its registration. The owner's reference goes last because the steps before it still
// call the owner.
CConnectionGroup::~CConnectionGroup() {
    EntryMap entries;
    {
        Guard g(lock_);
        members_.clear();  // members are not told
        entries.swap(entries_);
        timeoutConn_ = nullptr;
    }
    CoTaskMemFree(resendBuffer_);
    if (owner_) {
        for (const auto& [key, entry] : entries) owner_->RemoveFromIndex(entry, this);
        if (recordEnabled_) owner_->ChangeRecordEnabledCount(-1);
        if (offsetMode_) owner_->ChangeOffsetModeCount(-1);
        owner_->Unregister(id_, this);
        owner_->Release();
    }
}

HRESULT CConnectionGroup::OwnerDoc(ComPtr<IAutomationDoc>& doc) {
    if (!owner_) return E_UNEXPECTED;
    return owner_->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
}

HRESULT CConnectionGroup::TimeServer(ComPtr<ITimeConvert>& ts) {
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;
    hr = doc->GetTimeServer(&ts);
    if (FAILED(hr)) return hr;
    return ts ? S_OK : E_UNEXPECTED;  // no time server handed to the document yet
}

HRESULT CConnectionGroup::Now(LONGLONG* now) {
    ComPtr<ITimeConvert> ts;
    const HRESULT hr = TimeServer(ts);
    return FAILED(hr) ? hr : ts->GetMidiRefTime(now);
}

// The copies hold references, so a caller can leave lock_ and still call a connection that leaves
// the group meanwhile.
std::vector<CConnectionGroup::Member> CConnectionGroup::SnapshotMembers(const GUID* except) const {
    Guard g(lock_);
    std::vector<Member> out;
    out.reserve(members_.size());
    for (const auto& [id, conn] : members_)
        if (!except || id != *except) out.push_back({id, conn});
    return out;
}

// ---- internal operations ----

HRESULT CConnectionGroup::SetAutomationDoc(CConnectionGroups* owner) {
    // The destructor gives back one reference, so this is to be called once per group.
    if (!owner) return E_POINTER;
    owner->AddRef();
    owner_ = owner;
    return S_OK;
}

HRESULT CConnectionGroup::SetID(const GUID* id) {
    if (!id) return E_POINTER;
    Guard g(lock_);
    id_ = *id;
    return S_OK;
}

bool CConnectionGroup::IsOffsetMode() const {
    Guard g(lock_);
    return offsetMode_;
}

HRESULT CConnectionGroup::HasMatchingAttributes(const CConnectionAttributes& pattern) {
    const uint16_t unlisted = GuidToIndex(CONNTYPE_UNLISTED);
    Guard g(lock_);
    // Entries without a live connection count as well, so a group kept for its attributes is still
    // found; unlisted ones do not.
    for (const auto& [key, entry] : entries_)
        if (entry.Matches(pattern) && entry.connectionType != unlisted) return S_OK;
    return S_FALSE;
}

HRESULT CConnectionGroup::CollectMatchingConnections(const CConnectionAttributes& pattern,
                                                     std::vector<ComPtr<IParamConnection>>& list) {
    const uint16_t unlisted = GuidToIndex(CONNTYPE_UNLISTED);
    Guard g(lock_);
    for (const auto& [key, entry] : entries_) {
        if (!entry.Matches(pattern) || entry.connectionType == unlisted) continue;
        // Here an entry alone is not enough: one whose connection has left adds nothing. Matches
        // are appended, and what the list already held stays.
        const auto it = members_.find(key);
        if (it != members_.end()) list.push_back(it->second);
    }
    return S_OK;
}

// ---- identity and name ----

STDMETHODIMP CConnectionGroup::GetID(GUID* pID) { return ReadLocked(pID, id_); }

STDMETHODIMP CConnectionGroup::GetName(LPWSTR* ppwsz) {
    if (!ppwsz) return E_POINTER;
    *ppwsz = nullptr;
    {
        Guard g(lock_);
        if (!name_.empty()) {
            *ppwsz = TaskStrDup(name_.c_str());
            return *ppwsz ? S_OK : E_OUTOFMEMORY;
        }
    }
    // Worked out after lock_ is left, since it calls connections and other objects. Its failure is
    // not passed on: the caller gets an empty string, allocated like any other name.
    LPWSTR def = nullptr;
    if (GetDefaultName(&def) == S_OK && def) {
        *ppwsz = def;
        return S_OK;
    }
    *ppwsz = TaskStrDup(u"");
    return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CConnectionGroup::SetName(LPWSTR pwsz) {
    Guard g(lock_);
    try {
        name_ = pwsz ? std::u16string(pwsz) : std::u16string();
    } catch (const std::bad_alloc&) {
        // Out of memory leaves the group unnamed rather than with its old name, and GetName then
        // builds a default.
        name_.clear();
        return E_OUTOFMEMORY;
    }
    dirty_ = true;
    return S_OK;
}

HRESULT CConnectionGroup::GetContainerName(GUID* containerId, LPWSTR* ppwsz) {
    ComPtr<INamedGuids> names;
    HRESULT hr = CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_ALL, IID_INamedGuids,
                                  reinterpret_cast<void**>(&names));
    if (FAILED(hr)) return hr;
    ComPtr<INamedGuid> entry;
    hr = names->Find(containerId, &entry);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    return entry->GetName(ppwsz);
}

HRESULT CConnectionGroup::GetDefaultName(LPWSTR* ppwsz) {
    if (!ppwsz) return E_POINTER;
    *ppwsz = nullptr;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;

    struct Candidate {
        uint16_t type;
        uint16_t container;
        ComPtr<IParamConnection> conn;
    };
    std::vector<Candidate> walk;
    {
        Guard g(lock_);
        for (const auto& [key, entry] : entries_) {
            const auto it = members_.find(key);
            if (it == members_.end()) break;
            walk.push_back({entry.connectionType, entry.containerId, it->second});
        }
    }
    // Priority ranks: audio parameter 1, remote 2, widget and no-record 3, secondary 4, others 5.
    auto rank = [](uint16_t type) {
        const GUID g = IndexToGuid(type);
        if (g == CONNTYPE_AUDIO_PARAM) return 1;
        if (g == CONNTYPE_MIDI_REMOTE) return 2;
        if (g == CONNTYPE_WIDGET || g == CONNTYPE_NO_RECORD) return 3;
        if (g == CONNTYPE_SECONDARY) return 4;
        return 5;
    };
    LPWSTR best = nullptr;
    // One worse than the worst rank, so the first usable name of any type is taken.
    int bestRank = 6;
    uint16_t container = 0;
    for (const auto& c : walk) {
        container = c.container;
        const int r = rank(c.type);
        // An audio parameter always replaces; others only while nothing better was found.
        if (!(r == 1 || r < bestRank)) continue;
        LPWSTR name = nullptr;
        // A missing or empty name leaves bestRank alone, so a lower priority can still supply one.
        // With ranks 3, 2, 4, 1 and all names present, best changes at 3, 2 and 1, and the 4 is
        // not asked.
        if (c.conn->GetParameterName(&name) == S_OK && name && name[0]) {
            CoTaskMemFree(best);
            best = name;
            bestRank = r;
        } else {
            CoTaskMemFree(name);
        }
    }
    if (!best) return S_FALSE;
    GUID containerGuid = IndexToGuid(container);
    LPWSTR containerName = nullptr;
    if (SUCCEEDED(GetContainerName(&containerGuid, &containerName)) && containerName) {
        const size_t a = WideLength(best), b = WideLength(containerName);
        // Room for both names, the space between them and the terminator: 6 and 7 characters need
        // 15. If the block cannot grow, the old one is still valid and best is returned without
        // the container.
        auto* joined = static_cast<LPWSTR>(CoTaskMemRealloc(best, (a + 1 + b + 1) * sizeof(WCHAR)));
        if (joined) {
            joined[a] = u' ';
            std::memcpy(joined + a + 1, containerName, b * sizeof(WCHAR));
            joined[a + 1 + b] = 0;
            best = joined;
        }
        CoTaskMemFree(containerName);
    }
    *ppwsz = best;
    return S_OK;
}

// ---- membership ----

void CConnectionGroup::RemoveMemberLocked(const GUID& id, bool removeEntry) {
    members_.erase(id);
    renderTargetsStale_ = true;
    if (!removeEntry) return;
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (owner_) owner_->RemoveFromIndex(it->second, this);
    entries_.erase(it);
}

// Works in steps: leave the old group, check the attributes, enter the tables and the index, tell
// the connection, tell the members, then bring the newcomer up to the group's state. A refusal up
// to OnAdvise takes the connection out again; a later failure leaves it a member.
STDMETHODIMP CConnectionGroup::Advise(IParamConnection* pConn) {
    if (!pConn) return E_POINTER;
    GUID id;
    HRESULT hr = pConn->GetID(&id);
    if (FAILED(hr)) return hr;
    ComPtr<IParamConnectionGroup> old;
    hr = pConn->GetConnectionGroup(&old);
    if (FAILED(hr)) return hr;
    if (old) {
        ComPtr<IUnknown> a, b;
        hr = old->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        if (FAILED(hr)) return hr;
        hr = QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        if (FAILED(hr)) return hr;
        if (a.Get() == b.Get()) return S_OK;
        // A connection belongs to one group at a time. It has left the old one before its
        // attributes are checked, so one refused below is in no group.
        hr = old->Unadvise(pConn);
        if (FAILED(hr)) return hr;
        old = nullptr;
    }

    GUID type = GUID_NULL, container = GUID_NULL, containerGuid = GUID_NULL, category = GUID_NULL,
         clsid = GUID_NULL, paramType = GUID_NULL;
    int number = kAnyContainer, handle = kAnyContainer;
    DWORD paramNumber = kAnyParameter;
    LPWSTR name = nullptr;
    if (FAILED(hr = pConn->GetConnectionType(&type))) return hr;
    if (FAILED(hr = pConn->GetContainerAttributesWithHandle(&container, &number, &handle, &containerGuid))) return hr;
    if (FAILED(hr = pConn->GetCategoryAttributes(&category, &clsid))) return hr;
    if (FAILED(hr = pConn->GetParameterAttributes(&paramType, &paramNumber))) return hr;
    if (FAILED(hr = pConn->GetParameterName(&name))) return hr;
    // Type, container and category must be given; a plug-in parameter also needs its CLSID, and
    // the container must be identified by number or by GUID.
    if (IsNullGuid(type) || IsNullGuid(container) || IsNullGuid(category) ||
        (category == CATEGORY_PLUGIN && IsNullGuid(clsid)) || (number == kAnyContainer && IsNullGuid(containerGuid))) {
        CoTaskMemFree(name);
        return E_INVALIDARG;
    }
    const CConnectionAttributes entry(type, container, handle, containerGuid, category, clsid, paramType, paramNumber,
                                      name, 0);
    CoTaskMemFree(name);
    const bool isEnvelope = type == CONNTYPE_ENVELOPE;

    // Held to the end so that another join or leave cannot mix its notices with these. UnadviseEx
    // takes the two locks in the same order; reversing it in one place could deadlock.
    Guard n(notifyLock_);
    double current = 0.0;
    std::vector<Member> told;
    ComPtr<IParamGang> gang;
    bool enabled, offsetMode, recording, record;
    int valueState;
    double lastValue;
    {
        Guard g(lock_);
        // Read before the connection is entered, so the newcomer is sent the value the group had
        // without it.
        hr = GetCurrentValue(&current);
        if (FAILED(hr)) return hr;
        if (isEnvelope && envelope_) return E_UNEXPECTED;
        // Entries under GUID_NULL are attributes with no connection id. The first one that matches
        // gives way to the real entry, which would otherwise stand beside it.
        for (auto it = entries_.lower_bound(GUID_NULL); it != entries_.end() && IsNullGuid(it->first); ++it) {
            if (it->second.Matches(entry)) {
                if (owner_) owner_->RemoveFromIndex(it->second, this);
                entries_.erase(it);
                break;
            }
        }
        entries_.emplace(id, entry);
        members_[id] = ComPtr<IParamConnection>(pConn);
        MembersAdded();
        if (owner_ && FAILED(owner_->AddToIndex(entry, this))) {
            // The index refused the entry, so it is erased directly; RemoveMemberLocked with true
            // would also ask the owner to remove it.
            RemoveMemberLocked(id, false);
            entries_.erase(entries_.find(id));
            return E_OUTOFMEMORY;
        }
    }
    // The connection is told after the group lock is left: it may hold its own lock while it
    // calls into the group.
    if (FAILED(pConn->SetConnectionGroup(this))) {
        Guard g(lock_);
        RemoveMemberLocked(id, true);
        return E_FAIL;
    }
    ComPtr<IParamConnectionEnvelope> envelope;
    if (isEnvelope) pConn->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope));
    {
        Guard g(lock_);
        dirty_ = true;
        if (envelope) {
            envelope_ = envelope;
            // Saved before EnableGroup below can turn the group on for its envelope.
            enabledBeforeEnvelope_ = enabled_;
        }
        told.reserve(members_.size());
        // The newcomer is in the list too, so it gets OnAdvise for itself.
        for (const auto& [mid, conn] : members_) told.push_back({mid, conn});
    }
    if (isEnvelope && envelope_ && IsGroupEnabled() != S_OK) EnableGroup(TRUE);

    for (size_t i = 0; i < told.size(); ++i) {
        hr = told[i].conn->OnAdvise(pConn);
        if (FAILED(hr)) {
            // Only those already told are told back: when the third of five refuses, i is 2 and
            // members 0 and 1 get OnUnadvise.
            for (size_t j = 0; j < i; ++j) told[j].conn->OnUnadvise(pConn);
            {
                Guard g(lock_);
                RemoveMemberLocked(id, true);
                if (isEnvelope) envelope_ = nullptr;
            }
            pConn->SetConnectionGroup(nullptr);
            return hr;
        }
    }
    {
        Guard g(lock_);
        gang = gang_;
        enabled = enabled_;
        offsetMode = offsetMode_;
        recording = recordingCount_ > 0;
        record = recordEnabled_;
        valueState = valueState_;
        lastValue = lastValue_;
    }
    // From here on a refused notice only lowers the result to S_FALSE; the membership stands.
    HRESULT result = S_OK;
    if (gang && FAILED(pConn->OnGangAdvise(this, gang.Get()))) result = S_FALSE;
    if (FAILED(pConn->OnEnableGroup(enabled))) result = S_FALSE;
    if (FAILED(pConn->OnModeChange(offsetMode))) result = S_FALSE;
    if (type != CONNTYPE_NO_RECORD && FAILED(pConn->OnEnableRecord(record))) result = S_FALSE;
    LONGLONG now = 0;
    if (recording) {
        if (FAILED(hr = Now(&now))) return hr;
        pConn->OnPunchIn(now, PUNCH_NOW);
    }
    ComPtr<IAutomationDoc> doc;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    if (FAILED(OwnerDoc(doc)) || FAILED(doc->GetAutomationMode(&mode))) return S_FALSE;
    if (enabled) {
        const double value = (mode == AUTOMATION_MODE_LIVE && valueState == 2) ? lastValue : current;
        if (FAILED(hr = Now(&now))) return hr;
        // The value is sent between a punch-in and a punch-out. During a recording the punch-in
        // above is already done and must stay open, so no pair is added.
        if (!recording) pConn->OnPunchIn(now, PUNCH_NOW);
        pConn->OnNotify(value);
        if (!recording) pConn->OnPunchOut(now, PUNCH_NOW);
    }
    return result;
}

STDMETHODIMP CConnectionGroup::Unadvise(IParamConnection* pConn) { return UnadviseEx(pConn, UNADVISE_DEFAULT); }

STDMETHODIMP CConnectionGroup::UnadviseEx(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) {
    if (!pConn) return E_POINTER;
    GUID id;
    if (FAILED(pConn->GetID(&id))) return E_FAIL;
    ComPtr<CConnectionGroup> self(this);  // the last member may hold the last reference
    std::vector<Member> others;
    bool recording, last;
    ComPtr<IParamGang> gang;
    ComPtr<IParamConnection> leaving;
    {
        Guard n(notifyLock_);
        {
            Guard g(lock_);
            const auto it = members_.find(id);
            if (it == members_.end()) return E_INVALIDARG;
            leaving = it->second;
            recording = recordingCount_ > 0;
            const auto e = entries_.find(id);
            if (e != entries_.end() && IndexToGuid(e->second.connectionType) == CONNTYPE_ENVELOPE) envelope_ = nullptr;
            for (const auto& [mid, conn] : members_)
                if (mid != id) others.push_back({mid, conn});
        }
        DisarmLeaving(leaving.Get());
        // A connection that leaves during a recording is punched out while it still belongs to the
        // group.
        if (recording) leaving->OnPunchOut(0, PUNCH_NOW);
        for (const auto& m : others) m.conn->OnUnadvise(pConn);
        pConn->SetConnectionGroup(nullptr);
        {
            Guard g(lock_);
            // With UNADVISE_KEEP_ATTRIBUTES the entry stays, so the group can still be found by
            // what the connection controlled.
            RemoveMemberLocked(id, !(eOptions & UNADVISE_KEEP_ATTRIBUTES));
            dirty_ = true;
            last = members_.empty();
            gang = gang_;
        }
    }
    // Both locks are left by now. The gang link goes with the last member, and the owner is asked
    // either to keep the empty group alive or to stop doing so; self keeps the object valid
    // through these calls.
    if (last) {
        if (gang) gang->Unadvise(this);
        if (owner_) {
            GUID myId;
            GetID(&myId);
            if (eOptions & UNADVISE_KEEP_GROUP)
                owner_->KeepAlive(&myId, this);
            else
                owner_->ReleaseKeepAlive(&myId);
        }
    }
    return S_OK;
}

// Advise takes each connection out of its group and into this one. The first failure ends the
// merge, and those moved before it stay here.
STDMETHODIMP CConnectionGroup::MergeFrom(IParamConnectionGroup* pGroup) {
    if (!pGroup) return E_POINTER;
    ComPtr<IUnknown> a, b;
    HRESULT hr = pGroup->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    if (FAILED(hr)) return hr;
    QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    if (a.Get() == b.Get()) return E_INVALIDARG;
    ComPtr<IEnumParamConnections> e;
    hr = pGroup->EnumParamConnections(&e);
    if (FAILED(hr)) return hr;
    IParamConnection* conn = nullptr;
    while (e->Next(1, &conn, nullptr) == S_OK) {
        hr = Advise(conn);
        conn->Release();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroup::GetConnectionCount(ULONG* pulCount) {
    if (!pulCount) return E_POINTER;
    Guard g(lock_);
    *pulCount = static_cast<ULONG>(members_.size());
    return S_OK;
}

STDMETHODIMP CConnectionGroup::EnumParamConnections(IEnumParamConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<ComPtr<IParamConnection>> items;
    // The enumerator walks a copy, so connections may join or leave while it is in use, as they do
    // in MergeFrom.
    for (auto& m : SnapshotMembers()) items.push_back(std::move(m.conn));
    return ConnectionEnumerator::Make(std::move(items), ppEnum);
}

// Clears the attributes only. The members stay and are still notified, but attribute searches no
// longer find them here.
STDMETHODIMP CConnectionGroup::DeleteAttributes() {
    Guard g(lock_);
    if (owner_)
        for (const auto& [key, entry] : entries_) owner_->RemoveFromIndex(entry, this);
    entries_.clear();
    return S_OK;
}

// Unlike HasMatchingAttributes, this reports unlisted entries too. With ppAttributes null only the
// count is given; no match is S_FALSE with null and 0.
STDMETHODIMP CConnectionGroup::FindAttributes(GUID* pConnectionType, GUID* pContainerID, int nContainerNum,
                                              GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                              GUID* pParameterType, DWORD dwParameterNum,
                                              CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) {
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid || !pParameterType ||
        (!ppAttributes && !pulCount))
        return E_POINTER;
    if (ppAttributes) *ppAttributes = nullptr;
    if (pulCount) *pulCount = 0;
    Guard g(lock_);
    if (entries_.empty()) return S_FALSE;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;
    int handle = kAnyContainer;
    // Callers name a container by number while entries hold handles, so the number becomes a
    // handle for the search and each match is turned back for its record.
    hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
    if (FAILED(hr)) return hr;
    const CConnectionAttributes pattern(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID,
                                        *pCategoryClsid, *pParameterType, dwParameterNum, nullptr, 0);
    std::vector<CONNECTION_ATTRIBUTES> records;
    for (const auto& [key, entry] : entries_) {
        if (!entry.Matches(pattern)) continue;
        GUID containerId = IndexToGuid(entry.containerId);
        int number = kAnyContainer;
        doc->GetContainerNumber(&containerId, entry.containerHandle, &number);
        records.push_back(entry.ToRecord(number));
    }
    if (records.empty()) return S_FALSE;
    if (ppAttributes) {
        auto* block = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(records.size() * sizeof(CONNECTION_ATTRIBUTES)));
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(block, records.data(), records.size() * sizeof(CONNECTION_ATTRIBUTES));
        *ppAttributes = block;
    }
    if (pulCount) *pulCount = static_cast<ULONG>(records.size());
    return S_OK;
}

// ---- gang links ----

STDMETHODIMP CConnectionGroup::GetGang(IParamGang** ppGang) {
    if (!ppGang) return E_POINTER;
    Guard g(lock_);
    *ppGang = gang_.Get();
    // Referenced under the lock, so SetGang cannot release the gang in between. No gang is S_OK
    // with null.
    if (*ppGang) (*ppGang)->AddRef();
    return S_OK;
}

// Only stores the link, null clearing it; members are not told from here.
STDMETHODIMP CConnectionGroup::SetGang(IParamGang* pGang) {
    Guard g(lock_);
    gang_ = ComPtr<IParamGang>(pGang);
    return S_OK;
}

// All or nothing, as with OnAdvise: when member i refuses, members 0 to i - 1 get OnGangUnadvise
// and the error is returned.
STDMETHODIMP CConnectionGroup::OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
    Guard n(notifyLock_);
    const auto members = SnapshotMembers();
    for (size_t i = 0; i < members.size(); ++i) {
        const HRESULT hr = members[i].conn->OnGangAdvise(pGroup, pGang);
        if (FAILED(hr)) {
            for (size_t j = 0; j < i; ++j) members[j].conn->OnGangUnadvise(pGroup, pGang);
            return hr;
        }
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroup::OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
    Guard n(notifyLock_);
    // Results are ignored, so one failing member does not keep the rest from being told.
    for (const auto& m : SnapshotMembers()) m.conn->OnGangUnadvise(pGroup, pGang);
    return S_OK;
}

}  // namespace fwauto
