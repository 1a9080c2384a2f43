// A track's volume and pan envelopes in the program's automation document move what is heard on
// the virtual device: the track bus's parameters are connections of the document, the main
// output's mixer plays them through its collection, and the level sox measures follows the
// envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/props/FaderTaper.h"
#include "platform/mm/WaveVirtual.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using namespace envelopetest;

const GUID kVolumeType = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kPanType = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// sox's RMS level of one side of a file, dB (minus infinity for silence).
double RmsDb(const std::string& path, int side) {
    const std::string stats = talvotest::ToolOutput("sox " + path + " -n remix " + std::to_string(side) + " stats 2>&1");
    const size_t at = stats.find("RMS lev dB");
    if (at == std::string::npos) return std::nan("");
    const std::string value = stats.substr(at + 10, stats.find('\n', at) - at - 10);
    return value.find("inf") != std::string::npos ? -INFINITY : std::atof(value.c_str());
}

std::string Gain(double g) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", g);
    return text;
}

class TrackEnvelopePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    }
    void TearDown() override {
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    AppAudioParts Parts() {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        return parts;
    }

    talvotest::TempDir dir;
    std::u16string ini;
    topotest::Resources resources;  // the main output's name
};

// Volume held at unity, a jump down at 0.1 s, a straight fader move from 0.2 s to 0.3 s, held
// from there; the pan jumps hard left at 0.4 s.
TEST_F(TrackEnvelopePlayback, AVolumeAndPanEnvelopeOnATrackShapeWhatTheDevicePlays) {
    TALVO_REQUIRE_COMMAND("sox");
    constexpr LONG kJump = 4410, kRampFrom = 8820, kRampTo = 13230, kPanAt = 17640, kTotal = 22050, kSettled = 512;
    const float low = 0.55f, rampEnd = 0.7f;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth 0.5 sine 440 sine 660 gain -6"));

    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts());
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        CTrackGraphSource* source = s.Source();
        ASSERT_NE(source, nullptr);
        auto* graph = dynamic_cast<CProjectGraph*>(s.Document()->GetGraph());
        ASSERT_NE(graph, nullptr);
        const LONG track = s.NewAudioTrack();
        ASSERT_GE(track, 0);
        ASSERT_NE(s.Import(track, tone, 0), nullptr);

        GUID type{};
        IParamConnectionGroup* volume = OutputGroupOf(*graph, track, 0, &type);
        ASSERT_NE(volume, nullptr) << "the track bus has no volume group in the automation document";
        EXPECT_EQ(type, kVolumeType);
        IParamConnectionGroup* pan = OutputGroupOf(*graph, track, 1, &type);
        ASSERT_NE(pan, nullptr);
        EXPECT_EQ(type, kPanType);
        const float unity = 101.0f / 127.0f;
        EXPECT_EQ(GiveEnvelope(volume, {Jump(0, unity), Jump(kJump, low), Line(kRampFrom, kRampTo, low, rampEnd)}), S_OK);
        EXPECT_EQ(GiveEnvelope(pan, {Jump(0, 0.5f), Jump(kPanAt, 0.0f)}), S_OK);
        volume->Release();
        pan->Release();

        ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(*source, kTotal));
    }

    // Each stretch against sox's cut of the tone at its gain, by sox's RMS of each side (a
    // hard-left balance keeps the left side and silences the right). The mixer smooths a jump over
    // its first frames: the stretches after a jump are measured from kSettled frames on.
    const double gLow = FaderPositionToGain(low), gEnd = FaderPositionToGain(rampEnd);
    const std::string out = dir.file("out.wav");
    struct Stretch {
        LONG from, to;
        std::string effects;
    };
    const Stretch stretches[] = {{0, kJump, "vol 1"},
                                 {kJump + kSettled, kRampFrom, "vol " + Gain(gLow)},
                                 {kRampTo, kPanAt, "vol " + Gain(gEnd)},
                                 {kPanAt + kSettled, kTotal, "vol " + Gain(gEnd) + " remix 1 0"}};
    for (const Stretch& st : stretches) {
        const std::string range = " trim " + std::to_string(st.from) + "s " + std::to_string(st.to - st.from) + "s ";
        const std::string ref = dir.file("ref.wav"), played = dir.file("played.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -D " + tone + " -b 16 " + ref + range + st.effects));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + out + " " + played + range));
        for (int side = 1; side <= 2; ++side) {
            const double want = RmsDb(ref, side), got = RmsDb(played, side);
            if (std::isinf(want)) EXPECT_TRUE(std::isinf(got)) << "frames " << st.from << " side " << side << ": " << got;
            else EXPECT_NEAR(want, got, 0.01) << "frames " << st.from << " side " << side;
        }
    }

    // Frame by frame, by hand: the tone times the envelope's gain on each side, the fader move
    // a straight line between the gains of its two positions (one 16-bit step allowed, and one
    // more for the ramp's stepping).
    probewav::Wav played, source;
    ASSERT_TRUE(probewav::Read(out, &played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    ASSERT_GE(played.data.size(), size_t(kTotal) * 4);
    const auto sampleAt = [](const probewav::Wav& w, LONG frame, int channel) {
        int16_t v = 0;
        std::memcpy(&v, &w.data[(size_t(frame) * 2 + size_t(channel)) * 2], 2);
        return v / 32768.0;
    };
    const auto gainAt = [&](LONG f, int channel) {
        if (f < kJump) return 1.0;
        if (f < kRampFrom) return gLow;
        if (f < kRampTo) return gLow + (gEnd - gLow) * double(f - kRampFrom) / double(kRampTo - kRampFrom);
        return f >= kPanAt && channel == 1 ? 0.0 : gEnd;
    };
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG f = 0; f < kTotal; ++f) {
        if ((f >= kJump && f < kJump + kSettled) || (f >= kPanAt && f < kPanAt + kSettled)) continue;
        for (int c = 0; c < 2; ++c) {
            const double miss = std::abs(sampleAt(played, f, c) - sampleAt(source, f, c) * gainAt(f, c));
            if (miss > worst) {
                worst = miss;
                worstAt = f;
            }
        }
    }
    EXPECT_LT(worst, 2.0 / 32768) << "at frame " << worstAt;
}

}  // namespace
