/*
 * Tests the helpers that silence samples, query their silence and hand out their buffers, on two
 * kinds of sample. Pool supplies chained engine samples, whose silence can be a pending flag
 * instead of written zeros, and Members and SetPending reach into such a chain to change one
 * member. PlainSample offers neither interface, so the helpers have to write to its memory
 * directly. Pool is declared first in a test and the head is released before it goes out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/files/refs/MediaSampleOps.h"
#include "audio/streams/AudMemAllocator.h"

namespace {

struct Pool {
    CAudMemAllocator* allocator = nullptr;
    Pool() {
        CAudMemAllocator::Create(u"ops", &allocator);
        // Eight buffers of 256 bytes, alignment 1, no prefix. The properties are set before
        // Commit, and buffers can be had only once the allocator is committed.
        ALLOCATOR_PROPERTIES request{8, 256, 1, 0}, actual{};
        allocator->SetProperties(&request, &actual);
        allocator->Commit();
    }
    ~Pool() {
        allocator->Decommit();
        allocator->Release();
    }
    // The caller owns the returned head and releases it; a failed request leaves the result null.
    IMediaSample* Chain(ULONG count) {
        IMediaSample* s = nullptr;
        allocator->GetPolyBuffer(&s, nullptr, nullptr, 0, count, nullptr);
        return s;
    }
};

// Returns the head followed by the samples behind it, at most eight. The references from GetChain
// are dropped at once, so the pointers are good only while the caller holds the head.
std::vector<IMediaSample*> Members(IMediaSample* head) {
    std::vector<IMediaSample*> all{head};
    IPolyMediaSample* poly = nullptr;
    head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
    ULONG n = 8;
    IMediaSample* rest[8] = {};
    poly->GetChain(rest, &n);
    poly->Release();
    for (ULONG i = 0; i < n; ++i) {
        all.push_back(rest[i]);
        rest[i]->Release();
    }
    return all;
}

// Works on engine samples only: the interface pointer is used unchecked, and PlainSample refuses
// IDeferZeroFill.
void SetPending(IMediaSample* s, BOOL pending) {
    IDeferZeroFill* d = nullptr;
    s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&d));
    d->SetZeroFillPending(pending);
    d->Release();
}

// A sample of no engine allocator: no deferred fill, no chain.
class PlainSample final : public IMediaSample {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IMediaSample) return *object = this, S_OK;
        return *object = nullptr, E_NOINTERFACE;
    }
    // Lifetime is that of the stack object: the count is fixed at 1 and Release deletes nothing,
    // so QueryInterface need not add a reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** buffer) override { return *buffer = reinterpret_cast<BYTE*>(data), S_OK; }
    STDMETHODIMP_(LONG) GetSize() override { return sizeof(data); }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    // Shorter than the 128 bytes GetSize reports (32 floats * 4), and SetActualDataLength does not
    // change it. The test checks all 32 floats, so a fill that stopped at this length would fail.
    STDMETHODIMP_(LONG) GetActualDataLength() override { return 16; }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
    float data[32];
};

TEST(MediaSampleOps, ChainIsSilentOnlyWhenEveryMemberIs) {
    Pool pool;
    IMediaSample* head = pool.Chain(3);
    ASSERT_NE(head, nullptr);
    // The head is not counted: a chain of three gives 2.
    EXPECT_EQ(GetPolySampleCount(head), 2u);
    ASSERT_EQ(SilenceMediaSample(head, TRUE), S_OK);
    EXPECT_TRUE(IsMediaSampleSilent(head, TRUE));
    std::vector<IMediaSample*> all = Members(head);
    // Clearing the flag on the second member is enough to make the chain as a whole count as not
    // silent, while the head keeps its own flag.
    SetPending(all[1], FALSE);
    EXPECT_FALSE(IsMediaSampleSilent(head, TRUE));
    EXPECT_TRUE(IsMediaSampleSilent(head, FALSE)) << "the head alone still is";
    head->Release();
}

TEST(MediaSampleOps, BuffersOfAChainAreCountedAndTheirFlagsHandedOut) {
    Pool pool;
    IMediaSample* head = pool.Chain(2);
    SilenceMediaSample(head, TRUE);
    BYTE* buffers[4] = {};
    BOOL silent[4] = {};
    // Goes in as the room in the arrays, 4, and comes back as the number of buffers in the chain,
    // 2.
    ULONG count = 4;
    ASSERT_EQ(GetMediaSampleBuffers(head, buffers, &count, silent), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(silent[0] && silent[1]);
    EXPECT_TRUE(buffers[0] && buffers[1] && buffers[0] != buffers[1]);
    // The silent array therefore holds the last record of the flags, and a caller that needs them
    // must take them in the same call as the pointers.
    EXPECT_FALSE(IsMediaSampleSilent(head, TRUE)) << "handing out the pointers clears the flags";
    BYTE* first = nullptr;
    // Without a count just the head's buffer is returned, so a single pointer is room enough.
    ASSERT_EQ(GetMediaSampleBuffers(head, &first, nullptr, nullptr), S_OK);
    EXPECT_EQ(first, buffers[0]);
    EXPECT_EQ(GetMediaSampleBuffers(nullptr, buffers, &count, nullptr), E_POINTER);
    head->Release();
}

TEST(MediaSampleOps, ForeignSampleIsFilledWithSilenceAtOnce) {
    PlainSample s;
    for (float& v : s.data) v = 1.0f;
    EXPECT_FALSE(IsMediaSampleSilent(&s, FALSE));
    EXPECT_EQ(GetPolySampleCount(&s), 0u);
    ASSERT_EQ(SilenceMediaSample(&s, FALSE), S_OK);
    for (float v : s.data) ASSERT_EQ(v, 0.0f);  // no engine given: exact zeros
    // Given an engine, its guard signal far below hearing: 120 dB down, one sign for the fill.
    CMixWidth engine;
    engine.Silence().Set(2, 120);
    // The buffer holds zeros from the first fill; ones make sure the values checked next come from
    // the second.
    for (float& v : s.data) v = 1.0f;
    ASSERT_EQ(SilenceMediaSample(&s, FALSE, &engine), S_OK);
    // 120 dB down is 10^(-120 / 20) = 1e-6 of full scale. fabs hides the sign, so the next loop
    // compares with the first value to rule out a mix of signs.
    for (float v : s.data) ASSERT_EQ(std::fabs(v), 1.0e-6f);
    for (float v : s.data) ASSERT_EQ(v, s.data[0]);
}

}  // namespace
