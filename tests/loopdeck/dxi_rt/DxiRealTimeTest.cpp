// After warm-up a buffer through the streaming DXi filter allocates nothing: the slice, its
// events, the output buffers and the delivery, at the end of stream as well.
#include "tests/loopdeck/dxi/DxiTestSupport.h"
#include "tests/support/CountingAllocator.h"

using namespace dxitest;

TEST(DxiFilterRealTime, BuffersWithEventsAndTheTailAllocateNothingAfterWarmUp) {
    AM_MEDIA_TYPE type = AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    {
        Rig rig(type, 441, 5000);
        ASSERT_EQ(rig.ConnectInput(), S_OK);
        ASSERT_EQ(rig.ConnectOutput(), S_OK);
        ASSERT_EQ(rig.Start(), S_OK);
        HostContext host;
        ASSERT_EQ(rig.Attach(&host), S_OK);
        ASSERT_EQ(rig.filter->OnPlayStart(0), S_OK);
        EventQueue queue;
        for (int i = 0; i < 64; ++i) queue.AddNote(i * 40, 40 + i, 100, 30);
        // Warm-up: the first slices meet the source's transform for the first time.
        ASSERT_EQ(rig.filter->ProcessEvents(0, 0, 7, &queue), S_OK);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.source->Push(441, 0.1f), S_OK);
        DataQueue live;
        live.AddShort(0, 0x90, 60, 100);
        live.AddShort(0, 0x80, 60, 0);
        ASSERT_EQ(rig.filter->ReceiveEvents(&live, 7), S_OK);

        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        HRESULT pushed = S_OK;
        for (int i = 0; i < 100 && pushed == S_OK; ++i) pushed = rig.source->Push(441, 0.1f);
        const HRESULT ended = rig.filter->InputPin()->EndOfStream();
        talvotest::CountAllocationsOnThisThread(false);

        EXPECT_EQ(pushed, S_OK);
        EXPECT_EQ(ended, S_OK);
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_GT(rig.synth->noteStarts, 40);
        EXPECT_EQ(rig.sink->buffers, 104 + 12);
        rig.filter->DetachContext();
    }
    FreeMediaType(type);
}
