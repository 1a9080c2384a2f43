// Whether the parameter a MIDI remote-control connection drives is still in the project: the
// remote-control manager writes only connections whose target is present and drops those read
// back without one. Where the project cannot answer (no topology, a container kind the topology
// does not hold), the connection is kept: dropping it would lose the user's binding.
#pragma once

#include <vector>

#include "model/engine/AutomationFwd.h"
#include "platform/win/Types.h"

class CSeq;
struct ITopologyManager;

struct RemoteTargetScope {
    ITopologyManager* topology = nullptr;
    LONG trackCount = 0;  // without the special track
    // The ids of the MIDI tracks: they have no node in the topology, their parameters are the
    // track's own while it is there.
    std::vector<LONG> midiTracks;
    // Read from a file of a version before 12, whose connections name containers by number.
    BOOL loadingOldFile = FALSE;
};

RemoteTargetScope RemoteTargetScopeOf(CSeq* project, BOOL loading);
BOOL IsRemoteTargetPresent(const RemoteTargetScope& scope, IParamConnection* connection);
