#include "platform/win/FileShare.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win/Errors.h"
#include "platform/win/File.h"

namespace talvo::win {
namespace {

enum Right { kRead, kWrite, kRemove, kRights };
constexpr DWORD kShareBit[kRights] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};

// What one open handle does with a file and lets others do.
struct ShareClaim {
    dev_t device;
    ino_t inode;
    bool wants[kRights];
    DWORD share;
    int marks = -1;  // the descriptor holding this claim's marks for other processes
    bool Denies(int r) const { return !(share & kShareBit[r]); }
    bool Clashes(const ShareClaim& o) const {
        for (int r = 0; r < kRights; ++r)
            if ((wants[r] && o.Denies(r)) || (o.wants[r] && Denies(r))) return true;
        return false;
    }
};

struct ShareTable {
    std::mutex lock;
    std::multimap<std::pair<dev_t, ino_t>, const ShareClaim*> claims;
};

ShareTable& Shares() {
    static auto* table = new ShareTable;  // handles may close during exit
    return *table;
}

// Other processes see a claim through shared open-file locks on bytes far past any data: byte
// r of the mark range held by a handle that does r, byte 3 + r by one that keeps r out. Marks
// are taken before the others' are looked at, so of two opens at once neither is let in
// against the other (both may be refused). A file system without these locks has no marks.
constexpr off_t kMarks = std::numeric_limits<off_t>::max() - 2 * kRights;

struct flock MarkByte(short type, off_t at) {
    struct flock f = {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = at;
    f.l_len = 1;
    return f;
}

bool MarkedByOther(int fd, off_t at) {
    struct flock probe = MarkByte(F_WRLCK, at);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void Mark(int fd, off_t at) {
    struct flock mark = MarkByte(F_RDLCK, at);
    ::fcntl(fd, F_OFD_SETLK, &mark);
}

bool ClashesElsewhere(int fd, const ShareClaim& c) {
    for (int r = 0; r < kRights; ++r)
        if ((c.wants[r] && MarkedByOther(fd, kMarks + kRights + r)) || (c.Denies(r) && MarkedByOther(fd, kMarks + r)))
            return true;
    return false;
}

bool ClashesHere(const ShareTable& t, const ShareClaim& c) {
    for (auto [at, end] = t.claims.equal_range({c.device, c.inode}); at != end; ++at)
        if (c.Clashes(*at->second)) return true;
    return false;
}

}  // namespace

std::shared_ptr<void> ClaimFileShare(int fd, const struct stat& st, bool read, bool write, bool remove, DWORD share) {
    auto* claim = new ShareClaim{st.st_dev, st.st_ino, {read, write, remove}, share};
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> hold(t.lock);
    bool clash = ClashesHere(t, *claim);
    if (!clash) {
        // Its own descriptor: the marks go with the claim, whenever the handle's descriptor closes.
        claim->marks = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (claim->marks >= 0) {
            for (int r = 0; r < kRights; ++r) {
                if (claim->wants[r]) Mark(claim->marks, kMarks + r);
                if (claim->Denies(r)) Mark(claim->marks, kMarks + kRights + r);
            }
            clash = ClashesElsewhere(claim->marks, *claim);
        }
    }
    if (clash) {
        if (claim->marks >= 0) ::close(claim->marks);
        delete claim;
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    t.claims.emplace(std::make_pair(claim->device, claim->inode), claim);
    return std::shared_ptr<void>(claim, [](void* p) {
        auto* c = static_cast<ShareClaim*>(p);
        ShareTable& table = Shares();
        {
            std::lock_guard<std::mutex> again(table.lock);
            for (auto [at, end] = table.claims.equal_range({c->device, c->inode}); at != end; ++at)
                if (at->second == c) {
                    table.claims.erase(at);
                    break;
                }
        }
        if (c->marks >= 0) ::close(c->marks);
        delete c;
    });
}

BOOL MayRemoveFile(const std::string& native) {
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TRUE;
    const ShareClaim removal{st.st_dev, st.st_ino, {false, false, true}, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    ShareTable& t = Shares();
    bool clash;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        clash = ClashesHere(t, removal);
    }
    if (!clash) {
        const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            clash = ClashesElsewhere(fd, removal);
            ::close(fd);
        }
    }
    if (!clash) return TRUE;
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
}

}  // namespace talvo::win
