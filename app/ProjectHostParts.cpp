#include "app/ProjectHostParts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "midiplugins/ProjectDrumMap.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/engine/Destinations.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiDevices.h"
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

// The destinations table: each registered router with the (port, channel) pairs it uses, holding
// a reference on it. Stored patch entries are read and dropped until the patch map is built.
class CProjectDestinations final : public CDestinations, public COVKPersistObject {
public:
    CProjectDestinations() : COVKPersistObject(PERSIST_CDestinations.Tag()) {}
    ~CProjectDestinations() override {
        for (Record& r : m_routers) r.router->Release();
    }
    // A router registering again replaces its ports.
    HRESULT RegisterRouter(IUnknown* plugIn) {
        if (!plugIn) return E_POINTER;
        IMfxRouter* router = nullptr;
        HRESULT hr = plugIn->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router));
        if (FAILED(hr) || !router) return FAILED(hr) ? hr : E_NOINTERFACE;
        int count = 0;
        MfxRouterDestination* pairs = nullptr;
        hr = router->GetUsedPorts(&count, &pairs);
        if (FAILED(hr)) {
            router->Release();
            return hr;
        }
        std::vector<MfxRouterDestination> used;
        if (pairs && count > 0) used.assign(pairs, pairs + count);
        CoTaskMemFree(pairs);
        std::lock_guard<std::mutex> lock(m_lock);
        for (Record& r : m_routers) {
            if (r.router != router) continue;
            r.ports = std::move(used);
            router->Release();  // the record holds one already
            return S_OK;
        }
        m_routers.push_back(Record{router, std::move(used)});
        return S_OK;
    }
    bool GetRouterPorts(IUnknown* plugIn, std::vector<MfxRouterDestination>* out) {
        IMfxRouter* router = nullptr;
        if (!plugIn || FAILED(plugIn->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) || !router) return false;
        router->Release();
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Record& r : m_routers)
            if (r.router == router) {
                *out = r.ports;
                return true;
            }
        return false;
    }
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

private:
    struct Record {
        IMfxRouter* router;
        std::vector<MfxRouterDestination> ports;
    };
    std::mutex m_lock;
    std::vector<Record> m_routers;
};

CProjectDestinations* DestinationsOf(CSeq* project) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    return host ? dynamic_cast<CProjectDestinations*>(host->GetDestinations()) : nullptr;
}

class CProgramMidiFxTakers final : public IMfxOutputPortList, public IMfxRouterDestinations {
public:
    int GetHwAndSynthCount(CSeq* project) override { return CSeqPortList(project).GetHwAndSynthCount(); }
    BOOL IsSynthPort(CSeq* project, int port) override { return CSeqPortList(project).IsSynthPort(port); }
    HRESULT GetSynthIdentity(CSeq* project, int port, CLSID* classId, LONG* instance) override {
        CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
        if (!rack) return E_FAIL;
        int number = -1;
        const HRESULT hr = rack->GetClsidAndNumber(CSeqPortList(project).GetSynthIndex(port), classId, &number);
        if (SUCCEEDED(hr)) *instance = number;
        return hr;
    }
    HRESULT RegisterRouter(CSeq* project, IUnknown* plugIn) override {
        CProjectDestinations* table = DestinationsOf(project);
        return table ? table->RegisterRouter(plugIn) : E_FAIL;
    }
};

CProgramMidiFxTakers g_midiFxTakers;

}  // namespace

IMfxOutputPortList* GetProgramOutputPortList() { return &g_midiFxTakers; }
IMfxRouterDestinations* GetProgramRouterDestinations() { return &g_midiFxTakers; }

bool GetRegisteredRouterPorts(CSeq* project, IUnknown* plugIn, std::vector<MfxRouterDestination>* out) {
    CProjectDestinations* table = DestinationsOf(project);
    return table && out && table->GetRouterPorts(plugIn, out);
}

CControlSurface* CProjectHostParts::CreateSurface(CSeqPerProjectHost*) { return new (std::nothrow) CNoConnectionSurface; }

CDestinations* CProjectHostParts::CreateDestinations(CSeqPerProjectHost*) {
    return new (std::nothrow) CProjectDestinations;
}

IProjectFxContext* CProjectHostParts::CreateMidiFxContext(CSeq* project) {
    return project ? project->GetServices().engineObjects->CreateMidiFxContext(project) : nullptr;
}

IUnknown* CProjectHostParts::CreateDrumMap() { return CreateProjectDrumMap(); }

IProjectRouter* CProjectHostParts::CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId) {
    return new (std::nothrow) CMidiOutRouter(name, object, classId);
}
