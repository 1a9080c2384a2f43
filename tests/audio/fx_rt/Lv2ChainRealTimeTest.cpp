// Two Debian LV2 effects in a bin, one moved by an envelope: after warm-up the buffers allocate
// nothing and touch no file; nor do they where an effect of our own, run through its pins, and a
// bypassed one break the LV2 effects' row into stretches split and joined each on its own.
#include <gtest/gtest.h>

#include "audio/fx/DxPlugIn.h"
#include "platform/dshow/MediaParams.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/Lv2Rig.h"
#include "tests/audio/fx_rt/CountedBuffers.h"
#include "tests/support/RequireTool.h"

namespace {

// A thousand timed buffers after twenty of warm-up allocate nothing and touch no file.
void ExpectTimedBuffersAllocateNothing(binrig::Bin& rig, WORD bits) {
    const std::vector<double> in = binrig::Ramp(256 * 2);
    IMediaSample* source = rig.MakeSample(in);
    ASSERT_NE(source, nullptr);
    const long allocated = binrig::CountedBuffers(rig, source, in.size(), 20, 1000, [&](int i) {
        REFERENCE_TIME start = REFERENCE_TIME(i) * 256 * 10000000 / 44100, end = start + 58049;
        source->SetTime(&start, &end);
    });
    EXPECT_EQ(allocated, 0) << bits;
    EXPECT_EQ(talvotest::CountedFileCalls(), 0) << bits;
    source->Release();
}

class Lv2ChainRealTime : public ::testing::Test {
protected:
    void SetUp() override {
        amp = scan.Find(lv2rig::kAmpUri);
        TALVO_REQUIRE_TOOL(amp, "swh-lv2 is not installed");
    }
    lv2rig::Scan scan;
    const talvo::lv2::PlugInDesc* amp = nullptr;
};

TEST_F(Lv2ChainRealTime, BuffersAllocateNothingWhileAnEnvelopeMovesAControl) {
    for (WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, amp->clsid, 0), S_OK);
        IUnknown* effect = rig.bin.GetPlugInNode(1)->GetPlugInObject();
        ASSERT_NE(effect, nullptr);
        IMediaParams* params = nullptr;
        ASSERT_EQ(effect->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
        effect->Release();
        MP_ENVELOPE_SEGMENT ramp{0, 20000000, -12.0f, 0.0f, MP_CURVE_LINEAR, 0};
        ASSERT_EQ(params->AddEnvelope(0, 1, &ramp), S_OK);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        ExpectTimedBuffersAllocateNothing(rig, bits);
        params->Release();
    }
}

TEST_F(Lv2ChainRealTime, ARowBrokenByAPinEffectAndABypassAllocatesNothing) {
    for (WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        for (const CLSID& cls : {amp->clsid, amp->clsid, kGainFilterClass, amp->clsid, amp->clsid, amp->clsid})
            ASSERT_EQ(rig.bin.InsertPlugIn(-1, cls, 0), S_OK);
        rig.bin.GetPlugInNode(4)->SetBypass(TRUE);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        for (LONG i : {0, 1, 3, 5}) ASSERT_NE(rig.bin.GetPlugInNode(i)->PlanarFace(2), nullptr) << i;
        ASSERT_EQ(rig.bin.GetPlugInNode(2)->PlanarFace(2), nullptr);
        ExpectTimedBuffersAllocateNothing(rig, bits);
    }
}

}  // namespace
