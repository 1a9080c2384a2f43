// The engine's list of playback events that the pump does not send as MIDI bytes itself: project
// banks of system-exclusive data, MCI command events, long messages kept back from a port, and
// MIDI messages that a MIDI effect defers. Each waits with the tick it is due at; the pump
// performs what is due, the transport flushes or clears the rest when it stops.
//
// The storage is made once, sized from the pump's look-ahead; queueing and draining allocate
// nothing, each takes logarithmic time and only the queue's own lock, which is never held while
// an entry is performed. An entry that finds the queue full is not queued: its source is
// released and it is counted.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/CritSec.h"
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

protected:
    ~IDeferredMidiSource() = default;
};

// Where due entries go.
struct ITimedEventTarget {
    virtual void SendBank(LONG bankNumber) = 0;
    virtual void SendMciCommand(const CEvent& event) = 0;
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

    // Room for 511 entries, or one for each tick of the look-ahead when that is more (at most
    // 8192): what the pump can queue before the first of it falls due.
    CTimedEventQueue(ITimedEventTarget* target, LONG lookAheadTicks);
    ~CTimedEventQueue();
    CTimedEventQueue(const CTimedEventQueue&) = delete;
    CTimedEventQueue& operator=(const CTimedEventQueue&) = delete;

    // IPendingSysxSink: FALSE (and counted) when the queue is full or a message too long.
    BOOL AddBank(LONG tick, LONG bankNumber) override;
    BOOL AddMciCommand(LONG tick, const CEvent& event) override;
    BOOL AddMessage(LONG tick, LONG port, const BYTE* bytes, DWORD length) override;
    BOOL IsEmpty() override;

    // The event must live until it is performed or cleared (the project's own event).
    BOOL QueueTimedEvent(LONG tick, const CEvent* event);
    // Takes a reference to the source; a full queue releases it again at once.
    BOOL QueueDeferredMidi(LONG tick, LONG port, IDeferredMidiSource* source, DWORD cookie);
    // Performs and removes, in order, each entry due at or before now.
    void ProcessDueEvents(LONG now);
    // Performs and removes every entry.
    void FlushTimedEvents();
    // Removes every entry unperformed; each deferred message's source is released once.
    void ClearTimedEvents();

    int GetCount();
    int GetCapacity() const { return m_capacity; }
    // Entries refused because the queue was full or a message would not fit.
    unsigned GetOverflowCount() const { return m_overflows.load(std::memory_order_relaxed); }
    BOOL IsUsable() const { return m_entries != nullptr && m_lock.IsCreated(); }

private:
    enum class Kind : BYTE { Bank, Mci, Message, Deferred };
    struct Entry {
        LONG tick = 0;
        Kind kind = Kind::Bank;
        LONG item = 0;  // bank number or port
        const CEvent* event = nullptr;
        IDeferredMidiSource* source = nullptr;
        DWORD argument = 0;  // cookie or message length
        ULONGLONG order = 0;  // queue order among equal ticks
        BYTE bytes[kMessageBytes] = {};
    };

    BOOL Insert(const Entry& entry);
    static constexpr int kBatch = 16;
    // Takes up to room entries out, earliest first, that are due (or any); how many.
    int PopDue(LONG now, bool always, Entry* out, int room);
    void Drain(LONG now, bool always, bool perform);
    void Perform(Entry& entry);

    ITimedEventTarget* m_target;
    int m_capacity;
    std::unique_ptr<Entry[]> m_entries;
    // A heap on (tick, queue order); changed only under the lock, read without it for a
    // quick "nothing here".
    std::atomic<int> m_count{0};
    ULONGLONG m_nextOrder = 0;
    std::atomic<unsigned> m_overflows{0};
    CCritSec m_lock;
};
