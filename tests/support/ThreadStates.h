// The threads of this process as the kernel sees them (/proc/self/task): which there are, and
// whether one sleeps. A test that must know another thread has ended, or is blocked in a wait,
// asks here instead of giving it time.
#pragma once

#include <dirent.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace talvotest {

inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

inline std::set<pid_t> ThreadIds() {
    // A sanitizer's runtime starts a thread of its own at the process's first thread creation:
    // make that happen before any set is read, so it never counts as the thread a test made.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    std::set<pid_t> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atoi(e->d_name)));
        closedir(d);
    }
    return ids;
}

// The one thread in 'now' that is not in 'before' (0 when there is not exactly one).
inline pid_t NewThreadId(const std::set<pid_t>& before, const std::set<pid_t>& now) {
    pid_t found = 0;
    for (pid_t id : now)
        if (!before.count(id)) {
            if (found) return 0;
            found = id;
        }
    return found;
}

// The kernel's state letter of a thread of this process ('R' running, 'S' asleep in a wait,
// 'Z' or 0 once it ended).
inline char ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The name in parentheses may hold spaces: the state follows the last ')'.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

inline bool ThreadAsleep(pid_t tid) { return ThreadState(tid) == 'S'; }

// Asleep on a futex word with no time limit: a thread parked until someone wakes it, as opposed
// to one that sleeps between passes and wakes by itself (its wait has a deadline). Read from the
// system call the kernel shows the thread blocked in: number, then the arguments in hex.
inline bool ThreadWaitsWithoutDeadline(pid_t tid) {
    if (!ThreadAsleep(tid)) return false;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string word, op, value, timeout;
    if (!(in >> number >> word >> op >> value >> timeout) || number != SYS_futex) return false;
    const unsigned long command = std::stoul(op, nullptr, 16) & FUTEX_CMD_MASK;
    return (command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET) && std::stoul(timeout, nullptr, 16) == 0;
}

}  // namespace talvotest
