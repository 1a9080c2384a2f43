/*
 * Checks that a sized array of labelled number pairs accepts writes only at indexes 0 to size - 1
 * and gives null for reads past the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/LabelledValue.h"
#include "platform/win/Errors.h"

TEST(LabelledValue, ElementsAreSetWithinTheSizedArray) {
    CLabelledValueArray array;
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.SetAt(1, 10, u"Ten", -4), S_OK);
    EXPECT_EQ(array.SetAt(3, 1, u"Past", 2), E_INVALIDARG);
    EXPECT_EQ(array.SetAt(-1, 1, u"Before", 2), E_INVALIDARG);
    ASSERT_NE(array.GetAt(1), nullptr);
    EXPECT_EQ(array.GetAt(1)->first, 10);
    EXPECT_EQ(array.GetAt(1)->second, -4);
    EXPECT_EQ(std::u16string(array.GetAt(1)->text.GetString()), u"Ten");
    EXPECT_EQ(array.GetAt(0)->text.GetLength(), 0);
    EXPECT_EQ(array.GetAt(3), nullptr);
    // A refused resize leaves the three existing elements in place.
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(array.GetSize(), 3);
}
