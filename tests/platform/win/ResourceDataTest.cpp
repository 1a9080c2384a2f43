/*
 * Registers small byte arrays as resources of named modules and reads them back through the find,
 * size, load and lock calls. The two tests use different module names, so what one registers does
 * not get in the way of what the other expects to be missing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

TEST(ResourceData, FoundByIdOrByNameIgnoringCase) {
    HINSTANCE module = ResourceModuleHandle(u"talvo-test-data");
    const BYTE first[3] = {1, 2, 3}, second[2] = {9, 8};
    ASSERT_TRUE(ResourceRegisterData(module, RT_RCDATA, MAKEINTRESOURCEW(7), first, 3));
    ASSERT_TRUE(ResourceRegisterData(module, u"Skin", u"Panel", second, 2));

    // Registration takes type then name, while the lookup takes name then type, so the last two
    // arguments trade places.
    HRSRC byId = FindResourceW(module, MAKEINTRESOURCEW(7), RT_RCDATA);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(SizeofResource(module, byId), 3u);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, byId)));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, first, 3), 0);

    HRSRC byName = FindResourceW(module, u"PANEL", u"skin");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(SizeofResource(module, byName), 2u);

    // A replacement is found from then on; what was handed out stays readable.
    const BYTE third[1] = {5};
    ASSERT_TRUE(ResourceRegisterData(module, RT_RCDATA, MAKEINTRESOURCEW(7), third, 1));
    EXPECT_EQ(SizeofResource(module, FindResourceW(module, MAKEINTRESOURCEW(7), RT_RCDATA)), 1u);
    // data still points at the three-byte block, so index 2 reads 3 although the resource is now
    // one byte long.
    EXPECT_EQ(data[2], 3);
}

TEST(ResourceData, MissingResourcesSayWhatIsMissing) {
    HINSTANCE module = ResourceModuleHandle(u"talvo-test-data-2");
    const BYTE one[1] = {1};
    ASSERT_TRUE(ResourceRegisterData(module, RT_BITMAP, MAKEINTRESOURCEW(1), one, 1));
    // The lookups fail at a wider level each time: name 2 under a known type, a type the module
    // lacks, then a module with no resources. Each error is read before the next call can
    // overwrite it.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(2), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceW(ResourceModuleHandle(u"talvo-test-none"), MAKEINTRESOURCEW(1), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_FALSE(ResourceRegisterData(module, RT_BITMAP, nullptr, one, 1));
    EXPECT_FALSE(ResourceRegisterData(module, RT_BITMAP, u"", one, 1));
    EXPECT_EQ(LoadResource(module, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}
