/*
 * Keeps three structures in step under one lock: a hash map from id to connection and attribute
 * copy, a vector of pointers into that map, mostly in id order, and a map of the connections that
 * also answer the envelope interface. Add fills them and Remove clears them, while Enum and
 * FindByAttribute call Normalize and then walk the vector, filtering on the copies alone. A copy
 * is renewed in two calls: UpdateLock raises its flag, which hides the connection, and Update
 * reads the attributes again and clears it.
 */
#include "automation/Connections.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "automation/Enumerator.h"

namespace fwauto {

// No reference is added here. Each cast picks the base whose method table the caller expects,
// since the class has two interface bases.
void* CConnections::InnerQueryInterface(REFIID riid) {
    if (riid == IID_IParamConnections) return static_cast<IParamConnections*>(this);
    if (riid == IID_IParamConnectionEnvelopes) return static_cast<IParamConnectionEnvelopes*>(this);
    if (riid == IID_IMarshal) return marshal_.Face();
    return nullptr;
}

HRESULT CConnections::CreateAggregated(IUnknown* outer, IUnknown** inner, CConnections** self) {
    return CreateAggregatedObject<CConnections>(outer, inner, self);
}

// Stops at the first getter that fails and leaves *entry untouched. The two numbers start at their
// "any" values, so a getter that succeeds without writing leaves a wildcard.
HRESULT CConnections::ReadAttributes(IParamConnection* conn, CConnectionAttributes* entry) {
    GUID type = GUID_NULL, container = GUID_NULL, containerGuid = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL,
         paramType = GUID_NULL;
    int number = kAnyContainer;
    DWORD paramNumber = kAnyParameter;
    LPWSTR name = nullptr;
    HRESULT hr;
    if (FAILED(hr = conn->GetConnectionType(&type))) return hr;
    if (FAILED(hr = conn->GetContainerAttributes(&container, &number, &containerGuid))) return hr;
    if (FAILED(hr = conn->GetCategoryAttributes(&category, &clsid))) return hr;
    if (FAILED(hr = conn->GetParameterAttributes(&paramType, &paramNumber))) return hr;
    if (FAILED(hr = conn->GetParameterName(&name))) return hr;
    *entry = CConnectionAttributes(type, container, number, containerGuid, category, clsid, paramType, paramNumber,
                                   name, 0);
    // The name is task memory that the getter handed over, freed only after the constructor has
    // used it; a null name is fine here.
    CoTaskMemFree(name);
    return S_OK;
}

// UpdateLock and Update call this before they take lock_, so the question to the connection is
// asked outside the registry lock.
HRESULT CConnections::CheckUngrouped(IParamConnection* conn) {
    IParamConnectionGroup* group = nullptr;
    const HRESULT hr = conn->GetConnectionGroup(&group);
    if (FAILED(hr)) return hr;
    if (group) {
        group->Release();
        return E_UNEXPECTED;
    }
    return S_OK;
}

// Decides what Enum, FindByAttribute and CollectEnvelopes show. Find and GetCount do not ask it,
// so a connection between UpdateLock and Update is still found by id and still counted.
bool CConnections::Listed(const CConnectionAttributes& entry) const {
    return !entry.flag && entry.connectionType != GuidToIndex(CONNTYPE_UNLISTED);
}

namespace {
bool IdBefore(const GUID& a, const GUID& b) { return GuidBytesLess()(a, b); }
}  // namespace

// Call with lock_ held. For example, [A, hole, D | C, B] with sorted_ 3 and holes_ 1 becomes [A, D
// | C, B] with sorted_ 2, then the arrivals are sorted to B, C and merged into [A, B, C, D] with
// sorted_ 4. Afterwards no entry pointer is null, which is why the searches may dereference them
// unchecked.
void CConnections::Normalize() {
    if (holes_ == 0 && sorted_ == order_.size()) return;
    const auto sortedEnd = order_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    if (holes_) {
        const auto kept =
            std::remove_if(order_.begin(), sortedEnd, [](const Ordered& o) { return o.entry == nullptr; });
        sorted_ = static_cast<size_t>(kept - order_.begin());
        order_.erase(kept, sortedEnd);
        holes_ = 0;
    }
    auto byId = [](const Ordered& a, const Ordered& b) { return IdBefore(a.id, b.id); };
    const auto arrivals = order_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(arrivals, order_.end(), byId);
    std::inplace_merge(order_.begin(), arrivals, order_.end(), byId);
    sorted_ = order_.size();
}

void CConnections::Unorder(const GUID& id, const Entry* entry) {
    // A long run of arrivals is sorted in first, so that a rebuild's removals search instead of
    // scanning what the rebuild before it registered.
    constexpr size_t kScannedArrivals = 32;
    // Must come before the iterators are taken, since Normalize moves elements and changes
    // sorted_. 32 arrivals are still scanned; the 33rd causes a sort.
    if (order_.size() - sorted_ > kScannedArrivals) Normalize();
    const auto sortedEnd = order_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    auto it = std::lower_bound(order_.begin(), sortedEnd, id,
                               [](const Ordered& o, const GUID& key) { return IdBefore(o.id, key); });
    // An id that was removed and added again can stand here as a hole while its live element is
    // among the arrivals. Comparing entry pointers, not just ids, passes over the hole and lets
    // the scan below find the live one.
    for (; it != sortedEnd && it->id == id; ++it)
        if (it->entry == entry) {
            // The id stays in the hole, so the sorted run can still be searched by lower_bound;
            // the pointer has to go because Remove erases the node it points to.
            it->entry = nullptr;
            // With 100 elements the 51st hole triggers the pass below (102 > 100); with 40
            // elements the 33rd does, because the fixed minimum decides there.
            ++holes_;
            // Holes are closed once they are half the order, a pass that pays for itself.
            if (holes_ > kScannedArrivals && holes_ * 2 > order_.size()) Normalize();
            return;
        }
    for (it = sortedEnd; it != order_.end(); ++it)
        if (it->entry == entry) {
            // Arrivals lie behind sorted_, so erasing one outright leaves both sorted_ and holes_
            // correct.
            order_.erase(it);
            return;
        }
}

STDMETHODIMP CConnections::Add(IParamConnection* pObject) {
    if (!pObject) return E_POINTER;
    // Serves only to check that the object answers the interface; its reference ends on return,
    // and the registry keeps the bare pObject.
    ComPtr<IParamConnection> conn;
    if (FAILED(pObject->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&conn)))) return E_INVALIDARG;
    GUID id;
    HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    if (IsNullGuid(id)) return E_INVALIDARG;
    Guard g(lock_);
    decltype(connections_)::iterator slot;
    try {
        bool fresh;
        // Reserves the id before anything is read, so a duplicate is refused without touching the
        // entry already there. Each later failure erases this node again and leaves the id free
        // for another try.
        std::tie(slot, fresh) = connections_.try_emplace(id);
        if (!fresh) return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Entry& entry = slot->second;
    hr = ReadAttributes(pObject, &entry.attributes);
    if (FAILED(hr)) {
        connections_.erase(slot);
        return hr;
    }
    entry.conn = pObject;
    bool ordered = false;
    try {
        order_.push_back(Ordered{id, &entry});
        ordered = true;
        ComPtr<IParamConnectionEnvelope> envelope;
        if (SUCCEEDED(pObject->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope)))) {
            // The last step that can throw, so the handler never has to undo it: it only takes
            // back the push, which is still the final element because lock_ is held.
            envelopes_.insert_or_assign(id, EnvelopeEntry{envelope.Get(), &entry});
            entry.envelope = true;
        }
    } catch (const std::bad_alloc&) {
        if (ordered) order_.pop_back();
        connections_.erase(slot);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CConnections::Remove(IParamConnection* pObject) {
    if (!pObject) return E_POINTER;
    GUID id;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    Guard g(lock_);
    const auto slot = connections_.find(id);
    if (slot == connections_.end()) return E_INVALIDARG;
    if (slot->second.envelope) envelopes_.erase(id);
    // The envelope map and the order both point into the hash node, so they are cleared before the
    // node is erased.
    Unorder(id, &slot->second);
    connections_.erase(slot);
    return S_OK;
}

STDMETHODIMP CConnections::Find(GUID* pID, IParamConnection** ppObject) {
    if (!pID || !ppObject) return E_POINTER;
    Guard g(lock_);
    // An unknown id leaves *ppObject as it was. The reference is added while lock_ is held, so
    // Remove cannot take the entry away between lookup and AddRef.
    const auto it = connections_.find(*pID);
    if (it == connections_.end()) return S_FALSE;
    *ppObject = it->second.conn;
    (*ppObject)->AddRef();
    return S_OK;
}

STDMETHODIMP CConnections::GetCount(unsigned int* pnCount) {
    if (!pnCount) return E_POINTER;
    Guard g(lock_);
    *pnCount = static_cast<unsigned int>(connections_.size());
    return S_OK;
}

STDMETHODIMP CConnections::Enum(IEnumParamConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<ComPtr<IParamConnection>> items;
    {
        Guard g(lock_);
        Normalize();
        for (const Ordered& o : order_)
            if (Listed(o.entry->attributes)) items.emplace_back(o.entry->conn);
    }
    // The items carry their own references, so the enumerator is built after the lock is left.
    return ConnectionEnumerator::Make(std::move(items), ppEnum);
}

HRESULT CConnections::EnumEnvelopes(IEnumParamConnectionEnvelopes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<ComPtr<IParamConnectionEnvelope>> items;
    const HRESULT hr = CollectEnvelopes(items);
    if (FAILED(hr)) return hr;
    return EnvelopeEnumerator::Make(std::move(items), ppEnum);
}

HRESULT CConnections::CollectEnvelopes(std::vector<ComPtr<IParamConnectionEnvelope>>& list) {
    // Done before locking, so that references from the previous pass are released outside lock_;
    // clear keeps the capacity.
    list.clear();
    Guard g(lock_);
    for (const auto& [id, envelope] : envelopes_)
        if (Listed(envelope.entry->attributes)) list.emplace_back(envelope.envelope);
    return S_OK;
}

STDMETHODIMP CConnections::FindByAttribute(GUID* pConnectionType, GUID* pContainerID, int nContainerNum,
                                           GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                           GUID* pParameterType, DWORD dwParameterNum, LPWSTR pwszParameterName,
                                           IEnumParamConnections** ppEnum, ULONG* pulCount) {
    // The name and the count may be null; the other pointers are required. Without a match the
    // result is S_FALSE, a null enumerator and a count of 0.
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid || !pParameterType ||
        !ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (pulCount) *pulCount = 0;
    const CConnectionAttributes query(*pConnectionType, *pContainerID, nContainerNum, *pContainerGUID, *pCategoryID,
                                      *pCategoryClsid, *pParameterType, dwParameterNum, pwszParameterName, 0);
    std::vector<ComPtr<IParamConnection>> items;
    {
        Guard g(lock_);
        Normalize();
        for (const Ordered& o : order_)
            if (Listed(o.entry->attributes) && o.entry->attributes.Matches(query)) items.emplace_back(o.entry->conn);
    }
    if (items.empty()) return S_FALSE;
    if (pulCount) *pulCount = static_cast<ULONG>(items.size());
    return ConnectionEnumerator::Make(std::move(items), ppEnum);
}

STDMETHODIMP CConnections::UpdateLock(IParamConnection* pObject) {
    if (!pObject) return E_POINTER;
    GUID id;
    HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = CheckUngrouped(pObject))) return hr;
    Guard g(lock_);
    const auto slot = connections_.find(id);
    if (slot == connections_.end()) return E_INVALIDARG;
    CConnectionAttributes& attributes = slot->second.attributes;
    // The pair does not nest: a second UpdateLock before Update is refused, as is an Update
    // without UpdateLock.
    if (attributes.flag) return E_UNEXPECTED;
    attributes.flag = 1;
    return S_OK;
}

STDMETHODIMP CConnections::Update(IParamConnection* pObject) {
    if (!pObject) return E_POINTER;
    GUID id;
    HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    if (IsNullGuid(id)) return E_INVALIDARG;
    if (FAILED(hr = CheckUngrouped(pObject))) return hr;
    Guard g(lock_);
    const auto slot = connections_.find(id);
    if (slot == connections_.end()) return E_INVALIDARG;
    CConnectionAttributes& attributes = slot->second.attributes;
    if (!attributes.flag) return E_UNEXPECTED;
    // Read into a temporary so that a failure leaves the old copy and its raised flag intact. The
    // Entry itself stays in place, so the order and the envelope map need no change.
    CConnectionAttributes fresh;
    hr = ReadAttributes(pObject, &fresh);
    // A connection whose attributes cannot be read stays locked, out of every search.
    if (FAILED(hr)) return hr;
    attributes = fresh;  // flag 0: listed again
    return S_OK;
}

}  // namespace fwauto
