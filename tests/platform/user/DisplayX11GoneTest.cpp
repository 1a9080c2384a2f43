// A program drawing on an X server that goes away ends at once, with a failure status: it must
// not hang in its own clean-up. The test runs a server of its own and this test program, in a
// process of its own, drawing on it; then it kills the server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/DisplayX11.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "tests/support/RequireTool.h"

extern char** environ;

namespace {

const char kGoneChildVar[] = "TALVO_X11_GONE_CHILD";

bool goneXvfbFound() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Reads one line from fd (blocking); false at end of file.
bool goneReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        *line += c;
    }
    return !line->empty();
}

// The exit status of pid, or -1 when it has not ended within the deadline.
int goneWaitWithDeadline(pid_t pid, int milliseconds) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return -1;
    pollfd p = {pidfd, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds);
    close(pidfd);
    if (ready <= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

LRESULT CALLBACK goneWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// The drawing side, run only in the process the test below starts.
TEST(DisplayX11Gone, DrawsUntilTheServerGoes) {
    if (!std::getenv(kGoneChildVar)) GTEST_SKIP() << "run by TheProgramEndsWhenTheServerGoesWhileItDraws";
    auto backend = DisplayOpenX11(nullptr);
    ASSERT_TRUE(backend);
    DisplaySetBackend(std::move(backend));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = goneWindowProc;
    wc.lpszClassName = u"TalvoGoneTest";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND hwnd = CreateWindowExW(0, u"TalvoGoneTest", u"gone", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    bool told = false;
    for (unsigned i = 0;; ++i) {
        HDC dc = GetDC(hwnd);
        RECT rc = {0, 0, 300, 200};
        HBRUSH brush = CreateSolidBrush(RGB(i & 255, 0, 0));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd, dc);  // the drawing goes to the server
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (!told) {
            std::printf("drawing\n");
            std::fflush(stdout);
            told = true;
        }
    }
}

TEST(DisplayX11Gone, TheProgramEndsWhenTheServerGoesWhileItDraws) {
    if (std::getenv(kGoneChildVar)) GTEST_SKIP() << "runs in the parent process, not in the child it starts";
    TALVO_REQUIRE_TOOL(goneXvfbFound(), "Xvfb is not installed");
    // A server of our own, which names its display once it takes connections.
    int named[2];
    ASSERT_EQ(pipe(named), 0);
    std::string fdArg = std::to_string(named[1]);
    std::vector<std::string> serverArgs = {"Xvfb", "-displayfd", fdArg, "-screen", "0", "640x480x24", "-nolisten",
                                           "tcp"};
    std::vector<char*> sargv;
    for (auto& a : serverArgs) sargv.push_back(a.data());
    sargv.push_back(nullptr);
    posix_spawn_file_actions_t sfa;
    posix_spawn_file_actions_init(&sfa);
    posix_spawn_file_actions_addclose(&sfa, named[0]);
    posix_spawn_file_actions_addopen(&sfa, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    ASSERT_EQ(posix_spawnp(&server, "Xvfb", &sfa, nullptr, sargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&sfa);
    close(named[1]);
    std::string display;
    goneReadLine(named[0], &display);
    close(named[0]);
    if (display.empty()) {
        waitpid(server, nullptr, 0);
        FAIL() << "Xvfb did not start";
    }

    // This program again, drawing on it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("TALVO_X11_TEST=", 0) != 0) env.push_back(v);
    }
    env.push_back("DISPLAY=:" + display);
    env.push_back(std::string(kGoneChildVar) + "=1");
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=DisplayX11Gone.DrawsUntilTheServerGoes";
    char* cargv[] = {self.data(), filter.data(), nullptr};
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    posix_spawn_file_actions_t cfa;
    posix_spawn_file_actions_init(&cfa);
    posix_spawn_file_actions_adddup2(&cfa, said[1], 1);
    posix_spawn_file_actions_addclose(&cfa, said[0]);
    posix_spawn_file_actions_addclose(&cfa, said[1]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &cfa, nullptr, cargv, envp.data());
    posix_spawn_file_actions_destroy(&cfa);
    close(said[1]);
    if (spawned != 0) {
        close(said[0]);
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        FAIL() << "the drawing process did not start";
    }
    std::string line;
    while (goneReadLine(said[0], &line) && line != "drawing") {
    }
    const bool drawing = line == "drawing";

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    const int status = goneWaitWithDeadline(child, 20000);
    close(said[0]);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(drawing) << "the drawing process never drew";
    ASSERT_NE(status, -1) << "the drawing process hung after the server went away";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
}
