// The selected index ranges of a stream follow inserts and removals so that the same events stay
// selected.
#include <gtest/gtest.h>

#include "commands/selection/IndexRanges.h"

namespace {

using Ranges = std::vector<CIndexRanges::Range>;

// Ranges are half-open: {2, 5} selects events 2, 3 and 4. Results of Add are ignored here, so the
// ranges given should be non-empty, ascending and apart to be held as written.
CIndexRanges Make(const Ranges& ranges) {
    CIndexRanges set;
    for (const auto& r : ranges) set.Add(r.first, r.second);
    return set;
}

// Removal takes out index up to index + count and closes the gap. In the block case 4 to 9 go from
// {2, 5} and {8, 12}: 2 and 3 stay, 10 and 11 become 4 and 5, and the two pieces join as {2, 6}.
TEST(IndexRanges, InsertsAndRemovalsKeepTheSameEventsSelected) {
    struct Case {
        const char* name;
        Ranges before;
        bool insert;
        LONG index, count;
        Ranges after;
    } cases[] = {
        {"3 inserted at 3 split the first range", {{2, 5}, {8, 10}}, true, 3, 3, {{2, 3}, {6, 8}, {11, 13}}},
        {"a range starting at the insertion moves whole", {{2, 5}, {8, 10}}, true, 2, 3, {{5, 8}, {11, 13}}},
        {"inserted after every range: nothing moves", {{2, 5}}, true, 5, 2, {{2, 5}}},
        {"5 and 6 removed", {{2, 5}, {8, 10}}, false, 5, 2, {{2, 5}, {6, 8}}},
        {"5 to 7 removed: the ranges touch and join", {{2, 5}, {8, 10}}, false, 5, 3, {{2, 7}}},
        {"a whole range removed", {{2, 5}}, false, 2, 3, {}},
        {"removed from the middle of a range", {{2, 8}}, false, 3, 2, {{2, 6}}},
        {"a block over the ends of two ranges", {{2, 5}, {8, 12}}, false, 4, 6, {{2, 6}}},
        {"nothing to remove", {}, false, 0, 3, {}},
        {"a count of 0 changes nothing", {{1, 2}}, true, 0, 0, {{1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIndexRanges set = Make(c.before);
        if (c.insert)
            set.OnInserted(c.index, c.count);
        else
            set.OnRemoved(c.index, c.count);
        EXPECT_EQ(set.Ranges(), c.after);
    }
}

TEST(IndexRanges, AddingAndRemovingKeepsRangesDisjointAndApart) {
    CIndexRanges set;
    EXPECT_FALSE(set.Add(3, 3));
    EXPECT_TRUE(set.Add(5, 6));
    // Added after a higher range, so the order of the calls must not matter.
    EXPECT_TRUE(set.Add(3, 4));
    EXPECT_TRUE(set.Add(4, 5));  // fills the gap: one range
    EXPECT_EQ(set.Ranges(), (Ranges{{3, 6}}));
    EXPECT_TRUE(set.Remove(4, 5));
    EXPECT_EQ(set.Ranges(), (Ranges{{3, 4}, {5, 6}}));
    EXPECT_TRUE(set.Contains(3));
    EXPECT_FALSE(set.Contains(4));
    EXPECT_TRUE(set.Contains(5));
    EXPECT_FALSE(set.Contains(6));
    // The lowest LONG is written as a difference because 2147483648 does not fit an int. The span
    // is wider than a signed 32-bit length can hold.
    EXPECT_TRUE(set.Remove(-2147483647 - 1, 2147483647));
    EXPECT_TRUE(set.IsEmpty());
}

}  // namespace
