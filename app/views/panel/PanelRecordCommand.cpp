/*
 * Applies a panel's takes to the project as one undoable edit. Prepare collects the ids of the
 * tracks the takes name and has the undo record copy those tracks' MIDI clips into m_copies;
 * Execute then changes only these copies, so it depends on Prepare having run. For each take, the
 * old events over its span go first and its items are inserted after.
 */
#include "app/views/panel/PanelRecordCommand.h"

#include <algorithm>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "panels/PanelMidi.h"
#include "panels/Widget.h"

namespace {

// The low 16 bits hold the fraction of a tick, so adding half a tick before the shift rounds to
// the nearest one: 10.5 ticks give 11, 10.25 give 10.
LONG WholeTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + xtime::kFixedPerTick / 2) >> 16); }

// The first event at or after ticks.
LONG LowerBoundTicks(CStream* clip, LONG ticks) {
    // A binary search, so it relies on the clip's events being in time order. With events at 0,
    // 480, 480 and 960, asking for 480 gives index 1; when all are earlier it gives the event
    // count.
    LONG lo = 0, hi = clip->GetEventCount();
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        LONGLONG at = 0;
        clip->GetEventAt(mid, &at);
        if (WholeTicks(at) < ticks) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

}  // namespace

BOOL CCmdPanelWrite::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    if (!m_project) return FALSE;
    m_copies.clear();
    std::set<int> tracks;
    for (const PanelRecordTake& take : m_takes)
        for (const PanelRecordItem& item : take.items) tracks.insert(item.track);
    // Only the tracks written are entered: the others stay as they are.
    for (int id : tracks) {
        CTrack* track = nullptr;
        // A missing or audio track gets no entry in m_copies, so its items are later passed over
        // without failing the step.
        if (FAILED(m_project->GetTrackById(id, &track)) || !track || track->IsAudioTrack()) continue;
        std::vector<CStream*>& copies = m_copies[id];
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (!clip || !clip->IsStreamKind(0)) continue;
            CStream* copy = nullptr;
            if (!record->AddStream(clip, &copy) || !copy) return FALSE;
            copies.push_back(copy);
        }
    }
    return TRUE;
}

void CCmdPanelWrite::RemoveMatching(const PanelRecordItem& item, DWORD from, DWORD to) {
    auto it = m_copies.find(item.track);
    if (it == m_copies.end() || !item.action) return;
    for (CStream* clip : it->second) {
        BOOL removed = FALSE;
        LONG i = LowerBoundTicks(clip, static_cast<LONG>(from));
        while (i < clip->GetEventCount()) {
            LONGLONG at = 0;
            CEvent* e = clip->GetEventAt(i, &at);
            if (!e || WholeTicks(at) > static_cast<LONG>(to)) break;
            PanelEvent pe;
            if (EventToPanelEvent(*e, &pe) && item.action->MatchesEvent(pe, -1)) {
                // The next event slides into this index, so i stays put and the count is read
                // again.
                clip->RemoveEvents(i, 1);
                removed = TRUE;
                continue;
            }
            ++i;
        }
        if (removed) clip->CommitEdit();
    }
}

BOOL CCmdPanelWrite::Insert(const PanelRecordItem& item, CStream** lastClip, LONG* lastIndex, DWORD* lastTicks) {
    auto it = m_copies.find(item.track);
    // A track without MIDI clips takes no events.
    if (it == m_copies.end() || it->second.empty()) return TRUE;
    CEvent event;
    if (!PanelEventToEvent(item.event, &event)) return TRUE;
    const LONGLONG at = static_cast<LONGLONG>(item.event.time) * xtime::kFixedPerTick;
    event.SetFixedTicks(at);
    CStream* clip = nullptr;
    LONG index = 0;
    // Items of the same tick keep their order: after one placed at index 3, the next goes to 4,
    // where a fresh search could put it ahead of the first.
    if (*lastClip && *lastTicks == item.event.time &&
        std::find(it->second.begin(), it->second.end(), *lastClip) != it->second.end()) {
        clip = *lastClip;
        index = *lastIndex + 1;
    } else {
        // The clip whose window holds the time, else the last one starting before it (widened).
        CStream* before = nullptr;
        for (CStream* c : it->second) {
            LONGLONG ws = 0, we = 0;
            GetStreamWindow(c, &ws, &we);
            if (at >= ws && at < we) {
                clip = c;
                break;
            }
            if (ws <= at) before = c;
        }
        if (!clip) clip = before ? before : it->second.front();
        index = LowerBoundTicks(clip, static_cast<LONG>(item.event.time));
    }
    if (!PlaceWidening(clip, index, event)) return FALSE;
    *lastClip = clip;
    *lastIndex = index;
    *lastTicks = item.event.time;
    return TRUE;
}

BOOL CCmdPanelWrite::Execute(CTrkEvtSelection*) {
    for (const PanelRecordTake& take : m_takes) {
        // Removal finishes for the whole take before any insertion; done item by item, a later
        // item's removal could erase events this take had just inserted.
        for (const PanelRecordItem& item : take.items) RemoveMatching(item, take.start, take.end);
        CStream* lastClip = nullptr;
        LONG lastIndex = -1;
        DWORD lastTicks = 0;
        for (const PanelRecordItem& item : take.items)
            if (!Insert(item, &lastClip, &lastIndex, &lastTicks)) return FALSE;
    }
    return TRUE;
}
