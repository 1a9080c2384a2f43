// Which record a paced worker reports its progress to: the one of the tick source installed when
// it started, for as long as it runs, whatever source is installed meanwhile.
#include "platform/mm/PacedWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/win/ClockHook.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvo::win::TickWorker;

// A worker with nothing ever due that counts its passes.
class IdleWorker final : public talvo::mm::PacedWorker {
public:
    ~IdleWorker() override { StopThread(); }
    void Start() { StartThread(false); }
    std::atomic<int> runs{0};

protected:
    ULONGLONG NextDue() override { return talvo::mm::kNever; }
    void RunDue(ULONGLONG) override { ++runs; }
};

// A source keeping the monotonic clock whose follower records what it is told. Started and
// Stopped come from the test's thread, the progress from the workers'.
class OwnSource final : public talvo::win::TickSource,
                        public talvo::win::WorkerObserver,
                        public talvo::win::WorkerProgress {
public:
    explicit OwnSource(bool follows = true) : m_follows(follows) {}
    bool ReplacesMonotonic() const override { return false; }
    ULONGLONG Milliseconds() override {
        ++asked;
        return 7;
    }
    talvo::win::WorkerObserver* Workers() override { return m_follows ? this : nullptr; }

    talvo::win::WorkerProgress* Started(TickWorker* worker) override {
        started.push_back(worker);
        return this;
    }
    void Stopped(TickWorker* worker) override {
        stopped.push_back(worker);
        passesAtStop = passes.load();
    }
    void Pending() override {}
    void Passed(ULONGLONG, ULONGLONG) override { ++passes; }

    std::vector<TickWorker*> started, stopped;
    std::atomic<int> passes{0};
    int passesAtStop = -1;
    std::atomic<int> asked{0};

private:
    bool m_follows;
};

// Installs a source for its scope and puts back the one before.
class Installed {
public:
    explicit Installed(talvo::win::TickSource* source) : m_previous(talvo::win::InstalledTickSource()) {
        talvo::win::InstallTickSource(source);
    }
    ~Installed() { talvo::win::InstallTickSource(m_previous); }

private:
    talvo::win::TickSource* m_previous;
};

// The worker's first pass shows in 'count', and so does the pass a wake asks for.
bool CountsOnAfterAWake(IdleWorker& worker, const std::atomic<int>& count) {
    if (!talvotest::WaitUntil([&] { return count.load() >= 1; })) return false;
    const int before = count.load();
    worker.Wake();
    return talvotest::WaitUntil([&] { return count.load() > before; });
}

class PacedWorkerFollower : public ::testing::Test {
protected:
    void SetUp() override { TalvoClockUseVirtual(false); }
};

TEST_F(PacedWorkerFollower, EachWorkerReportsToTheSourceItStartedUnderUntilItStops) {
    OwnSource first, second;
    IdleWorker a, b, c;
    {
        Installed in(&first);
        EXPECT_FALSE(TalvoClockIsVirtual());
        a.Start();
    }
    {
        Installed in(&second);
        b.Start();
    }
    c.Start();  // on the test programs' own clock

    ASSERT_EQ(first.started, std::vector<TickWorker*>{&a});
    ASSERT_EQ(second.started, std::vector<TickWorker*>{&b});
    EXPECT_FALSE(TalvoClockFollowsWorker(&a));
    EXPECT_FALSE(TalvoClockFollowsWorker(&b));
    EXPECT_TRUE(TalvoClockFollowsWorker(&c));

    // Still told after its source was taken away.
    ASSERT_TRUE(CountsOnAfterAWake(a, first.passes));

    a.StopThread();
    EXPECT_EQ(first.stopped, std::vector<TickWorker*>{&a});
    EXPECT_EQ(first.passesAtStop, first.passes.load());
    EXPECT_TRUE(second.stopped.empty());
    b.StopThread();
    EXPECT_EQ(second.stopped, std::vector<TickWorker*>{&b});
    c.StopThread();
    EXPECT_FALSE(TalvoClockFollowsWorker(&c));
    EXPECT_EQ(first.started.size(), 1u);
    EXPECT_EQ(second.started.size(), 1u);

    // Neither keeps the monotonic clock out of the time functions.
    EXPECT_EQ(first.asked.load(), 0);
    EXPECT_EQ(second.asked.load(), 0);
}

TEST_F(PacedWorkerFollower, AWorkerStartedWithNoFollowerRunsToldToNoOne) {
    OwnSource unfollowing(false);
    for (talvo::win::TickSource* source : {static_cast<talvo::win::TickSource*>(nullptr),
                                           static_cast<talvo::win::TickSource*>(&unfollowing)}) {
        IdleWorker worker;
        {
            Installed in(source);
            worker.Start();
        }
        EXPECT_FALSE(TalvoClockFollowsWorker(&worker));
        ASSERT_TRUE(CountsOnAfterAWake(worker, worker.runs));
        worker.StopThread();
    }
    EXPECT_TRUE(unfollowing.started.empty());
    EXPECT_EQ(unfollowing.passes.load(), 0);
}

}  // namespace
