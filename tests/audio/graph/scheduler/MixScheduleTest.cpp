/*
 * Tests CMixSchedule through its public calls: jobs are posted to a ring, then run by DoWork, by
 * HelpUntilIdle on the calling thread or by started workers. Routines stands in for the three
 * services and counts what reaches it, so the tests can compare posts with runs. Reference counts
 * on a probe object and a probe sample show whether queued, refused and cancelled jobs give back
 * what they hold. Tests that need a fixed order start no workers and step the ring by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "platform/win/Thread.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace {

// Routines that count what they run; the slot of every thread that ran a track job is kept.
class Routines final : public IMixTrackStreams, public IMixSynthRender, public IMixBusDelivery {
public:
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        tracks.fetch_add(1);
        // Adds the first and last word, so arguments that were cut short or shifted on their way
        // through the ring change the sum.
        wordSum.fetch_add(words[0] + words[4]);
        if (scheduler) {
            LONG slot = scheduler->GetThreadSlot(GetCurrentThreadId());
            if (slot >= 0 && slot < 64) slotsSeen[slot].store(true);
        }
        // Parks the job until a test sets release, having first announced through inside that it
        // is running. This lets a test act while a job is known to be in progress.
        if (insideJob) {
            inside.store(true);
            inside.notify_all();
            release.wait(false);
        }
        if (words[1] == 77) {  // a job that takes a while and says when it ends
            // The volatile sink keeps the loop from being optimized away.
            volatile int sink = 0;
            for (int k = 0; k < 2000; ++k) sink = k;
            (void)sink;
        }
        // Counted on the way out, unlike tracks, so that a job still in progress can be told from
        // a finished one.
        ended.fetch_add(1);
        return words[0] == 666 ? E_FAIL : trackAnswer;
    }
    HRESULT StreamSynth(DWORD first, IUnknown* object, const DWORD words[5], BOOL flag) override {
        (object ? synthWithObject : synthWithout).fetch_add(1);
        // The flag is not an argument of PostSynthJob, so TRUE here has to be supplied by the
        // scheduler.
        if (first == 7 && words[4] == 5 && flag == TRUE) synthArgsRight.fetch_add(1);
        return S_OK;
    }
    HRESULT DeliverInput(CAudioBus*, LONG position, IMediaSample*, CMixSchedule*) override {
        busJobs.fetch_add(1);
        busPositions.fetch_add(position);
        return S_OK;
    }
    MixScheduleServices Services() { return schedtest::AllRoutines(this); }
    std::atomic<long> tracks{0}, ended{0}, wordSum{0}, synthWithObject{0}, synthWithout{0}, synthArgsRight{0}, busJobs{0},
        busPositions{0};
    // Has more entries than there are slots in use, so that a slot beyond the last worker's would
    // be noticed.
    std::atomic<bool> slotsSeen[64] = {};
    HRESULT trackAnswer = S_OK;
    // A plain bool, so it may change only while no other thread can be running a job.
    bool insideJob = false;
    std::atomic<bool> inside{false}, release{false};
};

constexpr DWORD kWords[5] = {1, 2, 3, 4, 5};

TEST(MixSchedule, WorkerCountsAndThreadSlots) {
    schedtest::TimeCritical renderThread;
    Routines r;
    {
        CMixSchedule s(r.Services());
        EXPECT_EQ(E_INVALIDARG, s.StartWorkers(0));
        EXPECT_EQ(0, s.WorkerCount());
    }
    CMixSchedule s(r.Services());
    // A request for 40 is cut to 31 or to the processor cap, whichever is lower. The cap can be 0
    // on a single processor, so the worker checks below allow for having none.
    ASSERT_EQ(S_OK, s.StartWorkers(40));
    const LONG cap = CMixSchedule::WorkerCap();
    EXPECT_EQ(std::min<LONG>(31, cap), s.WorkerCount());
    // hardware_concurrency may answer 0 when it does not know, and the max keeps the bound from
    // becoming -1.
    EXPECT_LE(cap, std::max<LONG>(0, LONG(std::thread::hardware_concurrency()) - 1));
    // Slot 0 means that no slot was set. This thread takes slot 1, and the workers use slots from
    // 2 upwards.
    EXPECT_EQ(0, s.GetThreadSlot(GetCurrentThreadId()));
    ASSERT_EQ(S_OK, s.SetThreadSlot(GetCurrentThreadId(), 1));
    EXPECT_EQ(1, s.GetThreadSlot(GetCurrentThreadId()));
    // Every slot seen is this thread's or a worker's. The workers get a start before this thread
    // helps, so that a loaded machine cannot leave every job to it.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i) ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
        // Only the first round waits, for at most 10000 sleeps of a millisecond, and not at all
        // without workers, since nobody else would run a job then.
        for (int wait = 0; round == 0 && s.WorkerCount() > 0 && r.tracks.load() == 0 && wait < 10000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(S_OK, s.HelpUntilIdle());
    }
    EXPECT_EQ(4000, r.tracks.load());
    EXPECT_FALSE(r.slotsSeen[0].load()) << "a thread without a slot ran a job";
    int workersSeen = 0;
    // With at most 31 workers starting at slot 2, the highest slot is 32.
    for (int slot = 2; slot < 33; ++slot) workersSeen += r.slotsSeen[slot].load() ? 1 : 0;
    if (s.WorkerCount() > 0) {
        EXPECT_GT(workersSeen, 0);
    }
    for (int slot = 2 + s.WorkerCount(); slot < 64; ++slot) EXPECT_FALSE(r.slotsSeen[slot].load()) << slot;
}

TEST(MixSchedule, JobsRunByKindWithTheirArguments) {
    Routines r;
    CMixSchedule s(r.Services());
    schedtest::RefProbes probes;
    schedtest::Counted& object = probes.object;
    mixtest::PoolSample* sampleImpl = probes.probe;
    IMediaSample* sample = probes.sample;

    ASSERT_EQ(S_OK, s.PostSynthJob(7, &object, kWords));
    ASSERT_EQ(S_OK, s.PostBusJob(nullptr, 9, sample));
    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
    // One reference belongs to the test and one to the queued job.
    EXPECT_EQ(2u, object.refs.load());
    EXPECT_EQ(2u, sampleImpl->Refs());
    ASSERT_EQ(S_OK, s.HelpUntilIdle());
    // The synth ran with the object, then as its own follow-up job without it.
    EXPECT_EQ(1, r.synthWithObject.load());
    EXPECT_EQ(1, r.synthWithout.load());
    // The follow-up must carry the same first argument, words and flag as the first pass, so both
    // count as right.
    EXPECT_EQ(2, r.synthArgsRight.load());
    EXPECT_EQ(1, r.busJobs.load());
    EXPECT_EQ(9, r.busPositions.load());
    // Only the one track job adds here: 1 + 5 from kWords.
    EXPECT_EQ(6, r.wordSum.load());
    EXPECT_EQ(1u, object.refs.load());
    EXPECT_EQ(1u, sampleImpl->Refs());
}

TEST(MixSchedule, EmptyRingFailuresAndAbort) {
    Routines r;
    CMixSchedule s(r.Services());
    // S_FALSE is kept for an empty ring, and the busy count must be back at 0 even though no job
    // was found.
    EXPECT_EQ(S_FALSE, s.DoWork());
    EXPECT_EQ(0, s.BusyCount());

    const DWORD failing[5] = {666, 0, 0, 0, 0};
    ASSERT_EQ(S_OK, s.PostTrackJob(failing));
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_FAIL, s.DoWork());
    // The job's failure is both returned and recorded as the last engine error, which was cleared
    // just before.
    EXPECT_EQ(E_FAIL, PeekLastEngineErrorWord());

    // A job's own success codes still count as a job done, not as an empty ring.
    r.trackAnswer = S_FALSE;
    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
    EXPECT_EQ(S_OK, s.DoWork());

    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
    s.SetAbortFlag(TRUE);
    // Abort stops jobs from being taken but does not discard them: the job stays pending and runs
    // once the flag is cleared.
    EXPECT_EQ(E_ABORT, s.DoWork());
    EXPECT_EQ(E_ABORT, s.HelpUntilIdle());
    EXPECT_EQ(1, s.PendingJobs());
    s.SetAbortFlag(FALSE);
    EXPECT_EQ(S_OK, s.HelpUntilIdle());
    EXPECT_EQ(0, s.PendingJobs());

    s.SetMixThreadsEnabled(FALSE);
    // The ring is empty here, so the error comes from the disabled state and not from leftover
    // work.
    EXPECT_EQ(E_UNEXPECTED, s.HelpUntilIdle());
}

TEST(MixSchedule, AFullRingRefusesThePostAndReportsIt) {
    Routines r;
    CMixSchedule s(r.Services());
    schedtest::RefProbes probes;
    mixtest::PoolSample* sampleImpl = probes.probe;
    IMediaSample* sample = probes.sample;
    // No workers are started, so nothing leaves the ring while it fills up.
    for (LONG i = 0; i < CMixSchedule::kRingSize; ++i) ASSERT_EQ(S_OK, s.PostBusJob(nullptr, 1, sample)) << i;
    EXPECT_EQ(ULONG(1 + CMixSchedule::kRingSize), sampleImpl->Refs());
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_OUTOFMEMORY, s.PostBusJob(nullptr, 1, sample));
    EXPECT_EQ(E_OUTOFMEMORY, s.PostTrackJob(kWords));
    EXPECT_EQ(E_OUTOFMEMORY, PeekLastEngineErrorWord());
    // Counts the refused bus post and the refused track post.
    EXPECT_EQ(2, s.RefusedPosts());
    EXPECT_EQ(ULONG(1 + CMixSchedule::kRingSize), sampleImpl->Refs()) << "a refused job keeps no reference";
    // One slot read frees one slot; every job queued runs exactly once.
    ASSERT_EQ(S_OK, s.DoWork());
    EXPECT_EQ(S_OK, s.PostTrackJob(kWords));
    ASSERT_EQ(S_OK, s.HelpUntilIdle());
    // The two refused posts never run: the ring's worth of bus jobs and the one later track job
    // are all there is.
    EXPECT_EQ(CMixSchedule::kRingSize, r.busJobs.load());
    EXPECT_EQ(1, r.tracks.load());
    EXPECT_EQ(1u, sampleImpl->Refs());
}

TEST(MixSchedule, DrainCancelsPendingJobsAndDropsPostsMadeMeanwhile) {
    Routines r;
    r.insideJob = true;
    CMixSchedule s(r.Services());
    schedtest::RefProbes probes;
    schedtest::Counted& object = probes.object;
    mixtest::PoolSample* sampleImpl = probes.probe;
    IMediaSample* sample = probes.sample;

    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));  // the job the helper thread sits in
    ASSERT_EQ(S_OK, s.PostSynthJob(7, &object, kWords));
    ASSERT_EQ(S_OK, s.PostBusJob(nullptr, 1, sample));
    // DoWork blocks inside the parked job, so it needs a thread of its own. The wait on inside
    // makes sure the job has been taken before the drain begins.
    std::thread helper([&] { s.DoWork(); });
    r.inside.wait(false);
    std::thread drainer([&] { s.DrainJobs(); });
    while (s.HoldCount() == 0) std::this_thread::yield();
    // Held: posts are dropped and reference nothing, while the drain waits for the job.
    EXPECT_EQ(S_FALSE, s.PostBusJob(nullptr, 1, sample));
    EXPECT_EQ(S_FALSE, s.PostSynthJob(7, &object, kWords));
    // The second reference belongs to the bus job queued before the drain; the dropped post added
    // none.
    EXPECT_EQ(2u, sampleImpl->Refs());
    // During a drain a helper is turned away with E_ABORT, so the two queued jobs are left for the
    // drain to cancel.
    EXPECT_EQ(E_ABORT, s.DoWork());
    // The drain waits for the parked job, so it must be released before either thread can be
    // joined.
    r.release.store(true);
    r.release.notify_all();
    helper.join();
    drainer.join();
    EXPECT_EQ(0, s.HoldCount());
    EXPECT_EQ(0, s.BusyCount());
    EXPECT_EQ(0, s.PendingJobs());
    EXPECT_EQ(1u, object.refs.load());
    EXPECT_EQ(1u, sampleImpl->Refs());
    // Neither queued job ever ran, yet the counts above show that their references were returned.
    EXPECT_EQ(0, r.synthWithObject.load() + r.busJobs.load());
    r.insideJob = false;
    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
    EXPECT_EQ(S_OK, s.HelpUntilIdle());
    // The parked job and the one posted after the drain; posting works again once the hold has
    // ended.
    EXPECT_EQ(2, r.tracks.load());
}

TEST(MixSchedule, HelpUntilIdleWaitsForTheLastWorkerJob) {
    schedtest::TimeCritical renderThread;
    Routines r;
    CMixSchedule s(r.Services());
    ASSERT_EQ(S_OK, s.StartWorkers(3));
    // The 77 selects the slow path in DeliverStream, which makes it likely that workers are still
    // busy when this thread finds the ring empty.
    const DWORD slow[5] = {1, 77, 0, 0, 0};
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i) ASSERT_EQ(S_OK, s.PostTrackJob(slow));
        ASSERT_EQ(S_OK, s.HelpUntilIdle());
        // Every job has ended, the ones the workers ran included (an idle worker may be looking
        // for work, so the busy count itself can be 1 for a moment).
        ASSERT_EQ(100L * (round + 1), r.ended.load());
        ASSERT_EQ(0, s.PendingJobs());
    }
}

TEST(MixSchedule, MissingRoutinesAnswerNotImplemented) {
    // Posting succeeds without any routines; the lack of one shows only when the job is run. Each
    // post is followed by one DoWork, so every kind is checked on its own.
    CMixSchedule s(MixScheduleServices{});
    ASSERT_EQ(S_OK, s.PostTrackJob(kWords));
    EXPECT_EQ(E_NOTIMPL, s.DoWork());
    ASSERT_EQ(S_OK, s.PostBusJob(nullptr, 0, nullptr));
    EXPECT_EQ(E_NOTIMPL, s.DoWork());
    ASSERT_EQ(S_OK, s.PostSynthJob(0, nullptr, kWords));
    EXPECT_EQ(E_NOTIMPL, s.DoWork());
}

}  // namespace
