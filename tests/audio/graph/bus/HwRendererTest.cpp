// The hardware output renderer: the cycle count, port volume and mute, silence for ports that got
// nothing, port activation, surround distribution onto the ports, bass management and the ports'
// sum a render of the whole mix takes. Levels of the port files are measured by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/props/FaderTaper.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace hwtest {

std::string Shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "failed";
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) out += line;
    return pclose(pipe) == 0 ? out : "failed: " + out;
}

// A figure of sox stats ("Pk lev dB", "RMS lev dB"); -400 for "-inf", 1000 when absent.
double Stat(const std::string& stats, const std::string& name) {
    size_t at = stats.find(name);
    if (at == std::string::npos) return 1000.0;
    std::string rest = stats.substr(at + name.size());
    size_t p = rest.find_first_not_of(' ');
    if (rest.compare(p, 4, "-inf") == 0) return -400.0;
    return std::atof(rest.c_str() + p);
}

struct Rig {
    explicit Rig(int ports, LONG bufferBytes = 1024 * 8) : engine(128, bufferBytes), files(ports) {
        CHwRenderer* r = nullptr;
        EXPECT_EQ(S_OK, CHwRenderer::Create(&r, &engine, &files));
        renderer.reset(r);
        renderer->SetSampleRate(44100);
        for (LONG i = 1; i <= ports; ++i) renderer->EnableInputStream(i, TRUE);
    }
    mixtest::Engine engine;
    bustest::FilePorts files;
    std::unique_ptr<CHwRenderer> renderer;
};

IMediaSample* Constant(mixtest::Engine& e, float left, float right, DWORD frames) {
    std::vector<float> x(size_t(frames) * 2);
    for (DWORD t = 0; t < frames; ++t) {
        x[size_t(t) * 2] = left;
        x[size_t(t) * 2 + 1] = right;
    }
    return mixtest::MakeFloatSample(e, x.data(), frames, 2);
}

TEST(HwRenderer, TheLastExpectedBufferRendersEveryPort) {
    Rig rig(2);
    EXPECT_EQ(1, rig.renderer->GetRendererType());
    DWORD inputs = 0;
    rig.renderer->GetInputStreamCount(&inputs);
    EXPECT_EQ(3u, inputs);
    EXPECT_TRUE(rig.files.ports[0].active && rig.files.ports[1].active);
    rig.renderer->SetExpectedInputs(2);
    rig.renderer->BeginCycle();
    IMediaSample* a = Constant(rig.engine, 0.5f, 0.5f, 64);
    IMediaSample* b = Constant(rig.engine, 0.25f, 0.25f, 64);
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(0, a));  // the placeholder takes nothing
    EXPECT_EQ(1u, a->AddRef() - 1);
    a->Release();
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(0, rig.files.writes);
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(2, b));
    EXPECT_EQ(2, rig.files.writes);
    EXPECT_EQ(128u, rig.files.ports[0].data.size());
    EXPECT_FLOAT_EQ(0.25f, rig.files.ports[1].data[5]);
    // One buffer period, not one per port.
    EXPECT_EQ(64u, rig.renderer->Position());
    a->Release();
    b->Release();
    rig.renderer->Flush();
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

TEST(HwRenderer, ASecondBufferInOneCycleWaitsAndAPartFilledPortRearms) {
    Rig rig(1);
    rig.renderer->SetExpectedInputs(1);
    rig.renderer->BeginCycle();
    rig.files.answer = 1;
    IMediaSample* a = Constant(rig.engine, 0.5f, 0.5f, 32);
    EXPECT_EQ(1, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(1, rig.renderer->PendingInputs());
    rig.files.answer = S_OK;
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(2, rig.files.writes);
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));  // ready: queued for the next cycle
    EXPECT_EQ(2, rig.files.writes);
    rig.renderer->BeginCycle();
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(3, rig.files.writes);  // one buffer per cycle: the queued one; this one waits
    a->Release();
}

struct PortCase {
    double volL, volR, muteL, muteR;
    bool params;  // false: the input has no parameters
};

// Binds the first port's parameters against the document and moves them to the case's values.
void ApplyPortCase(Rig& rig, bustest::StandInDoc& doc, const PortCase& c) {
    if (!c.params) return;
    ASSERT_EQ(S_OK, rig.renderer->BindAutomation(&doc, TRUE));
    ASSERT_TRUE(bustest::SetPortParams(*rig.renderer, 1, c.volL, c.volR, c.muteL, c.muteR));
}

// Volume at fader positions, mute at 0.49 and 0.5, and an input without parameters.
TEST(HwRenderer, PortGainsFollowTheTaperAndTheMuteThreshold) {
    const PortCase cases[] = {{101.0 / 127, 101.0 / 127, 0, 0, true}, {0.3, 0.9, 0, 0, true}, {0.8, 0.8, 0.49, 0.5, true},
                 {1.0, 0.0, 0.5, 0.0, true},           {0, 0, 0, 0, false}};
    for (const auto& c : cases) {
        Rig rig(1);
        bustest::StandInDoc doc;
        ApplyPortCase(rig, doc, c);
        rig.renderer->SetExpectedInputs(1);
        rig.renderer->BeginCycle();
        IMediaSample* a = Constant(rig.engine, 0.5f, -0.5f, 16);
        ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
        a->Release();
        const float gl = !c.params ? 1.0f : c.muteL >= 0.5 ? 0.0f : FaderPositionToGain(float(c.volL));
        const float gr = !c.params ? 1.0f : c.muteR >= 0.5 ? 0.0f : FaderPositionToGain(float(c.volR));
        // A zero gain may leave the engine's silence guard (far below -200 dB) instead of zeros.
        EXPECT_NEAR(0.5f * gl, rig.files.ports[0].data[0], 1e-7 + 1e-7 * gl) << c.volL;
        EXPECT_NEAR(-0.5f * gr, rig.files.ports[0].data[1], 1e-7 + 1e-7 * gr) << c.volR;
    }
}

TEST(HwRenderer, APortThatGotNothingIsWrittenSilent) {
    Rig rig(2);
    rig.renderer->SetExpectedInputs(1);
    rig.renderer->BeginCycle();
    IMediaSample* a = Constant(rig.engine, 0.5f, 0.5f, 40);
    ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    a->Release();
    EXPECT_EQ(1, rig.files.silentWrites);
    EXPECT_EQ(80u, rig.files.ports[1].data.size());
    for (float f : rig.files.ports[1].data) EXPECT_EQ(0.0f, f);
}

// Summing for a render of the whole mix: each port's buffer after its own level and mute, added
// into one buffer every port is written, a port that got nothing as well; the pool gets the sum's
// buffer back at the flush.
TEST(HwRenderer, SummedPortsEachPlayEveryPortAfterItsOwnGains) {
    const struct {
        double volume, mute;  // the second port's (both sides)
        bool second;          // the second port gets a buffer
    } cases[] = {{1.0, 0.0, true}, {0.3, 0.0, true}, {1.0, 1.0, true}, {1.0, 0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume + 10 * c.mute + (c.second ? 0 : 100));
        Rig rig(2);
        bustest::StandInDoc doc;
        ASSERT_EQ(S_OK, rig.renderer->BindAutomation(&doc, TRUE));
        ASSERT_TRUE(bustest::SetPortParams(*rig.renderer, 2, c.volume, c.volume, c.mute, c.mute));
        rig.renderer->SetSumPorts(TRUE);
        rig.renderer->SetExpectedInputs(c.second ? 2 : 1);
        rig.renderer->BeginCycle();
        IMediaSample* a = Constant(rig.engine, 0.5f, -0.25f, 32);
        IMediaSample* b = Constant(rig.engine, 0.125f, 0.125f, 32);
        ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
        if (c.second) {
            ASSERT_EQ(S_OK, rig.renderer->ProcessInput(2, b));
        }
        a->Release();
        b->Release();
        const float g = !c.second || c.mute >= 0.5 ? 0.0f : FaderPositionToGain(float(c.volume));
        for (size_t port = 0; port < 2; ++port) {
            ASSERT_EQ(64u, rig.files.ports[port].data.size()) << port;
            EXPECT_NEAR(0.5f + 0.125f * g, rig.files.ports[port].data[0], 1e-6) << port;
            EXPECT_NEAR(-0.25f + 0.125f * g, rig.files.ports[port].data[63], 1e-6) << port;
        }
        EXPECT_EQ(0, rig.files.silentWrites);
        rig.renderer->Flush();
        EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
    }
}

TEST(HwRenderer, CrossoverSettings) {
    const DWORD hz[] = {80, 116, 120, 180, 80};
    for (DWORD s = 0; s < 5; ++s) EXPECT_EQ(hz[s], CHwRenderer::CrossoverHz(s)) << s;
}

class HwSox : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed"); }
    std::string F(const std::string& name) { return "'" + dir.file(name) + "'"; }
    talvotest::TempDir dir;
};

// Preset 17 (six channels) on three ports with the identity map: device channel K measures the
// level of surround channel K; an unmapped channel leaves its side "-inf", and two channels on
// one device channel add.
TEST_F(HwSox, SurroundChannelsLandOnTheirDeviceChannels) {
    Rig rig(3);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    ASSERT_EQ(6u, cfg.m_channelCount);
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = c + 1;
    cfg.m_outputMap[4] = 0;      // channel 5 unmapped: device channel 5 stays silent
    cfg.m_outputMap[5] = 2;      // channel 6 onto device channel 2, beside channel 2
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    LONG id = 0;
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, &id));
    ASSERT_EQ(S_OK, rig.renderer->SetInputStreamChannels(4, 6));
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(4, TRUE));
    const float level[6] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.3f, 0.2f};
    rig.renderer->SetExpectedInputs(1);
    for (int cycle = 0; cycle < 20; ++cycle) {
        rig.renderer->BeginCycle();
        std::vector<float> x(256 * 6);
        for (size_t t = 0; t < 256; ++t)
            for (int c = 0; c < 6; ++c) x[t * 6 + size_t(c)] = level[c];
        IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), 256, 6);
        ASSERT_EQ(S_OK, rig.renderer->ProcessInput(4, s));
        s->Release();
    }
    for (int p = 0; p < 3; ++p) ASSERT_TRUE(rig.files.Save(p, dir.file("p" + std::to_string(p) + ".wav"), 44100));
    const double expect[6] = {20 * std::log10(0.5), 20 * std::log10(0.25 + 0.2), 20 * std::log10(0.125),
                              20 * std::log10(0.0625), -400.0, -400.0};
    for (int k = 0; k < 6; ++k) {
        std::string stats = Shell("sox " + F("p" + std::to_string(k / 2) + ".wav") + " -n remix " +
                                  std::to_string(k % 2 + 1) + " stats");
        const double pk = Stat(stats, "Pk lev dB");
        if (expect[k] < -300) EXPECT_EQ(-400.0, pk) << "device channel " << k + 1;
        else EXPECT_NEAR(expect[k], pk, 0.01) << "device channel " << k + 1;
    }
    rig.renderer->Flush();
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

TEST(HwRenderer, EnablingTheSurroundInputActivatesThePortsItMapsTo) {
    Rig rig(3);
    for (LONG i = 1; i <= 3; ++i) rig.renderer->EnableInputStream(i, FALSE);
    for (const auto& port : rig.files.ports) EXPECT_FALSE(port.active);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    const DWORD map[6] = {1, 2, 0, 4, 0, 9};  // 9: beyond three ports
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = map[c];
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
    LONG id = -1;
    EXPECT_EQ(S_OK, rig.renderer->GetSurroundInputId(&id));
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(4, TRUE));
    EXPECT_TRUE(rig.files.ports[0].active);
    EXPECT_TRUE(rig.files.ports[1].active);
    EXPECT_FALSE(rig.files.ports[2].active);
    // Disabling it leaves the ports as they are (they may carry port inputs too).
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(4, FALSE));
    EXPECT_TRUE(rig.files.ports[0].active);

    // Without a configuration the surround input cannot be enabled.
    Rig bare(1);
    ASSERT_EQ(S_OK, bare.renderer->AddInput(kHwSurround, nullptr));
    EXPECT_EQ(E_POINTER, bare.renderer->EnableInputStream(2, TRUE));
}

// Map entries beyond the renderer's ports (here left from a larger port count) are skipped.
TEST(HwRenderer, StaleMapEntriesAreSkipped) {
    Rig rig(1);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    const DWORD map[6] = {1, 2, 3, 4, 200, 0xFFFFFFFF};
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = map[c];
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
    rig.renderer->SetInputStreamChannels(2, 6);
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(2, TRUE));
    rig.renderer->SetExpectedInputs(1);
    rig.renderer->BeginCycle();
    std::vector<float> x(64 * 6, 0.5f);
    IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), 64, 6);
    ASSERT_EQ(S_OK, rig.renderer->ProcessInput(2, s));
    s->Release();
    ASSERT_EQ(128u, rig.files.ports[0].data.size());
    EXPECT_FLOAT_EQ(0.5f, rig.files.ports[0].data[0]);
    EXPECT_FLOAT_EQ(0.5f, rig.files.ports[0].data[1]);
}

// A cycle the surround input brings nothing to (its bus went quiet while a port plays on) gives
// the ports it maps to silence, counted, never its last distribution again.
TEST(HwRenderer, ASurroundInputWithoutABufferPlaysSilenceNotItsLastOne) {
    Rig rig(2);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    const DWORD map[6] = {3, 4, 0, 0, 0, 0};  // its first pair onto the second port
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = map[c];
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
    rig.renderer->SetInputStreamChannels(3, 6);
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(3, TRUE));
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(2, FALSE));
    std::vector<float> x(64 * 6, 0.5f);
    IMediaSample* surround = mixtest::MakeFloatSample(rig.engine, x.data(), 64, 6);
    IMediaSample* front = Constant(rig.engine, 0.25f, 0.25f, 64);
    rig.renderer->SetExpectedInputs(2);
    rig.renderer->BeginCycle();
    ASSERT_EQ(S_OK, rig.renderer->ProcessInput(3, surround));
    ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, front));
    ASSERT_EQ(128u, rig.files.ports[1].data.size());
    EXPECT_FLOAT_EQ(0.5f, rig.files.ports[1].data.back());
    EXPECT_EQ(0, rig.renderer->GetSurroundMissCount());
    // The next cycle renders on the first port's buffer alone, the surround input still empty.
    rig.renderer->SetExpectedInputs(1);
    rig.renderer->BeginCycle();
    ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, front));
    ASSERT_EQ(S_OK, rig.renderer->RenderSilence(64));
    EXPECT_EQ(1, rig.renderer->GetSurroundMissCount());
    ASSERT_EQ(256u, rig.files.ports[1].data.size());
    for (size_t k = 128; k < 256; ++k) ASSERT_EQ(0.0f, rig.files.ports[1].data[k]) << k;
    EXPECT_FLOAT_EQ(0.25f, rig.files.ports[0].data.back());
    surround->Release();
    front->Release();
    rig.renderer->Flush();
}

// Bass management at crossover 2 (120 Hz), 44.1 kHz: a 40 Hz tone on FC, then a 1 kHz tone on
// FL, each alone. The LFE side carries (1/sqrt 6) x |H_LP| of the tone: -7.83 dB at 40 Hz and
// -44.3 dB at 1 kHz relative to the input; FL keeps its 1 kHz tone within 0.05 dB.
TEST_F(HwSox, BassManagementSendsTheLowPassedSumToTheLfe) {
    const struct {
        DWORD speaker;
        double hz;
        double lfeDb;
    } cases[] = {{1, 40.0, -7.83}, {0, 1000.0, -44.3}};
    for (const auto& c : cases) {
        Rig rig(3);
        CSurroundConfig cfg;
        ASSERT_EQ(S_OK, cfg.SelectPreset(17));
        for (DWORD ch = 0; ch < 6; ++ch) cfg.m_outputMap[ch] = ch + 1;
        cfg.m_bassManagement = TRUE;
        cfg.m_crossover = 2;
        ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
        ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
        rig.renderer->SetInputStreamChannels(4, 6);
        rig.renderer->EnableInputStream(4, TRUE);
        DWORD source = 0, lfe = 0;
        ASSERT_EQ(S_OK, cfg.GetSpeakerChannel(c.speaker, &source));
        ASSERT_EQ(S_OK, cfg.GetSpeakerChannel(10, &lfe));
        rig.renderer->SetExpectedInputs(1);
        const double amplitude = 0.5;
        size_t t0 = 0;
        for (int cycle = 0; cycle < 44100 / 512 + 1; ++cycle) {
            rig.renderer->BeginCycle();
            std::vector<float> x(512 * 6, 0.0f);
            for (size_t t = 0; t < 512; ++t)
                x[t * 6 + source] = float(amplitude * std::sin(2 * M_PI * c.hz * double(t0 + t) / 44100.0));
            t0 += 512;
            IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), 512, 6);
            ASSERT_EQ(S_OK, rig.renderer->ProcessInput(4, s));
            s->Release();
        }
        for (int p = 0; p < 3; ++p) ASSERT_TRUE(rig.files.Save(p, dir.file("b" + std::to_string(p) + ".wav"), 44100));
        auto rms = [&](DWORD channel) {
            return Stat(Shell("sox " + F("b" + std::to_string(channel / 2) + ".wav") + " -n remix " +
                              std::to_string(channel % 2 + 1) + " trim 0.5 stats"),
                        "RMS lev dB");
        };
        const double input = 20 * std::log10(amplitude / std::sqrt(2.0));
        EXPECT_NEAR(c.lfeDb, rms(lfe) - input, 0.05) << c.hz;
        if (c.hz > 500) {
            EXPECT_NEAR(0.0, rms(source) - input, 0.05) << c.hz;
        }
    }
}


// Volume at a fader position gives the taper's gain on that side, mute 0.49 keeps the side and 0.5
// silences it, an input without parameters plays at 1.0: measured by sox on the port files.
TEST_F(HwSox, PortVolumeAndMuteAsSoxMeasuresThem) {
    const PortCase cases[] = {{0.3, 0.9, 0, 0, true}, {101.0 / 127, 0.6, 0.49, 0.5, true}, {0.5, 0.5, 0, 0, false}};
    int n = 0;
    for (const auto& c : cases) {
        Rig rig(1);
        bustest::StandInDoc doc;
        ApplyPortCase(rig, doc, c);
        rig.renderer->SetExpectedInputs(1);
        for (int cycle = 0; cycle < 10; ++cycle) {
            rig.renderer->BeginCycle();
            IMediaSample* a = Constant(rig.engine, 0.5f, -0.5f, 256);
            ASSERT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
            a->Release();
        }
        const std::string file = "v" + std::to_string(n++) + ".wav";
        ASSERT_TRUE(rig.files.Save(0, dir.file(file), 44100));
        const double vol[2] = {c.volL, c.volR}, mute[2] = {c.muteL, c.muteR};
        for (int side = 0; side < 2; ++side) {
            const double pk = Stat(Shell("sox " + F(file) + " -n remix " + std::to_string(side + 1) + " stats"), "Pk lev dB");
            if (c.params && mute[side] >= 0.5) {
                EXPECT_LT(pk, -200.0) << file << " side " << side;  // silent (or the engine's guard level)
                continue;
            }
            const double gain = c.params ? FaderPositionToGain(float(vol[side])) : 1.0;
            EXPECT_NEAR(20 * std::log10(0.5 * gain), pk, 0.01) << file << " side " << side;
        }
    }
}

// The four parameters of every input with their attributes, the surround input's borrowed pairs
// and what unbinding leaves.
TEST(HwRenderer, InputParametersAndTheSurroundInputsBorrowedPairs) {
    // The display names come from the resource library as the program loads it.
    struct Resources {
        Resources() : module(LoadLibraryW(u"ZIZIZU14.dll")), previous(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
        ~Resources() {
            AfxSetResourceHandle(previous);
            if (module) FreeLibrary(module);
        }
        HMODULE module;
        HINSTANCE previous;
    } resources;
    ASSERT_NE(nullptr, resources.module);
    Rig rig(3);
    rig.renderer->SetRendererId(9);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    for (DWORD c = 0; c < 6; ++c) cfg.m_outputMap[c] = c + 1;
    cfg.m_outputMap[3] = 0;  // onto the placeholder's parameters
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    LONG surround = 0;
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, &surround));
    EXPECT_EQ(6u, rig.renderer->Inputs()[4].channels);  // the configuration's width
    bustest::StandInDoc doc;
    ASSERT_EQ(S_OK, rig.renderer->BindAutomation(&doc, TRUE));
    EXPECT_EQ(16u, doc.groups.size());
    const char16_t* names[4] = {u"Output Volume Left", u"Output Volume Right", u"Output Mute Left", u"Output Mute Right"};
    const DWORD types[4] = {0x28b80e49, 0x57140374, 0xf29bd561, 0x86f12e89};
    for (LONG p = 0; p < 4; ++p) {
        LONG id = 0;
        rig.renderer->GetInputStreamId(p, &id);
        IBusParamConnection* const* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(S_OK, rig.renderer->GetInputParams(id, &list, &count));
        EXPECT_EQ(4u, count);
        ASSERT_EQ(4u, rig.renderer->Input(p)->params.size());
        for (int k = 0; k < 4; ++k) {
            const BusParamAttributes& a = static_cast<bustest::StandInConnection*>(list[k])->attributes;
            EXPECT_EQ(types[k], a.parameterType.Data1);
            EXPECT_EQ(DWORD(id), a.parameterNumber);
            EXPECT_EQ(0xc4cc0a5fu, a.containerId.Data1);
            EXPECT_EQ(9, a.containerNumber);
            EXPECT_EQ(0xb7bdd946u, a.connectionType.Data1);
            EXPECT_EQ(0xb7bdd966u, a.category.Data1);
            EXPECT_EQ(CString(names[k]), a.name);
            EXPECT_DOUBLE_EQ(k < 2 ? 101.0 / 127 : 0.0, a.neutral);
        }
        EXPECT_NE(nullptr, rig.renderer->GetInputMeter(p));
    }
    ASSERT_NE(nullptr, rig.renderer->GetInputMeter(4));
    EXPECT_EQ(nullptr, rig.renderer->GetInputMeter(5));
    DWORD meterChannels = 0;
    rig.renderer->GetInputMeter(4)->GetChannelCount(&meterChannels);
    EXPECT_EQ(6u, meterChannels);  // the surround input meters every channel
    rig.renderer->GetInputMeter(1)->GetChannelCount(&meterChannels);
    EXPECT_EQ(2u, meterChannels);

    IBusParamConnection* const* list = nullptr;
    DWORD count = 0;
    ASSERT_EQ(S_OK, rig.renderer->GetInputParams(surround, &list, &count));
    EXPECT_EQ(5u, count);
    const std::vector<IBusParamConnection*>& pairs = rig.renderer->Input(4)->params;
    ASSERT_EQ(12u, pairs.size());
    for (DWORD c = 0; c < 6; ++c) {
        const DWORD m = cfg.m_outputMap[c];
        const LONG source = m == 0 ? 0 : LONG((m - 1) / 2 + 1);
        const DWORD side = m == 0 ? 0 : (m - 1) % 2;
        EXPECT_EQ(rig.renderer->Input(source)->params[side], pairs[2 * c]) << c;
        EXPECT_EQ(rig.renderer->Input(source)->params[side + 2], pairs[2 * c + 1]) << c;
    }
    EXPECT_EQ(E_INVALIDARG, rig.renderer->GetInputParams(surround, &list, nullptr));
    EXPECT_EQ(E_INVALIDARG, rig.renderer->GetInputParams(777, &list, &count));

    ASSERT_EQ(S_OK, rig.renderer->BindAutomation(nullptr, FALSE));
    for (LONG p = 0; p < 5; ++p) EXPECT_TRUE(rig.renderer->Input(p)->params.empty());
    for (bustest::StandInGroup* g : doc.groups) {
        EXPECT_TRUE(g->advised.empty());
        EXPECT_FALSE(g->record);
    }
}

TEST(HwRenderer, RenderSilenceFeedsEveryEnabledInputAndEndsTheCycle) {
    Rig rig(2);
    rig.renderer->SetExpectedInputs(2);
    rig.renderer->BeginCycle();
    ASSERT_EQ(S_OK, rig.renderer->RenderSilence(0));
    EXPECT_EQ(0, rig.renderer->PendingInputs());
    EXPECT_EQ(2, rig.files.writes);  // both ports got their empty buffer
    rig.renderer->BeginCycle();
    ASSERT_EQ(S_OK, rig.renderer->RenderSilence(32));
    EXPECT_EQ(4, rig.files.writes);
    ASSERT_EQ(64u, rig.files.ports[1].data.size());
    for (float f : rig.files.ports[1].data) EXPECT_LT(std::fabs(f), 1e-6f);
    // A buffer period longer than the pool's buffers is refused, never written past them.
    rig.renderer->BeginCycle();
    EXPECT_EQ(E_INVALIDARG, rig.renderer->RenderSilence(1u << 20));
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

// A cycle waits for the buffers of the plan the render thread took: an edit that enables a second
// port before its plan is taken neither holds back the cycle of the one port still playing, nor
// lets the new plan's first cycle render before both ports delivered.
TEST(HwRenderer, ACycleWaitsForTheBuffersItsPlanCounts) {
    Rig rig(2);
    rig.renderer->EnableInputStream(2, FALSE);
    CRenderPlanSlot plans;
    plans.Publish(CRenderPlan::Build({}, 1, FALSE, rig.renderer.get()));
    plans.BeginCycle(CRenderPlan::ApplyToMixers);
    // The edit, its plan not yet taken.
    rig.renderer->EnableInputStream(2, TRUE);
    rig.renderer->SetExpectedInputs(2);
    IMediaSample* a = Constant(rig.engine, 0.5f, 0.5f, 32);
    rig.renderer->BeginCycle();
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(0, rig.renderer->PendingInputs());
    EXPECT_EQ(2, rig.files.writes);  // the port that played, and silence for the idle one
    EXPECT_EQ(S_OK, rig.renderer->RenderSilence(32));
    EXPECT_EQ(2, rig.files.writes);  // the cycle was rendered: nothing more
    // The new plan is taken at the start of a cycle, after the renderer began it.
    plans.Publish(CRenderPlan::Build({}, 2, FALSE, rig.renderer.get()));
    rig.renderer->BeginCycle();
    plans.BeginCycle(CRenderPlan::ApplyToMixers);
    EXPECT_EQ(2, rig.renderer->PendingInputs());
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(1, a));
    EXPECT_EQ(2, rig.files.writes);
    EXPECT_EQ(S_OK, rig.renderer->ProcessInput(2, a));
    EXPECT_EQ(4, rig.files.writes);
    EXPECT_FLOAT_EQ(0.5f, rig.files.ports[1].data.back());
    a->Release();
    plans.BeginCycle(CRenderPlan::ApplyToMixers);
    plans.FreeRetired();
    rig.renderer->Flush();
}

// After a cycle's deliveries: the inputs that got nothing get silence, the ones that got their
// buffer get no second one, a rendered cycle is left alone, and with nothing enabled every port
// still gets its silent buffer and the period passes.
TEST(HwRenderer, RenderSilenceCompletesOnlyACycleThatDidNotReachThePorts) {
    struct Case {
        const char* name;
        LONG expected;
        bool enabled[2];
        bool delivered[2];  // a 0.5 buffer of 32 frames before the silence
        int writes, silentWrites;  // after RenderSilence
    };
    const Case cases[] = {
        {"nothing plays", 0, {false, false}, {false, false}, 2, 2},
        {"one of two delivered", 2, {true, true}, {true, false}, 2, 0},
        {"a rendered cycle", 2, {true, true}, {true, true}, 2, 0},
        // The idle port's device may be open on a set of several: it gets its silence too.
        {"one playing port, one idle", 1, {true, false}, {false, false}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2);
        for (LONG i = 0; i < 2; ++i) rig.renderer->EnableInputStream(i + 1, c.enabled[i]);
        rig.renderer->SetExpectedInputs(c.expected);
        const ULONGLONG before = rig.renderer->Position();
        rig.renderer->BeginCycle();
        for (LONG i = 0; i < 2; ++i) {
            if (!c.delivered[i]) continue;
            IMediaSample* a = Constant(rig.engine, 0.5f, 0.5f, 32);
            ASSERT_EQ(S_OK, rig.renderer->ProcessInput(i + 1, a));
            a->Release();
        }
        rig.files.lastFrames = 32;  // what a silent write of the stand-in ports takes
        ASSERT_EQ(S_OK, rig.renderer->RenderSilence(32));
        EXPECT_EQ(0, rig.renderer->PendingInputs());
        EXPECT_EQ(c.writes, rig.files.writes);
        EXPECT_EQ(c.silentWrites, rig.files.silentWrites);
        EXPECT_EQ(32u, rig.renderer->Position() - before);  // one period, however it was filled
        for (LONG i = 0; i < 2; ++i) {
            const std::vector<float>& data = rig.files.ports[size_t(i)].data;
            ASSERT_EQ(64u, data.size()) << i;
            // The engine's silence may carry its guard noise, far below -100 dB.
            for (float f : data) EXPECT_NEAR(c.delivered[i] ? 0.5f : 0.0f, f, 1e-6f) << i;
        }
        // Nothing more for the same cycle.
        ASSERT_EQ(S_OK, rig.renderer->RenderSilence(32));
        EXPECT_EQ(c.writes, rig.files.writes);
        EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
    }
}

TEST(HwRenderer, RestoreInputsGivesEveryLoadedRecordItsInput) {
    Rig rig(1);
    LONG id = 0;
    // Records as a load brings them back, without input objects.
    ASSERT_EQ(S_OK, rig.renderer->CAudioProcessor::AddInputStream(&id));
    ASSERT_EQ(S_OK, rig.renderer->CAudioProcessor::AddInputStream(&id));
    EXPECT_EQ(nullptr, rig.renderer->Input(3));
    ASSERT_EQ(S_OK, rig.renderer->RestoreInputs());
    for (LONG p = 0; p < 4; ++p) {
        ASSERT_NE(nullptr, rig.renderer->Input(p));
        EXPECT_EQ(p == 0 ? DWORD(kHwPlaceholder) : DWORD(kHwPort), rig.renderer->Input(p)->kind);
        EXPECT_NE(nullptr, rig.renderer->GetInputMeter(p));
    }
    // The renderer's own AddInputStream adds a placeholder with its object.
    ASSERT_EQ(S_OK, rig.renderer->AddInputStream(&id));
    ASSERT_NE(nullptr, rig.renderer->Input(4));
    EXPECT_EQ(DWORD(kHwPlaceholder), rig.renderer->Input(4)->kind);
}

// Preset 17 at constant levels per channel, each as a hand-worked figure per device channel once
// the filters have settled: all six folded onto one port add per side; with bass management the
// LFE's device channel carries the sum over sqrt(6) (unit gain of the low pass at DC) and the
// others at least 40 dB less than their level (the high pass takes the constant away; its
// designed stop band leaves about -48 dB).
TEST(HwRenderer, ConstantSurroundChannelsGiveTheHandWorkedDeviceLevels) {
    const float level[6] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f};
    const double sum = 0.984375;
    struct Case {
        const char* name;
        bool bass;
        DWORD map[6];
    } cases[] = {{"folded onto one port", false, {1, 2, 1, 2, 1, 2}}, {"bass managed", true, {1, 2, 3, 4, 5, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(3);
        CSurroundConfig cfg;
        ASSERT_EQ(S_OK, cfg.SelectPreset(17));
        for (DWORD ch = 0; ch < 6; ++ch) cfg.m_outputMap[ch] = c.map[ch];
        cfg.m_bassManagement = c.bass ? TRUE : FALSE;
        cfg.m_crossover = 2;
        ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
        ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
        ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(4, TRUE));
        DWORD lfe = 0;
        ASSERT_EQ(S_OK, cfg.GetSpeakerChannel(10, &lfe));
        double expect[6] = {};
        if (c.bass) expect[lfe] = sum / std::sqrt(6.0);
        else {
            expect[0] = 0.5 + 0.125 + 0.03125;
            expect[1] = 0.25 + 0.0625 + 0.015625;
        }
        rig.renderer->SetExpectedInputs(1);
        for (int cycle = 0; cycle < 100; ++cycle) {
            rig.renderer->BeginCycle();
            std::vector<float> x(512 * 6);
            for (size_t t = 0; t < 512; ++t)
                for (size_t ch = 0; ch < 6; ++ch) x[t * 6 + ch] = level[ch];
            IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), 512, 6);
            ASSERT_EQ(S_OK, rig.renderer->ProcessInput(4, s));
            s->Release();
        }
        for (int k = 0; k < 6; ++k) {
            const std::vector<float>& port = rig.files.ports[size_t(k / 2)].data;
            ASSERT_EQ(size_t(100 * 512 * 2), port.size()) << "device channel " << k + 1;
            const double tolerance = c.bass && DWORD(k) != lfe ? 0.01 * level[k] : 1e-5;
            EXPECT_NEAR(expect[k], port[port.size() - 2 + size_t(k % 2)], tolerance) << "device channel " << k + 1;
        }
    }
}

// The renderer routes by its own copy: a caller changing its configuration afterwards changes
// nothing until it hands it over again.
TEST(HwRenderer, TheRoutingChangesOnlyWhenTheConfigurationIsHandedOver) {
    Rig rig(1);
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    cfg.m_outputMap[0] = 1;  // only the first channel, onto the left side
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(2, TRUE));
    rig.renderer->SetExpectedInputs(1);
    auto deliver = [&] {
        rig.renderer->BeginCycle();
        std::vector<float> x(64 * 6, 0.5f);
        IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), 64, 6);
        EXPECT_EQ(S_OK, rig.renderer->ProcessInput(2, s));
        s->Release();
        const std::vector<float>& port = rig.files.ports[0].data;
        return std::make_pair(port[port.size() - 2], port[port.size() - 1]);
    };
    cfg.m_outputMap[0] = 2;
    EXPECT_EQ(std::make_pair(0.5f, 0.0f), deliver());
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&cfg));
    EXPECT_EQ(std::make_pair(0.0f, 0.5f), deliver());
}

// The surround configuration switched back and forth (bass management on and off, another map)
// while a render thread and two workers deliver, the last of them to arrive rendering the cycle.
// Under ThreadSanitizer a cycle reading the editing thread's configuration or filters is named;
// under AddressSanitizer so are filters freed under a running cycle.
TEST(HwRenderer, TheSurroundConfigurationChangesWhileTheRenderThreadsDeliver) {
    schedtest::TimeCritical renderThread;
    constexpr DWORD kFrames = 64;
    const int cycles = 1500 * schedtest::kRoundScale;
    Rig rig(2);
    CSurroundConfig managed, plain;
    ASSERT_EQ(S_OK, managed.SelectPreset(17));
    ASSERT_EQ(S_OK, plain.SelectPreset(17));
    for (DWORD c = 0; c < 6; ++c) {
        managed.m_outputMap[c] = c < 4 ? c + 1 : 0;
        plain.m_outputMap[c] = c % 2 + 1;
    }
    managed.m_bassManagement = TRUE;
    managed.m_crossover = 2;
    ASSERT_EQ(S_OK, rig.renderer->SetSurroundConfig(&managed));
    ASSERT_EQ(S_OK, rig.renderer->AddInput(kHwSurround, nullptr));
    ASSERT_EQ(S_OK, rig.renderer->EnableInputStream(3, TRUE));
    rig.renderer->SetExpectedInputs(3);

    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    HRESULT changeFailed = S_OK;
    std::thread editor([&] {
        for (bool flip = false; !done.load(); flip = !flip) {
            const HRESULT hr = rig.renderer->SetSurroundConfig(flip ? &managed : &plain);
            if (FAILED(hr) && SUCCEEDED(changeFailed)) changeFailed = hr;
            changes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Per cycle the render thread arms the renderer and makes the buffers, then all three deliver.
    std::barrier sync(3);
    IMediaSample* buffers[3] = {};
    HRESULT delivered[3] = {S_OK, S_OK, S_OK};
    auto deliver = [&](int who) {
        const LONG position = who == 0 ? 3 : who;
        const HRESULT hr = rig.renderer->ProcessInput(position, buffers[who]);
        if (FAILED(hr) && SUCCEEDED(delivered[who])) delivered[who] = hr;
        buffers[who]->Release();
    };
    std::vector<std::thread> workers;
    for (int w = 1; w <= 2; ++w)
        workers.emplace_back([&, w] {
            for (int c = 0; c < cycles; ++c) {
                sync.arrive_and_wait();
                deliver(w);
                sync.arrive_and_wait();
            }
        });
    std::vector<float> surround(kFrames * 6, 0.25f), port(kFrames * 2, 0.0f);
    for (int c = 0; c < cycles; ++c) {
        rig.renderer->BeginCycle();
        buffers[0] = mixtest::MakeFloatSample(rig.engine, surround.data(), kFrames, 6);
        buffers[1] = mixtest::MakeFloatSample(rig.engine, port.data(), kFrames, 2);
        buffers[2] = mixtest::MakeFloatSample(rig.engine, port.data(), kFrames, 2);
        sync.arrive_and_wait();
        deliver(0);
        sync.arrive_and_wait();
        // Let the editor in often enough that the sets change under the render.
        if (c % 4 == 3)
            for (int spin = 0; spin < 50 && changes.load() < c / 4; ++spin) std::this_thread::yield();
    }
    for (std::thread& w : workers) w.join();
    done.store(true);
    editor.join();
    for (HRESULT hr : delivered) EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(S_OK, changeFailed);
    EXPECT_GT(changes.load(), 1);
    // Every cycle reached both ports once.
    for (const auto& p : rig.files.ports) EXPECT_EQ(size_t(cycles) * kFrames * 2, p.data.size());
    rig.renderer->Flush();
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

}  // namespace hwtest
