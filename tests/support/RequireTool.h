#pragma once
// Tests that check us against an outside tool skip where a developer lacks it, but under CI
// (CI=true), which installs every tool, a missing one fails the test instead of hiding it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace talvotest {

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

}  // namespace talvotest

// Use where GTEST_SKIP would stand: in the test body or a void helper it returns from.
#define TALVO_REQUIRE_TOOL(present, message)                            \
    do {                                                                 \
        if (!(present)) {                                                \
            if (::talvotest::InCi()) FAIL() << (message) << " (required under CI)"; \
            else GTEST_SKIP() << (message);                              \
        }                                                                \
    } while (0)
