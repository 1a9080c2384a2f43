/*
 * Checks that a patch tracker finds the bank and patch in effect at a tick, from an event index
 * and the track's own settings. Index stands in for the track's events and counts the reads made
 * through At. One tracker answers several queries in a row, so steps forward, back and to the same
 * tick all meet the state it kept; Init clears that state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/Event.h"
#include "model/PatchTracker.h"

namespace {

// Events in time order over plain ticks.
struct Index : IPatchEventIndex {
    std::vector<CEvent> events;
    mutable int visits = 0;

    // Add in rising tick order, since FirstAfter stops at the first later event.
    void Add(LONG tick, BYTE kind, int a, int b) {
        CEvent e(kind, a, b);
        e.SetTicks(tick);
        events.push_back(e);
    }
    LONG Count() const override { return static_cast<LONG>(events.size()); }
    const CEvent* At(LONG position) const override {
        ++visits;
        return &events[static_cast<size_t>(position)];
    }
    // Times are compared in 1/65536 of a tick, in 64 bits because tick 32768 would already
    // overflow 32. An event exactly at tick is passed over, and Count() means none is later.
    LONG FirstAfter(LONG tick) const override {
        LONG i = 0;
        while (i < Count() && events[static_cast<size_t>(i)].GetFixedTicks() <= tick * 65536LL) ++i;
        return i;
    }
};

// No event below uses these numbers, so a fallback cannot pass for a change.
constexpr LONG kTrackBank = 7, kTrackPatch = 3;

}  // namespace

// Changes at 0 and 960 among other events; queries in rising order, then back to the start.
TEST(PatchTracker, ThePatchInEffectAtEachTick) {
    Index index;
    index.Add(0, EventKind::PATCH, 2, 10);
    index.Add(480, EventKind::CONTROL, 7, 100);
    index.Add(960, EventKind::PATCH, 300, 20);
    index.Add(1500, EventKind::CONTROL, 10, 64);
    struct Query {
        LONG tick, bank, patch;
    };
    const Query queries[] = {{0, 2, 10}, {500, 2, 10}, {960, 300, 20}, {2000, 300, 20}, {500, 2, 10}, {0, 2, 10}};
    CPatchTracker t;
    t.Init();
    for (const Query& q : queries) {
        SCOPED_TRACE(q.tick);
        t.Update(kTrackBank, kTrackPatch, index, q.tick);
        EXPECT_EQ(t.GetBank(), q.bank);
        EXPECT_EQ(t.GetPatch(), q.patch);
    }
}

TEST(PatchTracker, TheTracksOwnSettingsApplyBeforeAnyChangeAndWithoutEvents) {
    Index empty;
    CPatchTracker t;
    t.Init();
    t.Update(kTrackBank, kTrackPatch, empty, 500);
    EXPECT_EQ(t.GetBank(), kTrackBank);
    EXPECT_EQ(t.GetPatch(), kTrackPatch);

    Index late;
    late.Add(100, EventKind::CONTROL, 7, 1);
    late.Add(960, EventKind::PATCH, 1, 5);
    t.Init();
    t.Update(kTrackBank, kTrackPatch, late, 500);
    EXPECT_EQ(t.GetPatch(), kTrackPatch);
    t.Update(kTrackBank, kTrackPatch, late, 960);
    EXPECT_EQ(t.GetPatch(), 5);
    // A second query at the same tick searches nothing.
    const int visits = late.visits;
    t.Update(kTrackBank, kTrackPatch, late, 960);
    EXPECT_EQ(late.visits, visits);
    EXPECT_EQ(t.GetBank(), 1);
}
