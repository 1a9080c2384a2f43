#pragma once
// Leaves the audio thread's own waits for its wake and buffer events out of the blocking-call
// counts (CountingWaits.h): they pace the thread between passes, and what the counts hold to none
// is what a pass does. Every other wait is counted as before. A program that includes this links
// tests/support/PacingWaits.cpp, whose definition of the wait takes the platform's place
// (tests/CMakeLists.txt exports it to the libraries).

#include "platform/win/Types.h"

namespace talvotest {

// Waits on these two events are left out from now on (null: none).
void LeaveOutWaitsOn(HANDLE wake, HANDLE bufferDone);

}  // namespace talvotest
