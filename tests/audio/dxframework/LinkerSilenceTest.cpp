// Silence through a linker on a 5.1 bus: pairs that stand for silence give their instances
// nothing, and where every instance is bypassed the engine's sample comes back still pending its
// zero fill, its buffers never touched; a silent pair among sounding ones comes back as silence.
#include <gtest/gtest.h>

#include "audio/engine/SampleInterfaces.h"
#include "audio/files/refs/MediaSampleOps.h"
#include "tests/audio/dxframework/LinkerRig.h"

namespace {

constexpr DWORD kFrames = 100;

void SetPending(IMediaSample* s) {
    IDeferZeroFill* d = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&d)), S_OK);
    d->SetZeroFillPending(TRUE);
    d->Release();
}

TEST(LinkerSilence, ASilentInputPastBypassedInstancesStaysPending) {
    linkrig::SurroundRig s;
    ASSERT_EQ(s.Install(17, kParamGainFilterClass, 2, kFrames), S_OK);
    for (DWORD i = 0; i < s.l.Count(); ++i) s.l.props->SetInstanceDisabled(i, 1);
    IMediaSample* in = s.Six(kFrames, [](DWORD, DWORD) { return 0.0; });
    ASSERT_NE(in, nullptr);
    for (IMediaSample* pair : linkrig::Pairs(in)) SetPending(pair);
    ASSERT_TRUE(IsMediaSampleSilent(in, TRUE));
    ASSERT_EQ(s.rig.capsule.ProcessInput(0, in), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(s.rig.capsule.ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out, in);
    EXPECT_TRUE(IsMediaSampleSilent(out, TRUE)) << "no buffer of the chain was cleared or written";
    out->Release();
    in->Release();
    s.rig.capsule.Stop();
}

TEST(LinkerSilence, ASilentPairAmongSoundingOnesComesBackSilent) {
    linkrig::SurroundRig s;
    ASSERT_EQ(s.Install(17, kParamGainFilterClass, 2, kFrames), S_OK);
    IMediaSample* in = s.Six(kFrames, [](DWORD n, DWORD) { return 0.1 * double(n + 1); });
    ASSERT_NE(in, nullptr);
    SetPending(linkrig::Pairs(in)[0]);
    ASSERT_EQ(s.rig.capsule.ProcessInput(0, in), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(s.rig.capsule.ProcessOutput(0, &out), S_OK);
    const std::vector<IMediaSample*> pairs = linkrig::Pairs(out);
    ASSERT_EQ(pairs.size(), 3u);
    for (size_t j = 0; j < 3; ++j) {
        BYTE* data = nullptr;
        pairs[j]->GetPointer(&data);
        const auto* f = reinterpret_cast<const float*>(data);
        for (DWORD frame : {0u, kFrames - 1})
            for (DWORD c = 0; c < 2; ++c) {
                const float expected = j == 0 ? 0.0f : 0.5f * 0.1f * float(2 * j + c + 1);
                // The engine's silence is noise far below any signal.
                EXPECT_NEAR(f[frame * 2 + c], expected, 1e-6) << "pair " << j << " channel " << c;
            }
    }
    out->Release();
    in->Release();
    s.rig.capsule.Stop();
}

}  // namespace
