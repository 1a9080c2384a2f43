// The channel of each tablature string, worked by hand from the rule: string 1 on the first
// channel, the next strings on the following channels, the tenth channel passed over when asked.
#include <gtest/gtest.h>

#include <array>

#include "model/TabChannelMap.h"
#include "model/TabLayout.h"

namespace {

using Strings = std::array<LONG, 16>;  // the string of channels 0..15

Strings Map(const CTabChannelMap& map) {
    Strings out{};
    for (LONG c = 0; c < 16; ++c) out[size_t(c)] = map.GetStringOfChannel(c);
    return out;
}

TEST(TabChannelMap, StringsTakeTheChannelsInTurn) {
    const struct {
        LONG first;
        BOOL skip;
        LONG strings;
        Strings expected;
    } cases[] = {
        {0, FALSE, 6, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Past the drum channel without skipping: it is a string like any other.
        {6, FALSE, 6, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0}},
        {6, TRUE, 6, {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0, 0, 0}},
        // A first channel of 9 while skipping starts at 10.
        {9, TRUE, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0}},
        {9, FALSE, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0}},
        // The channels run out before the strings: strings 5 and 6 have none.
        {12, FALSE, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
        {15, TRUE, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // No channel to start from, or no strings: nothing.
        {16, FALSE, 6, {}},
        {-1, TRUE, 6, {}},
        {3, FALSE, 0, {}},
    };
    for (const auto& c : cases) {
        CTabChannelMap map;
        map.BuildChannelStringMap(0, FALSE, 8);  // an earlier map is cleared first
        map.BuildChannelStringMap(c.first, c.skip, c.strings);
        EXPECT_EQ(Map(map), c.expected) << c.first << (c.skip ? " skipping" : "") << " " << c.strings;
    }
}

TEST(TabChannelMap, ChannelsAndStringsOutsideTheRange) {
    CTabChannelMap map;
    map.BuildChannelStringMap(12, FALSE, 6);
    EXPECT_EQ(map.GetStringOfChannel(-1), 0);
    EXPECT_EQ(map.GetStringOfChannel(16), 0);
    // Strings 5 and 6 have no channel but are strings of the instrument.
    const struct {
        LONG string;
        BOOL valid;
    } strings[] = {{0, FALSE}, {1, TRUE}, {6, TRUE}, {7, FALSE}, {-3, FALSE}};
    for (const auto& s : strings) EXPECT_EQ(map.IsValidString(s.string), s.valid) << s.string;
}

TEST(TabChannelMap, ComesFromTheTracksTablatureSetup) {
    CTabLayout* layout = CTabLayout::Create();
    ASSERT_NE(layout, nullptr);
    // The setup stores a first channel of 9 with skipping as 10 already; the map agrees.
    layout->SetOptions(2, 4, 0, 9, TRUE, 21);
    layout->SetStringCount(4);
    CTabChannelMap map;
    map.BuildChannelStringMap(*layout);
    EXPECT_EQ(Map(map), (Strings{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0}));
    delete layout;
}

}  // namespace
