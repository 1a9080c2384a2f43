// The loop player's metronome rendered straight through its render face over a timeline worked
// out by hand (120 BPM at 44100 Hz: a quarter note is 22050 frames), with click samples made by
// sox, and the sample decoder against sox's own float conversion of the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loopdeck/player/LoopDeck.h"
#include "platform/com/ClassRegistry.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// 120 BPM at 44100 Hz, 960 ticks a quarter; the meters as given (start tick, beats, ticks a beat).
class HandTimeline final : public IClickTimeline {
public:
    struct Meter {
        LONG tick, beats, perBeat;
    };
    explicit HandTimeline(std::vector<Meter> meters) : m_meters(std::move(meters)) {}
    LONG GetSampleRate() override { return 44100; }
    LONG FrameToTicks(LONGLONG frame) override { return LONG(frame * 960 / 22050); }
    LONGLONG TicksToFrame(LONG ticks) override { return (LONGLONG(ticks) * 22050 + 480) / 960; }
    BOOL GetMeterAt(LONG ticks, LONG* start, LONG* beats, LONG* perBeat, LONG* next) override {
        size_t i = 0;
        while (i + 1 < m_meters.size() && m_meters[i + 1].tick <= ticks) ++i;
        *start = m_meters[i].tick;
        *beats = m_meters[i].beats;
        *perBeat = m_meters[i].perBeat;
        *next = i + 1 < m_meters.size() ? m_meters[i + 1].tick : 0x7FFFFFFF;
        return TRUE;
    }

private:
    std::vector<Meter> m_meters;
};

std::vector<float> Render(CLoopDeck* deck, LONGLONG frames, LONG block = 512) {
    std::vector<float> out(size_t(frames) * 2, 0.0f);
    for (LONGLONG at = 0; at < frames; at += block) {
        const LONG n = LONG(std::min<LONGLONG>(block, frames - at));
        deck->RenderMetronome(at, n, out.data() + 2 * at);
    }
    return out;
}

// A click: where it starts (its first frame above the floor after a pause), its peak and its
// zero crossings over the 400 frames that follow (left side).
struct Onset {
    LONGLONG frame;
    float peak;
    int crossings;
};

std::vector<Onset> Onsets(const std::vector<float>& out, float floor = 1e-4f, LONGLONG pause = 4000) {
    std::vector<Onset> found;
    const LONGLONG frames = LONGLONG(out.size() / 2);
    LONGLONG quietSince = -pause;
    for (LONGLONG f = 0; f < frames; ++f) {
        const float v = std::fabs(out[size_t(2 * f)]);
        if (v <= floor) continue;
        if (f - quietSince >= pause) {
            Onset o{f, 0.0f, 0};
            for (LONGLONG k = f; k < std::min(frames, f + 400); ++k) {
                o.peak = std::max(o.peak, std::fabs(out[size_t(2 * k)]));
                if (k > f && (out[size_t(2 * k)] >= 0) != (out[size_t(2 * k - 2)] >= 0)) ++o.crossings;
            }
            found.push_back(o);
        }
        quietSince = f;
    }
    return found;
}

class LoopDeckMetronome : public ::testing::Test {
protected:
    void SetUp() override {
        deck = CLoopDeck::Create();
        ASSERT_NE(deck, nullptr);
    }
    void TearDown() override {
        if (deck) deck->Release();
    }
    // The host's order: enabled, off, gain, tone choices, notes and levels, length, samples, on;
    // then the transport runs.
    void Drive(LONG accentTone, LONG beatTone, LONG length = 60) {
        deck->put_MetronomeEnabled(1);
        deck->put_MetronomeOn(FALSE);
        deck->put_MetronomeGain(1.0);
        deck->put_AccentUsesTone(accentTone);
        deck->put_BeatUsesTone(beatTone);
        deck->put_AccentNote(81);    // 440 Hz
        deck->put_AccentVelocity(101); // 2^(1/30)
        deck->put_BeatNote(93);    // 880 Hz
        deck->put_BeatVelocity(99);  // 2^(-11/20)
        deck->put_ClickLength(length);
        deck->put_MetronomeOn(TRUE);
        deck->SetTimeline(&timeline);
        deck->OnPlayStart(0);
    }
    // Two sox sines of 20 ms at half scale: 2205 Hz (accent) and 1102.5 Hz (beat), mono 16-bit.
    void LoadSamples() {
        ASSERT_TRUE(talvotest::CheckPasses("sox -D -n -r 44100 -c 1 -b 16 " + hi + " synth 0.02 sine 2205 gain -6"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -D -n -r 44100 -c 1 -b 16 " + low + " synth 0.02 sine 1102.5 gain -6"));
        LONG detail = 0;
        ASSERT_EQ(S_OK, deck->LoadAccentSample("First", hi.c_str(), &detail));
        ASSERT_EQ(S_OK, deck->LoadBeatSample("Other", low.c_str(), &detail));
        ASSERT_EQ(deck->GetAccentFrames(), 882);
        ASSERT_EQ(deck->GetBeatFrames(), 882);
    }

    talvotest::TempDir dir;
    std::string hi = dir.file("hi.wav"), low = dir.file("low.wav");
    HandTimeline timeline{{{0, 4, 960}}};
    CLoopDeck* deck = nullptr;
};

const double kAccentGain = std::pow(2.0, 1.0 / 30.0);
const double kBeatGain = std::pow(2.0, -11.0 / 20.0);

// In 4/4 the accent sample starts on every downbeat (frames 0, 88200, ...) and the beat sample on
// the three beats between, each at its own frequency and at half scale times its gain by hand.
TEST_F(LoopDeckMetronome, SampleClicksStartOnTheBeatsAtTheirGains) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    Drive(0, 0);
    ASSERT_NO_FATAL_FAILURE(LoadSamples());
    const std::vector<Onset> onsets = Onsets(Render(deck, 8 * 22050 + 1000));
    ASSERT_EQ(onsets.size(), 9u);
    for (size_t k = 0; k < onsets.size(); ++k) {
        const bool accent = k % 4 == 0;
        // sox's sine starts just past zero phase, so the beat's own frame sounds.
        EXPECT_EQ(onsets[k].frame, LONGLONG(k) * 22050) << "beat " << k;
        EXPECT_NEAR(onsets[k].peak, 0.5 * (accent ? kAccentGain : kBeatGain), 0.002) << "beat " << k;
        // 400 frames of 2205 Hz cross zero 40 times, of 1102.5 Hz 20 times.
        EXPECT_NEAR(onsets[k].crossings, accent ? 40 : 20, 1) << "beat " << k;
    }
}

// A change from 4/4 to 3/4 at bar 2 (tick 3840) starts the new measures there: accents at ticks
// 0, 3840 and 6720, beats between at 960 ticks.
TEST_F(LoopDeckMetronome, AMeterChangeStartsItsMeasuresWhereItBegins) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    timeline = HandTimeline({{0, 4, 960}, {3840, 3, 960}});
    Drive(0, 0);
    ASSERT_NO_FATAL_FAILURE(LoadSamples());
    const std::vector<Onset> onsets = Onsets(Render(deck, 8 * 22050 + 1000, 441));
    ASSERT_EQ(onsets.size(), 9u);
    const int accentAt[] = {0, 4, 7};
    for (size_t k = 0; k < onsets.size(); ++k) {
        const bool accent = std::find(std::begin(accentAt), std::end(accentAt), int(k)) != std::end(accentAt);
        EXPECT_EQ(onsets[k].frame, LONGLONG(k) * 22050) << "beat " << k;
        EXPECT_NEAR(onsets[k].crossings, accent ? 40 : 20, 1) << "beat " << k;
    }
}

// Tones: 440 Hz on the downbeat and 880 Hz on the others, held for the click length (60 ticks =
// 1378 frames at this tempo) and released over 10 ms (441 frames); the gain is the metronome
// gain times the beat's velocity gain.
TEST_F(LoopDeckMetronome, ToneClicksSoundForTheClickLengthAndTheirRelease) {
    Drive(1, 1);
    const std::vector<float> out = Render(deck, 4 * 22050 + 3000);
    const std::vector<Onset> onsets = Onsets(out, 1e-6f);
    ASSERT_EQ(onsets.size(), 5u);
    for (size_t k = 0; k < onsets.size(); ++k) {
        const bool accent = k % 4 == 0;
        EXPECT_NEAR(double(onsets[k].frame), double(k) * 22050, 1.0) << "beat " << k;
        // 400 frames of 440 Hz: 8 crossings; of 880 Hz: 16.
        EXPECT_NEAR(onsets[k].crossings, accent ? 8 : 16, 1) << "beat " << k;
        EXPECT_NEAR(onsets[k].peak, accent ? kAccentGain : kBeatGain, 0.01) << "beat " << k;
        // Up to the next beat (whose own first frame, at zero phase, is left out).
        LONGLONG last = onsets[k].frame;
        for (LONGLONG f = onsets[k].frame; f < onsets[k].frame + 22000 && f < LONGLONG(out.size() / 2); ++f)
            if (out[size_t(2 * f)] != 0.0f) last = f;
        EXPECT_NEAR(double(last - onsets[k].frame), 1378.0 + 441.0, 4.0) << "beat " << k;
    }
}

// Nothing sounds while the transport is stopped, the metronome is off or not enabled, or there is
// no timeline; a stop notice silences it from the next buffer.
TEST_F(LoopDeckMetronome, NothingSoundsUnlessEnabledOnAndRunning) {
    struct Case {
        const char* name;
        void (*change)(CLoopDeck*);
    } cases[] = {
        {"stopped", [](CLoopDeck* d) { d->OnPlayStop(0); }},
        {"off", [](CLoopDeck* d) { d->put_MetronomeOn(FALSE); }},
        {"not enabled", [](CLoopDeck* d) { d->put_MetronomeEnabled(0); }},
        {"no timeline", [](CLoopDeck* d) { d->SetTimeline(nullptr); }},
        {"velocity 0", [](CLoopDeck* d) {
             d->put_AccentVelocity(0);
             d->put_BeatVelocity(0);
         }},
    };
    for (const Case& c : cases) {
        Drive(1, 1);
        c.change(deck);
        const std::vector<float> out = Render(deck, 2 * 22050);
        EXPECT_TRUE(Onsets(out, 0.0f).empty()) << c.name;
    }
    Drive(1, 1);
    EXPECT_FALSE(Onsets(Render(deck, 2 * 22050), 0.0f).empty()) << "the same set-up sounds once running";
}

// The host's values are stored as the player's interface says: clamps, tone choices and the
// frequency of a note.
TEST_F(LoopDeckMetronome, SettersStoreWhatTheInterfaceSays) {
    deck->put_ClickLength(-5);
    EXPECT_EQ(deck->GetClickLength(), 0);
    deck->put_MetronomeGain(3.5);
    EXPECT_EQ(deck->GetMetronomeGain(), 2.0);
    deck->put_MetronomeGain(-1.0);
    EXPECT_EQ(deck->GetMetronomeGain(), 0.0);
    deck->put_AccentUsesTone(2);
    EXPECT_TRUE(deck->AccentUsesTone());
    deck->put_AccentUsesTone(0);
    EXPECT_FALSE(deck->AccentUsesTone());
    deck->put_AccentNote(96);
    EXPECT_NEAR(deck->GetAccentFrequency(), 1046.502, 0.001);
    deck->put_BeatVelocity(0);
    EXPECT_EQ(deck->GetBeatGain(), 0.0);
    LONG detail = 0;
    EXPECT_EQ(deck->LoadAccentSample("First", "", &detail), E_INVALIDARG);
    EXPECT_EQ(deck->LoadAccentSample("First", dir.file("missing.wav").c_str(), &detail), E_FAIL);
    EXPECT_EQ(detail, 1);
    std::ofstream(dir.file("text.wav")) << "not a wave";
    EXPECT_EQ(deck->LoadAccentSample("First", dir.file("text.wav").c_str(), &detail), E_FAIL);
    EXPECT_EQ(detail, 2);
    EXPECT_EQ(deck->GetAccentFrames(), 0) << "a failed load keeps the sound before";
}

// A sample of another rate is played at the output's: a 22050 Hz click lasts twice its frames.
TEST_F(LoopDeckMetronome, ASampleOfAnotherRateKeepsItsLength) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -n -r 22050 -c 1 -b 16 " + hi + " synth 0.02 sine 1000 gain -6"));
    Drive(0, 1);
    LONG detail = 0;
    ASSERT_EQ(S_OK, deck->LoadAccentSample("First", hi.c_str(), &detail));
    deck->put_BeatVelocity(0);
    const std::vector<float> out = Render(deck, 22050);
    LONGLONG last = 0;
    for (LONGLONG f = 0; f < 22050; ++f)
        if (out[size_t(2 * f)] != 0.0f) last = f;
    EXPECT_NEAR(double(last), 882.0, 3.0);
    // 400 frames of 1000 Hz at 44100: about 18 crossings.
    ASSERT_FALSE(Onsets(out).empty());
    EXPECT_NEAR(Onsets(out)[0].crossings, 18, 1);
}

// Wave files of every sample kind sox writes decode to the values sox itself gives as floats.
TEST(LoopDeckSound, DecodesEverySampleKindAsSoxDoes) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    talvotest::TempDir dir;
    struct Kind {
        const char* options;
        int channels;
    } kinds[] = {{"-b 8 -e unsigned-integer", 1}, {"-b 16", 2}, {"-b 24", 1}, {"-b 32 -e signed-integer", 2},
                 {"-b 32 -e floating-point", 2}, {"-b 64 -e floating-point", 1}};
    for (const Kind& k : kinds) {
        const std::string wav = dir.file("k.wav"), raw = dir.file("k.raw");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 32000 -c " + std::to_string(k.channels) + " " + k.options + " " + wav +
                                           " synth 0.05 sine 700 sine 300 gain -3"));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + wav + " -t raw -e floating-point -b 32 " + raw));
        std::ifstream w(wav, std::ios::binary), r(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>());
        const std::vector<char> ref((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
        LoopDeckSound sound;
        ASSERT_EQ(S_OK, DecodeLoopDeckSound(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), 30, &sound))
            << k.options;
        EXPECT_EQ(sound.rate, 32000) << k.options;
        EXPECT_EQ(sound.channels, k.channels) << k.options;
        ASSERT_EQ(size_t(sound.frames) * size_t(k.channels) * 4, ref.size()) << k.options;
        const float* expected = reinterpret_cast<const float*>(ref.data());
        double worst = 0;
        for (size_t i = 0; i < sound.samples.size(); ++i) worst = std::max(worst, double(std::fabs(sound.samples[i] - expected[i])));
        EXPECT_LT(worst, 1e-6) << k.options;
    }
    // Damaged: no wave, a header cut short, no frames.
    const BYTE junk[] = "RIFF\x04\0\0\0WAVEfmt ";
    LoopDeckSound sound;
    EXPECT_EQ(E_FAIL, DecodeLoopDeckSound(junk, sizeof junk - 1, 30, &sound));
    EXPECT_EQ(E_FAIL, DecodeLoopDeckSound(nullptr, 0, 30, &sound));
}

// The loop player is made by its class id once registered, and answers its three faces.
TEST(LoopDeckClass, IsMadeByItsClassIdWithItsFaces) {
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, RegisterLoopDeckClass(&cookie));
    IUnknown* made = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_LoopDeck, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&made)));
    for (const IID* iid : {&IID_ILoopDeck, &IID_IMfxSoftSynth, &IID_ILoopDeckRender}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(S_OK, made->QueryInterface(*iid, reinterpret_cast<void**>(&face)));
        if (face) face->Release();
    }
    made->Release();
    CoRevokeClassObject(cookie);
}

}  // namespace
