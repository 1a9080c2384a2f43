// A fixed queue from any number of writing threads to one reader, for what several threads hand a
// real-time thread without a lock: a writer claims a cell with one atomic step and never waits, a
// full queue refuses the item; the reader never waits either. Each cell carries a turn count, so
// a writer still filling a claimed cell only holds back what was claimed after it until the
// reader's next pass: items of one writer come out in the order it wrote them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename T, size_t N>
class CMpscQueue {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "a power of two");

public:
    CMpscQueue() {
        for (size_t i = 0; i < N; ++i) m_cells[i].turn.store(i, std::memory_order_relaxed);
    }
    CMpscQueue(const CMpscQueue&) = delete;
    CMpscQueue& operator=(const CMpscQueue&) = delete;

    // Any thread: false when full.
    bool Push(const T& item) {
        return Push([](size_t) { return true; }, [&item](T& cell) { cell = item; });
    }
    // As Push, the item written in its cell by fill; admit, asked with the count of items claimed
    // before this one, may refuse it (false) as a full queue does, so that a writer can bound what
    // waits by a count of its own in the one atomic step that claims the cell.
    template <typename Admit, typename Fill>
    bool Push(Admit&& admit, Fill&& fill) {
        size_t at = m_write.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[at & (N - 1)];
            const size_t turn = cell.turn.load(std::memory_order_acquire);
            const auto lag = static_cast<std::ptrdiff_t>(turn - at);
            if (lag == 0) {
                if (!admit(at)) return false;
                // In the one order of all sequentially consistent steps, so that a reader's Empty
                // after a step of its own sees a claim made before a writer's later look.
                if (m_write.compare_exchange_weak(at, at + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                    fill(cell.item);
                    cell.turn.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false;  // the reader has not taken this cell's last item yet
            } else {
                at = m_write.load(std::memory_order_relaxed);
            }
        }
    }
    // The reader: hands each item written so far to take, oldest first; stops at a cell that is
    // claimed but not filled yet (taken at the next pass).
    template <typename Take>
    size_t Drain(Take&& take) {
        return Drain(SIZE_MAX, take);
    }
    // As Drain, at most 'limit' items.
    template <typename Take>
    size_t Drain(size_t limit, Take&& take) {
        size_t taken = 0;
        while (taken < limit) {
            Cell& cell = m_cells[m_read & (N - 1)];
            if (cell.turn.load(std::memory_order_acquire) != m_read + 1) break;
            const T item = cell.item;
            cell.turn.store(m_read + N, std::memory_order_release);
            ++m_read;
            ++taken;
            take(item);
        }
        m_readPublished.store(m_read, std::memory_order_release);
        return taken;
    }
    // As Drain, each item handed over where it lies, not copied out first: its cell goes back to
    // the writers when take returns, so meanwhile they find one cell fewer free.
    template <typename Take>
    size_t DrainInPlace(Take&& take) {
        size_t taken = 0;
        for (;;) {
            const size_t read = m_read;
            Cell& cell = m_cells[read & (N - 1)];
            if (cell.turn.load(std::memory_order_acquire) != read + 1) break;
            m_read = read + 1;
            ++taken;
            take(static_cast<const T&>(cell.item));
            cell.turn.store(read + N, std::memory_order_release);
        }
        m_readPublished.store(m_read, std::memory_order_release);
        return taken;
    }
    // Whether an item may wait (any thread; a hint while writers run).
    bool Empty() const {
        return m_write.load(std::memory_order_seq_cst) == m_readPublished.load(std::memory_order_acquire);
    }
    // Items claimed so far and items taken so far, counted from the start (any thread): once
    // Taken has reached what Claimed said, every item claimed before that look was taken.
    size_t Claimed() const { return m_write.load(std::memory_order_acquire); }
    size_t Taken() const { return m_readPublished.load(std::memory_order_acquire); }
    // Whether the oldest item is filled in, so that a pass would take it (any thread; a hint
    // while the reader runs). Unlike Empty, false for a cell claimed but not filled yet.
    bool Ready() const {
        const size_t read = m_readPublished.load(std::memory_order_acquire);
        return m_cells[read & (N - 1)].turn.load(std::memory_order_acquire) == read + 1;
    }

private:
    struct Cell {
        std::atomic<size_t> turn{0};
        T item{};
    };
    Cell m_cells[N];
    alignas(64) std::atomic<size_t> m_write{0};
    alignas(64) size_t m_read = 0;  // the reader's
    std::atomic<size_t> m_readPublished{0};
};
