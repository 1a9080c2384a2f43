// The open dialog as a user drives it: its row of well-known folders lists each kind's folder,
// and a name typed there opens that project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}


class FileOpenUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
    }
};

TEST_F(FileOpenUi, TheFolderKindsListTheirFoldersAndATypedNameOpens) {
    talvotest::TempDir home;
    const char* kinds[4][2] = {{"WrkFolder", "projects"}, {"TplFolder", "templates"}, {"PlayListFolder", "lists"}, {"PanelFolder", "panels"}};
    std::ofstream store(home.path() + "/HKEY_CURRENT_USER.registry");
    store << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n";
    for (const auto& k : kinds) {
        std::filesystem::create_directories(home.file(k[1]));
        WriteSong(home.file(std::string(k[1]) + "/" + k[1] + "-song.mid"));
        store << "  \"" << k[0] << "\" sz \"" << home.file(k[1]) << "\"\n";
    }
    store.close();
    const std::string song = home.file("projects/projects-song.mid");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("projects-song")) << ui.Error();

    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Go to:")) << ui.Error() << ui.WindowList();
    // Opened in the projects' folder; each further kind shows its own folder.
    EXPECT_TRUE(ui.WaitWindow(home.file("projects"))) << ui.Error() << ui.WindowList();
    for (int kind = 1; kind < 4; ++kind) {
        ASSERT_TRUE(ui.Key("alt+g Down")) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(home.file(kinds[kind][1]))) << kinds[kind][1] << ": " << ui.Error() << ui.WindowList();
    }
    // A path typed into the name opens that project.
    ASSERT_TRUE(ui.Key("alt+n")) << ui.Error();
    ASSERT_TRUE(ui.Type(home.file("templates/templates-song.mid"))) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Go to:")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("templates-song")) << ui.Error() << ui.WindowList();

    // The next opening keeps the kind chosen last (panels), whose last-used folder is now the
    // one the project was opened from.
    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Control Panels")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow(home.file("templates"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Go to:")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The dialog's face columns at its left and rows at its bottom: the margins beside its first
// column of controls and below its last row. Its frame, drawn or not, is the same on each edge.
void FaceMargins(const talvotest::UiScreenshot& shot, const UiWindow& w, int* left, int* bottom) {
    constexpr int kFrame = 3;
    const int below = w.y + w.height / 4;  // under any caption
    const uint32_t face = shot.At(w.x + kFrame, w.y + w.height - 1 - kFrame) & 0xFFFFFF;
    const auto plainRow = [&](int y) {
        for (int x = w.x + kFrame; x < w.x + w.width - kFrame; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) != face) return false;
        return true;
    };
    const auto plainColumn = [&](int x) {
        for (int y = below; y < w.y + w.height - kFrame; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) != face) return false;
        return true;
    };
    *left = *bottom = kFrame;
    while (*left < w.width && plainColumn(w.x + *left)) ++*left;
    while (*bottom < w.height && plainRow(w.y + w.height - 1 - *bottom)) ++*bottom;
}

// The row of well-known folders ends the dialog with the margin its left edge has.
TEST_F(FileOpenUi, TheGoToRowHasTheMarginOfTheOtherEdgesBelowIt) {
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Go to:")) << ui.Error() << ui.WindowList();
    const UiWindow dialog = ui.WaitTopWindow("Open");
    ASSERT_TRUE(dialog) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    int left = 0, bottom = 0;
    ASSERT_TRUE(ui.WaitFor("the dialog drawn", [&] {
        FaceMargins(ui.Screenshot(), dialog, &left, &bottom);
        return left > 3 && left < dialog.width / 4;
    })) << ui.Error() << " left " << left << " bottom " << bottom;
    EXPECT_GE(bottom, left - 1) << "the margin under the Go to row, against the left edge's";
    EXPECT_LE(bottom, left + 1) << "the margin under the Go to row, against the left edge's";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Go to:")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Keys pressed the moment a message box is answered reach the window in front of it: here the
// Open dialog's name field, after its box about a path that does not exist.
TEST_F(FileOpenUi, KeysTypedRightAfterAMessageBoxReachTheDialogBehindIt) {
    talvotest::TempDir home;
    const std::string song = home.file("typed-song.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Go to:")) << ui.Error();
    const std::string missing = home.file("no-such-folder/x.mid");
    ASSERT_TRUE(ui.Key("alt+n") && ui.Type(missing) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("The path does not exist")) << ui.Error() << ui.WindowList();
    // OK and the next keys in one go, with no wait for the box to leave.
    ASSERT_TRUE(ui.KeyNoWait("Return End q z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the keys in the name field", [&] { return !ui.FindWindows(missing + "qz").empty(); }))
        << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("The path does not exist").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Go to:")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The open dialog starts in the folder of the project opened last, however it was opened: from
// the command line, then through the dialog itself.
TEST_F(FileOpenUi, TheDialogStartsInTheFolderOfTheProjectOpenedLast) {
    talvotest::TempDir home;
    for (const char* folder : {"first", "second"}) {
        std::filesystem::create_directories(home.file(folder));
        WriteSong(home.file(std::string(folder) + "/" + folder + "-song.mid"));
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("first/first-song.mid")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first-song")) << ui.Error();

    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Go to:")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow(home.file("first"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n")) << ui.Error();
    ASSERT_TRUE(ui.Type(home.file("second/second-song.mid"))) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Go to:")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("second-song")) << ui.Error() << ui.WindowList();

    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Go to:")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow(home.file("second"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Go to:")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
