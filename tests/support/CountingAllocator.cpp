/*
 * Serves the program's operator new and delete from malloc and free, and counts them and the calls
 * of open, fopen and write on threads chosen for counting. CountingNow makes that choice from the
 * thread's own flags, the watched thread id and the global pause. Freed blocks can also be held
 * back and handed out again, through a single address asked for or through a table of noted
 * blocks. State lives in atomics, thread locals and a fixed array, because an operator new made in
 * here would come back into this code.
 */
#include "tests/support/CountingAllocator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

thread_local bool t_countingThread = false;
// A depth, not a flag: after two calls with true, one with false still leaves the thread out. Each
// true needs its own false.
thread_local int t_notCounted = 0;
// A default id matches no running thread, so at start nothing is watched.
std::atomic<std::thread::id> g_countingWatched{};
std::atomic<bool> g_countingPaused{false};
std::atomic<long> g_countedAllocations{0};
std::atomic<long> g_countedFileCalls{0};
std::atomic<long> g_countedFrees{0};
// ReuseAddressOnce: the address asked for, and the same once it was freed and kept.
std::atomic<void*> g_reuseAsked{nullptr};
// Both reuse pointers go back to null when claimed, which makes the reuse happen once for a
// request.
std::atomic<void*> g_reuseKept{nullptr};
std::atomic<std::size_t> g_reuseSize{0};
// RecordBlocksOnThisThread and the rest: a fixed table under a flag, looked at only while in use.
struct NotedBlock {
    void* p;
    std::size_t size;
    bool kept;
};
thread_local bool t_recordBlocks = false;
std::atomic<bool> g_blocksInUse{false};
std::atomic<bool> g_reuseBlocks{false};
std::atomic_flag g_blocksLock = ATOMIC_FLAG_INIT;
// Entries 0 to g_blockCount - 1 are in use, in no particular order. Read and changed under
// BlocksHold.
NotedBlock g_blocks[256];
int g_blockCount = 0;

// A spin lock for the block table. It is not recursive: code inside a hold must not use operator
// new or delete, since while the table is in use these may take the lock again and the thread
// would wait for itself.
struct BlocksHold {
    BlocksHold() {
        while (g_blocksLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~BlocksHold() { g_blocksLock.clear(std::memory_order_release); }
    BlocksHold(const BlocksHold&) = delete;
    BlocksHold& operator=(const BlocksHold&) = delete;
};

// A kept block of the size at an address of the alignment, taken out of the table; null when none.
void* TakeKeptBlock(std::size_t size, std::size_t align = 1) {
    BlocksHold hold;
    for (int i = 0; i < g_blockCount; ++i)
        if (g_blocks[i].kept && g_blocks[i].size == size && reinterpret_cast<std::uintptr_t>(g_blocks[i].p) % align == 0) {
            void* p = g_blocks[i].p;
            // The last entry fills the gap: taking index 1 of 5 copies index 4 there and leaves 4
            // entries. The block is no longer noted, so its next free is an ordinary one.
            g_blocks[i] = g_blocks[--g_blockCount];
            return p;
        }
    return nullptr;
}

void NoteBlock(void* p, std::size_t size) {
    BlocksHold hold;
    // With the table full the block is simply not noted; it is still valid and is freed as usual.
    if (p && g_blockCount < 256) g_blocks[g_blockCount++] = NotedBlock{p, size, false};
}

// Whether the block is one noted and now kept instead of freed.
bool KeepBlock(void* p) {
    BlocksHold hold;
    for (int i = 0; i < g_blockCount; ++i)
        if (g_blocks[i].p == p && !g_blocks[i].kept) {
            // Before ReuseRecordedBlocks is called, a freed block's entry is dropped. Left in
            // place, it would wrongly match a later block that malloc puts at the same address.
            const bool keep = g_reuseBlocks.load(std::memory_order_relaxed);
            if (keep) g_blocks[i].kept = true;
            else g_blocks[i] = g_blocks[--g_blockCount];
            return keep;
        }
    return false;
}

bool CountingNow() {
    // Leaving out and pausing come first, so they win over both the thread's own flag and the
    // watched id.
    if (t_notCounted > 0 || g_countingPaused.load(std::memory_order_relaxed)) return false;
    return t_countingThread || std::this_thread::get_id() == g_countingWatched.load(std::memory_order_relaxed);
}

// TALVO_ABORT_ON_COUNTED=1: the first counted allocation aborts, so that a sanitizer run with
// handle_abort=1 prints where it was made.
void Counted() {
    g_countedAllocations.fetch_add(1, std::memory_order_relaxed);
    // Read once, and tested for presence alone: a value of 0 aborts as well.
    static const bool abortOnCounted = std::getenv("TALVO_ABORT_ON_COUNTED") != nullptr;
    if (abortOnCounted) std::abort();
}

void* CountingAlloc(std::size_t size) {
    if (CountingNow()) Counted();
    // The load keeps the usual path cheap; the exchange decides who gets the block. Of two threads
    // that see it, one takes it and the other reads null and goes on to malloc. The size must
    // match exactly, and the allocation has been counted by then.
    if (g_reuseKept.load(std::memory_order_acquire) && size == g_reuseSize.load(std::memory_order_relaxed))
        if (void* kept = g_reuseKept.exchange(nullptr, std::memory_order_acq_rel)) return kept;
    if (g_blocksInUse.load(std::memory_order_acquire)) {
        if (g_reuseBlocks.load(std::memory_order_relaxed))
            if (void* kept = TakeKeptBlock(size)) return kept;
        // malloc(0) may return null, which operator new would take for a failure, so 1 byte is
        // asked for. The block is noted under the size requested, 0, so that a later request for 0
        // finds it.
        void* p = std::malloc(size ? size : 1);
        if (t_recordBlocks) NoteBlock(p, size);
        return p;
    }
    return std::malloc(size ? size : 1);
}

void* CountingAlignedAlloc(std::size_t size, std::size_t align) {
    if (CountingNow()) Counted();
    const bool noting = g_blocksInUse.load(std::memory_order_acquire);
    // The table alone is searched here; a block kept for ReuseAddressOnce goes to the forms
    // without an alignment.
    if (noting && g_reuseBlocks.load(std::memory_order_relaxed))
        if (void* kept = TakeKeptBlock(size, align)) return kept;
    void* p = nullptr;
    // posix_memalign refuses alignments below a pointer's size, so on a 64-bit system 4 becomes 8.
    if (posix_memalign(&p, std::max(align, sizeof(void*)), size ? size : 1) != 0) return nullptr;
    if (noting && t_recordBlocks) NoteBlock(p, size);
    return p;
}

void CountingFree(void* p) {
    if (p && CountingNow()) g_countedFrees.fetch_add(1, std::memory_order_relaxed);
    void* asked = p;
    // The test of p matters: with no address asked for, g_reuseAsked is null and a null p would
    // match it. A failed exchange overwrites its first argument, hence the copy in asked.
    if (p && g_reuseAsked.compare_exchange_strong(asked, nullptr, std::memory_order_acq_rel)) {
        g_reuseKept.store(p, std::memory_order_release);
        return;
    }
    // The flag is looked at first so that frees skip the spin lock while no recording is in use.
    if (p && g_blocksInUse.load(std::memory_order_acquire) && KeepBlock(p)) return;
    std::free(p);
}

}  // namespace

namespace talvotest {

void CountAllocationsOnThisThread(bool on) { t_countingThread = on; }
void LeaveOutOfCountOnThisThread(bool on) { t_notCounted += on ? 1 : -1; }
void CountAllocationsOfThread(std::thread::id thread) { g_countingWatched.store(thread, std::memory_order_relaxed); }
void PauseCounting(bool paused) { g_countingPaused.store(paused, std::memory_order_relaxed); }
long CountedAllocations() { return g_countedAllocations.load(std::memory_order_relaxed); }
long CountedFileCalls() { return g_countedFileCalls.load(std::memory_order_relaxed); }
long CountedFrees() { return g_countedFrees.load(std::memory_order_relaxed); }
// Three separate stores: a thread still counting meanwhile can leave a mix of old and new counts.
void ResetCounts() {
    g_countedAllocations.store(0, std::memory_order_relaxed);
    g_countedFileCalls.store(0, std::memory_order_relaxed);
    g_countedFrees.store(0, std::memory_order_relaxed);
}
bool CountingOnThisThreadNow() { return CountingNow(); }
void RecordBlocksOnThisThread(bool on) {
    // Turning recording off leaves this flag set, because the noted blocks must still be
    // recognised when they are freed. ReleaseKeptBlocks clears it.
    if (on) g_blocksInUse.store(true, std::memory_order_release);
    t_recordBlocks = on;
}
void ReuseRecordedBlocks() { g_reuseBlocks.store(true, std::memory_order_relaxed); }
void ReleaseKeptBlocks() {
    g_reuseBlocks.store(false, std::memory_order_relaxed);
    BlocksHold hold;
    // Kept blocks have no owner left and are freed here. The others are still in use, so they are
    // just forgotten. std::free is called directly because operator delete could wait for the lock
    // held here.
    for (int i = 0; i < g_blockCount; ++i)
        if (g_blocks[i].kept) std::free(g_blocks[i].p);
    g_blockCount = 0;
    g_blocksInUse.store(false, std::memory_order_release);
}
void ReuseAddressOnce(const void* p, std::size_t size) {
    // The size is stored before the address, whose release store makes it visible to the thread
    // that frees the block.
    g_reuseSize.store(size, std::memory_order_relaxed);
    g_reuseAsked.store(const_cast<void*>(p), std::memory_order_release);
}

}  // namespace talvotest

// These are the allocation functions: free() on what they return is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // A failed allocation throws at once; no new-handler is called.
    void* p = CountingAlloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountingAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountingAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    void* p = CountingAlignedAlloc(size, static_cast<std::size_t>(align));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
// Both malloc and posix_memalign return memory that free takes back, so the delete forms can
// ignore size and alignment.
void operator delete(void* p) noexcept { CountingFree(p); }
void operator delete[](void* p) noexcept { CountingFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountingFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountingFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountingFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountingFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountingFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountingFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountingFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountingFree(p); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return CountingAlignedAlloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return CountingAlignedAlloc(size, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountingFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountingFree(p); }

namespace {

// The next definition of a C function (dlsym's object pointer copied into the function pointer).
template <typename Fn>
Fn CountingNextDefinition(const char* name) {
    // RTLD_NEXT searches the objects after this one. Calling the function by its name would end up
    // in the replacement again.
    void* symbol = dlsym(RTLD_NEXT, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

void CountingFileCall() {
    // Counted before the call is passed on, so a call that fails counts too.
    if (CountingNow()) g_countedFileCalls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// File calls: counted on the counting threads, then passed to the next definition.
extern "C" {
int open(const char* path, int flags, ...) {
    CountingFileCall();
    using Fn = int (*)(const char*, int, ...);
    static const Fn next = CountingNextDefinition<Fn>("open");
    va_list ap;
    va_start(ap, flags);
    // The mode argument exists just for these flags, and reading it otherwise is undefined.
    // O_TMPFILE includes the bits of O_DIRECTORY, so the whole mask is compared; a plain directory
    // open would pass a test for non-zero.
    const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = hasMode ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return next(path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    CountingFileCall();
    using Fn = FILE* (*)(const char*, const char*);
    static const Fn next = CountingNextDefinition<Fn>("fopen");
    return next(path, mode);
}
ssize_t write(int fd, const void* buffer, size_t count) {
    CountingFileCall();
    using Fn = ssize_t (*)(int, const void*, size_t);
    static const Fn next = CountingNextDefinition<Fn>("write");
    return next(fd, buffer, count);
}
}
