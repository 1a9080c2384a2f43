// One factory per view type: its GUID, which host it prefers, which saved blocks and host kinds it
// takes, and (for single-instance types) the view of each project. The view registry maps a
// view-type key (the view command's id) to its factory, in registration order.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"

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
    virtual UINT GetResourceId() { return 0; }
    virtual UINT GetAltResourceId() { return 0; }
    virtual BOOL IsSingleInstance() { return TRUE; }
    virtual BOOL SupportsStateBlock(const GUID* type, DWORD size);
    // Host kinds: 0 a project's layout with project layouts on, 1 with them off, 2 a layout file.
    virtual BOOL SupportsHostKind(int kind) { return kind == 0 || kind == 2; }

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
