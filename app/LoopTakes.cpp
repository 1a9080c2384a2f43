/*
 * Groups the recorded takes by track, lays the groups out on lanes or on new tracks, and then
 * renames the takes. Pass numbers count from 0, and the highest one found decides how many lanes
 * or tracks are needed. Both layouts first make the room, as steps in the caller's undo group, and
 * then move the clips, so a failure while making room leaves the clips where they were. The moves,
 * mutes and names change the clips directly and are not added to the group here.
 */
#include "app/LoopTakes.h"

#include <algorithm>
#include <map>
#include <new>

#include "app/documents/LayerCommands.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Strip.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/String.h"

namespace {

constexpr UINT kTakeNameFormat = 17200;
constexpr DWORD kClipFlagMuted = 1;

struct TrackTakes {
    CTrack* track = nullptr;
    std::vector<CStream*> takes;  // in the order handed over
    LONGLONG start = 0, end = 0;  // fixed ticks the takes span
};

LONGLONG StartOf(CStream* s) { return s->GetAbsStart().GetFixedTicks(); }
LONGLONG EndOf(CStream* s) { return s->GetAbsEnd().GetFixedTicks(); }

// The takes by track, in track order.
std::vector<TrackTakes> ByTrack(CSeq* project, const std::vector<CStream*>& takes) {
    // Keyed by the track's index, so walking the map yields track order whatever order the takes
    // came in. Takes without a track are left out.
    std::map<LONG, TrackTakes> byIndex;
    for (CStream* take : takes) {
        CTrack* track = take->GetTrack();
        if (!track) continue;
        TrackTakes& t = byIndex[project->TrackIdToIndex(track->GetId())];
        // The span starts from the first take, since the default 0 would win the minimum below.
        // Takes at 100 to 200 and 150 to 400 give 100 to 400.
        if (t.takes.empty()) {
            t.track = track;
            t.start = StartOf(take);
            t.end = EndOf(take);
        }
        t.takes.push_back(take);
        t.start = std::min(t.start, StartOf(take));
        t.end = std::max(t.end, EndOf(take));
    }
    std::vector<TrackTakes> out;
    for (auto& entry : byIndex) out.push_back(std::move(entry.second));
    return out;
}

void NameTake(CStream* take) {
    CString format;
    if (!format.LoadString(kTakeNameFormat)) format = u"Take %d";
    CString pass;
    // Passes count from 0 and names from 1. With the fallback format, a take named "Bass" of pass
    // 2 becomes "Bass, Take 3"; without a name of its own it becomes "Take 3".
    pass.Format(format, int(take->GetPass() + 1));
    const LPCWSTR own = take->GetName();
    take->SetName(own && *own ? (CString(own) + u", " + pass).GetString() : pass.GetString());
}

// The lane the track's takes start from: its last lane, or a new one after it where a clip of
// the last lane meets the new material and the settings ask so.
LONG BaseLane(const TrackTakes& t, BOOL overlap) {
    // A track that reports no lanes is treated as having one, so the last lane is at least 0.
    const LONG lanes = std::max<LONG>(1, t.track->GetLayerCount());
    const LONG last = lanes - 1;
    if (!overlap) return last;
    for (LONG i = 0; i < t.track->GetClipCount(); ++i) {
        CStream* clip = t.track->GetClipAt(i);
        if (!clip || clip->GetOrdinal() != last || clip->TestClipFlags(kClipFlagExempt)) continue;
        // The new takes are already clips of the track and must not count as material in their own
        // way.
        if (std::find(t.takes.begin(), t.takes.end(), clip) != t.takes.end()) continue;
        // Clips that merely touch do not meet: one ending exactly where the takes start leaves the
        // last lane usable. With 3 lanes a real overlap returns 3, the index of a lane yet to be
        // made.
        if (StartOf(clip) < t.end && EndOf(clip) > t.start) return lanes;
    }
    return last;
}

BOOL ToLanes(const LoopTakeSettings& settings, const std::vector<TrackTakes>& tracks, LONG lastPass,
             CUndoComposite* group) {
    std::vector<LONG> bases;
    for (const TrackTakes& t : tracks) {
        const LONG base = BaseLane(t, settings.overlap);
        // Pass p goes to lane base + p. With base 2 and last pass 2 the takes use lanes 2, 3 and
        // 4, so the track needs 5 lanes. Every track is raised before the first clip moves.
        const LONG need = base + lastPass + 1;
        if (need > t.track->GetLayerCount() && !group->Add(CreateCmdRaiseLayers(t.track, need))) return FALSE;
        bases.push_back(base);
    }
    for (size_t i = 0; i < tracks.size(); ++i)
        for (CStream* take : tracks[i].takes) {
            tracks[i].track->MoveClipToLayer(take, bases[i] + take->GetPass());
            if (!settings.replace || take->GetPass() == lastPass) continue;
            // The first pass keeps what it recorded before the loop came round, if anything.
            const LONGLONG start = StartOf(take);
            // Trimmed instead of muted: a first pass starting at 1000 with the loop starting at
            // 3000 is cut to a length of 2000 and goes on sounding up to the loop.
            if (take->GetPass() == 0 && !settings.overlap && start < settings.loopStart) {
                CXTime length(take->GetAbsStart().PeekConverter(), settings.loopStart - start);
                take->SetLength(length, 0);
            } else {
                take->SetClipFlags(kClipFlagMuted, kClipFlagMuted);
            }
        }
    return TRUE;
}

BOOL ToTracks(CSeq* project, IEditDocument* document, const std::vector<TrackTakes>& tracks, LONG lastPass,
              CUndoComposite* group) {
    // The ids of each source's copies, in the order of tracks: made[i][p - 1] is the track for
    // pass p. Ids are kept because indexes shift with each insertion.
    std::vector<std::vector<LONG>> made(tracks.size());
    // From the last track to the first: each source's copies go right after it, and the places of
    // the sources above do not move.
    for (size_t i = tracks.size(); i-- > 0;) {
        // With sources at 2 and 5 and two copies each, the copies of 5 go to 6 and 7 first; those
        // of 2 then go to 3 and 4, a place the first insertion did not disturb.
        CloneRequest request;
        request.position = project->TrackIdToIndex(tracks[i].track->GetId()) + 1;
        request.sources = {tracks[i].track->GetId()};
        request.clips = kCloneNoClips;
        request.effects = FALSE;
        request.sends = FALSE;
        request.repetitions = lastPass;
        if (CloneTracksInto(project, document, group, request, &made[i]) != S_OK) return FALSE;
        for (LONG id : made[i]) {
            CTrack* copy = nullptr;
            if (FAILED(project->GetTrackById(id, &copy)) || !copy) return FALSE;
            // The copies are there to hold takes: they end up unarmed and with input echo at 0.
            copy->SetRecordArm(FALSE);
            copy->GetStrip().SetInputEcho(0);
        }
    }
    for (size_t i = 0; i < tracks.size(); ++i)
        for (CStream* take : tracks[i].takes) {
            const LONG pass = take->GetPass();
            // Pass 0 stays on its source track.
            if (pass < 1 || size_t(pass) > made[i].size()) continue;
            CTrack* to = nullptr;
            if (FAILED(project->GetTrackById(made[i][size_t(pass - 1)], &to)) || !to || !take->MoveToTrack(to, TRUE))
                return FALSE;
        }
    return TRUE;
}

}  // namespace

LoopTakeSettings LoopTakeSettingsOf(CSeq* project) {
    LoopTakeSettings s;
    if (!project) return s;
    s.toTracks = project->GetLoopTakes();
    s.overlap = project->GetTakeOverlap();
    // A record mode other than 0 counts as replacing.
    s.replace = project->GetRecordMode() != 0 ? TRUE : FALSE;
    s.loopStart = project->GetShuttleProps().m_loopStart;
    return s;
}

BOOL LayOutLoopTakes(CSeq* project, IEditDocument* document, const LoopTakeSettings& settings,
                     const std::vector<CStream*>& takes, CUndoComposite* group, std::vector<LONG>* laned) {
    if (!project || !group) return FALSE;
    LONG lastPass = 0;
    for (CStream* take : takes) lastPass = std::max(lastPass, take->GetPass());
    // One pass is an ordinary recording.
    if (lastPass < 1) return TRUE;
    try {
        const std::vector<TrackTakes> tracks = ByTrack(project, takes);
        if (!(settings.toTracks ? ToTracks(project, document, tracks, lastPass, group)
                                : ToLanes(settings, tracks, lastPass, group)))
            return FALSE;
        if (laned && !settings.toTracks)
            for (const TrackTakes& t : tracks) laned->push_back(t.track->GetId());
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // The takes have moved: a name short of memory leaves that take as it was named.
    for (CStream* take : takes) try {
            NameTake(take);
        } catch (const std::bad_alloc&) {
        }
    return TRUE;
}
