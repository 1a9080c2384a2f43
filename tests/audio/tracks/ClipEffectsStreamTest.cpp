// A track stream plays a clip that has effects through them: the clip's frames go through its
// effects (here a half gain that, once its input falls silent, holds a tail for a while) and
// are added to the track's dry clips; the effects hear silence after their clip ends, so the
// tail is heard; clips that share effects go through them together, once a buffer; effects
// switched off leave the clip dry. Every sample is checked against the sum written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/audio/tracks/StreamSamples.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"

namespace clipfxstream {

// Halves its input; for kTail frames after its input was last heard it gives kTailValue.
struct HalfWithTail final : IClipEffectsPass {
    static constexpr LONG kTail = 300;
    static constexpr double kTailValue = 0.1;
    BOOL heard = TRUE;
    LONG calls = 0;
    LONG tailLeft = 0;
    BOOL IsHeard() override { return heard; }
    HRESULT Prepare(DWORD, DWORD) override { return S_OK; }
    BOOL Process(void* data, LONG frames, LONG channels, LONG mixBits) override {
        ++calls;
        if (mixBits == 64) Run(static_cast<double*>(data), frames, channels);
        else Run(static_cast<float*>(data), frames, channels);
        return TRUE;
    }
    template <class T>
    void Run(T* d, LONG frames, LONG channels) {
        for (LONG i = 0; i < frames; ++i) {
            T* f = d + size_t(i) * size_t(channels);
            bool any = false;
            for (LONG c = 0; c < channels; ++c) any = any || f[c] != T(0);
            if (any) {
                tailLeft = kTail;
                for (LONG c = 0; c < channels; ++c) f[c] = f[c] * T(0.5);
            } else if (tailLeft > 0) {
                --tailLeft;
                for (LONG c = 0; c < channels; ++c) f[c] = T(kTailValue);
            }
        }
    }
};

// The half gain with its tail, taking one channel only, as a plug-in that refuses stereo.
struct MonoHalfWithTail final : IClipEffectsPass {
    HalfWithTail half;
    LONG prepared = 1;
    LONG refused = 0;
    BOOL IsHeard() override { return TRUE; }
    HRESULT Prepare(DWORD, DWORD) override { return S_OK; }
    LONG PreparedChannels() override { return prepared; }
    BOOL Process(void* data, LONG frames, LONG channels, LONG mixBits) override {
        if (channels != 1) return ++refused, FALSE;
        return half.Process(data, frames, channels, mixBits);
    }
};

// Unity, centre unless told, and the effects given.
struct Settings final : IClipPlaySettings {
    IClipEffectsPass* pass = nullptr;
    double pan = 0.5;
    void GetFades(Fades* f) override { *f = Fades{}; }
    BOOL IsMuted() override { return FALSE; }
    void GetVolumePan(double* v, double* p) override {
        *v = 1.0;
        *p = pan;
    }
    IClipEffectsPass* GetEffectsPass() override { return pass; }
    const ClipPlayEnvelopes* GetEnvelopes() override { return nullptr; }
};

constexpr LONG kLength = 2000, kTotal = 4000;

class ClipEffectsStream : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<float> v(size_t(kLength) * 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = tracktest::PatternSample(i);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), v));
        // The mono file: the stereo file's left side.
        std::vector<float> left(static_cast<size_t>(kLength));
        for (size_t i = 0; i < left.size(); ++i) left[i] = tracktest::PatternSample(i * 2);
        probewav::Wav mono = probewav::FloatWav(left, 1);
        mono.rate = 44100;
        ASSERT_TRUE(probewav::Write(dir.file("mono.wav"), mono));
    }
    // Each clip of the file placed at its start with its settings, the track rendered for
    // kTotal frames in buffers of that length.
    std::vector<double> Render(const std::vector<std::pair<LONG, Settings*>>& clips, LONG mixBits, LONG buffer,
                               const std::vector<std::pair<LONG, Settings*>>& monoClips = {}) {
        tracktest::ClipFiles files(dir.file("cache"));
        CClipFrameReader frames;
        CDiskReader reader(frames);
        tracktest::CollectSamples out;
        out.mixBits = mixBits;
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.mixBits = mixBits;
        CAudioSource source(s);
        aud::CAudTrack track;
        {
            CAudioSource::EditGuard guard(source);
            for (const auto& [start, settings] : clips)
                track.PlaceClip(start, files.Clip(dir.file("f.wav"), 0, kLength), nullptr, settings, FALSE);
            for (const auto& [start, settings] : monoClips)
                track.PlaceClip(start, files.Clip(dir.file("mono.wav"), 0, kLength), nullptr, settings, FALSE);
            LONG id = 0;
            EXPECT_EQ(source.CreateStream(&track, 2, &id), S_OK);
        }
        EXPECT_TRUE(reader.Configure(16, 4096));
        EXPECT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 8));
        EXPECT_EQ(source.SetBufferSize(buffer), S_OK);
        source.SetOffline(TRUE);
        source.SetPlaying(TRUE);
        for (LONG done = 0; done + buffer <= kTotal; done += buffer) EXPECT_EQ(source.Process(buffer), S_OK);
        EXPECT_EQ(reader.GetUnderrunCount(), 0);
        CAudioSource::EditGuard guard(source);
        track.RemoveAllClips();
        return out.samples;
    }
    // The file's sample of a clip that starts at start, at timeline frame f (0 outside it).
    static double ClipSample(LONG start, LONG f, int c) {
        return f >= start && f < start + kLength ? double(tracktest::PatternSample(size_t(f - start) * 2 + size_t(c))) : 0.0;
    }
    template <class T>
    static size_t Misses(const std::vector<double>& got, const std::vector<T>& want) {
        size_t wrong = 0;
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            if (got[i] != double(want[i]) && wrong++ < 5)
                ADD_FAILURE() << "frame " << i / 2 << " side " << i % 2 << ": " << got[i] << " != " << double(want[i]);
        return wrong;
    }
    template <class T>
    void ExpectEffectsBesideADryClip(LONG mixBits, LONG buffer) {
        HalfWithTail pass, reference;
        Settings wet, dry;
        wet.pass = &pass;
        const std::vector<double> got = Render({{0, &wet}, {1000, &dry}}, mixBits, buffer);
        const size_t frames = size_t(kTotal / buffer * buffer);
        ASSERT_EQ(got.size(), frames * 2);
        // What the effects give for their clip followed by silence, in one run.
        std::vector<T> effects(frames * 2);
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c) effects[f * 2 + size_t(c)] = T(T(0) + T(ClipSample(0, LONG(f), c)));
        reference.Run(effects.data(), LONG(frames), 2);
        // The clip ends at kLength: the tail follows it, then silence.
        ASSERT_EQ(effects[size_t(kLength + 100) * 2], T(HalfWithTail::kTailValue));
        ASSERT_EQ(effects[size_t(kLength + HalfWithTail::kTail) * 2], T(0));
        std::vector<T> want(frames * 2);
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                want[f * 2 + size_t(c)] = T(T(T(0) + T(ClipSample(1000, LONG(f), c))) + effects[f * 2 + size_t(c)]);
        EXPECT_EQ(Misses(got, want), 0u);
        EXPECT_EQ(pass.calls, LONG(frames) / buffer) << "once a buffer, also after the clip";
    }

    talvotest::TempDir dir;
};

TEST_F(ClipEffectsStream, AClipPlaysThroughItsEffectsBesideADryClipAndItsTailIsHeard) {
    struct Case {
        LONG mixBits, buffer;
    } cases[] = {{32, 101}, {64, 101}, {32, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mixBits << "-bit, " << c.buffer << " frames");
        if (c.mixBits == 64) ExpectEffectsBesideADryClip<double>(c.mixBits, c.buffer);
        else ExpectEffectsBesideADryClip<float>(c.mixBits, c.buffer);
    }
}

// Two clips (overlapping from 1000 on) on one set of effects: the effects run once a buffer, on
// the two clips summed; switched off, both clips play dry and the effects never run.
TEST_F(ClipEffectsStream, ClipsSharingEffectsGoThroughThemTogetherAndEffectsSwitchedOffLeaveThemDry) {
    constexpr LONG kBuffer = 100;
    for (const BOOL heard : {TRUE, FALSE}) {
        SCOPED_TRACE(heard ? "heard" : "switched off");
        HalfWithTail pass, reference;
        pass.heard = heard;
        Settings a, b;
        a.pass = b.pass = &pass;
        const std::vector<double> got = Render({{0, &a}, {1000, &b}}, 32, kBuffer);
        ASSERT_EQ(got.size(), size_t(kTotal) * 2);
        std::vector<float> want(size_t(kTotal) * 2);
        for (LONG f = 0; f < kTotal; ++f)
            for (int c = 0; c < 2; ++c)
                want[size_t(f) * 2 + size_t(c)] =
                    float(float(0.0f + float(ClipSample(0, f, c))) + float(ClipSample(1000, f, c)));
        if (heard) reference.Run(want.data(), kTotal, 2);
        EXPECT_EQ(Misses(got, want), 0u);
        EXPECT_EQ(pass.calls, heard ? kTotal / kBuffer : 0);
    }
}

// A mono clip with effects on a track a stereo clip makes stereo: the effects hear the clip's one
// channel (a plug-in that takes mono only runs) and what they give, the tail after the clip
// included, is placed by the clip's pan as the dry clip would be. Effects that could not be
// readied in mono leave the clip dry at its pan.
TEST_F(ClipEffectsStream, AMonoClipsEffectsRunInMonoOnAStereoTrackAndAreHeardAtItsPan) {
    constexpr LONG kBuffer = 100;
    constexpr double kPan = 0.25;  // left side whole, right side at half
    for (const LONG prepared : {1, 0}) {
        SCOPED_TRACE(prepared ? "readied in mono" : "not readied");
        MonoHalfWithTail pass;
        pass.prepared = prepared;
        Settings wet, dry;
        wet.pass = &pass;
        wet.pan = kPan;
        const std::vector<double> got = Render({{1000, &dry}}, 32, kBuffer, {{0, &wet}});
        ASSERT_EQ(got.size(), size_t(kTotal) * 2);
        // The mono clip as its effects give it: halved, then the tail for kTail frames.
        std::vector<double> mono(static_cast<size_t>(kTotal));
        for (LONG f = 0; f < kTotal; ++f) mono[size_t(f)] = ClipSample(0, f, 0);
        if (prepared) {
            for (LONG f = 0; f < kTotal; ++f)
                mono[size_t(f)] = f < kLength                          ? mono[size_t(f)] * 0.5
                                  : f < kLength + HalfWithTail::kTail ? HalfWithTail::kTailValue
                                                                      : 0.0;
        }
        size_t wrong = 0;
        for (LONG f = 0; f < kTotal; ++f)
            for (int c = 0; c < 2; ++c) {
                const double want = ClipSample(1000, f, c) + mono[size_t(f)] * (c == 0 ? 1.0 : 0.5);
                if (std::abs(got[size_t(f) * 2 + size_t(c)] - want) > 1e-6 && wrong++ < 5)
                    ADD_FAILURE() << "frame " << f << " side " << c << ": " << got[size_t(f) * 2 + size_t(c)]
                                  << " != " << want;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(pass.half.calls, prepared ? kTotal / kBuffer : 0);
        EXPECT_EQ(pass.refused, prepared ? 0 : kTotal / kBuffer);
    }
}

}  // namespace clipfxstream
