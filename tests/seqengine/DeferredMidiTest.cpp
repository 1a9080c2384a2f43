// Short messages that wait in the engine's timed event queue for their tick: what each record of
// a MIDI effect becomes, that a note's end goes out when a clear cuts it off while it sounds, and
// that a full pool or a full queue refuses and counts without keeping a slot.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "model/MfxEvent.h"
#include "seqengine/DeferredMidi.h"

namespace {

struct Sent final : ITimedEventTarget {
    std::vector<std::string> log;
    void SendBank(LONG) override { log.push_back("bank"); }
    void SendMciCommand(LPCWSTR) override { log.push_back("mci"); }
    void SendLongMessage(LONG, const BYTE*, DWORD) override { log.push_back("long"); }
    void SendShortMessage(LONG port, DWORD message, DWORD) override {
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%06lX", static_cast<long>(port), static_cast<unsigned long>(message));
        log.push_back(text);
    }
};

MfxEvent Record(DWORD kind, LONG time, BYTE channel, std::vector<BYTE> data) {
    MfxEvent e;
    e.kind = kind;
    e.time = time;
    e.channel = channel;
    for (size_t i = 0; i < data.size() && i < 7; ++i) e.data[i] = data[i];
    return e;
}

// Each record on port 2, channel 3, performed in time order; messages written as port:d2d1st.
TEST(DeferredMidi, EachRecordBecomesTheMessagesItStandsFor) {
    struct Case {
        const char* what;
        MfxEvent record;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        // Key 60, velocity 100, 240 ticks (the duration is the record's fourth word).
        {"note", Record(kMfxNote, 10, 3, {60, 100, 0, 240, 0, 0, 0}), {"2:643C93", "2:003C83"}},
        {"key aftertouch", Record(kMfxKeyAftertouch, 10, 3, {60, 33}), {"2:213CA3"}},
        {"controller", Record(kMfxController, 10, 3, {7, 90}), {"2:5A07B3"}},
        {"channel aftertouch", Record(kMfxChannelAftertouch, 10, 3, {0, 77}), {"2:004DD3"}},
        // Wheel +100 from the centre: 8292 = 0x2064, LSB 0x64, MSB 0x40.
        {"wheel", Record(kMfxWheel, 10, 3, {100, 0}), {"2:4064E3"}},
        // Patch 5, bank method 0 (MSB and LSB), bank 129: controllers 0 = 1 and 32 = 1, program 5.
        {"patch with bank", Record(kMfxPatch, 10, 3, {5, 0, 129, 0}), {"2:0100B3", "2:0120B3", "2:0005C3"}},
        // Parameter 0x0102 (LSB 2, MSB 2), value 0x0203 (MSB 4, LSB 3).
        {"registered parameter", Record(kMfxRpn, 10, 3, {0x02, 0x01, 0x03, 0x02}),
         {"2:0264B3", "2:0265B3", "2:0406B3", "2:0326B3"}},
        {"raw message", Record(kMfxAny, 10, 3, {0xF8, 0, 0, 0}), {"2:0000F8"}},
        {"text", Record(kMfxText, 10, 3, {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sent target;
        CTimedEventQueue queue(&target, 0);
        CDeferredMidi deferred;
        EXPECT_EQ(deferred.DeferEvent(&queue, 2, c.record), static_cast<int>(c.sent.size()));
        queue.ProcessDueEvents(9);
        EXPECT_TRUE(target.log.empty());
        queue.ProcessDueEvents(1000);
        EXPECT_EQ(target.log, c.sent);
        EXPECT_EQ(deferred.GetWaitingCount(), 0);
    }
}

// A stop clears the queue: the end of a note already started goes out, one not started is
// dropped with its start. Clearing by ClearTimedEvents (as the queue's end does) sends nothing.
TEST(DeferredMidi, AClearEndsOnlyTheNotesThatSound) {
    Sent target;
    CTimedEventQueue queue(&target, 0);
    CDeferredMidi deferred;
    ASSERT_EQ(deferred.DeferEvent(&queue, 0, Record(kMfxNote, 100, 0, {60, 100, 0, 50})), 2);
    ASSERT_EQ(deferred.DeferEvent(&queue, 0, Record(kMfxNote, 200, 0, {62, 100, 0, 50})), 2);
    queue.ProcessDueEvents(120);
    EXPECT_EQ(target.log, (std::vector<std::string>{"0:643C90"}));
    queue.Clear();
    EXPECT_EQ(target.log, (std::vector<std::string>{"0:643C90", "0:003C80"}));
    EXPECT_EQ(deferred.GetWaitingCount(), 0);

    target.log.clear();
    ASSERT_EQ(deferred.DeferEvent(&queue, 0, Record(kMfxNote, 100, 0, {64, 100, 0, 50})), 2);
    queue.ProcessDueEvents(120);
    queue.ClearTimedEvents();
    EXPECT_EQ(target.log, (std::vector<std::string>{"0:644090"}));
    EXPECT_EQ(deferred.GetWaitingCount(), 0);
}

// Every slot waiting: the next message is refused and counted. A full queue refuses too, and the
// slot is free again; a note that cannot have both its slots takes none.
TEST(DeferredMidi, AFullPoolOrQueueRefusesCountsAndKeepsNoSlot) {
    Sent target;
    CTimedEventQueue queue(&target, 8192);
    CDeferredMidi deferred;
    for (int i = 0; i < CDeferredMidi::kSlots - 1; ++i) ASSERT_TRUE(deferred.Defer(&queue, i, 0, 0xB0));
    EXPECT_EQ(deferred.DeferEvent(&queue, 0, Record(kMfxNote, 5, 0, {60, 100, 0, 10})), 0);
    EXPECT_EQ(deferred.GetWaitingCount(), CDeferredMidi::kSlots - 1);
    EXPECT_TRUE(deferred.Defer(&queue, 0, 0, 0xB0));
    EXPECT_FALSE(deferred.Defer(&queue, 0, 0, 0xB0));
    EXPECT_EQ(deferred.GetRefusedCount(), 3u);
    queue.ClearTimedEvents();
    EXPECT_EQ(deferred.GetWaitingCount(), 0);

    CTimedEventQueue small(&target, 0);
    for (int i = 0; i < small.GetCapacity(); ++i) ASSERT_TRUE(small.AddBank(i, 1));
    EXPECT_EQ(deferred.DeferEvent(&small, 0, Record(kMfxNote, 5, 0, {60, 100, 0, 10})), 0);
    EXPECT_FALSE(deferred.Defer(&small, 0, 0, 0xB0));
    EXPECT_EQ(deferred.GetWaitingCount(), 0);
    EXPECT_EQ(small.GetOverflowCount(), 2u);
    small.ClearTimedEvents();
}

// The play thread defers notes while the input thread performs what is due and a stop clears:
// slots come back to the pool as they are let go and are taken again, every note started is
// ended, and at the end no slot waits (run under ThreadSanitizer too).
TEST(DeferredMidi, SlotsComeBackWhileAnotherThreadPerformsAndClears) {
    struct Counting final : ITimedEventTarget {
        void SendBank(LONG) override {}
        void SendMciCommand(LPCWSTR) override {}
        void SendLongMessage(LONG, const BYTE*, DWORD) override {}
        void SendShortMessage(LONG, DWORD message, DWORD) override {
            if ((message & 0xF0) == 0x90) ++ons;
            else if ((message & 0xF0) == 0x80) ++offs;
        }
        std::atomic<int> ons{0}, offs{0};
    } target;
    CTimedEventQueue queue(&target, 0);
    CDeferredMidi deferred;
    std::atomic<LONG> now{0};
    std::atomic<bool> done{false};
    std::thread performing([&] {
        while (!done.load()) {
            queue.ProcessDueEvents(now.load());
            if (now.load() % 1000 == 0) queue.Clear();
        }
    });
    int deferredCount = 0;
    for (LONG t = 0; t < 20000; ++t) {
        deferredCount += deferred.DeferEvent(&queue, 0, Record(kMfxNote, t + 5, 0, {60, 100, 0, 3}));
        now.store(t);
    }
    done = true;
    performing.join();
    queue.Clear();
    EXPECT_GT(deferredCount, 0);
    EXPECT_EQ(target.ons.load(), target.offs.load());
    EXPECT_EQ(deferred.GetWaitingCount(), 0);
}

}  // namespace
