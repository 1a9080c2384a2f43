/*
 * Runs the Windows-style find calls against a real temporary folder and checks the names, order,
 * attributes and error codes they give. The fixture fills that folder anew before each test, and
 * List walks one search from opening to closing and returns the names in the order they came.
 * Tests that look at a record or a handle itself make the calls directly. The root test needs no
 * files of its own, so it does without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"
#include "tests/support/TempDir.h"

namespace {

using String = std::u16string;

class Find : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file holds its own name as contents, so its size is the length of the name.
        for (const char* name : {"Alpha.TXT", "beta.txt", "gamma.wav", "noext", ".hidden"})
            std::ofstream(dir.file(name)) << name;
        ::mkdir(dir.file("sub").c_str(), 0777);
        folder = TalvoWidePath(dir.path());
    }

    std::vector<std::string> List(const String& pattern, DWORD* error = nullptr) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        // The error is read before any other call can replace it; a search that opens reports 0.
        if (error) *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h == INVALID_HANDLE_VALUE) return names;
        // The first record is already filled when the search opens, so it is stored before the
        // next is asked for.
        do names.push_back(Utf16ToUtf8(data.cFileName));
        while (FindNextFileW(h, &data));
        // FindNextFileW returns false at the end and on failure alike; only the error code tells
        // them apart, and it must be read before FindClose.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    }

    talvotest::TempDir dir;
    String folder;
};

using Names = std::vector<std::string>;

TEST_F(Find, PatternsMatchLikeWindows) {
    // The vectors compare element by element, so order counts: by character code, '.' comes before
    // capitals and capitals before small letters.
    const Names all = {".", "..", ".hidden", "Alpha.TXT", "beta.txt", "gamma.wav", "noext", "sub"};
    struct Case {
        String pattern;
        Names expected;
    } cases[] = {
        {u"*", all},
        {u"*.*", all},
        {u"*.txt", {"Alpha.TXT", "beta.txt"}},
        {u"?ETA.*", {"beta.txt"}},
        {u"noext.*", {"noext"}},
        {u"*.", {".", "..", "noext", "sub"}},
        {u"ALPHA.txt", {"Alpha.TXT"}},
        {u"g*v", {"gamma.wav"}},
        {u"*a*", {"Alpha.TXT", "beta.txt", "gamma.wav"}},
        {u"????.txt", {"beta.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(List(folder + u"/" + c.pattern), c.expected) << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(List(folder + u"\\" + c.pattern), c.expected) << Utf16ToUtf8(c.pattern);
    }
}

TEST_F(Find, RecordsDescribeTheEntries) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + u"/gamma.wav").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(String(data.cFileName), u"gamma.wav");
    // "gamma.wav" is nine characters, written without a newline.
    EXPECT_EQ(data.nFileSizeLow, 9u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    WIN32_FILE_ATTRIBUTE_DATA attr;
    ASSERT_TRUE(GetFileAttributesExW((folder + u"/gamma.wav").c_str(), GetFileExInfoStandard, &attr));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &attr.ftLastWriteTime), 0);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_TRUE(FindClose(h));
    // The first close ended the handle, so a second one has to fail.
    EXPECT_FALSE(FindClose(h));

    h = FindFirstFileW((folder + u"\\SUB").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);
    h = FindFirstFileW((folder + u"\\.hidden").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    FindClose(h);
}

TEST_F(Find, Failures) {
    DWORD error = 0;
    EXPECT_TRUE(List(folder + u"/missing*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing folder gives a different error from a name that matches nothing in an existing
    // folder.
    EXPECT_TRUE(List(folder + u"/nodir/*.*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(List(folder + u"/", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    WIN32_FIND_DATAW data;
    EXPECT_FALSE(FindNextFileW(nullptr, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FindRoot, TheFileSystemRootHasNoDotEntries) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    bool dots = false;
    // Once a dot entry is seen the flag stays true, whatever follows.
    do dots = dots || String(data.cFileName) == u"." || String(data.cFileName) == u"..";
    while (FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_FALSE(dots);
}

}  // namespace
