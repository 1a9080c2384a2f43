#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "model/EventKinds.h"
#include "seqengine/MidiInputMonitor.h"
#include "tests/support/JackServer.h"

namespace {

struct Recorder : CMidiInputMonitor::CEventObserver {
    struct Seen { BYTE kind; BYTE channel; int data1; int data2; int sysxLength; };
    std::vector<Seen> seen;
    std::vector<DWORD> shorts;
    void OnShortMsg(DWORD message, const LONG* time) override {
        shorts.push_back(message);
        CEventObserver::OnShortMsg(message, time);
    }
    void OnEvent(CEvent& e) override {
        seen.push_back({e.GetKind(), e.GetChannel(), e.data1, e.data2 & 0x7F,
                        e.GetKind() == EventKind::SYSXDATA ? e.GetSysxLength() : -1});
    }
};

TEST(MidiInputMonitorTest, MessagesBecomeEvents) {
    Recorder r;
    LONG time = 0;
    for (DWORD m : {0x003C90u, 0x403C80u, 0x0005C0u, 0x007BB3u, 0x4000E3u, 0x7F3C91u, 0x2D3CA2u, 0x0020D4u})
        r.OnShortMsg(m, &time);
    ASSERT_EQ(r.seen.size(), 4u);
    EXPECT_EQ(r.seen[0].kind, EventKind::WHEEL);
    EXPECT_EQ(r.seen[0].channel, 3);
    EXPECT_EQ(r.seen[0].data1, 0);
    EXPECT_EQ(r.seen[0].data2, 64);
    EXPECT_EQ(r.seen[1].kind, EventKind::NOTE);
    EXPECT_EQ(r.seen[1].channel, 1);
    EXPECT_EQ(r.seen[1].data1 & 0x7F, 0x3C);
    EXPECT_EQ(r.seen[2].kind, EventKind::KEYAFT);
    EXPECT_EQ(r.seen[3].kind, EventKind::CHANAFT);
    EXPECT_EQ(r.seen[3].channel, 4);

    r.seen.clear();
    r.OnShortMsg(0x6407B0, &time);  // volume: a controller event
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].kind, EventKind::CONTROL);

    const BYTE good[] = {0xF0, 0x01, 0x02, 0xF7};
    r.seen.clear();
    r.OnLongMsg(good, 3, nullptr);  // F0 01 02 without F7
    r.OnLongMsg(good, 4, nullptr);
    r.OnLongMsg(nullptr, 0, nullptr);  // empty: an event without data
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].kind, EventKind::SYSXDATA);
    EXPECT_EQ(r.seen[0].sysxLength, 4);
    EXPECT_EQ(r.seen[1].sysxLength, 0);
}

TEST(MidiInputMonitorTest, ObserverSetAndDispatch) {
    CMidiInputMonitor monitor;
    Recorder a, b;
    EXPECT_TRUE(monitor.AddObserver(&a));
    EXPECT_FALSE(monitor.AddObserver(&a));
    EXPECT_TRUE(monitor.AddObserver(&b));
    LONG time = 5;
    monitor.DispatchShortMsg(0x403C90, &time);
    monitor.DispatchShortMsg(0x403C90, nullptr);  // no time: nothing
    EXPECT_TRUE(monitor.RemoveObserver(&a));
    monitor.DispatchShortMsg(0x403E90, &time);
    EXPECT_EQ(a.shorts, (std::vector<DWORD>{0x403C90}));
    EXPECT_EQ(b.shorts, (std::vector<DWORD>{0x403C90, 0x403E90}));
    const BYTE sysx[] = {0xF0, 0xF7};
    monitor.DispatchLongMsg(sysx, 2, nullptr);  // no device: nothing
    EXPECT_TRUE(b.seen.size() == 2u);
    monitor.RemoveObserver(&b);
}

// A dispatch walks the set in force when it began: an observer added while an observer is still
// being told of a message is not told of that one, and hears the next. (That an observer removed
// is never called once its remove has returned, which the add's wait for the walk also gives, is
// checked under load below.)
TEST(MidiInputMonitorTest, AnAddDuringADispatchHearsFromTheNextMessage) {
    CMidiInputMonitor monitor;
    struct Blocking : CMidiInputMonitor::CObserver {
        std::promise<void> entered, release;
        std::atomic<int> calls{0};
        void OnShortMsg(DWORD, const LONG*) override {
            if (calls.fetch_add(1) > 0) return;
            entered.set_value();
            release.get_future().wait();
        }
        void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
    } blocking;
    Recorder other;
    ASSERT_TRUE(monitor.AddObserver(&blocking));
    std::future<void> entered = blocking.entered.get_future();
    std::thread input([&] {
        LONG time = 0;
        monitor.DispatchShortMsg(0x403C90, &time);
    });
    entered.wait();
    std::atomic<bool> added{false};
    std::thread ui([&] {
        monitor.AddObserver(&other);
        added = true;
    });
    blocking.release.set_value();
    input.join();
    ui.join();
    EXPECT_TRUE(added.load());
    EXPECT_TRUE(other.shorts.empty()) << "told of a message dispatched before it was added";
    LONG time = 0;
    monitor.DispatchShortMsg(0x403D90, &time);
    EXPECT_EQ(other.shorts, (std::vector<DWORD>{0x403D90}));
    EXPECT_EQ(blocking.calls.load(), 2);
    monitor.RemoveObserver(&other);
    monitor.RemoveObserver(&blocking);
}

// The input thread walks the observers with no lock while the editing thread adds and removes
// them: the ones in place hear every message, in the order they were added, and one removed is
// never called once its remove has returned.
TEST(MidiInputMonitorTest, ObserversChangeWhileTheInputThreadDispatches) {
    CMidiInputMonitor monitor;
    struct Counting : CMidiInputMonitor::CObserver {
        void OnShortMsg(DWORD, const LONG*) override {
            calls.fetch_add(1);
            if (order) order->push_back(this);
        }
        void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
        std::atomic<long> calls{0};
        std::vector<Counting*>* order = nullptr;
    };
    Counting first, second, passing;
    std::vector<Counting*> order;
    first.order = second.order = &order;
    ASSERT_TRUE(monitor.AddObserver(&second));
    ASSERT_TRUE(monitor.AddObserver(&first));
    LONG time = 0;
    monitor.DispatchShortMsg(0x403C90, &time);
    EXPECT_EQ(order, (std::vector<Counting*>{&second, &first}));
    first.order = second.order = nullptr;

    std::atomic<bool> stop{false};
    std::thread input([&] {
        LONG t = 0;
        while (!stop.load()) monitor.DispatchShortMsg(0x403C90, &t);
    });
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(monitor.AddObserver(&passing));
        const long before = second.calls.load();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return second.calls.load() > before + 2; }));
        ASSERT_TRUE(monitor.RemoveObserver(&passing));
        const long heard = passing.calls.load();
        const long now = second.calls.load();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return second.calls.load() > now + 2; }));
        ASSERT_EQ(passing.calls.load(), heard) << "called after its remove returned";
    }
    stop = true;
    input.join();
    EXPECT_GT(passing.calls.load(), 0);
    // Every dispatch reached both observers that stayed.
    EXPECT_EQ(first.calls.load(), second.calls.load());
    monitor.RemoveObserver(&first);
    monitor.RemoveObserver(&second);
}

}  // namespace
