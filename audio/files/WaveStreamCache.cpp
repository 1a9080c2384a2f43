/*
 * Keeps page-aligned ranges of wave files in three equal banks of slots, so that a read can be
 * answered from memory. SetSlots sizes the banks; a filler then takes memory from GetBuffer and
 * records with SetSlot what it holds, both working on the bank that is not current unless told to
 * use the pinned one. SwapBank makes the filled bank current, and FindRange searches by stream
 * handle and byte position. PinRange copies a range to the pinned bank, out of reach of later
 * swaps. Only SetSlots and Free take the read lock themselves.
 */
#include "audio/files/WaveStreamCache.h"

#include <cstring>
#include <memory>
#include <vector>

#include "audio/files/VirtualPages.h"
#include "audio/files/WaveFile.h"

namespace {

constexpr DWORD kSlotExtra = 32;

DWORD CachePageBytes() { return CVirtualPages::PageSize(); }

// The block alignment of the file's format (1 without one).
DWORD FrameBytes(CRiffWaveFile* file) {
    const WAVEFORMATEX* f = file ? file->GetWaveFormat() : nullptr;
    return f && f->nBlockAlign ? f->nBlockAlign : 1;
}

}  // namespace

struct CWaveStreamCache::Slot {
    HANDLE stream = INVALID_HANDLE_VALUE;
    LONG offset = -1;
    LONG length = -1;
    BOOL exact = TRUE;
    std::unique_ptr<CVirtualPages> buffer;

    void Empty() {
        stream = INVALID_HANDLE_VALUE;
        offset = -1;
        length = -1;
        exact = TRUE;
    }
    bool Give(DWORD slotSize) {
        buffer = std::make_unique<CVirtualPages>();
        Empty();
        // The page beyond the slot size is what lets SetSlot accept a length of slot size plus one
        // page; the two limits have to change together.
        return buffer->SetBufSize(slotSize + CachePageBytes() + kSlotExtra);
    }
};

// Defined here because the header only declares Slot: vectors of it can be built and destroyed
// only where the type is complete.
CWaveStreamCache::CWaveStreamCache() = default;

CWaveStreamCache::~CWaveStreamCache() { Free(); }

bool CWaveStreamCache::AllocBuffers(LONG first) {
    for (auto& bank : m_banks)
        for (LONG i = first < 0 ? 0 : first; i < static_cast<LONG>(bank.size()); ++i)
            if (!bank[i].Give(m_slotSize)) return false;
    return true;
}

bool CWaveStreamCache::SetSlots(LONG n, LONG diskBufSizeKB) {
    std::lock_guard<std::recursive_mutex> lock(m_readLock);
    // At least two range slots plus slot 0: n = 0 gives 3 slots, n = 8 gives 9.
    const LONG count = (n < 2 ? 2 : n) + 1;
    const DWORD page = CachePageBytes();
    const ULONGLONG kb = diskBufSizeKB > 0 ? static_cast<ULONGLONG>(diskBufSizeKB) : 128;
    // Rounds up to whole pages: with 4096-byte pages, 5 KB is 5120 bytes, (5120 + 4095) / 4096
    // gives 2 pages, so 8192.
    const DWORD size = static_cast<DWORD>((kb * 1024 + page - 1) / page * page);
    if (count == m_slots && size == m_slotSize) return true;
    // Growing moves the old slots with their buffers and allocates only the new ones; a shorter
    // bank or another slot size falls through and drops every cached range.
    if (count > m_slots && size == m_slotSize) {
        const LONG first = m_slots;
        for (auto& bank : m_banks) bank.resize(count);
        m_slots = count;
        return AllocBuffers(first);
    }
    for (auto& bank : m_banks) {
        bank.clear();
        bank.resize(count);
    }
    m_slots = count;
    m_slotSize = size;
    m_current = 0;
    return AllocBuffers(0);
}

void CWaveStreamCache::Free() {
    std::lock_guard<std::recursive_mutex> lock(m_readLock);
    for (auto& bank : m_banks) bank.clear();
    m_slots = 0;
    m_slotSize = 0;
    m_current = 0;
}

void CWaveStreamCache::Reset() {
    for (auto& bank : m_banks)
        for (auto& slot : bank) slot.Empty();
    m_current = 0;
}

// The old current bank keeps its ranges, so FindRange can still hit them until SetSlot overwrites
// them.
void CWaveStreamCache::SwapBank() { m_current = 1 - m_current; }

bool CWaveStreamCache::SetSlot(LONG slot, CRiffWaveFile* file, LONG offset, LONG length, BOOL exact, BOOL pinned) {
    if (slot < 0 || slot >= m_slots) return false;
    if (offset < 0 || static_cast<DWORD>(offset) % GetStreamCacheSectorSize()) return false;
    if (length < 0 || static_cast<DWORD>(length) % CachePageBytes() ||
        static_cast<DWORD>(length) > m_slotSize + CachePageBytes())
        return false;
    Slot& s = m_banks[pinned ? 2 : 1 - m_current][slot];
    s.stream = file ? file->GetStreamHandle() : INVALID_HANDLE_VALUE;
    s.offset = offset;
    s.length = length;
    s.exact = exact;
    return true;
}

bool CWaveStreamCache::FindRange(CRiffWaveFile* file, DWORD position, BYTE** buffer, DWORD* offset, DWORD* length) {
    // Slots set for a null file carry INVALID_HANDLE_VALUE, so a search with that handle could
    // match them.
    if (!file || file->PeekStreamHandle() == INVALID_HANDLE_VALUE) return false;
    const HANDLE stream = file->PeekStreamHandle();
    for (int k = 0; k < 3; ++k) {
        auto& bank = m_banks[(m_current + k) % 3];
        for (LONG i = 1; i < static_cast<LONG>(bank.size()); ++i) {
            const Slot& s = bank[i];
            if (s.stream != stream || s.offset < 0) continue;
            // An inexact range reaches one block further: offset 4096, length 4096 and a block of
            // 4 cover positions 4096 to 8195.
            const ULONGLONG len = static_cast<ULONGLONG>(s.length) + (s.exact ? 0 : FrameBytes(file));
            const ULONGLONG from = static_cast<ULONGLONG>(s.offset);
            if (from <= position && position < from + len) {
                if (buffer) *buffer = s.buffer ? s.buffer->GetBase() : nullptr;
                if (offset) *offset = static_cast<DWORD>(from);
                if (length) *length = static_cast<DWORD>(len);
                return true;
            }
        }
    }
    return false;
}

bool CWaveStreamCache::PinRange(LONG slot, CRiffWaveFile* file, DWORD offset) {
    if (slot < 0 || slot >= m_slots || !file || file->PeekStreamHandle() == INVALID_HANDLE_VALUE) return false;
    const int order[3] = {2, 1, 0};
    for (int b : order) {
        auto& bank = m_banks[b];
        for (LONG i = 1; i < static_cast<LONG>(bank.size()); ++i) {
            Slot& s = bank[i];
            if (s.stream != file->PeekStreamHandle() || s.offset != static_cast<LONG>(offset)) continue;
            // Already pinned, or in the current bank: reported as success without a copy. Only a
            // hit in the next bank, which SetSlot may refill, gets copied.
            if (b == 2 || b == m_current) return true;
            Slot& target = m_banks[2][slot];
            if (target.buffer && s.buffer)
                std::memcpy(target.buffer->GetBase(), s.buffer->GetBase(), target.buffer->GetSize());
            target.stream = s.stream;
            target.offset = s.offset;
            target.length = s.length;
            target.exact = s.exact;
            return true;
        }
    }
    return false;
}

BYTE* CWaveStreamCache::GetBuffer(LONG slot, BOOL pinned) {
    if (m_slots == 0) return nullptr;
    if (slot > 0 && slot < m_slots) {
        auto& s = m_banks[pinned ? 2 : 1 - m_current][slot];
        return s.buffer ? s.buffer->GetBase() : nullptr;
    }
    auto& bounce = m_banks[0][0];
    return bounce.buffer ? bounce.buffer->GetBase() : nullptr;
}

DWORD GetStreamCacheSectorSize() { return CachePageBytes(); }
