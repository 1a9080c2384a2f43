#include "platform/user/DragFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace talvo::user {
namespace {

constexpr const char* kDragName = "Clips.mid";
constexpr const char* kDragPart = "Clips.mid.part";

std::string DragTempBase() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.back() != '/') base += '/';
    return base;
}

std::string DragFailure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// A folder, opened as a path without following a link, is trusted when it is this user's and
// nobody else may write into it; it is made fully ours then (a umask may have left us out of it,
// which is why it is opened as a path: a folder we may not read opens no other way).
bool TrustedFolder(int fd) {
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
    return (st.st_mode & 0700) == 0700 || chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0700) == 0;
}

int OpenTrustedFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !TrustedFolder(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

struct DragFolder {
    std::mutex lock;
    std::string base;  // the temporary folder it is in
    std::string path;  // empty: none made
    int fd = -1;
    pid_t owner = 0;  // a forked child that exits leaves its parent's file be

    ~DragFolder() {
        std::lock_guard<std::mutex> guard(lock);
        remove();
    }

    void remove() {
        if (fd < 0) return;
        if (owner == getpid()) {
            unlinkat(fd, kDragName, 0);
            unlinkat(fd, kDragPart, 0);
            rmdir(path.c_str());
        }
        forget();
    }
    void forget() {
        if (fd >= 0) close(fd);
        fd = -1;
        path.clear();
    }

    bool make(std::string* error) {
        const std::string tmp = DragTempBase();
        if (fd >= 0 && tmp == base) return true;
        remove();
        const std::string named = tmp + "talvo-drag-" + std::to_string(getpid());
        if (mkdir(named.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = DragFailure("cannot make the drag's folder", named, errno);
            return false;
        }
        std::string at = named;
        int opened = OpenTrustedFolder(named);
        if (opened < 0) {
            // Not ours to write into: a fresh folder only this process can have made.
            std::string fresh = named + "-XXXXXX";
            if (!mkdtemp(fresh.data())) {
                *error = DragFailure("cannot make the drag's folder", fresh, errno);
                return false;
            }
            opened = OpenTrustedFolder(fresh);
            if (opened < 0) {
                *error = DragFailure("cannot open the drag's folder", fresh, errno);
                rmdir(fresh.c_str());
                return false;
            }
            at = fresh;
        }
        base = tmp;
        path = at;
        fd = opened;
        owner = getpid();
        return true;
    }

    // False with errno set when the file could not be written whole.
    bool write(const std::vector<unsigned char>& bytes) {
        unlinkat(fd, kDragPart, 0);
        const int out = openat(fd, kDragPart, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return false;
        // Readable by the user's other programs whatever the umask left of 0600.
        int failure = fchmod(out, 0600) == 0 ? 0 : errno;
        size_t done = 0;
        while (!failure && done < bytes.size()) {
            const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (close(out) != 0 && !failure) failure = errno;
        if (!failure && renameat(fd, kDragPart, fd, kDragName) != 0) failure = errno;
        if (failure) {
            unlinkat(fd, kDragPart, 0);
            errno = failure;
            return false;
        }
        return true;
    }
};

DragFolder& TheDragFolder() {
    static DragFolder folder;
    return folder;
}

}  // namespace

std::string WriteDragFile(const std::vector<unsigned char>& bytes, std::string* error) {
    DragFolder& f = TheDragFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!f.make(error)) return std::string();
        if (f.write(bytes)) return f.path + "/" + kDragName;
        const int failure = errno;
        // The folder went meanwhile (a cleaner of the temporary folder): made again, once.
        if (failure == ENOENT && attempt == 0) {
            f.forget();
            continue;
        }
        *error = DragFailure("cannot write the drag's file in", f.path, failure);
        // What the last drag left is offered no more either.
        f.remove();
        return std::string();
    }
    return std::string();
}

void RemoveDragFile() {
    DragFolder& f = TheDragFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    f.remove();
}

std::string DragFileFolder() {
    DragFolder& f = TheDragFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.path;
}

}  // namespace talvo::user
