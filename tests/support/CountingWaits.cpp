#include "tests/support/CountingWaits.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/SpinLock.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "tests/support/CountingAllocator.h"

namespace {

std::atomic<long> g_blocking{0};
std::atomic<const char*> g_first{nullptr};
std::atomic<long> g_spinLocks{0};
std::atomic<long> g_spinWaits{0};
std::atomic<long> g_futexWaits{0};
// Set on a thread while it sleeps between its passes (PacingWait below): that futex wait is its
// own pacing, not a wait on another thread.
thread_local bool t_pacing = false;

// TALVO_ABORT_ON_COUNTED_WAIT=1: the first counted wait aborts, for a sanitizer run
// (ASAN_OPTIONS=handle_abort=1) to say where; =blocking, =futex or =spin: only of that kind.
void AbortIfAsked(const char* kind) {
    static const char* const asked = std::getenv("TALVO_ABORT_ON_COUNTED_WAIT");
    if (!asked) return;
    const bool oneKind =
        std::strcmp(asked, "blocking") == 0 || std::strcmp(asked, "futex") == 0 || std::strcmp(asked, "spin") == 0;
    if (!oneKind || std::strcmp(asked, kind) == 0) std::abort();
}

void CountBlocking(const char* name) {
    if (!talvotest::CountingOnThisThreadNow()) return;
    g_blocking.fetch_add(1, std::memory_order_relaxed);
    const char* none = nullptr;
    g_first.compare_exchange_strong(none, name, std::memory_order_relaxed);
    AbortIfAsked("blocking");
}

// The next definition, looked up once; a plain atomic slot, not a function-local static, since a
// static's guard may itself lock.
template <typename Fn>
Fn Next(std::atomic<void*>& slot, const char* name) {
    void* symbol = slot.load(std::memory_order_acquire);
    if (!symbol) {
        symbol = dlsym(RTLD_NEXT, name);
        slot.store(symbol, std::memory_order_release);
    }
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

}  // namespace

namespace talvotest {

long CountedBlockingCalls() { return g_blocking.load(std::memory_order_relaxed); }
const char* FirstBlockingCall() {
    const char* name = g_first.load(std::memory_order_relaxed);
    return name ? name : "";
}
long CountedSpinLocks() { return g_spinLocks.load(std::memory_order_relaxed); }
long CountedSpinWaits() { return g_spinWaits.load(std::memory_order_relaxed); }
long CountedFutexWaits() { return g_futexWaits.load(std::memory_order_relaxed); }
void ResetBlockingCounts() {
    g_blocking.store(0, std::memory_order_relaxed);
    g_spinLocks.store(0, std::memory_order_relaxed);
    g_spinWaits.store(0, std::memory_order_relaxed);
    g_futexWaits.store(0, std::memory_order_relaxed);
    g_first.store(nullptr, std::memory_order_relaxed);
}

}  // namespace talvotest

// Each: counted on a counting thread, then the next definition.
#define TALVO_COUNTED_CALL(ret, name, params, args, ...)        \
    ret name params __VA_ARGS__ {                               \
        CountBlocking(#name);                                   \
        static std::atomic<void*> slot{nullptr};                \
        return Next<ret(*) params>(slot, #name) args;           \
    }

extern "C" {
TALVO_COUNTED_CALL(int, pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
TALVO_COUNTED_CALL(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t), noexcept)
TALVO_COUNTED_CALL(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
TALVO_COUNTED_CALL(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
TALVO_COUNTED_CALL(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TALVO_COUNTED_CALL(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                   (c, m, t))
TALVO_COUNTED_CALL(int, pthread_cond_clockwait,
                   (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
TALVO_COUNTED_CALL(int, pthread_join, (pthread_t t, void** r), (t, r))
TALVO_COUNTED_CALL(int, sem_wait, (sem_t * s), (s))
TALVO_COUNTED_CALL(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
TALVO_COUNTED_CALL(int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
TALVO_COUNTED_CALL(int, clock_nanosleep, (clockid_t k, int f, const struct timespec* t, struct timespec* r),
                   (k, f, t, r))
TALVO_COUNTED_CALL(int, usleep, (useconds_t u), (u))
TALVO_COUNTED_CALL(unsigned int, sleep, (unsigned int s), (s))
TALVO_COUNTED_CALL(int, sched_yield, (void), (), noexcept)
TALVO_COUNTED_CALL(int, poll, (struct pollfd * f, nfds_t n, int t), (f, n, t))
TALVO_COUNTED_CALL(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
TALVO_COUNTED_CALL(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))

// The project's own locks and events sleep on a word with the futex system call: its waits are
// counted apart, its wakes not at all. Like the C library's own, this passes on six argument words
// whatever the call takes (those it does not take are never read), so the reads past the given
// ones are left alone.
__attribute__((no_sanitize_address)) long syscall(long number, ...) noexcept {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& word : a) word = va_arg(list, long);
    va_end(list);
    const long command = a[1] & FUTEX_CMD_MASK;
    if (number == SYS_futex &&
        (command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET || command == FUTEX_LOCK_PI ||
         command == FUTEX_WAIT_REQUEUE_PI) &&
        !t_pacing && talvotest::CountingOnThisThreadNow()) {
        g_futexWaits.fetch_add(1, std::memory_order_relaxed);
        AbortIfAsked("futex");
    }
    static std::atomic<void*> slot{nullptr};
    return Next<long (*)(long, ...)>(slot, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

// The test programs link the project's libraries as shared objects, so this definition takes the
// spin lock's place in every library; it counts, then hands on to the library's own.
void SpinLockAcquire(DWORD volatile* word) {
    if (talvotest::CountingOnThisThreadNow()) {
        g_spinLocks.fetch_add(1, std::memory_order_relaxed);
        // A free word is taken here as the library would take it; a held one is a wait.
        if (InterlockedCompareExchange(word, 1u, 0u) == 0u) return;
        g_spinWaits.fetch_add(1, std::memory_order_relaxed);
        AbortIfAsked("spin");
    }
    static std::atomic<void*> slot{nullptr};
    auto next = Next<void (*)(DWORD volatile*)>(slot, "_Z15SpinLockAcquirePVj");
    if (!next) std::abort();  // the library's mangled name changed: the count would be blind
    next(word);
}

// A thread's sleep between its passes: its futex wait is left out of the count.
namespace {
struct PacingMark {
    PacingMark() { t_pacing = true; }
    ~PacingMark() { t_pacing = false; }
    PacingMark(const PacingMark&) = delete;
    PacingMark& operator=(const PacingMark&) = delete;
};
}  // namespace

namespace talvo::win {
DWORD PacingWait(HANDLE handle, DWORD milliseconds) {
    static std::atomic<void*> slot{nullptr};
    auto next = Next<DWORD (*)(HANDLE, DWORD)>(slot, "_ZN5talvo3win10PacingWaitEP8HANDLE__j");
    if (!next) std::abort();
    const PacingMark mark;
    return next(handle, milliseconds);
}
void PacingFutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t ns) {
    static std::atomic<void*> slot{nullptr};
    auto next = Next<void (*)(std::atomic<uint32_t>&, uint32_t, int64_t)>(slot,
                                                                          "_ZN5talvo3win15PacingFutexWaitERSt6atomicIjEjl");
    if (!next) std::abort();
    const PacingMark mark;
    next(word, seen, ns);
}
}  // namespace talvo::win
