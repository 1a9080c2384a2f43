#include "seqengine/TimedEventQueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "model/Event.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"

namespace {

// The queue's lock word: taken by compare-and-swap; a taker that finds it held spins briefly,
// then sleeps on the word until the holder lets it go.
void LockSlowly(std::atomic<uint32_t>& word) {
    for (int spin = 0; spin < 64; ++spin) {
        uint32_t free = 0;
        if (word.load(std::memory_order_relaxed) == 0 &&
            word.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        YieldProcessor();
    }
    while (word.exchange(2, std::memory_order_acquire) != 0) talvo::win::FutexWait(word, 2, -1);
}

class Held {
public:
    explicit Held(std::atomic<uint32_t>& word) : m_word(word) {
        uint32_t free = 0;
        if (!m_word.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockSlowly(m_word);
    }
    ~Held() {
        if (m_word.exchange(0, std::memory_order_release) == 2) talvo::win::FutexWakeAll(m_word);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    std::atomic<uint32_t>& m_word;
};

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
    for (int first = 1; first < count; first = kArity * hole + 1) {
        int child = first;
        const int end = std::min(first + kArity, count);
        for (int c = first + 1; c < end; ++c)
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
    if (m_entries && m_free) {
        // The first slots are used first, and again first when free.
        for (int i = 0; i < m_capacity; ++i) m_free[size_t(i)] = static_cast<WORD>(m_capacity - 1 - i);
        m_keys.reset(new (std::nothrow) Key[n]);
    }
}

CTimedEventQueue::~CTimedEventQueue() {
    if (IsUsable()) ClearTimedEvents();
}

CTimedEventQueue::Entry* CTimedEventQueue::Claim(LONG tick, Kind kind, LONG item, IDeferredMidiSource* source,
                                                 DWORD argument) {
    const int count = m_count.load(std::memory_order_relaxed);
    if (!IsUsable() || count >= m_capacity) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    const WORD slot = m_free[size_t(m_capacity - count - 1)];
    Key* keys = m_keys.get();
    PushKey(keys, count, Key(DueKey(m_queuePass, tick)) << 64 | m_nextOrder++ << kSlotBits | slot);
    m_count.store(count + 1, std::memory_order_relaxed);
    m_earliest.store(static_cast<ULONGLONG>(keys[0] >> 64), std::memory_order_release);
    Entry& e = m_entries[slot];
    e.kind = kind;
    e.item = item;
    e.source = source;
    e.argument = argument;
    return &e;
}

int CTimedEventQueue::Take(ULONGLONG upTo, Entry* out, int room, bool restart) {
    if (!IsUsable()) return 0;
    Held held(m_lock);
    if (restart) m_queuePass = 0;
    int count = m_count.load(std::memory_order_relaxed);
    Key* keys = m_keys.get();
    int taken = 0;
    while (taken < room && count > 0 && static_cast<ULONGLONG>(keys[0] >> 64) <= upTo) {
        const WORD slot = static_cast<WORD>(keys[0] & ((1u << kSlotBits) - 1));
        PopKey(keys, --count);
        out[taken] = m_entries[slot];
        m_free[size_t(m_capacity - count - 1)] = slot;
        ++taken;
    }
    if (taken == 0) return 0;
    if (count == 0) m_nextOrder = 0;
    m_count.store(count, std::memory_order_relaxed);
    m_earliest.store(count > 0 ? static_cast<ULONGLONG>(keys[0] >> 64) : ~0ull, std::memory_order_release);
    return taken;
}

BOOL CTimedEventQueue::AddBank(LONG tick, LONG bankNumber) {
    Held held(m_lock);
    return Claim(tick, Kind::Bank, bankNumber) ? TRUE : FALSE;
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
        Held held(m_lock);
        const DWORD used = m_textsUsed.load(std::memory_order_acquire);
        const int slot = std::countr_one(used);  // the first free one
        if (slot >= kMciSlots) {
            m_overflows.fetch_add(1, std::memory_order_relaxed);
            return FALSE;
        }
        if (!Claim(tick, Kind::Mci, slot)) return FALSE;
        m_textsUsed.fetch_or(1u << slot, std::memory_order_relaxed);
        std::memcpy(m_texts[slot], text, (n + 1) * sizeof(WCHAR));
        return TRUE;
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
    Held held(m_lock);
    Entry* e = Claim(tick, Kind::Message, port);
    if (!e) return FALSE;
    e->length = static_cast<BYTE>(length);
    std::memcpy(e->bytes, bytes, length);
    return TRUE;
}

BOOL CTimedEventQueue::QueueDeferredMidi(LONG tick, LONG port, IDeferredMidiSource* source, DWORD cookie) {
    if (!source) return FALSE;
    source->AddRef();
    {
        Held held(m_lock);
        if (Claim(tick, Kind::Deferred, port, source, cookie)) return TRUE;
    }
    source->Release();
    return FALSE;
}

void CTimedEventQueue::ReleaseText(const Entry& e) {
    m_textsUsed.fetch_and(~(1u << e.item), std::memory_order_release);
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

// A few at a time under one hold of the lock, performed after it is let go.
void CTimedEventQueue::Drain(ULONGLONG upTo, Drained what, bool restart) {
    // Filled by Take before use: a look that finds little due does not clear a whole batch.
    union Batch {
        Batch() {}
        Entry entries[kBatch];
    } batch;
    Entry* due = batch.entries;
    for (;;) {
        const int n = Take(upTo, due, kBatch, restart);
        restart = false;
        for (int i = 0; i < n; ++i) {
            if (what == Drained::Perform) Perform(due[i]);
            else Drop(due[i], what == Drained::Close);
        }
        if (n < kBatch) return;
    }
}

// What the inline look leaves: the first look after a clear, and a look that finds something due.
// An entry queued meanwhile on another thread is seen at the next look.
void CTimedEventQueue::ProcessDue(LONG now, DWORD jumps) {
    if (!m_jumpBaseKnown.load(std::memory_order_acquire)) {
        m_jumpBase.store(jumps, std::memory_order_relaxed);
        m_jumpBaseKnown.store(true, std::memory_order_release);
    }
    const ULONGLONG upTo = DueKey(jumps - m_jumpBase.load(std::memory_order_relaxed), now);
    if (GetCount() == 0 || m_earliest.load(std::memory_order_acquire) > upTo) return;
    Drain(upTo, Drained::Perform);
}

void CTimedEventQueue::FlushTimedEvents() {
    if (GetCount() > 0) Drain(~0ull, Drained::Perform);
}

void CTimedEventQueue::ClearTimedEvents() {
    if (GetCount() > 0) Drain(~0ull, Drained::Drop);
}

// Unlike ClearTimedEvents (also the destructor's, when the outputs may be gone), a note a deferred
// message started is ended: a stop must not leave it hanging. The passes start again under the
// first hold, so that an entry queued on another thread after the clear is of the new pass 0.
void CTimedEventQueue::Clear() {
    Drain(~0ull, Drained::Close, true);
    m_jumpBaseKnown.store(false, std::memory_order_release);
}

void CTimedEventQueue::BeginLoopPass() {
    Held held(m_lock);
    ++m_queuePass;
}
