/*
 * Follows the linked list's cursor, the remembered node and index that reads move and that inserts
 * and removals must keep in step. One table of calls runs on a single list, with the result and
 * the cursor compared after each. A second test covers searching, the dummy cell handed out for
 * bad indexes, and many nodes being made and released by short-lived lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/TypedCollection.h"

namespace {

// Takes the list by non-const reference because every GetAt moves the cursor.
std::vector<FWCELL> Contents(FWPtrList& list) {
    std::vector<FWCELL> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
}

TEST(FWPtrList, CursorFollowsReadsInsertsAndRemovals) {
    FWPtrList list;
    for (FWCELL v : {10, 20, 30, 40}) ASSERT_TRUE(list.InsertAt(-1, v));
    // Results of inserts and removals are widened to FWCELL, so they share one table with the
    // reads.
    struct Step {
        const char* what;
        std::function<FWCELL()> op;
        FWCELL result;
        int cursor;
    };
    // An insert or removal before the cursor changes its index but not its node. Inserting 15 at 2
    // gives 5, 10, 15, 20, and the cursor ends on 3, still naming 20.
    const Step steps[] = {
        {"read 2 walks from the first node", [&] { return list.GetAt(2); }, 30, 2},
        {"read 3 steps forward", [&] { return list.GetAt(3); }, 40, 3},
        {"read count gives 0 and unsets", [&] { return list.GetAt(4); }, 0, -1},
        {"read 1", [&] { return list.GetAt(1); }, 20, 1},
        {"read 0 steps back", [&] { return list.GetAt(0); }, 10, 0},
        {"read -1 unsets", [&] { return list.GetAt(-1); }, 0, -1},
        {"read 1 again", [&] { return list.GetAt(1); }, 20, 1},
        {"insert at 0 lands on 0, then moves up with its node", [&] { return FWCELL(list.InsertAt(0, 5)); }, TRUE, 1},
        {"the cursor names 10", [&] { return list.GetAt(1); }, 10, 1},
        {"append leaves the cursor", [&] { return FWCELL(list.InsertAt(-1, 50)); }, TRUE, 1},
        {"insert at 2 steps to 2, then moves up", [&] { return FWCELL(list.InsertAt(2, 15)); }, TRUE, 3},
        {"which names 20", [&] { return list.GetAt(3); }, 20, 3},
        {"remove 2 steps there and moves on to the next node", [&] { return FWCELL(list.RemoveAt(2)); }, TRUE, 2},
        {"which is 20", [&] { return list.GetAt(2); }, 20, 2},
        {"remove a value before the cursor", [&] { return FWCELL(list.Remove(5)); }, TRUE, 1},
        {"still 20", [&] { return list.GetAt(1); }, 20, 1},
        {"remove the last node unsets", [&] { return FWCELL(list.RemoveAt(4)); }, TRUE, -1},
        {"insert past the end fails", [&] { return FWCELL(list.InsertAt(5, 1)); }, FALSE, -1},
        {"insert at -2 fails", [&] { return FWCELL(list.InsertAt(-2, 1)); }, FALSE, -1},
        {"remove absent", [&] { return FWCELL(list.Remove(99)); }, FALSE, -1},
        {"remove out of range", [&] { return FWCELL(list.RemoveAt(4)); }, FALSE, -1},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.op(), step.result) << step.what;
        EXPECT_EQ(list.GetCursorIndex(), step.cursor) << step.what;
    }
    // Read after the loop, since walking the contents would disturb the cursor the steps depend
    // on.
    EXPECT_EQ(Contents(list), (std::vector<FWCELL>{10, 20, 30, 40}));
}

TEST(FWPtrList, FindDummyCellAndPoolReuse) {
    FWList<int> list;
    for (int v : {1, 2, 1, 3}) ASSERT_TRUE(list.InsertAt(-1, v));
    int index = 0;
    EXPECT_TRUE(list.Find(1, &index));
    EXPECT_EQ(index, 0);
    index = 1;
    EXPECT_TRUE(list.Find(1, &index));
    EXPECT_EQ(index, 2);
    index = 3;
    EXPECT_FALSE(list.Find(1, &index));
    // On failure the index is left at the count, 4, unlike the array's Find, which does not touch
    // it.
    EXPECT_EQ(index, 4);

    list.ElementAt(1) = 7;
    EXPECT_EQ(list.GetAt(1), 7);
    // Index 9 is out of range, so this refers to a shared spare cell and the list itself stays as
    // it is.
    int& dummy = list.ElementAt(9);
    dummy = 42;  // lost: the dummy is zeroed each time it is handed out
    EXPECT_EQ(list.ElementAt(10), 0);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetElementPtr(4), nullptr);
    EXPECT_EQ(*list.GetElementPtr(3), 3);

    // Nodes are recycled through the pool across lists and destruction.
    for (int round = 0; round < 3; ++round) {
        FWList<int> other;
        // Odd values go to the front and even ones to the end, so both ends are linked and the
        // removals below start from a mixed order.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(other.InsertAt(i % 2 ? 0 : -1, i));
        EXPECT_EQ(other.GetCount(), 200);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(other.RemoveAt(0));
        EXPECT_EQ(other.GetCount(), 100);
    }
    EXPECT_TRUE(list.RemoveAll());
    EXPECT_TRUE(list.IsEmpty());
    // With no nodes left, index 0 is out of range as well and reads as 0.
    EXPECT_EQ(list.GetAt(0), 0);
}

}  // namespace
