#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    Recorder a, b;
    EXPECT_TRUE(AddMidiInputObserver(&a));
    EXPECT_FALSE(AddMidiInputObserver(&a));
    EXPECT_TRUE(AddMidiInputObserver(&b));
    LONG time = 5;
    DispatchMidiShortMsg(0x403C90, &time);
    DispatchMidiShortMsg(0x403C90, nullptr);  // no time: nothing
    EXPECT_TRUE(RemoveMidiInputObserver(&a));
    DispatchMidiShortMsg(0x403E90, &time);
    EXPECT_EQ(a.shorts, (std::vector<DWORD>{0x403C90}));
    EXPECT_EQ(b.shorts, (std::vector<DWORD>{0x403C90, 0x403E90}));
    const BYTE sysx[] = {0xF0, 0xF7};
    DispatchMidiLongMsg(sysx, 2, nullptr);  // no device: nothing
    EXPECT_TRUE(b.seen.size() == 2u);
    RemoveMidiInputObserver(&b);
}

// An observer still being told of a message keeps the set as it is: adding another waits until the
// dispatch is over.
TEST(MidiInputMonitorTest, AnAddWaitsForADispatchInProgress) {
    struct Blocking : CMidiInputMonitor::CObserver {
        std::promise<void> entered, release;
        void OnShortMsg(DWORD, const LONG*) override {
            entered.set_value();
            release.get_future().wait();
        }
        void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
    } blocking;
    Recorder other;
    ASSERT_TRUE(AddMidiInputObserver(&blocking));
    std::future<void> entered = blocking.entered.get_future();
    std::thread input([] {
        LONG time = 0;
        DispatchMidiShortMsg(0x403C90, &time);
    });
    entered.wait();
    std::atomic<bool> added{false};
    std::thread ui([&] {
        AddMidiInputObserver(&other);
        added = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(added.load()) << "the set changed during a dispatch";
    blocking.release.set_value();
    input.join();
    ui.join();
    EXPECT_TRUE(added.load());
    RemoveMidiInputObserver(&other);
    RemoveMidiInputObserver(&blocking);
}

// The input thread walks the observers with no lock while the editing thread adds and removes
// them: the ones in place hear every message, in the order they were added, and one removed is
// never called once its remove has returned.
TEST(MidiInputMonitorTest, ObserversChangeWhileTheInputThreadDispatches) {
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
    ASSERT_TRUE(AddMidiInputObserver(&second));
    ASSERT_TRUE(AddMidiInputObserver(&first));
    LONG time = 0;
    DispatchMidiShortMsg(0x403C90, &time);
    EXPECT_EQ(order, (std::vector<Counting*>{&second, &first}));
    first.order = second.order = nullptr;

    std::atomic<bool> stop{false};
    std::thread input([&] {
        LONG t = 0;
        while (!stop.load()) DispatchMidiShortMsg(0x403C90, &t);
    });
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(AddMidiInputObserver(&passing));
        const long before = second.calls.load();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return second.calls.load() > before + 2; }));
        ASSERT_TRUE(RemoveMidiInputObserver(&passing));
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
    RemoveMidiInputObserver(&first);
    RemoveMidiInputObserver(&second);
}

}  // namespace
