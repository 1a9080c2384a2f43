// The test programs' own temporary folders go however a program ends: a child run of this very
// program (a death test's, started afresh) makes them inside this test's settings folder, and a
// signal that ends it, or exit() from inside a test, leaves nothing there.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The entries of the folder a child run's temporary folders would be left in.
std::string LeftIn(const std::string& folder) {
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("talvo-test-", 0) == 0) left += e.path().filename().string() + " ";
    return left;
}

}  // namespace

TEST(TestProgramScratchDeathTest, AProgramEndedBySignalOrExitLeavesNoTemporaryFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home && *home);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(std::raise(signal), ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(LeftIn(home), "");
    }
    EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(LeftIn(home), "");
}
