// Whole pages of page-locked, zero-filled memory: the wave file object's write buffers, its header
// page and its read-cache slots.
#pragma once

#include "audio/streams/LockedMemBuf.h"
#include "platform/win/Types.h"

class CVirtualPages {
public:
    CVirtualPages() = default;
    explicit CVirtualPages(DWORD pages);
    CVirtualPages(const CVirtualPages&) = delete;
    CVirtualPages& operator=(const CVirtualPages&) = delete;

    // Rounds up to whole pages. An unchanged size keeps the memory (and its bytes); otherwise the
    // old memory goes and, for a size above 0, new memory is committed, locked and zeroed.
    bool SetBufSize(DWORD bytes);
    BYTE* GetBase() const { return m_block.GetData(); }
    // The requested size rounded up to pages (0 without memory).
    DWORD GetSize() const { return m_size; }
    static DWORD PageSize();

private:
    CLockedMemBuf m_block;
    DWORD m_size = 0;
};
