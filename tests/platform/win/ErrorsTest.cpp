/*
 * Checks that the HRESULT macros build and classify codes as the bit layout demands, and that a
 * last error set in one thread stays unseen by another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/win/Errors.h"

TEST(Errors, HresultMacrosAndLastErrorPerThread) {
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
    EXPECT_EQ(static_cast<DWORD>(MAKE_HRESULT(1, 0xCA2, 8)), 0x8CA20008u);
    SetLastError(ERROR_BADKEY);
    std::thread([] { EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)); }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BADKEY));
}
