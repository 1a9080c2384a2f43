// The user folders: texts normalised and validated (nothing created), the configured folder set
// and saved under "UserPaths", and file paths made in the last-used folder.
#include "app/UserFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/StartupTrace.h"
#include "app/views/pianoroll/PatternLibrary.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"

namespace {

CString FolderText(const std::string& path) { return CString(TalvoWidePath(path).c_str()); }

class UserFoldersTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        std::filesystem::create_directories(dir.file("songs"));
        std::ofstream(dir.file("songs/take.tvp")) << "x";
    }
    talvotest::TempDir dir;
};

TEST_F(UserFoldersTest, TextsAreTrimmedReducedToTheirFolderOrReplacedByTheProgramFolder) {
    const CString songs = FolderText(dir.file("songs"));
    const CString own = ProgramFolder16();
    ASSERT_FALSE(own.IsEmpty());
    const struct {
        std::string text;
        CString normalised;  // NormalizeFolderPath, then EnsureFolderExists with the fallback
        bool named;          // whether NormalizeFolderPath found a folder
    } cases[] = {
        {dir.file("songs"), songs, true},
        {dir.file("songs") + "/", songs, true},
        {"  " + dir.file("songs") + "\t ", songs, true},
        {dir.file("songs/take.tvp"), songs, true},
        {dir.file("songs/missing.tvp"), songs, true},
        {dir.file("gone/missing.tvp"), own, false},
        {"", own, false},
        {"/", CString(u"/"), true},
    };
    for (const auto& c : cases) {
        CString text = FolderText(c.text);
        if (c.text.empty() || c.text.front() == ' ') text = CString(Utf8ToUtf16(c.text).c_str());
        EXPECT_EQ(NormalizeFolderPath(text) != FALSE, c.named) << c.text;
        EXPECT_TRUE(EnsureFolderExists(text, TRUE)) << c.text;
        EXPECT_EQ(text, c.normalised) << c.text;
    }
    // A relative name is the current folder's, as the command line that gave it meant it.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("songs"));
    for (const char* relative : {"take.tvp", "./take.tvp", "../songs/take.tvp"}) {
        CString text = FolderText(relative);
        EXPECT_TRUE(NormalizeFolderPath(text)) << relative;
        EXPECT_TRUE(EnsureFolderExists(text, TRUE)) << relative;
        EXPECT_EQ(text, songs) << relative;
    }
    std::filesystem::current_path(before);
    // Without the fallback a missing folder is left as it is and refused; none is created.
    CString missing = FolderText(dir.file("never"));
    EXPECT_FALSE(EnsureFolderExists(missing, FALSE));
    EXPECT_EQ(missing, FolderText(dir.file("never")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
}

TEST_F(UserFoldersTest, FilePathsTakeTheExtensionWithOrWithoutItsStopAndFitInMaxPath) {
    const CString songs = FolderText(dir.file("songs"));
    EXPECT_EQ(MakeUserPathFile(songs, u"take", u"wav"), MakeUserPathFile(songs, u"take", u".wav"));
    EXPECT_EQ(MakeUserPathFile(songs, u"take", u"wav"), songs + u"/take.wav");
    EXPECT_EQ(MakeUserPathFile(songs + u"/", u"take", nullptr), songs + u"/take");
    EXPECT_EQ(MakeUserPathFile(songs, u"take", u""), songs + u"/take");
    // 260 characters with the terminator fit; one more does not.
    const int room = MAX_PATH - 1 - (songs.GetLength() + 1) - 4;
    ASSERT_GT(room, 0);
    const CString name(std::u16string(size_t(room), u'n').c_str());
    EXPECT_EQ(MakeUserPathFile(songs, name, u"wav").GetLength(), MAX_PATH - 1);
    EXPECT_TRUE(MakeUserPathFile(songs, name + u"n", u"wav").IsEmpty());
}

TEST_F(UserFoldersTest, TheConfiguredFolderIsSetSavedAndLoadedAsTheRecordsSay) {
    CStartupTrace trace;
    {
        CAppRegKey paths(u"UserPaths", TRUE);
        paths.WriteString(u"WrkFolder", FolderText(dir.file("songs/take.tvp")));  // a file, not a folder
    }
    auto app = std::make_unique<CFenwirthApp>(nullptr, &trace);
    app->InitUserPaths();
    // Loading does not reduce a file to its folder; the stored text stays until the next save.
    EXPECT_EQ(app->GetUserPathFolder(kWrkFolder), ProgramFolder16());
    EXPECT_EQ(app->GetUserPathFolder(kTplFolder), ProgramFolder16());
    CString stored;
    CAppRegKey(u"UserPaths", FALSE).ReadString(u"WrkFolder", u"", &stored);
    EXPECT_EQ(stored, FolderText(dir.file("songs/take.tvp")));

    // The setter reduces it, resets the last-used folder and saves when asked.
    app->SetUserPathCurrent(kWrkFolder, FolderText(dir.file("gone/elsewhere")));
    EXPECT_EQ(app->GetUserPathCurrent(kWrkFolder), ProgramFolder16());
    app->SetUserPathFolder(kWrkFolder, u"  " + FolderText(dir.file("songs/take.tvp")), FALSE);
    EXPECT_EQ(app->GetUserPathFolder(kWrkFolder), FolderText(dir.file("songs")));
    EXPECT_EQ(app->GetUserPathCurrent(kWrkFolder), FolderText(dir.file("songs")));
    CAppRegKey(u"UserPaths", FALSE).ReadString(u"WrkFolder", u"", &stored);
    EXPECT_EQ(stored, FolderText(dir.file("songs/take.tvp")));
    app->SetUserPathFolder(kWrkFolder, FolderText(dir.file("songs")) + u"/", TRUE);
    CAppRegKey(u"UserPaths", FALSE).ReadString(u"WrkFolder", u"", &stored);
    EXPECT_EQ(stored, FolderText(dir.file("songs")));
    EXPECT_EQ(app->MakeUserPathFile(kWrkFolder, u"take", u"tvp"), FolderText(dir.file("songs/take.tvp")));

    // The next start: the folder records that default to the projects' take its stored folder.
    app = std::make_unique<CFenwirthApp>(nullptr, &trace);
    app->InitUserPaths();
    EXPECT_EQ(app->GetUserPathFolder(kWrkFolder), FolderText(dir.file("songs")));
    EXPECT_EQ(app->GetUserPathFolder(kTplFolder), FolderText(dir.file("songs")));
    EXPECT_EQ(app->GetUserPathFolder(kWavFileFolder), ProgramFolder16());
}

TEST_F(UserFoldersTest, ANewPatternsFolderListsItsGroupsAfresh) {
    CStartupTrace trace;
    std::filesystem::create_directories(dir.file("old"));
    std::filesystem::create_directories(dir.file("new"));
    std::ofstream(dir.file("old/grooves.mid")) << "x";
    std::ofstream(dir.file("new/fills.mid")) << "x";
    auto app = std::make_unique<CFenwirthApp>(nullptr, &trace);
    app->InitUserPaths();
    app->SetUserPathFolder(kPatternFolder, FolderText(dir.file("old")), FALSE);
    CPatternLibrary& library = PatternLibrary();
    library.EnsureScanned(app->GetUserPathCurrent(kPatternFolder), u".mid");
    ASSERT_EQ(library.GetCount(), 1);
    EXPECT_EQ(library.GetAt(0)->GetName(), CString(u"grooves"));
    app->SetUserPathFolder(kPatternFolder, FolderText(dir.file("new")), FALSE);
    library.EnsureScanned(app->GetUserPathCurrent(kPatternFolder), u".mid");
    ASSERT_EQ(library.GetCount(), 1);
    EXPECT_EQ(library.GetAt(0)->GetName(), CString(u"fills"));
    library.Reset();
}

}  // namespace
