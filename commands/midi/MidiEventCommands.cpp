#include "commands/midi/MidiEventCommands.h"

#include <algorithm>

#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/TempoMap.h"

namespace {

LONG Ticks(LONGLONG fixed) { return static_cast<LONG>(fixed >> 16); }

}  // namespace

LONG TransposePitch(LONG pitch, LONG interval) {
    LONG p = pitch + interval;
    if (p < 0) p = 11 - ((-1 - p) % 12);
    if (p > 127) p = ((p + 4) % 12) + 116;
    return p;
}

BOOL CCmdTranspose::Do(CTrkEvtSelection* selection) {
    if (m_interval == 0 || !selection) return FALSE;
    if (m_audio && selection->HasSelectedAudioEvents()) return FALSE;
    return CFenwCommand::Do(selection);
}

BOOL CCmdTranspose::Execute(CTrkEvtSelection* work) {
    return work && work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll) ? TRUE : FALSE;
}

int CCmdTranspose::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const BYTE kind = ev.GetKind();
    if (kind != EventKind::NOTE && kind != EventKind::KEYAFT) return kWalkContinue;
    // The diatonic form needs the key's scale degrees, which are not kept here: it moves by the
    // interval in semitones.
    ev.SetData1ClearFlag(TransposePitch(ev.GetKey(), m_interval));
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

BOOL CCmdVelocityScale::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_from = Ticks(work->GetFrom());
    m_thru = Ticks(work->GetThru());
    return work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll);
}

int CCmdVelocityScale::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    if (ev.GetKind() != EventKind::NOTE) return kWalkContinue;
    const LONG x = Ticks(ev.GetFixedTicks()) - m_from;
    const LONG interp = m_thru == m_from ? (m_end - m_begin) / 2 : MulDivTrunc(x, m_end - m_begin, m_thru - m_from);
    const LONG velocity = ev.GetVelocity();
    LONG v = m_percentage ? (m_begin == m_end ? velocity * m_begin / 100 : velocity * (m_begin + interp) / 100)
                          : (m_begin == m_end ? m_begin : m_begin + interp);
    v = std::clamp<LONG>(v, 0, 127);
    ev.SetData2(v);
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

BOOL CCmdDeglitch::Scan(CTrkEvtSelection* selection) {
    if (!selection) return FALSE;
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
        LONG tempo = 12000;
        const LONG at = m_tempos && m_tempos->GetCount() > 0 ? m_tempos->FindEntryAtTicks(Ticks(abs)) : -1;
        if (at >= 0) tempo = m_tempos->GetEntry(at).tempo;
        // The threshold in ticks at the tempo in force (hundredths of a beat per minute, 960 a beat).
        glitch = duration < MulDivTrunc(m_duration, tempo * 960, 6000000) ? TRUE : FALSE;
    }
    if (!glitch) return kWalkContinue;
    stream->RemoveEvents(index, 1);
    return kWalkChanged;
}
