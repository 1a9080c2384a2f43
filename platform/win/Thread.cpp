/*
 * Implements Win32 thread, priority, affinity, sleep and system query calls on top of pthreads and
 * Linux scheduling calls. A thread's record is a ThreadObject, shared between its handles and a
 * thread-local ThreadState whose destructor publishes the exit code and wakes waiters. Threads
 * started here pass through StartThread and Trampoline, which meet at a gate before user code
 * runs; other threads get a record when they first reach Self(). A registry of live records lets
 * process-wide priority and affinity changes visit them. The registry lock, each record's m_lock
 * and its m_gateLock guard different fields, so check which one applies before touching a field.
 */
#include "platform/win/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/KernelObject.h"

namespace talvo::win {

namespace {

// The kernel id, unlike a pthread_t, is what the sched_* calls and setpriority take, so it can be
// passed to them directly from a stored m_threadId.
DWORD KernelThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Once m_ended is set nothing here clears it, so the object stays ready for later waits as well as
// current ones, and a wait uses nothing up.
class ThreadObject : public Waitable {
public:
    bool IsReadyFor(DWORD) const override { return m_ended; }
    bool Acquire(DWORD) override { return false; }
    bool Consumes() const override { return false; }

    // Guarded by m_lock.
    bool m_ended = false;
    // Stays STILL_ACTIVE until the ThreadState destructor copies m_pendingExitCode over it, so a
    // caller does not see the final code while thread-local cleanup is still to come.
    DWORD m_exitCode = STILL_ACTIVE;
    // Written under m_lock by Trampoline when the start routine returns, or by ExitThread. It
    // remains 0 for an adopted thread that ends without calling ExitThread.
    DWORD m_pendingExitCode = 0;

    DWORD m_threadId = 0;  // set before CreateThread returns
    // Guarded by the registry lock: the priority asked for and what the system refused of it.
    int m_priority = THREAD_PRIORITY_NORMAL;
    // The errno of the first refusal in the latest ApplyPriority, 0 when everything was granted.
    // Record replaces it together with m_refusal, so the two describe the same attempt.
    int m_refusedError = 0;
    std::string m_refusal;

    // Start gate of a thread made by CreateThread.
    std::mutex m_gateLock;
    // Shared by three waits: StartThread waiting for m_published, Trampoline waiting for the first
    // resume, and a thread that suspended itself. Their conditions differ, so wake-ups use
    // notify_all and each waiter tests its own predicate.
    std::condition_variable m_gate;
    bool m_published = false;
    // Set once the start gate has been passed and not cleared afterwards, even when the thread
    // ends. SuspendThread uses it to tell a delayed start from a real suspension.
    bool m_running = false;
    DWORD m_suspendCount = 0;

    LPTHREAD_START_ROUTINE m_start = nullptr;
    unsigned(__stdcall* m_crtStart)(void*) = nullptr;
    LPVOID m_parameter = nullptr;
};

// Threads that are alive and known to the layer, for process-wide priority and affinity changes.
struct Registry {
    std::mutex lock;
    // Raw pointers that own nothing. They stay valid because ThreadState removes its entry before
    // it lets go of its shared_ptr, so code that walks the list must hold the lock throughout.
    std::vector<ThreadObject*> threads;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
};

// Allocated once and not deleted, so thread-local destructors that run late in process exit still
// find a usable lock and list.
Registry& Threads() {
    static Registry* registry = new Registry;
    return *registry;
}

void Register(ThreadObject* t) {
    std::lock_guard<std::mutex> guard(Threads().lock);
    Threads().threads.push_back(t);
}

void Unregister(ThreadObject* t) {
    std::lock_guard<std::mutex> guard(Threads().lock);
    auto& list = Threads().threads;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// The layer's record of the calling thread; its end signals the thread handle.
struct ThreadState {
    std::shared_ptr<ThreadObject> self;
    // Runs on the ending thread, after its start routine has returned or been unwound. Mutexes are
    // abandoned and the registry entry removed before m_ended is set, so a waiter that wakes on
    // the handle finds both done. The registry lock is already released when m_lock is taken, and
    // the guard unlocks m_lock before the member self drops what may be the last reference.
    ~ThreadState() {
        if (!self) return;
        AbandonMutexesOwnedBy(self->m_threadId);
        Unregister(self.get());
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_exitCode = self->m_pendingExitCode;
        self->m_ended = true;
        self->NotifyWaiters();
    }
};

// Built on a thread's first call, which also schedules the destructor for that thread's exit. A
// thread that does not come here has no record to signal.
ThreadState& State() {
    thread_local ThreadState state;
    return state;
}

// Adopts a thread that was not started by StartThread, such as the main thread. It takes the
// registry lock on first use, so it must not be called with that lock held.
ThreadObject& Self() {
    ThreadState& state = State();
    if (!state.self) {
        state.self = std::make_shared<ThreadObject>();
        state.self->m_threadId = KernelThreadId();
        // An adopted thread has no start gate to pass. Without this, SuspendThread would merely
        // raise the count and return instead of blocking the caller.
        state.self->m_running = true;
        Register(state.self.get());
    }
    return *state.self;
}

int ClassBaseNice(DWORD priorityClass) {
    switch (priorityClass) {
        case IDLE_PRIORITY_CLASS: return 10;
        case BELOW_NORMAL_PRIORITY_CLASS: return 5;
        case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
        case HIGH_PRIORITY_CLASS: return -10;
        case REALTIME_PRIORITY_CLASS: return -15;
        default: return 0;
    }
}

// Each Windows priority step is worth three nice levels, and a higher priority means a lower nice
// value. Above-normal class with priority 2 gives -5 - 6 = -11; idle class with -7 gives 10 + 21 =
// 31, clamped to 19. The idle and time-critical priorities ignore the class.
int NiceFor(int priority, DWORD priorityClass) {
    int nice;
    if (priority == THREAD_PRIORITY_IDLE)
        nice = 19;
    else if (priority == THREAD_PRIORITY_TIME_CRITICAL)
        nice = -20;
    else
        nice = ClassBaseNice(priorityClass) - 3 * priority;
    return std::clamp(nice, -20, 19);
}

struct Applied {
    int error = 0;        // errno of the first refusal
    std::string refusal;  // what was refused and why
};

// Can be called more than once for one request: the first errno is kept, while the texts are
// joined. A time-critical request with both steps refused may read "SCHED_FIFO 70 refused:
// Operation not permitted (RLIMIT_RTPRIO 0); nice -20 refused: Permission denied".
void Refused(Applied* a, const std::string& what, int error) {
    if (!a->error) a->error = error;
    if (!a->refusal.empty()) a->refusal += "; ";
    a->refusal += what + " refused: " + std::strerror(error);
    // The rfind from position 0 is a prefix test. The limit is added just for a permission refusal
    // of SCHED_FIFO, where it helps explain the result.
    if (error == EPERM && what.rfind("SCHED_FIFO", 0) == 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) == 0)
            a->refusal += " (RLIMIT_RTPRIO " + std::to_string(static_cast<long long>(limit.rlim_cur)) + ")";
    }
}

// As far as the process may: whatever the system refuses is left as it is and reported.
Applied ApplyPriority(DWORD threadId, int priority, DWORD priorityClass) {
    Applied a;
    pid_t tid = static_cast<pid_t>(threadId);
    // When SCHED_FIFO is granted the nice level is left alone, since it plays no part under that
    // policy. When refused, control falls through to the nice call, where NiceFor gives -20 as the
    // next best.
    if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
        sched_param param{};
        param.sched_priority = priorityClass == REALTIME_PRIORITY_CLASS ? 90 : 70;
        if (sched_setscheduler(tid, SCHED_FIFO, &param) == 0) return a;
        Refused(&a, "SCHED_FIFO " + std::to_string(param.sched_priority), errno);
    } else if (sched_getscheduler(tid) == SCHED_FIFO) {
        sched_param param{};
        if (sched_setscheduler(tid, SCHED_OTHER, &param) != 0) Refused(&a, "SCHED_OTHER", errno);
    }
    int nice = NiceFor(priority, priorityClass);
    // On Linux, PRIO_PROCESS with a thread id changes that single thread and not the whole
    // process.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) Refused(&a, "nice " + std::to_string(nice), errno);
    return a;
}

// With the registry lock held.
void Record(ThreadObject* t, const Applied& a) {
    t->m_refusedError = a.error;
    t->m_refusal = a.refusal;
}

const char* PolicyName(int policy) {
    switch (policy) {
        case SCHED_OTHER: return "SCHED_OTHER";
        case SCHED_FIFO: return "SCHED_FIFO";
        case SCHED_RR: return "SCHED_RR";
        case SCHED_BATCH: return "SCHED_BATCH";
        case SCHED_IDLE: return "SCHED_IDLE";
        default: return "policy ?";
    }
}

// The Windows priority of what the system gave: the one asked for when nothing was refused.
int EffectivePriority(int requested, bool refused, int policy, int nice, DWORD priorityClass) {
    if (policy == SCHED_FIFO || policy == SCHED_RR) return THREAD_PRIORITY_TIME_CRITICAL;
    if (!refused) return requested;
    if (nice >= 19) return THREAD_PRIORITY_IDLE;
    int steps = ClassBaseNice(priorityClass) - nice;  // three nice levels to a step
    int p = steps >= 0 ? (steps + 1) / 3 : -((-steps + 1) / 3);
    return std::clamp(p, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
}

// Accepts the two special values and -7 to 6; the gaps between, such as 10 or -10, are rejected.
bool ValidPriority(int priority) {
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= -7 && priority <= 6);
}

// Entry point of each thread made by StartThread. It takes over the heap-allocated shared_ptr, so
// the record survives even if the handle is closed while the thread runs.
void* Trampoline(void* argument) {
    auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(argument);
    std::shared_ptr<ThreadObject> self = std::move(*holder);
    delete holder;
    // Must come before user code runs: Self() would otherwise create a second record, and the one
    // behind the handle would not be signalled at exit.
    State().self = self;
    ThreadObject& t = *self;
    t.m_threadId = KernelThreadId();
    Register(&t);
    {
        std::unique_lock<std::mutex> gate(t.m_gateLock);
        // The id and registry entry are in place before this is announced, so StartThread can
        // return the id even for a thread that then stays suspended at the wait below. The wait
        // releases m_gateLock, which lets ResumeThread lower the count.
        t.m_published = true;
        t.m_gate.notify_all();
        t.m_gate.wait(gate, [&] { return t.m_suspendCount == 0; });
        t.m_running = true;
    }
    // StartThread guarantees that at least one of the two routines is set. If the routine calls
    // ExitThread, control does not come back here and the code stored there stands.
    DWORD code = t.m_start ? t.m_start(t.m_parameter) : t.m_crtStart(t.m_parameter);
    {
        std::lock_guard<std::mutex> guard(t.m_lock);
        t.m_pendingExitCode = code;
    }
    return nullptr;
}

// Returns an owning pointer, so the record stays alive for the caller's whole operation even if
// the handle is closed meanwhile. On failure the last error is already set.
std::shared_ptr<ThreadObject> LookupThread(HANDLE thread) {
    auto t = LookupHandleAs<ThreadObject>(thread);
    if (!t) SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

HANDLE StartThread(SIZE_T stackSize, LPTHREAD_START_ROUTINE start, unsigned(__stdcall* crtStart)(void*),
                   LPVOID parameter, DWORD flags, DWORD* threadId) {
    if (!start && !crtStart) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<ThreadObject>();
    t->m_start = start;
    t->m_crtStart = crtStart;
    t->m_parameter = parameter;
    // Of the creation flags, just CREATE_SUSPENDED is looked at. It starts the count at 1, so a
    // single ResumeThread lets the thread go.
    t->m_suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size of 0 keeps the pthread default. Others are raised to a floor and rounded up to whole
    // pages: above the floor, 100000 bytes with 4096-byte pages becomes 25 pages, or 102400.
    if (stackSize > 0) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN + 64 * 1024);
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    // Ownership passes to Trampoline when pthread_create succeeds. On failure no thread exists to
    // free it, so it is deleted below.
    auto* holder = new std::shared_ptr<ThreadObject>(t);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, Trampoline, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> gate(t->m_gateLock);
        // Waits until the new thread has stored its id; reading m_threadId sooner could give 0.
        // User code may already be running, or even finished, when the handle is inserted, and t
        // keeps the record alive until then.
        t->m_gate.wait(gate, [&] { return t->m_published; });
    }
    if (threadId) *threadId = t->m_threadId;
    return InsertHandle(t);
}

}  // namespace

// Differs from GetCurrentThreadId in creating the caller's record if needed, so the thread's exit
// will run the ThreadState cleanup, including abandoning mutexes held under this id.
DWORD CurrentThreadIdTracked() { return Self().m_threadId; }

std::shared_ptr<KernelObject> CurrentThreadObject() {
    Self();
    return State().self;
}

}  // namespace talvo::win

using namespace talvo::win;

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Cached per thread to avoid a system call on each use; it creates no thread record.
DWORD GetCurrentThreadId() {
    thread_local DWORD id = KernelThreadId();
    return id;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    return StartThread(stackSize, start, nullptr, parameter, creationFlags, threadId);
}

// The caller's threadId is written just on success. A local DWORD receives the id first, because
// StartThread takes a DWORD pointer and not an unsigned one.
uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                         unsigned initFlags, unsigned* threadId) {
    DWORD id = 0;
    HANDLE h = StartThread(stackSize, nullptr, start, argument, initFlags, &id);
    if (h && threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

// Stores the code as pending and leaves publishing to the ThreadState destructor, so handles are
// signalled after the stack has unwound. Self() first makes a record if the calling thread has
// none.
void ExitThread(DWORD exitCode) {
    ThreadObject& self = Self();
    {
        std::lock_guard<std::mutex> guard(self.m_lock);
        self.m_pendingExitCode = exitCode;
    }
    pthread_exit(nullptr);  // unwinds the stack; the thread record is signalled at thread exit
}

BOOL TerminateThread(HANDLE, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = LookupThread(thread);
    if (!t) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(t->m_lock);
    *exitCode = t->m_exitCode;
    return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
    auto t = LookupThread(thread);
    return t ? t->m_threadId : 0;
}

// Returns the count before the call, 0 if nothing was suspended, or (DWORD)-1 for a bad handle. A
// thread created suspended and suspended once more has count 2: the first call returns 2 and
// leaves it waiting, the second returns 1 and releases it.
DWORD ResumeThread(HANDLE thread) {
    auto t = LookupThread(thread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> gate(t->m_gateLock);
    DWORD previous = t->m_suspendCount;
    if (previous > 0 && --t->m_suspendCount == 0) t->m_gate.notify_all();
    return previous;
}

DWORD SuspendThread(HANDLE thread) {
    auto t = LookupThread(thread);
    if (!t) return static_cast<DWORD>(-1);
    std::unique_lock<std::mutex> gate(t->m_gateLock);
    DWORD previous = t->m_suspendCount;
    // Before the gate is passed, raising the count is enough to hold the thread back, so any
    // thread may do it.
    if (!t->m_running) {
        ++t->m_suspendCount;
        return previous;
    }
    if (t.get() != &Self()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    ++t->m_suspendCount;
    // The caller blocks itself here. The wait gives up m_gateLock, without which ResumeThread on
    // another thread could not lower the count.
    t->m_gate.wait(gate, [&] { return t->m_suspendCount == 0; });
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto t = LookupThread(thread);
    if (!t) return FALSE;
    if (!ValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD priorityClass;
    {
        std::lock_guard<std::mutex> guard(Threads().lock);
        // Stored before it is applied, so a later SetPriorityClass computes from the new value
        // whatever the system grants now.
        t->m_priority = priority;
        priorityClass = Threads().priorityClass;
    }
    bool ended;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        ended = t->m_ended;
    }
    // An ended thread just keeps the stored value. Its id may since have been given to another
    // thread by the kernel, which must not be changed by mistake.
    if (!ended) {
        Applied a = ApplyPriority(t->m_threadId, priority, priorityClass);
        std::lock_guard<std::mutex> guard(Threads().lock);
        Record(t.get(), a);
    }
    return TRUE;
}

// Copies the request and refusal under the registry lock, then asks the kernel for the live policy
// and nice level with no lock held.
BOOL TalvoGetThreadSchedule(HANDLE thread, TalvoThreadSchedule* schedule) {
    auto t = LookupThread(thread);
    if (!t) return FALSE;
    if (!schedule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int requested, error;
    std::string refusal;
    DWORD priorityClass;
    {
        std::lock_guard<std::mutex> guard(Threads().lock);
        requested = t->m_priority;
        error = t->m_refusedError;
        refusal = t->m_refusal;
        priorityClass = Threads().priorityClass;
    }
    pid_t tid = static_cast<pid_t>(t->m_threadId);
    bool ended;
    {
        std::lock_guard<std::mutex> guard(t->m_lock);
        ended = t->m_ended;
    }
    int policy = ended ? -1 : sched_getscheduler(tid);
    sched_param param{};
    if (policy < 0 || sched_getparam(tid, &param) != 0) param.sched_priority = 0;
    // getpriority can return -1 as a real nice level, so errno is cleared first and is what tells
    // a failure apart.
    errno = 0;
    int nice = ended ? 0 : getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (policy < 0 || errno != 0) {
        // The thread has ended: what it was last given is all there is.
        policy = SCHED_OTHER;
        nice = NiceFor(requested, priorityClass);
    }
    std::memset(schedule, 0, sizeof(*schedule));
    schedule->requested = requested;
    schedule->refused = error != 0;
    schedule->refusedError = error;
    schedule->policy = policy;
    schedule->realTimePriority = (policy == SCHED_FIFO || policy == SCHED_RR) ? param.sched_priority : 0;
    schedule->nice = nice;
    schedule->effective = EffectivePriority(requested, error != 0, policy, nice, priorityClass);
    std::string text = PolicyName(policy);
    // Appended piece by piece: a literal joined to a temporary trips g++ 12's overlap check.
    text += schedule->realTimePriority ? " " : " nice ";
    text += std::to_string(schedule->realTimePriority ? schedule->realTimePriority : nice);
    if (!refusal.empty()) {
        text += "; ";
        text += refusal;
    }
    // Cuts a long refusal text to the array size and still ends it with a null.
    std::snprintf(schedule->text, sizeof(schedule->text), "%s", text.c_str());
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    TalvoThreadSchedule schedule;
    if (!TalvoGetThreadSchedule(thread, &schedule)) return THREAD_PRIORITY_ERROR_RETURN;
    return schedule.effective;
}

namespace {

bool IsCurrentProcess(HANDLE process) { return process == GetCurrentProcess(); }

}  // namespace

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (priorityClass) {
        case NORMAL_PRIORITY_CLASS: case IDLE_PRIORITY_CLASS: case HIGH_PRIORITY_CLASS:
        case REALTIME_PRIORITY_CLASS: case BELOW_NORMAL_PRIORITY_CLASS: case ABOVE_NORMAL_PRIORITY_CLASS:
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // Registers the caller so the loop reaches it too. It has to precede the guard: Register takes
    // the same non-recursive mutex and would deadlock after it.
    Self();
    std::lock_guard<std::mutex> guard(Threads().lock);
    Threads().priorityClass = priorityClass;
    // Holding the lock across the loop keeps threads from leaving the list, since an ending thread
    // must pass through Unregister, so the pointers and ids in use belong to live threads.
    // Refusals are recorded per thread and do not fail the call.
    for (ThreadObject* t : Threads().threads) Record(t, ApplyPriority(t->m_threadId, t->m_priority, priorityClass));
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(Threads().lock);
    return Threads().priorityClass;
}

namespace {

// One bit per configured processor: 8 gives 0xFF. The case of 64 or more is handled apart because
// shifting a 64-bit value by 64 is undefined.
DWORD_PTR SystemMask() {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    if (n <= 0) n = 1;
    if (n >= 64) return ~static_cast<DWORD_PTR>(0);
    return (static_cast<DWORD_PTR>(1) << n) - 1;
}

// Processors numbered 64 and up do not fit the mask and are dropped. On failure the output is
// untouched and errno tells why.
bool GetMask(pid_t tid, DWORD_PTR* mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof(set), &set) != 0) return false;
    DWORD_PTR m = 0;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) m |= static_cast<DWORD_PTR>(1) << i;
    *mask = m;
    return true;
}

bool SetMask(pid_t tid, DWORD_PTR mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64; ++i)
        if (mask & (static_cast<DWORD_PTR>(1) << i)) CPU_SET(i, &set);
    return sched_setaffinity(tid, sizeof(set), &set) == 0;
}

DWORD ErrnoToError(int e) {
    switch (e) {
        case EPERM: case EACCES: return ERROR_ACCESS_DENIED;
        case ESRCH: return ERROR_INVALID_HANDLE;
        default: return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    auto t = LookupThread(thread);
    if (!t) return 0;
    // Rejects an empty mask and bits beyond the configured processors. With 4 processors the
    // system mask is 0xF, so 0x10 fails here before any system call.
    if (mask == 0 || (mask & ~SystemMask())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD_PTR previous = 0;
    pid_t tid = static_cast<pid_t>(t->m_threadId);
    // The old mask is read before the new one is set, as it is the return value. Evaluation stops
    // at the first failure, so errno belongs to that call.
    if (!GetMask(tid, &previous) || !SetMask(tid, mask)) {
        SetLastError(ErrnoToError(errno));
        return 0;
    }
    return previous;
}

BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR mask) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (mask == 0 || (mask & ~SystemMask())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must run before the guard is taken, for the same deadlock reason as in SetPriorityClass.
    Self();
    // Threads made later inherit the mask of the thread that makes them.
    std::lock_guard<std::mutex> guard(Threads().lock);
    // The process id is also the main thread's id, so this covers the main thread even when it has
    // no record.
    bool ok = SetMask(getpid(), mask);
    // SetMask stands left of && so that it runs for each listed thread even after one has failed.
    // Threads already changed are not put back.
    for (ThreadObject* t : Threads().threads) ok = SetMask(static_cast<pid_t>(t->m_threadId), mask) && ok;
    if (!ok) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!processMask || !systemMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD_PTR mask = 0;
    // Reads the main thread's mask, which stands for the process; a different mask set on another
    // thread does not show here.
    if (!GetMask(getpid(), &mask)) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    *processMask = mask;
    *systemMask = SystemMask();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after a handled signal, so the loop is what keeps the sleep endless.
        for (;;) pause();
    }
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the unslept time back into left, so a
    // sleep interrupted by a signal goes on with the remainder and does not start over.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The alertable flag is ignored, so the result is 0, meaning the full time has passed.
DWORD SleepEx(DWORD milliseconds, BOOL) {
    Sleep(milliseconds);
    return 0;
}

BOOL SwitchToThread() {
    sched_yield();
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    // Read once: the count comes from a system file, and projects ask for it each time one is made
    // (an edit's undo copy among them).
    static const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFFFFFEFFFFull));
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    DWORD_PTR active = 0;
    // Falls back to the configured processors if the affinity cannot be read. The processor count
    // above comes from those online, so it need not equal the number of bits in this mask.
    if (!GetMask(getpid(), &active)) active = SystemMask();
    info->dwActiveProcessorMask = active;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Saved before the memset, which wipes the caller's size field. Checking it against the two
    // known structures first also keeps the memset within the caller's buffer.
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    const char16_t sp[] = u"Service Pack 1";
    // sizeof includes the terminator: 15 UTF-16 units, 30 bytes, well within the 128-unit field.
    std::memcpy(info->szCSDVersion, sp, sizeof(sp));
    // The larger structure begins with the same fields, so the cast is made just when the caller's
    // size shows that the extra ones exist.
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
        ex->wServicePackMajor = 1;
        ex->wProductType = 1;  // workstation
    }
    return TRUE;
}
