/*
 * Obtains zeroed memory blocks, tries to lock them into RAM, and keeps a map from each block's
 * start address to its owning object. Changes to blocks and map happen together under one critical
 * section. Allocating and freeing also raise a flag, which the touch pass checks first and clears
 * once it has read through the registered blocks.
 */
#include "audio/streams/LockedMemBuf.h"

#include <cstring>
#include <map>

#include "platform/win/Memory.h"
#include "platform/win/Sync.h"

namespace {

struct LockedRegistry {
    LockedRegistry() { InitializeCriticalSection(&lock); }
    ~LockedRegistry() { DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<const void*, CLockedMemBuf*> blocks;
    LONG changed = 0;
    LONG touchSum = 0;
};

// Never destroyed: blocks held by other statics (the read cache's pages) are freed after every
// function-local static made before them is gone, and must still find the registry's lock.
LockedRegistry& Registry() {
    static LockedRegistry* registry = new LockedRegistry;
    return *registry;
}

// A critical section may be entered again by the thread that holds it; Alloc, TakeOver and
// ReleaseLockedBuffer rely on this when they call Free.
class RegistryGuard {
public:
    RegistryGuard() { EnterCriticalSection(&Registry().lock); }
    ~RegistryGuard() { LeaveCriticalSection(&Registry().lock); }
};

constexpr DWORD kTouchStride = 4096;

}  // namespace

// Size 0 or a failed allocation returns FALSE with the buffer empty, since the old block is
// already gone. The protection must permit writing, because the block is zeroed here.
BOOL CLockedMemBuf::Alloc(DWORD size, DWORD allocationType, DWORD protection) {
    RegistryGuard guard;
    if (m_data) Free();
    LockedRegistry& r = Registry();
    r.changed = 1;
    void* block = size ? VirtualAlloc(nullptr, size, allocationType, protection) : nullptr;
    if (!block) return FALSE;
    m_data = static_cast<BYTE*>(block);
    m_size = size;
    r.blocks[block] = this;
    VirtualLock(block, size);  // a refused lock still leaves a usable block
    std::memset(block, 0, size);
    return TRUE;
}

void CLockedMemBuf::Free() {
    RegistryGuard guard;
    if (m_data) {
        LockedRegistry& r = Registry();
        r.changed = 1;
        // Unregistering and unlocking need the address and size, so both come before the release
        // and the clearing of the members.
        r.blocks.erase(m_data);
        VirtualUnlock(m_data, m_size);
        VirtualFree(m_data, 0, MEM_RELEASE);
    }
    m_data = nullptr;
    m_size = 0;
}

void CLockedMemBuf::ReleaseLockedBuffer() {
    RegistryGuard guard;
    Free();
}

void CLockedMemBuf::TakeOver(CLockedMemBuf& other) {
    RegistryGuard guard;
    // Without this check, Free would release the very block about to be taken over.
    if (&other == this) return;
    Free();
    m_data = other.m_data;
    m_size = other.m_size;
    other.m_data = nullptr;
    other.m_size = 0;
    if (m_data) Registry().blocks[m_data] = this;
}

// The lock is dropped on return, so the caller must make sure the owner outlives its use of the
// pointer.
CLockedMemBuf* CLockedMemBuf::FindLockedBuffer(const void* address) {
    RegistryGuard guard;
    auto& blocks = Registry().blocks;
    auto it = blocks.find(address);
    return it == blocks.end() ? nullptr : it->second;
}

void CLockedMemBuf::TouchLockedBuffers() {
    LockedRegistry& r = Registry();
    // A cheap check without the lock; the flag is read again under it, as another thread may have
    // finished the pass meanwhile.
    if (!__atomic_load_n(&r.changed, __ATOMIC_RELAXED)) return;
    if (!TryEnterCriticalSection(&r.lock)) return;
    if (r.changed) {
        LONG sum = r.touchSum;
        for (auto& [address, owner] : r.blocks) {
            if (!owner) break;
            const volatile signed char* bytes = reinterpret_cast<const volatile signed char*>(owner->m_data);
            for (DWORD at = 0; at < owner->m_size; at += kTouchStride) sum += bytes[at];
        }
        r.touchSum = sum;
        r.changed = 0;
    }
    LeaveCriticalSection(&r.lock);
}

LONG CLockedMemBuf::GetTouchSum() {
    RegistryGuard guard;
    return Registry().touchSum;
}
