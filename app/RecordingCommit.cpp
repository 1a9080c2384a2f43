#include "app/RecordingCommit.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/LoopTakes.h"
#include "app/RecordDistribution.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/RecordingAction.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr UINT kRecordStepName = 17233;
constexpr DWORD kClipMuted = 1;

// Where and how a take was recorded, so that a layout given up puts it back before its new
// tracks and lanes go: a take left on a track that goes would go with it.
struct TakeAsRecorded {
    CStream* take;
    LONG track, lane;
    BOOL muted;
    LONGLONG length;  // fixed ticks
    CString name;
};

// A track's clips in list order as the pass left them.
struct ClipOrder {
    LONG track;
    std::vector<CStream*> clips;
};

void PutBack(CSeq* project, const std::vector<TakeAsRecorded>& recorded, const std::vector<ClipOrder>& orders) {
    for (const TakeAsRecorded& r : recorded) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(r.track, &track)) || !track) continue;
        if (r.take->GetTrack() != track) r.take->MoveToTrack(track, TRUE);
        track->MoveClipToLayer(r.take, r.lane);
        r.take->SetClipFlags(kClipMuted, r.muted ? kClipMuted : 0);
        r.take->SetLength(CXTime(r.take->GetAbsStart().PeekConverter(), r.length), 0);
        // A name short of memory stays as the layout gave it.
        try {
            r.take->SetName(r.name.GetString());
        } catch (const std::bad_alloc&) {
        }
        track->SortClips();
    }
    // Takes of equal starts come back in the order they had: the sort alone would keep the order
    // in which they returned.
    for (const ClipOrder& o : orders) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(o.track, &track)) || !track) continue;
        for (LONG at = 0; at < LONG(o.clips.size()); ++at) {
            LONG now = -1;
            if (!track->FindClipIndex(o.clips[size_t(at)], &now) || now == at || at >= track->GetClipCount()) continue;
            // The place it leaves is the room it takes.
            if (track->RemoveClipAt(now)) track->InsertClipAt(at, o.clips[size_t(at)]);
        }
        track->SortClips();
    }
}

}  // namespace

BOOL FileRecordingPass(CFenwirthDoc* doc, const std::vector<CStream*>& captured, const std::vector<CWipeRecRange>& ranges,
                       std::vector<LONG>* laned, std::vector<CStream*>* filed, LONG* unheard,
                       IRecordedEventSources* sources) {
    if (unheard) *unheard = 0;
    if (laned) laned->clear();
    if (filed) filed->clear();
    if (captured.empty()) return TRUE;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = selection ? selection->GetHistory() : nullptr;
    if (!history) return FALSE;
    CSeq* project = doc->GetSeq();
    // The MIDI goes to the armed tracks that hear it first; short of memory, the takes stay as
    // captured.
    std::vector<CStream*> takes;
    BOOL spread = FALSE;
    try {
        takes = captured;
        spread = DistributeRecordedMidi(project, &takes, unheard, sources);
    } catch (const std::bad_alloc&) {
    }
    if (filed) {
        try {
            *filed = spread ? takes : captured;
        } catch (const std::bad_alloc&) {
            // Only the caller's list of them misses the takes.
        }
    }
    if (!spread) {
        if (takes.size() != captured.size()) return FALSE;
        FileRecordingUndoable(selection, takes);
        return FALSE;
    }
    if (takes.empty()) return TRUE;
    // What the pass replaces lies on the tracks it recorded to, before its loop takes move.
    std::set<CStream*> recorded;
    std::vector<LONG> tracks;
    std::vector<LONG> lanedHere;
    std::vector<TakeAsRecorded> asRecorded;
    std::vector<ClipOrder> orders;
    try {
        recorded.insert(takes.begin(), takes.end());
        for (CStream* take : takes)
            asRecorded.push_back({take, take->GetTrack()->GetId(), take->GetOrdinal(), take->TestClipFlags(kClipMuted),
                                  take->GetAbsEnd().GetFixedTicks() - take->GetAbsStart().GetFixedTicks(),
                                  CString(take->GetName() ? take->GetName() : u"")});
        for (CStream* take : takes)
            if (std::find(tracks.begin(), tracks.end(), take->GetTrack()->GetId()) == tracks.end())
                tracks.push_back(take->GetTrack()->GetId());
        for (LONG id : tracks) {
            CTrack* track = nullptr;
            if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
            orders.push_back({id, {}});
            for (LONG i = 0; i < track->GetClipCount(); ++i) orders.back().clips.push_back(track->GetClipAt(i));
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // A step the history could not keep would leave the wipe without its undo.
    if (!history->MakeRoom()) return FALSE;
    // A musician's take is never thrown away for want of memory: short of the whole step, the
    // takes alone are the step.
    const auto takesAlone = [&] {
        FileRecordingUndoable(selection, takes);
        return FALSE;
    };
    std::unique_ptr<CUndoComposite> step(new (std::nothrow) CUndoComposite(kRecordStepName));
    if (!step) return takesAlone();
    if (!LayOutLoopTakes(project, doc, LoopTakeSettingsOf(project), takes, step.get(), &lanedHere)) {
        PutBack(project, asRecorded, orders);
        step->Revert();
        return takesAlone();
    }
    // Once in, neither the wipe nor the takes can be refused by the group and undone on their own.
    std::unique_ptr<CUndoRecording> recording;
    if (step->Reserve(2)) recording = CUndoRecording::Create(selection, takes);
    if (!recording) {
        PutBack(project, asRecorded, orders);
        step->Revert();
        return takesAlone();
    }
    if (!ranges.empty()) {
        BOOL failed = FALSE;
        std::unique_ptr<CUndoWipe> wipe = CUndoWipe::Create(selection, ranges, recorded, &tracks, &failed);
        if (failed) {
            // The wipe left the older material as it was: the takes go in alone, as recorded.
            recording.reset();
            PutBack(project, asRecorded, orders);
            step->Revert();
            return takesAlone();
        }
        if (wipe) step->Add(std::move(wipe));
    }
    step->Add(std::move(recording));
    // The room was made before the first change.
    if (history->Add(step.get())) step.release();
    if (laned) laned->swap(lanedHere);
    return TRUE;
}
