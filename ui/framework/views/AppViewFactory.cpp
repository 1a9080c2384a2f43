/*
 * Tracks which view each document has and runs the settings and start-up passes over the
 * registered factories. The registry stores plain factory pointers and does not delete them, so
 * the factories must outlive their use through it.
 */
#include "ui/framework/views/AppViewFactory.h"

#include "ui/framework/views/ViewDefaults.h"

BOOL CBaseAppViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    GUID mine;
    GetViewType(&mine);
    return *type == mine;
}

// The cast is needed because IsSingleInstance is not const. For types with several instances the
// answer is FALSE, whatever the map holds.
BOOL CBaseAppViewFactory::HasInstance(CBaseDocument* doc) const {
    return const_cast<CBaseAppViewFactory*>(this)->IsSingleInstance() && m_instances.count(doc) ? TRUE : FALSE;
}

// On FALSE, out is left unwritten, so the caller must test the result first.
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

// If a successor has already replaced this view in the map, its entry stays.
void CBaseAppViewFactory::UnregisterInstance(CBaseDocument* doc, CBaseAppView* view) {
    auto it = m_instances.find(doc);
    if (it != m_instances.end() && it->second == view) m_instances.erase(it);
}

// The first factory for a key wins; a null factory is refused too.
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

BOOL CBaseAppViewFactory::LoadSettings(HKEY) { return TRUE; }

BOOL CBaseAppViewFactory::SaveSettings(HKEY) { return TRUE; }

BOOL CAppViewFactory::LoadSettings(HKEY appKey) {
    // The outcome of this call is not passed on; the result comes from the base class.
    LoadFactorySettings(this, appKey);
    return CBaseAppViewFactory::LoadSettings(appKey);
}

BOOL CAppViewFactory::SaveSettings(HKEY appKey) {
    SaveFactorySettings(this, appKey);
    return CBaseAppViewFactory::SaveSettings(appKey);
}

namespace {

// An empty registry gives TRUE, since no pass has failed.
template <typename Pass>
BOOL EachFactory(const CViewRegistry& registry, Pass pass) {
    for (const auto& entry : registry.Entries())
        if (!pass(entry.second)) return FALSE;
    return TRUE;
}

}  // namespace

BOOL RegisterViewFactories(CViewRegistry& registry, ViewFactoryLookup lookup, void* context, HKEY appKey) {
    // All keys are registered before any settings load. A null lookup adds nothing, and the result
    // is that of the loading pass alone.
    for (int key : kViewTypeKeys)
        if (CBaseAppViewFactory* factory = lookup ? lookup(key, context) : nullptr) registry.Register(key, factory);
    return LoadAllViewFactories(registry, appKey);
}

BOOL LoadAllViewFactories(const CViewRegistry& registry, HKEY appKey) {
    return EachFactory(registry, [appKey](CBaseAppViewFactory* f) { return f->LoadSettings(appKey); });
}

BOOL InitializeAllViewFactories(const CViewRegistry& registry) {
    return EachFactory(registry, [](CBaseAppViewFactory* f) { return f->InitializeFactory(); });
}

BOOL SaveAllViewFactories(const CViewRegistry& registry, HKEY appKey) {
    return EachFactory(registry, [appKey](CBaseAppViewFactory* f) { return f->SaveSettings(appKey); });
}
