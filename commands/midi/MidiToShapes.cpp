/*
 * Moves wheel, channel aftertouch, controller, RPN and NRPN events out of MIDI clips into
 * track-level automation envelopes, a separate one for each channel. Prepare chooses the tracks
 * and registers them with the undo record, Execute extracts the events and writes the envelopes,
 * and Do then joins these to their parameter groups and adds MIDI outputs. Undo and Redo swap the
 * contents and repeat the joining through FollowEnvelopes. m_envelopes and m_made carry the
 * existing and new envelopes between these steps, m_outputs the earlier state of the groups, which
 * must be read before the envelopes are joined.
 */
#include "commands/midi/MidiToShapes.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <unordered_set>

#include "commands/DuperSwapper.h"
#include "commands/midi/InsertControllers.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TrackMidiOutAction.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

CTrack* TrackInProject(CSeq* project, LONG id) {
    CTrack* t = nullptr;
    return project && SUCCEEDED(project->GetTrackById(id, &t)) ? t : nullptr;
}

BOOL IsTrackLevelEnvelope(CStream* s) { return s && s->GetStreamKind() == 2 && !CTrack::IsClipContainerEnvelope(s); }

// The track's envelope driving (type, key) of the track itself; null when it has none.
CStream* FindTrackEnvelopeOf(CTrack* track, const GUID& type, DWORD key) {
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* s = track->GetClipAt(c);
        if (!IsTrackLevelEnvelope(s)) continue;
        GUID container = GUID_NULL, parameter = GUID_NULL;
        LONG number = 0;
        DWORD param = 0;
        // Container, parameter type and key must all agree. The callers' key combines channel and
        // number, so an envelope of another channel is no match; of several matches the first is
        // used.
        if (s->GetEnvelopeParameter(&container, &number, &parameter, &param) && container == CONTAINER_TRACK &&
            parameter == type && param == key)
            return s;
    }
    return nullptr;
}

// A channel and a whole tick as one key.
ULONGLONG TickKey(LONG channel, LONGLONG fixed) {
    // The channel sits above the 48 bits of the tick. Adding 0x8000 rounds to the nearest tick, so
    // 1.5 ticks (0x18000) counts as tick 2, and times that differ by a small fraction can share a
    // key.
    return static_cast<ULONGLONG>(channel & 0x0F) << 48 | (static_cast<ULONGLONG>((fixed + 0x8000) >> 16) & 0xFFFFFFFFFFFFull);
}

BOOL HasMidiOutput(CTrack* track, const GUID& type, DWORD key) {
    ITrackConnectionHolder* holder = track->GetConnectionHolder();
    if (!holder) return FALSE;
    IParamConnection* c = nullptr;
    const HRESULT hr = holder->FindConnection(0, &type, key, &c);
    // Only the existence of the connection matters, so the reference is given back at once;
    // afterwards c is just compared with null.
    if (c) c->Release();
    return hr == S_OK && c ? TRUE : FALSE;
}

// A jump to value at fixed on the envelope's converter.
BOOL MakeJumpPoint(CStream* envelope, LONGLONG fixed, double value, CEvent* out) {
    ITimeConvert* conv = envelope->GetAbsoluteStart().PeekConverter();
    CShapeEvent* shape = CShapeEvent::Create(conv);
    if (!shape) return FALSE;
    const CXTime when(conv, fixed), none(conv, 0);
    shape->SetStart(when);
    // No length and the same value at both ends make the point a step, with no ramp from one value
    // to the next.
    shape->SetDuration(none);
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    shape->SetCurve(MP_CURVE_JUMP);
    const BOOL made = out->InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    if (made) out->SetTime(when);
    return made;
}

}  // namespace

CCmdMidiToShapes::CCmdMidiToShapes(LONG type, LONG number, LONG channel) { SetOptions(type, number, channel); }

CCmdMidiToShapes::~CCmdMidiToShapes() = default;

// Wheel and channel aftertouch have no number, so theirs is forced to 0 and the keys built from it
// do not depend on what the caller passed. A channel outside 0..15 becomes -1, which OnTrack reads
// as every channel.
void CCmdMidiToShapes::SetOptions(LONG type, LONG number, LONG channel) {
    m_type = type;
    m_number = type == kWheel || type == kChannelAftertouch ? 0 : number;
    m_channel = channel >= 0 && channel <= 15 ? channel : -1;
}

// One selected track that is not audio is enough, even an empty one; failing that, selected MIDI
// events are needed. Whether anything can be converted is found out only in Execute.
BOOL CCmdMidiToShapes::IsEnabled(const CTrkEvtSelection* selection) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return FALSE;
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        const LONG id = project->TrackIndexToId(i);
        CTrack* track = selection->IsTrackInSelection(id) ? TrackInProject(project, id) : nullptr;
        if (track && !track->IsAudioTrack()) return TRUE;
    }
    return selection->HasSelectedMidiEvents();
}

// Two divisors put both the centre and the top on exact values: 64 / 128 = 0.5 and 127 / 127 =
// 1.0. The scale keeps rising across the change, as 65 / 127 is about 0.512.
double CCmdMidiToShapes::ControllerToUnit(int v) { return v > 64 ? v / 127.0 : v / 128.0; }

// The same split for 14-bit values: 8192 / 16384 = 0.5 and 16383 / 16383 = 1.0, so a centred wheel
// stays exactly centred.
double CCmdMidiToShapes::WideToUnit(int v) { return v > 8192 ? v / 16383.0 : v / 16384.0; }

BOOL CCmdMidiToShapes::ParameterOf(LONG type, BYTE* eventKind, GUID* parameterType) {
    static const struct {
        BYTE kind;
        const GUID* parameter;
    } kKinds[] = {{EventKind::WHEEL, &PARAM_TYPE_MIDI_6},
                  {EventKind::CHANAFT, &PARAM_TYPE_MIDI_9},
                  {EventKind::CONTROL, &PARAM_TYPE_CONTROLLER},
                  {EventKind::RPN, &PARAM_TYPE_MIDI_2},
                  {EventKind::NRPN, &PARAM_TYPE_MIDI_1}};
    // Guards the index type - 1 below, so the table rows must keep the order of the type
    // constants. Either output pointer may be null; Prepare passes two nulls merely to check the
    // type.
    if (type < kWheel || type > kNrpn) return FALSE;
    if (eventKind) *eventKind = kKinds[type - 1].kind;
    if (parameterType) *parameterType = *kKinds[type - 1].parameter;
    return TRUE;
}

// All clips of the track are registered, since OnTrack may take events from them, add points to
// them or remove them. Existing track-level envelopes are also remembered in pairs with their
// duplicates for FollowEnvelopes. The id joins m_targets only after everything succeeded, so a
// track registered in part is never converted.
BOOL CCmdMidiToShapes::RegisterTrack(CDuperSwapper* record, CTrack* track) {
    const LONG id = track->GetId();
    CTrack* copy = nullptr;
    if (!record->AddTrack(id, &copy) || !copy) return FALSE;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* live = track->GetClipAt(c);
        CStream* duplicate = nullptr;
        if (!record->AddStream(live, &duplicate)) return FALSE;
        if (duplicate && IsTrackLevelEnvelope(live)) m_envelopes.emplace_back(live, duplicate);
    }
    m_targets.push_back(id);
    return TRUE;
}

BOOL CCmdMidiToShapes::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    // FollowEnvelopes, Undo and Redo read these lists again later, so entries left from an earlier
    // run would draw streams of another edit into this one.
    m_targets.clear();
    m_outputs.clear();
    m_envelopes.clear();
    m_made.clear();
    m_warning = 0;
    if (!ParameterOf(m_type, nullptr, nullptr)) return FALSE;
    CSeq* project = record->GetProject();
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    std::vector<LONG> ids;
    if (selection->HasSelectedTracks()) {
        // A track counts when it is selected itself or holds a selected stream. Going by track
        // index afterwards gives each one once, in project order.
        std::set<LONG> holding;
        for (CStream* s : selection->GetSelectedStreams())
            if (s->GetTrack()) holding.insert(s->GetTrack()->GetId());
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            const LONG id = project->TrackIndexToId(i);
            if (selection->IsTrackInSelection(id) || holding.count(id)) ids.push_back(id);
        }
    } else if (project->HasTrackId(m_currentTrack)) {
        ids.push_back(m_currentTrack);
    }
    if (ids.empty()) {
        m_warning = kWarnNoTrack;
        return FALSE;
    }
    for (LONG id : ids) {
        CTrack* track = TrackInProject(project, id);
        // These are passed over without a warning. If no other track was chosen, m_targets stays
        // empty, Prepare still succeeds, and Execute returns FALSE because m_converted is 0.
        if (!track || track->IsAudioTrack() || track->IsSystemTrack()) continue;
        if (!RegisterTrack(record, track)) {
            m_warning = kWarnOutOfMemory;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CCmdMidiToShapes::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_converted = 0;
    for (LONG id : m_targets) {
        CTrack* track = TrackInProject(work->GetProject(), id);
        if (!track || OnTrack(work, track) == kWalkAbort) return FALSE;
    }
    // Nothing of the kind anywhere: no step to file.
   
    return m_converted > 0 ? TRUE : FALSE;
}

int CCmdMidiToShapes::OnTrack(CTrkEvtSelection*, CTrack* track) {
    if (track->IsAudioTrack() || track->IsSystemTrack()) return kWalkContinue;
    BYTE kind = 0;
    GUID type = GUID_NULL;
    if (!ParameterOf(m_type, &kind, &type)) return kWalkAbort;
    // The clips that held events before, so that only those the edit empties leave the project.
    std::set<CStream*> held;
    for (LONG c = 0; c < track->GetClipCount(); ++c)
        if (CStream* s = track->GetClipAt(c); s && !IsTrackLevelEnvelope(s) && s->GetEventCount() > 0) held.insert(s);
    // Without a range the whole track is meant.
    ITimeConvert* conv = track->GetAbsoluteStart().PeekConverter();
    // An empty or reversed range counts as no range; the end is then the largest 32-bit tick,
    // shifted to fixed point.
    const BOOL ranged = m_thru > m_from;
    const CXTime from(conv, ranged ? m_from : 0), thru(conv, ranged ? m_thru : (2147483647LL << 16));
    // A value on a tick the track's envelope already has a point for stays in the clip: the
    // envelope's point came from a later value of that tick, which is the one in force.
    std::unordered_set<ULONGLONG> taken;
    for (LONG channel = 0; channel < 16; ++channel) {
        if (m_channel >= 0 && channel != m_channel) continue;
        // The points are stored with their channel, so a point on one channel does not hold back a
        // value at the same tick on another.
        CStream* envelope = FindTrackEnvelopeOf(track, type, ParameterKey(channel, m_number));
        for (LONG i = 0; envelope && i < envelope->GetEventCount(); ++i) {
            CEvent point;
            if (envelope->GetAbsoluteEvent(&point, i)) taken.insert(TickKey(channel, point.GetFixedTicks()));
        }
    }
    // It captures nothing, so the unary + below can turn it into a plain function pointer; the set
    // arrives through context instead. TickKey rounds points and events alike, so both meet when
    // they fall on the same nearest tick.
    const auto leave = [](void* context, const CEvent& e) -> BOOL {
        const auto* points = static_cast<const std::unordered_set<ULONGLONG>*>(context);
        return points->count(TickKey(e.GetChannel(), e.GetFixedTicks())) ? TRUE : FALSE;
    };
    // Of several values on one tick only the last, the one in force, leaves its clip.
    CStream* src = track->ExtractEvents(kind, m_number, m_channel, &from, &thru, TRUE, taken.empty() ? nullptr : +leave,
                                        &taken);
    if (!src) {
        m_warning = kWarnOutOfMemory;
        return kWalkAbort;
    }
    // Grouped by channel because each group goes to one envelope. Within a group the order of src
    // is kept, which WriteEnvelope depends on.
    std::map<LONG, std::vector<std::pair<LONGLONG, double>>> channels;
    for (LONG i = 0; i < src->GetEventCount(); ++i) {
        CEvent ev;
        if (!src->GetAbsoluteEvent(&ev, i)) continue;
        double u = 0.0;
        // Wheel, RPN and NRPN values use the 14-bit scale, aftertouch and plain controllers the
        // 7-bit one; mixing them up would squeeze or overshoot the 0..1 range of the envelope.
        switch (m_type) {
        case kWheel:
            u = WideToUnit(ev.GetValue14());
            break;
        case kRpn:
        case kNrpn:
            u = WideToUnit(ev.GetCtrlVal());
            break;
        case kChannelAftertouch:
            u = ControllerToUnit(ev.GetAftVal());
            break;
        default:
            u = ControllerToUnit(ev.GetCtrlVal());
            break;
        }
        channels[ev.GetChannel()].emplace_back(ev.GetFixedTicks(), u);
        ++m_converted;
    }
    // The extracted stream is this method's to destroy, and channels now holds all that is needed
    // from it.
    CStream::Destroy(src);
    // Every channel its own envelope: one envelope holding several channels' values would play
    // them all on the first.
    for (auto& [channel, points] : channels) {
        const DWORD key = ParameterKey(channel, m_number);
        if (!WriteEnvelope(track, type, key, points)) {
            m_warning = kWarnOutOfMemory;
            return kWalkAbort;
        }
        // One entry for each track, parameter type and key, so that Do and Undo save and restore a
        // group's state once.
        if (std::none_of(m_outputs.begin(), m_outputs.end(), [&](const Output& o) {
                return o.track == track->GetId() && o.type == type && o.key == key;
            }))
            m_outputs.push_back({track->GetId(), type, key});
    }
    for (CStream* s : held)
        if (s->GetEventCount() == 0 && !GetRecord()->RemoveStream(s)) return kWalkAbort;
    return kWalkContinue;
}

// The points must come in time order: a new envelope receives them by plain appending, while in an
// existing one each is placed among the points it already has, which stay.
BOOL CCmdMidiToShapes::WriteEnvelope(CTrack* track, const GUID& type, DWORD key,
                                     const std::vector<std::pair<LONGLONG, double>>& points) {
    // A value that repeats the one before it changes nothing.
    std::vector<std::pair<LONGLONG, double>> kept;
    kept.reserve(points.size());
    for (const auto& p : points)
        if (kept.empty() || kept.back().second != p.second) kept.push_back(p);
    CStream* envelope = FindTrackEnvelopeOf(track, type, key);
    const BOOL made = envelope ? FALSE : TRUE;
    if (made) {
        envelope = CStream::Create(track, static_cast<LONG>(kept.size()), 0);
        if (!envelope) return FALSE;
        // Bound once it is in the project (FollowEnvelopes): the record's scratch project makes no
        // connections.
        envelope->KeepEnvelopeBinding(CONN_TYPE_LEGACY_CLIP, CONTAINER_TRACK, track->GetId(), CATEGORY_TRACK, type, key);
        // Until the record accepts the new envelope it must be destroyed here on failure. After
        // that it is no longer this method's to destroy, and m_made only notes it for joining and
        // applying later.
        if (!GetRecord()->AddNewStream(envelope)) {
            CStream::Destroy(envelope);
            return FALSE;
        }
        m_made.push_back(envelope);
    }
    LONGLONG reach = 0;
    if (made) envelope->ReserveEvents(static_cast<LONG>(kept.size()));
    for (const auto& [fixed, value] : kept) {
        CEvent ev;
        if (!MakeJumpPoint(envelope, fixed, value, &ev)) return FALSE;
        BOOL placed = FALSE;
        if (made) {
            placed = envelope->AppendEvent(ev);
        } else {
            const CXTime when(envelope->GetAbsoluteStart().PeekConverter(), fixed);
            // The upper bound puts the new point behind those at the same time or earlier, which
            // keeps the envelope sorted.
            const LONG at = envelope->UpperBoundTicks(when);
            placed = envelope->GetEventCount() == 0 ? envelope->AppendEvent(ev) : envelope->PlaceEvent(at, &ev);
        }
        if (!placed) {
            envelope->SetKeepAllocation(FALSE);
            return FALSE;
        }
        // One fixed-point unit past the point, so that the envelope's end lies beyond its last
        // point and not on it.
        reach = std::max(reach, fixed + 1);
    }
    envelope->SetKeepAllocation(FALSE);
    envelope->CommitEdit();
    LONGLONG start = 0, end = 0;
    GetStreamWindow(envelope, &start, &end);
    // The length is only ever extended here; an envelope that already reaches far enough keeps its
    // own. It is measured from the stream's start, hence reach - start.
    if (reach > end)
        envelope->SetLength(CXTime(envelope->GetAbsoluteStart().PeekConverter(), reach - start), 0);
    return TRUE;
}

// Called after each swap, in Do, Undo and Redo alike, to bring the parameter connections in line
// with the envelopes that the project now holds.
void CCmdMidiToShapes::FollowEnvelopes() {
    CSeq* live = GetRecord() ? GetRecord()->GetProject() : nullptr;
    const auto join = [](CStream* s) {
        s->UnadviseEnvelope();
        if (CParamConnectionEnvelope* c = s->PeekEnvelopeConnection()) c->BindToConnectionGroup();
    };
    // An envelope the swap exchanged: its group reads it as it did before (joining would turn
    // reading on).
    const auto reading = [](CStream* s) {
        // The answer is -1 without a connection or group, 0 for a group that is not reading and 1
        // for one that is.
        CParamConnectionEnvelope* c = s->PeekEnvelopeConnection();
        IParamConnectionGroup* group = nullptr;
        if (!c || c->GetConnectionGroup(&group) != S_OK || !group) return -1;
        const int on = group->IsGroupEnabled() == S_OK ? 1 : 0;
        group->Release();
        return on;
    };
    for (auto& [stream, copy] : m_envelopes) {
        // Asked before either stream is unhooked, and of both, since either may have the
        // connection. The higher answer counts: 1 when one of them reads, -1 only when neither has
        // a group.
        const int was = std::max(reading(copy), reading(stream));
        copy->UnadviseEnvelope();
        join(stream);
        CParamConnectionEnvelope* c = stream->PeekEnvelopeConnection();
        IParamConnectionGroup* group = nullptr;
        // Only a group known to have been off is switched off again; with -1 there was no earlier
        // state to return to, so it stays as join left it.
        if (was == 0 && c && c->GetConnectionGroup(&group) == S_OK && group) group->EnableGroup(FALSE);
        if (group) group->Release();
    }
    // New envelopes outside the project, as after an undo, let go of their parameter first; the
    // loop after this joins those inside it.
    for (CStream* s : m_made)
        if (s->GetProject() != live) s->UnadviseEnvelope();
    for (CStream* s : m_made) {
        if (s->GetProject() != live) continue;
        // On the first run a new envelope has no connection yet and binds from what
        // KeepEnvelopeBinding stored. One that already has a connection, as can happen on redo,
        // just joins its group again.
        if (s->PeekEnvelopeConnection())
            join(s);
        else
            s->BindStoredEnvelope();
    }
}

// Finds the group anew on each call, by track id, type and key, so no pointer has to outlive a
// swap. The caller must release the result; null means that the track, its holder, the connection
// or the group is absent.
IParamConnectionGroup* CCmdMidiToShapes::GroupOf(const Output& o) const {
    CTrack* track = GetRecord() ? TrackInProject(GetRecord()->GetProject(), o.track) : nullptr;
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* c = nullptr;
    if (!holder || holder->FindConnection(0, &o.type, o.key, &c) != S_OK || !c) {
        if (c) c->Release();
        return nullptr;
    }
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) != S_OK) group = nullptr;
    c->Release();
    return group;
}

BOOL CCmdMidiToShapes::Do(CTrkEvtSelection* selection) {
    try {
        // Room for the first connections is taken before the edit, when a failure can still be
        // answered by returning with nothing changed.
        m_connections.reserve(8);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (!CFenwCommand::Do(selection)) return FALSE;
    for (Output& o : m_outputs) {
        // This has to come before FollowEnvelopes, because joining turns reading on and would hide
        // the earlier state. A missing group is noted as reading, so Undo will not switch off one
        // that appears later.
        IParamConnectionGroup* group = GroupOf(o);
        o.groupWasReading = !group || group->IsGroupEnabled() == S_OK;
        o.hadValue = group && group->GetValue(&o.valueBefore) == S_OK;
        if (group) group->Release();
    }
    FollowEnvelopes();
    // The tracks play the new envelopes through a MIDI output of the parameter; one they had
    // already stays theirs on undo.
    CSeq* project = GetRecord()->GetProject();
    for (const Output& o : m_outputs) {
        CTrack* track = TrackInProject(project, o.track);
        if (!track || HasMidiOutput(track, o.type, o.key)) continue;
        // With the engine closed there is no automation to connect: the envelope keeps its
        // binding, as one read from a file does.
        IParamConnectionGroups* groups = nullptr;
        const BOOL automation = SUCCEEDED(track->GetParamConnectionGroups(&groups)) && groups;
        if (groups) groups->Release();
        if (!automation) continue;
        std::unique_ptr<CUndoAction> action(CInsertTrackMidiOutConnection::Create(track, &o.type, o.key, nullptr));
        BOOL kept = FALSE;
        if (action) {
            try {
                m_connections.push_back(std::move(action));
                kept = TRUE;
            } catch (const std::bad_alloc&) {
                // push_back can fail here only while growing, before it moves from action, so
                // action still owns the new connection and can take it back.
                action->Undo();
            }
        }
        if (!kept) {
            // Nothing of a step that cannot be kept whole stays in the project.
            Undo();
            m_warning = kWarnOutOfMemory;
            return FALSE;
        }
    }
    ApplyAtNow();
    return TRUE;
}

// Brings the parameters to the envelopes' values at the current time. Both streams of a pair are
// offered, and the project test lets through only what is in the live project.
void CCmdMidiToShapes::ApplyAtNow() {
    CSeq* live = GetRecord() ? GetRecord()->GetProject() : nullptr;
    const auto apply = [live](CStream* s) {
        if (s && s->GetProject() == live) s->ApplyEnvelopeAtNow();
    };
    for (auto& [stream, copy] : m_envelopes) {
        apply(stream);
        apply(copy);
    }
    for (CStream* s : m_made) apply(s);
}

BOOL CCmdMidiToShapes::Undo() {
    if (m_state != kDone) return FALSE;
    // Connections were made after the swap, so they are taken back before it, the newest first.
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) (*it)->Undo();
    if (!CFenwCommand::Undo()) {
        // The swap did not happen, so the outputs just removed are put back in their original
        // order and the step stays done as a whole.
        for (auto& c : m_connections) c->Redo();
        return FALSE;
    }
    FollowEnvelopes();
    for (const Output& o : m_outputs) {
        // FollowEnvelopes has just joined the envelopes, which can turn reading on, so groups that
        // were off before the step are switched off again. A group that can no longer be found is
        // skipped.
        if (o.groupWasReading) continue;
        if (IParamConnectionGroup* group = GroupOf(o)) {
            group->EnableGroup(FALSE);
            group->Release();
        }
    }
    // The parameters go back to the values they held.
    for (const Output& o : m_outputs) {
        if (!o.hadValue) continue;
        if (IParamConnectionGroup* group = GroupOf(o)) {
            double offset = 0.0;
            // The present offset is read and handed back with the old value, so that only the
            // value itself is restored.
            group->GetOffsetValue(&offset);
            group->NotifyEx(nullptr, o.valueBefore, offset);
            group->Release();
        }
    }
    return TRUE;
}

// Follows the order of Do: swap, envelopes, connections, then the values at the current time. When
// the swap fails, nothing else has been touched.
BOOL CCmdMidiToShapes::Redo() {
    if (!CFenwCommand::Redo()) return FALSE;
    FollowEnvelopes();
    for (auto& c : m_connections) c->Redo();
    ApplyAtNow();
    return TRUE;
}
