// Short MIDI messages that wait in the engine's timed event queue for their tick: what a MIDI
// effect gives outside the pump's windows (its output at a start or a loop notice). Each waiting
// message is a slot of a pool made once, handed to the queue as its reference-counted source;
// the slot is free again when the queue lets it go, played or not. Deferring allocates nothing
// and takes no lock.
#pragma once

#include <atomic>
#include <memory>

#include "seqengine/TimedEventQueue.h"

struct MfxEvent;

class CDeferredMidi final {
public:
    static constexpr int kSlots = CTimedEventQueue::kMinCapacity;

    CDeferredMidi();
    ~CDeferredMidi();
    CDeferredMidi(const CDeferredMidi&) = delete;
    CDeferredMidi& operator=(const CDeferredMidi&) = delete;

    // The packed message (status | d1 << 8 | d2 << 16) to the port at the tick. FALSE, counted,
    // when every slot waits or the queue refuses it.
    BOOL Defer(CTimedEventQueue* queue, LONG tick, LONG port, DWORD message);
    // An effect's channel record as its messages at its time: a note as its note-on and, after its
    // duration, its note-off; a patch with its bank selects; a parameter as its controller run.
    // The messages deferred (records of other kinds give none and are not counted).
    int DeferEvent(CTimedEventQueue* queue, LONG port, const MfxEvent& event);

    // Slots the queue holds now, and messages refused because no slot or no room was left.
    int GetWaitingCount() const;
    unsigned GetRefusedCount() const { return m_refused.load(std::memory_order_relaxed); }

private:
    // A note's start and end are a pair: the end goes out only when the start did, and the start
    // only while its end still waits, whichever thread performs or clears them and in what order.
    struct Slot final : IDeferredMidiSource {
        void AddRef() override { refs.fetch_add(1, std::memory_order_acq_rel); }
        void Release() override { refs.fetch_sub(1, std::memory_order_acq_rel); }
        BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override;
        // A note's end whose start went out.
        BOOL GetClosingMessage(DWORD cookie, DWORD* message) override;
        // A note's end: TRUE when its start went out; it is done with either way.
        BOOL EndNote();
        std::atomic<LONG> refs{0};
        DWORD message = 0;
        DWORD cookie = 0;  // 30 bits
        bool isEnd = false;
        // A start's end and the end's cookie at the time.
        Slot* end = nullptr;
        DWORD endCookie = 0;
        // An end's cookie << 2 | 0 waiting, 1 its start went out, 2 done.
        std::atomic<DWORD> state{0};
    };
    // A free slot with our reference, for the message; null when every slot waits.
    Slot* Take(DWORD message);
    // Hands the taken slot to the queue and lets our reference go; FALSE (counted) when refused.
    BOOL Queue(CTimedEventQueue* queue, Slot* slot, LONG tick, LONG port);

    std::unique_ptr<Slot[]> m_slots;
    std::atomic<unsigned> m_next{0};
    std::atomic<DWORD> m_cookies{0};
    std::atomic<unsigned> m_refused{0};
};
