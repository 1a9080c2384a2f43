// Counts the heap allocations one chosen thread makes (malloc and its kin, and so operator new),
// for checks that a real-time thread allocates nothing once it runs.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

namespace talvotest {

// From now on, allocations by the thread with this kernel id are counted (0 stops counting).
void CountAllocationsOf(DWORD threadId);
uint64_t CountedAllocations();
// Whether this build can count (under the sanitizers, through their hooks; else by standing in
// for malloc).
bool CanCountAllocations();

}  // namespace talvotest
