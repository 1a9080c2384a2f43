// The decommit callback set on the allocator an object holds: the veto then keeps a pin's
// decommit from releasing the memory, and objects without an engine allocator are left alone.
#include "audio/streams/AllocatorCallback.h"

#include <gtest/gtest.h>

#include "audio/streams/AudMemAllocator.h"

namespace {

struct VetoCallback final : IAudMemAllocatorCallback {
    // A failure code here is the veto: the pin's Decommit still returns S_OK but leaves the memory
    // committed. The count shows whether the callback was asked at all.
    HRESULT OnAllocatorDecommit(CAudMemAllocator*) override {
        ++calls;
        return E_ABORT;
    }
    int calls = 0;
};

// A node that hands out its allocator, or (allocator null) has none.
struct AllocatorHolder final : IUnknown {
    explicit AllocatorHolder(CAudMemAllocator* a) : allocator(a) {}
    // Clears the result first, so a refused interface leaves null. The allocator request is
    // forwarded, so the reference handed out is counted by the allocator and not by this holder.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (riid == IID_IAudMemAllocator && allocator) return allocator->QueryInterface(riid, object);
        return E_NOINTERFACE;
    }
    // Fixed counts, since the holder lives on the test's stack and must not delete itself.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Held without a reference, so the test releases the allocator only after the last use of the
    // node.
    CAudMemAllocator* allocator;
};

TEST(AllocatorCallback, SetThroughTheAllocatorOrItsHolderAndClearedByNull) {
    CAudMemAllocator* allocator = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&allocator, u"Callback"));
    ALLOCATOR_PROPERTIES request{2, 256, 16, 0}, actual{};
    ASSERT_EQ(S_OK, allocator->SetClientProperties(&GUID_NULL, &request, &actual));
    ASSERT_EQ(S_OK, allocator->CommitBuffers());

    VetoCallback veto;
    AllocatorHolder node(allocator), bare(nullptr);
    // A non-null marker, so a getter that wrote nothing would not pass for one that answered.
    IAudMemAllocatorCallback* got = reinterpret_cast<IAudMemAllocatorCallback*>(1);
    ASSERT_EQ(S_OK, SetAllocatorCallback(&node, &veto));
    ASSERT_EQ(S_OK, GetAllocatorCallback(static_cast<IMemAllocator*>(allocator), &got));
    EXPECT_EQ(got, &veto);
    // Decommit returns S_OK with or without the veto, so only IsCommitted tells the two outcomes
    // apart.
    IMemAllocator* pin = allocator;
    EXPECT_EQ(S_OK, pin->Decommit());
    EXPECT_TRUE(allocator->IsCommitted());
    EXPECT_EQ(veto.calls, 1);

    ASSERT_EQ(S_OK, SetAllocatorCallback(static_cast<IMemAllocator*>(allocator), nullptr));
    ASSERT_EQ(S_OK, GetAllocatorCallback(&node, &got));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(S_OK, pin->Decommit());
    EXPECT_FALSE(allocator->IsCommitted());
    // Still 1: the second decommit went through without asking the removed callback.
    EXPECT_EQ(veto.calls, 1);

    got = reinterpret_cast<IAudMemAllocatorCallback*>(1);
    // S_FALSE passes SUCCEEDED, so a caller must compare the code to learn that no allocator was
    // found.
    EXPECT_EQ(S_FALSE, SetAllocatorCallback(&bare, &veto));
    EXPECT_EQ(S_FALSE, GetAllocatorCallback(&bare, &got));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(E_POINTER, SetAllocatorCallback(nullptr, &veto));
    EXPECT_EQ(E_POINTER, GetAllocatorCallback(&node, nullptr));
    allocator->Release();
    // The last release parks the allocator in the pool; draining keeps it from reaching a later
    // test.
    DrainAllocatorPool();
}

}  // namespace
