// A page-locked, zero-filled block of memory for the engine's real-time buffers (allocator
// samples, driver buffers, wave-file I/O). Every block is registered by its start address in
// one process-wide registry, so a data pointer leads back to its owner, and the page-touch pass
// keeps freshly allocated pages resident.
#pragma once

#include "platform/win/Types.h"

class CLockedMemBuf {
public:
    CLockedMemBuf() = default;
    ~CLockedMemBuf() { ReleaseLockedBuffer(); }
    CLockedMemBuf(const CLockedMemBuf&) = delete;
    CLockedMemBuf& operator=(const CLockedMemBuf&) = delete;

    // Commits size bytes (VirtualAlloc with allocationType and protection), registers them,
    // locks them into RAM and zeroes them. TRUE when a block was obtained; a block the system
    // refuses to lock (the lock limit) is used all the same. A block already held is freed first.
    BOOL Alloc(DWORD size, DWORD allocationType, DWORD protection);
    // Unregisters, unlocks and releases the block; pointer null and size 0 afterwards.
    void Free();
    // Free under the registry lock: how every owner lets go of its block.
    void ReleaseLockedBuffer();
    // Takes over other's block (registered as this buffer's from now on), freeing its own first;
    // other is left empty.
    void TakeOver(CLockedMemBuf& other);

    BYTE* GetData() const { return m_data; }
    DWORD GetSize() const { return m_size; }

    // The buffer whose block starts exactly at address; null for any other address.
    static CLockedMemBuf* FindLockedBuffer(const void* address);
    // After any allocation or release, reads one byte of every 4096 of every registered block
    // (once); returns at once when nothing changed, and also when the registry is busy, so a
    // real-time caller never waits (the next pass does the work).
    static void TouchLockedBuffers();
    // The sum the touch pass keeps, so that its reads are not optimised away.
    static LONG GetTouchSum();

private:
    BYTE* m_data = nullptr;
    DWORD m_size = 0;
};
