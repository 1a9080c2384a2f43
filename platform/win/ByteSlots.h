// Fixed slots of bytes a real-time thread copies a message into, chained for a longer one, and a
// reader later walks and gives back: the copy claims free slots with one atomic step each, passes
// over a slot another writer won and never waits or allocates; a message that finds too few free
// slots is refused whole.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win/Types.h"

template <int SlotBytes>
class CByteSlots {
    static_assert(SlotBytes > 0, "slots hold bytes");

public:
    static constexpr int kSlotBytes = SlotBytes;

    // Made on the editing side; without memory every copy is refused.
    explicit CByteSlots(int count) : m_slots(count > 0 ? new (std::nothrow) Slot[size_t(count)] : nullptr) {
        m_count = m_slots ? count : 0;
    }
    CByteSlots(const CByteSlots&) = delete;
    CByteSlots& operator=(const CByteSlots&) = delete;

    int GetCount() const { return m_count; }

    // Any thread: the first slot of a chain now holding the bytes, -1 when they do not fit.
    int Copy(const BYTE* data, int length) {
        if (!m_slots || !data || length <= 0) return -1;
        const int need = (length + SlotBytes - 1) / SlotBytes;
        if (need > m_count) return -1;
        int first = -1, last = -1, got = 0;
        // Slots come free in about the order they were taken: looking on from where the last
        // claim ended finds free ones first.
        unsigned at = m_hint.load(std::memory_order_relaxed);
        for (int looked = 0; looked < m_count && got < need; ++looked, ++at) {
            const int index = int(at % unsigned(m_count));
            Slot& slot = m_slots[size_t(index)];
            bool expected = false;
            if (slot.busy.load(std::memory_order_relaxed) ||
                !slot.busy.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed))
                continue;
            const int offset = got * SlotBytes;
            std::memcpy(slot.bytes, data + offset, size_t(std::min(SlotBytes, length - offset)));
            slot.next = -1;
            if (last >= 0) m_slots[size_t(last)].next = index;
            else first = index;
            last = index;
            ++got;
        }
        m_hint.store(at, std::memory_order_relaxed);
        if (got == need) return first;
        Release(first);
        return -1;
    }

    // The chain's slots free again (-1: none).
    void Release(int first) {
        while (first >= 0) {
            Slot& slot = m_slots[size_t(first)];
            first = slot.next;
            slot.busy.store(false, std::memory_order_release);
        }
    }

    // The reader of a chain Copy gave for length bytes: each slot's piece in order.
    template <typename Piece>
    void ForEachPiece(int first, int length, Piece&& piece) const {
        for (int at = first, left = length; at >= 0 && left > 0;) {
            const Slot& slot = m_slots[size_t(at)];
            const int n = std::min(left, SlotBytes);
            piece(slot.bytes, n);
            left -= n;
            at = slot.next;
        }
    }

private:
    struct Slot {
        std::atomic<bool> busy{false};
        int next = -1;
        BYTE bytes[SlotBytes];
    };
    std::unique_ptr<Slot[]> m_slots;
    int m_count = 0;
    std::atomic<unsigned> m_hint{0};
};
