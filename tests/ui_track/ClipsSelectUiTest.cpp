// Clips selected with the mouse as a user does it: clicks with and without Ctrl and Shift, a band
// that encloses clips, an Alt band over a time range; the selection's shade read from the screen
// at the clips' computed places, then Edit > Delete, the saved file read back with midicsv, and
// Undo and Redo giving the saves byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Three tracks, each one clip from tick 1920 to 5760 (20 to 60 pixels at 10 pixels a quarter
// note), notes of key 127 so that the body under the inner top shows the clip's own colour.
const char* kSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 127, 100\n2, 2400, Note_off_c, 0, 127, 0\n"
    "2, 3840, Note_on_c, 0, 127, 100\n2, 4320, Note_off_c, 0, 127, 0\n"
    "2, 5280, Note_on_c, 0, 127, 100\n2, 5760, Note_off_c, 0, 127, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 127, 100\n3, 2400, Note_off_c, 0, 127, 0\n"
    "3, 3840, Note_on_c, 0, 127, 100\n3, 4320, Note_off_c, 0, 127, 0\n"
    "3, 5280, Note_on_c, 0, 127, 100\n3, 5760, Note_off_c, 0, 127, 0\n"
    "3, 5760, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n"
    "4, 1920, Note_on_c, 0, 127, 100\n4, 2400, Note_off_c, 0, 127, 0\n"
    "4, 3840, Note_on_c, 0, 127, 100\n4, 4320, Note_off_c, 0, 127, 0\n"
    "4, 5280, Note_on_c, 0, 127, 100\n4, 5760, Note_off_c, 0, 127, 0\n"
    "4, 5760, End_track\n"
    "0, 0, End_of_file\n";

constexpr uint32_t kBody = 0xE8CCA8;
uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }
int TickX(int ticks) { return (10 * ticks + 480) / 960; }

class ClipsSelectUi : public talvotest::EditSongTest {
protected:
    // The rows' screen tops and heights, from the strips beside them.
    bool Layout() {
        UiSession& ui = Ui();
        pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        if (!pane || !clips) return false;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            const UiWindow strip = ui.WaitWindow(name);
            if (!strip) return false;
            rows.push_back({clips.y + (strip.y - pane.y), strip.height});
        }
        return ui.WaitIdle();
    }
    int Left() const { return clips.x; }
    int Middle(int row) const { return rows[row].first + rows[row].second / 2; }
    // Clicks fall at one column, the shade is read at another: a click moves the now line to it.
    int ClipX() const { return Left() + TickX(3000); }
    int ProbeX() const { return Left() + TickX(3400); }
    // Which of the three clips show the selected body (anything but the plain body colour) two
    // pixels below their rows' tops, between notes and above the clips' names.
    std::string Selected() {
        const UiScreenshot shot = Ui().Screenshot();
        std::string out;
        for (int r = 0; r < 3; ++r) out += Rgb(shot.At(ProbeX(), rows[r].first + 2)) == kBody ? '-' : "ABC"[r];
        return out;
    }
    // The note-on ticks of each track of the saved song, track 2 first.
    std::map<int, std::vector<long>> Notes() {
        std::map<int, std::vector<long>> out;
        const std::string save = Saved();
        (void)save;
        for (const std::string& line :
             talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2}'")) {
            const int track = std::atoi(line.c_str());
            out[track].push_back(std::atol(line.c_str() + line.find(' ') + 1));
        }
        return out;
    }
    // The drop options asked for at a drop, answered by keys (empty: as they stand), then OK or,
    // with cancel, Escape.
    bool AnswerDropOptions(const char* keys = "", bool cancel = false) {
        UiSession& ui = Ui();
        if (!ui.WaitWindow("Drag and Drop Options").id || !ui.WaitWindow("As&k every time").id) return false;
        if (*keys && !ui.Key(keys)) return false;
        return ui.Key(cancel ? "Escape" : "Return") && ui.WaitNoWindow("Drag and Drop Options");
    }
    // The enabled item of the open menu with the text, clicked.
    bool Pick(const std::string& text) {
        UiSession& ui = Ui();
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    }
    // Which halves of Alpha's row show its clip's body two pixels below their tops: "U" the upper,
    // "L" the lower; "UL" while the clip fills the row.
    std::string AlphaLanes() {
        const UiScreenshot shot = Ui().Screenshot();
        const int top = rows[0].first, half = rows[0].second / 2;
        std::string out;
        out += Rgb(shot.At(ProbeX(), top + 2)) == kBody ? "U" : "";
        out += Rgb(shot.At(ProbeX(), top + half + 2)) == kBody ? "L" : "";
        return out;
    }
    bool Delete() {
        UiSession& ui = Ui();
        return ui.OpenMenu("ed") && ui.WaitWindow("Delete &Hole").id && ui.Key("Return") && ui.WaitNoWindow("Delete &Hole");
    }

    UiWindow pane, clips;
    std::vector<std::pair<int, int>> rows;
};

TEST_F(ClipsSelectUi, ClicksAndBandsSelectClipsAndDeleteRemovesThem) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "clips.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_EQ(Selected(), "---");

    struct Step {
        const char* what;
        const char* modifier;  // empty: a plain click
        int row;               // -1: empty space right of the clips in the first row
        const char* selected;
    };
    const Step steps[] = {
        {"a click selects the clip alone", "", 0, "A--"},
        {"Ctrl adds a clip", "ctrl", 2, "A-C"},
        {"Ctrl takes a selected clip out", "ctrl", 0, "--C"},
        {"Shift adds and keeps the rest", "shift", 1, "-BC"},
        {"a click on a selected clip keeps only it", "", 1, "-B-"},
        {"a click on empty space clears", "", -1, "---"},
    };
    int n = 0;
    for (const Step& s : steps) {
        // Two clicks in a row at one place would make a double click.
        const int x = s.row < 0 ? Left() + TickX(9600) : ClipX() + 6 * (n++ % 2);
        const int y = Middle(s.row < 0 ? 0 : s.row);
        ASSERT_TRUE(*s.modifier ? ui.ClickWith(x, y, s.modifier) : ui.Click(x, y)) << ui.Error();
        EXPECT_EQ(Selected(), s.selected) << s.what;
    }

    // Bands start on empty space: a clip that sticks out of the band by 4 pixels at an end is
    // still inside, by 5 it is not; drawn from bottom right to top left it selects the same.
    struct Band {
        const char* what;
        int x0, x1;  // pixels of the pane
        int fromRow, toRow;
        const char* selected;
    };
    const Band bands[] = {
        {"rows one and two", 15, 65, 0, 1, "AB-"},
        {"four pixels short of the starts", 65, 24, 1, 2, "-BC"},
        {"five pixels short of the starts", 65, 25, 0, 2, "---"},
        {"within four pixels of the end", 15, 57, 0, 0, "A--"},
        {"five pixels short of the ends", 15, 55, 0, 2, "---"},
        {"bottom right to top left", 65, 15, 2, 0, "ABC"},
    };
    for (const Band& b : bands) {
        ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
        const int y0 = b.fromRow <= b.toRow ? rows[b.fromRow].first + 2 : rows[b.fromRow].first + rows[b.fromRow].second - 2;
        const int y1 = b.fromRow <= b.toRow ? rows[b.toRow].first + rows[b.toRow].second - 2 : rows[b.toRow].first + 2;
        ASSERT_TRUE(ui.Drag(Left() + b.x0, y0, Left() + b.x1, y1)) << ui.Error();
        EXPECT_EQ(Selected(), b.selected) << b.what;
    }

    // Bands end with Escape: nothing is selected and no band is left on the screen.
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
    const UiScreenshot before = ui.Screenshot();
    ASSERT_TRUE(ui.MouseDown(Left() + 15, rows[0].first + 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(Left() + 40, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(Left() + 65, Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Selected(), "---") << "Escape ends the band";
    const UiScreenshot after = ui.Screenshot();
    int changed = 0;
    for (int y = clips.y; y < clips.y + clips.height; ++y)
        for (int x = clips.x; x < clips.x + 100; ++x) changed += after.At(x, y) != before.At(x, y);
    EXPECT_EQ(changed, 0) << "no band left behind";

    // Clips of rows one and three selected, then deleted: the second track keeps its notes.
    ASSERT_TRUE(ui.Click(ClipX(), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(ClipX(), Middle(2), "ctrl")) << ui.Error();
    ASSERT_EQ(Selected(), "A-C");
    ASSERT_TRUE(Delete()) << ui.Error();
    const std::map<int, std::vector<long>> left = Notes();
    const std::string deleted = FileBytes(song);
    EXPECT_EQ(left.count(2) + left.count(4), 0u) << "the selected clips' notes are gone";
    EXPECT_EQ(left.count(3) ? left.at(3) : std::vector<long>{}, (std::vector<long>{1920, 3840, 5280}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "undo gives the song back byte for byte";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), deleted) << "redo deletes them again";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Alt and a band select a time range on the rows it spans; Alt and Shift with nothing selected
// start the range at the pressed row only, from time 0 up to the press.
TEST_F(ClipsSelectUi, AltBandsSelectATimeRangeOnTheirRows) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "range.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();

    // Ticks 3360 to 4560 on the first two rows: only their middle notes lie in it.
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(Left() + TickX(3360), Middle(0), Left() + TickX(4560), Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(Delete()) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<long>{1920, 5280}));
    EXPECT_EQ(notes[3], (std::vector<long>{1920, 5280}));
    EXPECT_EQ(notes[4], (std::vector<long>{1920, 3840, 5280}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);

    // Nothing selected (the click put the now time at its tick 9600): Alt+Shift on the third row
    // at tick 4560 extends the empty range at the now time back to there, on that row only.
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(Left() + TickX(4560), Middle(2), "shift")) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(Delete()) << ui.Error();
    notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<long>{1920, 3840, 5280})) << "the rows above the press stay out";
    EXPECT_EQ(notes[3], (std::vector<long>{1920, 3840, 5280}));
    EXPECT_EQ(notes[4], (std::vector<long>{1920, 3840}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// A double click on a MIDI clip opens it in the MIDI viewer of the settings (the piano roll at
// first) and, as that viewer asks, leaves the selection empty instead of selecting the clip.
TEST_F(ClipsSelectUi, ADoubleClickOnAMidiClipOpensThePianoRoll) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "twice.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX(), Middle(2))) << ui.Error();
    ASSERT_EQ(Selected(), "--C");
    ASSERT_TRUE(ui.DoubleClick(ClipX() + 6, Middle(1))) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("twice.mid - Piano Roll - ")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Piano Roll Notes")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// A selected clip dragged 100 pixels right and one row down lands on the next track 100 pixels'
// time later, as one undo step; with Ctrl it is copied there and stays where it was; Escape
// during the drag changes nothing.
TEST_F(ClipsSelectUi, DragsMoveAndCopyClipsBetweenRows) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "drag.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::vector<long> own = {1920, 3840, 5280}, later = {11520, 13440, 14880};
    // 100 pixels at 10 pixels a quarter note are 9600 ticks.
    auto both = [&] {
        std::vector<long> v = own;
        v.insert(v.end(), later.begin(), later.end());
        return v;
    };

    // Each press a few pixels from the click before it, which would otherwise make a double click.
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.Drag(ClipX(), Middle(0), ClipX() + 100, Middle(1))) << ui.Error();
    ASSERT_TRUE(AnswerDropOptions()) << ui.Error() << ui.WindowList();
    std::map<int, std::vector<long>> notes = Notes();
    const std::string moved = FileBytes(song);
    EXPECT_EQ(notes.count(2), 0u) << "the clip left the first track";
    EXPECT_EQ(notes[3], both()) << "and landed on the second, 9600 ticks later";
    EXPECT_EQ(notes[4], own);
    // The clip where it landed is the selection: Delete takes it and nothing else.
    EXPECT_NE(Rgb(ui.PixelAt(ProbeX() + 100, rows[1].first + 2)), kBody) << "shown selected";
    ASSERT_TRUE(Delete()) << ui.Error();
    notes = Notes();
    EXPECT_EQ(notes[3], own) << "the moved clip deleted, the second track's own kept";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), moved);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes the move back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), moved);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);

    // Ctrl: the third track's clip copied one row up.
    ASSERT_TRUE(ui.Click(ClipX(), Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("ctrl")) << ui.Error();
    ASSERT_TRUE(ui.Drag(ClipX() + 6, Middle(2), ClipX() + 106, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("ctrl")) << ui.Error();
    ASSERT_TRUE(AnswerDropOptions()) << ui.Error();
    notes = Notes();
    EXPECT_EQ(notes[2], own);
    EXPECT_EQ(notes[3], both()) << "the copy on the second track";
    EXPECT_EQ(notes[4], own) << "the original stays";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);

    // Escape during a drag: nothing moves.
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(ClipX(), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 30, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 60, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "Escape ends the drag with nothing changed";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A drag cut short by a window that takes the mouse (here the close's question whether to save,
// cancelled) ends with nothing changed: no move, and not a click on the pressed clip either, which
// would have kept it alone in the selection and moved the now time to the press.
TEST_F(ClipsSelectUi, ADragWhoseMouseIsTakenChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "taken.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::vector<long> own = {1920, 3840, 5280};
    // An unsaved edit, so that the close asks: Charlie's clip deleted.
    ASSERT_TRUE(ui.Click(ClipX(), Middle(2))) << ui.Error();
    ASSERT_TRUE(Delete()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(ClipX(), Middle(1), "ctrl")) << ui.Error();
    // Charlie's row, without its clip, is left out of the reading.
    ASSERT_EQ(Selected().substr(0, 2), "AB");
    ASSERT_TRUE(GoToTime("9:01:000")) << ui.Error();
    ASSERT_EQ(NowTicks(), 8 * 3840);

    const int x = ProbeX() + 60, y = rows[1].first + 2;
    const uint32_t under = Rgb(ui.Screenshot().At(x, y));
    ASSERT_TRUE(ui.MouseDown(ClipX(), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 30, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 60, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the drag's image", [&] { return Rgb(ui.Screenshot().At(x, y)) != under; })) << ui.Error();
    ASSERT_TRUE(ui.RequestClose()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Cancel")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Cancel")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the image to go", [&] { return Rgb(ui.Screenshot().At(x, y)) == under; })) << ui.Error();

    EXPECT_EQ(Selected().substr(0, 2), "AB") << "both clips stay selected";
    EXPECT_EQ(NowTicks(), 8 * 3840) << "the now time stays";
    std::map<int, std::vector<long>> notes = Notes();
    EXPECT_EQ(notes[2], own) << "nothing moved";
    EXPECT_EQ(notes[3], own);
    EXPECT_EQ(notes.count(4), 0u) << "the edit before the drag kept";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Alpha's row in two lanes (the scale's Show Layers and Insert Layer, then the strip's lane
// button 3 after its echo button): its clip drawn in the upper lane, dragged straight down, lands
// in the lower one, times and track kept; undo takes it back up.
TEST_F(ClipsSelectUi, ADropIntoTheOtherLaneMovesTheClipToThatLayer) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "lanes.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const int scaleX = pane.x + pane.width + 6;
    ASSERT_TRUE(ui.Click(scaleX, Middle(0), 3) && Pick("Show &Layers") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(scaleX, Middle(0), 3) && Pick("&Insert Layer") && ui.WaitMenuClosed()) << ui.Error();
    // The lane button: mute, solo and arm (16 wide, one apart) from 162 before the band's right
    // end, echo 3 after arm, lanes 3 after echo, all 2 below the band's top.
    const UiWindow alpha = ui.WaitWindow("Alpha");
    const int laneLeft = std::max(alpha.width - 162, 38) + 3 * 17 + 2 + 16 + 3;
    ASSERT_TRUE(ui.Click(alpha.x + laneLeft + 7, alpha.y + 2 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int top = rows[0].first, half = rows[0].second / 2;
    const auto lanes = [&] { return AlphaLanes(); };
    ASSERT_TRUE(ui.WaitFor("the clip in the upper lane", [&] { return lanes() == "U"; })) << lanes();
    const std::map<int, std::vector<long>> before = Notes();

    ASSERT_TRUE(ui.Click(ClipX() + 6, top + half / 2)) << ui.Error();
    ASSERT_TRUE(ui.Drag(ClipX(), top + half / 2, ClipX(), top + half + half / 2)) << ui.Error();
    ASSERT_TRUE(AnswerDropOptions()) << ui.Error() << ui.WindowList();
    // The landed clip is selected: a click on an empty place shows its plain body again.
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(2))) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the clip in the lower lane", [&] { return lanes() == "L"; })) << lanes();
    EXPECT_EQ(Notes(), before) << "the same notes at the same times on the same track";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the clip back up", [&] { return lanes() == "U"; })) << lanes();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The drop options are asked for at a drop: Cancel drops nothing; Replace with "Ask every time"
// cleared drops Alpha's clip over Bravo's (the same times: Bravo's notes give way, not doubled),
// is one undo step and is kept under "DragDrop"; the next drop asks nothing and replaces again.
TEST_F(ClipsSelectUi, TheDropOptionsAskedAtADropAreUsedAndKept) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "options.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::vector<long> own = {1920, 3840, 5280}, later = {11520, 13440, 14880};
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const auto stored = [&](const std::string& name) {
        const std::string text = FileBytes(store), key = "\"" + name + "\" dword 0x";
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size(), 8), nullptr, 16);
    };

    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.Drag(ClipX(), Middle(0), ClipX(), Middle(1))) << ui.Error();
    ASSERT_TRUE(AnswerDropOptions("", true)) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "a cancelled drop changes nothing";
    EXPECT_EQ(stored("AskEveryTime"), -1) << "and stores nothing";

    ASSERT_TRUE(ui.Drag(ClipX() + 6, Middle(0), ClipX() + 6, Middle(1))) << ui.Error();
    ASSERT_TRUE(AnswerDropOptions("alt+r alt+k")) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    const std::string replaced = FileBytes(song);
    EXPECT_EQ(notes.count(2), 0u);
    EXPECT_EQ(notes[3], own) << "Bravo's notes under the dropped clip gave way";
    EXPECT_EQ(notes[4], own);
    EXPECT_EQ(stored("DropBehavior"), 1);
    EXPECT_EQ(stored("AskEveryTime"), 0);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes the drop back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), replaced);

    // Charlie's clip 100 pixels (9600 ticks) later onto Bravo: nothing asked, nothing there to
    // give way.
    ASSERT_TRUE(ui.Click(ClipX(), Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.Drag(ClipX() + 6, Middle(2), ClipX() + 106, Middle(1))) << ui.Error();
    notes = Notes();
    std::vector<long> both = own;
    both.insert(both.end(), later.begin(), later.end());
    EXPECT_EQ(notes[3], both);
    EXPECT_EQ(notes.count(4), 0u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The clip menu opens on a clip by the right button and by the menu key; a right click on a clip
// that is not selected makes it the selection first, and the menu's Delete acts on it.
TEST_F(ClipsSelectUi, TheClipMenuOpensByRightClickAndMenuKey) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "menu.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX(), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(1), 3)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("&Split Clips...");
    ASSERT_FALSE(items.empty()) << ui.Error();
    const char* expected[] = {"Cu&t", "&Copy", "&Paste", "&Delete...", "", "&Split Clips...", "Split at &Now",
                              "Appl&y Trimming", "Set Snap &Offset to Now", "Clip M&ute", "Mute T&ime Range", "",
                              "&Envelopes", "Show &Volume Envelope", "Show P&an Envelope", "Add &MIDI Envelope...",
                              "", "Clip E&ffects...", "Audio F&X", "", "MIDI F&X", "", "Clip P&roperties..."};
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].text, expected[i]) << i;
    EXPECT_FALSE(items[8].enabled) << "no audio clip is selected: no snap offset to set";
    EXPECT_TRUE(items[12].enabled && items[12].popup) << "Envelopes opens the track's envelope submenu";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(Selected(), "-B-") << "the right click selected the clip under it alone";

    // The menu key over the pane: the same menu; Delete there removes the selected clip.
    ASSERT_TRUE(ui.MouseMove(ClipX(), Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.Key("Menu")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("&Split Clips...").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Delete &Hole")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    EXPECT_EQ(notes.count(3), 0u);
    EXPECT_EQ(notes[2].size() + notes[4].size(), 6u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Nudge Later of setting 1 (10 milliseconds) moves the clip selected in the pane by 19 or 20
// ticks at 120 quarter notes a minute and 960 ticks a quarter (19.2 ticks), and Nudge Earlier
// takes it back to where it was; the Delete key then deletes it.
TEST_F(ClipsSelectUi, NudgesAndTheDeleteKeyActOnTheClipsSelectedInThePane) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "nudge.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX(), Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("pul")) << ui.Error();  // Process > Nudge > Nudge Later (Setting 1)
    std::map<int, std::vector<long>> notes = Notes();
    const std::vector<long> own = {1920, 3840, 5280};
    EXPECT_EQ(notes[2], own);
    EXPECT_EQ(notes[3], own);
    ASSERT_EQ(notes[4].size(), 3u);
    const long d = notes[4][0] - 1920;
    EXPECT_TRUE(d == 19 || d == 20) << d;
    EXPECT_EQ(notes[4], (std::vector<long>{1920 + d, 3840 + d, 5280 + d}));
    ASSERT_TRUE(ui.OpenMenu("pue")) << ui.Error();  // Nudge Earlier (Setting 1)
    EXPECT_EQ(Notes()[4], own);
    // The Delete key over the pane deletes the selected clip, through the same dialog.
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Delete &Hole")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
    EXPECT_EQ(Notes().count(4), 0u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Clip Properties from the clip menu: a new start and length are one undo step; the notes move
// with the start and the one past the new end leaves the saved file.
TEST_F(ClipsSelectUi, ClipPropertiesChangeStartAndLengthAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "props.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX(), Middle(1), 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Clip P&roperties...").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Clip Properties")) << ui.Error();
    // Name, then start 3840 (from 1920), then length 2400 (from 3840).
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("Moved")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("3840")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("2400")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    const std::string edited = FileBytes(song);
    const std::vector<long> own = {1920, 3840, 5280};
    EXPECT_EQ(notes[2], own);
    EXPECT_EQ(notes[3], (std::vector<long>{3840, 5760})) << "moved by 1920, the last note past the new end";
    EXPECT_EQ(notes[4], own);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes start and length back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), edited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Ctrl+Shift+D over the pane writes the clip layout into the temporary folder: 16-bit little
// endian text with CR LF line ends, a heading, then one line per row with that row's clips.
TEST_F(ClipsSelectUi, TheDiagnosticDumpListsEachRowsClips) {
    talvotest::TempDir temp;
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    OpenSong(kSong, "dump.mid");
    if (saved.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", saved.c_str(), 1);
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+d")) << ui.Error();
    const std::string path = temp.file("ClipsViewDump.txt");
    ASSERT_TRUE(ui.WaitFor("the dump", [&] { return !FileBytes(path).empty(); })) << ui.Error();
    const std::string bytes = FileBytes(path);
    EXPECT_EQ(bytes.substr(0, 4), std::string("C\0l\0", 4)) << "UTF-16LE without a byte-order mark";
    const std::vector<std::string> lines = talvotest::ToolLines("iconv -f UTF-16LE -t UTF-8 '" + path + "'");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Clips View Dump:");
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[size_t(i) + 1], "Track " + std::to_string(i + 1) + ": " + names[i] + ", 1920, 5760; ") << i;
    // Every line ends in CR LF, as 16-bit characters.
    size_t breaks = 0, crlf = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == '\n' && bytes[i + 1] == 0) {
            ++breaks;
            crlf += i >= 2 && bytes[i - 2] == '\r' && bytes[i - 1] == 0;
        }
    EXPECT_EQ(breaks, 4u);
    EXPECT_EQ(crlf, 4u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// During a drag the dragged clip is drawn where it would land, alpha-blended over the pane at the
// default Opacity of 170: each channel (170 x clip + 85 x pane) / 255, within 1. Where it came
// from the pane still shows it; Escape takes the image away.
TEST_F(ClipsSelectUi, TheDragImageIsBlendedOverThePane) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "image.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(ClipX() + 6, Middle(0))) << ui.Error();
    const UiScreenshot before = ui.Screenshot();
    ASSERT_TRUE(ui.MouseDown(ClipX(), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 50, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ClipX() + 100, Middle(1))) << ui.Error();
    const UiScreenshot during = ui.Screenshot();
    const int x0 = ProbeX(), y0 = rows[0].first + 2, x1 = x0 + 100, y1 = rows[1].first + 2;
    const uint32_t src = Rgb(before.At(x0, y0)), dst = Rgb(before.At(x1, y1)), got = Rgb(during.At(x1, y1));
    ASSERT_NE(src, dst) << "the clip and the place it goes to differ";
    for (int shift = 0; shift < 24; shift += 8) {
        const int s = int((src >> shift) & 0xFF), d = int((dst >> shift) & 0xFF), g = int((got >> shift) & 0xFF);
        const int expected = (170 * s + 85 * d) / 255;
        EXPECT_LE(std::abs(g - expected), 1) << "channel " << shift / 8 << ": " << g << " for " << expected;
    }
    EXPECT_EQ(Rgb(during.At(x0, y0)), src) << "the pane under the drag is as it was";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the image to go", [&] { return Rgb(ui.PixelAt(x1, y1)) == dst; })) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// View > Track Window > Show MIDI Lanes gives the MIDI tracks (every one while none is selected)
// their lanes in the clips pane as an audio track's lane button does: Alpha, with two layers
// shown from its scale's menu (which marks the project changed), then shows its clip in the
// upper lane only. The lanes come back with the saved project, and the command again takes them
// away: the clip fills the row.
TEST_F(ClipsSelectUi, ShowMidiLanesSplitsALayeredMidiRowAndComesBackWithTheProject) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "midilanes.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string project = home.file("midilanes.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("midilanes.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Layout()) << ui.Error();
    const int scaleX = pane.x + pane.width + 6;
    ASSERT_TRUE(ui.Click(scaleX, Middle(0), 3) && Pick("Show &Layers") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("midilanes.tvp* - Track")) << "Show Layers marks the project changed";
    ASSERT_TRUE(ui.Click(scaleX, Middle(0), 3) && Pick("&Insert Layer") && ui.WaitMenuClosed()) << ui.Error();
    const auto lanes = [&] { return AlphaLanes(); };
    // The menu item's check mark: "+" checked, "-" not, "?" not offered.
    const auto mark = [&]() {
        UiSession& now = Ui();
        std::string out = "?";
        if (now.OpenMenu("vn"))
            for (const talvotest::UiMenuItem& i : now.WaitMenu("S&how MIDI Lanes"))
                if (i.text == "S&how MIDI Lanes" && i.enabled) out = i.checked ? "+" : "-";
        now.Key("Escape Escape Escape");
        now.WaitMenuClosed();
        return out;
    };
    ASSERT_TRUE(ui.WaitFor("one lane", [&] { return lanes() == "UL"; })) << lanes();
    EXPECT_EQ(mark(), "-");
    ASSERT_TRUE(ui.OpenMenu("vnh") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("two lanes", [&] { return lanes() == "U"; })) << lanes();
    EXPECT_EQ(mark(), "+");
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("midilanes.tvp - Track")) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ASSERT_TRUE(session->Start()) << session->Error();
    UiSession& again = Ui();
    ASSERT_TRUE(again.WaitWindow("midilanes.tvp - Track")) << again.Error();
    rows.clear();
    ASSERT_TRUE(Layout()) << again.Error();
    EXPECT_TRUE(again.WaitFor("two lanes after reopening", [&] { return lanes() == "U"; })) << lanes();
    EXPECT_EQ(mark(), "+");
    ASSERT_TRUE(again.OpenMenu("vnh") && again.WaitIdle()) << again.Error();
    EXPECT_TRUE(again.WaitFor("one lane again", [&] { return lanes() == "UL"; })) << lanes();
    EXPECT_EQ(mark(), "-");
    EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
}
