// Input monitoring: a monitoring track's stream plays its live input, stopped or playing; one
// channel of a device is heard on both sides at +3 dB; the DC offset filter takes an offset out;
// a buffer cut at the loop end reads each captured frame once.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackSox.h"

namespace {

// A capture device standing in for the engine's inputs: input 1 plays the samples (one channel)
// on from where the last read ended.
struct PlayedInput final : ILiveInputSource {
    std::vector<float> samples;
    size_t at = 0;
    LONG ReadInput(LONG input, LONG frames, float* out) override {
        if (input != 1) return 0;
        for (LONG i = 0; i < frames; ++i) out[i] = at < samples.size() ? samples[at++] : 0.0f;
        return 1;
    }
};

struct Collected final : IStreamOutput {
    std::vector<float> data;
    HRESULT DeliverBuffer(LONG, const void* p, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(p);
        data.insert(data.end(), f, f + size_t(frames) * size_t(channels));
        return S_OK;
    }
};

struct LiveInput : ::testing::Test {
    CClipFrameReader frames;
    CDiskReader reader{frames};
    PlayedInput input;
    Collected out;
    aud::CAudTrack track;
    std::unique_ptr<CAudioSource> source;

    void Make(BOOL removeDcOffset) {
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.liveInput = &input;
        s.removeDcOffset = removeDcOffset;
        source = std::make_unique<CAudioSource>(s);
        CAudioSource::EditGuard guard(*source);
        LONG id = 0;
        ASSERT_EQ(source->CreateStream(&track, 2, &id), S_OK);
        track.SetInput(1);
        track.SetInputEcho(TRUE);
    }
    void Run(LONG buffer, LONG total) {
        ASSERT_EQ(source->SetBufferSize(buffer), S_OK);
        for (LONG done = 0; done < total; done += buffer) ASSERT_EQ(source->Process(buffer), S_OK);
    }
    std::vector<float> Channel(int c) const {
        std::vector<float> v;
        for (size_t i = size_t(c); i < out.data.size(); i += 2) v.push_back(out.data[i]);
        return v;
    }
};

// sox's RMS level of each side against the input's, transport stopped.
TEST_F(LiveInput, AMonoInputIsHeardOnBothSidesThreeDecibelsUp) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    for (int i = 0; i < 44100; ++i) input.samples.push_back(float(0.3 * std::sin(i * 0.0627) + 0.1 * std::sin(i * 0.31)));
    ASSERT_TRUE(probewav::Write(dir.file("mono.wav"), [&] {
        probewav::Wav w = probewav::FloatWav(input.samples, 1);
        w.rate = 44100;
        return w;
    }()));
    Make(FALSE);
    Run(441, 44100);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), out.data));
    auto rmsDb = [&](const std::string& file, const std::string& effect) {
        const std::string text = tracktest::Sox(file + " -n " + effect + " stats");
        const size_t at = text.find("RMS lev dB");
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 10);
    };
    const double in = rmsDb(dir.file("mono.wav"), "");
    for (const char* side : {"1", "2"})
        EXPECT_NEAR(rmsDb(dir.file("out.wav"), std::string("remix ") + side), in + 3.01, 0.02) << side;
    // Not monitoring: nothing is heard.
    track.SetInputEcho(FALSE);
    out.data.clear();
    Run(441, 4410);
    for (float v : out.data) ASSERT_EQ(v, 0.0f);
}

TEST_F(LiveInput, TheDcOffsetFilterTakesAnOffsetOutWithinASecond) {
    input.samples.assign(44100, 0.1f);
    Make(TRUE);
    Run(512, 44100);
    const std::vector<float> left = Channel(0), right = Channel(1);
    ASSERT_GE(left.size(), size_t(44100));
    for (size_t i = 44100 - 512; i < 44100; ++i) {
        ASSERT_LT(std::fabs(left[i]), 0.001f) << i;
        ASSERT_LT(std::fabs(right[i]), 0.001f) << i;
    }
}

// Playing over a loop whose end cuts buffers: the captured frames come out in order, none twice,
// none left out, and the track's gain and phase apply.
TEST_F(LiveInput, ABufferCutAtTheLoopEndReadsEachCapturedFrameOnce) {
    for (int i = 0; i < 20000; ++i) input.samples.push_back(float(i) / 32768.0f);
    Make(FALSE);
    track.SetGain(0.5f);
    track.SetPhase(0);
    ASSERT_EQ(source->SetBufferSize(1000), S_OK);
    source->SetLoop(300, 2750);
    source->SetPlaying(TRUE);
    Run(1000, 20000);
    const std::vector<float> left = Channel(0);
    ASSERT_EQ(left.size(), size_t(20000));
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(left[i], -0.5 * 1.4142135623730951 * double(i) / 32768.0, 1e-6) << i;
}

}  // namespace
