#include "app/ProjectHostParts.h"

#include <atomic>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "midiplugins/ProjectDrumMap.h"
#include "model/engine/Destinations.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiOutDev.h"
#include "surfaces/RemoteConnections.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// Channel, port and the seven settings words of one destination.
constexpr ULONGLONG kEntryBytes = 9 * 4;

std::atomic<bool> g_connectionsLogged{false};

void LogOnce(std::atomic<bool>& flag, const char* text) { LogAbsentOnce(flag, g_sequencerEngineLog, text); }

class CNoConnectionSurface final : public CControlSurface {
public:
    CMidiInConnection* CreateConnection(LONG) override {
        LogOnce(g_connectionsLogged, "remote-control input connections cannot be made yet: a stored one is refused");
        return nullptr;
    }
};

// The destinations table of a host without routers: every stored entry names a destination no
// router reports, so it is read and dropped.
class CRouterlessDestinations final : public CDestinations, public COVKPersistObject {
public:
    CRouterlessDestinations() : COVKPersistObject(PERSIST_CDestinations.Tag()) {}
    HRESULT BindToDrumMap(IUnknown*) override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    BOOL IsInlineOnly() override { return !PERSIST_CDestinations.indexed; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (PersistTagVersion(tag) != 0) return kUnknownVersion;
        DWORD count = 0;
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr) || ar->IsStoring()) return hr;
        if (FAILED(hr = ar->CheckRemaining(count, kEntryBytes))) return hr;
        for (DWORD i = 0; i < count; ++i) {
            BYTE entry[kEntryBytes];
            if (FAILED(hr = ar->SerializeBytes(sizeof(entry), entry))) return hr;
        }
        return S_OK;
    }
};

}  // namespace

CControlSurface* CProjectHostParts::CreateSurface(CSeqPerProjectHost*) { return new (std::nothrow) CNoConnectionSurface; }

CDestinations* CProjectHostParts::CreateDestinations(CSeqPerProjectHost*) {
    return new (std::nothrow) CRouterlessDestinations;
}

IProjectFxContext* CProjectHostParts::CreateMidiFxContext(CSeq* project) {
    return project ? project->GetServices().engineObjects->CreateMidiFxContext(project) : nullptr;
}

IUnknown* CProjectHostParts::CreateDrumMap() { return CreateProjectDrumMap(); }

IProjectRouter* CProjectHostParts::CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId) {
    return new (std::nothrow) CMidiOutRouter(name, object, classId);
}
