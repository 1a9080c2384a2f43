// The fixed bus parameter lists, held against the lists by kind written out by hand: the first
// word of each parameter type, its neutral value and whether it is numbered per send.
#include <gtest/gtest.h>

#include "audio/graph/bus/BusParamLists.h"

namespace busparams {

// Each row of the table names a parameter-list kind, a bus kind and the entries expected, and
// BusParamListForKind is called once per row. Size is compared first, then the fields index by
// index, so a reordered list fails as surely as a wrong one. The container GUID of each bus kind
// is checked apart, after the loop.
struct Expect {
    DWORD data1;
    double neutral;  // -1: the surround angle
    bool perStream;
};

TEST(BusParamLists, EveryKindGivesItsParametersInTheMixersOrder) {
    // About 0.7953, the fader position at which the sox tests expect an input to pass unchanged.
    constexpr double u = 101.0 / 127;
    // About 0.1667. It goes in as the third argument and must come back where the table holds -1.
    const double angle = 60.0 / 360;
    const Expect vol{0xB7BDD94F, u, false}, pan{0xB7BDD950, 0.5, false}, mute{0xB7BDD951, 0, false},
        tmute{0xD9549631, 0, false}, sw{0x0564EB7F, 0, false}, send{0x934C883C, u, true}, span{0xE7C35994, 0.5, true};
    const std::vector<Expect> s5 = {{0x825E90C9, 0.5, false}, {0x3397148B, 1.0, false}, {0xF3F0D3B7, 0.0, false},
                                    {0x0FCDC3B1, -1, false},  {0xCFA692BD, 0.5, false}};
    const std::vector<Expect> ss6 = {{0x638B2CDA, 0.5, true}, {0x50EF9480, 1.0, true}, {0x897B6960, 0.0, true},
                                     {0x33381FE0, -1, true},  {0xB49E23AE, 0.5, true}, {0x54F3B435, 0.0, true}};
    // Flattens the parts in order: {vol}, s5 and {sw, mute} give 1 + 5 + 2 = 8 entries.
    auto cat = [](std::initializer_list<std::vector<Expect>> parts) {
        std::vector<Expect> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const struct {
        DWORD kind;
        LONG busKind;
        std::vector<Expect> list;
    } cases[] = {
        {1, 0, {{0xF2E61C62, u, false}}},
        {2, 0, {{0xF2E61C62, u, false}, {0xF70B12D4, 0.5, false}}},
        {3, 0, {vol, mute}},
        {6, 0, {vol, pan, mute}},
        {6, 1, {vol, pan, tmute, mute}},
        {7, 0, {send, vol, mute}},
        {8, 0, {send, span, vol, pan, mute}},
        {9, 2, {send, span, vol, pan, mute}},
        {10, 1, cat({{vol}, s5, {sw, tmute, mute}})},
        {10, 0, cat({{vol}, s5, {sw, mute}})},
        {11, 0, cat({{send}, ss6, {vol, sw, mute}})},
        {12, 0, cat({{send}, ss6, {vol}, s5, {sw, mute}})},
        {4, 0, {}},
        {13, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<BusParamSpec> got = BusParamListForKind(c.kind, c.busKind, angle);
        // Must stop the test on a mismatch, since the loop below indexes both lists by got.size().
        ASSERT_EQ(c.list.size(), got.size()) << "kind " << c.kind << " bus " << c.busKind;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.list[i].data1, got[i].parameterType.Data1) << c.kind << " #" << i;
            EXPECT_DOUBLE_EQ(c.list[i].neutral < 0 ? angle : c.list[i].neutral, got[i].neutral) << c.kind << " #" << i;
            EXPECT_EQ(c.list[i].perStream, got[i].perStream) << c.kind << " #" << i;
        }
        // Every output list ends with the bus mute.
        if (c.kind >= 3 && !got.empty()) {
            // Kinds 4 and 13 expect an empty list, on which back() would be undefined.
            EXPECT_EQ(0xB7BDD951u, got.back().parameterType.Data1);
        }
    }
    EXPECT_EQ(0x6A46CFAFu, BusParamContainer(0).Data1);
    EXPECT_EQ(0xB7BDD963u, BusParamContainer(1).Data1);
    EXPECT_EQ(0x4EBCC744u, BusParamContainer(2).Data1);
    // Bus kinds run from 0 to 2; 3 is the first one past them and gives a GUID whose first word is
    // zero.
    EXPECT_EQ(0u, BusParamContainer(3).Data1);
}

}  // namespace busparams
