// The kernel object behind a file handle. Internal to the layer: File.cpp makes them, the
// overlapped I/O queue and the mappings work on them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/win/KernelObject.h"

namespace talvo::win {

class FileObject : public KernelObject {
public:
    explicit FileObject(int fd) : m_fd(fd) {}
    ~FileObject() override {
        if (m_deleteFolder >= 0) {
            // Only the file this handle opened goes: a name that now holds another file is left.
            struct stat now;
            if (fstatat(m_deleteFolder, m_deleteName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == m_device && now.st_ino == m_inode)
                unlinkat(m_deleteFolder, m_deleteName.c_str(), S_ISDIR(now.st_mode) ? AT_REMOVEDIR : 0);
            close(m_deleteFolder);
        }
        if (m_fd >= 0) close(m_fd);
    }
    // FILE_FLAG_DELETE_ON_CLOSE: the folder (held open, so that renaming it does not matter), the
    // name in it and the identity of the file opened.
    bool DeleteOnClose(const std::string& native) {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return false;
        std::string folder = native, name = native;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        size_t slash = name.rfind('/');
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
        if (slash != std::string::npos) name = name.substr(slash + 1);
        m_deleteFolder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_deleteFolder < 0) return false;
        m_deleteName = name;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        return true;
    }
    // Drops O_DIRECT from the descriptor when the file system refuses a transfer that meets its
    // alignment; the handle goes on buffered.
    void FallBackToBuffered() {
        int flags = fcntl(m_fd, F_GETFL);
        if (flags >= 0) fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
        m_unbuffered.store(false);
    }

    int m_fd;
    bool m_overlapped = false;  // FILE_FLAG_OVERLAPPED: the handle keeps no file position
    // FILE_FLAG_NO_BUFFERING was asked for; m_unbuffered says whether the descriptor really
    // bypasses the page cache (O_DIRECT), which some file systems refuse.
    bool m_noBuffering = false;
    std::atomic<bool> m_unbuffered{false};
    int m_deleteFolder = -1;
    std::string m_deleteName;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // What this handle does with the file and lets others do, until it goes (File.cpp).
    std::shared_ptr<void> m_shareClaim;
};

// The file behind a handle; null (ERROR_INVALID_HANDLE) for anything else.
std::shared_ptr<FileObject> LookupFileObject(HANDLE handle);

// One read or write of an overlapped handle, run by the layer's I/O threads; the call returns at
// once and the record's event (or the handle) tells when it is done.
bool QueueOverlappedTransfer(std::shared_ptr<FileObject> file, bool writing, char* buffer, DWORD count,
                             unsigned long long offset, struct _OVERLAPPED* overlapped);
// The transfer itself (File.cpp): the bytes done and 0, or the Win32 error.
// positional false reads or writes at the descriptor's position and moves it.
DWORD TransferAt(FileObject& file, bool writing, char* buffer, DWORD count, unsigned long long offset, DWORD* done,
                 bool positional = true);

}  // namespace talvo::win
