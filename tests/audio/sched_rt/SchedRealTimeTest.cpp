// The mix scheduler and the graph's push delivery on the render thread and 0 to 7 workers: after
// warm-up nothing is allocated and no file is touched on any thread that renders. Its own program,
// because it replaces operator new and delete (counting only on the threads that ask for it).
#include <gtest/gtest.h>

#include <memory>

#include "tests/audio/graph/scheduler/SchedTestSupport.h"
#include "tests/support/RealTimeCounts.h"

namespace {

// Every thread that runs a job counts from its first job on.
class CountedRoutines final : public IMixTrackStreams, public IMixBusDelivery {
public:
    explicit CountedRoutines(schedtest::MixGraph& graph) : m_graph(graph) {}
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        talvotest::CountAllocationsOnThisThread(true);
        return m_graph.DeliverStream(words, scheduler);
    }
    HRESULT DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) override {
        talvotest::CountAllocationsOnThisThread(true);
        return m_graph.delivery.DeliverInput(bus, position, sample, scheduler);
    }

private:
    schedtest::MixGraph& m_graph;
};

// planned: the render threads route by render plans, and a new plan (a send switched) arrives every
// fourth cycle; only its publishing, the editing thread's part, is left uncounted.
void RenderCounted(bool planned) {
    constexpr int kTracks = 128, kWarmUp = 16, kCycles = 16 + 8 * schedtest::kRoundScale;
    constexpr DWORD kFrames = 64;
    schedtest::TimeCritical renderThread;
    for (int workers = -1; workers <= 7; ++workers) {
        SCOPED_TRACE(workers);  // -1: no scheduler, every delivery inline
        schedtest::MixGraph graph(kTracks, kFrames, kCycles, false, 8192, planned);
        CountedRoutines routines(graph);
        MixScheduleServices services;
        services.trackStreams = &routines;
        services.busDelivery = &routines;
        std::unique_ptr<CMixSchedule> scheduler;
        if (workers >= 0) {
            scheduler.reset(new CMixSchedule(services));
            if (workers > 0) {
                ASSERT_EQ(S_OK, scheduler->StartWorkers(workers));
            }
        }
        talvotest::PauseCounting(true);
        talvotest::CountAllocationsOnThisThread(true);
        HRESULT failed = S_OK;
        for (int c = 0; c < kCycles; ++c) {
            if (planned && c % 4 == 1) {
                talvotest::PauseCounting(true);
                graph.SwitchSend(5, 1, (c / 4) % 2 ? TRUE : FALSE);
                graph.Publish();
                talvotest::PauseCounting(c < kWarmUp);
            }
            if (c == kWarmUp) {
                talvotest::ResetRealTimeCounts();
                talvotest::PauseCounting(false);
            }
            HRESULT hr = graph.Cycle(scheduler.get(), c);
            if (FAILED(hr)) failed = hr;
        }
        talvotest::PauseCounting(true);
        const talvotest::RealTimeCounts counts = talvotest::CountedSoFar();
        talvotest::CountAllocationsOnThisThread(false);
        scheduler.reset();
        talvotest::PauseCounting(false);
        EXPECT_EQ(S_OK, failed);
        EXPECT_EQ(0, graph.failures.load());
        if (workers <= 0) {
            EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
        } else {
            // The hand-off still waits: the render thread for the workers' jobs (sched_yield and
            // a futex sleep in CMixProgress::Await), and the threads for the test engine's sample
            // pool, whose spin lock they share. Everything else is compared.
            talvotest::RealTimeCounts allocating = counts;
            allocating.blocking = allocating.futexWaits = allocating.spinWaits = 0;
            EXPECT_EQ(allocating, talvotest::RealTimeCounts{}) << counts;
        }
        EXPECT_EQ(kCycles, graph.renderer.got[0].load());
        EXPECT_FALSE(graph.renderer.overflow);
    }
}

TEST(SchedRealTime, RenderingAllocatesNothingAfterWarmUp) { RenderCounted(false); }

TEST(SchedRealTime, RenderingByPlansAllocatesNothingWhilePlansChange) { RenderCounted(true); }

}  // namespace
