// The base allocator and sample through a small derived allocator: properties, a hand-out that
// fails at once instead of waiting, a decommit that frees the samples when the last one returns,
// and the media type a sample carries.
#include "platform/dshow/BaseAllocator.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/MediaType.h"

namespace {

// Heap samples, made at commit and destroyed by Free.
class HeapAllocator : public CBaseAllocator {
public:
    HeapAllocator() : CBaseAllocator("HeapAllocator", nullptr, nullptr) {}
    ~HeapAllocator() override { Free(); }
    int freed = 0;

protected:
    HRESULT Alloc() override {
        HRESULT hr = CBaseAllocator::Alloc();
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        Free();
        for (LONG k = 0; k < m_lCount; ++k) {
            m_buffers.emplace_back(size_t(m_lSize));
            auto* s = new CMediaSample("heap", this, nullptr, m_buffers.back().data(), m_lSize);
            m_lFree.Add(s);
            ++m_lAllocated;
        }
        return S_OK;
    }
    void Free() override {
        while (CMediaSample* s = m_lFree.RemoveHead()) {
            delete s;
            ++freed;
        }
        m_lAllocated = 0;
        m_buffers.clear();
    }

private:
    std::vector<std::vector<BYTE>> m_buffers;
};

TEST(BaseAllocator, HandsOutWithoutWaitingAndFreesAfterTheLastReturn) {
    HeapAllocator a;
    a.NonDelegatingAddRef();
    IMediaSample* s = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a.GetBuffer(&s, nullptr, nullptr, 0));
    ALLOCATOR_PROPERTIES req{2, 100, 16, 0}, actual{};
    ASSERT_EQ(S_OK, a.SetProperties(&req, &actual));
    EXPECT_EQ(actual.cbBuffer, 112);  // rounded to the alignment
    req.cbAlign = 3;
    EXPECT_EQ(VFW_E_BADALIGN, a.SetProperties(&req, &actual));
    ASSERT_EQ(S_OK, a.Commit());
    IMediaSample* one = nullptr;
    IMediaSample* two = nullptr;
    ASSERT_EQ(S_OK, a.GetBuffer(&one, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, a.GetBuffer(&two, nullptr, nullptr, 0));
    EXPECT_EQ(VFW_E_TIMEOUT, a.GetBuffer(&s, nullptr, nullptr, 0));  // no wait
    EXPECT_EQ(s, nullptr);
    LONG free = -1;
    a.GetFreeCount(&free);
    EXPECT_EQ(free, 0);
    req.cbAlign = 16;
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, a.SetProperties(&req, &actual));

    // A media type travels with the sample until it goes back.
    AM_MEDIA_TYPE type{};
    BYTE format[4] = {1, 2, 3, 4};
    type.cbFormat = 4;
    type.pbFormat = format;
    ASSERT_EQ(S_OK, one->SetMediaType(&type));
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(S_OK, one->GetMediaType(&copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pbFormat[3], 4);
    EXPECT_NE(copy->pbFormat, format);
    DeleteMediaType(copy);

    ASSERT_EQ(S_OK, a.Decommit());
    EXPECT_EQ(a.freed, 0);  // two samples still out
    EXPECT_EQ(0u, one->Release());
    EXPECT_EQ(a.freed, 0);
    EXPECT_EQ(0u, two->Release());
    EXPECT_EQ(a.freed, 2);  // the last return frees them

    ASSERT_EQ(S_OK, a.Commit());
    ASSERT_EQ(S_OK, a.GetBuffer(&one, nullptr, nullptr, 0));
    EXPECT_EQ(S_FALSE, one->GetMediaType(&copy));  // cleared on return
    EXPECT_EQ(one->GetActualDataLength(), 112);
    one->Release();
    a.Decommit();
}

}  // namespace
