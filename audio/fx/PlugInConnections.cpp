#include "audio/fx/PlugInConnections.h"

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
    AudioParamAttributes a;
    a.connectionType = &kPlugInConnectionType;
    a.containerId = &owner.containerId;
    a.containerNumber = owner.containerNumber;
    a.containerGuid = &owner.instanceId;
    a.categoryId = &kPlugInCategory;
    a.categoryClsid = &owner.classId;
    a.parameterType = &kPlugInParamType;
    m_list.reserve(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i) {
        a.parameterNumber = DWORD(i);
        ZOvAudParamConnection* c = nullptr;
        const std::u16string label = descriptions[i].label.substr(0, 127);
        HRESULT hr = CreateFxAudParamConnection(automationDoc, DWORD(i), label.c_str(), descriptions[i].neutral, a, nullptr,
                                                params, capture, owner.decimationMsec, &c);
        // A parameter that cannot be connected keeps its place empty; the others still connect.
        if (SUCCEEDED(hr) && c && FAILED(c->BindToConnectionGroup())) {
            c->Release();
            c = nullptr;
        }
        m_list.push_back(c ? static_cast<IParamConnection*>(c) : nullptr);
    }
    m_capturing.assign(m_list.size(), false);
    return S_OK;
}

void CPlugInConnections::ParamsChanged(const DWORD* indices, DWORD count, const double* normalized) {
    if (!indices || !normalized) return;
    for (DWORD i = 0; i < count; ++i) {
        auto* c = static_cast<IParamConnection*>(At(indices[i]));
        if (!c) continue;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(c->GetConnectionGroup(&group)) || !group) continue;
        int32_t offsetMode = 0;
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
        if (!c || index >= m_capturing.size() || m_capturing[index] == begin) continue;
        m_capturing[index] = begin;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(c->GetConnectionGroup(&group)) || !group) continue;
        if (begin) group->PunchIn(c, 0, PUNCH_TYPE(1));
        else group->PunchOut(c, 0, PUNCH_TYPE(1));
        group->Release();
    }
}

void CPlugInConnections::Release() {
    for (IUnknown* u : m_list) {
        if (!u) continue;
        auto* c = static_cast<IParamConnection*>(u);
        IParamConnectionGroup* group = nullptr;
        if (SUCCEEDED(c->GetConnectionGroup(&group)) && group) {
            if (group->IsRecordEnabled() == S_OK) group->EnableRecord(FALSE);
            group->Unadvise(c);
            group->Release();
        }
        c->Release();
    }
    m_list.clear();
    m_capturing.clear();
}

HRESULT CPlugInConnections::Restamp(const GUID& containerId, LONG containerNumber, const GUID& instanceId) {
    for (IUnknown* u : m_list) {
        if (!u) continue;
        IParamConnectionGroup* group = nullptr;
        if (FAILED(static_cast<IParamConnection*>(u)->GetConnectionGroup(&group)) || !group) continue;
        // Every member leaves, the group kept alive and its attributes dropped; each comes back
        // stamped with the new container, which files the group under it again.
        std::vector<IParamConnection*> members;
        IEnumParamConnections* e = nullptr;
        HRESULT hr = group->EnumParamConnections(&e);
        if (SUCCEEDED(hr) && e) {
            IParamConnection* m = nullptr;
            ULONG got = 0;
            while (e->Next(1, &m, &got) == S_OK && got == 1 && m) members.push_back(m);
            e->Release();
        }
        for (IParamConnection* m : members)
            if (SUCCEEDED(hr)) hr = group->UnadviseEx(m, UNADVISE_KEEP_GROUP);
        if (SUCCEEDED(hr)) hr = group->DeleteAttributes();
        GUID container = containerId, instance = instanceId;
        for (IParamConnection* m : members) {
            if (SUCCEEDED(hr)) hr = m->Lock(TRUE);
            if (SUCCEEDED(hr)) {
                hr = m->SetContainerAttributes(&container, containerNumber, &instance);
                const HRESULT unlocked = m->Lock(FALSE);
                if (SUCCEEDED(hr)) hr = unlocked;
            }
            // Back into its group whatever happened, so that no connection is left without one.
            const HRESULT advised = group->Advise(m);
            if (SUCCEEDED(hr)) hr = advised;
            m->Release();
        }
        group->Release();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
