// Clips heard in tempo: a sox-made loop played faster than it was cut, slots fitted by cutting
// and repeating as computed by hand, channels mapped one by one, and nothing written outside the
// buffer when musical time rounds.
#include <gtest/gtest.h>

#include <cmath>

#include "loopdeck/clips/LoopFile.h"
#include "tests/loopdeck/clips/ClipFixtures.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

using namespace cliptest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A wave of `frames` frames whose every sample differs from its neighbours.
CBeatcellWave* NoiseWave(WORD channels, DWORD rate, LONG frames) {
    CBeatcellWave* w = CBeatcellWave::Create(channels, rate, frames);
    unsigned x = 12345;
    for (size_t i = 0; i < size_t(frames) * channels; ++i) {
        x = x * 1103515245u + 12345u;
        w->Data()[i] = float(int((x >> 16) & 0x7FFF) - 16384) / 16384.0f;
    }
    w->WriteGuardFrame();
    return w;
}

std::unique_ptr<CBeatcellSlice> SliceOf(CBeatcellWave* w) {
    auto s = std::make_unique<CBeatcellSlice>();
    s->Bind(w, 0);
    s->sampleLength = w->Frames();
    return s;
}

// Makes the clip a looping quarter note in musical time of one slice over the whole wave, whose
// reference it takes.
void MakeQuarterLoop(CBeatcell& clip, CBeatcellWave* w) {
    auto s = SliceOf(w);
    s->length = kFineTicksPerQuarter;
    s->fileSlice = true;
    clip.SetLoopLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
    clip.SetLoopLength(w->Frames(), BTF_SAMPLES);
    w->Release();
    clip.AddSlice(std::move(s), 0);
    clip.SetMusicalTime(true);
    clip.SetLooping(true);
}

// Renders a clip over [0, frames) in buffers of `block`, with a scratch buffer.
std::vector<float> RenderAll(CBeatcell& clip, const WAVEFORMATEX& f, LONG pitch, LONGLONG frames, LONG block) {
    std::vector<float> out(size_t(frames) * f.nChannels, 0.0f), scratch(size_t(block) * f.nChannels);
    for (LONGLONG at = 0; at < frames; at += block) {
        const LONGLONG n = std::min<LONGLONG>(block, frames - at);
        EXPECT_GE(clip.Render(&out[size_t(at) * f.nChannels], f, pitch, at, n, scratch.data()), 0);
    }
    return out;
}

// A sox-made loop of two beats at 100 BPM, four slices: each a 50 ms burst at 880 Hz then quiet.
struct SoxLoop {
    talvotest::TempDir dir;
    std::string path = dir.file("loop.wav");
    bool Make(const char* tone) {
        const std::string one = dir.file("one.wav");
        return talvotest::RunTool(std::string("sox -n -r 44100 -c 1 -b 16 '") + one + "' synth " + tone).Ok() &&
               talvotest::RunTool("sox '" + one + "' '" + one + "' '" + one + "' '" + one + "' '" + path + "'").Ok() &&
               AddLoopChunks(path, 2, {13230, 26460, 39690});
    }
};

// The frames at which sound starts after at least `quiet` silent frames.
std::vector<LONGLONG> Onsets(const std::vector<float>& stereo, LONGLONG quiet) {
    std::vector<LONGLONG> at;
    LONGLONG silent = quiet;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::fabs(stereo[2 * i]) > 0.05f) {
            if (silent >= quiet) at.push_back(LONGLONG(i));
            silent = 0;
        } else {
            ++silent;
        }
    }
    return at;
}

double PeakHz(const std::vector<float>& stereo, size_t from, size_t n, double lo, double hi, LONG rate) {
    double best = 0, bestHz = 0;
    for (double hz = lo; hz <= hi; hz += 0.25) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double ph = 2 * kPi * hz * double(i) / rate;
            re += stereo[2 * (from + i)] * std::cos(ph);
            im += stereo[2 * (from + i)] * std::sin(ph);
        }
        if (re * re + im * im > best) best = re * re + im * im, bestHz = hz;
    }
    return bestHz;
}

}  // namespace

TEST(BeatcellRender, ASoxLoopAt100PlaysAt120InEightBeats) {
    TALVO_REQUIRE_COMMAND("sox");
    SoxLoop loop;
    ASSERT_TRUE(loop.Make("0.05 sine 880 pad 0 0.25"));
    FixedHost host(120, 48000);
    const WAVEFORMATEX out = FloatFormat(2, 48000);
    CBeatcell clip(&host, nullptr);
    ASSERT_EQ(clip.LoadFile("loop", loop.path.c_str(), out, nullptr, false, false, 100), S_OK);
    ASSERT_EQ(clip.SliceCount(), 4u);
    EXPECT_NEAR(clip.GetTempo(), 100.0, 1e-9);
    clip.SetLength(8 * kFineTicksPerQuarter, BTF_FINE_TICKS);
    const std::vector<float> sound = RenderAll(clip, out, -1, 5 * 48000, 512);
    const std::vector<LONGLONG> onsets = Onsets(sound, 2400);
    ASSERT_EQ(onsets.size(), 16u);
    for (size_t k = 0; k < onsets.size(); ++k) {
        const double seconds = double(onsets[k]) / 48000;
        // Every slice starts on an eighth of a second (a half beat at 120).
        EXPECT_NEAR(seconds / 0.125, std::round(seconds / 0.125), 4.0 / 6000) << k;
        EXPECT_NEAR(seconds, 0.25 * double(k), 4.0 / 48000) << k;
    }
    // Eight beats at 120 are four seconds: sound up to the last burst, nothing after 4.0 s.
    float after = 0;
    for (size_t i = 2 * 192000; i < sound.size(); ++i) after = std::max(after, std::fabs(sound[i]));
    EXPECT_EQ(after, 0.0f);
    std::vector<float> tail(2 * 64);
    EXPECT_EQ(clip.Render(tail.data(), out, -1, 192000, 64, nullptr), 1);
    EXPECT_EQ(clip.Render(tail.data(), out, -1, 192000 - 64, 64, nullptr), 0);
}

TEST(BeatcellRender, AtTheFilesOwnTempoSlicesPlayUnchangedAndAShiftMovesThePitch) {
    TALVO_REQUIRE_COMMAND("sox");
    SoxLoop loop;
    ASSERT_TRUE(loop.Make("0.3 sine 440"));
    const WAVEFORMATEX out = FloatFormat(2, 44100);
    {
        FixedHost host(100, 44100);
        CBeatcell clip(&host, nullptr);
        ASSERT_EQ(clip.LoadFile("loop", loop.path.c_str(), out, nullptr, false, false, 100), S_OK);
        clip.SetLength(2 * kFineTicksPerQuarter, BTF_FINE_TICKS);
        const std::vector<float> sound = RenderAll(clip, out, -1, 52920, 441);
        const float* src = clip.GetWave()->Data();
        for (size_t i = 0; i < 52920; ++i) {
            ASSERT_EQ(sound[2 * i], src[i]) << i;
            ASSERT_EQ(sound[2 * i + 1], src[i]) << i;
        }
    }
    FixedHost host(120, 48000);
    const WAVEFORMATEX out48 = FloatFormat(2, 48000);
    for (LONG transpose : {0, 2}) {
        CBeatcell clip(&host, nullptr);
        ASSERT_EQ(clip.LoadFile("loop", loop.path.c_str(), out48, nullptr, false, false, 100), S_OK);
        clip.SetLength(4 * kFineTicksPerQuarter, BTF_FINE_TICKS);
        clip.SetPitchFollow(true);
        clip.SetRootPitch(3);  // C
        clip.SetTranspose(transpose);
        // The project in F (8): five up, and the transpose on top.
        const LONG shift = clip.GetPitchShift(8);
        const std::vector<float> sound = RenderAll(clip, out48, 8, 96000, 512);
        const double want = 440.0 * std::pow(2.0, shift / 12.0);
        EXPECT_NEAR(PeakHz(sound, 0, 48000, want - 40, want + 40, 48000), want, 1.0) << shift;
    }
}

TEST(BeatcellRender, SlotsAreFittedByCuttingAndRepeating) {
    const WAVEFORMATEX mono = FloatFormat(1, 8000);
    CBeatcellWave* w = NoiseWave(1, 8000, 1000);
    const float* x = w->Data();
    auto slice = SliceOf(w);
    auto render = [&](LONGLONG slot, LONG shift) {
        std::vector<float> out(size_t(slot), 0.0f);
        const HRESULT hr = shift ? slice->RenderShifted(0, 0, slot, slot, out.data(), mono, 1.0f, 0.5f, shift)
                                 : slice->RenderPlain(0, 0, slot, slot, out.data(), mono, 1.0f, 0.5f);
        EXPECT_EQ(hr, S_OK);
        return out;
    };
    {
        // 1% shorter: the crossfade into the tail is at most R / 40 = 200 frames.
        const std::vector<float> o = render(990, 0);
        for (size_t t = 0; t < 790; ++t) ASSERT_EQ(o[t], x[t]) << t;
        const float xx = 0.5f;  // frame 890, halfway
        EXPECT_NEAR(o[890], x[890] * (1 - xx * xx) + x[900] * (1 - (1 - xx) * (1 - xx)), 1e-5);
        EXPECT_NEAR(o[989], x[989] * (1 - 0.995f * 0.995f) + x[999] * (1 - 0.005f * 0.005f), 1e-5);
    }
    {
        // 10% longer: two copies, 100 frames apart, crossfaded over 900 frames.
        const std::vector<float> o = render(1100, 0);
        for (size_t t = 0; t < 100; ++t) ASSERT_EQ(o[t], x[t]) << t;
        EXPECT_NEAR(o[550], 0.75f * x[550] + 0.75f * x[450], 1e-5);
        EXPECT_EQ(o[1050], x[950]);
    }
    {
        // An octave up reads every other frame, and the slot is filled by repeating.
        const std::vector<float> o = render(1000, 12);
        for (size_t t = 0; t < 200; ++t) ASSERT_EQ(o[t], x[2 * t]) << t;
        float late = 0;
        for (size_t t = 900; t < 1000; ++t) late = std::max(late, std::fabs(o[t]));
        EXPECT_GT(late, 0.1f);
    }
    w->Release();
}

TEST(BeatcellRender, ChannelsAreMappedOneByOne) {
    struct Case {
        WORD in, out;
        LONG shift;
        float pan;
        std::vector<float> want;  // of the frame [0.5] mono or [0.5, -0.25] stereo
    };
    const Case cases[] = {
        {1, 1, 0, 0.5f, {0.5f}},
        {1, 2, 0, 0.75f, {0.25f, 0.5f}},
        {2, 2, 0, 0.25f, {0.5f, -0.125f}},
        {2, 1, 0, 0.5f, {0.25f}},   // left + right
        {2, 1, 12, 0.5f, {0.125f}}, // half of left + right
    };
    for (const Case& c : cases) {
        CBeatcellWave* w = CBeatcellWave::Create(c.in, 8000, 8);
        for (int i = 0; i < 9; ++i) {
            w->Data()[i * c.in] = 0.5f;
            if (c.in == 2) w->Data()[i * 2 + 1] = -0.25f;
        }
        auto s = SliceOf(w);
        // A canary frame on each side of the one frame rendered.
        std::vector<float> out(size_t(3) * c.out, 9.0f);
        for (size_t k = 0; k < c.out; ++k) out[c.out + k] = 0.0f;
        const WAVEFORMATEX f = FloatFormat(c.out, 8000);
        if (c.shift)
            ASSERT_EQ(s->RenderShifted(0, 1, 1, 8, out.data(), f, 1.0f, c.pan, c.shift), S_OK);
        else
            ASSERT_EQ(s->RenderPlain(0, 1, 1, 8, out.data(), f, 1.0f, c.pan), S_OK);
        for (size_t k = 0; k < c.out; ++k) {
            EXPECT_FLOAT_EQ(out[c.out + k], c.want[k]) << c.in << ">" << c.out << " " << k;
            EXPECT_EQ(out[k], 9.0f);
            EXPECT_EQ(out[2 * c.out + k], 9.0f);
        }
        w->Release();
    }
}

TEST(BeatcellRender, RoundingInMusicalTimeNeverWritesBeforeTheBuffer) {
    // Both conversions round down, so a buffer's start in musical time comes back a frame early.
    FixedHost host(120, 44100, true);
    const WAVEFORMATEX f = FloatFormat(2, 44100);
    CBeatcell clip(&host, nullptr);
    MakeQuarterLoop(clip, NoiseWave(1, 44100, 22050));
    clip.SetLength(8 * kFineTicksPerQuarter, BTF_FINE_TICKS);
    int early = 0;
    for (LONGLONG at = 1000; at < 1400; at += 7) {
        if (host.BeatTimeToSamples(host.SamplesToBeatTime(at)) < at) ++early;
        std::vector<float> out(2 * (2 + 33 + 2), 7.0f);
        std::fill(out.begin() + 4, out.begin() + 4 + 66, 0.0f);
        ASSERT_EQ(clip.Render(&out[4], f, -1, at, 33, nullptr), 0);
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(out[k], 7.0f) << at;
            ASSERT_EQ(out[out.size() - 1 - k], 7.0f) << at;
        }
    }
    EXPECT_GT(early, 10);
}

TEST(BeatcellRender, FadesAndIterations) {
    FixedHost host(120, 48000);
    const WAVEFORMATEX f = FloatFormat(1, 48000);
    auto make = [&](CBeatcell& clip) {
        CBeatcellWave* w = CBeatcellWave::Create(1, 48000, 24000);
        std::fill(w->Data(), w->Data() + 24001, 0.5f);
        MakeQuarterLoop(clip, w);
    };
    {
        // On an iteration's start no fade-in; a tick later, 2 ms of it.
        for (LONGLONG start : {kFineTicksPerQuarter, kFineTicksPerQuarter + 65536}) {
            CBeatcell clip(&host, nullptr);
            make(clip);
            clip.SetStart(start, BTF_FINE_TICKS);
            clip.SetLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
            std::vector<float> out(1024, 0.0f), scratch(1024);
            ASSERT_EQ(clip.Render(out.data(), f, -1, 24000, 1024, scratch.data()), 0);
            const bool inside = start != kFineTicksPerQuarter;
            ASSERT_EQ(clip.FadeRecords().empty(), !inside);
            if (inside) {
                EXPECT_EQ(clip.FadeRecords()[0].fadeEnd - clip.FadeRecords()[0].fadeStart, 96);
                const size_t first = size_t(host.BeatTimeToSamples(start) - 24000);
                EXPECT_EQ(out[first], 0.0f);
                EXPECT_NEAR(out[first + 48], 0.25f, 0.01f);
                EXPECT_FLOAT_EQ(out[first + 200], 0.5f);
            } else {
                EXPECT_FLOAT_EQ(out[0], 0.5f);
            }
        }
    }
    {
        // Not looping: only the first of three iterations sounds.
        CBeatcell clip(&host, nullptr);
        make(clip);
        clip.SetLooping(false);
        clip.SetLength(3 * kFineTicksPerQuarter, BTF_FINE_TICKS);
        const std::vector<float> sound = [&] {
            std::vector<float> o(72000, 0.0f), scratch(1000);
            for (LONGLONG at = 0; at < 72000; at += 1000) clip.Render(&o[size_t(at)], f, -1, at, 1000, scratch.data());
            return o;
        }();
        EXPECT_FLOAT_EQ(sound[23999], 0.5f);
        EXPECT_EQ(*std::max_element(sound.begin() + 24000, sound.end()), 0.0f);
    }
    {
        // Without a scratch buffer the fade is left out and the slice goes straight to the output.
        CBeatcell clip(&host, nullptr);
        make(clip);
        clip.SetStart(65536, BTF_FINE_TICKS);
        clip.SetLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
        std::vector<float> out(1024, 0.0f);
        ASSERT_EQ(clip.Render(out.data(), f, -1, 0, 1024, nullptr), 0);
        ASSERT_FALSE(clip.FadeRecords().empty());
        EXPECT_FLOAT_EQ(out[size_t(host.BeatTimeToSamples(65536))], 0.5f);
    }
    {
        // With natural length a slice lasts as long as its audio at the rate it is read: half
        // a beat an octave up.
        CBeatcell clip(&host, nullptr);
        make(clip);
        clip.SetNaturalLength(true);
        clip.SetTranspose(12);
        clip.SetLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
        std::vector<float> out(24000, 0.0f);
        ASSERT_EQ(clip.Render(out.data(), f, -1, 0, 24000, nullptr), 0);
        ASSERT_EQ(clip.PlayRecords().size(), 1u);
        EXPECT_EQ(clip.PlayRecords()[0].sliceEnd, kFineTicksPerQuarter / 2);
        EXPECT_FLOAT_EQ(out[11999], 0.5f);
        EXPECT_EQ(out[12000], 0.0f);
    }
    {
        CBeatcell clip(&host, nullptr);
        make(clip);
        clip.SetLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
        std::vector<float> out(64);
        WAVEFORMATEX pcm = f;
        pcm.wFormatTag = WAVE_FORMAT_PCM;
        EXPECT_EQ(clip.Render(out.data(), pcm, -1, 0, 64, nullptr), E_INVALIDARG);
        clip.SetMute(true);
        EXPECT_EQ(clip.Render(out.data(), f, -1, 0, 64, nullptr), 1);
    }
}
