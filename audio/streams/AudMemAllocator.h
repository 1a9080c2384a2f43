// The engine's sample allocator: a fixed set of samples over one page-locked block, committed
// once the clients' needs are agreed, handed out and taken back on real-time threads with only a
// spin lock around the free list. When the set is used up it makes samples on the heap (up to
// the extra-sample allowance + 128) instead of waiting. Releasing the last reference parks the
// allocator in a process-wide pool, without a lock, from which the next taker gets it back with
// its block.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/streams/AudMediaSample.h"
#include "audio/streams/LockedMemBuf.h"
#include "foundation/SpinLock.h"
#include "platform/dshow/BaseAllocator.h"

class CMixWidth;

class CAudMemAllocator : public CBaseAllocator, public IAudMemAllocator {
public:
    // A new allocator holding one reference; E_POINTER for a null out, E_OUTOFMEMORY.
    static HRESULT Create(LPCWSTR label, CAudMemAllocator** allocator);
    // The width the engine mixes at, which GetPolyBuffer's chains are marked with, and the
    // silence the samples' deferred fills write (null: 32, exact zeros); set by whoever takes
    // the allocator, before its first buffer.
    void SetMixWidth(const CMixWidth* width) { m_mixWidth.store(width, std::memory_order_relaxed); }
    const CMixWidth* MixWidth() const { return m_mixWidth.load(std::memory_order_relaxed); }

    // Both faces share one count; the last Release pools the allocator and returns 0.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    // The buffer count reported is the pooled count, at most 2.
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* actual) override;
    // Nothing while the commit lock is set.
    STDMETHODIMP Commit() override;
    // Nothing while the commit lock is set or the decommit callback answers E_ABORT.
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    // A sample of an earlier commit (out while the allocator was decommitted) is destroyed here.
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

    // IAudMemAllocator
    STDMETHODIMP SetClientProperties(const GUID* client, ALLOCATOR_PROPERTIES* request,
                                     ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP ResetProperties(LONG extraAllowance) override;
    STDMETHODIMP CommitBuffers() override;
    // Destroys every sample on the free list; samples still out are destroyed when they return.
    STDMETHODIMP DecommitBuffers() override;
    STDMETHODIMP SetCommitLocked(BOOL locked) override;
    STDMETHODIMP_(BOOL) CanPinsCommit() override;
    STDMETHODIMP GetMaxBufferSize(LONG* size) override;
    STDMETHODIMP SetMaxBufferSize(LONG size) override;
    STDMETHODIMP GetPolyBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                               DWORD flags, ULONG count, LPCSTR label) override;
    STDMETHODIMP GetSampleBits(LONG* bits) override;
    STDMETHODIMP SetSampleBits(LONG bits) override;

    // The initial values of a new or reused allocator, then ResetProperties(0). Does not decommit.
    void Reinitialize(LPCWSTR label);
    void SetDecommitCallback(IAudMemAllocatorCallback* callback);
    IAudMemAllocatorCallback* GetDecommitCallback() const;

    // State, for the engine's statistics and the tests.
    LONG GetOverflowCount() const { return m_overflowCount.load(); }
    LONG GetInUseCount() const { return m_inUseCount.load(); }
    LONG GetInUseHighWater() const { return m_inUseHighWater.load(); }
    LONG GetPooledBufferCount() const { return m_pooledBufferCount; }
    LONG GetExtraAllowance() const { return m_extraAllowance; }
    LONG GetAllocatedCount() const { return __atomic_load_n(&m_lAllocated, __ATOMIC_ACQUIRE); }
    BOOL IsCommitted() const { return __atomic_load_n(&m_bCommitted, __ATOMIC_ACQUIRE); }
    const CLockedMemBuf& GetLockedBlock() const { return m_block; }
    std::u16string GetLabel() const;

protected:
    ~CAudMemAllocator() override;
    void Free() override;
    void LockFreeList() override { m_freeListLock.Acquire(); }
    void UnlockFreeList() override { m_freeListLock.Release(); }

private:
    friend void DrainAllocatorPool();
    friend HRESULT GetPooledAllocator(CAudMemAllocator** allocator, LPCWSTR label);
    explicit CAudMemAllocator(HRESULT* hr);

    HRESULT HandOut(CAudMediaSample** sample);
    void DestroyFreeSamples();
    ULONG ReleaseToPool();
    // Frees the retired blocks whose samples have all come back (all of them: every one).
    void FreeRetiredBlocks(bool all = false);

    // A block decommitted while samples over it were still out (a node downstream holds one
    // until it has mixed it): it stays until the last of them comes back, so that the next
    // commit lays its samples over a new block instead of over buffers still being read.
    struct RetiredBlock {
        std::unique_ptr<CLockedMemBuf> block;
        DWORD generation = 0;
        LONG outstanding = 0;  // under the free-list lock
    };

    CLockedMemBuf m_block;
    LONG m_blockOut = 0;  // samples over m_block handed out and not back; under the free-list lock
    std::vector<RetiredBlock> m_retired;  // changed on the editing threads under the free-list lock
    std::atomic<LONG> m_overflowCount{0};
    BOOL m_firstRequest = TRUE;
    std::atomic<LONG> m_inUseHighWater{0};
    std::atomic<LONG> m_inUseCount{0};
    LONG m_maxBufferSize = 0x40000;
    LONG m_extraAllowance = 0;
    LONG m_pooledBufferCount = 0;
    LONG m_freeListBound = 0;
    std::atomic<IAudMemAllocatorCallback*> m_decommitCallback{nullptr};
    std::atomic<BOOL> m_commitLocked{FALSE};
    CSpinLock m_freeListLock;
    std::u16string m_label;
    CAudMemAllocator* m_poolNext = nullptr;
    std::atomic<bool> m_pooled{false};  // set by the release that parks it, cleared by the taker
    std::atomic<LONG> m_sampleBits{32};
    std::atomic<const CMixWidth*> m_mixWidth{nullptr};
    // Bumped by each decommit (under the free-list lock): samples of older commits are stale.
    DWORD m_generation = 0;
};

// The front allocator of the pool, reinitialised with label (the pool's reference passes to the
// caller), or a new one. E_POINTER for a null out.
HRESULT GetPooledAllocator(CAudMemAllocator** allocator, LPCWSTR label);
// The second entry point some callers bind separately.
HRESULT GetPooledAllocator2(CAudMemAllocator** allocator, LPCWSTR label);
// The same, as the IMemAllocator face.
HRESULT GetPooledMemAllocator(IMemAllocator** allocator, LPCWSTR label);
// Destroys every pooled allocator, front to back.
void DrainAllocatorPool();
// Allocators waiting in the pool now.
LONG GetAllocatorPoolCount();

// A release past the last reference, of an allocator or a sample: the caller's bookkeeping is
// wrong. It can come on the audio thread, so there it is only counted; the editing thread writes
// what was counted to the debug output, when it next takes an allocator from the pool or drains
// it, or when it asks.
enum class AudOverRelease { Allocator, Sample };
void CountAudOverRelease(AudOverRelease what);
// Counted in this process so far.
LONG GetAudOverReleaseCount(AudOverRelease what);
// Editing thread: a debug line for each kind counted since the last report; how many there were.
LONG ReportAudOverReleases();
