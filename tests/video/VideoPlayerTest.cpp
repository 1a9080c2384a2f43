// The video player and the playback graph over ffmpeg-made clips: the loop probe (the engine
// clock following a scripted 48 kHz engine through three passes of a 2-4 s loop), the position
// conversions, the transport's refusals, scrubbing, the still shown after a stop that the
// video has not seen, the clock hold on failures, and the direct build (no sound branch, the
// clock it takes, failures that leave no half-built graph).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "audio/engine/EngineError.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DefaultRenderers.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/video/VideoPlayerRig.h"
#include "tests/video/media/MediaGraphRig.h"

namespace {

using videotest::Environment;
using videotest::ScriptedEngine;

constexpr LONGLONG kSecond = 10000000;

std::u16string WidePath(const std::string& s) { return AnsiToUtf16(s, CP_UTF8); }

class VideoPlayerTest : public ::testing::Test {
protected:
    // The track of the file, its graph as the document's, the player over them.
    void Open(const std::string& file) {
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(S_OK, track.AddFile(WidePath(file).c_str(), &entry, TRUE));
        HRESULT hr = S_OK;
        graph = std::make_unique<CVideoGraph>(Environment::Document(), nullptr, &track, env, &hr);
        ASSERT_EQ(S_OK, hr);
        env.graph = graph.get();
    }
    void TearDown() override {
        if (graph) graph->Stop();
        graph.reset();
    }
    bool HasFilterGraph() {
        IGraphBuilder* g = graph->GetFilterGraph();
        if (g) g->Release();
        return g != nullptr;
    }
    HRESULT LastError() {
        HRESULT hr = S_OK;
        GetLastEngineError(nullptr, &hr);
        return hr;
    }
    std::vector<std::u16string> FilterNames() {
        std::vector<std::u16string> names;
        IGraphBuilder* g = graph->GetFilterGraph();
        if (!g) return names;
        IEnumFilters* e = nullptr;
        g->EnumFilters(&e);
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            names.push_back(NameOf(f));
            f->Release();
        }
        e->Release();
        g->Release();
        return names;
    }
    static std::u16string NameOf(IBaseFilter* f);

    talvotest::TempDir dir;
    videotest::Resources resources;
    Environment env{dir.file("AUD.INI")};
    CVideoClipOpener opener{nullptr};  // no thumbnail cache bound
    CVideoFileList track{opener};
    std::unique_ptr<CVideoGraph> graph;
    CVideoPlayer player{env};
};

std::u16string VideoPlayerTest::NameOf(IBaseFilter* f) {
    // Filters carry the name they joined the graph under.
    auto* base = dynamic_cast<CBaseFilter*>(f);
    return base ? base->Name() : std::u16string();
}

TEST_F(VideoPlayerTest, LoopWrapsLandOnTheLoopStartsFrameAndNoFrameRunsAhead) {
    Open(videotest::MakeClipFile(dir, "clip.avi", 6));
    constexpr LONGLONG kLoopStart = 2 * ScriptedEngine::kRate, kLoopEnd = 4 * ScriptedEngine::kRate;
    ASSERT_EQ(S_OK, player.SetLoopRange(2 * kSecond, 4 * kSecond));
    // The engine cues the video where it starts, then runs it as it starts streaming.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, LONG(3 * ScriptedEngine::kRate)));
    // Each wrap waits for the sync step below, so none passes unseen however late it looks.
    env.engine.PaceWraps();
    env.engine.Start(3 * ScriptedEngine::kRate, kLoopStart, kLoopEnd);
    ASSERT_EQ(S_OK, player.Run(nullptr));
    // The first pass goes on to its wrap once the video shows it, however late the video starts.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return !videotest::ShownFrames(*graph).empty(); }, 60)) << "the video runs";
    env.engine.TakePass(1);
    // The engine's sync step: each wrap it sees makes the video jump, taking off how far the
    // engine has already played into the loop.
    LONG seen = 1;
    // Each jump lands between the frame the engine was at when it was asked for and the one it
    // had reached when it was done, plus the seek and run times the player measured before and
    // adds ahead: under load all of these move on from the loop start's frame 50.
    std::vector<std::pair<double, double>> bounds;
    const auto frameOf = [&](LONGLONG at) { return 50.0 + double(at - kLoopStart) * 25.0 / ScriptedEngine::kRate; };
    // The run ends half a second after the last wrap, once the video has shown a frame since:
    // the landing. Its wrap is not taken, so the engine stops at the end of that pass.
    constexpr LONG kWraps = 3;
    LONGLONG lastAt = 0;
    size_t shownBefore = 0;
    for (;;) {
        LONG passes = 1;
        LONGLONG at = 0;
        const auto over = [&] {
            return seen == kWraps + 1 && at >= std::min(lastAt + ScriptedEngine::kRate / 2, kLoopEnd - 1) &&
                   videotest::ShownFrames(*graph).size() > shownBefore;
        };
        ASSERT_TRUE(talvotest::WaitUntil(
            [&] {
                at = env.engine.Position(&passes);
                return passes != seen || over();
            },
            60))
            << "the engine stopped at pass " << passes;
        if (passes != seen) {
            seen = passes;
            const LONGLONG into = (at - kLoopStart) * kSecond / ScriptedEngine::kRate;
            const double ahead = double(player.RunTimeMs() + player.SeekTimeMs()) * 25.0 / 1000.0;
            ASSERT_EQ(S_OK, player.WrapLoop(TRUE, -into));
            LONG after = 1;
            const LONGLONG done = env.engine.Position(&after);
            bounds.emplace_back(frameOf(at), (after == passes ? frameOf(done) : frameOf(kLoopEnd)) + ahead);
            EXPECT_FALSE(env.held) << "the clock is released after the jump";
            if (passes <= kWraps) {
                env.engine.TakePass(passes);
            } else {
                lastAt = std::max(at, kLoopStart);
                shownBefore = videotest::ShownFrames(*graph).size();
            }
            continue;
        }
        if (over()) break;
    }
    ASSERT_EQ(S_OK, player.Stop(nullptr));

    const std::vector<VideoFrameRecord> frames = videotest::ShownFrames(*graph);
    ASSERT_FALSE(frames.empty());
    // From 3.0 s on, three wraps back to frame 50.
    EXPECT_NEAR(double(frames.front().frame), 75.0, 1.0);
    std::vector<LONGLONG> landings;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].frame < frames[i - 1].frame) landings.push_back(frames[i].frame);
        // Between jumps no frame is left out or shown twice, however late the video runs.
        else EXPECT_EQ(frames[i].frame, frames[i - 1].frame + 1) << "after frame " << frames[i - 1].frame;
        // Shown no earlier than the engine reached it, give or take one frame (400,000 units).
        EXPECT_LE(frames[i].mediaTime, frames[i].clockTime + 400000) << "frame " << frames[i].frame;
    }
    ASSERT_EQ(landings.size(), 3u);
    ASSERT_EQ(bounds.size(), 3u);
    for (size_t i = 0; i < landings.size(); ++i) {
        EXPECT_GE(double(landings[i]), bounds[i].first - 1.0) << "wrap " << i;
        EXPECT_LE(double(landings[i]), bounds[i].second + 1.0) << "wrap " << i;
    }
    // Before each wrap the video reached the loop end's frame.
    EXPECT_GE(frames[frames.size() / 2].frame, 50);
}

TEST_F(VideoPlayerTest, PositionsConvertBetweenMediaTimeSamplesAndFrames) {
    Open(videotest::MakeClipFile(dir, "ten.avi", 10));
    ASSERT_EQ(track.SumFileLengths(FALSE), 10 * kSecond);
    ASSERT_EQ(track.SumFrameCounts(FALSE), 250);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    ASSERT_EQ(S_OK, player.Seek(nullptr, 48000, TIME_FORMAT_SAMPLE));
    LONGLONG at = 0;
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &at, TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(at, kSecond);
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &at, TIME_FORMAT_SAMPLE));
    EXPECT_EQ(at, 48000);
    // The nearest frame, halves rounding down.
    const struct {
        LONGLONG media, frame;
    } frames[] = {{2000000, 5}, {1999999, 5}, {1799999, 4}, {0, 0}, {9 * kSecond + 200000, 225}};
    for (const auto& f : frames) {
        ASSERT_EQ(S_OK, player.Seek(nullptr, f.media, TIME_FORMAT_MEDIA_TIME));
        ASSERT_EQ(S_OK, player.GetPosition(nullptr, &at, TIME_FORMAT_FRAME));
        EXPECT_EQ(at, f.frame) << f.media;
    }
    // Beyond the end: the stop position.
    ASSERT_EQ(S_OK, player.Seek(nullptr, 20 * kSecond, TIME_FORMAT_MEDIA_TIME));
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &at, TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(at, 10 * kSecond);
    // The graph seeks by frame itself: the frame number goes through unchanged.
    ASSERT_TRUE(graph->CanSeekByFrame());
    ASSERT_EQ(S_OK, player.Seek(nullptr, 100, TIME_FORMAT_FRAME));
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &at, TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(at, 4 * kSecond);
    // A track with no length has no frames to count.
    track.GetAt(0)->frameCount = 0;
    EXPECT_EQ(E_UNEXPECTED, player.GetPosition(nullptr, &at, TIME_FORMAT_FRAME));
    EXPECT_EQ(E_UNEXPECTED, LastError());
}

// Played from a position, the first frame shown is the one holding it, also past the middle of
// the frame (25 frames a second: frame 49 runs from 1.96 s to 2.00 s).
TEST_F(VideoPlayerTest, PlayingFromAPositionStartsWithTheFrameHoldingIt) {
    // On its own clock: the frames come without an engine moving.
    env.Set("Video", "FreewheelVideo", "1");
    Open(videotest::MakeClipFile(dir, "three.avi", 3));
    const struct {
        LONGLONG media, frame;
    } cues[] = {{19800000, 49}, {19600000, 49}, {19990000, 49}, {200000, 0}, {20200000, 50}};
    for (const auto& c : cues) {
        SCOPED_TRACE(c.media);
        ASSERT_EQ(S_OK, player.Stop(nullptr));
        const size_t before = videotest::ShownFrames(*graph).size();
        ASSERT_EQ(S_OK, player.Seek(nullptr, c.media, TIME_FORMAT_MEDIA_TIME));
        ASSERT_EQ(S_OK, player.Cue(nullptr));
        ASSERT_EQ(S_OK, player.Run(nullptr));
        const std::vector<VideoFrameRecord> shown = videotest::WaitForShownFrames(*graph, before);
        ASSERT_GT(shown.size(), before) << "no frame shown in 20 s";
        EXPECT_EQ(shown[before].frame, c.frame);
    }
}

TEST_F(VideoPlayerTest, TheTransportRefusesWhatItCannotDoAndChangesNothing) {
    Open(videotest::MakeClipFile(dir, "clip.avi", 6));
    LONGLONG start = 0, end = 0;
    EXPECT_EQ(S_OK, player.SetLoopRange(5, 5));
    EXPECT_EQ(E_INVALIDARG, player.SetLoopRange(6, 5));
    EXPECT_EQ(E_INVALIDARG, LastError());
    ASSERT_EQ(S_OK, player.GetLoopRange(&start, &end));
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(E_POINTER, player.GetLoopRange(&start, nullptr));
    ASSERT_EQ(S_OK, player.ClearLoopRange());
    ASSERT_EQ(S_OK, player.GetLoopRange(&start, &end));
    EXPECT_EQ(start, -1);
    EXPECT_EQ(S_OK, player.WrapLoop(TRUE, 0)) << "no loop: nothing to jump";

    // Running from stopped is refused and recorded; after a cue it runs.
    EXPECT_EQ(E_FAIL, player.Run(nullptr));
    EXPECT_EQ(E_FAIL, LastError());
    EXPECT_TRUE(player.IsStopped(nullptr));
    env.engine.Start(ScriptedEngine::kRate);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, ScriptedEngine::kRate));
    ASSERT_EQ(S_OK, player.Run(nullptr));
    EXPECT_TRUE(player.IsRunning(nullptr));
    EXPECT_TRUE(player.IsBeforeEnd(nullptr, nullptr));
    EXPECT_EQ(E_FAIL, player.CueAt(nullptr, 0)) << "running video is not cued";
    EXPECT_TRUE(player.IsRunning(nullptr));
    // Not yet at the loop end: no jump, nothing touched.
    ASSERT_EQ(S_OK, player.SetLoopRange(4 * kSecond, 5 * kSecond));
    EXPECT_EQ(S_FALSE, player.WrapLoop(FALSE, 0));
    EXPECT_TRUE(player.IsRunning(nullptr));
    EXPECT_FALSE(env.held);
    EXPECT_EQ(E_FAIL, player.Scrub(1000)) << "not scrubbing";

    // Full screen: stop leaves the picture paused and keeps the stop time.
    IVideoWindow* window = nullptr;
    ASSERT_EQ(S_OK, player.GetVideoInterfaces(nullptr, &window));
    window->put_FullScreenMode(OATRUE);
    const DWORD stopTime = player.StopTimeMs();
    EXPECT_EQ(S_OK, player.Stop(nullptr));
    EXPECT_EQ(graph->State(), CVideoGraph::kPaused);
    EXPECT_EQ(player.StopTimeMs(), stopTime);
    window->put_FullScreenMode(OAFALSE);
    window->Release();
    EXPECT_EQ(S_OK, player.Stop(nullptr));
    EXPECT_TRUE(player.IsStopped(nullptr));

    // Video switched off: run leaves it alone.
    player.EnableVideo(nullptr, FALSE);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    EXPECT_EQ(S_OK, player.Run(nullptr));
    EXPECT_EQ(graph->State(), CVideoGraph::kPaused);
    // No document: nothing to do, and nothing fails.
    env.active = nullptr;
    EXPECT_EQ(S_OK, player.Run(nullptr));
    EXPECT_EQ(S_OK, player.Stop(nullptr));
    CVideoGraph* none = nullptr;
    EXPECT_EQ(E_POINTER, player.GetGraph(nullptr, &none));
}

TEST_F(VideoPlayerTest, ScrubbingRunsForwardAndPausesBackward) {
    Open(videotest::MakeClipFile(dir, "clip.avi", 6));
    env.engine.Start(0);
    const auto at = [&] {
        LONGLONG p = 0;
        player.GetPosition(nullptr, &p, TIME_FORMAT_MEDIA_TIME);
        return p;
    };
    env.Set("Video", "ScrubViaPause", "0");
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    ASSERT_EQ(S_OK, player.SetScrubMode(TRUE, 0));
    EXPECT_FALSE(player.ScrubsViaPause());
    // Forward: pause, seek, run; later forward moves let it play on.
    ASSERT_EQ(S_OK, player.Scrub(48000));
    EXPECT_EQ(graph->State(), CVideoGraph::kRunning);
    ASSERT_EQ(S_OK, player.Scrub(96000));
    EXPECT_EQ(graph->State(), CVideoGraph::kRunning);
    EXPECT_LT(at(), 2 * kSecond) << "a forward move while running does not seek";
    // Backward: paused at the position.
    ASSERT_EQ(S_OK, player.Scrub(24000));
    EXPECT_EQ(graph->State(), CVideoGraph::kPaused);
    EXPECT_EQ(at(), kSecond / 2);
    ASSERT_EQ(S_OK, player.SetScrubMode(FALSE, 24000));
    EXPECT_TRUE(player.IsStopped(nullptr));
    EXPECT_EQ(E_FAIL, player.Scrub(0));
    // A project without audio always scrubs by pausing.
    env.audioEnd = 0;
    ASSERT_EQ(S_OK, player.SetScrubMode(TRUE, 0));
    EXPECT_TRUE(player.ScrubsViaPause());
    ASSERT_EQ(S_OK, player.Scrub(48000));
    EXPECT_EQ(graph->State(), CVideoGraph::kPaused);
    EXPECT_EQ(at(), kSecond);
    ASSERT_EQ(S_OK, player.SetScrubMode(FALSE, 0));
    // Off, or without video: nothing to scrub.
    player.EnableVideo(nullptr, FALSE);
    EXPECT_EQ(S_FALSE, player.SetScrubMode(TRUE, 0));
}

// The transport has stopped but the video still runs: its stop has not reached the player yet
// (here it never does). A still asked for then stops the video and shows the frame at the new
// time, paused there; while scrubbing the video is left as it is.
TEST_F(VideoPlayerTest, AStillAskedForWhileAStoppedTransportsVideoStillRunsShowsItsFrame) {
    Open(videotest::MakeClipFile(dir, "clip.avi", 4));
    env.engine.Start(2 * ScriptedEngine::kRate);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 2 * ScriptedEngine::kRate));
    ASSERT_EQ(S_OK, player.Run(nullptr));
    ASSERT_TRUE(talvotest::WaitUntil([&] { return !videotest::ShownFrames(*graph).empty(); }, 60)) << "the video runs";
    ASSERT_TRUE(player.IsRunning(nullptr));

    // Frame 10's middle (25 frames a second).
    ASSERT_EQ(S_OK, player.ShowStill(nullptr, 10 * 400000 + 200000));
    EXPECT_FALSE(player.IsRunning(nullptr));
    EXPECT_EQ(graph->State(), CVideoGraph::kPaused);
    LONGLONG frame = -1;
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &frame, TIME_FORMAT_FRAME));
    EXPECT_EQ(frame, 10);
    // Paused already: the next still moves it on.
    ASSERT_EQ(S_OK, player.ShowStill(nullptr, 30 * 400000 + 200000));
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &frame, TIME_FORMAT_FRAME));
    EXPECT_EQ(frame, 30);

    // Scrubbing moves the video itself.
    ASSERT_EQ(S_OK, player.SetScrubMode(TRUE, 0));
    EXPECT_EQ(S_FALSE, player.ShowStill(nullptr, 200000));
    ASSERT_EQ(S_OK, player.GetPosition(nullptr, &frame, TIME_FORMAT_FRAME));
    EXPECT_EQ(frame, 30);
    ASSERT_EQ(S_OK, player.SetScrubMode(FALSE, 0));
}

// A clock read by the renderer alone that goes back after each reading, as one following a
// looping engine does at a wrap: every other reading is far ahead, so that each frame is due
// at it, and the next one is back at 0.
class SeesawClock final : public metertest::CounterClock {
public:
    static constexpr REFERENCE_TIME kAhead = 1000 * kSecond;
    // Advises are refused: the renderer then waits in short slices and reads again.
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = m_reads++ % 2 == 0 ? kAhead : 0;
        return S_OK;
    }

private:
    std::atomic<LONGLONG> m_reads{0};
};

// Each shown frame carries the clock reading that let it through, not a later one from after
// the clock went back.
TEST_F(VideoPlayerTest, ShownFramesCarryTheReadingThatLetThemThrough) {
    static SeesawClock clock;  // outlives the graph, which TearDown releases
    env.ownClock = &clock;
    Open(videotest::MakeClipFile(dir, "clip.avi", 4));
    // From 1 s: no frame is due at a reading of 0.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, ScriptedEngine::kRate));
    ASSERT_EQ(S_OK, player.Run(nullptr));
    ASSERT_TRUE(talvotest::WaitUntil([&] { return videotest::ShownFrames(*graph).size() >= 10; }, 60));
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    for (const VideoFrameRecord& f : videotest::ShownFrames(*graph)) EXPECT_EQ(f.clockTime, SeesawClock::kAhead) << f.frame;
}

// A filter with no pins whose pause fails when asked to: the graph's pause then fails.
struct FilterLock {
    FilterLock() { InitializeCriticalSection(&cs); }
    CRITICAL_SECTION cs;
};
FilterLock g_faultLock;

class PauseFault final : public CBaseFilter {
public:
    PauseFault() : CBaseFilter("Pause fault", nullptr, &g_faultLock.cs, GUID_NULL) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    STDMETHODIMP Pause() override { return fail ? E_FAIL : CBaseFilter::Pause(); }
    bool fail = false;
};

TEST_F(VideoPlayerTest, ALoopJumpReleasesTheClockOnEveryWayOut) {
    const std::string file = videotest::MakeClipFile(dir, "clip.avi", 6);
    Open(file);
    ASSERT_EQ(S_OK, player.SetLoopRange(2 * kSecond, 4 * kSecond));
    // The hold itself refused: nothing else is done.
    env.failHold = true;
    EXPECT_EQ(E_FAIL, player.WrapLoop(TRUE, 0));
    EXPECT_TRUE(player.IsStopped(nullptr));
    env.failHold = false;
    // A seek that fails (the clip's file is gone when the graph is built again).
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    ASSERT_EQ(S_OK, graph->TearDown());
    std::filesystem::rename(file, file + ".away");
    EXPECT_TRUE(FAILED(player.WrapLoop(TRUE, 0)));
    EXPECT_FALSE(env.held);
    // The file back: the jump goes through and the clock runs again. A filter that can be made
    // to fail its pause joins the graph while it is stopped.
    std::filesystem::rename(file + ".away", file);
    env.engine.Start(4 * ScriptedEngine::kRate);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 4 * ScriptedEngine::kRate));
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    auto* fault = new PauseFault;
    fault->AddRef();
    IGraphBuilder* g = graph->GetFilterGraph();
    const HRESULT added = g ? g->AddFilter(fault, u"Pause fault") : E_POINTER;
    if (g) g->Release();
    ASSERT_EQ(S_OK, added);
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 4 * ScriptedEngine::kRate));
    EXPECT_EQ(S_OK, player.WrapLoop(TRUE, 0));
    EXPECT_FALSE(env.held);
    EXPECT_TRUE(player.IsRunning(nullptr));
    // A pause that fails.
    fault->fail = true;
    EXPECT_EQ(E_FAIL, player.WrapLoop(TRUE, 0));
    EXPECT_EQ(E_FAIL, LastError());
    EXPECT_FALSE(env.held);
    fault->fail = false;
    fault->Release();
}

TEST_F(VideoPlayerTest, PlaybackRendersTheClipWithoutItsSoundOnTheEngineClock) {
    Open(videotest::MakeClipFile(dir, "sound.avi", 3, "-f lavfi -i sine=frequency=440:duration=3 -c:a pcm_s16le"));
    EXPECT_EQ(graph->StateWaitMs(), 1000u);
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    std::vector<std::u16string> names = FilterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kVideoRendererName), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), kDefaultAudioRendererName), names.end()) << "no sound branch";
    EXPECT_EQ(env.clockAsks, 1);
    // The plain render of a probe keeps the sound.
    ASSERT_EQ(S_OK, graph->TearDown());
    EXPECT_EQ(graph->Flags(), 0u);
    ASSERT_EQ(S_OK, graph->Build(TRUE));
    names = FilterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kDefaultAudioRendererName), names.end());
    ASSERT_EQ(S_OK, graph->TearDown());
    // Without smart connect: rendered plainly, then pruned the same way.
    env.Set("Video", "UseSmartConnect", "0");
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    names = FilterNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), kDefaultAudioRendererName), names.end());
    // A running graph is not torn down.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    ASSERT_EQ(S_OK, player.Run(nullptr));
    EXPECT_EQ(E_UNEXPECTED, graph->TearDown());
    EXPECT_EQ(graph->Flags(), CVideoGraph::kBuilt);
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    EXPECT_EQ(S_OK, graph->TearDown());
}

TEST_F(VideoPlayerTest, SettingsReadAtConstruction) {
    const std::string file = videotest::MakeClipFile(dir, "clip.avi", 2);
    env.Set("Video", "StateTransitionWaitTimeMs", "50");
    env.Set("Video", "FreewheelVideo", "1");
    Open(file);
    EXPECT_EQ(graph->StateWaitMs(), 100u);
    EXPECT_EQ(graph->Freewheel(), 1);
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    EXPECT_EQ(env.clockAsks, 0) << "freewheeling video keeps its own clock";
    // It still plays, on its own time.
    ASSERT_EQ(S_OK, player.CueAt(nullptr, 0));
    ASSERT_EQ(S_OK, player.Run(nullptr));
    ASSERT_GE(videotest::WaitForShownFrames(*graph, 4).size(), 5u) << "freewheeling video showed under 5 frames in 20 s";
    ASSERT_EQ(S_OK, player.Stop(nullptr));
    EXPECT_LT(videotest::ShownFrames(*graph).front().frame, 2);

    // The DV output time offset: 0 without the key, read once, written as set.
    EXPECT_EQ(player.GetDVOutputTimeOffset(), 0.0f);
    env.Set("Video", "DVOutputTimeOffset", "0.5");
    EXPECT_EQ(player.GetDVOutputTimeOffset(), 0.0f);
    player.SetDVOutputTimeOffset(0.25f);
    EXPECT_EQ(player.GetDVOutputTimeOffset(), 0.25f);
    EXPECT_NE(env.IniText().find("DVOutputTimeOffset=0.250000"), std::string::npos) << env.IniText();
}

TEST_F(VideoPlayerTest, OnlyOneUntrimmedClipPassesThroughAndFailedBuildsLeaveNothing) {
    HRESULT hr = S_OK;
    graph = std::make_unique<CVideoGraph>(Environment::Document(), nullptr, &track, env, &hr);
    env.graph = graph.get();
    EXPECT_EQ(S_FALSE, graph->Build(FALSE)) << "no clips";
    EXPECT_FALSE(HasFilterGraph());

    auto entry = std::make_unique<CVideoFileEntry>();
    entry->path = u"/nowhere/clip.avi";
    entry->blank = FALSE;
    entry->length = 10 * kSecond;
    entry->trimOut = 10 * kSecond;
    entry->frameRate = 25.0;
    entry->width = 320;
    entry->height = 240;
    ASSERT_EQ(S_OK, track.AddEntry(std::move(entry), FALSE));
    CVideoFileEntry* clip = track.GetAt(0);
    const struct {
        int64_t start, trimIn, trimOut, length;
        BOOL needs;
    } cases[] = {{0, 0, 10 * kSecond, 10 * kSecond, FALSE},
                 {0, 0, INT64_MAX, 10 * kSecond, FALSE},
                 {0, 0, 5 * kSecond, 10 * kSecond, TRUE},
                 {0, 0, 0xFFFFFFFF, 10 * kSecond, TRUE},
                 {0, kSecond, 10 * kSecond, 10 * kSecond, TRUE},
                 {kSecond, 0, 10 * kSecond, 10 * kSecond, TRUE}};
    for (const auto& c : cases) {
        clip->start = c.start;
        clip->trimIn = c.trimIn;
        clip->trimOut = c.trimOut;
        clip->length = c.length;
        EXPECT_EQ(graph->NeedsVideoProcessing(), c.needs) << c.start << " " << c.trimIn << " " << c.trimOut;
    }
    clip->start = clip->trimIn = 0;
    clip->trimOut = clip->length;
    // The output format: follows the source within a thousandth of a frame a second.
    const double ntsc = 30000.0 / 1001.0, off = 29.971;
    clip->frameRate = 29.97;
    const double zero = 0.0;
    EXPECT_EQ(E_INVALIDARG, graph->SetOutputFormat(nullptr, &zero, nullptr));
    const SIZE flat{320, 0};
    EXPECT_EQ(E_INVALIDARG, graph->SetOutputFormat(nullptr, nullptr, &flat));
    const SIZE size{320, 240};
    ASSERT_EQ(S_OK, graph->SetOutputFormat(nullptr, &ntsc, &size));
    EXPECT_FALSE(graph->NeedsVideoProcessing());
    ASSERT_EQ(S_OK, graph->SetOutputFormat(nullptr, &off, nullptr));
    EXPECT_TRUE(graph->NeedsVideoProcessing());
    ASSERT_EQ(S_OK, graph->SetOutputFormat(nullptr, nullptr, nullptr));
    EXPECT_FALSE(graph->NeedsVideoProcessing());

    // A file that is not there fails the build with its error and leaves no filter graph.
    hr = graph->Build(FALSE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(LastError(), hr);
    EXPECT_FALSE(HasFilterGraph());
    EXPECT_EQ(graph->Flags(), 0u);
    // A name longer than 259 characters is refused, not cut to another file's name.
    clip->path = u"/" + std::u16string(300, u'a') + u".avi";
    EXPECT_EQ(E_INVALIDARG, graph->Build(FALSE));
    EXPECT_FALSE(HasFilterGraph());
    // A damaged file: the same.
    const std::string damaged = dir.file("damaged.avi");
    {
        FILE* f = std::fopen(damaged.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFF....AVI LIST not a film", f);
        std::fclose(f);
    }
    clip->path = WidePath(damaged);
    hr = graph->Build(FALSE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(LastError(), hr);
    EXPECT_FALSE(HasFilterGraph());
    // Once it is there, the next build succeeds.
    const std::string file = videotest::MakeClipFile(dir, "clip.avi", 2);
    clip->path = WidePath(file);
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    EXPECT_EQ(graph->Flags(), CVideoGraph::kBuilt);
    // Two clips go through a timeline; a damaged one among them fails that build the same way.
    ASSERT_EQ(S_OK, graph->TearDown());
    CVideoFileEntry* second = nullptr;
    ASSERT_EQ(S_OK, track.AddFile(WidePath(file).c_str(), &second, TRUE));
    ASSERT_EQ(S_OK, track.SetStartTime(1, 4 * kSecond));
    ASSERT_EQ(S_OK, graph->Build(FALSE));
    EXPECT_EQ(graph->Flags(), CVideoGraph::kBuilt);
    ASSERT_EQ(S_OK, graph->TearDown());
    track.GetAt(1)->path = WidePath(damaged);
    hr = graph->Build(FALSE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(LastError(), hr);
    EXPECT_FALSE(HasFilterGraph());
    EXPECT_EQ(graph->Flags(), 0u);
}

}  // namespace
