#include "seqengine/DeferredMidi.h"

#include <algorithm>
#include <new>

#include "model/EventPatch.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MfxEvent.h"
#include "seqengine/MidiConvert.h"

CDeferredMidi::CDeferredMidi() : m_slots(new (std::nothrow) Slot[kSlots]) {}

// The queue that holds slots goes first (its clear releases them); a slot still held here would
// be a queue that outlived its sources.
CDeferredMidi::~CDeferredMidi() = default;

BOOL CDeferredMidi::Slot::EndNote() {
    return state.exchange(cookie << 2 | 2, std::memory_order_acq_rel) == (cookie << 2 | 1);
}

BOOL CDeferredMidi::Slot::GetDeferredMessage(DWORD asked, DWORD* out, DWORD* second) {
    if (asked != cookie || !out) return FALSE;
    if (isEnd && !EndNote()) return FALSE;
    // A start whose end was cleared (or let go) before it stays silent: it would sound for good.
    DWORD waiting = endCookie << 2;
    if (end && !end->state.compare_exchange_strong(waiting, endCookie << 2 | 1, std::memory_order_acq_rel)) return FALSE;
    *out = message;
    if (second) *second = 0;
    return TRUE;
}

BOOL CDeferredMidi::Slot::GetClosingMessage(DWORD asked, DWORD* out) {
    if (asked != cookie || !out || !isEnd || !EndNote()) return FALSE;
    *out = message;
    return TRUE;
}

CDeferredMidi::Slot* CDeferredMidi::Take(DWORD message) {
    for (int i = 0; m_slots && i < kSlots; ++i) {
        Slot& s = m_slots[m_next.fetch_add(1, std::memory_order_relaxed) % kSlots];
        LONG free = 0;
        if (!s.refs.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
        s.message = message;
        s.cookie = m_cookies.fetch_add(1, std::memory_order_relaxed) & 0x3FFFFFFF;
        s.isEnd = false;
        s.end = nullptr;
        s.endCookie = 0;
        s.state.store(s.cookie << 2, std::memory_order_release);
        return &s;
    }
    return nullptr;
}

BOOL CDeferredMidi::Queue(CTimedEventQueue* queue, Slot* slot, LONG tick, LONG port) {
    // The queue takes its own reference (and lets it go at once when full); ours ends here.
    const BOOL queued = queue->QueueDeferredMidi(tick, port, slot, slot->cookie);
    slot->Release();
    if (!queued) m_refused.fetch_add(1, std::memory_order_relaxed);
    return queued;
}

BOOL CDeferredMidi::Defer(CTimedEventQueue* queue, LONG tick, LONG port, DWORD message) {
    Slot* slot = queue ? Take(message) : nullptr;
    if (!slot) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    return Queue(queue, slot, tick, port);
}

int CDeferredMidi::DeferEvent(CTimedEventQueue* queue, LONG port, const MfxEvent& e) {
    const DWORD ch = e.channel & 0x0F;
    DWORD messages[4];
    int n = 0;
    auto pack = [&](DWORD status, DWORD d1, DWORD d2) {
        messages[n++] = status | ch | (d1 & 0x7F) << 8 | (d2 & 0x7F) << 16;
    };
    auto parameterRun = [&](DWORD lsbNumber, DWORD msbNumber) {
        const DWORD number = e.Word(0);
        const DWORD value = e.Word(2);
        pack(0xB0, lsbNumber, number);
        pack(0xB0, msbNumber, number >> 7);
        pack(0xB0, 6, value >> 7);
        pack(0xB0, 38, value);
    };
    switch (e.kind) {
    case kMfxNote: {
        // A note held without end (a live note-on) has no note-off of its own.
        const DWORD duration = e.Dword(3);
        const DWORD key = e.Byte(0) & 0x7Fu;
        const DWORD on = 0x90 | ch | key << 8 | (e.Byte(1) & 0x7Fu) << 16;
        if (duration > static_cast<DWORD>(0x7FFFFFFF - std::max<LONG>(e.time, 0))) return Defer(queue, e.time, port, on);
        // Both slots or neither: a note whose end could not wait would hang. The start goes
        // first, so that a note of no length still starts before it ends.
        Slot* start = queue ? Take(on) : nullptr;
        Slot* end = start ? Take(0x80 | ch | key << 8) : nullptr;
        if (!end) {
            if (start) start->Release();
            m_refused.fetch_add(2, std::memory_order_relaxed);
            return 0;
        }
        end->isEnd = true;
        start->end = end;
        start->endCookie = end->cookie;
        end->AddRef();  // until its start's fate is known
        if (!Queue(queue, start, e.time, port)) {
            end->Release();
            end->Release();
            m_refused.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        const BOOL ended = Queue(queue, end, e.time + static_cast<LONG>(duration), port);
        // An end the queue refused is done with: its start stays silent.
        if (!ended) {
            end->EndNote();
            m_refused.fetch_add(1, std::memory_order_relaxed);
        }
        end->Release();
        return ended ? 2 : 0;
    }
    case kMfxKeyAftertouch: pack(0xA0, e.Byte(0), e.Byte(1)); break;
    case kMfxController: pack(0xB0, e.Byte(0), e.Byte(1)); break;
    case kMfxChannelAftertouch: pack(0xD0, e.Byte(1), 0); break;
    case kMfxWheel: {
        const DWORD v = static_cast<DWORD>(static_cast<SHORT>(e.Word(0)) + 8192);
        pack(0xE0, v, v >> 7);
        break;
    }
    case kMfxPatch: {
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | ch));
        SetPatchFields(patch, e.Byte(0), e.Byte(1), static_cast<SHORT>(e.Word(2)));
        n = PatchMessages(patch, static_cast<int>(ch), messages);
        break;
    }
    case kMfxRpn: parameterRun(100, 101); break;
    case kMfxNrpn: parameterRun(98, 99); break;
    case kMfxAny: messages[n++] = e.Dword(0); break;
    default: return 0;
    }
    int deferred = 0;
    for (int i = 0; i < n; ++i) deferred += Defer(queue, e.time, port, messages[i]);
    return deferred;
}

int CDeferredMidi::GetWaitingCount() const {
    int n = 0;
    for (int i = 0; m_slots && i < kSlots; ++i) n += m_slots[i].refs.load(std::memory_order_acquire) > 0;
    return n;
}
