// The panels' MIDI input observer: what the input thread hands on, put together and in order,
// and its calls there counted (nothing allocated, nothing waited for after warm-up).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/views/panel/PanelInputObserver.h"
#include "model/EventKinds.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace {

// What a panel hears, written out: "b0 1 7 16" (kind, 0-based channel, data) or "sysx f0 ... f7".
std::vector<std::string> Heard(CPanelEventObserver& observer) {
    // Deliver hands over what is waiting and takes it off the queue, so a second call returns only
    // newer events. The batch test relies on this when it adds up the results of several calls.
    std::vector<std::string> out;
    observer.Deliver([&](const PanelEvent& e) {
        // The buffer only ever holds one hex byte or one short event. A system exclusive message
        // grows in the string instead, so its length is not bounded by the 64 characters.
        char text[64];
        if (e.kind == EventKind::SYSXDATA) {
            std::string s = "sysx";
            for (BYTE b : e.sysx) {
                snprintf(text, sizeof text, " %02x", b);
                s += text;
            }
            out.push_back(s);
        } else {
            snprintf(text, sizeof text, "%02x %d %d %d", e.kind, e.channel, e.data1, e.data2);
            out.push_back(text);
        }
    });
    return out;
}

// One call as the input thread would make it: bytes counts only when isLong is set, message only
// when it is not.
struct Arrival {
    bool isLong;
    DWORD message;
    std::vector<BYTE> bytes;
};

TEST(PanelInputObserver, HandsOnWholeMessagesOnceAndDropsPiecesWithoutAStart) {
    // A short message is packed with the status in the low byte, then the two data bytes. 0x1007B1
    // is status B1, data 07 and 10 hex, so it is heard as "b0 1 7 16": the channel nibble is split
    // off and the values are printed in decimal.
    const struct {
        const char* what;
        std::vector<Arrival> arrivals;
        std::vector<std::string> heard;
    } cases[] = {
        {"three chunks, one message after the last",
         {{true, 0, {0xF0, 0x41, 0x10}}, {true, 0, {0x42, 0x12, 0x00}}, {true, 0, {0x7F, 0xF7}}},
         {"sysx f0 41 10 42 12 00 7f f7"}},
        {"a chunk without F0, nothing pending", {{true, 0, {0x10, 0x20, 0xF7}}}, {}},
        {"a chunk without F0 after a whole message", {{true, 0, {0xF0, 0x01, 0xF7}}, {true, 0, {0x02, 0xF7}}}, {"sysx f0 01 f7"}},
        {"a new F0 replaces the pending start", {{true, 0, {0xF0, 0x01}}, {true, 0, {0xF0, 0x02, 0xF7}}}, {"sysx f0 02 f7"}},
        {"an event between chunks ends the pending message",
         {{true, 0, {0xF0, 0x01}}, {false, 0x4007B0, {}}, {true, 0, {0x02, 0xF7}}},
         {"b0 0 7 64"}},
        {"a controller on channel 2", {{false, 0x1007B1, {}}}, {"b0 1 7 16"}},
        {"a note-off on channel 3 as a note of velocity 0", {{false, 0x003C82, {}}}, {"90 2 60 0"}},
        {"a note-on of velocity 0 likewise", {{false, 0x003C92, {}}}, {"90 2 60 0"}},
        {"a note-on", {{false, 0x643C90, {}}}, {"90 0 60 100"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own observer, since a start left pending by one case would join the
        // chunks of the next.
        CPanelEventObserver observer;
        CMidiInDev device(101, nullptr);
        const LONG time = 0;
        for (const Arrival& a : c.arrivals) {
            if (a.isLong) observer.OnLongMsg(a.bytes.data(), static_cast<DWORD>(a.bytes.size()), &device);
            else observer.OnShortMsg(a.message, &time);
        }
        EXPECT_EQ(Heard(observer), c.heard) << c.what;
        // Chunks refused for want of an F0, and starts that were abandoned, do not count as
        // dropped: the count stays 0 even in the cases that hear nothing.
        EXPECT_EQ(observer.GetDropped(), 0) << c.what;
    }
}

TEST(PanelInputObserver, TheInputThreadsCallsAllocateNothingAndNeverWait) {
    CPanelEventObserver observer;
    // The wake-ups go to a window of this thread, through the observer's worker.
    HWND window = ::CreateWindowExW(0, u"STATIC", u"panels", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    observer.SetWindow(window);
    CMidiInputMonitor monitor;
    ASSERT_TRUE(monitor.AddObserver(&observer));
    CMidiInDev device(101, nullptr);
    // Neither half is a whole message, so each round makes the observer keep a pending start
    // across two calls while allocations are counted.
    const std::vector<BYTE> head{0xF0, 0x43, 0x10}, tail{0x4C, 0x00, 0xF7};
    constexpr int kBatches = 10, kPerBatch = 20;
    // The two counters run the threads in lockstep: the input thread sends batch b, stores b + 1
    // in sent and goes on only when taken reaches b + 1. At most one batch, and the warm-up
    // message, is ever waiting, so nothing should be dropped.
    std::atomic<int> sent{0}, taken{0};
    talvotest::RealTimeCounts counts;
    std::thread input([&] {
        const LONG time = 0;
        // This warm-up call comes before the counts are reset, so what a first call sets up is
        // left out. Its controller event is still delivered, which is the extra one in the total
        // below.
        monitor.DispatchShortMsg(0x4007B0, &time);
        talvotest::ResetRealTimeCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int b = 0; b < kBatches; ++b) {
            for (int i = 0; i < kPerBatch; ++i) {
                // The controller value runs from 0 to 19 (i = 19 gives 0x1307B0), so the receiving
                // loop compares only the start of the text.
                monitor.DispatchShortMsg(0x0007B0 | static_cast<DWORD>(i) << 16, &time);
                monitor.DispatchShortMsg(0x003C80, &time);
                monitor.DispatchLongMsg(head.data(), static_cast<DWORD>(head.size()), &device);
                monitor.DispatchLongMsg(tail.data(), static_cast<DWORD>(tail.size()), &device);
            }
            sent.store(b + 1, std::memory_order_release);
            talvotest::CountAllocationsOnThisThread(false);
            while (taken.load(std::memory_order_acquire) < b + 1) std::this_thread::yield();
            talvotest::CountAllocationsOnThisThread(true);
        }
        talvotest::CountAllocationsOnThisThread(false);
        // Taken on the input thread itself, before it ends. The main thread reads the copy only
        // after the join, so it needs no lock.
        counts = talvotest::CountedSoFar();
    });
    size_t controllers = 0, notes = 0, sysx = 0;
    for (int b = 0; b < kBatches; ++b) {
        while (sent.load(std::memory_order_acquire) < b + 1) std::this_thread::yield();
        for (const std::string& h : Heard(observer)) {
            controllers += h.rfind("b0 0 7 ", 0) == 0;
            notes += h == "90 0 60 0";
            sysx += h == "sysx f0 43 10 4c 00 f7";
        }
        taken.store(b + 1, std::memory_order_release);
    }
    input.join();
    // The observer is taken off only after the join, when no dispatch can still be calling it.
    monitor.RemoveObserver(&observer);
    observer.SetWindow(nullptr);
    // The worker posts on its own time: waited for, not assumed.
    int wakes = 0;
    // One wake-up is enough, as their number depends on how the worker's posts fall between the
    // batches. The window must live until this loop ends, because destroying it discards the
    // messages still queued for it.
    EXPECT_TRUE(talvotest::WaitUntil([&] {
        MSG m;
        while (::PeekMessageW(&m, window, 0, 0, PM_REMOVE)) wakes += m.message == CPanelEventObserver::MessageId();
        return wakes >= 1;
    }));
    ::DestroyWindow(window);
    EXPECT_EQ(talvotest::RealTimeCounts{}, counts) << counts;
    EXPECT_EQ(observer.GetDropped(), 0);
    // 10 batches of 20 make 200, and the warm-up controller makes 201. Notes and system exclusive
    // have no warm-up, so they stay at 200.
    EXPECT_EQ(controllers, static_cast<size_t>(kBatches * kPerBatch + 1));
    EXPECT_EQ(notes, static_cast<size_t>(kBatches * kPerBatch));
    EXPECT_EQ(sysx, static_cast<size_t>(kBatches * kPerBatch));
}

}  // namespace
