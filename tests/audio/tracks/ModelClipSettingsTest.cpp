// A project clip's fades, curves and mute, set on the model's clip object, reach the samples the
// track stream renders: checked against sox's fade and vol over the same source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "model/ClipObject.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackSox.h"

namespace {

// Keeps every stereo float buffer of stream 1.
struct Capture final : IStreamOutput {
    // Left and right are interleaved and each buffer is appended to the last, so 20000 rendered
    // frames leave 40000 floats.
    std::vector<float> samples;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(data);
        samples.insert(samples.end(), f, f + frames * channels);
        return S_OK;
    }
};

// Owns the reference CClip::Create hands out and releases it at the end of the scope. The pointer
// stays null when creation fails, so the tests assert it before use.
struct ClipRef {
    CClip* clip = nullptr;
    ClipRef() {
        IClip* made = nullptr;
        if (SUCCEEDED(CClip::Create(&made, 0))) clip = static_cast<CClip*>(made);
    }
    ~ClipRef() {
        if (clip) clip->Release();
    }
};

struct ModelClipSettings : ::testing::Test {
    talvotest::TempDir dir;
    void SetUp() override { TALVO_REQUIRE_COMMAND("sox"); }
    void Sox(const std::string& args) { tracktest::Sox(args); }
    double DifferenceDb(const std::string& a, const std::string& b) { return tracktest::DifferenceDb(a, b); }
    // The clip's frames [offset, offset + length) of in.wav placed at start on a track of that
    // gain, rendered for total frames in 500-frame buffers.
    std::vector<float> Render(IClipPlaySettings* settings, LONG start, LONG offset, LONG length, float gain,
                              LONG total) {
        tracktest::ClipFiles files(dir.file("cache"));
        aud::CAudTrack track;
        track.SetGain(gain);
        CClipFrameReader frames;
        CDiskReader reader(frames);
        Capture out;
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        // Declared after the track, reader and output, so it is destroyed before them and its
        // pointers to them hold for its whole life.
        CAudioSource source(s);
        {
            CAudioSource::EditGuard guard(source);
            // The settings go in as a bare pointer, so the caller's model clip has to outlive this
            // call; the tests hold it in a ClipRef.
            track.PlaceClip(start, files.Clip(dir.file("in.wav"), offset, length), nullptr, settings, FALSE);
            LONG id = 0;
            EXPECT_EQ(source.CreateStream(&track, 2, &id), S_OK);
        }
        EXPECT_TRUE(reader.Configure(64, 2000));
        EXPECT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 4));
        EXPECT_EQ(source.SetBufferSize(500), S_OK);
        source.SetOffline(TRUE);
        source.SetPlaying(TRUE);
        // Renders whole buffers, so total should be a multiple of 500: a total of 700 would render
        // 1000 frames.
        for (LONG done = 0; done < total; done += 500) EXPECT_EQ(source.Process(500), S_OK);
        // Rules out late disk reads as the cause of a difference or of silence.
        EXPECT_EQ(reader.GetUnderrunCount(), 0);
        {
            CAudioSource::EditGuard guard(source);
            track.RemoveAllClips();
        }
        return out.samples;
    }
};

TEST_F(ModelClipSettings, FadesAndCurvesOfTheModelClipSoundAsSoxFadesThem) {
    Sox("-n -r 44100 -c 2 -b 32 -e float " + dir.file("in.wav") + " synth 1 sine 300 sine 470 gain -2");
    struct Case {
        LONG inCurve, outCurve;
        const char* soxShape;  // sox's shape for both ends
    };
    // sox's inverted parabola rises as 1 - (1 - u)^2 and falls as 1 - u^2: curves 2 and -2 here.
    for (const Case c : {Case{1, 1, "t"}, Case{2, -2, "p"}}) {
        ClipRef model;
        ASSERT_NE(model.clip, nullptr);
        // The clip covers track frames 2000 to 32000 and plays source frames 700 to 30700.
        const LONG start = 2000, offset = 700, length = 30000;
        ASSERT_EQ(model.clip->SetSampleRange(start, start + length), S_OK);
        // On the track the fade in runs from 2000 to 6000 and the fade out from 23000 to 32000, so
        // the two never overlap and 17000 frames between them play at full level.
        ASSERT_EQ(model.clip->SetFades(4000, 9000), S_OK);
        ASSERT_EQ(model.clip->SetFadeCurves(c.inCurve, c.outCurve), S_OK);
        const std::vector<float> got = Render(model.clip->GetPlaySettings(), start, offset, length, 0.6f, 40000);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), got));
        // The trim comes first, so the fade's 30000s end counts from the clip's own start. The pad
        // restores the track position: 2000 + 30000 + 8000 gives the 40000 frames rendered above.
        Sox(dir.file("in.wav") + " -b 32 -e float " + dir.file("ref.wav") + " trim 700s 30000s fade " + c.soxShape +
            " 4000s 30000s 9000s vol 0.6 pad 2000s 8000s");
        EXPECT_LT(DifferenceDb(dir.file("out.wav"), dir.file("ref.wav")), -100.0) << c.soxShape;
    }
}

TEST_F(ModelClipSettings, AMutedModelClipRendersSilence) {
    Sox("-n -r 44100 -c 2 -b 32 -e float " + dir.file("in.wav") + " synth 1 sine 300");
    // Each flag is tried alone on a fresh clip, so one that fails to mute can't hide behind
    // another.
    for (const DWORD flag : {DWORD(1), DWORD(2), DWORD(4)}) {
        ClipRef model;
        ASSERT_NE(model.clip, nullptr);
        ASSERT_EQ(model.clip->SetSampleRange(0, 20000), S_OK);
        model.clip->SetFlags(7, flag);
        const std::vector<float> got = Render(model.clip->GetPlaySettings(), 0, 0, 20000, 1.0f, 20000);
        // Without this an empty render would also sum to zero and pass as silence.
        ASSERT_EQ(got.size(), size_t(40000));
        double energy = 0;
        // Squares can't cancel out, so a zero sum means no sample sounded.
        for (float f : got) energy += double(f) * f;
        EXPECT_EQ(energy, 0.0) << flag;
    }
    // Unmuted, the same clip is heard.
    ClipRef model;
    ASSERT_NE(model.clip, nullptr);
    ASSERT_EQ(model.clip->SetSampleRange(0, 20000), S_OK);
    const std::vector<float> got = Render(model.clip->GetPlaySettings(), 0, 0, 20000, 1.0f, 20000);
    double energy = 0;
    for (float f : got) energy += double(f) * f;
    // A full-scale sine averages 0.5 per squared sample, about 20000 over these 40000 samples, so
    // 100 leaves a wide margin.
    EXPECT_GT(energy, 100.0);
}

}  // namespace
