// After its first windows the pump allocates nothing per window: the queues keep their storage,
// the active clip list is built on full passes only, the clips' envelopes are read from a table
// made beforehand.
#include <thread>

#include "tests/support/CountingAllocator.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

TEST_F(PumpTest, WindowsAfterWarmUpAllocateNothing) {
    LoopTo(38400);
    for (LONG id = 0; id < 8; ++id) {
        CStream* c = NewClip(id, id % 4);
        ASSERT_NE(c, nullptr);
        for (LONG t = 0; t < 40000; t += 30) {
            c->AppendEvent(Note(t, 36 + id, 100, 20, static_cast<int>(id)));
            if (t % 240 == 0) c->AppendEvent(Control(t, 7, 100, static_cast<int>(id)));
        }
        // Half the clips read their velocity and mute envelopes as they play.
        if (id % 2 == 0) {
            ASSERT_TRUE(AddRisingAndMutingEnvelopes(c, 38400));
        }
    }
    ASSERT_TRUE(pump->GetQueues().RefreshClipEnvelopes(seq));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    plugIns.shifts[3] = 5;  // one track through an effect as well
    plugIns.windows.reserve(1000);  // the fake's own records stay out of the count
    plugIns.notices.reserve(100);
    long counted = -1;
    size_t entries = 0;
    // On a thread of its own, as the play thread pumps.
    std::thread player([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        auto window = [&](LONG start, LONG end, bool first, bool wrapped, bool atEnd) {
            PumpWindow(start, end, first, wrapped, atEnd);
            entries += block->writeIndex.load();
        };
        // Warm-up: one pass over the loop and into the next.
        window(0, 480, true, false, false);
        for (LONG t = 480; t < 38400; t += 480) window(t, std::min<LONG>(t + 480, 38399), false, false, t + 480 >= 38400);
        window(0, 480, false, true, false);
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        for (LONG t = 480; t < 38400; t += 480) window(t, std::min<LONG>(t + 480, 38399), false, false, t + 480 >= 38400);
        window(0, 480, false, true, false);
        talvotest::PauseCounting(true);
        counted = talvotest::CountedAllocations();
    });
    player.join();
    // The thread is gone: its id may come back as another thread's, which must not be counted.
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(counted, 0);
    EXPECT_GT(entries, 2u * 8u * 1280u);
}

}  // namespace
}  // namespace pumptest
