/*
 * Applies new start times, pitches, velocities, channels and durations to the selected notes. The
 * setters only store what to change and how; Execute then walks the selection up to three times.
 * OnEvent rewrites the notes first, OnStream then moves clips selected whole and repitches loop
 * clips, and a last walk commits the streams. OnStream serves both later walks, so m_commitPass
 * must be set before each.
 */
#include "commands/midi/NoteAttributes.h"

#include <algorithm>
#include <cmath>

#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/XTime.h"

namespace {

// value x factor + 0.5, cut to a whole number, held within lo..hi whatever the factor (a NaN gives lo).
LONG ScaleWithin(LONG value, double factor, LONG lo, LONG hi) {
    // 64 x 0.5 gives floor(32.5) = 32; 100 x 1.5 gives 150, which a limit of 127 holds at 127. The
    // limits are tested before the cast, which is undefined for a double too large for a LONG.
    const double v = std::floor(static_cast<double>(value) * factor + 0.5);
    if (!(v >= lo)) return lo;
    return v >= hi ? hi : static_cast<LONG>(v);
}

LONG AddWithin(LONGLONG a, LONGLONG b, LONG lo, LONG hi) { return static_cast<LONG>(std::clamp<LONGLONG>(a + b, lo, hi)); }

}  // namespace

CString CCmdModifyNoteAttributes::GetName() {
    CString name;
    if (m_nameId && name.LoadString(m_nameId)) return name;
    return CFenwCommand::GetName();
}

// A null value counts as 0, so an absolute change then puts the notes at time zero.
void CCmdModifyNoteAttributes::SetTime(BOOL change, const LONG* value, BOOL relative) {
    m_changeTime = change ? TRUE : FALSE;
    m_time = value ? *value : 0;
    m_timeRelative = relative ? TRUE : FALSE;
}

void CCmdModifyNoteAttributes::SetPitch(BOOL change, DWORD value) {
    m_changePitch = change ? TRUE : FALSE;
    m_pitch = value;
}

// Clears the factor flag so that the last velocity setter called decides; OnEvent tests relative
// first, then factor, then takes the plain value.
void CCmdModifyNoteAttributes::SetVelocity(BOOL change, LONG value, BOOL relative) {
    m_changeVelocity = change ? TRUE : FALSE;
    m_velocity = value;
    m_velocityRelative = relative ? TRUE : FALSE;
    m_velocityScaled = FALSE;
}

void CCmdModifyNoteAttributes::SetVelocityScale(BOOL change, double factor) {
    m_changeVelocity = change ? TRUE : FALSE;
    m_velocityScale = factor;
    m_velocityRelative = FALSE;
    m_velocityScaled = TRUE;
}

void CCmdModifyNoteAttributes::SetChannel(BOOL change, LONG channel) {
    m_changeChannel = change ? TRUE : FALSE;
    m_channel = std::clamp<LONG>(channel, 0, 15);
}

void CCmdModifyNoteAttributes::SetDuration(BOOL change, const LONG* value, BOOL relative) {
    m_changeDuration = change ? TRUE : FALSE;
    m_duration = value ? *value : 0;
    m_durationRelative = relative ? TRUE : FALSE;
    m_durationScaled = FALSE;
}

void CCmdModifyNoteAttributes::SetDurationScale(BOOL change, double factor) {
    m_changeDuration = change ? TRUE : FALSE;
    m_durationScale = factor;
    m_durationRelative = FALSE;
    m_durationScaled = TRUE;
}

BOOL CCmdModifyNoteAttributes::Execute(CTrkEvtSelection* work) {
    if (!work || !work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll)) return FALSE;
    // Clips move only after the note walk: one moved earlier could leave the selection's range and
    // no longer count as whole in OnEvent.
    if (m_changeTime || m_changePitch) {
        m_commitPass = FALSE;
        if (!work->ForEachStream(this, TRUE, kStreamsAll)) return FALSE;
    }
    m_commitPass = TRUE;
    return work->ForEachStream(this, FALSE, kStreamsAll);
}

int CCmdModifyNoteAttributes::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    if (ev.GetKind() != EventKind::NOTE) return kWalkContinue;
    // A clip selected whole is moved as one instead (and its notes keep their other values).
    if (m_changeTime && IsWholeClipInRange(selection, stream)) return kWalkNextStream;
    BOOL changed = FALSE;
    if (m_changeTime) {
        // Adding 0x8000, half a tick in 16.16 fixed point, rounds to the nearest whole tick: 100.5
        // becomes 101.
        const LONGLONG ticks = (ev.GetFixedTicks() + 0x8000) >> 16;
        ev.SetTicks(m_timeRelative ? AddWithin(ticks, m_time, 0, 2147483647) : std::max<LONG>(0, m_time));
        changed = TRUE;
    }
    if (m_changePitch) {
        // The low byte is the key and the next byte the high bits: 0x013C sets key 60 and high
        // bits 1. The top bit of data2 is cleared; its other seven stay.
        ev.data1 = static_cast<BYTE>(m_pitch & 0xFF);
        ev.data2 = static_cast<BYTE>(ev.data2 & 0x7F);
        ev.SetHighBits(static_cast<int>((m_pitch >> 8) & 0xFF));
        changed = TRUE;
    }
    if (m_changeVelocity) {
        const LONG v = ev.GetVelocity();
        const LONG velocity = m_velocityRelative ? AddWithin(v, m_velocity, 1, 127)
                              : m_velocityScaled ? ScaleWithin(v, m_velocityScale, 1, 127)
                                                 : std::clamp<LONG>(m_velocity, 1, 127);
        ev.SetData2(velocity);
        changed = TRUE;
    }
    if (m_changeChannel) {
        ev.SetChannel(static_cast<BYTE>(m_channel));
        changed = TRUE;
    }
    if (m_changeDuration) {
        const LONG d = static_cast<LONG>(std::min<DWORD>(ev.GetDurationTicks(), 2147483647));
        const LONG duration = m_durationRelative ? AddWithin(d, m_duration, 1, 2147483647)
                              : m_durationScaled ? ScaleWithin(d, m_durationScale, 1, 2147483647)
                                                 : std::max<LONG>(1, m_duration);
        ev.SetDuration(static_cast<DWORD>(duration));
        changed = TRUE;
    }
    if (changed && !stream->ReplaceEventAt(index, &ev)) return kWalkAbort;
    return kWalkContinue;
}

// Shifts the clip's start by the distance its window has to travel, as the two can differ. With
// the window at tick 1920, the start at 960 and an absolute time of 3840, the shift is 1920 and
// the start becomes 2880.
void CCmdModifyNoteAttributes::MoveWholeClip(CStream* stream) {
    LONGLONG start = 0, end = 0;
    GetStreamWindow(stream, &start, &end);
    const LONGLONG time = static_cast<LONGLONG>(m_time) << 16;
    // The window never begins before zero.
    const LONGLONG target = std::max<LONGLONG>(0, m_timeRelative ? start + time : time);
    if (target == start) return;
    CXTime at(stream->GetAbsStart());
    at.SetFixedTicks(at.GetFixedTicks() + (target - start));
    stream->MoveAbsStartTo(at);
}

int CCmdModifyNoteAttributes::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    if (m_commitPass) {
        stream->CommitEdit();
        return kWalkContinue;
    }
    if (!IsWholeClipInRange(selection, stream)) return kWalkContinue;
    if (m_changeTime) MoveWholeClip(stream);
    if (m_changePitch) {
        CStreamLoopRemix* loop = stream->FindLoopRemix();
        if (loop && loop->IsLooping()) {
            // Twelve semitones double the ratio: 12 gives 2.0 and -12 gives 0.5. The cast to LONG
            // brings back the sign that the DWORD field hides.
            const double ratio = std::pow(2.0, static_cast<LONG>(m_pitch) / 12.0);
            if (ratio != loop->GetPitchRatio()) {
                loop->SetPitchRatio(ratio);
                loop->ApplyToClips();
            }
        }
    }
    return kWalkContinue;
}
