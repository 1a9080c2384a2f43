// The harness's typing reaches the program as the characters it was given: a project saved under
// a name of every printable character a file name on disk may hold (the shifted ones too) is
// the file of that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

TEST(TypedNameUi, EveryPrintableCharacterTypedIsTheSavedFilesName) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    talvotest::UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quick Start") && ui.Key("Escape") && ui.WaitNoWindow("Quick Start")) << ui.Error();
    // Neither the folder's slash nor the characters a file dialog reads as patterns or quotes.
    const std::string name = "Aa Zz 09 !#$%&'()+,-;=@[]^_`{}~ QWERTYUIOPqwertyuiop.mid";
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file(name))) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the saved file", [&] { return std::filesystem::exists(home.file(name)); }))
        << ui.Error() << " in " << home.path();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A name typed into Save As in a folder that does not exist is refused with the reason, and no
// folder is made for it.
TEST(TypedNameUi, SaveAsRefusesANameInAFolderThatDoesNotExist) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    talvotest::UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quick Start") && ui.Key("Escape") && ui.WaitNoWindow("Quick Start")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Type(home.file("nowhere/deeper/song.tvp")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("The path does not exist")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("The path does not exist")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Save As")) << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(home.file("nowhere")));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
