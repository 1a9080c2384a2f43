// The project files dialog from the File menu: it names the project's file and closes with OK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;

TEST(ProjectFilesUi, TheFileMenuShowsTheProjectsFiles) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("files-song.mid");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("files-song")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ff")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Project audio folder:")) << ui.Error();
    // A MIDI file has no audio: nothing is listed and nothing counted.
    EXPECT_TRUE(ui.WaitWindow("files-song.mid")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("0.00 MB")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project audio folder:")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
