#pragma once
// Counts, on the threads the counting allocator counts (CountingAllocator.h), the C allocation
// calls (malloc, calloc, realloc, free and the aligned forms, through the sanitizer's allocator hooks
// in a sanitizer build) and the standard-output writes a log line takes (fwrite, fputs, puts,
// fputc, fprintf, vfprintf). A program that includes this links tests/support/CountingMalloc.cpp
// beside CountingAllocator.cpp.

namespace talvotest {

// C allocations counted so far (an operator new counts here too: it allocates with malloc).
long CountedMallocs();
// C frees counted so far (an operator delete counts here too: it frees with free).
long CountedCFrees();
// Standard-output writes counted so far.
long CountedLogWrites();
// Starts the counts again from 0.
void ResetMallocAndLogCounts();

}  // namespace talvotest
