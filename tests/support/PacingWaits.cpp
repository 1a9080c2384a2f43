// The audio thread's own waits for its wake and buffer events are left out of the blocking-call
// counts (CountingWaits.h): they pace the thread between passes, and what the counts hold to none
// is what a pass does. Every other wait is counted as before. A program that links this is
// linked with the wait wrapped (tests/CMakeLists.txt).
#include "audio/engine/drivers/WaveCore.h"
#include "platform/win/Sync.h"
#include "tests/support/CountingAllocator.h"

extern "C" DWORD __real__Z19WaitForSingleObjectP8HANDLE__j(HANDLE handle, DWORD milliseconds);

extern "C" DWORD __wrap__Z19WaitForSingleObjectP8HANDLE__j(HANDLE handle, DWORD milliseconds) {
    // Only a counting thread asks which events pace it (the audio thread reads them itself); a
    // wait that began while counting was paused is left out as well.
    bool pacing = false;
    if (handle != nullptr && talvotest::CountsThisThread()) {
        talvotest::LeaveOutOfCountOnThisThread(true);
        pacing = handle == GetWakeEvent() || handle == GetBufferDoneEvent();
        if (!pacing) talvotest::LeaveOutOfCountOnThisThread(false);
    }
    const DWORD result = __real__Z19WaitForSingleObjectP8HANDLE__j(handle, milliseconds);
    if (pacing) talvotest::LeaveOutOfCountOnThisThread(false);
    return result;
}
