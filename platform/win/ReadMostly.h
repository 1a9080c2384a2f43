// A value that real-time threads read without a lock while a rare writer replaces it: readers
// enter a gate (two atomic counters), the writer publishes a new copy with one atomic exchange
// and frees the old one once every reader that could have seen it has left.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace talvo::win {

class ReaderGate {
public:
    // Lock-free; returns the side to hand to Leave.
    unsigned Enter() const noexcept {
        for (;;) {
            const unsigned side = m_side.load() & 1u;
            m_readers[side].fetch_add(1);
            if ((m_side.load() & 1u) == side) return side;
            m_readers[side].fetch_sub(1);  // the writer turned meanwhile: count on the other side
        }
    }
    void Leave(unsigned side) const noexcept { m_readers[side].fetch_sub(1, std::memory_order_release); }
    // Returns once every reader that entered before the call has left. One writer at a time.
    void WaitForReaders();

    class Section {
    public:
        explicit Section(const ReaderGate& gate) noexcept : m_gate(gate), m_side(gate.Enter()) {}
        ~Section() { m_gate.Leave(m_side); }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

    private:
        const ReaderGate& m_gate;
        const unsigned m_side;
    };

private:
    std::atomic<unsigned> m_side{0};
    mutable std::atomic<uint32_t> m_readers[2]{};
};

template <class T>
class ReadMostly {
public:
    ReadMostly() : m_value(new T) {}
    ~ReadMostly() { delete m_value.load(); }
    ReadMostly(const ReadMostly&) = delete;
    ReadMostly& operator=(const ReadMostly&) = delete;

    // f(const T&) runs inside the gate: the value stays alive until f returns. f must not block.
    template <class F>
    decltype(auto) Read(F&& f) const {
        ReaderGate::Section section(m_gate);
        return std::forward<F>(f)(*m_value.load());
    }

    // edit(T&) changes a copy of the value, which then replaces it. Writers take turns; the
    // call returns after the old value is freed.
    template <class F>
    void Update(F&& edit) {
        std::lock_guard<std::mutex> lock(m_writer);
        auto next = std::make_unique<T>(*m_value.load());
        std::forward<F>(edit)(*next);
        const T* old = m_value.exchange(next.release());
        m_gate.WaitForReaders();
        delete old;
    }

private:
    mutable ReaderGate m_gate;
    std::mutex m_writer;
    std::atomic<const T*> m_value;
};

}  // namespace talvo::win
