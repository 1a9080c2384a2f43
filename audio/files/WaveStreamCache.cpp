#include <atomic>
#include "audio/files/WaveStreamCache.h"

#include <cstring>
#include <memory>
#include <vector>

#include "audio/files/VirtualPages.h"
#include "audio/files/WaveFile.h"

namespace {

constexpr DWORD kSlotExtra = 32;

struct CacheSlot {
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
};

struct StreamCache {
    std::vector<CacheSlot> banks[3];
    LONG slots = 0;
    DWORD slotSize = 0;
    int current = 0;
};

// The locked-memory registry its buffers report to outlives every static, so freeing them at
// exit is safe.
StreamCache& Cache() {
    static StreamCache cache;
    return cache;
}

DWORD CachePageBytes() { return CVirtualPages::PageSize(); }

bool GiveBuffer(CacheSlot& slot, DWORD slotSize) {
    slot.buffer = std::make_unique<CVirtualPages>();
    slot.Empty();
    return slot.buffer->SetBufSize(slotSize + CachePageBytes() + kSlotExtra);
}

// The block alignment of the file's format (1 without one).
DWORD FrameBytes(CRiffWaveFile* file) {
    const WAVEFORMATEX* f = file ? file->GetWaveFormat() : nullptr;
    return f && f->nBlockAlign ? f->nBlockAlign : 1;
}

}  // namespace

std::recursive_mutex& WaveFileReadLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {
std::atomic<int>& CachedReadRenders() {
    static std::atomic<int> renders{0};
    return renders;
}
}  // namespace

void BeginCachedWaveReads() { CachedReadRenders().fetch_add(1, std::memory_order_relaxed); }
void EndCachedWaveReads() { CachedReadRenders().fetch_sub(1, std::memory_order_relaxed); }
bool CachedWaveReadsWanted() { return CachedReadRenders().load(std::memory_order_relaxed) > 0; }

bool AllocStreamCacheBuffers(LONG first) {
    StreamCache& c = Cache();
    for (auto& bank : c.banks)
        for (LONG i = first < 0 ? 0 : first; i < static_cast<LONG>(bank.size()); ++i)
            if (!GiveBuffer(bank[i], c.slotSize)) return false;
    return true;
}

bool SetStreamCacheSlots(LONG n, LONG diskBufSizeKB) {
    std::lock_guard<std::recursive_mutex> lock(WaveFileReadLock());
    StreamCache& c = Cache();
    const LONG count = (n < 2 ? 2 : n) + 1;
    const DWORD page = CachePageBytes();
    const ULONGLONG kb = diskBufSizeKB > 0 ? static_cast<ULONGLONG>(diskBufSizeKB) : 128;
    const DWORD size = static_cast<DWORD>((kb * 1024 + page - 1) / page * page);
    if (count == c.slots && size == c.slotSize) return true;
    if (count > c.slots && size == c.slotSize) {
        const LONG first = c.slots;
        for (auto& bank : c.banks) bank.resize(count);
        c.slots = count;
        return AllocStreamCacheBuffers(first);
    }
    for (auto& bank : c.banks) {
        bank.clear();
        bank.resize(count);
    }
    c.slots = count;
    c.slotSize = size;
    c.current = 0;
    return AllocStreamCacheBuffers(0);
}

void FreeStreamCache() {
    std::lock_guard<std::recursive_mutex> lock(WaveFileReadLock());
    StreamCache& c = Cache();
    for (auto& bank : c.banks) bank.clear();
    c.slots = 0;
    c.slotSize = 0;
    c.current = 0;
}

void ResetStreamCache() {
    StreamCache& c = Cache();
    for (auto& bank : c.banks)
        for (auto& slot : bank) slot.Empty();
    c.current = 0;
}

void SwapStreamCacheBank() { Cache().current = 1 - Cache().current; }

bool SetStreamCacheSlot(LONG slot, CRiffWaveFile* file, LONG offset, LONG length, BOOL exact, BOOL pinned) {
    StreamCache& c = Cache();
    if (slot < 0 || slot >= c.slots) return false;
    if (offset < 0 || static_cast<DWORD>(offset) % GetStreamCacheSectorSize()) return false;
    if (length < 0 || static_cast<DWORD>(length) % CachePageBytes() ||
        static_cast<DWORD>(length) > c.slotSize + CachePageBytes())
        return false;
    CacheSlot& s = c.banks[pinned ? 2 : 1 - c.current][slot];
    s.stream = file ? file->GetStreamHandle() : INVALID_HANDLE_VALUE;
    s.offset = offset;
    s.length = length;
    s.exact = exact;
    return true;
}

bool FindStreamCacheRange(CRiffWaveFile* file, DWORD position, BYTE** buffer, DWORD* offset, DWORD* length) {
    StreamCache& c = Cache();
    if (!file || file->PeekStreamHandle() == INVALID_HANDLE_VALUE) return false;
    const HANDLE stream = file->PeekStreamHandle();
    for (int k = 0; k < 3; ++k) {
        auto& bank = c.banks[(c.current + k) % 3];
        for (LONG i = 1; i < static_cast<LONG>(bank.size()); ++i) {
            const CacheSlot& s = bank[i];
            if (s.stream != stream || s.offset < 0) continue;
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

bool PinStreamCacheRange(LONG slot, CRiffWaveFile* file, DWORD offset) {
    StreamCache& c = Cache();
    if (slot < 0 || slot >= c.slots || !file || file->PeekStreamHandle() == INVALID_HANDLE_VALUE) return false;
    const int order[3] = {2, 1, 0};
    for (int b : order) {
        auto& bank = c.banks[b];
        for (LONG i = 1; i < static_cast<LONG>(bank.size()); ++i) {
            CacheSlot& s = bank[i];
            if (s.stream != file->PeekStreamHandle() || s.offset != static_cast<LONG>(offset)) continue;
            if (b == 2 || b == c.current) return true;
            CacheSlot& target = c.banks[2][slot];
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

BYTE* GetStreamCacheBuffer(LONG slot, BOOL pinned) {
    StreamCache& c = Cache();
    if (c.slots == 0) return nullptr;
    if (slot > 0 && slot < c.slots) {
        auto& s = c.banks[pinned ? 2 : 1 - c.current][slot];
        return s.buffer ? s.buffer->GetBase() : nullptr;
    }
    auto& bounce = c.banks[0][0];
    return bounce.buffer ? bounce.buffer->GetBase() : nullptr;
}

DWORD GetStreamCacheSectorSize() { return CachePageBytes(); }
LONG GetStreamCacheSlotCount() { return Cache().slots; }
DWORD GetStreamCacheSlotSize() { return Cache().slotSize; }
