/*
 * Counts C heap calls and standard stream writes, leaving the choice of threads to
 * CountingOnThisThreadNow, so pauses and exclusions apply here as well. In a sanitizer build the
 * heap calls are seen through the allocator's hooks; otherwise malloc and its relatives are
 * defined here and forward to glibc's entry points. The replaced operator new draws on malloc, so
 * one new that reaches it raises both this count and the allocator's own.
 */
#include "tests/support/CountingMalloc.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "tests/support/CountingAllocator.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Defining malloc here as well would bypass the sanitizer's allocator, and with it the checks on
// the heap.
#define TALVO_COUNT_WITH_SANITIZER_HOOKS 1
// The sanitizers' allocator interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// Separate from the operator new counts: ResetCounts leaves these alone, and
// ResetMallocAndLogCounts leaves those.
std::atomic<long> g_countedMallocs{0};
std::atomic<long> g_countedLogWrites{0};
std::atomic<long> g_countedCFrees{0};

// Runs inside malloc, so nothing in it may allocate, or it would call itself.
void CountMalloc() {
    if (!talvotest::CountingOnThisThreadNow()) return;
    g_countedMallocs.fetch_add(1, std::memory_order_relaxed);
    // As with operator new: TALVO_ABORT_ON_COUNTED=1 aborts at the first, to show where it is.
    static const bool abortOnCounted = std::getenv("TALVO_ABORT_ON_COUNTED") != nullptr;
    if (abortOnCounted) std::abort();
}

void CountCFree(const volatile void* p) {
    if (p && talvotest::CountingOnThisThreadNow()) g_countedCFrees.fetch_add(1, std::memory_order_relaxed);
}

// Counts calls, not bytes, and does not look at the stream: ten characters sent by fputc count as
// ten, to a file as well as to standard output.
void CountLogWrite() {
    if (talvotest::CountingOnThisThreadNow()) g_countedLogWrites.fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn MallocNextDefinition(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

#ifdef TALVO_COUNT_WITH_SANITIZER_HOOKS
// The sanitizer owns malloc: its allocator calls this for every allocation.
void CountingMallocHook(const volatile void*, size_t) { CountMalloc(); }
void CountingFreeHook(const volatile void* p) { CountCFree(p); }
// Installed while statics are initialised; allocations made before that are not seen.
[[maybe_unused]] const int g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&CountingMallocHook, &CountingFreeHook);
#endif

}  // namespace

namespace talvotest {

long CountedMallocs() { return g_countedMallocs.load(std::memory_order_relaxed); }
long CountedLogWrites() { return g_countedLogWrites.load(std::memory_order_relaxed); }
long CountedCFrees() { return g_countedCFrees.load(std::memory_order_relaxed); }
void ResetMallocAndLogCounts() {
    g_countedMallocs.store(0, std::memory_order_relaxed);
    g_countedCFrees.store(0, std::memory_order_relaxed);
    g_countedLogWrites.store(0, std::memory_order_relaxed);
}

}  // namespace talvotest

extern "C" {

#ifndef TALVO_COUNT_WITH_SANITIZER_HOOKS
// glibc's own entry points: the same heap that free() returns memory to.
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* p, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void* p) noexcept;

void* malloc(size_t size) noexcept {
    CountMalloc();
    return __libc_malloc(size);
}
void free(void* p) noexcept {
    CountCFree(p);
    __libc_free(p);
}
void* calloc(size_t count, size_t size) noexcept {
    CountMalloc();
    return __libc_calloc(count, size);
}
// Adds one malloc and no free, even where the block moves or is released.
void* realloc(void* p, size_t size) noexcept {
    CountMalloc();
    return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    CountMalloc();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    CountMalloc();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    CountMalloc();
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. Errors are returned, not put in errno, and *out stays untouched. The call has
    // been counted by then.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
#endif

// The log's standard-output writes: counted, then passed to the next definition.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    CountLogWrite();
    using Fn = size_t (*)(const void*, size_t, size_t, FILE*);
    static const Fn next = MallocNextDefinition<Fn>("fwrite");
    return next(data, size, count, stream);
}
int fputs(const char* text, FILE* stream) {
    CountLogWrite();
    using Fn = int (*)(const char*, FILE*);
    static const Fn next = MallocNextDefinition<Fn>("fputs");
    return next(text, stream);
}
int puts(const char* text) {
    CountLogWrite();
    using Fn = int (*)(const char*);
    static const Fn next = MallocNextDefinition<Fn>("puts");
    return next(text);
}
int fputc(int c, FILE* stream) {
    CountLogWrite();
    using Fn = int (*)(int, FILE*);
    static const Fn next = MallocNextDefinition<Fn>("fputc");
    return next(c, stream);
}
int vfprintf(FILE* stream, const char* format, va_list args) {
    CountLogWrite();
    using Fn = int (*)(FILE*, const char*, va_list);
    static const Fn next = MallocNextDefinition<Fn>("vfprintf");
    return next(stream, format, args);
}
int fprintf(FILE* stream, const char* format, ...) {
    CountLogWrite();
    using Fn = int (*)(FILE*, const char*, va_list);
    // Variable arguments cannot be handed on to another variadic function, so they go to vfprintf
    // as a va_list. Looking up the next definition passes by the vfprintf above, which would count
    // the write a second time.
    static const Fn next = MallocNextDefinition<Fn>("vfprintf");
    va_list args;
    va_start(args, format);
    const int n = next(stream, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
