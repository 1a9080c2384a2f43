#include "seqengine/TimedEventQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/Event.h"

namespace {

class Held {
public:
    explicit Held(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Held() { m_lock.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    CCritSec& m_lock;
};

}  // namespace

CTimedEventQueue::CTimedEventQueue(ITimedEventTarget* target, LONG lookAheadTicks)
    : m_target(target), m_capacity(std::clamp<LONG>(lookAheadTicks, kMinCapacity, kMaxCapacity)) {
    m_entries.reset(new (std::nothrow) Entry[size_t(m_capacity)]);
    m_lock.Create();
}

CTimedEventQueue::~CTimedEventQueue() {
    if (IsUsable()) ClearTimedEvents();
}

namespace {

// The heap keeps the earliest entry on top; of equal times the one queued first.
struct Later {
    template <class E>
    bool operator()(const E& a, const E& b) const {
        if (a.pass != b.pass) return a.pass > b.pass;
        return a.tick != b.tick ? a.tick > b.tick : a.order > b.order;
    }
};

}  // namespace

BOOL CTimedEventQueue::Insert(const Entry& entry, LPCWSTR text) {
    if (!IsUsable()) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    Held held(m_lock);
    const int count = m_count.load(std::memory_order_relaxed);
    if (count >= m_capacity) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    Entry* entries = m_entries.get();
    entries[count] = entry;
    if (text) {
        int slot = 0;
        while (slot < kMciSlots && m_textUsed[slot]) ++slot;
        if (slot == kMciSlots) {
            m_overflows.fetch_add(1, std::memory_order_relaxed);
            return FALSE;
        }
        m_textUsed[slot] = true;
        std::memcpy(m_texts[slot], text, sizeof(Text));
        entries[count].item = slot;
    }
    entries[count].order = m_nextOrder++;
    entries[count].pass = m_queuePass;
    std::push_heap(entries, entries + count + 1, Later());
    m_count.store(count + 1, std::memory_order_relaxed);
    PublishEarliest(count + 1);
    return TRUE;
}

void CTimedEventQueue::PublishEarliest(int count) {
    const Entry* top = m_entries.get();
    m_earliest.store(count > 0 ? DueKey(top->pass, top->tick) : ~0ull, std::memory_order_release);
}

int CTimedEventQueue::PopDue(LONG now, DWORD pass, bool always, Entry* out, Text* texts, int room) {
    if (!IsUsable() || m_count.load(std::memory_order_relaxed) == 0) return 0;
    Held held(m_lock);
    int count = m_count.load(std::memory_order_relaxed);
    Entry* entries = m_entries.get();
    int taken = 0;
    auto due = [&](const Entry& e) { return always || e.pass < pass || (e.pass == pass && e.tick <= now); };
    while (taken < room && count > 0 && due(entries[0])) {
        std::pop_heap(entries, entries + count, Later());
        --count;
        Entry& e = entries[count];
        if (e.kind == Kind::Mci && e.item >= 0 && e.item < kMciSlots) {
            std::memcpy(texts[taken], m_texts[e.item], sizeof(Text));
            m_textUsed[e.item] = false;
        }
        out[taken++] = e;
        e.source = nullptr;
    }
    m_count.store(count, std::memory_order_relaxed);
    if (taken > 0) PublishEarliest(count);
    return taken;
}

BOOL CTimedEventQueue::AddBank(LONG tick, LONG bankNumber) {
    Entry e;
    e.tick = tick;
    e.kind = Kind::Bank;
    e.item = bankNumber;
    return Insert(e);
}

BOOL CTimedEventQueue::AddMciCommand(LONG tick, const CEvent& event) { return QueueTimedEvent(tick, &event); }

BOOL CTimedEventQueue::QueueTimedEvent(LONG tick, const CEvent* event) {
    if (!event) return FALSE;
    Entry e;
    e.tick = tick;
    switch (event->GetKind()) {
    case EventKind::MCI: {
        const LPCWSTR text = event->PeekText();
        Text copy = {};
        int n = 0;
        for (; text[n]; ++n) {
            if (n + 1 >= kMciChars) {
                m_overflows.fetch_add(1, std::memory_order_relaxed);
                return FALSE;
            }
            copy[n] = text[n];
        }
        e.kind = Kind::Mci;
        return Insert(e, copy);
    }
    case EventKind::SYSX:
    case EventKind::SYSX_BANK2:
        e.kind = Kind::Bank;
        e.item = event->value16;
        return Insert(e);
    default:
        return FALSE;
    }
}

BOOL CTimedEventQueue::AddMessage(LONG tick, LONG port, const BYTE* bytes, DWORD length) {
    if (!bytes || length == 0 || length > kMessageBytes) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    Entry e;
    e.tick = tick;
    e.kind = Kind::Message;
    e.item = port;
    e.argument = length;
    std::memcpy(e.bytes, bytes, length);
    return Insert(e);
}

BOOL CTimedEventQueue::QueueDeferredMidi(LONG tick, LONG port, IDeferredMidiSource* source, DWORD cookie) {
    if (!source) return FALSE;
    source->AddRef();
    Entry e;
    e.tick = tick;
    e.kind = Kind::Deferred;
    e.item = port;
    e.source = source;
    e.argument = cookie;
    if (Insert(e)) return TRUE;
    source->Release();
    return FALSE;
}

BOOL CTimedEventQueue::IsEmpty() { return GetCount() == 0; }

int CTimedEventQueue::GetCount() { return m_count.load(std::memory_order_relaxed); }

void CTimedEventQueue::Perform(Entry& e, LPCWSTR text) {
    switch (e.kind) {
    case Kind::Bank:
        if (m_target) m_target->SendBank(e.item);
        break;
    case Kind::Mci:
        if (m_target) m_target->SendMciCommand(text);
        break;
    case Kind::Message:
        if (m_target && e.item >= 0) m_target->SendLongMessage(e.item, e.bytes, e.argument);
        break;
    case Kind::Deferred: {
        DWORD message = 0, second = 0;
        if (m_target && e.item >= 0 && e.source->GetDeferredMessage(e.argument, &message, &second))
            m_target->SendShortMessage(e.item, message, second);
        e.source->Release();
        e.source = nullptr;
        break;
    }
    }
}

void CTimedEventQueue::Close(Entry& e) {
    if (!e.source) return;
    DWORD message = 0;
    if (m_target && e.item >= 0 && e.source->GetClosingMessage(e.argument, &message))
        m_target->SendShortMessage(e.item, message, 0);
    e.source->Release();
    e.source = nullptr;
}

// A few at a time under one hold of the lock, performed after it is let go.
void CTimedEventQueue::Drain(LONG now, DWORD pass, bool always, Drained what) {
    if (!IsUsable() || m_count.load(std::memory_order_relaxed) == 0) return;
    // Nothing due yet: no lock. An entry queued meanwhile on another thread is seen at the next look.
    if (!always && m_earliest.load(std::memory_order_acquire) > DueKey(pass, now)) return;
    // Filled by PopDue before use: a look that finds little due does not clear a whole batch.
    union Batch {
        Batch() {}
        Entry entries[kBatch];
    } batch;
    Entry* due = batch.entries;
    Text texts[kBatch];
    for (;;) {
        const int n = PopDue(now, pass, always, due, texts, kBatch);
        for (int i = 0; i < n; ++i) {
            if (what == Drained::Perform) Perform(due[i], texts[i]);
            else if (what == Drained::Close) Close(due[i]);
            else if (due[i].source) due[i].source->Release();
        }
        if (n < kBatch) return;
    }
}

void CTimedEventQueue::ProcessDueEvents(LONG now, DWORD jumps) {
    if (!m_jumpBaseKnown.load(std::memory_order_acquire)) {
        m_jumpBase.store(jumps, std::memory_order_relaxed);
        m_jumpBaseKnown.store(true, std::memory_order_release);
    }
    Drain(now, jumps - m_jumpBase.load(std::memory_order_relaxed), false, Drained::Perform);
}

void CTimedEventQueue::FlushTimedEvents() { Drain(0, 0, true, Drained::Perform); }

void CTimedEventQueue::ClearTimedEvents() { Drain(0, 0, true, Drained::Drop); }

// Unlike ClearTimedEvents (also the destructor's, when the outputs may be gone), a note a deferred
// message started is ended: a stop must not leave it hanging.
void CTimedEventQueue::Clear() {
    Drain(0, 0, true, Drained::Close);
    if (!m_lock.IsCreated()) return;
    Held held(m_lock);
    m_queuePass = 0;
    m_jumpBaseKnown.store(false, std::memory_order_release);
}

void CTimedEventQueue::BeginLoopPass() {
    if (!m_lock.IsCreated()) return;
    Held held(m_lock);
    ++m_queuePass;
}
