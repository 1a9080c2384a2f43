/*
 * Counts heap allocations of one watched thread by getting in front of the allocator. In a plain
 * build the malloc family is replaced by wrappers that forward to glibc's __libc_ functions; under
 * the address or thread sanitizer a malloc hook is installed instead. Both routes end in
 * NoteAllocation, which compares the calling thread's kernel id with the watched id and raises a
 * shared atomic counter. CountAllocationsOf restarts the count, and CountedAllocations can be read
 * from a different thread.
 */
#include "tests/platform/mm/ThreadAllocations.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALVO_COUNT_THROUGH_SANITIZER 1
// The sanitizer runtime's hook call (its header comes with clang, not with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

std::atomic<DWORD> g_countedThread{0};
std::atomic<uint64_t> g_counted{0};
thread_local DWORD t_threadId = 0;  // static TLS: reading it allocates nothing

// Runs inside the allocator, so nothing here may allocate: a malloc call would come straight back
// in.
void NoteAllocation() {
    const DWORD watched = g_countedThread.load(std::memory_order_relaxed);
    if (watched == 0) return;
    // The id is fetched once per thread and kept, and not at all while nothing is watched, so
    // later calls skip the system call.
    if (t_threadId == 0) t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
    if (t_threadId == watched) g_counted.fetch_add(1, std::memory_order_relaxed);
}

#ifdef TALVO_COUNT_THROUGH_SANITIZER
void OnMalloc(const volatile void*, size_t) { NoteAllocation(); }
void OnFree(const volatile void*) {}
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

}  // namespace

#ifndef TALVO_COUNT_THROUGH_SANITIZER
// glibc's own entry points, under the names the program's calls reach.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* malloc(size_t size) noexcept {
    NoteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    NoteAllocation();
    return __libc_calloc(count, size);
}
// A realloc counts as one allocation even if the block stays where it is.
void* realloc(void* p, size_t size) noexcept {
    NoteAllocation();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    NoteAllocation();
    void* p = __libc_memalign(alignment, size);
    // On failure the caller's pointer is left as it was.
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
}
#endif

namespace talvotest {

void CountAllocationsOf(DWORD threadId) {
    // The count is cleared before the new id is published; the other way round, the new thread's
    // first allocations could be wiped.
    g_counted.store(0);
    g_countedThread.store(threadId);
}

uint64_t CountedAllocations() { return g_counted.load(); }

bool CanCountAllocations() {
#ifdef TALVO_COUNT_THROUGH_SANITIZER
    return g_hooked;
#else
    return true;
#endif
}

}  // namespace talvotest
