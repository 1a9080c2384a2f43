/*
 * Reserves address space without access and opens it in steps: Map makes the first part usable,
 * Commit opens later ranges in place, and Unmap returns the whole reservation. No size is recorded
 * here, so Unmap must be given the same reserve as Map.
 */
#include "platform/win/HugeMapping.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define TALVO_HUGEMAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVO_HUGEMAP_ASAN 1
#endif
#endif

#ifdef TALVO_HUGEMAP_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace hugemap {
namespace {

size_t Round(size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* Map(size_t reserve, size_t commit) {
    reserve = Round(reserve);
    commit = Round(commit);
    if (reserve == 0 || commit > reserve) return nullptr;
    // One huge page extra guarantees an aligned start within the span. If raw lies at 3 MiB, base
    // becomes 4 MiB: 1 MiB is cut off in front and 1 MiB behind, leaving exactly reserve bytes.
    const size_t span = reserve + kHugePage;
    void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t base = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (base > start) munmap(raw, base - start);
    if (start + span > base + reserve)
        munmap(reinterpret_cast<void*>(base + reserve), start + span - (base + reserve));
    void* data = reinterpret_cast<void*>(base);
    madvise(data, reserve, MADV_HUGEPAGE);
    if (commit && mprotect(data, commit, PROT_READ | PROT_WRITE) != 0) {
        munmap(data, reserve);
        return nullptr;
    }
#ifdef TALVO_HUGEMAP_ASAN
    // Only the readable part of a root region is scanned, so the whole reservation is registered.
    __lsan_register_root_region(data, reserve);
#endif
    return data;
}

bool Commit(void* base, size_t from, size_t to) {
    if (to <= from) return true;
    return mprotect(static_cast<char*>(base) + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

void Unmap(void* base, size_t reserve) {
    if (!base) return;
    reserve = Round(reserve);
#ifdef TALVO_HUGEMAP_ASAN
    // Must name the same rounded range Map registered, and go before munmap so the leak checker
    // never scans unmapped addresses.
    __lsan_unregister_root_region(base, reserve);
#endif
    munmap(base, reserve);
}

}  // namespace hugemap
