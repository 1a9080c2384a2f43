// The one path resolver: drive mapping, both separators, "." and "..", and the table of ways a
// path might try to leave a mapped drive.
#include "platform/win/NativePath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"

namespace {

using String = std::u16string;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Drive T: mapped to <temp>/T, the current folder in T:\sub\deeper, and a file beside the
// mapping that no path through T: may reach.
class MappedDrive : public ::testing::Test {
protected:
    void SetUp() override {
        char real[PATH_MAX];
        ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
        base = real;
        root = base + "/T";
        std::filesystem::create_directories(root + "/sub/deeper");
        std::filesystem::create_directories(base + "/outside");
        std::ofstream(base + "/outside/secret.txt") << "secret";
        setenv("TALVO_DRIVE_T", (root + "/").c_str(), 1);
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir((root + "/sub/deeper").c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved), 0);
        unsetenv("TALVO_DRIVE_T");
    }
    talvotest::TempDir dir;
    std::string base, root;
    char saved[PATH_MAX];
};

// Only drives that name a folder of their own are drives to search: the mapped one, not the
// unmapped letters that would name the root again, nor a mapping to a folder that is gone.
TEST_F(MappedDrive, OnlyAMappedExistingFolderIsAFixedDrive) {
    setenv("TALVO_DRIVE_G", (base + "/gone").c_str(), 1);
    const struct {
        const char16_t* root;
        UINT type;
    } cases[] = {{u"T:\\", DRIVE_FIXED}, {u"t:", DRIVE_FIXED},  {u"T:/", DRIVE_FIXED},
                 {u"C:\\", DRIVE_NO_ROOT_DIR}, {u"G:\\", DRIVE_NO_ROOT_DIR}, {u"T:\\sub", DRIVE_UNKNOWN},
                 {u"\\", DRIVE_UNKNOWN}, {u"", DRIVE_UNKNOWN}};
    for (const auto& c : cases) EXPECT_EQ(GetDriveTypeW(c.root), c.type) << std::u16string(c.root).size();
    unsetenv("TALVO_DRIVE_G");
    EXPECT_EQ(GetDriveTypeW(nullptr), UINT(DRIVE_UNKNOWN));
}

TEST_F(MappedDrive, EscapeAttemptsStayInsideTheDrive) {
    struct Case {
        String in;
        std::string out;  // below the mapped root ("@" + a full name when it is outside any drive)
        DWORD error;      // when the path has no file-system name
    } cases[] = {
        {u"T:\\a\\b.wav", "/a/b.wav", 0},
        {u"t:/a\\b.wav", "/a/b.wav", 0},
        {u"T:", "/sub/deeper", 0},
        {u"T:\\", "/", 0},
        // ".." at the drive's root stays there.
        {u"T:\\..\\..\\..\\etc\\passwd", "/etc/passwd", 0},
        {u"T:/../../etc/passwd", "/etc/passwd", 0},
        {u"T:\\a\\..\\..\\..\\x", "/x", 0},
        {u"T:\\a\\.\\..\\.\\..\\x", "/x", 0},
        {u"T:\\..\\outside\\secret.txt", "/outside/secret.txt", 0},
        // Mixed and doubled separators, and a Linux root glued after the drive.
        {u"T:\\/..//\\../etc/passwd", "/etc/passwd", 0},
        {u"T:/etc/passwd", "/etc/passwd", 0},
        {u"T:\\\\\\etc", "/etc", 0},
        // The long-path prefix.
        {u"\\\\?\\T:\\..\\..\\etc\\passwd", "/etc/passwd", 0},
        {u"\\\\?\\t:\\a", "/a", 0},
        // Relative to the current folder, and to the drive's current folder.
        {u"x.wav", "/sub/deeper/x.wav", 0},
        {u"..\\..\\..\\..\\..\\etc\\passwd", "/etc/passwd", 0},
        {u"../../../../outside/secret.txt", "/outside/secret.txt", 0},
        {u"..\\/..\\/..\\/x", "/x", 0},
        {u"T:x", "/sub/deeper/x", 0},
        {u"T:..\\..\\..\\..\\x", "/x", 0},
        {u"\\etc\\passwd", "/etc/passwd", 0},  // the root of the current folder's drive
        {u"\\..\\..\\x", "/x", 0},
        // Trailing dots and spaces: a name loses a single trailing dot, the last name all of them.
        {u"T:\\a\\b. . ", "/a/b", 0},
        {u"T:\\a.\\b", "/a/b", 0},
        {u"T:\\a\\b\\.. ", "/a/b", 0},
        {u"T:\\x\\...\\..\\y", "/x/y", 0},
        {u"T:\\..  \\x", "/..  /x", 0},  // a name of its own, not the parent
        // Device names of Windows are plain files here: a save never reaches a device by them.
        {u"T:\\a\\CON", "/a/CON", 0},
        {u"T:\\a\\aux.txt", "/a/aux.txt", 0},
        {u"com1", "/sub/deeper/com1", 0},
        {u"T:\\a\\Lpt9 .log", "/a/Lpt9 .log", 0},
        {u"T:\\a\\nul", "/a/nul", 0},
        {u"NUL.wav", "/sub/deeper/NUL.wav", 0},
        {u"T:nul.mid", "/sub/deeper/nul.mid", 0},
        {u"T:\\con\\x", "/con/x", 0},
        {u"T:\\a\\console", "/a/console", 0},
        {u"T:\\a\\com0", "/a/com0", 0},
        // Network and device spaces have no counterpart.
        {u"\\\\srv\\share\\f", "", ERROR_BAD_NETPATH},
        {u"\\\\etc\\passwd", "", ERROR_BAD_NETPATH},
        {u"//etc/passwd", "", ERROR_BAD_NETPATH},
        {u"\\\\?\\UNC\\srv\\share\\f", "", ERROR_BAD_NETPATH},
        {u"\\\\.\\T:\\x", "", ERROR_INVALID_NAME},
        {u"\\\\.\\PhysicalDrive0", "", ERROR_INVALID_NAME},
        {u"\\\\?\\GLOBALROOT\\x", "", ERROR_INVALID_NAME},
        {u"", "", ERROR_PATH_NOT_FOUND},
        {String(u"T:\\a\0\\..\\..\\x", 12), "", ERROR_INVALID_NAME},
        // Not well-formed UTF-16.
        {String(u"T:\\a") + char16_t(0xD800), "", ERROR_INVALID_NAME},
        {u"T:\\\u00e9t\u00e9\\\U0001F3B5.mid", "/\xC3\xA9t\xC3\xA9/\xF0\x9F\x8E\xB5.mid", 0},
        // Names of this system, outside any drive, are only folded.
        {u"/etc/passwd", "@/etc/passwd", 0},
        {u"/a/../../b", "@/b", 0},
        {u"/a/b. ", "@/a/b. ", 0},
        // Another drive, not mapped, is the file system.
        {u"C:\\..\\x", "@/x", 0},
    };
    for (const Case& c : cases) {
        std::string native;
        DWORD error = 0;
        bool ok = talvo::win::ResolveNativePath(c.in, &native, &error);
        SCOPED_TRACE(Utf16ToUtf8(c.in));
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(TalvoNativePath(c.in), "");
            continue;
        }
        ASSERT_TRUE(ok) << error;
        std::string want = c.out[0] == '@' ? c.out.substr(1) : root + c.out;
        EXPECT_EQ(native, want);
    }
}

TEST_F(MappedDrive, NoFileFunctionReachesPastTheDrive) {
    const String escapes[] = {u"T:\\..\\outside\\secret.txt", u"..\\..\\..\\outside\\secret.txt",
                              u"\\\\?\\T:\\..\\outside\\secret.txt", u"T:/../outside/secret.txt",
                              u"\\..\\outside\\secret.txt"};
    for (const String& name : escapes) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(DeleteFileW(name.c_str()));
        EXPECT_FALSE(MoveFileW(name.c_str(), u"T:\\stolen.txt"));
        EXPECT_FALSE(CopyFileW(name.c_str(), u"T:\\copied.txt", FALSE));
        WIN32_FIND_DATAW data;
        EXPECT_EQ(FindFirstFileW(name.c_str(), &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(_waccess(name.c_str(), 0), -1);
        EXPECT_EQ(_wfopen(name.c_str(), u"r"), nullptr);
        EXPECT_FALSE(PathFileExistsW(name.c_str()));
    }
    // Writing through an escape creates nothing outside.
    EXPECT_FALSE(CreateDirectoryW(u"T:\\..\\outside\\made", nullptr));
    HANDLE h = CreateFileW(u"T:\\..\\..\\outside\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    WCHAR temp[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(u"T:\\..\\outside", u"tmp", 0, temp), 0u);
    EXPECT_EQ(_wmkdir(u"..\\..\\..\\outside\\made"), -1);

    EXPECT_EQ(ReadText(base + "/outside/secret.txt"), "secret");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(base + "/outside")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(std::filesystem::exists(root + "/stolen.txt"));

    // What the drive does hold is reachable all the same ways.
    std::ofstream(root + "/inside.txt") << "in";
    for (const String& name : {String(u"T:\\..\\inside.txt"), String(u"..\\..\\inside.txt"), String(u"\\inside.txt"),
                               String(u"T:..\\..\\..\\inside.txt")}) {
        HANDLE in = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(in, INVALID_HANDLE_VALUE) << Utf16ToUtf8(name);
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    }
}

TEST_F(MappedDrive, FullPathNamesFollowTheSameBound) {
    struct Case {
        String in;
        std::string out;  // below the mapped root
    } cases[] = {
        {u".", "/sub/deeper"},
        {u"x.wav", "/sub/deeper/x.wav"},
        {u"..\\..\\..\\..\\outside\\secret.txt", "/outside/secret.txt"},
        {u"../../../..", ""},
        {u"\\etc\\passwd", "/etc/passwd"},
        {u"sub\\", "/sub/deeper/sub/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.in));
        WCHAR buf[MAX_PATH];
        DWORD n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buf, nullptr);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(Utf16ToUtf8(String(buf, n)), root + c.out);
        WCHAR* full = _wfullpath(nullptr, c.in.c_str(), 0);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(Utf16ToUtf8(full), root + c.out);
        std::free(full);
        // And what the full name opens is what the relative name opens.
        std::string native;
        DWORD error = 0;
        ASSERT_TRUE(talvo::win::ResolveNativePath(c.in, &native, &error));
        std::string fromFull;
        ASSERT_TRUE(talvo::win::ResolveNativePath(String(buf, n), &fromFull, &error));
        EXPECT_EQ(native, fromFull);
    }
}

// A current folder removed while current cannot be read back: a rooted name then has no drive to
// stay in and fails, never falling back to the file system's root (where /etc/passwd is).
TEST_F(MappedDrive, RootedNamesFailWhenTheCurrentFolderIsGone) {
    ASSERT_EQ(mkdir((root + "/gone").c_str(), 0700), 0);
    ASSERT_EQ(chdir((root + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((root + "/gone").c_str()), 0);
    for (const String& name : {String(u"\\etc\\passwd"), String(u"\\..\\etc\\passwd")}) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        std::string native;
        DWORD error = 0;
        EXPECT_FALSE(talvo::win::ResolveNativePath(name, &native, &error)) << native;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // Nor does the full path of any such name, rooted or relative, leave the drive.
    for (const String& name : {String(u"\\etc\\passwd"), String(u"\\..\\..\\etc\\passwd"),
                               String(u"..\\..\\..\\etc\\passwd"), String(u"x.wav")}) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        WCHAR full[4096] = {};
        EXPECT_EQ(GetFullPathNameW(name.c_str(), 4096, full, nullptr), 0u) << Utf16ToUtf8(full);
        WCHAR* made = _wfullpath(nullptr, name.c_str(), 0);
        EXPECT_EQ(made, nullptr) << Utf16ToUtf8(made ? made : u"");
        std::free(made);
    }
    // A name on the drive itself still resolves there.
    std::string native;
    DWORD error = 0;
    ASSERT_TRUE(talvo::win::ResolveNativePath(u"T:\\etc\\passwd", &native, &error));
    EXPECT_EQ(native, root + "/etc/passwd");
}

TEST_F(MappedDrive, RefusedNamesKeepTheirErrors) {
    HANDLE h = CreateFileW(u"\\\\srv\\share\\f.wav", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
    // A device name of Windows is a plain file's name: not there until made, then a file.
    EXPECT_EQ(GetFileAttributesW(u"T:\\con"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileW(u"T:\\nul", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    HANDLE nul = CreateFileW(u"T:\\NUL.mid", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(nul, "abc", 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    CloseHandle(nul);
    struct stat st {};
    ASSERT_EQ(lstat((root + "/NUL.mid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 3);
}

TEST(NativePath, MapsDrivesAndKeepsNamesOfThisSystem) {
    setenv("TALVO_DRIVE_Q", "/srv/quick/", 1);
    struct Case {
        String in;
        std::string out;
    } cases[] = {
        {u"C:\\Audio\\a.wav", "/Audio/a.wav"},
        {u"c:\\Audio\\a.wav", "/Audio/a.wav"},
        {u"C:\\", "/"},
        {u"q:\\x\\y", "/srv/quick/x/y"},
        {u"Q:\\", "/srv/quick/"},
        {u"Q:\\dir\\", "/srv/quick/dir/"},
        {u"\\\\?\\C:\\long", "/long"},
        {u"/already/native", "/already/native"},
    };
    for (const Case& c : cases) EXPECT_EQ(TalvoNativePath(c.in.c_str()), c.out) << c.out;
    unsetenv("TALVO_DRIVE_Q");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(TalvoNativePath(u"rel\\sub/f.txt"), std::string(cwd) + "/rel/sub/f.txt");
    EXPECT_EQ(TalvoWidePath("/a/\xC3\xA9"), u"/a/\u00e9");
    EXPECT_EQ(TalvoWidePath("bad\xFF"), u"bad\uFFFD");
}

}  // namespace
