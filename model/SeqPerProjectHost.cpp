/*
 * Builds and tears down a project's shared MIDI objects, and saves and loads their state. Create
 * makes the parts one after another, and the last reference released deletes them together with
 * the routers and surface slots. Drum maps are reached through routers, whose place in the list
 * gives both their name and their output port, so removing one moves those behind it. Remote
 * connections are counted references that must leave their owner before they are released; a load
 * of them succeeds whole or leaves the list as it was. Surface slots stay null until a block is
 * set, and the methods using them check for that.
 */
#include "model/SeqPerProjectHost.h"

#include <new>

#include "foundation/persist/StreamIO.h"
#include "model/engine/DrumMap.h"
#include "model/ProjectRouter.h"
#include "model/RemoteTargetCheck.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "model/engine/Destinations.h"
#include "model/engine/RemoteConnections.h"

namespace {


constexpr LONG kResultOk = 22;
constexpr LONG kResultShortRead = 4;
constexpr LONG kResultCreateFailed = 0;

// A face that is returned carries a reference the caller must release; a null object simply gives
// null.
template <class I>
I* QueryFace(IUnknown* object, const IID& iid) {
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &face))) return nullptr;
    return static_cast<I*>(face);
}

// Unregisters first, since the release may be the last one and the owner would be left with a dead
// pointer.
void UnregisterAndRelease(CMidiInConnection* c) {
    if (!c) return;
    if (IConnectionOwner* owner = c->GetOwner()) owner->Unregister(c);
    c->Release();
}

// The position counts from 1, so the router at index 0 is "DM1-".
CString RouterName(int position) {
    CString name;
    name.Format(u"DM%d-", position);
    return name;
}

}  // namespace


// ---- Remote-control manager ------------------------------------------------------------------

CRemoteControlMgr::CRemoteControlMgr() : m_connections(16) {}

CRemoteControlMgr::~CRemoteControlMgr() {
    for (int i = 0; i < m_connections.GetCount(); ++i) UnregisterAndRelease(m_connections.GetAt(i));
    m_connections.RemoveAll();
}

// The reference is taken only once the insertion has worked; after FALSE the caller's count is
// unchanged.
BOOL CRemoteControlMgr::Add(CMidiInConnection* connection) {
    if (!connection) return FALSE;
    if (!m_connections.InsertAt(m_connections.GetCount(), connection)) return FALSE;
    connection->AddRef();
    return TRUE;
}

HRESULT CRemoteControlMgr::RemoveConnectionAt(int index) {
    if (index < 0 || index >= m_connections.GetCount()) return E_FAIL;
    CMidiInConnection* c = m_connections.GetAt(index);
    if (!c) return E_UNEXPECTED;
    // The slot goes before the connection does, so the list does not hold a pointer that the
    // release may have ended.
    if (!m_connections.RemoveAt(index)) return E_FAIL;
    UnregisterAndRelease(c);
    return S_OK;
}

HRESULT CRemoteControlMgr::RemoveConnection(CMidiInConnection* connection) {
    int index = -1;
    if (!connection || !m_connections.Find(connection, &index)) return E_FAIL;
    return RemoveConnectionAt(index);
}

HRESULT CRemoteControlMgr::GetConnection(int index, CMidiInConnection** out) const {
    if (!out) return E_POINTER;
    *out = index >= 0 && index < m_connections.GetCount() ? m_connections.GetAt(index) : nullptr;
    return *out ? S_OK : E_FAIL;
}

BOOL CRemoteControlMgr::IsTargetPresent(CSeq* project, CMidiInConnection* connection, BOOL loading) {
    IParamConnection* param = nullptr;
    // A connection that does not name its parameter cannot be checked, and is kept.
    if (!connection || FAILED(connection->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&param))) || !param)
        return TRUE;
    const BOOL present = IsRemoteTargetPresent(RemoteTargetScopeOf(project, loading), param);
    param->Release();
    return present;
}

void CRemoteControlMgr::SaveConnections(CFile* file, CSeq* project, LONG* result) {
    if (!file || !result) return;
    // One test serves both the count and the writing loop; if they differed, the count in the file
    // would not match the data behind it.
    auto written = [&](CMidiInConnection* c) { return c->BelongsToProject(project) && IsTargetPresent(project, c, FALSE); };
    DWORD count = 0;
    for (int i = 0; i < m_connections.GetCount(); ++i)
        if (written(m_connections.GetAt(i))) ++count;
    // Lowest byte first, whatever the machine's order: 258 is written as 2, 1, 0, 0.
    BYTE bytes[4] = {BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
    if (!file->Write(bytes, 4)) {
        *result = kResultShortRead;
        return;
    }
    // *result must come in as kResultOk, otherwise the count is written with no connections behind
    // it. The first failing Save ends the loop.
    for (int i = 0; i < m_connections.GetCount() && *result == kResultOk; ++i) {
        CMidiInConnection* c = m_connections.GetAt(i);
        if (written(c)) c->Save(file, project, result);
    }
}

void CRemoteControlMgr::LoadConnections(CFile* file, CSeq* project, LONG* result, LONG kind, CControlSurface* surface) {
    if (!file || !result) return;
    BYTE bytes[4] = {};
    if (file->Read(bytes, 4) != 4) {
        *result = kResultShortRead;
        return;
    }
    const DWORD count = bytes[0] | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24);
    // Each connection reads at least one byte of its own: a count beyond the rest of the file is
    // a damaged section, refused before anything is made. The end is sought, not asked: the
    // project file's stream gives its position as its length.
    if (count > persistio::FileBytesLeft(file)) {
        *result = kResultShortRead;
        return;
    }
    // Marks where this call's additions begin, for taking them back on failure.
    const int first = m_connections.GetCount();
    for (DWORD i = 0; i < count; ++i) {
        // The new connection's reference belongs to this loop. Without a surface any count above
        // zero fails here, while a count of zero still succeeds.
        CMidiInConnection* c = surface ? surface->CreateConnection(kind) : nullptr;
        if (!c) {
            *result = kResultCreateFailed;
            break;
        }
        // Even a connection that will be dropped has to be read in full, because the next one
        // starts where its data ends.
        c->Load(file, project, result);
        if (*result != kResultOk) {
            c->Release();
            break;
        }
        // A connection whose parameter is gone is released, not added.
        if (c->BelongsToProject(project) && IsTargetPresent(project, c, TRUE)) {
            if (!Add(c)) {
                c->Release();
                *result = kResultCreateFailed;
                break;
            }
            // Switched on only after the list holds it, so a failed Add leaves no running
            // connection behind.
            c->SwitchOn();
            c->ClearPending();
            c->Start();
        }
        // Gives up the loop's reference: an added connection lives on through the list's own, a
        // rejected one ends here.
        c->Release();
    }
    // Removes from the end, so earlier connections keep their indexes. With 3 before the call and
    // 2 added, indexes 4 and 3 go.
    if (*result != kResultOk)
        while (m_connections.GetCount() > first) RemoveConnectionAt(m_connections.GetCount() - 1);
}

// ---- Host ------------------------------------------------------------------------------------

CSeqPerProjectHost::CSeqPerProjectHost() : m_routers(16) { InitializeCriticalSection(&m_lock); }

CSeqPerProjectHost::~CSeqPerProjectHost() {
    // The slots are emptied first, while the surface, the remote manager and the destinations
    // still exist. Create also comes here with a half-built host, so each part may be null.
    if (m_surfaceSlots) ResetSurfaceSlots();
    delete m_surfaceSlots;
    m_surfaceSlots = nullptr;
    delete m_surface;
    if (m_audioDocIface) m_audioDocIface->Release();
    delete m_remote;
    delete m_destinations;
    if (m_fxContext) m_fxContext->Release();
    for (int i = 0; i < m_routers.GetCount(); ++i) delete m_routers.GetAt(i);
    m_routers.RemoveAll();
    DeleteCriticalSection(&m_lock);
}

HRESULT CSeqPerProjectHost::Create(CSeqPerProjectHost** out, CSeq* project, IPerProjectHostFactory* parts) {
    if (!out || !parts) return E_POINTER;
    *out = nullptr;
    CSeqPerProjectHost* host = new (std::nothrow) CSeqPerProjectHost;
    if (!host) return E_FAIL;
    host->m_parts = parts;
    host->m_project = project;
    // Each part is made only if the one before it exists, so testing the last one covers them all.
    // The factory receives a host that is still incomplete: during CreateSurface it has its
    // project but no remote manager or destinations.
    host->m_surface = parts->CreateSurface(host);
    if (host->m_surface) host->m_remote = new (std::nothrow) CRemoteControlMgr;
    if (host->m_remote) host->m_destinations = parts->CreateDestinations(host);
    if (host->m_destinations) host->m_fxContext = parts->CreateMidiFxContext(project);
    if (!host->m_fxContext) {
        delete host;
        return E_FAIL;
    }
    // Counted only on success; the failure path above deletes the host directly, without Release.
    host->m_refCount = 1;
    *out = host;
    return S_OK;
}

ULONG CSeqPerProjectHost::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CSeqPerProjectHost::Release() {
    // The count is kept in a local because the member is gone after the delete.
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// Only the effects context moves to the given project; m_project stays, and routers made later
// still get that one.
HRESULT CSeqPerProjectHost::BindProject(CSeq* project) {
    if (!m_fxContext) return E_FAIL;
    m_fxContext->SetProject(project);
    return S_OK;
}

void CSeqPerProjectHost::SetAudioDocument(IUnknown* doc) {
    // The first document is held until the host ends. A null one leaves the place free for a later
    // call.
    if (!m_audioDocIface) {
        m_audioDocIface = doc;
        if (doc) doc->AddRef();
        return;
    }
    // One document per host: the held one stays; both are only asked for their face.
    if (IUnknown* held = QueryFace<IUnknown>(m_audioDocIface, IID_IUnknown)) held->Release();
    if (IUnknown* given = QueryFace<IUnknown>(doc, IID_IUnknown)) given->Release();
}

HRESULT CSeqPerProjectHost::CreateDrumMap() {
    IUnknown* map = m_parts->CreateDrumMap();
    if (!map) return E_OUTOFMEMORY;
    if (IProjectDrumMap* dm = QueryFace<IProjectDrumMap>(map, IID_IProjectDrumMap)) {
        // The map gets its context before a router publishes it.
        dm->SetFxContext(m_fxContext);
        dm->Release();
    }
    const CLSID none = {};
    HRESULT hr = AddRouter(RouterName(GetRouterCount() + 1), map, none);
    // The router has its own reference by now, so this drops the one from creation; if AddRouter
    // failed, nothing here keeps the map.
    map->Release();
    return hr;
}

HRESULT CSeqPerProjectHost::AddRouter(LPCWSTR name, IUnknown* object, const CLSID& classId) {
    IProjectRouter* router = m_parts->CreateRouter(name, object, classId, m_project);
    if (!router) return E_OUTOFMEMORY;
    if (!m_routers.InsertAt(m_routers.GetCount(), router)) {
        delete router;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

IProjectRouter* CSeqPerProjectHost::GetRouterAt(int index) const {
    if (index < 0 || index >= m_routers.GetCount()) return nullptr;
    return m_routers.GetAt(index);
}

LONG CSeqPerProjectHost::GetRouterPort(int index) const {
    // With 4 real ports, the router at index 2 has port 6. The number shifts when the real port
    // count changes or an earlier router is removed.
    return (m_fxContext ? m_fxContext->GetRealPortCount() : 0) + index;
}

// Callers must pass a valid index. An object that is no drum map gives E_UNEXPECTED and its router
// stays in the list.
HRESULT CSeqPerProjectHost::DeleteRouterAt(int index, LONG* outPort) {
    IProjectRouter* router = m_routers.GetAt(index);
    IProjectDrumMap* dm = QueryFace<IProjectDrumMap>(router->GetObject(), IID_IProjectDrumMap);
    if (!dm) return E_UNEXPECTED;
    dm->Detach();
    dm->Release();
    // Its destinations would otherwise be saved beside every drum map that stays.
    if (m_destinations) m_destinations->ForgetDrumMap(router->GetObject());
    if (outPort) *outPort = GetRouterPort(index);
    m_routers.RemoveAt(index);
    // Deleted last, since the steps above still reach the map through the router.
    delete router;
    return S_OK;
}

// An object without a router is no error: the result is S_OK and *outPort stays -1. Unlike
// RemoveRouterAt, this leaves the names of the later routers as they are.
HRESULT CSeqPerProjectHost::RemoveRouterOf(IUnknown* object, LONG* outPort) {
    if (outPort) *outPort = -1;
    for (int i = 0; i < m_routers.GetCount(); ++i)
        if (m_routers.GetAt(i)->GetObject() == object) return DeleteRouterAt(i, outPort);
    return S_OK;
}

void CSeqPerProjectHost::RenameRoutersFrom(int index) {
    // After index 1 of three is removed, the former "DM3-" moves to index 1 and becomes "DM2-".
    for (int i = index; i < m_routers.GetCount(); ++i) m_routers.GetAt(i)->SetName(RouterName(i + 1));
}

HRESULT CSeqPerProjectHost::RemoveRouterAt(int index, LONG* outPort) {
    if (outPort) *outPort = -1;
    if (index < 0 || index >= m_routers.GetCount()) return E_FAIL;
    HRESULT hr = DeleteRouterAt(index, outPort);
    if (FAILED(hr)) return hr;
    RenameRoutersFrom(index);
    return S_OK;
}

void CSeqPerProjectHost::NotifyPortsChanged() {
    for (int i = 0; i < m_routers.GetCount(); ++i) {
        if (IDrumMapNotify* n = QueryFace<IDrumMapNotify>(m_routers.GetAt(i)->GetObject(), IID_IDrumMapNotify)) {
            n->Notify(6);
            n->Release();
        }
    }
}

// Binds the destinations to the map for the length of the call, then moves the map's state and
// theirs in that fixed order. Every path after the first bind reaches the unbinding at the end,
// failures included.
HRESULT CSeqPerProjectHost::PersistDrumMap(IUnknown* drumMap, IStream* stream, BOOL storing) {
    if (!drumMap || !stream) return E_INVALIDARG;
    if (!m_destinations) return E_UNEXPECTED;
    IPersistStreamInit* mapState = QueryFace<IPersistStreamInit>(drumMap, IID_IPersistStreamInit);
    if (!mapState) return E_INVALIDARG;
    HRESULT hr = m_destinations->BindToDrumMap(drumMap);
    IPersistStreamInit* destState = m_destinations->GetPersistFace();
    if (SUCCEEDED(hr)) hr = storing ? mapState->Save(stream, TRUE) : mapState->Load(stream);
    bool withDestinations = true;
    if (SUCCEEDED(hr) && !storing) {
        // The map's routes are those just read: its destinations are known before theirs are.
        hr = m_destinations->BindToDrumMap(drumMap);
        // A file of the map alone has no settings for its outputs.
        ULARGE_INTEGER at{};
        STATSTG stat{};
        const LARGE_INTEGER here{};
        // Data left behind the map means destinations follow: at position 200 of 300 they are
        // read, at 300 they are not. If the stream cannot tell its position or size, they are
        // taken to be there.
        if (SUCCEEDED(stream->Seek(here, STREAM_SEEK_CUR, &at)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)))
            withDestinations = at.QuadPart < stat.cbSize.QuadPart;
    }
    if (SUCCEEDED(hr) && withDestinations) {
        if (!destState) hr = E_UNEXPECTED;
        else if (SUCCEEDED(hr = m_destinations->SetContext(drumMap))) {
            hr = storing ? destState->Save(stream, TRUE) : destState->Load(stream);
            // The context is cleared whether or not the transfer worked, and hr keeps the
            // transfer's result.
            m_destinations->SetContext(nullptr);
        }
    }
    if (SUCCEEDED(hr) && !storing) {
        if (IProjectDrumMap* dm = QueryFace<IProjectDrumMap>(drumMap, IID_IProjectDrumMap)) {
            // The map is restarted only when both states are in, and the patches go out after
            // that.
            dm->Reinitialize();
            dm->Start();
            dm->Release();
        }
        m_destinations->Refresh();
        m_destinations->SendPatches();
    }
    mapState->Release();
    HRESULT unbind = m_destinations->BindToDrumMap(nullptr);
    // A failed save or load must not read as success because the unbinding worked.
    return FAILED(hr) ? hr : unbind;
}

void CSeqPerProjectHost::RefreshSurfaceValues() {
    if (!m_surfaceSlots) return;
    // Only the last row is refreshed; a connection that cannot give its value is passed over.
    for (ISurfaceConnection* c : m_surfaceSlots->slots[CSurfaceSlots::kRows - 1]) {
        double v = 0.0;
        if (c && SUCCEEDED(c->GetCurrentValue(&v))) c->SendValue(v);
    }
}

HRESULT CSeqPerProjectHost::ResetSurfaceSlots() {
    if (!m_surfaceSlots) return E_UNEXPECTED;
    for (int pos = 0; pos < CSurfaceSlots::kPositions; ++pos) {
        for (int row = 0; row < CSurfaceSlots::kRows; ++row) {
            ISurfaceConnection*& slot = m_surfaceSlots->slots[row][pos];
            if (!slot) continue;
            if (IConnectionOwner* owner = slot->GetOwner()) {
                LONG r = owner->Unregister(slot);
                // Stops with this slot and the later ones still filled. Emptied slots are null, so
                // another call carries on from here.
                if (r != 0) return r;
            }
            // Teardown comes after unregistering and before the release, which may end the
            // connection. Row 1 is released without it.
            if (row == 0 || row == 2 || row == 3) slot->TearDown();
            slot->Release();
            slot = nullptr;
        }
    }
    return S_OK;
}

HRESULT CSeqPerProjectHost::CheckSurfaceSlots() {
    // 1 is a success code to FAILED, so having no slots does not read as an error.
    if (!m_surfaceSlots) return 1;
    for (int row = 0; row < 3; ++row) {
        for (ISurfaceConnection* c : m_surfaceSlots->slots[row]) {
            // Only connections not yet valid are validated, in the first three rows, and the first
            // failure ends the check.
            if (!c || c->IsValid()) continue;
            HRESULT hr = c->Validate();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

LONG CSeqPerProjectHost::SendToStrip(LONG trackId, LONG a, LONG b, LONG c) {
    if (!m_surfaceSlots) return 1;
    int position;
    if (trackId == 2047) {
        position = CSurfaceSlots::kMaster;
    } else {
        // Position 0 is the track just before bankStart: with bankStart 9, track 8 gives 0, track
        // 15 gives 7, and track 16 is outside and returns 1. The 64-bit difference cannot
        // overflow.
        const long long p = static_cast<long long>(trackId) - m_surfaceSlots->bankStart + 1;
        if (p < 0 || p > 7) return 1;
        position = static_cast<int>(p);
    }
    ISurfaceConnection* conn = m_surfaceSlots->slots[0][position];
    return conn ? conn->SendValues(a, b, c) : 1;
}
