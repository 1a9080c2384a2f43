/*
 * Carries out edits of single events or groups of events in a clip on a copy taken from an undo
 * record, so that a refused edit leaves the clip itself alone. Each Create checks its arguments
 * and hands a new action to RunOrDrop, which runs it through Do and gives back null if that fails.
 * Prepare must come before Execute, since it registers the clip and fills in the copy that Execute
 * edits. Placing or lengthening events may widen the clip's window, and the hidden events this
 * would uncover are removed first.
 */
#include "commands/undo/EventActions.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/XTime.h"

namespace {

// The event's time and end (absolute fixed-point ticks) in the clip's converter.
void EventSpan(CStream* clip, const CEvent& event, LONGLONG* start, LONGLONG* end) {
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    *start = event.GetTime(conv).GetFixedTicks();
    // The end is exclusive. With fixed ticks of 65536 to the tick, a length of 3 ticks gives start
    // + 196608, and a length of 0 gives start + 65536.
    CXTime length;
    event.GetDurationTime(&length, conv, FALSE);
    // The window is open at its end: an event without length (a controller) needs one tick of it.
    *end = *start + std::max<LONGLONG>(length.GetFixedTicks(), LONGLONG(1) << 16);
}

// Runs a made action; the maker's null for one that could not run.
template <class Action>
Action* RunOrDrop(Action* action, CTrkEvtSelection* selection) {
    // Owning the action from here on means every early return, and any other exception leaving Do,
    // deletes it. A null from the nothrow new fails the same test as a refused Do, so the Create
    // methods need no check of their own.
    std::unique_ptr<Action> owned(action);
    try {
        if (!owned || !selection || !owned->Do(selection)) return nullptr;
    } catch (const std::bad_alloc&) {
        // Short of memory before the swap: only the record's copies were touched.
        return nullptr;
    }
    return owned.release();
}

}  // namespace

// The index may equal the event count, which appends. The event comes by value because PlaceEvent
// takes a pointer to a non-const one.
BOOL CEventAction::PlaceWidening(CStream* clip, LONG index, CEvent event) {
    if (!clip || index < 0 || index > clip->GetEventCount()) return FALSE;
    LONGLONG t = 0, end = 0, ws = 0, we = 0;
    EventSpan(clip, event, &t, &end);
    GetStreamWindow(clip, &ws, &we);
    // Read before the placement, after which the count would no longer tell. A clip that was empty
    // has no hidden events to drop, and its window is left as it is.
    const BOOL empty = clip->GetEventCount() == 0;
    if (!empty && clip->GetStreamKind() != 1) {
        // The hidden events the widened window would show go: they were not part of the clip.
        for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
            // Going from the last event down keeps the indexes still to be visited valid after a
            // removal.
            LONGLONG at = 0;
            if (!clip->GetEventAt(i, &at)) continue;
            // With a window of 100 to 200 and an event of 50 to 250, hidden events at 60 and 230
            // go. One at 30 stays, since the widened window does not reach it, and so does one at
            // 100, which was already visible.
            if ((at >= t && at < ws) || (at >= we && at < end && end > we)) {
                clip->RemoveEvents(i, 1);
                // A removal below the insertion point shifts it down: with index 5 and event 3
                // removed, the new event belongs at 4.
                if (i < index) --index;
            }
        }
    }
    if (!clip->PlaceEvent(index, &event)) return FALSE;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    // Each side moves on its own and only outwards, so an event inside the window changes neither.
    if (!empty && t < ws && FAILED(clip->SetAbsoluteContentStart(CXTime(conv, t)))) return FALSE;
    if (!empty && end > we && FAILED(clip->SetAbsoluteEnd(CXTime(conv, end)))) return FALSE;
    clip->CommitEdit();
    return TRUE;
}

// ---- Insert ------------------------------------------------------------------------------------------

CInsertEvent* CInsertEvent::Create(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event) {
    if (!stream) return nullptr;
    // The index is not checked here; PlaceWidening refuses one outside the copy's range when the
    // action runs.
    return RunOrDrop(new (std::nothrow) CInsertEvent(stream, index, event), selection);
}

BOOL CInsertEvent::Prepare(CTrkEvtSelection*, CDuperSwapper* record) { return record->AddStream(m_stream, &m_copy); }

BOOL CInsertEvent::Execute(CTrkEvtSelection*) { return PlaceWidening(m_copy, m_index, m_event); }

// ---- Modify ------------------------------------------------------------------------------------------

CModifyEvent* CModifyEvent::Create(CTrkEvtSelection* selection, CStream* oldStream, LONG oldIndex, CStream* newStream,
                                   const CEvent& newEvent, BOOL afterEqual, LONG* newIndex) {
    if (!oldStream || !newStream || oldIndex < 0 || oldIndex >= oldStream->GetEventCount()) return nullptr;
    CModifyEvent* action =
        RunOrDrop(new (std::nothrow) CModifyEvent(oldStream, oldIndex, newStream, newEvent, afterEqual), selection);
    // The caller's variable is written only on success and keeps its old value when the edit is
    // refused.
    if (action && newIndex) *newIndex = action->m_newIndex;
    return action;
}

BOOL CModifyEvent::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    if (!record->AddStream(m_old, &m_oldCopy)) return FALSE;
    // A clip edited within itself is registered once and both pointers name the one copy. Execute
    // compares them to tell such an edit from a move between clips.
    if (m_new == m_old) {
        m_newCopy = m_oldCopy;
        return TRUE;
    }
    return record->AddStream(m_new, &m_newCopy);
}

BOOL CModifyEvent::Execute(CTrkEvtSelection*) {
    CEvent old;
    if (!m_oldCopy->GetAbsoluteEvent(&old, m_oldIndex)) return FALSE;
    ITimeConvert* conv = m_newCopy->GetAbsoluteStart().PeekConverter();
    // Both times go through the new clip's converter, so that they can be compared and subtracted
    // even when the event comes from another clip.
    const LONGLONG from = old.GetTime(conv).GetFixedTicks(), to = m_event.GetTime(conv).GetFixedTicks();
    const BOOL audio = old.GetKind() == EventKind::WAVE || m_event.GetKind() == EventKind::WAVE;
    // With clip and time unchanged the order of events cannot change, so the event keeps its
    // index. This also takes audio events that stay where they are, before the audio case below.
    if (m_newCopy == m_oldCopy && from == to) {
        m_newIndex = m_oldIndex;
        CEvent event(m_event);
        return m_newCopy->ReplaceEventAt(m_oldIndex, &event) ? TRUE : FALSE;
    }
    if (audio) {
        // An audio event moves with its clip, never into another one.
        if (m_newCopy != m_oldCopy) return FALSE;
        LONGLONG start = 0, end = 0;
        GetStreamWindow(m_oldCopy, &start, &end);
        // The clip shifts by the distance the event moves: a window starting at 1000, with the
        // event going from 1200 to 1500, starts at 1300 afterwards.
        if (FAILED(m_oldCopy->MoveAbsStartTo(CXTime(conv, start + (to - from))))) return FALSE;
        m_newIndex = m_oldIndex;
        return TRUE;
    }
    // The old event must go before the search, or it would be counted in the new index. With
    // events at 10, 20 and 30, moving the first to 25 gives index 1; searching first would give 2.
    m_oldCopy->RemoveEvents(m_oldIndex, 1);
    const CXTime at(conv, to);
    m_newIndex = m_afterEqual ? m_newCopy->UpperBoundTicks(at) : m_newCopy->FindEventByTime(at);
    // A negative answer from the search is taken as the end of the clip.
    if (m_newIndex < 0) m_newIndex = m_newCopy->GetEventCount();
    // A refused placement fails the edit: only the record's copies were touched.
    return PlaceWidening(m_newCopy, m_newIndex, m_event);
}

// ---- Replace in place -------------------------------------------------------------------------------

CReplaceEvents* CReplaceEvents::Create(CTrkEvtSelection* selection, CStream* stream,
                                       std::vector<std::pair<LONG, CEvent>> events) {
    if (!stream || events.empty()) return nullptr;
    // One bad entry refuses the whole list before any action is made.
    for (const auto& [index, event] : events)
        if (index < 0 || index >= stream->GetEventCount() || event.GetKind() == EventKind::WAVE) return nullptr;
    return RunOrDrop(new (std::nothrow) CReplaceEvents(stream, std::move(events)), selection);
}

BOOL CReplaceEvents::Prepare(CTrkEvtSelection*, CDuperSwapper* record) { return record->AddStream(m_stream, &m_copy); }

BOOL CReplaceEvents::Execute(CTrkEvtSelection*) {
    if (!m_copy) return FALSE;
    ITimeConvert* conv = m_copy->GetAbsoluteStart().PeekConverter();
    // The lowest possible value, so that the first event's end replaces it.
    LONGLONG ws = 0, we = 0, reach = LLONG_MIN;
    GetStreamWindow(m_copy, &ws, &we);
    for (const auto& [index, event] : m_events) {
        CEvent old;
        if (index >= m_copy->GetEventCount() || !m_copy->GetAbsoluteEvent(&old, index)) return FALSE;
        LONGLONG t = 0, end = 0;
        EventSpan(m_copy, event, &t, &end);
        // An unchanged time keeps the events in order without a new search and means the window's
        // start need not move; only its end can fall short.
        if (old.GetKind() == EventKind::WAVE || t != old.GetTime(conv).GetFixedTicks()) return FALSE;
        CEvent placed(event);
        if (!m_copy->ReplaceEventAt(index, &placed)) return FALSE;
        reach = std::max(reach, end);
    }
    if (reach > we && m_copy->GetStreamKind() != 1) {
        // The widened window's end uncovers hidden events: they were not part of the clip.
        std::vector<LONG> replaced, hidden;
        // The replaced events are kept even where they lie past the old end. Their indexes are
        // sorted because the list comes in the caller's order and the binary search below needs
        // them ascending.
        replaced.reserve(m_events.size());
        for (const auto& e : m_events) replaced.push_back(e.first);
        std::sort(replaced.begin(), replaced.end());
        for (LONG i = 0, n = m_copy->GetEventCount(); i < n; ++i) {
            LONGLONG at = 0;
            if (m_copy->GetEventAt(i, &at) && at >= we && at < reach &&
                !std::binary_search(replaced.begin(), replaced.end(), i))
                hidden.push_back(i);
        }
        // Collected first and removed in one call, so the indexes stay valid during the scan. With
        // an old end of 200 and a reach of 260, a hidden event at 220 goes.
        if (!hidden.empty()) m_copy->RemoveEventsAt(hidden.data(), static_cast<LONG>(hidden.size()));
        if (FAILED(m_copy->SetAbsoluteEnd(CXTime(conv, reach)))) return FALSE;
    }
    m_copy->CommitEdit();
    return TRUE;
}

// ---- Move several -----------------------------------------------------------------------------------

CMoveEvents* CMoveEvents::Create(CTrkEvtSelection* selection, CStream* stream, std::vector<LONG> removed,
                                 std::vector<CEvent> added) {
    if (!stream || (removed.empty() && added.empty())) return nullptr;
    // Sorting puts equal indexes side by side, so 4, 1, 4 is caught as a duplicate, and lets the
    // first and last entries stand for the range check of all. Execute relies on this order too.
    std::sort(removed.begin(), removed.end());
    if (std::adjacent_find(removed.begin(), removed.end()) != removed.end()) return nullptr;
    if (!removed.empty() && (removed.front() < 0 || removed.back() >= stream->GetEventCount())) return nullptr;
    for (const CEvent& e : added)
        if (e.GetKind() == EventKind::WAVE) return nullptr;
    return RunOrDrop(new (std::nothrow) CMoveEvents(stream, std::move(removed), std::move(added)), selection);
}

BOOL CMoveEvents::Prepare(CTrkEvtSelection*, CDuperSwapper* record) { return record->AddStream(m_stream, &m_copy); }

BOOL CMoveEvents::Execute(CTrkEvtSelection*) {
    if (!m_copy) return FALSE;
    if (!m_removed.empty()) {
        // The last index is the largest, so testing it covers the rest. The removal comes before
        // any placement because the indexes count the events as they were.
        if (m_removed.back() >= m_copy->GetEventCount()) return FALSE;
        m_copy->RemoveEventsAt(m_removed.data(), static_cast<LONG>(m_removed.size()));
    }
    // The added events in time order (stable: the given order among equal times), with the span
    // they cover together.
    struct Timed {
        // The pointer refers into m_added, which stays unchanged while this list is in use.
        LONGLONG start;
        const CEvent* event;
    };
    std::vector<Timed> order;
    order.reserve(m_added.size());
    LONGLONG lo = LLONG_MAX, hi = LLONG_MIN;
    for (const CEvent& e : m_added) {
        LONGLONG t = 0, end = 0;
        EventSpan(m_copy, e, &t, &end);
        order.push_back({t, &e});
        lo = std::min(lo, t);
        hi = std::max(hi, end);
    }
    std::stable_sort(order.begin(), order.end(), [](const Timed& a, const Timed& b) { return a.start < b.start; });
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(m_copy, &ws, &we);
    const BOOL empty = m_copy->GetEventCount() == 0;
    if (!order.empty() && !empty && m_copy->GetStreamKind() != 1) {
        // The hidden events the widened window would show go: they were not part of the clip.
        std::vector<LONG> hidden;
        for (LONG i = 0, n = m_copy->GetEventCount(); i < n; ++i) {
            LONGLONG at = 0;
            // The span runs from the earliest start to the latest end. Added events of 50 to 80
            // and 220 to 260 around a window of 100 to 200 give 50 to 260, so hidden events at 90
            // and 210 go.
            if (m_copy->GetEventAt(i, &at) && ((at >= lo && at < ws) || (at >= we && at < hi && hi > we)))
                hidden.push_back(i);
        }
        if (!hidden.empty()) m_copy->RemoveEventsAt(hidden.data(), static_cast<LONG>(hidden.size()));
    }
    ITimeConvert* conv = m_copy->GetAbsoluteStart().PeekConverter();
    for (const Timed& t : order) {
        // The search is repeated for each event because every placement shifts the indexes. Two
        // events added at 20, where one already lies, end up after it in their given order.
        LONG index = m_copy->UpperBoundTicks(CXTime(conv, t.start));
        if (index < 0) index = m_copy->GetEventCount();
        CEvent event(*t.event);
        if (!m_copy->PlaceEvent(index, &event)) return FALSE;
    }
    if (!order.empty() && !empty) {
        // Done once for the joint span, after all the events are in.
        if (lo < ws && FAILED(m_copy->SetAbsoluteContentStart(CXTime(conv, lo)))) return FALSE;
        if (hi > we && FAILED(m_copy->SetAbsoluteEnd(CXTime(conv, hi)))) return FALSE;
    }
    m_copy->CommitEdit();
    return TRUE;
}

// ---- Remove ------------------------------------------------------------------------------------------

CRemoveEvent* CRemoveEvent::Create(CTrkEvtSelection* selection, CStream* stream, LONG index, BOOL removeClip) {
    if (!stream || index < 0 || index >= stream->GetEventCount()) return nullptr;
    return RunOrDrop(new (std::nothrow) CRemoveEvent(stream, index, removeClip), selection);
}

BOOL CRemoveEvent::Prepare(CTrkEvtSelection*, CDuperSwapper* record) { return record->AddStream(m_stream, &m_copy); }

BOOL CRemoveEvent::Execute(CTrkEvtSelection*) {
    // The index was checked against the clip in Create; here it is checked again against the copy
    // being edited.
    if (!m_copy || m_index >= m_copy->GetEventCount()) return FALSE;
    m_copy->RemoveEvents(m_index, 1);
    m_copy->CommitEdit();
    // The emptied clip is taken out through the same record that holds its copy, and a refusal
    // there fails the whole action.
    if (m_removeClip && m_copy->GetEventCount() == 0) return GetRecord()->RemoveStream(m_copy);
    return TRUE;
}
