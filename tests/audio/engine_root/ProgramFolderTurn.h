#pragma once
// Tests that make the engine's folders beside the program take turns: ctest runs this program's
// shards at once, and one shard removing "Audio Data" there while another checks it made it
// failed the other.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

class ProgramFolderTurn {
public:
    ProgramFolderTurn() {
        const std::filesystem::path lock = std::filesystem::canonical("/proc/self/exe").parent_path() / ".program-folder-turn";
        m_fd = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~ProgramFolderTurn() {
        if (m_fd >= 0) close(m_fd);  // closing lets the lock go
    }
    ProgramFolderTurn(const ProgramFolderTurn&) = delete;
    ProgramFolderTurn& operator=(const ProgramFolderTurn&) = delete;

private:
    int m_fd = -1;
};
