// The bodies of the parameter connection template. Included by the one source file of each
// library that instantiates the template for its connection family.
#pragma once

#include "model/ParamConnectionTemplate.h"
#include "model/GroupSearch.h"

#include <atomic>
#include <new>

#include "foundation/Intern.h"
#include "platform/win/Text.h"

namespace param_connection_detail {

// The caller's pointer is cleared before Release runs, so code that Release calls back into finds
// null and not an object that may be going away.
template <class I>
inline void SafeRelease(I*& p) {
    if (p) {
        I* q = p;
        p = nullptr;
        q->Release();
    }
}

inline const GUID& GuidOf(WORD id) { return *GuidFromInternedId(id); }

// The interned id of g, FALSE when the table cannot take it.
inline BOOL Intern(const GUID* g, WORD* out) {
    // On failure *out keeps its old value. Setters that pass a member directly rely on this to
    // keep the previous GUID.
    const WORD id = InternGuid(g);
    if (id == INTERNED_GUID_NONE) return FALSE;
    *out = id;
    return TRUE;
}

// Null text becomes an empty string, so a null result always means that the allocation failed. The
// caller owns the copy and frees it with CoTaskMemFree.
inline LPWSTR TaskCopy(LPCWSTR text) {
    if (!text) text = u"";
    const size_t n = lstrlenW(text) + 1;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (copy)
        for (size_t i = 0; i < n; ++i) copy[i] = text[i];
    return copy;
}

}  // namespace param_connection_detail

using namespace param_connection_detail;

// Holds the connection's lock for a scope, so that each early return in the methods below releases
// it.
template <class Face>
class CParamConnection<Face>::Guard {
public:
    explicit Guard(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Guard() { m_lock.Unlock(); }

private:
    CCritSec& m_lock;
};

// ---- identity, references and lifetime ----

template <class Face>
CParamConnection<Face>::CParamConnection() : m_id(GUID_NULL), m_connectionType(InternGuid(&CONN_TYPE_LEGACY_TRACK)) {
    m_lock.Create();
}

// The group is let go first, then the connection is taken out of the document's collection while
// that pointer is still held. Without a collection, as when Initialize failed early, there is
// nothing to remove.
template <class Face>
CParamConnection<Face>::~CParamConnection() {
    SafeRelease(m_group);
    if (m_connections) {
        m_connections->Remove(Primary());
        SafeRelease(m_connections);
    }
    SafeRelease(m_groups);
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // This interface is answered here even when there is an outer object, since the outer could
    // not hand out this inner face itself. Every other interface, IUnknown included, is the
    // outer's to answer, which keeps one COM identity for the whole.
    if (riid == IID_IParamConnection) {
        *object = Primary();
        AddRef();
        return S_OK;
    }
    if (m_outer) return m_outer->QueryInterface(riid, object);
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(Primary());
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

template <class Face>
STDMETHODIMP_(ULONG) CParamConnection<Face>::AddRef() {
    // With an outer object all references are counted there and m_refCount stays out of use;
    // Release must mirror this, or the two counts would drift apart.
    if (m_outer) return m_outer->AddRef();
    return static_cast<ULONG>(std::atomic_ref<volatile LONG>(m_refCount).fetch_add(1) + 1);
}

template <class Face>
STDMETHODIMP_(ULONG) CParamConnection<Face>::Release() {
    if (m_outer) return m_outer->Release();
    // fetch_sub returns the count before the subtraction, so of several threads releasing at once
    // just one computes 0 and deletes. The result is returned from the local n because the object
    // may be gone by then.
    const LONG n = std::atomic_ref<volatile LONG>(m_refCount).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

template <class Face>
HRESULT CParamConnection<Face>::SetOuter(IUnknown* outer) {
    if (m_outer) return E_UNEXPECTED;
    // The outer is stored without a reference. References to this object are already counted on
    // the outer, so one held from here would keep the outer from ever reaching zero.
    m_outer = outer;
    return S_OK;
}

// Takes both collections from the document, settles the id and then registers the connection. When
// the collections are already present the document is not looked at and may be null. GUID_NULL
// asks for a freshly created id.
template <class Face>
HRESULT CParamConnection<Face>::Initialize(const GUID& id, IUnknown* document) {
    if (!m_connections && !m_groups) {
        if (!document) return E_POINTER;
        HRESULT hr = document->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&m_connections));
        if (FAILED(hr)) return hr;
        hr = document->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&m_groups));
        if (FAILED(hr)) return hr;
    }
    if (!m_connections || !m_groups) return E_FAIL;
    if (id == GUID_NULL) {
        const HRESULT hr = CoCreateGuid(&m_id);
        if (FAILED(hr)) return hr;
    } else {
        m_id = id;
    }
    // Registering comes last, so that the collection receives a connection whose id is already
    // set.
    return m_connections->Add(Primary());
}

// On success the caller gets a reference to release; otherwise the result is null and *hr tells
// why, E_UNEXPECTED before the groups interface is there.
template <class Face>
IAutomationDoc* CParamConnection<Face>::QueryDoc(HRESULT* hr) {
    IAutomationDoc* doc = nullptr;
    *hr = m_groups ? m_groups->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc)) : E_UNEXPECTED;
    return SUCCEEDED(*hr) ? doc : nullptr;
}

// ---- attributes ----

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetID(GUID* id) {
    if (!id) return E_POINTER;
    Guard g(m_lock);
    *id = m_id;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetID(GUID* id) {
    if (!id) return E_POINTER;
    Guard g(m_lock);
    m_id = *id;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetName(LPWSTR* name) {
    if (!name) return E_POINTER;
    Guard g(m_lock);
    *name = TaskCopy(m_name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetName(LPWSTR name) {
    Guard g(m_lock);
    LPCWSTR interned = InternString(name);
    // A null result is an error only when a name was given. A null name may leave m_name null,
    // which GetName hands out as an empty string.
    if (name && !interned) return E_OUTOFMEMORY;
    m_name = interned;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetConnectionType(GUID* type) {
    if (!type) return E_POINTER;
    Guard g(m_lock);
    *type = GuidOf(m_connectionType);
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetConnectionType(GUID* type) {
    Guard g(m_lock);
    // The attributes that BindToConnectionGroup searches by (type, container, category and
    // parameter) can be changed only between Lock(TRUE) and Lock(FALSE). Id, name and neutral
    // value have no such condition.
    if (!m_locked) return E_FAIL;
    if (!type) return E_POINTER;
    return Intern(type, &m_connectionType) ? S_OK : E_OUTOFMEMORY;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetContainerAttributes(GUID* containerId, LONG* number, GUID* id) {
    if (containerId) *containerId = GuidOf(m_containerId);
    if (number) *number = m_containerHandle;
    if (id) *id = GuidOf(m_containerGuid);
    // S_FALSE tells a caller who asked for the number that no container number is set; a caller
    // who passed null for it gets S_OK.
    return number && m_containerHandle == kNoContainerHandle ? S_FALSE : S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetContainerAttributesWithHandle(GUID* containerId, LONG* number, LONG* handle,
                                                                      GUID* id) {
    if (!containerId || !handle) return E_POINTER;
    Guard g(m_lock);
    *containerId = GuidOf(m_containerId);
    *handle = m_containerHandle;
    if (number) *number = m_containerHandle;
    if (id) *id = GuidOf(m_containerGuid);
    return number && m_containerHandle == kNoContainerHandle ? S_FALSE : S_OK;
}

// Stores the container type, its instance GUID and a document handle that stands for the given
// number. The members are written only after every step has succeeded, so a failure leaves the old
// container whole.
template <class Face>
STDMETHODIMP CParamConnection<Face>::SetContainerAttributes(GUID* containerId, LONG number, GUID* id) {
    Guard g(m_lock);
    if (!m_locked) return E_FAIL;
    if (!containerId) return E_POINTER;
    WORD type = 0, instance = 0;
    if (!Intern(containerId, &type) || (id && !Intern(id, &instance))) return E_OUTOFMEMORY;
    LONG handle = kNoContainerHandle;
    HRESULT hr = S_OK;
    if (number != kNoContainerHandle) {
        IAutomationDoc* doc = QueryDoc(&hr);
        if (!doc) return hr;
        hr = doc->GetContainerHandle(containerId, number, &handle);
        // S_FALSE means the document has no handle for this type and number yet, so one is
        // created. Later connections with the same pair then find it in the lookup.
        if (hr == S_FALSE) hr = doc->CreateContainerHandle(containerId, number, &handle);
        doc->Release();
        if (FAILED(hr)) return hr;
    }
    m_containerId = type;
    m_containerHandle = handle;
    m_containerGuid = instance;
    return hr;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetCategoryAttributes(GUID* category, GUID* clsid) {
    if (!category || !clsid) return E_POINTER;
    Guard g(m_lock);
    *category = GuidOf(m_categoryId);
    *clsid = GuidOf(m_categoryClsid);
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetCategoryAttributes(GUID* category, GUID* clsid) {
    Guard g(m_lock);
    if (!m_locked) return E_FAIL;
    if (!category || !clsid) return E_POINTER;
    WORD a = 0, b = 0;
    // Both GUIDs go into locals first: if the second cannot be interned, the old category and
    // class stay together as a pair.
    if (!Intern(category, &a) || !Intern(clsid, &b)) return E_OUTOFMEMORY;
    m_categoryId = a;
    m_categoryClsid = b;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetParameterAttributes(GUID* type, DWORD* number) {
    if (!type || !number) return E_POINTER;
    Guard g(m_lock);
    *type = GuidOf(m_parameterType);
    *number = static_cast<DWORD>(m_parameterNumber);
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetParameterName(LPWSTR* name) {
    if (!name) return E_POINTER;
    *name = TaskCopy(u"");
    return *name ? S_OK : E_OUTOFMEMORY;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetParameterAttributes(GUID* type, DWORD number) {
    Guard g(m_lock);
    if (!m_locked) return E_FAIL;
    if (!type) return E_POINTER;
    if (!Intern(type, &m_parameterType)) return E_OUTOFMEMORY;
    m_parameterNumber = static_cast<LONG>(number);
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetParameterName(LPWSTR) {
    return E_NOTIMPL;
}

// Opens and closes an edit of the attributes. A second Lock(TRUE) is refused with E_ACCESSDENIED,
// so edits do not nest, while unlocking an unlocked connection succeeds and does nothing.
template <class Face>
STDMETHODIMP CParamConnection<Face>::Lock(BOOL lock) {
    if (lock) {
        if (m_locked) return E_ACCESSDENIED;
        if (!m_connections || FAILED(m_connections->UpdateLock(Primary()))) return E_FAIL;
        m_locked = 1;
        return S_OK;
    }
    if (!m_locked) return S_OK;
    // The collection is told of the new attributes before the flag is cleared. If it refuses, the
    // connection stays locked and the caller can correct the attributes and unlock again.
    if (!m_connections || FAILED(m_connections->Update(Primary()))) return E_FAIL;
    m_locked = 0;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetNeutralValue(double* value) {
    if (!value) return E_POINTER;
    Guard g(m_lock);
    *value = m_neutral;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetNeutralValue(double value) {
    Guard g(m_lock);
    m_neutral = value;
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetInitialOffset(double value) {
    if (!(value >= 0.0 && value <= 1.0)) return E_INVALIDARG;  // NaN included
    Guard g(m_lock);
    m_initialOffset = value;
    // The offset is remembered even without a group; ApplyGroupOffset uses it when the connection
    // joins one later.
    return m_group ? m_group->SetInitialOffset(value) : S_OK;
}

// The group's value if it has one, otherwise the neutral value. S_FALSE from the group counts as
// having none and becomes S_OK here; on a failure the error is returned with *value already set to
// neutral.
template <class Face>
STDMETHODIMP CParamConnection<Face>::GetCurrentValue(double* value) {
    if (!value) return E_POINTER;
    double neutral = 0.0;
    HRESULT hr = GetNeutralValue(&neutral);
    if (FAILED(hr)) return hr;
    IParamConnectionGroup* group = nullptr;
    GetConnectionGroup(&group);
    *value = neutral;
    if (!group) return S_OK;
    double v = neutral;
    hr = group->GetCurrentValue(&v);
    group->Release();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;
    *value = v;
    return hr;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetConnectionGroup(IParamConnectionGroup** group) {
    if (!group) return E_POINTER;
    *group = m_group;
    if (!m_group) return S_FALSE;
    m_group->AddRef();
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::SetConnectionGroup(IParamConnectionGroup* group) {
    Guard g(m_lock);
    // The new group is referenced before the old one is released, so setting the same group again
    // cannot drop its last reference in between.
    if (group) group->AddRef();
    IParamConnectionGroup* old = m_group;
    m_group = group;
    if (old) old->Release();
    return S_OK;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::GetParamInfo(_MP_PARAMINFO* info) {
    return info ? E_NOTIMPL : E_POINTER;
}

// Describes a parameter that runs from 0 to 1, with the neutral value, a unit of one character and
// the connection's name as label. The result is that of GetName; if it fails, the label is empty
// and the other fields are still filled.
template <class Face>
HRESULT CParamConnection<Face>::FillUnitParamInfo(_MP_PARAMINFO* info, _MP_Type type, char16_t unit) {
    if (!info) return E_INVALIDARG;
    info->mpType = type;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    info->mpdNeutralValue = static_cast<float>(neutral);
    info->szUnitText[0] = unit;
    info->szUnitText[1] = 0;
    LPWSTR name = nullptr;
    const HRESULT hr = GetName(&name);
    size_t n = 0;
    // At most 31 characters are copied, which leaves room for the terminator: a name of 40
    // characters is cut to its first 31.
    for (; SUCCEEDED(hr) && name && name[n] && n < 31; ++n) info->szLabel[n] = name[n];
    info->szLabel[n] = 0;
    CoTaskMemFree(name);
    return hr;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::IsEqualDoc(IUnknown* doc) {
    if (!doc) return E_POINTER;
    if (!m_groups) return E_UNEXPECTED;
    // COM guarantees equal pointers for one object only for IUnknown, so both sides are asked for
    // it before comparing. The groups interface came from the document in Initialize and so leads
    // back to that document's identity.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    HRESULT hr = doc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    if (FAILED(hr)) return hr;
    hr = m_groups->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    if (FAILED(hr)) {
        a->Release();
        return hr;
    }
    const bool same = a == b;
    a->Release();
    b->Release();
    return same ? S_OK : S_FALSE;
}

template <class Face>
STDMETHODIMP CParamConnection<Face>::IsOffsetable() {
    Guard g(m_lock);
    // The container type is tested first and overrules the parameter: even a volume parameter is
    // not offsetable in such a container.
    if (GuidOf(m_containerId) == CONTAINER_TYPE_NOT_OFFSETABLE) return S_FALSE;
    const GUID& type = GuidOf(m_parameterType);
    for (const GUID* t : {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_OFFSETABLE_1, &PARAM_TYPE_OFFSETABLE_2,
                          &PARAM_TYPE_OFFSETABLE_3, &PARAM_TYPE_OFFSETABLE_4})
        if (type == *t) return S_OK;
    if (type == PARAM_TYPE_CONTROLLER) {
        // Only the low 24 bits hold the controller: 0x02000007 gives 7 and is offsetable,
        // 0x02000040 gives 64 and is not.
        const LONG controller = m_parameterNumber & 0xFFFFFF;
        if (controller == 7 || controller == 10 || controller == 91 || controller == 93) return S_OK;
    }
    return S_FALSE;
}

// ---- joining a group ----

template <class Face>
HRESULT CParamConnection<Face>::ApplyGroupOffset(IParamConnectionGroup* group, double neutral) {
    if (!group) return E_INVALIDARG;
    LONG mode = 0;
    if (m_groups->EnumOffsetable(nullptr) == S_OK) {
        DWORD count = 0;
        m_groups->GetOffsetModeCount(&count);
        mode = count != 0 ? 1 : 0;
    } else {
        m_groups->GetDefaultOffsetMode(&mode);
    }
    // A negative m_initialOffset means that none was set. With neutral 0.5, a stored 0.25 gives
    // 0.25, a stored 0 gives 0, and -1 gives 0.5.
    group->SetInitialOffset(m_initialOffset >= 0.0 ? m_initialOffset : neutral);
    return group->SetNotifyMode(mode);
}

// Picks one of several matching groups: the first, unless it is empty and a later one has members.
// Counts 0, 0, 3 choose the third; 0, 0 choose the first; 2, 5 choose the first. The caller
// receives a reference.
template <class Face>
HRESULT CParamConnection<Face>::ChooseMatchingGroup(IEnumParamConnectionGroups* groups, IParamConnectionGroup** chosen) {
    *chosen = nullptr;
    if (!groups) return E_POINTER;
    IParamConnectionGroup* first = nullptr;
    ULONG fetched = 0;
    if (groups->Next(1, &first, &fetched) != S_OK || !first) return E_FAIL;
    ULONG count = 0;
    if (SUCCEEDED(first->GetConnectionCount(&count)) && count == 0) {
        IParamConnectionGroup* g = nullptr;
        while (groups->Next(1, &g, &fetched) == S_OK && g) {
            count = 0;
            if (SUCCEEDED(g->GetConnectionCount(&count)) && count > 0) {
                // The reference to g passes to first, which is why this path leaves the loop
                // without the release below.
                first->Release();
                first = g;
                break;
            }
            g->Release();
            g = nullptr;
        }
    }
    // Chosen from the counts alone: advising the others just to leave them again would make
    // their members react as if a parameter had left (a pair's survivor going back to neutral).
    *chosen = first;
    return S_OK;
}

// S_OK if a member has the categorized connection type, S_FALSE if none has, or the error when the
// members cannot be enumerated.
template <class Face>
HRESULT CParamConnection<Face>::GroupHoldsCategorized(IParamConnectionGroup* group) {
    IEnumParamConnections* e = nullptr;
    HRESULT hr = group->EnumParamConnections(&e);
    if (FAILED(hr)) return hr;
    hr = S_FALSE;
    IParamConnection* c = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &c, &fetched) == S_OK && c) {
        GUID type = GUID_NULL;
        const bool categorized = SUCCEEDED(c->GetConnectionType(&type)) && type == CONN_TYPE_CATEGORIZED;
        c->Release();
        c = nullptr;
        if (categorized) {
            hr = S_OK;
            break;
        }
    }
    e->Release();
    return hr;
}

// Finds the group that already stands for the same container, category and parameter, or creates
// one, and joins it. Fails with E_UNEXPECTED if the connection is in a group already.
template <class Face>
STDMETHODIMP CParamConnection<Face>::BindToConnectionGroup() {
    double neutral = 0.0;
    HRESULT hr = GetNeutralValue(&neutral);
    if (FAILED(hr)) return hr;
    if (!m_groups || m_group) return E_UNEXPECTED;

    GUID containerType = GuidOf(m_containerId);
    LONG containerNumber = kNoContainerHandle;
    if (m_containerHandle != kNoContainerHandle) {
        IAutomationDoc* doc = QueryDoc(&hr);
        if (!doc) return hr;
        // The search takes the container's number while the connection keeps a handle, so the
        // handle is translated back. Without a container, kNoContainerHandle itself is passed as
        // the number.
        hr = doc->GetContainerNumber(&containerType, m_containerHandle, &containerNumber);
        doc->Release();
        if (FAILED(hr)) return hr;
    }
    const GUID connType = GuidOf(m_connectionType);
    const GUID containerGuid = GuidOf(m_containerGuid);
    const GUID categoryId = GuidOf(m_categoryId);
    GUID category = categoryId;
    GUID clsid = GuidOf(m_categoryClsid);
    const GUID paramType = GuidOf(m_parameterType);
    const bool categorized = connType == CONN_TYPE_CATEGORIZED;
    if (categorized) {
        // Only the search values are cleared; categoryId keeps the real category for the tests
        // further down.
        if (categoryId == CATEGORY_TRACK) category = clsid = GUID_NULL;
    } else if (connType == CONN_TYPE_TRACK_AUDIO || connType == CONN_TYPE_TRACK_MIDI || connType == CONN_TYPE_CONTAINED ||
               connType == CONN_TYPE_LEGACY_CLIP) {
        // Interned id 0 is what a member holds when no GUID was given. These connection types
        // cannot be matched without a container type.
        if (m_containerId == 0) return E_FAIL;
    } else if (connType == CONN_TYPE_LEGACY_TRACK) {
        return E_UNEXPECTED;
    }

    IParamConnectionGroup* group = nullptr;
    // Runs at most twice: the one path that repeats clears clsid, and its own condition needs
    // clsid to be set.
    for (;;) {
        IEnumParamConnectionGroups* found = nullptr;
        ULONG count = 0;
        hr = FindGroupsByAttribute(m_groups, &GUID_NULL, &containerType, containerNumber, &containerGuid, &category, &clsid,
                                       &paramType, static_cast<DWORD>(m_parameterNumber), nullptr, &found, &count);
        if (FAILED(hr)) {
            SafeRelease(found);
            return hr;
        }
        if (hr == S_OK) {
            if (count > 1) {
                ChooseMatchingGroup(found, &group);
                if (!group) hr = E_UNEXPECTED;
            } else {
                ULONG fetched = 0;
                hr = found ? found->Next(1, &group, &fetched) : E_UNEXPECTED;
                // A success code without a group is turned into an error, because the code below
                // uses group without another test.
                if (SUCCEEDED(hr) && !group) hr = E_UNEXPECTED;
            }
            SafeRelease(found);
            if (FAILED(hr)) {
                SafeRelease(group);
                return hr;
            }
            double offset = 0.0;
            // S_FALSE means the group has no offset yet. A group that has one keeps it, so a
            // newcomer does not move the members already there.
            if (IsOffsetable() == S_OK && group->GetOffsetValue(&offset) == S_FALSE) hr = ApplyGroupOffset(group, neutral);
            if (SUCCEEDED(hr) && categorized && categoryId != CATEGORY_TRACK) {
                // Asked before Advise, while this connection is not yet a member and cannot be
                // counted itself.
                const HRESULT holds = GroupHoldsCategorized(group);
                if (FAILED(holds)) hr = holds;
                else if (holds == S_OK) hr = E_UNEXPECTED;  // a group holds at most one of these
            }
            break;
        }
        SafeRelease(found);
        // No group matched with the class, so the search is repeated without it before a new group
        // is made. CATEGORY_NO_RETRY goes straight to creating one.
        if (categorized && categoryId != CATEGORY_NO_RETRY && clsid != GUID_NULL) {
            clsid = GUID_NULL;
            continue;
        }
        hr = m_groups->Create(const_cast<GUID*>(&GUID_NULL), nullptr, &group);
        if (FAILED(hr)) {
            SafeRelease(group);
            return hr;
        }
        if (!group) return E_UNEXPECTED;
        // New groups for controllers and these MIDI parameter types start disabled; groups found
        // by the search keep their state.
        if (paramType == PARAM_TYPE_CONTROLLER || paramType == PARAM_TYPE_MIDI_1 || paramType == PARAM_TYPE_MIDI_2 ||
            paramType == PARAM_TYPE_MIDI_6 || paramType == PARAM_TYPE_MIDI_9)
            group->EnableGroup(FALSE);
        // The new group is given the neutral value before the connection joins, so it already has
        // a value when Advise runs.
        hr = group->Notify(nullptr, neutral, 0);
        if (SUCCEEDED(hr) && IsOffsetable() == S_OK) hr = ApplyGroupOffset(group, neutral);
        break;
    }
    if (SUCCEEDED(hr)) hr = group->Advise(Primary());
    // Drops the reference from the search or from Create, whether or not Advise succeeded. Nothing
    // here sets m_group; that is done through SetConnectionGroup.
    group->Release();
    return hr;
}
