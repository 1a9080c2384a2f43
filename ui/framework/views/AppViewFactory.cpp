#include "ui/framework/views/AppViewFactory.h"

BOOL CBaseAppViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    GUID mine;
    GetViewType(&mine);
    return *type == mine;
}

BOOL CBaseAppViewFactory::HasInstance(CBaseDocument* doc) const {
    return const_cast<CBaseAppViewFactory*>(this)->IsSingleInstance() && m_instances.count(doc) ? TRUE : FALSE;
}

BOOL CBaseAppViewFactory::LookupInstance(CBaseDocument* doc, CBaseAppView** out) const {
    auto it = m_instances.find(doc);
    if (it == m_instances.end()) return FALSE;
    *out = it->second;
    return TRUE;
}

void CBaseAppViewFactory::RegisterInstance(CBaseDocument* doc, CBaseAppView* view) {
    if (IsSingleInstance()) m_instances[doc] = view;
}

void CBaseAppViewFactory::UnregisterInstance(CBaseDocument* doc) {
    if (IsSingleInstance()) m_instances.erase(doc);
}

void CBaseAppViewFactory::UnregisterInstance(CBaseDocument* doc, CBaseAppView* view) {
    auto it = m_instances.find(doc);
    if (it != m_instances.end() && it->second == view) m_instances.erase(it);
}

BOOL CViewRegistry::Register(int key, CBaseAppViewFactory* factory) {
    CBaseAppViewFactory* found;
    if (!factory || Find(key, &found)) return FALSE;
    m_entries.emplace_back(key, factory);
    return TRUE;
}

BOOL CViewRegistry::Find(int key, CBaseAppViewFactory** out) const {
    for (const auto& [k, f] : m_entries)
        if (k == key) {
            *out = f;
            return TRUE;
        }
    return FALSE;
}
