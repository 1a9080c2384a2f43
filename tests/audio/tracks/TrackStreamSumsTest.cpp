// A track stream's samples between the fades, checked one by one against the sum as written out
// here (file sample times the track and clip gain, then times the side's pan, added to silence):
// whatever body the processor runs must give those bytes, for float and double mixing and buffer
// lengths that leave odd tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/audio/tracks/StreamSamples.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace {

struct Settings final : IClipPlaySettings {
    double volume = 0.83, pan = 0.3;
    void GetFades(Fades* f) override { *f = Fades{}; }
    BOOL IsMuted() override { return FALSE; }
    void GetVolumePan(double* v, double* p) override {
        *v = volume;
        *p = pan;
    }
    const ClipPlayEnvelopes* GetEnvelopes() override { return nullptr; }
    IClipEffectsPass* GetEffectsPass() override { return nullptr; }
};

TEST(TrackStreamSums, PlainStretchEqualsTheSumFrameByFrame) {
    talvotest::TempDir dir;
    constexpr LONG kLength = 4000;
    std::vector<float> v(size_t(kLength) * 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = tracktest::PatternSample(i);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), v));
    tracktest::ClipFiles files(dir.file("cache"));
    // A track in mono (channel mode 1) plays the mean of the two sides on both; one with its
    // phase inverted the same sums negated.
    struct Case {
        LONG mixBits, buffer, mode, phase;
    } cases[] = {{32, 101, 2, 1}, {64, 101, 2, 1}, {32, 64, 2, 1}, {64, 7, 2, 1},
                 {32, 101, 1, 1}, {64, 7, 1, 0},   {32, 64, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mixBits << "-bit, " << c.buffer << " frames, mode " << c.mode
                                        << ", phase " << c.phase);
        CClipFrameReader frames;
        CDiskReader reader(frames);
        tracktest::CollectSamples out;
        out.mixBits = c.mixBits;
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.mixBits = c.mixBits;
        CAudioSource source(s);
        aud::CAudTrack track;
        track.SetGainDb(-3.7f);
        track.SetBusValue(DWORD(c.phase));
        ASSERT_EQ(track.Rebuild(c.mode), S_OK);
        Settings settings;
        {
            CAudioSource::EditGuard guard(source);
            track.PlaceClip(0, files.Clip(dir.file("f.wav"), 0, kLength), nullptr, &settings, FALSE);
            LONG id = 0;
            ASSERT_EQ(source.CreateStream(&track, 2, &id), S_OK);
        }
        ASSERT_TRUE(reader.Configure(16, 4096));
        ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 8));
        ASSERT_EQ(source.SetBufferSize(c.buffer), S_OK);
        source.SetOffline(TRUE);
        source.SetPlaying(TRUE);
        const LONG buffers = 2000 / c.buffer;
        for (LONG b = 0; b < buffers; ++b) ASSERT_EQ(source.Process(c.buffer), S_OK);
        ASSERT_EQ(out.samples.size(), size_t(buffers) * size_t(c.buffer) * 2);
        const double g = double(track.GetGain()) * (c.phase ? 1.0 : -1.0) * settings.volume;
        const double side[2] = {std::min(2.0 * (1.0 - settings.pan), 1.0), std::min(2.0 * settings.pan, 1.0)};
        // A side as the stereo sum gives it, in the mixing precision.
        const auto stereo = [&](size_t i) {
            const double x = double(tracktest::PatternSample(i)) * g * side[i % 2];
            return c.mixBits == 64 ? 0.0 + x : double(0.0f + float(x));
        };
        size_t wrong = 0;
        for (size_t i = 0; i < out.samples.size(); ++i) {
            const size_t left = i - i % 2;
            const double mean = (stereo(left) + stereo(left + 1)) * 0.5;
            const double want = c.mode == 2 ? stereo(i) : c.mixBits == 64 ? mean : double(float(mean));
            if (out.samples[i] != want && wrong++ < 5) ADD_FAILURE() << "sample " << i << ": " << out.samples[i] << " != " << want;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(reader.GetUnderrunCount(), 0);
        CAudioSource::EditGuard guard(source);
        track.RemoveAllClips();
    }
}

}  // namespace
