/*
 * Decides whether the parameter behind a remote-control connection still exists in the project.
 * RemoteTargetScopeOf first gathers what the project can answer with: its topology, its track
 * count, the ids of its MIDI tracks and whether an old file is being loaded. IsRemoteTargetPresent
 * then tests one connection after another against that scope, going from container to parameter
 * kind to plug-in. The scope is a snapshot holding a bare topology pointer, so it has to be taken
 * anew once tracks or the project change.
 */
#include "model/RemoteTargetCheck.h"

#include <algorithm>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/FxChain.h"
#include "model/engine/TopologyManager.h"

namespace {

// The two container kinds of old files beside tracks; the reader of those files keeps no count
// of them, so their connections are kept.
constexpr GUID kLegacyContainerA = {0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kLegacyContainerB = {0xB7BDD964, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kCategoryPlugIn = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kTrackParamKinds[] = {
    {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xE1B532A8, 0x5AB9, 0x47D5, {0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6}},
    {0xE86E49D7, 0x898C, 0x462F, {0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD}},
};

bool IsTrackParamKind(const GUID& type) {
    for (const GUID& k : kTrackParamKinds)
        if (k == type) return true;
    return false;
}

// The node has a stream (input or output) of that id.
bool HasStream(IAudioProcessor* node, LONG id) {
    LONG position = -1;
    return SUCCEEDED(node->GetInputStreamIndex(id, &position)) || SUCCEEDED(node->GetOutputStreamIndex(id, &position));
}

// Looks for the plug-in by its instance id, so a second copy of the same plug-in does not count as
// the target. A node without an effects chain holds nothing.
bool ChainHolds(IAudioProcessor* node, const GUID& instanceId) {
    IFxChain* chain = nullptr;
    if (FAILED(node->GetEffectsBin(0, &chain)) || !chain) return false;
    for (LONG i = 0; i < chain->GetCount(); ++i) {
        FxEntryInfo info{};
        if (chain->GetEntryInfo(i, &info) && info.instanceId == instanceId) return true;
    }
    return false;
}

}  // namespace

RemoteTargetScope RemoteTargetScopeOf(CSeq* project, BOOL loading) {
    RemoteTargetScope scope;
    if (!project) return scope;
    scope.topology = project->GetTopologyManager();
    scope.trackCount = project->GetTrackCount(FALSE);
    scope.loadingOldFile = loading && project->IsOldFile();
    // The index runs over the regular tracks; the id is stored because connections of current
    // files name a track by id.
    for (LONG i = 0; i < scope.trackCount; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track && !track->IsAudioTrack())
            scope.midiTracks.push_back(project->TrackIndexToId(i));
    }
    return scope;
}

BOOL IsRemoteTargetPresent(const RemoteTargetScope& scope, IParamConnection* connection) {
    if (!connection) return FALSE;
    GUID container = GUID_NULL, id = GUID_NULL;
    int number = 0;
    if (FAILED(connection->GetContainerAttributes(&container, &number, &id))) return FALSE;

    if (scope.loadingOldFile) {
        // In an old file the number is held against the count: with 5 tracks, 4 passes and 5 does
        // not.
        if (container == CONTAINER_TRACK) return number < scope.trackCount;
        return container == kLegacyContainerA || container == kLegacyContainerB;
    }
    // Only a track container can be looked up in the project's topology.
    if (!scope.topology || container != CONTAINER_TRACK) return TRUE;
    // This has to come before GetNode, which would fail for a MIDI track and lose its connection.
    if (std::find(scope.midiTracks.begin(), scope.midiTracks.end(), LONG(number)) != scope.midiTracks.end()) return TRUE;
    IAudioProcessor* node = nullptr;
    if (FAILED(scope.topology->GetNode(number, &node))) return FALSE;

    GUID type = GUID_NULL;
    DWORD parameter = 0;
    if (FAILED(connection->GetParameterAttributes(&type, &parameter))) return FALSE;
    if (IsTrackParamKind(type)) return node && HasStream(node, static_cast<LONG>(parameter));

    GUID category = GUID_NULL, classId = GUID_NULL;
    // A parameter that is neither a track's nor a plug-in's cannot be checked here, so it counts
    // as present.
    if (FAILED(connection->GetCategoryAttributes(&category, &classId)) || category != kCategoryPlugIn) return TRUE;
    return node && ChainHolds(node, id);
}
