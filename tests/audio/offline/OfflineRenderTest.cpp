// The offline render loop over a scripted source, pump, automation and clock: how far ahead the
// synths are pumped and at which block boundaries, the real-time pacing, the progress questions,
// a cancel, and a position that runs back.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/OfflineRender.h"

namespace {

struct SynthPump final : ISoftSynthPump {
    HRESULT Reset() override { ++resets; return S_OK; }
    HRESULT Pump(LONG samples) override {
        pumped.push_back(samples);
        return S_OK;
    }
    BOOL IsDone(LONG, LONG) override { return done; }
    HRESULT Locate() override { ++locates; return S_OK; }
    std::vector<LONG> pumped;
    int resets = 0, locates = 0;
    BOOL done = FALSE;
};

struct Clock final : IOfflinePacer {
    DWORD NowMs() override { return now; }
    void SleepMs(DWORD ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    DWORD now = 1000;
    std::vector<DWORD> sleeps;
};

// Moves on by what was pulled; each pull takes pullMs on the clock.
struct Source final : IOfflineRenderSource {
    LONG GetSampleRate() override { return 44100; }
    LONG GetBufferFrames() override { return 2048; }
    HRESULT Start(LONG* p) override {
        ++starts;
        *p = 0;
        return S_OK;
    }
    BOOL UpdatePosition(LONG* p) override {
        if (runBackAt >= 0 && position >= runBackAt) {
            position -= 3000;
            runBackAt = -1;
        }
        *p = position;
        return TRUE;
    }
    HRESULT Pull(LONG frames, BOOL first) override {
        firsts += first ? 1 : 0;
        pulled += frames;
        position += frames;
        if (clock) clock->now += pullMs;
        return S_OK;
    }
    BOOL HasStreamsToFeed() override { return TRUE; }
    HRESULT RunDiskService() override { ++diskServices; return S_OK; }
    HRESULT Stop() override { ++stops; return S_OK; }
    LONG position = 0, pulled = 0, runBackAt = -1;
    int starts = 0, stops = 0, firsts = 0, diskServices = 0;
    Clock* clock = nullptr;
    DWORD pullMs = 0;
};

struct Automation final : IOfflineAutomation {
    HRESULT Begin() override { ++begins; return S_OK; }
    HRESULT Render(LONGLONG from, LONGLONG length, LONG mode) override {
        renders.push_back({from, length, mode});
        return S_OK;
    }
    LONGLONG GetCurrentTime() override { return 0; }
    HRESULT End() override { ++ends; return S_OK; }
    struct Call {
        LONGLONG from, length;
        LONG mode;
    };
    std::vector<Call> renders;
    int begins = 0, ends = 0;
};

struct Progress final : CAudProgressAdvise {
    BOOL OnProgress(LONG, LONG range, LPCWSTR, LPCWSTR, DWORD) override {
        if (range != 0) ++asks;
        return asks <= refuseAfter;
    }
    int asks = 0, refuseAfter = 1 << 30;
};

struct Rig {
    Rig() {
        services.source = &source;
        services.automation = &automation;
        services.progress = &progress;
        services.pacer = &clock;
        job.pump = &pump;
    }
    Source source;
    SynthPump pump;
    Clock clock;
    Automation automation;
    Progress progress;
    OfflineRenderServices services;
    OfflineRenderJob job;
};

TEST(OfflineRender, TenSecondsFastArePumpedAheadAndAtEachOfTenBlockBoundaries) {
    Rig rig;
    rig.job.frames = 441000;
    rig.job.fast = TRUE;
    rig.source.clock = &rig.clock;
    rig.source.pullMs = 10;
    ASSERT_EQ(RenderOffline(rig.services, rig.job), S_OK);
    EXPECT_EQ(rig.source.pulled, 441000);
    EXPECT_EQ(rig.source.firsts, 1);
    EXPECT_TRUE(rig.clock.sleeps.empty());
    // One second of look-ahead, then one block (and the step behind it) at each boundary.
    ASSERT_EQ(rig.pump.pumped.size(), 11u);
    EXPECT_EQ(rig.pump.pumped[0], 44100);
    EXPECT_EQ(rig.pump.pumped[1], 44100);  // the boundary at the start: no step yet
    for (size_t i = 2; i < rig.pump.pumped.size(); ++i) EXPECT_EQ(rig.pump.pumped[i], 2048 + 44100) << i;
    // Automation: two seconds ahead before the start, then at each boundary.
    ASSERT_EQ(rig.automation.renders.size(), 11u);
    EXPECT_EQ(rig.automation.renders[0].length, 20000000);
    EXPECT_EQ(rig.automation.renders[0].mode, 2);
    EXPECT_EQ(rig.automation.renders[1].mode, 0);
    EXPECT_EQ(rig.automation.begins, 1);
    EXPECT_EQ(rig.automation.ends, 1);
    EXPECT_EQ(rig.source.stops, 1);
    EXPECT_EQ(rig.pump.locates, 1);
}

TEST(OfflineRender, WithoutTheFastFlagEachBufferTakesItsRealTime) {
    Rig rig;
    rig.job.frames = 4096;
    rig.source.clock = &rig.clock;
    rig.source.pullMs = 10;
    ASSERT_EQ(RenderOffline(rig.services, rig.job), S_OK);
    // 2048 frames are 46 ms at 44.1 kHz: 10 ms of rendering, 36 of sleep.
    EXPECT_EQ(rig.clock.sleeps, (std::vector<DWORD>{36, 36}));
}

TEST(OfflineRender, ProgressQuestionsAndCancels) {
    {
        Rig rig;  // nothing to render: asked before and after, nothing pulled
        ASSERT_EQ(RenderOffline(rig.services, rig.job), S_OK);
        EXPECT_EQ(rig.progress.asks, 2);
        EXPECT_EQ(rig.source.pulled, 0);
    }
    {
        Rig rig;  // refused at once: nothing starts
        rig.job.frames = 44100;
        rig.progress.refuseAfter = 0;
        EXPECT_EQ(RenderOffline(rig.services, rig.job), S_FALSE);
        EXPECT_EQ(rig.source.starts, 0);
        EXPECT_EQ(rig.pump.resets, 0);
    }
    {
        Rig rig;  // refused inside the loop: the pass stops, the pump goes back
        rig.job.frames = 441000;
        rig.job.fast = TRUE;
        rig.progress.refuseAfter = 5;
        EXPECT_EQ(RenderOffline(rig.services, rig.job), S_FALSE);
        EXPECT_EQ(rig.source.pulled, 4 * 2048);  // the first question and four more were answered
        EXPECT_EQ(rig.source.stops, 1);
        EXPECT_EQ(rig.pump.locates, 1);
    }
}

TEST(OfflineRender, APositionRunningBackEndsTheRender) {
    Rig rig;
    rig.job.frames = 441000;
    rig.job.fast = TRUE;
    rig.source.runBackAt = 8192;
    EXPECT_EQ(RenderOffline(rig.services, rig.job), E_UNEXPECTED);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
    EXPECT_EQ(rig.source.stops, 1);
    EXPECT_EQ(rig.automation.ends, 1);
}

}  // namespace
