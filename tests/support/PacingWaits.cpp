#include "tests/support/PacingWaits.h"

#include <atomic>

#include "platform/win/Sync.h"
#include "tests/support/CountingAllocator.h"

namespace {

std::atomic<HANDLE> g_wake{nullptr};
std::atomic<HANDLE> g_bufferDone{nullptr};

}  // namespace

namespace talvotest {

void LeaveOutWaitsOn(HANDLE wake, HANDLE bufferDone) {
    g_wake.store(wake);
    g_bufferDone.store(bufferDone);
}

}  // namespace talvotest

extern "C" DWORD __real__Z19WaitForSingleObjectP8HANDLE__j(HANDLE handle, DWORD milliseconds);

extern "C" DWORD __wrap__Z19WaitForSingleObjectP8HANDLE__j(HANDLE handle, DWORD milliseconds) {
    const bool pacing = handle != nullptr && (handle == g_wake.load() || handle == g_bufferDone.load());
    if (pacing) talvotest::LeaveOutOfCountOnThisThread(true);
    const DWORD result = __real__Z19WaitForSingleObjectP8HANDLE__j(handle, milliseconds);
    if (pacing) talvotest::LeaveOutOfCountOnThisThread(false);
    return result;
}
