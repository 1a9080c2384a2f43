// A lock-free queue of time-stamped MIDI messages from one producer (at a time) to one consumer,
// the render thread, in storage reserved up front: pushing and popping never allocate. Records
// are laid out one after another; one that does not fit before the end starts again at the front.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/win/Types.h"

namespace talvo::mm {

class MessageRing {
public:
    // 'capacity' bytes, a power of two.
    explicit MessageRing(size_t capacity) : m_capacity(capacity), m_data(new BYTE[capacity]) {}

    // Largest message a record takes.
    size_t MaxMessage() const { return m_capacity / 2 - kHeader; }

    // Producer: false when there is no room now.
    bool Push(uint32_t stamp, const BYTE* data, size_t size) {
        if (size > MaxMessage()) return false;
        const size_t need = Rounded(kHeader + size);
        const size_t head = m_head.load(std::memory_order_relaxed);
        const size_t tail = m_tail.load(std::memory_order_acquire);
        const size_t at = head & (m_capacity - 1);
        const size_t toEnd = m_capacity - at;
        const size_t skip = toEnd < need ? toEnd : 0;
        if (m_capacity - (head - tail) < skip + need) return false;
        size_t write = head;
        if (skip != 0) {
            PutHeader(at, 0, kWrap);
            write += skip;
        }
        const size_t w = write & (m_capacity - 1);
        PutHeader(w, stamp, static_cast<uint32_t>(size));
        std::memcpy(m_data.get() + w + kHeader, data, size);
        m_head.store(write + need, std::memory_order_release);
        return true;
    }

    // Consumer: the oldest message, left in place; false when there is none.
    bool Peek(uint32_t& stamp, const BYTE*& data, size_t& size) {
        size_t tail = m_tail.load(std::memory_order_relaxed);
        const size_t head = m_head.load(std::memory_order_acquire);
        for (;;) {
            if (tail == head) return false;
            const size_t at = tail & (m_capacity - 1);
            uint32_t length = 0;
            std::memcpy(&stamp, m_data.get() + at, 4);
            std::memcpy(&length, m_data.get() + at + 4, 4);
            if (length == kWrap) {
                tail += m_capacity - at;
                m_tail.store(tail, std::memory_order_release);
                continue;
            }
            data = m_data.get() + at + kHeader;
            size = length;
            return true;
        }
    }

    // Consumer: drops the message Peek gave.
    void Pop() {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        uint32_t length = 0;
        std::memcpy(&length, m_data.get() + (tail & (m_capacity - 1)) + 4, 4);
        m_tail.store(tail + Rounded(kHeader + length), std::memory_order_release);
    }

private:
    static constexpr size_t kHeader = 8;  // stamp, length
    static constexpr uint32_t kWrap = 0xFFFFFFFFu;
    static size_t Rounded(size_t n) { return (n + 7) & ~size_t(7); }
    void PutHeader(size_t at, uint32_t stamp, uint32_t length) {
        std::memcpy(m_data.get() + at, &stamp, 4);
        std::memcpy(m_data.get() + at + 4, &length, 4);
    }

    const size_t m_capacity;
    std::unique_ptr<BYTE[]> m_data;
    alignas(64) std::atomic<size_t> m_head{0};  // written by the producer
    alignas(64) std::atomic<size_t> m_tail{0};  // written by the consumer
};

}  // namespace talvo::mm
