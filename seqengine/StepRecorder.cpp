/*
 * Gathers MIDI input for step recording and gives event lists absolute times over a stream. The
 * input callbacks are the one writer and Take the one reader of two lock-free rings: short
 * messages go in m_ring, long ones in m_sysx with a 0xF0 in m_ring to keep their place. When the
 * last held key is released, a kChordEnd goes in after the chord and a notice is posted to the
 * window. Take then removes one whole chord, or everything queued.
 */
#include "seqengine/StepRecorder.h"

#include "model/Stream.h"
#include "model/XTime.h"
#include "seqengine/SeqCoreNotices.h"

int CStreamEventList::GetCount() { return m_stream ? static_cast<int>(m_stream->GetEventCount()) : 0; }

// The stream stores times relative to its origin: the list hands out absolute copies.
CEvent* CStreamEventList::GetAt(int index) {
    // The pointer returned is to m_at, which the next GetAt or GetTicks overwrites: copy the event
    // to keep it.
    if (index < 0 || index >= GetCount()) return nullptr;
    m_stream->GetAbsoluteEvent(&m_at, index);
    return &m_at;
}

LONG CStreamEventList::GetTicks(int index) {
    CEvent* e = GetAt(index);
    return e ? static_cast<LONG>(e->GetFixedTicks() / xtime::kFixedPerTick) : 0;
}

BOOL CStreamEventList::InsertAt(int index, const CEvent& event) {
    if (!m_stream) return FALSE;
    CEvent copy(event);
    return m_stream->PlaceEvent(index, &copy) ? TRUE : FALSE;
}

void CStreamEventList::RemoveAt(int index) {
    if (index >= 0 && index < GetCount()) m_stream->RemoveEvents(index, 1);
}

int CStreamEventList::UpperBound(LONG tick) {
    if (!m_stream) return 0;
    // The tick becomes fixed-point and takes the stream's own converter, so that it compares with
    // the stream's times.
    const CXTime at(m_stream->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(tick) * xtime::kFixedPerTick);
    return static_cast<int>(m_stream->UpperBoundTicks(at));
}

CStepRecorder::CStepRecorder(HWND window) : m_window(window) {
    // Without a window no worker runs and no notices are posted, but chords can still be taken.
    if (m_window) {
        m_notices = new seqcore::CSeqCoreNotices;
        m_notices->Start();
    }
}

// The worker hands on what is queued before it stops.
CStepRecorder::~CStepRecorder() { delete m_notices; }

LONG CStepRecorder::GetPostedNotices() const {
    // A dropped notice counts as dealt with, so nobody waits for one that will not come.
    return m_notices ? m_notices->GetDelivered() + static_cast<LONG>(m_notices->GetDropped()) : 0;
}

BOOL CStepRecorder::Push(DWORD message) {
    const unsigned head = m_head.load(std::memory_order_relaxed);
    // Head and tail only count up; their unsigned difference is the fill, and the modulo picks the
    // slot. The release store below publishes the slot after it is written.
    if (head - m_tail.load(std::memory_order_acquire) >= static_cast<unsigned>(kRing)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    m_ring[head % kRing] = message;
    m_head.store(head + 1, std::memory_order_release);
    return TRUE;
}

void CStepRecorder::OnShortMsg(DWORD message, const LONG*) {
    const DWORD status = message & 0xF0;
    const DWORD channel = message & 0x0F;
    const DWORD key = (message >> 8) & 0x7F;
    const DWORD data2 = (message >> 16) & 0xFF;
    if (status < 0x80 || status == 0xF0) return;
    if (status == 0xB0 && key == 123) return;  // all notes off
    if (status == 0x80 || (status == 0x90 && data2 == 0)) {
        // Only a key seen down counts: one held when recording began ends no chord.
        if (!m_down[channel][key]) return;
        m_down[channel][key] = 0;
        // fetch_sub gives the count before: releasing a chord of three gives 3, 2, 1, and only the
        // last goes on to end it.
        if (m_heldNotes.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (!Push(kChordEnd)) return;
        // Counted only once its marker is in the ring, so a Take that sees the count also finds
        // the marker.
        m_finished.fetch_add(1, std::memory_order_acq_rel);
        if (m_notices) {
            m_queuedNotices.fetch_add(1, std::memory_order_acq_rel);
            m_notices->Post(m_window, kStepAdvanceMessage, 0);
        }
        return;
    }
    if (status == 0x90) {
        // A note that found no room is not marked down, so its release is ignored as well.
        if (!Push(message & 0xFFFFFF)) return;
        // A second note-on of a key still down is one more note, but still one key to release.
        if (!m_down[channel][key]) {
            m_down[channel][key] = 1;
            m_heldNotes.fetch_add(1, std::memory_order_acq_rel);
        }
        return;
    }
    Push(message & 0xFFFFFF);
}

void CStepRecorder::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) {
    if (!bytes || length == 0 || length > static_cast<DWORD>(kSysxBytes)) return;
    const unsigned head = m_sysxHead.load(std::memory_order_relaxed);
    // Both rings are checked first: a stored slot whose 0xF0 did not fit would pair every later
    // marker with the wrong bytes.
    if (head - m_sysxTail.load(std::memory_order_acquire) >= static_cast<unsigned>(kSysxRing) ||
        m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_acquire) >= static_cast<unsigned>(kRing)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Sysx& slot = m_sysx[head % kSysxRing];
    slot.length = length;
    for (DWORD i = 0; i < length; ++i) slot.bytes[i] = bytes[i];
    // The slot is published before its marker, so a reader that meets the 0xF0 finds the bytes
    // ready.
    m_sysxHead.store(head + 1, std::memory_order_release);
    Push(0xF0);
}

BOOL CStepRecorder::Take(std::vector<StepCapture>* out, BOOL toChordEnd) {
    // No finished chord is waiting: the notes of one still held stay queued.
    if (toChordEnd && m_taken.load(std::memory_order_acquire) >= m_finished.load(std::memory_order_acquire))
        return FALSE;
    const unsigned head = m_head.load(std::memory_order_acquire);
    unsigned tail = m_tail.load(std::memory_order_relaxed);
    BOOL ended = FALSE;
    while (tail != head && !ended) {
        const DWORD message = m_ring[tail % kRing];
        ++tail;
        if (message == kChordEnd) {
            ended = TRUE;
            m_taken.fetch_add(1, std::memory_order_acq_rel);
            // Taking everything runs past the chord ends but still counts them, so a later
            // TakeChord does not expect chords already gone.
            if (!toChordEnd) ended = FALSE;
            continue;
        }
        StepCapture capture;
        capture.message = message;
        // Can only be the long message marker, since OnShortMsg lets no status from 0xF0 up
        // through.
        if (message == 0xF0) {
            const unsigned at = m_sysxTail.load(std::memory_order_relaxed);
            const Sysx& slot = m_sysx[at % kSysxRing];
            capture.sysx.assign(slot.bytes, slot.bytes + slot.length);
            // Freed only after the copy, as the writer may refill the slot at once.
            m_sysxTail.store(at + 1, std::memory_order_release);
        }
        if (out) out->push_back(std::move(capture));
    }
    m_tail.store(tail, std::memory_order_release);
    return toChordEnd ? ended : TRUE;
}

BOOL CStepRecorder::TakeChord(std::vector<StepCapture>* out) { return Take(out, TRUE); }

void CStepRecorder::TakeAll(std::vector<StepCapture>* out) { Take(out, FALSE); }
