#include "platform/win/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/HugeMapping.h"
#include "platform/win/MemoryBlocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TALVO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TALVO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TALVO_POISON(p, n) ((void)(p), (void)(n))
#define TALVO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr SIZE_T kMaxBlock = 0xFFFFFFFFu;

struct Block {
    HGLOBAL handle = nullptr;
    BYTE* data = nullptr;  // null for a discarded movable block
    SIZE_T size = 0;
    SIZE_T capacity = 0;   // bytes allocated; [size, capacity) is poisoned under ASan
    bool moveable = false;
    bool discardable = false;
    bool mapped = false;   // data is a reservation of its own (MapLarge), capacity its committed part
    unsigned lockCount = 0;
};

// Every live block, by handle and by address. Movable handles are tokens that are never reused
// and never point at memory, so a stale or dereferenced handle cannot reach another block's data.
struct Heap {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block*> byHandle;
    std::unordered_map<const void*, Block*> byData;
    uintptr_t nextToken = 0x10000;

    HGLOBAL NewToken() {
        HGLOBAL token = reinterpret_cast<HGLOBAL>(nextToken);
        nextToken += 16;
        return token;
    }
    Block* Find(HGLOBAL handle) {
        auto it = byHandle.find(handle);
        return it == byHandle.end() ? nullptr : it->second;
    }
};

Heap& TheHeap() {
    static Heap* heap = new Heap;  // lives to the end of the process: blocks may be freed late
    return *heap;
}

BYTE* AllocateData(SIZE_T capacity) {
    return static_cast<BYTE*>(std::malloc(capacity ? capacity : 1));
}

// A large movable block gets a reservation of the largest size a block may have, aligned and
// marked for huge pages, and commits it as it grows: growing never moves or copies it, and a
// stream tens of megabytes long takes one fault per 2 MiB instead of one per page (first touches
// of fresh memory are most of what filling such a block costs). Smaller blocks stay on the heap.
constexpr SIZE_T kHugePage = hugemap::kHugePage;
constexpr SIZE_T kMapFrom = SIZE_T(8) << 20;
constexpr SIZE_T kReservation = (kMaxBlock + kHugePage) & ~(kHugePage - 1);

SIZE_T RoundToHugePage(SIZE_T bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// The last reservation freed, kept for the next large block when its committed part is at most
// kKeepSpare: a stream filled again and again (a project saved into memory) then writes pages it
// has had before instead of taking the kernel's fault and zero fill on each of them.
constexpr SIZE_T kKeepSpare = SIZE_T(256) << 20;
struct SpareReservation {
    std::mutex mutex;
    BYTE* data = nullptr;
    SIZE_T committed = 0;
};

SpareReservation& TheSpare() {
    static SpareReservation* spare = new SpareReservation;  // blocks may be freed late
    return *spare;
}

// The spare reservation with at least `bytes` committed and, when `zeroed`, its first `bytes`
// zero; null when there is none or it cannot grow.
BYTE* TakeSpare(SIZE_T bytes, bool zeroed, SIZE_T* committed) {
    SpareReservation& spare = TheSpare();
    BYTE* data = nullptr;
    SIZE_T had = 0;
    {
        std::lock_guard<std::mutex> lock(spare.mutex);
        data = std::exchange(spare.data, nullptr);
        had = std::exchange(spare.committed, 0);
    }
    if (!data) return nullptr;
    const SIZE_T wanted = RoundToHugePage(bytes);
    if (wanted > had && !hugemap::Commit(data, had, wanted)) {
        hugemap::Unmap(data, kReservation);
        return nullptr;
    }
    // Pages committed now are fresh (zero); those it had hold what its last block left.
    if (zeroed) std::memset(data, 0, bytes < had ? bytes : had);
    *committed = wanted > had ? wanted : had;
    return data;
}

// A reservation with its first `capacity` bytes (rounded up) readable and writable, all zero
// when `zeroed`; null when the system refuses (the caller falls back to the heap).
BYTE* MapLarge(SIZE_T capacity, SIZE_T* committed, bool zeroed) {
    if (BYTE* spare = TakeSpare(capacity, zeroed, committed)) return spare;
    *committed = RoundToHugePage(capacity);
    return static_cast<BYTE*>(hugemap::Map(kReservation, *committed));
}

void FreeReservation(BYTE* data, SIZE_T committed) {
    if (committed <= kKeepSpare) {
        SpareReservation& spare = TheSpare();
        std::lock_guard<std::mutex> lock(spare.mutex);
        if (!spare.data) {
            spare.data = data;
            spare.committed = committed;
            return;
        }
    }
    hugemap::Unmap(data, kReservation);
}

void FreeData(Block* block) {
    if (!block->data) return;
    TALVO_UNPOISON(block->data, block->capacity);
    if (block->mapped)
        FreeReservation(block->data, block->capacity);
    else
        std::free(block->data);
    block->data = nullptr;
    block->capacity = 0;
    block->mapped = false;
}

// Sets the logical size inside the capacity: new bytes are zero, the rest is poisoned.
void SetSizeInPlace(Block* block, SIZE_T bytes) {
    if (bytes > block->size) {
        TALVO_UNPOISON(block->data + block->size, bytes - block->size);
        std::memset(block->data + block->size, 0, bytes - block->size);
    } else if (bytes < block->size) {
        TALVO_POISON(block->data + bytes, block->size - bytes);
    }
    block->size = bytes;
}

HGLOBAL AllocBlock(UINT flags, SIZE_T bytes, UINT validFlags) {
    if (flags & ~validFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block* block = new (std::nothrow) Block;
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->moveable = (flags & GMEM_MOVEABLE) != 0;
    block->discardable = block->moveable && (flags & 0x0F00);
    if (block->moveable && bytes >= kMapFrom) {
        block->data = MapLarge(bytes, &block->capacity, true);
        if (block->data) {
            block->mapped = true;
            block->size = bytes;
            TALVO_POISON(block->data + bytes, block->capacity - bytes);
        }
    }
    if (!block->data && (!block->moveable || bytes > 0)) {
        block->data = AllocateData(bytes);
        if (!block->data) {
            delete block;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->capacity = bytes;
        block->size = bytes;
        std::memset(block->data, 0, bytes);  // new memory always reads as zero
    }
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    block->handle = block->moveable ? heap.NewToken() : reinterpret_cast<HGLOBAL>(block->data);
    try {
        heap.byHandle[block->handle] = block;
        if (block->data) heap.byData[block->data] = block;
    } catch (const std::bad_alloc&) {
        // Short of memory for the handle's entry: no block, as when the data itself is refused.
        heap.byHandle.erase(block->handle);
        FreeData(block);
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block->handle;
}

// Runs f(heap, block) under the heap's lock for a live handle; a dead one gives `failure`
// with ERROR_INVALID_HANDLE.
template <typename R, typename F>
R WithBlock(HGLOBAL mem, R failure, F&& f) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = heap.Find(mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    return f(heap, block);
}
// The capacity for `bytes` in a block that grows: half as much again as it had, at least `bytes`.
SIZE_T GrownCapacity(const Block* block, SIZE_T bytes) {
    if (!block->data) return bytes;
    const SIZE_T grown = block->capacity + block->capacity / 2;
    return grown > bytes ? (grown < kMaxBlock ? grown : kMaxBlock) : bytes;
}

// A block's entry by handle under a new handle: the same node, so nothing is allocated.
void Rekey(Heap& heap, Block* block, HGLOBAL handle) {
    auto entry = heap.byHandle.extract(block->handle);
    block->handle = handle;
    entry.key() = handle;
    heap.byHandle.insert(std::move(entry));
}

// Gives the block `capacity` bytes of memory, moving its contents (realloc moves large blocks by
// remapping their pages rather than copying them). The size stays; the room beyond it is poisoned.
// A fixed block's handle is its address, so it follows the memory.
bool Relocate(Heap& heap, Block* block, SIZE_T capacity) {
    if (block->mapped) {
        // Grows in place: more of its reservation is committed.
        const SIZE_T committed = RoundToHugePage(capacity);
        if (!hugemap::Commit(block->data, block->capacity, committed)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        TALVO_POISON(block->data + block->capacity, committed - block->capacity);
        block->capacity = committed;
        return true;
    }
    // The block's entries move with its memory: each is taken out and put back under the new key,
    // never made anew, so that no shortage of memory for the tables can strand a block whose memory
    // has moved. A discarded block has none by address: one is made first, under a key no memory
    // has (the block's own address).
    const void* const oldKey = block->data ? static_cast<const void*>(block->data) : static_cast<const void*>(block);
    if (!block->data) {
        try {
            heap.byData.try_emplace(oldKey, block);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    const auto refuse = [&] {
        if (!block->data) heap.byData.erase(oldKey);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    };
    BYTE* data = nullptr;
    SIZE_T committed = capacity;
    // The bytes past the size are the caller's to fill (or zero): a reused reservation's stay as they are.
    if (block->moveable && capacity >= kMapFrom) data = MapLarge(capacity, &committed, false);
    if (data) {
        // Off the heap once, into a reservation it will not leave.
        if (block->data) {
            TALVO_UNPOISON(block->data, block->capacity);
            std::memcpy(data, block->data, block->size);
            std::free(block->data);
        }
        block->mapped = true;
    } else if (block->data) {
        TALVO_UNPOISON(block->data, block->capacity);
        data = static_cast<BYTE*>(std::realloc(block->data, capacity ? capacity : 1));
        if (!data) {
            TALVO_POISON(block->data + block->size, block->capacity - block->size);
            return refuse();
        }
    } else {
        data = AllocateData(capacity);
        if (!data) return refuse();
    }
    TALVO_POISON(data + block->size, committed - block->size);
    block->data = data;
    block->capacity = committed;
    // As many entries as before, so the table takes the node back without growing.
    auto byData = heap.byData.extract(oldKey);
    byData.key() = data;
    heap.byData.insert(std::move(byData));
    if (!block->moveable) Rekey(heap, block, reinterpret_cast<HGLOBAL>(data));
    return true;
}


// Resizes or modifies a live block; the caller holds the heap's lock.
HGLOBAL ReAllocLocked(Heap& heap, Block* block, SIZE_T bytes, UINT flags) {
    if (flags & GMEM_MODIFY) {
        if ((flags & GMEM_MOVEABLE) && !block->moveable) {
            block->moveable = true;
            Rekey(heap, block, heap.NewToken());
        }
        if (block->moveable) block->discardable = (flags & 0x0F00) != 0;
        return block->handle;
    }
    if (bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (block->moveable && bytes == 0 && block->lockCount == 0) {
        // An unlocked movable block resized to 0 is discarded.
        if (block->data) heap.byData.erase(block->data);
        FreeData(block);
        block->size = 0;
        return block->handle;
    }
    if (block->data && bytes <= block->capacity) {
        SetSizeInPlace(block, bytes);
        return block->handle;
    }
    // The block must move (or a discarded block gets memory again).
    // A block in a reservation of its own grows without moving, locked or not.
    bool locked = block->moveable ? block->lockCount > 0 : true;
    if (block->data && locked && !block->mapped && !(flags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const SIZE_T capacity = block->moveable ? GrownCapacity(block, bytes) : bytes;
    if (!Relocate(heap, block, capacity)) return nullptr;
    // Relocation grows only: the old contents are all kept, the new bytes are zero.
    TALVO_UNPOISON(block->data + block->size, bytes - block->size);
    std::memset(block->data + block->size, 0, bytes - block->size);
    block->size = bytes;
    return block->handle;
}

// Makes room for `bytes` in a movable block without changing its size (the caller sets it);
// geometric, so a stream that appends stays linear. The room beyond the size stays poisoned.
bool GrowCapacity(Heap& heap, Block* block, SIZE_T bytes) {
    if (block->data && bytes <= block->capacity) return true;
    return Relocate(heap, block, GrownCapacity(block, bytes));
}

HGLOBAL ReAllocBlock(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    return WithBlock(mem, HGLOBAL(nullptr),
                     [&](Heap& heap, Block* block) { return ReAllocLocked(heap, block, bytes, flags); });
}

LPVOID LockBlock(HGLOBAL mem) {
    return WithBlock(mem, LPVOID(nullptr), [](Heap&, Block* block) -> LPVOID {
        if (!block->moveable) return block->data;
        if (!block->data) {
            SetLastError(ERROR_DISCARDED);
            return nullptr;
        }
        ++block->lockCount;
        return block->data;
    });
}

BOOL UnlockBlock(HGLOBAL mem) {
    return WithBlock(mem, BOOL(FALSE), [](Heap&, Block* block) -> BOOL {
        if (!block->moveable) return TRUE;  // fixed blocks are never locked
        if (block->lockCount == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        if (--block->lockCount > 0) return TRUE;
        SetLastError(NO_ERROR);
        return FALSE;
    });
}

SIZE_T SizeOfBlock(HGLOBAL mem) {
    return WithBlock(mem, SIZE_T(0), [](Heap&, Block* block) { return block->size; });
}

HGLOBAL FreeBlock(HGLOBAL mem) {
    if (!mem) return nullptr;
    return WithBlock(mem, mem, [](Heap& heap, Block* block) -> HGLOBAL {
        heap.byHandle.erase(block->handle);
        if (block->data) heap.byData.erase(block->data);
        FreeData(block);
        delete block;
        return nullptr;
    });
}

HGLOBAL HandleOfBlock(LPCVOID address) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    auto it = heap.byData.find(address);
    if (it == heap.byData.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second->handle;
}

UINT FlagsOfBlock(HGLOBAL mem) {
    return WithBlock(mem, UINT(GMEM_INVALID_HANDLE), [](Heap&, Block* block) {
        UINT flags = block->lockCount > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : block->lockCount;
        if (block->discardable) flags |= GMEM_DISCARDABLE;
        if (block->moveable && !block->data) flags |= GMEM_DISCARDED;
        return flags;
    });
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return AllocBlock(flags, bytes, GMEM_VALID_FLAGS); }
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return ReAllocBlock(mem, bytes, flags); }
LPVOID GlobalLock(HGLOBAL mem) { return LockBlock(mem); }
BOOL GlobalUnlock(HGLOBAL mem) { return UnlockBlock(mem); }
SIZE_T GlobalSize(HGLOBAL mem) { return SizeOfBlock(mem); }
HGLOBAL GlobalFree(HGLOBAL mem) { return FreeBlock(mem); }
HGLOBAL GlobalHandle(LPCVOID address) { return HandleOfBlock(address); }
UINT GlobalFlags(HGLOBAL mem) { return FlagsOfBlock(mem); }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return AllocBlock(flags, bytes, LMEM_VALID_FLAGS); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return ReAllocBlock(mem, bytes, flags); }
LPVOID LocalLock(HLOCAL mem) { return LockBlock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return UnlockBlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return SizeOfBlock(mem); }
HLOCAL LocalFree(HLOCAL mem) { return FreeBlock(mem); }
HLOCAL LocalHandle(LPCVOID address) { return HandleOfBlock(address); }
UINT LocalFlags(HLOCAL mem) { return FlagsOfBlock(mem); }

// ---------------------------------------------------------------------------------------------
// Virtual memory

namespace {

enum PageState : BYTE { kReserved = 0, kCommitted = 1, kLocked = 2 };

struct Region {
    SIZE_T size = 0;
    std::vector<BYTE> pages;  // PageState bits per page
};

struct VirtualSpace {
    std::mutex mutex;
    std::map<uintptr_t, Region> regions;  // by base address

    // The region holding [address, address + size), or null.
    std::pair<uintptr_t, Region*> Find(uintptr_t address, SIZE_T size) {
        auto it = regions.upper_bound(address);
        if (it == regions.begin()) return {0, nullptr};
        --it;
        uintptr_t base = it->first;
        if (address - base >= it->second.size || size > it->second.size - (address - base)) return {0, nullptr};
        return {base, &it->second};
    }
};

VirtualSpace& TheSpace() {
    static VirtualSpace* space = new VirtualSpace;
    return *space;
}

SIZE_T PageSize() {
    static SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    return page;
}

bool ProtectionOf(DWORD protect, int* prot) {
    switch (protect & 0xFF) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
    }
}

// Page-aligned [first, last) around [address, address + size).
void PageSpan(uintptr_t address, SIZE_T size, uintptr_t* first, uintptr_t* last) {
    SIZE_T page = PageSize();
    *first = address & ~(page - 1);
    *last = (address + size + page - 1) & ~(page - 1);
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    int prot = 0;
    if (size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE)) || !ProtectionOf(protect, &prot) ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    VirtualSpace& space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    SIZE_T page = PageSize();
    bool commit = (allocationType & MEM_COMMIT) != 0;
    if (!address || (allocationType & MEM_RESERVE)) {
        if (size > (SIZE_T(1) << 46)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SIZE_T length = (size + page - 1) & ~(page - 1);
        int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void* hint = nullptr;
        if (address) {
            constexpr uintptr_t kGranularity = 0x10000;
            hint = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(kGranularity - 1));
            flags |= MAP_FIXED_NOREPLACE;
        }
        void* base = mmap(hint, length, commit ? prot : PROT_NONE, flags, -1, 0);
        if (base == MAP_FAILED || (hint && base != hint)) {
            if (base != MAP_FAILED) munmap(base, length);
            SetLastError(hint ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        Region region;
        region.size = length;
        region.pages.assign(length / page, commit ? kCommitted : kReserved);
        space.regions[reinterpret_cast<uintptr_t>(base)] = std::move(region);
        return base;
    }
    // Commit pages of an existing reservation.
    uintptr_t first, last;
    PageSpan(reinterpret_cast<uintptr_t>(address), size, &first, &last);
    auto [base, region] = space.Find(first, last - first);
    if (!region) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    for (uintptr_t p = first; p < last; p += page) region->pages[(p - base) / page] |= kCommitted;
    return reinterpret_cast<LPVOID>(first);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    VirtualSpace& space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    if (freeType == MEM_RELEASE) {
        auto it = space.regions.find(addr);
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (it == space.regions.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        munmap(address, it->second.size);
        space.regions.erase(it);
        return TRUE;
    }
    if (freeType != MEM_DECOMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t first, last;
    if (size == 0) {
        auto it = space.regions.find(addr);
        if (it == space.regions.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        first = addr;
        last = addr + it->second.size;
    } else {
        PageSpan(addr, size, &first, &last);
    }
    auto [base, region] = space.Find(first, last - first);
    if (!region) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    void* start = reinterpret_cast<void*>(first);
    munlock(start, last - first);
    madvise(start, last - first, MADV_DONTNEED);  // recommitted pages read as zero again
    mprotect(start, last - first, PROT_NONE);
    SIZE_T page = PageSize();
    for (uintptr_t p = first; p < last; p += page) region->pages[(p - base) / page] = kReserved;
    return TRUE;
}

namespace {

// The region holding the pages of [address, address + size) when each page has all the bits of
// `required`; otherwise null with the error set (missingError for a page without them).
Region* FindPages(VirtualSpace& space, LPVOID address, SIZE_T size, BYTE required, DWORD missingError,
                  uintptr_t* base, uintptr_t* first, uintptr_t* last) {
    PageSpan(reinterpret_cast<uintptr_t>(address), size, first, last);
    auto [regionBase, region] = space.Find(*first, *last - *first);
    if (!region || size == 0) {
        SetLastError(region ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    SIZE_T page = PageSize();
    for (uintptr_t p = *first; p < *last; p += page)
        if ((region->pages[(p - regionBase) / page] & required) != required) {
            SetLastError(missingError);
            return nullptr;
        }
    *base = regionBase;
    return region;
}

}  // namespace

BOOL VirtualLock(LPVOID address, SIZE_T size) {
    VirtualSpace& space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    uintptr_t base, first, last;
    Region* region = FindPages(space, address, size, kCommitted, ERROR_NOACCESS, &base, &first, &last);
    if (!region) return FALSE;
    if (mlock(reinterpret_cast<void*>(first), last - first) != 0) {
        SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_WORKING_SET_QUOTA);
        return FALSE;
    }
    SIZE_T page = PageSize();
    for (uintptr_t p = first; p < last; p += page) region->pages[(p - base) / page] |= kLocked;
    return TRUE;
}

BOOL VirtualUnlock(LPVOID address, SIZE_T size) {
    VirtualSpace& space = TheSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    uintptr_t base, first, last;
    Region* region = FindPages(space, address, size, kLocked, ERROR_NOT_LOCKED, &base, &first, &last);
    if (!region) return FALSE;
    munlock(reinterpret_cast<void*>(first), last - first);
    SIZE_T page = PageSize();
    for (uintptr_t p = first; p < last; p += page) region->pages[(p - base) / page] &= ~kLocked;
    return TRUE;
}

namespace {

// The block behind a stream's handle, under the heap's lock.
template <typename F>
HRESULT WithStreamBlock(HGLOBAL* handle, F&& f) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> lock(heap.mutex);
    Block* block = heap.Find(*handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return STG_E_INVALIDHANDLE;
    }
    return f(heap, block);
}

}  // namespace

HRESULT TalvoGlobalRead(HGLOBAL* handle, ULONGLONG* position, void* dst, ULONG cb, ULONG* copied) {
    *copied = 0;
    return WithStreamBlock(handle, [&](Heap&, Block* block) -> HRESULT {
        const ULONGLONG offset = *position;
        if (offset >= block->size || !block->data) return S_OK;
        SIZE_T left = block->size - static_cast<SIZE_T>(offset);
        ULONG count = left < cb ? static_cast<ULONG>(left) : cb;
        if (count) std::memcpy(dst, block->data + offset, count);
        *position = offset + count;
        *copied = count;
        return S_OK;
    });
}

HRESULT TalvoGlobalWrite(HGLOBAL* handle, ULONGLONG* position, const void* src, ULONG cb) {
    return WithStreamBlock(handle, [&](Heap& heap, Block* block) -> HRESULT {
        const ULONGLONG offset = *position;
        if (offset > kMaxBlock || cb > kMaxBlock - offset) return STG_E_MEDIUMFULL;
        SIZE_T end = static_cast<SIZE_T>(offset) + cb;
        if (end > block->size || !block->data) {
            // Growing zero-fills any gap left by a seek past the end; the written bytes need none.
            if (!GrowCapacity(heap, block, end)) return STG_E_MEDIUMFULL;
            TALVO_UNPOISON(block->data + block->size, end - block->size);
            if (offset > block->size) std::memset(block->data + block->size, 0, static_cast<SIZE_T>(offset) - block->size);
            block->size = end;
        }
        if (cb) std::memcpy(block->data + offset, src, cb);
        *handle = block->handle;
        *position = end;
        return S_OK;
    });
}

HRESULT TalvoGlobalBeginWrite(HGLOBAL handle, ULONGLONG written, ULONGLONG room, BYTE** data, SIZE_T* capacity) {
    *data = nullptr;
    *capacity = 0;
    return WithStreamBlock(&handle, [&](Heap& heap, Block* block) -> HRESULT {
        if (!block->moveable) return E_INVALIDARG;
        if (written > block->size) {
            // What was written in place is the block's before it may move (a move keeps the size).
            if (!block->data || written > block->capacity) return E_INVALIDARG;
            block->size = static_cast<SIZE_T>(written);
        }
        if (room > kMaxBlock) return STG_E_MEDIUMFULL;
        if (!GrowCapacity(heap, block, static_cast<SIZE_T>(room ? room : 1))) return STG_E_MEDIUMFULL;
        // The room past the size is the writer's until the writing ends.
        TALVO_UNPOISON(block->data + block->size, block->capacity - block->size);
        *data = block->data;
        *capacity = block->capacity;
        return S_OK;
    });
}

HRESULT TalvoGlobalEndWrite(HGLOBAL handle, ULONGLONG size) {
    return WithStreamBlock(&handle, [&](Heap&, Block* block) -> HRESULT {
        if (!block->data) return size == 0 ? S_OK : E_UNEXPECTED;
        if (size > block->capacity) return E_INVALIDARG;
        if (size > block->size) block->size = static_cast<SIZE_T>(size);
        TALVO_POISON(block->data + block->size, block->capacity - block->size);
        return S_OK;
    });
}

HRESULT TalvoGlobalWithSize(HGLOBAL* handle, HRESULT (*op)(void* context, ULONGLONG size), void* context) {
    return WithStreamBlock(handle, [&](Heap&, Block* block) -> HRESULT { return op(context, block->size); });
}

HRESULT TalvoGlobalResize(HGLOBAL* handle, ULONGLONG size) {
    return WithStreamBlock(handle, [&](Heap& heap, Block* block) -> HRESULT {
        if (size == block->size) return S_OK;
        if (size > kMaxBlock) return STG_E_MEDIUMFULL;
        HGLOBAL moved = ReAllocLocked(heap, block, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!moved) return STG_E_MEDIUMFULL;
        *handle = moved;  // a fixed block gets a new handle when it moves
        return S_OK;
    });
}
