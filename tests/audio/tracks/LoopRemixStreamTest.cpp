// Loop tracks: a loop clip repeats with its own length along the timeline, also across the
// transport loop's seam; loop tracks share the level by sqrt(1 / n); a one-shot plays once and is
// freed on the editing thread, never on the streaming one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/Interfaces.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackSox.h"

namespace {

constexpr LONG kRate = 44100;

// Every stream's buffers, one after the other.
struct StreamCapture final : IStreamOutput {
    std::map<LONG, std::vector<float>> streams;
    HRESULT DeliverBuffer(LONG id, const void* data, LONG frames, LONG channels, BOOL) override {
        const float* f = static_cast<const float*>(data);
        std::vector<float>& out = streams[id];
        out.insert(out.end(), f, f + size_t(frames) * size_t(channels));
        return S_OK;
    }
};

struct LoopTracks : ::testing::Test {
    talvotest::TempDir dir;
    CClipFrameReader frames;
    CDiskReader reader{frames};
    StreamCapture out;
    std::unique_ptr<tracktest::ClipFiles> files;
    std::unique_ptr<CAudioSource> source;

    void SetUp() override {
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.frames = &frames;
        source = std::make_unique<CAudioSource>(s);
    }
    // A loop stream playing the whole WAV of the length (frames).
    LONG LoopOf(const std::string& path, LONG length, BOOL oneShot = FALSE) {
        LONG id = -1;
        CAudioSource::EditGuard guard(*source);
        EXPECT_EQ(source->CreateLoopStream(&id), S_OK);
        std::vector<std::unique_ptr<CAudClip>> clips;
        clips.emplace_back(Owned(path, length));
        EXPECT_EQ(source->SetLoopEvents(id, std::move(clips), oneShot), S_OK);
        return id;
    }
    // A clip of its own over the file (the stream owns the clips it plays).
    std::unique_ptr<CAudClip> Owned(const std::string& path, LONG length) {
        CAudClip* made = files->Clip(path, 0, length);
        EXPECT_NE(made, nullptr);
        return std::unique_ptr<CAudClip>(made ? made->CloneClip() : nullptr);
    }
    void Play(LONG buffer, LONG total) {
        ASSERT_EQ(source->SetBufferSize(buffer), S_OK);
        source->Seek(0);
        source->SetPlaying(TRUE);
        for (LONG done = 0; done < total; done += buffer) ASSERT_EQ(source->Process(buffer), S_OK);
    }
    void Tone(const std::string& path, const char* seconds) {
        tracktest::Sox("-n -r 44100 -c 2 -b 16 " + path + " synth " + seconds + " sine 441 sine 662 gain -4");
    }
};

// The transport loops over [1.0 s, 1.5 s) for 10 s of a 0.3 s loop clip (the loop is no multiple
// of the clip, and 1000-frame buffers cross its end): sox's splice of the repeated clip.
TEST_F(LoopTracks, ALoopClipRepeatsAlongTheTimelineAndAcrossTheTransportLoop) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string c = dir.file("c.wav");
    Tone(c, "0.3");
    const LONG id = LoopOf(c, 13230);
    source->SetLoop(kRate, kRate * 3 / 2);
    Play(1000, 10 * kRate);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), out.streams[id]));

    tracktest::Sox(c + " " + dir.file("timeline.wav") + " repeat 9");
    tracktest::Sox(dir.file("timeline.wav") + " " + dir.file("pre.wav") + " trim 0 66150s");
    tracktest::Sox(dir.file("timeline.wav") + " " + dir.file("loop.wav") + " trim 44100s 22050s repeat 16");
    tracktest::Sox(dir.file("pre.wav") + " " + dir.file("loop.wav") + " " + dir.file("ref.wav"));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("ref.wav")), std::to_string(10 * kRate) + "\n");
    EXPECT_EQ(LONG(out.streams[id].size()), 2 * 10 * kRate);
    const std::string stats =
        tracktest::Sox("-m -v 1 " + dir.file("ref.wav") + " -v -1 " + dir.file("out.wav") + " -n stats");
    const size_t at = stats.find("Max level");
    ASSERT_NE(at, std::string::npos) << stats;
    EXPECT_LE(std::atof(stats.c_str() + at + 9), 1.0 / 32768 + 1e-6);
}

TEST_F(LoopTracks, LoopTracksShareTheLevelBySquareRootAndAMutedOneTakesNoShare) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 4410);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i) * 0.01)) * 0.5f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    const LONG first = LoopOf(c, 4410), second = LoopOf(c, 4410);
    EXPECT_EQ(source->GetSoundingLoopCount(), 2);
    Play(441, 4410);
    for (LONG id : {first, second}) {
        ASSERT_EQ(out.streams[id].size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(out.streams[id][i], samples[i] * std::sqrt(0.5), 1e-6) << id << " at " << i;
    }
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->SetLoopMute(second, TRUE), S_OK);
    }
    EXPECT_EQ(source->GetSoundingLoopCount(), 1);
    out.streams.clear();
    for (LONG done = 0; done < 4410; done += 441) ASSERT_EQ(source->Process(441), S_OK);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_NEAR(out.streams[first][i], samples[i], 1e-6) << i;
        ASSERT_EQ(out.streams[second][i], 0.0f) << i;
    }
    // Neither a track stream nor no stream takes loop clips.
    std::vector<std::unique_ptr<CAudClip>> none;
    CAudioSource::EditGuard guard(*source);
    EXPECT_EQ(source->SetLoopEvents(999, std::move(none), FALSE), E_INVALIDARG);
    EXPECT_EQ(source->SetLoopEvents(first, {}, FALSE), S_FALSE);
}

TEST_F(LoopTracks, AOneShotPlaysOnceAndIsFreedOnTheEditingThread) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1000) / 2000.0f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    ASSERT_EQ(source->SetBufferSize(512), S_OK);
    source->Seek(0);
    source->SetPlaying(TRUE);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(source->Process(512), S_OK);  // nothing to play yet
    const LONG id = LoopOf(c, 3000, TRUE);
    CLoopRemixStream* loop = source->FindLoopStream(id);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetTriggerPos(), -1);
    out.streams.clear();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(source->Process(512), S_OK);
    EXPECT_EQ(loop->GetTriggerPos(), 1024);  // where it was triggered
    const std::vector<float>& played = out.streams[id];
    ASSERT_EQ(played.size(), size_t(2 * 5120));
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], i < samples.size() ? samples[i] : 0.0f) << i;
    // Finished, but its clip is still held: the streaming thread frees nothing.
    EXPECT_TRUE(loop->IsFinished());
    EXPECT_TRUE(loop->HasContent());
    { CAudioSource::EditGuard guard(*source); }
    EXPECT_FALSE(loop->HasContent());
    EXPECT_EQ(source->GetSoundingLoopCount(), 0);
}

}  // namespace
