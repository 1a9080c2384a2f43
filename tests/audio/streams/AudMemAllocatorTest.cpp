// The engine allocator and its samples: agreed properties, a commit over one locked block, the
// hand-out that never waits, pending zero fills, poly chains, the allocator pool, and the faults
// around decommit, double release and the pool's threads.
#include "audio/streams/AudMemAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"

namespace {

ALLOCATOR_PROPERTIES AllocProps(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    return ALLOCATOR_PROPERTIES{count, size, align, prefix};
}

// An allocator taken from the pool for one test and handed back to it at the end; the pool is
// drained so every test starts from an empty pool.
class AllocatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DrainAllocatorPool();
        ASSERT_EQ(S_OK, GetPooledAllocator(&m_alloc, u"Test"));
        // Given no engine, the deferred fills write exact zeros.
    }
    void TearDown() override {
        if (m_alloc) {
            m_alloc->DecommitBuffers();
            m_alloc->Release();
        }
        DrainAllocatorPool();
    }
    void Commit(LONG count, LONG size) {
        ALLOCATOR_PROPERTIES req = AllocProps(count, size, 16), actual{};
        ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
        ASSERT_EQ(S_OK, m_alloc->CommitBuffers());
    }
    LONG FreeCount() {
        LONG n = -1;
        m_alloc->GetFreeCount(&n);
        return n;
    }
    CAudMemAllocator* m_alloc = nullptr;
};

using AudMemAllocatorTest = AllocatorFixture;

TEST_F(AudMemAllocatorTest, ClientRequestsAddUpAndSizesAreCapped) {
    ALLOCATOR_PROPERTIES req = AllocProps(2, 4096, 16, 0), actual{};
    ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    ASSERT_EQ(S_OK, m_alloc->SetProperties(&req, &actual));  // the second client, through IMemAllocator
    EXPECT_EQ(actual.cBuffers, 2);
    EXPECT_EQ(actual.cbBuffer, 4096);
    EXPECT_EQ(m_alloc->GetPooledBufferCount(), 4);
    ASSERT_EQ(S_OK, m_alloc->CommitBuffers());
    EXPECT_EQ(m_alloc->GetAllocatedCount(), 4);
    EXPECT_EQ(FreeCount(), 4);
    EXPECT_EQ(m_alloc->GetLockedBlock().GetSize(), 4u * 4096u);
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(S_OK, m_alloc->GetProperties(&got));
    EXPECT_EQ(got.cBuffers, 2);  // the pooled count, never more than 2
    EXPECT_EQ(got.cbBuffer, 4096);
    // Agreed properties change only while decommitted.
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    EXPECT_EQ(PeekLastEngineErrorWord(), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(S_OK, m_alloc->DecommitBuffers());

    // 300000 bytes are capped at the maximum buffer size, in actual and in the allocator.
    ASSERT_EQ(S_OK, m_alloc->ResetProperties(0));
    req = AllocProps(1, 300000, 1, 0);
    ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    EXPECT_EQ(actual.cbBuffer, 262144);
    ASSERT_EQ(S_OK, m_alloc->GetProperties(&got));
    EXPECT_EQ(got.cbBuffer, 262144);

    // The first request after a reset sets alignment and prefix; later ones may raise the
    // alignment but keep the prefix.
    ASSERT_EQ(S_OK, m_alloc->ResetProperties(-1));
    req = AllocProps(1, 1000, 8, 4);
    ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    req = AllocProps(1, 1000, 64, 32);
    ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    ASSERT_EQ(S_OK, m_alloc->GetProperties(&got));
    EXPECT_EQ(got.cbAlign, 64);
    EXPECT_EQ(got.cbPrefix, 4);
    EXPECT_EQ(actual.cbPrefix, 32);
    EXPECT_EQ(actual.cbBuffer, 1088 - 32);  // (1000 + 32) rounded up to 64, less the request prefix

    // Alignments that are not positive or that reach into the allocation granularity.
    for (LONG align : {0, -4, 65537, 65536 + 4096 + 1}) {
        req = AllocProps(1, 100, align, 0);
        EXPECT_EQ(VFW_E_BADALIGN, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual)) << align;
    }
    EXPECT_EQ(E_POINTER, m_alloc->SetClientProperties(&GUID_NULL, &req, nullptr));
}

TEST_F(AudMemAllocatorTest, HandOutNeverWaitsAndOverflowStopsAtTheAllowancePlus128) {
    IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, m_alloc->GetBuffer(&none, nullptr, nullptr, 0));
    EXPECT_EQ(none, nullptr);
    Commit(4, 4096);
    BYTE* blockStart = m_alloc->GetLockedBlock().GetData();
    std::vector<IMediaSample*> out;
    for (int k = 0; k < 4 + 128; ++k) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0)) << k;
        BYTE* p = nullptr;
        auto* defer = dynamic_cast<IDeferZeroFill*>(s);
        ASSERT_NE(defer, nullptr);
        defer->GetPointerNoFill(&p);
        bool inBlock = p >= blockStart && p < blockStart + 4 * 4096;
        EXPECT_EQ(inBlock, k < 4) << k;  // the fifth and later come from the heap
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(s->GetSize(), 4096);
        out.push_back(s);
    }
    EXPECT_EQ(m_alloc->GetOverflowCount(), 128);
    IMediaSample* extra = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, m_alloc->GetBuffer(&extra, nullptr, nullptr, 0));  // the 133rd
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(m_alloc->GetOverflowCount(), 128);
    EXPECT_EQ(m_alloc->GetInUseCount(), 132);
    EXPECT_EQ(m_alloc->GetInUseHighWater(), 132);
    for (IMediaSample* s : out) EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(FreeCount(), 132);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);

    // A larger allowance lets more overflow samples out.
    ASSERT_EQ(S_OK, m_alloc->DecommitBuffers());
    ASSERT_EQ(S_OK, m_alloc->ResetProperties(10));
    Commit(1, 256);
    out.clear();
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr)) {
        IMediaSample* s = nullptr;
        hr = m_alloc->GetBuffer(&s, nullptr, nullptr, 0);
        if (s) out.push_back(s);
    }
    EXPECT_EQ(out.size(), 1u + 10 + 128);
    for (IMediaSample* s : out) s->Release();
}

TEST_F(AudMemAllocatorTest, PendingZeroFillIsWrittenOnFirstPointerOnly) {
    Commit(2, 1024);
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    IDeferZeroFill* defer = nullptr;
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer)));
    BYTE* p = nullptr;
    struct Case {
        LONG actual;  // -1: the length a fresh sample has (its whole buffer)
        LONG filled;
    };
    EXPECT_EQ(s->GetActualDataLength(), 1024);
    for (Case c : {Case{-1, 1024}, Case{100, 100}, Case{0, 0}, Case{1024, 1024}}) {
        ASSERT_EQ(S_OK, defer->GetPointerNoFill(&p));
        std::memset(p, 0xAB, 1024);
        if (c.actual >= 0) {
            ASSERT_EQ(S_OK, s->SetActualDataLength(c.actual));
        }
        defer->SetZeroFillPending(TRUE);
        EXPECT_TRUE(defer->IsZeroFillPending());
        ASSERT_EQ(S_OK, s->GetPointer(&p));
        EXPECT_FALSE(defer->IsZeroFillPending());
        for (LONG i = 0; i < 1024; ++i) ASSERT_EQ(p[i], i < c.filled ? 0 : 0xAB) << c.actual << " at " << i;
        // A second GetPointer fills nothing.
        std::memset(p, 0xCD, 1024);
        ASSERT_EQ(S_OK, s->GetPointer(&p));
        EXPECT_EQ(p[0], 0xCD);
    }
    // GetPointerNoFill on a pending sample clears the flag and leaves the buffer.
    defer->SetZeroFillPending(TRUE);
    ASSERT_EQ(S_OK, defer->GetPointerNoFill(&p));
    EXPECT_FALSE(defer->IsZeroFillPending());
    EXPECT_EQ(p[0], 0xCD);
    EXPECT_EQ(E_INVALIDARG, s->SetActualDataLength(2000));
    // A 64-bit sample width fills doubles: zeros too.
    m_alloc->SetSampleBits(64);
    defer->Release();
    s->Release();
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer)));
    EXPECT_FALSE(defer->IsZeroFillPending());  // cleared by the hand-out
    EXPECT_EQ(static_cast<CAudMediaSample*>(static_cast<IMediaSample2*>(s))->GetSampleBits(), 64);
    defer->Release();
    s->Release();
    EXPECT_EQ(FreeCount(), 2);
}

// A deferred fill writes the silence of the engine the allocator was given: its guard at 120 dB
// (1e-6) alternating per value, at the sample's width.
TEST_F(AudMemAllocatorTest, PendingFillWritesTheGivenEnginesSilence) {
    CMixWidth engine;
    engine.Silence().Set(3, 120);
    m_alloc->SetMixWidth(&engine);
    Commit(1, 64);
    for (LONG bits : {32, 64}) {
        SCOPED_TRACE(bits);
        m_alloc->SetSampleBits(bits);
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
        IDeferZeroFill* defer = nullptr;
        ASSERT_EQ(S_OK, s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer)));
        BYTE* p = nullptr;
        ASSERT_EQ(S_OK, defer->GetPointerNoFill(&p));
        std::memset(p, 0xAB, 64);
        defer->SetZeroFillPending(TRUE);
        ASSERT_EQ(S_OK, s->GetPointer(&p));
        for (int i = 0; i < 64 / (bits / 8); ++i) {
            const double v = bits == 64 ? reinterpret_cast<const double*>(p)[i] : reinterpret_cast<const float*>(p)[i];
            ASSERT_EQ(v, (i % 2 ? -1.0 : 1.0) * double(1.0e-6f)) << i;
        }
        defer->Release();
        s->Release();
    }
}

TEST_F(AudMemAllocatorTest, PolySamplesTravelAsOneChain) {
    Commit(8, 512);
    IMediaSample* head = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_alloc->GetPolyBuffer(&head, nullptr, nullptr, 0, 0, "t"));
    ASSERT_EQ(S_OK, m_alloc->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, "CMixer::allocOutputSample"));
    IPolyMediaSample* poly = nullptr;
    ASSERT_EQ(S_OK, head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly)));
    ULONG n = 0;
    ASSERT_EQ(S_OK, poly->GetChain(nullptr, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(E_POINTER, poly->GetChain(nullptr, nullptr));
    EXPECT_EQ(FreeCount(), 5);

    // Setters on the head reach every buffer; getters read the head.
    ASSERT_EQ(S_OK, head->SetActualDataLength(256));
    REFERENCE_TIME start = 100, end = 200;
    ASSERT_EQ(S_OK, head->SetTime(&start, &end));
    ASSERT_EQ(S_OK, head->SetDiscontinuity(TRUE));
    IMediaSample* chain[4] = {};
    n = 1;
    ASSERT_EQ(S_OK, poly->GetChain(chain, &n));  // capacity 1
    EXPECT_EQ(n, 1u);
    chain[0]->Release();
    n = 4;
    ASSERT_EQ(S_OK, poly->GetChain(chain, &n));
    ASSERT_EQ(n, 2u);
    for (ULONG i = 0; i < n; ++i) {
        EXPECT_EQ(chain[i]->GetActualDataLength(), 256);
        REFERENCE_TIME a = 0, b = 0;
        EXPECT_EQ(S_OK, chain[i]->GetTime(&a, &b));
        EXPECT_EQ(a, 100);
        EXPECT_EQ(b, 200);
        EXPECT_EQ(S_OK, chain[i]->IsDiscontinuity());
        EXPECT_EQ(static_cast<CAudMediaSample*>(static_cast<IMediaSample2*>(chain[i]))->GetSampleBits(), 32);
    }
    // A failing setter stops the walk and is stored.
    EXPECT_EQ(E_INVALIDARG, head->SetActualDataLength(513));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    // The mark reaches the whole chain.
    auto* headSample = static_cast<CAudMediaSample*>(static_cast<IMediaSample2*>(head));
    SetSampleChainMark(headSample, TRUE);
    EXPECT_TRUE(static_cast<CAudMediaSample*>(static_cast<IMediaSample2*>(chain[1]))->GetMark());
    SetSampleChainMark(nullptr, TRUE);
    for (ULONG i = 0; i < n; ++i) chain[i]->Release();

    // SetChain: an entry that heads a chain of its own fails, the entries before it stay.
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    IMediaSample* c = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, m_alloc->GetPolyBuffer(&b, nullptr, nullptr, 0, 2, "t"));  // b heads a chain
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&c, nullptr, nullptr, 0));
    IMediaSample* list[3] = {a, b, c};
    EXPECT_EQ(E_FAIL, poly->SetChain(list, 3));
    ASSERT_EQ(S_OK, poly->GetChain(nullptr, &n));
    EXPECT_EQ(n, 1u);  // a alone; the old chain went back to the free list
    EXPECT_EQ(E_POINTER, poly->SetChain(nullptr, 2));
    IMediaSample* withNull[2] = {a, nullptr};
    EXPECT_EQ(E_POINTER, poly->SetChain(withNull, 2));
    EXPECT_EQ(E_FAIL, poly->AppendToChain(nullptr));
    EXPECT_EQ(E_FAIL, poly->AppendToChain(b));
    EXPECT_EQ(E_FAIL, poly->AppendToChain(head));  // itself: no loop
    ASSERT_EQ(S_OK, poly->AppendToChain(c));
    EXPECT_EQ(E_FAIL, poly->AppendToChain(c));     // already in the chain
    ASSERT_EQ(S_OK, poly->GetChain(nullptr, &n));
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(S_OK, poly->SetChain(nullptr, 0));  // empties the chain
    ASSERT_EQ(S_OK, poly->GetChain(nullptr, &n));
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(S_OK, poly->AppendToChain(a));
    poly->Release();
    a->Release();
    b->Release();
    c->Release();
    // Releasing the head returns it and its chain.
    head->Release();
    EXPECT_EQ(FreeCount(), 8);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
}

TEST_F(AudMemAllocatorTest, SamplesHoldTheirAllocatorAndTheLastReleasePoolsIt) {
    Commit(2, 256);
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    CAudMemAllocator* alloc = m_alloc;
    BYTE* block = alloc->GetLockedBlock().GetData();
    m_alloc = nullptr;
    EXPECT_EQ(1u, alloc->Release());  // the sample still holds it
    EXPECT_EQ(GetAllocatorPoolCount(), 0);
    EXPECT_EQ(0u, s->Release());      // the allocator's last reference: into the pool
    EXPECT_EQ(GetAllocatorPoolCount(), 1);
    // The same object comes back with the new label and its block; a second one is new.
    CAudMemAllocator* again = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&again, u"RenderEngine"));
    EXPECT_EQ(again, alloc);
    EXPECT_EQ(again->GetLabel(), u"RenderEngine");
    EXPECT_EQ(again->GetLockedBlock().GetData(), block);
    EXPECT_TRUE(again->IsCommitted());  // reuse does not decommit
    LONG bits = 0;
    again->GetSampleBits(&bits);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(E_INVALIDARG, again->SetSampleBits(48));
    again->GetSampleBits(&bits);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(E_INVALIDARG, again->GetSampleBits(nullptr));
    IMemAllocator* other = nullptr;
    ASSERT_EQ(S_OK, GetPooledMemAllocator(&other, u"Other"));
    EXPECT_NE(static_cast<IMemAllocator*>(again), other);
    // The IAudMemAllocator face shares the count.
    IAudMemAllocator* face = nullptr;
    ASSERT_EQ(S_OK, other->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(1u, face->Release());
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(GetAllocatorPoolCount(), 1);
    m_alloc = again;
    EXPECT_EQ(E_POINTER, GetPooledAllocator(nullptr, u"x"));
}

class FixedAnswerCallback : public IAudMemAllocatorCallback {
public:
    explicit FixedAnswerCallback(HRESULT answer) : m_answer(answer) {}
    HRESULT OnAllocatorDecommit(CAudMemAllocator*) override {
        ++m_calls;
        return m_answer;
    }
    HRESULT m_answer;
    int m_calls = 0;
};

TEST_F(AudMemAllocatorTest, PinDecommitHonoursTheCommitLockAndTheCallback) {
    Commit(2, 256);
    IMemAllocator* pin = m_alloc;
    ASSERT_EQ(S_OK, m_alloc->SetCommitLocked(TRUE));
    EXPECT_FALSE(m_alloc->CanPinsCommit());
    EXPECT_EQ(S_OK, pin->Decommit());
    EXPECT_TRUE(m_alloc->IsCommitted());
    ASSERT_EQ(S_OK, m_alloc->SetCommitLocked(FALSE));
    FixedAnswerCallback veto(E_ABORT);
    m_alloc->SetDecommitCallback(&veto);
    EXPECT_EQ(S_OK, pin->Decommit());
    EXPECT_TRUE(m_alloc->IsCommitted());
    EXPECT_EQ(veto.m_calls, 1);
    FixedAnswerCallback allow(S_OK);
    m_alloc->SetDecommitCallback(&allow);
    EXPECT_EQ(S_OK, pin->Decommit());
    EXPECT_FALSE(m_alloc->IsCommitted());
    ALLOCATOR_PROPERTIES got{};
    pin->GetProperties(&got);
    EXPECT_EQ(FreeCount(), 0);
    // A pin commit (the lock clear) commits again with what was agreed.
    EXPECT_EQ(S_OK, pin->Commit());
    EXPECT_TRUE(m_alloc->IsCommitted());
    m_alloc->SetDecommitCallback(nullptr);
}

// A sample still out at decommit must not come back into a later commit's free list: its buffer
// lies in the old block (and the new commit made a full set over the new one).
TEST_F(AudMemAllocatorTest, SamplesOutAcrossADecommitAreDestroyedWhenTheyReturn) {
    Commit(2, 4096);
    IMediaSample* old = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&old, nullptr, nullptr, 0));
    BYTE* oldData = nullptr;
    dynamic_cast<IDeferZeroFill*>(old)->GetPointerNoFill(&oldData);
    ASSERT_EQ(S_OK, m_alloc->DecommitBuffers());
    EXPECT_EQ(FreeCount(), 0);
    ASSERT_EQ(S_OK, m_alloc->ResetProperties(0));
    Commit(3, 8192);
    EXPECT_EQ(FreeCount(), 3);
    EXPECT_EQ(0u, old->Release());
    EXPECT_EQ(FreeCount(), 3);  // destroyed, not listed
    std::vector<IMediaSample*> out;
    for (int k = 0; k < 4; ++k) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
        EXPECT_EQ(s->GetSize(), 8192);
        out.push_back(s);
    }
    EXPECT_EQ(m_alloc->GetOverflowCount(), 1);
    for (IMediaSample* s : out) s->Release();
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
}

// A node stopped and started again while a sample it handed downstream is still being mixed: the
// next commit of the same size lays its samples over a new block, never over the buffer still out,
// and the old block goes once that buffer is back.
TEST_F(AudMemAllocatorTest, ACommitAfterADecommitWithASampleOutNeverReusesItsBuffer) {
    Commit(2, 4096);
    IMediaSample* old = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&old, nullptr, nullptr, 0));
    BYTE* oldData = nullptr;
    dynamic_cast<IDeferZeroFill*>(old)->GetPointerNoFill(&oldData);
    std::memset(oldData, 0x5A, 4096);
    ASSERT_EQ(S_OK, m_alloc->DecommitBuffers());
    ASSERT_EQ(S_OK, m_alloc->CommitBuffers());
    std::vector<IMediaSample*> fresh;
    for (int k = 0; k < 2; ++k) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
        BYTE* data = nullptr;
        dynamic_cast<IDeferZeroFill*>(s)->GetPointerNoFill(&data);
        EXPECT_TRUE(data + 4096 <= oldData || data >= oldData + 4096) << "sample " << k << " lies over the buffer still out";
        std::memset(data, 0, 4096);
        fresh.push_back(s);
    }
    // What the sample out holds is as its reader left it.
    for (LONG i = 0; i < 4096; ++i) ASSERT_EQ(oldData[i], 0x5A) << "byte " << i;
    EXPECT_EQ(0u, old->Release());
    for (IMediaSample* s : fresh) s->Release();
    // Another decommit and commit free the retired block; the allocator goes on as before.
    ASSERT_EQ(S_OK, m_alloc->DecommitBuffers());
    ASSERT_EQ(S_OK, m_alloc->CommitBuffers());
    EXPECT_EQ(FreeCount(), 2);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
}

TEST_F(AudMemAllocatorTest, ADoubleReleaseIsReportedAndChangesNothing) {
    Commit(2, 256);
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(0u, s->Release());
    LONG before = CAudMediaSample::OverReleaseCount();
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(CAudMediaSample::OverReleaseCount(), before + 1);
    EXPECT_EQ(FreeCount(), 2);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
    // The free list still hands out each sample once.
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&b, nullptr, nullptr, 0));
    EXPECT_NE(a, b);
    EXPECT_EQ(m_alloc->GetOverflowCount(), 0);
    // Returning a sample that is still referenced fails.
    EXPECT_EQ(E_FAIL, m_alloc->ReleaseBuffer(a));
    EXPECT_EQ(E_POINTER, m_alloc->ReleaseBuffer(nullptr));
    a->Release();
    b->Release();
    EXPECT_EQ(FreeCount(), 2);
}

TEST_F(AudMemAllocatorTest, BaseSampleTimesAndFlags) {
    Commit(1, 64);
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
    REFERENCE_TIME start = 5;
    ASSERT_EQ(S_OK, s->SetTime(&start, nullptr));  // "no end time"
    EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&a, &b));
    EXPECT_EQ(a, 5);
    LONGLONG ms = 1, me = 2;
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&ms, &me));
    ASSERT_EQ(S_OK, s->SetMediaTime(&ms, &me));
    ms = me = 0;
    EXPECT_EQ(S_OK, s->GetMediaTime(&ms, &me));
    EXPECT_EQ(me, 2);
    ASSERT_EQ(S_OK, s->SetSyncPoint(TRUE));
    ASSERT_EQ(S_OK, s->SetPreroll(TRUE));
    EXPECT_EQ(S_OK, s->IsSyncPoint());
    EXPECT_EQ(S_OK, s->IsPreroll());
    IMediaSample2* s2 = nullptr;
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)));
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(S_OK, s2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)));
    EXPECT_EQ(props.cbBuffer, 64);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);
    s2->Release();
    s->Release();
    // Flags and times of the last user do not reach the next one.
    ASSERT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(S_FALSE, s->IsSyncPoint());
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&ms, &me));
    s->Release();
}

// The last release of an allocator can come from a real-time thread (through a sample) while the
// UI thread takes allocators from the pool: the pool must stay whole.
TEST_F(AudMemAllocatorTest, PoolTakesAndReturnsFromSeveralThreads) {
    m_alloc->Release();
    m_alloc = nullptr;
    DrainAllocatorPool();
    constexpr int kRounds = 400;
    std::atomic<int> failures{0};
    auto worker = [&failures](bool viaSample) {
        for (int r = 0; r < kRounds; ++r) {
            CAudMemAllocator* a = nullptr;
            if (FAILED(GetPooledAllocator(&a, u"Thread"))) {
                ++failures;
                continue;
            }
            if (!viaSample) {
                a->Release();
                continue;
            }
            if (!a->IsCommitted()) {
                ALLOCATOR_PROPERTIES req{1, 128, 16, 0}, actual{};
                if (FAILED(a->SetClientProperties(&GUID_NULL, &req, &actual)) || FAILED(a->CommitBuffers())) ++failures;
            }
            IMediaSample* s = nullptr;
            if (FAILED(a->GetBuffer(&s, nullptr, nullptr, 0))) ++failures;
            a->Release();        // the sample holds the last reference now
            if (s) s->Release(); // and its release parks the allocator
        }
    };
    std::thread t1(worker, true), t2(worker, false), t3(worker, true);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(failures.load(), 0);
    LONG pooled = GetAllocatorPoolCount();
    EXPECT_GE(pooled, 1);
    EXPECT_LE(pooled, 3);
    // Every pooled allocator is a distinct object.
    std::set<CAudMemAllocator*> seen;
    std::vector<CAudMemAllocator*> taken;
    for (LONG k = 0; k < pooled; ++k) {
        CAudMemAllocator* a = nullptr;
        ASSERT_EQ(S_OK, GetPooledAllocator(&a, u"Check"));
        EXPECT_TRUE(seen.insert(a).second);
        taken.push_back(a);
    }
    EXPECT_EQ(GetAllocatorPoolCount(), 0);
    for (CAudMemAllocator* a : taken) a->Release();
}

// Two real-time threads taking and returning samples of one allocator at once.
TEST_F(AudMemAllocatorTest, HandOutAndReturnFromTwoThreadsKeepTheCounts) {
    Commit(4, 256);
    constexpr int kRounds = 3000;
    std::atomic<int> failures{0};
    auto worker = [this, &failures]() {
        for (int r = 0; r < kRounds; ++r) {
            IMediaSample* s = nullptr;
            if (FAILED(m_alloc->GetPolyBuffer(&s, nullptr, nullptr, 0, 2, "t")) || !s) {
                ++failures;
                continue;
            }
            BYTE* p = nullptr;
            dynamic_cast<IDeferZeroFill*>(s)->SetZeroFillPending(TRUE);
            s->GetPointer(&p);
            if (!p || p[0] != 0) ++failures;
            s->Release();
        }
    };
    std::thread t1(worker), t2(worker);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
    EXPECT_EQ(FreeCount(), m_alloc->GetAllocatedCount());
    EXPECT_LE(m_alloc->GetInUseHighWater(), 4);
}

// Two real-time threads take and return samples while an editing thread decommits, changes the
// sizes and commits again, over and over: no hand-out fails but for the moments the allocator is
// decommitted, no buffer is ever held by two at once, and the samples out across each decommit
// come back to their own set (the sanitizers see a freed set or block touched).
TEST_F(AudMemAllocatorTest, HandOutAndReturnGoOnWhileTheEditingThreadCommitsAgain) {
    Commit(4, 256);
    std::atomic<bool> done{false};
    std::atomic<long> taken{0};
    std::atomic<int> failures{0}, overwritten{0};
    auto worker = [&](BYTE mark) {
        while (!done.load()) {
            IMediaSample* a = nullptr;
            IMediaSample* b = nullptr;
            HRESULT hr = m_alloc->GetBuffer(&a, nullptr, nullptr, 0);
            if (hr == VFW_E_NOT_COMMITTED) continue;
            if (FAILED(hr) || !a) {
                ++failures;
                continue;
            }
            // Two out at once, the second across whatever the editing thread does meanwhile.
            if (FAILED(m_alloc->GetBuffer(&b, nullptr, nullptr, 0))) b = nullptr;
            for (IMediaSample* s : {a, b}) {
                if (!s) continue;
                BYTE* p = nullptr;
                dynamic_cast<IDeferZeroFill*>(s)->GetPointerNoFill(&p);
                std::memset(p, mark, size_t(s->GetSize()));
            }
            for (IMediaSample* s : {a, b}) {
                if (!s) continue;
                BYTE* p = nullptr;
                dynamic_cast<IDeferZeroFill*>(s)->GetPointerNoFill(&p);
                for (LONG i = 0; i < s->GetSize(); ++i)
                    if (p[i] != mark) {
                        ++overwritten;
                        break;
                    }
                s->Release();
            }
            taken.fetch_add(1);
        }
    };
    std::thread t1(worker, BYTE(0x11)), t2(worker, BYTE(0x22));
    HRESULT decommitted = S_OK, reset = S_OK, set = S_OK, committed = S_OK;
    for (int round = 0; round < 300 && failures.load() == 0; ++round) {
        // Each round waits for the workers to take samples from the commit before.
        const long before = taken.load();
        while (taken.load() < before + 2 && failures.load() == 0) std::this_thread::yield();
        decommitted = m_alloc->DecommitBuffers();
        reset = m_alloc->ResetProperties(0);
        ALLOCATOR_PROPERTIES req = AllocProps(round % 2 ? 2 : 4, round % 3 ? 256 : 512, 16), actual{};
        set = m_alloc->SetClientProperties(&GUID_NULL, &req, &actual);
        committed = m_alloc->CommitBuffers();
        if (decommitted != S_OK || reset != S_OK || set != S_OK || committed != S_OK) break;
    }
    done.store(true);
    t1.join();
    t2.join();
    EXPECT_EQ(decommitted, S_OK);
    EXPECT_EQ(reset, S_OK);
    EXPECT_EQ(set, S_OK);
    EXPECT_EQ(committed, S_OK);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overwritten.load(), 0);
    EXPECT_EQ(m_alloc->GetInUseCount(), 0);
    EXPECT_EQ(FreeCount(), m_alloc->GetAllocatedCount());
}

}  // namespace
