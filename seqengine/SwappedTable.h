// A table that one thread builds and swaps in whole while real-time threads read it: the readers
// load it through one atomic pointer, take no lock and allocate nothing; a table swapped out is
// freed by the publisher once no reader can still be using it.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win/Types.h"

template <class T>
class CSwappedTable {
public:
    CSwappedTable() = default;
    CSwappedTable(const CSwappedTable&) = delete;
    CSwappedTable& operator=(const CSwappedTable&) = delete;
    // Waits for a reader still inside.
    ~CSwappedTable() {
        Publish(nullptr);
        WaitForReaders();
    }

    // Publisher: swaps the table in when it differs from the one in force; TRUE when it did.
    BOOL Publish(std::unique_ptr<T> table) {
        T* current = m_table.load(std::memory_order_acquire);
        if (current == table.get() || (current && table && *current == *table)) {
            FreeRetired();
            return FALSE;
        }
        T* old = m_table.exchange(table.release(), std::memory_order_seq_cst);
        if (old) m_retired.push_back(old);
        FreeRetired();
        return TRUE;
    }

    // A reader's hold: the table in force when it began (null: none) stays alive until it ends.
    class Reader {
    public:
        explicit Reader(CSwappedTable& owner) : m_owner(owner) {
            m_owner.m_readers.fetch_add(1, std::memory_order_seq_cst);
            m_table = m_owner.m_table.load(std::memory_order_seq_cst);
        }
        ~Reader() { m_owner.m_readers.fetch_sub(1, std::memory_order_seq_cst); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const T* get() const { return m_table; }
        const T* operator->() const { return m_table; }
        explicit operator bool() const { return m_table != nullptr; }

    private:
        CSwappedTable& m_owner;
        const T* m_table;
    };

    // Publisher: returns once every table swapped out is freed, so that no reader still holds one
    // (what a reader found there may go after this).
    void WaitForReaders() {
        FreeRetired();
        while (!m_retired.empty()) {
            std::this_thread::yield();
            FreeRetired();
        }
    }

    // The tables swapped out and not freed yet (a reader was inside when they went).
    size_t GetRetiredCount() const { return m_retired.size(); }

private:
    // A table swapped out is free once the readers are seen at zero afterwards: every reader that
    // began later loads a newer one.
    void FreeRetired() {
        if (m_retired.empty() || m_readers.load(std::memory_order_seq_cst) != 0) return;
        for (T* t : m_retired) delete t;
        m_retired.clear();
    }

    std::atomic<T*> m_table{nullptr};
    std::atomic<int> m_readers{0};
    std::vector<T*> m_retired;  // the publisher's
};
