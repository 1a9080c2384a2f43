/*
 * Splits clips, gathers events into new clips, unlinks clips that share events, drops dragged
 * clips and changes clip properties. Split and unlink add the live clips to a record in Prepare,
 * keep the duplicates it hands back, and edit those duplicates in Execute. Drag and drop and the
 * property sheet instead build a composite out of steps already carried out, and revert it when a
 * later step fails. Times are fixed-point fractions of a tick, and whether a cut falls inside a
 * clip is decided in rounded ticks.
 */
#include "commands/edit/ClipCommands.h"

#include <algorithm>
#include <new>
#include <memory>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "commands/UndoAction.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/TimeConvert.h"
#include "commands/DuperSwapper.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/LoopRemix.h"
#include "commands/edit/SlideOrWipe.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr LONGLONG kSplitFixed = xtime::kFixedPerTick;
constexpr UINT kSplitClipsName = 16869, kUnlinkClipsName = 16577, kDragMoveName = 16550, kDragCopyName = 16548;

// Half a tick rounds up, so 1.5 ticks give 2. Negative times count as tick 0 and huge ones stop at
// 0x7FFFFFFF, which keeps the cast to LONG in range.
LONG SplitRoundedTicks(LONGLONG fixed) {
    return static_cast<LONG>(std::clamp<LONGLONG>((fixed + kSplitFixed / 2) / kSplitFixed, 0, 0x7FFFFFFF));
}

// Without a meter map a measure is 3840 ticks and numbering starts at 1: tick 3839 lies in measure
// 1, tick 3840 in measure 2.
LONG SplitMeasureAt(const CMeterMap* meters, LONGLONG fixed) {
    const LONG ticks = SplitRoundedTicks(fixed);
    return meters ? meters->TicksToMeasure(ticks) : 1 + ticks / 3840;
}

// The inverse of SplitMeasureAt for the start of a measure. The value from 3840 ticks a measure
// stands when there is no map, so measure 3 then starts at tick 7680.
LONGLONG SplitMeasureStart(const CMeterMap* meters, LONG measure) {
    LONG ticks = (measure - 1) * 3840;
    if (meters) meters->MbtToTicks(&ticks, measure, 1, 0);
    return static_cast<LONGLONG>(ticks) * kSplitFixed;
}

// Strictly inside the window, compared in rounded ticks.
BOOL SplitCutsWindow(CStream* clip, LONGLONG at) {
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    // For a window from tick 100 to tick 200, cuts at 101 and 199 count, while 100 and 200 do not,
    // since one of the pieces would have no length.
    return SplitRoundedTicks(start) < SplitRoundedTicks(at) && SplitRoundedTicks(at) < SplitRoundedTicks(end) ? TRUE : FALSE;
}

CString LoadClipCommandText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

// ---- Split Clips ------------------------------------------------------------------------------

SplitClipsOptions& GetSplitClipsOptions() {
    // One set of options lives until the program ends, and callers get a reference to it, so a
    // change made by one is seen by the next. SplitAt does not use it but builds its own.
    static SplitClipsOptions options;
    return options;
}

CString CCmdSplitClips::GetName() { return LoadClipCommandText(kSplitClipsName); }

// Builds and runs one split command. On success the command passes to the caller through done, who
// then owns it; without done it is deleted here. After a failure done is null and nothing is left
// to free.
BOOL CCmdSplitClips::SplitAt(CTrkEvtSelection* selection, LONGLONG time, const LONGLONG* secondTime, BOOL atSelection,
                             BOOL keepLinked, CFenwCommand** done) {
    if (done) *done = nullptr;
    if (!selection) return FALSE;
    SplitClipsOptions options;
    options.keepLinked = keepLinked;
    if (atSelection) {
        // Both ends of the selection become cuts, and the time and secondTime arguments are
        // ignored. Prepare treats type 4 just as type 0.
        options.type = 4;
        options.time = selection->GetFrom();
        options.secondTime = selection->GetThru();
        options.bothTimes = TRUE;
    } else {
        options.time = time;
        if (secondTime) {
            options.secondTime = *secondTime;
            options.bothTimes = TRUE;
        }
    }
    auto* command = new (std::nothrow) CCmdSplitClips(options);
    if (!command) return FALSE;
    if (!command->Do(selection)) {
        delete command;
        return FALSE;
    }
    if (done) *done = command;
    else delete command;
    return TRUE;
}

// Returns the cuts that fall inside this clip, latest first and each time once. Prepare calls it
// on the live clip to pass over clips with nothing to cut, and Execute calls it again on the
// duplicate.
std::vector<LONGLONG> CCmdSplitClips::CutTimes(CStream* clip) const {
    std::vector<LONGLONG> times;
    if (m_options.type == 3) {
        // Before each event that follows more than the gap of empty measures after everything
        // earlier has ended.
        LONGLONG latestEnd = -1;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            LONGLONG start = 0, end = 0;
            GetEventSpan(clip, i, &start, &end, TRUE);
            // With a gap of 2 and everything so far ended in measure 3, an event in measure 5
            // makes no cut but one in measure 6 does. The -1 in latestEnd means no event has been
            // seen, so the first event never makes a cut.
            if (latestEnd >= 0 && SplitMeasureAt(m_meters, start) > SplitMeasureAt(m_meters, latestEnd) + m_options.gapMeasures)
                times.push_back(start);
            // The maximum matters when a long note outlasts shorter ones that start after it: the
            // gap counts from the end of the long one.
            latestEnd = std::max(latestEnd, end);
        }
    } else {
        times = m_times;
    }
    std::vector<LONGLONG> inside;
    for (LONGLONG t : times)
        if (SplitCutsWindow(clip, t)) inside.push_back(t);
    std::sort(inside.begin(), inside.end(), std::greater<LONGLONG>());
    // unique removes only neighbours that are equal, so it depends on the sort before it.
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    return inside;
}

// Both lists are cleared so that preparing again starts afresh. m_times must be filled before the
// clips are gone through, because CutTimes reads it to tell which clips need a duplicate at all.
BOOL CCmdSplitClips::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_clips.clear();
    m_times.clear();
    CSeq* project = record->GetProject();
    m_meters = project->GetMeterMap();
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    switch (m_options.type) {
    case 0:
    case 4:
        m_times.push_back(m_options.time);
        if (m_options.bothTimes) m_times.push_back(m_options.secondTime);
        break;
    case 1: {
        // Every interval-th measure from the start measure, inside the selection only.
        const LONGLONG step = std::max<LONG>(m_options.interval, 1);
        // From measure 1 with an interval of 4 the candidates are 1, 5, 9 and so on. The counter
        // is 64 bits wide so that adding the step near 0x7FFFFFFF cannot wrap, and the smallest
        // step of 1 keeps an interval of 0 from staying on one measure for ever.
        for (LONGLONG m = std::max<LONG>(m_options.startMeasure, 1); m <= 0x7FFFFFFF; m += step) {
            const LONGLONG t = SplitMeasureStart(m_meters, static_cast<LONG>(m));
            if (t > thru) break;
            if (t >= from) m_times.push_back(t);
        }
        break;
    }
    case 2:
        // Markers outside the selected range are taken too; CutTimes later drops the ones that
        // miss a clip.
        if (const CMarkerMap* markers = project->GetMarkerMap())
            for (LONG i = 0; i < markers->GetCount(); ++i) m_times.push_back(markers->GetMarkerTicks(markers->GetMarker(i)));
        break;
    // The cuts depend on the events of each clip, so m_times stays empty and CutTimes works them
    // out clip by clip.
    case 3:
        break;
    default:
        return FALSE;
    }
    std::vector<CStream*> clips = selection->GetSelectedStreams();
    // A track selected over the range without clips chosen on it: every clip the range reaches,
    // also one with no event starting inside it (one that starts before it, or audio).
    for (LONG id : selection->GetSelectedTracks()) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        // One chosen clip is enough to leave the rest of its track alone: the choice then limits
        // the split to the clips chosen there.
        BOOL chosen = FALSE;
        for (LONG c = 0; c < track->GetClipCount() && !chosen; ++c)
            if (const CEvtSel* e = selection->GetEventSel(track->GetClipAt(c)); e && e->IsClipSelected()) chosen = TRUE;
        for (LONG c = 0; c < track->GetClipCount() && !chosen; ++c) {
            CStream* clip = track->GetClipAt(c);
            LONGLONG start = 0, end = 0;
            GetStreamWindow(clip, &start, &end);
            // A clip that ends exactly at the start of the range, or starts exactly at its end, is
            // not reached. The search keeps out clips that the selection already listed.
            if (start < thru && end > from && std::find(clips.begin(), clips.end(), clip) == clips.end())
                clips.push_back(clip);
        }
    }
    for (CStream* clip : clips) {
        const LONG kind = clip->GetStreamKind();
        // A pitch-editing region is never split: its plug-in analysed it whole.
        if ((kind != 0 && kind != 1) || TonfixRegionOf(clip) || CutTimes(clip).empty()) continue;
        CStream* duplicate = nullptr;
        if (!record->AddStream(clip, &duplicate) || !duplicate) return FALSE;
        // Listing a duplicate once means that Execute goes through its cuts once.
        if (std::find(m_clips.begin(), m_clips.end(), duplicate) == m_clips.end()) m_clips.push_back(duplicate);
    }
    return TRUE;
}

// Cuts one clip in two: the clip keeps the part before the time, and a new stream added to the
// record takes the part after it. TRUE also covers a cut that has nothing to do; FALSE means that
// a step failed, and Execute then stops.
BOOL CCmdSplitClips::SplitStreamAt(CStream* clip, LONGLONG at) {
    // Tested again for each cut because the cut before it has shortened the clip. Two times that
    // differ but round to the same tick both pass CutTimes, yet the second then lies on the clip's
    // new end.
    if (!SplitCutsWindow(clip, at)) return TRUE;
    // Audio keeps a private copy of its events, as the other audio edits do.
    if (clip->GetStreamKind() == 1) return SplitAudioClipAt(GetRecord(), clip, at, at) ? TRUE : FALSE;
    // With linked pieces the events are not divided at all, so index stays 0 and unused; only the
    // windows set at the end tell the two pieces apart.
    const BOOL whole = m_options.keepLinked;
    LONG index = 0;
    if (!whole) {
        index = clip->FindEventByTime(CXTime(clip->GetAbsoluteStart().PeekConverter(), at));
        // Nothing on one side of the cut: the clip stays whole.
        if (index <= 0 || index >= clip->GetEventCount()) return TRUE;
    }
    // Linked MIDI pieces share the store. An unlinked piece copies only the events after the cut,
    // and the clip then loses them from its end: with the cuts taken latest first each event is
    // copied once.
    if (!whole && !clip->DetachSharedEvents()) return FALSE;
    CStream* tail = whole ? clip->Duplicate(clip->GetTrack(), 1, 1, nullptr, 0)
                          : clip->DuplicateFrom(clip->GetTrack(), index);
    if (!tail || !GetRecord()->AddNewStream(tail)) return FALSE;
    if (!whole) {
        // The clip keeps its order losing its end; it is committed once its last cut is made.
        const LONG count = clip->GetEventCount();
        // With 10 events and a cut at index 6, the tail has its copies of events 6 to 9, and these
        // 4 now leave the clip. The copy has to come first.
        clip->RemoveEvents(index, count - index);
        tail->CommitEdit();
        // Tells Execute that events were removed from this clip, so that it commits it after the
        // last cut.
        m_headCut = TRUE;
    }
    // The tail starts and the clip ends at the same time, so the two pieces meet without a gap or
    // an overlap.
    if (FAILED(tail->SetAbsoluteContentStart(ClipWindowTime(tail, at)))) return FALSE;
    return SUCCEEDED(clip->SetAbsoluteEnd(ClipWindowTime(clip, at)));
}

BOOL CCmdSplitClips::Execute(CTrkEvtSelection*) {
    std::set<CTrack*> tracks;
    for (CStream* clip : m_clips) {
        // Latest first: each cut leaves the part before it in the clip for the next one.
        m_headCut = FALSE;
        // The list of cuts is complete before the first cut is made, so the changes to the clip's
        // window and events do not disturb the loop.
        for (LONGLONG t : CutTimes(clip))
            if (!SplitStreamAt(clip, t)) return FALSE;
        if (m_headCut) clip->CommitEdit();
        if (clip->GetTrack()) tracks.insert(clip->GetTrack());
    }
    // The set holds a track once however many of its clips were cut, so each track is sorted one
    // time, after its new pieces are in.
    for (CTrack* t : tracks) t->SortClips();
    return TRUE;
}

// ---- Create Clips -----------------------------------------------------------------------------

int CCmdCreateClips::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    // Audio clips are cut to the range after the walk; envelopes stay; the MIDI events move.
    if (stream->GetStreamKind() != 0) return kWalkNextStream;
    CTrack* track = stream->GetTrack();
    if (!track) return kWalkAbort;
    CStream* into = nullptr;
    size_t slot = 0;
    // m_created and m_taken run in parallel: a slot is one track's new clip and the events meant
    // for it. Events from several clips on one track therefore end up in a single new clip, which
    // takes its name from the first of those clips the walk met.
    for (size_t i = 0; i < m_created.size(); ++i)
        if (m_created[i].first == track->GetId()) {
            into = m_created[i].second;
            slot = i;
        }
    if (!into) {
        into = CStream::Create(track, 0, CStream::kListedClip);
        if (!into) return kWalkAbort;
        if (!GetRecord()->AddNewStream(into)) return kWalkAbort;
        into->SetName(stream->GetName());
        m_created.emplace_back(track->GetId(), into);
        m_taken.emplace_back();
        slot = m_created.size() - 1;
    }
    // A source is detached before its first event is removed, so that clips linked to it keep
    // theirs. Its place in m_sources marks this as done and lets Execute commit it later.
    if (std::find(m_sources.begin(), m_sources.end(), stream) == m_sources.end()) {
        if (!stream->DetachSharedEvents()) return kWalkAbort;
        m_sources.push_back(stream);
    }
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    // Events are set aside rather than appended at once, because they come clip by clip and clips
    // on a track may overlap. Execute sorts them first. The copy must be made before RemoveEvents
    // takes the event out of its source.
    m_taken[slot].push_back(ev);
    stream->RemoveEvents(index, 1);
    return kWalkChanged;
}

BOOL CCmdCreateClips::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    // The audio clips over the range on the tracks the selection covers, also those that start
    // before it (their events are not among the selected ones).
    m_audio.clear();
    for (CStream* clip : AudioClipsOver(selection)) {
        CStream* duplicate = nullptr;
        if (!record->AddStream(clip, &duplicate) || !duplicate) return FALSE;
        m_audio.push_back(duplicate);
    }
    return TRUE;
}

BOOL CCmdCreateClips::Execute(CTrkEvtSelection* work) {
    m_created.clear();
    m_sources.clear();
    m_taken.clear();
    // The walk comes first: through OnEvent it fills the lists cleared above, and the rest of the
    // method builds on them.
    if (!work || !work->ForEachEvent(this, FALSE, FALSE, kStreamsAll)) return FALSE;
    // The part of each audio clip inside the range becomes a clip of its own: an audio clip's
    // window plays one stretch of its audio, so the parts of a track are not joined.
    const LONGLONG from = work->GetFrom(), thru = work->GetThru();
    std::vector<CStream*> parts;
    for (CStream* clip : m_audio) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(clip, &start, &end);
        // A clip that only touches the range at one end has no part inside it.
        if (start >= thru || end <= from) continue;
        // Latest first, as Split Clips cuts: each cut leaves the part before it in the clip.
        if (SplitCutsWindow(clip, thru) && !SplitAudioClipAt(GetRecord(), clip, thru, thru)) return FALSE;
        // For a clip from 0 to 100 and a range from 20 to 60, the cut at 60 leaves 0 to 60 in the
        // clip, and the cut at 20 returns the piece from 20 to 60. When the clip starts inside the
        // range no second cut is needed, and the clip itself is the part.
        CStream* inside = SplitCutsWindow(clip, from) ? SplitAudioClipAt(GetRecord(), clip, from, from) : clip;
        if (!inside) return FALSE;
        if (inside->GetTrack()) inside->GetTrack()->SortClips();
        parts.push_back(inside);
    }
    for (size_t i = 0; i < m_created.size(); ++i) {
        CStream* clip = m_created[i].second;
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        std::vector<CEvent>& events = m_taken[i];
        // The sort is stable, so events at the same time stay in the order in which the walk met
        // them. Times are all read through the new clip's converter, which makes them comparable.
        std::stable_sort(events.begin(), events.end(), [conv](const CEvent& a, const CEvent& b) {
            return a.GetTime(conv).GetFixedTicks() < b.GetTime(conv).GetFixedTicks();
        });
        for (const CEvent& ev : events)
            if (!clip->AppendEvent(ev)) return FALSE;
        clip->CommitEdit();
        LONGLONG first = 0, last = 0;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            LONGLONG start = 0, end = 0;
            GetEventSpan(clip, i, &start, &end, TRUE);
            first = std::min(first, start);
            last = std::max(last, end);
        }
        // The window runs from the first event to the end of the last.
        first = clip->GetAbsoluteStart().GetFixedTicks();
        // Events starting at tick 960 and ending at tick 1920 give a length of 960 ticks. The
        // minimum of one tick keeps a window open when the last event ends where the first one
        // starts.
        clip->SetLength(CXTime(conv, std::max<LONGLONG>(last - first, kSplitFixed)), 0);
        if (clip->GetTrack()) clip->GetTrack()->SortClips();
    }
    // Each source is committed once, after the walk has taken all its events, and its event count
    // is therefore final when it is tested for being empty.
    for (CStream* s : m_sources) {
        s->CommitEdit();
        // A clip whose events all moved leaves the project.
        if (s->GetEventCount() == 0 && !GetRecord()->RemoveStream(s)) return FALSE;
    }
    // The new clips are the project's selection after the edit.
    for (auto& [id, clip] : m_created) parts.push_back(clip);
    for (CStream* clip : parts)
        if (!work->SelectStream(clip) || !GetRecord()->SelectAfterSwap(clip)) return FALSE;
    return TRUE;
}

// ---- Unlink Clips -----------------------------------------------------------------------------

LONG& GetUnlinkMethod() {
    static LONG method = 0;
    return method;
}

CString CCmdUnlinkClips::GetName() { return LoadClipCommandText(kUnlinkClipsName); }

BOOL CCmdUnlinkClips::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_clips.clear();
    m_liveStores.clear();
    for (CStream* clip : selection->GetSelectedStreams()) {
        CStream* duplicate = nullptr;
        if (!record->AddStream(clip, &duplicate) || !duplicate) return FALSE;
        if (std::find(m_clips.begin(), m_clips.end(), duplicate) != m_clips.end()) continue;
        m_clips.push_back(duplicate);
        // The store is read from the live clip, not from the duplicate, because Execute groups the
        // clips by what they shared in the project. The entry at index i belongs to the clip at
        // index i in m_clips, so both lists must grow together.
        m_liveStores.push_back(clip->GetStore());
    }
    return TRUE;
}

BOOL CCmdUnlinkClips::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    const std::vector<CStream*>& clips = m_clips;
    // Method 1 parts every selected clip from all others. Method 0 keeps selected clips that
    // shared a store linked to one another, and parts them only from clips outside the selection.
    // Other values fail.
    if (m_method == 1) {
        for (CStream* s : clips)
            if (!s->DetachSharedEvents()) return FALSE;
        return TRUE;
    }
    if (m_method != 0) return FALSE;
    // The selected clips of each store move together onto one copy of it.
    std::vector<const void*> stores;
    for (const void* store : m_liveStores)
        if (std::find(stores.begin(), stores.end(), store) == stores.end()) stores.push_back(store);
    // With clips A and B on one store and C on another, A gets a copy, B joins A's copy, and C
    // gets its own. The first clip of a store must be detached before the others join it, or they
    // would be back on the old store.
    for (const void* store : stores) {
        CStream* first = nullptr;
        for (size_t i = 0; i < clips.size(); ++i) {
            CStream* s = clips[i];
            if (m_liveStores[i] != store) continue;
            if (!first) {
                if (!s->DetachSharedEvents()) return FALSE;
                first = s;
            } else if (!s->ShareStoreOf(first)) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// ---- Drag and drop ------------------------------------------------------------------------------

namespace dragdrop {
namespace {

// The dragged clips leave the project, each with its own envelopes.
class CCmdTakeClips final : public CFenwCommand {
public:
    explicit CCmdTakeClips(const std::vector<CStream*>& clips) : m_clips(clips) {}
    UINT GetCommandId() override { return 0; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection*, CDuperSwapper* record) override {
        m_taken.clear();
        // A stream may turn up twice, for instance when a clip is listed more than once. It is
        // taken only the first time, so Execute removes it once.
        std::set<CStream*> seen;
        for (CStream* clip : m_clips) {
            std::vector<CStream*> group = ClipEnvelopesOf(clip);
            group.insert(group.begin(), clip);
            for (CStream* s : group) {
                if (!seen.insert(s).second) continue;
                CStream* duplicate = nullptr;
                if (!record->AddStream(s, &duplicate) || !duplicate) return FALSE;
                m_taken.push_back(duplicate);
            }
        }
        // With nothing to take the command fails instead of passing as a move that changed
        // nothing.
        return m_taken.empty() ? FALSE : TRUE;
    }
    BOOL Execute(CTrkEvtSelection*) override {
        for (CStream* s : m_taken)
            if (!GetRecord()->RemoveStream(s)) return FALSE;
        return TRUE;
    }

private:
    std::vector<CStream*> m_clips;
    std::vector<CStream*> m_taken;
};

// The program's clipboard holder swapped with one of the drop's own while the drop runs.
class CDropClipboard {
public:
    CDropClipboard() { GetClipboardHolder().Swap(m_kept); }
    // The second swap puts the user's clipboard back on every way out of the scope, exceptions
    // included. What the drop copied is then in m_kept and is destroyed with it.
    ~CDropClipboard() { GetClipboardHolder().Swap(m_kept); }
    CDropClipboard(const CDropClipboard&) = delete;
    CDropClipboard& operator=(const CDropClipboard&) = delete;

private:
    CClipboardHolder m_kept;
};

}  // namespace
}  // namespace dragdrop

// The base is initialised before m_plan, so plan.copy is read while the plan is still whole; the
// move comes after.
CCmdDragDrop::CCmdDragDrop(DragDropPlan plan)
    : CUndoComposite(plan.copy ? kDragCopyName : kDragMoveName), m_plan(std::move(plan)) {}

BOOL CCmdDragDrop::Run(CTrkEvtSelection* selection) {
    // The composite must still be empty: an object that already holds its steps cannot run a
    // second time.
    if (!selection || !selection->GetProject() || !IsEmpty()) return FALSE;
    m_landed.clear();
    BOOL ok = FALSE;
    try {
        std::vector<CStream*> clips;
        for (CStream* clip : selection->GetSelectedStreams()) {
            const LONG kind = clip->GetStreamKind();
            CTrack* track = clip->GetTrack();
            // Only MIDI and audio clips on tracks that have a target are dragged; a selected clip
            // on another track stays where it is. Envelopes are not listed here, since a move
            // takes them along with their clip.
            if ((kind == 0 || kind == 1) && track && m_plan.trackMap.count(track->GetId())) clips.push_back(clip);
        }
        if (clips.empty()) return FALSE;
        // The scope ends with the try block, so the user's clipboard is back before a failed drop
        // is reverted below.
        dragdrop::CDropClipboard own;
        ok = RunSteps(selection, clips);
    } catch (const std::bad_alloc&) {
        ok = FALSE;
    }
    if (!ok) {
        // What the move took out comes back.
        Revert();
        m_landed.clear();
    }
    return ok;
}

// Carries out the drop in a strict order: copy the clips to the drop's clipboard, take them out
// when moving, paste, then set the layers. Each finished step joins the composite, and on FALSE
// Run reverts the steps that had joined it.
BOOL CCmdDragDrop::RunSteps(CTrkEvtSelection* selection, const std::vector<CStream*>& clips) {
    CSeq* project = selection->GetProject();
    const LONGLONG from = selection->GetFrom(), length = selection->GetThru() - from;
    CopyOptions carried;
    carried.tempos = carried.meters = carried.markers = carried.trackAutomation = FALSE;
    CSelectionCopier copier(carried, project, project->GetTempoMap(), project->GetMeterMap(), project->GetMarkerMap());
    // The copy has to be made before the clips are taken out, while they still stand in the
    // project.
    if (!copier.RunForTransfer(clips, from, from + length)) return FALSE;
    if (!m_plan.copy) {
        std::unique_ptr<CFenwCommand> take(new (std::nothrow) dragdrop::CCmdTakeClips(clips));
        // A step that could not be undone would leave Revert unable to bring the clips back, so it
        // counts as a failure.
        if (!take || !take->Do(selection) || !take->CanUndo()) return FALSE;
        if (!Add(std::move(take))) return FALSE;
    }
    PasteOptions options;
    // A selection from tick 960 dragged 1920 ticks to the left lands at 0, not at -960.
    options.pasteTime = std::max<LONGLONG>(0, from + m_plan.delta);
    options.doWithExisting = std::clamp<LONG>(m_plan.dropBehavior, kPasteBlend, kPasteSlide);
    // Blending ignores the measure setting. With the other behaviours it also rounds the repeat
    // length to measures, counted from the place of the paste.
    options.alignToMeasures = options.doWithExisting != kPasteBlend && m_plan.measureAlign;
    options.repeatLength = options.alignToMeasures ? RoundLengthToMeasures(project, options.pasteTime, length) : length;
    options.tempos = options.meters = options.markers = options.trackAutomation = FALSE;
    options.linkRepetitions = FALSE;
    // Only a copy can be linked to its source: after a move the source clips have left the
    // project.
    options.linkToSource = m_plan.copy && m_plan.linked;
    options.otherProject = FALSE;
    options.autoCrossfade = m_plan.autoCrossfade;
    options.crossInCurve = m_plan.crossInCurve;
    options.crossOutCurve = m_plan.crossOutCurve;
    options.hasTrackMap = TRUE;
    options.trackMap = m_plan.trackMap;
    std::vector<LONG> ids;
    // The paste starts on the target of the first carried track. With no carried track
    // startTrackId keeps its default.
    if (CSeq* carriedProject = GetClipboardHolder().GetProject()) carriedProject->GetTrackIds(&ids, FALSE);
    if (!ids.empty()) options.startTrackId = options.trackMap[ids.front()];
    std::unique_ptr<CCmdPaste> paste(new (std::nothrow) CCmdPaste(options));
    if (!paste || !paste->Run(selection) || !paste->CanUndo()) return FALSE;
    m_landed = paste->GetPasted();
    if (m_plan.moveLayers) {
        // The landed clips are the paste's own: their layer comes and goes with them.
        for (CStream* clip : m_landed) {
            const LONG layer = clip->GetOrdinal();
            // The clips keep their distance from the base layer. With base 2 and target 5, layer 2
            // goes to 5 and layer 4 to 7, while layer 1, below the base, goes to 5 as well.
            const LONG to = layer >= m_plan.baseLayer ? m_plan.targetLayer + (layer - m_plan.baseLayer) : m_plan.targetLayer;
            CTrack* track = clip->GetTrack();
            if (to != layer && (!track || to < 0 || FAILED(track->MoveClipToLayer(clip, to)))) {
                // The paste has not joined the composite yet, so Revert in Run would not reach it;
                // it has to be undone here.
                paste->Undo();
                return FALSE;
            }
        }
    }
    return Add(std::move(paste));
}

// ---- Clip properties ----------------------------------------------------------------------------

namespace clipprops {
namespace {

constexpr UINT kClipPropertiesName = 16871;
constexpr LONGLONG kFixed = 65536;
constexpr DWORD kMuteFlag = 1;  // bit 0 of the clip object's flags

// Rounds to the nearest tick by adding bit 15, the half: 98304 is 1.5 ticks and gives 1 + 1 = 2,
// while 147456 is 2.25 ticks and gives 2.
LONG RoundTicks(LONGLONG fixed) { return LONG((fixed >> 16) + ((fixed >> 15) & 1)); }

// One clip's name, start and length: each swap puts the kept values on the clip and keeps the
// clip's own, so undo and redo are the same exchange.
class CClipPropAction final : public CUndoAction {
public:
    // Only stores the new values; nothing changes until Redo is called, which the creator does
    // before handing the action to the composite. The stream is not owned and must live as long as
    // the action can still be stepped.
    CClipPropAction(CStream* stream, const ClipPropValues& v, BOOL name, BOOL start, BOOL length, BOOL mute)
        : m_stream(stream), m_name(v.name), m_start(LONGLONG(v.startTicks) * kFixed),
          m_length(LONGLONG(v.lengthTicks) * kFixed), m_nameChanged(name), m_startChanged(start),
          m_lengthChanged(length), m_muteChanged(mute), m_muted(v.muted) {}
    CString GetName() override { return CString(); }
    BOOL Swap() {
        if (m_nameChanged) {
            const CString old(m_stream->GetName());
            m_stream->SetName(m_name);
            m_name = old;
        }
        // Start and length are both read before anything moves, so that the kept length is that of
        // the old window and not one measured from the new start.
        const LONGLONG oldStart = m_stream->GetAbsStart().GetFixedTicks();
        const LONGLONG oldLength = m_stream->GetAbsEnd().GetFixedTicks() - oldStart;
        if (m_startChanged) {
            CXTime t(m_stream->GetAbsStart());
            if (FAILED(m_stream->MoveAbsStartTo(t.SetFixedTicks(std::max<LONGLONG>(0, m_start))))) return FALSE;
            m_start = oldStart;
        }
        if (m_lengthChanged) {
            CXTime end(m_stream->GetAbsStart());
            // The end is counted from the start as it is now, so the start has to be exchanged
            // first. Going from start 100 and length 50 to start 200 and length 80 puts the end at
            // 280; undo moves the start back to 100 and the end to 150. A length below one tick is
            // raised to one.
            end.SetFixedTicks(m_stream->GetAbsStart().GetFixedTicks() + std::max<LONGLONG>(kFixed, m_length));
            if (FAILED(m_stream->SetAbsoluteEnd(end))) return FALSE;
            m_length = oldLength;
        }
        if (m_muteChanged) {
            const BOOL old = m_stream->TestClipFlags(kMuteFlag);
            if (FAILED(m_stream->SetClipFlags(kMuteFlag, m_muted ? kMuteFlag : 0))) return FALSE;
            m_muted = old;
        }
        m_stream->CommitEdit();
        return TRUE;
    }
    BOOL Undo() override {
        if (!Swap()) return FALSE;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (!Swap()) return FALSE;
        m_state = kDone;
        return TRUE;
    }

private:
    CStream* m_stream;
    CString m_name;
    LONGLONG m_start, m_length;
    BOOL m_nameChanged, m_startChanged, m_lengthChanged, m_muteChanged;
    BOOL m_muted;
};

}  // namespace
}  // namespace clipprops

using clipprops::CClipPropAction;
using clipprops::RoundTicks;

// Picks the power of two nearest to the number of beats at 120 per minute, then the tempo at which
// those beats fill the clip exactly. Five seconds at 48000 samples a second are 10 half seconds;
// log2 of 10 is 3.32, which rounds to 3, so 8 beats at a tempo of 96.
void ClipLoopDefaults(LONGLONG lengthSamples, double sampleRate, LONG* beats, double* tempo) {
    *beats = 1;
    *tempo = 120.0;
    // Written as negations so that a rate that is not a number is caught too. The defaults of 1
    // beat and 120 then stand.
    if (!(lengthSamples > 0) || !(sampleRate > 0) || !std::isfinite(sampleRate)) return;
    const double seconds = double(lengthSamples) / sampleRate;
    const double exponent = std::trunc(std::log2(double(lengthSamples) / (sampleRate * 0.5)) + 0.5);
    // The cap on the exponent keeps the value within LONG for very long clips. A tenth of a second
    // gives exponent -1 and so 0.5, which becomes 0 and is raised to 1 beat below.
    double b = exponent > 11 ? 2048.0 : std::pow(2.0, exponent);
    LONG n = b < 1.0 ? 0 : LONG(b);
    if (n == 0) n = 1;
    // An exponent of 11 or more gives 2048, so 1024 beats is the most that comes out. The tempo is
    // worked out from the limited count.
    if (n < 1 || n > 1024) n = 1024;
    *beats = n;
    *tempo = double(n) / (seconds / 60.0);
}

void SplitPitchRatio(double ratio, LONG* semitones, double* cents) {
    *semitones = 0;
    *cents = 0.0;
    // Zero, negative and non-finite ratios have no usable logarithm and leave both results at 0.
    if (!(ratio > 0) || !std::isfinite(ratio)) return;
    const double s = std::log2(ratio) * 12.0;
    // Rounding to the nearest semitone keeps the cents between -50 and 50: 6.6 semitones become 7
    // and -40 cents, not 6 and 60.
    const double whole = std::floor(s + 0.5);
    double c = std::floor((s - whole) * 10000.0 + 0.5) * 0.01;
    // Beyond two octaves both values stop at their limits together. A ratio of 0.2 is about -27.9
    // semitones and gives -24 and -50.
    if (whole < -24) {
        *semitones = -24;
        *cents = -50.0;
        return;
    }
    if (whole > 24) {
        *semitones = 24;
        *cents = 50.0;
        return;
    }
    *semitones = LONG(whole);
    *cents = c;
}

// Fills the sheet from the first selected MIDI or audio clip; the other clips only set the flags
// that tell where they differ from it. FALSE when there is no such clip, with out already reset if
// it was given.
BOOL CClipProperties::LoadSheet(CTrkEvtSelection* selection, ClipPropValues* out) {
    if (!selection || !out) return FALSE;
    *out = ClipPropValues{};
    CStream* first = nullptr;
    int count = 0;
    for (CStream* s : selection->GetSelectedStreams()) {
        const LONG kind = s->GetStreamKind();
        if (kind != 0 && kind != 1) continue;
        if (!first) first = s;
        ++count;
    }
    if (!first) return FALSE;
    out->single = count == 1;
    out->name = CString(first->GetName());
    const LONGLONG start = first->GetAbsStart().GetFixedTicks(), end = first->GetAbsEnd().GetFixedTicks();
    out->startTicks = RoundTicks(start);
    out->lengthTicks = RoundTicks(end - start);
    out->muted = first->TestClipFlags(clipprops::kMuteFlag);
    out->audio = first->GetStreamKind() == 1;
    // The other clips of the same track that play the first clip's events.
    if (out->single)
        if (CTrack* track = first->GetTrack())
            for (LONG i = 0; i < track->GetClipCount(); ++i)
                if (CStream* c = track->GetClipAt(i); c && c != first && c->GetStore() && c->GetStore() == first->GetStore())
                    ++out->linkedCount;
    BOOL empty = first->GetEventCount() == 0;
    for (CStream* s : selection->GetSelectedStreams()) {
        const LONG kind = s->GetStreamKind();
        if (s == first || (kind != 0 && kind != 1)) continue;
        const LONGLONG st = s->GetAbsStart().GetFixedTicks(), en = s->GetAbsEnd().GetFixedTicks();
        // Compared at full precision, not in the rounded ticks the sheet holds: two clips can
        // round to the same tick and still count as different. Names, by contrast, match
        // regardless of case.
        if (st != start) out->sameStart = FALSE;
        if (en - st != end - start) out->sameLength = FALSE;
        if (CString(s->GetName()).CompareNoCase(out->name) != 0) out->sameName = FALSE;
        if (s->TestClipFlags(clipprops::kMuteFlag) != out->muted) out->mutedDiffers = TRUE;
        if (s->GetEventCount() == 0) empty = TRUE;
    }
    if (CSeq* seq = selection->GetProject()) {
        ITimeConvert* time = seq->GetTimeServer();
        // Without a time converter the rate is 0, and ClipLoopDefaults answers with 1 beat at a
        // tempo of 120.
        out->sampleRate = time ? double(time->GetSampleRate()) : 0.0;
        out->lengthSamples = first->GetAbsEnd().GetSamples() - first->GetAbsStart().GetSamples();
    }
    // The defaults go in first, so that below a looping clip replaces only those for which it
    // holds a value above 0.
    ClipLoopDefaults(out->lengthSamples, out->sampleRate, &out->beats, &out->tempo);
    // A clip that does not loop yet is offered the whole loop page only when it is audio.
    const CStreamLoopRemix* loop = first->FindLoopRemix();
    // The loop page needs exactly one clip, with events in it. A MIDI clip qualifies only when it
    // loops already.
    out->loopAllowed = out->single && !empty && (out->audio || (loop && loop->IsLooping()));
    if (loop && loop->IsLooping()) {
        out->looping = loop->IsBeatMode();
        out->stretch = TRUE;
        out->pitchFollow = loop->GetFollowPitch();
        if (loop->GetBeats() > 0) out->beats = LONG(loop->GetBeats());
        if (loop->GetSourceTempo() > 0) out->tempo = loop->GetSourceTempo();
        out->reference = LONG(loop->GetRootNote());
        if (loop->GetPitchRatio() > 0) out->pitchRatio = loop->GetPitchRatio();
    }
    return TRUE;
}

CUndoComposite* CClipProperties::Run(CTrkEvtSelection* selection, const ClipPropValues& values, BOOL nameChanged,
                                     BOOL startChanged, BOOL lengthChanged, BOOL muteChanged) {
    return RunWithLoop(selection, values, nameChanged, startChanged, lengthChanged, muteChanged, FALSE);
}

CUndoComposite* CClipProperties::RunWithLoop(CTrkEvtSelection* selection, const ClipPropValues& values,
                                             BOOL nameChanged, BOOL startChanged, BOOL lengthChanged,
                                             BOOL muteChanged, BOOL loopChanged) {
    // Null stands both for nothing to change and for a failed step whose predecessors were
    // reverted. Otherwise the caller owns a composite whose changes are already in effect.
    if (!selection || !(nameChanged || startChanged || lengthChanged || muteChanged || loopChanged)) return nullptr;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(clipprops::kClipPropertiesName));
    if (!group) return nullptr;
    CStream* first = nullptr;
    for (CStream* s : selection->GetSelectedStreams()) {
        const LONG kind = s->GetStreamKind();
        if (kind != 0 && kind != 1) continue;
        if (!first) first = s;
        // With only the loop settings changed, the walk still goes on to find the first clip but
        // makes no action.
        if (!(nameChanged || startChanged || lengthChanged || muteChanged)) continue;
        std::unique_ptr<CClipPropAction> action(
            new (std::nothrow) CClipPropAction(s, values, nameChanged, startChanged, lengthChanged, muteChanged));
        // Redo puts the new values on the clip and leaves the old ones in the action. It also sets
        // the state to done, without which CanUndo would refuse the action later.
        if (!action || !action->Redo()) {
            group->Revert();
            return nullptr;
        }
        if (!group->Add(std::move(action))) {
            group->Revert();
            return nullptr;
        }
    }
    // The loop settings last: their command works on a copy of the clip it swaps in, so the
    // per-clip actions above keep the stream they changed.
    if (loopChanged && first) {
        LoopRemixParams p;
        // The mirror of LoadSheet, where looping is read from the beat mode and stretch is set for
        // any looping clip. Following the tempo needs a loop, so either value turns looping on.
        p.tempoFollow = values.looping;
        p.looping = values.stretch || values.looping;
        p.loopFlag = values.pitchFollow;
        p.beats = values.beats;
        p.tempo = values.tempo;
        p.loopOption = values.reference;
        p.pitchRatio = values.pitchRatio;
        // Only the first clip gets the loop settings, even when the changes above went to several.
        std::unique_ptr<CCmdLoopRemix> loop(CCmdLoopRemix::Run(selection, first, kApplyClipProperties, p));
        if (!loop || !group->Add(std::move(loop))) {
            group->Revert();
            return nullptr;
        }
    }
    // A selection without MIDI or audio clips ends here, so that no empty step reaches the caller.
    if (group->IsEmpty()) return nullptr;
    return group.release();
}
