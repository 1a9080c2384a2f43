// The host time the collections follow, and the loop and scrub switches of engine and video.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/engine/SampleDispatch.h"
#include "audio/fx/automation/EngineTransportFunctions.h"
#include "audio/streams/AudRefClock.h"

namespace {

struct Engine : ITransportEngine {
    LONGLONG position = 0;
    HRESULT positionResult = S_OK;
    HRESULT loopResult = S_OK;
    BOOL streaming = TRUE;
    std::vector<std::pair<LONG, LONG>> loops;
    HRESULT GetPosition(LONGLONG* p) override {
        *p = position;
        return positionResult;
    }
    HRESULT SetLoopRange(LONG s, LONG e) override {
        loops.emplace_back(s, e);
        return loopResult;
    }
    HRESULT ClearLoopRange() override { return S_OK; }
    HRESULT SetScrubMode(BOOL, LONG) override { return S_OK; }
    BOOL IsStreaming() override { return streaming; }
    BOOL IsRecording() override { return FALSE; }
    std::vector<std::pair<LONG, DWORD>> starts;
    HRESULT startResult = S_OK;
    // What reached the engine, in order: "clock 0", "clock 1", "start".
    std::vector<std::string> calls;
    HRESULT Start(LONG position, DWORD flags) override {
        starts.emplace_back(position, flags);
        calls.push_back("start");
        return startResult;
    }
    BOOL renderStopped = TRUE;
    BOOL IsRenderEngineStopped() override { return renderStopped; }
    HRESULT SetReferenceClockSync(BOOL follow) override {
        calls.push_back(follow ? "clock 1" : "clock 0");
        return S_OK;
    }
};

struct Video : ITransportVideo {
    std::vector<std::pair<LONGLONG, LONGLONG>> loops;
    HRESULT GetPositionSamples(LONGLONG* p) override {
        *p = 777;
        return S_OK;
    }
    BOOL IsGraphRunning() override { return FALSE; }
    HRESULT Scrub(BOOL, LONG) override { return S_OK; }
    HRESULT SetLoop(LONGLONG s, LONGLONG e) override {
        loops.emplace_back(s, e);
        return e > s ? S_OK : E_INVALIDARG;
    }
    HRESULT ClearLoop() override { return S_OK; }
    LONG streams = 1;
    LONG StreamCount() override { return streams; }
    BOOL video = FALSE;
    double offset = 0.0;
    LONGLONG loopStart = -1;
    HRESULT prepareResult = S_OK;
    std::vector<LONGLONG> startedAt, seeks;
    int prepared = 0;
    BOOL HasVideo() override { return video; }
    double GetOutputOffsetSeconds() override { return offset; }
    HRESULT StartAt(LONGLONG samples) override {
        startedAt.push_back(samples);
        return S_OK;
    }
    HRESULT Prepare() override {
        ++prepared;
        return prepareResult;
    }
    LONGLONG GetLoopStart() override { return loopStart; }
    HRESULT SeekBy(LONGLONG t) override {
        seeks.push_back(t);
        return S_OK;
    }
};

struct Document : ITransportDocument {
    CAudDocument* GetEngineDocument() override { return nullptr; }
    LONG audioEnd = 100000;
    LONGLONG videoSpan = 0;
    LONG GetAudioEnd() override { return audioEnd; }
    void RecomputeAudioEnd() override {}
    DWORD GetSampleRate() override { return 48000; }
    LONGLONG GetVideoSpan() override { return videoSpan; }
};

}  // namespace

TEST(EngineTransport, TheHostTimeWrapsAtTheLoopEndUnlessScrubbing) {
    struct Case {
        const char* what;
        LONG start, end;
        LONGLONG position;
        BOOL scrub;
        LONG expect;
    };
    for (const Case& c : std::vector<Case>{{"after the end wraps into the loop", 1000, 2000, 2500, FALSE, 1500},
                                           {"a full turn and more", 1000, 2000, 4200, FALSE, 1200},
                                           {"inside the loop as it is", 1000, 2000, 1500, FALSE, 1500},
                                           {"an empty loop reads its start", 1000, 1000, 2500, FALSE, 1000},
                                           {"scrubbing reads the engine", 1000, 2000, 2500, TRUE, 2500}}) {
        SCOPED_TRACE(c.what);
        Engine engine;
        Video video;
        CEngineTransportFunctions t(&engine, &video);
        ASSERT_TRUE(t.SetEngineLoop(c.start, c.end));
        if (c.scrub) {
            ASSERT_TRUE(t.SetEngineScrub(TRUE, 1));
        }
        engine.position = c.position;
        EXPECT_EQ(c.expect, t.GetHostTime());
    }
}

TEST(EngineTransport, AFailedEnginePositionReadsMinusOneWithoutWrapping) {
    Engine engine;
    CEngineTransportFunctions t(&engine, nullptr);
    t.SetEngineLoop(0, 10);
    engine.positionResult = E_FAIL;
    EXPECT_EQ(-1, t.GetHostTime());
}

TEST(EngineTransport, AVideoPlayerRefusingTheLoopLeavesTheLoopFollowingTheEngine) {
    Engine engine;
    Video video;
    Document doc;
    CEngineTransportFunctions t(&engine, &video);
    t.SetCurrentDocument(&doc);
    // The engine takes a loop from 2000 to 1000; the video player refuses it.
    EXPECT_TRUE(t.SetEngineLoop(2000, 1000));
    EXPECT_TRUE(t.IsLoopOn());
    EXPECT_EQ(E_INVALIDARG, t.GetVideoLoopResult());
    ASSERT_EQ(1u, video.loops.size());
    // A loop the video player takes, in reference time at the document's rate.
    EXPECT_TRUE(t.SetEngineLoop(48000, 96000));
    EXPECT_EQ(S_OK, t.GetVideoLoopResult());
    EXPECT_EQ(std::make_pair(LONGLONG(10000000), LONGLONG(20000000)), video.loops.back());
    engine.position = 100000;
    EXPECT_EQ(52000, t.GetHostTime());
    // The engine refusing a loop leaves it off.
    EXPECT_TRUE(t.ClearEngineLoop());
    EXPECT_FALSE(t.IsLoopOn());
    engine.loopResult = E_FAIL;
    EXPECT_FALSE(t.SetEngineLoop(0, 100));
}

TEST(EngineTransport, AProjectWithOnlyVideoTakesItsPositionFromTheVideoPlayer) {
    Engine engine;
    Video video;
    Document doc;
    doc.audioEnd = 0;
    doc.videoSpan = 10000000;
    CEngineTransportFunctions t(&engine, &video);
    t.SetCurrentDocument(&doc);
    EXPECT_EQ(48000, t.ComputeVideoLength());
    EXPECT_EQ(777, t.GetHostTime());
    t.SetVideoOnlyPosition(TRUE);
    EXPECT_EQ(0, t.GetHostTime());
    EXPECT_FALSE(t.IsPlayingBeforeAudioEnd());
}

// The mix-thread switch follows the settings' value, and only where the processor has SSE2.
TEST(EngineTransport, MixThreadsFollowTheSettingAndTheProcessor) {
    EXPECT_FALSE(CanUseMixThreads(nullptr));
    CConfig config{nullptr};
    for (LONG on : {0, 1, 7}) {
        SCOPED_TRACE(on);
        (void)config.SetEnableMixThreads(on);  // the engine's parts are absent here; the value is kept
        LONG kept = -1;
        ASSERT_EQ(S_OK, config.GetEnableMixThreads(&kept));
        ASSERT_EQ(on, kept);
        EXPECT_EQ(on != 0 && HasSSE2(), CanUseMixThreads(&config) != FALSE);
    }
}

// The start drives the engine with its flags and the video at the position moved by the output
// offset (0.25 s at 48 kHz is 12000 frames, rounded as the reference time is), whatever the engine
// answers; without a document nothing starts; without a video only the engine does.
TEST(EngineTransport, TheStartDrivesTheEngineAndTheVideoAtItsOffset) {
    Engine engine;
    Video video;
    Document doc;
    CEngineTransportFunctions t(&engine, &video);
    EXPECT_FALSE(t.StartEngineWithVideo(1000, 1));
    EXPECT_TRUE(engine.starts.empty());
    t.SetCurrentDocument(&doc);
    struct Case {
        const char* what;
        BOOL hasVideo;
        double offset;
        HRESULT engineResult;
        BOOL expect;
        LONGLONG videoAt;  // -1: the video is not started
    };
    for (const Case& c : std::vector<Case>{{"audio alone", FALSE, 0.25, S_OK, TRUE, -1},
                                           {"video after the offset", TRUE, 0.25, S_OK, TRUE, 13000},
                                           {"a negative offset", TRUE, -0.0000104, S_OK, TRUE, 1000},
                                           {"the engine refusing still starts the video", TRUE, 0.5, E_FAIL, FALSE, 25000}}) {
        SCOPED_TRACE(c.what);
        engine.starts.clear();
        video.startedAt.clear();
        video.video = c.hasVideo;
        video.offset = c.offset;
        engine.startResult = c.engineResult;
        EXPECT_EQ(c.expect, t.StartEngineWithVideo(1000, 1));
        ASSERT_EQ(engine.starts.size(), 1u);
        EXPECT_EQ(engine.starts[0], std::make_pair(LONG(1000), DWORD(1)));
        if (c.videoAt < 0) EXPECT_TRUE(video.startedAt.empty());
        else EXPECT_EQ(video.startedAt, std::vector<LONGLONG>{c.videoAt});
    }
}

// Before the engine starts, the reference clock is told to follow the engine when the render
// engine is stopped or the document has audio, else to keep to the sequencer's time.
TEST(EngineTransport, TheStartSetsTheReferenceClocksModeBeforeTheEngineStarts) {
    struct Case {
        BOOL renderStopped;
        LONG audioEnd;
        const char* clock;
    };
    for (const Case& c : std::vector<Case>{{TRUE, 0, "clock 1"}, {FALSE, 100000, "clock 1"}, {TRUE, 100000, "clock 1"},
                                           {FALSE, 0, "clock 0"}}) {
        SCOPED_TRACE(::testing::Message() << c.renderStopped << " " << c.audioEnd);
        Engine engine;
        engine.renderStopped = c.renderStopped;
        Document doc;
        doc.audioEnd = c.audioEnd;
        CEngineTransportFunctions t(&engine, nullptr);
        t.SetCurrentDocument(&doc);
        EXPECT_TRUE(t.StartEngineWithVideo(500, 1));
        EXPECT_EQ(engine.calls, (std::vector<std::string>{c.clock, "start"}));
    }
    // Without a document nothing is started and the clock is left alone.
    Engine engine;
    CEngineTransportFunctions t(&engine, nullptr);
    EXPECT_FALSE(t.StartEngineWithVideo(500, 1));
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(t.GetCurrentAudioTracks(), nullptr);
}

// The pending seek reaches a looping video moved back by the time it waited (30 ms: 300000 units)
// and only once; a video with no streams is prepared first, and a refused preparation is FALSE.
// Without video, or with the absent player, there is nothing to follow.
TEST(EngineTransport, SyncAppliesThePendingVideoSeekOnceLessTheTimeItWaited) {
    Engine engine;
    Video video;
    video.video = TRUE;
    video.loopStart = 0;
    CEngineTransportFunctions t(&engine, &video);
    t.RequestVideoSeek(5000000, 1000);
    EXPECT_TRUE(t.SyncVideoToEngine(1030));
    EXPECT_EQ(video.seeks, std::vector<LONGLONG>{4700000});
    EXPECT_TRUE(t.SyncVideoToEngine(1060));
    EXPECT_EQ(video.seeks.size(), 1u);
    EXPECT_EQ(video.prepared, 0);
    video.streams = 0;
    video.prepareResult = E_FAIL;
    EXPECT_FALSE(t.SyncVideoToEngine(1100));
    EXPECT_EQ(video.prepared, 1);

    CAbsentTransportVideo absent;
    CEngineTransportFunctions alone(&engine, &absent);
    alone.RequestVideoSeek(5000000, 1000);
    EXPECT_TRUE(alone.SyncVideoToEngine(1030));
    EXPECT_TRUE(alone.HasPendingVideoSeek());
    LONGLONG at = -1;
    EXPECT_EQ(E_NOTIMPL, absent.GetPositionSamples(&at));
    EXPECT_EQ(at, 0);
}

// The open engine's transport switches the process's engine reference clock: S_FALSE while no
// clock exists, S_OK while a holder keeps one.
TEST(OpenEngineTransport, TheReferenceClockSwitchReachesTheEngineClock) {
    COpenEngineTransport transport;
    EXPECT_EQ(transport.SetReferenceClockSync(TRUE), S_FALSE);
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(GetEngineReferenceClock(&clock), S_OK);
    EXPECT_EQ(transport.SetReferenceClockSync(FALSE), S_OK);
    EXPECT_EQ(transport.SetReferenceClockSync(TRUE), S_OK);
    clock->Release();
    EXPECT_EQ(transport.SetReferenceClockSync(TRUE), S_FALSE);
}
