#include "platform/win/ReadMostly.h"

#include <sched.h>
#include <time.h>

namespace talvo::win {

namespace {

void Pause(unsigned round) {
    if (round < 64) {
        sched_yield();
        return;
    }
    timespec t{0, 20000};  // a reader was preempted inside: let it run
    nanosleep(&t, nullptr);
}

}  // namespace

void ReaderGate::WaitForReaders() {
    // A reader that saw the old value checked the side after counting itself and before this
    // turn, so it is counted on the side turned away from; later readers see the new value.
    const unsigned side = m_side.load() & 1u;
    m_side.store(side ^ 1u);
    for (unsigned round = 0; m_readers[side].load(std::memory_order_acquire) != 0; ++round) Pause(round);
}

}  // namespace talvo::win
