// After warm-up an effects bin's buffers allocate nothing and touch no file, while its plug-ins
// and the chain are bypassed and switched back between buffers: a gain, a plug-in that holds
// frames back (its bypass runs the delay line and still feeds it), a gain of 2, the parameter
// gain and the built-in EQ, whose bands are set anew between buffers. Its own program, because it
// counts allocations through the replaced operator new.
#include <gtest/gtest.h>

#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/EqBand.h"
#include "tests/audio/fx_rt/CountedBuffers.h"

namespace {

TEST(ChainRealTime, BuffersAllocateNothingAfterWarmUpWhileBypassesChange) {
    for (WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        binrig::Bin rig(binrig::Bin::Services(&width));
        for (const CLSID& cls : {kGainFilterClass, kHoldBackFilterClass, kGainTwoFilterClass, kParamGainFilterClass})
            ASSERT_EQ(rig.bin.InsertPlugIn(-1, cls, 0), S_OK);
        ASSERT_EQ(rig.bin.InsertPlugIn(-1, CLSID_HostedEqA, 0), S_OK);
        IUnknown* effect = rig.bin.GetPlugInNode(4)->GetPlugInObject();
        ASSERT_NE(effect, nullptr);
        IEqProxy* eq = nullptr;
        ASSERT_EQ(CreateEqProxy(effect, &eq), S_OK);
        effect->Release();
        ASSERT_EQ(eqband::Set(eq, 0, kEqPeak, 1000, 12, 2), S_OK);
        ASSERT_EQ(eqband::Set(eq, 2, kEqHighShelf, 8000, -6, 1), S_OK);
        ASSERT_EQ(rig.bin.Processor()->Run(), S_OK);
        const std::vector<double> in = binrig::Ramp(256 * 2);
        IMediaSample* source = rig.MakeSample(in);
        ASSERT_NE(source, nullptr);
        bool switched = true;
        // Switches are stores the next buffer reads; they are made between buffers.
        const long allocated = binrig::CountedBuffers(rig, source, in.size(), 20, 2000, [&](int i) {
            if (i % 100 != 50) return;
            rig.bin.SetPlugInBypass(1, !rig.bin.GetPlugInBypass(1));
            if (i % 300 == 50) rig.bin.SetChainBypass(!rig.bin.GetChainBypass());
            switched = switched && eqband::Set(eq, 0, kEqPeak, 500.0f + float(i), (i % 200 == 50) ? 6.0f : -6.0f, 2) == S_OK;
        });
        EXPECT_TRUE(switched);
        EXPECT_EQ(allocated, 0) << bits;
        EXPECT_EQ(talvotest::CountedFileCalls(), 0) << bits;
        source->Release();
        eq->Release();
    }
}

}  // namespace
