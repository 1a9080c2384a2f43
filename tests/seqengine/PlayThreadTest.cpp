// The play thread over the internal timer manager and scripted neighbours: parking, waking on
// the pump event, retrying while the project is edited, and a hard failure.
#include <future>
#include <thread>

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "seqengine/PlayThread.h"
#include <fstream>

#include "model/SeqEngineSettings.h"
#include "tests/seqengine/TimerFixture.h"
#include "tests/support/TempDir.h"

namespace timertest {
namespace {

class ScriptedPlayHost final : public IPlayThreadHost {
public:
    BOOL IsSequencerBusy() override { return TRUE; }
    CTimerManager* GetCurrentTimerManager() override { return manager.load(); }
    int GetPumpIntervalMsec() override { return interval; }
    DWORD PerformDueEvents() override { return INFINITE; }
    std::atomic<CTimerManager*> manager{nullptr};
    int interval = 500;
};

// Waits (in bounded rounds) until the condition holds; the count of rounds is no timing figure,
// only a bound that keeps a broken thread from hanging the test.
template <class F>
bool WaitFor(F condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        Sleep(1);
    }
    return condition();
}

class PlayThreadTest : public TimerTest {
protected:
    void SetUp() override {
        pumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(pumpEvent, nullptr);
        set = std::make_unique<CTimerManagers>(Services());
        manager = set->GetTimerManager(0);
        host.manager = manager;
    }
    void TearDown() override { CloseHandle(pumpEvent); }
    HANDLE pumpEvent = nullptr;
    std::unique_ptr<CTimerManagers> set;
    CTimerManager* manager = nullptr;
    ScriptedPlayHost host;
};

TEST_F(PlayThreadTest, WithoutAPlayThreadEverythingIsANoOpAndStartSucceeds) {
    CPlayThread t(&host, pumpEvent, TRUE);
    EXPECT_TRUE(t.Start(2, FALSE));
    EXPECT_FALSE(t.HasThread());
    t.Resume();
    EXPECT_TRUE(t.IsSuspended());
    t.Suspend();
    t.Stop();
    EXPECT_EQ(t.GetServiceCalls(), 0);
}

TEST_F(PlayThreadTest, PrioritiesAndTheWait) {
    struct Row {
        int setting;
        BOOL realtime;
        int running;
    };
    const Row rows[] = {{1, FALSE, THREAD_PRIORITY_ABOVE_NORMAL},
                        {2, FALSE, THREAD_PRIORITY_HIGHEST},
                        {7, FALSE, THREAD_PRIORITY_TIME_CRITICAL},
                        {-1, FALSE, THREAD_PRIORITY_TIME_CRITICAL},
                        {2, TRUE, THREAD_PRIORITY_IDLE}};
    host.manager = nullptr;  // nothing to pump
    for (const Row& r : rows) {
        CPlayThread t(&host, pumpEvent, FALSE);
        ASSERT_TRUE(t.Start(r.setting, r.realtime));
        EXPECT_FALSE(t.Start(r.setting, r.realtime));  // one thread at a time
        EXPECT_EQ(t.GetRunningPriority(), r.running);
        EXPECT_EQ(t.GetCurrentPriority(), THREAD_PRIORITY_IDLE);  // made parked, at idle
        t.Resume();
        EXPECT_EQ(t.GetCurrentPriority(), r.running);
        t.Suspend();
        EXPECT_EQ(t.GetCurrentPriority(), THREAD_PRIORITY_IDLE);
        t.Stop();
        EXPECT_FALSE(t.HasThread());
    }
    CPlayThread t(&host, pumpEvent, FALSE);
    EXPECT_EQ(t.GetWaitMsec(), 750u);  // "PumpDataMsec" 500
    host.interval = 7;
    EXPECT_EQ(t.GetWaitMsec(), 30u);   // at least 20 ms
}

TEST_F(PlayThreadTest, ParkedItPumpsNothingResumedEachPumpEventFillsTheNextWindow) {
    ASSERT_TRUE(manager->Start(0, 0));
    ASSERT_EQ(transport.pumps.load(), 1);
    CPlayThread t(&host, pumpEvent, FALSE);
    ASSERT_TRUE(t.Start(2, FALSE));
    for (int i = 0; i < 5; ++i) SetEvent(pumpEvent);
    t.Resume();
    ASSERT_TRUE(WaitFor([&] { return transport.pumps.load() == 2; }));
    // The core takes a block and signals; the thread fills the one it handed back.
    for (int round = 0; round < 20; ++round) {
        const long before = transport.pumps.load();
        core.ConsumeCurrent();
        ASSERT_NE(core.index.load(), 0);
        SetEvent(pumpEvent);
        ASSERT_TRUE(WaitFor([&] { return transport.pumps.load() == before + 1; })) << "round " << round;
    }
    t.Suspend();
    const long parked = transport.pumps.load();
    for (int i = 0; i < 5; ++i) {
        core.ConsumeCurrent();
        SetEvent(pumpEvent);
    }
    t.Stop();  // joins: whatever it would have done is done
    EXPECT_EQ(transport.pumps.load(), parked);
    ASSERT_EQ(transport.pumped.size(), 22u);
    for (size_t i = 1; i < transport.pumped.size(); ++i)
        EXPECT_EQ(transport.pumped[i].start, transport.pumped[i - 1].end) << i;
    EXPECT_FALSE(t.HasFailed());
}

// Refused while an edit holds the engine lock, it goes back to its wait instead of polling; the
// edit's release sets the pump event (as the project's release does) and that wake fills the
// window. Every call it makes has a wake of its own: a retry without one would be a poll.
TEST_F(PlayThreadTest, WhileTheProjectIsEditedItWaitsForTheEditsReleaseAndThenFills) {
    host.interval = 100000;  // only the pump event wakes it here
    ASSERT_TRUE(manager->Start(0, 0));
    std::promise<void> held, release;
    std::thread editor([&] {
        {
            std::lock_guard<std::mutex> l(project.engineLock);
            held.set_value();
            release.get_future().wait();
        }
        SetEvent(pumpEvent);
    });
    held.get_future().wait();
    CPlayThread t(&host, pumpEvent, FALSE);
    ASSERT_TRUE(t.Start(2, FALSE));
    t.Resume();
    ASSERT_TRUE(WaitFor([&] { return t.GetServiceCalls() >= 1; }));
    EXPECT_EQ(transport.pumps.load(), 1);
    release.set_value();
    editor.join();
    ASSERT_TRUE(WaitFor([&] { return transport.pumps.load() == 2; }));
    EXPECT_GE(t.GetWakeCount(), 2);
    t.Stop();
    EXPECT_LE(t.GetServiceCalls(), t.GetWakeCount()) << "it asked again without being woken";
    EXPECT_FALSE(t.HasFailed());
    EXPECT_EQ(transport.pumped[1], (WindowShot{960, 1920, 0, 0, 0}));
}

TEST_F(PlayThreadTest, AHardFailureDropsItToIdleUntilTheNextResume) {
    host.interval = 100000;  // only the pump event wakes it here
    ASSERT_TRUE(manager->Start(0, 0));
    core.index.store(0);  // the core ran out of windows: the manager stops
    CPlayThread t(&host, pumpEvent, FALSE);
    ASSERT_TRUE(t.Start(2, FALSE));
    t.Resume();
    ASSERT_TRUE(WaitFor([&] { return t.HasFailed() != FALSE; }));
    ASSERT_TRUE(WaitFor([&] { return t.GetCurrentPriority() == THREAD_PRIORITY_IDLE; }));
    EXPECT_EQ(t.GetServiceCalls(), 1);  // no retry after a hard failure
    t.Suspend();
    ASSERT_TRUE(manager->Start(0, 0));
    t.Resume();
    EXPECT_EQ(t.GetCurrentPriority(), THREAD_PRIORITY_HIGHEST);
    ASSERT_TRUE(WaitFor([&] { return transport.pumps.load() == 3; }));
    t.Stop();
    EXPECT_FALSE(t.HasFailed());
}

TEST(MfxPulseInterval, ReadOnceFromTheSettings) {
    talvotest::TempDir dir;
    const std::string path = dir.file("REDOZO.INI");
    std::ofstream(path) << "[Options]\nMfxPulseInterval=40\n";
    const std::u16string ini(path.begin(), path.end());
    SetSeqSettingsPath(ini.c_str());
    EXPECT_EQ(GetMfxPulseInterval(), 40);
    std::ofstream(path) << "[Options]\nMfxPulseInterval=0\n";
    EXPECT_EQ(GetMfxPulseInterval(), 40);  // once read, kept
    EXPECT_EQ(ReadSeqOption(kOptMfxPulseInterval), 25);  // what a fresh read of 0 would give
    SetSeqSettingsPath(nullptr);
}

}  // namespace
}  // namespace timertest
