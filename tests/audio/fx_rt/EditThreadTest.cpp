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
    // The bins are given no engine, so their silence is exact zeros: a guard whose sign flips at
    // every fill would let the stream and a reference agree only when both made the same number
    // of fills before it, which depends on how many buffers each edit took to land. Zeros make
    // the null test exact whatever the timing.
    talvotest::TempDir dir;
    const std::vector<std::string> sources = MakeSources(dir);
    ASSERT_EQ(sources.size(), 3u);
    const std::vector<Edit> script = Script();
    constexpr size_t kCycles = size_t(kClip) / kBlock;
    constexpr size_t kWarmUp = 4;

    // The render thread plays the device: before each buffer it waits until the read-ahead has
    // served what it was asked (as a device waits for its next buffer), and it keeps within the
    // edits' reach: past the buffer an edit is due in only once the edit has begun, three more
    // only once it is made (the edit then holds the graph lock for two buffers more), and none of
    // the two before the next edit's buffer until the edit's plan is out. Between those marks
    // the two threads run free, so every edit meets buffers being rendered.
    constexpr size_t kMadeWithin = 4;
    std::vector<size_t> mustHaveBegun(kCycles, 0), mustBeMade(kCycles, 0), mustHaveEnded(kCycles, 0);
    for (size_t c = 0; c < kCycles; ++c)
        for (size_t k = 0; k < script.size(); ++k) {
            const size_t due = script[k].at / kBlock;
            const size_t next = k + 1 < script.size() ? script[k + 1].at / kBlock : kCycles;
            ASSERT_LT(due + kMadeWithin + 2, next - 2);
            if (due + 1 <= c) mustHaveBegun[c] = k + 1;
            if (due + kMadeWithin <= c) mustBeMade[c] = k + 1;
            if (next <= c + 2) mustHaveEnded[c] = k + 1;
        }
    std::vector<size_t> begun(script.size()), heldCycles(script.size());
    std::vector<LONG> published(script.size());
    std::vector<LONG> taken(kCycles, 0);
    std::vector<HRESULT> results(kCycles, S_OK);
    // The disk thread reads ahead: the render thread reads no file; the port keeps the output in
    // storage reserved before the stream starts.
    talvotest::KeepingPorts ports{size_t(kClip)};
    playingbins::Session s(dir.file("cache"), kBlock, &ports, false);
    Project p;
    Make(s, p, sources);
    s.Start();
    s.Project().StopRecordingParams();
    talvotest::ResetCounts();
    std::atomic<size_t> done{0}, editsBegun{0}, editsMade{0}, editsEnded{0};
    std::atomic<bool> failed{false};
    std::thread render([&] {
        for (size_t c = 0; c < kCycles; ++c) {
            if (c == kWarmUp) talvotest::CountAllocationsOnThisThread(true);
            while (!failed.load() && (editsBegun.load(std::memory_order_acquire) < mustHaveBegun[c] ||
                                      editsMade.load(std::memory_order_acquire) < mustBeMade[c] ||
                                      editsEnded.load(std::memory_order_acquire) < mustHaveEnded[c]))
                std::this_thread::yield();
            s.WaitForReadAhead();
            results[c] = s.Project().Cycle(LONG(kBlock));
            taken[c] = s.Manager().RenderPlans().TakenGeneration();
            done.store(c + 1, std::memory_order_release);
        }
        talvotest::CountAllocationsOnThisThread(false);
    });
    for (size_t k = 0; k < script.size() && !failed.load(); ++k) {
        while (done.load(std::memory_order_acquire) < script[k].at / kBlock) std::this_thread::yield();
        begun[k] = done.load(std::memory_order_acquire);
        editsBegun.store(k + 1, std::memory_order_release);
        {
            TopologyEditGuard guard(&s.Manager(), kEditRebuild);
            script[k].apply(s, p);
            // Buffers go on being rendered with the graph as it stands while the edit holds
            // the graph lock: two more come (a render thread waiting on the lock would
            // render none before the time runs out).
            const size_t before = done.load(std::memory_order_acquire);
            editsMade.store(k + 1, std::memory_order_release);
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (done.load(std::memory_order_acquire) < std::min(before + 2, kCycles) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            heldCycles[k] = done.load(std::memory_order_acquire) - before;
        }
        published[k] = s.Manager().PlanGeneration();
        if (::testing::Test::HasFatalFailure()) failed.store(true);
        editsEnded.store(k + 1, std::memory_order_release);
    }
    render.join();
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "an edit failed";
    auto& reader = s.Project().Source()->Source().GetReader();
    EXPECT_EQ(reader.GetUnderrunCount(), 0);
    EXPECT_EQ(reader.GetLostBlockCount(), 0);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_EQ(s.Project().Source()->Source().GetSkippedBuffers(), 0);
    EXPECT_EQ(s.Project().Source()->GetDroppedBuffers(), 0);
    EXPECT_EQ(s.Project().document->m_diskUnderruns.load(), 0);
    EXPECT_EQ(ports.lost, 0);
    std::vector<float> streamed = ports.data;
    streamed.resize(size_t(kClip) * 2, 0.0f);
    for (size_t c = 0; c < kCycles; ++c) EXPECT_EQ(results[c], S_OK) << "buffer " << c;
    for (size_t k = 0; k < script.size(); ++k) EXPECT_GE(heldCycles[k], 2u) << script[k].what;

    const std::vector<std::vector<float>> references = References(dir, sources, script);
    std::vector<size_t> landings;
    for (size_t k = 0; k < script.size(); ++k) {
        SCOPED_TRACE(script[k].what);
        size_t swap = 0;
        while (swap < kCycles && taken[swap] < published[k]) ++swap;
        ASSERT_LT(swap, kCycles) << "the edit's plan was never taken";
        if (k + 1 < script.size()) {
            EXPECT_LT(swap, begun[k + 1]) << "the plan came only as the next edit began";
        }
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
