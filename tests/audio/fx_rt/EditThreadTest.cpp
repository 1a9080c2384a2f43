// The edit script run by another thread while the engine streams the project on its own thread,
// each edit inside the graph's edit guard. Where an edit lands is found from the plan swap: the
// first buffer whose plan is the one the edit's last leave published (a bypass, which the bin
// hands the render thread at once, may land from the buffer playing when the edit began). The
// stream null-tests segment by segment against renders set up with each segment's routing; the
// render thread allocates nothing, touches no file and keeps rendering while an edit holds the
// graph lock (it waits on no lock of the editing side). Its own program, because it counts
// allocations through the replaced operator new; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "audio/engine/Silence.h"
#include "audio/streams/tracks/DiskReader.h"
#include "tests/audio/fx/EditScriptCases.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingPorts.h"
#include "tests/support/RequireTool.h"

namespace {

using namespace editscript;
using namespace std::chrono_literals;

TEST(EditThread, AnEditScriptFromAnotherThreadWhileTheEngineStreamsNullTestsWhereEachEditLanded) {
    TALVO_REQUIRE_COMMAND("sox");
    // Silence filled with exact zeros: the default guard flips its sign at every fill in the
    // process, so where it shows through, the stream and a reference agree only when both made
    // the same number of fills before it, which depends on how many buffers each edit took to
    // land. Zeros make the null test exact whatever the timing.
    struct ExactSilence {
        LONG method = ZeroFillMethod();
        LONG db = LONG(std::lround(-20.0 * std::log10(double(ZeroFillAmplitude()))));
        ExactSilence() { SetZeroFillSettings(0, db); }
        ~ExactSilence() { SetZeroFillSettings(method, db); }
    } exactSilence;
    talvotest::TempDir dir;
    const std::vector<std::string> sources = MakeSources(dir);
    ASSERT_EQ(sources.size(), 3u);
    const std::vector<Edit> script = Script();
    constexpr size_t kCycles = size_t(kClip) / kBlock;
    constexpr size_t kWarmUp = 4;

    std::vector<float> streamed;
    std::vector<size_t> begun(script.size()), heldCycles(script.size());
    std::vector<LONG> published(script.size());
    std::vector<LONG> taken(kCycles, 0);
    std::vector<HRESULT> results(kCycles, S_OK);
    // One streaming run with the render thread waiting pace between buffers. False when the
    // read-ahead fell behind (a loaded machine): those blocks play as silence by design, so the
    // run says nothing about the edits and is made again at a slower pace.
    auto run = [&](std::chrono::microseconds pace) {
        std::fill(taken.begin(), taken.end(), 0);
        std::fill(results.begin(), results.end(), S_OK);
        // The disk thread reads ahead: the render thread reads no file; the port keeps the
        // output in storage reserved before the stream starts.
        talvotest::KeepingPorts ports{size_t(kClip)};
        playingbins::Session s(dir.file("cache"), kBlock, &ports, false);
        Project p;
        Make(s, p, sources);
        s.Start();
        s.Project().StopRecordingParams();
        talvotest::ResetCounts();
        std::atomic<size_t> done{0};
        std::thread render([&] {
            for (size_t c = 0; c < kCycles; ++c) {
                if (c == kWarmUp) talvotest::CountAllocationsOnThisThread(true);
                results[c] = s.Project().Cycle(LONG(kBlock));
                taken[c] = s.Manager().RenderPlans().TakenGeneration();
                done.store(c + 1, std::memory_order_release);
                // The device's wait for its next buffer.
                std::this_thread::sleep_for(pace);
            }
            talvotest::CountAllocationsOnThisThread(false);
        });
        for (size_t k = 0; k < script.size(); ++k) {
            while (done.load(std::memory_order_acquire) < script[k].at / kBlock) std::this_thread::sleep_for(200us);
            begun[k] = done.load(std::memory_order_acquire);
            {
                TopologyEditGuard guard(&s.Manager(), kEditRebuild);
                script[k].apply(s, p);
                // Buffers go on being rendered with the graph as it stands while the edit holds
                // the graph lock: two more come (a render thread waiting on the lock would
                // render none before the time runs out).
                const size_t before = done.load(std::memory_order_acquire);
                const auto until = std::chrono::steady_clock::now() + 5s;
                while (done.load(std::memory_order_acquire) < std::min(before + 2, kCycles) &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(200us);
                heldCycles[k] = done.load(std::memory_order_acquire) - before;
            }
            published[k] = s.Manager().PlanGeneration();
        }
        render.join();
        auto& reader = s.Project().Source()->Source().GetReader();
        if (reader.GetUnderrunCount() != 0 || reader.GetLostBlockCount() != 0) {
            std::printf("the read-ahead fell behind at a pace of %lld us (%ld misses, %ld lost blocks)\n",
                        static_cast<long long>(pace.count()), long(reader.GetUnderrunCount()),
                        long(reader.GetLostBlockCount()));
            return false;
        }
        // A buffer the source skipped because the editing thread, starved on a loaded machine,
        // held the streams' lock across it plays silence by design: made again at a slower pace.
        if (const LONG skipped = s.Project().Source()->Source().GetSkippedBuffers(); skipped != 0) {
            std::printf("%ld buffers skipped while an edit held the streams at a pace of %lld us\n", long(skipped),
                        static_cast<long long>(pace.count()));
            return false;
        }
        // An edit whose plan the render thread took only after the next edit had begun (the
        // editing thread starved on a loaded machine) leaves its segment empty: the run shows
        // nothing of it and is made again at a slower pace, like a read-ahead that fell behind.
        for (size_t k = 0; k + 1 < script.size(); ++k) {
            size_t swap = 0;
            while (swap < kCycles && taken[swap] < published[k]) ++swap;
            if (swap >= begun[k + 1]) {
                std::printf("%s landed only as the next edit began at a pace of %lld us\n", script[k].what,
                            static_cast<long long>(pace.count()));
                return false;
            }
        }
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_EQ(s.Project().Source()->Source().GetSkippedBuffers(), 0);
        EXPECT_EQ(s.Project().Source()->GetDroppedBuffers(), 0);
        EXPECT_EQ(s.Project().document->m_diskUnderruns.load(), 0);
        EXPECT_EQ(ports.lost, 0);
        streamed = ports.data;
        streamed.resize(size_t(kClip) * 2, 0.0f);
        return true;
    };
    // About four times real time first, then slower, at last about real time.
    bool kept = false;
    for (auto pace : {3000us, 6000us, 12000us})
        if ((kept = run(pace))) break;
    ASSERT_TRUE(kept) << "the read-ahead fell behind, a buffer was skipped, or the edits ran into each other, at every pace";
    for (size_t c = 0; c < kCycles; ++c) EXPECT_EQ(results[c], S_OK) << "buffer " << c;
    for (size_t k = 0; k < script.size(); ++k) EXPECT_GE(heldCycles[k], 2u) << script[k].what;

    const std::vector<std::vector<float>> references = References(dir, sources, script);
    std::vector<size_t> landings;
    for (size_t k = 0; k < script.size(); ++k) {
        SCOPED_TRACE(script[k].what);
        size_t swap = 0;
        while (swap < kCycles && taken[swap] < published[k]) ++swap;
        ASSERT_LT(swap, kCycles) << "the edit's plan was never taken";
        // A plan edit lands with its plan; a direct one in the first buffer from which the
        // stream plays it, no earlier than the buffer playing when the edit began.
        size_t at = swap;
        if (script[k].direct)
            for (size_t c = begun[k]; c < swap; ++c)
                if (SameFrames(streamed, references[k], begun[k] * kBlock, c * kBlock) &&
                    SameFrames(streamed, references[k + 1], c * kBlock, (swap + 1) * kBlock)) {
                    at = c;
                    break;
                }
        EXPECT_GE(at, begun[k]);
        std::printf("%s: begun in buffer %zu, plan taken in buffer %zu, landed in buffer %zu\n", script[k].what,
                    begun[k], swap, at);
        if (!landings.empty()) {
            EXPECT_GE(at * kBlock, landings.back());
        }
        landings.push_back(at * kBlock);
    }
    NullTest(dir, streamed, references, script, landings);
}

}  // namespace
