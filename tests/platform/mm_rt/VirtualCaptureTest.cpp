// The capture file (TALVO_MIDI_CAPTURE) taken from a real-time thread: the sends allocate nothing
// and take no lock, and the file has each message on a line of its own, long ones whole. The
// capture is read once per process, so the sending half runs in a child process of this program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

constexpr int kShorts = 3000;

std::vector<BYTE> Sysex() {
    std::vector<BYTE> s(200);
    for (size_t i = 0; i < s.size(); ++i) s[i] = BYTE(i % 128);
    s.front() = 0xF0;
    s.back() = 0xF7;
    return s;
}

std::string Hex(const BYTE* data, size_t size) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, " %02X", data[i]);
        s += b;
    }
    return s;
}

// Runs only in the child the next test starts.
TEST(VirtualCaptureTest, ChildSends) {
    if (std::getenv("TALVO_TEST_CAPTURE_CHILD") == nullptr) GTEST_SKIP() << "the next test runs it";
    std::unique_ptr<talvo::mm::MidiBackend> devices = talvo::mm::MakeVirtualBackendWith(TalvoMidiDefaultSetup());
    std::unique_ptr<talvo::mm::MidiOutPort> out;
    ASSERT_EQ(devices->OpenOut(1, out), MMSYSERR_NOERROR);
    const std::vector<BYTE> sysex = Sysex();
    talvotest::RealTimeCounts counts;
    std::thread sender([&] {
        const BYTE warm[3] = {0x90, 0, 0};
        out->Send(warm, 3, false);
        talvotest::CountingPause pause;
        counts = talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            bool ok = true;
            for (int i = 0; i < kShorts; ++i) {
                const BYTE m[3] = {BYTE(0x90 | i % 16), BYTE(i / 16 % 128), BYTE(i % 128)};
                ok = out->Send(m, 3, false) == MMSYSERR_NOERROR && ok;
            }
            ok = out->Send(sysex.data(), sysex.size(), true) == MMSYSERR_NOERROR && ok;
            talvotest::CountAllocationsOnThisThread(false);
            return ok;
        });
    });
    sender.join();
    EXPECT_TRUE(counts.ran);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
}

TEST(VirtualCaptureTest, SendsFromARealTimeThreadReachTheFileInOrderAndWhole) {
    if (std::getenv("TALVO_TEST_CAPTURE_CHILD") != nullptr) GTEST_SKIP() << "runs in the parent, not in the child it starts";
    talvotest::TempDir dir;
    const std::string file = dir.file("capture.txt");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back("TALVO_MIDI_CAPTURE=" + file);
    env.push_back("TALVO_TEST_CAPTURE_CHILD=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=VirtualCaptureTest.ChildSends";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sending child failed";

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), size_t(kShorts + 2));
    const auto bytes = [](const std::string& line) {
        // "<output> <ms> <hex bytes>": the output, then the bytes past the time.
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        return line.substr(0, a) + "|" + line.substr(b);
    };
    EXPECT_EQ(bytes(lines[0]), "1| 90 00 00");
    for (int i = 0; i < kShorts; ++i) {
        const BYTE m[3] = {BYTE(0x90 | i % 16), BYTE(i / 16 % 128), BYTE(i % 128)};
        ASSERT_EQ(bytes(lines[size_t(i) + 1]), "1|" + Hex(m, 3)) << "message " << i;
    }
    const std::vector<BYTE> sysex = Sysex();
    EXPECT_EQ(bytes(lines.back()), "1|" + Hex(sysex.data(), sysex.size()));
}

}  // namespace
