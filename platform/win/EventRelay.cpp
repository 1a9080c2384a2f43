#include "platform/win/EventRelay.h"

#include "platform/win/Futex.h"
#include "platform/win/Sync.h"

namespace talvo::win {

EventRelay::EventRelay(HANDLE event) : m_event(event), m_thread([this] { Run(); }) {}

EventRelay::~EventRelay() {
    m_stop.store(true);
    m_word.fetch_add(1);
    FutexWakeAll(m_word);
    m_thread.join();
}

// The signal is marked before the word moves, and the relay reads the word before it looks for
// a signal: either it sees the signal, or its sleep sees the word changed.
void EventRelay::Signal() noexcept {
    m_pending.store(true);
    m_word.fetch_add(1);
    if (m_sleeping.load()) FutexWakeAll(m_word);
}

void EventRelay::Run() {
    for (;;) {
        const uint32_t seen = m_word.load();
        if (m_pending.exchange(false)) {
            // Counted before the event is set, so a waiter it wakes reads the count that woke it.
            m_relayed.fetch_add(1);
            SetEvent(m_event);
            continue;
        }
        if (m_stop.load()) return;
        m_sleeping.store(true);
        if (!m_pending.load() && !m_stop.load()) FutexWait(m_word, seen, -1);
        m_sleeping.store(false);
    }
}

}  // namespace talvo::win
