// Producers deliver into two inputs on their own threads while two render threads pull the
// output: every cycle takes exactly one sample of each input, no cycle runs twice at once, and
// every sample comes back to the pool. Bounded rounds; counts, not times.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/graph/mixer/Mixer.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace mixerrace {

TEST(MixerRace, ConcurrentProducersAndPullersMixEachPairOnce) {
    constexpr int kRounds = 3000;
    mixtest::Engine engine(1024, 64 * 8);
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    ASSERT_EQ(S_OK, CMixer::CreateMixer(&mixer, &host, services));
    for (int i = 0; i < 2; ++i) {
        mixer->AddInputStream(nullptr);
        mixer->EnableInputStream(i, TRUE);
    }
    std::atomic<int> produced[2] = {};
    std::atomic<int> outputs{0}, wrong{0}, refused{0};
    auto producer = [&](int input, float value) {
        std::vector<float> data(64 * 2, value);
        for (int r = 0; r < kRounds;) {
            // The queue holds at most a few hundred; wait for the pullers when it is full.
            if (mixer->InputPin(input)->QueueCount() > 200) {
                std::this_thread::yield();
                continue;
            }
            IMediaSample* s = mixtest::MakeFloatSample(engine, data.data(), 64, 2);
            if (!s) {
                std::this_thread::yield();
                continue;
            }
            if (mixer->ProcessInput(input, s) == S_OK) {
                ++r;
                ++produced[input];
            } else {
                ++refused;
            }
            s->Release();
        }
    };
    auto puller = [&] {
        while (outputs.load() < kRounds) {
            IMediaSample* out = nullptr;
            HRESULT hr = mixer->ProcessOutput(0, &out);
            if (hr == S_OK) {
                auto v = mixtest::ReadFloatSample(out, 2);
                if (v.size() != 128 || v[0] != 0.75f || v[127] != 0.75f) ++wrong;
                out->Release();
                ++outputs;
            } else {
                std::this_thread::yield();
            }
        }
    };
    std::thread a(producer, 0, 0.25f), b(producer, 1, 0.5f), p1(puller), p2(puller);
    a.join();
    b.join();
    p1.join();
    p2.join();
    EXPECT_EQ(kRounds, outputs.load());
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, refused.load());
    EXPECT_EQ(0, mixer->ReadyCount());
    EXPECT_EQ(0, mixer->InputPin(0)->QueueCount());
    EXPECT_EQ(0, mixer->InputPin(1)->QueueCount());
    delete mixer;
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

}  // namespace mixerrace
