// The sync modes' pulses, locates and time code output, and the internal, audio and MIDI clock modes.
#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

// Counts pulses down into MIDI clocks, metronome pulses and advances of the core, and generates
// MIDI time code. Start sets up the core's timer, Play resets the counters, and each BasePulse
// then counts toward the next clock and the next advance until StopPlay accounts for the
// remainder. The MIDI clock mode makes its own pulses from received clocks, as m_state goes from 1
// (armed) to 4 (running). Relocated fixes the time code position, which TimeCodeOutput then sends
// piece by piece.
ChaseSettings g_chase;

// One-shot: a successful call clears the request, even when tick is null, so the next call returns
// FALSE until a new locate is raised.
BOOL CSyncMode::GetPendingLocate(LONG* tick) {
    if (!m_pendingLocate) return FALSE;
    CSeqCore::Busy b(m_core);
    if (tick) *tick = m_locateTick;
    m_pendingLocate = false;
    return TRUE;
}

BOOL CSyncMode::Start(const SeqSyncRecord& record) {
    m_record = record;
    m_playing = m_pendingLocate = false;
    m_startOffset = 0;
    m_logWhileStopped = false;
    m_tcRunning = false;
    m_tcDelay = 0;
    m_state = 0;
    ResetCounters();
    if (!g_chase.read) {
        g_chase.chaseDelay = std::clamp(GetSeqOptionInt(u"ChaseDelay", 20), 5, 50);
        g_chase.flywheel = std::clamp(GetSeqOptionInt(u"FlywheelAmount", 5), 1, 50);
        g_chase.nonStickyShift = GetSeqOptionInt(u"NonStickyMIDIShift", 0);
        g_chase.read = true;
    }
    if (!m_core->TimerStart(this)) return FALSE;
    m_core->SetIncrementForRate(64);
    m_core->ResetPosition(0);
    m_core->m_ppq = 960;
    m_core->SetStepForTempo(10000);
    m_core->SetPulses(true);
    return TRUE;
}

void CSyncMode::Stop() { m_core->TimerStop(); }

void CSyncMode::ResetCounters() {
    // With both countdowns at 1, the very next BasePulse sends a clock and calls the advance,
    // which is told that 0 pulses have passed.
    m_clockCountdown = 1;
    m_advanceCountdown = 1;
    m_advancePulses = 0;
    m_countdown240 = GetClockTicks() + 240;
    m_loggedPulses = 0;
}

void CSyncMode::Play(LONG tick) {
    m_core->SetPulses(false);
    ResetCounters();
    m_playing = true;
    m_pendingLocate = true;
    m_locateTick = tick;
    m_core->SendStartOrContinue(tick);
    m_core->SetIncrementForRate(Rate());
    m_core->ResetPosition(m_startOffset);
    m_core->SetPulses(true);
}

// Unlike the base version, this leaves the core's pulses, rate and position untouched.
void CAudioSyncMode::Play(LONG tick) {
    ResetCounters();
    m_playing = true;
    m_pendingLocate = true;
    m_locateTick = tick;
    m_core->SendStartOrContinue(tick);
}

void CSyncMode::StopPlay() {
    m_core->SetPulses(false);
    m_core->SendToClockOutputs(0xFC);
    // Passes on the pulses counted since the last advance: if that returned 100 and 30 pulses
    // followed, the countdown stands at 70 and 100 - 70 = 30.
    m_core->GuardedAdvance(m_advancePulses - m_advanceCountdown, false, false);
    m_core->StopMetronomeNow();
    m_playing = m_pendingLocate = false;
    m_tcRunning = false;
    m_core->ResetPosition(0);
    // Pulses go on after a stop, so BasePulse keeps the clock outputs fed while m_playing is
    // false.
    m_core->SetPulses(true);
}

void CSyncMode::BasePulse() {
    if (--m_clockCountdown <= 0) {
        m_core->SendToClockOutputs(0xF8);
        m_core->MetronomePulse();
        // MIDI clock runs at 24 per quarter note, and 960 / 24 = 40. Clocks therefore fall on
        // pulses 1, 41, 81 and so on after a reset.
        m_clockCountdown += 40;
    }
    if (--m_countdown240 <= 0) {
        m_loggedPulses += 240;
        m_countdown240 += 240;
    }
    if (--m_advanceCountdown <= 0) {
        // The return value is the number of pulses until the next call, and is also what that call
        // reports as passed. A result of 0 or less makes the next pulse call again.
        LONG r = m_core->GuardedAdvance(m_advancePulses, m_playing, false);
        m_advanceCountdown = r;
        m_advancePulses = r;
    }
}

void CSyncMode::RateNotice(BYTE data) {
    // Only piece 7 of a quarter-frame cycle carries the rate, in bits 1 and 2: data 0x76 gives 3.
    // The unsigned time difference below survives a wrap of timeGetTime.
    if ((data >> 4) != 7 || !m_core->HasNotify()) return;
    DWORD now = timeGetTime();
    if (m_noticed && now - m_lastNotice < 1000) return;
    m_noticed = true;
    m_lastNotice = now;
    m_core->PostNotice((data >> 1) & 3);
}

// Drop-frame numbering: two labels skipped at each minute not divisible by ten.
LONG FrameToLabel(LONG frame) {
    // Ten minutes hold 17982 frames but 18000 labels. Frame 1799 keeps label 1799 (0:59;29), while
    // frame 1800 becomes 1802 (1:00;02).
    LONG tens = frame / 17982, rest = frame % 17982;
    LONG extra = rest < 2 ? 0 : 2 * ((rest - 2) / 1798);
    return tens * 18000 + rest + extra;
}
LONG LabelToFrame(LONG label) {
    LONG tens = label / 18000, rest = label % 18000;
    // Inverse of FrameToLabel: label 1802 gives 1800, label 3602 gives 3598. A skipped label such
    // as 1800 lands on the same frame as 1802.
    LONG less = rest < 1802 ? 0 : 2 * ((rest - 1802) / 1800 + 1);
    return tens * 17982 + rest - less;
}

void CSyncMode::Relocated(LONG tick, bool fullFrame) {
    if (!IsFreeRunning() || !m_core->TimeCodeOn() || !m_core->Host()) return;
    LONG frame = 0;
    LONG delay = m_core->Host()->FrameForTick(tick, &frame);
    // A negative result means no frame for this tick, and the generator keeps its former state.
    // Otherwise TimeCodeOutput waits the delay out before the first piece.
    if (delay < 0) return;
    m_tcDelay = delay;
    m_tcPiece = 0;
    m_tcAccum = 0;
    m_tcRemainder = 0;
    LONG fps = std::max<LONG>(m_record.framesPerSecond, 1);
    LONG label = m_record.dropFrame ? FrameToLabel(frame) : frame;
    m_tcFrames = label % fps;
    m_tcSeconds = label / fps % 60;
    m_tcMinutes = label / fps / 60 % 60;
    m_tcHours = label / fps / 3600 % 24;
    if (fullFrame) {
        BYTE msg[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01,
                        static_cast<BYTE>((m_tcHours & 0x1F) | m_record.rateBits),
                        static_cast<BYTE>(m_tcMinutes & 0x3F), static_cast<BYTE>(m_tcSeconds & 0x3F),
                        static_cast<BYTE>(m_tcFrames & 0x1F), 0xF7};
        m_core->SendFullFrame(msg, sizeof msg);
    }
    m_tcRunning = true;
}

void CSyncMode::TimeCodeOutput() {
    if (!m_playing || !m_tcRunning || !IsFreeRunning() || !m_core->TimeCodeOn()) return;
    if (m_tcDelay > 0) {
        m_tcDelay -= static_cast<LONG>(m_period);
        return;
    }
    // One unit is a fortieth of a frame. At frameRate100 3000 the divisor is 33333 * 256 =
    // 8533248, so a step of 10240000 adds one unit and carries 1706752 over; the carried remainder
    // keeps rounding from building up.
    ULONGLONG divisor = (100000000ULL / std::max<LONG>(m_record.frameRate100, 1)) * 256;
    ULONGLONG grown = m_periodScaled + m_tcRemainder;
    m_tcAccum += grown / divisor;
    m_tcRemainder = grown % divisor;
    while (m_tcAccum >= 10) {  // ten units make a quarter frame
        int value = 0;
        switch (m_tcPiece) {
        case 0: value = m_tcFrames & 0xF; break;
        case 1: value = m_tcFrames >> 4; break;
        case 2: value = m_tcSeconds & 0xF; break;
        case 3: value = m_tcSeconds >> 4; break;
        case 4: value = m_tcMinutes & 0xF; break;
        case 5: value = m_tcMinutes >> 4; break;
        case 6: value = m_tcHours & 0xF; break;
        // The last piece shares its nibble between the rate and the top bit of the hours: rateBits
        // 0x60 at hour 17 gives 6 | 1 = 7.
        default: value = ((m_record.rateBits >> 4) & 0x0E) | ((m_tcHours >> 4) & 1); break;
        }
        m_core->SendTimeCode(0xF1 | (static_cast<DWORD>((m_tcPiece << 4) | value) << 8));
        m_tcAccum -= 10;
        if (++m_tcPiece == 8) {
            m_tcPiece = 0;
            // Eight quarter frames last two frames, so the label moves by two, and only after the
            // eighth piece, which keeps all pieces of a cycle from one label.
            for (int i = 0; i < 2; ++i) {
                int fps = std::max<LONG>(m_record.framesPerSecond, 1);
                if (++m_tcFrames >= fps) {
                    m_tcFrames = 0;
                    if (++m_tcSeconds >= 60) {
                        m_tcSeconds = 0;
                        if (++m_tcMinutes >= 60) {
                            m_tcMinutes = 0;
                            if (++m_tcHours >= 24) m_tcHours = 0;
                        }
                        // Labels 0 and 1 do not exist in such a minute: 0:59;29 is followed by
                        // 1:00;02.
                        if (m_record.dropFrame && m_tcMinutes % 10 != 0) m_tcFrames = 2;
                    }
                }
            }
        }
    }
}

void CInternalSyncMode::SetRate(DWORD rate) {
    m_rate = rate;
    m_core->SetIncrementForRate(rate);
}

BOOL CMidiSyncMode::Start(const SeqSyncRecord& record) {
    BOOL ok = CSyncMode::Start(record);
    m_core->SetPulses(false);  // incoming clocks make the pulses
    return ok;
}

void CMidiSyncMode::Play(LONG tick) {
    CSeqCore::Busy b(m_core);
    ResetCounters();
    m_countdown240 = 280;
    m_playing = true;
    m_state = 1;
    m_clocks = 0;
    m_pendingLocate = false;
    m_locateTick = m_playTick = tick;
    m_startSeen = m_stopSeen = false;
}

void CMidiSyncMode::SongPosition(DWORD value) {
    if (m_state != 1) return;
    // A song position unit is six MIDI clocks of 40 ticks, so value 16 gives tick 3840. m_playTick
    // keeps it for a following continue message.
    m_locateTick = static_cast<LONG>(240 * value);
    m_playTick = m_locateTick;
    m_pendingLocate = true;
}

void CMidiSyncMode::StartOrContinue(LONG tick) {
    if (m_state < 1 || m_state > 3) return;
    m_clocks = 0;
    // Only the first start after Play raises a locate. A repeated one in state 2 or 3 just
    // restarts the clock count, and in state 4 it is ignored.
    if (m_state == 1) {
        m_state = 2;
        m_locateTick = tick;
        m_pendingLocate = true;
    }
    m_startSeen = true;
}

void CMidiSyncMode::Clock() {
    if (m_state == 2 && m_startSeen) {
        ++m_clocks;
    } else if (m_state == 3 && m_startSeen) {
        // Catches up on the clocks counted in state 2. The first clock after a start marks the
        // start position itself and is worth one pulse: with three counted, this fourth clock runs
        // 40 * 3 + 1 = 121.
        for (int i = 0, n = 40 * m_clocks + 1; i < n; ++i) BasePulse();
        m_core->Resynchronise();
        m_clocks = 0;
        m_state = 4;
    } else if (m_state == 4) {
        for (int i = 0; i < 40; ++i) BasePulse();
    }
}

void CMidiSyncMode::StopPlay() {
    m_state = 0;
    m_core->GuardedAdvance(0, false, false);
    m_core->StopMetronomeNow();
    m_playing = m_pendingLocate = false;
    m_stopSeen = false;
}


}  // namespace seqcore
