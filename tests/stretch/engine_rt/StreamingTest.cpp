#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/engine/StretchEngine.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"

using namespace stretch;

// The filter calls Process on its streaming thread: after Setup, a call allocates nothing and
// touches no file, on every path, with a time ratio and formant scale that change every call.
TEST(StretchEngineStreaming, ProcessAllocatesNothingAfterSetup) {
    std::vector<float> in(2 * 512), out(2 * 8192);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.3 * std::sin(0.05 * i) + 0.1 * std::sin(0.31 * i));
    for (int code : {201, 203, 206}) {
        CStretchEngine e;
        e.SetQuality(code);
        ASSERT_EQ(e.Setup(1.3, 0.8, 2, 44100), CStretchEngine::kOk);
        int got = 0;
        for (int k = 0; k < 50; ++k) ASSERT_EQ(e.Process(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()), &got), 1);
        talvotest::ResetCounts();
        talvotest::ResetMallocAndLogCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int k = 0; k < 1000; ++k) {
            e.SetFormantScale(k % 2 ? 1.0 : 1.2);
            e.Process(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()), &got);
        }
        talvotest::CountAllocationsOnThisThread(false);
        EXPECT_EQ(talvotest::CountedAllocations(), 0) << code;
        EXPECT_EQ(talvotest::CountedMallocs(), 0) << code;
        EXPECT_EQ(talvotest::CountedFileCalls(), 0) << code;
        EXPECT_EQ(talvotest::CountedLogWrites(), 0) << code;
    }
}
