// The fuzzer's own folder under TMPDIR (else /tmp), made at the first call and removed with all
// it holds when the process ends: a run writes nowhere else and leaves nothing behind.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzztemp {

// Each entry goes on its own: one that cannot be removed (gone already, as a file a worker thread
// deletes while the process ends) must not end the walk and leave the rest behind.
inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)::remove(path);
    return 0;
}

inline const std::string& Folder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/talvo-fuzz-XXXXXX";
        if (!::mkdtemp(name.data())) __builtin_trap();
        return name;
    }();
    static const bool removedAtExit = std::atexit([] { ::nftw(Folder().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }) == 0;
    (void)removedAtExit;
    return folder;
}

// An empty file of that name in the folder.
inline std::string NewFile(const std::string& name) {
    const std::string path = Folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) __builtin_trap();
    ::close(fd);
    return path;
}

// A folder of that name in the folder.
inline std::string NewFolder(const std::string& name) {
    const std::string path = Folder() + "/" + name;
    if (::mkdir(path.c_str(), 0700) != 0) __builtin_trap();
    return path;
}

// A settings folder of the fuzzer's own, as TALVO_HOME.
inline void OwnSettingsFolder() { ::setenv("TALVO_HOME", NewFolder("home").c_str(), 1); }

}  // namespace fuzztemp
