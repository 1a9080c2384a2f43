// A hold count raised and lowered from any thread. Lowering never goes below 0: a surplus end is
// refused and reported, so one unbalanced call cannot leave everything that waits for the count
// to reach 0 locked out for good. Only the end that brings the count to 0 is told it was the last.
#pragma once

#include <atomic>

#include "platform/win/Types.h"

class CHoldCount {
public:
    enum EndResult { kNotHeld, kStillHeld, kLastEnded };

    // The new count.
    LONG Begin() { return m_count.fetch_add(1, std::memory_order_seq_cst) + 1; }
    EndResult End() {
        LONG v = m_count.load(std::memory_order_seq_cst);
        do {
            if (v <= 0) return kNotHeld;
        } while (!m_count.compare_exchange_weak(v, v - 1, std::memory_order_seq_cst));
        return v == 1 ? kLastEnded : kStillHeld;
    }
    LONG Count() const { return m_count.load(std::memory_order_seq_cst); }

private:
    std::atomic<LONG> m_count{0};
};
