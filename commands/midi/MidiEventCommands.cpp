/*
 * Transposes pitches, scales velocities and removes glitch notes in the selected events. The three
 * commands share one pattern: Execute stores what the whole walk needs (meter map, tempo map or
 * time range) in members, then starts a walk of the selection, which hands events to OnEvent.
 * OnEvent edits through the stream and returns whether to continue, to abort, or that the list has
 * changed. It relies on those members, so a walk has to start in Execute, or in Scan, which uses
 * Deglitch's OnEvent to measure without editing.
 */
#include "commands/midi/MidiEventCommands.h"

#include <algorithm>

#include "commands/midi/LengthRetrograde.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/props/PitchStr.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/engine/ClipAudioStretch.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/MulDiv.h"

// Folding keeps the note name, where clamping would not: results below 0 land in 0..11, results
// above 127 in 116..127. So -1 and -13 both become 11, and 128 becomes (132 % 12) + 116 = 116. The
// low case counts from -1 - p because % of a negative number gives no positive remainder.
LONG TransposePitch(LONG pitch, LONG interval) {
    LONG p = pitch + interval;
    if (p < 0) p = 11 - ((-1 - p) % 12);
    if (p > 127) p = ((p + 4) % 12) + 116;
    return p;
}

LONG DiatonicTransposePitch(LONG pitch, int spelling, LONG key, LONG steps) {
    const int word = CPitchStr::NoteToStaffStep(static_cast<int>(pitch & 0x7F), static_cast<int>(key), spelling);
    // A low word of all ones is taken as "no staff step", and the pitch stays as it is.
    if ((word & 0xFFFF) == 0xFFFF) return pitch;
    LONG step = static_cast<signed char>(word & 0xFF) + steps;
    // Step -1 may pass; anything lower rises by whole octaves of 7 steps, so -2 becomes 5 and -8
    // becomes -1.
    if (step < -1) step = 5 - ((-2 - step) % 7);
    // Steps past the top are taken down whole octaves; the folding puts the pitch in range.
    while (step > 76) step -= 7;
    const int note = CPitchStr::StaffStepToNote(0x8000 | static_cast<int>(step & 0xFF), static_cast<int>(key), nullptr);
    return TransposePitch(note, 0);
}

BOOL CCmdTranspose::Do(CTrkEvtSelection* selection) {
    m_warning = 0;
    if (m_interval == 0 || !selection) return FALSE;
    if (m_audio && selection->HasSelectedAudioEvents()) {
        CSeq* project = selection->GetProject();
        if (!project || !ProjectServicesOf(project).clipStretch->CanStretchAudio()) {
            m_warning = kWarnNoAudioStretch;
            return FALSE;
        }
    }
    // Audio has no scale steps: with audio selected the interval is in semitones.
    if (selection->HasSelectedAudioEvents()) m_diatonic = FALSE;
    return CFenwCommand::Do(selection);
}

BOOL CCmdTranspose::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_meters = work->GetProject() ? work->GetProject()->GetMeterMap() : nullptr;
    if (m_audio && work->HasSelectedAudioEvents()) {
        // Every selected audio clip, a clip selected whole too (it keeps no index ranges).
        m_audioPass = TRUE;
        const BOOL shifted = work->ForEachEvent(this, FALSE, FALSE, kStreamsAudio);
        // Cleared before the result is tested, so neither the note walk below nor a later run
        // starts in audio mode.
        m_audioPass = FALSE;
        if (!shifted) {
            m_warning = kWarnNoAudioStretch;
            return FALSE;
        }
    }
    // Audio events met again in this walk are passed over, since with m_audioPass off OnEvent
    // edits only notes and key aftertouch.
    return work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll) ? TRUE : FALSE;
}

int CCmdTranspose::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    if (m_audioPass) {
        CSeq* project = selection->GetProject();
        return project && ProjectServicesOf(project).clipStretch->StretchAudioClip(stream, index, 1.0, double(m_interval))
                   ? kWalkContinue
                   : kWalkAbort;
    }
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const BYTE kind = ev.GetKind();
    // Key aftertouch names the note it belongs to, so it has to move with that note.
    if (kind != EventKind::NOTE && kind != EventKind::KEYAFT) return kWalkContinue;
    LONG pitch = 0;
    if (m_diatonic) {
        // The key signature in force where the event sounds.
        const LONG ticks = WholeTicks(ev.GetFixedTicks());
        const MeterEntry* meter = m_meters ? m_meters->GetEntry(m_meters->FindEntryAtTicks(ticks)) : nullptr;
        pitch = DiatonicTransposePitch(ev.GetKey(), ev.GetHighBits(), meter ? meter->key : 0, m_interval);
    } else {
        pitch = TransposePitch(ev.GetKey(), m_interval);
    }
    ev.SetData1ClearFlag(pitch);
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

BOOL CCmdVelocityScale::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_from = WholeTicks(work->GetFrom());
    m_thru = WholeTicks(work->GetThru());
    return work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll);
}

int CCmdVelocityScale::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    if (ev.GetKind() != EventKind::NOTE) return kWalkContinue;
    // In 64 bits: a macro's percentages span the whole 32-bit range.
    const LONGLONG x = static_cast<LONGLONG>(WholeTicks(ev.GetFixedTicks())) - m_from;
    const LONGLONG delta = static_cast<LONGLONG>(m_end) - m_begin, span = static_cast<LONGLONG>(m_thru) - m_from;
    // A straight line from m_begin at m_from to m_end at m_thru, in whole numbers. With 50 to 100
    // over ticks 0..960, a note at 480 gets 50 + 480 * 50 / 960 = 75; read as a percentage, that
    // turns velocity 80 into 60. An empty span would divide by zero, so it takes the midpoint.
    const LONGLONG f = m_begin == m_end ? m_begin : m_begin + (span == 0 ? delta / 2 : x * delta / span);
    const LONGLONG v = m_percentage ? ev.GetVelocity() * f / 100 : f;
    ev.SetData2(static_cast<int>(std::clamp<LONGLONG>(v, 0, 127)));
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

BOOL CCmdDeglitch::Scan(CTrkEvtSelection* selection) {
    if (!selection) return FALSE;
    // -1 means no note seen yet; OnEvent lets the first note replace it, and it remains when the
    // selection holds no notes.
    m_shortest = m_highest = m_lowest = -1;
    m_deleting = FALSE;
    return selection->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll);
}

BOOL CCmdDeglitch::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_deleting = TRUE;
    m_tempos = work->GetProject() ? work->GetProject()->GetTempoMap() : nullptr;
    return work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll);
}

int CCmdDeglitch::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent* ev = stream->GetEventAt(index);
    if (!ev || ev->GetKind() != EventKind::NOTE) return kWalkContinue;
    const LONG duration = static_cast<LONG>(ev->GetDurationTicks());
    const LONG pitch = ev->GetKey(), velocity = ev->GetVelocity();
    if (!m_deleting) {
        m_shortest = m_shortest < 0 ? duration : std::min(m_shortest, duration);
        m_highest = std::max(m_highest, pitch);
        m_lowest = m_lowest < 0 ? velocity : std::min(m_lowest, velocity);
        return kWalkContinue;
    }
    BOOL glitch = pitch > m_pitch || velocity < m_velocity;
    if (!glitch && m_duration > 0) {
        LONGLONG abs = 0;
        stream->GetEventAt(index, &abs);
        // Stands when there is no tempo entry: 120 beats per minute. A threshold of 10 ms is then
        // 10 * 11520000 / 6000000, about 19 ticks, and shorter notes are removed.
        LONG tempo = 12000;
        const LONG at = m_tempos && m_tempos->GetCount() > 0 ? m_tempos->FindEntryAtTicks(WholeTicks(abs)) : -1;
        if (at >= 0) tempo = m_tempos->GetEntry(at).tempo;
        // The threshold in ticks at the tempo in force (hundredths of a beat per minute, 960 a beat).
        glitch = duration < MulDiv(m_duration, tempo * 960, 6000000) ? TRUE : FALSE;
    }
    if (!glitch) return kWalkContinue;
    // After the removal this index no longer holds the note just judged, which kWalkChanged
    // reports to the walk.
    stream->RemoveEvents(index, 1);
    return kWalkChanged;
}
