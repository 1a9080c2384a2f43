#include "seqengine/TimedEventQueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <thread>

#include "model/Event.h"

namespace {

// A heap of four children a node (fewer levels to go down than two, the four side by side): the
// earliest key on top; of equal times the one queued first.
constexpr int kArity = 4;

template <class K>
void PushKey(K* keys, int count, const K key) {
    int hole = count;
    while (hole > 0) {
        const int parent = (hole - 1) / kArity;
        if (!(key < keys[parent])) break;
        keys[hole] = keys[parent];
        hole = parent;
    }
    keys[hole] = key;
}

// Removes the top of the heap of count + 1 keys: the hole goes down the earliest child to the
// bottom, where the last key comes up into it.
template <class K>
void PopKey(K* keys, int count) {
    const K last = keys[count];
    int hole = 0;
    int first = 1;
    // Four children: two pairs, then their winners, so that the compares do not wait on each other.
    for (; first + kArity <= count; first = kArity * hole + 1) {
        const int a = keys[first + 1] < keys[first] ? first + 1 : first;
        const int b = keys[first + 3] < keys[first + 2] ? first + 3 : first + 2;
        const int child = keys[b] < keys[a] ? b : a;
        keys[hole] = keys[child];
        hole = child;
    }
    if (first < count) {
        int child = first;
        for (int c = first + 1; c < count; ++c)
            if (keys[c] < keys[child]) child = c;
        keys[hole] = keys[child];
        hole = child;
    }
    PushKey(keys, hole, last);
}

}  // namespace

CTimedEventQueue::CTimedEventQueue(ITimedEventTarget* target, LONG lookAheadTicks)
    : m_target(target), m_capacity(std::clamp<LONG>(lookAheadTicks, kMinCapacity, kMaxCapacity)) {
    const size_t n = size_t(m_capacity);
    m_entries.reset(new (std::nothrow) Entry[n]());
    m_free.reset(new (std::nothrow) WORD[n]);
    m_handover.reset(new (std::nothrow) Handover);
    if (m_entries && m_free && m_handover) {
        // The first slots are used first, and again first when free.
        for (int i = 0; i < m_capacity; ++i) m_free[size_t(i)] = static_cast<WORD>(m_capacity - 1 - i);
        m_keys.reset(new (std::nothrow) Key[n]);
    }
}

CTimedEventQueue::~CTimedEventQueue() {
    if (IsUsable()) ClearTimedEvents();
}

// The entry counts from the step that claims its cell: those claimed less those performed or dropped
// never pass the capacity (a stale count of those let go only refuses too early), so the claim is
// the queueing thread's one atomic step. The record is written in its cell; fill sets what the
// entry's kind reads (the rest of the cell is what an earlier entry left).
template <typename Fill>
BOOL CTimedEventQueue::Hand(LONG tick, Fill&& fill) {
    const ULONGLONG stamp = m_stamp.load(std::memory_order_seq_cst);
    if (IsUsable() && m_handover->Push(
                          [this](size_t claimed) {
                              return claimed - m_done.load(std::memory_order_acquire) < size_t(m_capacity);
                          },
                          [&](Handed& h) {
                              h.due = DueKey(static_cast<DWORD>(stamp), tick);
                              h.clears = static_cast<DWORD>(stamp >> 32);
                              fill(h.entry);
                          })) {
        // After the claim: an owner that took the heap before this look sees the claim (all three
        // steps sequentially consistent), one that takes it after sees the key.
        const ULONGLONG key = std::min(DueKey(static_cast<DWORD>(stamp), tick), kHandedMask);
        ULONGLONG word = m_owner.load(std::memory_order_seq_cst);
        while ((word & kHandedMask) > key &&
               !m_owner.compare_exchange_weak(word, (word & kOwned) | key, std::memory_order_seq_cst,
                                              std::memory_order_seq_cst)) {
        }
        return TRUE;
    }
    m_overflows.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

void CTimedEventQueue::GiveBack(size_t n) {
    m_done.store(m_done.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

BOOL CTimedEventQueue::AddBank(LONG tick, LONG bankNumber) {
    return Hand(tick, [bankNumber](Entry& e) {
        e.kind = Kind::Bank;
        e.item = bankNumber;
    });
}

BOOL CTimedEventQueue::AddMciCommand(LONG tick, const CEvent& event) { return QueueTimedEvent(tick, &event); }

BOOL CTimedEventQueue::QueueTimedEvent(LONG tick, const CEvent* event) {
    if (!event) return FALSE;
    switch (event->GetKind()) {
    case EventKind::MCI: {
        // The text is copied (the event may change before it is due), terminator and all.
        const LPCWSTR text = event->PeekText();
        size_t n = 0;
        while (text[n]) {
            if (++n >= size_t(kMciChars)) {
                m_overflows.fetch_add(1, std::memory_order_relaxed);
                return FALSE;
            }
        }
        DWORD used = m_textsUsed.load(std::memory_order_acquire);
        int slot = 0;
        do {
            slot = std::countr_one(used);  // the first free one
            if (slot >= kMciSlots) {
                m_overflows.fetch_add(1, std::memory_order_relaxed);
                return FALSE;
            }
        } while (!m_textsUsed.compare_exchange_weak(used, used | 1u << slot, std::memory_order_acquire,
                                                    std::memory_order_acquire));
        std::memcpy(m_texts[slot], text, (n + 1) * sizeof(WCHAR));
        if (Hand(tick, [slot](Entry& e) {
                e.kind = Kind::Mci;
                e.item = slot;
            }))
            return TRUE;
        m_textsUsed.fetch_and(~(1u << slot), std::memory_order_release);
        return FALSE;
    }
    case EventKind::SYSX:
    case EventKind::SYSX_BANK2:
        return AddBank(tick, event->value16);
    default:
        return FALSE;
    }
}

BOOL CTimedEventQueue::AddMessage(LONG tick, LONG port, const BYTE* bytes, DWORD length) {
    if (!bytes || length == 0 || length > kMessageBytes) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    return Hand(tick, [&](Entry& e) {
        e.kind = Kind::Message;
        e.item = port;
        e.length = static_cast<BYTE>(length);
        std::memcpy(e.bytes, bytes, length);
    });
}

BOOL CTimedEventQueue::QueueDeferredMidi(LONG tick, LONG port, IDeferredMidiSource* source, DWORD cookie) {
    if (!source) return FALSE;
    source->AddRef();
    if (Hand(tick, [&](Entry& e) {
            e.kind = Kind::Deferred;
            e.item = port;
            e.source = source;
            e.argument = cookie;
        }))
        return TRUE;
    source->Release();
    return FALSE;
}

void CTimedEventQueue::ReleaseText(const Entry& e) {
    m_textsUsed.fetch_and(~(1u << e.item), std::memory_order_release);
}

// For the threads that may wait: the owner never waits while it holds the heap.
void CTimedEventQueue::Own() {
    while (!TryOwn()) std::this_thread::yield();
}

// A thread that asks for a clear first counts it in the stamp, then tries to own the heap: either
// it gets the heap and clears, or the owner sees the count after letting the heap go (both sides
// in one order, sequentially consistent) and takes the heap again to clear.
void CTimedEventQueue::LetGo() {
    for (;;) {
        Publish();
        const DWORD done = m_heapClears;
        // What is left in the hand-over (a cell claimed and not filled yet) makes the next look
        // come in; a key a queueing thread lowers meanwhile fails the step, which is tried again.
        ULONGLONG word = m_owner.load(std::memory_order_relaxed);
        do {
        } while (!m_owner.compare_exchange_weak(word, m_handover->Empty() ? word & kHandedMask : 0,
                                                std::memory_order_seq_cst, std::memory_order_relaxed));
        if (AskedClears() == done || !TryOwn()) return;
        TakeHandedOver();
    }
}

void CTimedEventQueue::Publish() {
    m_earliest.store(m_heapCount > 0 ? static_cast<ULONGLONG>(m_keys[0] >> 64) : ~0ull, std::memory_order_release);
}

// An entry counted before a clear the heap has had is cleared at once; one counted after a clear
// it has not had yet brings that clear first. Entries reach the heap in the order they were handed
// over, which is their queue order.
void CTimedEventQueue::TakeHandedOver() {
    const DWORD asked = AskedClears();
    if (asked != m_heapClears) Restart(asked);
    if (m_handover->Empty()) return;
    m_handover->DrainInPlace([this](const Handed& h) {
        const auto ahead = static_cast<int32_t>(h.clears - m_heapClears);
        if (ahead < 0) {
            GiveBack(1);
            Drop(h.entry, true);
            return;
        }
        if (ahead > 0) Restart(h.clears);
        Insert(h);
    });
}

// The count never lets more entries in than the heap has slots.
void CTimedEventQueue::Insert(const Handed& h) {
    const WORD slot = m_free[size_t(m_capacity - m_heapCount - 1)];
    PushKey(m_keys.get(), m_heapCount, Key(h.due) << 64 | m_nextOrder++ << kSlotBits | slot);
    ++m_heapCount;
    m_entries[slot] = h.entry;
}

void CTimedEventQueue::Restart(DWORD clears) {
    Drain(~0ull, Drained::Close);
    m_heapClears = clears;
    m_jumpBaseKnown.store(false, std::memory_order_release);
}

void CTimedEventQueue::Perform(const Entry& e) {
    switch (e.kind) {
    case Kind::Bank:
        if (m_target) m_target->SendBank(e.item);
        break;
    case Kind::Mci:
        if (m_target) m_target->SendMciCommand(m_texts[e.item]);
        ReleaseText(e);
        break;
    case Kind::Message:
        if (m_target && e.item >= 0) m_target->SendLongMessage(e.item, e.bytes, e.length);
        break;
    case Kind::Deferred: {
        DWORD message = 0, second = 0;
        if (m_target && e.item >= 0 && e.source->GetDeferredMessage(e.argument, &message, &second))
            m_target->SendShortMessage(e.item, message, second);
        e.source->Release();
        break;
    }
    }
}

// Let go unperformed; with closing, a deferred message's closing message is sent.
void CTimedEventQueue::Drop(const Entry& e, bool closing) {
    if (e.kind == Kind::Mci) ReleaseText(e);
    if (e.kind != Kind::Deferred) return;
    DWORD message = 0;
    if (closing && m_target && e.item >= 0 && e.source->GetClosingMessage(e.argument, &message))
        m_target->SendShortMessage(e.item, message, 0);
    e.source->Release();
}

// A few at a time: their places in the count are given back together, before they are performed
// or dropped. A slot let go keeps its entry until the next one reaches the heap, which cannot
// happen while this drains. A command's text stays in its slot until the entry is performed or
// dropped. A clear asked meanwhile on another thread stops the performing after the batch in hand
// (the owner does the clear before it lets the heap go).
void CTimedEventQueue::Drain(ULONGLONG upTo, Drained what) {
    Key* keys = m_keys.get();
    WORD taken[kBatch];
    for (;;) {
        if (what == Drained::Perform && AskedClears() != m_heapClears) return;
        int n = 0;
        while (n < kBatch && m_heapCount > 0 && static_cast<ULONGLONG>(keys[0] >> 64) <= upTo) {
            const WORD slot = static_cast<WORD>(keys[0] & ((1u << kSlotBits) - 1));
            PopKey(keys, --m_heapCount);
            m_free[size_t(m_capacity - m_heapCount - 1)] = slot;
            taken[n++] = slot;
        }
        if (n == 0) return;
        if (m_heapCount == 0) m_nextOrder = 0;
        GiveBack(size_t(n));
        for (int i = 0; i < n; ++i) {
            const Entry& e = m_entries[taken[i]];
            if (what == Drained::Perform) Perform(e);
            else Drop(e, what == Drained::Close);
        }
        if (n < kBatch) return;
    }
}

// What the inline look leaves: the first look after a clear, something handed over, and a look
// that finds something due. An entry queued meanwhile on another thread is seen at the next look.
void CTimedEventQueue::ProcessDue(LONG now, DWORD jumps) {
    if (!IsUsable() || !TryOwn()) return;
    TakeHandedOver();
    if (!m_jumpBaseKnown.load(std::memory_order_relaxed)) {
        m_jumpBase.store(jumps, std::memory_order_relaxed);
        m_jumpBaseKnown.store(true, std::memory_order_release);
    }
    Drain(DueKey(jumps - m_jumpBase.load(std::memory_order_relaxed), now), Drained::Perform);
    LetGo();
}

void CTimedEventQueue::FlushTimedEvents() {
    if (!IsUsable() || GetCount() == 0) return;
    Own();
    TakeHandedOver();
    Drain(~0ull, Drained::Perform);
    LetGo();
}

void CTimedEventQueue::ClearTimedEvents() {
    if (!IsUsable() || GetCount() == 0) return;
    Own();
    TakeHandedOver();
    Drain(~0ull, Drained::Drop);
    LetGo();
}

// Unlike ClearTimedEvents (also the destructor's, when the outputs may be gone), a note a deferred
// message started is ended: a stop must not leave it hanging. The count of clears goes up and the
// pass back to 0 in one step: an entry queued on another thread after it is of the new pass 0.
void CTimedEventQueue::Clear() {
    ULONGLONG stamp = m_stamp.load(std::memory_order_relaxed);
    while (!m_stamp.compare_exchange_weak(stamp, ((stamp >> 32) + 1) << 32, std::memory_order_seq_cst,
                                          std::memory_order_relaxed)) {
    }
    if (!IsUsable() || !TryOwn()) return;
    TakeHandedOver();
    LetGo();
}

void CTimedEventQueue::BeginLoopPass() { m_stamp.fetch_add(1, std::memory_order_seq_cst); }
