// A track's names as the engine knows them, its input to the mixer and what its output reaches.
#include <set>

#include "model/engine/TopologyManager.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"

namespace {

// Ties a track's name, mixer input and output name to the audio graph. TopologyOf gives the
// methods the graph, or null without a project, and the track's id is the key to its node there. A
// name lives in two places: SetName writes the node and the base class, while GetName prefers the
// engine's name and falls back to the base's. Output names of tracks that are not audio come from
// the track services instead.
ITopologyManager* TopologyOf(CSeq* project) {
    return project ? project->GetServices().engineObjects->GetTopologyManager(project->GetAudioDocument()) : nullptr;
}

}  // namespace

// The engine's name is returned as a pointer into m_engineName, which a later call fills again, so
// a caller that keeps the name must copy it.
LPCWSTR CTrack::GetName(BOOL plain) {
    CSeq* project = GetProject();
    if (!plain && project)
        if (ITopologyManager* topo = TopologyOf(project))
            if (SUCCEEDED(topo->GetTrackName(GetId(), &m_engineName))) return m_engineName.GetString();
    return CBaseSeqCont::GetName();
}

void CTrack::SetName(LPCWSTR name) {
    if (ITopologyManager* topo = TopologyOf(GetProject())) {
        IAudioProcessor* node = nullptr;
        if (SUCCEEDED(topo->GetNode(GetId(), &node)) && node) node->SetName(name);
    }
    CBaseSeqCont::SetName(name);
    // Linked streams share one clip object: each is told once.
    std::set<IClip*> told;
    for (LONG i = 0; i < GetClipCount(); ++i) {
        CStream* s = GetClipAt(i);
        IClip* clip = nullptr;
        if (!s || FAILED(s->GetClip(&clip)) || !clip) continue;
        if (told.insert(clip).second) clip->NotifyChange(1);
        clip->Release();
    }
}

HRESULT CTrack::AddEngineInput() {
    ITopologyManager* topo = TopologyOf(GetProject());
    IAudioProcessor* mixer = topo ? topo->GetMixer() : nullptr;
    if (!mixer) return E_FAIL;
    return mixer->AddInputStreamWithId(GetId());
}

CString CTrack::GetOutputName() {
    CSeq* project = GetProject();
    if (!IsAudioTrack()) {
        return project ? project->GetServices().seqTracks->GetOutputName(project, m_strip.GetOutput(), m_strip.GetChannel())
                       : CString();
    }
    ITopologyManager* topo = TopologyOf(project);
    IAudioProcessor* node = nullptr;
    IAudioProcessor* target = nullptr;
    LONG stream = 0, connected = 0;
    CString name;
    // Each call needs the result of the one before: the track's node, its output stream 0, the id
    // that stream connects to, that node, its name. A failure at any step gives an empty name.
    if (!topo || FAILED(topo->GetNode(GetId(), &node)) || !node || FAILED(node->GetOutputStreamId(0, &stream)) ||
        FAILED(topo->GetConnection(stream, &connected)) || FAILED(topo->GetNode(connected, &target)) || !target ||
        FAILED(target->GetName(&name)))
        return CString();
    return name;
}
