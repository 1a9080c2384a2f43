// The engine's list of playback events that the pump does not send as MIDI bytes itself: project
// banks of system-exclusive data, MCI command events, long messages kept back from a port, and
// MIDI messages that a MIDI effect defers. Each waits with the tick it is due at; the pump
// performs what is due, the transport flushes or clears the rest when it stops.
//
// The storage is made once, sized from the pump's look-ahead; queueing and draining allocate
// nothing and take no lock. A thread that queues hands the entry over through a fixed lock-free
// queue; the heap of waiting entries belongs to one thread at a time, the performer, which moves
// what was handed over into it at the start of its pass. A clear asked while another thread
// holds the heap is left to that thread, which does it before it lets the heap go: neither side
// waits. An entry that finds the queue full is not queued: its source is released and it is
// counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/win/MpscQueue.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpEventQueue.h"

class CEvent;

// A MIDI message a MIDI effect keeps back: asked for when it is due, with the cookie it was
// queued with. Reference counted; the queue holds one reference per entry.
struct IDeferredMidiSource {
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // FALSE when the message is no longer wanted.
    virtual BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) = 0;
    // Asked instead when a stop, a start or a locate clears the entry unplayed: a message that must
    // go out all the same (the end of a note already sounding); FALSE for none.
    virtual BOOL GetClosingMessage(DWORD cookie, DWORD* message) = 0;

protected:
    ~IDeferredMidiSource() = default;
};

// Where due entries go.
struct ITimedEventTarget {
    virtual void SendBank(LONG bankNumber) = 0;
    // The command text, valid during the call.
    virtual void SendMciCommand(LPCWSTR text) = 0;
    virtual void SendLongMessage(LONG port, const BYTE* bytes, DWORD length) = 0;
    virtual void SendShortMessage(LONG port, DWORD message, DWORD second) = 0;

protected:
    ~ITimedEventTarget() = default;
};

class CTimedEventQueue final : public IPendingSysxSink {
public:
    static constexpr int kMinCapacity = 511;
    static constexpr int kMaxCapacity = 8192;
    // What the pump keeps back of a port's system-exclusive output fits a slot of its queues.
    static constexpr DWORD kMessageBytes = PumpSlot::kSysxBytes;
    // MCI command texts are copied when queued (the event may change before it is due): so many
    // wait at once, each of at most so many characters with its terminator.
    static constexpr int kMciSlots = 32;
    static constexpr int kMciChars = 256;

    // Room for 511 entries, or one for each tick of the look-ahead when that is more (at most
    // 8192): what the pump can queue before the first of it falls due.
    CTimedEventQueue(ITimedEventTarget* target, LONG lookAheadTicks);
    ~CTimedEventQueue();
    CTimedEventQueue(const CTimedEventQueue&) = delete;
    CTimedEventQueue& operator=(const CTimedEventQueue&) = delete;

    // IPendingSysxSink: FALSE (and counted) when the queue is full or a message (or a command
    // text) too long. Any thread.
    BOOL AddBank(LONG tick, LONG bankNumber) override;
    BOOL AddMciCommand(LONG tick, const CEvent& event) override;
    BOOL AddMessage(LONG tick, LONG port, const BYTE* bytes, DWORD length) override;
    BOOL IsEmpty() override { return GetCount() == 0; }
    // Also starts the loop passes afresh: the next ProcessDueEvents takes the play position's
    // jump count as its own start. What waits is not played, but a deferred message's closing
    // message is sent. Any thread, never waiting: while another thread performs, that one clears
    // before its pass ends; what was queued before the call is cleared, what is queued after it
    // is kept.
    void Clear() override;
    // Any thread: what is queued after the call waits for the next jump.
    void BeginLoopPass() override;

    // A bank event or an MCI command event; other kinds are refused.
    BOOL QueueTimedEvent(LONG tick, const CEvent* event);
    // Takes a reference to the source; a full queue releases it again at once.
    BOOL QueueDeferredMidi(LONG tick, LONG port, IDeferredMidiSource* source, DWORD cookie);
    // Performs and removes, in order, each entry due at or before now. In a loop, jumps counts
    // the play position's jumps back (any running count): an entry queued for a later pass than
    // the one playing waits for its pass, one of an earlier pass is due at once. Never waits: while
    // another thread holds the heap, nothing is done (the next look does it).
    void ProcessDueEvents(LONG now, DWORD jumps = 0) {
        // The pump looks after every pass: a look that finds nothing due, in the heap or handed
        // over, takes no further step.
        if (m_jumpBaseKnown.load(std::memory_order_acquire)) {
            const ULONGLONG due = DueKey(jumps - m_jumpBase.load(std::memory_order_relaxed), now);
            if (m_earliest.load(std::memory_order_acquire) > due &&
                (m_owner.load(std::memory_order_acquire) & kHandedMask) > due)
                return;
        }
        ProcessDue(now, jumps);
    }
    // Performs and removes every entry. Waits while another thread holds the heap: for threads
    // that may wait (not the play thread), and never from inside a perform.
    void FlushTimedEvents();
    // Removes every entry unperformed; each deferred message's source is released once. Waits as
    // FlushTimedEvents does.
    void ClearTimedEvents();

    // Those let go read first: a count of 0 was true at that moment and nothing was queued since.
    int GetCount() const {
        if (!m_handover) return 0;
        const size_t done = m_done.load(std::memory_order_acquire);
        return static_cast<int>(m_handover->Claimed() - done);
    }
    int GetCapacity() const { return m_capacity; }
    // Entries refused because the queue was full or a message would not fit.
    unsigned GetOverflowCount() const { return m_overflows.load(std::memory_order_relaxed); }
    BOOL IsUsable() const { return m_keys != nullptr; }

private:
    enum class Kind : BYTE { Bank, Mci, Message, Deferred };
    // What an entry does when due: copied into a slot of the storage when it reaches the heap and
    // read from there when it is taken; only its small key moves in the heap.
    struct Entry {
        Kind kind;
        BYTE length;  // of a message
        LONG item;  // bank number, port or command text slot
        IDeferredMidiSource* source;
        DWORD argument;  // cookie
        BYTE bytes[kMessageBytes];
    };
    // The loop pass and the tick as one ordered value (all ones is after every entry) in the high
    // half, the order the entries reached the heap in with the entry's slot in its low bits in the
    // low half.
    typedef unsigned __int128 Key;
    static constexpr int kSlotBits = 16;
    static_assert(kMaxCapacity <= 1 << kSlotBits);
    static ULONGLONG DueKey(DWORD pass, LONG tick) {
        return static_cast<ULONGLONG>(pass) << 32 | (static_cast<DWORD>(tick) ^ 0x80000000u);
    }

    // An entry on its way from a queueing thread to the heap: its due key in the loop pass it was
    // queued in, and the count of clears asked before it.
    struct Handed {
        Entry entry;
        ULONGLONG due;
        DWORD clears;
    };
    // Room for every entry the queue can hold at once, so that a hand-over that found room in the
    // count always finds a cell.
    typedef CMpscQueue<Handed, kMaxCapacity> Handover;

    typedef WCHAR Text[kMciChars];
    void ReleaseText(const Entry& entry);
    // Hands the entry fill writes over to the heap's owner, stamped now; FALSE (counted) when the
    // queue is full.
    template <typename Fill>
    BOOL Hand(LONG tick, Fill&& fill);
    // The owner's: so many entries performed or dropped.
    void GiveBack(size_t n);
    // The heap is one thread's at a time. TryOwn never waits; LetGo first does a clear that a
    // thread asked for while the heap was owned.
    // Taking the heap also empties the earliest handed-over key: the owner takes what was handed
    // over next.
    bool TryOwn() {
        // Sequentially consistent even when it only looks: a clearing thread that finds the heap
        // held must be in one order with the owner letting it go and reading the clears.
        ULONGLONG word = m_owner.load(std::memory_order_seq_cst);
        do {
            if (word & kOwned) return false;
        } while (!m_owner.compare_exchange_weak(word, kOwned | kHandedMask, std::memory_order_seq_cst,
                                                std::memory_order_seq_cst));
        return true;
    }
    void Own();
    void LetGo();
    DWORD AskedClears() const { return static_cast<DWORD>(m_stamp.load(std::memory_order_seq_cst) >> 32); }
    // The owner's: moves what was handed over into the heap, doing the clears asked before each.
    void TakeHandedOver();
    void Insert(const Handed& handed);
    // Every entry in the heap closed, and the passes and the jump count started again.
    void Restart(DWORD clears);
    enum class Drained { Perform, Drop, Close };
    static constexpr int kBatch = 16;
    // Takes out and performs or drops, earliest first, each entry due at or before upTo.
    void Drain(ULONGLONG upTo, Drained what);
    void Publish();
    void ProcessDue(LONG now, DWORD jumps);
    void Perform(const Entry& entry);
    void Drop(const Entry& entry, bool closing);

    ITimedEventTarget* m_target;
    int m_capacity;
    // The owner's: the storage, a heap of keys on (due, queue order) naming its slots, and the free
    // slots: m_free[0 .. capacity - heap count).
    std::unique_ptr<Entry[]> m_entries;
    std::unique_ptr<Key[]> m_keys;
    std::unique_ptr<WORD[]> m_free;
    int m_heapCount = 0;
    ULONGLONG m_nextOrder = 0;  // starts again when the heap is empty
    DWORD m_heapClears = 0;  // the clears done on the heap
    std::unique_ptr<Handover> m_handover;
    // Whether a thread holds the heap (the top bit), and below it no later than the earliest due key
    // handed over since the heap was last taken: all ones for none (and for a key past the bits
    // kept), 0 when the owner left something in the hand-over (a cell claimed and not yet filled).
    // One word, so that taking the heap and starting the key afresh are one step and a key that a
    // queueing thread lowers is never lost to it.
    static constexpr ULONGLONG kOwned = 1ull << 63;
    static constexpr ULONGLONG kHandedMask = kOwned - 1;
    std::atomic<ULONGLONG> m_owner{kHandedMask};
    // Entries performed or dropped (the owner's); with those claimed in the hand-over, the count of
    // entries in the heap or on their way to it.
    std::atomic<size_t> m_done{0};
    // The clears asked for (high half) and the loop pass entries are queued in (low half), read by
    // each entry as it is queued: one word, so that an entry is of a clear's new pass 0 exactly
    // when it comes after that clear.
    std::atomic<ULONGLONG> m_stamp{0};
    // The earliest entry's due key in the heap (all ones when empty), set by the owner for the
    // inline look.
    std::atomic<ULONGLONG> m_earliest{~0ull};
    // The play position's jump count at the pass 0, taken at the first drain after a clear.
    std::atomic<bool> m_jumpBaseKnown{false};
    std::atomic<DWORD> m_jumpBase{0};
    std::atomic<unsigned> m_overflows{0};
    Text m_texts[kMciSlots] = {};
    // A bit a text slot: set by the thread that queues the command, cleared by whoever performs or
    // drops the entry.
    std::atomic<DWORD> m_textsUsed{0};
    static_assert(kMciSlots <= 32);
};
