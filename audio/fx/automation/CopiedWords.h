// A few 32-bit words one writer publishes for a reader that never waits (the audio thread): a
// sequence count, odd while a publication is being written, tells the reader whether the words
// it read belong to one publication. Writers must be one at a time (the owner's lock).
#pragma once

#include <atomic>
#include <cstdint>

template <int N>
class CCopiedWords {
public:
    void BeginWrite() {
        const uint32_t s = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void Set(int i, uint32_t word) { m_words[i].store(word, std::memory_order_relaxed); }
    void EndWrite() { m_sequence.fetch_add(1, std::memory_order_release); }

    // TRUE with the words of one whole publication; FALSE when each of the tries met a write.
    bool Read(uint32_t (&out)[N], int tries = 4) const {
        for (int t = 0; t < tries; ++t) {
            const uint32_t before = m_sequence.load(std::memory_order_acquire);
            if (before & 1) continue;
            for (int i = 0; i < N; ++i) out[i] = m_words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before) return true;
        }
        return false;
    }

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<uint32_t> m_words[N] = {};
};
