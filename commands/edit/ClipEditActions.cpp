/*
 * Carries out edits on clips and their envelopes: trimming, cropping, fades, mutes, effects bypass
 * and envelope targets. Trimming is a walk over the selected streams in which the callback's
 * return value tells the walk whether to go on. The other edits are actions whose static creator
 * performs the edit at once and returns null if it is refused. A successful edit records its
 * state, and that state moves forward only after the change itself succeeded. Larger edits are
 * built from smaller actions: isolation groups the two kinds of clip mute, and a timed mute keeps
 * its own list of envelope steps.
 */
#include "commands/edit/ClipEditActions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/StreamEditHold.h"
#include "commands/UndoHistory.h"
#include "commands/EditDocument.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/ShapeActions.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/AudEvent.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Event.h"
#include "model/SeqEffectsBin.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/ParamConnection.h"

namespace {

constexpr LONGLONG kEditFixed = xtime::kFixedPerTick;
// Passed to SetFlags as the mask both times; the value is the same bit to mute and 0 to unmute, so
// the clip's other flags stay out of it.
constexpr DWORD kEditClipMute = 1;
// The clip container and the mute envelope's category.
constexpr GUID kEditMuteCategory = {0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// The clip object of a stream with a reference the caller releases; null without one.
IClip* EditClipOf(CStream* stream) {
    IClip* clip = nullptr;
    return stream && SUCCEEDED(stream->GetClip(&clip)) ? clip : nullptr;
}

// Holds the clip's reference for one scope. Copying is deleted because two holders would release
// the same reference twice. The pointer is null when the stream has no clip, so users test it
// first.
struct EditClipRef {
    explicit EditClipRef(CStream* s) : clip(EditClipOf(s)) {}
    ~EditClipRef() {
        if (clip) clip->Release();
    }
    EditClipRef(const EditClipRef&) = delete;
    EditClipRef& operator=(const EditClipRef&) = delete;
    IClip* clip;
};

// A null stream or one without a track gives -1, so the edit hints below can be filled without a
// test of their own.
LONG EditTrackIdOf(CStream* stream) {
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? track->GetId() : -1;
}

// A fixed-point time in the domain of the clip's window.
CXTime EditWindowTime(CStream* clip, LONGLONG fixed) {
    // Built from ticks first because the callers hold fixed-point ticks, while the clip's own
    // start may be kept in another form; the conversion follows that start.
    CXTime t(clip->GetAbsoluteStart().PeekConverter(), fixed);
    t.ConvertLike(clip->GetStart());
    return t;
}

BOOL EditIsLooping(CStream* stream) {
    const CStreamLoopRemix* loop = stream->FindLoopRemix();
    return loop && loop->IsLooping() ? TRUE : FALSE;
}

// The other streams of the clip that are envelopes.
std::vector<CStream*> EditClipEnvelopes(CStream* clip) {
    // Kind 2 is the envelope kind throughout this code. The result is a list of its own, so
    // RemoveClip can remove streams while it goes through it.
    std::vector<CStream*> out;
    for (CStream* s : clip->GetClipEnvelopeStreams())
        if (s != clip && s->GetStreamKind() == 2 && s->GetTrack() == clip->GetTrack()) out.push_back(s);
    return out;
}

CString EditLoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

// ---- Apply Trimming -----------------------------------------------------------------------------

BOOL CCmdApplyTrimming::Execute(CTrkEvtSelection* work) {
    // The work happens in OnStream, which the walk calls back. Envelopes are not trimmed as
    // streams in their own right but together with the clip they belong to.
    return work->ForEachStream(this, TRUE, kStreamsNoShapes) ? TRUE : FALSE;
}

// Erases what the envelope has outside the given edges; a null pointer leaves that side as it is.
void CCmdApplyTrimming::TrimEnvelope(CStream* envelope, const LONGLONG* start, const LONGLONG* end) {
    if (!envelope || envelope->GetStreamKind() != 2 || envelope->GetEventCount() == 0) return;
    ITimeConvert* conv = envelope->GetAbsoluteStart().PeekConverter();
    LONGLONG first = 0, last = 0, unused = 0;
    // Both outer times are read before anything is erased, since erasing the head can change the
    // count and so the index of the last event.
    GetEventSpan(envelope, 0, &first, &unused, TRUE);
    GetEventSpan(envelope, envelope->GetEventCount() - 1, &unused, &last, TRUE);
    if (start && first < *start) envelope->EraseEnvelopeRange(CXTime(conv, first), CXTime(conv, *start));
    // The count is tested again because the first erase may have emptied the envelope. The erase
    // runs one tick past the last event: with end and last both at tick 960, 961 is beyond 960, so
    // the range 960 to 961 is still erased although the last event does not reach past the end.
    if (end && envelope->GetEventCount() > 0 && last + kEditFixed > *end)
        envelope->EraseEnvelopeRange(CXTime(conv, *end), CXTime(conv, last + kEditFixed));
}

// The envelopes go before the clip. The first refusal stops the removal with FALSE, which OnStream
// turns into kWalkAbort.
BOOL CCmdApplyTrimming::RemoveClip(CStream* stream) {
    for (CStream* s : EditClipEnvelopes(stream))
        if (!GetRecord()->RemoveStream(s)) return FALSE;
    return GetRecord()->RemoveStream(stream);
}

// Kind 0 is MIDI and kind 1 is audio; looping clips are left as they are. kWalkChanged is returned
// only when the clip was removed, so a clip that was merely trimmed still gives kWalkContinue. A
// refused step gives kWalkAbort.
int CCmdApplyTrimming::OnStream(CTrkEvtSelection* selection, CStream* s) {
    if (!selection || !s) return kWalkAbort;
    const LONG kind = s->GetStreamKind();
    if (kind != 0 && kind != 1) return kWalkContinue;
    if (EditIsLooping(s)) return kWalkContinue;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    LONGLONG start = 0, end = 0;
    GetStreamWindow(s, &start, &end);
    const BOOL whole = IsWholeClipInRange(selection, s);
    // The start edge counts when it lies in [from, thru), the end edge in [from, thru].
    BOOL trimStart = whole || (from <= start && start < thru);
    // The two edges are judged separately. With a selection from 0 to 1920 and a clip from 960 to
    // 2880, the start edge is trimmed and the end edge is left alone.
    BOOL trimEnd = whole || (from <= end && end <= thru);
    if (!trimStart && !trimEnd) return kWalkContinue;
    const std::vector<CStream*> envelopes = EditClipEnvelopes(s);
    // The envelopes are cut to the window as it stands now. If the MIDI part below moves the end
    // further in, it cuts them a second time.
    for (CStream* e : envelopes) TrimEnvelope(e, trimStart ? &start : nullptr, trimEnd ? &end : nullptr);

    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    // A clip without events is removed even when just one of its edges is in the selection.
    if (s->GetEventCount() == 0) return RemoveClip(s) ? kWalkChanged : kWalkAbort;

    if (kind == 1) {
        // The audio event's extent in samples against the window's.
        CEvent ev;
        s->GetAbsoluteEvent(&ev, 0);
        CAudEvent* audio = ev.GetAudEvent();
        if (!audio) return kWalkAbort;
        // The audio is compared in samples because the length of an audio event is a sample count
        // and its cuts are given as sample offsets.
        const LONGLONG es = ev.GetTime(conv).GetSamples();
        const LONGLONG ee = es + audio->GetLength();
        const LONGLONG ws = s->GetAbsStart().GetSamples();
        const LONGLONG we = s->GetAbsEnd().GetSamples();
        if (ee <= ws || es >= we) {
            // Nothing of the audio plays in the window.
            if ((trimStart && trimEnd) || (trimStart && ee <= ws) || (trimEnd && es >= we))
                return RemoveClip(s) ? kWalkChanged : kWalkAbort;
            // Reached when just one edge is to be trimmed and the audio lies wholly beyond the
            // other one; the clip then stays as it is.
            return kWalkContinue;
        }
        // A window edge beyond the audio comes back to it.
        if (trimStart && ws < es && FAILED(s->SetAbsoluteContentStart(EditWindowTime(s, ev.GetTime(conv).GetFixedTicks()))))
            return kWalkAbort;
        if (trimEnd && we > ee) {
            // Starts as a copy of the event's time, so that only its sample position has to be
            // changed to the end of the audio.
            CXTime endTime(ev.GetTime(conv));
            endTime.SetSamples(ee);
            if (FAILED(s->SetAbsoluteEnd(EditWindowTime(s, endTime.GetFixedTicks())))) return kWalkAbort;
        }
        // The hidden audio goes; what remains keeps its place in time.
        const LONGLONG cutEnd = trimEnd ? std::min(we, ee) : ee;
        // Audio from sample 0 to 100000 in a window from 20000 to 80000, with both edges chosen,
        // gives cutStart 20000 and cutEnd 80000. The clamping also covers a window that was just
        // moved in above, since ws and we still hold its old edges.
        const LONGLONG cutStart = trimStart ? std::max(ws, es) : es;
        if (cutEnd == ee && cutStart == es) return kWalkContinue;
        // Linked clips share their events, so this clip needs its own before one is changed. The
        // event is read again afterwards, because ev was read from the events as they were before
        // the detach.
        if (!s->DetachSharedEvents()) return kWalkAbort;
        CEvent copy;
        s->GetAbsoluteEvent(&copy, 0);
        CAudEvent* own = copy.GetAudEvent() ? copy.GetAudEvent()->Clone() : nullptr;
        if (!own) return kWalkAbort;
        // The tail is removed before the head because both offsets count from the event's old
        // start. In the example above 80000 to 100000 goes first, then 0 to 20000; the other way
        // round the tail's offsets would no longer fit.
        if ((cutEnd < ee && !own->RemoveRange(static_cast<LONG>(cutEnd - es), static_cast<LONG>(ee - es))) ||
            (cutStart > es && !own->RemoveRange(0, static_cast<LONG>(cutStart - es)))) {
            DeleteAudEvent(own);
            return kWalkAbort;
        }
        CEvent placed(copy);
        const BOOL made = placed.InitAsAudio(own);
        // The clone is given up before the result is tested, so neither outcome leaves it behind.
        DeleteAudEvent(own);
        if (!made) return kWalkAbort;
        // Stored as given, from the origin: a placement would widen the window over the event.
        const CXTime origin(s->GetAbsoluteStart());
        CXTime at(copy.GetTime(conv));
        at.SetSamples(cutStart);
        // Events are stored relative to the stream's origin, so the new start is turned into an
        // offset. A window not kept in musical time gets it as a sample difference instead,
        // without a detour through ticks: an origin at sample 44100 and a cut at 64100 give 20000.
        CXTime rel(conv, at.GetFixedTicks() - origin.GetFixedTicks());
        if (!s->GetStart().IsMusical()) {
            rel.SetSeconds(0.0);
            rel.SetSamples(cutStart - origin.GetSamples());
        }
        placed.SetTime(rel);
        if (FAILED(s->ReplaceEvent(0, &placed, 2))) return kWalkAbort;
        s->MarkContentStale();
        return kWalkContinue;
    }

    // MIDI: the content's first start and latest end against the window.
    LONGLONG first = 0, contentEnd = 0, unused = 0;
    GetEventSpan(s, 0, &first, &unused, TRUE);
    // The start of the content can be read from the first event, but its end needs every event. A
    // note from 0 to 1920 followed by one from 480 to 600 ends at 1920, although the last event
    // ends at 600.
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        LONGLONG a = 0, b = 0;
        GetEventSpan(s, i, &a, &b, TRUE);
        contentEnd = std::max(contentEnd, b);
    }
    if (trimStart && first >= start && first < end) {
        // The content begins inside: the window's start moves up to it, its end stays.
        if (first > start && FAILED(s->SetAbsoluteContentStart(EditWindowTime(s, first)))) return kWalkAbort;
        // This edge is settled: nothing begins before the window, so no event has to go for it.
        // Content that begins earlier skips this block and is cut by index further down.
        trimStart = FALSE;
    }
    if (trimEnd && contentEnd > start && contentEnd <= end) {
        // The content ends inside: the window ends one unit after it.
        if (contentEnd + 1 < end) {
            // Done only if it shortens the window. With an end at 9000, content ending at 5000
            // moves it to 5001, while content ending at 8999 or 9000 leaves it where it is.
            if (FAILED(s->SetAbsoluteEnd(EditWindowTime(s, contentEnd + 1)))) return kWalkAbort;
            const LONGLONG newEnd = contentEnd + 1;
            for (CStream* e : envelopes) TrimEnvelope(e, nullptr, &newEnd);
        }
        trimEnd = FALSE;
    }
    if (!trimStart && !trimEnd) return kWalkContinue;
    // Which events lie before the start and at or after the end.
    LONG before = 0, after = s->GetEventCount();
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        LONGLONG a = 0, b = 0;
        GetEventSpan(s, i, &a, &b, FALSE);
        if (a < start) before = i + 1;
        if (a >= end) {
            after = i;
            break;
        }
    }
    BOOL empty = FALSE;
    if (trimStart && trimEnd) empty = before >= after;
    else if (trimStart) empty = before >= s->GetEventCount() && contentEnd <= start;
    else empty = first >= end;
    // Both edges must still be open here, meaning that neither was settled by moving the window.
    // When just one is open the clip stays, even if the removals below take its last event.
    if (trimStart && trimEnd && empty) return RemoveClip(s) ? kWalkChanged : kWalkAbort;
    // Without this the removals would also take the events out of the clips linked to this one.
    if (!s->DetachSharedEvents()) return kWalkAbort;
    // Events starting before the window go, notes that sound into it as well.
    if (trimEnd && after < s->GetEventCount()) s->RemoveEvents(after, s->GetEventCount() - after);
    // Comes after the removal at the end because both indexes refer to the full list. With 8
    // events, before 2 and after 5, taking out 5 to 7 first leaves 0 and 1 in place; taking the
    // head first would shift the others by two.
    if (trimStart && before > 0) s->RemoveEvents(0, before);
    s->CommitEdit();
    return kWalkContinue;
}

// ---- Crop ------------------------------------------------------------------------------------------

CropParams::CropParams(CStream* s) : stream(s) {
    // Old and new times start out alike, so a caller sets just the new ones it wants to change. A
    // null stream leaves the times at their defaults, and Create refuses it.
    if (!s) return;
    oldOrigin = newOrigin = s->GetAbsoluteStart();
    oldStart = newStart = s->GetStart();
    oldLength = newLength = s->GetLength();
}

CCmdCropStream* CCmdCropStream::Create(IEditDocument* document, const CropParams& params) {
    if (!params.stream || !params.stream->GetTrack()) return nullptr;
    auto* action = new (std::nothrow) CCmdCropStream(document, params);
    if (!action) return nullptr;
    CStream* s = params.stream;
    // The old times are read again from the stream instead of being taken from the caller, so that
    // Undo returns to what the clip had right before this edit, however long ago the parameters
    // were filled.
    action->m_params.oldOrigin = s->GetAbsoluteStart();
    action->m_params.oldStart = s->GetStart();
    action->m_params.oldLength = s->GetLength();
    action->AddHint(kEditHintTrackChanged, EditTrackIdOf(s), 0, nullptr);
    if (!action->Apply(params.newOrigin, params.newStart, params.newLength)) {
        delete action;
        return nullptr;
    }
    action->m_state = kDone;
    return action;
}

BOOL CCmdCropStream::Apply(const CXTime& origin, const CXTime& start, const CXTime& length) {
    CStream* s = m_params.stream;
    // Lasts until the function returns, so the origin, the start and the length change within one
    // pause. The origin is written only if its raw value differs.
    CEditPause pause(m_document, s->GetProject(), 1);
    if (origin.GetRaw() != s->GetAbsoluteStart().GetRaw() && FAILED(s->SetAbsOrigin(origin))) return FALSE;
    return SUCCEEDED(s->SetStart(start)) && SUCCEEDED(s->SetLength(length, 0)) ? TRUE : FALSE;
}

BOOL CCmdCropStream::Undo() {
    if (m_state != kDone || !Apply(m_params.oldOrigin, m_params.oldStart, m_params.oldLength)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdCropStream::Redo() {
    if (m_state != kUndone || !Apply(m_params.newOrigin, m_params.newStart, m_params.newLength)) return FALSE;
    m_state = kDone;
    return TRUE;
}

// ---- Fade lengths -------------------------------------------------------------------------------------

CCmdFadeStream* CCmdFadeStream::Create(IEditDocument* document, CStream* stream, LONG fadeIn, LONG fadeOut) {
    // Only audio streams take fade lengths here.
    if (!stream || stream->GetStreamKind() != 1) return nullptr;
    auto* action = new (std::nothrow) CCmdFadeStream(document, stream);
    if (!action) return nullptr;
    action->AddHint(kEditHintTrackChanged, EditTrackIdOf(stream), 0, nullptr);
    if (!action->Apply(fadeIn, fadeOut)) {
        delete action;
        return nullptr;
    }
    return action;
}

// Used by do, undo and redo alike. With both times given they are written to every stream of the
// clip; otherwise the stream takes its fade points from the clip after the new lengths are set.
BOOL CCmdFadeStream::Set(LONG fadeIn, LONG fadeOut, const CXTime* inEnd, const CXTime* outStart) {
    EditClipRef ref(m_stream);
    auto* clip = dynamic_cast<CClip*>(ref.clip);
    if (!clip) return FALSE;
    CEditPause pause(m_document, m_stream->GetProject(), 1);
    // Compared with S_OK itself, so any other success code also counts as a refusal.
    if (clip->SetFades(fadeIn, fadeOut) != S_OK) return FALSE;
    // The stream's own fade times: as they were on a step back, from the clip otherwise.
    if (inEnd && outStart) {
        for (CStream* s : m_stream->GetClipStreams()) s->SetPersistedTimes(*inEnd, *outStart);
        return TRUE;
    }
    return SUCCEEDED(m_stream->PullFadePoints());
}

BOOL CCmdFadeStream::Apply(LONG fadeIn, LONG fadeOut) {
    EditClipRef ref(m_stream);
    // The old lengths and the old fade times must be read before the change, as they serve both
    // Undo and the restore after a refusal.
    if (!ref.clip || FAILED(ref.clip->GetFadeLengths(&m_oldIn, &m_oldOut))) return FALSE;
    m_oldInEnd = m_stream->GetFadeInEnd();
    m_oldOutStart = m_stream->GetFadeOutStart();
    m_newIn = fadeIn;
    m_newOut = fadeOut;
    if (!Set(fadeIn, fadeOut, nullptr, nullptr)) {
        // A clip that refused keeps what it had.
        Set(m_oldIn, m_oldOut, &m_oldInEnd, &m_oldOutStart);
        return FALSE;
    }
    // The resulting times are kept as well, so Redo writes the same points back instead of working
    // them out from the clip again.
    m_newInEnd = m_stream->GetFadeInEnd();
    m_newOutStart = m_stream->GetFadeOutStart();
    m_state = kDone;
    return TRUE;
}

BOOL CCmdFadeStream::Undo() {
    if (m_state != kDone || !Set(m_oldIn, m_oldOut, &m_oldInEnd, &m_oldOutStart)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdFadeStream::Redo() {
    if (m_state != kUndone || !Set(m_newIn, m_newOut, &m_newInEnd, &m_newOutStart)) return FALSE;
    m_state = kDone;
    return TRUE;
}

// ---- Fade curves ------------------------------------------------------------------------------------

CCmdSetFadeCurve* CCmdSetFadeCurve::Create(IEditDocument* document, CStream* stream, LONG fadeIn, LONG fadeOut) {
    if (!stream) return nullptr;
    auto* action = new (std::nothrow) CCmdSetFadeCurve(document, stream);
    if (!action) return nullptr;
    action->AddHint(kEditHintTrackChanged, EditTrackIdOf(stream), 0, nullptr);
    action->m_newIn = fadeIn;
    action->m_newOut = fadeOut;
    if (!action->Change()) {
        delete action;
        return nullptr;
    }
    return action;
}

// Serves the first do and Redo. The old curves are read each time, so an Undo after a Redo returns
// to what was there just before that Redo.
BOOL CCmdSetFadeCurve::Change() {
    CEditPause pause(m_document, m_stream->GetProject(), 1);
    if (FAILED(m_stream->GetFadeCurves(&m_oldIn, &m_oldOut))) return FALSE;
    if (FAILED(m_stream->SetFadeCurves(m_newIn, m_newOut))) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetFadeCurve::Undo() {
    if (m_state != kDone) return FALSE;
    CEditPause pause(m_document, m_stream->GetProject(), 1);
    if (FAILED(m_stream->SetFadeCurves(m_oldIn, m_oldOut))) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdSetFadeCurve::Redo() { return m_state == kUndone ? Change() : FALSE; }

// ---- Clip mute ----------------------------------------------------------------------------------------

CCmdClipMute* CCmdClipMute::Create(CStream* stream, BOOL mute) {
    EditClipRef ref(stream);
    if (!ref.clip) return nullptr;
    auto* action = new (std::nothrow) CCmdClipMute(stream, mute ? TRUE : FALSE);
    if (!action) return nullptr;
    action->AddHint(kEditHintTrackChanged, EditTrackIdOf(stream), 0, nullptr);
    // The flag as it was is kept, not the opposite of the new one: muting a clip that is already
    // muted leaves it muted after Undo.
    action->m_old = ref.clip->TestFlags(kEditClipMute) ? TRUE : FALSE;
    if (!action->Set(action->m_new, kDone)) {
        delete action;
        return nullptr;
    }
    return action;
}

CString CCmdClipMute::GetName() { return EditLoadText(kClipMuteName); }

// The state moves on only once the clip took the flag, so a refused Undo or Redo leaves the action
// where it was and can be tried again.
BOOL CCmdClipMute::Set(BOOL mute, LONG next) {
    EditClipRef ref(m_stream);
    if (!ref.clip || FAILED(ref.clip->SetFlags(kEditClipMute, mute ? kEditClipMute : 0))) return FALSE;
    m_state = next;
    return TRUE;
}

BOOL CCmdClipMute::Undo() { return m_state == kDone ? Set(m_old, kUndone) : FALSE; }
BOOL CCmdClipMute::Redo() { return m_state == kUndone ? Set(m_new, kDone) : FALSE; }

// ---- Clip mute by time ------------------------------------------------------------------------------

CStream* CCmdClipMuteByTime::FindMuteEnvelope(CStream* clip) {
    return clip ? clip->FindClipEnvelope(PARAM_TYPE_MUTE) : nullptr;
}

CCmdClipMuteByTime* CCmdClipMuteByTime::Create(IEditDocument* document, CStream* stream, LONGLONG from,
                                               LONGLONG thru, LONG mode) {
    // An empty or reversed range is refused. Mode 0 makes the range sound, 1 mutes it, and any
    // other value toggles it.
    if (!stream || !stream->GetTrack() || thru <= from) return nullptr;
    auto* action = new (std::nothrow) CCmdClipMuteByTime(document, stream, from, thru, mode);
    if (!action) return nullptr;
    action->AddHint(kEditHintTrackChanged, EditTrackIdOf(stream), 0, nullptr);
    if (!action->Apply()) {
        delete action;
        return nullptr;
    }
    return action;
}

CCmdClipMuteByTime::~CCmdClipMuteByTime() {
    // The list holds plain pointers that this action owns. Apply empties it after a failure, so
    // nothing is deleted twice.
    for (CUndoAction* step : m_steps) delete step;
}

CString CCmdClipMuteByTime::GetName() { return EditLoadText(kClipMuteName); }

namespace {

// Makes a flat segment, with the same value at its start and end: 1.0 is muted, 0.0 sounds. A jump
// gets no duration, so length has no effect for it. If the shape cannot be created, an event
// without one comes back.
CEvent EditMuteSegment(ITimeConvert* conv, LONGLONG at, LONGLONG length, double value, LONG curve) {
    CEvent e;
    CShapeEvent* shape = CShapeEvent::Create(conv);
    if (!shape) return e;
    shape->SetCurve(curve);
    shape->SetStart(CXTime(conv, at));
    const CXTime duration(conv, length);
    if (curve != MP_CURVE_JUMP) shape->SetDuration(duration);
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    e.InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    return e;
}

}  // namespace

// On success the last entry of m_steps is a snapshot of the envelope, and Apply relies on that. An
// envelope that existed adds one step; a new one adds two, its creation and then the snapshot.
BOOL CCmdClipMuteByTime::PrepareEnvelope(CStream* content, CStream** out) {
    *out = FindMuteEnvelope(content);
    ITimeConvert* conv = content->GetAbsoluteStart().PeekConverter();
    LONGLONG ws = 0, we = 0;
    GetStreamWindow(content, &ws, &we);
    // A sounding point at the window's start, the ground the range is written on.
    CEvent seed = EditMuteSegment(conv, ws, 0, 0.0, MP_CURVE_JUMP);
    if (*out) {
        // Undo gives the envelope back as it is now, the seeding included.
        CUndoShapeEdit* snapshot = CUndoShapeEdit::Create(*out);
        if (!snapshot) return FALSE;
        m_steps.push_back(snapshot);
        return (*out)->GetEventCount() > 0 || SUCCEEDED((*out)->AddEvent(0, &seed, 0));
    }
    CTrack* track = content->GetTrack();
    EditClipRef ref(content);
    if (!ref.clip) return FALSE;
    CStream* envelope = CStream::Create(track, 4, CStream::kListedClip);
    if (!envelope) return FALSE;
    auto* made = new (std::nothrow) CCreateStream(envelope);
    CTrkEvtSelection holder(content->GetProject(), nullptr, m_document);
    // Until the commit has succeeded no step stands for the new envelope, so it has to be taken
    // off the track and destroyed by hand here. Later failures just return FALSE and leave the
    // undoing to Apply.
    if (!made || !made->Commit(&holder)) {
        delete made;
        track->RemoveClip(envelope);
        CStream::Destroy(envelope);
        return FALSE;
    }
    // From here undoing the creation takes the envelope out again.
    m_steps.push_back(made);
    if (FAILED(envelope->SetClip(ref.clip))) return FALSE;
    envelope->CopyTimes(*content);
    if (FAILED(envelope->AddEvent(0, &seed, 0))) return FALSE;
    IParamConnectionEnvelope* c = nullptr;
    if (FAILED(envelope->GetEnvelopeConnection(&c)) || !c) return FALSE;
    GUID type = PARAM_TYPE_MUTE, container = CONTAINER_CLIP, category = kEditMuteCategory, object = GUID_NULL;
    // A connection left at the untyped default is written as no envelope at all.
    GUID kind = CONN_TYPE_LEGACY_CLIP;
    // The object id is GUID_NULL until the clip fills in its own; the container attributes below
    // then tie the connection to this one clip.
    content->GetClipId(&object);
    c->Lock(TRUE);
    c->SetConnectionType(&kind);
    c->SetParameterAttributes(&type, 0xFFFFFFFF);
    c->SetContainerAttributes(&container, 0, &object);
    c->SetCategoryAttributes(&category, nullptr);
    c->Lock(FALSE);
    c->Release();
    *out = envelope;
    // The edit itself is taken back by a snapshot of the seeded envelope.
    CUndoShapeEdit* snapshot = CUndoShapeEdit::Create(envelope);
    if (!snapshot) return FALSE;
    m_steps.push_back(snapshot);
    return TRUE;
}

namespace {

// The value the envelope holds just after t: that of the last segment starting at or before it.
double EditMuteValueAt(CStream* envelope, LONGLONG t) {
    // An envelope with no segment at or before t counts as sounding. Inside a segment its start
    // value is taken, from its end on the end value: one from 100 to 200 going from 1.0 to 0.0
    // gives 1.0 at 150 and 0.0 at 200.
    double v = 0.0;
    for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
        LONGLONG a = 0, b = 0;
        GetEventSpan(envelope, i, &a, &b, TRUE);
        if (a > t) break;
        const CShapeEvent* shape = envelope->GetEventAt(i)->GetShapeEvent();
        if (shape) v = t < b ? shape->GetStartValue() : shape->GetEndValue();
    }
    return v;
}

// The segment placed in time order; FALSE when the envelope refused it.
BOOL EditPlaceSegment(CStream* envelope, CEvent segment, LONGLONG at) {
    // The index found is that of the first event beginning at or after the time, so the new
    // segment goes ahead of one with the same start.
    LONG index = 0;
    while (index < envelope->GetEventCount()) {
        LONGLONG a = 0, b = 0;
        GetEventSpan(envelope, index, &a, &b, TRUE);
        if (a >= at) break;
        ++index;
    }
    return SUCCEEDED(envelope->AddEvent(index, &segment, 0)) ? TRUE : FALSE;
}

}  // namespace

BOOL CCmdClipMuteByTime::Apply() {
    // The clip's content stream gives the window and carries the envelope, whichever of the clip's
    // streams the action was made for.
    CStream* content = m_stream->GetClipContentStream();
    if (m_state != kNew || !content) return FALSE;
    const auto fail = [this]() {
        // Everything the first do changed goes back, the seeding as well.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) (*it)->Undo();
        for (CUndoAction* step : m_steps) delete step;
        m_steps.clear();
        return FALSE;
    };
    CEditPause pause(m_document, content->GetProject(), 1);
    LONGLONG cs = 0, ce = 0;
    GetStreamWindow(content, &cs, &ce);
    // The range is cut down to the window: 0 to 4000 on a clip from 960 to 1920 becomes 960 to
    // 1920. If nothing is left the action is refused directly, since there is no step to undo yet.
    const LONGLONG t1 = std::max(m_from, cs);
    const LONGLONG t3 = std::min(m_thru, ce);
    if (t3 <= t1) return FALSE;
    CStream* envelope = nullptr;
    if (!PrepareEnvelope(content, &envelope)) return fail();
    ITimeConvert* conv = envelope->GetAbsoluteStart().PeekConverter();
    // Toggling inverts what sounds just after the range's start.
    double v = m_mode == 1 ? 1.0 : 0.0;
    // From 0.5 up the envelope counts as muted, so a value of 1.0 turns into 0.0 and a value of
    // 0.2 into 1.0.
    if (m_mode != 0 && m_mode != 1) v = EditMuteValueAt(envelope, t1) >= 0.5 ? 0.0 : 1.0;
    BOOL ok = TRUE;
    {
        // The hold ends with this block, before the snapshot is stepped back and forth below.
        const CStreamEditHold hold(envelope);
        // The range is cleared first so that the new segment stands alone in it. That segment uses
        // the linear curve, although it is flat, because EditMuteSegment gives a jump no duration.
        envelope->EraseEnvelopeRange(CXTime(conv, t1), CXTime(conv, t3));
        ok = EditPlaceSegment(envelope, EditMuteSegment(conv, t1, t3 - t1, v, MP_CURVE_LINEAR), t1);
        // After a muted range the clip sounds again, unless a sounding segment begins there already.
        if (ok && v == 1.0 && t3 < ce && EditMuteValueAt(envelope, t3) != 0.0)
            ok = EditPlaceSegment(envelope, EditMuteSegment(conv, t3, 0, 0.0, MP_CURVE_JUMP), t3);
        envelope->CommitEdit();
    }
    if (!ok) return fail();
    // The segments in the form a step back and forth stores them, so that redo gives the same.
    CUndoAction* snapshot = m_steps.back();
    if (!snapshot->Undo() || !snapshot->Redo()) return fail();
    if (m_document) m_document->OnEditHint(kEditHintTrackChanged, EditTrackIdOf(m_stream));
    m_state = kDone;
    return TRUE;
}

BOOL CCmdClipMuteByTime::Undo() {
    if (m_state != kDone) return FALSE;
    CEditPause pause(m_document, m_stream->GetProject(), 1);
    // The steps count as one: the state changes only if the whole list could be stepped, and the
    // text of an exception ends up in this action.
    if (!StepAllOrNone(m_steps.size(), [this](size_t k) { return m_steps[k]; }, FALSE, &m_exceptionText)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdClipMuteByTime::Redo() {
    if (m_state != kUndone) return FALSE;
    CEditPause pause(m_document, m_stream->GetProject(), 1);
    if (!StepAllOrNone(m_steps.size(), [this](size_t k) { return m_steps[k]; }, TRUE, &m_exceptionText)) return FALSE;
    m_state = kDone;
    return TRUE;
}

// ---- Isolation ----------------------------------------------------------------------------------------

BOOL CCmdClipMute::IsolateSelection(CTrkEvtSelection* selection, CUndoComposite** out) {
    // Makes the selected clips sound and mutes whatever overlaps them on the same track. With no
    // selected clip on a track in layers mode it returns TRUE and leaves *out untouched, so the
    // caller has to set it beforehand.
    if (!selection || !out) return FALSE;
    // The selected clips of each track in layers mode, in the order they joined.
    std::map<CTrack*, std::vector<CStream*>> selected;
    // Keeps the order in which the tracks turned up, since the map is sorted by pointer value and
    // would give no stable order of actions.
    std::vector<CTrack*> order;
    for (CStream* s : selection->GetSelectedStreams()) {
        if (s->GetStreamKind() == 2 || !selection->IsStreamSelected(s)) continue;
        CTrack* track = s->GetTrack();
        if (!track || track->GetTag() == 0) continue;
        if (!selected.count(track)) order.push_back(track);
        selected[track].push_back(s);
    }
    if (order.empty()) return TRUE;
    // Handed to the caller as soon as it exists. If FALSE is returned later, *out still holds the
    // actions done up to that point, and the caller has to deal with them.
    auto* group = new (std::nothrow) CUndoComposite(kClipMuteName);
    if (!group) return FALSE;
    *out = group;
    IEditDocument* document = selection->GetDocument();
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    for (CTrack* track : order) {
        // The stretches of time in which this track's selected clips are to sound; the second loop
        // mutes the other clips over them.
        std::vector<std::pair<LONGLONG, LONGLONG>> ranges;
        std::set<CStream*> mine(selected[track].begin(), selected[track].end());
        for (CStream* s : selected[track]) {
            LONGLONG ws = 0, we = 0;
            GetStreamWindow(s, &ws, &we);
            CUndoAction* action = nullptr;
            // A clip the selection covers gets its mute flag cleared; one covered in part gets its
            // mute envelope written. A selection from 1000 to 3000 over a clip from 2000 to 5000
            // gives 2000 to 3000. A clip it does not touch adds neither an action nor a range.
            if (IsWholeClipInRange(selection, s) || (from <= ws && thru >= we)) {
                action = Create(s, FALSE);
                ranges.emplace_back(ws, we);
            } else {
                const LONGLONG a = std::max(from, ws), b = std::min(thru, we);
                if (b <= a) continue;
                action = CCmdClipMuteByTime::Create(document, s, a, b, 0);
                ranges.emplace_back(a, b);
            }
            if (!group->Add(std::unique_ptr<CUndoAction>(action))) return FALSE;
        }
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* t = track->GetClipAt(i);
            if (!t || mine.count(t) || t->GetStreamKind() == 2) continue;
            LONGLONG tws = 0, twe = 0;
            GetStreamWindow(t, &tws, &twe);
            for (const auto& [a, b] : ranges) {
                // Ranges that merely touch do not overlap: one from 0 to 960 leaves a clip from
                // 960 to 1920 alone.
                if (b <= tws || a >= twe) continue;
                // One range over the whole clip sets the mute flag, a partial one writes the
                // envelope for the overlap. A clip reached by several ranges gets one action for
                // each of them.
                CUndoAction* action = a <= tws && b >= twe ? static_cast<CUndoAction*>(Create(t, TRUE))
                                                           : CCmdClipMuteByTime::Create(document, t, std::max(a, tws),
                                                                                        std::min(b, twe), 1);
                if (!group->Add(std::unique_ptr<CUndoAction>(action))) return FALSE;
            }
        }
        if (document) document->OnEditHint(kEditHintTrackChanged, track->GetId());
    }
    return TRUE;
}

// ---- Clip effects bypass ------------------------------------------------------------------------------

CActionSetClipFxBypass* CActionSetClipFxBypass::Create(CStream* stream, BOOL bypass) {
    EditClipRef ref(stream);
    if (!ref.clip) return nullptr;
    auto* action = new (std::nothrow) CActionSetClipFxBypass(stream, bypass ? TRUE : FALSE);
    if (!action) return nullptr;
    // The first do is Redo itself, so there is a single path that switches the bypass on the
    // clip's effects chain.
    if (!action->Redo()) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL CActionSetClipFxBypass::Set(BOOL bypass, LONG next) {
    EditClipRef ref(m_stream);
    auto* clip = dynamic_cast<CClip*>(ref.clip);
    // Each link from the clip to its chain can be absent. Any gap gives FALSE and leaves the state
    // unchanged.
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    IEditableFxChain* chain = effects ? effects->GetChain() : nullptr;
    if (!chain || FAILED(chain->SetBypassed(bypass))) return FALSE;
    m_state = next;
    return TRUE;
}

BOOL CActionSetClipFxBypass::Undo() { return Set(!m_bypass, kUndone); }
BOOL CActionSetClipFxBypass::Redo() { return Set(m_bypass, kDone); }

// ---- Envelope target ------------------------------------------------------------------------------

namespace {

constexpr UINT kAssignEnvelopeName = 17429;
constexpr LONG kEditHintBus = 7;
constexpr GUID kEditBusContainer = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x86, 0x22, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};

// Compares type and number only. Targets that differ just in container or category count as the
// same parameter, and Retarget then leaves the track's MIDI connections alone.
BOOL SameParameter(const EnvelopeTarget& a, const EnvelopeTarget& b) {
    return a.parameterType == b.parameterType && a.parameterNum == b.parameterNum ? TRUE : FALSE;
}

}  // namespace

EnvelopeTarget CCmdAssignEnvelope::ReadTarget(CStream* stream) {
    // Without a connection this target comes back with GUID_NULL as its parameter type, which
    // Retarget checks before it binds an envelope back.
    EnvelopeTarget t{};
    t.containerNum = static_cast<LONG>(0x80000000);
    CParamConnectionEnvelope* c = stream ? stream->PeekEnvelopeConnection() : nullptr;
    IParamConnectionEnvelope* face = nullptr;
    if (!c || FAILED(stream->GetEnvelopeConnection(&face)) || !face) return t;
    face->GetConnectionType(&t.connectionType);
    face->GetCategoryAttributes(&t.categoryId, &t.categoryClsid);
    face->GetContainerAttributes(&t.containerId, &t.containerNum, &t.containerObjectId);
    face->GetParameterAttributes(&t.parameterType, &t.parameterNum);
    face->Release();
    return t;
}

CCmdAssignEnvelope::CCmdAssignEnvelope(CStream* stream, const EnvelopeTarget& target)
    : m_stream(stream), m_old(ReadTarget(stream)), m_new(target) {
    // The old target was read in the initializer list, before Retarget changes anything; it
    // decides whether the hint names a bus or the stream's track.
    if (m_old.containerId == kEditBusContainer) AddHint(kEditHintBus, m_old.containerNum, 0, nullptr);
    else AddHint(kEditHintTrackChanged, EditTrackIdOf(stream), 0, nullptr);
}

CString CCmdAssignEnvelope::GetName() { return EditLoadText(kAssignEnvelopeName); }

// Do, Undo and Redo all pass through here with the targets swapped. The order matters: the group
// being left is fetched before the binding changes, and its value is put back after the envelope
// drives its other target.
BOOL CCmdAssignEnvelope::Retarget(const EnvelopeTarget& from, const EnvelopeTarget& to, LONG next) {
    CTrack* track = m_stream->GetTrack();
    // The target's ids are copied to locals because BindEnvelope takes pointers it could write
    // through, while the targets passed in are const.
    const auto bind = [this](const EnvelopeTarget& t) {
        GUID container = t.containerId, object = t.containerObjectId, type = t.parameterType;
        GUID category = t.categoryId, clsid = t.categoryClsid;
        return m_stream->BindEnvelope(&container, t.containerNum, &object, &type, t.parameterNum, &category, &clsid, TRUE);
    };
    // The envelope's data leaves the old parameter's group while the transport runs.
    m_stream->ResendEnvelope(FALSE);
    const BOOL moves = !SameParameter(from, to);
    // Undone, the group the envelope leaves gets back the value it held before the envelope came.
    IParamConnectionGroup* leaving = moves && next == kUndone ? m_stream->GetEnvelopeGroup() : nullptr;
    // The track's MIDI connection follows the envelope: taken off the old parameter here, added to
    // the new one after a successful bind, or put back on the old one after a refusal.
    if (track && moves) track->RemoveMidiParamConnection(&from.parameterType, from.parameterNum);
    if (FAILED(bind(to))) {
        // Refused: the envelope goes on driving what it drove.
        if (from.parameterType != GUID_NULL) bind(from);
        if (track && moves) track->AddMidiParamConnection(&from.parameterType, from.parameterNum);
        m_stream->ApplyEnvelopeAtNow();
        if (leaving) leaving->Release();
        return FALSE;
    }
    // Has to come before the envelope is sent and applied below, since those steps can overwrite
    // the value that Undo is to give back to this group.
    if (moves && next == kDone) m_newGroupValue.Keep(m_stream, true);
    if (track && moves) track->AddMidiParamConnection(&to.parameterType, to.parameterNum);
    m_stream->ResendEnvelope(TRUE);
    m_stream->ApplyEnvelopeAtNow();
    if (leaving) {
        m_newGroupValue.Restore(leaving);
        leaving->Release();
    }
    m_stream->SetCachedIndex(-1);
    m_state = next;
    return TRUE;
}

CCmdAssignEnvelope* CCmdAssignEnvelope::Create(CStream* stream, const EnvelopeTarget& target) {
    if (!stream) return nullptr;
    auto* action = new (std::nothrow) CCmdAssignEnvelope(stream, target);
    if (!action) return nullptr;
    if (!action->Retarget(action->m_old, action->m_new, kDone)) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL CCmdAssignEnvelope::Undo() { return m_state == kDone ? Retarget(m_new, m_old, kUndone) : FALSE; }
BOOL CCmdAssignEnvelope::Redo() { return m_state == kUndone ? Retarget(m_old, m_new, kDone) : FALSE; }

BOOL CCmdAssignEnvelope::Assign(CUndoHistory& history, CStream* stream, const EnvelopeTarget& target) {
    // A group of one member, so that the history entry carries the assignment's name. If Create
    // refuses, the target is as it was and nothing reaches the history.
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kAssignEnvelopeName));
    if (!group) return FALSE;
    if (!group->Add(std::unique_ptr<CUndoAction>(Create(stream, target)))) return FALSE;
    // If the history does not take the group, the assignment is undone and the unique_ptr deletes
    // it.
    if (!history.Add(group.get())) {
        group->Undo();
        return FALSE;
    }
    // The history owns the group from here on; without the release it would be deleted a second
    // time.
    group.release();
    return TRUE;
}
