/*
 * Makes the objects a project's host asks for and gives MIDI effects access to a project's ports
 * and router table. The effects' two interfaces are served by one shared object that keeps no
 * state, so each call names its project. Routers enter the project's destination table through
 * RegisterRouter, and GetRegisteredRouterPorts reads their ports back from it.
 */
#include "app/ProjectHostParts.h"

#include "app/RemoteControlInput.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "midiplugins/ProjectDrumMap.h"
#include "midiplugins/RouterDestinations.h"
#include "midiplugins/RouterOutput.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/engine/Destinations.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "model/engine/RemoteConnections.h"

namespace {

class CProgramMidiFxTakers final : public IMfxOutputPortList, public IMfxRouterDestinations {
public:
    int GetHwAndSynthCount(CSeq* project) override { return CSeqPortList::OfProject(project).GetHwAndSynthCount(); }
    BOOL IsSynthPort(CSeq* project, int port) override { return CSeqPortList::OfProject(project).IsSynthPort(port); }
    HRESULT GetSynthIdentity(CSeq* project, int port, CLSID* classId, LONG* instance) override {
        CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
        if (!rack) return E_FAIL;
        int number = -1;
        // The rack counts synths, not ports, so the port is first turned into a synth index.
        // *instance is written only on success.
        const HRESULT hr = rack->GetClsidAndNumber(CSeqPortList::OfProject(project).GetSynthIndex(port), classId, &number);
        if (SUCCEEDED(hr)) *instance = number;
        return hr;
    }
    HRESULT RegisterRouter(CSeq* project, IUnknown* plugIn) override {
        CRouterDestinations* table = GetProjectRouterDestinations(project);
        // A project without a destination table refuses the router with E_FAIL.
        return table ? table->UpdateRouter(plugIn) : E_FAIL;
    }
};

CProgramMidiFxTakers g_midiFxTakers;

}  // namespace

IMfxOutputPortList* GetProgramOutputPortList() { return &g_midiFxTakers; }
IMfxRouterDestinations* GetProgramRouterDestinations() { return &g_midiFxTakers; }

bool GetRegisteredRouterPorts(CSeq* project, IUnknown* plugIn, std::vector<MfxRouterDestination>* out) {
    CRouterDestinations* table = GetProjectRouterDestinations(project);
    std::vector<CRouterDestinations::Destination> pairs;
    // On false *out keeps its old content; it is cleared only once the look-up has succeeded.
    if (!table || !out || !table->GetRouterDestinations(plugIn, &pairs)) return false;
    out->clear();
    // Order is kept: pairs (2, 5) and (3, 0) become two entries, port 2 with channel 5 first.
    for (const auto& [port, channel] : pairs) out->push_back({static_cast<DWORD>(port), channel});
    return true;
}

CControlSurface* CProjectHostParts::CreateSurface(CSeqPerProjectHost* host) { return CreateRemoteControlSurface(host); }

CDestinations* CProjectHostParts::CreateDestinations(CSeqPerProjectHost*) {
    // The table reads no instrument definitions without its project: bank-select methods stay 0.
    return new (std::nothrow) CRouterDestinations;
}

IProjectFxContext* CProjectHostParts::CreateMidiFxContext(CSeq* project) {
    return project ? project->GetServices().engineObjects->CreateMidiFxContext(project) : nullptr;
}

IUnknown* CProjectHostParts::CreateDrumMap() { return CreateProjectDrumMap(); }

IProjectRouter* CProjectHostParts::CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId,
                                                CSeq* project) {
    // Over the engine's outputs and link its project was made with, as the project's views.
    const ProjectServices* services = project ? &project->GetServices() : nullptr;
    // Without a project a router is still made, but with neither outputs nor link. Both pointers
    // are read once, here, so the router is given the ones the project's services hold at this
    // moment.
    return new (std::nothrow) CMidiOutRouter(name, object, classId, project, services ? services->openOutputs : nullptr,
                                             services ? services->projectLink : nullptr);
}
