// Step recording's input path: what it keeps of each chord, where a chord ends, what is never
// kept, and the one recorder the input path keeps. The events the chords become are the step
// bar's (tests/app/StepEntryTest.cpp).
#include "seqengine/StepRecorder.h"

#include <thread>

#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "seqengine/LiveMidiInput.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace pumptest {
namespace {

std::vector<DWORD> Messages(const std::vector<StepCapture>& played) {
    std::vector<DWORD> out;
    for (const StepCapture& c : played) out.push_back(c.message);
    return out;
}

class StepRecorderTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        window = CreateWindowExW(0, u"STATIC", u"step", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window);
        PumpTest::TearDown();
    }
    // The advance notices posted to the window, once the recorder's worker has posted all it was
    // handed.
    int Notices(const CStepRecorder& rec) {
        EXPECT_TRUE(talvotest::WaitUntil([&] { return rec.GetPostedNotices() == rec.GetQueuedNotices(); }))
            << "the notice worker handed on " << rec.GetPostedNotices() << " of the " << rec.GetQueuedNotices()
            << " advance notices queued";
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, window, kStepAdvanceMessage, kStepAdvanceMessage, PM_REMOVE)) ++n;
        return n;
    }
    HWND window = nullptr;
};

DWORD StepOn(int key, int vel = 100) { return 0x90u | key << 8 | vel << 16; }
DWORD StepOff(int key) { return 0x80u | key << 8; }

TEST_F(StepRecorderTest, AChordEndsWithItsLastReleaseAndIsTakenWhole) {
    CStepRecorder rec(window);
    for (int key : {60, 64, 67}) rec.OnShortMsg(StepOn(key, 70 + key - 60), nullptr);
    EXPECT_EQ(rec.GetHeldNotes(), 3);
    rec.OnShortMsg(StepOff(60), nullptr);
    rec.OnShortMsg(StepOn(64, 0), nullptr);  // velocity 0 releases too
    std::vector<StepCapture> chord;
    EXPECT_FALSE(rec.TakeChord(&chord));
    EXPECT_TRUE(chord.empty());
    EXPECT_EQ(Notices(rec), 0);
    rec.OnShortMsg(StepOff(67), nullptr);
    EXPECT_EQ(Notices(rec), 1);
    rec.OnShortMsg(StepOn(62), nullptr);  // the next chord, still held
    ASSERT_TRUE(rec.TakeChord(&chord));
    EXPECT_EQ(Messages(chord), (std::vector<DWORD>{StepOn(60, 70), StepOn(64, 74), StepOn(67, 77)}));
    chord.clear();
    EXPECT_FALSE(rec.TakeChord(&chord));
    rec.OnShortMsg(StepOff(62), nullptr);
    ASSERT_TRUE(rec.TakeChord(&chord));
    EXPECT_EQ(Messages(chord), (std::vector<DWORD>{StepOn(62)}));
    EXPECT_EQ(rec.GetFinishedChords(), 2);
}

// A key already down when recording began: its release is not counted, so the single note that
// follows still ends its chord, and a two-note chord ends with its last key, not its first.
TEST_F(StepRecorderTest, AKeyHeldAtTheStartEndsNoChord) {
    CStepRecorder rec(window);
    rec.OnShortMsg(StepOff(60), nullptr);
    EXPECT_EQ(rec.GetHeldNotes(), 0);
    EXPECT_EQ(rec.GetFinishedChords(), 0);
    rec.OnShortMsg(StepOn(62), nullptr);
    rec.OnShortMsg(StepOff(62), nullptr);
    EXPECT_EQ(rec.GetFinishedChords(), 1);
    rec.OnShortMsg(StepOn(62), nullptr);
    rec.OnShortMsg(StepOn(64), nullptr);
    rec.OnShortMsg(StepOff(62), nullptr);
    EXPECT_EQ(rec.GetFinishedChords(), 1);
    rec.OnShortMsg(StepOff(64), nullptr);
    EXPECT_EQ(rec.GetFinishedChords(), 2);
    // A repeated note-on of a key still down is kept, but is still one key to let go.
    rec.OnShortMsg(StepOn(65), nullptr);
    rec.OnShortMsg(StepOn(65), nullptr);
    rec.OnShortMsg(StepOff(65), nullptr);
    EXPECT_EQ(rec.GetFinishedChords(), 3);
    EXPECT_EQ(rec.GetHeldNotes(), 0);
    EXPECT_EQ(Notices(rec), 3);
}

TEST_F(StepRecorderTest, WhatIsKeptBesideTheNotes) {
    CStepRecorder rec(nullptr);
    rec.OnShortMsg(0x007BB0u, nullptr);  // all notes off: never kept
    rec.OnShortMsg(0x4079B1u, nullptr);  // controller 121 is
    rec.OnShortMsg(0x2A3CA2u, nullptr);
    rec.OnShortMsg(0x0030D3u, nullptr);
    rec.OnShortMsg(0x0011C0u, nullptr);
    rec.OnShortMsg(0x9005E4u, nullptr);
    rec.OnShortMsg(0x0003F2u, nullptr);  // not a channel message
    rec.OnShortMsg(0x00007Fu, nullptr);  // no status byte
    static const BYTE sysx[] = {0xF0, 0x43, 0x10, 0xF7};
    rec.OnLongMsg(sysx, 4, nullptr);
    rec.OnShortMsg(StepOn(60), nullptr);
    rec.OnShortMsg(StepOff(60), nullptr);
    std::vector<StepCapture> chord;
    ASSERT_TRUE(rec.TakeChord(&chord));
    EXPECT_EQ(Messages(chord),
              (std::vector<DWORD>{0x4079B1u, 0x2A3CA2u, 0x0030D3u, 0x0011C0u, 0x9005E4u, 0xF0u, StepOn(60)}));
    EXPECT_EQ(chord[5].sysx, (std::vector<BYTE>{0xF0, 0x43, 0x10, 0xF7}));
    // Stopping takes what is left, finished or not.
    rec.OnShortMsg(StepOn(61), nullptr);
    chord.clear();
    rec.TakeAll(&chord);
    EXPECT_EQ(Messages(chord), (std::vector<DWORD>{StepOn(61)}));
}

// Full rings drop what does not fit and say so, and never overwrite what the window has yet to
// take.
TEST_F(StepRecorderTest, FullRingsDropTheRest) {
    CStepRecorder rec(nullptr);
    for (int i = 0; i < CStepRecorder::kRing + 10; ++i) rec.OnShortMsg(0x0001B0u | DWORD(i & 0x7F) << 16, nullptr);
    EXPECT_EQ(rec.GetDropped(), 10);
    static const BYTE sysx[] = {0xF0, 0x7E, 0xF7};
    rec.OnLongMsg(sysx, 3, nullptr);
    EXPECT_EQ(rec.GetDropped(), 11);
    std::vector<StepCapture> all;
    rec.TakeAll(&all);
    ASSERT_EQ(all.size(), size_t(CStepRecorder::kRing));
    EXPECT_EQ(all.back().message, 0x0001B0u | DWORD((CStepRecorder::kRing - 1) & 0x7F) << 16);
    std::vector<BYTE> big(CStepRecorder::kSysxBytes + 1, 0x11);
    rec.OnLongMsg(big.data(), DWORD(big.size()), nullptr);  // too long to keep
    for (int i = 0; i < CStepRecorder::kSysxRing + 2; ++i) rec.OnLongMsg(sysx, 3, nullptr);
    all.clear();
    rec.TakeAll(&all);
    EXPECT_EQ(all.size(), size_t(CStepRecorder::kSysxRing));
    for (const StepCapture& c : all) EXPECT_EQ(c.sysx.size(), 3u);
}

// Everything the input path does, keeping the messages included, waits for nothing and
// allocates nothing, also while the window thread takes the chords as they end.
TEST_F(StepRecorderTest, TheInputPathWaitsForNothingAndAllocatesNothing) {
    CStepRecorder rec(window);
    constexpr int kSteps = 40;  // fewer than the notice queue holds
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread window([&] {
        std::vector<StepCapture> chord;
        chord.reserve(8);
        while (!stop.load()) {
            chord.clear();
            if (rec.TakeChord(&chord)) taken.fetch_add(int(chord.size()));
        }
        chord.clear();
        while (rec.TakeChord(&chord)) {}
        taken.fetch_add(int(chord.size()));
    });
    talvotest::RealTimeCounts counts;
    std::thread input([&] {
        rec.OnShortMsg(StepOn(60), nullptr);
        rec.OnShortMsg(StepOff(60), nullptr);
        static const BYTE sysx[] = {0xF0, 0x43, 0x10, 0xF7};
        counts = talvotest::CountWhile([&] {
            for (int i = 0; i < kSteps; ++i) {
                talvotest::CountAllocationsOnThisThread(true);
                rec.OnShortMsg(StepOn(60 + i % 12), nullptr);
                rec.OnShortMsg(StepOn(72 + i % 12), nullptr);
                rec.OnShortMsg(0x007BB0u, nullptr);
                rec.OnShortMsg(0x4001B0u, nullptr);
                if (i % 4 == 0) rec.OnLongMsg(sysx, 4, nullptr);  // fewer than the ring holds
                rec.OnShortMsg(StepOff(60 + i % 12), nullptr);
                rec.OnShortMsg(StepOff(72 + i % 12), nullptr);
                talvotest::CountAllocationsOnThisThread(false);
            }
            return true;
        });
    });
    input.join();
    stop = true;
    window.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    EXPECT_EQ(rec.GetHeldNotes(), 0);
    EXPECT_EQ(rec.GetDropped(), 0);
    EXPECT_EQ(Notices(rec), kSteps + 1);
    EXPECT_EQ(taken.load(), 1 + 3 * kSteps + kSteps / 4);
}

// The input path keeps one recorder, registered as an input observer while it lives.
TEST_F(StepRecorderTest, TheInputPathBeginsAndEndsOneRecorder) {
    struct Busy : ILiveInputHost {
        BOOL IsMidiInputEnabled() override { return TRUE; }
        BOOL IsPlayingAndRecording() override { return FALSE; }
        BOOL GetPunchRange(LONG*, LONG*) override { return FALSE; }
        LONG GetCurrentTick() override { return 0; }
        void FlushRecording(LONG) override {}
        BOOL EchoesPlugInInputToAllTracks() override { return FALSE; }
        BOOL IsBusy() override { return busy; }
        BOOL busy = TRUE;
    } host;
    CMidiInputMonitor monitor;
    LiveInputServices services{nullptr, nullptr, &host, nullptr, nullptr};
    // Without the engine's monitor there is nothing to hear the notes: no recorder begins.
    CLiveMidiInput unheard(services);
    host.busy = FALSE;
    EXPECT_FALSE(unheard.BeginStepRecording(window));
    host.busy = TRUE;
    services.monitor = &monitor;
    CLiveMidiInput live(services);
    EXPECT_FALSE(live.BeginStepRecording(window));
    host.busy = FALSE;
    ASSERT_TRUE(live.BeginStepRecording(window));
    EXPECT_FALSE(live.BeginStepRecording(window));
    LONG t = 0;
    monitor.DispatchShortMsg(StepOn(72), &t);
    monitor.DispatchShortMsg(StepOff(72), &t);
    std::vector<StepCapture> chord;
    ASSERT_TRUE(live.GetStepRecorder()->TakeChord(&chord));
    EXPECT_EQ(Messages(chord), (std::vector<DWORD>{StepOn(72)}));
    EXPECT_EQ(Notices(*live.GetStepRecorder()), 1);
    EXPECT_TRUE(live.EndStepRecording());
    EXPECT_FALSE(live.EndStepRecording());
    EXPECT_EQ(live.GetStepRecorder(), nullptr);
    monitor.DispatchShortMsg(StepOn(74), &t);
}

}  // namespace
}  // namespace pumptest
