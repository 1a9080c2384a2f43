/*
 * Fills a plug-in inventory by hand and reads it back by index and by class id. One test pins the
 * sort order and which entry a lookup picks among several with the same id; the other pins how
 * names are stored. Indexes refer to the sorted order, not the order of adding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/fx/DxPlugInInventory.h"

namespace {

constexpr CLSID kA = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kB = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

std::string NameAt(const CDxPlugInInventory& inventory, int index) {
    DxPlugInInfo info{};
    inventory.GetInfo(index, &info);
    return info.name;
}

TEST(DxPlugInInventory, KeptInNameOrderIgnoringCaseWithEqualNamesFirstComeLast) {
    CDxPlugInInventory inventory;
    inventory.Add(kA, u"b");
    // The order grows as b; A b; a A b; a A b Chorus: "a" goes ahead of the "A" it equals.
    inventory.Add(kB, u"A");
    inventory.Add(kA, u"a");
    inventory.Add(kB, u"Chorus");
    ASSERT_EQ(inventory.GetCount(), 4);
    EXPECT_EQ(NameAt(inventory, 0), "a");
    EXPECT_EQ(NameAt(inventory, 1), "A");
    EXPECT_EQ(NameAt(inventory, 2), "b");
    EXPECT_EQ(NameAt(inventory, 3), "Chorus");
    DxPlugInInfo info{};
    // A marker the lookup must leave as it is.
    info.word0 = 77;
    ASSERT_TRUE(inventory.FindByClsid(kB, &info));
    // kB also has "Chorus", added later and sorted last.
    EXPECT_EQ(std::string(info.name), "A") << "the first in name order";
    EXPECT_EQ(info.word0, 77u);
    EXPECT_EQ(info.flags[0], 1u);
    EXPECT_EQ(info.flags[1], 1u);
}

TEST(DxPlugInInventory, NamesAreFilledInCutAndConverted) {
    CDxPlugInInventory inventory;
    inventory.Add(kA, u"");
    // 200 characters come back as 127.
    inventory.Add(kB, std::u16string(200, u'x').c_str());
    inventory.Add(kB, u"Caf\u00e9");
    // In name order: "Caf\u00e9", the x's, then the braces of the class id text.
    DxPlugInInfo info{};
    inventory.GetInfo(0, &info);
    EXPECT_EQ(std::string(info.name), "Caf\xe9") << "the ANSI code page";
    inventory.GetInfo(1, &info);
    EXPECT_EQ(std::string(info.name), std::string(127, 'x'));
    inventory.GetInfo(2, &info);
    EXPECT_EQ(std::string(info.name), "{11111111-0000-0000-0000-000000000001}");
    DxPlugInInfo untouched{};
    untouched.name[0] = 'q';
    const CLSID unknown = {0x33333333, 0, 0, {}};
    EXPECT_FALSE(inventory.FindByClsid(unknown, &untouched));
    // A failed lookup leaves the caller's struct alone.
    EXPECT_EQ(untouched.name[0], 'q');
}

}  // namespace
