// The hardware renderer's inputs added and removed on the editing thread while the render thread
// and two workers deliver into it, in bounded rounds, with now and then a cycle in which nothing
// was delivered and the renderer fills in silence. Under ThreadSanitizer a render thread that
// still read the editing thread's input list is named; under AddressSanitizer so is an input
// freed while a plan the render thread follows still names it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GraphMixdown.h"

namespace hwrace {

constexpr DWORD kBlock = 64;

TEST(HwInputRace, InputsComeAndGoWhileTheRenderThreadsDeliver) {
    schedtest::TimeCritical renderThread;
    topotest::Rig rig(2);
    graphmixdown::Mixdown d;
    d.block = kBlock;
    d.workers = 2;
    d.rate = 48000;
    const int cycles = 60 * schedtest::kRoundScale;
    for (int t = 0; t < 4; ++t) {
        graphmixdown::Track track;
        track.frames.assign(size_t(cycles) * kBlock * 2, 0.01f * float(t + 1));
        d.tracks.push_back(std::move(track));
    }
    graphmixdown::Session session(rig, d);
    std::string error;
    ASSERT_EQ(0, session.Start(&error)) << error;
    CTopologyManager& m = session.Manager();
    const LONG hwId = LONG(m.HardwareRenderer()->GetRendererId());
    const size_t before = m.HardwareRenderer()->Inputs().size();

    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    HRESULT editFailed = S_OK;
    std::thread editor([&] {
        std::mt19937 random(5);
        // Each added input is fed by a project bus of its own, which nothing feeds.
        std::vector<std::pair<LONG, LONG>> added;  // (hardware input stream, bus)
        auto check = [&](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(editFailed)) editFailed = hr;
            return SUCCEEDED(hr);
        };
        while (!done.load()) {
            if (added.size() < 3 && (added.empty() || random() % 2 == 0)) {
                const LONG bus = topotest::NewBus(m, 0, 0);
                LONG stream = 0;
                if (check(m.AddNodeInput(hwId, &stream)) &&
                    check(m.Connect(bus, m.BusObject(bus)->Outputs()[0].streamId, hwId, stream)))
                    added.push_back({stream, bus});
            } else {
                // Any of them, so that the inputs behind it move up.
                const size_t k = random() % added.size();
                const auto [stream, bus] = added[k];
                added.erase(added.begin() + long(k));
                check(m.DisconnectStream(hwId, stream));
                check(m.RemoveNodeInput(hwId, stream));
                check(m.DestroyBus(bus));
            }
            check(m.PublishRenderPlan());
            edits.fetch_add(1);
            std::this_thread::yield();
        }
        for (const auto& [stream, bus] : added) {
            check(m.DisconnectStream(hwId, stream));
            check(m.RemoveNodeInput(hwId, stream));
        }
    });
    int failedAt = -1, silent = 0;
    CHwRenderer* hw = m.HardwareRenderer();
    for (int c = 0; c < cycles && failedAt < 0; ++c) {
        if (session.Cycle(size_t(c) * kBlock, kBlock, &error) != 0) failedAt = c;
        // A cycle the source skipped: the renderer completes it with silence by the plan it follows.
        if (c % 8 == 5 && c + 1 < cycles) {
            hw->BeginCycle();
            if (FAILED(hw->RenderSilence(kBlock))) failedAt = c;
            ++silent;
        }
        // Let the editor in often enough that the plans change under the render.
        if (c % 4 == 3)
            for (int spin = 0; spin < 50 && edits.load() < c; ++spin) std::this_thread::yield();
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(-1, failedAt) << error;
    EXPECT_EQ(S_OK, editFailed);
    EXPECT_GT(edits.load(), 0);
    // Every cycle reached the first port once, at the tracks' sum, and every silent one too.
    const std::vector<float>& port = rig.outputs.ports[0].data;
    ASSERT_EQ(size_t(cycles + silent) * kBlock * 2, port.size());
    EXPECT_NEAR(0.1, port.back(), 1e-3);
    EXPECT_EQ(before, m.HardwareRenderer()->Inputs().size());
}

// The graph rebuilt and its plan published again and again on the editing thread while the
// render thread and two workers play it: every cycle the render thread runs reaches the port
// once, whole, at the tracks' sum; the sanitizers see no cycle read what a rebuild changes.
TEST(HwInputRace, RebuildsWhileTheRenderThreadsPlayLoseNoBuffer) {
    schedtest::TimeCritical renderThread;
    topotest::Rig rig(2);
    graphmixdown::Mixdown d;
    d.block = kBlock;
    d.workers = 2;
    d.rate = 48000;
    const int cycles = 60 * schedtest::kRoundScale;
    for (int t = 0; t < 4; ++t) {
        graphmixdown::Track track;
        track.frames.assign(size_t(cycles) * kBlock * 2, 0.01f * float(t + 1));
        d.tracks.push_back(std::move(track));
    }
    graphmixdown::Session session(rig, d);
    std::string error;
    ASSERT_EQ(0, session.Start(&error)) << error;
    CTopologyManager& m = session.Manager();
    std::atomic<bool> done{false};
    std::atomic<int> rebuilds{0};
    HRESULT editFailed = S_OK;
    std::thread editor([&] {
        while (!done.load()) {
            HRESULT hr = m.RebuildGraph(TRUE, FALSE, FALSE, FALSE);
            if (SUCCEEDED(hr)) hr = m.PublishRenderPlan();
            if (FAILED(hr) && SUCCEEDED(editFailed)) editFailed = hr;
            rebuilds.fetch_add(1);
            std::this_thread::yield();
        }
    });
    int failedAt = -1;
    for (int c = 0; c < cycles && failedAt < 0; ++c) {
        if (session.Cycle(size_t(c) * kBlock, kBlock, &error) != 0) failedAt = c;
        if (c % 4 == 3)
            for (int spin = 0; spin < 50 && rebuilds.load() < c; ++spin) std::this_thread::yield();
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(-1, failedAt) << error;
    EXPECT_EQ(S_OK, editFailed);
    EXPECT_GT(rebuilds.load(), 0);
    const std::vector<float>& port = rig.outputs.ports[0].data;
    ASSERT_EQ(size_t(cycles) * kBlock * 2, port.size());
    size_t off = 0;
    for (size_t i = 0; i < port.size(); ++i)
        if (std::fabs(port[i] - 0.1f) > 1e-3f) ++off;
    EXPECT_EQ(0u, off) << "values off the tracks' sum, of " << port.size();
}

}  // namespace hwrace
