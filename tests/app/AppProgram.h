// Runs the program as a user does: its own process, a settings folder of the test's, no display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SpawnProgram.h"

// Starts the program as a child process with a controlled environment, then follows it through its
// exit status and two files in the settings folder, one for the startup trace and one for stderr.
// The constructor spawns, Wait collects the status and keeps it, and the destructor kills a run
// whose status was not collected. The file helpers read whole files anew on each call, so a test
// can look at the output while the program is still running.
extern char** environ;

namespace apptest {

// A file that can't be opened reads as an empty string, so a trace not yet written looks like one
// without lines.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final newline adds no empty line: "a\nb\n" gives a and b. Empty lines in between are kept.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One run of the program.
class ProgramRun {
public:
    // home: the settings folder (TALVO_HOME); program: the binary (the built one by default).
    // x11: on the X server of the test's environment instead of the headless display.
    ProgramRun(const std::string& home, std::vector<std::string> args, std::string program = TALVO_APP_PROGRAM,
               bool x11 = false)
        : m_home(home) {
        talvotest::PrepareProgramHome(home);
        // The number goes into the file names, so a second run in the same folder writes trace.2
        // and leaves trace.1 readable.
        const int n = ++Counter();
        m_trace = home + "/trace." + std::to_string(n);
        m_err = home + "/stderr." + std::to_string(n);
        std::vector<std::string> env = {"TALVO_HOME=" + home, "TALVO_STARTUP_TRACE=" + m_trace,
                                        "TALVO_AUDIO=virtual", "TALVO_MIDI=virtual"};
        if (!x11) env.push_back("TALVO_DISPLAY=headless");
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("TALVO_SCREENSHOT_DIR=", 0) == 0) {
                env.push_back(v);
                continue;
            }
            // Inherited TALVO_ settings are dropped so that the caller's shell can't change the
            // run; the screenshot folder alone is let through above.
            if (v.rfind("TALVO_", 0) == 0) continue;
            if (v.rfind("DISPLAY=", 0) == 0 && !x11) continue;
            env.push_back(v);
        }
        m_started = talvotest::SpawnProgram(program, args, env, m_err, &m_pid);
    }
    ~ProgramRun() {
        if (m_started && m_status < 0) {
            kill(m_pid, SIGKILL);
            Wait(5000);
        }
    }

    // The exit status, or -1 after the time ran out (the process is killed then).
    int Wait(int ms = 60000) {
        // A program that failed to start gives -2, apart from the -1 of a timeout.
        if (!m_started) return -2;
        if (m_status >= 0) return m_status;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int st = 0;
            pid_t r = waitpid(m_pid, &st, WNOHANG);
            if (r == m_pid) {
                // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
                m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return m_status;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &st, 0);
                // A value of 0 or more marks the process as collected. After a timeout this call
                // returns -1, later calls return 1000, and the destructor does not kill again.
                m_status = 1000;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void Signal(int sig) { kill(m_pid, sig); }
    bool Running() {
        int st = 0;
        return m_status < 0 && waitpid(m_pid, &st, WNOHANG) == 0;
    }
    std::string Stderr() const { return ReadFile(m_err); }
    std::vector<std::string> Trace() const { return Lines(ReadFile(m_trace)); }
    // Waits until the trace holds the line.
    bool WaitForTrace(const std::string& line, int ms = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The whole trace is read again every 20 ms, and a line has to match in full.
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& l : Trace())
                if (l == line) return true;
            if (!Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // One count serves all runs in the test process, whatever their folder.
    static int& Counter() {
        static int n = 0;
        return n;
    }
    std::string m_home, m_trace, m_err;
    pid_t m_pid = 0;
    bool m_started = false;
    int m_status = -1;
};

}  // namespace apptest
