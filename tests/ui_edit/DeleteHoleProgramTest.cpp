// Copy and Delete with Delete Hole from the Edit menu of the program, as a user runs them: Copy of
// measure 2 read by another program (xclip) from the clipboard; Select by Time over 1:2:000 ..
// 3:2:000, the Delete dialog's boxes by their mnemonics, then the saved file
// checked with midicsv against awk over the source (measure 2 taken out, everything after the
// range one measure earlier), and Undo and Redo (from the menu and by Ctrl+Z and Ctrl+Y) giving
// the saves byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 1920, Tempo, 400000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 11520, Time_signature, 3, 2, 24, 8\n"
    "1, 11520, Tempo, 600000\n"
    "1, 15360, Marker_t, \"Coda\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 1000, Note_on_c, 0, 62, 90\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12500, Note_off_c, 0, 69, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

constexpr const char* kRows =
    "($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || $3==\"Time_signature\" || $3==\"Marker_t\"";

class DeleteHoleProgram : public talvotest::EditSongTest {};

TEST_F(DeleteHoleProgram, CopyToOtherProgramsThenDeleteHoleOfMeasureTwoThenUndoAndRedo) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "hole-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // Edit > Copy of measure 2: other programs read it from the clipboard as a Standard MIDI File
    // with From and Thru (ticks x 65536) in its last 16 bytes.
    ASSERT_TRUE(SelectByTime("2:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eo")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("M&arkers")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("M&arkers")) << ui.Error();
    if (access("/usr/bin/xclip", X_OK) == 0) {
        EXPECT_EQ(SortedLines(talvotest::ToolLines("xclip -o -selection clipboard -t TARGETS")),
                  SortedLines({"CF_FENWIRTH_TALVO", "CF_RIFF", "Standard MIDI File", "TARGETS"}));
        const std::string block = home.file("block.bin"), clip = home.file("clip.mid");
        ASSERT_TRUE(talvotest::RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + block + "'").Ok());
        const std::string bytes = FileBytes(block);
        ASSERT_GT(bytes.size(), 16u);
        std::ofstream(clip, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 16));
        EXPECT_EQ(talvotest::ToolLines("midicsv '" + clip + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'"),
                  (std::vector<std::string>{"4000 64"}));
        EXPECT_EQ(talvotest::ToolLines("tail -c 16 '" + block + "' | od -An -t d8 | tr -s ' '"),
                  (std::vector<std::string>{" " + std::to_string(3840LL << 16) + " " + std::to_string(7680LL << 16)}));
    } else if (std::getenv("CI")) {
        ADD_FAILURE() << "xclip is not installed";
    }

    ASSERT_TRUE(SelectByTime("1:02:000", "3:02:000")) << ui.Error();

    // Edit > Delete: the first dialog offers events and clip automation only; Delete Hole, then
    // tempos, meters (none lies in the range: offered only with the hole), markers and whole
    // measures are ticked by their mnemonics.
    ASSERT_TRUE(ui.OpenMenu("ed")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Delete &Hole")) << ui.Error();
    ASSERT_TRUE(ui.Type("htmaw")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string edited = FileBytes(song);
    const std::vector<std::string> rows =
        talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '" + kRows + " { $1=\"\"; print }'");
    // The range 960 .. 8640 emptied (what lies at 0 stays) and the hole 3840 .. 7680 closed.
    const std::vector<std::string> expected = talvotest::ToolLines(
        "midicsv '" + source + "' | awk -F', *' '" + kRows +
        " { t=$2; if (t>=960 && t<8640 && t>0) next; if (t>=7680) t-=3840; $2=t; $1=\"\"; print }'");
    EXPECT_EQ(SortedLines(rows), SortedLines(expected));
    EXPECT_FALSE(expected.empty());

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), edited);
    // The keys do the same.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), edited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Select by Filter then Delete removes exactly the notes the criteria typed into the event filter
// page pick out (awk over the source by the same criteria), in steps: keys 60..64 (typed as the
// program names notes, C5..E5); the same page again, which keeps those keys, with velocities
// outside 50..80 as well; then No Kinds and the notes' box alone, which selects every note.
// Interpolate of the velocities 0..127 onto 64..127 rewrites each note as the linear map says, at
// its time; undo and redo give the saves byte for byte.
TEST_F(DeleteHoleProgram, SelectByFilterThenDeleteAndInterpolateFromTheMenus) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "filter-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string notes = " | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, $6}'";
    // A range's low field by its label's mnemonic, then its high field, each typed over.
    const auto range = [&](const std::string& mnemonic, const std::string& low, const std::string& high) {
        return ui.Key("alt+" + mnemonic) && ui.Key("Home shift+End") && ui.Type(low) && ui.Key("Tab Home shift+End") &&
               ui.Type(high);
    };
    struct Step {
        const char* name;
        std::function<bool()> criteria;
        const char* removed;  // awk's test of the notes Delete takes
    } steps[] = {
        {"keys C5 to E5", [&] { return range("k", "C5", "E5"); }, "$5>=60 && $5<=64"},
        {"the same keys, velocities outside 50 to 80",
         [&] {
             // The page opens with the keys of the last time.
             return !ui.FindWindows("E 5").empty() && range("v", "50", "80") && ui.Key("Tab space");
         },
         "$5>=60 && $5<=64 && ($6<50 || $6>80)"},
        {"no kinds, then notes",
         [&] { return ui.Key("alt+o") && ui.Key("alt+n"); }, "1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(SelectByTime("1:01:000", "5:01:000")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("ef")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Select by Filter")) << ui.Error();
        ASSERT_TRUE(step.criteria()) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Select by Filter")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("ed")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Delete &Hole")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + notes),
                  talvotest::ToolLines("midicsv '" + source + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 && !(" +
                                       step.removed + ") {print $2, $5, $6}'"));
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        EXPECT_EQ(FileBytes(song), unedited);
    }

    // Process > Interpolate: the source range as it stands, the target's velocities from 64.
    ASSERT_TRUE(SelectByTime("1:01:000", "5:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("pn")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Interpolate: Source Range")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Interpolate: Target Range")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+v")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("64")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Interpolate: Target Range")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string interpolated = FileBytes(song);
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + notes),
              talvotest::ToolLines("midicsv '" + source +
                                   "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, int(64 + $6*63/127)}'"));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), interpolated);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
