// Sends against opens and closes on other threads: a send to one output never waits for the
// open or close of another, and a send racing the close of its own output gets an answer, not
// freed memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/mm/Midi.h"
#include "tests/platform/mm/CallCount.h"
#include "tests/platform/mm/MmFixture.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

using MidiSendRaceTest = MmTest;
using SteadyClock = std::chrono::steady_clock;

// Output 1 opens and closes 50 times while a thread sends to output 0 every half millisecond.
// Each open and close of output 1 holds itself up inside the device (as the synth's open does
// while it loads its SoundFont) until two more sends to output 0 went through: a send that
// waited on anything the open or close holds would never arrive, so the assertion does not
// depend on the machine's speed. The sends' durations are kept only to be printed.
TEST_F(MidiSendRaceTest, SendsToOneOutputDoNotWaitWhileAnotherOpensAndCloses) {
    HMIDIOUT played = nullptr;
    ASSERT_EQ(midiOutOpen(&played, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    CallCount count;
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::atomic<long> slow{0};  // over 1 ms
    std::atomic<long> longestUs{0};
    std::thread sender([&] {
        for (DWORD key = 0; !stop.load(); key = (key + 1) % 128) {
            const auto start = SteadyClock::now();
            const MMRESULT r = midiOutShortMsg(played, 0x400090 | key << 8);
            const long us = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start).count());
            if (r != MMSYSERR_NOERROR) failed.fetch_add(1);
            if (us > 1000) slow.fetch_add(1);
            if (us > longestUs.load()) longestUs.store(us);
            count.Add();
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // pacing only
        }
    });

    int heldOpens = 0;
    int heldCloses = 0;
    TalvoMidiOutFaults faults;
    faults.duringOpen = [&] { heldOpens += count.WaitForMore(2) ? 1 : 0; };
    faults.duringClose = [&] { heldCloses += count.WaitForMore(2) ? 1 : 0; };
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, faults));
    for (int cycle = 0; cycle < 50; ++cycle) {
        HMIDIOUT other = nullptr;
        ASSERT_EQ(midiOutOpen(&other, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutClose(other), MMSYSERR_NOERROR);
    }
    stop.store(true);
    sender.join();
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, TalvoMidiOutFaults{}));
    EXPECT_EQ(midiOutClose(played), MMSYSERR_NOERROR);

    EXPECT_EQ(heldOpens, 50) << "sends waited while output 1 opened";
    EXPECT_EQ(heldCloses, 50) << "sends waited while output 1 closed";
    EXPECT_EQ(failed.load(), 0);
    std::printf("sends: %ld, over 1 ms: %ld, longest %ld us\n", count.calls, slow.load(), longestUs.load());
}

// The handle answers MMSYSERR_INVALHANDLE once closed, whichever call races the close; ASan
// sees any use of the freed device.
TEST_F(MidiSendRaceTest, ClosingAnOutputWhileAnotherThreadSendsToIt) {
    for (int round = 0; round < 20; ++round) {
        HMIDIOUT out = nullptr;
        ASSERT_EQ(midiOutOpen(&out, round % 2, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        CallCount count;
        std::atomic<long> wrong{0};
        std::atomic<MMRESULT> lastWrong{MMSYSERR_NOERROR};
        std::thread sender([&] {
            for (;;) {
                const MMRESULT r = round % 4 < 2 ? midiOutShortMsg(out, 0x403C90) : midiOutReset(out);
                if (r == MMSYSERR_INVALHANDLE) return;
                if (r != MMSYSERR_NOERROR) wrong.fetch_add(1), lastWrong.store(r);
                count.Add();
            }
        });
        ASSERT_TRUE(count.WaitForMore(50));
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        sender.join();  // returns only once a call was told the handle is gone
        EXPECT_EQ(wrong.load(), 0) << (round % 4 < 2 ? "short sends" : "resets") << ", the last answering " << lastWrong.load();
        EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_INVALHANDLE);
    }
}

TEST_F(MidiSendRaceTest, ClosingAnInputWhileAnotherThreadUsesIt) {
    for (int round = 0; round < 20; ++round) {
        HMIDIIN in = nullptr;
        ASSERT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        CallCount count;
        std::atomic<long> wrong{0};
        std::thread user([&] {
            for (;;) {
                UINT id = 0;
                const MMRESULT r = round % 2 ? midiInGetID(in, &id) : midiInStart(in);
                if (r == MMSYSERR_INVALHANDLE) return;
                if (r != MMSYSERR_NOERROR) wrong.fetch_add(1);
                count.Add();
            }
        });
        ASSERT_TRUE(count.WaitForMore(50));
        EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        user.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace
