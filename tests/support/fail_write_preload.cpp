// Preloaded into a test program: write() and pwrite() fail with ENOSPC for every file descriptor
// whose file lies under the folder in TALVO_FAIL_WRITES_UNDER, as a full disk would; other writes
// pass. Under the folder in TALVO_FAIL_CREATES_UNDER, open() refuses to create, truncate or write
// a file and mkdir() to make a folder with EACCES, as a read-only folder does even for root (who
// runs the tests here, and whom the permission bits do not stop). With TALVO_FAIL_WRITES_WHILE
// naming a file, either only while that file exists. The C library's streams write past these
// calls, so fopen() is taken too: it refuses as open() does, and a stream it opens under the
// full disk's folder while that refuses writes through write() above.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
bool Flagged() {
    const char* flag = std::getenv("TALVO_FAIL_WRITES_WHILE");
    return !flag || !*flag || access(flag, F_OK) == 0;
}

bool Under(const char* path, const char* variable) {
    const char* under = std::getenv(variable);
    if (!under || !*under || !path) return false;
    size_t n = std::strlen(under);
    while (n > 1 && under[n - 1] == '/') --n;
    return std::strncmp(path, under, n) == 0 && path[n] == '/';
}

bool Refused(int fd) {
    if (!std::getenv("TALVO_FAIL_WRITES_UNDER") || !Flagged()) return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    return Under(target, "TALVO_FAIL_WRITES_UNDER");
}

// Only what lies inside the folder: the folder itself stays as it is. Paths are the program's own
// absolute ones; a relative one is never refused.
bool CreateRefused(const char* path, int flags) {
    const bool writes = (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_ACCMODE) != O_RDONLY;
    return writes && Under(path, "TALVO_FAIL_CREATES_UNDER") && Flagged();
}

using OpenFn = int (*)(const char*, int, ...);

int OpenThrough(OpenFn real, const char* path, int flags, mode_t mode) {
    if (CreateRefused(path, flags)) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenThrough(real, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenThrough(real, path, flags, mode);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    using MkdirFn = int (*)(const char*, mode_t);
    static MkdirFn real = reinterpret_cast<MkdirFn>(dlsym(RTLD_NEXT, "mkdir"));
    if (Under(path, "TALVO_FAIL_CREATES_UNDER") && Flagged()) {
        errno = EACCES;
        return -1;
    }
    return real(path, mode);
}

namespace {
// A write refused as a full disk refuses it, or passed on to the real call.
template <typename Fn, typename... Rest>
ssize_t WriteThrough(Fn real, int fd, const void* data, size_t size, Rest... rest) {
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, rest...);
}
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    return WriteThrough(real, fd, data, size);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
    return WriteThrough(real, fd, data, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, off64_t)>(dlsym(RTLD_NEXT, "pwrite64"));
    return WriteThrough(real, fd, data, size, offset);
}

namespace {
// A stream's file: its descriptor, read, written and moved through the calls above.
struct StreamFile {
    int fd;
};

ssize_t StreamRead(void* cookie, char* data, size_t size) { return read(static_cast<StreamFile*>(cookie)->fd, data, size); }

ssize_t StreamWrite(void* cookie, const char* data, size_t size) {
    const ssize_t n = write(static_cast<StreamFile*>(cookie)->fd, data, size);
    return n < 0 ? -1 : n;
}

int StreamSeek(void* cookie, off64_t* at, int whence) {
    const off64_t to = lseek64(static_cast<StreamFile*>(cookie)->fd, *at, whence);
    if (to < 0) return -1;
    *at = to;
    return 0;
}

int StreamClose(void* cookie) {
    auto* file = static_cast<StreamFile*>(cookie);
    const int result = close(file->fd);
    delete file;
    return result;
}

// The open() flags of an fopen() mode; -1 for a mode it would refuse.
int FlagsOfMode(const char* mode) {
    if (!mode) return -1;
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char* c = mode + 1; *c && *c != ','; ++c) {
        if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*c == 'x') flags |= O_EXCL;
        else if (*c == 'e') flags |= O_CLOEXEC;
    }
    return flags;
}

using FopenFn = FILE* (*)(const char*, const char*);

FILE* FopenThrough(FopenFn real, const char* path, const char* mode) {
    const int flags = FlagsOfMode(mode);
    if (flags < 0 || !Under(path, "TALVO_FAIL_WRITES_UNDER") || !Flagged()) {
        if (flags >= 0 && CreateRefused(path, flags)) {
            errno = EACCES;
            return nullptr;
        }
        return real(path, mode);
    }
    // Under the full disk's folder while it refuses: a stream over a descriptor of our own,
    // whose writes go through write(). (It has no descriptor to show: fileno() gives -1.)
    const int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    auto* file = new (std::nothrow) StreamFile{fd};
    FILE* stream = file ? fopencookie(file, mode, {StreamRead, StreamWrite, StreamSeek, StreamClose}) : nullptr;
    if (!stream) {
        delete file;
        close(fd);
        errno = ENOMEM;
    }
    return stream;
}
}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    static auto real = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen"));
    return FopenThrough(real, path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    static auto real = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen64"));
    return FopenThrough(real, path, mode);
}
