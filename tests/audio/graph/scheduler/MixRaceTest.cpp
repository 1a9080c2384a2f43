// Races on the real clock, in bounded rounds, checked by counts and bytes (never by time); they
// also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace {

using schedtest::MixGraph;

constexpr int kTracks = 16;
constexpr DWORD kFrames = 128;
constexpr int kCycles = 16;

// Mixes the whole run and returns what the renderer captured. Without a scheduler the graph
// delivers directly; with one and no workers, the calling thread has to run the jobs itself.
// StartWorkers refuses 0, so it is skipped in that case.
std::vector<float> Render(int workers, bool scheduled, bool reverse = false) {
    schedtest::TimeCritical renderThread;
    MixGraph g(kTracks, kFrames, kCycles, reverse);
    std::unique_ptr<CMixSchedule> scheduler;
    if (scheduled) {
        scheduler.reset(new CMixSchedule(g.Services()));
        if (workers > 0) {
            EXPECT_EQ(S_OK, scheduler->StartWorkers(workers));
        }
    }
    for (int c = 0; c < kCycles; ++c) EXPECT_EQ(S_OK, g.Cycle(scheduler.get(), c));
    // The scheduler goes first, while the graph whose services it uses still exists and before the
    // graph's results are read.
    scheduler.reset();
    EXPECT_EQ(0, g.failures.load());
    EXPECT_FALSE(g.renderer.overflow);
    EXPECT_EQ(kCycles, g.renderer.got[0].load());
    return g.renderer.data;
}

TEST(MixRace, TheMixIsBitIdenticalWithAnyNumberOfWorkers) {
    const std::vector<float> reference = Render(0, false);
    ASSERT_EQ(size_t(kCycles) * kFrames * 2, reference.size());
    // The check can see order: the same graph summing the output bus in another order differs.
    const std::vector<float> reordered = Render(0, false, true);
    ASSERT_EQ(reference.size(), reordered.size());
    // Float addition depends on order, so the reordered mix must differ in at least one bit. If it
    // did not, the comparisons below could not notice jobs being summed in the order they happen
    // to finish. The factor 4 is the size of a float.
    EXPECT_NE(0, std::memcmp(reference.data(), reordered.data(), reference.size() * 4));

    for (int workers : {0, 1, 3, 7}) {
        for (int run = 0; run < schedtest::kMixRuns; ++run) {
            const std::vector<float> mix = Render(workers, true);
            ASSERT_EQ(reference.size(), mix.size());
            // Bytes are compared rather than values, because equality of floats would let 0.0 and
            // -0.0 pass as the same.
            ASSERT_EQ(0, std::memcmp(reference.data(), mix.data(), mix.size() * 4))
                << workers << " workers, run " << run;
        }
    }
}

// Counting routines for the pool races.
class Counting final : public IMixTrackStreams, public IMixSynthRender, public IMixBusDelivery {
public:
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule*) override {
        ran.fetch_add(1);
        sum.fetch_add(words[0]);
        return S_OK;
    }
    HRESULT StreamSynth(DWORD, IUnknown* object, const DWORD*, BOOL) override {
        (object ? synthFirst : synthSecond).fetch_add(1);
        return S_OK;
    }
    HRESULT DeliverInput(CAudioBus*, LONG, IMediaSample*, CMixSchedule*) override {
        bus.fetch_add(1);
        return S_OK;
    }
    MixScheduleServices Services() { return schedtest::AllRoutines(this); }
    // Workers call these routines at the same time, so every counter is atomic.
    std::atomic<long> ran{0}, sum{0}, synthFirst{0}, synthSecond{0}, bus{0};
};

TEST(MixRace, EveryJobRunsOnceWithOneToThirtyOneWorkers) {
    // Asked for more workers than the processors allow, the scheduler starts its cap.
    for (int workers : {1, 2, 3, 5, 8, 16, 31}) {
        SCOPED_TRACE(workers);
        schedtest::TimeCritical renderThread;
        Counting c;
        CMixSchedule s(c.Services());
        ASSERT_EQ(S_OK, s.StartWorkers(workers));
        EXPECT_EQ(std::min<LONG>(workers, CMixSchedule::WorkerCap()), s.WorkerCount());
        long expectedSum = 0;
        for (int round = 0; round < 10 * schedtest::kRoundScale; ++round) {
            for (DWORD i = 0; i < 300; ++i) {
                const DWORD words[5] = {i, 0, 0, 0, 0};
                ASSERT_EQ(S_OK, s.PostTrackJob(words));
                // Each round adds 0 + 1 + ... + 299 = 44850. The run count alone would miss one
                // job running twice in place of another; the sum of their numbers shows it.
                expectedSum += long(i);
            }
            ASSERT_EQ(S_OK, s.HelpUntilIdle());
            // Checked after every round, since HelpUntilIdle must not return while a worker is
            // still inside a job.
            ASSERT_EQ(300L * (round + 1), c.ran.load());
        }
        EXPECT_EQ(expectedSum, c.sum.load());
        EXPECT_EQ(0, s.RefusedPosts());
    }
}

TEST(MixRace, DrainWhilePostingLosesAndLeaksNothing) {
    schedtest::TimeCritical drainer;
    Counting c;
    CMixSchedule s(c.Services());
    ASSERT_EQ(S_OK, s.StartWorkers(3));
    schedtest::RefProbes probes;
    schedtest::Counted& object = probes.object;
    mixtest::PoolSample* impl = probes.probe;
    IMediaSample* sample = probes.sample;

    constexpr int kPosters = 3, kPosts = 3000;
    std::atomic<long> accepted{0}, dropped{0}, refused{0};
    std::atomic<int> postersDone{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        // At normal priority: the drainer and the workers are all the time-critical threads.
        posters.emplace_back([&, p] {
            const DWORD words[5] = {1, 0, 0, 0, 0};
            for (int i = 0; i < kPosts; ++i) {
                // Each poster cycles through the three kinds from a different start. Bus and synth
                // jobs carry a counted reference, so a job cancelled without releasing it shows up
                // in the final counts.
                HRESULT hr = (i + p) % 3 == 0   ? s.PostBusJob(nullptr, 0, sample)
                             : (i + p) % 3 == 1 ? s.PostSynthJob(0, &object, words)
                                                : s.PostTrackJob(words);
                (hr == S_OK ? accepted : hr == S_FALSE ? dropped : refused).fetch_add(1);
                if (i % 64 == 0) std::this_thread::yield();
            }
            postersDone.fetch_add(1);
        });
    int drains = 0;
    // At least 50 drains are made even if the posters finish early, and draining goes on until the
    // last poster is done.
    while (postersDone.load() < kPosters || drains < 50) {
        ASSERT_EQ(S_OK, s.DrainJobs());
        ++drains;
        std::this_thread::yield();
    }
    for (auto& t : posters) t.join();
    // Jobs posted after the loop's last drain may still be queued, so one more drain is needed
    // before the counts can be final.
    ASSERT_EQ(S_OK, s.DrainJobs());
    EXPECT_EQ(long(kPosters) * kPosts, accepted.load() + dropped.load() + refused.load());
    EXPECT_LE(refused.load(), s.RefusedPosts()) << "synth follow-ups may be refused too";
    EXPECT_EQ(0, s.PendingJobs());
    EXPECT_EQ(0, s.HoldCount());
    EXPECT_EQ(1u, object.refs.load());
    EXPECT_EQ(1u, impl->Refs());
    // A synth job's follow-up is posted by the job; a drain may cancel it, never run it twice.
    EXPECT_LE(c.synthSecond.load(), c.synthFirst.load());
    // An accepted job may be cancelled, so fewer can run than were accepted, but never more.
    // Follow-ups are left out because the posters did not post them.
    EXPECT_LE(c.ran.load() + c.bus.load() + c.synthFirst.load(), accepted.load());
}

TEST(MixRace, ManyThreadsDeliveringIntoOneBusPushItOncePerCycle) {
    constexpr int kInputs = 12, kRounds = 75 * schedtest::kRoundScale;
    bustest::Rig rig(1024, 64 * 8);
    schedtest::Maps maps;
    CGraphDelivery delivery(maps);
    CAudioBus* raw = nullptr;
    ASSERT_EQ(S_OK, rig.Make(2, &raw, 1));
    std::unique_ptr<CAudioBus> bus(raw);
    for (int i = 0; i < kInputs; ++i) {
        bus->AddInputStream(nullptr);
        bus->EnableInputStream(i, TRUE);
        schedtest::SetInputGain(raw, i, 1.0f);
    }
    bus->Run();
    // Holds one 64-frame stereo block per round, with 16 floats to spare.
    schedtest::CaptureRenderer out(2, size_t(kRounds) * 64 * 2 + 16);
    bus->SetOutputStreamTarget(0, &out, 0);
    // No workers are started and no thread helps, so the delivering threads themselves must carry
    // each mix to the renderer.
    CMixSchedule scheduler(MixScheduleServices{nullptr, nullptr, &delivery, TRUE});

    std::atomic<int> arrived{0};
    std::atomic<int> round{0};
    std::atomic<long> pushes{0}, failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kInputs; ++i)
        threads.emplace_back([&, i] {
            // Each input has its own power of two, from 1/4096 to 2048/4096. Every partial sum is
            // exact in a float, so arrival order cannot change the total of 4095/4096, while a
            // missing or doubled input would.
            std::vector<float> data(64 * 2, float(1 << i) / 4096.0f);
            for (int r = 0; r < kRounds; ++r) {
                // Keeps a thread from queueing round r + 1 before all inputs of round r have
                // arrived. The value is read again after each wake.
                for (int seen = round.load(); seen != r; seen = round.load()) round.wait(seen);
                IMediaSample* s = mixtest::MakeFloatSample(rig.engine, data.data(), 64, 2);
                HRESULT hr = s ? delivery.DeliverInput(raw, i, s, &scheduler) : E_OUTOFMEMORY;
                if (s) s->Release();
                // Only the delivery that completes the set answers S_OK; the other eleven get
                // S_FALSE, which is not a failure. The total must therefore equal the number of
                // rounds.
                if (hr == S_OK) pushes.fetch_add(1);
                else if (FAILED(hr)) failures.fetch_add(1);
                // The last to arrive opens the next round.
                if (arrived.fetch_add(1) + 1 == kInputs * (r + 1)) {
                    round.store(r + 1);
                    round.notify_all();
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kRounds, pushes.load());
    EXPECT_EQ(kRounds, out.got[0].load());
    EXPECT_EQ(0, bus->Deliveries());
    ASSERT_EQ(size_t(kRounds) * 64 * 2, out.data.size());
    float expected = 0.0f;
    for (int i = 0; i < kInputs; ++i) expected += float(1 << i) / 4096.0f;
    for (float v : out.data) ASSERT_EQ(expected, v);
    bus->Stop();
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

}  // namespace
