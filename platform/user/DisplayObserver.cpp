/*
 * Holds one process-wide observer pointer, not owned, that threads may swap and read without a
 * lock.
 */
#include "platform/user/DisplayObserver.h"

#include <atomic>

namespace {
std::atomic<DisplayObserver*> g_observer{nullptr};
}  // namespace

// Release pairs with the acquire load below, so a thread that gets the pointer also sees the
// observer's construction.
void DisplaySetObserver(DisplayObserver* observer) { g_observer.store(observer, std::memory_order_release); }

DisplayObserver* DisplayCurrentObserver() { return g_observer.load(std::memory_order_acquire); }
