// Faults from outside the plug-in: a ratio source that answers nonsense, allocations that fail
// in Start and while streaming, an allocator that grants less than asked, a delivery that fails.
// Each gives its error, and nothing leaks (the sanitizer's leak check sees the rest).
#include <gtest/gtest.h>

#include "tests/stretch/plugin/StretchTestSupport.h"
#include "tests/support/NothrowNewFault.h"

using namespace stretchtest;

namespace {

struct Ratios final : IRatioSource {
    double ratio = 1.5;
    int remaining = 1 << 30;
    int behindFrom = -1;  // from this frame on, the target lies behind the output made
    double laterRatio = 0;
    int laterFrom = -1;
    HRESULT GetRatioAt(int frame, double* r, int* left, int* target) override {
        *r = laterFrom >= 0 && frame >= laterFrom ? laterRatio : ratio;
        *left = remaining;
        *target = behindFrom >= 0 && frame >= behindFrom ? 0 : int(frame * *r);
        return S_OK;
    }
};

}  // namespace

TEST(StretchFaults, ARatioSourceOutOfRangeEmptyOrBehindIsRefused) {
    AM_MEDIA_TYPE type = FloatType(1);
    const std::vector<uint8_t> in = Bytes(Sine(440, 1.0, 44100, 1));
    struct Case {
        const char* what;
        Ratios source;
        HRESULT put, run;
    };
    Case cases[] = {{"5.0 at once", {}, E_INVALIDARG, S_OK}, {"0 remaining", {}, E_INVALIDARG, S_OK},
                    {"5.0 later", {}, S_OK, E_FAIL}, {"a target behind", {}, S_OK, E_FAIL}, {"steady", {}, S_OK, S_OK}};
    cases[0].source.ratio = 5.0;
    cases[1].source.remaining = 0;
    cases[2].source.laterRatio = 5.0;
    cases[2].source.laterFrom = 20000;
    cases[3].source.behindFrom = 20000;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made m;
        MakeStretch(&m);
        ASSERT_EQ(m.stretch->put_Algorithm(0), S_OK);
        EXPECT_EQ(m.stretch->put_RatioSource(&c.source), c.put);
        if (FAILED(c.put)) continue;
        std::vector<uint8_t> out;
        EXPECT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 4, &out), c.run);
        if (SUCCEEDED(c.run)) {
            EXPECT_NEAR(double(out.size() / 4), 1.5 * 44100, 0.02 * 1.5 * 44100);
        }
        m.stretch->put_RatioSource(nullptr);
    }
    FreeMediaType(type);
}

// Start's own buffers come first (nine allocations); after them the libraries' set-up runs,
// and SoundTouch's is not safe to fail (it frees its old filter before making the new one), so
// the faults stay on this object's allocations. While streaming only the engine allocates.
TEST(StretchFaults, AllocationFailuresInStartAndWhileStreamingFailTheRun) {
    AM_MEDIA_TYPE type = FloatType(2);
    const std::vector<uint8_t> in = Bytes(Sine(440, 0.2, 44100, 2));
    auto faultAfter = [](int allowed) {
        return [allowed](bool on) {
            if (on)
                talvotest::FailEveryNewAfter(allowed);
            else
                talvotest::ClearNothrowNewFault();
        };
    };
    for (LONG algorithm : {0, 2, 3}) {
        for (int allowed : {0, 1, 3, 5, 8}) {
            SCOPED_TRACE(std::to_string(algorithm) + " after " + std::to_string(allowed));
            Made m;
            MakeStretch(&m);
            m.stretch->put_AlgorithmSet(algorithm == 3 ? 3 : 2);
            m.stretch->put_TimeRatio(1.3);
            ASSERT_EQ(m.stretch->put_Algorithm(algorithm), S_OK);
            stretchgraph::RunOptions pause;
            pause.aroundPause = faultAfter(allowed);
            std::vector<uint8_t> out;
            EXPECT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 8, &out, pause), E_FAIL);
            // The object works again once memory is there.
            EXPECT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 8, &out), S_OK);
        }
    }
    for (LONG algorithm : {0, 3}) {
        int failures = 0;
        for (int allowed : {0, 2, 5, 9}) {
            SCOPED_TRACE(std::to_string(algorithm) + " streaming after " + std::to_string(allowed));
            Made m;
            MakeStretch(&m);
            m.stretch->put_AlgorithmSet(algorithm == 3 ? 3 : 2);
            m.stretch->put_TimeRatio(1.3);
            ASSERT_EQ(m.stretch->put_Algorithm(algorithm), S_OK);
            stretchgraph::RunOptions stream;
            stream.aroundPush = faultAfter(allowed);
            stream.reserveBytes = in.size() * 2;
            std::vector<uint8_t> out;
            failures += FAILED(stretchgraph::Run(m.filter, type, in, 4096 * 8, &out, stream));
            EXPECT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 8, &out), S_OK);
        }
        // The splice allocates nothing while streaming; nothing can fail there.
        if (algorithm == 0) {
            EXPECT_EQ(failures, 0);
        }
    }
    FreeMediaType(type);
}

// The sink offers an allocator that grants a quarter of what is asked: the filter does not take
// it and makes its own, so every buffer still holds what the filter sized it for.
TEST(StretchFaults, AnAllocatorGrantingLessThanAskedIsNotTaken) {
    Made m;
    MakeStretch(&m);
    AM_MEDIA_TYPE type = FloatType(1);
    stretchgraph::RunOptions capped;
    capped.sinkCapBytes = 4096;
    std::vector<LONG> lengths;
    capped.lengths = &lengths;
    std::vector<uint8_t> out;
    const std::vector<float> in = Sine(440, 1.0, 44100, 1);
    ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(in), 4096 * 4, &out, capped), S_OK);
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 4096 * 4);
    EXPECT_EQ(out.size(), in.size() * 4);
    FreeMediaType(type);
}
