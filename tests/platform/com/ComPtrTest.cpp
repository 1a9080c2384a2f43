/*
 * Follows the reference count of one object on the stack through each way a ComPtr can take,
 * share, move, replace or give up a pointer. The object's own reference is the first, so the count
 * is always one more than the number of pointers holding it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

namespace {

struct Counted : IUnknown {
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

HRESULT Produce(Counted* object, IUnknown** out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

}  // namespace

TEST(ComPtr, ReferencesFollowCopiesMovesAndOutSlots) {
    Counted object;
    {
        ComPtr<IUnknown> a(&object);
        EXPECT_EQ(2u, object.refs);
        ComPtr<IUnknown> b = a;
        EXPECT_EQ(3u, object.refs);
        ComPtr<IUnknown> c = std::move(b);
        EXPECT_EQ(3u, object.refs);
        EXPECT_FALSE(b);
        c = a;  // same object: count unchanged
        EXPECT_EQ(3u, object.refs);
        c = nullptr;
        EXPECT_EQ(2u, object.refs);
        // Taking the address releases what the slot held before receiving.
        ASSERT_EQ(S_OK, Produce(&object, &a));
        // The slot's old reference went (2 to 1) before Produce added the new one (1 to 2).
        EXPECT_EQ(2u, object.refs);
        ComPtr<IUnknown> d;
        EXPECT_EQ(S_OK, a.As(IID_IUnknown, &d));
        EXPECT_EQ(3u, object.refs);
        EXPECT_EQ(E_NOINTERFACE, a.As(IID_IStream, &d));
        EXPECT_FALSE(d);
        // The failed request also emptied d, which gave its reference back.
        EXPECT_EQ(2u, object.refs);
        IUnknown* raw = a.Detach();
        EXPECT_EQ(2u, object.refs);
        // Detach and Attach pass one reference along without counting, and c releases it at the
        // end of the scope.
        c.Attach(raw);
    }
    EXPECT_EQ(1u, object.refs);
}
