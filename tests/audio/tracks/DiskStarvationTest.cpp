// The audio thread against a disk that stalls or fails: it never waits, plays silence where data
// is missing, counts the underruns, and is exact again once the reads come back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Reads wait while the latch is shut (bounded, so a broken test cannot hang); a read can be made
// to fail once.
struct LatchedFrames final : IClipFrameSource {
    CClipFrameReader real;
    std::mutex lock;
    std::condition_variable opened;
    bool shut = false;
    std::atomic<int> failAt{-1};
    std::atomic<int> reads{0};
    BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) override {
        {
            std::unique_lock<std::mutex> l(lock);
            opened.wait_for(l, 20s, [this] { return !shut; });
        }
        if (reads.fetch_add(1) == failAt.load()) return FALSE;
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

// The last buffer of the stream, kept.
struct LastBuffer final : IStreamOutput {
    std::vector<float> data;
    HRESULT DeliverBuffer(LONG, const void* p, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(p);
        data.assign(f, f + frames * channels);
        return S_OK;
    }
};

constexpr LONG kBuffer = 256;
constexpr LONG kFrames = 200000;

struct Starvation : ::testing::Test {
    talvotest::TempDir dir;
    std::vector<float> file;  // stereo frames of the clip's file
    LatchedFrames frames;
    CDiskReader reader{frames};
    LastBuffer out;
    aud::CAudTrack track;
    std::unique_ptr<tracktest::ClipFiles> files;
    std::unique_ptr<CAudioSource> source;
    pid_t diskThread = 0;

    void SetUp() override {
        file.resize(size_t(kFrames) * 2);
        for (size_t i = 0; i < file.size(); ++i) file[i] = float(i % 9973) / 9973.0f - 0.5f;
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), file));
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        CAudClip* clip = files->Clip(dir.file("f.wav"), 0, kFrames);
        ASSERT_NE(clip, nullptr);
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        source = std::make_unique<CAudioSource>(s);
        {
            CAudioSource::EditGuard guard(*source);
            track.PlaceClip(0, clip, nullptr, nullptr, FALSE);
            LONG id = 0;
            ASSERT_EQ(source->CreateStream(&track, 2, &id), S_OK);
        }
        ASSERT_TRUE(reader.Configure(4, 16 * kBuffer));
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 2));
        ASSERT_EQ(source->SetBufferSize(kBuffer), S_OK);
        ASSERT_TRUE(StartReader());
    }
    // Starts the disk thread and notes which it is.
    bool StartReader() {
        const std::set<pid_t> before = talvotest::ThreadIds();
        if (!reader.StartThread()) return false;
        diskThread = talvotest::NewThreadId(before, talvotest::ThreadIds());
        return diskThread != 0;
    }
    void TearDown() override {
        frames.Shut(false);
        reader.StopThread();
        if (source) {
            CAudioSource::EditGuard guard(*source);
            track.RemoveAllClips();
        }
    }
    // n buffers on a thread of their own; a stall of more than 10 s fails.
    void Play(int n, const std::function<void(LONG position)>& check = {}) {
        auto done = std::async(std::launch::async, [&] {
            for (int i = 0; i < n; ++i) {
                const LONG at = source->GetMediaPosition();
                source->Process(kBuffer);
                if (check) check(at);
            }
        });
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the audio thread waited";
        done.get();
    }
    bool Exact(LONG at) const {
        for (LONG i = 0; i < kBuffer * 2; ++i)
            if (out.data[size_t(i)] != file[size_t(at) * 2 + size_t(i)]) return false;
        return true;
    }
    bool Silent() const {
        for (float v : out.data)
            if (v != 0.0f) return false;
        return true;
    }
    // Until the disk thread owes nothing: every pass asked of it has begun, and it sleeps (so
    // the last one has ended).
    void WaitQuiet() {
        ASSERT_TRUE(talvotest::WaitUntil(
            [&] { return !reader.HasPendingPass() && talvotest::ThreadAsleep(diskThread); }));
    }
    // Buffers paced at about their length until one is exact; the positions it took.
    bool PlayUntilExact(int limit) {
        for (int i = 0; i < limit; ++i) {
            const LONG at = source->GetMediaPosition();
            source->Process(kBuffer);
            if (Exact(at)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(Starvation, StalledDiskPlaysSilenceWithoutWaitingAndRecovers) {
    // The disk stalls from the first read on: the pass the thread ran at its start is undone.
    reader.StopThread();
    reader.Reset();
    frames.Shut(true);
    ASSERT_TRUE(StartReader());
    source->SetPlaying(TRUE);
    Play(40, [&](LONG) { EXPECT_TRUE(Silent()); });
    EXPECT_GE(reader.GetUnderrunCount(), 40);
    frames.Shut(false);
    ASSERT_TRUE(PlayUntilExact(400));
    WaitQuiet();
    // From here on, with the disk thread given the time its passes take (how fast it keeps up
    // is the benchmark's business, not this test's), every buffer is the file at its position.
    const LONG before = reader.GetUnderrunCount();
    for (int i = 0; i < 50; ++i) {
        const LONG at = source->GetMediaPosition();
        source->Process(kBuffer);
        ASSERT_TRUE(Exact(at)) << "buffer at " << at;
        WaitQuiet();
    }
    EXPECT_EQ(reader.GetUnderrunCount(), before);
}

TEST_F(Starvation, AReadErrorLeavesRepositioningWorking) {
    // The next read fails: the first of a pass that starts with nothing held.
    reader.StopThread();
    reader.Reset();
    frames.failAt.store(frames.reads.load());
    ASSERT_TRUE(StartReader());
    source->SetPlaying(TRUE);
    ASSERT_TRUE(PlayUntilExact(400));
    EXPECT_GE(reader.GetReadErrorCount(), 1);
    for (LONG target : {150000, 1000, 77777}) {
        source->Seek(target);
        ASSERT_TRUE(PlayUntilExact(400)) << "after a seek to " << target;
        EXPECT_GE(source->GetMediaPosition(), target);
    }
}

}  // namespace
