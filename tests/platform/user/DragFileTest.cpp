// The file a drag out to another program hands over: written whole in a folder of the user's
// own in $TMPDIR, one at a time, never through a folder of that name someone else could have
// planted, and gone with its folder when the process ends.
#include "platform/user/DragFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/FolderEntries.h"
#include "tests/support/TempDir.h"

namespace {

using talvo::user::RemoveDragFile;
using talvo::user::WriteDragFile;
using talvotest::FolderEntries;
using talvotest::TempDir;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> DragData(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

mode_t PathMode(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// $TMPDIR set to a folder of the test's for as long as it lives; no drag file left either way.
class DragTempFolder {
public:
    DragTempFolder() {
        const char* was = std::getenv("TMPDIR");
        had_ = was != nullptr;
        if (had_) was_ = was;
        setenv("TMPDIR", dir_.path().c_str(), 1);
        RemoveDragFile();
    }
    ~DragTempFolder() {
        RemoveDragFile();
        if (had_)
            setenv("TMPDIR", was_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::string& path() const { return dir_.path(); }
    // The name the drag's folder is made under first.
    std::string named() const { return dir_.path() + "/talvo-drag-" + std::to_string(getpid()); }

private:
    TempDir dir_;
    bool had_ = false;
    std::string was_;
};

TEST(DragFileTest, EachDragReplacesTheLastFileWholeInAPrivateFolderThatGoesWithIt) {
    DragTempFolder tmp;
    std::string error;
    const std::string first = WriteDragFile(DragData("MThd first"), &error);
    ASSERT_EQ(first, tmp.named() + "/Clips.mid") << error;
    EXPECT_EQ(FileText(first), "MThd first");
    EXPECT_EQ(PathMode(tmp.named()), S_IFDIR | 0700u);
    EXPECT_EQ(PathMode(first), S_IFREG | 0600u);
    struct stat st = {};
    ASSERT_EQ(stat(tmp.named().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());

    // A drop site still reading the first drag's file reads it whole when the next drag comes.
    const int reader = open(first.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string second = WriteDragFile(DragData("MThd second, longer"), &error);
    ASSERT_EQ(second, first) << error;
    EXPECT_EQ(FileText(second), "MThd second, longer");
    EXPECT_EQ(FolderEntries(tmp.named()), std::vector<std::string>{"Clips.mid"}) << "one file at a time";
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 10);
    EXPECT_STREQ(got, "MThd first");
    close(reader);

    // The folder removed from outside meanwhile (a cleaner of the temporary folder) is made again.
    ASSERT_EQ(unlink(second.c_str()), 0);
    ASSERT_EQ(rmdir(tmp.named().c_str()), 0);
    ASSERT_EQ(WriteDragFile(DragData("MThd again"), &error), first) << error;
    EXPECT_EQ(FileText(first), "MThd again");

    // Under a umask that takes every right away the file is still the user's to read and the
    // folder theirs alone.
    RemoveDragFile();
    const mode_t mask = umask(0777);
    const std::string masked = WriteDragFile(DragData("MThd masked"), &error);
    umask(mask);
    ASSERT_EQ(masked, first) << error;
    EXPECT_EQ(PathMode(tmp.named()), S_IFDIR | 0700u);
    EXPECT_EQ(PathMode(masked), S_IFREG | 0600u);
    EXPECT_EQ(FileText(masked), "MThd masked");

    RemoveDragFile();
    EXPECT_TRUE(FolderEntries(tmp.path()).empty()) << "the file and its folder go";

    // Another temporary folder for the next drag: the last one's file and folder go.
    ASSERT_FALSE(WriteDragFile(DragData("MThd"), &error).empty()) << error;
    TempDir other;
    setenv("TMPDIR", other.path().c_str(), 1);
    const std::string moved = WriteDragFile(DragData("MThd moved"), &error);
    EXPECT_EQ(moved, other.path() + "/talvo-drag-" + std::to_string(getpid()) + "/Clips.mid") << error;
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{other.path().substr(tmp.path().size() + 1)});
    RemoveDragFile();
    EXPECT_TRUE(FolderEntries(other.path()).empty());
}

TEST(DragFileTest, AFolderThatCannotBeWrittenInIsAClearErrorAndLeavesNothing) {
    DragTempFolder tmp;
    const std::string missing = tmp.path() + "/no such folder";
    setenv("TMPDIR", missing.c_str(), 1);
    std::string error;
    EXPECT_EQ(WriteDragFile(DragData("MThd"), &error), "");
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_TRUE(FolderEntries(tmp.path()).empty());
}

// A write cut short (here by a limit on the size of files) leaves no part of it, and the last
// drag's file is offered no more either. In a child of its own: the limit is the process's.
TEST(DragFileTest, AWriteCutShortLeavesNeitherItsPartNorTheLastDragsFile) {
    DragTempFolder tmp;
    EXPECT_EXIT(
        {
            std::string error;
            if (WriteDragFile(DragData("MThd"), &error).empty()) _exit(3);
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {};
            limit.rlim_cur = limit.rlim_max = 16;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
            if (!WriteDragFile(DragData(std::string(64, 'x')), &error).empty()) _exit(5);
            if (error.find("File too large") == std::string::npos) _exit(6);
            if (!FolderEntries(tmp.path()).empty()) _exit(7);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Something of the folder's name already there, that this process cannot trust: it is left as
// it is, and the file goes into a fresh folder of its own beside it, which goes with the file.
TEST(DragFileTest, SomethingPlantedUnderTheFoldersNameIsLeftAloneForAFreshFolder) {
    enum class Plant { LinkToAFolder, FolderOpenToOthers, PlainFile, AnotherUsersFolder };
    const struct {
        const char* what;
        Plant plant;
    } cases[] = {
        {"a symbolic link to a folder of the user's", Plant::LinkToAFolder},
        {"a folder others may write into", Plant::FolderOpenToOthers},
        {"a plain file", Plant::PlainFile},
        {"another user's folder", Plant::AnotherUsersFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plant == Plant::AnotherUsersFolder && geteuid() != 0) continue;  // only root can make one
        DragTempFolder tmp;
        const std::string named = tmp.named(), victim = tmp.path() + "/victim";
        switch (c.plant) {
            case Plant::LinkToAFolder:
                ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
                ASSERT_EQ(symlink(victim.c_str(), named.c_str()), 0);
                break;
            case Plant::FolderOpenToOthers:
                ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
                ASSERT_EQ(chmod(named.c_str(), 0777), 0);
                break;
            case Plant::PlainFile:
                std::ofstream(named) << "planted";
                break;
            case Plant::AnotherUsersFolder:
                ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
                ASSERT_EQ(chown(named.c_str(), 65534, 65534), 0);
                break;
        }
        const mode_t planted = PathMode(named);
        std::string error;
        const std::string file = WriteDragFile(DragData("MThd fresh"), &error);
        ASSERT_FALSE(file.empty()) << error;
        const std::string folder = FolderOf(file);
        EXPECT_EQ(folder.rfind(named + "-", 0), 0u) << file;
        EXPECT_EQ(folder.size(), named.size() + 7) << file;  // mkdtemp's six characters
        EXPECT_EQ(PathMode(folder), S_IFDIR | 0700u);
        EXPECT_EQ(FileText(file), "MThd fresh");
        EXPECT_EQ(PathMode(named), planted) << "left as it was";
        if (c.plant == Plant::PlainFile) {
            EXPECT_EQ(FileText(named), "planted");
        }
        if (c.plant == Plant::LinkToAFolder || c.plant == Plant::FolderOpenToOthers) {
            const std::string inside = c.plant == Plant::LinkToAFolder ? victim : named;
            EXPECT_TRUE(FolderEntries(inside).empty()) << "nothing written through it";
        }
        RemoveDragFile();
        std::vector<std::string> left = {named.substr(tmp.path().size() + 1)};
        if (c.plant == Plant::LinkToAFolder) left.push_back("victim");
        EXPECT_EQ(FolderEntries(tmp.path()), left) << "the fresh folder goes, what was planted stays";
    }
}

// The process's end takes the file and its folder; a forked child's end leaves its parent's be.
TEST(DragFileTest, TheFileAndItsFolderGoWhenTheProcessExitsAndStayWhenAForkedChildDoes) {
    DragTempFolder tmp;
    EXPECT_EXIT(
        {
            std::string error;
            const std::string file = WriteDragFile(DragData("MThd child"), &error);
            if (file.empty() || FileText(file) != "MThd child") _exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(FolderEntries(tmp.path()).empty()) << "the child's file went at its exit";

    std::string error;
    const std::string file = WriteDragFile(DragData("MThd parent"), &error);
    ASSERT_FALSE(file.empty()) << error;
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileText(file), "MThd parent") << "the parent's file stays after a forked child's exit";
}

}  // namespace
