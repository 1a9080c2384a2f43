// The ramp Insert Series of Controllers writes, against figures worked out by hand: one value a
// tick (the first that falls on it), the end value always, wheel values centred on 8192.
#include <gtest/gtest.h>

#include "commands/midi/InsertControllers.h"

namespace {

using Ramp = std::vector<std::pair<LONG, LONG>>;

Ramp Plan(LONG type, LONG from, LONG thru, LONG begin, LONG end) {
    InsertControllersOptions o;
    o.type = type;
    o.from = from;
    o.thru = thru;
    o.begin = begin;
    o.end = end;
    return CCmdInsertControllers::PlanRamp(o);
}

TEST(ControllerRamp, ValuesAndTicksAreTheOnesWorkedOutByHand) {
    const LONG kCtrl = InsertControllersOptions::kController, kWheel = InsertControllersOptions::kWheel;
    // 0 to 2 over 0..960: ticks 0, 480 and 960.
    EXPECT_EQ(Plan(kCtrl, 0, 960, 0, 2), (Ramp{{0, 0}, {480, 1}, {960, 2}}));
    // Begin equal to end, or no time: one event at from.
    EXPECT_EQ(Plan(kCtrl, 100, 960, 64, 64), (Ramp{{100, 64}}));
    EXPECT_EQ(Plan(kCtrl, 100, 100, 0, 127), (Ramp{{100, 127}}));
    // Downwards: 2 to 0 over 0..960.
    EXPECT_EQ(Plan(kCtrl, 0, 960, 2, 0), (Ramp{{0, 2}, {480, 1}, {960, 0}}));

    // 0 to 127 over 960 ticks: 128 events at i * 960 / 127 truncated, the last 127 at 960.
    const Ramp full = Plan(kCtrl, 0, 960, 0, 127);
    ASSERT_EQ(full.size(), 128u);
    for (LONG i = 0; i < 128; ++i) EXPECT_EQ(full[static_cast<size_t>(i)], (std::pair<LONG, LONG>{i * 960 / 127, i}));

    // 0 to 1000 over 10 ticks: the first value of each tick (100 * t), and 1000 at 10.
    const Ramp thin = Plan(InsertControllersOptions::kRpn, 0, 10, 0, 1000);
    ASSERT_EQ(thin.size(), 11u);
    for (LONG t = 0; t <= 10; ++t) EXPECT_EQ(thin[static_cast<size_t>(t)], (std::pair<LONG, LONG>{t, t * 100}));

    // The wheel from -8192 to 8191 writes 0 to 16383; a controller is held to 0..127.
    const Ramp wheel = Plan(kWheel, 0, 16383, -8192, 8191);
    ASSERT_EQ(wheel.size(), 16384u);
    EXPECT_EQ(wheel.front(), (std::pair<LONG, LONG>{0, 0}));
    EXPECT_EQ(wheel.back(), (std::pair<LONG, LONG>{16383, 16383}));
    EXPECT_EQ(Plan(kCtrl, 0, 10, 120, 130).back(), (std::pair<LONG, LONG>{10, 127}));
}

TEST(ControllerRamp, TheRangeFollowsTheSelectionUnlessItIsEmptyAndOneIsStored) {
    InsertControllersOptions o;
    FollowSelectionRange(&o, 480LL << 16, 480LL << 16);  // nothing stored: taken, empty or not
    EXPECT_EQ(o.from, 480);
    EXPECT_EQ(o.thru, 480);
    o.from = 100;
    o.thru = 900;
    FollowSelectionRange(&o, 0, 0);  // an empty selection range keeps the stored one
    EXPECT_EQ(o.from, 100);
    EXPECT_EQ(o.thru, 900);
    FollowSelectionRange(&o, (1920LL << 16) + 0x8000, 3840LL << 16);  // rounded ticks
    EXPECT_EQ(o.from, 1921);
    EXPECT_EQ(o.thru, 3840);
}

}  // namespace
