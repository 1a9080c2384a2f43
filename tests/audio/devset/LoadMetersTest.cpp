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
    ASSERT_EQ(set.AudSettings().m_diskBufSize, 128);
    set.DiskReadTimer().StartAt(0);
    set.DiskReadTimer().StopAt(LONGLONG(double(Frequency()) * 65536.0 / 44100.0 / 10.0));
    ASSERT_EQ(m.GetDiskLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.1, 1e-4);
    // The peak was read: with no pass since, the reading is the next pass; a write of 24-bit
    // samples (43690 frames a slot, 0.99 s) taking a fifth of that adds 0.2.
    set.DiskReadTimer().StartAt(0);
    set.DiskReadTimer().StopAt(LONGLONG(double(Frequency()) * 65536.0 / 44100.0 / 10.0));
    set.DiskWriteTimer().RaiseBits(24);
    set.DiskWriteTimer().StartAt(0);
    set.DiskWriteTimer().StopAt(LONGLONG(double(Frequency()) * 43690.0 / 44100.0 / 5.0));
    ASSERT_EQ(m.GetDiskLoad(&load), S_OK);
    EXPECT_NEAR(load, 0.3, 1e-4);
    m.SetEngineOpen(FALSE);
    ASSERT_EQ(m.GetProcessorLoad(&load), S_OK);
    EXPECT_EQ(load, 0.0f);
    set.m_state.store(CWaveDevSet::kStopped);
    set.m_bufferFrames = 2048;
    ResetLoadTimers(TheWaveDevSet());
}

// Each device set meters its own engine's disk: passes timed into another set's records leave
// this one's reading alone, and the stop's reset clears every record of the set.
TEST(LoadMeters, TheDiskLoadIsTheDeviceSetsOwn) {
    CWaveDevSet& set = TheWaveDevSet();
    CWaveDevSet other;
    CCpuDiskMeters m(set), otherMeters(other);
    ResetLoadTimers(set);
    m.SetEngineOpen(TRUE);
    otherMeters.SetEngineOpen(TRUE);
    for (CWaveDevSet* s : {&set, &other}) {
        s->m_bufferFrames = 441;
        s->m_sampleRate = 44100;
        s->m_state.store(CWaveDevSet::kRunning);
    }
    const LONGLONG tenth = LONGLONG(double(Frequency()) * 65536.0 / 44100.0 / 10.0);
    other.DiskReadTimer().StartAt(0);
    other.DiskReadTimer().StopAt(tenth);
    other.DiskWriteTimer().StartAt(0);
    other.DiskWriteTimer().StopAt(tenth);
    float load = -1, otherLoad = -1;
    ASSERT_EQ(m.GetDiskLoad(&load), S_OK);
    ASSERT_EQ(otherMeters.GetDiskLoad(&otherLoad), S_OK);
    EXPECT_EQ(load, 0.0f);
    EXPECT_NEAR(otherLoad, 0.2, 1e-4);

    for (CTimingRecord* r : {&set.DiskReadTimer(), &set.DiskWriteTimer(), &set.RenderTimer(), &set.InputServiceTimer()}) {
        r->RaiseBits(32);
        r->StartAt(0);
        r->StopAt(1000);
    }
    ResetLoadTimers(set);
    for (CTimingRecord* r : {&set.DiskReadTimer(), &set.DiskWriteTimer(), &set.RenderTimer(), &set.InputServiceTimer()}) {
        EXPECT_EQ(r->GetAverage(), 0);
        EXPECT_EQ(r->GetBits(), 16);
        EXPECT_EQ(r->ReadPeak(), 0);
    }
    EXPECT_GT(other.DiskReadTimer().GetAverage(), 0) << "another set's records are not this set's to reset";
    for (CWaveDevSet* s : {&set, &other}) {
        s->m_state.store(CWaveDevSet::kStopped);
        s->m_bufferFrames = 2048;
    }
    ResetLoadTimers(set);
}

}  // namespace
