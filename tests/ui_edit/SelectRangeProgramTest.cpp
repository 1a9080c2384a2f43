// Edit > Selection Range as a user runs it: a range set with Select by Time, the now time with Go
// to Time, one of the range commands, then Edit > Delete and File > Save; midicsv shows which
// notes the moved range took. Select Linked Clips is offered only over linked clips.
#include <gtest/gtest.h>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::SortedLines;
using talvotest::UiSession;

using talvotest::kFourNoteSongCsv;

class SelectRangeProgram : public talvotest::EditSongTest {
protected:
    // The times of the sounding notes of the saved song.
    std::vector<std::string> NoteTimes() {
        return SortedLines(talvotest::ToolLines("midicsv '" + song +
                                                "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 { print $2 }'"));
    }
};

TEST_F(SelectRangeProgram, EachCommandMovesOneEndAndDeleteTakesWhatTheRangeHolds) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFourNoteSongCsv, "range-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    EXPECT_FALSE(MenuItemEnabled("e", "Select Linked Clips")) << "no linked clips";
    struct Case {
        const char* name;
        const char* from;
        const char* thru;
        const char* now;
        const char* item;  // the mnemonic in Edit > Selection Range
        std::vector<std::string> left;
    } cases[] = {
        {"from now", "1:01:000", "3:01:000", "2:01:000", "n", {"100", "8700"}},
        {"to now", "2:01:000", "4:01:000", "2:03:000", "t", {"100", "6000", "8700"}},
        {"from start", "2:01:000", "2:03:000", "4:01:000", "s", {"6000", "8700"}},
        {"to end", "2:03:000", "2:04:000", "1:01:000", "e", {"100", "4000"}},
        // The loop of a new project: the first measure.
        {"from loop", "3:01:000", "4:01:000", "1:01:000", "l", {"4000", "6000", "8700"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SelectByTime(c.from, c.thru)) << ui.Error();
        ASSERT_TRUE(GoToTime(c.now)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu(std::string("eg") + c.item) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("ed") && ui.WaitWindow("Delete &Hole")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Delete &Hole") && ui.WaitIdle()) << ui.Error();
        Saved();
        EXPECT_EQ(NoteTimes(), c.left);
        // Undo: the song as it was, for the next case.
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(Saved(), unedited);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
