// The clips pane's pending waveform redraw against an owner that records what it is asked: a
// track's row repaints once every overview it waits for is ready, not when the last one is; the
// timer stops when nothing waits; redraws wait while the transport holds them back; a track the
// project lost is dropped without a repaint; each overview is held while waited for.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "app/views/clips/PendingWaveRedraw.h"

namespace {

struct Owner : CPendingWaveRedraw::IOwner {
    BOOL running = FALSE, held = FALSE;
    int starts = 0, stops = 0;
    std::set<CFileRef*> building;
    std::map<CFileRef*, int> holds;
    std::set<LONG> gone;
    std::vector<LONG> redrawn;

    BOOL StartWaveTimer(UINT_PTR id, UINT ms) override {
        EXPECT_EQ(id, 2u);
        EXPECT_EQ(ms, 200u);
        ++starts;
        return running = TRUE;
    }
    void StopWaveTimer(UINT_PTR) override {
        ++stops;
        running = FALSE;
    }
    BOOL HoldWaveRedraws() override { return held; }
    BOOL IsOverviewReady(CFileRef* o) override { return building.count(o) == 0; }
    void HoldOverview(CFileRef* o) override { ++holds[o]; }
    void ReleaseOverview(CFileRef* o) override { --holds[o]; }
    void RedrawTrackRow(LONG id) override {
        if (!gone.count(id)) redrawn.push_back(id);
    }
};

// Stand-ins for overviews: only their addresses are used.
CFileRef* Overview(int n) { return reinterpret_cast<CFileRef*>(static_cast<uintptr_t>(0x1000 * n)); }

TEST(PendingWaveRedraw, ARowRepaintsOnceAllItsOverviewsAreReady) {
    Owner owner;
    {
        CPendingWaveRedraw watch(owner);
        // Two clips of track 5 whose overviews build; the one at the higher address is ready first.
        owner.building = {Overview(1), Overview(2)};
        watch.Add(5, Overview(1));
        watch.Add(5, Overview(2));
        watch.Add(5, Overview(2));
        EXPECT_EQ(owner.starts, 1);
        EXPECT_EQ(owner.holds[Overview(2)], 1) << "the same overview is waited for once";
        owner.building.erase(Overview(2));
        watch.OnTimer();
        EXPECT_TRUE(owner.redrawn.empty()) << "one overview still builds";
        EXPECT_TRUE(watch.IsWaiting(5));
        EXPECT_TRUE(owner.running);
        owner.building.clear();
        watch.OnTimer();
        EXPECT_EQ(owner.redrawn, std::vector<LONG>{5});
        EXPECT_FALSE(watch.IsWaiting(5));
        EXPECT_EQ(owner.stops, 1);
        EXPECT_FALSE(watch.IsTimerRunning());
        EXPECT_EQ(owner.holds[Overview(1)], 0);
        EXPECT_EQ(owner.holds[Overview(2)], 0);

        // Only the ready track's row: track 7 keeps waiting, and the timer with it.
        owner.redrawn.clear();
        owner.building = {Overview(3)};
        watch.Add(6, nullptr);
        watch.Add(7, Overview(3));
        watch.OnTimer();
        EXPECT_EQ(owner.redrawn, std::vector<LONG>{6});
        EXPECT_TRUE(owner.running);
        // Held back while the transport runs, then the rows of the ready tracks.
        owner.held = TRUE;
        owner.building.clear();
        watch.OnTimer();
        EXPECT_EQ(owner.redrawn, std::vector<LONG>{6});
        owner.held = FALSE;
        watch.OnTimer();
        EXPECT_EQ(owner.redrawn, (std::vector<LONG>{6, 7}));
        EXPECT_FALSE(owner.running);

        // A track the project lost: dropped on its ready tick without a repaint.
        owner.redrawn.clear();
        owner.gone = {9};
        watch.Add(9, Overview(4));
        watch.OnTimer();
        EXPECT_TRUE(owner.redrawn.empty());
        EXPECT_FALSE(watch.IsWaiting(9));

        // Removing the last entry leaves the timer to the next tick, which stops it.
        watch.Add(8, Overview(5));
        watch.Remove(8);
        EXPECT_EQ(owner.holds[Overview(5)], 0);
        EXPECT_TRUE(owner.running);
        const int stops = owner.stops;
        watch.OnTimer();
        EXPECT_EQ(owner.stops, stops + 1);
        EXPECT_TRUE(owner.redrawn.empty());
        // One left waiting when the pane goes: its overview is let go.
        owner.building = {Overview(6)};
        watch.Add(10, Overview(6));
    }
    EXPECT_EQ(owner.holds[Overview(6)], 0);
}

}  // namespace
