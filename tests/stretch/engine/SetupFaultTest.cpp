#include <gtest/gtest.h>

#include <vector>

#include "stretch/engine/StretchCore.h"
#include "stretch/engine/StretchEngine.h"
#include "tests/support/NothrowNewFault.h"

using namespace stretch;

// Every allocation of the core's creation and of the adapter's set-up is failed in turn: each
// failure is reported (null, kFail or kOutOfMemory), nothing half-built is left to run (the
// adapter processes nothing), ASan finds no leak, and the next set-up works.
TEST(StretchSetupFault, EachFailedAllocationIsReportedAndTheNextSetupWorks) {
    for (int code : {201, 203, 206}) {
        int failures = 0;
        for (int allowed = 0;; ++allowed) {
            talvotest::FailEveryNewAfter(allowed);
            StretchCore* core = CreateStretchCore(code, 2, 44100);
            talvotest::ClearNothrowNewFault();
            if (core) {
                DestroyStretchCore(core);
                break;
            }
            ++failures;
            ASSERT_LT(allowed, 100000) << code;
        }
        EXPECT_GT(failures, 10) << code << ": every part of the core allocates";

        std::vector<float> in(4096, 0.25f), out(65536);
        CStretchEngine engine;
        engine.SetQuality(code);
        for (int allowed = 0;; ++allowed) {
            talvotest::FailEveryNewAfter(allowed);
            const int rc = engine.Setup(1.5, 0.8, 2, 44100);
            talvotest::ClearNothrowNewFault();
            if (rc == CStretchEngine::kOk) break;
            ASSERT_TRUE(rc == CStretchEngine::kFail || rc == CStretchEngine::kOutOfMemory) << code << " " << rc;
            int got = -1;
            EXPECT_EQ(engine.Process(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()), &got), 0);
            EXPECT_EQ(got, 0);
            ASSERT_EQ(engine.Flush(out.data(), static_cast<int>(out.size()), &got), 1);
            ASSERT_LT(allowed, 100000) << code;
        }
        // Set up at last: the stream runs.
        long long total = 0;
        for (int k = 0; k < 40; ++k) {
            int got = 0;
            ASSERT_EQ(engine.Process(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()), &got), 1);
            total += got;
        }
        EXPECT_GT(total, 0) << code;
    }
}
