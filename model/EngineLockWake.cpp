/*
 * Publishes one event handle through an atomic; waking loads it once, so the handle tested is the
 * one set.
 */
#include "model/EngineLockWake.h"

#include <atomic>

#include "platform/win/Sync.h"

namespace {
std::atomic<HANDLE> g_releaseEvent{nullptr};
}  // namespace

void SetEngineLockReleaseEvent(HANDLE event) { g_releaseEvent.store(event, std::memory_order_release); }

void WakeEngineLockWaiter() {
    if (HANDLE event = g_releaseEvent.load(std::memory_order_acquire)) SetEvent(event);
}
