// Streams of more than two channels: the engine's chained pair buffers are split by speaker into
// the plug-in's input and joined again from its output.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

namespace {

constexpr DWORD kFrames = 100;

// The head of a chained engine sample and the samples behind it (no references added).
std::vector<IMediaSample*> Pairs(IMediaSample* head) {
    std::vector<IMediaSample*> pairs{head};
    IPolyMediaSample* poly = nullptr;
    head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
    IMediaSample* rest[8] = {};
    ULONG n = 8;
    poly->GetChain(rest, &n);
    poly->Release();
    for (ULONG i = 0; i < n; ++i) {
        pairs.push_back(rest[i]);
        rest[i]->Release();
    }
    return pairs;
}

// A six-channel engine sample: three chained pair buffers, channel n holding n + 1 tenths.
IMediaSample* SixChannels(dxrig::Rig& rig) {
    IAudMemAllocator* engine = nullptr;
    rig.Allocator()->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
    IMediaSample* head = nullptr;
    engine->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, nullptr);
    engine->Release();
    if (!head) return nullptr;
    head->SetActualDataLength(LONG(kFrames * 2 * sizeof(float)));
    const std::vector<IMediaSample*> pairs = Pairs(head);
    for (size_t j = 0; j < pairs.size(); ++j) {
        BYTE* data = nullptr;
        pairs[j]->GetPointer(&data);
        auto* f = reinterpret_cast<float*>(data);
        for (DWORD i = 0; i < kFrames; ++i)
            for (DWORD c = 0; c < 2; ++c) f[i * 2 + c] = float(2 * j + c + 1) / 10.0f;
    }
    return head;
}

// The six channel values of one frame of a six-channel engine sample.
std::vector<float> ChannelValues(IMediaSample* head, DWORD frame) {
    std::vector<float> out;
    for (IMediaSample* p : Pairs(head)) {
        BYTE* data = nullptr;
        p->GetPointer(&data);
        out.push_back(reinterpret_cast<float*>(data)[frame * 2]);
        out.push_back(reinterpret_cast<float*>(data)[frame * 2 + 1]);
    }
    return out;
}

class SurroundRoad : public ::testing::TestWithParam<DWORD> {};

// Every channel comes back halved in its own place, whatever order the preset keeps its
// speakers in.
TEST_P(SurroundRoad, EveryChannelIsProcessedInItsOwnPlace) {
    dxrig::Rig rig;
    CSurroundConfig surround;
    ASSERT_EQ(surround.SelectPreset(GetParam()), S_OK);
    ASSERT_EQ(rig.capsule.CreateFilterGraph(), S_OK);
    ASSERT_EQ(rig.capsule.SetSurroundConfig(&surround), S_OK);
    rig.capsule.SetBufferSizeRange(kFrames, kFrames);
    ASSERT_EQ(CAudMemAllocator::Create(u"surround", &rig.allocator), S_OK);
    ASSERT_EQ(rig.capsule.SetAllocator(rig.Allocator()), S_OK);
    ASSERT_TRUE(dxrig::RegisterGainServer());
    ASSERT_EQ(CoCreateInstance(kGainFilterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&rig.plugIn)),
              S_OK);
    ASSERT_EQ(rig.capsule.SetPlugIn(rig.plugIn), S_OK);
    ASSERT_EQ(rig.capsule.SetInputStreamChannels(0, 6), S_OK);
    DWORD channels = 0;
    rig.capsule.GetOutputStreamChannels(0, &channels);
    ASSERT_EQ(channels, 6u);
    ASSERT_EQ(rig.capsule.Run(), S_OK);

    for (int block = 0; block < 3; ++block) {
        IMediaSample* in = SixChannels(rig);
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(rig.capsule.ProcessInput(0, in), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
        EXPECT_EQ(out, in) << "the engine's own sample carries the audio back";
        EXPECT_EQ(out->GetActualDataLength(), LONG(kFrames * 2 * sizeof(float)));
        for (DWORD frame : {0u, kFrames - 1}) {
            const std::vector<float> values = ChannelValues(out, frame);
            ASSERT_EQ(values.size(), 6u);
            for (DWORD n = 0; n < 6; ++n) EXPECT_FLOAT_EQ(values[n], float(n + 1) / 20.0f) << "channel " << n;
        }
        out->Release();
        in->Release();
    }
}

// Preset 17 keeps its speakers in mask order, preset 15 does not.
INSTANTIATE_TEST_SUITE_P(Presets, SurroundRoad, ::testing::Values(17u, 15u));

// Without a surround configuration a wide stream cannot be split: it reads as silence and the
// error is recorded; a stream handed over without its further pairs keeps the rest silent.
TEST(SurroundRoadFaults, MissingLayoutOrPairsGiveSilenceAndAnError) {
    dxrig::Rig rig;
    ASSERT_EQ(rig.Install(kGainFilterClass, 6), S_OK);
    IMediaSample* in = SixChannels(rig);
    ASSERT_NE(in, nullptr);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(rig.capsule.ProcessInput(0, in), E_UNEXPECTED);
    IDeferZeroFill* defer = nullptr;
    in->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer));
    EXPECT_TRUE(defer->IsZeroFillPending());
    defer->Release();
    IMediaSample* out = nullptr;
    EXPECT_EQ(rig.capsule.ProcessOutput(0, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    in->Release();

    CSurroundConfig surround;
    surround.SelectPreset(17);
    rig.capsule.SetSurroundConfig(&surround);
    IMediaSample* lone = rig.MakeSample(std::vector<double>(kFrames * 2, 0.5));
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(rig.capsule.ProcessInput(0, lone), S_FALSE);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
    ASSERT_EQ(rig.capsule.ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out, lone);
    std::vector<double> values = rig.Read(out);
    EXPECT_FLOAT_EQ(float(values[0]), 0.25f) << "the pair that was there is processed";
    out->Release();
    lone->Release();
}

}  // namespace
