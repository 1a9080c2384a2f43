/*
 * Joins two copies of a small filter, each with one input and one output pin, and drives them
 * directly without a filter graph. The upstream output offers types until the downstream input
 * takes one, the two pins agree on an allocator, and the test's own thread then fetches buffers
 * and delivers them. Buffers can be had only once the upstream filter is active, and pins part
 * only after it has stopped. The last test reads a single filter's state from a second thread
 * while the first keeps changing it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dshow/BaseFilter.h"

namespace {

// {4E0D1A10-0000-4000-8000-0000000000A1}
constexpr CLSID kTestFilter = {0x4E0D1A10, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};

class TestFilter;

// Takes a type whose sample size is at most `largest`; the output decides 3 buffers of 64 bytes.
class InPin final : public CBaseInputPin {
public:
    InPin(TestFilter* f, CRITICAL_SECTION* lock, HRESULT* hr);
    // S_FALSE counts as a refusal although it is a success code. With the limit of 8, a size of 16
    // is refused and 4 is taken.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return type->lSampleSize <= largest ? S_OK : S_FALSE; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        // The base decides first, so a sample refused in the wrong state is not counted.
        const HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr == S_OK) ++received;
        return hr;
    }
    ULONG largest = 8;
    int received = 0;
};

class OutPin final : public CBaseOutputPin {
public:
    OutPin(TestFilter* f, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    // Two offers, then VFW_S_NO_MORE_ITEMS, which is a success code: a caller testing only with
    // FAILED would not see the list end.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 1) return VFW_S_NO_MORE_ITEMS;
        *type = AM_MEDIA_TYPE{};
        type->lSampleSize = position == 0 ? 16 : 4;  // the first offer is refused downstream
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        properties->cBuffers = 3;
        properties->cbBuffer = 64;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(properties, &actual);
    }
};

// Constructed before the filter base, which keeps a pointer to the lock.
struct LockHolder {
    LockHolder() { InitializeCriticalSection(&cs); }
    ~LockHolder() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
};

// Bases are built in the order written and destroyed in reverse, so LockHolder must stay first for
// the lock to outlive the filter base and the pins.
class TestFilter final : private LockHolder, public CBaseFilter {
public:
    TestFilter() : CBaseFilter("test", nullptr, &cs, kTestFilter), in(this, &cs, &hr), out(this, &cs, &hr) {}
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&in) : n == 1 ? &out : nullptr; }
    // Must stay above the pins: they get its address while being constructed, and an initializer
    // running after them would wipe out an error they had stored.
    HRESULT hr = S_OK;
    InPin in;
    OutPin out;
};

// Defined down here because turning a TestFilter pointer into its base needs the complete class.
InPin::InPin(TestFilter* f, CRITICAL_SECTION* lock, HRESULT* hr) : CBaseInputPin("in", f, lock, hr, u"In") {}
OutPin::OutPin(TestFilter* f, CRITICAL_SECTION* lock, HRESULT* hr) : CBaseOutputPin("out", f, lock, hr, u"Out") {}

TEST(BaseFilter, PinsAgreeATypeChooseAnAllocatorAndDeliverWhileActive) {
    TestFilter up, down;
    // The filters live on the stack. This extra reference is never given back, so a matched AddRef
    // and Release elsewhere cannot bring the count to zero and delete them.
    up.NonDelegatingAddRef();
    down.NonDelegatingAddRef();
    ASSERT_EQ(up.out.Connect(&down.in, nullptr), S_OK) << "the second offer is taken";
    EXPECT_EQ(up.out.CurrentMediaType().lSampleSize, 4u);
    EXPECT_EQ(down.in.CurrentMediaType().lSampleSize, 4u);
    EXPECT_EQ(up.out.Connect(&down.in, nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_NE(up.out.Allocator(), nullptr);
    EXPECT_EQ(up.out.Allocator(), down.in.Allocator()) << "the receiver's allocator, agreed";

    IMediaSample* sample = nullptr;
    EXPECT_EQ(up.out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // The upstream filter's pause commits the allocator, and the downstream one must be active too
    // for its input to accept samples.
    ASSERT_EQ(up.Pause(), S_OK);
    ASSERT_EQ(down.Run(0), S_OK);
    IMediaSample* samples[3] = {};
    // Takes all three buffers that DecideBufferSize asked for, so the fourth request below finds
    // none free.
    for (IMediaSample*& s : samples) {
        ASSERT_EQ(up.out.GetDeliveryBuffer(&s, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(s->GetSize(), 64);
    }
    EXPECT_EQ(up.out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), VFW_E_TIMEOUT) << "never waits";
    EXPECT_EQ(up.out.Deliver(samples[0]), S_OK);
    EXPECT_EQ(down.in.received, 1);
    // Deliver leaves the caller's reference alone, so all three samples are released here, the
    // delivered one included.
    for (IMediaSample* s : samples) s->Release();
    EXPECT_EQ(up.out.Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(down.Stop(), S_OK);
    EXPECT_EQ(down.in.Receive(samples[0]), VFW_E_WRONG_STATE) << "a stopped filter takes nothing";
    ASSERT_EQ(up.Stop(), S_OK);
    EXPECT_EQ(up.out.Disconnect(), S_OK);
    // Each pin drops its own side of the connection: the input still had one to end after the
    // output's Disconnect, and a second call finds nothing and returns S_FALSE.
    EXPECT_EQ(down.in.Disconnect(), S_OK);
    EXPECT_EQ(down.in.Disconnect(), S_FALSE);
}

TEST(BaseFilter, RefusedTypeLeavesBothPinsUnconnected) {
    TestFilter up, down;
    up.NonDelegatingAddRef();
    down.NonDelegatingAddRef();
    // A limit of 2 refuses the explicit type of size 4 as well as both of the output's own offers,
    // 16 and 4.
    down.in.largest = 2;
    AM_MEDIA_TYPE type{};
    type.lSampleSize = 4;
    EXPECT_EQ(up.out.Connect(&down.in, &type), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(up.out.Connect(&down.in, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(up.out.IsConnected());
    EXPECT_FALSE(down.in.IsConnected());
    // Starts as a non-null value so that the null below proves ConnectedTo cleared it on failure.
    IPin* peer = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(down.in.ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(up.in.Connect(&down.in, &type), VFW_E_INVALID_DIRECTION) << "two inputs never connect";
    PIN_INFO info{};
    ASSERT_EQ(up.out.QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(&up));
    EXPECT_EQ(std::u16string(info.achName), u"Out");
    // QueryPinInfo hands out the filter with a reference added, which the caller has to return.
    info.pFilter->Release();
}

// A streaming thread asks the state while the graph's thread changes it under the filter's lock
// (a race the thread sanitizer reports unless the state is read atomically).
TEST(BaseFilter, TheStateIsReadWhileAnotherThreadChangesIt) {
    TestFilter filter;
    filter.NonDelegatingAddRef();
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread streaming([&] {
        while (!done.load()) {
            const FILTER_STATE state = filter.State();
            ASSERT_TRUE(state == State_Stopped || state == State_Paused || state == State_Running);
            if (!filter.IsStopped()) seen.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(filter.Pause(), S_OK);
        ASSERT_EQ(filter.Run(0), S_OK);
        ASSERT_EQ(filter.Stop(), S_OK);
    }
    // The flag ends the reader's loop, and the join makes sure it has gone before the filter is
    // destroyed.
    done = true;
    streaming.join();
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter.GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

}  // namespace
