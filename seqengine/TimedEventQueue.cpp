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

BOOL CTimedEventQueue::Insert(const Entry& entry) {
    if (!IsUsable()) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    Held held(m_lock);
    if (m_count >= m_capacity) {
        m_overflows.fetch_add(1, std::memory_order_relaxed);
        return FALSE;
    }
    // After the last entry not later than the new one: equal times keep their queue order.
    int at = m_count;
    while (at > 0 && m_entries[size_t((m_first + at - 1) % m_capacity)].tick > entry.tick) --at;
    for (int i = m_count; i > at; --i)
        m_entries[size_t((m_first + i) % m_capacity)] = m_entries[size_t((m_first + i - 1) % m_capacity)];
    m_entries[size_t((m_first + at) % m_capacity)] = entry;
    ++m_count;
    return TRUE;
}

BOOL CTimedEventQueue::PopFirst(LONG now, bool always, Entry* out) {
    if (!IsUsable()) return FALSE;
    Held held(m_lock);
    if (m_count == 0) return FALSE;
    Entry& first = m_entries[size_t(m_first)];
    if (!always && first.tick > now) return FALSE;
    *out = first;
    first.source = nullptr;
    first.event = nullptr;
    m_first = (m_first + 1) % m_capacity;
    --m_count;
    return TRUE;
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
    case EventKind::MCI:
        e.kind = Kind::Mci;
        e.event = event;
        break;
    case EventKind::SYSX:
    case EventKind::SYSX_BANK2:
        e.kind = Kind::Bank;
        e.item = event->value16;
        break;
    default:
        return FALSE;
    }
    return Insert(e);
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

int CTimedEventQueue::GetCount() {
    if (!IsUsable()) return 0;
    Held held(m_lock);
    return m_count;
}

void CTimedEventQueue::Perform(Entry& e) {
    switch (e.kind) {
    case Kind::Bank:
        if (m_target) m_target->SendBank(e.item);
        break;
    case Kind::Mci:
        if (m_target && e.event) m_target->SendMciCommand(*e.event);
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

void CTimedEventQueue::ProcessDueEvents(LONG now) {
    Entry e;
    while (PopFirst(now, false, &e)) Perform(e);
}

void CTimedEventQueue::FlushTimedEvents() {
    Entry e;
    while (PopFirst(0, true, &e)) Perform(e);
}

void CTimedEventQueue::ClearTimedEvents() {
    Entry e;
    while (PopFirst(0, true, &e))
        if (e.source) e.source->Release();
}
