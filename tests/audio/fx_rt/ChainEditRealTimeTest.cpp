// While the engine streams a project, a latent chain inserted into a track's bin, bypassed,
// switched back and taken out between buffers prepares the graph again and realigns the buses'
// delays on the editing thread; the buffers that follow, rendered through the new plan, the new
// chain, the queued silence and the stand-in, allocate nothing and touch no file. Its own
// program, because it counts allocations through the replaced operator new.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingPorts.h"
#include "tests/support/TempDir.h"

namespace {

using talvotest::CountingPorts;

TEST(ChainEditRealTime, BuffersAfterEditsOfAPlayingBinAllocateNothing) {
    talvotest::TempDir dir;
    std::vector<float> wave(size_t(120000) * 2);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = float(i % 97) / 200.0f - 0.2f;
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), wave));
    constexpr DWORD kBlock = 500;
    constexpr size_t kWarmUp = 20 * kBlock;
    for (const WORD bits : {WORD(32), WORD(64)}) {
        const CMixWidth width(bits);
        CountingPorts ports;
        playingbins::Session session(dir.file("cache"), kBlock, &ports, false, &width);
        ASSERT_NE(session.AddTrack(dir.file("f.wav"), 120000), -1);
        ASSERT_NE(session.AddTrack(dir.file("f.wav"), 120000), -1);
        session.Start();
        session.Project().StopRecordingParams();
        CEffectsBin* bin = session.Bin(0);
        ASSERT_NE(bin, nullptr);
        CTopologyManager& m = session.Manager();
        const LONG wet = bin->OwnerBus()->GetBusId();
        talvotest::ResetCounts();
        session.Render(110000, [&](size_t at) {
            // The editing thread's work (and the disk thread's time to read on) is not counted.
            talvotest::CountAllocationsOnThisThread(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (at == kWarmUp + 10 * kBlock) {
                for (const CLSID& id : {kGainFilterClass, kHoldBackFilterClass, kGainTwoFilterClass})
                    ASSERT_EQ(bin->InsertPlugIn(-1, id, 0), S_OK);
                EXPECT_EQ(m.BusLatencies().at(wet), 1000u);
                EXPECT_FALSE(m.BusObject(wet)->PassThrough());
            }
            if (at == kWarmUp + 40 * kBlock) {
                ASSERT_EQ(bin->SetPlugInBypass(1, TRUE), S_OK);
            }
            if (at == kWarmUp + 80 * kBlock) {
                ASSERT_EQ(bin->SetPlugInBypass(1, FALSE), S_OK);
            }
            if (at == kWarmUp + 120 * kBlock) {
                ASSERT_TRUE(bin->RemovePlugIn(1));
            }
            if (at >= kWarmUp) talvotest::CountAllocationsOnThisThread(true);
        });
        talvotest::CountAllocationsOnThisThread(false);
        EXPECT_EQ(talvotest::CountedAllocations(), 0) << bits;
        EXPECT_EQ(talvotest::CountedFileCalls(), 0) << bits;
        EXPECT_EQ(session.Project().Source()->GetDroppedBuffers(), 0) << bits;
        EXPECT_EQ(ports.bytes, LONG(110000 * 2 * MixSampleBytes(&width))) << bits;
    }
}

}  // namespace
