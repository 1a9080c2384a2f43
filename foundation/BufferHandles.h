// Byte buffers named by 32-bit handles that are table indices with a generation, never addresses:
// a handle from anywhere (a plug-in, a damaged record) is looked up, so a foreign, stale or freed
// handle is refused instead of read. The table may cap the bytes it holds; freed slots keep their
// storage for the next buffer of at most that size, so a steady load stops allocating.
// Safe from any thread: every call holds the table's spin lock for a few instructions.
#pragma once

#include <memory>
#include <vector>

#include "foundation/SpinLock.h"
#include "platform/win/Errors.h"

class CBufferHandles {
public:
    // limit 0 holds any number of bytes; each live buffer counts its size plus overhead.
    // With freeOnLastDrop, the buffer whose last holder drops it is freed.
    CBufferHandles(size_t limit, size_t overhead, bool freeOnLastDrop);
    CBufferHandles(const CBufferHandles&) = delete;
    CBufferHandles& operator=(const CBufferHandles&) = delete;

    // A zeroed buffer of size bytes with no holder; E_POINTER, or E_OUTOFMEMORY past the limit
    // or when memory runs out (the handle is 0 then).
    HRESULT Create(DWORD size, DWORD* handle);
    BOOL IsLive(DWORD handle) const;
    // The data and byte count of a live buffer (either output may be null); E_INVALIDARG otherwise.
    // The data stays where it is until the buffer is freed.
    HRESULT Resolve(DWORD handle, BYTE** data, DWORD* size) const;
    // E_INVALIDARG when the handle is not live, so a second free is refused.
    HRESULT Free(DWORD handle);
    // One more holder of a live buffer (FALSE when it is not live), and one fewer.
    BOOL Hold(DWORD handle);
    void Drop(DWORD handle);
    // Every buffer goes; the handles given so far are refused from now on.
    void FreeAll();

    size_t GetLiveCount() const;
    size_t GetLiveBytes() const;

private:
    struct Slot {
        std::unique_ptr<BYTE[]> data;
        DWORD capacity = 0;
        DWORD size = 0;
        DWORD holds = 0;
        WORD generation = 0;
        bool live = false;
    };
    // Under the lock: the live slot a handle names, or null.
    Slot* Find(DWORD handle) const;
    void Release(DWORD index);

    const size_t m_limit;
    const size_t m_overhead;
    const bool m_freeOnLastDrop;
    const WORD m_firstGeneration;
    mutable CSpinLock m_lock;
    mutable std::vector<Slot> m_slots;
    std::vector<DWORD> m_free;
    size_t m_liveCount = 0;
    size_t m_liveBytes = 0;
};
