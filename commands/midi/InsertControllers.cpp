/*
 * Fills a time range on one or more tracks with stepped controller values. Prepare turns the
 * selection, or the current track, into a list of track ids in m_targets and registers their clips
 * with the record before anything changes. Execute looks each id up again in the project it is
 * given and hands the track to OnTrack, which clears matching events, finds or makes a clip, and
 * places the values that PlanRamp computes. Because m_targets is the only link between the two
 * steps, Prepare has to run first.
 */
#include "commands/midi/InsertControllers.h"

#include <algorithm>
#include <new>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr LONG kStreamAudio = 1, kStreamShape = 2;

CTrack* ProjectTrack(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

// A null stream counts as audio here, so callers get FALSE for it and need no check of their own.
BOOL IsEventClip(CStream* s) {
    const LONG kind = s ? s->GetStreamKind() : kStreamAudio;
    return kind != kStreamAudio && kind != kStreamShape ? TRUE : FALSE;
}

}  // namespace

InsertControllersOptions& GetInsertControllersOptions() {
    static InsertControllersOptions options;
    return options;
}

// An empty selection leaves a stored range alone, while both ends at 0 count as nothing stored.
// Adding 0x8000 before the shift rounds to the nearest tick: 98304 is 1.5 ticks and gives 2.
void FollowSelectionRange(InsertControllersOptions* options, LONGLONG selFrom, LONGLONG selThru) {
    if ((options->from == 0 && options->thru == 0) || selFrom != selThru) {
        // Rounded ticks of the fixed-point range.
        options->from = static_cast<LONG>((std::max<LONGLONG>(selFrom, 0) + 0x8000) >> 16);
        options->thru = static_cast<LONG>((std::max<LONGLONG>(selThru, 0) + 0x8000) >> 16);
    }
}

std::vector<std::pair<LONG, LONG>> CCmdInsertControllers::PlanRamp(const InsertControllersOptions& o) {
    // Wheel options run from -8192 to 8191 and are shifted to 0..16383. The others are only
    // clamped, so a controller value of 200 is written as 127.
    const LONG offset = o.type == InsertControllersOptions::kWheel ? 8192 : 0;
    const LONG top = o.type == InsertControllersOptions::kController ? 127 : 16383;
    auto value = [&](LONG v) { return std::clamp<LONG>(v + offset, 0, top); };
    std::vector<std::pair<LONG, LONG>> out;
    // A flat or zero-length ramp becomes a single event at the start holding the end value.
    // Leaving here also keeps the division by end - begin below from dividing by zero.
    if (o.begin == o.end || o.from == o.thru) {
        out.emplace_back(o.from, value(o.end));
        return out;
    }
    const LONG n = o.end > o.begin ? o.end - o.begin : o.begin - o.end;
    const LONG step = o.end > o.begin ? 1 : -1;
    LONG previous = 0;
    for (LONG k = 0; k <= n; ++k) {
        const LONG i = k * step;
        const LONG v = o.begin + i;
        // Time advances in proportion to value: 0 to 4 over ticks 0 to 10 gives ticks 0, 2, 5, 7
        // and 10. On a falling ramp both i and end - begin are negative, so the signs cancel.
        const LONG t = o.from + MulDivTrunc(i, o.thru - o.from, o.end - o.begin);
        // One value a tick, the first that falls on it; the end value always.
        const bool sameTick = k > 0 && t == previous;
        previous = t;
        // With 0 to 4 over ticks 0 to 2, values 1 and 3 land on ticks already used and are
        // dropped, leaving 0, 2 and 4.
        if (sameTick && v != o.begin && v != o.end) continue;
        out.emplace_back(t, value(v));
    }
    return out;
}

BOOL CCmdInsertControllers::RegisterTrack(CDuperSwapper* record, CTrack* track) {
    const LONG id = track->GetId();
    if (track->GetClipCount() == 0) {
        // The ramp needs a clip: a new one in the duplicate moves in with the swap.
        CTrack* copy = nullptr;
        if (!record->AddTrack(id, &copy)) return FALSE;
    } else {
        // All the clips are registered, not just the one the ramp lands in, because OnTrack
        // removes matching events from every event clip of the track.
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (!record->AddStream(track->GetClipAt(c), nullptr)) return FALSE;
    }
    // The id is stored only after registration succeeded, so Execute never edits a track the
    // record does not hold.
    m_targets.push_back(id);
    return TRUE;
}

BOOL CCmdInsertControllers::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_targets.clear();
    m_warning = 0;
    CSeq* project = record->GetProject();
    if (m_options.type < InsertControllersOptions::kWheel || m_options.type > InsertControllersOptions::kNrpn)
        return FALSE;
    std::vector<LONG> ids;
    if (selection->HasSelectedTracks()) {
        std::set<LONG> holding;
        for (CStream* s : selection->GetSelectedStreams())
            if (s->GetTrack()) holding.insert(s->GetTrack()->GetId());
        // A track qualifies by being selected itself or by holding a selected clip. Walking the
        // project's tracks instead of the two selections adds each one once, in track order.
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            const LONG id = project->TrackIndexToId(i);
            if (selection->IsTrackInSelection(id) || holding.count(id)) ids.push_back(id);
        }
    } else if (project->HasTrackId(m_currentTrack)) {
        ids.push_back(m_currentTrack);
    }
    if (ids.empty()) {
        // No track to write to: a new one would have to be made, which this edit does not do.
        m_warning = kWarnNoTrack;
        return FALSE;
    }
    m_targets.reserve(ids.size());
    for (LONG id : ids) {
        CTrack* track = ProjectTrack(project, id);
        // Tracks that cannot take the ramp are passed over without a warning. If no other track is
        // left, m_targets stays empty and Execute succeeds without changing anything.
        if (!track || track->IsAudioTrack() || track->IsSystemTrack()) continue;
        if (!RegisterTrack(record, track)) {
            m_warning = kWarnOutOfMemory;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CCmdInsertControllers::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    for (LONG id : m_targets) {
        CTrack* track = ProjectTrack(work->GetProject(), id);
        if (!track || OnTrack(work, track) == kWalkAbort) return FALSE;
    }
    return TRUE;
}

BOOL CCmdInsertControllers::MakeTemplate(CEvent* ev) const {
    // Indexed by the option type, so the order must match kWheel, kController, kRpn, kNrpn in the
    // options struct.
    static const BYTE kKinds[] = {EventKind::WHEEL, EventKind::CONTROL, EventKind::RPN, EventKind::NRPN};
    if (m_options.type < 0 || m_options.type > 3) return FALSE;
    *ev = CEvent(kKinds[m_options.type]);
    // Options count channels from 1 and events from 0: channel 10 is stored as 9, and values
    // outside 1..16 go to the nearest end.
    ev->SetChannel(static_cast<BYTE>(std::clamp<LONG>(m_options.channel, 1, 16) - 1));
    if (m_options.type != InsertControllersOptions::kWheel) ev->SetCtrlNum(m_options.number);
    return TRUE;
}

int CCmdInsertControllers::OnTrack(CTrkEvtSelection*, CTrack* track) {
    if (track->IsAudioTrack() || track->IsSystemTrack()) return kWalkContinue;
    CEvent model;
    if (!MakeTemplate(&model)) return kWalkAbort;
    const LONGLONG from = static_cast<LONGLONG>(m_options.from) << 16;
    const LONGLONG thru = static_cast<LONGLONG>(m_options.thru) << 16;
    // What the ramp replaces: the same kind, channel and number from `from` through `thru`.
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* s = track->GetClipAt(c);
        if (!IsEventClip(s)) continue;
        // Runs backwards so that a removal does not shift the indexes still to be visited.
        for (LONG i = s->GetEventCount() - 1; i >= 0; --i) {
            LONGLONG at = 0;
            CEvent* ev = s->GetEventAt(i, &at);
            if (!ev || at < from || at > thru || ev->GetKind() != model.GetKind() ||
                ev->GetChannel() != model.GetChannel())
                continue;
            if (m_options.type != InsertControllersOptions::kWheel && ev->GetCtrlNum() != model.GetCtrlNum()) continue;
            s->RemoveEvents(i, 1);
        }
    }
    CStream* target = nullptr;
    std::vector<CStream*> at;
    if (track->GetClipsAt(&from, &at, 1, -1, CTrack::kSkipEnvelopes))
        for (CStream* s : at)
            if (IsEventClip(s)) {
                target = s;
                break;
            }
    if (!target) {
        // A clip made here was unknown to Prepare, so it has to be added to the record now for
        // undo to cover it.
        target = CStream::Create(track, 1, 0);
        if (!target || !GetRecord()->AddNewStream(target)) {
            m_warning = kWarnOutOfMemory;
            return kWalkAbort;
        }
    }
    for (const auto& [tick, value] : PlanRamp(m_options)) {
        CEvent ev(model);
        ev.SetTicks(tick);
        if (m_options.type == InsertControllersOptions::kWheel)
            ev.SetValue14(value);
        else
            ev.SetCtrlVal(value);
        // Looked up again for each value, since the previous placement changed the event list; the
        // clamp keeps the result a valid insert position.
        LONG index = target->FindEventByTicks(tick, FALSE);
        index = std::clamp<LONG>(index, 0, target->GetEventCount());
        if (!target->PlaceEvent(index, &ev)) {
            m_warning = kWarnOutOfMemory;
            return kWalkAbort;
        }
    }
    return kWalkContinue;
}
