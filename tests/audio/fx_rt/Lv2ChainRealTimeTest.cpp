// Two Debian LV2 effects in a bin, one moved by an envelope: after warm-up the buffers allocate
// nothing and touch no file.
#include <gtest/gtest.h>

#include "audio/fx/DxPlugIn.h"
#include "platform/dshow/MediaParams.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/Lv2Rig.h"
#include "tests/audio/fx_rt/CountedBuffers.h"
#include "tests/support/RequireTool.h"

namespace {

TEST(Lv2ChainRealTime, BuffersAllocateNothingWhileAnEnvelopeMovesAControl) {
    lv2rig::Scan scan;
    const talvo::lv2::PlugInDesc* amp = scan.Find(lv2rig::kAmpUri);
    TALVO_REQUIRE_TOOL(amp, "swh-lv2 is not installed");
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
        params->Release();
    }
}

}  // namespace
