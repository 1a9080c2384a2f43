/*
 * Keeps two independent process-wide flags, both starting at 0. Being atomic they can be read and
 * set from different threads, but relaxed order publishes no other data along with them.
 */
#include "foundation/props/DisplaySettings.h"

#include <atomic>

namespace {

std::atomic<LONG> g_timeDisplayFlag{0};
std::atomic<LONG> g_rpnDisplayFlag{0};

}  // namespace

LONG GetTimeDisplayFlag() { return g_timeDisplayFlag.load(std::memory_order_relaxed); }

void SetTimeDisplayFlag(LONG smpte) { g_timeDisplayFlag.store(smpte, std::memory_order_relaxed); }

LONG GetRpnDisplayFlag() { return g_rpnDisplayFlag.load(std::memory_order_relaxed); }

void SetRpnDisplayFlag(LONG msbLsb) { g_rpnDisplayFlag.store(msbLsb, std::memory_order_relaxed); }
