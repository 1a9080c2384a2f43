// The host puts settings while the streaming thread is inside Receive: both take the object's
// one lock, so a change lands between two buffers and the stream goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/stretch/plugin/StretchTestSupport.h"

using namespace stretchtest;

TEST(StretchConcurrency, PutsWhileStreamingLandBetweenBuffers) {
    AM_MEDIA_TYPE type = FloatType(2);
    const std::vector<uint8_t> in = Bytes(Sine(440, 3.0, 44100, 2));
    for (LONG algorithm : {0, 2}) {
        SCOPED_TRACE(algorithm);
        Made m;
        MakeStretch(&m);
        ASSERT_EQ(m.stretch->put_Algorithm(algorithm), S_OK);
        std::atomic<bool> streaming{false}, done{false};
        std::atomic<int> puts{0};
        std::thread host([&] {
            while (!streaming.load()) std::this_thread::yield();
            // A bounded number of changes: each starts the algorithm afresh, and a host that
            // changed it before every one of the stream's 65 buffers would leave it no buffer to
            // give out (as a slow build's scheduling once did).
            for (int i = 0; i < 24 && !done.load(); ++i) {
                m.stretch->put_TimeRatio(i % 2 ? 1.25 : 0.8);
                m.stretch->put_PitchShift(i % 3 - 1.0);
                double r = 0;
                m.stretch->get_TimeRatio(&r);
                ++puts;
            }
        });
        stretchgraph::RunOptions options;
        options.chunk = 2048 * 8;
        options.aroundPush = [&](bool start) {
            if (start) {
                streaming = true;
                // The pushes begin once the host is putting.
                while (puts.load() == 0) std::this_thread::yield();
            }
        };
        std::vector<uint8_t> out;
        const HRESULT hr = stretchgraph::Run(m.filter, type, in, 2048 * 8, &out, options);
        done = true;
        host.join();
        EXPECT_EQ(hr, S_OK);
        EXPECT_GT(out.size(), 0u);
        EXPECT_GT(puts.load(), 0);
    }
    FreeMediaType(type);
}
