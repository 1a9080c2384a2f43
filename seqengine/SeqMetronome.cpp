// The metronome's notes on the MIDI clocks and the short messages sent after a delay.
#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

void CSeqCore::SilenceMetronome() {
    for (DWORD& note : m_metSounding) {
        if (note && m_met.out) SendShortMsg(m_met.out, note & 0xFFFF);
        note = 0;
    }
}

void CSeqCore::MetronomePulse() {
    if (!m_metOn) return;
    // A clock within half a clock of a count-in's end is the downbeat's, which the song's own
    // click (or none) plays: the count-in's clicks end here.
    if (m_countIn > 0 && m_countIn < 20) {
        StopMetronomeNow();
        return;
    }
    ++m_metCounter;
    LONG r = m_metClocksPerBeat > 0 ? m_metCounter % m_metClocksPerBeat : 0;
    if (r == 1 || m_metClocksPerBeat == 1) {
        bool accent = m_metCounter == 1 && m_metAccentFirst;
        if (m_met.speaker) m_notices.Beep();
        if (m_met.midi && m_met.out) {
            SilenceMetronome();
            DWORD note = accent ? m_met.accentNote : m_met.normalNote;
            DWORD velocity = accent ? m_met.accentVelocity : m_met.normalVelocity;
            DWORD msg = (0x90 | (m_met.channel & 0x0F)) | (note & 0x7F) << 8 | (velocity & 0x7F) << 16;
            SendShortMsg(m_met.out, msg);
            m_metSounding[accent ? 0 : 1] = msg;
        }
    } else if (m_metCounter >= m_metClocksPerBeat * m_metBeatsPerMeasure) {
        m_metCounter = 0;
    }
    if (static_cast<DWORD>(r) == m_met.noteOffClock) SilenceMetronome();
}

void CSeqCore::AgeDelayed() {
    if (m_delayedCount == 0) return;
    for (DelayedMsg& d : m_delayed) {
        if (d.remaining < 1) continue;
        d.remaining -= static_cast<LONG>(m_period);
        if (d.remaining <= 0) {
            if ((d.kindMsg >> 28) == kPlayShortMsg) SendShortMsg(d.out, d.kindMsg & 0xFFFFFF);
            d.remaining = 0;
            --m_delayedCount;
        }
    }
}


}  // namespace seqcore
