// The chase lock onto incoming MIDI time code: wait for a full cycle of quarter frames, lock,
// follow the frames with the flywheel over dropouts.
#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

BOOL CSmpteSyncMode::Start(const SeqSyncRecord& record) {
    // Starting values only: Play works both out again from the record's frame rate.
    m_flywheel = 60;
    m_chaseDelay = 30;
    m_waiting = m_locking = m_locked = m_dropout = false;
    return CSyncMode::Start(record);
}

void CSmpteSyncMode::Play(LONG tick) {
    // Pulses stay off while the counters and flags change, so none meets a half-reset chase.
    m_core->SetPulses(false);
    ResetCounters();
    m_playing = true;
    m_locateTick = tick;
    m_waiting = true;
    m_locking = m_locked = m_dropout = false;
    LONG rate = std::max<LONG>(m_record.frameRate100, 1);
    // Tenths of a second to quarter frames, rounded: at rate 2500 (25 fps) a setting of 10 gives
    // 500, then 502 / 5 = 100. The chase delay below becomes whole frames in the same way, 25 for
    // a setting of 10.
    m_flywheel = ((rate * g_chase.flywheel * 2) / 100 + 2) / 5;
    m_chaseDelay = ((rate * g_chase.chaseDelay) / 100 + 5) / 10;
    ULONGLONG total = 960ULL * 25000000ULL;
    // One quarter frame in timer units, with the remainder kept so that rates that don't divide
    // evenly never drift: 2500 gives 9600000 exactly, 2997 gives 8008008 and 24 left over.
    m_qfLength = static_cast<DWORD>(total / rate);
    m_qfLengthRem = static_cast<DWORD>(total % rate);
    m_qfDivisor = static_cast<DWORD>(rate);
    m_qfRemAccum = 0;
    m_cycles = 0;
    m_nextPiece = 0;
    m_errors = 0;
    m_haveLast = false;
    m_state = 0;
    m_core->SetPulses(true);
}

// Carries the remainder into m_expected whenever it fills a whole divisor. The backward loop
// borrows in the same way, so stepping back undoes stepping forward exactly.
void CSmpteSyncMode::StepExpected(LONG quarterFrames) {
    for (; quarterFrames > 0; --quarterFrames) {
        m_expected += m_qfLength;
        m_qfRemAccum += m_qfLengthRem;
        if (m_qfRemAccum >= m_qfDivisor) {
            m_qfRemAccum -= m_qfDivisor;
            ++m_expected;
        }
    }
    for (; quarterFrames < 0; ++quarterFrames) {
        m_expected -= m_qfLength;
        if (m_qfRemAccum < m_qfLengthRem) {
            m_qfRemAccum += m_qfDivisor;
            --m_expected;
        }
        m_qfRemAccum -= m_qfLengthRem;
    }
}

void CSmpteSyncMode::CatchUp() {
    // The signed difference keeps the comparison right when the position wraps. Afterwards
    // m_expected is the last quarter frame the timer has reached.
    while (static_cast<LONG>(m_core->Position() - (m_expected + m_qfLength)) >= 0) {
        StepExpected(1);
        ++m_qfCounted;
        ++m_qfSilent;
    }
}

LONG CSmpteSyncMode::FrameCountOfPieces() const {
    // Each value comes as low nibble, then high bits; the masks drop the rate bits that share
    // piece 7 with the hours.
    LONG frames = m_pieces[0] | (m_pieces[1] & 1) << 4;
    LONG seconds = m_pieces[2] | (m_pieces[3] & 3) << 4;
    LONG minutes = m_pieces[4] | (m_pieces[5] & 3) << 4;
    LONG hours = m_pieces[6] | (m_pieces[7] & 1) << 4;
    LONG fps = std::max<LONG>(m_record.framesPerSecond, 1);
    LONG count;
    if (hours == 23 && minutes == 59) {
        // At 25 fps 23:59:58:10 gives -2 * 25 + 10 = -40, so a tape rolling in from before
        // midnight counts up to 0.
        count = (seconds - 60) * fps + frames;  // just before midnight: before song time 0
    } else {
        count = ((hours * 60 + minutes) * 60 + seconds) * fps + frames;
        if (m_record.dropFrame) count = LabelToFrame(count);
    }
    return count + 2;
}

void CSmpteSyncMode::EndLock() {
    // Only a lock that was held counts as a dropout; an attempt given up while locking does not.
    if (m_locked) m_dropout = true;
    m_locked = false;
    m_locking = false;
    m_waiting = true;
    m_cycles = 0;
}

void CSmpteSyncMode::QuarterFrame(BYTE data, DWORD time) {
    RateNotice(data);
    if (!m_waiting && !m_locking && !m_locked) return;
    // The count must be brought up to now before the message is compared with it, and the silence
    // cleared after, since CatchUp adds to it.
    if (m_locking || m_locked) CatchUp();
    m_qfSilent = 0;
    int piece = (data >> 4) & 7;
    // Only an unbroken run from one piece 0 to the next brings m_cycles to 2. A lost, repeated or
    // backward piece starts the wait again.
    if (piece != m_nextPiece) m_cycles = 0;
    m_nextPiece = (piece + 1) & 7;
    if (piece != 0 || ++m_cycles < 2) {
        m_pieces[piece] = data & 0x0F;
        return;
    }
    // The eight pieces before this one told the time two frames ago.
    LONG frame = FrameCountOfPieces();
    BYTE rateBits = static_cast<BYTE>((m_pieces[7] & 6) << 4);
    m_pieces[0] = data & 0x0F;
    m_cycles = 1;  // this piece 0 starts the next cycle
    if (m_waiting) {
        if (rateBits != m_record.rateBits) return;
        LONG target = std::max(m_record.startFrame, frame + m_chaseDelay);
        if (ISeqHost* host = m_core->Host()) {
            LONG tick = host->TickForFrame(target);
            // Up to the next sixteenth, the unit of a song position: tick 1001 becomes 1200. The
            // target then moves to that tick's frame, unless that would be earlier.
            tick = (tick + 239) / 240 * 240;
            m_locateTick = tick;
            LONG exact = 0;
            if (host->FrameForTick(tick, &exact) >= 0 && exact >= target) target = exact;
        }
        m_qfCounted = 4LL * frame;
        // The lock point lies one timer step, rounded up to quarter frames, ahead of the target.
        DWORD qfSteps = m_qfLength ? (m_core->Step() + m_qfLength - 1) / m_qfLength : 0;
        m_lockPoint = 4LL * target - qfSteps;
        m_expected = 0;
        m_qfRemAccum = 0;
        StepExpected(4 * (frame - m_record.startFrame));
        m_lockOffset = m_startOffset;
        // Steps on to the target only to learn its position, then goes back: the timer must stand
        // at the current frame, remainder included.
        DWORD save = m_expected, saveRem = m_qfRemAccum;
        StepExpected(4 * (target - frame));
        m_lockOffset += m_expected;  // the timer position at the target frame
        m_expected = save;
        m_qfRemAccum = saveRem;
        m_core->ResetPosition(m_expected);
        m_core->SetPulses(true);
        m_waiting = false;
        m_locking = true;
        m_pendingLocate = true;
        m_haveLast = true;
        m_lastTime = time;
        m_qfNoTime = 0;
        return;
    }
    if (m_haveLast && time - m_lastTime < 3) return;
    m_haveLast = true;
    m_lastTime = time;
    DWORD elapsedMs = timeGetTime() - time;
    // Quarter frames since the message's time stamp, rounded: 30 ms at 25 fps is (75000 + 12500) /
    // 25000 = 3.
    LONGLONG elapsed = (static_cast<LONGLONG>(elapsedMs) * m_record.frameRate100 + 12500) / 25000;
    LONGLONG atMessage = m_qfCounted - elapsed;
    LONGLONG fullDiff = 4LL * frame - atMessage;
    // Distance to the nearest multiple of 8, where a cycle begins: a count of 803 gives 5, then
    // -3, so back to 800.
    LONGLONG localDiff = ((-atMessage) % 8 + 8) % 8;
    if (localDiff > 4) localDiff -= 8;
    LONGLONG apply;
    // A time more than 16 quarter frames from that nearest cycle is a jump. The first is bridged
    // by the local correction; another with no good time between ends the lock.
    if (fullDiff - localDiff > 16 || localDiff - fullDiff > 16) {
        if (++m_errors >= 2) {
            EndLock();
            return;
        }
        apply = localDiff;
    } else {
        apply = fullDiff;
        m_errors = 0;
    }
    StepExpected(static_cast<LONG>(apply));
    m_qfCounted += apply;
    // After 50 quarter frames without a usable time the position is set outright instead of
    // followed.
    if (m_qfNoTime >= 50) m_core->ResetPosition(m_expected);
    else m_core->Follow(m_expected);
    m_qfNoTime = 0;
}

void CSmpteSyncMode::Pulse() {
    if (!m_locking && !m_locked) return;
    LONGLONG before = m_qfCounted;
    CatchUp();
    m_qfNoTime += static_cast<LONG>(m_qfCounted - before);
    // The count ran on through the silence up to here; past the flywheel the chase waits for a new
    // cycle.
    if (m_qfSilent > m_flywheel) {
        EndLock();
        return;
    }
    if (m_locked) {
        BasePulse();
        return;
    }
    if (m_qfCounted >= m_lockPoint && m_state == 1) {
        m_core->SetPulses(false);
        ResetCounters();
        m_locked = true;
        m_locking = false;
        m_state = 2;
        m_core->SendStartOrContinue(m_locateTick);
        // One step before the target's position, in keeping with the early lock point.
        m_core->Threshold() = m_lockOffset - m_core->Step();
        m_core->Resynchronise();
        m_core->SetPulses(true);
    }
}

void CSmpteSyncMode::StopPlay() {
    m_core->SetPulses(false);
    m_core->SendToClockOutputs(0xFC);
    m_core->GuardedAdvance(0, false, false);
    m_core->StopMetronomeNow();
    // Cleared before pulses come back on, so that Pulse returns at once.
    m_waiting = m_locking = m_locked = m_dropout = false;
    m_state = 0;
    m_playing = m_pendingLocate = false;
    m_core->ResetPosition(0);
    m_core->SetPulses(true);
}


}  // namespace seqcore
