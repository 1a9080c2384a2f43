// Which soft synths of the project's synth rack a track drives or is fed by, the project's
// tracks around a set of synths, the track's engine object and display index, and the
// notification of the track's clip objects when its solo or mute changes.
#include <set>
#include <vector>

#include "model/engine/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"

namespace {

ISynthRack* RackOf(CSeq* project) { return project ? project->GetServices().midiPlugIns->GetSynthRack(project) : nullptr; }

// Without a rack, or for an index that has no id, the set stays as it was, so callers pass what
// they looked up unchecked.
void AddRackEntry(ISynthRack* rack, LONG index, std::set<GUID>* out) {
    if (!rack) return;
    if (const GUID* id = rack->GetSynthId(index)) out->insert(*id);
}

}  // namespace

CAudTrack* CTrack::GetTrackStream() {
    CSeq* project = GetProject();
    CSeqAudBridge* bridge = project ? project->GetAudioBridge() : nullptr;
    return bridge ? bridge->GetAudTrack(GetId()) : nullptr;
}

// Gives -1 without a project.
LONG CTrack::GetIndex() {
    CSeq* project = GetProject();
    return project ? project->TrackIdToIndex(GetId()) : -1;
}

BOOL CTrack::IsInputFromSynth() {
    if (!IsAudioTrack()) return FALSE;
    ISynthRack* rack = RackOf(GetProject());
    // Only an exact S_OK counts; another success code such as S_FALSE means the input is not a
    // synth's.
    return rack && rack->CheckSynthInput(m_strip.GetInput()) == S_OK ? TRUE : FALSE;
}

// Adds to the caller's set and never clears it. S_OK therefore means that the set holds something,
// not that this track added it; a caller that wants this track's own synths passes a fresh set, as
// CollectTracksDriving does.
HRESULT CTrack::CollectSynthTargets(std::set<GUID>* out, BOOL followRouters) {
    if (!out) return E_POINTER;
    CSeq* project = GetProject();
    ISynthRack* rack = RackOf(project);
    // A TRUE answer implies that the project has a rack, which is why rack is used here without a
    // test.
    if (IsInputFromSynth()) {
        LONG entry = -1;
        if (SUCCEEDED(rack->GetSynthForInput(m_strip.GetInput(), &entry))) AddRackEntry(rack, entry, out);
    }
    // An audio track is finished here: its output is not read as a MIDI port, so followRouters has
    // no effect on it.
    if (IsAudioTrack()) {
        std::vector<GUID> chain;
        ProjectServicesOf(project).midiPlugIns->CollectChainSynths(this, &chain);
        out->insert(chain.begin(), chain.end());
        return out->empty() ? S_FALSE : S_OK;
    }
    if (!project) return out->empty() ? S_FALSE : S_OK;
    ISeqTrackServices* ports = project->GetServices().seqTracks;
    const LONG port = m_strip.GetOutput();
    if (followRouters && ports->IsOtherPort(project, port)) {
        IProjectRouter* router = project->GetRouterAt(ports->GetOtherIndex(project, port));
        if (!router || !router->GetObject()) return E_FAIL;
        int count = 0;
        DWORD* entries = nullptr;
        const HRESULT hr = router->GetUsedPorts(&count, &entries);
        // The array is released on the failure path as well.
        if (FAILED(hr)) {
            CoTaskMemFree(entries);
            return hr;
        }
        for (int i = 0; entries && i < count; ++i) {
            const LONG listed = static_cast<LONG>(entries[2 * i]);  // 8-byte entries, port first
            if (ports->IsSynthPort(project, listed)) AddRackEntry(rack, ports->GetSynthIndex(project, listed), out);
        }
        CoTaskMemFree(entries);
    } else if (ports->IsSynthPort(project, port)) {
        AddRackEntry(rack, ports->GetSynthIndex(project, port), out);
    }
    return out->empty() ? S_FALSE : S_OK;
}

// An unknown or null property is refused only at the first clip that has an object; a track
// without one gives S_OK for any property.
HRESULT CTrack::NotifyClipObjects(const GUID* property) {
    DWORD what = 0;
    if (property && *property == PROP_MUTE) what = 2;
    else if (property && *property == PROP_SOLO) what = 4;
    std::set<IClip*> told;  // the streams of one clip share its object
    for (LONG i = 0; i < GetClipCount(); ++i) {
        CStream* s = GetClipAt(i);
        IClip* clip = nullptr;
        if (!s || FAILED(s->GetClip(&clip)) || !clip) continue;
        if (!what) {
            clip->Release();
            return E_INVALIDARG;
        }
        // insert reports true only for the first stream of a clip, so a clip with two streams on
        // the track is notified once.
        if (told.insert(clip).second) clip->NotifyChange(what);
        clip->Release();
    }
    return S_OK;
}

// Adds to out without clearing it, so Carry can widen one set over several calls. Empty targets
// match every track that has a synth, and an input of -1 matches every input.
HRESULT CSeq::CollectTracksDriving(std::set<CTrack*>* out, const std::set<GUID>& targets, LONG input,
                                   BOOL followRouters) {
    if (!out) return E_POINTER;
    for (auto& [id, track] : m_tracks) {
        if (!track || track->IsSystemTrack()) continue;
        std::set<GUID> own;
        // A track whose synths can't be collected is skipped like one that has none; the error
        // does not reach the caller.
        if (track->CollectSynthTargets(&own, followRouters) != S_OK) continue;
        bool hit = targets.empty();
        for (const GUID& g : own) hit = hit || targets.count(g) != 0;
        if (!hit) continue;
        // The input filter concerns only audio tracks fed by a synth; MIDI tracks pass it whatever
        // input was asked for.
        if (track->IsInputFromSynth() && input != -1 && input != track->GetStrip().GetInput()) continue;
        out->insert(track);
    }
    return out->empty() ? S_FALSE : S_OK;
}
