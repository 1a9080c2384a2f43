// Signals an event on behalf of a thread that may not wait (the audio thread waking the disk
// thread): Signal is one atomic store and, when the relay sleeps, a futex wake; the relay's own
// thread then makes the SetEvent and takes the event's lock. Signals that come before the relay
// got round to them make one SetEvent, as they would on an event already set.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/win/Types.h"

namespace talvo::win {

class EventRelay {
public:
    // The event stays the caller's and must outlive the relay.
    explicit EventRelay(HANDLE event);
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    // Takes no lock and allocates nothing.
    void Signal() noexcept;
    // Signals handed on so far (each pending signal counted once).
    uint64_t Relayed() const { return m_relayed.load(); }

private:
    void Run();

    const HANDLE m_event;
    std::atomic<uint32_t> m_word{0};
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_relayed{0};
    std::thread m_thread;
};

}  // namespace talvo::win
