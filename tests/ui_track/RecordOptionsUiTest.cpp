// Transport > Record Options as a user sets it. The punch times, their labels and the clip wipe
// take input only while automatic punch is checked; a punch-out before the punch-in comes back as
// the punch-in; OK with nothing changed leaves the project unmarked, a change marks it and the
// project saved and opened again shows the same settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Drives the Record Options, Automation Record Options and Auto Shuttle dialogs through the
// program's own windows and reads the results back from titles, edit texts and screen pixels.
// Setup saves a four-note song as a project, so a test starts from an unmarked title. Control
// finds a window by its exact name; the clicking, typing and reading helpers build on it and need
// the dialog open. They take the session as a parameter because one test reads the saved project
// in a second session.
class RecordOptionsUi : public talvotest::EditSongTest {
protected:
    // The wait for the saved title makes sure no test looks for the modified mark before the save
    // is through. Leaving early when the session is not ready does not stop the test body, so each
    // test asks Ready again.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "options.mid"));
        if (!Ready()) return;
        project = home.file("options.tvp");
        ASSERT_TRUE(Ui().AnswerFileDialog("fa", "Save As", project)) << Ui().Error();
        ASSERT_TRUE(Ui().WaitWindow("options.tvp - Track")) << Ui().Error() << Ui().WindowList();
    }
    // Looks for the star after the project's name once, without waiting, so call it after the
    // dialog has closed. It watches only the fixture's own session.
    bool Modified() { return !Ui().FindWindows("options.tvp* - Track").empty(); }
    bool OpenDialog(UiSession& ui) {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Record Options...") && ui.WaitWindow("Record Options");
    }
    // The ampersands belong to the name and must be given. With no exact match the result is an
    // empty window, which tests as false.
    static UiWindow Control(UiSession& ui, const std::string& name) {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) return w;
        return UiWindow{};
    }
    // Clicks 6 pixels in from the left, on the mark box. True means the click went out, not that
    // the control changed: a greyed control gives true as well, and the tests rely on that.
    static bool Press(UiSession& ui, const std::string& name) {
        const UiWindow w = Control(ui, name);
        return w && ui.Click(w.x + 6, w.CentreY()) && ui.WaitIdle();
    }
    // A check box or radio button shows its mark: dark pixels inside the 13-pixel box at its left.
    static bool Marked(UiSession& ui, const std::string& name) {
        const UiWindow w = Control(ui, name);
        // A control that is not found reads as unmarked.
        if (!w) return false;
        const talvotest::UiScreenshot shot = ui.Screenshot(w.x, w.y, 16, w.height);
        // Columns 4 to 9 and the five rows about the centre lie within the box's frame, so a dark
        // frame is not taken for a mark.
        for (int x = w.x + 4; x <= w.x + 9; ++x)
            for (int y = w.CentreY() - 2; y <= w.CentreY() + 2; ++y) {
                const uint32_t p = shot.At(x, y);
                // The three colour bytes must sum to less than 288, an average below 96: black
                // gives 0 and counts, a mid grey of 128 each gives 384 and does not. As a sum, it
                // does not depend on the channels' order.
                if ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < 3 * 0x60) return true;
            }
        return false;
    }
    // The text of the edit right of the label.
    static std::string FieldRightOf(UiSession& ui, const std::string& label) {
        const UiWindow l = Control(ui, label);
        UiWindow best;
        // The edit is found by its place: its left edge lies from 1 pixel inside the label's right
        // end to 39 beyond it, the centres differ by less than 4, and it is taller than the label.
        // For a label at x 10, 50 wide, that is a left edge from 59 to 99. If several fit, the
        // last one listed wins.
        for (const UiWindow& w : ui.FindWindows(""))
            if (l && w.x > l.x + l.width - 2 && w.x < l.x + l.width + 40 && std::abs(w.CentreY() - l.CentreY()) < 4 &&
                w.height > l.height)
                best = w;
        // The marker text tells a missing edit from an empty one.
        return best ? ui.WindowText(best.id) : "(no field)";
    }
    static bool TypeInto(UiSession& ui, const std::string& label, const std::string& text) {
        const UiWindow l = Control(ui, label);
        // Home and shift+End select the old text, so the typing replaces it. As with Press, true
        // does not mean the field took the text; read it back to know.
        return l && ui.Click(l.x + l.width + 20, l.CentreY()) && ui.Key("Home shift+End") && ui.Type(text) && ui.WaitIdle();
    }

    std::string project;
};

TEST_F(RecordOptionsUi, PunchControlsTakeInputOnlyWithAutomaticPunch) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenDialog(ui)) << ui.Error();
    EXPECT_TRUE(Marked(ui, "&Add to it"));
    EXPECT_FALSE(Marked(ui, "Automatic &punch"));
    EXPECT_FALSE(Marked(ui, "&Wipe the clips in the punch range"));
    // Each row: what is clicked, then whether the wipe box and the punch-in field took the input.
    struct Step {
        const char* click;
        bool punch;
    } steps[] = {{nullptr, false}, {"Automatic &punch", true}, {"&Replace it", true}, {"Automatic &punch", false}};
    // The value the wipe box should show, carried from row to row since the dialog stays open. It
    // flips only in rows with punch on: false as opened, true, false again, and still false after
    // the last click on the greyed box.
    bool wipe = false;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click ? s.click : "as opened");
        if (s.click) {
            ASSERT_TRUE(Press(ui, s.click)) << ui.Error();
        }
        EXPECT_EQ(Marked(ui, "Automatic &punch"), s.punch);
        const std::string before = FieldRightOf(ui, "Punch &in:");
        ASSERT_TRUE(Press(ui, "&Wipe the clips in the punch range")) << ui.Error();
        if (s.punch) wipe = !wipe;
        EXPECT_EQ(Marked(ui, "&Wipe the clips in the punch range"), wipe) << "a greyed box keeps its value";
        ASSERT_TRUE(TypeInto(ui, "Punch &in:", "2:01:000")) << ui.Error();
        if (!s.punch) {
            EXPECT_EQ(FieldRightOf(ui, "Punch &in:"), before) << "a greyed field takes no typing";
        }
    }
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Record Options")) << ui.Error();
    EXPECT_FALSE(Modified()) << "Cancel changes nothing";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(RecordOptionsUi, OkKeepsTheRangeOrderedMarksOnlyAChangeAndTheProjectKeepsIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenDialog(ui)) << ui.Error();
    const std::string in = FieldRightOf(ui, "Punch &in:"), out = FieldRightOf(ui, "Punch &out:");
    // Return stands in only if the button could not be clicked.
    ASSERT_TRUE(Press(ui, "OK") || (ui.Key("Return") && ui.WaitIdle())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Record Options")) << ui.Error();
    EXPECT_FALSE(Modified()) << "OK with nothing changed";

    // Punch-out before punch-in: both come back as the punch-in.
    struct Case {
        const char* in;
        const char* out;
        const char* inAfter;
        const char* outAfter;
    } cases[] = {
        {"3:01:000", "2:01:000", "3:01:000", "3:01:000"},
        {"2:01:000", "4:01:000", "2:01:000", "4:01:000"},
        {"2:02:000", "2:01:960", "2:02:000", "2:02:000"},
    };
    // The settings carry over from round to round. The last row leaves both times at 2:02:000,
    // which the reopened project must show at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.out);
        ASSERT_TRUE(OpenDialog(ui)) << ui.Error();
        // Punch stays on after the first round's OK; pressing it again would switch it off and
        // grey the fields about to be typed into.
        if (!Marked(ui, "Automatic &punch")) {
            ASSERT_TRUE(Press(ui, "Automatic &punch")) << ui.Error();
        }
        ASSERT_TRUE(TypeInto(ui, "Punch &in:", c.in) && TypeInto(ui, "Punch &out:", c.out)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Record Options")) << ui.Error();
        EXPECT_TRUE(Modified());
        // Opened afresh, the dialog shows what OK stored, not merely what was typed. Escape then
        // closes it without storing again.
        ASSERT_TRUE(OpenDialog(ui)) << ui.Error();
        EXPECT_EQ(FieldRightOf(ui, "Punch &in:"), c.inAfter);
        EXPECT_EQ(FieldRightOf(ui, "Punch &out:"), c.outAfter);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Record Options")) << ui.Error();
    }
    EXPECT_NE(in + out, "");

    // Every other setting changed, saved, and the project opened again.
    ASSERT_TRUE(OpenDialog(ui)) << ui.Error();
    // Automatic punch is left out because the rounds above left it on, and the wipe box needs it
    // on to take the click.
    for (const char* name : {"&Replace it", "&Wipe the clips in the punch range", "On &new tracks",
                             "New take &lane where takes overlap"})
        ASSERT_TRUE(Press(ui, name)) << name << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Record Options")) << ui.Error();
    // The title without its star shows that the save is done, so the plain Quit that follows has
    // no changes to ask about.
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitWindow("options.tvp - Track")) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    // Started only after the first session has quit, in the same home folder. The helpers must now
    // be given this session, and the star is looked for directly below because Modified would ask
    // the first one.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start() && again.WaitWindow("options.tvp - Track") && again.WaitIdle()) << again.Error();
    ASSERT_TRUE(OpenDialog(again)) << again.Error();
    for (const char* name : {"&Replace it", "Automatic &punch", "&Wipe the clips in the punch range", "On &new tracks",
                             "New take &lane where takes overlap"})
        EXPECT_TRUE(Marked(again, name)) << name;
    for (const char* name : {"&Add to it", "As &takes in one track"}) EXPECT_FALSE(Marked(again, name)) << name;
    EXPECT_EQ(FieldRightOf(again, "Punch &in:"), "2:02:000");
    EXPECT_EQ(FieldRightOf(again, "Punch &out:"), "2:02:000");
    ASSERT_TRUE(again.Key("Escape") && again.WaitNoWindow("Record Options")) << again.Error();
    EXPECT_TRUE(again.FindWindows("options.tvp* - Track").empty());
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// Transport > Automation Record Options: the envelopes record by touch, the only mode the
// automation keeps, so the punch range takes no input; OK changes nothing.
TEST_F(RecordOptionsUi, AutomationRecordOptionsOpenOnTouchWithTheRangeClosed) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Automation Record Options...") &&
                ui.WaitWindow("Automation Record Options"))
        << ui.Error() << ui.WindowList();
    EXPECT_TRUE(Marked(ui, "&Touch"));
    EXPECT_FALSE(Marked(ui, "Automatic &punch"));
    // Neither the greyed modes nor the greyed range take input.
    ASSERT_TRUE(Press(ui, "Automatic &punch")) << ui.Error();
    EXPECT_TRUE(Marked(ui, "&Touch"));
    const std::string before = FieldRightOf(ui, "Punch &out:");
    ASSERT_TRUE(TypeInto(ui, "Punch &out:", "3:01:000")) << ui.Error();
    EXPECT_EQ(FieldRightOf(ui, "Punch &out:"), before);
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Automation Record Options")) << ui.Error();
    EXPECT_FALSE(Modified()) << "OK with nothing changed";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Transport > Auto Shuttle: the range switch follows the shuttle switch and is closed with it
// off; a thru before the from keeps the dialog open; OK puts the shuttle in force.
TEST_F(RecordOptionsUi, AutoShuttleRangeFollowsItsSwitchAndAReversedRangeKeepsTheDialog) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto open = [&] {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Auto Shuttle...") && ui.WaitWindow("Auto Shuttle");
    };
    // Reads the check mark from the open Transport menu, then closes the menu so that the next
    // menu call starts clean. A menu that fails to open or close also gives false.
    const auto loopChecked = [&] {
        bool checked = false;
        if (!ui.OpenMenu("t")) return false;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("Loop Play&back"))
            if (i.text == "Loop Play&back") checked = i.checked;
        ui.Key("Escape Escape");
        return ui.WaitMenuClosed() && checked;
    };
    ASSERT_TRUE(open()) << ui.Error() << ui.WindowList();
    struct Step {
        const char* click;
        bool shuttle, range;
    } steps[] = {{nullptr, false, false},
                 {"Play only the &range", false, false},  // greyed: takes no click
                 {"&Auto shuttle", true, true},
                 {"Play only the &range", true, false},
                 {"&Auto shuttle", false, false},
                 {"&Auto shuttle", true, true}};
    // The rows build on each other. Switching the shuttle on marks the range too, even after the
    // range was cleared by hand, and the last row leaves both on, as the loop check below needs.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click ? s.click : "as opened");
        if (s.click) {
            ASSERT_TRUE(Press(ui, s.click)) << ui.Error();
        }
        EXPECT_EQ(Marked(ui, "&Auto shuttle"), s.shuttle);
        EXPECT_EQ(Marked(ui, "Play only the &range"), s.range);
    }
    ASSERT_TRUE(TypeInto(ui, "&From:", "1:02:000") && TypeInto(ui, "&Thru:", "1:01:480")) << ui.Error();
    // Waits for idle, not for the window to go, since the dialog is expected to stay.
    ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("Auto Shuttle").empty()) << "a reversed range is refused";
    // Only the thru is typed again: the from must have survived the refusal, and reads 1:02:000
    // when the dialog is reopened.
    ASSERT_TRUE(TypeInto(ui, "&Thru:", "2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Auto Shuttle")) << ui.Error();
    EXPECT_TRUE(loopChecked()) << "both switches on: the range is in force";
    EXPECT_TRUE(Modified());
    ASSERT_TRUE(open()) << ui.Error();
    EXPECT_EQ(FieldRightOf(ui, "&From:"), "1:02:000");
    EXPECT_EQ(FieldRightOf(ui, "&Thru:"), "2:01:000");
    EXPECT_TRUE(Marked(ui, "Play only the &range"));
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Auto Shuttle")) << ui.Error();
    // The accepted shuttle leaves the project changed and unsaved, so this test quits by
    // discarding where the others use a plain Quit.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
