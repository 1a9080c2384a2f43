/*
 * Keeps a locked memory block sized in whole system pages and replaces it when the rounded size
 * changes.
 */
#include "audio/files/VirtualPages.h"

#include <unistd.h>

#include "platform/win/Memory.h"

DWORD CVirtualPages::PageSize() {
    static const DWORD page = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    return page;
}

CVirtualPages::CVirtualPages(DWORD pages) { SetBufSize(pages * PageSize()); }

bool CVirtualPages::SetBufSize(DWORD bytes) {
    const DWORD page = PageSize();
    // In 64 bits, so the sum cannot wrap: with 4096-byte pages, 5000 gives 8192.
    const ULONGLONG rounded = (static_cast<ULONGLONG>(bytes) + page - 1) / page * page;
    if (rounded > 0xFFFFFFFFull - page) return false;
    if (rounded == m_size && (rounded == 0 || m_block.GetData())) return true;
    m_block.ReleaseLockedBuffer();
    // Stays 0 if the allocation fails.
    m_size = 0;
    if (rounded == 0) return true;
    if (!m_block.Alloc(static_cast<DWORD>(rounded), MEM_COMMIT, PAGE_READWRITE)) return false;
    m_size = static_cast<DWORD>(rounded);
    return true;
}
