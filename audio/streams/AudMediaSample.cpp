/*
 * Implements a reference-counted media sample that returns to its allocator when its count reaches
 * 0, instead of deleting itself. Samples can be linked behind a head, which holds one reference on
 * each and passes timing, length and flag changes down the chain. A pending zero fill is put off
 * until GetPointer first hands out the buffer.
 */
#include "audio/streams/AudMediaSample.h"

#include <cstdlib>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"

CAudMediaSample::CAudMediaSample(CAudMemAllocator* allocator, BYTE* data, LONG size, void* ownBlock,
                                 CAudSampleSet* set, uint32_t slot)
    : CMediaSample("CAudMediaSample", allocator, nullptr, data, size), m_ownBlock(ownBlock), m_set(set), m_slot(slot) {}

CAudMediaSample::~CAudMediaSample() {
    // Detached before the base destructor runs: the memory belongs to the allocator's block or to
    // m_ownBlock, which is freed here.
    m_pBuffer = nullptr;
    m_cbBuffer = 0;
    ReleaseChain();
    if (m_ownBlock) std::free(m_ownBlock);
}

LONG CAudMediaSample::OverReleaseCount() { return GetAudOverReleaseCount(AudOverRelease::Sample); }

CAudMemAllocator* CAudMediaSample::Owner() const { return static_cast<CAudMemAllocator*>(m_pAllocator); }

STDMETHODIMP CAudMediaSample::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IDeferZeroFill) {
        *object = static_cast<IDeferZeroFill*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IPolyMediaSample) {
        *object = static_cast<IPolyMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IAudSampleWords) {
        *object = static_cast<IAudSampleWords*>(this);
        AddRef();
        return S_OK;
    }
    return CMediaSample::QueryInterface(riid, object);
}

// Each sample reference is paired with one on the allocator, so the allocator outlives every
// sample still in use.
STDMETHODIMP_(ULONG) CAudMediaSample::AddRef() {
    LONG ref = m_cRef.fetch_add(1, std::memory_order_acq_rel) + 1;
    static_cast<IMemAllocator*>(Owner())->AddRef();
    return ULONG(ref);
}

STDMETHODIMP_(ULONG) CAudMediaSample::Release() {
    LONG count = m_cRef.load(std::memory_order_acquire);
    // A compare-and-swap loop instead of a plain decrement keeps the count from going below 0. If
    // two threads release at count 1, one takes it to 0 and the other reloads 0 and is counted as
    // an over-release.
    for (;;) {
        if (count <= 0) {
            // A double release: the caller's bookkeeping is wrong. Counted, nothing touched.
            CountAudOverRelease(AudOverRelease::Sample);
            return 0;
        }
        if (m_cRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) break;
    }
    LONG ref = count - 1;
    // Read before the sample goes back: once back, a retired set's sample may be destroyed.
    CAudMemAllocator* allocator = Owner();
    if (ref == 0) {
        ClearStreamState();
        allocator->ReleaseBuffer(static_cast<IMediaSample2*>(this));
    }
    // Comes last and goes through the local pointer, as it may drop the allocator's final
    // reference.
    static_cast<IMemAllocator*>(allocator)->Release();
    return ULONG(ref);
}

STDMETHODIMP CAudMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return EngineFail(E_POINTER);
    *buffer = m_pBuffer;
    if (m_zeroFillPending) {
        LONG n = m_lActual;
        // An actual length outside the buffer fills all of it; a length of 0 fills nothing, yet
        // still clears the pending flag.
        if (n < 0 || n > m_cbBuffer) n = m_cbBuffer;
        if (m_pBuffer && n > 0) {
            const CAudMemAllocator* owner = Owner();
            FillSilenceBuffer(owner ? owner->MixWidth() : nullptr, m_pBuffer, n, m_sampleBits);
        }
        m_zeroFillPending = FALSE;
    }
    return S_OK;
}

// The qualified CMediaSample call bypasses the override, which would otherwise walk the rest of
// the chain again from each sample. The first failure stops the walk, and samples before it keep
// the new value. The macro returns, so it has to be the last statement of a method.
#define AUD_SAMPLE_CHAIN_APPLY(call)                                              \
    for (CAudMediaSample* s = this; s; s = s->m_pChainNext) {                     \
        HRESULT hr = s->CMediaSample::call;                                       \
        if (FAILED(hr)) return EngineFail(hr);                                    \
    }                                                                             \
    return S_OK

STDMETHODIMP CAudMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    AUD_SAMPLE_CHAIN_APPLY(SetTime(start, end));
}
STDMETHODIMP CAudMediaSample::SetSyncPoint(BOOL sync) { AUD_SAMPLE_CHAIN_APPLY(SetSyncPoint(sync)); }
STDMETHODIMP CAudMediaSample::SetPreroll(BOOL preroll) { AUD_SAMPLE_CHAIN_APPLY(SetPreroll(preroll)); }
STDMETHODIMP CAudMediaSample::SetActualDataLength(LONG length) {
    AUD_SAMPLE_CHAIN_APPLY(SetActualDataLength(length));
}
STDMETHODIMP CAudMediaSample::SetDiscontinuity(BOOL discontinuity) {
    AUD_SAMPLE_CHAIN_APPLY(SetDiscontinuity(discontinuity));
}
#undef AUD_SAMPLE_CHAIN_APPLY

STDMETHODIMP CAudMediaSample::SetMark(LONG mark) {
    m_mark = mark;
    return S_OK;
}

STDMETHODIMP CAudMediaSample::SetChainMark(LONG mark) {
    SetSampleChainMark(this, mark);
    return S_OK;
}

// The width chosen here is the one GetPointer passes on when it writes silence.
STDMETHODIMP CAudMediaSample::SetSampleBits(LONG bits) {
    if (bits != 32 && bits != 64) return E_INVALIDARG;
    m_sampleBits = bits;
    return S_OK;
}

STDMETHODIMP_(BOOL) CAudMediaSample::IsZeroFillPending() { return m_zeroFillPending; }
STDMETHODIMP_(void) CAudMediaSample::SetZeroFillPending(BOOL pending) { m_zeroFillPending = pending ? TRUE : FALSE; }
STDMETHODIMP CAudMediaSample::GetPointerNoFill(BYTE** buffer) {
    if (!buffer) return EngineFail(E_POINTER);
    *buffer = m_pBuffer;
    // Dropping the pending fill leaves the content to the caller; a later GetPointer will not
    // overwrite what was written.
    m_zeroFillPending = FALSE;
    return S_OK;
}

void CAudMediaSample::ReleaseChain() {
    CAudMediaSample* next = m_pChainNext;
    m_pChainNext = nullptr;
    while (next) {
        CAudMediaSample* s = next;
        // The link is read and cleared before Release, since the sample may then be reused or
        // destroyed. Clearing m_inChain lets it be linked again.
        next = s->m_pChainNext;
        s->m_pChainNext = nullptr;
        s->m_inChain = FALSE;
        s->Release();
    }
}

HRESULT CAudMediaSample::LinkAtEnd(CAudMediaSample* sample, bool addRef) {
    // A sample with a chain, one already behind a head, or this sample itself would make a loop.
    if (!sample || sample == this || sample->m_pChainNext || sample->m_inChain) return E_FAIL;
    CAudMediaSample* tail = this;
    while (tail->m_pChainNext) tail = tail->m_pChainNext;
    if (addRef) sample->AddRef();
    tail->m_pChainNext = sample;
    sample->m_inChain = TRUE;
    return S_OK;
}

// The old chain goes first, even if the new list is then refused. A failure midway keeps what was
// already linked: for A, B, A the second A is refused and A, B stay.
STDMETHODIMP CAudMediaSample::SetChain(IMediaSample** samples, ULONG count) {
    ReleaseChain();
    if (count && !samples) return EngineFail(E_POINTER);
    for (ULONG i = 0; i < count; ++i) {
        if (!samples[i]) return EngineFail(E_POINTER);
        auto* s = dynamic_cast<CAudMediaSample*>(samples[i]);
        HRESULT hr = LinkAtEnd(s, true);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// With null samples it only counts the chain, without the head. Otherwise count gives the array's
// capacity on entry and the number stored on return; a chain of 3 with room for 2 yields 2 and
// S_OK. The caller must release each returned sample.
STDMETHODIMP CAudMediaSample::GetChain(IMediaSample** samples, ULONG* count) {
    if (!count) return EngineFail(E_POINTER);
    ULONG n = 0;
    if (!samples) {
        for (CAudMediaSample* s = m_pChainNext; s; s = s->m_pChainNext) ++n;
        *count = n;
        return S_OK;
    }
    ULONG capacity = *count;
    for (CAudMediaSample* s = m_pChainNext; s && n < capacity; s = s->m_pChainNext) {
        s->AddRef();
        samples[n++] = static_cast<IMediaSample2*>(s);
    }
    *count = n;
    return S_OK;
}

STDMETHODIMP CAudMediaSample::AppendToChain(IMediaSample* sample) {
    // A sample of another class casts to null, which LinkAtEnd refuses with E_FAIL.
    auto* s = sample ? dynamic_cast<CAudMediaSample*>(sample) : nullptr;
    HRESULT hr = LinkAtEnd(s, true);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

void SetSampleChainMark(CAudMediaSample* sample, LONG mark) {
    for (CAudMediaSample* s = sample; s; s = s->NextInChain()) s->SetMark(mark);
}
