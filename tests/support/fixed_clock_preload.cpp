// Preloaded into the program so that two runs of it write the same bytes: the wall clock stands
// at one moment (TALVO_FIXED_CLOCK seconds since 1970, 1,800,000,000 by default). With
// TALVO_FIXED_RANDOM=1 the system's random bytes come from a fixed counter as well; without it they
// stay random, so a test sees whether the program's saves repeat by themselves. The monotonic
// clocks are left alone: the program's timers and waits still run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <dlfcn.h>
#include <unistd.h>
#include <mutex>

namespace {

time_t FixedSeconds() {
    const char* v = std::getenv("TALVO_FIXED_CLOCK");
    return v && *v ? static_cast<time_t>(std::strtoll(v, nullptr, 10)) : static_cast<time_t>(1800000000);
}

std::mutex g_lock;
uint64_t g_state = 0x9E3779B97F4A7C15ULL;

// splitmix64: every byte depends on how many were drawn before, and on nothing else.
uint64_t Next() {
    uint64_t z = (g_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

using ClockGetTime = int (*)(clockid_t, struct timespec*);

}  // namespace

extern "C" {

time_t time(time_t* out) {
    const time_t now = FixedSeconds();
    if (out) *out = now;
    return now;
}

int gettimeofday(struct timeval* tv, void*) {
    tv->tv_sec = FixedSeconds();
    tv->tv_usec = 0;
    return 0;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) {
        ts->tv_sec = FixedSeconds();
        ts->tv_nsec = 0;
        return 0;
    }
    static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real ? real(id, ts) : -1;
}

ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
    static const char* fixed = std::getenv("TALVO_FIXED_RANDOM");
    if (!fixed || std::strcmp(fixed, "1") != 0) return static_cast<ssize_t>(syscall(SYS_getrandom, buf, n, flags));
    std::lock_guard<std::mutex> hold(g_lock);
    unsigned char* to = static_cast<unsigned char*>(buf);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = Next();
        std::memcpy(to + i, &v, n - i < 8 ? n - i : 8);
    }
    return static_cast<ssize_t>(n);
}

}  // extern "C"
