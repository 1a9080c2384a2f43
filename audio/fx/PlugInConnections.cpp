/*
 * Ties each parameter of a hosted plug-in to a connection in the automation document and keeps the
 * ties right as parameters come, go or change owner. A parameter's place in m_list is its number,
 * so a parameter without a connection holds a null and m_capturing runs parallel to the list.
 * Create must come first; Add then appends, Remove closes the gap and renumbers, and Restamp
 * refiles the groups under a new container. Edits and punches reach the document through the
 * connection's group, which is fetched for the call and released again.
 */
#include "audio/fx/PlugInConnections.h"

#include <algorithm>

#include "audio/fx/automation/AudioParamConnection.h"

namespace {

// {B7BDD946-001C-11D4-8544-009027DC745A}: a hosted plug-in's parameter.
constexpr GUID kPlugInConnectionType = {0xB7BDD946, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// {934C883E-1D13-11D4-854E-009027DC745A}
constexpr GUID kPlugInCategory = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// {F12EFB40-5389-11D4-8ECE-00104BC92503}
constexpr GUID kPlugInParamType = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};

}  // namespace

HRESULT CPlugInConnections::Create(IUnknown* automationDoc, IUnknown* params, IUnknown* capture,
                                   const PlugInConnectionOwner& owner, const std::vector<PlugInParamDesc>& descriptions) {
    if (!automationDoc || !params) return E_INVALIDARG;
    if (!m_list.empty()) return S_FALSE;
    // These pointers are stored without a reference, so the caller must keep the objects alive
    // until Release.
    m_document = automationDoc;
    m_params = params;
    m_capture = capture;
    m_owner = owner;
    m_list.reserve(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i) m_list.push_back(Connect(DWORD(i), descriptions[i]));
    m_capturing.assign(m_list.size(), false);
    return S_OK;
}

// The returned reference belongs to m_list and is given up in Unbind.
IUnknown* CPlugInConnections::Connect(DWORD index, const PlugInParamDesc& description) {
    AudioParamAttributes a;
    a.connectionType = &kPlugInConnectionType;
    a.containerId = &m_owner.containerId;
    a.containerNumber = m_owner.containerNumber;
    a.containerGuid = &m_owner.instanceId;
    a.categoryId = &kPlugInCategory;
    a.categoryClsid = &m_owner.classId;
    a.parameterType = &kPlugInParamType;
    a.parameterNumber = index;
    ZOvAudParamConnection* c = nullptr;
    const std::u16string label = description.label.substr(0, 127);
    HRESULT hr = CreateFxAudParamConnection(m_document, index, label.c_str(), description.neutral, a, nullptr, m_params,
                                            m_capture, m_owner.decimationMsec, &c);
    // A parameter that cannot be connected keeps its place empty; the others still connect.
    if (SUCCEEDED(hr) && c && FAILED(c->BindToConnectionGroup())) {
        c->Release();
        c = nullptr;
    }
    // The IUnknown is reached by way of IParamConnection, which is what makes the static_casts
    // back from m_list elsewhere valid.
    return c ? static_cast<IParamConnection*>(c) : nullptr;
}

HRESULT CPlugInConnections::Add(DWORD index, const PlugInParamDesc& description) {
    if (!m_document || !m_params) return E_FAIL;
    // Only the next free place is accepted, so that list place and parameter number stay equal.
    if (index != m_list.size()) return E_UNEXPECTED;
    m_list.push_back(Connect(index, description));
    m_capturing.push_back(false);
    return S_OK;
}

namespace {

// Every member of the group leaves it (the group kept alive, its attributes dropped) and comes
// back stamped by stamp, which files the group under its new attributes.
template <class Stamp>
HRESULT RestampGroup(IParamConnectionGroup* group, Stamp stamp) {
    // Members are collected before any of them leaves, so the enumeration does not run over a
    // group that is changing. The reference each one got from Next is held until the last loop
    // releases it.
    std::vector<IParamConnection*> members;
    IEnumParamConnections* e = nullptr;
    HRESULT hr = group->EnumParamConnections(&e);
    if (SUCCEEDED(hr) && e) {
        IParamConnection* m = nullptr;
        ULONG got = 0;
        while (e->Next(1, &m, &got) == S_OK && got == 1 && m) members.push_back(m);
        e->Release();
    }
    // The first failure stops further departures and the restamping, but the loop below still
    // visits all members.
    for (IParamConnection* m : members)
        if (SUCCEEDED(hr)) hr = group->UnadviseEx(m, UNADVISE_KEEP_GROUP);
    if (SUCCEEDED(hr)) hr = group->DeleteAttributes();
    for (IParamConnection* m : members) {
        // The stamp is made under the member's lock, and the unlock follows even when the stamp
        // fails; the stamp's own error takes precedence over the unlock's.
        if (SUCCEEDED(hr)) hr = m->Lock(TRUE);
        if (SUCCEEDED(hr)) {
            hr = stamp(m);
            const HRESULT unlocked = m->Lock(FALSE);
            if (SUCCEEDED(hr)) hr = unlocked;
        }
        // Back into its group whatever happened, so that no connection is left without one.
        const HRESULT advised = group->Advise(m);
        if (SUCCEEDED(hr)) hr = advised;
        m->Release();
    }
    return hr;
}

void Unbind(IParamConnection* c) {
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(c->GetConnectionGroup(&group)) && group) {
        // Recording is switched off while the connection is still a member; afterwards the list's
        // reference is dropped.
        if (group->IsRecordEnabled() == S_OK) group->EnableRecord(FALSE);
        group->Unadvise(c);
        group->Release();
    }
    c->Release();
}

}  // namespace

HRESULT CPlugInConnections::Remove(DWORD index) {
    if (index >= m_list.size()) return E_UNEXPECTED;
    HRESULT first = S_OK;
    // With parameter 3 of six removed, 4 becomes 3 and 5 becomes 4. A failure is remembered but
    // does not stop the loop, so the later parameters are still renumbered.
    for (size_t i = index + 1; i < m_list.size(); ++i) {
        auto* c = static_cast<IParamConnection*>(m_list[i]);
        if (!c) continue;
        // The plug-in's own index of the parameter moves down with it.
        static_cast<ZOvAudParamConnection*>(c)->SetParamIndex(DWORD(i - 1));
        IParamConnectionGroup* group = nullptr;
        if (FAILED(c->GetConnectionGroup(&group)) || !group) continue;
        GUID type = kPlugInParamType;
        const HRESULT hr = RestampGroup(group, [&](IParamConnection* m) {
            GUID ownType = GUID_NULL;
            DWORD number = 0;
            // A group may hold members with numbers of their own, so each moves down from its own
            // number. One whose attributes cannot be read, or whose number is 0 and would wrap
            // round, takes this plug-in's type and the new index instead.
            if (FAILED(m->GetParameterAttributes(&ownType, &number)) || number == 0) return m->SetParameterAttributes(&type, DWORD(i - 1));
            return m->SetParameterAttributes(&ownType, number - 1);
        });
        group->Release();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    // The removed parameter leaves its group only after the others are renumbered; erasing its
    // place then makes places and numbers agree again.
    if (IUnknown* gone = m_list[index]) Unbind(static_cast<IParamConnection*>(gone));
    m_list.erase(m_list.begin() + long(index));
    if (!m_capturing.empty()) m_capturing.erase(m_capturing.begin() + long(std::min<size_t>(index, m_capturing.size() - 1)));
    return first;
}

HRESULT CPlugInConnections::Rename(DWORD index, const std::u16string& label) {
    if (index >= m_list.size()) return E_UNEXPECTED;
    auto* c = static_cast<IParamConnection*>(m_list[index]);
    if (!c) return S_FALSE;
    // A copy, because SetName is handed a writable pointer.
    std::u16string text = label.substr(0, 255);
    return c->SetName(text.data());
}

// The two arrays run in parallel: with indices {4, 1}, normalized[0] belongs to parameter 4 and
// not to parameter 0.
void CPlugInConnections::ParamsChanged(const DWORD* indices, DWORD count, const double* normalized) {
    if (!indices || !normalized) return;
    for (DWORD i = 0; i < count; ++i) {
        auto* c = static_cast<IParamConnection*>(At(indices[i]));
        if (!c) continue;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(c->GetConnectionGroup(&group)) || !group) continue;
        int32_t offsetMode = 0;
        // When the mode cannot be read, the group is not told.
        if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && !offsetMode) group->Notify(c, normalized[i], FALSE);
        group->Release();
    }
}

void CPlugInConnections::BeginCapture(const DWORD* indices, DWORD count) { Capture(indices, count, true); }

void CPlugInConnections::EndCapture(const DWORD* indices, DWORD count) { Capture(indices, count, false); }

void CPlugInConnections::Capture(const DWORD* indices, DWORD count, bool begin) {
    if (!indices) return;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD index = indices[i];
        auto* c = static_cast<IParamConnection*>(At(index));
        // A punch goes out only when the flag changes, so a repeated begin, an index listed twice
        // or an end without a begin has no effect.
        if (!c || index >= m_capturing.size() || m_capturing[index] == begin) continue;
        m_capturing[index] = begin;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(c->GetConnectionGroup(&group)) || !group) continue;
        if (begin) group->PunchIn(c, 0, PUNCH_TYPE(1));
        else group->PunchOut(c, 0, PUNCH_TYPE(1));
        group->Release();
    }
}

// Can be called again, as the destructor does: the second call finds an empty list. Create may be
// used afresh afterwards.
void CPlugInConnections::Release() {
    for (IUnknown* u : m_list)
        if (u) Unbind(static_cast<IParamConnection*>(u));
    m_list.clear();
    m_capturing.clear();
    m_document = m_params = m_capture = nullptr;
}

HRESULT CPlugInConnections::Restamp(const GUID& containerId, LONG containerNumber, const GUID& instanceId) {
    // Stored before the groups are touched, so a parameter added later is connected under the new
    // container even if a group fails below.
    m_owner.containerId = containerId;
    m_owner.containerNumber = containerNumber;
    m_owner.instanceId = instanceId;
    for (IUnknown* u : m_list) {
        if (!u) continue;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(static_cast<IParamConnection*>(u)->GetConnectionGroup(&group)) || !group) continue;
        // Local copies, because the setter takes pointers to writable ids.
        GUID container = containerId, instance = instanceId;
        const HRESULT hr = RestampGroup(group, [&](IParamConnection* m) {
            return m->SetContainerAttributes(&container, containerNumber, &instance);
        });
        group->Release();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
