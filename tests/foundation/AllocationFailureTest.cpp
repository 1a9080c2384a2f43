// Every container answers FALSE and stays as it was when memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/GrowBuf.h"
#include "foundation/Intern.h"
#include "foundation/RangeSet.h"
#include "foundation/TypedCollection.h"
#include "tests/support/AllocationFault.h"

namespace {

class AllocationFailure : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so that a fault still set does not reach the
    // next test.
    void TearDown() override { FWClearAllocationFault(); }
};

std::vector<FWCELL> Cells(const FWPtrArray& a) {
    std::vector<FWCELL> out;
    for (int i = 0; i < a.GetCount(); ++i) out.push_back(a.GetAt(i));
    return out;
}

TEST_F(AllocationFailure, SortedAndPlainArraysStayAsTheyWere) {
    // Built with 1, the containers have no spare room after three elements, which makes the next
    // insert ask for memory.
    FWPtrArray array(1);
    CPtrSet set(1);
    CPtrToPtrDict dict(1);
    CGuidToPtrDict guids(1);
    for (FWCELL v : {1, 2, 3}) {
        ASSERT_TRUE(array.InsertAt(-1, v));
        ASSERT_TRUE(set.Add(v, TRUE));
        ASSERT_TRUE(dict.Add(v, v * 10));
    }
    const GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_TRUE(guids.Add(g, 1));

    FWSetAllocationFault(0);
    EXPECT_FALSE(array.InsertAt(0, 9));
    EXPECT_FALSE(set.Add(0, TRUE));
    EXPECT_FALSE(dict.Add(0, 0));
    // Key 4 is absent, so SetAt has to insert and fails like Add; key 2 below is present and has
    // its value overwritten in place.
    EXPECT_FALSE(dict.SetAt(4, 0));
    EXPECT_TRUE(dict.SetAt(2, 21));  // a replacement needs no memory
    EXPECT_FALSE(guids.Add(GUID_NULL, 0));
    EXPECT_TRUE(array.RemoveAt(0));  // removals never fail for want of memory
    FWClearAllocationFault();

    // The refused 9 is absent and RemoveAt took the 1, leaving 2 and 3. In the set and the
    // dictionary index 0 still holds 1, so the refused 0 was not put in front.
    EXPECT_EQ(Cells(array), (std::vector<FWCELL>{2, 3}));
    ASSERT_EQ(set.GetCount(), 3);
    EXPECT_EQ(set.GetAt(0), 1u);
    ASSERT_EQ(dict.GetCount(), 3);
    EXPECT_EQ(dict.GetKeyAt(0), 1u);
    EXPECT_EQ(dict.GetValueAt(1), 21u);
    EXPECT_EQ(guids.GetCount(), 1);

    CRawArray raw;
    raw.Init(4, 4, 4, TRUE);
    ASSERT_TRUE(raw.SetSize(3));
    FWSetAllocationFault(0);
    // Three elements sit in a capacity of 4, so five need a larger block.
    EXPECT_FALSE(raw.SetSize(5));
    EXPECT_EQ(raw.GetCount(), 3);
    EXPECT_EQ(raw.GetCapacity(), 4);
    EXPECT_TRUE(raw.SetSize(1));  // a shrink that cannot reallocate keeps the larger block
    EXPECT_EQ(raw.GetCount(), 1);
}

TEST_F(AllocationFailure, RangeSetsAndGrowBuffersStayAsTheyWere) {
    CRangeSet set;
    for (LONG s : {0, 10, 20, 30}) ASSERT_TRUE(set.AddRange(s, s + 5));  // fills the quantum of 4
    const CRangeSet before(set);
    FWSetAllocationFault(0);
    EXPECT_FALSE(set.AddRange(40, 45));
    // Taking 1 to 2 out of 0 to 5 would leave 0 to 1 and 2 to 5, a fifth range. The shift at 12
    // likewise cuts 10 to 15 in two.
    EXPECT_FALSE(set.RemoveRange(1, 2));  // a split needs one more range
    EXPECT_FALSE(set.ShiftRanges(12, 3));
    // Joins 0 to 5 and 10 to 15 into 0 to 15. It follows the refusals because it lowers the count
    // to three, and a freed place could let a split succeed. The shift by -2 then shortens the
    // range to 0 to 13.
    EXPECT_TRUE(set.AddRange(5, 10));     // merging needs no memory
    EXPECT_TRUE(set.ShiftRanges(0, -2));
    FWClearAllocationFault();
    ASSERT_EQ(set.GetCount(), 3);
    EXPECT_EQ(set.GetRange(0)->start, 0);
    EXPECT_EQ(set.GetRange(0)->end, 13);
    ASSERT_EQ(before.GetCount(), 4);

    CGrowBuf small(4, 2, FALSE);
    ASSERT_TRUE(small.SetSize(2));
    std::memset(small.GetData(), 0x5A, 8);
    CGrowBuf big(8, 1, TRUE);
    ASSERT_TRUE(big.SetSize(3));
    FWSetAllocationFault(0);
    // The two buffers differ in element size and shrink flag, so the checks below show that a
    // failed Assign takes over neither.
    EXPECT_FALSE(small.Assign(big));
    EXPECT_FALSE(small.InsertAt(0, 1));
    // Source and target are the same buffer: element 0 would be appended at index 2, past the two
    // held.
    EXPECT_FALSE(small.CopyFrom(2, &small, 0, 1));
    FWClearAllocationFault();
    EXPECT_EQ(small.GetCount(), 2);
    EXPECT_EQ(small.GetElementSize(), 4);
    EXPECT_FALSE(small.IsShrink());
    EXPECT_EQ(small.GetData()[7], 0x5A);
}

TEST_F(AllocationFailure, ListAndInterningStayAsTheyWere) {
    FWList<int> list;
    FWSetAllocationFault(0);
    // Free pool nodes need no memory; once they run out the list refuses the insert.
    int inserted = 0;
    while (inserted < 100000 && list.InsertAt(-1, inserted)) ++inserted;
    // The bound ends the loop if the list never refuses; how many inserts succeed depends on the
    // free nodes, and may be none.
    EXPECT_LT(inserted, 100000);
    EXPECT_EQ(list.GetCount(), inserted);
    if (inserted > 0) {
        EXPECT_EQ(list.GetAt(inserted - 1), inserted - 1);
    }

    // Text and GUID must be new, as one interned earlier could be found without any allocation.
    const std::u16string text = u"a text nobody interned before";
    EXPECT_EQ(InternString(text.c_str()), nullptr);
    const GUID fresh = {0x0badf00du, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    EXPECT_EQ(InternGuid(&fresh), INTERNED_GUID_NONE);
    FWClearAllocationFault();

    LPCWSTR interned = InternString(text.c_str());
    ASSERT_NE(interned, nullptr);
    EXPECT_EQ(std::u16string(interned), text);
    const GUID other = {0x0badf00du, 7, 7, {7, 7, 7, 7, 7, 7, 7, 8}};
    const WORD id = InternGuid(&fresh);
    ASSERT_NE(id, INTERNED_GUID_NONE);
    EXPECT_EQ(InternGuid(&other), id + 1);  // the failed attempt used up no id
    EXPECT_EQ(*GuidFromInternedId(id), fresh);
    EXPECT_TRUE(list.InsertAt(0, -1));
}

}  // namespace
