// A time-sorted queue of plug-in event records (MfxEvent) for the pump's per-track queues, with
// a word stored beside each record. Events of equal time keep the order they were added in. The
// storage is kept between slices (Clear only resets the count); it grows, doubling, only when a
// slice holds more events than ever before. Short system-exclusive messages (up to 16 bytes,
// the banks that travel through the queues) ride in the slot itself.
#pragma once

#include <vector>

#include "model/MfxEvent.h"
#include "platform/win/Types.h"

class CEvent;

struct PumpSlot {
    static constexpr int kSysxBytes = 16;
    MfxEvent event;
    DWORD tag = 0;
    BYTE sysxLength = 0;
    BYTE sysx[kSysxBytes] = {};
};

class CPumpEventQueue {
public:
    static constexpr int kDefaultCapacity = 128;
    explicit CPumpEventQueue(int capacity = kDefaultCapacity);

    int GetCount() const { return static_cast<int>(m_slots.size() - m_head); }
    BOOL IsEmpty() const { return m_head == m_slots.size(); }
    PumpSlot& At(int index) { return m_slots[m_head + static_cast<size_t>(index)]; }
    const PumpSlot& At(int index) const { return m_slots[m_head + static_cast<size_t>(index)]; }
    void Clear() {
        m_slots.clear();
        m_head = 0;
    }
    // Inserted after every event of equal or earlier time. FALSE only when memory ran out.
    BOOL Add(const PumpSlot& slot);
    BOOL Add(const MfxEvent& event, DWORD tag = 0);
    // The project event converted into a plug-in record on the port (notes with key, velocity,
    // release velocity 64 and duration; aftertouch, controllers, patches, wheel as value - 8192,
    // RPN and NRPN, system exclusive of up to 16 bytes) and added. FALSE for other kinds.
    BOOL AddEvent(const CEvent& event, BYTE port);
    void RemoveFront(int count);
    void RemoveAt(int index);
    // Every channel-type record (kinds below 11) gets the port; control records keep theirs.
    void StampPort(BYTE port);
    // Every record's time moves by delta.
    void ShiftTimes(LONG delta);
    // The two queues exchange their storage; the objects themselves stay where they are.
    void SwapStorage(CPumpEventQueue& other);
    size_t GetCapacity() const { return m_slots.capacity(); }

private:
    // A record of that time goes after every one held, into room the storage has.
    bool GoesOnEnd(LONG time) const {
        return m_slots.size() < m_slots.capacity() && (m_slots.size() == m_head || m_slots.back().event.time <= time);
    }

    std::vector<PumpSlot> m_slots;
    size_t m_head = 0;  // records before it were taken from the front
};

// The status nibble of a record's kind or'ed with its channel; 0 nibble for kinds without one.
DWORD MfxEventStatusByte(const MfxEvent& event);
