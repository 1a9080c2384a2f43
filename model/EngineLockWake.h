// The play thread that finds the engine lock held by an edit does not poll: it goes back to its
// pacing wait on its pump event, and the edit's release of the lock sets that event.
#pragma once

#include "platform/win/Types.h"

// The event the release sets (the engine's pump event while its play thread runs); null: none.
// The engine sets it before its play thread starts and clears it before the event is closed.
void SetEngineLockReleaseEvent(HANDLE event);
// Sets the event, if any: called by an edit once it has released the engine lock.
void WakeEngineLockWaiter();

// Declared before the lock it guards, so that it wakes once the lock is released on every way out;
// a hold that may not come about arms it once it has the lock (a try that failed turned no one away).
class CEngineLockReleaseWake {
public:
    explicit CEngineLockReleaseWake(bool armed = true) : m_armed(armed) {}
    ~CEngineLockReleaseWake() {
        if (m_armed) WakeEngineLockWaiter();
    }
    void Arm() { m_armed = true; }
    CEngineLockReleaseWake(const CEngineLockReleaseWake&) = delete;
    CEngineLockReleaseWake& operator=(const CEngineLockReleaseWake&) = delete;

private:
    bool m_armed;
};
