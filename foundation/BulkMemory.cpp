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
    size_t dirty;   // bytes from base that may hold what earlier blocks wrote
    size_t emptied; // when it was last emptied (spares only)
};

struct State {
    std::mutex lock;
    std::vector<Region> regions;  // ordered by base
    char* current = nullptr;      // the shared region new small blocks come from
    size_t spareBytes = 0;        // regions without blocks, kept
    size_t emptiedCount = 0;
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
        return s.regions.insert(at, Region{base, size, 0, 0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        UnmapRegion(Region{base, size, 0, 0, 0, 0, 0});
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

// Pages whose bytes nobody needs go back at once. Deferring it (the kernel taking them only when
// memory runs short) cost a one-off conversion more at its quit than a repeated load saved.
void GiveBack(char* from, char* to) {
    if (from < to) madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
}

bool IsSpare(const Region& r) { return r.blocks == 0 && r.used == 0; }

// A spare of at least size bytes taken back into use, or end(): the one with the most pages
// written before (the most a new block finds in place), the smaller of two alike.
std::vector<Region>::iterator TakeSpare(State& s, size_t size) {
    auto best = s.regions.end();
    for (auto it = s.regions.begin(); it != s.regions.end(); ++it) {
        if (!IsSpare(*it) || it->size < size) continue;
        if (best == s.regions.end() || it->dirty > best->dirty || (it->dirty == best->dirty && it->size < best->size)) best = it;
    }
    if (best != s.regions.end()) s.spareBytes -= best->size;
    return best;
}

void DropRegion(State& s, std::vector<Region>::iterator it) {
    if (IsSpare(*it)) s.spareBytes -= it->size;
    UnmapRegion(*it);
    s.regions.erase(it);
}

// A region whose last block went stays mapped as a spare while the spares fit the limit, the ones
// emptied longest ago making room: a repeated load then neither maps nor unmaps regions. Its
// blocks' whole pages went back as they went; what remains is bytes at their edges.
void Retire(State& s, std::vector<Region>::iterator it) {
    if (s.current == it->base) s.current = nullptr;
    it->dirty = std::min(it->size, std::max(it->dirty, RoundUp(it->used, kHugePage)));
    it->used = 0;
    it->bytes = 0;
    if (it->size > kSpareLimit) {
        UnmapRegion(*it);
        s.regions.erase(it);
        return;
    }
    char* const base = it->base;
    const size_t size = it->size;
    while (s.spareBytes + size > kSpareLimit) {
        auto oldest = s.regions.end();
        for (auto r = s.regions.begin(); r != s.regions.end(); ++r)
            if (IsSpare(*r) && r->base != base && (oldest == s.regions.end() || r->emptied < oldest->emptied)) oldest = r;
        DropRegion(s, oldest);
    }
    it = Find(s, base);
    it->emptied = ++s.emptiedCount;
    s.spareBytes += size;
}

// Zeroes n bytes at p where a spare's earlier blocks may have written them. Only pages still in
// memory can hold anything: the rest (never touched, or given back) read as zero, and writing
// them would have the kernel zero a fresh page first.
void ClearWritten(char* p, size_t n) {
    constexpr size_t kPagesAtOnce = 1024;
    unsigned char resident[kPagesAtOnce];
    char* const end = p + n;
    char* page = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) / kSmallPage * kSmallPage);
    while (page < end) {
        const size_t pages = std::min(kPagesAtOnce, (static_cast<size_t>(end - page) + kSmallPage - 1) / kSmallPage);
        const bool known = mincore(page, pages * kSmallPage, resident) == 0;
        for (size_t i = 0; i < pages; ++i) {
            if (known && !(resident[i] & 1)) continue;
            char* from = std::max(p, page + i * kSmallPage);
            char* to = std::min(end, page + (i + 1) * kSmallPage);
            std::memset(from, 0, static_cast<size_t>(to - from));
        }
        page += pages * kSmallPage;
    }
}

// A block of bytes from the regions, its bytes zeroed when asked; null without a region.
void* Carve(size_t bytes, bool zeroed) {
    const size_t span = kHeader + RoundUp(bytes, 16);
    State& s = S();
    char* block = nullptr;
    size_t clear = 0;  // bytes of the block that may hold earlier writes
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.regions.end();
        size_t at = 0;
        if (span > kShareLimit) {
            const size_t size = RoundUp(span, kHugePage);
            it = TakeSpare(s, size);
            if (it == s.regions.end()) it = AddRegion(s, size);
        } else {
            // A large block starts a huge page: one that fills only part of its room (a reader's
            // guess at its size) then touches no more huge pages than its bytes need.
            if (s.current) it = Find(s, s.current);
            if (it != s.regions.end()) at = span >= kAlignFrom ? RoundUp(it->used, kHugePage) : it->used;
            if (it == s.regions.end() || at + span > it->size) {
                it = TakeSpare(s, kRegion);
                if (it == s.regions.end()) it = AddRegion(s, kRegion);
                s.current = it == s.regions.end() ? nullptr : it->base;
                at = 0;
            }
        }
        if (it == s.regions.end()) return nullptr;
        block = it->base + at;
        it->used = at + span;
        ++it->blocks;
        it->bytes += bytes;
        Unpoison(block, sizeof(size_t));
        std::memcpy(block, &bytes, sizeof bytes);
        Poison(block, sizeof(size_t));
        Unpoison(block + kHeader, bytes);
        if (zeroed && at + kHeader < it->dirty) clear = std::min(bytes, it->dirty - at - kHeader);
    }
    // Fresh pages are zero already; those of a spare may not be.
    if (clear) ClearWritten(block + kHeader, clear);
    return block + kHeader;
}

}  // namespace

void* Allocate(size_t bytes) {
    if (bytes == 0 || bytes > (SIZE_MAX >> 2)) return nullptr;
    void* block = Carve(bytes, true);
    // Without a region calloc gives the same.
    return block ? block : std::calloc(1, bytes);
}

void* AllocateForWrite(size_t bytes) {
    if (bytes == 0 || bytes > (SIZE_MAX >> 2)) return nullptr;
    void* block = Carve(bytes, false);
    return block ? block : std::malloc(bytes);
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
            // Whole pages of the block go back; the region hands them out again only once it is
            // empty and taken as a spare.
            char* from = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(first), kSmallPage));
            char* to = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(end) / kSmallPage * kSmallPage);
            if (it->blocks == 0) {
                GiveBack(from, to);
                Retire(s, it);
                return;
            }
            GiveBack(from, to);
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
            GiveBack(from, to);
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
    return static_cast<size_t>(std::count_if(s.regions.begin(), s.regions.end(), [](const Region& r) { return !IsSpare(r); }));
}

size_t SpareBytes() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.spareBytes;
}

void ReleaseSpares() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    for (size_t i = 0; i < s.regions.size();) {
        if (IsSpare(s.regions[i])) DropRegion(s, s.regions.begin() + static_cast<std::ptrdiff_t>(i));
        else ++i;
    }
}

}  // namespace bulkmem
