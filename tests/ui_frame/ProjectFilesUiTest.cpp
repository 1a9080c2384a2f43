// The project files dialog from the File menu: it names the project's file and closes with OK;
// the total counts the bytes of the audio files that are there, and each file's row (name, folder,
// depth, size, status) shows what sox and stat say of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

TEST(ProjectFilesUi, TheFileMenuShowsTheProjectsFiles) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("files-song.mid");
    talvotest::WriteOneNoteSong(song);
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

// An imported file's bytes (stat) make the total in megabytes; once the file is gone it counts
// nothing.
TEST(ProjectFilesUi, TheTotalCountsTheFilesThatAreThere) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("stat");
    TALVO_REQUIRE_COMMAND("soxi");
    talvotest::TempDir home;
    const std::string song = home.file("files-song.mid");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    const std::string wav = home.file("long.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 15 sine 440"));
    const unsigned long long bytes = std::stoull(talvotest::ToolOutput("stat -c %s '" + wav + "'"));
    char total[32];
    std::snprintf(total, sizeof total, "%.2f MB", double(bytes) / 1048576.0);
    ASSERT_STRNE(total, "0.00 MB");
    std::string depth = talvotest::ToolOutput("soxi -b '" + wav + "'");
    while (!depth.empty() && (depth.back() == '\n' || depth.back() == ' ')) depth.pop_back();
    const std::string folder = std::filesystem::path(wav).parent_path().string();
    const std::string present = "long.wav\t" + folder + "\t" + depth + "\t" + std::to_string((bytes + 1023) / 1024) +
                                " KB\tElsewhere\n";
    const std::string missing = "long.wav\t" + folder + "\t\t\tMissing\n";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("files-song")) << ui.Error();
    // Imported where it lies (the import's own copy turned off; at the project's rate and depth
    // nothing is converted).
    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(wav) && ui.Key("Return") &&
                ui.WaitNoWindow("Import Audio"))
        << ui.Error() << ui.WindowList();
    std::string rows;
    const auto listed = [&](const std::string& want) {
        return ui.WaitFor("the file's row", [&] {
            for (const UiWindow& w : ui.FindWindows("")) {
                const std::string items = ui.WindowItems(w.id);
                if (items.find("long.wav\t") != std::string::npos) rows = items;
            }
            return rows.find(want) != std::string::npos;
        });
    };
    const auto shown = [&](const std::string& want, const std::string& row) {
        return ui.OpenMenu("ff") && ui.WaitWindow("Project audio folder:") && ui.WaitWindow(want) && listed(row) &&
               ui.Key("Return") && ui.WaitNoWindow("Project audio folder:");
    };
    EXPECT_TRUE(shown(total, present)) << ui.Error() << present << " in " << rows;
    std::remove(wav.c_str());
    EXPECT_TRUE(shown("0.00 MB", missing)) << ui.Error() << missing << " in " << rows;
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
