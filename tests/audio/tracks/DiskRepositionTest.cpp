// Repositioning the disk reader: an absolute target, a rewind of the last window and a target
// derived from the last two windows and the play position aim the next pass; while a pass runs an
// absolute target waits for its end (deltas adding up) and the other modes are dropped; while a
// pass that began with a reposition runs, every reposition is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

using namespace std::chrono_literals;

constexpr LONG kDerive = CDiskReader::kDeriveFromHistory;
constexpr LONG kRewind = CDiskReader::kRewind;

// Reads wait while the latch is shut (bounded); entered tells that a read began.
struct HeldFrames final : IClipFrameSource {
    CClipFrameReader real;
    std::mutex lock;
    std::condition_variable opened;
    bool shut = false;
    std::atomic<bool> entered{false};
    BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) override {
        entered.store(true);
        {
            std::unique_lock<std::mutex> l(lock);
            opened.wait_for(l, 20s, [this] { return !shut; });
        }
        return real.ReadClipFrames(clip, from, to, out);
    }
    void Shut(bool on) {
        {
            std::lock_guard<std::mutex> l(lock);
            shut = on;
        }
        opened.notify_all();
    }
};

struct Reposition : ::testing::Test {
    talvotest::TempDir dir;
    HeldFrames frames;
    CDiskReader reader{frames};
    aud::CAudTrack track;
    std::unique_ptr<tracktest::ClipFiles> files;

    void SetUp() override {
        std::vector<float> samples(size_t(200000) * 2, 0.125f);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), samples));
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        track.PlaceClip(0, files->Clip(dir.file("f.wav"), 0, 200000), nullptr, nullptr, FALSE);
        ASSERT_TRUE(reader.Configure(4, 2048));
        reader.SetLists({&track.Clips()});
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 2));
    }
    void TearDown() override { track.RemoveAllClips(); }
    // Passes that read at the play positions, one after the other.
    void PassesAt(std::initializer_list<LONG> positions) {
        for (LONG p : positions) {
            reader.SetPlayPosition(p);
            ASSERT_EQ(reader.RunPass(), S_OK);
        }
    }
    LONG LastWindow() {
        LONG last = -1;
        reader.GetWindowHistory(&last, nullptr);
        return last;
    }
    // Runs fn while a pass is held inside its first read (nothing held, so it reads).
    template <class F>
    void DuringPass(F fn) {
        reader.Reset();
        frames.entered.store(false);
        frames.Shut(true);
        std::thread pass([this] { reader.RunPass(); });
        for (int i = 0; i < 2000 && !frames.entered.load(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(frames.entered.load());
        fn();
        frames.Shut(false);
        pass.join();
    }
};

TEST_F(Reposition, EachModeAimsTheNextPassAsTheLastWindowsAndThePlayPositionSay) {
    struct Case {
        const char* name;
        std::vector<LONG> passes;  // play positions of the passes before
        LONG aimFirst;             // an absolute target aimed beforehand without a pass, or -1
        LONG play;                 // the play position then
        LONG delta, target;
        BOOL asked;                // a pass was asked for
        LONG aimed;                // where the next pass reads (-1: the play position)
    } cases[] = {
        {"absolute", {0, 10000}, -1, 10000, 100, 50000, TRUE, 49900},
        {"absolute below 0 after the delta", {0}, -1, 0, 500, 100, TRUE, 0},
        {"negative target", {0}, -1, 0, 0, -5, FALSE, -1},
        {"rewind", {20000, 30000}, -1, 31000, 500, kRewind, TRUE, 29500},
        {"derived, playing forwards", {20000, 30000}, -1, 31000, 0, kDerive, TRUE, 20000},
        {"derived, backwards, play behind", {30000, 20000}, -1, 15000, 0, kDerive, FALSE, 30000},
        {"derived, backwards, play past both", {30000, 20000}, 5000, 35000, 0, kDerive, TRUE, 20000},
        {"derived, back then ahead", {30000, 20000}, -1, 25000, 0, kDerive, TRUE, 30000},
        {"derived, play before the last", {30000, 20000}, 25000, 10000, 0, kDerive, FALSE, 25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (LONG p : c.passes) PassesAt({p});
        if (c.aimFirst >= 0) {
            ASSERT_TRUE(reader.Reposition(0, c.aimFirst));
        }
        reader.SetPlayPosition(c.play);
        EXPECT_EQ(reader.Reposition(c.delta, c.target), c.asked);
        EXPECT_EQ(reader.GetAimedWindow(), c.aimed);
        ASSERT_EQ(reader.RunPass(), S_OK);
        EXPECT_EQ(LastWindow(), c.aimed >= 0 ? c.aimed : c.play);
        EXPECT_EQ(reader.GetAimedWindow(), -1);  // the pass after follows the play position again
    }
    // A rewind moves the window before too.
    PassesAt({40000, 50000});
    ASSERT_TRUE(reader.Reposition(300, kRewind));
    LONG last = 0, before = 0;
    reader.GetWindowHistory(&last, &before);
    EXPECT_EQ(last, 39700);
}

TEST_F(Reposition, DuringAPassAnAbsoluteTargetWaitsForItsEndAndTheOthersAreDropped) {
    PassesAt({0, 10000});
    reader.SetPlayPosition(12000);
    DuringPass([&] {
        EXPECT_FALSE(reader.Reposition(10, 60000));
        EXPECT_FALSE(reader.Reposition(20, 70000));
    });
    EXPECT_EQ(LastWindow(), 12000);
    EXPECT_EQ(reader.GetAimedWindow(), 70000 - 30);
    ASSERT_EQ(reader.RunPass(), S_OK);
    EXPECT_EQ(LastWindow(), 70000 - 30);

    reader.SetPlayPosition(80000);
    DuringPass([&] {
        EXPECT_FALSE(reader.Reposition(0, kRewind));
        EXPECT_FALSE(reader.Reposition(0, kDerive));
    });
    EXPECT_EQ(reader.GetAimedWindow(), -1);
    ASSERT_EQ(reader.RunPass(), S_OK);
    EXPECT_EQ(LastWindow(), 80000);
}

TEST_F(Reposition, WhileAPassThatBeganWithARepositionRunsEveryRepositionIsRefused) {
    PassesAt({0});
    ASSERT_TRUE(reader.Reposition(0, 100000));
    DuringPass([&] {
        for (LONG target : {LONG(5000), kRewind, kDerive}) EXPECT_FALSE(reader.Reposition(0, target)) << target;
    });
    EXPECT_EQ(LastWindow(), 100000);
    EXPECT_EQ(reader.GetAimedWindow(), -1);
}

}  // namespace
