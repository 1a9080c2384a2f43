// The engine's sample allocator: a fixed set of samples over one page-locked block, committed
// once the clients' needs are agreed, handed out and taken back on real-time threads without a
// lock (each commit's samples sit on a lock-free stack of their own). When the set is used up it
// hands out overflow samples instead of waiting (up to the extra-sample allowance + 128), made on
// the heap by the commit, so a real-time thread never allocates; past them a hand-out is refused.
// Releasing the last reference parks the allocator in a process-wide pool, without a lock, from
// which the next taker gets it back with its block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/streams/AudMediaSample.h"
#include "audio/streams/LockedMemBuf.h"
#include "foundation/SwapSlot.h"
#include "platform/dshow/BaseAllocator.h"

class CMixWidth;

// One commit's samples, made on an editing thread and then taken and given back by the real-time
// threads through a lock-free stack of slot indices. The head word holds a change count beside
// the top slot, so a pop whose top was taken and put back meanwhile fails its compare-and-swap.
// A decommit swaps the set out; it lives on, retired, until its last sample out has come back.
class CAudSampleSet {
public:
    CAudSampleSet() = default;  // the empty set of a decommitted allocator
    // Room for capacity samples of size bytes (after prefix, at align) on a committed set.
    CAudSampleSet(uint32_t capacity, LONG size, LONG prefix, LONG align);
    // Destroys every sample made.
    ~CAudSampleSet();
    CAudSampleSet(const CAudSampleSet&) = delete;
    CAudSampleSet& operator=(const CAudSampleSet&) = delete;

    bool IsCommitted() const { return m_capacity > 0; }
    // The top sample, or null when none is free.
    CAudMediaSample* Pop();
    void Push(uint32_t slot);
    // The next free slot for a new sample; false when all are taken.
    bool ReserveSlot(uint32_t* slot);
    // Puts sample in slot (reserved, or below capacity on the set's maker); the set owns it.
    void Place(uint32_t slot, CAudMediaSample* sample);
    // The commit's overflow samples, from slot first to the capacity, over one heap block of
    // their own (its pages are only taken up once a sample is written); false when out of memory.
    bool MakeSpares(CAudMemAllocator* owner, uint32_t first);
    // The next overflow sample not yet handed out, or null when all are (no allocation).
    CAudMediaSample* TakeSpare();
    LONG FreeCount() const { return m_made.load() - m_out.load(); }

    const LONG size = 0, prefix = 0, align = 1;
    std::atomic<LONG> m_out{0};  // handed out and not back
    CLockedMemBuf m_retiredBlock;  // the block under the samples still out when it was retired
    CAudSampleSet* m_retiredNext = nullptr;

private:
    uint32_t m_capacity = 0;
    void* m_spareBlock = nullptr;
    std::unique_ptr<CAudMediaSample*[]> m_samples;
    std::unique_ptr<std::atomic<uint32_t>[]> m_next;  // slot + 1 below each, 0 at the bottom
    std::atomic<uint64_t> m_head{0};                  // change count << 32 | top slot + 1
    std::atomic<uint32_t> m_reserved{0};
    std::atomic<LONG> m_made{0};
};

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
    // The samples of the current commit not handed out (0 while decommitted).
    STDMETHODIMP GetFreeCount(LONG* free) override;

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
    // Hand-outs refused since the commit because every sample, overflow ones included, was out.
    LONG GetRefusedCount() const { return m_refusedCount.load(); }
    // The current commit's samples out: counted in its set, so a sample taken or given back
    // across a decommit and commit is never counted against the next one.
    LONG GetInUseCount() const {
        return m_live.Read([](CAudSampleSet& set) { return set.m_out.load(); });
    }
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

private:
    friend void DrainAllocatorPool();
    friend HRESULT GetPooledAllocator(CAudMemAllocator** allocator, LPCWSTR label);
    explicit CAudMemAllocator(HRESULT* hr);

    HRESULT HandOut(CAudMediaSample** sample);
    CAudMediaSample* TakeOverflowSample(CAudSampleSet& set);
    ULONG ReleaseToPool();
    // Frees the retired sets whose samples have all come back (all of them: every one).
    void FreeRetiredSets(bool all = false);

    CLockedMemBuf m_block;
    CAudSampleSet m_none;
    // The current commit's set (m_none while decommitted), read by the real-time threads.
    mutable CSwapSlot<CAudSampleSet> m_live{&m_none};
    // Sets decommitted while samples of theirs were still out (a node downstream holds one until
    // it has mixed it), each with the block under them, so that the next commit lays its samples
    // over a new block instead of over buffers still being read. The editing threads', under Lock.
    CAudSampleSet* m_retired = nullptr;
    std::atomic<LONG> m_overflowCount{0};
    std::atomic<LONG> m_refusedCount{0};
    BOOL m_firstRequest = TRUE;
    std::atomic<LONG> m_inUseHighWater{0};
    LONG m_maxBufferSize = 0x40000;
    LONG m_extraAllowance = 0;
    LONG m_pooledBufferCount = 0;
    std::atomic<IAudMemAllocatorCallback*> m_decommitCallback{nullptr};
    std::atomic<BOOL> m_commitLocked{FALSE};
    std::u16string m_label;
    CAudMemAllocator* m_poolNext = nullptr;
    std::atomic<bool> m_pooled{false};  // set by the release that parks it, cleared by the taker
    std::atomic<LONG> m_sampleBits{32};
    std::atomic<const CMixWidth*> m_mixWidth{nullptr};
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

// A hand-out refused on a real-time thread because every sample of the commit was out (the
// caller goes without a buffer for that pass): counted there, written to the debug output by
// the editing thread when it takes an allocator from the pool or drains it, or when it asks.
LONG GetAudRefusedHandOutCount();
// Editing thread: a debug line when hand-outs were refused since the last report; how many.
LONG ReportAudRefusedHandOuts();
