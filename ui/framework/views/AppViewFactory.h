// One factory per view type: its GUID, which host it prefers, which saved blocks and host kinds it
// takes, and (for single-instance types) the view of each project. The view registry maps a
// view-type key (the view command's id) to its factory, in registration order.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Registry.h"

class CBaseAppView;
class CBaseDocument;
struct CRuntimeClass;

class CBaseAppViewFactory {
public:
    CBaseAppViewFactory() = default;
    virtual ~CBaseAppViewFactory() = default;

    virtual void GetViewType(GUID* out) = 0;
    // The frame class for a host (null: the preferred host, where all zero means the MDI frame),
    // and the class of the view (or of the composite frame acting as the view).
    virtual CRuntimeClass* GetFrameClass(const GUID* host) = 0;
    virtual CRuntimeClass* GetViewClass() = 0;
    virtual void GetDefaultHost(GUID* out) = 0;
    // The view's frame resource (its frame's small icon) and a second resource (its frame's help
    // id); 0 for none.
    virtual UINT GetFloatingResourceId() { return 0; }
    virtual UINT GetResourceId() { return 0; }
    // The string of the view's display name; 0 for none.
    virtual UINT GetNameStringId() { return 0; }
    virtual UINT GetAltResourceId() { return 0; }
    virtual BOOL IsSingleInstance() { return TRUE; }
    virtual BOOL SupportsStateBlock(const GUID* type, DWORD size);
    // Host kinds: 0 a project's layout with project layouts on, 1 with them off, 2 a layout file.
    virtual BOOL SupportsHostKind(int kind) { return kind == 0 || kind == 2; }
    // The registry passes of start-up and exit; appKey is the application's key.
    virtual BOOL LoadSettings(HKEY appKey);
    virtual BOOL InitializeFactory() { return TRUE; }
    virtual BOOL SaveSettings(HKEY appKey);

    BOOL HasInstance(CBaseDocument* doc) const;
    BOOL LookupInstance(CBaseDocument* doc, CBaseAppView** out) const;
    void RegisterInstance(CBaseDocument* doc, CBaseAppView* view);
    void UnregisterInstance(CBaseDocument* doc);
    // Only while `view` is the one registered: a view re-made in another frame registers its
    // successor before it goes.
    void UnregisterInstance(CBaseDocument* doc, CBaseAppView* view);

    const GUID& GetPreferredHost() const { return m_preferredHost; }
    void SetPreferredHost(const GUID& host) { m_preferredHost = host; }

private:
    GUID m_preferredHost{};
    std::map<CBaseDocument*, CBaseAppView*> m_instances;
};

// Keeps the host the user last chose in the application key's "Views", under the view type's
// braced GUID; every concrete factory derives from it.
class CAppViewFactory : public CBaseAppViewFactory {
public:
    // A missing value or one that is not a GUID leaves the preferred host as it is.
    BOOL LoadSettings(HKEY appKey) override;
    BOOL SaveSettings(HKEY appKey) override;
};

class CViewRegistry {
public:
    // FALSE when the key is taken.
    BOOL Register(int key, CBaseAppViewFactory* factory);
    BOOL Find(int key, CBaseAppViewFactory** out) const;
    // Registration order.
    const std::vector<std::pair<int, CBaseAppViewFactory*>>& Entries() const { return m_entries; }

private:
    std::vector<std::pair<int, CBaseAppViewFactory*>> m_entries;
};

// The view-type keys in registration order (the view commands' ids; the effect-properties view
// under 0x7FFFFFFF, which no command carries).
constexpr int kViewTypeKeys[] = {32801, 32803, 32875, 32883, 32882, 33432, 33434, 32877, 32809, 33216,
                                 32885, 32826, 32842, 33278, 33012, 0x7FFFFFFF, 33428, 32876, 32886, 32904, 65000};

// Which factories this program has: the one for a key, or null when that view's subsystem is
// not part of it.
using ViewFactoryLookup = CBaseAppViewFactory* (*)(int key, void* context);

// Fills the registry with the keys of kViewTypeKeys whose factory exists, in that order, then
// LoadAllViewFactories. A key without a factory is left out: its view command stays disabled.
BOOL RegisterViewFactories(CViewRegistry& registry, ViewFactoryLookup lookup, void* context, HKEY appKey);
// Each factory in registration order; the first FALSE stops the walk and is the result.
BOOL LoadAllViewFactories(const CViewRegistry& registry, HKEY appKey);
BOOL InitializeAllViewFactories(const CViewRegistry& registry);
BOOL SaveAllViewFactories(const CViewRegistry& registry, HKEY appKey);
