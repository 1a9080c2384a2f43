// The program's WaitForSingleObject takes the place of the platform library's for every caller
// (the libraries are shared objects in the test build) and forwards to it.
#include "tests/support/PacingWaits.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/Sync.h"
#include "tests/support/CountingAllocator.h"

namespace {

using WaitFn = DWORD (*)(HANDLE, DWORD);

// Looked up before main: dlsym may allocate, and the audio thread waits.
const WaitFn g_platformWait = [] {
    void* found = dlsym(RTLD_NEXT, "_Z19WaitForSingleObjectP8HANDLE__j");
    if (!found) {
        std::fprintf(stderr, "the platform's WaitForSingleObject is not loaded\n");
        std::abort();
    }
    WaitFn fn;
    std::memcpy(&fn, &found, sizeof fn);
    return fn;
}();

std::atomic<HANDLE> g_wake{nullptr};
std::atomic<HANDLE> g_bufferDone{nullptr};

}  // namespace

namespace talvotest {

void LeaveOutWaitsOn(HANDLE wake, HANDLE bufferDone) {
    g_wake.store(wake);
    g_bufferDone.store(bufferDone);
}

}  // namespace talvotest

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const bool pacing = handle != nullptr && (handle == g_wake.load() || handle == g_bufferDone.load());
    if (pacing) talvotest::LeaveOutOfCountOnThisThread(true);
    const DWORD result = g_platformWait(handle, milliseconds);
    if (pacing) talvotest::LeaveOutOfCountOnThisThread(false);
    return result;
}
