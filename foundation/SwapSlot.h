// One object the streaming threads read while the editing thread puts another in its place: a
// reader holds the slot only for the length of one read (two atomic counts, no lock), and the
// editing thread gets the object back once no reader can still be inside it.
#pragma once

#include <atomic>
#include <thread>

template <class T>
class CSwapSlot {
public:
    explicit CSwapSlot(T* first) : m_current(first) {}
    CSwapSlot(const CSwapSlot&) = delete;
    CSwapSlot& operator=(const CSwapSlot&) = delete;

    // Streaming threads: f(object) with the slot held.
    template <class F>
    auto Read(F f) {
        m_readers.fetch_add(1);
        struct Leave {
            std::atomic<long>& readers;
            ~Leave() { readers.fetch_sub(1, std::memory_order_release); }
        } leave{m_readers};
        return f(*m_current.load());
    }
    // Editing thread: next is read from here on; the object before is handed back once the
    // readers that may have taken it have left (this waits for that, never the readers).
    T* Exchange(T* next) {
        T* old = m_current.exchange(next);
        // A reader counted after the exchange took next; one counted before may hold old.
        while (m_readers.load() != 0) std::this_thread::yield();
        return old;
    }
    T* Get() const { return m_current.load(); }

private:
    std::atomic<T*> m_current;
    std::atomic<long> m_readers{0};
};
