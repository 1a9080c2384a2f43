// The engine's media sample: a buffer in its allocator's locked block (or, for an overflow
// sample, in a heap block of its own) that can carry a pending zero fill and head a chain of
// further buffers. Every reference to a sample also holds its allocator.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "audio/engine/SampleInterfaces.h"
#include "platform/dshow/BaseAllocator.h"

class CAudMemAllocator;
class CAudSampleSet;

class CAudMediaSample final : public CMediaSample, public IDeferZeroFill, public IPolyMediaSample, public IAudSampleWords {
public:
    // ownBlock: the unaligned heap block to free with the sample (null for a locked-block sample);
    // set and slot: the commit's set the sample belongs to and its place there.
    CAudMediaSample(CAudMemAllocator* allocator, BYTE* data, LONG size, void* ownBlock, CAudSampleSet* set,
                    uint32_t slot);
    ~CAudMediaSample() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // Releasing more often than referenced returns 0, changes nothing and is counted (reported
    // later by the editing thread: CountAudOverRelease).
    STDMETHODIMP_(ULONG) Release() override;

    // Carries out a pending zero fill first.
    STDMETHODIMP GetPointer(BYTE** buffer) override;
    // These apply to the sample and then to each sample of its chain.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHODIMP SetSyncPoint(BOOL sync) override;
    STDMETHODIMP SetPreroll(BOOL preroll) override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;

    STDMETHODIMP_(BOOL) IsZeroFillPending() override;
    STDMETHODIMP_(void) SetZeroFillPending(BOOL pending) override;
    STDMETHODIMP GetPointerNoFill(BYTE** buffer) override;

    STDMETHODIMP SetChain(IMediaSample** samples, ULONG count) override;
    STDMETHODIMP GetChain(IMediaSample** samples, ULONG* count) override;
    STDMETHODIMP AppendToChain(IMediaSample* sample) override;

    // The mark word and the silence width (IAudSampleWords); the mark is this buffer's only.
    STDMETHODIMP_(LONG) GetMark() override { return m_mark; }
    STDMETHODIMP SetMark(LONG mark) override;
    STDMETHODIMP_(LONG) GetSampleBits() override { return m_sampleBits; }
    // 32 or 64; anything else is E_INVALIDARG and keeps the width.
    STDMETHODIMP SetSampleBits(LONG bits) override;
    STDMETHODIMP SetChainMark(LONG mark) override;
    LONG GetMark() const { return m_mark; }
    LONG GetSampleBits() const { return m_sampleBits; }
    BOOL IsOutstanding() const { return m_outstanding; }
    CAudMediaSample* NextInChain() const { return m_pChainNext; }
    // Times a sample was released below a count of 0, in this process.
    static LONG OverReleaseCount();

    // The link of the one sample queue (SampleQueue) the sample may sit in; null outside one.
    CAudMediaSample* m_pQueueNext = nullptr;

private:
    friend class CAudMemAllocator;
    // Unlinks and releases every chained sample, front to back.
    void ReleaseChain();
    // Links sample (which must have no chain) at the end; the chain takes over one reference.
    HRESULT LinkAtEnd(CAudMediaSample* sample, bool addRef);
    CAudMemAllocator* Owner() const;

    BOOL m_zeroFillPending = FALSE;
    LONG m_mark = 0;
    void* m_ownBlock;
    BOOL m_outstanding = FALSE;
    CAudMediaSample* m_pChainNext = nullptr;
    BOOL m_inChain = FALSE;  // linked behind some head
    LONG m_sampleBits = 32;
    CAudSampleSet* m_set;
    uint32_t m_slot;
};

// Sets the mark on sample and every sample chained to it; null does nothing.
void SetSampleChainMark(CAudMediaSample* sample, LONG mark);
// The engine sample a sample is, without an interface look-up and its count (for a caller that
// holds the sample for as long as it uses the answer); null for a sample of any other kind.
inline CAudMediaSample* EngineSample(IMediaSample* sample) {
    return sample && typeid(*sample) == typeid(CAudMediaSample) ? static_cast<CAudMediaSample*>(sample) : nullptr;
}
