// A kind 0 bus rendered to port files and held against sox: two inputs at fader positions
// against sox -m (with -v on every input, since sox otherwise scales each by 1/N), a post-fader
// send that carries the same signal, a muted send that leaves silent and a single unity input
// that passes unchanged. Differences are measured by sox itself (mixing with -v -1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "audio/graph/mixer/Mixer.h"
#include "foundation/props/FaderTaper.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace bussox {

std::string Shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "failed";
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) out += line;
    return pclose(pipe) == 0 ? out : "failed: " + out;
}

// The "Pk lev dB" figure of sox stats; -400 for "-inf".
double PeakDb(const std::string& stats) {
    size_t at = stats.find("Pk lev dB");
    if (at == std::string::npos) return 1000.0;
    std::string rest = stats.substr(at + 9);
    size_t p = rest.find_first_not_of(' ');
    if (rest.compare(p, 4, "-inf") == 0) return -400.0;
    return std::atof(rest.c_str() + p);
}

std::vector<float> ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

class BusSox : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed"); }
    std::string F(const std::string& name) { return "'" + dir.file(name) + "'"; }
    // Makes a float WAV with sox and returns its interleaved stereo samples.
    std::vector<float> Make(const std::string& name, const std::string& synth) {
        EXPECT_EQ("", Shell("sox -n -r 44100 -e floating-point -b 32 -c 2 " + F(name + ".wav") + " " + synth));
        EXPECT_EQ("", Shell("sox " + F(name + ".wav") + " -t raw " + F(name + ".f32")));
        return ReadRaw(dir.file(name + ".f32"));
    }
    double NullPeak(const std::string& a, const std::string& b) {
        return PeakDb(Shell("sox -m -v 1 " + F(a) + " -v -1 " + F(b) + " -n stats"));
    }
    talvotest::TempDir dir;
};

// Renders inputs (stereo, one fader position each) through a kind 0 bus in 512-frame blocks;
// output 0 goes to port 0 and every send to the next port.
void Render(CAudioBus& bus, mixtest::Engine& engine, const std::vector<std::vector<float>>& inputs,
            const std::vector<float>& positions, bustest::FilePorts& ports) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(S_OK, bus.AddInputStream(nullptr));
        ASSERT_EQ(S_OK, bus.EnableInputStream(LONG(i), TRUE));
        CMixer* mixer = bus.Mixer();
        ASSERT_EQ(S_OK, mixer->SetInputParamMode(LONG(i), 6, std::vector<AudParamDefinition>(3, AudParamDefinition{})));
        auto* p = static_cast<mixtest::ScriptedParams*>(mixer->InputPin(LONG(i))->m_params);
        p->recordCalls = false;
        p->Set(0, FaderPositionToGain(positions[i]));  // the stand-in's volume is linear
        p->Set(1, 0.5f);
        p->Set(2, 0.0f);
    }
    DWORD outputs = 0;
    bus.GetOutputStreamCount(&outputs);
    const size_t frames = inputs[0].size() / 2;
    for (size_t at = 0; at < frames; at += 512) {
        const DWORD n = DWORD(std::min<size_t>(512, frames - at));
        for (size_t i = 0; i < inputs.size(); ++i) {
            IMediaSample* s = mixtest::MakeFloatSample(engine, inputs[i].data() + at * 2, n, 2);
            ASSERT_NE(nullptr, s);
            ASSERT_EQ(S_OK, bus.ProcessInput(LONG(i), s));
            s->Release();
        }
        for (DWORD o = 0; o < outputs; ++o) {
            if (bus.IsOutputStreamEnabled(LONG(o)) != S_OK) continue;
            IMediaSample* out = nullptr;
            ASSERT_EQ(S_OK, bus.ProcessOutput(LONG(o), &out)) << at << " " << o;
            ASSERT_EQ(S_OK, ports.Write(LONG(o), out, 2));
            out->Release();
        }
    }
}

TEST_F(BusSox, TwoInputsAndAPostFaderSendNullAgainstSoxMix) {
    std::vector<float> a = Make("a", "synth 1.3 sine 440 sine 663 vol 0.45");
    std::vector<float> b = Make("b", "synth 1.3 whitenoise vol 0.3");
    ASSERT_EQ(a.size(), b.size());
    bustest::Rig rig(64, 512 * 8);
    CAudioBus* raw = nullptr;
    ASSERT_EQ(S_OK, rig.Make(0, &raw));
    std::unique_ptr<CAudioBus> bus(raw);
    ASSERT_EQ(S_OK, bus->AddOutputStream(nullptr));
    ASSERT_EQ(S_OK, bus->EnableOutputStream(1, TRUE));
    bustest::FilePorts ports(2);
    const float pa = 101.0f / 127, pb = 0.6f;
    Render(*bus, rig.engine, {a, b}, {pa, pb}, ports);
    ASSERT_TRUE(ports.Save(0, dir.file("main.wav"), 44100));
    ASSERT_TRUE(ports.Save(1, dir.file("send.wav"), 44100));
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "sox -m -v %.9g %s -v %.9g %s -e floating-point -b 32 %s",
                  double(FaderPositionToGain(pa)), F("a.wav").c_str(), double(FaderPositionToGain(pb)),
                  F("b.wav").c_str(), F("ref.wav").c_str());
    ASSERT_EQ("", Shell(cmd));
    EXPECT_LT(NullPeak("main.wav", "ref.wav"), -120.0);
    EXPECT_LT(NullPeak("send.wav", "ref.wav"), -120.0);
    EXPECT_GT(PeakDb(Shell("sox " + F("main.wav") + " -n stats")), -20.0);  // not trivially silent
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

TEST_F(BusSox, MutedSendLeavesSilentAndAUnityInputPassesUnchanged) {
    std::vector<float> a = Make("a", "synth 0.7 sine 300 vol 0.5");
    bustest::Rig rig(64, 512 * 8);
    CAudioBus* raw = nullptr;
    ASSERT_EQ(S_OK, rig.Make(0, &raw));
    std::unique_ptr<CAudioBus> bus(raw);
    ASSERT_EQ(S_OK, bus->AddOutputStream(nullptr));
    ASSERT_EQ(S_OK, bus->EnableOutputStream(1, TRUE));
    ASSERT_EQ(S_OK, bus->SetOutputMuted(1, TRUE));
    bustest::FilePorts ports(2);
    Render(*bus, rig.engine, {a}, {101.0f / 127}, ports);
    ASSERT_TRUE(ports.Save(0, dir.file("main.wav"), 44100));
    ASSERT_TRUE(ports.Save(1, dir.file("send.wav"), 44100));
    EXPECT_EQ(-400.0, NullPeak("main.wav", "a.wav"));
    EXPECT_EQ(-400.0, PeakDb(Shell("sox " + F("send.wav") + " -n stats")));
}

}  // namespace bussox
