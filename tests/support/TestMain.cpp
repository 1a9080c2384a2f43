// Test entry point: settings go to a private temporary folder and devices to the stand-ins,
// so no test touches the user's configuration, sound card or display.
#include <gtest/gtest.h>
#include <ftw.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/win/Registry.h"
#include "tests/support/TempDir.h"

namespace {

// The folder this program removes however a test program it starts ends: the running test's
// settings folder, between tests the program's own. A test program started from inside a test (a
// death test's child, a run watched from outside) makes its temporary folders in there, as such a
// child often ends without running its destructors.
constexpr const char* kScratch = "TALVO_TEST_SCRATCH";

// The folders to remove when the program dies before its destructors run: on SIGTERM, SIGINT,
// SIGHUP or SIGABRT, a sanitizer's report, or exit() from inside a test. Only the process that
// made them removes them: a death test's forked child dies with its parent's globals.
struct ScratchFolders {
    char outer[4096] = {};
    char test[4096] = {};
    pid_t owner = 0;
};
ScratchFolders g_scratch;

void Remember(char (&slot)[4096], const std::string& path) {
    slot[0] = '\0';
    if (path.size() < sizeof slot) std::memcpy(slot, path.c_str(), path.size() + 1);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)::remove(path);
    return 0;
}

void RemoveScratch() {
    if (getpid() != g_scratch.owner) return;
    for (const char* folder : {g_scratch.test, g_scratch.outer})
        if (*folder) (void)nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void RemoveScratchAndDie(int signal) {
    RemoveScratch();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

// Present when the program runs under a sanitizer, which calls it before it ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// Many tests run in one process: each gets a settings folder of its own, and the settings store
// forgets what the previous test left in memory.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshHomePerTest(std::string outer) : m_outer(std::move(outer)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        m_home = std::make_unique<talvotest::TempDir>();
        Remember(g_scratch.test, m_home->path());
        Use(m_home->path());
        setenv(kScratch, m_home->path().c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        Use(m_outer);
        setenv(kScratch, m_outer.c_str(), 1);
        Remember(g_scratch.test, std::string());
        m_home.reset();
    }

private:
    static void Use(const std::string& folder) {
        setenv("TALVO_HOME", folder.c_str(), 1);
        talvo::RegistryReloadFromDisk();
    }

    std::string m_outer;
    std::unique_ptr<talvotest::TempDir> m_home;
};

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    if (const char* outer = std::getenv(kScratch); outer && *outer && std::filesystem::is_directory(outer, ec))
        setenv("TMPDIR", outer, 1);
    talvotest::TempDir home;
    Remember(g_scratch.outer, home.path());
    g_scratch.owner = getpid();
    std::atexit(RemoveScratch);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(RemoveScratch);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) std::signal(signal, RemoveScratchAndDie);
    setenv("TALVO_HOME", home.path().c_str(), 1);
    setenv(kScratch, home.path().c_str(), 1);
    // The outside tools a test runs keep their own state under the home and the runtime folder
    // (the synthesizer program's sound-server client makes both): the program's, never the user's.
    const std::string user = home.path() + "/user";
    const std::string runtime = home.path() + "/runtime";
    std::filesystem::create_directory(user, ec);
    std::filesystem::create_directory(runtime, ec);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
    setenv("HOME", user.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (user + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (user + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TALVO_DISPLAY", "headless", 1);
    setenv("TALVO_AUDIO", "virtual", 1);
    setenv("TALVO_MIDI", "virtual", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(home.path()));
    return RUN_ALL_TESTS();
}
