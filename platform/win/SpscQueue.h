// A fixed queue between one writing thread and one reader at a time, for what a real-time thread
// hands on without a lock: the writer never waits, a full queue refuses the item.
#pragma once

#include <atomic>
#include <utility>

#include "platform/win/Types.h"

template <typename T, DWORD N>
class CSpscQueue {
public:
    // Writer: false when full.
    bool Push(const T& item) { return Put(item); }
    // The same for an item that moves in (one that owns something).
    bool Push(T&& item) { return Put(std::move(item)); }
    // Reader: the oldest item, moved out of its slot; false when empty.
    bool Pop(T& item) {
        const DWORD r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire)) return false;
        item = std::move(m_items[r]);
        m_read.store((r + 1) % N, std::memory_order_release);
        return true;
    }
    // Whether an item waits (either side may ask).
    bool Empty() const { return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire); }
    // Writer: whether a push would be refused.
    bool Full() const {
        return (m_write.load(std::memory_order_relaxed) + 1) % N == m_read.load(std::memory_order_acquire);
    }
    // The items waiting (either side may ask; a moment's answer).
    DWORD Size() const {
        const DWORD r = m_read.load(std::memory_order_acquire);  // first: the write index never falls behind it
        return (m_write.load(std::memory_order_acquire) + N - r) % N;
    }
    // Reader: hands each item written so far to take, oldest first.
    template <typename Take>
    void Drain(Take&& take) {
        DWORD r = m_read.load(std::memory_order_relaxed);
        while (r != m_write.load(std::memory_order_acquire)) {
            const T item = m_items[r];
            r = (r + 1) % N;
            m_read.store(r, std::memory_order_release);
            take(item);
        }
    }

private:
    template <typename U>
    bool Put(U&& item) {
        const DWORD w = m_write.load(std::memory_order_relaxed);
        const DWORD next = (w + 1) % N;
        if (next == m_read.load(std::memory_order_acquire)) return false;
        m_items[w] = std::forward<U>(item);
        m_write.store(next, std::memory_order_release);
        return true;
    }

    T m_items[N] = {};
    std::atomic<DWORD> m_write{0}, m_read{0};
};
