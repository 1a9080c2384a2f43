// Following a reference clock: devices running fast or slow against it are pulled back within
// the drift limit by the frames taken per buffer; the figures of the window, the offset and the
// clamp by hand; position reports four times a second. Scrubbing: the speed from the distance to
// the target, the frames per buffer and the reversed delivery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine/record/DriftCorrection.h"
#include "audio/engine/record/Scrub.h"
#include "platform/win/Errors.h"

namespace {

// The faces are objects the caller owns: these live on the stack and count nothing.
template <class Face>
struct StackObject : Face {
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// A clock the test moves: 100-ns units, as the engine's reference clock counts.
struct StepClock final : StackObject<ISyncReferenceClock> {
    LONGLONG GetTime() override { return ticks; }
    LONGLONG GetTicksPerSecond() override { return 10000000; }
    LONGLONG ticks = 0;
};

struct Sink final : StackObject<ISyncPositionSink> {
    void PositionAtStart(LONGLONG position) override { starts.push_back(position); }
    void PositionReport(LONGLONG position, LONG offset, DWORD) override {
        reports.push_back(position);
        offsets.push_back(offset);
    }
    void Stopped() override { ++stopped; }
    void Drained() override { ++drained; }
    std::vector<LONGLONG> starts, reports;
    std::vector<LONG> offsets;
    int stopped = 0, drained = 0;
};

struct SyncRun {
    LONGLONG worstError = 0;   // after settling
    LONG worstAdjust = 0;
    LONGLONG finalError = 0;
};

// A device ppm parts per million fast (negative: slow) against the clock for seconds: each
// buffer the streams take n + a timeline frames and stretch them to the device buffer.
SyncRun RunSync(double ppm, int seconds, LONG rate, LONG buffer, int settleSeconds) {
    DriftSettings settings;
    CDriftCorrection drift(settings);
    StepClock clock;
    Sink sink;
    drift.SetSyncTarget(&sink, &clock, 1);
    drift.ResetDriftStats(rate, buffer);
    drift.ResetDriftRecord(0);
    LONGLONG start = 0, device = 0;
    double reference = 0;
    SyncRun run;
    const LONGLONG buffers = LONGLONG(seconds) * rate / buffer;
    for (LONGLONG k = 0; k < buffers; ++k) {
        LONG a = 0, d = 0;
        drift.GetAdjustment(buffer, &a, &d, TRUE, TRUE);
        drift.RecordDriftShare(d);
        start += a;
        run.worstAdjust = std::max(run.worstAdjust, std::abs(a));
        device += buffer;
        reference += double(buffer) / (double(rate) * (1.0 + ppm * 1e-6));
        clock.ticks = std::llround(reference * 1e7);
        drift.SyncService(device, start, TRUE, TRUE, 0);
        const LONGLONG error = std::llround(reference * rate) - (start + device);
        if (reference >= settleSeconds) run.worstError = std::max<LONGLONG>(run.worstError, std::llabs(error));
        run.finalError = error;
    }
    return run;
}

TEST(DriftCorrection, FastAndSlowDevicesStayWithinTheDriftLimitOfTheClock) {
    // 500 ppm stays within the drift limit (2 ms: 88 frames); 1000 ppm settles within that or a
    // quarter buffer, the most one buffer may correct. Left alone a minute would put them 1323
    // and 2646 frames off.
    const LONG limit = DriftSettings().syncMaxDriftMsec * 44100 / 1000;
    struct Case {
        double ppm;
        LONG buffer;
        LONG errorLimit;
    } cases[] = {{500, 512, limit},  {-500, 512, limit},  {500, 256, limit},     {1000, 512, 512 / 4},
                 {-1000, 512, 512 / 4}, {1000, 1024, 1024 / 4}, {-1000, 256, limit}};
    for (const Case& c : cases) {
        const SyncRun run = RunSync(c.ppm, 60, 44100, c.buffer, 10);
        EXPECT_LT(run.worstError, c.errorLimit) << c.ppm << " ppm, " << c.buffer;
        EXPECT_LE(run.worstAdjust, c.buffer / 4) << c.ppm << " ppm, " << c.buffer;
    }
}

TEST(DriftCorrection, TheFiguresOfWindowClampFloorAndOffsetByHand) {
    DriftSettings settings;
    settings.syncMaxDriftMsec = 5;
    CDriftCorrection drift(settings);
    StepClock clock;
    Sink sink;
    // Without a clock nothing is adjusted.
    LONG a = 7, d = 7;
    drift.ResetDriftStats(48000, 1024);
    drift.GetAdjustment(1024, &a, &d, TRUE, TRUE);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(d, 0);
    // ceil(48000 / 1024) = 47, (47 + 3) / 4 = 12, clamped to 8; 8 * 1024 * 8.
    EXPECT_EQ(drift.GetWindow(), 8);
    EXPECT_EQ(drift.GetNominal(), 65536);
    EXPECT_EQ(drift.GetMaxAdjust(), 256);
    EXPECT_EQ(drift.ClampAdjust(600), 256);
    EXPECT_EQ(drift.ClampAdjust(-600), -256);

    drift.SetSyncTarget(&sink, &clock, 1);
    drift.ResetDriftRecord(0);
    // 5 ms at 48 kHz is 240 frames: a drift of 239 * 8 leaves the learnt rate alone, 240 * 8
    // moves it by 240 * 65536 / (48000 * 8) = 40.
    const struct {
        LONGLONG clockFrames;
        LONGLONG correction;
    } steps[] = {{239 * 8, 65536}, {240 * 8, 65536 + 40}};
    for (const auto& s : steps) {
        drift.ResetDriftStats(48000, 1024);
        drift.ForceReset();
        drift.ResetDriftStats(48000, 1024);
        drift.ResetDriftRecord(0);
        clock.ticks += (s.clockFrames * 10000000 + 47999) / 48000;
        for (int i = 0; i < 8; ++i) drift.UpdateDrift(0, 0);  // one window: the clock is read
        drift.UpdateDrift(0, 0);                              // the drift taken in
        drift.GetAdjustment(1024, &a, &d, FALSE, TRUE);
        EXPECT_EQ(drift.GetCorrection(), s.correction) << s.clockFrames;
    }
    // After a burst the previous pair is answered once more, then computed afresh.
    drift.GetAdjustment(1024, &a, &d, TRUE, TRUE);
    const LONG first = a;
    drift.MarkBurst();
    LONG again = 0, share = 0;
    drift.GetAdjustment(1024, &again, &share, TRUE, FALSE);
    EXPECT_EQ(again, first);
    drift.GetAdjustment(1024, &again, &share, TRUE, FALSE);
    EXPECT_EQ(share, 0);  // not running: no drift taken in

    // 2 buffers of 512 and 10 ms at 44.1 kHz: 1024 + 441.
    EXPECT_EQ(SyncTimingOffset(2, 512, 44100, 10.0f), 1465);
    EXPECT_EQ(SyncTimingOffset(0, 512, 44100, 0.0f), 0);
}

TEST(DriftCorrection, TheSyncFlagAloneSwitchesSyncAndReportsComeFourTimesASecondAfterARecordRun) {
    DriftSettings settings;
    CDriftCorrection drift(settings);
    StepClock clock;
    Sink sink;
    drift.SetSyncTarget(&sink, &clock, 1);
    EXPECT_TRUE(drift.IsSyncActive());
    // The same sink and clock with a new flag: the flag takes effect.
    drift.SetSyncTarget(&sink, &clock, 0);
    EXPECT_FALSE(drift.IsSyncActive());
    DriftSettings noSmpte;
    noSmpte.smpteMode = 0;
    CDriftCorrection off(noSmpte);
    off.SetSyncTarget(&sink, &clock, 1);
    EXPECT_FALSE(off.IsSyncActive());

    drift.ResetDriftStats(44100, 512);
    // Before a run with the record flag the count runs but nothing is sent.
    for (int i = 0; i < 88; ++i) drift.SyncService(i * 512, 0, TRUE, TRUE, 0);
    EXPECT_TRUE(sink.reports.empty());
    drift.StartAt(1000);
    EXPECT_EQ(sink.starts, (std::vector<LONGLONG>{1000}));
    // 44100 / 512 = 86 buffers a second: a report after every 22nd, four in 88 buffers.
    for (int i = 0; i < 88; ++i) drift.SyncService(LONGLONG(i + 1) * 512, 1000, TRUE, TRUE, 0);
    ASSERT_EQ(sink.reports.size(), 4u);
    EXPECT_EQ(sink.reports[0], 22 * 512 + 1000);
    EXPECT_EQ(sink.reports[3], 88 * 512 + 1000);
    // Without the position-report flag, nothing.
    for (int i = 0; i < 88; ++i) drift.SyncService(0, 0, TRUE, FALSE, 0);
    EXPECT_EQ(sink.reports.size(), 4u);
    drift.Stop();
    EXPECT_EQ(sink.stopped, 1);
    for (int i = 0; i < 88; ++i) drift.SyncService(0, 0, TRUE, TRUE, 0);
    EXPECT_EQ(sink.reports.size(), 4u);
}

struct ScriptedTransport final : IScrubTransport {
    HRESULT StopAll() override { return Note("stop"); }
    HRESULT StartAt(LONG position) override { return Note("start " + std::to_string(position)); }
    HRESULT RestartDevices() override { return Note("restart"); }
    HRESULT SetStreamsScrubMode(LONG mode) override { return Note("scrub " + std::to_string(mode)); }
    void AfterScrub() override { Note("after"); }
    BOOL CanRender() override { return canRender; }
    LONG GetRenderState() override { return state; }
    HRESULT Note(const std::string& s) {
        calls.push_back(s);
        return S_OK;
    }
    std::vector<std::string> calls;
    BOOL canRender = TRUE;
    LONG state = 2;
};

TEST(Scrub, TheSpeedFollowsTheDistanceAndSetsTheFramesTakenPerBuffer) {
    struct Case {
        LONGLONG target, position;
        double rate;
        LONG adjustment;  // frames taken - 512
    } cases[] = {
        {22050, 0, 0.5, -256},
        {0, 88200, -1.0, 0},
        {1000, 1000, 0.0, -512},
        {441000, 0, 1.0, 0},
        {10, 0, 10.0 / 44100, 1 - 512},  // a sliver of speed still takes a frame
    };
    for (const Case& c : cases) {
        double rate = 9;
        EXPECT_EQ(ScrubAdjustment(c.target, c.position, 44100, 512, &rate), c.adjustment) << c.target;
        EXPECT_DOUBLE_EQ(rate, c.rate) << c.target;
    }
}

TEST(Scrub, MovingTheTargetNeedsScrubModeAndRestartsWhenTheStreamBroke) {
    ScriptedTransport transport;
    CScrub scrub(transport);
    EXPECT_EQ(scrub.ScrubTo(500), E_FAIL);
    EXPECT_TRUE(transport.calls.empty());
    EXPECT_FALSE(scrub.IsActive());

    ASSERT_EQ(scrub.SetScrubMode(TRUE, 100), S_OK);
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"stop", "start 100", "restart", "scrub 1"}));
    transport.calls.clear();
    ASSERT_EQ(scrub.ScrubTo(22150), S_OK);
    EXPECT_TRUE(transport.calls.empty());
    EXPECT_EQ(scrub.GetAdjustment(512, 100, 44100), -256);
    EXPECT_DOUBLE_EQ(scrub.GetRate(), 0.5);

    transport.canRender = FALSE;
    ASSERT_EQ(scrub.ScrubTo(300), S_OK);
    EXPECT_EQ(transport.calls,
              (std::vector<std::string>{"scrub 0", "stop", "after", "stop", "start 300", "restart", "scrub 1"}));
    transport.calls.clear();
    transport.canRender = TRUE;
    transport.state = 1;
    ASSERT_EQ(scrub.ScrubTo(400), S_OK);
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"stop", "start 400", "restart", "scrub 1"}));
    transport.calls.clear();
    ASSERT_EQ(scrub.SetScrubMode(FALSE, 0), S_OK);
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"scrub 0", "stop", "after"}));
    EXPECT_EQ(scrub.ScrubTo(1), E_FAIL);
}

TEST(Scrub, BackwardDeliveryIsReversedAndTheDevicePositionFalls) {
    // Two seconds behind: full speed back, 512 frames taken and delivered last first.
    ScriptedTransport transport;
    CScrub scrub(transport);
    scrub.SetScrubMode(TRUE, 0);
    LONGLONG device = 100000;
    EXPECT_EQ(scrub.GetAdjustment(512, device, 44100), 0);
    EXPECT_DOUBLE_EQ(scrub.GetRate(), -1.0);
    std::vector<float> in(512 * 2), out(512 * 2);
    for (int i = 0; i < 512; ++i) {
        in[size_t(i) * 2] = float(i);
        in[size_t(i) * 2 + 1] = -float(i);
    }
    ScrubDeliver(in.data(), 512, 2, out.data(), 512, scrub.GetRate(), &device);
    EXPECT_EQ(device, 100000 - 512);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(out[size_t(i) * 2], float(511 - i)) << i;
        ASSERT_EQ(out[size_t(i) * 2 + 1], -float(511 - i)) << i;
    }
    // Half speed forward: 256 frames stretched over the buffer, ends meeting ends.
    std::vector<float> half(256);
    for (int i = 0; i < 256; ++i) half[size_t(i)] = float(i);
    std::vector<float> stretched(512);
    ScrubDeliver(half.data(), 256, 1, stretched.data(), 512, 0.5, &device);
    EXPECT_EQ(device, 100000);
    EXPECT_FLOAT_EQ(stretched[0], 0.0f);
    EXPECT_FLOAT_EQ(stretched[511], 255.0f);
    for (int i = 1; i < 512; ++i) ASSERT_GE(stretched[size_t(i)], stretched[size_t(i) - 1]) << i;
}

}  // namespace
