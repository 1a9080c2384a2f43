#include "foundation/BulkMemory.h"

#include "platform/win/HugeMapping.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TALVO_BULK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVO_BULK_ASAN 1
#endif
#endif

#ifdef TALVO_BULK_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The helpers live in bulkmem so that their short names stay clear of unity-batch neighbours.
namespace bulkmem {
namespace {

constexpr size_t kHugePage = hugemap::kHugePage;
constexpr size_t kSmallPage = 4096;
constexpr size_t kRegion = size_t{32} << 20;
// Blocks above this get a region of their own, so a shared region wastes at most a quarter.
constexpr size_t kShareLimit = kRegion / 4;
constexpr size_t kHeader = 16;
constexpr size_t kAlignFrom = size_t{1} << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Regions sit outside any allocator, so the sanitizers are told what is live and where pointers
// may be kept.
void Mark(void* p, size_t n, bool live) {
#ifdef TALVO_BULK_ASAN
    if (live) ASAN_UNPOISON_MEMORY_REGION(p, n);
    else ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n, (void)live;
#endif
}

void Poison(void* p, size_t n) { Mark(p, n, false); }
void Unpoison(void* p, size_t n) { Mark(p, n, true); }

struct Region {
    char* base;
    size_t size;
    size_t used;    // bump offset: bytes past it have never been handed out
    size_t blocks;  // blocks alive
    size_t bytes;   // their sizes
};

struct State {
    std::mutex lock;
    std::vector<Region> regions;  // ordered by base
    char* current = nullptr;      // the shared region new small blocks come from
};

State& S() {
    static State* state = new State;  // never destroyed: stores may be freed during exit
    return *state;
}

// A 2 MiB-aligned mapping of size bytes (a multiple of 2 MiB) that asks for huge pages.
char* MapRegion(size_t size) {
    char* aligned = static_cast<char*>(hugemap::Map(size, size));
    if (aligned) Poison(aligned, size);
    return aligned;
}

void UnmapRegion(const Region& r) {
    Unpoison(r.base, r.size);
    hugemap::Unmap(r.base, r.size);
}

// The region holding p, or end().
std::vector<Region>::iterator Find(State& s, const void* p) {
    const char* c = static_cast<const char*>(p);
    auto it = std::upper_bound(s.regions.begin(), s.regions.end(), c,
                               [](const char* q, const Region& r) { return q < r.base; });
    if (it == s.regions.begin()) return s.regions.end();
    --it;
    return c < it->base + it->size ? it : s.regions.end();
}

std::vector<Region>::iterator AddRegion(State& s, size_t size) {
    char* base = MapRegion(size);
    if (!base) return s.regions.end();
    auto at = std::upper_bound(s.regions.begin(), s.regions.end(), base,
                               [](const char* q, const Region& r) { return q < r.base; });
    try {
        return s.regions.insert(at, Region{base, size, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        UnmapRegion(Region{base, size, 0, 0, 0});
        return s.regions.end();
    }
}

size_t BlockSize(const void* p) {
    char* header = static_cast<char*>(const_cast<void*>(p)) - kHeader;
    Unpoison(header, sizeof(size_t));
    size_t bytes = 0;
    std::memcpy(&bytes, header, sizeof bytes);
    Poison(header, sizeof(size_t));
    return bytes;
}

}  // namespace

void* Allocate(size_t bytes) {
    if (bytes == 0 || bytes > (SIZE_MAX >> 2)) return nullptr;
    const size_t span = kHeader + RoundUp(bytes, 16);
    State& s = S();
    char* block = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.regions.end();
        size_t at = 0;
        if (span > kShareLimit) {
            it = AddRegion(s, RoundUp(span, kHugePage));
        } else {
            // A large block starts a huge page: one that fills only part of its room (a reader's
            // guess at its size) then touches no more huge pages than its bytes need.
            if (s.current) it = Find(s, s.current);
            if (it != s.regions.end()) at = span >= kAlignFrom ? RoundUp(it->used, kHugePage) : it->used;
            if (it == s.regions.end() || at + span > it->size) {
                it = AddRegion(s, kRegion);
                s.current = it == s.regions.end() ? nullptr : it->base;
                at = 0;
            }
        }
        if (it != s.regions.end()) {
            block = it->base + at;
            it->used = at + span;
            ++it->blocks;
            it->bytes += bytes;
            Unpoison(block, sizeof(size_t));
            std::memcpy(block, &bytes, sizeof bytes);
            Poison(block, sizeof(size_t));
            Unpoison(block + kHeader, bytes);
        }
    }
    // Fresh pages are zero already; without a region calloc gives the same.
    return block ? block + kHeader : std::calloc(1, bytes);
}

void Free(void* p) {
    if (!p) return;
    State& s = S();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = Find(s, p);
        if (it != s.regions.end()) {
            const size_t bytes = BlockSize(p);
            char* first = static_cast<char*>(p) - kHeader;
            char* end = static_cast<char*>(p) + RoundUp(bytes, 16);
            Poison(first, static_cast<size_t>(end - first));
            --it->blocks;
            it->bytes -= bytes;
            if (it->blocks == 0) {
                if (s.current == it->base) s.current = nullptr;
                UnmapRegion(*it);
                s.regions.erase(it);
                return;
            }
            // Whole pages of the block go back now; the region never hands them out again.
            char* from = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(first), kSmallPage));
            char* to = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(end) / kSmallPage * kSmallPage);
            if (from < to) madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
            return;
        }
    }
    std::free(p);
}

void* Resize(void* p, size_t bytes) {
    if (!p) return std::malloc(bytes);
    if (bytes == 0) {
        Free(p);
        return nullptr;
    }
    {
        State& s = S();
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = Find(s, p);
        if (it == s.regions.end()) return std::realloc(p, bytes);
        const size_t had = BlockSize(p);
        if (bytes <= had) {
            // A block that shrinks stays where it is (a reader's room cut to what it filled): the
            // whole huge pages past its new end go back (a part of one would split it), and the
            // region never hands them out again.
            char* header = static_cast<char*>(p) - kHeader;
            Unpoison(header, sizeof(size_t));
            std::memcpy(header, &bytes, sizeof bytes);
            Poison(header, sizeof(size_t));
            it->bytes -= had - bytes;
            char* end = static_cast<char*>(p) + RoundUp(bytes, 16);
            char* was = static_cast<char*>(p) + RoundUp(had, 16);
            Poison(static_cast<char*>(p) + bytes, static_cast<size_t>(was - static_cast<char*>(p)) - bytes);
            char* from = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(end), kHugePage));
            char* to = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(was) / kSmallPage * kSmallPage);
            if (from < to) madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
            return p;
        }
    }
    // A block that grows leaves its region: regions only grow at their end.
    void* moved = std::malloc(bytes);
    if (!moved) return nullptr;
    std::memcpy(moved, p, std::min(bytes, BlockSize(p)));
    Free(p);
    return moved;
}

bool InRegion(const void* p) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return p && Find(s, p) != s.regions.end();
}

size_t RegionBytesInUse() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    size_t n = 0;
    for (const Region& r : s.regions) n += r.bytes;
    return n;
}

size_t RegionCount() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.regions.size();
}

}  // namespace bulkmem
