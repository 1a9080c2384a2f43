// The timing records and the two load figures, with durations given in counter ticks.
#include <gtest/gtest.h>

#include "audio/engine/AudConfig.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Time.h"
#include "tests/support/TestDeviceSet.h"

namespace {

LONGLONG Frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

TEST(TimingRecord, PeakAndSmoothedAverageOfThePasses) {
    CTimingRecord r;
    r.Reset();
    EXPECT_EQ(r.GetAverage(), 0);  // never started
    EXPECT_EQ(r.GetBits(), 16);
    // Passes of 100, 300 and 200 ticks: the average goes 25, 93, 119, each step truncated.
    const LONGLONG ticks[] = {100, 300, 200}, average[] = {25, 93, 119};
    for (int i = 0; i < 3; ++i) {
        r.StartAt(1000);
        EXPECT_EQ(r.StopAt(1000 + ticks[i]), average[i]) << i;
        EXPECT_EQ(r.GetLast(), ticks[i]);
    }
    // A cancelled pass changes neither the peak nor the average.
    r.StartAt(0);
    r.Cancel();
    r.StopAt(5000);
    EXPECT_EQ(r.GetLast(), 0);
    EXPECT_EQ(r.GetAverage(), 119);
    EXPECT_EQ(r.ReadPeak(), 300);
    // After a reading the next pass is the peak, even a shorter one; then the largest again.
    r.StartAt(0);
    r.StopAt(50);
    EXPECT_EQ(r.ReadPeak(), 50);
    r.StartAt(0);
    r.StopAt(40);
    r.StartAt(0);
    r.StopAt(70);
    r.StartAt(0);
    r.StopAt(60);
    EXPECT_EQ(r.ReadPeak(), 70);
    // After a reset, the first pass is the peak whatever it is.
    r.Reset();
    r.StartAt(0);
    r.StopAt(1);
    EXPECT_EQ(r.ReadPeak(), 1);
    // The disk meter's sample width only rises; a reset puts it back to 16.
    r.RaiseBits(24);
    r.RaiseBits(16);
    EXPECT_EQ(r.GetBits(), 24);
    r.Reset();
    EXPECT_EQ(r.GetBits(), 16);
    {
        CTimingScope scope(r);
        scope.Cancel();
    }
    EXPECT_EQ(r.GetLast(), 0);
    EXPECT_EQ(r.GetAverage(), 0);
}

TEST(LoadMeters, ProcessorLoadIsTheShareOfTheBufferPeriod) {
    CWaveDevSet& set = TheWaveDevSet();
    CCpuDiskMeters m(set);
    ResetLoadTimers(TheWaveDevSet());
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
        TheWaveDevSet().RenderTimer().StartAt(0);
        TheWaveDevSet().RenderTimer().StopAt(fiveMs);
    }
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.5, 4.0 / double(fiveMs) + 1e-6);
    // The input service counts when it takes longer.
    for (int i = 0; i < 200; ++i) {
        TheWaveDevSet().InputServiceTimer().StartAt(0);
        TheWaveDevSet().InputServiceTimer().StopAt(fiveMs * 3 / 2);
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
    ResetLoadTimers(TheWaveDevSet());
}

}  // namespace
