// The event filter slots against figures worked by hand from their rules: a range given high to
// low, outside ranges, a pitch class in any octave (its outside flag plays no part), the kinds'
// include flags, the channel; and Interpolate's linear map with a one-value source, a target
// given high to low and the channel step.
#include <gtest/gtest.h>

#include "commands/filter/EventFilterSlots.h"
#include "model/Event.h"
#include "model/EventKinds.h"

namespace {

CEvent Note(int key, int velocity, DWORD duration, BYTE channel = 0) {
    CEvent e(EventKind::NOTE, key, velocity);
    e.SetDuration(duration);
    e.SetChannel(channel);
    return e;
}

class EventFilterSlots : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetEventFilterSlots(-1, 1, nullptr)); }
    void TearDown() override { ResetEventFilterSlots(-1, 1, nullptr); }
};

TEST_F(EventFilterSlots, RangesMatchAsTheirRulesSay) {
    struct Case {
        const char* name;
        int range;
        EventFilterRange r;
        CEvent event;
        BOOL passes;
    } cases[] = {
        {"key inside", kRangeKey, {60, 72, FALSE}, Note(72, 100, 10), TRUE},
        {"key above", kRangeKey, {60, 72, FALSE}, Note(73, 100, 10), FALSE},
        {"bounds high to low", kRangeKey, {72, 60, FALSE}, Note(60, 100, 10), TRUE},
        {"outside the range", kRangeKey, {60, 72, TRUE}, Note(59, 100, 10), TRUE},
        {"inside an outside range", kRangeKey, {60, 72, TRUE}, Note(66, 100, 10), FALSE},
        {"pitch class D in another octave", kRangeKey, {0x80 | 2, 0, FALSE}, Note(38, 100, 10), TRUE},
        {"pitch class D, outside ignored", kRangeKey, {0x80 | 2, 0, TRUE}, Note(38 + 12, 100, 10), TRUE},
        {"pitch class D, an E", kRangeKey, {0x80 | 2, 0, FALSE}, Note(40, 100, 10), FALSE},
        {"spelling bits set aside", kRangeKey, {0x300 | 60, 0x100 | 62, FALSE}, Note(61, 100, 10), TRUE},
        {"velocity below", kRangeVelocity, {64, 127, FALSE}, Note(60, 63, 10), FALSE},
        {"duration long enough", kRangeDuration, {480, 0x7FFFFFFF, FALSE}, Note(60, 63, 480), TRUE},
        {"channel 3 of 1..2", kRangeChannel, {0, 1, FALSE}, Note(60, 63, 480, 2), FALSE},
        {"controller number", kRangeCtrlNumber, {7, 7, FALSE}, CEvent(EventKind::CONTROL, 7, 0), TRUE},
        {"another controller", kRangeCtrlNumber, {7, 7, FALSE}, CEvent(EventKind::CONTROL, 10, 0), FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEventFilterSlots(0, 1, nullptr);
        GetEventFilterSlot(0)->ranges[c.range] = c.r;
        EXPECT_EQ(EventPassesFilter(0, c.event, nullptr), c.passes);
    }
}

TEST_F(EventFilterSlots, IncludeFlagsAndSlotsOutsideTheTable) {
    EventFilterSlot* s = GetEventFilterSlot(0);
    s->include[kFilterNote] = FALSE;
    EXPECT_FALSE(EventPassesFilter(0, Note(60, 100, 10), nullptr));
    EXPECT_TRUE(EventPassesFilter(0, CEvent(EventKind::CONTROL, 7, 100), nullptr));
    s->include[kFilterText] = FALSE;
    EXPECT_FALSE(EventPassesFilter(0, CEvent(1, u"words"), nullptr));
    EXPECT_TRUE(EventPassesFilter(7, Note(60, 100, 10), nullptr));
    EXPECT_EQ(GetEventFilterSlot(3), nullptr);
    EXPECT_FALSE(ResetEventFilterSlots(3, 1, nullptr));
    // No kinds: nothing of the channel kinds passes.
    ASSERT_TRUE(ResetEventFilterSlots(1, 0, nullptr));
    EXPECT_FALSE(EventPassesFilter(1, Note(60, 100, 10), nullptr));
}

TEST_F(EventFilterSlots, InterpolateMapsEachValueLinearly) {
    EventFilterSlot* from = GetEventFilterSlot(1);
    EventFilterSlot* to = GetEventFilterSlot(2);
    // Velocities 0..127 onto 64..127: 64 + v x 63 / 127, truncated.
    to->ranges[kRangeVelocity] = {64, 127, FALSE};
    // Keys 60..72 onto 72..48, reversed: 72 + (k - 60) x -24 / 12.
    from->ranges[kRangeKey] = {60, 72, FALSE};
    to->ranges[kRangeKey] = {72, 48, FALSE};
    // A one-value source duration gives the target's low bound.
    from->ranges[kRangeDuration] = {100, 100, FALSE};
    to->ranges[kRangeDuration] = {240, 480, FALSE};
    // Channels 1..16 onto 4: every note on channel 4.
    to->ranges[kRangeChannel] = {3, 3, FALSE};
    CEvent e = Note(63, 100, 100, 9);
    InterpolateEvent(&e);
    EXPECT_EQ(e.GetVelocity(), 64 + 100 * 63 / 127);  // 113
    EXPECT_EQ(e.GetKey(), 72 - 3 * 2);
    EXPECT_EQ(e.GetDurationTicks(), 240u);
    EXPECT_EQ(e.GetChannel(), 3);
    // Controller values 0..127 onto 127..0 turn over.
    to->ranges[kRangeCtrlValue] = {127, 0, FALSE};
    CEvent c(EventKind::CONTROL, 7, 27);
    InterpolateEvent(&c);
    EXPECT_EQ(c.GetCtrlNum(), 7);
    EXPECT_EQ(c.GetCtrlVal(), 100);
    // Banks are mapped as bank plus one: banks 0..16383 (1..16384) onto 100 (101) whatever the
    // source; a patch change without a bank (0) lands on 100 as well, its patch mapped apart.
    to->ranges[kRangeBank] = {101, 101, FALSE};
    to->ranges[kRangePatch] = {127, 0, FALSE};
    for (int bank : {-1, 0, 16383}) {
        CEvent p(EventKind::PATCH, bank, 27);
        InterpolateEvent(&p);
        EXPECT_EQ(static_cast<SHORT>(p.attr), 100) << bank;
        EXPECT_EQ(p.GetKey(), 100) << bank;
    }
    // Slot 1's channel kinds into slot 2.
    from->include[kFilterWheel] = FALSE;
    CopyFilterFields();
    EXPECT_FALSE(to->include[kFilterWheel]);
}

}  // namespace
