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

BOOL CDeferredMidi::Slot::GetDeferredMessage(DWORD asked, DWORD* out, DWORD* second) {
    if (asked != cookie || !out) return FALSE;
    *out = message;
    if (second) *second = 0;
    return TRUE;
}

BOOL CDeferredMidi::Defer(CTimedEventQueue* queue, LONG tick, LONG port, DWORD message) {
    Slot* slot = nullptr;
    for (int i = 0; m_slots && queue && i < kSlots && !slot; ++i) {
        Slot& s = m_slots[m_next.fetch_add(1, std::memory_order_relaxed) % kSlots];
        LONG free = 0;
        if (s.refs.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) slot = &s;
    }
    if (!slot) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    slot->message = message;
    slot->cookie = m_cookies.fetch_add(1, std::memory_order_relaxed);
    // The queue takes its own reference (and lets it go at once when full); ours ends here.
    const BOOL queued = queue->QueueDeferredMidi(tick, port, slot, slot->cookie);
    slot->Release();
    if (!queued) m_refused.fetch_add(1, std::memory_order_relaxed);
    return queued;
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
        if (!Defer(queue, e.time, port, 0x90 | ch | (e.Byte(0) & 0x7Fu) << 8 | (e.Byte(1) & 0x7Fu) << 16)) return 0;
        // A note held without end (a live note-on) has no note-off of its own.
        const DWORD duration = e.Dword(3);
        if (duration > static_cast<DWORD>(0x7FFFFFFF - std::max<LONG>(e.time, 0))) return 1;
        return 1 + Defer(queue, e.time + static_cast<LONG>(duration), port, 0x80 | ch | (e.Byte(0) & 0x7Fu) << 8);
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
