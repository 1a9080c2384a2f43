// What a project's per-project host makes for itself in this program: a control surface that
// makes the project's remote-control input connections (RemoteControlInput.h), an output-destinations table that keeps the routers
// registered with it and the ports they use (its patch map is not built yet: it saves a count of 0
// and drops what a file lists), the project's MIDI plug-in host context from the engine objects,
// and drum maps wrapped in MIDI output routers.
#pragma once

#include <vector>

#include "model/SeqPerProjectHost.h"

struct IMfxOutputPortList;
struct IMfxRouterDestinations;
struct MfxRouterDestination;

// What a project's MIDI plug-in host context asks of its project in this program: the output
// ports (hardware, then the synth rack's) and the registration of routers with the project's
// destinations table. One object serves every project.
IMfxOutputPortList* GetProgramOutputPortList();
IMfxRouterDestinations* GetProgramRouterDestinations();
// The destination (port, channel) pairs a router registered with the project's table last; false
// when it has not registered or the project has no table of this program's.
bool GetRegisteredRouterPorts(CSeq* project, IUnknown* plugIn, std::vector<MfxRouterDestination>* out);

class CProjectHostParts final : public IPerProjectHostFactory {
public:
    CControlSurface* CreateSurface(CSeqPerProjectHost* host) override;
    CDestinations* CreateDestinations(CSeqPerProjectHost* host) override;
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override;
    IUnknown* CreateDrumMap() override;
    IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, CSeq* project) override;
};
