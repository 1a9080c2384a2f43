// The mixer node: its pull cycle, the gains of the parameter modes, the dezipper, pass-through
// and the downmix of a surround input, on samples from a preallocating pool.
#include "audio/graph/mixer/Mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/engine/Silence.h"
#include "audio/graph/meters/VUMeterClient.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace mixercase {

using mixtest::Engine;
using mixtest::Host;
using mixtest::MakeFloatSample;
using mixtest::ReadFloatSample;
using mixtest::ScriptedParams;

struct Fixture {
    Engine engine;
    Host host;
    CMixer* mixer = nullptr;
    // mixWidth: the engine's width the mixer and its samples mix at (null: 32).
    explicit Fixture(bool withHost = true, const std::atomic<bool>* vectorMixing = nullptr,
                     const CMixWidth* mixWidth = nullptr)
        : engine(64, 4096 * 8, mixWidth) {
        MixerServices s;
        s.engine = &engine;
        s.vectorMixing = vectorMixing;
        s.mixWidth = mixWidth;
        EXPECT_EQ(S_OK, CMixer::CreateMixer(&mixer, withHost ? &host : nullptr, s));
    }
    ~Fixture() { delete mixer; }
    LONG AddInput(DWORD channels = 2) {
        LONG id = -1;
        EXPECT_EQ(S_OK, mixer->AddInputStream(&id));
        LONG pos = -1;
        mixer->GetInputStreamIndex(id, &pos);
        mixer->SetInputStreamChannels(pos, channels);
        mixer->EnableInputStream(pos, TRUE);
        return pos;
    }
    ScriptedParams* Params(LONG position) { return static_cast<ScriptedParams*>(mixer->InputPin(position)->m_params); }
    void Feed(LONG position, const std::vector<float>& data, DWORD channels) {
        IMediaSample* s = MakeFloatSample(engine, data.data(), DWORD(data.size() / channels), channels);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(S_OK, mixer->ProcessInput(position, s));
        s->Release();
    }
    std::vector<float> Pull(DWORD channels = 2) {
        IMediaSample* out = nullptr;
        HRESULT hr = mixer->ProcessOutput(0, &out);
        EXPECT_EQ(S_OK, hr);
        if (hr != S_OK || !out) return {};
        auto v = ReadFloatSample(out, channels);
        out->Release();
        return v;
    }
};

std::vector<AudParamDefinition> Defs(int n) { return std::vector<AudParamDefinition>(size_t(n), AudParamDefinition{}); }

TEST(Mixer, CycleWaitsForEveryEnabledInputAndConsumesOnePerInput) {
    Fixture f;
    IMediaSample* out = nullptr;
    EXPECT_EQ(S_FALSE, f.mixer->ProcessOutput(0, &out));  // no enabled input
    LONG a = f.AddInput(), b = f.AddInput();
    std::vector<float> one(64 * 2, 0.25f);
    f.Feed(a, one, 2);
    EXPECT_EQ(S_FALSE, f.mixer->ProcessOutput(0, &out));  // b has nothing queued
    for (int i = 0; i < 2; ++i) f.Feed(a, one, 2);
    for (int i = 0; i < 3; ++i) f.Feed(b, one, 2);
    for (int i = 0; i < 3; ++i) {
        auto v = f.Pull();
        ASSERT_EQ(128u, v.size());
        EXPECT_FLOAT_EQ(0.5f, v[0]);
    }
    EXPECT_EQ(S_FALSE, f.mixer->ProcessOutput(0, &out));
    EXPECT_EQ(0, f.mixer->ReadyCount());
    EXPECT_EQ(E_FAIL, f.mixer->AddOutputStream(nullptr));
    EXPECT_EQ(E_FAIL, f.mixer->RemoveOutputStream(0));
    EXPECT_EQ(E_POINTER, f.mixer->ProcessInput(5, nullptr));
    IMediaSample* s = MakeFloatSample(f.engine, one.data(), 64, 2);
    EXPECT_EQ(E_INVALIDARG, f.mixer->ProcessInput(5, s));
    // Disabling an input with queued samples drops them and lowers the ready count.
    EXPECT_EQ(S_OK, f.mixer->ProcessInput(a, s));
    EXPECT_EQ(1, f.mixer->ReadyCount());
    f.mixer->EnableInputStream(a, FALSE);
    EXPECT_EQ(0, f.mixer->ReadyCount());
    EXPECT_EQ(1u, s->Release() + 1);
}

// The readiness look of a planned mix starts where the last one found an empty pin; whatever the
// queues did in between (filled in any order, emptied by a flush), its answer is that of looking
// at every pin.
TEST(Mixer, AllQueuedAnswersAsAWholePassWhateverTheQueuesDidBetweenLooks) {
    Fixture f;
    constexpr int kPins = 6;
    std::vector<CMixerInput*> pins;
    for (int i = 0; i < kPins; ++i) pins.push_back(f.mixer->InputPin(f.AddInput()));
    const std::vector<float> block(64 * 2, 0.25f);
    std::mt19937 random(7);
    int ready = 0;
    for (int step = 0; step < 2000; ++step) {
        const LONG pin = LONG(random() % kPins);
        // Mostly filling, so that every pin queued happens often; now and then one emptied.
        if (random() % 5 == 0)
            pins[size_t(pin)]->Flush();
        else if (pins[size_t(pin)]->QueueCount() < 2)
            f.Feed(pin, block, 2);
        bool all = true;
        for (CMixerInput* p : pins) all = all && p->QueueCount() > 0;
        ASSERT_EQ(all, f.mixer->AllQueued(pins.data(), pins.size())) << "step " << step;
        ready += all;
        // A shorter list (another plan) after a look into the longer one.
        const bool firstTwo = pins[0]->QueueCount() > 0 && pins[1]->QueueCount() > 0;
        if (step % 97 == 0) {
            ASSERT_EQ(firstTwo, f.mixer->AllQueued(pins.data(), 2)) << "step " << step;
        }
    }
    EXPECT_GT(ready, 50);
    EXPECT_FALSE(f.mixer->AllQueued(pins.data(), 0));
}

TEST(Mixer, EveryPoolBufferComesBack) {
    auto f = std::make_unique<Fixture>();
    const size_t total = f->engine.pool.Size();
    LONG a = f->AddInput(), b = f->AddInput(6);
    (void)b;
    std::vector<float> one(64 * 2, 0.1f), six(64 * 6, 0.1f);
    for (int r = 0; r < 5; ++r) {
        f->Feed(a, one, 2);
        f->Feed(b, six, 6);
        // A 6-channel input into stereo without a configuration cannot be folded: the cycle
        // still delivers, and nothing leaks.
        IMediaSample* out = nullptr;
        if (f->mixer->ProcessOutput(0, &out) == S_OK) out->Release();
    }
    f->Feed(a, one, 2);
    EXPECT_EQ(S_OK, f->mixer->Stop());
    EXPECT_EQ(total, f->engine.pool.Free());
}

TEST(Mixer, OneUnityInputOfTheOutputShapePassesThrough) {
    Fixture f;
    LONG a = f.AddInput();
    std::vector<float> one(64 * 2, 0.3f);
    IMediaSample* s = MakeFloatSample(f.engine, one.data(), 64, 2);
    f.mixer->ProcessInput(a, s);
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, f.mixer->ProcessOutput(0, &out));
    EXPECT_EQ(s, out);
    out->Release();
    s->Release();
}

TEST(Mixer, SilentFirstInputLeavesTheOutputDeferred) {
    Fixture f;
    LONG a = f.AddInput();
    std::vector<float> one(64 * 2, 0.3f);
    IMediaSample* s = MakeFloatSample(f.engine, one.data(), 64, 2);
    IDeferZeroFill* d = nullptr;
    s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&d));
    d->SetZeroFillPending(TRUE);
    f.mixer->ProcessInput(a, s);
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, f.mixer->ProcessOutput(0, &out));
    IDeferZeroFill* od = nullptr;
    out->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&od));
    EXPECT_TRUE(od->IsZeroFillPending());
    od->Release();
    d->Release();
    out->Release();
    s->Release();
}

// A gain step on a constant input: the new gain is reached over a ramp of
// trunc(20 log10(2) x 44100 x 50e-6) = 13 frames, starting at the change point.
TEST(Mixer, GainStepRampsOverThirteenFrames) {
    Fixture f;
    LONG a = f.AddInput(), b = f.AddInput();
    ASSERT_EQ(S_OK, f.mixer->SetInputParamMode(a, 6, Defs(3)));
    ScriptedParams* p = f.Params(a);
    p->Set(0, 1.0f);
    p->Set(1, 0.5f);
    p->Set(2, 0.0f);
    p->Step(0, 1000, 0.5f);
    std::vector<float> ones(1024 * 2, 1.0f), zeros(1024 * 2, 0.0f);
    f.Feed(a, ones, 2);
    f.Feed(b, zeros, 2);
    auto v = f.Pull();
    ASSERT_EQ(2048u, v.size());
    EXPECT_FLOAT_EQ(1.0f, v[2 * 999]);
    int ramp = 0;
    for (int i = 1000; i < 1024; ++i)
        if (v[2 * size_t(i)] != 0.5f) ++ramp;
    EXPECT_EQ(13, ramp);
    EXPECT_GT(v[2 * 1000], 0.5f);
    EXPECT_FLOAT_EQ(0.5f, v[2 * 1013]);
    EXPECT_FLOAT_EQ(0.5f, v[2 * 1013 + 1]);
}

// Muted inputs leave the silence generator's guard signal in every stretch the mixer renders
// between their change times (whichever input mixes first fills, the other adds nothing).
// Stretches [0, 3) and [8, 1024) start on 16-byte boundaries of the output and take the vector
// fill, [3, 8) starts 24 bytes in and takes the plain one; each alternates +A, -A from its own
// start, as worked out by hand, whichever body ran.
TEST(Mixer, MutedInputsStretchesCarryTheSameGuardSignalWhicheverFillBodyRuns) {
    CMixWidth engineWidth;
    engineWidth.Silence().Set(3, 120);
    const float amp = engineWidth.Silence().Amplitude();
    ASSERT_EQ(amp, 1.0e-6f);
    Fixture f(true, nullptr, &engineWidth);
    std::vector<float> tone(1024 * 2, 0.3f);
    for (int k = 0; k < 2; ++k) {
        const LONG in = f.AddInput();
        ASSERT_EQ(S_OK, f.mixer->SetInputParamMode(in, 6, Defs(3)));
        ScriptedParams* p = f.Params(in);
        p->Set(0, 1.0f);
        p->Set(1, 0.5f);
        p->Set(2, 1.0f);  // muted throughout
        p->Step(0, 3, 0.9f);
        p->Step(0, 8, 0.8f);
        f.Feed(in, tone, 2);
    }
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, f.mixer->ProcessOutput(0, &out));
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, out->GetPointer(&data));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    const std::vector<float> v = mixtest::ReadFloatSample(out, 2);
    out->Release();
    ASSERT_EQ(v.size(), 2048u);
    int wrong = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t from = i < 6 ? 0 : i < 16 ? 6 : 16;  // the stretch's first value
        const float expect = (i - from) % 2 == 0 ? amp : -amp;
        if (v[i] != expect && ++wrong <= 5) ADD_FAILURE() << "value " << i << ": " << v[i] << " not " << expect;
    }
    EXPECT_EQ(wrong, 0);
}

// Input gains by parameter mode, on a stereo input into a stereo output; parameters 0 volume
// 0.5, 1 pan 0.5 (centre), 2 second level 0.8, 3 linked pan 0.5, 4 mute 0; balance at the
// centre gives 1, 1. Surround modes without a configuration stay silent; modes 1, 2, 4 and 5
// are not input modes.
TEST(MixerGains, InputModesTable) {
    struct Row {
        DWORD mode;
        BOOL preFader;
        double left, right;
    } rows[] = {
        {0, FALSE, 1.0, 1.0},  {1, FALSE, 0.0, 0.0},  {2, FALSE, 0.0, 0.0},  {3, FALSE, 0.0, 0.0},
        {4, FALSE, 0.0, 0.0},  {5, FALSE, 0.0, 0.0},  {6, FALSE, 0.5, 0.5},  {7, FALSE, 0.0, 0.0},
        {8, FALSE, 0.4, 0.4},  {8, TRUE, 0.5, 0.5},   {9, FALSE, 0.4, 0.4},  {9, TRUE, 0.5, 0.5},
        {10, FALSE, 0.0, 0.0}, {11, FALSE, 0.0, 0.0}, {12, FALSE, 0.0, 0.0}, {13, FALSE, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        Fixture f;
        LONG a = f.AddInput();
        f.mixer->SetInputPreFader(a, row.preFader);
        ASSERT_EQ(S_OK, f.mixer->SetInputParamMode(a, row.mode, Defs(5)));
        ScriptedParams* p = f.Params(a);
        p->Set(0, 0.5f);
        p->Set(1, 0.5f);
        p->Set(2, 0.8f);
        p->Set(3, 0.5f);
        p->Set(4, 0.0f);
        MixParams r = {};
        r.sourceSampleWidth = 4;
        r.sourceChannels = r.destinationChannels = 2;
        f.mixer->InputPin(a)->ComputeGains(&r, 2, 256, 0.0);
        EXPECT_NEAR(row.left, r.leftGain, 1e-6) << "mode " << row.mode << " pre " << row.preFader;
        EXPECT_NEAR(row.right, r.rightGain, 1e-6) << "mode " << row.mode << " pre " << row.preFader;
    }
}

TEST(MixerGains, MuteBypassTrimAndPhase) {
    Fixture f;
    LONG a = f.AddInput();
    f.mixer->SetInputParamMode(a, 6, Defs(3));
    ScriptedParams* p = f.Params(a);
    p->Set(0, 0.5f);
    p->Set(1, 0.5f);
    p->Set(2, 1.0f);  // mute on
    CMixerInput* pin = f.mixer->InputPin(a);
    MixParams r = {};
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_TRUE(r.IsSilent());
    f.mixer->SetInputGainBypass(a, 1);
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_EQ(1.0, r.leftGain);
    EXPECT_EQ(1.0, r.rightGain);
    pin->m_flags |= kMixInMuted;
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_TRUE(r.IsSilent());
    pin->m_flags &= ~DWORD(kMixInMuted);
    f.mixer->SetInputGainBypass(a, 0);
    // Mix-format data: trim and phase scale the gains too, and only unity stays unity (the
    // pass-through needs it).
    p->Set(2, 0.0f);
    pin->ComputeGains(&r, 2, 64, 0.0);
    const double fader = r.leftGain;
    ASSERT_NE(0.0, fader);
    pin->m_trim = 0.5;
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_DOUBLE_EQ(0.5 * fader, r.leftGain);
    pin->m_flags &= ~DWORD(kMixInPhaseNormal);
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_DOUBLE_EQ(-0.5 * fader, r.leftGain);
    f.mixer->SetInputGainBypass(a, 1);
    pin->m_trim = 1.0;
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_EQ(-1.0, r.leftGain);
    EXPECT_FALSE(r.unity);
    pin->m_flags |= kMixInPhaseNormal;
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_TRUE(r.unity);
    // 16-bit data: gains scaled by 1/32768, negated with the phase inverted; unity kept.
    pin->SetMixFormatData(FALSE);
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_EQ(1.0 / 32768.0, r.leftGain);
    EXPECT_TRUE(r.unity);
    pin->m_flags &= ~DWORD(kMixInPhaseNormal);
    pin->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_EQ(-1.0 / 32768.0, r.rightGain);
}

TEST(MixerGains, OutputModes) {
    Fixture f;
    CMixerOutput* out = f.mixer->OutputPin();
    auto* p = static_cast<ScriptedParams*>(out->m_params);
    ASSERT_NE(nullptr, p);
    f.mixer->SetOutputParamMode(4, Defs(4));
    p->Set(0, 0.2f);
    p->Set(1, 0.3f);
    p->Set(2, 0.0f);
    p->Set(3, 0.6f);
    MixParams r = {};
    out->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_NEAR(0.2, r.leftGain, 1e-7);
    EXPECT_EQ(0.0, r.rightGain);
    f.mixer->SetOutputGainBypass(1);
    out->ComputeGains(&r, 2, 64, 0.0);
    EXPECT_EQ(1.0, r.leftGain);
    EXPECT_EQ(0.0, r.rightGain);
    f.mixer->SetOutputGainBypass(0);
    for (DWORD mode : {7u, 8u, 9u, 10u, 11u, 12u}) {
        f.mixer->SetOutputParamMode(mode, Defs(4));
        out->ComputeGains(&r, 2, 64, 0.0);
        EXPECT_TRUE(r.IsSilent()) << mode;
    }
    // Mode 5 with 6 parameters on a 6-channel configuration: speakers 0..2 only.
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    f.mixer->SetSurroundConfig(&cfg);
    f.mixer->ResetStreamParams(f.mixer->Outputs()[0].streamId);
    f.mixer->SetOutputParamMode(5, Defs(6));
    for (int i = 0; i < 6; ++i) p->Set(DWORD(i), i % 2 ? 0.0f : 0.7f);
    out->ComputeGains(&r, 6, 64, 0.0);
    EXPECT_TRUE(r.multichannel);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(0.7, r.speakerGains[i], 1e-6);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(0.0, r.speakerGains[i]);
}

// The engine's vector switch reaches the kernels of the input and the output pin: with gains that
// are not exactly floats, off gives the plain body's products (formed in double), on the vector
// body's (formed in float).
TEST(MixerGains, TheEnginesVectorSwitchReachesBothPinsKernels) {
    struct Case {
        bool output;  // the output pin's gain (volume times balance) instead of the input's trim
        bool vector;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        const std::atomic<bool> vectorMixing{c.vector};
        Fixture f(true, &vectorMixing);
        LONG a = f.AddInput();
        CMixerInput* in = f.mixer->InputPin(a);
        CMixerOutput* out = f.mixer->OutputPin();
        MixParams r = {};
        if (c.output) {
            f.mixer->SetOutputParamMode(2, Defs(2));
            auto* p = static_cast<ScriptedParams*>(out->m_params);
            ASSERT_NE(nullptr, p);
            p->Set(0, 0.9f);
            p->Set(1, 0.3f);
            out->ComputeGains(&r, 2, 64, 0.0);
        } else {
            in->m_trim = 0.9999999;
            in->ComputeGains(&r, 2, 64, 0.0);
        }
        std::vector<float> x(64 * 2);
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(i + 1) / 131.0f;
        std::vector<float> plain(x.size()), vector(x.size());
        bool apart = false;
        for (size_t i = 0; i < x.size(); ++i) {
            const double g = i % 2 ? r.rightGain : r.leftGain;
            plain[i] = float(g * double(x[i]));
            vector[i] = float(g) * x[i];
            apart = apart || plain[i] != vector[i];
        }
        ASSERT_TRUE(apart) << "the gains must tell the two bodies apart";
        f.Feed(a, x, 2);
        const std::vector<float> y = f.Pull();
        ASSERT_EQ(x.size(), y.size());
        EXPECT_EQ(c.vector ? vector : plain, y) << "output pin " << c.output << ", vector " << c.vector;
    }
}

// The mixer mixes at the width its engine gives it: two inputs of sevenths and thirds come out
// as their sum in the engine's type, four or eight bytes a sample (no float holds the double sum).
TEST(Mixer, MixesAtTheWidthItsEngineGivesIt) {
    constexpr DWORD kFrames = 64;
    for (const WORD bits : {WORD(32), WORD(64)}) {
        SCOPED_TRACE(bits);
        const CMixWidth width(bits);
        Fixture f(true, nullptr, &width);
        const LONG a = f.AddInput(), b = f.AddInput();
        const auto feed = [&](LONG pin, double value) {
            IMediaSample* s = nullptr;
            ASSERT_EQ(S_OK, f.engine.AllocMediaSample(&s, 1, "test"));
            BYTE* p = nullptr;
            s->GetPointer(&p);
            for (DWORD i = 0; i < kFrames * 2; ++i) {
                if (bits == 64) reinterpret_cast<double*>(p)[i] = value;
                else reinterpret_cast<float*>(p)[i] = float(value);
            }
            s->SetActualDataLength(LONG(kFrames * 2 * bits / 8));
            EXPECT_EQ(S_OK, f.mixer->ProcessInput(pin, s));
            s->Release();
        };
        feed(a, 1.0 / 7.0);
        feed(b, 1.0 / 3.0);
        IMediaSample* out = nullptr;
        ASSERT_EQ(S_OK, f.mixer->ProcessOutput(0, &out));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(out->GetActualDataLength(), LONG(kFrames * 2 * bits / 8));
        BYTE* p = nullptr;
        out->GetPointer(&p);
        for (DWORD i = 0; i < kFrames * 2; ++i) {
            if (bits == 64) ASSERT_EQ(reinterpret_cast<const double*>(p)[i], 1.0 / 7.0 + 1.0 / 3.0) << i;
            else ASSERT_EQ(reinterpret_cast<const float*>(p)[i], float(1.0 / 7.0) + float(1.0 / 3.0)) << i;
        }
        out->Release();
    }
}

TEST(Mixer, ParamModeRedefinesInPlaceAndResetAnswersFalseWhenEmpty) {
    Fixture f;
    LONG a = f.AddInput();
    LONG id = -1;
    f.mixer->GetInputStreamId(a, &id);
    EXPECT_EQ(S_FALSE, f.mixer->ResetStreamParams(id));
    ASSERT_EQ(S_OK, f.mixer->SetInputParamMode(a, 6, Defs(5)));
    EXPECT_EQ(5u, f.mixer->InputPin(a)->m_paramCount);
    // A new mode resets the parameters first, so three definitions make three parameters.
    ASSERT_EQ(S_OK, f.mixer->SetInputParamMode(a, 6, Defs(3)));
    EXPECT_EQ(3u, f.mixer->InputPin(a)->m_paramCount);
    EXPECT_EQ(3u, f.Params(a)->Count());
    // Without a host there is no collection: definitions are refused, not pretended.
    Fixture bare(false);
    LONG b = bare.AddInput();
    EXPECT_EQ(E_UNEXPECTED, bare.mixer->SetInputParamMode(b, 6, Defs(3)));
    EXPECT_EQ(S_OK, bare.mixer->SetInputParamMode(b, 6, {}));
}

// A 6-channel input into a stereo output goes through the configuration's fold-down tables.
TEST(Mixer, SixChannelInputIsFoldedByTheTables) {
    Fixture f;
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    f.mixer->SetSurroundConfig(&cfg);
    LONG a = f.AddInput(6);
    const DWORD frames = 16;
    std::vector<float> six(frames * 6);
    for (DWORD i = 0; i < frames; ++i)
        for (DWORD c = 0; c < 6; ++c) six[i * 6 + c] = 0.01f * float(c + 1) + 0.001f * float(i);
    f.Feed(a, six, 6);
    auto v = f.Pull();
    ASSERT_EQ(frames * 2, v.size());
    const double* left = nullptr;
    const double* right = nullptr;
    ASSERT_EQ(S_OK, cfg.GetDownmixTables(&left, &right));
    for (DWORD i = 0; i < frames; ++i) {
        double l = 0, r = 0;
        for (DWORD c = 0; c < 6; ++c) {
            l += left[c] * six[i * 6 + c];
            r += right[c] * six[i * 6 + c];
        }
        EXPECT_NEAR(l, v[2 * i], 1e-6);
        EXPECT_NEAR(r, v[2 * i + 1], 1e-6);
    }
}

// Between blocks a gain change ramps; after a pause (which resets the pins) it applies at once.
TEST(Mixer, GainChangeBetweenBlocksRampsUnlessThePinsWereReset) {
    for (bool pause : {false, true}) {
        Fixture f;
        LONG a = f.AddInput(), b = f.AddInput();
        f.mixer->SetInputParamMode(a, 6, Defs(3));
        ScriptedParams* p = f.Params(a);
        p->Set(0, 1.0f);
        p->Set(1, 0.5f);
        p->Set(2, 0.0f);
        std::vector<float> ones(256 * 2, 1.0f), zeros(256 * 2, 0.0f);
        f.Feed(a, ones, 2);
        f.Feed(b, zeros, 2);
        f.Pull();
        p->Set(0, 0.5f);
        if (pause) {
            ASSERT_EQ(S_OK, f.mixer->Pause());
            ASSERT_EQ(S_OK, f.mixer->Run());
        }
        f.Feed(a, ones, 2);
        f.Feed(b, zeros, 2);
        auto v = f.Pull();
        int ramp = 0;
        for (size_t i = 0; i < 256; ++i)
            if (v[2 * i] != 0.5f) ++ramp;
        EXPECT_EQ(pause ? 0 : 13, ramp) << "pause " << pause;
    }
}

// A stereo input into a 6-channel output runs two passes (left at -180, right at +180 degrees)
// into three stereo buffers; in mode 3 without pan parameters every speaker takes the volume.
TEST(Mixer, StereoInputIntoSurroundRunsTwoPasses) {
    Fixture f;
    CSurroundConfig cfg;
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    f.mixer->SetSurroundConfig(&cfg);
    f.mixer->SetOutputStreamChannels(0, 6);
    LONG a = f.AddInput();
    f.mixer->SetInputParamMode(a, 3, Defs(2));
    ScriptedParams* p = f.Params(a);
    p->Set(0, 0.5f);
    p->Set(1, 0.0f);
    std::vector<float> st(32 * 2);
    for (size_t i = 0; i < 32; ++i) {
        st[2 * i] = 0.1f;
        st[2 * i + 1] = 0.2f;
    }
    f.Feed(a, st, 2);
    auto v = f.Pull(6);
    ASSERT_EQ(32u * 6, v.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(0.15f, v[i], 1e-6) << i;
    // Mute at 0.5 silences every speaker, the LFE too.
    p->Set(1, 0.5f);
    MixParams r = {};
    f.mixer->InputPin(a)->ComputeGains(&r, 6, 32, -180.0);
    EXPECT_TRUE(r.multichannel);
    EXPECT_TRUE(r.IsSilent());
}

// 16-bit input data: the trim factor 1/32768 brings it to the mix format; switching a queue of
// 16-bit samples to the mix format converts them in place (256 samples: 512 to 1024 bytes).
TEST(Mixer, SixteenBitInputsAndQueueConversion) {
    Fixture f;
    LONG a = f.AddInput();
    CMixerInput* pin = f.mixer->InputPin(a);
    ASSERT_EQ(S_OK, pin->SetMixFormatData(FALSE));
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, f.engine.AllocMediaSample(&s, 1, "test"));
    BYTE* data = nullptr;
    s->GetPointer(&data);
    auto* pcm = reinterpret_cast<int16_t*>(data);
    for (int i = 0; i < 256; ++i) pcm[i] = int16_t(i % 2 ? -16384 : 8192);
    s->SetActualDataLength(512);
    f.mixer->ProcessInput(a, s);
    ASSERT_EQ(S_OK, pin->SetMixFormatData(TRUE));
    EXPECT_EQ(1024, s->GetActualDataLength());
    const float* fl = reinterpret_cast<const float*>(data);
    EXPECT_EQ(0.25f, fl[0]);
    EXPECT_EQ(-0.5f, fl[1]);
    ASSERT_EQ(S_OK, pin->SetMixFormatData(FALSE));
    EXPECT_EQ(512, s->GetActualDataLength());
    EXPECT_EQ(8192, pcm[0]);
    auto v = f.Pull();
    ASSERT_EQ(256u, v.size());
    EXPECT_FLOAT_EQ(0.25f, v[0]);
    EXPECT_FLOAT_EQ(-0.5f, v[1]);
    s->Release();
}

// A full 16-bit buffer holds twice the frames a float output buffer of the same size can take,
// and a later input may be longer than the first: both are cut to what the output holds.
IMediaSample* FullPcmSample(Engine& engine, LONG* size) {
    IMediaSample* s = nullptr;
    if (FAILED(engine.AllocMediaSample(&s, 1, "test"))) return nullptr;
    BYTE* data = nullptr;
    s->GetPointer(&data);
    *size = s->GetSize();
    auto* pcm = reinterpret_cast<int16_t*>(data);
    for (LONG i = 0; i < *size / 2; ++i) pcm[i] = 16384;
    s->SetActualDataLength(*size);
    return s;
}

TEST(Mixer, InputsLongerThanTheOutputAreCutToIt) {
    {
        Fixture f;
        LONG lone = f.AddInput();
        f.mixer->InputPin(lone)->SetMixFormatData(FALSE);
        LONG size = 0;
        IMediaSample* s = FullPcmSample(f.engine, &size);
        f.mixer->ProcessInput(lone, s);
        s->Release();
        auto v = f.Pull();
        EXPECT_EQ(size_t(size) / 4, v.size());
        for (float x : v) EXPECT_FLOAT_EQ(0.5f, x);
    }
    Fixture f;
    LONG longer = f.AddInput();
    LONG shorter = f.AddInput();  // enabled last: the head of the active list, so mixed first
    f.mixer->InputPin(longer)->SetMixFormatData(FALSE);
    std::vector<float> shortIn(16 * 2, 0.5f);
    f.Feed(shorter, shortIn, 2);
    LONG size = 0;
    IMediaSample* s = FullPcmSample(f.engine, &size);
    f.mixer->ProcessInput(longer, s);
    s->Release();
    auto v = f.Pull();
    ASSERT_EQ(32u, v.size());
    for (float x : v) EXPECT_FLOAT_EQ(1.0f, x);
}

// After a discontinuity with the gap switch on, the output fades in from silence; from 0 to unity
// the "GapDezipperUsec" ramp (500 us per decibel) is longer than the block, so the whole block ramps.
TEST(Mixer, DiscontinuityWithTheGapSwitchFadesIn) {
    for (BOOL gap : {FALSE, TRUE}) {
        Fixture f;
        f.engine.gapFade = gap;
        LONG a = f.AddInput();
        std::vector<float> ones(512 * 2, 1.0f);
        IMediaSample* s = MakeFloatSample(f.engine, ones.data(), 512, 2);
        s->SetDiscontinuity(TRUE);
        REFERENCE_TIME t = 0;
        s->SetTime(&t, nullptr);
        f.mixer->ProcessInput(a, s);
        s->Release();
        auto v = f.Pull();
        ASSERT_EQ(1024u, v.size());
        if (!gap) {
            EXPECT_EQ(1.0f, v[0]);
            EXPECT_EQ(1.0f, v[1022]);
            continue;
        }
        EXPECT_EQ(0.0f, v[0]);
        for (size_t i = 1; i < 512; ++i) EXPECT_GT(v[2 * i], v[2 * (i - 1)]) << i;
        EXPECT_LT(v[1022], 1.0f);
        EXPECT_NEAR(511.0 / 512.0, v[1022], 1e-5);
    }
}

// While the engine's meter hold is on, the resets of a stop and of the next start keep the peaks
// the meters hold: a restart around an edit does not drop the hold markers of the output meter
// or of an input's pre-fader meter. With the hold off, the same resets clear them.
TEST(Mixer, TheEnginesMeterHoldKeepsHeldPeaksThroughAStopAndRestart) {
    struct ClockOff {
        ~ClockOff() { TalvoClockUseVirtual(false); }
    } clockOff;
    TalvoClockUseVirtual(true);
    metertest::CounterClock clock;
    for (BOOL hold : {TRUE, FALSE}) {
        SCOPED_TRACE(hold);
        Fixture f;
        const LONG a = f.AddInput();
        ASSERT_EQ(S_OK, f.mixer->Pause());  // the pins make their meters
        ASSERT_NE(f.mixer->OutputPin(), nullptr);
        CVUMeterServer* servers[] = {f.mixer->OutputPin()->m_meter, f.mixer->InputPin(a)->m_meter};
        IVUMeter* meters[2] = {};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(servers[i], nullptr);
            ASSERT_EQ(S_OK, servers[i]->SetClock(&clock));
            ASSERT_EQ(S_OK, servers[i]->SetTimeMode(1));  // the newest frame
            ASSERT_EQ(S_OK, servers[i]->CreateMeter(&meters[i]));
            meters[i]->SetMode(kVUMeterPeak | kVUMeterHold);
            meters[i]->SetPeakBallistics(0, 1000);
            meters[i]->SetHoldTime(750);
            meters[i]->SetHoldDecay(50);
        }
        auto play = [&](float level) {
            for (int block = 0; block < 3; ++block) {
                f.Feed(a, std::vector<float>(2048 * 2, level), 2);
                f.Pull();
            }
        };
        auto held = [&](int i, ULONGLONG tick) {
            TalvoClockSet(tick);
            MeterLevels levels[2] = {};
            meters[i]->GetLevels(2, levels);
            return levels[0].hold;
        };
        TalvoClockSet(1000);
        play(0.5f);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(-6.0206, held(i, 1000), 1e-3) << i;

        f.engine.meterHold = hold;
        ASSERT_EQ(S_OK, f.mixer->Stop());
        ASSERT_EQ(S_OK, f.mixer->Pause());
        f.engine.meterHold = FALSE;
        play(0.0f);
        for (int i = 0; i < 2; ++i) {
            if (hold) EXPECT_NEAR(-6.0206, held(i, 1200), 1e-3) << i;  // within the hold time
            else EXPECT_LT(held(i, 1200), -90.0f) << i;
        }
        for (IVUMeter* m : meters) m->Release();
    }
}

// An input's post-fader meter hears what the input adds to the output. At unity over the whole
// block the input itself is metered and added, and the meter buffer is never written (it keeps
// its deferred silence); at a fader gain the buffer holds the gained copy. Either way the output
// is the two inputs' sum and the meter reads the added level: 0.5 is -6.02 dB, a quarter -12.04.
TEST(Mixer, APostFaderMeterAtUnityMetersTheInputItselfWithoutACopy) {
    struct ClockOff {
        ~ClockOff() { TalvoClockUseVirtual(false); }
    } clockOff;
    TalvoClockUseVirtual(true);
    metertest::CounterClock clock;
    const struct {
        bool gained;
        float sum;
        double decibels;
        bool copied;
    } cases[] = {{false, 0.75f, -6.0206, false}, {true, 0.5f, -12.0412, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gained);
        Fixture f;
        const LONG a = f.AddInput(), b = f.AddInput();
        if (c.gained) {
            f.mixer->SetInputParamMode(a, 6, Defs(3));
            f.Params(a)->recordCalls = false;
            f.Params(a)->Set(0, 0.5f);
            f.Params(a)->Set(1, 0.5f);
            f.Params(a)->Set(2, 0.0f);
            f.mixer->SetInputGainBypass(a, 0);
        }
        ASSERT_EQ(S_OK, f.mixer->Pause());  // the pins make their meters
        CMixerInput* pin = f.mixer->InputPin(a);
        ASSERT_NE(pin->m_postMeter, nullptr);
        ASSERT_EQ(S_OK, pin->m_postMeter->SetClock(&clock));
        ASSERT_EQ(S_OK, pin->m_postMeter->SetTimeMode(1));
        IVUMeter* meter = nullptr;
        ASSERT_EQ(S_OK, pin->m_postMeter->CreateMeter(&meter));
        meter->SetMode(kVUMeterPeak | kVUMeterHold);
        meter->SetPeakBallistics(0, 1000);
        meter->SetHoldTime(750);
        TalvoClockSet(1000);
        std::vector<float> out;
        for (int block = 0; block < 3; ++block) {
            f.Feed(a, std::vector<float>(2048 * 2, 0.5f), 2);
            f.Feed(b, std::vector<float>(2048 * 2, 0.25f), 2);
            out = f.Pull();
        }
        ASSERT_EQ(out.size(), 4096u);
        for (float v : out) ASSERT_FLOAT_EQ(v, c.sum);
        ASSERT_NE(pin->m_meterBuffer, nullptr);
        MixSampleBuffers meterBuffers;
        MixGatherBuffers(pin->m_meterBuffer, &meterBuffers);
        EXPECT_EQ(c.copied, !MixAllDeferred(meterBuffers));
        MeterLevels levels[2] = {};
        meter->GetLevels(2, levels);
        for (const MeterLevels& l : levels) EXPECT_NEAR(c.decibels, l.hold, 1e-3);
        meter->Release();
    }
}

}  // namespace mixercase
