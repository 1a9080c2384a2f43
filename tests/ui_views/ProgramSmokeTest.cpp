// The program on a small MIDI file as a user drives it: the File menu opened by its mnemonic
// lists its items, Save As writes the song where the user types, Save writes it again, and the
// program ends cleanly. The saved file is read with midicsv.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// One track: middle C struck at 0 for a quarter note, at 96 ticks a quarter.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

std::string Note(int key, long on, long off, long division) {
    return std::to_string(key) + " " + std::to_string(on * 4 / division) + " " +
           std::to_string((off - on) * 4 / division) + "\n";
}

// The notes midicsv finds: "key start length" per note, times in sixteenth notes.
std::string NotesOf(const std::string& path) {
    std::istringstream csv(talvotest::ToolOutput("midicsv '" + path + "' 2>/dev/null"));
    std::string line, out;
    long division = 0, on = -1;
    while (std::getline(csv, line)) {
        int track = 0, ch = 0, key = 0, vel = 0;
        long time = 0, a = 0, b = 0, c = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%d, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &a, &b, &c) < 3) continue;
        const std::string k = kind;
        if (k == "Header") division = c;
        if (k == "Note_on_c" && std::sscanf(line.c_str(), "%*d, %*d, %*[^,], %d, %d, %d", &ch, &key, &vel) == 3) {
            if (vel > 0) {
                on = time;
            } else if (on >= 0) {
                out += Note(key, on, time, division);
                on = -1;
            }
        }
        if (k == "Note_off_c" && on >= 0 && std::sscanf(line.c_str(), "%*d, %*d, %*[^,], %d, %d", &ch, &key) == 2) {
            out += Note(key, on, time, division);
            on = -1;
        }
    }
    return out;
}

const UiMenuItem* Item(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

TEST(ProgramSmoke, TheFileMenuSavesTheSongWhereTheUserSaysAndSavesItAgain) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/midicsv", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string song = home.file("smoke-song.mid"), saved = home.file("saved.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_NE(ui.Main().name.find("smoke-song"), std::string::npos) << ui.Main().name;

    // File, by its mnemonic: the items as the menu lists them.
    ASSERT_TRUE(ui.OpenMenu("f")) << ui.Error();
    std::string listed;
    for (const UiMenuItem& i : ui.WaitMenu()) listed += i.text + "|" + i.accel + "\n";
    const std::vector<UiMenuItem> file = ui.WaitMenu("&Save");
    ASSERT_FALSE(file.empty()) << ui.Error() << listed;
    listed.clear();
    for (const UiMenuItem& i : file) listed += i.text + "|" + i.accel + "\n";
    ASSERT_NE(Item(file, "Save &As..."), nullptr) << listed;
    const UiMenuItem* save = Item(file, "&Save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->accel, "Ctrl+S");
    EXPECT_TRUE(save->enabled);
    ASSERT_NE(Item(file, "E&xit"), nullptr);
    EXPECT_GT(save->right, save->left);

    // Save As: the dialog takes the name typed into it.
    ASSERT_TRUE(ui.Key("a")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();  // over the name the dialog offers
    ASSERT_TRUE(ui.Type(saved)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    EXPECT_EQ(NotesOf(saved), "60 0 4\n");

    // File > Save writes the song again under its new name.
    ASSERT_EQ(std::remove(saved.c_str()), 0);
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(NotesOf(saved), "60 0 4\n");
    EXPECT_EQ(NotesOf(song), "60 0 4\n");  // the file opened is as it was

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
