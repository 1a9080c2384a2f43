// Step recording into a clip: chords on one step, the advance after the last release, the fixed
// velocity, what is never stored, and the one recorder the input path keeps.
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

struct StepEvent {
    LONG tick;
    BYTE kind;
    int data1;
    int data2;
    DWORD duration;
    bool operator==(const StepEvent& o) const {
        return tick == o.tick && kind == o.kind && data1 == o.data1 && data2 == o.data2 && duration == o.duration;
    }
};

std::ostream& operator<<(std::ostream& os, const StepEvent& e) {
    return os << "{" << e.tick << " " << std::hex << int(e.kind) << std::dec << " " << e.data1 << " " << e.data2 << " "
              << e.duration << "}";
}

class StepRecorderTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        clip = NewClip(1, 0);
        ASSERT_NE(clip, nullptr);
        window = CreateWindowExW(0, u"STATIC", u"step", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window);
        PumpTest::TearDown();
    }
    std::vector<StepEvent> Events() {
        std::vector<StepEvent> out;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetAbsoluteEvent(&e, i);
            out.push_back({static_cast<LONG>(e.GetFixedTicks() / xtime::kFixedPerTick), e.kind, e.data1, e.data2,
                           e.GetDurationTicks()});
        }
        return out;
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
    CStream* clip = nullptr;
    HWND window = nullptr;
};

DWORD StepOn(int key, int vel = 100) { return 0x90u | key << 8 | vel << 16; }
DWORD StepOff(int key) { return 0x80u | key << 8; }

TEST_F(StepRecorderTest, AChordIsOneStepAndTheStepMovesAfterTheLastRelease) {
    CStepRecorder rec(clip, window);
    rec.SetStep(960, 240, 0, 480);
    for (int key : {60, 64, 67}) rec.OnShortMsg(StepOn(key, 70 + key - 60), nullptr);
    EXPECT_EQ(rec.GetHeldNotes(), 3);
    rec.OnShortMsg(StepOff(60), nullptr);
    rec.OnShortMsg(StepOn(64, 0), nullptr);  // velocity 0 releases too
    EXPECT_EQ(rec.GetStepTime(), 960);
    EXPECT_EQ(Notices(rec), 0);
    rec.OnShortMsg(StepOff(67), nullptr);
    EXPECT_EQ(rec.GetStepTime(), 1440);
    EXPECT_EQ(Notices(rec), 1);
    EXPECT_EQ(Events(), (std::vector<StepEvent>{
                            {960, 0x90, 60, 70, 240}, {960, 0x90, 64, 74, 240}, {960, 0x90, 67, 77, 240}}));
    rec.OnShortMsg(StepOn(62), nullptr);
    rec.OnShortMsg(StepOff(62), nullptr);
    EXPECT_EQ(Events().back(), (StepEvent{1440, 0x90, 62, 100, 240}));
    EXPECT_EQ(rec.GetStepTime(), 1920);
}

TEST_F(StepRecorderTest, AnUnmatchedReleaseHoldsTheCountBelowZero) {
    CStepRecorder rec(clip, window);
    rec.SetStep(0, 120, 0, 480);
    rec.OnShortMsg(StepOff(60), nullptr);
    EXPECT_EQ(rec.GetHeldNotes(), -1);
    rec.OnShortMsg(StepOn(62), nullptr);
    rec.OnShortMsg(StepOff(62), nullptr);  // back to -1: no advance
    EXPECT_EQ(rec.GetStepTime(), 0);
    rec.OnShortMsg(StepOn(62), nullptr);
    rec.OnShortMsg(StepOn(64), nullptr);
    rec.OnShortMsg(StepOff(62), nullptr);  // reaches 0 only now
    EXPECT_EQ(rec.GetStepTime(), 480);
    EXPECT_EQ(Notices(rec), 1);
}

TEST_F(StepRecorderTest, VelocityAdvanceAndTheOtherMessages) {
    struct Case {
        LONG fixedVelocity;
        LONG advance;
        int firstVelocity;
        LONG secondTick;
    };
    for (const Case c : {Case{0, 0, 33, 0}, Case{100, 0, 100, 0}, Case{100, 240, 100, 240}}) {
        SCOPED_TRACE(c.fixedVelocity * 1000 + c.advance);
        clip->RemoveAllEvents();
        CStepRecorder rec(clip, nullptr);
        rec.SetStep(0, 60, c.fixedVelocity, c.advance);
        rec.OnShortMsg(StepOn(60, 33), nullptr);
        rec.OnShortMsg(StepOff(60), nullptr);
        rec.OnShortMsg(StepOn(61, 90), nullptr);
        const std::vector<StepEvent> ev = Events();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].data2, c.firstVelocity);
        EXPECT_EQ(ev[1].tick, c.secondTick);
    }
    clip->RemoveAllEvents();
    CStepRecorder rec(clip, nullptr);
    rec.SetStep(480, 60, 0, 240);
    rec.OnShortMsg(0x007BB0u, nullptr);  // all notes off: never stored
    rec.OnShortMsg(0x4079B1u, nullptr);  // controller 121 is
    rec.OnShortMsg(0x2A3CA2u, nullptr);
    rec.OnShortMsg(0x0030D3u, nullptr);
    rec.OnShortMsg(0x9005E4u, nullptr);  // the high part is reduced to 7 bits
    rec.OnShortMsg(0x0003F2u, nullptr);  // not a channel message
    static const BYTE sysx[] = {0xF0, 0x43, 0x10, 0xF7};
    rec.OnLongMsg(sysx, 4, nullptr);
    std::vector<StepEvent> ev = Events();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[4].kind, EventKind::SYSXDATA);
    EXPECT_EQ(ev[4].tick, 480);
    ev.pop_back();
    EXPECT_EQ(ev, (std::vector<StepEvent>{
                      {480, 0xB1, 121, 0x40, 0}, {480, 0xA2, 60, 0x2A, 0}, {480, 0xD3, 0x30, 0, 0}, {480, 0xE4, 0x05, 0x10, 0}}));
    EXPECT_EQ(rec.GetStepTime(), 480);
}

TEST_F(StepRecorderTest, APatchTakesTheBankSelectsBeforeIt) {
    CStepRecorder rec(clip, nullptr);
    rec.SetStep(0, 60, 0, 0);
    rec.OnShortMsg(0x0200B0u, nullptr);  // bank MSB 2
    rec.OnShortMsg(0x0520B0u, nullptr);  // bank LSB 5
    rec.OnShortMsg(0x0011C0u, nullptr);
    ASSERT_EQ(clip->GetEventCount(), 1);
    CEvent e;
    clip->GetAbsoluteEvent(&e, 0);
    EXPECT_EQ(e.GetKind(), EventKind::PATCH);
    EXPECT_EQ(GetPatchNumber(e), 0x11);
    EXPECT_EQ(GetPatchBank(e), 2 * 128 + 5);
}

// Moving the step and posting its notice on the input path waits for nothing and allocates
// nothing (the notes' own stores into the clip are left out), also while the window thread sets
// the step between chords.
TEST_F(StepRecorderTest, TheAdvanceWaitsForNothingAndAllocatesNothing) {
    CStepRecorder rec(clip, window);
    rec.SetStep(0, 60, 0, 120);
    constexpr int kSteps = 40;  // fewer than the notice queue holds
    std::atomic<bool> stop{false};
    std::thread window([&] {
        for (LONG t = 0; !stop.load(); t += 10) rec.SetStep(t, 60, 0, 120);
    });
    talvotest::RealTimeCounts counts;
    std::thread input([&] {
        rec.OnShortMsg(StepOn(60), nullptr);
        rec.OnShortMsg(StepOff(60), nullptr);
        counts = talvotest::CountWhile([&] {
            for (int i = 0; i < kSteps; ++i) {
                rec.OnShortMsg(StepOn(60 + i % 12), nullptr);
                talvotest::CountAllocationsOnThisThread(true);
                rec.OnShortMsg(0x007BB0u, nullptr);  // all notes off: nothing stored
                rec.OnShortMsg(StepOff(60 + i % 12), nullptr);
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
    EXPECT_EQ(Notices(rec), kSteps + 1);
    EXPECT_EQ(clip->GetEventCount(), kSteps + 1);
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
    EXPECT_FALSE(unheard.BeginStepRecording(clip, window));
    host.busy = TRUE;
    services.monitor = &monitor;
    CLiveMidiInput live(services);
    EXPECT_FALSE(live.BeginStepRecording(clip, window));
    host.busy = FALSE;
    ASSERT_TRUE(live.BeginStepRecording(clip, window));
    EXPECT_FALSE(live.BeginStepRecording(clip, window));
    live.SetStepRecordParameters(1920, 120, 0, 480);
    LONG t = 0;
    monitor.DispatchShortMsg(StepOn(72), &t);
    monitor.DispatchShortMsg(StepOff(72), &t);
    EXPECT_EQ(Events(), (std::vector<StepEvent>{{1920, 0x90, 72, 100, 120}}));
    EXPECT_EQ(live.GetStepRecorder()->GetStepTime(), 2400);
    EXPECT_TRUE(live.EndStepRecording());
    EXPECT_FALSE(live.EndStepRecording());
    monitor.DispatchShortMsg(StepOn(74), &t);
    EXPECT_EQ(clip->GetEventCount(), 1);
}

}  // namespace
}  // namespace pumptest
