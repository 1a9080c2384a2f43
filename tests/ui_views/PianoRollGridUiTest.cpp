// The piano roll's grid lines, snap and the values new notes take, as a user meets them: the grid
// lines' arrow picks their spacing (drawn once its button is on, in the notes and in the
// controller pane, x = ticks x 96 / 960 from the grid's left edge) or lets them follow the snap;
// the snap's arrow picks the interval the draw tool puts a note's start down to, its button turns
// the snap off; the eraser button and the zoom band (Ctrl+Shift+X, a right click during it for the
// pitches alone) change what the grid's tools do; a note given a velocity, a channel and a length
// in its properties dialog makes the next drawn note like it; the lines and the snap come back
// with the window. Each edit is read back from the program's save with midicsv.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using pianorollui::kTrackColour;
using pianorollui::Notes;
using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv = pianorollui::kThreeNotesCsv;

// The grid's ground and its rules' colour.
constexpr uint32_t kGround = 0xF4 | 0xF4 << 8 | 0xECu << 16;
constexpr uint32_t kRule = 0xB8 | 0xB8 << 8 | 0xB0u << 16;

class PianoRollGridUi : public talvotest::EditSongTest {
protected:
    // Frames of the bar's picture, by the button's place on the bar.
    static constexpr int kSelectImage = 0, kDrawImage = 1, kEighthImage = 5, kPaneImage = 10, kSnapImage = 14, kGridImage = 15,
                         kEraseImage = 16;

    void OpenRoll() { ASSERT_TRUE(pianorollui::OpenPianoRoll(Ui(), &grid, &bar, &top60, &row)) << Ui().Error(); }
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    bool Button(int image, int* x, int* y) { return pianorollui::FindBarImage(Ui().Screenshot(), bar, image, x, y); }
    bool ClickButton(int image) {
        int x = 0, y = 0;
        return Button(image, &x, &y) && Ui().Click(x + 4, y + 4);
    }
    // A drop-down button's arrow, right of its 23-pixel face; the menu that opens, by one item.
    std::vector<UiMenuItem> OpenArrow(int image, const std::string& item) {
        int x = 0, y = 0;
        if (!Button(image, &x, &y) || !Ui().Click(x + 23 + 6, y + 8)) return {};
        return Ui().WaitMenu(item);
    }
    static const UiMenuItem* Item(const std::vector<UiMenuItem>& menu, const std::string& text) {
        for (const UiMenuItem& i : menu)
            if (i.text == text) return &i;
        return nullptr;
    }
    bool Choose(const std::vector<UiMenuItem>& menu, const std::string& text) {
        const UiMenuItem* i = Item(menu, text);
        return i && Ui().Click((i->left + i->right) / 2, (i->top + i->bottom) / 2) && Ui().WaitMenuClosed();
    }
    // The checked items of a menu.
    static std::set<std::string> Checked(const std::vector<UiMenuItem>& menu) {
        std::set<std::string> out;
        for (const UiMenuItem& i : menu)
            if (i.checked) out.insert(i.text);
        return out;
    }
    // A rule at the ticks: the rule colour down a column of the empty row of pitch 62, beside
    // ground two pixels on.
    bool RuleAt(const UiScreenshot& shot, long ticks) const {
        const int y = Y(62) + row / 2;
        return (shot.At(X(ticks), y) & 0xFFFFFF) == kRule && (shot.At(X(ticks) + 2, y) & 0xFFFFFF) == kGround;
    }
    std::string Save() {
        EXPECT_TRUE(Ui().Key("ctrl+s")) << Ui().Error();
        EXPECT_TRUE(Ui().WaitIdle()) << Ui().Error();
        return talvotest::FileBytes(song);
    }

    UiWindow grid, bar;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollGridUi, GridLinesFollowTheirMenuAndTheSnapPutsDrawnNotesDown) {
    OpenSong(kSongCsv, "grid.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // A new window: lines a quarter apart at their own spacing, not following the snap; the snap
    // on at sixteenths.
    std::vector<UiMenuItem> menu = OpenArrow(kGridImage, "&Follow Snap");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    EXPECT_EQ(Checked(menu), std::set<std::string>{"&Quarter"});
    ASSERT_TRUE(Choose(menu, "&Sixteenth")) << ui.Error();
    menu = OpenArrow(kSnapImage, "&Snap to Grid");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    EXPECT_EQ(Checked(menu), (std::set<std::string>{"&Snap to Grid", "S&ixteenth"}));
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    {
        // The spacing chosen is not drawn until the grid lines' button is on.
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_FALSE(RuleAt(shot, 240));
        EXPECT_TRUE(RuleAt(shot, 960));
    }
    ASSERT_TRUE(ClickButton(kGridImage)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        for (long t : {240L, 480L, 720L, 2640L}) EXPECT_TRUE(RuleAt(shot, t)) << t;
        EXPECT_FALSE(RuleAt(shot, 320));
    }
    // The controller pane under the notes has the same rules, at the same x.
    ASSERT_TRUE(ClickButton(kPaneImage)) << ui.Error();
    UiWindow pane;
    ASSERT_TRUE(ui.WaitFor("the controller pane", [&] {
        for (const UiWindow& w : ui.FindWindows("Piano Roll Controllers"))
            if (w.height > 20) pane = w;
        return bool(pane);
    })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        const int y = pane.y + pane.height / 2;
        const auto paneRule = [&](long t) {
            const int x = pane.x + (X(t) - grid.x);
            return (shot.At(x, y) & 0xFFFFFF) == kRule && (shot.At(x + 2, y) & 0xFFFFFF) == kGround;
        };
        for (long t : {240L, 480L, 720L}) EXPECT_TRUE(paneRule(t)) << t;
        EXPECT_FALSE(paneRule(320));
    }

    // The snap at eighth triplets, and the lines following it.
    menu = OpenArrow(kSnapImage, "&Snap to Grid");
    ASSERT_TRUE(Choose(menu, "Eighth Tr&iplet")) << ui.Error();
    menu = OpenArrow(kGridImage, "&Follow Snap");
    ASSERT_TRUE(Choose(menu, "&Follow Snap")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        for (long t : {320L, 640L, 2560L}) EXPECT_TRUE(RuleAt(shot, t)) << t;
        EXPECT_FALSE(RuleAt(shot, 240));
    }
    menu = OpenArrow(kGridImage, "&Follow Snap");
    EXPECT_EQ(Checked(menu), std::set<std::string>{"&Follow Snap"}) << "a spacing is checked only while not following";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    // Eighths drawn: a press at tick 1300 starts the note at the eighth triplet before it.
    ASSERT_TRUE(ClickButton(kEighthImage)) << ui.Error();
    ASSERT_TRUE(ClickButton(kDrawImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1300), Y(72) + row / 2)) << ui.Error();
    // The snap off: where the press is, to the tick; the lines that followed it go back to quarters.
    ASSERT_TRUE(ClickButton(kSnapImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1700), Y(74) + row / 2)) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_TRUE(RuleAt(shot, 3840 + 960));
        EXPECT_FALSE(RuleAt(shot, 3840 + 320));
    }
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0",
                                                   "72@1280+480/100/0", "74@1700+480/100/0"}));
    menu = OpenArrow(kSnapImage, "&Snap to Grid");
    EXPECT_EQ(Checked(menu), std::set<std::string>{"Eighth Tr&iplet"}) << "the interval stays while the snap is off";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// In 3/4 the snap's lines start again at each barline, as the grid of the time ruler above lays
// them: at a half note's snap measure 2 starts at 2880 and its lines are 2880 and 4800, not the
// multiples of 1920. The ruler and the notes snap by that one grid: a click in the ruler's lower
// rows sets the now time to the nearest line, a drawn note starts at the line before the press.
TEST_F(PianoRollGridUi, TheSnapIsTheRulersGridRestartingAtEachBarline) {
    OpenSong("0, 0, Header, 0, 1, 960\n"
             "1, 0, Start_track\n1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Tempo, 500000\n"
             "1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_off_c, 0, 60, 0\n1, 11520, End_track\n"
             "0, 0, End_of_file\n",
             "waltz.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
    ASSERT_TRUE(ruler) << ui.WindowList();
    std::vector<UiMenuItem> menu = OpenArrow(kSnapImage, "&Snap to Grid");
    ASSERT_TRUE(Choose(menu, "&Half")) << ui.Error();
    const int lowerY = ruler.y + ruler.height * 3 / 4 - 2;
    const struct {
        long at, now;
    } clicks[] = {{3100, 2880}, {4500, 4800}, {2000, 1920}, {6900, 7680}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.at);
        ASSERT_TRUE(ui.Click(ruler.x + static_cast<int>(c.at * 96 / 960), lowerY) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui, 2880), c.now);
    }
    // Eighths drawn at 3100 and 5000: from 2880 and 4800.
    ASSERT_TRUE(ClickButton(kEighthImage) && ClickButton(kDrawImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(3100), Y(72) + row / 2) && ui.Click(X(5000), Y(74) + row / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "72@2880+480/100/0", "74@4800+480/100/0"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The eraser button turns the draw tool into an eraser until another tool is chosen; the zoom
// band zooms onto what it covers without selecting, and the same keys bring the tool back that
// was on before.
TEST_F(PianoRollGridUi, TheEraserAndTheZoomBandChangeWhatThePointerDoes) {
    OpenSong(kSongCsv, "erase.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(ClickButton(kEraseImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(960) + 10, Y(64) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, Y(70) + row / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "67@1920+480/100/0"})) << "erased, nothing drawn";
    // The select tool turns the eraser off; the draw tool then draws.
    ASSERT_TRUE(ClickButton(kSelectImage)) << ui.Error();
    ASSERT_TRUE(ClickButton(kDrawImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, Y(70) + row / 2)) << ui.Error();
    const std::string drawn = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "67@1920+480/100/0", "70@2880+960/100/0"}));

    // The zoom band over note 67: the grid's middle column, empty before, shows the note after;
    // nothing was selected, so Delete removes nothing.
    const int middle = grid.x + grid.width / 2;
    const auto noteInColumn = [&](const UiScreenshot& shot) {
        for (int y = grid.y; y < grid.y + grid.height; ++y)
            if ((shot.At(middle, y) & 0xFFFFFF) == kTrackColour) return true;
        return false;
    };
    ASSERT_FALSE(noteInColumn(ui.Screenshot()));
    ASSERT_TRUE(ui.Key("ctrl+shift+x")) << ui.Error();
    // A right click during the band leaves the time alone (the pitches only).
    ASSERT_TRUE(ui.MouseDown(X(1000), Y(68))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2000), Y(67))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(3200), Y(66))) << ui.Error();
    ASSERT_TRUE(ui.Click(X(3200), Y(66), 3)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(noteInColumn(ui.Screenshot())) << "a band for the pitches zoomed the time";
    // Over both axes, the rows the band covers being all those shown (note 67 among them).
    ASSERT_TRUE(ui.Drag(X(1000), grid.y + 2, X(3200), grid.y + grid.height - 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(noteInColumn(ui.Screenshot())) << "the band's ticks fill the grid";
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    EXPECT_EQ(Save(), drawn) << "the band selected notes";
    // The keys again: the draw tool is back and draws where it is clicked.
    ASSERT_TRUE(ui.Key("ctrl+shift+x")) << ui.Error();
    ASSERT_TRUE(ui.Click(grid.x + 2, grid.y + grid.height / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song).size(), 4u) << "the draw tool did not come back";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The properties dialog's velocity, channel and duration are what the next note drawn gets; a
// drawn note's own length then becomes the step.
TEST_F(PianoRollGridUi, NewNotesTakeTheValuesLastGivenInTheNotePropertiesDialog) {
    OpenSong(kSongCsv, "remember.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(ui.Click(X(960) + 8, Y(64) + row / 2, 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Note Properties")) << ui.Error();
    // Time, pitch, velocity, duration, channel.
    for (const char* field : {"", "", "77", "600", "3"}) {
        if (*field) {
            ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
            ASSERT_TRUE(ui.Type(field)) << ui.Error();
        }
        ASSERT_TRUE(ui.Key("Tab")) << ui.Error();
    }
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Note Properties")) << ui.Error();

    ASSERT_TRUE(ClickButton(kDrawImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1440) + 1, Y(72) + row / 2)) << ui.Error();
    // A drawn note stretched to a half note: the next one is a half note too, with its velocity.
    ASSERT_TRUE(ui.MouseDown(X(2400) + 1, Y(71) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2400) + 100, Y(71) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2400 + 1920) + 1, Y(71) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(4320) + 1, Y(69) + row / 2)) << ui.Error();
    Save();
    // The save writes the track's own channel; the inspector tells the one the notes hold.
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "64@960+600/77/0", "67@1920+480/100/0",
                                                   "72@1440+600/77/0", "71@2400+1920/77/0", "69@4320+1920/77/0"}));
    ASSERT_TRUE(ClickButton(kSelectImage)) << ui.Error();
    for (long t : {1440L, 4320L}) {
        ASSERT_TRUE(ui.Click(X(t) + 8, Y(t == 1440 ? 72 : 69) + row / 2)) << ui.Error();
        const UiWindow field = pianorollui::InspectorField(ui, "Chan");
        ASSERT_TRUE(field) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("channel 3", [&] { return ui.WindowText(field.id) == "3"; }))
            << t << ": " << ui.WindowText(field.id);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The grid lines' spacing and switch and the snap's interval go with the window's state: a closed
// window's come back in the next one, in this program and in the next.
TEST_F(PianoRollGridUi, TheGridLinesAndTheSnapComeBackWithTheWindow) {
    OpenSong(kSongCsv, "state.mid");
    if (!Ready()) return;
    OpenRoll();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Choose(OpenArrow(kGridImage, "&Follow Snap"), "Eighth Tr&iplet")) << Ui().Error();
    ASSERT_TRUE(ClickButton(kGridImage)) << Ui().Error();
    ASSERT_TRUE(Choose(OpenArrow(kSnapImage, "&Snap to Grid"), "&Eighth")) << Ui().Error();
    const auto closeRoll = [&] {
        const UiWindow frame = Ui().WaitWindow(" - Piano Roll - ");
        return frame && Ui().Click(frame.x + frame.width - 14, frame.y + 9) && Ui().WaitNoWindow(" - Piano Roll - ");
    };
    ASSERT_TRUE(closeRoll()) << Ui().Error();

    for (int program = 0; program < 2; ++program) {
        SCOPED_TRACE(program ? "the next program" : "this program");
        if (program) {
            EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
            session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
            ASSERT_TRUE(session->Start()) << session->Error();
        }
        UiSession& ui = Ui();
        OpenRoll();
        if (HasFatalFailure()) return;
        {
            const UiScreenshot shot = ui.Screenshot();
            EXPECT_TRUE(RuleAt(shot, 320));
            EXPECT_TRUE(RuleAt(shot, 640));
            EXPECT_FALSE(RuleAt(shot, 240));
        }
        std::vector<UiMenuItem> menu = OpenArrow(kGridImage, "&Follow Snap");
        EXPECT_EQ(Checked(menu), std::set<std::string>{"Eighth Tr&iplet"});
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        menu = OpenArrow(kSnapImage, "&Snap to Grid");
        EXPECT_EQ(Checked(menu), (std::set<std::string>{"&Snap to Grid", "&Eighth"}));
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }
    // The draw tool snaps to eighths: a press at tick 1300 draws from 960.
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickButton(kDrawImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1300), Y(72) + row / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0",
                                                   "72@960+960/100/0"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The note grid's menu of its empty space: its edit and process commands reach the project.
TEST_F(PianoRollGridUi, TheEmptySpaceMenuOffersTheEditsOfTheNotes) {
    OpenSong(kSongCsv, "menu.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // Note 64 selected, then deleted through the main menu; the grid's menu undoes it.
    const std::string before = Save();
    ASSERT_TRUE(ui.Click(X(960) + 8, Y(64) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    const std::string deleted = Save();
    ASSERT_NE(deleted, before);
    ASSERT_TRUE(ui.Click(X(4800), Y(62) + row / 2, 3)) << ui.Error();
    const std::vector<UiMenuItem> menu = ui.WaitMenu("Select by &Time...");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    const UiMenuItem* effects = Item(menu, "MIDI Effects: None");
    ASSERT_TRUE(effects);
    EXPECT_FALSE(effects->enabled) << "no MIDI effects can be hosted";
    for (const char* text : {"&Paste...", "&Quantize...", "&Transpose...", "Scale &Velocity...", "&Length..."})
        EXPECT_TRUE(Item(menu, text)) << text;
    // The undo item names the step it takes back.
    const UiMenuItem* undo = Item(menu, "&Undo Erase Notes");
    ASSERT_TRUE(undo && undo->enabled);
    ASSERT_TRUE(Choose(menu, undo->text)) << ui.Error();
    EXPECT_EQ(Save(), before) << "the grid menu's undo";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
