#include <gtest/gtest.h>

#include <cmath>

#include "audio/dxframework/graph/DxBufRenderer.h"
#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

using dxrig::Rig;

namespace {

struct WidthCase {
    const char* name;
    WORD engineBits;
    const CLSID* plugIn;
    DWORD negotiated;
};

class CapsuleGain : public ::testing::TestWithParam<WidthCase> {};

// The engine's buffer goes through the plug-in and comes back halved, whatever width the
// plug-in takes: a plug-in of the other width is connected at its own and converted.
TEST_P(CapsuleGain, HalvesEveryValueAtTheNegotiatedWidth) {
    const WidthCase& c = GetParam();
    const CMixWidth width(c.engineBits);
    Rig rig(&width);
    ASSERT_EQ(rig.Install(*c.plugIn), S_OK);
    DWORD bits = 0;
    EXPECT_EQ(rig.capsule.GetStreamProperty(0, &bits), S_OK);
    EXPECT_EQ(bits, c.negotiated);
    EXPECT_EQ(rig.capsule.GetOutputStreamBits(0, &bits), S_OK);
    EXPECT_EQ(bits, c.negotiated);
    for (int block = 0; block < 3; ++block) {
        const std::vector<double> in = dxrig::Ramp(441 * 2, 0.003 * (block + 1));
        std::vector<double> out;
        ASSERT_EQ(rig.Process(in, &out), S_OK) << "block " << block;
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], c.engineBits == 32 ? double(float(in[i] * 0.5)) : in[i] * 0.5) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CapsuleGain,
                         ::testing::Values(WidthCase{"Engine32", 32, &kGainFilterClass, 32},
                                           WidthCase{"Engine64", 64, &kGainFilterClass, 64},
                                           WidthCase{"OnlyWide", 32, &kGain64FilterClass, 64},
                                           WidthCase{"OnlyWideOnWide", 64, &kGain64FilterClass, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plug-in whose output takes one channel is connected with one on a stereo stream, and its
// samples come back mono.
TEST(Capsule, MonoOnlyOutputConnectsWithOneChannel) {
    Rig rig;
    ASSERT_EQ(rig.Install(kMonoOutFilterClass), S_OK);
    DWORD channels = 0;
    EXPECT_EQ(rig.capsule.GetOutputStreamChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rig.capsule.GetInputStreamChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    std::vector<double> in = {0.2, 0.4, -0.6, 0.2, 1.0, 0.0};
    std::vector<double> out;
    ASSERT_EQ(rig.Process(in, &out), S_OK);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(float(out[0]), 0.15f);
    EXPECT_FLOAT_EQ(float(out[1]), -0.1f);
    EXPECT_FLOAT_EQ(float(out[2]), 0.25f);
}

// A plug-in that delivers samples of its own allocator: the renderer hands back an engine sample
// holding a copy, and the plug-in's samples go home to their allocator.
TEST(Capsule, SamplesOfAPlugInsOwnAllocatorAreCopiedIntoEngineSamples) {
    Rig rig;
    ASSERT_EQ(rig.Install(kOwnAllocatorFilterClass), S_OK);
    const std::vector<double> in = dxrig::Ramp(441 * 2);
    for (int block = 0; block < 8; ++block) {
        std::vector<double> out;
        IMediaSample* result = nullptr;
        ASSERT_EQ(rig.Process(in, &out, &result), S_OK);
        ASSERT_NE(result, nullptr);
        IAudSampleWords* words = nullptr;
        EXPECT_EQ(result->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words)), S_OK);
        if (words) words->Release();
        result->Release();
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(float(out[i]), float(in[i] * 0.5));
    }
}

// The first discontinuous input sets the start time; only the next output carries it, with the
// discontinuity; an effect sees the discontinuity only on its first input after a pause.
TEST(Capsule, DiscontinuityStampsTheNextOutputOnly) {
    Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    // The engine keeps its allocator committed while its nodes stop.
    rig.allocator->SetCommitLocked(TRUE);
    ASSERT_EQ(rig.capsule.Stop(), S_OK);
    const std::vector<double> in = dxrig::Ramp(64);
    IMediaSample* first = rig.MakeSample(in);
    ASSERT_NE(first, nullptr);
    REFERENCE_TIME start = 10000000, end = 10100000;
    first->SetTime(&start, &end);
    first->SetDiscontinuity(TRUE);
    ASSERT_EQ(rig.capsule.ProcessInput(0, first), S_OK);
    DWORD state = 0;
    EXPECT_EQ(rig.capsule.GetState(&state), S_OK);
    EXPECT_EQ(state, 2u) << "a stopped capsule is paused and run by its first input";
    EXPECT_EQ(rig.capsule.SamplePosition(), 44100 + 32);
    first->Release();
    IMediaSample* out = nullptr;
    ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
    REFERENCE_TIME got = 0, gotEnd = 0;
    EXPECT_EQ(out->GetTime(&got, &gotEnd), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(got, start);
    EXPECT_EQ(out->IsDiscontinuity(), S_OK);
    out->Release();

    IMediaSample* second = rig.MakeSample(in);
    ASSERT_EQ(rig.capsule.ProcessInput(0, second), S_OK);
    second->Release();
    ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out->IsDiscontinuity(), S_FALSE);
    out->Release();

    // A later discontinuity reaches the effect without its flag, but restamps the next output.
    IMediaSample* third = rig.MakeSample(in);
    start = 20000000;
    third->SetTime(&start, nullptr);
    third->SetDiscontinuity(TRUE);
    ASSERT_EQ(rig.capsule.ProcessInput(0, third), S_OK);
    EXPECT_EQ(third->IsDiscontinuity(), S_FALSE);
    third->Release();
    ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out->IsDiscontinuity(), S_OK);
    out->GetTime(&got, &gotEnd);
    EXPECT_EQ(got, start);
    out->Release();
    EXPECT_EQ(rig.capsule.ProcessOutput(0, &out), S_FALSE) << "nothing queued";
    EXPECT_EQ(out, nullptr);
}

TEST(Capsule, StreamSetFollowsThePlugInsPins) {
    Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    LONG id = 0;
    EXPECT_EQ(rig.capsule.AddInputStream(&id), E_FAIL);
    EXPECT_EQ(rig.capsule.AddInputStreamWithId(3), E_FAIL);
    EXPECT_EQ(rig.capsule.RemoveInputStream(0), E_FAIL);
    EXPECT_EQ(rig.capsule.AddOutputStream(&id), E_FAIL);
    EXPECT_EQ(rig.capsule.RemoveOutputStream(0), E_FAIL);
    DWORD count = 0;
    EXPECT_EQ(rig.capsule.GetInputStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(rig.capsule.GetOutputStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    LONG out = -5;
    EXPECT_EQ(rig.capsule.GetInputStreamId(0, &out), S_OK);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(rig.capsule.GetOutputStreamIndex(0, &out), S_OK);
    EXPECT_EQ(rig.capsule.GetInputStreamId(1, &out), E_INVALIDARG);
    EXPECT_EQ(rig.capsule.GetOutputStreamIndex(1, &out), E_INVALIDARG);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(rig.capsule.GetInputStreamChannels(1, &count), E_INVALIDARG);
}

// A layout change with the current count on a connected pin changes nothing; a new count
// reconnects and the capsule runs again; a failed one leaves everything disconnected.
TEST(Capsule, InputLayoutChangeReconnectsAndRestoresRunning) {
    Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    EXPECT_EQ(rig.capsule.SetInputStreamChannels(0, 2), S_OK);
    EXPECT_TRUE(rig.capsule.IsConnected());
    ASSERT_EQ(rig.capsule.SetInputStreamChannels(0, 1), S_OK);
    EXPECT_TRUE(rig.capsule.IsConnected());
    DWORD state = 0, channels = 0;
    rig.capsule.GetState(&state);
    EXPECT_EQ(state, 2u);
    rig.capsule.GetOutputStreamChannels(0, &channels);
    EXPECT_EQ(channels, 1u) << "lenient outputs follow the input layout";
    // A width no layout has (a damaged saved chain gave billions) is refused, the pin as it was.
    EXPECT_EQ(rig.capsule.SetInputStreamChannels(0, 19), E_INVALIDARG);
    EXPECT_EQ(rig.capsule.SetInputStreamChannels(0, 0xFFFFFFF0u), E_INVALIDARG);
    EXPECT_TRUE(rig.capsule.IsConnected());
    std::vector<double> out;
    ASSERT_EQ(rig.Process({0.5, -0.25, 1.0}, &out), S_OK);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(float(out[2]), 0.5f);
}

TEST(Capsule, OperationsWithoutAGraphFailAndRecordTheError) {
    CDxFilterCapsule capsule;
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(capsule.Run(), E_FAIL);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
    DWORD value = 0;
    EXPECT_EQ(capsule.GetSampleRate(&value), E_FAIL);
    EXPECT_EQ(capsule.SetAllocator(nullptr), E_UNEXPECTED);
    EXPECT_EQ(capsule.Disconnect(), E_UNEXPECTED);
    EXPECT_EQ(capsule.ProcessInput(0, nullptr), E_FAIL);
    EXPECT_EQ(capsule.CreateFilterGraph(), S_OK);
    EXPECT_EQ(capsule.CreateFilterGraph(), E_UNEXPECTED);
    EXPECT_EQ(capsule.GetSampleRate(&value), S_OK);
    EXPECT_EQ(value, 44100u);
    DWORD minimum = 0, maximum = 0;
    EXPECT_EQ(capsule.GetBufferSizeRange(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum, 441u);
    EXPECT_EQ(maximum, 441u);
    EXPECT_EQ(capsule.SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(capsule.GetInputStreamCount(&value), S_OK);
    EXPECT_EQ(value, 0u) << "no plug-in, no streams";
    EXPECT_EQ(capsule.EnableOutputStream(0, FALSE), S_OK);
}

TEST(Capsule, DisabledOutputGivesNothingAndEnablingReconnects) {
    Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass), S_OK);
    EXPECT_EQ(rig.capsule.EnableOutputStream(0, TRUE), S_OK);
    ASSERT_EQ(rig.capsule.EnableOutputStream(0, FALSE), S_OK);
    EXPECT_EQ(rig.capsule.IsOutputStreamEnabled(0), S_FALSE);
    std::vector<double> out;
    rig.Process({0.5, 0.5}, &out);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(rig.capsule.EnableOutputStream(0, TRUE), S_OK);
    ASSERT_EQ(rig.Process({0.5, 0.5}, &out), S_OK);
    EXPECT_FLOAT_EQ(float(out[0]), 0.25f);
}

// A soft synth sees the discontinuity of every input that has one, where an effect sees only
// its first after a pause.
TEST(Capsule, SoftSynthKeepsEveryDiscontinuity) {
    Rig rig;
    ASSERT_EQ(rig.Install(kSoftSynthFilterClass), S_OK);
    EXPECT_NE(rig.capsule.SoftSynth(), nullptr);
    for (int i = 0; i < 3; ++i) {
        IMediaSample* s = rig.MakeSample(dxrig::Ramp(64));
        s->SetDiscontinuity(TRUE);
        ASSERT_EQ(rig.capsule.ProcessInput(0, s), S_OK);
        EXPECT_EQ(s->IsDiscontinuity(), S_OK) << "input " << i;
        s->Release();
        IMediaSample* out = nullptr;
        ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
        out->Release();
    }
    Rig effect;
    ASSERT_EQ(effect.Install(kGainFilterClass), S_OK);
    EXPECT_EQ(effect.capsule.SoftSynth(), nullptr);
}

// A wrapped plug-in hears the smallest buffer size and, at each pause and stop, the engine's
// mode word.
TEST(Capsule, WrappedPlugInIsToldBlockSizeAndModeFlag) {
    Rig rig;
    ASSERT_EQ(rig.Install(kWrapperFilterClass), S_OK);
    ITestWrapperProbe* probe = nullptr;
    ASSERT_EQ(rig.plugIn->QueryInterface(IID_ITestWrapperProbe, reinterpret_cast<void**>(&probe)), S_OK);
    ASSERT_EQ(rig.capsule.SetBufferSizeRange(256, 512), S_OK);
    EXPECT_EQ(probe->LastBlockSize(), 256);
    EXPECT_TRUE(rig.capsule.IsConnected()) << "a connected capsule reconnects after the change";
    const LONG offers = probe->ModeFlagOffers();
    rig.capsule.SetModeFlag(TRUE);
    ASSERT_EQ(rig.capsule.Pause(), S_OK);
    EXPECT_EQ(probe->LastModeFlag(), 1);
    rig.capsule.SetModeFlag(FALSE);
    ASSERT_EQ(rig.capsule.Stop(), S_OK);
    EXPECT_EQ(probe->LastModeFlag(), 0);
    EXPECT_EQ(probe->ModeFlagOffers(), offers + 2);
    probe->Release();
}

}  // namespace

namespace {

// A graph whose initialisation does its work and then fails, counting its destruction.
struct FailingGraph final : CDxFilterGraph {
    static inline int destroyed = 0;
    HRESULT Init(CDxFilterCapsule* capsule) override {
        const HRESULT hr = CDxFilterGraph::Init(capsule);
        return FAILED(hr) ? hr : E_ACCESSDENIED;
    }
    ~FailingGraph() override { ++destroyed; }
};

struct CapsuleWithFailingGraph final : CDxFilterCapsule {
    bool noMemory = false;
    CDxFilterGraph* NewFilterGraph() override { return noMemory ? nullptr : new FailingGraph; }
};

}  // namespace

TEST(Capsule, TheGraphIsMadeOnceAndAFailedOneStaysUntilTheCapsuleGoes) {
    FailingGraph::destroyed = 0;
    {
        CapsuleWithFailingGraph capsule;
        SetLastEngineErrorWord(S_OK);
        EXPECT_EQ(capsule.CreateFilterGraph(), E_ACCESSDENIED);
        EXPECT_EQ(PeekLastEngineErrorWord(), E_ACCESSDENIED);
        EXPECT_EQ(capsule.GetFilterGraphStatus(), E_ACCESSDENIED);
        EXPECT_NE(capsule.Graph(), nullptr) << "the half-built graph stays";
        EXPECT_EQ(capsule.CreateFilterGraph(), E_UNEXPECTED);
        EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
        EXPECT_EQ(capsule.GetFilterGraphStatus(), E_ACCESSDENIED) << "the first call's result is kept";
        EXPECT_EQ(FailingGraph::destroyed, 0);
    }
    EXPECT_EQ(FailingGraph::destroyed, 1) << "the capsule deletes its graph";

    CapsuleWithFailingGraph empty;
    empty.noMemory = true;
    EXPECT_EQ(empty.CreateFilterGraph(), E_OUTOFMEMORY);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_OUTOFMEMORY);
    EXPECT_EQ(empty.Graph(), nullptr);

    // Success leaves an earlier error where it was; a second call still refuses.
    CDxFilterCapsule good;
    EXPECT_EQ(good.GetFilterGraphStatus(), E_FAIL);
    SetLastEngineErrorWord(E_POINTER);
    EXPECT_EQ(good.CreateFilterGraph(), S_OK);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_POINTER);
    EXPECT_EQ(good.GetFilterGraphStatus(), S_OK);
    EXPECT_EQ(good.CreateFilterGraph(), E_UNEXPECTED);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
    SetLastEngineErrorWord(S_OK);
}
