// A Debian LV2 amplifier in an effects bin: at -6 dB a sox-made sine comes out 6 dB lower by
// sox's own measure, bypassed it comes out bit for bit, an envelope from -12 to 0 dB is followed,
// its control comes back from a save, a bin saved with it and opened where it is missing keeps its
// state through the placeholder, and what overflows in it leaves as silence instead of
// infinities. A limiter that reports latency is delayed by exactly what the chain reports. A test
// effect with the state extension gets its own state back from a save, and its NaN and denormal
// output leaves as silence. A row of effects in a bin, which runs on the bin's own channels, gives
// bit for bit what the same effects give one after the other through their own pins, also where
// an effect of our own without a planar face and a bypassed one break the row, and after a buffer
// too long for the row's channels has gone through the plug-ins' own pins.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audio/fx/DxPlugIn.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "platform/dshow/MediaParams.h"
#include "tests/audio/dxgraph/CapsuleRig.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/Lv2Rig.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace lv2bintest {

std::vector<double> Sine(size_t frames, double amplitude) {
    std::vector<double> v(frames * 2);
    for (size_t f = 0; f < frames; ++f) v[2 * f] = v[2 * f + 1] = amplitude * std::sin(2 * M_PI * 1000.0 * double(f) / 44100.0);
    return v;
}

// Sox's "RMS lev dB" of a file's first channel.
double SoxRmsDb(const std::string& path) {
    const std::string out = talvotest::RunTool("sox " + path + " -n remix 1 stats 2>&1").out;
    const size_t at = out.find("RMS lev dB");
    return at == std::string::npos ? 1e9 : std::stod(out.substr(at + 10));
}

// Blocks of the bin's output for the input, each buffer stamped with its start time.
HRESULT Stream(binrig::Bin& rig, const std::vector<double>& in, size_t block, std::vector<double>* out) {
    out->clear();
    for (size_t at = 0; at < in.size(); at += block * 2) {
        const size_t n = std::min(block * 2, in.size() - at);
        IMediaSample* s = rig.MakeSample(std::vector<double>(in.begin() + long(at), in.begin() + long(at + n)));
        if (!s) return E_OUTOFMEMORY;
        REFERENCE_TIME start = REFERENCE_TIME(at / 2) * 10000000 / 44100, end = REFERENCE_TIME(at / 2 + n / 2) * 10000000 / 44100;
        s->SetTime(&start, &end);
        HRESULT hr = rig.bin.Processor()->ProcessInput(0, s);
        s->Release();
        IMediaSample* result = nullptr;
        if (SUCCEEDED(hr)) hr = rig.bin.Processor()->ProcessOutput(0, &result);
        if (hr != S_OK || !result) return FAILED(hr) ? hr : E_FAIL;
        const std::vector<double> got = rig.Read(result);
        result->Release();
        out->insert(out->end(), got.begin(), got.end());
    }
    return S_OK;
}

double Rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

// The amplifier's gain control through the plug-in's own parameter faces.
HRESULT SetGain(CEffectsBin& bin, LONG index, float dB) {
    CDxPlugIn* node = bin.GetPlugInNode(index);
    IUnknown* object = node ? node->GetPlugInObject() : nullptr;
    if (!object) return E_FAIL;
    IMediaParams* params = nullptr;
    HRESULT hr = object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    object->Release();
    if (FAILED(hr)) return hr;
    hr = params->SetParam(0, dB);
    params->Release();
    return hr;
}

float GainOf(CEffectsBin& bin, LONG index) {
    CDxPlugIn* node = bin.GetPlugInNode(index);
    IUnknown* object = node ? node->GetPlugInObject() : nullptr;
    IMediaParams* params = nullptr;
    float v = NAN;
    if (object && SUCCEEDED(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)))) {
        params->GetParam(0, &v);
        params->Release();
    }
    if (object) object->Release();
    return v;
}

class Lv2Bin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scan.result, S_OK);
        amp = scan.Find(lv2rig::kAmpUri);
        TALVO_REQUIRE_TOOL(amp, "swh-lv2 is not installed");
        ASSERT_TRUE(amp->usable) << amp->reason;
    }
    lv2rig::Scan scan;
    const talvo::lv2::PlugInDesc* amp = nullptr;
};

TEST_F(Lv2Bin, MinusSixDecibelsIsSixDecibelsLowerAndTheBypassIsBitIdentical) {
    for (WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        ASSERT_EQ(SetGain(rig.bin, 0, -6.0f), S_OK);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        const std::vector<double> in = Sine(441, 0.5);
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(20 * std::log10(Rms(out) / Rms(in)), -6.0, 0.05) << bits;
        // Sample by sample the amplifier's own coefficient, in float.
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * std::pow(10.0, -6.0 / 20), 1e-6) << i;

        ASSERT_EQ(rig.bin.SetPlugInBypass(0, TRUE), S_OK);
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        const std::vector<double> expected = bits == 32 ? [&] {
            std::vector<double> f(in.size());
            for (size_t i = 0; i < in.size(); ++i) f[i] = double(float(in[i]));
            return f;
        }() : in;
        EXPECT_EQ(out, expected) << bits;
    }
}

TEST_F(Lv2Bin, SoxMeasuresTheAmplifiersSixDecibels) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in + " synth 2 sine 440 vol 0.5 2>&1").Ok());
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(in, &wav));
    const std::vector<float> source = probewav::Floats(wav);
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 0, -6.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::vector<double> result;
    ASSERT_EQ(Stream(rig, std::vector<double>(source.begin(), source.end()), 441, &result), S_OK);
    ASSERT_EQ(result.size(), source.size());
    probewav::Wav written = probewav::FloatWav(std::vector<float>(result.begin(), result.end()), 2);
    written.rate = 44100;
    ASSERT_TRUE(probewav::Write(out, written));
    EXPECT_NEAR(SoxRmsDb(in) - SoxRmsDb(out), 6.02, 0.05);
}

TEST_F(Lv2Bin, AnEnvelopeFromMinusTwelveToZeroDecibelsIsFollowed) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    IUnknown* object = rig.bin.GetPlugInNode(0)->GetPlugInObject();
    ASSERT_NE(object, nullptr);
    IMediaParams* params = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
    object->Release();
    MP_ENVELOPE_SEGMENT ramp{0, 20000000, -12.0f, 0.0f, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(params->AddEnvelope(0, 1, &ramp), S_OK);
    params->Release();
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const std::vector<double> in(size_t(44100) * 2 * 2, 0.25);
    std::vector<double> out;
    ASSERT_EQ(Stream(rig, in, 441, &out), S_OK);
    ASSERT_EQ(out.size(), in.size());
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.19 * k;
        const size_t frame = size_t(t * 44100);
        const double expected = -12.0 + 12.0 * t / 2.0;
        EXPECT_NEAR(20 * std::log10(out[frame * 2] / 0.25), expected, 0.1) << t;
    }
}

TEST_F(Lv2Bin, ALimitersReportedLatencyIsTheDelayOfItsOutput) {
    const talvo::lv2::PlugInDesc* limiter = scan.Find("http://plugin.org.uk/swh-plugins/lookaheadLimiter");
    TALVO_REQUIRE_TOOL(limiter, "swh-lv2's lookahead limiter is not installed");
    ASSERT_TRUE(limiter->usable) << limiter->reason;
    ASSERT_GE(limiter->latencyPort, 0);
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, limiter->clsid, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    DWORD latency = 0;
    ASSERT_EQ(rig.bin.GetChainLatency(&latency), S_OK);
    // Its look-ahead of 1.0005 s at 44.1 kHz, as its description computes it.
    EXPECT_EQ(latency, DWORD(1.0005f * 44100.0f));
    std::vector<double> in(size_t(latency + 4096) * 2, 0.0), out;
    in[0] = in[1] = 0.5;
    ASSERT_EQ(Stream(rig, in, 512, &out), S_OK);
    ASSERT_EQ(out.size(), in.size());
    size_t peak = 0;
    for (size_t f = 0; f < out.size() / 2; ++f)
        if (std::fabs(out[2 * f]) > std::fabs(out[2 * peak])) peak = f;
    EXPECT_EQ(peak, size_t(latency));
    EXPECT_NEAR(out[2 * peak], 0.5, 0.01);
    EXPECT_NEAR(out[2 * peak + 1], 0.5, 0.01);
}

// swh's mono-to-stereo splitter (one input, two outputs) in a stereo bin: one instance hears the
// mean of the two channels and both outputs carry it.
TEST_F(Lv2Bin, AMonoInStereoOutPlugInHearsTheMeanOfTheChannelsOnBoth) {
    const talvo::lv2::PlugInDesc* split = scan.Find("http://plugin.org.uk/swh-plugins/split");
    TALVO_REQUIRE_TOOL(split, "swh-lv2's splitter is not installed");
    ASSERT_TRUE(split->usable) << split->reason;
    ASSERT_EQ(split->audioIn.size(), 1u);
    ASSERT_EQ(split->audioOut.size(), 2u);
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, split->clsid, 0), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::vector<double> in = Sine(441, 0.5), out;
    for (size_t f = 0; f < in.size() / 2; ++f) in[2 * f + 1] = f % 2 ? 0.25 : 0.0;
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    ASSERT_EQ(out.size(), in.size());
    for (size_t f = 0; f < in.size() / 2; ++f) {
        const double mean = double(float(0.5 * (in[2 * f] + in[2 * f + 1])));
        ASSERT_NEAR(out[2 * f], mean, 1e-7) << f;
        ASSERT_NEAR(out[2 * f + 1], mean, 1e-7) << f;
    }
    // A mono bin has no place for its second output: it is not taken there.
    binrig::Bin mono(binrig::Bin::Services(), 1);
    EXPECT_NE(mono.bin.InsertPlugIn(-1, split->clsid, 0), S_OK);
    EXPECT_EQ(mono.bin.GetPlugInNode(0), nullptr);
}

TEST_F(Lv2Bin, OverflowLeavesAsSilenceNotInfinity) {
    binrig::Bin rig;
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 0, 70.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    std::vector<double> in(64 * 2, 1e37), out;
    in[3] = 1e-3;
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(std::isfinite(out[i])) << i;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[3], 1e-3 * std::pow(10.0, 70.0 / 20), 1e-3);
}

TEST_F(Lv2Bin, AControlComesBackFromASaveAndAMissingPlugInKeepsItsState) {
    std::vector<BYTE> saved, again;
    std::vector<double> first, second;
    const std::vector<double> in = Sine(256, 0.25);
    {
        binrig::Bin rig;
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        ASSERT_EQ(SetGain(rig.bin, 0, -13.25f), S_OK);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        ASSERT_EQ(rig.Process(in, &first), S_OK);
        saved = binrig::Save(rig.bin.GetPersistObject());
        ASSERT_FALSE(saved.empty());
    }
    {
        binrig::Bin rig;
        ASSERT_EQ(binrig::Load(rig.bin.GetPersistObject(), saved), S_OK);
        ASSERT_EQ(rig.bin.GetCount(), 1);
        ASSERT_FALSE(rig.bin.GetPlugInNode(0)->IsPlaceholder());
        EXPECT_EQ(GainOf(rig.bin, 0), -13.25f);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        ASSERT_EQ(rig.Process(in, &second), S_OK);
        EXPECT_EQ(second, first);
    }
    // Gone from the machine: the placeholder keeps the bytes for the next save.
    scan.registration.reset();
    {
        binrig::Bin rig;
        ASSERT_EQ(binrig::Load(rig.bin.GetPersistObject(), saved), S_OK);
        ASSERT_EQ(rig.bin.GetCount(), 1);
        EXPECT_TRUE(rig.bin.GetPlugInNode(0)->IsPlaceholder());
        again = binrig::Save(rig.bin.GetPersistObject());
    }
    EXPECT_EQ(again, saved);
}

// The state test effect's bundle in a folder of its own.
std::string StateBundle(const talvotest::TempDir& dir) {
    const std::string bundle = dir.file("state.lv2");
    if (!talvotest::RunTool("mkdir -p '" + bundle + "'").Ok()) return {};
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix doap: <http://usefulinc.com/ns/doap#> .\n";
    std::ofstream(bundle + "/manifest.ttl") << prefixes << "<urn:talvo-test:state> a lv2:Plugin ;\n"
                                            << "  lv2:binary <file://" << TALVO_LV2_STATE_PLUGIN << "> ;\n"
                                            << "  rdfs:seeAlso <state.ttl> .\n";
    std::ofstream(bundle + "/state.ttl")
        << prefixes << "<urn:talvo-test:state> a lv2:Plugin ; doap:name \"State test\" ;\n"
        << "  lv2:requiredFeature <http://lv2plug.in/ns/ext/urid#map> ;\n"
        << "  lv2:extensionData <http://lv2plug.in/ns/ext/state#interface> ;\n"
        << "  lv2:port [ a lv2:InputPort, lv2:ControlPort ; lv2:index 0 ; lv2:symbol \"mode\" ; lv2:name \"Mode\" ;\n"
        << "    lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 3 ; lv2:portProperty lv2:integer, lv2:enumeration ;\n"
        << "    lv2:scalePoint [ rdfs:label \"Pass\" ; rdf:value 0 ], [ rdfs:label \"NaN\" ; rdf:value 1 ],\n"
        << "      [ rdfs:label \"Denormals\" ; rdf:value 2 ], [ rdfs:label \"Count\" ; rdf:value 3 ] ] ,\n"
        << "    [ a lv2:InputPort, lv2:AudioPort ; lv2:index 1 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
        << "    [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 2 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n";
    return dir.path();
}

TEST(Lv2StateBin, ThePlugInsOwnStateComesBackAndItsNaNAndDenormalsLeaveAsSilence) {
    talvotest::TempDir dir;
    const std::string path = StateBundle(dir);
    ASSERT_FALSE(path.empty());
    lv2rig::Scan scan(path.c_str());
    const talvo::lv2::PlugInDesc* effect = scan.Find("urn:talvo-test:state");
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->usable) << effect->reason;
    ASSERT_EQ(effect->controls.size(), 1u);
    EXPECT_EQ(effect->controls[0].kind, talvo::lv2::ControlKind::Enumeration);
    EXPECT_EQ(effect->controls[0].items, (std::vector<std::u16string>{u"Pass", u"NaN", u"Denormals", u"Count"}));

    const std::vector<double> in(64 * 2, 0.5);
    std::vector<double> out;
    std::vector<BYTE> saved;
    double firstCount = -1, lastCount = -1;
    {
        binrig::Bin rig;
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, effect->clsid, 0), S_OK);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        // A list without a unit still names its items.
        WCHAR text[64] = {};
        DWORD length = 64;
        ASSERT_EQ(rig.bin.GetPlugInNode(0)->GetParamText(0, 2.0f / 3.0f, text, &length), S_OK);
        EXPECT_EQ(std::u16string(text), u"Denormals");
        // The list's third item gives denormals, the second NaN: both leave as silence.
        for (float mode : {2.0f, 1.0f}) {
            ASSERT_EQ(SetGain(rig.bin, 0, mode), S_OK);
            ASSERT_EQ(rig.Process(in, &out), S_OK);
            ASSERT_EQ(out.size(), in.size());
            for (double v : out) ASSERT_EQ(v, 0.0) << mode;
        }
        ASSERT_EQ(SetGain(rig.bin, 0, 3.0f), S_OK);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(rig.Process(in, &out), S_OK);
            if (i == 0) firstCount = out[0];
            lastCount = out[0];
            EXPECT_EQ(out[1], out[0]) << "both channels' instances count alike";
        }
        EXPECT_EQ(lastCount, firstCount + 4);
        saved = binrig::Save(rig.bin.GetPersistObject());
    }
    binrig::Bin rig;
    ASSERT_EQ(binrig::Load(rig.bin.GetPersistObject(), saved), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    EXPECT_EQ(GainOf(rig.bin, 0), 3.0f);
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    // The count goes on from the saved one (the runs before the first buffer as in the first bin).
    EXPECT_EQ(out[0], lastCount + 1 + (firstCount - 2));
}

// The first parameter of an effect object.
HRESULT SetFirst(IUnknown* object, float value, const MP_ENVELOPE_SEGMENT* envelope = nullptr) {
    if (std::isnan(value)) return S_OK;  // an effect without controls
    IMediaParams* params = nullptr;
    HRESULT hr = object ? object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)) : E_POINTER;
    if (FAILED(hr)) return hr;
    hr = params->SetParam(0, value);
    if (SUCCEEDED(hr) && envelope) hr = params->AddEnvelope(0, 1, const_cast<MP_ENVELOPE_SEGMENT*>(envelope));
    params->Release();
    return hr;
}

// One effect of a row: its class, the value of its first control (NaN: it has none), whether it
// is bypassed in the bin (the pins' way leaves it out), and whether it runs on the row's channels.
struct RowEffect {
    CLSID clsid;
    float start;
    bool bypassed;
    bool planar;
};

// A sine through the row in a bin, at both mix widths, gives bit for bit what each effect gives
// in turn through its own pins. The first effect follows a ramp; the one at mode (the test effect)
// gives NaN for one buffer and denormals for another; the last buffer's RMS is at least playsOn.
// Checks run inside (ASSERT_NO_FATAL_FAILURE).
void ExpectTheRowAsThePins(const std::vector<RowEffect>& row, size_t mode, double playsOn) {
    const MP_ENVELOPE_SEGMENT ramp{0, 2000000, -12.0f, 0.0f, MP_CURVE_LINEAR, 0};
    const size_t block = 441, buffers = 12;
    const std::vector<double> in = Sine(block * buffers, 0.5);
    const float modeAt[buffers] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0};
    for (WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        std::vector<std::unique_ptr<dxrig::Rig>> pins;
        for (size_t i = 0; i < row.size(); ++i) {
            ASSERT_EQ(rig.bin.InsertPlugIn(-1, row[i].clsid, 0), S_OK);
            IUnknown* object = rig.bin.GetPlugInNode(LONG(i))->GetPlugInObject();
            ASSERT_EQ(SetFirst(object, row[i].start, i == 0 ? &ramp : nullptr), S_OK);
            object->Release();
            rig.bin.GetPlugInNode(LONG(i))->SetBypass(row[i].bypassed);
            // The bin primes a new effect with a buffer of silence, before its controls are set.
            pins.push_back(std::make_unique<dxrig::Rig>(&width));
            ASSERT_EQ(pins.back()->Install(row[i].clsid), S_OK);
            std::vector<double> primed;
            ASSERT_EQ(pins.back()->Process(std::vector<double>(512 * 2, 0.0), &primed), S_OK);
            ASSERT_EQ(SetFirst(pins.back()->plugIn, row[i].start, i == 0 ? &ramp : nullptr), S_OK);
        }
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        for (LONG i = 0; i < LONG(row.size()); ++i)
            ASSERT_EQ(rig.bin.GetPlugInNode(i)->PlanarFace(2) != nullptr, row[size_t(i)].planar) << i;
        std::vector<double> got, expected;
        for (size_t b = 0; b < buffers; ++b) {
            IUnknown* object = rig.bin.GetPlugInNode(LONG(mode))->GetPlugInObject();
            ASSERT_EQ(SetFirst(object, modeAt[b]), S_OK);
            object->Release();
            ASSERT_EQ(SetFirst(pins[mode]->plugIn, modeAt[b]), S_OK);
            const std::vector<double> part(in.begin() + long(b * block * 2), in.begin() + long((b + 1) * block * 2));
            REFERENCE_TIME start = REFERENCE_TIME(b * block) * 10000000 / 44100, end = REFERENCE_TIME((b + 1) * block) * 10000000 / 44100;
            IMediaSample* s = rig.MakeSample(part);
            ASSERT_NE(s, nullptr);
            s->SetTime(&start, &end);
            ASSERT_EQ(rig.bin.Processor()->ProcessInput(0, s), S_OK);
            s->Release();
            IMediaSample* out = nullptr;
            ASSERT_EQ(rig.bin.Processor()->ProcessOutput(0, &out), S_OK);
            const std::vector<double> one = rig.Read(out);
            out->Release();
            got.insert(got.end(), one.begin(), one.end());
            // The same buffer through each effect's own pins in turn.
            std::vector<double> values = part;
            for (size_t i = 0; i < pins.size(); ++i) {
                if (row[i].bypassed) continue;
                dxrig::Rig& p = *pins[i];
                IMediaSample* t = p.MakeSample(values);
                ASSERT_NE(t, nullptr);
                t->SetTime(&start, &end);
                ASSERT_EQ(p.capsule.ProcessInput(0, t), S_OK);
                t->Release();
                IMediaSample* r = nullptr;
                ASSERT_EQ(p.capsule.ProcessOutput(0, &r), S_OK);
                values = p.Read(r);
                r->Release();
            }
            expected.insert(expected.end(), values.begin(), values.end());
        }
        ASSERT_EQ(got.size(), in.size());
        EXPECT_EQ(got, expected) << bits;
        // The filters after the bad buffers play on.
        EXPECT_GT(Rms(std::vector<double>(got.end() - long(block * 2), got.end())), playsOn) << bits;
        for (double v : got) ASSERT_TRUE(std::isfinite(v)) << bits;
    }
}

// The classes of the URIs, found in a scan that also sees the test effect with state.
class Lv2Row : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string state = StateBundle(dir);
        ASSERT_FALSE(state.empty());
        scan = std::make_unique<lv2rig::Scan>((state + ":/usr/lib/lv2").c_str());
        ASSERT_EQ(scan->result, S_OK);
    }
    CLSID Class(const char* uri) {
        const talvo::lv2::PlugInDesc* d = scan->Find(uri);
        return d && d->usable ? d->clsid : GUID_NULL;
    }
    talvotest::TempDir dir;
    std::unique_ptr<lv2rig::Scan> scan;
};

constexpr const char* kLowpassUri = "http://plugin.org.uk/swh-plugins/lowpass_iir";
constexpr const char* kDcRemoveUri = "http://plugin.org.uk/swh-plugins/dcRemove";
constexpr const char* kStateUri = "urn:talvo-test:state";

TEST_F(Lv2Row, ARowInABinIsBitForBitTheEffectsThroughTheirOwnPins) {
    // Stateful filters on both sides of the test effect, which gives NaN and denormals for a
    // buffer each: what it leaves must reach them cleaned, as through the pins.
    const std::vector<RowEffect> row = {{Class(lv2rig::kAmpUri), -6.0f, false, true},
                                        {Class(kLowpassUri), 3000.0f, false, true},
                                        {Class(kStateUri), 0.0f, false, true},
                                        {Class(kDcRemoveUri), NAN, false, true},
                                        {Class(lv2rig::kAmpUri), 2.0f, false, true}};
    for (const RowEffect& e : row) TALVO_REQUIRE_TOOL(e.clsid != GUID_NULL, "swh-lv2 is not installed");
    {
        // The filter's cutoff is given in fractions of the rate: its range is in Hz.
        binrig::Bin rig;
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, row[1].clsid, 0), S_OK);
        MP_PARAMINFO cutoff{};
        IUnknown* filter = rig.bin.GetPlugInNode(0)->GetPlugInObject();
        IMediaParamInfo* info = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info)), S_OK);
        filter->Release();
        ASSERT_EQ(info->GetParamInfo(0, &cutoff), S_OK);
        info->Release();
        EXPECT_FLOAT_EQ(cutoff.mpdMaxValue, 0.45f * 44100);
        EXPECT_FLOAT_EQ(cutoff.mpdMinValue, 0.0001f * 44100);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheRowAsThePins(row, 2, 0.1));
}

// Runs on the bin's channels broken by an effect of our own that has no planar face and by a
// bypassed one: each stretch is split and joined on its own, and the sound is still the pins'.
TEST_F(Lv2Row, ARowBrokenByAPinEffectAndABypassIsBitForBitThePins) {
    const std::vector<RowEffect> row = {{Class(lv2rig::kAmpUri), -6.0f, false, true},
                                        {Class(kLowpassUri), 3000.0f, false, true},
                                        {kGainFilterClass, NAN, false, false},
                                        {Class(kStateUri), 0.0f, false, true},
                                        {Class(kDcRemoveUri), NAN, false, true},
                                        {Class(lv2rig::kAmpUri), -3.0f, true, false},
                                        {Class(lv2rig::kAmpUri), 2.0f, false, true},
                                        {kGainFilterClass, NAN, false, false}};
    for (const RowEffect& e : row) TALVO_REQUIRE_TOOL(e.clsid != GUID_NULL, "swh-lv2 is not installed");
    // Our two gains of a half take the level 12 dB down.
    ASSERT_NO_FATAL_FAILURE(ExpectTheRowAsThePins(row, 3, 0.1 / 4));
}

// The row runs each effect by what it noted of its instances and controls: a gain set between
// buffers is heard in the next one, and a new rate, which makes new instances, is played by them
// (the old ones are gone; the sanitizer sees any run of them). Each buffer's samples are the
// amplifiers' own float coefficients, computed here.
TEST_F(Lv2Bin, ARowHearsAGainSetBetweenBuffersAndANewRatesInstances) {
    const CMixWidth width(32);
    binrig::Bin rig(binrig::Bin::Services(&width));
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 1, 0.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const std::vector<double> in = Sine(441, 0.5);
    // Gains of the first amplifier buffer by buffer, with a new rate before the fourth.
    const float gains[] = {-6.0f, -6.0f, -12.0f, -12.0f, 3.0f};
    for (size_t b = 0; b < std::size(gains); ++b) {
        if (b == 3) {
            ASSERT_EQ(rig.bin.Processor()->Stop(), S_OK);
            ASSERT_EQ(rig.bin.Processor()->SetSampleRate(48000), S_OK);
            ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        }
        ASSERT_EQ(SetGain(rig.bin, 0, gains[b]), S_OK);
        for (LONG i = 0; i < 2; ++i) ASSERT_NE(rig.bin.GetPlugInNode(i)->PlanarFace(2), nullptr) << b << " " << i;
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        ASSERT_EQ(out.size(), in.size());
        const double k = std::pow(10.0, double(gains[b]) / 20);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * k, 1e-6) << b << " " << i;
    }
}

// A buffer longer than the bin's channels runs through each plug-in's own pins, whose ports then
// point at the plug-in's own buffers; the row after it must not run the instances by what it
// noted of them before, or it would not hear them at all.
TEST_F(Lv2Bin, ARowAfterABufferThroughThePinsHearsThePlugInAgain) {
    FxHostServices services = binrig::Bin::Services();
    services.plugIns.maxFrames = 256;
    binrig::Bin rig(services);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 0, -6.0f), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 1, 0.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const double k = std::pow(10.0, -6.0 / 20);
    for (size_t frames : {200, 200, 441, 200, 441, 441, 256}) {
        const std::vector<double> in = Sine(frames, 0.5);
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * k, 1e-6) << frames << " " << i;
    }
}

#if defined(__SSE__)
// Through its pins (buffers too long for the row's channels) the plug-in runs under its own
// flush of denormals and leaves the thread's control word as it found it, flushing or not.
TEST_F(Lv2Bin, ThroughItsPinsThePlugInLeavesTheThreadsControlWordAsItFoundIt) {
    FxHostServices services = binrig::Bin::Services();
    services.plugIns.maxFrames = 256;
    binrig::Bin rig(services);
    ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    ASSERT_EQ(SetGain(rig.bin, 0, -6.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const double k = std::pow(10.0, -6.0 / 20);
    const unsigned int saved = _mm_getcsr();
    const std::vector<double> in = Sine(441, 0.5);
    // The control bits only: the exception flags below them record what any arithmetic met.
    constexpr unsigned int kControl = 0xffc0u;
    for (unsigned int flush : {0u, 0x8040u, 0x8000u, 0x0040u, 0u}) {
        const unsigned int before = (saved & ~0x8040u) | flush;
        _mm_setcsr(before);
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & kControl, before & kControl) << std::hex << flush;
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * k, 1e-6) << std::hex << flush << std::dec << " " << i;
    }
}
#endif

// A node's own bypass and the chain's are two reasons to pass, each set and cleared on its own
// while the bin plays: clearing one leaves the other in force, and clearing both brings the
// plug-in back into the row.
TEST_F(Lv2Bin, ANodesOwnAndTheChainsBypassPassItEachOnItsOwn) {
    binrig::Bin rig(binrig::Bin::Services());
    for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
    for (LONG i = 0; i < 2; ++i) ASSERT_EQ(SetGain(rig.bin, i, -6.0f), S_OK);
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const double k = std::pow(10.0, -6.0 / 20);
    struct Step {
        BOOL own, chain;
        double gain;
    };
    const Step steps[] = {{FALSE, FALSE, k * k}, {TRUE, FALSE, k},  {TRUE, TRUE, 1.0}, {FALSE, TRUE, 1.0},
                          {TRUE, TRUE, 1.0},     {TRUE, FALSE, k},  {FALSE, FALSE, k * k}};
    const std::vector<double> in = Sine(441, 0.5);
    for (size_t s = 0; s < std::size(steps); ++s) {
        ASSERT_EQ(rig.bin.SetPlugInBypass(0, steps[s].own), S_OK);
        rig.bin.SetChainBypass(steps[s].chain);
        CDxPlugIn* node = rig.bin.GetPlugInNode(0);
        EXPECT_EQ(node->GetBypass(), steps[s].own) << s;
        EXPECT_EQ(node->IsPassing(), steps[s].own || steps[s].chain) << s;
        EXPECT_EQ(node->PlanarFace(2) != nullptr, !steps[s].own && !steps[s].chain) << s;
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * steps[s].gain, 1e-6) << s << " " << i;
    }
}

// Two effects of the machine in one bin, saved and loaded into another: each control comes back to
// the bit and the loaded bin plays the same samples.
TEST_F(Lv2Bin, TwoEffectsComeBackFromASaveWithTheirControlsAndPlayTheSame) {
    const talvo::lv2::PlugInDesc* filter = scan.Find("http://plugin.org.uk/swh-plugins/lowpass_iir");
    TALVO_REQUIRE_TOOL(filter && filter->usable, "swh-lv2's low-pass filter is not installed");
    struct Control {
        LONG node;
        DWORD index;
        float value;
    };
    const Control controls[] = {{0, 0, -7.125f}, {1, 0, 2345.5f}, {1, 1, 3.0f}};
    const std::vector<double> in = Sine(2048, 0.5);
    std::vector<double> before, after;
    std::vector<BYTE> saved;
    {
        binrig::Bin rig;
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, filter->clsid, 0), S_OK);
        for (const Control& c : controls) {
            IUnknown* object = rig.bin.GetPlugInNode(c.node)->GetPlugInObject();
            IMediaParams* params = nullptr;
            ASSERT_EQ(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
            object->Release();
            ASSERT_EQ(params->SetParam(c.index, c.value), S_OK);
            params->Release();
        }
        saved = binrig::Save(rig.bin.GetPersistObject());
        ASSERT_FALSE(saved.empty());
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        ASSERT_EQ(Stream(rig, in, 512, &before), S_OK);
    }
    binrig::Bin rig;
    ASSERT_EQ(binrig::Load(rig.bin.GetPersistObject(), saved), S_OK);
    ASSERT_EQ(rig.bin.GetCount(), 2);
    for (const Control& c : controls) {
        IUnknown* object = rig.bin.GetPlugInNode(c.node)->GetPlugInObject();
        ASSERT_NE(object, nullptr);
        IMediaParams* params = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
        object->Release();
        float value = 0;
        ASSERT_EQ(params->GetParam(c.index, &value), S_OK);
        params->Release();
        EXPECT_EQ(value, c.value) << c.node << " " << c.index;
    }
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    ASSERT_EQ(Stream(rig, in, 512, &after), S_OK);
    EXPECT_EQ(after, before);
    EXPECT_GT(Rms(after), 0.05);
}

// A marked buffer leaves a row of planar effects unmarked, as it leaves an effect run through its
// pins, and at the row's level: the row marks its sample once for all of them.
TEST_F(Lv2Bin, ARowClearsTheMarkOfTheBufferItRuns) {
    binrig::Bin rig(binrig::Bin::Services());
    for (LONG i = 0; i < 2; ++i) {
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        ASSERT_EQ(SetGain(rig.bin, i, -6.0f), S_OK);
    }
    ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
    const double k = std::pow(10.0, -12.0 / 20);
    const std::vector<double> in = Sine(441, 0.5);
    for (int pass = 0; pass < 3; ++pass) {
        IMediaSample* s = rig.MakeSample(in);
        ASSERT_NE(s, nullptr);
        MixSetMark(s, 1);
        ASSERT_EQ(MixGetMark(s), 1);
        ASSERT_EQ(rig.bin.Processor()->ProcessInput(0, s), S_OK);
        s->Release();
        IMediaSample* out = nullptr;
        ASSERT_EQ(rig.bin.Processor()->ProcessOutput(0, &out), S_OK);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(MixGetMark(out), 0) << pass;
        const std::vector<double> values = rig.Read(out);
        out->Release();
        ASSERT_EQ(values.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(values[i], in[i] * k, 1e-6) << pass << " " << i;
    }
}

}  // namespace lv2bintest
