// The disk read-ahead of the track streams. A pool of slots holds blocks of clip frames (32-bit
// floats) read ahead of the play position; a disk thread woken by an event fills them, and the
// streaming threads copy from them without waiting. A block the pool does not hold when it is
// needed plays as silence: the underrun count rises and a pass is asked for. Offline renders run
// the pass inline before each buffer instead.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Types.h"

class CAudClipList;
class CAudEventImp;
class CTimingRecord;
struct IClipFrameSource;

class CDiskReader {
public:
    // readTimer: the engine's disk meter record every pass is timed into; null: the reader's
    // own (a reader no engine meters).
    explicit CDiskReader(IClipFrameSource& source, CTimingRecord* readTimer = nullptr);
    ~CDiskReader();
    CDiskReader(const CDiskReader&) = delete;
    CDiskReader& operator=(const CDiskReader&) = delete;

    // Slot bytes (the DiskBufSize setting in kilobytes) and how far ahead to read. Not while
    // the disk thread runs or a stream plays; FALSE when memory runs out.
    BOOL Configure(LONG diskBufSizeKB, LONG leadFrames);
    // Sizes the pool for the tracks as they are: two windows of lead frames for the largest
    // number of clips sounding at once (twice that with a loop), plus extra slots.
    BOOL SizePool(const std::vector<CAudClipList*>& lists, BOOL loop, LONG extra);
    LONG GetSlotCount() const { return LONG(m_slots.size()); }
    LONG GetLeadFrames() const { return m_lead; }
    DWORD GetSlotBytes() const { return m_slotBytes; }
    // The record the passes are timed into.
    CTimingRecord& ReadTimer() { return m_readTimer; }

    // The disk thread; the lists are read under the edit lock.
    BOOL StartThread();
    void StopThread();

    // ---- the source's side (streaming threads: no allocation, no waiting)
    void SetPlayPosition(LONG position) { m_position.store(position, std::memory_order_relaxed); }
    void SetLoop(LONG start, LONG end);
    void RequestPass();

    // ---- repositioning (editing threads, beside a running pass)
    // Targets of Reposition besides an absolute frame.
    static constexpr LONG kDeriveFromHistory = LONG(0x80000000);  // from the last windows and the play position
    static constexpr LONG kRewind = LONG(0x80000001);             // the last window, moved back by delta
    // Aims the next pass (passes otherwise read ahead of the play position): at target - delta,
    // at the window before the last one moved back by delta (kRewind), or where the last two
    // windows and the play position say (kDeriveFromHistory). TRUE when a pass was asked for;
    // FALSE when it was refused (a pass that began with a reposition is running; a negative
    // target), dropped (a relative mode while a pass runs), or kept for the running pass to apply
    // at its end (an absolute one: the deltas of such add up).
    BOOL Reposition(LONG delta, LONG target);
    // Where the next pass reads from: the aimed window start, or -1 to follow the play position.
    LONG GetAimedWindow() const;
    // A repositioning pass is asked for or runs.
    BOOL IsRelocating() const;
    // Editing thread: the window at the play position is read again now, on this thread, unless
    // a pass holds the edit lock (the disk thread is then asked for it). TRUE when read here.
    BOOL Resync();
    // The window starts of the last two passes.
    void GetWindowHistory(LONG* last, LONG* beforeLast) const;
    // Copies clip frames [from, from + frames) of clip (channels each) into out; the frames the
    // pool lacked are zeroed and counted as underruns. The frames copied.
    LONG CopyFrames(const CAudEventImp* clip, LONG channels, LONG from, LONG frames, float* out);
    // The same frames read in place when one held block has them all: the block stays pinned
    // (the disk side leaves it alone) until Unpin(*pin). Null when they are not all held there;
    // the caller then copies them. hint (may be null): the slot the caller last pinned for this
    // clip, tried before the index; set to the slot pinned now.
    const float* PinFrames(const CAudEventImp* clip, LONG channels, LONG from, LONG frames, void** pin,
                           LONG* hint = nullptr);
    static void Unpin(void* pin);
    LONG GetUnderrunCount() const { return m_underruns.load(std::memory_order_relaxed); }
    // Blocks that found no free slot in a pass (the pool was too small).
    LONG GetLostBlockCount() const { return m_lost.load(std::memory_order_relaxed); }
    LONG GetReadErrorCount() const { return m_readErrors.load(std::memory_order_relaxed); }
    LONG GetPassCount() const { return m_passes.load(std::memory_order_relaxed); }
    // A pass was asked for that the disk thread has not begun yet (or the one it runs began
    // before that request).
    BOOL HasPendingPass() const {
        return m_served.load(std::memory_order_acquire) != m_wake.load(std::memory_order_acquire) ? TRUE : FALSE;
    }
    // Bytes of clip audio the passes read so far (for the disk meter).
    LONGLONG GetBytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }

    // ---- editing and offline rendering
    // Held by the edit guard and by every pass: the lists and their clips stay as they are.
    std::mutex& EditLock() { return m_editLock; }
    void SetLists(const std::vector<CAudClipList*>& lists);
    // One pass on the calling thread; the edit lock must not be held. S_OK, or 0x8CA00105 when
    // a read failed (the pass stops there; the next one tries again).
    HRESULT RunPass();
    // Called at the end of every pass, under the edit lock: the owner's chores that must run
    // neither on the streaming threads nor beside an edit. Null: none. Not from inside a pass.
    void SetPassHook(void (*hook)(void* context), void* context);
    // Under the edit lock with streaming paused: forgets the blocks of clips that no list holds
    // any more and of the clips named.
    void DropBlocks(const std::vector<const CAudEventImp*>& changed);
    // Forgets every block (after a seek nothing held is kept on purpose: the slots refill).
    void Reset();

private:
    struct Slot;
    struct Want {
        CAudEventImp* clip;
        LONG channels;
        LONG block;
        LONG frames;
    };
    LONG BlockFrames(LONG channels) const;
    HRESULT PassLocked();
    HRESULT ReadWindow(LONG pos);
    void CollectWindow(CAudClipList& list, LONG from, LONG to);
    // The slot holding the block, through the index (a full scan when its bucket overflowed).
    Slot* Find(const CAudEventImp* clip, LONG channels, LONG block, LONG* found = nullptr);
    size_t Bucket(const CAudEventImp* clip, LONG channels, LONG block) const;
    void Index(LONG slot);
    Slot* TakeFree();
    void ThreadMain();

    IClipFrameSource& m_source;
    std::unique_ptr<CTimingRecord> m_ownTimer;
    CTimingRecord& m_readTimer;
    std::vector<std::unique_ptr<Slot>> m_slots;
    // Buckets of kBucketWays slot numbers by block key (-1: none); entries may be stale, so a
    // lookup checks the slot's key. A bucket that had to drop a live entry is marked overflowed.
    static constexpr size_t kBucketWays = 4;
    std::unique_ptr<std::atomic<LONG>[]> m_index;
    std::unique_ptr<std::atomic<bool>[]> m_overflowed;
    size_t m_buckets = 0;
    size_t m_freeCursor = 0;
    LONG m_takenSlot = -1;
    DWORD m_slotBytes = 128 * 1024;
    LONG m_lead = 0;
    std::vector<CAudClipList*> m_lists;  // under the edit lock
    std::vector<Want> m_wants;           // disk side
    LONG m_generation = 0;
    std::mutex m_editLock;
    void (*m_passHook)(void*) = nullptr;  // under the edit lock
    void* m_passHookContext = nullptr;

    // Reposition's state: the aimed window, the pass's flags and the windows read.
    struct SeekState {
        LONG readPos = -1;
        LONG last = 0, beforeLast = 0;
        BOOL pending = FALSE, inPass = FALSE, running = FALSE;
        LONG deltaWhileBusy = 0, targetWhileBusy = 0;
    };
    mutable std::mutex m_seekLock;
    SeekState m_seek;

    std::atomic<LONG> m_position{0};
    std::atomic<LONG> m_loopStart{-1};
    std::atomic<LONG> m_loopEnd{-1};
    std::atomic<LONG> m_underruns{0};
    std::atomic<LONG> m_lost{0};
    std::atomic<LONG> m_readErrors{0};
    std::atomic<LONG> m_passes{0};
    std::atomic<LONGLONG> m_bytesRead{0};
    std::atomic<unsigned> m_wake{0};
    std::atomic<unsigned> m_served{0};  // the requests the last finished pass answered
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
