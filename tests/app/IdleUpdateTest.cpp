// The now-time update of the idle time on a virtual clock: while playing at most one update per
// delta (25 a second at 40 ms), each one shown and heard by the playing project's views; while
// stopped only a changed now time; a shown project other than the playing one hears its own.
#include "app/IdleUpdate.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/Seq.h"
#include "tests/app/ViewFramesFixture.h"

namespace {

using namespace viewframes;

// Now times are kept in 16.16 fixed-point ticks.
LONGLONG IdleTicks(LONG whole) { return LONGLONG(whole) << 16; }

TEST_F(ViewFrames, NowTimeUpdatesFollowTheDeltaWhilePlayingAndChangesWhileStopped) {
    ViewFramesDoc* playing = NewDoc();
    ViewFramesDoc* other = NewDoc();
    ASSERT_TRUE(playing && other);
    ViewFramesView* pv = ViewsOf(playing).at(0);
    ViewFramesView* ov = ViewsOf(other).at(0);
    CNowTimeUpdater updater(40);
    std::vector<LONG> shown;
    updater.SetShow([&](LONG t) { shown.push_back(t); });

    // One second of idle turns every 5 ms with the now time moving on each turn: 25 updates.
    int updates = 0;
    for (int ms = 0; ms < 1000; ms += 5) {
        playing->GetSeq()->SetNowFixedTicks(IdleTicks(ms));
        updates += updater.Update(playing, playing, TRUE, 10000 + ULONGLONG(ms)) ? 1 : 0;
    }
    EXPECT_EQ(updates, 25);
    EXPECT_EQ(shown.size(), 25u);
    EXPECT_EQ(pv->nowHints, 25);
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 960);

    // Stopped: the last time played (995, held back by the delta) shows at once, then only a
    // change counts, however often the idle time comes.
    pv->nowHints = 0;
    shown.clear();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(updater.Update(playing, playing, FALSE, 20000 + ULONGLONG(i)) != FALSE, i == 0);
    playing->GetSeq()->SetNowFixedTicks(IdleTicks(4000));
    EXPECT_TRUE(updater.Update(playing, playing, FALSE, 20010));
    EXPECT_EQ(shown, (std::vector<LONG>{995, 4000}));
    EXPECT_EQ(pv->nowHints, 2);

    // A clock that went back counts as elapsed.
    playing->GetSeq()->SetNowFixedTicks(IdleTicks(4100));
    EXPECT_TRUE(updater.Update(playing, playing, TRUE, 500));

    // While the transport plays, where it plays is shown, not the project's own now time.
    playing->GetSeq()->SetNowFixedTicks(IdleTicks(10));
    shown.clear();
    const LONG transportAt = 1234;
    EXPECT_TRUE(updater.Update(playing, playing, TRUE, 40000, &transportAt));
    EXPECT_EQ(shown, std::vector<LONG>{1234});

    // The other shown project hears its own now time once per change.
    other->GetSeq()->SetNowFixedTicks(IdleTicks(77));
    updater.Update(other, playing, FALSE, 30000);
    updater.Update(other, playing, FALSE, 30005);
    EXPECT_EQ(ov->nowHints, 1);
    other->GetSeq()->SetNowFixedTicks(IdleTicks(78));
    updater.Update(other, playing, FALSE, 30010);
    EXPECT_EQ(ov->nowHints, 2);
}

}  // namespace
