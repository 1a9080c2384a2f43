// A fixed ring of block numbers passed from one thread to one other without a lock: the audio
// thread hands full disk blocks to the disk thread and the disk thread hands empty ones back.
#pragma once

#include <atomic>
#include <memory>

#include "platform/win/Types.h"

class CDiskBlockQueue {
public:
    // Room for capacity entries; allocates, so it is called before streaming.
    void Reset(LONG capacity) {
        m_capacity = capacity + 1;
        m_entries = std::make_unique<Entry[]>(size_t(m_capacity));
        m_head.store(0);
        m_tail.store(0);
    }
    // False when full.
    bool Push(LONG block, LONG bytes) {
        const LONG tail = m_tail.load(std::memory_order_relaxed);
        const LONG next = (tail + 1) % m_capacity;
        if (next == m_head.load(std::memory_order_acquire)) return false;
        m_entries[size_t(tail)] = Entry{block, bytes};
        m_tail.store(next, std::memory_order_release);
        return true;
    }
    // False when empty.
    bool Pop(LONG* block, LONG* bytes) {
        const LONG head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire)) return false;
        *block = m_entries[size_t(head)].block;
        *bytes = m_entries[size_t(head)].bytes;
        m_head.store((head + 1) % m_capacity, std::memory_order_release);
        return true;
    }
    bool IsEmpty() const { return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire); }
    // Entries waiting (either side may move meanwhile).
    LONG Count() const {
        const LONG n = m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
        return n < 0 ? n + m_capacity : n;
    }

private:
    struct Entry {
        LONG block = 0;
        LONG bytes = 0;
    };
    std::unique_ptr<Entry[]> m_entries;
    LONG m_capacity = 1;
    std::atomic<LONG> m_head{0};
    std::atomic<LONG> m_tail{0};
};
