/*
 * Edits an envelope's segments as undo steps that swap its whole content. A Create call builds the
 * action and runs Do, which snapshots the segments and then calls the subclass's Apply; if Apply
 * fails, the snapshot goes back in. Undo and Redo share Exchange, which puts the kept segments
 * into the envelope and keeps the ones it took out, so one vector serves both directions. The
 * state decides which step may run next.
 */
#include "commands/undo/ShapeActions.h"

#include <memory>
#include <new>

#include "commands/StreamEditHold.h"
#include "foundation/TypedCollection.h"
#include "model/BaseSeqCont.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr LONG kShapeHintTrack = 15, kShapeHintEnvelopes = 31;
constexpr UINT kShapeInsertName = 17227, kShapeModifyName = 17232;

CString LoadShapeName(UINT id, const char16_t* fallback) {
    CString name;
    if (!name.LoadString(id)) name = fallback;
    return name;
}

// The made action run once; null, and the action gone, when the run fails.
template <class Action>
Action* RunShapeOrDrop(Action* made, BOOL (*run)(Action*)) {
    // The pointer owns the action until the run succeeds, so each failure path deletes it. A
    // failed allocation arrives here as null and is caught by the first test.
    std::unique_ptr<Action> action(made);
    if (!action || !run(action.get())) return nullptr;
    return action.release();
}

// A copy of a segment whose own segment could not be copied holds none.
bool Whole(const CEvent& copy, const CEvent& source) { return !source.GetShapeEvent() || copy.GetShapeEvent(); }

}  // namespace

CUndoShapeEdit::CUndoShapeEdit(CStream* stream) : m_stream(stream) {
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    if (!track) return;
    AddHint(kShapeHintTrack, track->GetId(), 0, nullptr);
    AddHint(kShapeHintEnvelopes, track->GetId(), 0, nullptr);
    // Linked envelopes of the same project show the edit too.
    CSet<CStream*>* linked = stream->GetLinkedStreams();
    // Null entries, the stream itself, streams of other projects and streams without a track get
    // no hint.
    for (int i = 0; linked && i < linked->GetCount(); ++i) {
        CStream* other = linked->GetAt(i);
        CTrack* t = other && other != stream && other->GetProject() == stream->GetProject() ? other->GetTrack() : nullptr;
        if (!t) continue;
        AddHint(kShapeHintTrack, t->GetId(), 0, nullptr);
        AddHint(kShapeHintEnvelopes, t->GetId(), 0, nullptr);
    }
}

CUndoShapeEdit* CUndoShapeEdit::Create(CStream* stream) {
    if (!stream) return nullptr;
    return RunShapeOrDrop<CUndoShapeEdit>(new (std::nothrow) CUndoShapeEdit(stream), [](CUndoShapeEdit* a) { return a->Do(); });
}

BOOL CUndoShapeEdit::Snapshot(CStream* stream, std::vector<CEvent>* out) {
    try {
        const LONG count = stream->GetEventCount();
        out->clear();
        // Reserving up front makes a shortage of memory show early. The throw ends in the handler
        // below, so callers see only FALSE.
        out->reserve(static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            out->emplace_back();
            CEvent* stored = stream->GetEventAt(i);
            // On failure the vector stays partly filled, so its content counts only after TRUE.
            if (!stream->GetAbsoluteEvent(&out->back(), i) || !stored || !Whole(out->back(), *stored)) return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CUndoShapeEdit::Do() {
    if (m_state != kNew || !m_stream || !Snapshot(m_stream, &m_kept)) return FALSE;
    // The base Apply changes nothing and returns TRUE, so a plain CUndoShapeEdit becomes done with
    // just its snapshot, and the caller edits the envelope afterwards.
    if (!Apply()) {
        // Whatever the edit did goes back out.
        CSeqContLock lock(m_stream);
        Fill(m_kept);
        return FALSE;
    }
    m_state = kDone;
    m_stream->ResendEnvelope(FALSE);
    return TRUE;
}

BOOL CUndoShapeEdit::Fill(const std::vector<CEvent>& events) {
    if (m_stream->RemoveAllEvents() < 0) return FALSE;
    // Kept segments are the envelope as it was: they go back as they were, unjoined.
    CStreamEditHold hold(m_stream);
    BOOL ok = TRUE;
    // Filling stops at the first segment that fails, but the commit below still runs, so the edit
    // is closed on both outcomes.
    for (size_t i = 0; i < events.size() && ok; ++i) {
        // PlaceEvent takes a pointer it could write through, so it gets a local copy and the list
        // stays intact for another Fill.
        CEvent e(events[i]);
        ok = Whole(e, events[i]) && m_stream->PlaceEvent(static_cast<LONG>(i), &e) ? TRUE : FALSE;
    }
    m_stream->CommitEdit();
    return ok;
}

BOOL CUndoShapeEdit::Exchange() {
    std::vector<CEvent> current;
    // Copying comes before the lock and before any removal, so running out of memory here leaves
    // the envelope untouched.
    if (!Snapshot(m_stream, &current)) return FALSE;
    {
        CSeqContLock lock(m_stream);
        if (!Fill(m_kept)) {
            // A segment that cannot be placed: the envelope gets back what it had.
            Fill(current);
            return FALSE;
        }
    }
    // Swapped only after a successful fill. If an insert took the envelope from 3 segments to 4,
    // undo leaves 3 in the envelope and 4 in m_kept, ready for redo.
    m_kept.swap(current);
    m_stream->ResendEnvelope(FALSE);
    m_stream->ApplyEnvelopeAtNow();
    return TRUE;
}

BOOL CUndoShapeEdit::Undo() {
    if (m_state != kDone || !Exchange()) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CUndoShapeEdit::Redo() {
    if (m_state != kUndone || !Exchange()) return FALSE;
    m_state = kDone;
    return TRUE;
}

// ---- Insert and modify -------------------------------------------------------------------------------

CInsertShapeEvent* CInsertShapeEvent::Create(CStream* stream, LONG index, const CEvent& event, BOOL direct) {
    // An index equal to the event count is accepted and appends: with 4 events, 0 to 4 are valid.
    if (!stream || !event.GetShapeEvent() || index < 0 || index > stream->GetEventCount()) return nullptr;
    return RunShapeOrDrop<CInsertShapeEvent>(new (std::nothrow) CInsertShapeEvent(stream, index, event, direct),
                                        [](CInsertShapeEvent* a) { return a->Do(); });
}

CString CInsertShapeEvent::GetName() { return LoadShapeName(kShapeInsertName, u"Insert Event"); }

BOOL CInsertShapeEvent::Apply() {
    CStream* stream = GetStream();
    CEvent e(m_event);
    if (!m_event.GetShapeEvent() || !Whole(e, m_event)) return FALSE;
    LONG placed = 0;
    if (m_direct) {
        placed = stream->PlaceEvent(m_index, &e);
    } else {
        // The hold lasts only for this block, so it is gone before CommitEdit runs.
        CStreamEditHold hold(stream);
        placed = stream->PlaceEvent(m_index, &e);
    }
    stream->CommitEdit();
    return placed ? TRUE : FALSE;
}

CModifyShapeEvent* CModifyShapeEvent::Create(CStream* stream, LONG index, const CEvent& event) {
    // Unlike an insert, this needs an existing segment: with 4 events, only 0 to 3 are valid.
    if (!stream || !event.GetShapeEvent() || index < 0 || index >= stream->GetEventCount()) return nullptr;
    return RunShapeOrDrop<CModifyShapeEvent>(new (std::nothrow) CModifyShapeEvent(stream, index, event),
                                        [](CModifyShapeEvent* a) { return a->Do(); });
}

CString CModifyShapeEvent::GetName() { return LoadShapeName(kShapeModifyName, u"Modify Envelope"); }

BOOL CModifyShapeEvent::Apply() {
    CStream* stream = GetStream();
    CEvent e(m_event);
    if (!m_event.GetShapeEvent() || !Whole(e, m_event)) return FALSE;
    // The copy was checked above, before anything is removed. If placing fails after this point,
    // nothing here restores the old segment; Do puts it back from its snapshot when this returns
    // FALSE.
    stream->RemoveEvents(m_index, 1);
    LONG placed = 0;
    {
        CStreamEditHold hold(stream);
        placed = stream->PlaceEvent(m_index, &e);
    }
    stream->CommitEdit();
    return placed ? TRUE : FALSE;
}
