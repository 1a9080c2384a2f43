// The read cache of an engine's wave files: three banks of equal length whose slots each hold one
// page-aligned range of one file. Bank 2 is pinned; banks 0 and 1 alternate as the current and
// the next bank, which the disk reader fills ahead of playback. Slot 0 of bank 0 is the bounce
// buffer of direct reads; ranges live in slots 1 and up. The engine owns one and hands it to its
// files through their services.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/Types.h"

class CRiffWaveFile;
struct IFile;

// What the disk reader hands IStreamingFile::ReadStream: where the frames go and how they are
// counted; the file fills in the file, the delivered frames, the current piece and its place in
// the cache.
struct StreamDestination {
    LONG conversion = 0;     // 0: the callback copies samples as they are
    LONG sampleWidth = 32;   // bits of the destination's samples
    LONG valuesPerFrame = 1;
};

struct StreamReadRequest {
    StreamDestination* destination = nullptr;
    IFile* file = nullptr;
    LONG framesDelivered = 0;
    LONG framesRequested = 0;
    LONG pieceFrames = 0;
    const BYTE* cache = nullptr;  // the piece in the cache, or null: the callback reads the file
    void* buffer = nullptr;
    LONG* sourceWidth = nullptr;
};

struct IStreamReadCallback {
    // Delivers request->pieceFrames frames into the destination.
    virtual HRESULT DeliverPiece(StreamReadRequest* request) = 0;

protected:
    ~IStreamReadCallback() = default;
};

// The sector size unbuffered reads align to (the page size).
DWORD GetStreamCacheSectorSize();

class CWaveStreamCache {
public:
    CWaveStreamCache();
    ~CWaveStreamCache();
    CWaveStreamCache(const CWaveStreamCache&) = delete;
    CWaveStreamCache& operator=(const CWaveStreamCache&) = delete;

    // n + 1 slots per bank (at least three); the slot size is diskBufSizeKB kilobytes in whole
    // pages. Unchanged sizes keep everything; a longer bank with the same slot size keeps the
    // existing slots.
    bool SetSlots(LONG n, LONG diskBufSizeKB);
    void Free();
    void Reset();
    void SwapBank();
    // The slot of the pinned bank or of the next one now holds that range of the file (null
    // file: none). Refused for a slot out of range, an offset off the sector size, or a length
    // that is not whole pages or longer than a slot holds.
    bool SetSlot(LONG slot, CRiffWaveFile* file, LONG offset, LONG length, BOOL exact, BOOL pinned);
    // The cached range holding the byte position of the file: current bank first, then the
    // others.
    bool FindRange(CRiffWaveFile* file, DWORD position, BYTE** buffer, DWORD* offset, DWORD* length);
    bool PinRange(LONG slot, CRiffWaveFile* file, DWORD offset);
    // The buffer of a slot of the pinned or next bank; the bounce buffer for slot 0 or out of
    // range; null while no slots are set.
    BYTE* GetBuffer(LONG slot, BOOL pinned);
    LONG GetSlotCount() const { return m_slots; }
    DWORD GetSlotSize() const { return m_slotSize; }

    // Every read of the files that share the cache, and its resizing, hold this lock.
    std::recursive_mutex& ReadLock() { return m_readLock; }

    // While an offline render of the engine runs, reads of its unbuffered files go through the
    // system cache instead: the render thread reads the disk itself, and an unbuffered read makes
    // it wait on the device for samples the cache usually holds already. The same bytes either
    // way. Counted, so renders may nest.
    void BeginCachedReads() { m_cachedReadRenders.fetch_add(1, std::memory_order_relaxed); }
    void EndCachedReads() { m_cachedReadRenders.fetch_sub(1, std::memory_order_relaxed); }
    bool CachedReadsWanted() const { return m_cachedReadRenders.load(std::memory_order_relaxed) > 0; }

private:
    struct Slot;
    bool AllocBuffers(LONG first);

    std::recursive_mutex m_readLock;
    std::atomic<int> m_cachedReadRenders{0};

    std::vector<Slot> m_banks[3];
    LONG m_slots = 0;
    DWORD m_slotSize = 0;
    int m_current = 0;
};
