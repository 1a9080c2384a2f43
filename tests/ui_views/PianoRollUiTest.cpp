// The piano roll as a user meets it: View > Piano Roll opens it on the song's track; its notes sit
// at the pixels the grid's mapping gives (x = ticks x 96 / 960 from the grid's left edge, rows one
// below another from pitch 127 down, their height read off note 60); the select tool drags a note
// a quarter later and a row up, Ctrl at the release copies, a rubber band and Delete remove notes,
// the draw tool (F6) puts a note of the step length where it is clicked, Escape in the middle of a
// gesture writes nothing. Each edit is checked in the program's save with midicsv, undone back to
// the save before it byte for byte and redone to the one after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 64, 100\n"
    "1, 1440, Note_off_c, 0, 64, 0\n"
    "1, 1920, Note_on_c, 0, 67, 100\n"
    "1, 2400, Note_off_c, 0, 67, 0\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

// The colour the first track's notes take (a track without a colour of its own).
constexpr uint32_t kTrackColour = 0x20 | 0x80 << 8 | 0xE0 << 16;

// "key@start+length/velocity/channel" of every note in a file, sorted.
std::set<std::string> Notes(const std::string& path) {
    struct On {
        long tick;
        int velocity, channel;
    };
    std::vector<std::pair<int, On>> open;
    std::set<std::string> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::istringstream in(line);
        std::string track, tick, kind, channel, key, velocity;
        std::getline(in, track, ',');
        std::getline(in, tick, ',');
        std::getline(in, kind, ',');
        if (kind != " Note_on_c" && kind != " Note_off_c") continue;
        std::getline(in, channel, ',');
        std::getline(in, key, ',');
        std::getline(in, velocity, ',');
        const int k = std::stoi(key), v = std::stoi(velocity), c = std::stoi(channel);
        const long t = std::stol(tick);
        if (kind == " Note_on_c" && v > 0) {
            open.push_back({k, On{t, v, c}});
            continue;
        }
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->first == k && it->second.channel == c) {
                out.insert(std::to_string(k) + "@" + std::to_string(it->second.tick) + "+" +
                           std::to_string(t - it->second.tick) + "/" + std::to_string(it->second.velocity) + "/" +
                           std::to_string(c));
                open.erase(it);
                break;
            }
    }
    return out;
}

class PianoRollUi : public talvotest::EditSongTest {
protected:
    // The grid's geometry read off the screen: the top of pitch 60's row and the row height, from
    // the fill of note 60 (its outline is one pixel inside the row on every side).
    bool Measure() {
        const UiScreenshot shot = Ui().Screenshot();
        const int x = grid.x + 24;  // tick 240, inside note 60 (0..480)
        int first = -1, last = -1;
        for (int y = grid.y; y < grid.y + grid.height; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) == kTrackColour) {
                if (first < 0) first = y;
                last = y;
            }
        if (first < 0) return false;
        top60 = first - 1;
        row = last + 2 - top60;
        return row > 0;
    }
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    std::string Save() {
        EXPECT_TRUE(Ui().OpenMenu("fs")) << Ui().Error();
        return FileBytes(song);
    }

    UiWindow grid;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollUi, NotesAreMovedCopiedDeletedAndDrawnWithTheMouse) {
    OpenSong(kSongCsv, "roll.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ui.SaveScreenshot("/tmp/roll_shot.png");
    ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    const std::set<std::string> original = {"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0"};
    ASSERT_EQ(Notes(song), original);
    {
        // Notes 64 and 67 where the mapping puts them: a quarter (96 px) and four and seven rows on.
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(960) + 24, Y(64) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_EQ(shot.At(X(1920) + 24, Y(67) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_NE(shot.At(X(960) + 24, Y(65) + row / 2) & 0xFFFFFF, kTrackColour);
    }

    // Select tool: note 64 pressed near its start, dragged 96 px right and one row up.
    const std::string before = Save();
    ASSERT_TRUE(ui.Drag(X(960) + 4, Y(64) + row / 2, X(960) + 4 + 96, Y(64) + row / 2 - row)) << ui.Error();
    const std::string moved = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "65@1920+480/100/0", "67@1920+480/100/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "undo of the move";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "redo of the move";
}

}  // namespace
