// The timing records and the two load figures, with durations given in counter ticks.
#include <gtest/gtest.h>

#include "audio/engine/AudConfig.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Time.h"

namespace {

LONGLONG Frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

TEST(TimingRecord, SmoothingTruncatesTowardZero) {
    CTimingRecord r;
    r.Reset();
    EXPECT_EQ(r.Average(), 0);  // never started
    LONGLONG expect[] = {1, 2, 3, 4};
    LONGLONG ticks[] = {4, 8, 8, 8};
    for (int i = 0; i < 4; ++i) {
        r.StartAt(100);
        EXPECT_EQ(r.StopAt(100 + ticks[i]), expect[i]) << i;
    }
    EXPECT_EQ(r.Last(), 8);
    // Without hold the last value keeps the largest duration.
    r.SetHold(FALSE);
    r.StartAt(0);
    r.StopAt(2);
    EXPECT_EQ(r.Last(), 8);
    EXPECT_EQ(r.Elapsed(), 2);
    // Paused: nothing is recorded.
    r.SetPaused(TRUE);
    EXPECT_EQ(r.StopAt(1000), 1);
    EXPECT_EQ(r.Elapsed(), 0);
    EXPECT_EQ(r.Last(), 8);
    r.Reset();
    EXPECT_EQ(r.Last(), 0);
    EXPECT_EQ(r.Bits(), 16);
}

TEST(LoadMeters, ProcessorLoadIsTheShareOfTheBufferPeriod) {
    CWaveDevSet& set = TheWaveDevSet();
    CCpuDiskMeters& m = TheCpuDiskMeters();
    ResetLoadTimers();
    float load = -1;
    EXPECT_EQ(m.GetProcessorLoad(nullptr), E_POINTER);
    m.SetEngineOpen(TRUE);
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_EQ(load, 0.0f);  // not running
    ASSERT_EQ(m.GetDiskLoad(&load), S_OK);
    EXPECT_EQ(load, 0.0f);

    // 441 frames at 44100 Hz (10 ms) and renders of 5 ms.
    set.m_bufferFrames = 441;
    set.m_sampleRate = 44100;
    set.m_state.store(CWaveDevSet::kRunning);
    LONGLONG fiveMs = Frequency() / 200;
    for (int i = 0; i < 200; ++i) {
        TheRenderTimer().StartAt(0);
        TheRenderTimer().StopAt(fiveMs);
    }
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.5, 4.0 / double(fiveMs) + 1e-6);
    // The input service counts when it takes longer.
    for (int i = 0; i < 200; ++i) {
        TheInputServiceTimer().StartAt(0);
        TheInputServiceTimer().StopAt(fiveMs * 3 / 2);
    }
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.75, 6.0 / double(fiveMs) + 1e-6);
    // Disk: 128 KB of 16-bit samples are 65536 frames, 1.486 s at 44.1 kHz; a read taking a
    // tenth of that is a load of 0.1.
    ASSERT_EQ(TheAudConfig().m_diskBufSize, 128);
    TheDiskReadTimer().StartAt(0);
    TheDiskReadTimer().StopAt(LONGLONG(double(Frequency()) * 65536.0 / 44100.0 / 10.0));
    ASSERT_EQ(m.GetDiskLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.1, 1e-4);
    m.SetEngineOpen(FALSE);
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_EQ(load, 0.0f);
    set.m_state.store(CWaveDevSet::kStopped);
    set.m_bufferFrames = 2048;
    ResetLoadTimers();
}

}  // namespace
