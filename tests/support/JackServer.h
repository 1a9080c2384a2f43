// A JACK server of the test's own: jackd with the dummy back end (48 kHz, 256 frames a period
// unless the maker asks for another) under a name no other server has, made the default for the
// clients of this process (JACK_DEFAULT_SERVER), and stopped by its process id. Tests that need
// one skip without jackd, or fail under CI.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/jack/JackClient.h"
#include "tests/support/WaitUntil.h"

// The C library's old mandatory-lock flag takes the COM lock type's name in a file built with
// both (unity batches).
#ifdef LOCK_WRITE
#undef LOCK_WRITE
#endif

extern char** environ;

namespace talvotest {

class JackServer {
public:
    static bool Installed() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

    explicit JackServer(int periodFrames = 256) : m_period(std::to_string(periodFrames)) {
        static int serial = 0;
        m_name = "talvo-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }
    ~JackServer() { Stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& Name() const { return m_name; }

    // Starts the server and waits (ten seconds at most) until a client gets in. What the server
    // says (its xruns, the clients it drops) goes to 'log' when one is named.
    bool Start(const std::string& log = {}) {
        const char* before = std::getenv("JACK_DEFAULT_SERVER");
        m_hadBefore = before != nullptr;
        if (m_hadBefore) m_before = before;
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const char* out = log.empty() ? "/dev/null" : log.c_str();
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const char* argv[] = {"jackd", "-n", m_name.c_str(), "-d", "dummy", "-r", "48000", "-p", m_period.c_str(), nullptr};
        const int r = posix_spawnp(&m_pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) {
            m_pid = 0;
            return false;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            Probe probe;
            if (talvo::jack::Client::Open("talvo-probe", probe, nullptr)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop() {
        if (m_pid != 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        RemoveSharedMemoryLeftovers();  // clients of a name with no server leave them too
        if (m_hadBefore) setenv("JACK_DEFAULT_SERVER", m_before.c_str(), 1);
        else unsetenv("JACK_DEFAULT_SERVER");
        m_hadBefore = false;
    }

private:
    // A server stopped while clients were still in leaves their semaphores and its own segment in
    // /dev/shm; the names carry the server's name, which is this test's alone.
    void RemoveSharedMemoryLeftovers() const {
        DIR* dir = opendir("/dev/shm");
        if (!dir) return;
        const std::string inside = "_" + m_name + "_", own = "jack_" + m_name + "_";
        while (const dirent* e = readdir(dir)) {
            const std::string entry = e->d_name;
            if (entry.compare(0, 4, "jack") != 0) continue;
            if (entry.find(inside) != std::string::npos || entry.compare(0, own.size(), own) == 0)
                unlinkat(dirfd(dir), e->d_name, 0);
        }
        closedir(dir);
    }

    struct Probe final : talvo::jack::ClientHandler {
        void Process(uint32_t) override {}
        void ServerGone() override {}
    };

    std::string m_name;
    std::string m_period;
    pid_t m_pid = 0;
    bool m_hadBefore = false;
    std::string m_before;
};

}  // namespace talvotest
