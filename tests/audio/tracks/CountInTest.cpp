// The audio source's count-in: for its length (rounded up to whole blocks) a track stream delivers
// silence and reads nothing while the click's track (on an output that sounds during a count-in)
// plays the count-in's positions, from what the rounding added before the start on, so that the
// count ends as the count-in does; then the source is back at the start, its
// callback hears of the end and that the count-in has passed there, and the track plays its clip
// from the start, sample for sample as written in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audio/engine/EngineServices.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/audio/tracks/StreamSamples.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

constexpr LONG kClickOutput = -5;
constexpr float kClickLevel = 0.5f;

// The synth outputs: kClickOutput sounds during a count-in, and is kClickLevel on both sides
// whenever it was rendered; every render is noted (position, frames, count-in or not).
struct Outputs final : ISynthOutputSource {
    struct Render {
        LONGLONG position;
        LONG frames;
        bool countIn;
    };
    std::vector<Render> renders;
    HRESULT SetBufferSize(LONG) override { return S_OK; }
    HRESULT StreamSynths(LONGLONG position, LONG frames, BOOL) override {
        renders.push_back({position, frames, false});
        return S_OK;
    }
    HRESULT StreamCountIn(LONGLONG position, LONG frames) override {
        renders.push_back({position, frames, true});
        return S_OK;
    }
    BOOL SoundsDuringCountIn(LONG output) override { return output == kClickOutput; }
    LONG ReadOutput(LONG output, LONG, LONG frames, float* out) override {
        if (output != kClickOutput) return 0;
        for (LONG i = 0; i < 2 * frames; ++i) out[i] = kClickLevel;
        return 2;
    }
};

struct Collect final : IStreamOutput {
    std::map<LONG, std::vector<float>> samples;  // by stream id
    HRESULT DeliverBuffer(LONG id, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        std::vector<float>& s = samples[id];
        s.insert(s.end(), static_cast<const float*>(data), static_cast<const float*>(data) + frames * channels);
        return S_OK;
    }
};

struct Notices final : ICountInCallback {
    std::vector<std::string> heard;
    LONGLONG passedAt = -1;
    void CountInPassed(LONGLONG position) override {
        heard.push_back("passed");
        passedAt = position;
    }
    void CountInEnded() override { heard.push_back("ended"); }
};

class CountIn : public testing::Test {
protected:
    void SetUp() override {
        std::vector<float> v(size_t(kLength) * 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = tracktest::PatternSample(i);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), v));
        services.reader = &reader;
        services.output = &out;
        services.synthOutputs = &outputs;
        source = std::make_unique<CAudioSource>(services);
        CAudioSource::EditGuard guard(*source);
        track.PlaceClip(0, files.Clip(dir.file("f.wav"), 0, kLength), nullptr, nullptr, FALSE);
        ASSERT_EQ(source->CreateStream(&track, 2, &trackId), S_OK);
        click.SetInput(kClickOutput);
        ASSERT_EQ(source->CreateStream(&click, 2, &clickId), S_OK);
    }
    void TearDown() override {
        CAudioSource::EditGuard guard(*source);
        track.RemoveAllClips();
    }
    void Start(LONG buffer, LONG position) {
        ASSERT_TRUE(reader.Configure(16, 4096));
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 8));
        ASSERT_EQ(source->SetBufferSize(buffer), S_OK);
        source->SetOffline(TRUE);
        ASSERT_EQ(source->Seek(position), S_OK);
        source->SetPlaying(TRUE);
    }

    static constexpr LONG kLength = 12000;
    talvotest::TempDir dir;
    tracktest::ClipFiles files{dir.file("cache")};
    CClipFrameReader frames;
    CDiskReader reader{frames};
    Collect out;
    Outputs outputs;
    Notices notices;
    CAudioSource::Services services;
    std::unique_ptr<CAudioSource> source;
    aud::CAudTrack track, click;
    LONG trackId = 0, clickId = 0;
};

// Lengths and blocks, with what the count-in then lasts: rounded up to whole blocks, and as given
// without a block.
TEST_F(CountIn, TheTrackIsSilentForTheCountInAndPlaysItsClipFromTheStartAfter) {
    struct Case {
        LONG length, block, buffer, start, lasts;
    } cases[] = {{1000, 256, 256, 0, 1024}, {1024, 256, 256, 0, 1024}, {900, 0, 100, 3000, 900}, {1, 300, 300, 500, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " frames in blocks of " << c.block << " from " << c.start);
        if (&c != cases) {
            TearDown();
            out.samples.clear();
            outputs.renders.clear();
            notices = Notices{};
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        ASSERT_NO_FATAL_FAILURE(Start(c.buffer, c.start));
        ASSERT_EQ(source->SetCountIn(TRUE, c.length, c.block, &notices), S_OK);
        EXPECT_EQ(source->GetCountInLength(), c.lasts);
        EXPECT_FALSE(source->IsCountInDone());
        const LONG during = c.lasts / c.buffer, after = 4;
        for (LONG b = 0; b < during; ++b) {
            ASSERT_EQ(source->Process(c.buffer), S_OK);
            EXPECT_FALSE(source->IsCountInDone()) << "buffer " << b;
        }
        EXPECT_TRUE(notices.heard.empty()) << "the count-in ended before its last buffer was served";
        for (LONG b = 0; b < after; ++b) ASSERT_EQ(source->Process(c.buffer), S_OK);
        EXPECT_TRUE(source->IsCountInDone());
        EXPECT_EQ(notices.heard, (std::vector<std::string>{"ended", "passed"}));
        EXPECT_EQ(notices.passedAt, c.start);
        EXPECT_EQ(source->GetMediaPosition(), c.start + after * c.buffer);

        // The synths: the count-in's positions (the rounding's frames before the start), then the
        // timeline from the start.
        ASSERT_EQ(outputs.renders.size(), size_t(during + after));
        for (LONG b = 0; b < during + after; ++b) {
            const bool counting = b < during;
            EXPECT_EQ(outputs.renders[size_t(b)].countIn, counting) << "buffer " << b;
            const LONG lead = c.lasts - c.length;
            EXPECT_EQ(outputs.renders[size_t(b)].position, counting ? c.start - lead + b * c.buffer : c.start + (b - during) * c.buffer)
                << "buffer " << b;
        }
        // The track: silence through the count-in, then the file from the start on.
        const std::vector<float>& heard = out.samples[trackId];
        ASSERT_EQ(heard.size(), size_t(during + after) * size_t(c.buffer) * 2);
        size_t wrong = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            const size_t countIn = size_t(during) * size_t(c.buffer) * 2;
            const float want = i < countIn ? 0.0f : tracktest::PatternSample(size_t(c.start) * 2 + i - countIn);
            if (heard[i] != want && wrong++ < 5) ADD_FAILURE() << "sample " << i << ": " << heard[i] << " != " << want;
        }
        EXPECT_EQ(wrong, 0u);
        // The click: heard all along.
        const std::vector<float>& clicked = out.samples[clickId];
        ASSERT_EQ(clicked.size(), heard.size());
        EXPECT_EQ(size_t(std::count(clicked.begin(), clicked.end(), kClickLevel)), clicked.size());
        EXPECT_EQ(reader.GetUnderrunCount(), 0);
    }
}

// Without a callback, with no length or switched off, there is no count-in: the track plays at once.
// A count-in switched off while it runs tells its callback nothing and ends there.
TEST_F(CountIn, NoneWithoutCallbackOrLengthAndACancelledOneTellsNoOne) {
    Start(256, 0);
    ASSERT_EQ(source->SetCountIn(TRUE, 1000, 256, nullptr), S_OK);
    EXPECT_TRUE(source->IsCountInDone());
    ASSERT_EQ(source->SetCountIn(TRUE, 0, 256, &notices), S_OK);
    EXPECT_TRUE(source->IsCountInDone());
    ASSERT_EQ(source->Process(256), S_OK);
    ASSERT_EQ(outputs.renders.size(), 1u);
    EXPECT_FALSE(outputs.renders[0].countIn);
    EXPECT_EQ(out.samples[trackId][0], tracktest::PatternSample(0));

    ASSERT_EQ(source->SetCountIn(TRUE, 1024, 256, &notices), S_OK);
    ASSERT_EQ(source->Process(256), S_OK);
    EXPECT_TRUE(outputs.renders.back().countIn);
    ASSERT_EQ(source->SetCountIn(FALSE, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(source->IsCountInDone());
    for (int b = 0; b < 6; ++b) ASSERT_EQ(source->Process(256), S_OK);
    EXPECT_TRUE(notices.heard.empty());
    EXPECT_FALSE(outputs.renders.back().countIn);
}

// A seek while the count-in runs moves where it leads to: after it the track plays from there.
TEST_F(CountIn, ASeekDuringTheCountInMovesWhereItLeads) {
    Start(256, 0);
    ASSERT_EQ(source->SetCountIn(TRUE, 1024, 256, &notices), S_OK);
    ASSERT_EQ(source->Process(256), S_OK);
    ASSERT_EQ(source->Seek(5000), S_OK);
    for (int b = 0; b < 3; ++b) ASSERT_EQ(source->Process(256), S_OK);
    // The count-in goes on in its phase.
    EXPECT_EQ(outputs.renders.back().position, 5000 + 3 * 256);
    EXPECT_FALSE(source->IsCountInDone());
    ASSERT_EQ(source->Process(256), S_OK);
    EXPECT_EQ(notices.passedAt, 5000);
    const std::vector<float>& heard = out.samples[trackId];
    ASSERT_EQ(heard.size(), size_t(5 * 256 * 2));
    EXPECT_EQ(heard[4 * 256 * 2], tracktest::PatternSample(5000 * 2));
    EXPECT_EQ(heard[4 * 256 * 2 - 1], 0.0f);
}

}  // namespace
