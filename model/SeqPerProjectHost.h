// The per-project host: a reference-counted container of the project's MIDI routing objects that
// belong to no track: the drum maps with their routers, the remote-control manager and its input
// connections, the output destinations, the control-surface object and a MIDI-effects context.
// Projects made from another share the other's host.
#pragma once

#include "foundation/TypedCollection.h"
#include "platform/com/Unknown.h"
#include "platform/win/Sync.h"

struct IStream;
class CFile;
class CSeq;
class CSeqPerProjectHost;
class CMidiInConnection;
struct IProjectRouter;
class IProjectFxContext;
class CDestinations;
class CControlSurface;
struct CSurfaceSlots;

// The objects of other parts of the program that a host makes for itself, from the project's
// services (hostParts); with the absent one Create fails.
struct IPerProjectHostFactory {
    virtual CControlSurface* CreateSurface(CSeqPerProjectHost* host) = 0;
    virtual CDestinations* CreateDestinations(CSeqPerProjectHost* host) = 0;
    // With one reference.
    virtual IProjectFxContext* CreateMidiFxContext(CSeq* project) = 0;
    // A new drum map object with one reference (answers IID_IProjectDrumMap), null when memory is short.
    virtual IUnknown* CreateDrumMap() = 0;
    // A new router of the project publishing the object under the name (it takes its own
    // reference to the object), null when memory is short. The host deletes it.
    virtual IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, CSeq* project) = 0;

protected:
    ~IPerProjectHostFactory() = default;
};

class CRemoteControlMgr {
public:
    CRemoteControlMgr();
    virtual ~CRemoteControlMgr();
    CRemoteControlMgr(const CRemoteControlMgr&) = delete;
    CRemoteControlMgr& operator=(const CRemoteControlMgr&) = delete;

    int GetCount() const { return m_connections.GetCount(); }
    CMidiInConnection* GetAt(int index) const { return m_connections.GetAt(index); }
    // Takes a reference of its own.
    BOOL Add(CMidiInConnection* connection);
    // The connection in a slot, no reference added; E_FAIL and null for an empty slot.
    HRESULT GetConnection(int index, CMidiInConnection** out) const;
    // Whether the parameter the connection drives is still there (RemoteTargetCheck.h); loading
    // tells a connection being read from the project's file. One that does not name its
    // parameter is kept.
    static BOOL IsTargetPresent(CSeq* project, CMidiInConnection* connection, BOOL loading);
    HRESULT RemoveConnectionAt(int index);
    HRESULT RemoveConnection(CMidiInConnection* connection);

    // The connections of the project whose targets are present: a 4-byte count, then each
    // connection's own data.
    void SaveConnections(CFile* file, CSeq* project, LONG* result);
    // Reads a count (short read, or a count the rest of the file cannot hold: *result 4), then
    // each connection, made on the surface with the given kind (failure: *result 0). A failure
    // takes back every connection this call added.
    void LoadConnections(CFile* file, CSeq* project, LONG* result, LONG kind, CControlSurface* surface);
    // Only the list of the project that owns the hardware takes remote-control input.
    void SetActive(BOOL active) { m_active = active ? TRUE : FALSE; }
    BOOL IsActive() const { return m_active; }

private:
    FWArray<CMidiInConnection*> m_connections;
    LONG m_word = 0;
    BOOL m_active = FALSE;
};

class CSeqPerProjectHost {
public:
    // The host keeps the parts factory for the drum maps it makes later.
    static HRESULT Create(CSeqPerProjectHost** out, CSeq* project, IPerProjectHostFactory* parts);

    ULONG AddRef();
    ULONG Release();

    HRESULT BindProject(CSeq* project);
    CSeq* GetProject() const { return m_project; }
    void SetAudioDocument(IUnknown* doc);
    IUnknown* GetAudioDocument() const { return m_audioDocIface; }
    CRemoteControlMgr* GetRemoteControlMgr() const { return m_remote; }
    CDestinations* GetDestinations() const { return m_destinations; }
    CControlSurface* GetSurface() const { return m_surface; }
    IProjectFxContext* GetFxContext() const { return m_fxContext; }

    // ---- Drum maps and their routers ------------------------------------------------------
    HRESULT CreateDrumMap();
    HRESULT AddRouter(LPCWSTR name, IUnknown* object, const CLSID& classId);
    int GetRouterCount() const { return m_routers.GetCount(); }
    IProjectRouter* GetRouterAt(int index) const;
    // The MIDI output port of the router at index: real ports of the context + index.
    LONG GetRouterPort(int index) const;
    HRESULT RemoveRouterOf(IUnknown* object, LONG* outPort);
    HRESULT RemoveRouterAt(int index, LONG* outPort);
    void NotifyPortsChanged();
    // The drum map's state, then the destinations' state, on the stream.
    HRESULT PersistDrumMap(IUnknown* drumMap, IStream* stream, BOOL storing);

    // ---- Control-surface block --------------------------------------------------------------
    // The block is the control-surface code's; the host frees it when reset or destroyed.
    void SetSurfaceSlots(CSurfaceSlots* slots) { m_surfaceSlots = slots; }
    CSurfaceSlots* GetSurfaceSlots() const { return m_surfaceSlots; }
    void RefreshSurfaceValues();
    HRESULT ResetSurfaceSlots();
    HRESULT CheckSurfaceSlots();
    LONG SendToStrip(LONG trackId, LONG a, LONG b, LONG c);

private:
    CSeqPerProjectHost();
    virtual ~CSeqPerProjectHost();
    CSeqPerProjectHost(const CSeqPerProjectHost&) = delete;
    CSeqPerProjectHost& operator=(const CSeqPerProjectHost&) = delete;

    HRESULT DeleteRouterAt(int index, LONG* outPort);
    void RenameRoutersFrom(int index);

    CRITICAL_SECTION m_lock;
    IPerProjectHostFactory* m_parts = nullptr;
    CSeq* m_project = nullptr;  // the project the host was made for: its routers' ports
    LONG m_refCount = 0;
    CSurfaceSlots* m_surfaceSlots = nullptr;
    CControlSurface* m_surface = nullptr;
    IUnknown* m_audioDocIface = nullptr;
    CRemoteControlMgr* m_remote = nullptr;
    CDestinations* m_destinations = nullptr;
    FWArray<IProjectRouter*> m_routers;
    IProjectFxContext* m_fxContext = nullptr;
};
