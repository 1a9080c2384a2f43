// After warm-up the buffer service of the audio source allocates nothing and calls no file
// function on the audio thread, with the disk thread reading ahead beside it, a loop cutting
// buffers, clips overlapping, a monitored input and loop tracks (one repeating, one playing once and finishing,
// one in slices following the tempo, and two moved to the project key: a whole loop of beats fitted to the
// tempo, and pitched slices).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

// A monitored input of silence.
struct SilentInput final : ILiveInputSource {
    LONG ReadInput(LONG, LONG frames, float* out) override {
        for (LONG i = 0; i < frames; ++i) out[i] = 0.0f;
        return 1;
    }
};

struct FixedKey final : IStreamKey {
    LONG KeyAt(LONGLONG) override { return 4; }
};

struct Discard final : IStreamOutput {
    HRESULT DeliverBuffer(LONG, const void*, LONG, LONG, LONG, BOOL) override { return S_OK; }
};

TEST(TracksRealTime, BufferServiceAllocatesNothingAfterWarmUp) {
    talvotest::TempDir dir;
    std::vector<float> samples(size_t(100000) * 2, 0.25f);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), samples));
    tracktest::ClipFiles files(dir.file("cache"));
    CClipFrameReader frames;
    CDiskReader reader(frames);
    Discard out;
    SilentInput input;
    CConstantStreamTempo tempo(9000, 44100);
    FixedKey key;
    for (LONG mixBits : {32, 64}) {
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.mixBits = mixBits;
        s.frames = &frames;
        s.liveInput = &input;
        s.removeDcOffset = TRUE;
        s.tempo = &tempo;
        s.key = &key;
        CAudioSource source(s);
        aud::CAudTrack a, b;
        {
            CAudioSource::EditGuard guard(source);
            a.PlaceClip(0, files.Clip(dir.file("f.wav"), 0, 100000), nullptr, nullptr, FALSE);
            a.PlaceClip(5000, files.Clip(dir.file("f.wav"), 100, 50000), nullptr, nullptr, FALSE);
            b.PlaceClip(300, files.Clip(dir.file("f.wav"), 7, 90000), nullptr, nullptr, FALSE);
            LONG id = 0;
            ASSERT_EQ(source.CreateStream(&a, 2, &id), S_OK);
            ASSERT_EQ(source.CreateStream(&b, 1, &id), S_OK);
            b.SetInput(0);
            b.SetInputEcho(TRUE);
            for (BOOL oneShot : {FALSE, TRUE}) {
                ASSERT_EQ(source.CreateLoopStream(&id), S_OK);
                std::vector<std::unique_ptr<CAudClip>> loop;
                loop.emplace_back(files.Clip(dir.file("f.wav"), 0, oneShot ? 20000 : 3000)->CloneClip());
                ASSERT_EQ(source.SetLoopEvents(id, std::move(loop), oneShot), S_OK);
            }
            // A loop of 4 beats in slices, following a tempo of 90 BPM.
            ASSERT_EQ(source.CreateLoopStream(&id), S_OK);
            std::vector<std::unique_ptr<CAudClip>> sliced;
            sliced.emplace_back(files.Clip(dir.file("f.wav"), 0, 88200)->CloneClip());
            sliced.back()->SetLoopEnabled(TRUE);
            sliced.back()->SetBeats(4);
            sliced.back()->SetPitchFollow(TRUE);
            ASSERT_EQ(source.SetLoopEvents(id, std::move(sliced), FALSE), S_OK);
            ASSERT_EQ(source.FindLoopStream(id)->GetSlices().size(), 16u);
            // A whole loop of 2 beats, lengthened to them at 90 BPM and moved up 4 semitones.
            ASSERT_EQ(source.CreateLoopStream(&id), S_OK);
            std::vector<std::unique_ptr<CAudClip>> whole;
            whole.emplace_back(files.Clip(dir.file("f.wav"), 0, 44100)->CloneClip());
            whole.back()->SetLoopEnabled(TRUE);
            whole.back()->SetLoopClip(TRUE);
            whole.back()->SetBeats(2);
            whole.back()->SetPitchFollow(TRUE);
            ASSERT_EQ(source.SetLoopEvents(id, std::move(whole), FALSE), S_OK);
        }
        ASSERT_TRUE(reader.Configure(16, 8192));
        ASSERT_TRUE(reader.SizePool({&a.Clips(), &b.Clips()}, TRUE, 2));
        ASSERT_EQ(source.SetBufferSize(512), S_OK);
        source.SetLoop(10000, 30000);
        ASSERT_TRUE(reader.StartThread());
        source.SetPlaying(TRUE);
        for (int i = 0; i < 20; ++i) source.Process(512);
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int i = 0; i < 200; ++i) {
            source.Process(i % 2 ? 512 : 333);
            talvotest::CountAllocationsOnThisThread(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            talvotest::CountAllocationsOnThisThread(true);
        }
        talvotest::CountAllocationsOnThisThread(false);
        EXPECT_EQ(talvotest::CountedAllocations(), 0) << mixBits;
        EXPECT_EQ(talvotest::CountedFileCalls(), 0) << mixBits;
        EXPECT_EQ(talvotest::CountedFrees(), 0) << mixBits;
        reader.StopThread();
        CAudioSource::EditGuard guard(source);
        a.RemoveAllClips();
        b.RemoveAllClips();
    }
}

// A one-shot that finishes has its frames freed by the disk thread within a few buffers, with no
// edit made: nothing is freed or allocated on the audio thread, and the clip list itself stays
// until the next edit (which the disk thread does not make).
TEST(TracksRealTime, AFinishedOneShotsFramesAreFreedByTheDiskThreadWithoutAnEdit) {
    talvotest::TempDir dir;
    std::vector<float> samples(size_t(20000) * 2, 0.25f);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), samples));
    tracktest::ClipFiles files(dir.file("cache"));
    CClipFrameReader frames;
    CDiskReader reader(frames);
    Discard out;
    CAudioSource::Services s;
    s.reader = &reader;
    s.output = &out;
    s.frames = &frames;
    CAudioSource source(s);
    LONG shot = -1, loop = -1;
    {
        CAudioSource::EditGuard guard(source);
        for (BOOL oneShot : {TRUE, FALSE}) {
            LONG id = -1;
            ASSERT_EQ(source.CreateLoopStream(&id), S_OK);
            std::vector<std::unique_ptr<CAudClip>> clips;
            clips.emplace_back(files.Clip(dir.file("f.wav"), 0, oneShot ? 5000 : 3000)->CloneClip());
            ASSERT_EQ(source.SetLoopEvents(id, std::move(clips), oneShot), S_OK);
            (oneShot ? shot : loop) = id;
        }
    }
    CLoopRemixStream* one = source.FindLoopStream(shot);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->GetResidentFrames(), nullptr);
    ASSERT_TRUE(reader.Configure(16, 1 << 20));  // passes asked for by the play position seldom
    ASSERT_EQ(source.SetBufferSize(256), S_OK);
    ASSERT_TRUE(reader.StartThread());
    source.SetPlaying(TRUE);
    ASSERT_EQ(source.Process(256), S_OK);  // warm-up
    talvotest::ResetCounts();
    int buffers = 0;
    talvotest::CountAllocationsOnThisThread(true);
    // 5000 frames last 20 buffers; the disk thread has 200 more (2 ms apart) to free them.
    for (; buffers < 220 && !one->FramesReleased(); ++buffers) {
        source.Process(256);
        talvotest::CountAllocationsOnThisThread(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        talvotest::CountAllocationsOnThisThread(true);
    }
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_TRUE(one->IsFinished());
    EXPECT_TRUE(one->FramesReleased()) << "after " << buffers << " buffers";
    EXPECT_GE(buffers, 19);
    EXPECT_EQ(one->GetResidentFrames(), nullptr);
    EXPECT_TRUE(one->HasContent()) << "the clips go at the next edit, not on the disk thread";
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFrees(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    // The repeating loop keeps its frames; the finished one-shot takes no share of the level (from
    // the next buffer on: the share is counted as a buffer begins).
    ASSERT_EQ(source.Process(256), S_OK);
    EXPECT_NE(source.FindLoopStream(loop)->GetResidentFrames(), nullptr);
    EXPECT_EQ(source.GetSoundingLoopCount(), 1);
    reader.StopThread();
    {
        CAudioSource::EditGuard guard(source);
    }
    EXPECT_FALSE(one->HasContent());
}

}  // namespace
