// The mirror file: the target is the old file or the whole new one, never a part, and no
// temporary file is left behind whichever way the write ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mfc/MirrorFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"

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
