#include "seqengine/PumpEventQueue.h"

#include <algorithm>
#include <new>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "seqengine/MidiConvert.h"

CPumpEventQueue::CPumpEventQueue(int capacity) { m_slots.reserve(static_cast<size_t>(std::max(capacity, 1)) * 2); }

BOOL CPumpEventQueue::Add(const PumpSlot& slot) {
    // The common case: a record no earlier than the last, with room left, goes on the end.
    if (GoesOnEnd(slot.event.time)) {
        m_slots.push_back(slot);
        return TRUE;
    }
    // Storage taken from the front is reused before the vector grows.
    if (m_head > 0 && m_slots.size() == m_slots.capacity()) {
        m_slots.erase(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    // Events mostly arrive in time order: look from the back for the place after equal times.
    size_t at = m_slots.size();
    while (at > m_head && m_slots[at - 1].event.time > slot.event.time) --at;
    try {
        m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(at), slot);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CPumpEventQueue::Add(const MfxEvent& event, DWORD tag) {
    // Made in its place on the end when it goes there: a slot built aside and copied in costs a
    // stalled reload of what was just written.
    if (GoesOnEnd(event.time)) {
        PumpSlot& slot = m_slots.emplace_back();
        slot.event = event;
        slot.tag = tag;
        return TRUE;
    }
    PumpSlot slot;
    slot.event = event;
    slot.tag = tag;
    return Add(slot);
}

BOOL CPumpEventQueue::AddEvent(const CEvent& ev, BYTE port) {
    PumpSlot slot;
    MfxEvent& e = slot.event;
    e.time = static_cast<LONG>(ev.GetFixedTicks() >> 16);
    e.port = port;
    if (MfxChannelDataFromEvent(ev, &e)) return Add(slot);
    switch (ev.GetKind()) {
    case EventKind::SYSXDATA:
    case EventKind::SYSX: {
        const int n = ev.GetSysxLength();
        const BYTE* bytes = ev.GetSysxData();
        if (n <= 0 || n > PumpSlot::kSysxBytes || !bytes) return FALSE;
        e.kind = kMfxSysx;
        e.channel = 0;
        slot.sysxLength = static_cast<BYTE>(n);
        std::copy(bytes, bytes + n, slot.sysx);
        break;
    }
    default:
        return FALSE;
    }
    return Add(slot);
}

void CPumpEventQueue::RemoveFront(int count) {
    if (count <= 0) return;
    m_head = std::min(m_slots.size(), m_head + static_cast<size_t>(count));
    if (m_head == m_slots.size()) Clear();
}

void CPumpEventQueue::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return;
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(m_head + static_cast<size_t>(index)));
    if (m_head == m_slots.size()) Clear();
}

void CPumpEventQueue::StampPort(BYTE port) {
    for (size_t i = m_head; i < m_slots.size(); ++i)
        if (m_slots[i].event.kind < kMfxTwoState) m_slots[i].event.port = port;
}

void CPumpEventQueue::ShiftTimes(LONG delta) {
    for (size_t i = m_head; i < m_slots.size(); ++i) m_slots[i].event.time += delta;
}

void CPumpEventQueue::SwapStorage(CPumpEventQueue& other) {
    m_slots.swap(other.m_slots);
    std::swap(m_head, other.m_head);
}

DWORD MfxEventStatusByte(const MfxEvent& event) {
    static constexpr DWORD kNibbles[6] = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    const DWORD nibble = event.kind < 6 ? kNibbles[event.kind] : 0;
    return nibble | event.channel;
}
