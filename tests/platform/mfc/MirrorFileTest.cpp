// The mirror file: the target is the old file or the whole new one, never a part, and no
// temporary file is left behind whichever way the write ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mfc/MirrorFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"
#include "tests/support/RequireTool.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class MirrorFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = dir.file("song.dat");
        std::ofstream(target, std::ios::binary) << "old contents";
        ::chmod(target.c_str(), 0640);
    }
    talvotest::TempDir dir;
    std::string target;
};

TEST_F(MirrorFileTest, CloseReplacesTheTargetKeepingItsMode) {
    CMirrorFile f;
    ASSERT_TRUE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_FALSE(f.GetMirrorPath().IsEmpty());
    ASSERT_TRUE(f.Write("new", 3));
    EXPECT_EQ(Slurp(target), "old contents");  // untouched while writing
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(Slurp(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.dat"});
}

TEST_F(MirrorFileTest, AbortAndAnUnclosedFileLeaveTheOldFileAndNoTemporary) {
    {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("partial", 7);
        f.Abort();
    }
    EXPECT_EQ(Slurp(target), "old contents");
    EXPECT_EQ(Names(dir.path()).size(), 1u);
    {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("partial", 7);
    }  // destroyed without Close
    EXPECT_EQ(Slurp(target), "old contents");
    EXPECT_EQ(Names(dir.path()).size(), 1u);
}

TEST_F(MirrorFileTest, AWriteFaultFailsTheCloseAndKeepsTheOldFile) {
    for (int cause : {CFileException::diskFull, CFileException::hardIO}) {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
        talvotest::SetWriteFault(f, 100, cause);
        std::string big(200000, 'x');
        f.Write(big.data(), static_cast<UINT>(big.size()));
        EXPECT_FALSE(f.Close());
        EXPECT_EQ(f.GetLastCause(), cause);
        EXPECT_EQ(Slurp(target), "old contents");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.dat"});
    }
}

TEST_F(MirrorFileTest, ANewTargetAndALinkedOne) {
    const std::string fresh = dir.file("fresh.dat");
    {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(fresh).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("abc", 3);
        ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(Slurp(fresh), "abc");
    const std::string link = dir.file("link.dat");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(link).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("through", 7);
        ASSERT_TRUE(f.Close());
    }
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays a link
    EXPECT_EQ(Slurp(target), "through");
    // A link to a file not made yet makes that file and stays a link.
    const std::string dangling = dir.file("dangling.dat");
    ASSERT_EQ(::symlink("later.dat", dangling.c_str()), 0);
    {
        CMirrorFile f;
        ASSERT_TRUE(f.Open(Wide(dangling).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("made", 4);
        ASSERT_TRUE(f.Close());
    }
    ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(dir.file("later.dat")), "made");
}

mode_t KindOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

bool MakeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Only a regular file the user may write is replaced: whatever else the target is (a link
// followed) stays what it was, the open fails with accessDenied, the reason names the kind, and
// nothing is left in the folder. A read-only file is refused for the superuser too.
TEST_F(MirrorFileTest, ATargetThatIsNoWritableFileIsRefusedAndKept) {
    const std::string fifo = dir.file("pipe.mid"), folder = dir.file("folder.mid"), sock = dir.file("sock.mid"),
                      locked = dir.file("locked.mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(MakeSocket(sock));
    std::ofstream(locked) << "keep me";
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), dir.file("to-pipe.mid").c_str()), 0);
    ASSERT_EQ(::symlink("locked.mid", dir.file("to-locked.mid").c_str()), 0);
    const struct {
        const char* name;
        const char16_t* reason;
    } cases[] = {{"pipe.mid", u"it is a named pipe, not a file"},  {"folder.mid", u"it is a folder, not a file"},
                 {"sock.mid", u"it is a socket, not a file"},      {"locked.mid", u"the file is read-only"},
                 {"to-pipe.mid", u"it is a named pipe, not a file"}, {"to-locked.mid", u"the file is read-only"}};
    std::vector<std::string> before = Names(dir.path());
    std::sort(before.begin(), before.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const mode_t kind = KindOf(path);
        EXPECT_EQ(SaveTargetRefusal(path), c.reason);
        CMirrorFile f;
        CFileException fe;
        EXPECT_FALSE(f.Open(Wide(path).c_str(), CFile::modeCreate | CFile::modeWrite, &fe));
        EXPECT_EQ(fe.m_cause, CFileException::accessDenied);
        EXPECT_TRUE(f.GetMirrorPath().IsEmpty());
        EXPECT_EQ(KindOf(path), kind);
        std::vector<std::string> now = Names(dir.path());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, before);
    }
    EXPECT_EQ(Slurp(locked), "keep me");
    EXPECT_EQ(SaveTargetRefusal(target), u"");
    EXPECT_EQ(SaveTargetRefusal(dir.file("not-there.mid")), u"");
}

// What takes the target's place while the new file is written is not replaced either.
TEST_F(MirrorFileTest, ATargetThatBecomesAPipeDuringTheSaveIsKept) {
    CMirrorFile f;
    ASSERT_TRUE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
    f.Write("new", 3);
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.GetLastCause(), CFileException::accessDenied);
    EXPECT_EQ(KindOf(target), mode_t(S_IFIFO));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.dat"});
}

// A device node, made in a file system of a private mount namespace of a child process (the
// machine's own /dev is never a target): neither it nor a link to it is replaced.
TEST_F(MirrorFileTest, ADeviceIsRefusedAndStaysADevice) {
    const std::string mnt = dir.file("mnt");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const std::string node = mnt + "/null", link = mnt + "/out.mid";
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || ::symlink("null", link.c_str()) != 0) ::_exit(77);
        int failures = 0;
        for (const std::string& path : {node, link}) {
            CMirrorFile f;
            CFileException fe;
            failures += f.Open(Wide(path).c_str(), CFile::modeCreate | CFile::modeWrite, &fe) != FALSE;
            failures += fe.m_cause != CFileException::accessDenied;
            failures += SaveTargetRefusal(path) != u"it is a device, not a file";
        }
        failures += KindOf(node) != S_IFCHR || KindOf(link) != S_IFLNK || Names(mnt).size() != 2;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    TALVO_REQUIRE_TOOL(WEXITSTATUS(status) != 77, "this test may not make a mount namespace with a device node");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A save killed before its rename leaves its temporary file; the next save of that file removes
// it, but not the one a save still writing holds, nor another file's.
TEST_F(MirrorFileTest, TheNextSaveRemovesATemporaryFileAKilledSaveLeft) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CMirrorFile f;
        if (!f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite)) ::_exit(1);
        f.Write("half", 4);
        f.Flush();
        ::_exit(0);  // as if killed: no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Names(dir.path()).size(), 2u);
    std::ofstream(dir.file(".other.dat.0123abcd~")) << "another file's";
    CMirrorFile live;
    ASSERT_TRUE(live.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(Names(dir.path()).size(), 3u);  // the stale one gone, the live one made
    {
        CMirrorFile second;
        ASSERT_TRUE(second.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(Names(dir.path()).size(), 4u);  // the first save's own is kept
        second.Abort();
    }
    live.Write("whole", 5);
    ASSERT_TRUE(live.Close());
    EXPECT_EQ(Slurp(target), "whole");
    std::vector<std::string> names = Names(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.dat.0123abcd~", "song.dat"}));
}

TEST_F(MirrorFileTest, AFolderThatCannotBeWrittenFailsAtOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes any folder";
    ::chmod(dir.path().c_str(), 0555);
    CMirrorFile f;
    CFileException fe;
    EXPECT_FALSE(f.Open(Wide(target).c_str(), CFile::modeCreate | CFile::modeWrite, &fe));
    EXPECT_EQ(fe.m_cause, CFileException::accessDenied);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(Slurp(target), "old contents");
}

}  // namespace
