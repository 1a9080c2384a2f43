/*
 * Checks a set of half-open ranges that stay sorted, disjoint and merged wherever two of them
 * touch. A table runs one add, remove or shift on a prepared set and compares both the result and
 * the full contents. A second test covers the searches, copying and the 64-bit instance.
 */
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "foundation/RangeSet.h"

namespace {

template <class T>
using Ranges = std::vector<std::pair<T, T>>;

// Flattens the set into start and end pairs in index order, so one comparison covers order,
// merging and count.
template <class T>
Ranges<T> Contents(const CTemplateRangeSet<T>& set) {
    Ranges<T> out;
    for (int i = 0; i < set.GetCount(); ++i) out.emplace_back(set.GetRange(i)->start, set.GetRange(i)->end);
    return out;
}

// The ranges must be listed in ascending order with gaps between them. Otherwise the set would
// merge or reorder them and the final comparison would fail.
template <class T>
void Build(CTemplateRangeSet<T>& set, const Ranges<T>& ranges) {
    for (const auto& r : ranges) ASSERT_TRUE(set.AddRange(r.first, r.second));
    ASSERT_EQ(Contents(set), ranges);
}

enum Op { Add, Remove, Shift };

// For Add and Remove, a and b are the start and end of a range. For Shift, a is a position and b a
// signed distance: positive opens a gap at a, negative closes the span from a to a - b.
struct Case {
    const char* what;
    Ranges<LONG> before;
    Op op;
    LONG a, b;
    BOOL result;
    Ranges<LONG> after;
};

// Rows that expect FALSE also expect unchanged contents, so a failed call must not leave a
// half-done edit. An empty range counts as success for Add but as failure for Remove. For "cut
// ends rejoin", closing 5 to 25 cuts {0, 10} to {0, 5} and {20, 30} to {25, 30}. The latter moves
// down 20 to {5, 10}, touches the first and merges into {0, 10}.
const Case kCases[] = {
    {"touching ranges merge", {{0, 10}}, Add, 10, 20, TRUE, {{0, 20}}},
    {"touching from below", {{5, 10}}, Add, 0, 5, TRUE, {{0, 10}}},
    {"empty range adds nothing", {{0, 10}}, Add, 30, 30, TRUE, {{0, 10}}},
    {"reversed range fails", {{0, 10}}, Add, 30, 20, FALSE, {{0, 10}}},
    {"into an empty set", {}, Add, 3, 4, TRUE, {{3, 4}}},
    {"before all", {{10, 20}}, Add, 0, 5, TRUE, {{0, 5}, {10, 20}}},
    {"after all", {{10, 20}}, Add, 25, 30, TRUE, {{10, 20}, {25, 30}}},
    {"between", {{0, 5}, {10, 20}}, Add, 6, 8, TRUE, {{0, 5}, {6, 8}, {10, 20}}},
    {"bridging three", {{0, 5}, {10, 20}, {30, 40}, {50, 60}}, Add, 3, 35, TRUE, {{0, 40}, {50, 60}}},
    {"covering all", {{0, 5}, {10, 20}}, Add, -5, 25, TRUE, {{-5, 25}}},
    {"inside one", {{0, 50}}, Add, 10, 20, TRUE, {{0, 50}}},

    {"split", {{0, 20}}, Remove, 5, 8, TRUE, {{0, 5}, {8, 20}}},
    {"cut the end", {{0, 20}}, Remove, 15, 30, TRUE, {{0, 15}}},
    {"cut the start", {{0, 20}}, Remove, -5, 5, TRUE, {{5, 20}}},
    {"remove one whole", {{0, 5}, {10, 20}}, Remove, 10, 20, TRUE, {{0, 5}}},
    {"touching is not overlapping", {{0, 5}, {10, 20}}, Remove, 5, 10, TRUE, {{0, 5}, {10, 20}}},
    {"spanning cuts both ends", {{0, 5}, {10, 20}, {30, 40}}, Remove, 3, 35, TRUE, {{0, 3}, {35, 40}}},
    {"spanning removes both ends", {{0, 5}, {10, 20}, {30, 40}}, Remove, 0, 40, TRUE, {}},
    {"spanning keeps the first only", {{0, 5}, {10, 20}, {30, 40}}, Remove, 3, 40, TRUE, {{0, 3}}},
    {"in a gap", {{0, 5}, {10, 20}}, Remove, 6, 9, TRUE, {{0, 5}, {10, 20}}},
    {"from an empty set", {}, Remove, 0, 10, TRUE, {}},
    {"empty span fails", {{0, 5}}, Remove, 3, 3, FALSE, {{0, 5}}},

    {"open a gap after a range", {{0, 5}, {8, 20}}, Shift, 6, 4, TRUE, {{0, 5}, {12, 24}}},
    {"open a gap inside a range", {{0, 10}}, Shift, 4, 3, TRUE, {{0, 4}, {7, 13}}},
    {"open at a range's start moves it", {{0, 10}}, Shift, 0, 3, TRUE, {{3, 13}}},
    {"open at a range's end moves nothing", {{0, 10}}, Shift, 10, 3, TRUE, {{0, 10}}},
    {"close inside a range", {{0, 5}}, Shift, 3, -3, TRUE, {{0, 3}}},
    {"one range holds the span", {{0, 20}}, Shift, 5, -10, TRUE, {{0, 10}}},
    {"a range exactly the span goes", {{0, 2}, {5, 8}, {10, 12}}, Shift, 5, -3, TRUE, {{0, 2}, {7, 9}}},
    {"cut ends rejoin", {{0, 10}, {20, 30}}, Shift, 5, -20, TRUE, {{0, 10}}},
    {"ranges inside the span go, later ones move", {{0, 4}, {6, 7}, {8, 9}, {12, 20}}, Shift, 5, -5, TRUE,
     {{0, 4}, {7, 15}}},
    {"neighbours that meet are joined", {{0, 5}, {8, 10}}, Shift, 5, -3, TRUE, {{0, 7}}},
    {"closing after all ranges", {{0, 5}}, Shift, 10, -3, TRUE, {{0, 5}}},
    {"zero shift", {{0, 5}}, Shift, 2, 0, TRUE, {{0, 5}}},
    {"opening would overflow", {{0, 5}, {10, INT_MAX - 2}}, Shift, 7, 3, FALSE, {{0, 5}, {10, INT_MAX - 2}}},
    {"closing span would overflow", {{0, 5}}, Shift, INT_MAX - 1, -5, FALSE, {{0, 5}}},
};

TEST(RangeSet, AddRemoveShiftTable) {
    for (const Case& c : kCases) {
        // A new set for each row, so no case depends on the one before.
        CRangeSet set;
        Build<LONG>(set, c.before);
        BOOL result = FALSE;
        switch (c.op) {
            case Add: result = set.AddRange(c.a, c.b); break;
            case Remove: result = set.RemoveRange(c.a, c.b); break;
            case Shift: result = set.ShiftRanges(c.a, c.b); break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Contents<LONG>(set), c.after) << c.what;
    }
}

TEST(RangeSet, SearchesCopiesAndTheWideInstance) {
    CRangeSet set;
    // An empty set gives -1 from both searches, whereas a position past the last end in a filled
    // set gives the count, as the probe at 21 shows.
    EXPECT_EQ(set.FindEndAtOrAfter(0), -1);
    EXPECT_EQ(set.FindStartAtOrBefore(0), -1);
    Build<LONG>(set, {{0, 5}, {10, 20}});
    // Two 4-byte bounds make up one element.
    EXPECT_EQ(set.GetElementSize(), 8);
    EXPECT_EQ(set.GetGrowQuantum(), 4);
    struct Probe {
        LONG x;
        int endAtOrAfter, startAtOrBefore;
    };
    // For 6, in the gap, the first end at or after it is 20 at index 1 and the last start at or
    // before it is 0 at index 0. Ends count as reached here: 5 still finds index 0.
    for (const Probe& p : {Probe{-1, 0, -1}, Probe{0, 0, 0}, Probe{5, 0, 0}, Probe{6, 1, 0}, Probe{10, 1, 1},
                           Probe{20, 1, 1}, Probe{21, 2, 1}}) {
        EXPECT_EQ(set.FindEndAtOrAfter(p.x), p.endAtOrAfter) << p.x;
        EXPECT_EQ(set.FindStartAtOrBefore(p.x), p.startAtOrBefore) << p.x;
    }

    CRangeSet copy(set);
    EXPECT_EQ(Contents<LONG>(copy), Contents<LONG>(set));
    ASSERT_TRUE(copy.AddRange(30, 40));
    // The copy owns its elements, so adding to it leaves the source at two ranges.
    EXPECT_EQ(set.GetCount(), 2);
    set = copy;
    EXPECT_EQ(Contents<LONG>(set), (Ranges<LONG>{{0, 5}, {10, 20}, {30, 40}}));

    CTemplateRangeSet<__int64> wide;
    // 2 to the power 40 does not fit in 32 bits, so arithmetic cut to that width would give wrong
    // ranges.
    const __int64 big = 1LL << 40;
    ASSERT_TRUE(wide.AddRange(big, big + 10));
    ASSERT_TRUE(wide.AddRange(0, 10));
    // Opening the gap at 5 splits {0, 10}: the first half stays and the second moves to big + 5.
    // The range at big moves as a whole to 2 * big.
    ASSERT_TRUE(wide.ShiftRanges(5, big));
    EXPECT_EQ(Contents<__int64>(wide), (Ranges<__int64>{{0, 5}, {big + 5, big + 10}, {2 * big, 2 * big + 10}}));
    // The span swallows the middle range and cuts one unit off the start of the last.
    ASSERT_TRUE(wide.RemoveRange(big, 2 * big + 1));
    EXPECT_EQ(Contents<__int64>(wide), (Ranges<__int64>{{0, 5}, {2 * big + 1, 2 * big + 10}}));
}

}  // namespace
