// Preloaded into a test program: write() and pwrite() fail with ENOSPC for every file descriptor
// whose file lies under the folder in TALVO_FAIL_WRITES_UNDER, as a full disk would; other writes
// pass. With TALVO_FAIL_WRITES_WHILE naming a file, only while that file exists.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool Refused(int fd) {
    const char* under = std::getenv("TALVO_FAIL_WRITES_UNDER");
    if (!under || !*under) return false;
    const char* flag = std::getenv("TALVO_FAIL_WRITES_WHILE");
    if (flag && *flag && access(flag, F_OK) != 0) return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    return std::strncmp(target, under, std::strlen(under)) == 0;
}
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    using WriteFn = ssize_t (*)(int, const void*, size_t, off_t);
    static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "pwrite"));
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    using WriteFn = ssize_t (*)(int, const void*, size_t, off64_t);
    static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, offset);
}
