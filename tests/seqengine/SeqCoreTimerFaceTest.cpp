// The real core's face for the timer managers: its play blocks as windows, its timer clock and
// the halt handshake.
#include <gtest/gtest.h>

#include <memory>

#include "seqengine/SeqCore.h"
#include "seqengine/TimerManager.h"

namespace {

TEST(SeqCoreTimerFace, WindowsClockAndHandshakeReachTheCore) {
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    ASSERT_NE(core, nullptr);
    ITimerCore* face = core->GetTimerFace();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetWindow(0), core->GetPlayBuffer(0));
    EXPECT_EQ(face->GetWindow(1), core->GetPlayBuffer(1));
    EXPECT_EQ(face->GetWindow(2), nullptr);
    // Window index 1 or 2 is the core's block 0 or 1; 0 is none.
    EXPECT_EQ(face->GetCurrentWindow(), 0);
    face->SetCurrentWindow(2);
    EXPECT_EQ(face->GetCurrentWindow(), 2);
    face->SetCurrentWindow(1);
    EXPECT_EQ(face->GetCurrentWindow(), 1);
    face->SetCurrentWindow(0);
    EXPECT_EQ(face->GetCurrentWindow(), 0);
    EXPECT_FALSE(face->GetStopFlag());
    face->SetStopFlag(TRUE);
    EXPECT_TRUE(face->GetStopFlag());
    // The clock: microseconds times 960 a quarter, a 32-bit count that wraps.
    EXPECT_EQ(face->GetTimerTimebase(), 960u);
    face->ResetTimerTime(5000);
    EXPECT_EQ(core->GetTimerPosition(), 5000u);
    face->SlewTimerTo(9000);
    EXPECT_EQ(core->GetTimerPosition(), 9000u);
    face->AdvanceTimerTo(9960);
    EXPECT_EQ(core->GetTimerPosition(), 9960u);
    face->ResetTimerTime(0x100000007LL);
    EXPECT_EQ(core->GetTimerPosition(), 7u);
    // Followed for 5 s in steps of 10 ms with no pass of its own between: the error the core
    // sums runs past a 32-bit count and the rate is left as it was.
    const DWORD increment = core->GetTimerIncrement();
    LONGLONG followed = 7;
    for (int i = 0; i < 500; ++i) face->AdvanceTimerTo(followed += 10000LL * 960);
    EXPECT_EQ(core->GetTimerPosition(), static_cast<DWORD>(followed));
    EXPECT_EQ(core->GetTimerIncrement(), increment);
    // No timer pass runs: a halt is taken at once.
    EXPECT_EQ(face->GetSyncState(), 0);
    face->SetSyncState(1);
    EXPECT_EQ(face->GetSyncState(), 1);
    EXPECT_TRUE(face->IsSyncIdle());
    EXPECT_EQ(face->GetNowTicks(), 0);
    EXPECT_FALSE(face->IsSyncStopped());
}

}  // namespace
