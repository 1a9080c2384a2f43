#include "platform/win/SystemLibrary.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <string>

namespace {

const char* const kMath[] = {"libm.so.6", nullptr};
const char* const kMathThenZlib[] = {"libm.so.6", "libz.so.1", nullptr};
const char* const kMissingLibrary[] = {"libm.so.6", "libtalvo-no-such-library.so.7", nullptr};

// A table of two calls from two libraries, each found in the library that has it.
TEST(SystemLibrary, FillsEachSlotFromTheFirstLibraryThatHasTheCall) {
    const char* const names[] = {"cos", "zlibVersion"};
    void* slots[2] = {};
    std::string error;
    ASSERT_TRUE(talvo::OpenSystemLibraryCalls(kMathThenZlib, names, slots, 2, &error)) << error;
    auto cosine = reinterpret_cast<double (*)(double)>(slots[0]);
    auto version = reinterpret_cast<const char* (*)()>(slots[1]);
    ASSERT_NE(cosine, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_DOUBLE_EQ(cosine(M_PI), -1.0);
    // zlib's version is "1.x..."
    const std::string v = version();
    EXPECT_EQ(v.rfind("1.", 0), 0u) << v;
}

// All or nothing: a missing library or call leaves every slot as it was and says which.
TEST(SystemLibrary, AMissingLibraryOrCallFillsNoSlotAndNamesIt) {
    const struct {
        const char* what;
        const char* const* libraries;
        const char* names[2];
        const char* named;  // what the reason must name
    } cases[] = {
        {"library", kMissingLibrary, {"cos", "sin"}, "libtalvo-no-such-library.so.7"},
        {"call", kMath, {"cos", "talvo_no_such_call"}, "talvo_no_such_call"},
    };
    for (const auto& c : cases) {
        void* slots[2] = {};
        std::string error;
        EXPECT_FALSE(talvo::OpenSystemLibraryCalls(c.libraries, c.names, slots, 2, &error)) << c.what;
        EXPECT_EQ(slots[0], nullptr) << c.what;
        EXPECT_EQ(slots[1], nullptr) << c.what;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.what << ": " << error;
    }
}

// A library built for fast maths turns on flush-to-zero and denormals-are-zero from its start-up
// code (see the module tests); opened here, it leaves the caller's modes as they were. In a child,
// so that the library's start-up runs in a process that has not loaded it.
TEST(SystemLibrary, OpeningLeavesTheCallersFloatingPointModes) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr unsigned kFlushBits = 0x8040;  // FTZ | DAZ
        _mm_setcsr(_mm_getcsr() & ~kFlushBits);
        const char* const libraries[] = {"libSoundTouch.so.1", nullptr};
        const char* const names[] = {"_Z19detectCPUextensionsv"};
        void* slot = nullptr;
        if (!talvo::OpenSystemLibraryCalls(libraries, names, &slot, 1, nullptr) || !slot) _exit(2);
        _exit((_mm_getcsr() & kFlushBits) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the modes changed; 2: the library did not open";
}

}  // namespace
