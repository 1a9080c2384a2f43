/*
 * Keeps the set of connection groups of an automation document and answers lookups over it, as an
 * object aggregated into that document. The map of groups by id holds plain pointers: a group
 * lives by the references of its users or by a keep-alive hold, and its destructor takes it out of
 * the map through Unregister. A second structure, the attribute index with its own lock, maps
 * connection attributes to groups for searches. Calls that go over the groups first take counted
 * references under the collection lock, then leave the lock and talk to the groups.
 */
#include "automation/ConnectionGroups.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "automation/ConnectionGroup.h"
#include "automation/Enumerator.h"

namespace fwauto {

// An interface not listed here gives null. The two casts hand out bare pointers and add no
// reference themselves.
void* CConnectionGroups::InnerQueryInterface(REFIID riid) {
    if (riid == IID_IMarshal) return marshal_.Face();
    if (riid == IID_IParamGroupRecords) return static_cast<IParamGroupRecords*>(this);
    return riid == IID_IParamConnectionGroups ? static_cast<IParamConnectionGroups*>(this) : nullptr;
}

HRESULT CConnectionGroups::CreateAggregated(IUnknown* outer, IUnknown** inner, CConnectionGroups** self) {
    return CreateAggregatedObject<CConnectionGroups>(outer, inner, self);
}

CConnectionGroups::CConnectionGroups(IUnknown* outer) : outer_(outer) {}

CConnectionGroups::~CConnectionGroups() {
    // Every group holds the document, so none is left while the document goes; the keep-alive
    // holds are dropped without the lock, since a group's destructor comes back to Unregister.
    decltype(keepAlive_) held;
    {
        Guard g(lock_);
        held.swap(keepAlive_);
    }
    // Cleared inside the destructor's body, while lock_ and groups_ still exist for the Unregister
    // calls this can set off.
    held.clear();
}

// Any delta that isn't positive takes off exactly one and stops at zero. If two threads lower a
// count of 1, one exchange succeeds; the other fails, reloads n as 0 and leaves the loop, so the
// count can't go negative here.
void CConnectionGroups::ChangeCount(std::atomic<LONG>& count, int delta) {
    if (delta > 0) {
        count.fetch_add(delta);
        return;
    }
    LONG n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
}

void CConnectionGroups::CancelTimeoutPunches() {
    // The temporary snapshot lives until the loop ends, so each group stays referenced during its
    // call and lock_ isn't held.
    for (const ComPtr<CConnectionGroup>& group : SnapshotGroups()) group->CancelTimeoutPunch();
}

std::vector<ComPtr<CConnectionGroup>> CConnectionGroups::SnapshotGroups() {
    std::vector<ComPtr<CConnectionGroup>> out;
    CollectGroups(out);
    return out;
}

void CConnectionGroups::CollectGroups(std::vector<ComPtr<CConnectionGroup>>& list) {
    // Emptied before the lock is taken: dropping a last reference runs a group's destructor, which
    // needs lock_ in Unregister.
    list.clear();
    Guard g(lock_);
    list.reserve(groups_.size());
    for (const auto& [id, group] : groups_) {
        // A group whose last reference is gone stays in the map until its destructor reaches
        // Unregister. TryAddRef refuses such a group, and it is left out.
        if (!group->TryAddRef()) continue;
        ComPtr<CConnectionGroup> held;
        // Attach takes over the reference TryAddRef has just added, so no second one is counted.
        held.Attach(group);
        list.push_back(std::move(held));
    }
}

// The enumerator gets a list of its own in the same order, so groups created or deleted later
// don't change it.
HRESULT CConnectionGroups::MakeGroupEnum(std::vector<ComPtr<CConnectionGroup>>& groups,
                                         IEnumParamConnectionGroups** ppEnum) {
    std::vector<ComPtr<IParamConnectionGroup>> items;
    items.reserve(groups.size());
    for (auto& g : groups) items.emplace_back(static_cast<IParamConnectionGroup*>(g.Get()));
    return GroupEnumerator::Make(std::move(items), ppEnum);
}

// Counts map entries, including a group that is just being destroyed, so the number can briefly be
// higher than what Enum delivers.
HRESULT CConnectionGroups::GetGroupCount(ULONG* pulCount) {
    if (!pulCount) return E_POINTER;
    Guard g(lock_);
    *pulCount = static_cast<ULONG>(groups_.size());
    return S_OK;
}

// A null pID or an all-zero id asks for a fresh id, which is set on the group only; pID is read
// and never written. On success the creation reference passes to the caller, while the map keeps
// just the pointer. An id already in use gives E_INVALIDARG.
HRESULT CConnectionGroups::CreateGroup(GUID* pID, LPWSTR pwsz, CConnectionGroup** ppGroup) {
    if (!ppGroup) return E_POINTER;
    *ppGroup = nullptr;
    GUID id = pID ? *pID : GUID_NULL;
    if (!IsNullGuid(id)) {
        // An early check that spares building a group for a taken id. The lock covers only this
        // block, as the group is set up without it.
        Guard g(lock_);
        if (groups_.count(id)) return E_INVALIDARG;
    }
    CConnectionGroup* group = CConnectionGroup::CreateInstance();
    if (!group) return E_OUTOFMEMORY;
    group->SetAutomationDoc(this);
    HRESULT hr = S_OK;
    if (IsNullGuid(id)) hr = CoCreateGuid(&id);
    if (SUCCEEDED(hr)) hr = group->SetID(&id);
    if (SUCCEEDED(hr) && pwsz) hr = group->SetName(pwsz);
    if (SUCCEEDED(hr)) {
        Guard g(lock_);
        // Checked again: another thread may have taken the id meanwhile.
        if (!groups_.emplace(id, group).second) hr = E_INVALIDARG;
    }
    if (FAILED(hr)) {
        // The lock is already left here, as this release destroys the group and its destructor
        // calls Unregister. If the id was taken, the pointer comparison there keeps the other
        // group's entry in place.
        group->Release();
        return hr;
    }
    dirty_ = true;
    *ppGroup = group;
    return S_OK;
}

// Erases the entry only if it still belongs to this very group. Say group A is registered under an
// id and group B failed to register under the same one: when B is destroyed, the entry found
// points to A and stays.
void CConnectionGroups::Unregister(const GUID& id, CConnectionGroup* group) {
    Guard g(lock_);
    const auto it = groups_.find(id);
    if (it != groups_.end() && it->second == group) groups_.erase(it);
}

namespace {
// Zero as container id and kAnyContainer as handle are the wildcards; a container is named only
// when neither is present.
bool NamesContainer(const CConnectionAttributes& key) {
    return key.containerId != 0 && key.containerHandle != kAnyContainer;
}
}  // namespace

// Files an entry by how specific its key is: fully specified keys go to the ordered index_, keys
// with wildcards that name a container to that container's list, the rest to wildIndex_. Both
// kinds of wildcard list draw numbers from the one counter wildOrder_, so FindByAttribute can
// restore the order of adding across them. Entries hold the group without a reference, so they
// must be removed before the group's memory goes.
HRESULT CConnectionGroups::AddToIndex(const CConnectionAttributes& entry, CConnectionGroup* group) {
    const CConnectionAttributes key = entry.Key();
    try {
        std::lock_guard<std::mutex> g(indexLock_);
        if (key.IsFullySpecified())
            index_.emplace(key, IndexValue{entry, group});  // after equal keys
        else if (NamesContainer(key))
            wildByContainer_[ContainerKey{key.containerId, key.containerHandle}].push_back(
                IndexValue{entry, group, ++wildOrder_});
        else
            wildIndex_.push_back(IndexValue{entry, group, ++wildOrder_});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Removes one entry per call, the first that belongs to the group and matches, so an entry added
// twice has to be removed twice. The place where AddToIndex would file this key is tried first;
// E_FAIL means that no place had it.
HRESULT CConnectionGroups::RemoveFromIndex(const CConnectionAttributes& entry, CConnectionGroup* group) {
    const CConnectionAttributes key = entry.Key();
    auto hit = [&](const IndexValue& v) { return v.group == group && v.entry.Matches(entry); };
    auto eraseFrom = [&](WildList& list) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (hit(*it)) {
                // The iterator is invalid after the erase, hence the immediate return. The
                // remaining entries keep their order, which the merge in FindByAttribute depends
                // on.
                list.erase(it);
                return true;
            }
        return false;
    };
    // A container's list goes with its last entry.
    auto eraseFromContainer = [&](std::map<ContainerKey, WildList>::iterator bucket) {
        if (bucket == wildByContainer_.end() || !eraseFrom(bucket->second)) return false;
        if (bucket->second.empty()) wildByContainer_.erase(bucket);
        return true;
    };
    std::lock_guard<std::mutex> g(indexLock_);
    if (key.IsFullySpecified()) {
        const auto [lo, hi] = index_.equal_range(key);
        for (auto it = lo; it != hi; ++it)
            if (hit(it->second)) {
                index_.erase(it);
                return S_OK;
            }
    } else if (NamesContainer(key)) {
        if (eraseFromContainer(wildByContainer_.find(ContainerKey{key.containerId, key.containerHandle}))) return S_OK;
    } else if (eraseFrom(wildIndex_)) {
        return S_OK;
    }
    // Matches can also accept an entry whose key differs, for instance where one side has a
    // wildcard, and such an entry may be filed elsewhere. So everything is searched before giving
    // up.
    for (auto it = index_.begin(); it != index_.end(); ++it)
        if (hit(it->second)) {
            index_.erase(it);
            return S_OK;
        }
    if (eraseFrom(wildIndex_)) return S_OK;
    // eraseFromContainer may erase the bucket that the iterator points to, but only when it
    // returns true, and then the loop is left before the iterator is advanced.
    for (auto it = wildByContainer_.begin(); it != wildByContainer_.end(); ++it)
        if (eraseFromContainer(it)) return S_OK;
    return E_FAIL;
}

// There is at most one hold per id. A second call for the same id succeeds without adding
// anything, so two KeepAlive calls are undone by a single ReleaseKeepAlive.
HRESULT CConnectionGroups::KeepAlive(const GUID* id, CConnectionGroup* group) {
    if (!id || !group) return E_POINTER;
    try {
        Guard g(lock_);
        if (!keepAlive_.count(*id)) keepAlive_.emplace(*id, ComPtr<CConnectionGroup>(group));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// An id without a hold is a success too, so the call can be repeated.
HRESULT CConnectionGroups::ReleaseKeepAlive(const GUID* id) {
    if (!id) return E_POINTER;
    ComPtr<CConnectionGroup> released;
    {
        Guard g(lock_);
        const auto it = keepAlive_.find(*id);
        if (it == keepAlive_.end()) return S_OK;
        released = std::move(it->second);
        keepAlive_.erase(it);
    }
    // Dropped outside the lock: the group's destructor comes back to unregister itself.
    released = nullptr;
    return S_OK;
}

// The reference that CreateGroup returns passes straight to the caller, so none is added here.
STDMETHODIMP CConnectionGroups::Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) {
    if (!ppObject) return E_POINTER;
    *ppObject = nullptr;
    CConnectionGroup* group = nullptr;
    const HRESULT hr = CreateGroup(pID, pwsz, &group);
    if (FAILED(hr)) return hr;
    *ppObject = group;
    return S_OK;
}

// Takes the group out of the map only. The object lives on while anyone holds it, and its later
// Unregister finds no entry of its own. Deleting it a second time gives E_FAIL, unless its id has
// been registered again.
STDMETHODIMP CConnectionGroups::Delete(IParamConnectionGroup* pObject) {
    if (!pObject) return E_POINTER;
    GUID id;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    Guard g(lock_);
    if (!groups_.erase(id)) return E_FAIL;
    dirty_ = true;
    return S_OK;
}

STDMETHODIMP CConnectionGroups::Enum(IEnumParamConnectionGroups** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto groups = SnapshotGroups();
    return MakeGroupEnum(groups, ppEnum);
}

// Works in two ways. With ppEnum it lists the groups whose first connection is offsetable. With a
// null ppEnum it only answers whether there is one: S_OK at the first hit, otherwise the last
// answer received, or S_FALSE if no group had a connection.
STDMETHODIMP CConnectionGroups::EnumOffsetable(IEnumParamConnectionGroups** ppEnum) {
    // The groups are asked after the collection lock is left.
    auto groups = SnapshotGroups();
    std::vector<ComPtr<CConnectionGroup>> taken;
    HRESULT last = S_FALSE;
    for (auto& group : groups) {
        ComPtr<IEnumParamConnections> e;
        const HRESULT hr = group->EnumParamConnections(&e);
        if (FAILED(hr)) {
            if (ppEnum) *ppEnum = nullptr;
            return hr;
        }
        IParamConnection* first = nullptr;
        ULONG fetched = 0;
        // A group without connections has nothing to ask and counts for neither way of calling.
        if (e->Next(1, &first, &fetched) != S_OK || !first) continue;
        const HRESULT off = first->IsOffsetable();
        first->Release();
        if (!ppEnum) {
            if (off == S_OK) return S_OK;
            last = off;
        } else if (off == S_OK) {
            taken.push_back(group);
        }
    }
    if (!ppEnum) return last;
    return MakeGroupEnum(taken, ppEnum);
}

STDMETHODIMP CConnectionGroups::GetRecordEnabledCount(ULONG* pulCount) {
    if (!pulCount) return E_POINTER;
    *pulCount = static_cast<ULONG>(recordEnabled_.load());
    return S_OK;
}

STDMETHODIMP CConnectionGroups::GetOffsetModeCount(ULONG* pulCount) {
    if (!pulCount) return E_POINTER;
    *pulCount = static_cast<ULONG>(offsetMode_.load());
    return S_OK;
}

// With no group enabled the result is S_FALSE, yet an enumerator over an empty list is still made,
// and the caller has to release it.
STDMETHODIMP CConnectionGroups::EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto groups = SnapshotGroups();
    std::vector<ComPtr<CConnectionGroup>> taken;
    for (auto& group : groups)
        if (group->IsRecordEnabled() == S_OK) taken.push_back(group);
    const bool empty = taken.empty();
    const HRESULT hr = MakeGroupEnum(taken, ppEnum);
    if (FAILED(hr)) return hr;
    return empty ? S_FALSE : S_OK;
}

STDMETHODIMP CConnectionGroups::Find(GUID* pID, IParamConnectionGroup** ppObject) {
    if (!pID || !ppObject) return E_POINTER;
    Guard g(lock_);
    const auto it = groups_.find(*pID);
    // TryAddRef has to run under the lock: a dying group must get through Unregister, which waits
    // for lock_, so the pointer stays valid here. A group past its last reference counts as not
    // found. ppObject is written only on S_OK.
    if (it == groups_.end() || !it->second->TryAddRef()) return S_FALSE;
    *ppObject = it->second;
    return S_OK;
}

// The document is asked for through the outer object on each call and let go on return. A
// reference kept here would make the document hold itself alive.
HRESULT CConnectionGroups::ContainerHandle(GUID* pContainerID, int nContainerNum, int* handle) {
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = outer_->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    if (FAILED(hr)) return hr;
    return doc->GetContainerHandle(pContainerID, nContainerNum, handle);
}

// Finds the groups having at least one index entry that matches the pattern, each group once.
// Fully specified entries come first in key order, then those with wildcards in the order they
// were added. With no match the result is S_FALSE and ppEnum stays null.
STDMETHODIMP CConnectionGroups::FindByAttribute(GUID* pConnectionType, GUID* pContainerID, int nContainerNum,
                                                GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                                GUID* pParameterType, DWORD dwParameterNum, LPWSTR pwszParameterName,
                                                IEnumParamConnectionGroups** ppEnum, ULONG* pulCount) {
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid || !pParameterType ||
        !ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (pulCount) *pulCount = 0;
    int handle = kAnyContainer;
    HRESULT hr = ContainerHandle(pContainerID, nContainerNum, &handle);
    if (FAILED(hr)) return hr;
    const CConnectionAttributes query(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID,
                                      *pCategoryClsid, *pParameterType, dwParameterNum, pwszParameterName, 0);
    // Bounds over the strictly ordered keys: the pattern's fields up to its first wildcard fix the
    // range; the fields after it run from their lowest to their highest specified value.
    CConnectionAttributes lo = query.Key(), hi = query.Key();
    // Once set, it widens every later field, even one the query specifies. With container id 5,
    // any handle and category 3, the range is id 5 to 5, all handles, and categories 1 to 0xFFFF.
    // Entries of other categories are then dropped by Matches in take. The calls below must follow
    // the field order of the key.
    bool open = false;
    auto bound16 = [&](uint16_t& l, uint16_t& h) {
        if (open || l == 0) {
            open = true;
            l = 1;
            h = 0xFFFF;
        }
    };
    bound16(lo.containerId, hi.containerId);
    if (open || lo.containerHandle == kAnyContainer) {
        open = true;
        lo.containerHandle = kAnyContainer + 1;
        hi.containerHandle = 0x7FFFFFFF;
    }
    bound16(lo.categoryId, hi.categoryId);
    bound16(lo.parameterType, hi.parameterType);
    if (open || lo.parameterNumber == kAnyParameter) {
        open = true;
        lo.parameterNumber = 0;
        hi.parameterNumber = kAnyParameter - 1;
    }
    if (open || IsNullGuid(lo.containerGuid)) {
        lo.containerGuid = GUID_NULL;
        hi.containerGuid = kAllOnesGuid;
    }

    std::vector<ComPtr<IParamConnectionGroup>> found;
    // A strip's search finds one group or two: the groups taken so far are looked through until
    // there are enough of them for a hash set to pay.
    constexpr size_t kSeenByScan = 16;
    CConnectionGroup* seenList[kSeenByScan];
    size_t seenCount = 0;
    std::unordered_set<CConnectionGroup*> seen;
    auto firstSight = [&](CConnectionGroup* group) {
        // Once the set is in use it holds all groups seen, and the array is no longer looked at.
        if (!seen.empty()) return seen.insert(group).second;
        if (std::find(seenList, seenList + seenCount, group) != seenList + seenCount) return false;
        if (seenCount < kSeenByScan) {
            seenList[seenCount++] = group;
        } else {
            // Reached with the 17th distinct group: the 16 from the array move into the set, and
            // the new one joins them.
            seen.insert(seenList, seenList + seenCount);
            seen.insert(group);
        }
        return true;
    };
    auto take = [&](const IndexValue& v) {
        // The order matters. An entry that doesn't match must not mark its group as seen, since a
        // later entry of the same group may match. The reference comes last, so it is taken once
        // per group.
        if (!v.entry.Matches(query) || !firstSight(v.group) || !v.group->TryAddRef()) return;
        ComPtr<IParamConnectionGroup> held;
        held.Attach(v.group);
        found.push_back(std::move(held));
    };
    {
        std::lock_guard<std::mutex> g(indexLock_);
        // Both bounds are inclusive. For a fully specified query lo equals hi, and the range is
        // exactly the entries with that key.
        const auto end = index_.upper_bound(hi);
        for (auto it = index_.lower_bound(lo); it != end; ++it) take(it->second);
        // Of the entries with wildcards only the query's container's can match a query that names
        // one, and those with a wildcard container; all in the order they were added.
        if (NamesContainer(query)) {
            // Each list is in the order its entries were added: the two are merged as they stand.
            const auto bucket = wildByContainer_.find(ContainerKey{query.containerId, query.containerHandle});
            static const WildList kNone;
            const WildList& own = bucket != wildByContainer_.end() ? bucket->second : kNone;
            auto a = own.cbegin(), b = wildIndex_.cbegin();
            while (a != own.cend() || b != wildIndex_.cend()) {
                // Takes the entry with the lower number, or whichever list is left. Own entries
                // numbered 2 and 7 and a general one numbered 4 are visited as 2, 4, 7.
                if (b == wildIndex_.cend() || (a != own.cend() && a->order < b->order))
                    take(*a++);
                else
                    take(*b++);
            }
        } else {
            // Without a named container any wildcard entry may match. The buckets come in
            // container order, so the entries are gathered and sorted by number. The pointers stay
            // valid because indexLock_ keeps the lists unchanged.
            std::vector<const IndexValue*> wild;
            for (const auto& [container, list] : wildByContainer_)
                for (const auto& v : list) wild.push_back(&v);
            for (const auto& v : wildIndex_) wild.push_back(&v);
            std::sort(wild.begin(), wild.end(),
                      [](const IndexValue* a, const IndexValue* b) { return a->order < b->order; });
            for (const IndexValue* v : wild) take(*v);
        }
    }
    if (found.empty()) return S_FALSE;
    // Read before the list is moved into the enumerator.
    if (pulCount) *pulCount = static_cast<ULONG>(found.size());
    return GroupEnumerator::Make(std::move(found), ppEnum);
}

// Returns single connections rather than groups, so it asks every group instead of using the
// index. Either ppEnum or pulCount may be null, but not both; with only pulCount the call just
// counts.
STDMETHODIMP CConnectionGroups::FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID,
                                                           int nContainerNum, GUID* pContainerGUID, GUID* pCategoryID,
                                                           GUID* pCategoryClsid, GUID* pParameterType,
                                                           DWORD dwParameterNum, LPWSTR pwszParameterName,
                                                           IEnumParamConnections** ppEnum, ULONG* pulCount) {
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid || !pParameterType ||
        (!ppEnum && !pulCount))
        return E_POINTER;
    if (ppEnum) *ppEnum = nullptr;
    if (pulCount) *pulCount = 0;
    int handle = kAnyContainer;
    HRESULT hr = ContainerHandle(pContainerID, nContainerNum, &handle);
    if (FAILED(hr)) return hr;
    const CConnectionAttributes query(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID,
                                      *pCategoryClsid, *pParameterType, dwParameterNum, pwszParameterName, 0);
    std::vector<ComPtr<IParamConnection>> list;
    for (auto& group : SnapshotGroups()) {
        hr = group->CollectMatchingConnections(query, list);
        // One failing group ends the search; the outputs then keep the null and zero set above.
        if (FAILED(hr)) return hr;
    }
    if (list.empty()) return S_FALSE;
    if (pulCount) *pulCount = static_cast<ULONG>(list.size());
    if (!ppEnum) return S_OK;
    return ConnectionEnumerator::Make(std::move(list), ppEnum);
}

STDMETHODIMP CConnectionGroups::PunchIn(LONGLONG, PUNCH_TYPE) { return E_NOTIMPL; }
STDMETHODIMP CConnectionGroups::PunchOut(LONGLONG, PUNCH_TYPE) { return E_NOTIMPL; }

// Passes the time on to the groups, except in live mode, where the call succeeds without reaching
// them. What the groups return is not looked at.
STDMETHODIMP CConnectionGroups::SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) {
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = outer_->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    if (FAILED(hr)) return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    hr = doc->GetAutomationMode(&mode);
    if (FAILED(hr)) return hr;
    if (mode == AUTOMATION_MODE_LIVE) return S_OK;
    for (auto& group : SnapshotGroups()) group->SetNow(refTimePrev, refTimeNow);
    return S_OK;
}

// Takes a snapshot of all groups or of the record-enabled ones; other types give E_FAIL. If none
// is enabled, EnumRecordEnabled's S_FALSE passes the FAILED check and the loop ends at once, so
// the result is still S_OK.
STDMETHODIMP CConnectionGroups::Snapshot(SNAPSHOT_TYPE eSnapshotType) {
    ComPtr<IEnumParamConnectionGroups> e;
    HRESULT hr;
    if (eSnapshotType == SNAPSHOT_ALL)
        hr = Enum(&e);
    else if (eSnapshotType == SNAPSHOT_ENABLED)
        hr = EnumRecordEnabled(&e);
    else
        return E_FAIL;
    if (FAILED(hr)) return hr;
    IParamConnectionGroup* group = nullptr;
    while (e->Next(1, &group, nullptr) == S_OK) {
        group->Snapshot();
        // Each Next hands over a reference, which is given back before the pointer is overwritten.
        group->Release();
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroups::GetTimeoutPunchEnable(int32_t* pbEnableState) {
    // Loaded once, so the value written and the return code agree even if another thread changes
    // the setting. The pointer may be null, as S_OK or S_FALSE already gives the answer.
    const int32_t on = timeoutPunchEnable_.load();
    if (pbEnableState) *pbEnableState = on;
    return on ? S_OK : S_FALSE;
}

STDMETHODIMP CConnectionGroups::SetTimeoutPunchEnable(int32_t bEnableState) {
    timeoutPunchEnable_ = bEnableState;
    return S_OK;
}

STDMETHODIMP CConnectionGroups::SetDefaultOffsetMode(int32_t bOffsetDefault) {
    defaultOffsetMode_ = bOffsetDefault;
    return S_OK;
}

// Doesn't simply return what SetDefaultOffsetMode stored: an offset mode count of 1 or more gives
// TRUE even when the stored default is 0. Any nonzero default also reads back as TRUE.
STDMETHODIMP CConnectionGroups::GetDefaultOffsetMode(int32_t* pbOffsetDefault) {
    if (!pbOffsetDefault) return E_POINTER;
    *pbOffsetDefault = (offsetMode_.load() >= 1 || defaultOffsetMode_.load()) ? TRUE : FALSE;
    return S_OK;
}

}  // namespace fwauto
