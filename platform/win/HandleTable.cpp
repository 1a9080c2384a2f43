// The handle table: slots in chunks that are never freed, each with a generation and a count of
// the lookups inside it, so that finding the object behind a handle takes no lock and a closed
// handle never reaches the object a later handle gets.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/KernelObject.h"

namespace talvo::win {

namespace {

constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);
constexpr uintptr_t kFirstValue = 0x1000;
constexpr unsigned kChunkBits = 10;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr unsigned kIndexBits = 22;  // 4 million handles open at once
constexpr uint32_t kMaxChunks = (1u << kIndexBits) / kChunkSize;
constexpr uint64_t kLive = uint64_t(1) << 31;
constexpr uint64_t kReaders = kLive - 1;

struct Slot {
    // Generation in the high half, kLive while a handle refers to it, and the lookups in progress.
    std::atomic<uint64_t> state{0};
    std::shared_ptr<KernelObject> object;  // changed only while no lookup can be inside
};

struct HandleTable {
    std::atomic<Slot*> chunks[kMaxChunks]{};
    std::mutex lock;  // inserting and handing back slots; lookups never take it
    uint32_t used = 0;
    std::deque<uint32_t> spare;  // oldest first, so a slot's generations are spread thin
    // Objects whose handle was closed while a thread still held them (a wait in progress): kept
    // until only this list holds them, so that thread's release is never the last one and the
    // object is freed here, by a later open or close.
    std::vector<std::shared_ptr<KernelObject>> retired;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of callers
    return *table;
}

uintptr_t Encode(uint32_t index, uint64_t generation) {
    return kFirstValue + ((generation << kIndexBits) | index) * 4;
}

// The slot a handle value names and the generation it was given in; null for anything else.
Slot* Decode(HANDLE handle, uint64_t& generation) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < kFirstValue || (value - kFirstValue) % 4 != 0) return nullptr;
    const uint64_t n = (value - kFirstValue) / 4;
    generation = n >> kIndexBits;
    if (generation > 0xFFFFFFFFu) return nullptr;
    const uint32_t index = static_cast<uint32_t>(n & ((uint64_t(1) << kIndexBits) - 1));
    Slot* chunk = Table().chunks[index >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
}

// Changes the state of a slot the handle still refers to; false for a closed handle.
template <class F>
bool ChangeLive(Slot& slot, uint64_t generation, F next) {
    uint64_t s = slot.state.load(std::memory_order_relaxed);
    do {
        if ((s >> 32) != generation || !(s & kLive)) return false;
    } while (!slot.state.compare_exchange_weak(s, next(s), std::memory_order_acquire, std::memory_order_relaxed));
    return true;
}

// The retired objects nobody else holds any more, taken out of the list (t.lock held) to be
// freed by the caller once it has let go of the lock.
std::vector<std::shared_ptr<KernelObject>> TakeUnheld(HandleTable& t) {
    std::vector<std::shared_ptr<KernelObject>> unheld;
    const auto from = std::partition(t.retired.begin(), t.retired.end(),
                                     [](const std::shared_ptr<KernelObject>& o) { return o.use_count() > 1; });
    if (from == t.retired.end()) return unheld;
    try {
        unheld.assign(std::make_move_iterator(from), std::make_move_iterator(t.retired.end()));
    } catch (...) {
        return unheld;  // without room they wait for the next call
    }
    t.retired.erase(from, t.retired.end());
    return unheld;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::vector<std::shared_ptr<KernelObject>> unheld;  // freed after the lock is let go
    std::lock_guard<std::mutex> guard(t.lock);
    unheld = TakeUnheld(t);
    uint32_t index;
    if (!t.spare.empty()) {
        index = t.spare.front();
        t.spare.pop_front();
    } else {
        if (t.used == kMaxChunks * kChunkSize) return nullptr;
        index = t.used++;
        std::atomic<Slot*>& chunk = t.chunks[index >> kChunkBits];
        if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Slot[kChunkSize], std::memory_order_release);
    }
    Slot& slot = t.chunks[index >> kChunkBits].load(std::memory_order_relaxed)[index & (kChunkSize - 1)];
    slot.object = std::move(object);
    const uint64_t generation = slot.state.load(std::memory_order_relaxed) >> 32;
    slot.state.store((generation << 32) | kLive, std::memory_order_release);
    return reinterpret_cast<HANDLE>(Encode(index, generation));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    if (reinterpret_cast<uintptr_t>(handle) == kCurrentThread) return CurrentThreadObject();
    uint64_t generation = 0;
    Slot* slot = Decode(handle, generation);
    if (!slot) return nullptr;
    if (!ChangeLive(*slot, generation, [](uint64_t s) { return s + 1; })) return nullptr;
    std::shared_ptr<KernelObject> object = slot->object;
    slot->state.fetch_sub(1, std::memory_order_release);
    return object;
}

bool BorrowHandle(HANDLE handle, void (*use)(KernelObject&, void*), void* context) {
    uint64_t generation = 0;
    Slot* slot = Decode(handle, generation);
    if (!slot) return false;
    if (!ChangeLive(*slot, generation, [](uint64_t s) { return s + 1; })) return false;
    // Counted among the lookups in progress for the whole use: a close waits for it to leave.
    if (KernelObject* object = slot->object.get()) use(*object, context);
    slot->state.fetch_sub(1, std::memory_order_release);
    return true;
}

bool RemoveHandle(HANDLE handle) {
    uint64_t generation = 0;
    Slot* slot = Decode(handle, generation);
    if (!slot) return false;
    if (!ChangeLive(*slot, generation, [](uint64_t s) { return s & ~kLive; })) return false;
    // Lookups that got in before copy one pointer and leave.
    while (slot->state.load(std::memory_order_acquire) & kReaders) sched_yield();
    std::shared_ptr<KernelObject> released = std::move(slot->object);  // let go outside the table's lock
    slot->state.store(((generation + 1) & 0xFFFFFFFFu) << 32, std::memory_order_relaxed);
    const uint64_t value = reinterpret_cast<uintptr_t>(handle) - kFirstValue;
    std::vector<std::shared_ptr<KernelObject>> unheld;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        t.spare.push_back(static_cast<uint32_t>((value / 4) & ((uint64_t(1) << kIndexBits) - 1)));
        // A waitable object still held elsewhere: by another handle, or by a thread inside a
        // wait. Listed once; the last handle's close then frees it here unless a thread holds it.
        if (released && released->AsWaitable() && released.use_count() > 1) {
            const bool listed = std::find(t.retired.begin(), t.retired.end(), released) != t.retired.end();
            try {
                if (listed)
                    released.reset();
                else
                    t.retired.push_back(std::move(released));
            } catch (...) {
                // Without room the holder may be the one that frees it, as before.
            }
        }
        unheld = TakeUnheld(t);
    }
    return true;
}

}  // namespace talvo::win
