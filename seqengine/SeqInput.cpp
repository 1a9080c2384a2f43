// MIDI input: the devices' callbacks queue, the timer pass drains the queue into the sync mode,
// the thru path, the shift key and the input log.
#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

MMRESULT CSeqCore::OpenMidiIn(HMIDIIN* in, UINT device) {
    if (!in) return MMSYSERR_INVALPARAM;
    m_allowUniversal = GetSeqOptionInt(u"AllowUniversalSysx", 1) != 0;
    if (device >= kInputSlots) return MMSYSERR_BADDEVICEID;
    InputSlot& slot = m_slots[device];
    CSeqCore* none = nullptr;
    // The slot is claimed before the device opens, so two opens of one device cannot both succeed,
    // and the slot handed over as callback instance already names its core.
    if (!slot.core.compare_exchange_strong(none, this)) return MMSYSERR_ALLOCATED;
    slot.startTime = 0;
    slot.device = device;
    HMIDIIN handle = nullptr;
    MMRESULT r = midiInOpen(&handle, device, reinterpret_cast<DWORD_PTR>(&CSeqCore::InputCallback),
                            reinterpret_cast<DWORD_PTR>(&slot), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        // Gives the claim back, or later opens of this device would keep failing with
        // MMSYSERR_ALLOCATED.
        slot.core = nullptr;
        return r;
    }
    slot.handle = handle;
    *in = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT CSeqCore::CloseMidiIn(HMIDIIN in) {
    for (InputSlot& slot : m_slots) {
        if (slot.core.load() && slot.handle == in) {
            // The reset returns pending long buffers through the callback, which still needs the
            // slot's core, and midiInClose refuses while buffers are queued.
            midiInReset(in);
            MMRESULT r = midiInClose(in);
            if (r == MMSYSERR_NOERROR) {
                slot.handle = nullptr;
                // Cleared after the handle: once the core is null OpenMidiIn may claim the slot,
                // and a later clearing could wipe the new handle.
                slot.core = nullptr;
            }
            return r;
        }
    }
    return midiInClose(in);
}

MMRESULT CSeqCore::StartMidiIn(HMIDIIN in) {
    // The driver stamps input in milliseconds from midiInStart, so the start time is taken just
    // before it. The callback adds the two: start 50000 and stamp 1200 give 51200.
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle == in) slot.startTime = timeGetTime();
    return midiInStart(in);
}

MMRESULT CSeqCore::StopMidiIn(HMIDIIN in) { return midiInStop(in); }

// Input is always queued, also while the state lock is held: each input's queue has this
// callback as its one writer, and only the timer pass, which never waits, reads it.
void CALLBACK CSeqCore::InputCallback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* slot = reinterpret_cast<InputSlot*>(instance);
    CSeqCore* core = slot ? slot->core.load() : nullptr;
    if (!core) return;
    DWORD time = slot->startTime + static_cast<DWORD>(p2);
    switch (msg) {
    case MIM_DATA:
        if (static_cast<DWORD>(p1) == 0xFE) return;  // active sensing
        core->QueueInput(time, static_cast<DWORD>(p1), slot);
        return;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        core->ReceiveLong(slot, reinterpret_cast<MIDIHDR*>(p1), time, msg == MIM_LONGERROR);
        return;
    default: return;
    }
}

void CSeqCore::QueueInput(DWORD time, DWORD message, InputSlot* slot) {
    m_lastReceive = time;
    m_haveReceive.store(true, std::memory_order_release);
    DWORD w = slot->queueWrite.load(std::memory_order_relaxed);
    DWORD next = (w + 1) % kInputQueueSize;
    // One cell stays empty, so equal indexes can only mean an empty queue.
    if (next == slot->queueRead.load(std::memory_order_acquire)) {  // full: the newest goes, order stays
        m_inputDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    slot->queue[w] = {time, message};
    // The release store comes after the entry is written, so a drain that sees the new index also
    // sees the whole message.
    slot->queueWrite.store(next, std::memory_order_release);
}

// The inputs' queues merged by stamp: each step takes the oldest head among them. Only what was
// queued when the drain began is taken: what its own thru output brings back (an output looped
// into an input) waits for the next pass, or such a loop would hold the pass, and the state lock,
// for good.
void CSeqCore::DrainInput(DWORD now, DWORD lateness) {
    DWORD queuedEnd[kInputSlots];
    for (int i = 0; i < kInputSlots; ++i) queuedEnd[i] = m_slots[i].queueWrite.load(std::memory_order_acquire);
    for (;;) {
        InputSlot* oldest = nullptr;
        DWORD oldestTime = 0;
        for (int i = 0; i < kInputSlots; ++i) {
            InputSlot& slot = m_slots[i];
            const DWORD r = slot.queueRead.load(std::memory_order_relaxed);
            if (r == queuedEnd[i]) continue;
            const DWORD t = slot.queue[r].time;
            // The signed difference keeps the order right when the millisecond clock wraps:
            // 0x00000005 against 0xFFFFFFF0 gives +21, so it counts as later. Equal stamps go to
            // the lower slot.
            if (!oldest || static_cast<LONG>(t - oldestTime) < 0) {
                oldest = &slot;
                oldestTime = t;
            }
        }
        if (!oldest) return;
        DWORD time = oldestTime;
        // With stamps ignored, a message is placed halfway into the lateness: now 1000 and
        // lateness 6 give 997. Otherwise a head stamped after m_nextPass ends the drain and stays
        // queued, as no other head is older.
        if (m_ignoreStamps) time = now - lateness / 2;
        else if (static_cast<LONG>(oldestTime - m_nextPass) > 0) return;
        const DWORD r = oldest->queueRead.load(std::memory_order_relaxed);
        const InputQueueEntry e = oldest->queue[r];
        // The entry is copied first, because this store hands its cell back to the callback for
        // reuse.
        oldest->queueRead.store((r + 1) % kInputQueueSize, std::memory_order_release);
        Dispatch(e.message, time, oldest);
    }
}

void CSeqCore::Dispatch(DWORD message, DWORD time, InputSlot* slot) {
    if (!m_mode) return;
    DWORD status = message & 0xFF;
    UINT device = slot ? slot->device.load() : 0;
    // The low sixteen bits stand for channels: a set bit withholds thru for that channel and logs
    // its messages even when the mode is not rolling. Bit 0x10000 lets system-exclusive markers be
    // logged in the same way.
    DWORD flags = device < kInputSlots ? m_inputFlags[device].load() : 0;
    switch (status) {
    case 0xF1: m_mode->QuarterFrame(static_cast<BYTE>((message >> 8) & 0x7F), time); return;
    case 0xF8: m_mode->Clock(); return;
    case 0xFA: m_mode->StartMsg(); return;
    case 0xFB: m_mode->ContinueMsg(); return;
    case 0xFC: m_mode->StopMsg(); return;
    // The second data byte is the high half: data bytes 0x10 and 0x02 give 2 * 128 + 16 = 272.
    case 0xF2: m_mode->SongPosition((((message >> 16) & 0x7F) << 7) | ((message >> 8) & 0x7F)); return;
    default: break;
    }
    if (message == kSysxMarker) {
        if (m_mode->IsRolling() || !m_mode->m_playing || (flags & 0x10000))
            LogInput(SeqInputLogEntry::kSysx, time, device);
        return;
    }
    if (status < 0x80 || status >= 0xF0) return;
    // Asked before thru and logging, so a message the shift key takes reaches neither.
    if (ShiftKeyTakes(message)) return;
    DWORD channelBit = 1u << (status & 0x0F);
    if (!(flags & channelBit) && m_host) m_host->DeliverThru(message, device);
    if (!(m_mode->IsRolling() || (flags & channelBit))) return;
    // One filter bit for each message kind, from bit 0 for 0x80 to bit 6 for 0xE0; a note-on,
    // 0x90, tests bit 1.
    if (!(m_recordFilter & (1u << ((status >> 4) - 8)))) return;
    LogInput(message, time, device);
}

// Returns true when the message is used up here. Triggers 0 to 127 are notes, those from 128 are
// controllers (192 is controller 64), and a negative one matches nothing. The channel is not
// looked at.
bool CSeqCore::ShiftKeyTakes(DWORD message) {
    DWORD kind = message & 0xF0;
    int data1 = static_cast<int>((message >> 8) & 0x7F);
    int data2 = static_cast<int>((message >> 16) & 0x7F);
    bool noteOff = kind == 0x80 || (kind == 0x90 && data2 == 0);
    if (m_shiftTrigger >= 0 && m_shiftTrigger < 128 && (kind == 0x80 || kind == 0x90) &&
        data1 == m_shiftTrigger) {
        m_shiftOn = !noteOff;
        return true;
    }
    if (m_shiftTrigger >= 128 && kind == 0xB0 && data1 == m_shiftTrigger - 128) {
        m_shiftOn = data2 != 0;
        return true;
    }
    if (kind == 0x90 && !noteOff) {
        if (m_shiftOn) {
            if (m_shiftWindow) {
                m_notices.Post(m_shiftWindow, m_shiftMessage, static_cast<WPARAM>(data1));
                // In the non-sticky setting one posted note ends the shift, without waiting for
                // the trigger's release.
                if (g_chase.nonStickyShift) m_shiftOn = false;
            }
            return true;
        }
        // Bit 16 keeps the value nonzero whatever the note: note 60 at velocity 100 gives 0x1643C.
        m_captured = 0x10000u | static_cast<DWORD>(data2) << 8 | static_cast<DWORD>(data1);
        return false;
    }
    // Pressure is swallowed during a shift, but note-offs pass, so notes begun before the shift
    // can still end.
    return m_shiftOn && (kind == 0xA0 || kind == 0xD0);
}

// Walks the rate history back from the newest change to the one in force at the time.
LONG CSeqCore::PulsesSince(DWORD time) const {
    DWORD end = m_nextPass - m_halfPeriod;
    if (static_cast<LONG>(end - time) <= 0) return 0;
    ULONGLONG pulses = 0;
    for (int k = 0; k < kRateHistory; ++k) {
        const RateEntry& e = m_rates[(m_rateIndex - k + kRateHistory) % kRateHistory];
        if (!e.increment || !e.stepTimesPeriod) continue;
        const bool inForce = static_cast<LONG>(e.time - time) <= 0;
        const DWORD from = inForce ? time : e.time;
        // Each stretch is rounded to the nearest pulse at its own rate. With end 1000, time 850, a
        // newest entry from 900 at 3/10 and an older one at 2/10, the sum is 30 + 10 = 40.
        if (static_cast<LONG>(end - from) > 0)
            pulses += (static_cast<ULONGLONG>(end - from) * e.increment + e.stepTimesPeriod / 2) / e.stepTimesPeriod;
        end = e.time;
        if (inForce) break;
    }
    return static_cast<LONG>(std::min<ULONGLONG>(pulses, 0x7FFFFFFF));
}

void CSeqCore::LogInput(DWORD message, DWORD time, UINT device) {
    if (m_mode->m_playing) {
        // Adds the pulses run since the countdown was last set to 240, then restarts it so they
        // are not counted twice. A countdown of 200 with 10 pulses carried over makes 50.
        LONG sinceBoundary = 240 - m_mode->m_countdown240;
        if (sinceBoundary > 0) m_mode->m_loggedPulses += sinceBoundary;
        m_mode->m_countdown240 = 240;
        LONG counted = m_mode->m_loggedPulses;
        // The pulses after the stamp are held back for the next message: of 50 counted, 15 since
        // the stamp move the tick by 35 and leave 15. The limit keeps the tick from ever stepping
        // back.
        LONG d = std::min(PulsesSince(time), counted);
        m_logTick += counted - d;
        m_mode->m_loggedPulses = d;
    }
    DWORD w = m_logWrite.load();
    m_inputLog[w] = {static_cast<LONG>(m_logTick), message, device};
    // The index moves after the entry is filled and before the event is set, so a woken reader
    // finds the message there.
    m_logWrite.store((w + 1) % kInputLogSize);
    if (m_inputEvent) SetEvent(m_inputEvent);
}


}  // namespace seqcore
