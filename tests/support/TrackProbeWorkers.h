// A small pool of worker threads for the track tests: RunAll hands out the jobs by an atomic
// counter, the calling thread takes its share, and completion is waited for on an atomic word
// (no lock, no allocation per call).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "audio/streams/tracks/Interfaces.h"

namespace tracktest {

class Workers final : public IStreamWorkers {
public:
    explicit Workers(int threads) {
        for (int i = 0; i < threads - 1; ++i) m_threads.emplace_back([this] { Loop(); });
    }
    ~Workers() {
        m_quit.store(true);
        m_round.fetch_add(1);
        m_round.notify_all();
        for (auto& t : m_threads) t.join();
    }
    void RunAll(Job job, void* context, LONG count) override {
        m_job = job;
        m_context = context;
        m_count = count;
        m_nextJob.store(0);
        m_round.fetch_add(1, std::memory_order_release);
        m_round.notify_all();
        Work();
        // Every worker says it left the round, so the next one may rewrite the job fields.
        const LONG all = LONG(m_threads.size());
        for (LONG a = m_acks.load(); a < all; a = m_acks.load()) m_acks.wait(a);
        m_acks.store(0);
    }

private:
    void Work() {
        for (LONG i = m_nextJob.fetch_add(1); i < m_count; i = m_nextJob.fetch_add(1)) {
            m_job(m_context, i);
        }
    }
    void Loop() {
        unsigned seen = 0;
        while (true) {
            m_round.wait(seen, std::memory_order_acquire);
            seen = m_round.load(std::memory_order_acquire);
            if (m_quit.load()) return;
            Work();
            m_acks.fetch_add(1);
            m_acks.notify_all();
        }
    }
    std::vector<std::thread> m_threads;
    std::atomic<unsigned> m_round{0};
    std::atomic<LONG> m_nextJob{0};
    std::atomic<LONG> m_acks{0};
    std::atomic<bool> m_quit{false};
    Job m_job = nullptr;
    void* m_context = nullptr;
    LONG m_count = 0;
};

}  // namespace tracktest
