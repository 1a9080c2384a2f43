// Scrubbing the audio source: a negative rate renders the buffer before the position and moves
// it back by the buffer; scrubbing, stopped or playing, renders the clips and cuts no buffer at
// the loop end. The service times each buffer.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

struct Buffers final : IStreamOutput {
    std::vector<std::vector<float>> got;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(data);
        got.emplace_back(f, f + size_t(frames) * size_t(channels));
        return S_OK;
    }
};

struct Scrub : ::testing::Test {
    talvotest::TempDir dir;
    std::vector<float> ramp;
    std::unique_ptr<tracktest::ClipFiles> files;
    CClipFrameReader frames;
    CTimingRecord diskTimer;  // the engine's disk meter record
    CDiskReader reader{frames, &diskTimer};
    Buffers out;
    aud::CAudTrack track;
    std::unique_ptr<CAudioSource> source;

    void SetUp() override {
        // Frame i holds i / 65536 on the left and its negative on the right.
        ramp.resize(size_t(40000) * 2);
        for (size_t i = 0; i < 40000; ++i) ramp[2 * i] = -(ramp[2 * i + 1] = float(i) / 65536.0f);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("r.wav"), ramp));
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        source = std::make_unique<CAudioSource>(s);
        CAudioSource::EditGuard guard(*source);
        track.PlaceClip(0, files->Clip(dir.file("r.wav"), 0, 40000), nullptr, nullptr, FALSE);
        LONG id = 0;
        ASSERT_EQ(source->CreateStream(&track, 2, &id), S_OK);
    }
    void TearDown() override {
        CAudioSource::EditGuard guard(*source);
        track.RemoveAllClips();
    }
    void Prepare(LONG buffer) {
        ASSERT_TRUE(reader.Configure(8, 8192));
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, TRUE, 8));
        ASSERT_EQ(source->SetBufferSize(buffer), S_OK);
        source->SetOffline(TRUE);
    }
    // The buffer holds the ramp's frames [from, from + frames).
    void ExpectFrames(const std::vector<float>& got, LONG from, LONG frames) {
        ASSERT_EQ(got.size(), size_t(frames) * 2);
        for (LONG i = 0; i < frames; ++i) ASSERT_EQ(got[size_t(i) * 2], ramp[size_t(from + i) * 2]) << from << "+" << i;
    }
};

TEST_F(Scrub, BackwardsEachBufferIsTheOneBeforeThePosition) {
    Prepare(512);
    ASSERT_EQ(source->Seek(20000), S_OK);
    source->SetScrub(TRUE, -1.0);
    for (int b = 1; b <= 6; ++b) {
        ASSERT_EQ(source->Process(512), S_OK);
        EXPECT_EQ(source->GetMediaPosition(), 20000 - 512 * b);
        ExpectFrames(out.got.back(), 20000 - 512 * b, 512);
    }
    // Forwards again from where it got to.
    source->SetScrub(TRUE, 0.5);
    ASSERT_EQ(source->Process(512), S_OK);
    ExpectFrames(out.got.back(), 20000 - 512 * 6, 512);
    EXPECT_EQ(source->GetMediaPosition(), 20000 - 512 * 5);
    // Scrubbing ends: a stopped source renders silence and stays.
    source->SetScrub(FALSE, 0.0);
    ASSERT_EQ(source->Process(512), S_OK);
    EXPECT_EQ(out.got.back(), std::vector<float>(1024, 0.0f));
    EXPECT_EQ(source->GetMediaPosition(), 20000 - 512 * 5);
}

TEST_F(Scrub, AScrubRunsOverTheLoopEndAndPlayingCutsThere) {
    Prepare(1000);
    source->SetLoop(10000, 12000);
    ASSERT_EQ(source->Seek(11500), S_OK);
    source->SetPlaying(TRUE);
    source->SetScrub(TRUE, 1.0);
    ASSERT_EQ(source->Process(1000), S_OK);
    ExpectFrames(out.got.back(), 11500, 1000);
    EXPECT_EQ(source->GetMediaPosition(), 12500);
    // Not scrubbing, the loop cuts the buffer: A frames to the loop end, then from its start.
    source->SetScrub(FALSE, 0.0);
    ASSERT_EQ(source->Seek(11500), S_OK);
    ASSERT_EQ(source->Process(1000), S_OK);
    const std::vector<float>& cut = out.got.back();
    ExpectFrames(std::vector<float>(cut.begin(), cut.begin() + 1000), 11500, 500);
    ExpectFrames(std::vector<float>(cut.begin() + 1000, cut.end()), 10000, 500);
    EXPECT_EQ(source->GetMediaPosition(), 10500);
}

// Starting to play resets the service's timing record; each serviced buffer is one pass. The
// disk meter's record the reader was given times the reader's passes.
TEST_F(Scrub, TheServiceTimesEveryBuffer) {
    Prepare(256);
    diskTimer.Reset();
    ASSERT_EQ(&reader.ReadTimer(), &diskTimer);
    CTimingRecord& timing = source->GetServiceTiming();
    source->SetPlaying(TRUE);
    EXPECT_EQ(timing.GetAverage(), 0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(source->Process(256), S_OK);
    EXPECT_GT(timing.GetLast(), 0);
    const LONGLONG peak = timing.ReadPeak();
    EXPECT_GE(peak, timing.GetLast());
    EXPECT_GT(timing.GetAverage(), 0);
    EXPECT_GT(diskTimer.ReadPeak(), 0);
    EXPECT_GT(diskTimer.GetAverage(), 0);
    source->SetPlaying(FALSE);
    source->SetPlaying(TRUE);
    EXPECT_EQ(timing.GetAverage(), 0);
    EXPECT_EQ(timing.ReadPeak(), 0);
}

}  // namespace
