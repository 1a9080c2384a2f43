// The track window's own commands as the View menu's Track Window submenu offers them, with their
// enable and check marks read from the menu after each step of a table: the layout undo and redo
// follow the layout undo list, the fits need a shown strip, Show Only Selected Tracks a selected
// track, Show All Tracks a hidden one; the bus row's and the crossfade option's marks follow their
// state. Only the selected track, fitted to the pane, stays after Show Only Selected Tracks, one
// layout undo shows the others again, and Show All Tracks shows them (Charlie then lies below the
// pane's foot, under the tall Bravo).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 0, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n4, 0, End_track\n"
    "0, 0, End_of_file\n";

// An item's marks: "on" enabled, "off" greyed, with "+" when checked.
std::string Marks(const UiMenuItem& i) { return std::string(i.enabled ? "on" : "off") + (i.checked ? "+" : ""); }

class TrackWindowCommandsUi : public talvotest::EditSongTest {
protected:
    // The submenu's items by their text.
    std::map<std::string, UiMenuItem> Items() {
        UiSession& ui = Ui();
        std::map<std::string, UiMenuItem> out;
        if (ui.OpenMenu("vn"))
            for (const UiMenuItem& i : ui.WaitMenu("&Undo Layout"))
                if (!i.separator) out[i.text] = i;
        ui.Key("Escape Escape Escape");
        ui.WaitMenuClosed();
        return out;
    }
    bool Shown(const std::string& name) {
        for (const UiWindow& w : Ui().FindWindows(name))
            if (w.name == name) return true;
        return false;
    }
};

TEST_F(TrackWindowCommandsUi, EachCommandsMarksFollowTheWindowsState) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "commands.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    ASSERT_TRUE(ui.WaitWindow("Alpha") && ui.WaitWindow("Charlie")) << ui.Error();
    const bool crossfades = Items()["Automatic &Crossfades"].checked;
    const std::string fade = crossfades ? "on+" : "on", unfade = crossfades ? "on" : "on+";

    struct Step {
        const char* what;
        std::function<bool()> act;
        // Item text -> marks.
        std::map<std::string, std::string> marks;
        std::vector<std::string> shown, hidden;
    };
    auto strip = [&](const char* name) { return ui.WaitWindow(name); };
    const Step steps[] = {
        {"at the start", [] { return true; },
         {{"&Undo Layout", "off"}, {"&Redo Layout", "off"}, {"Fit &Tracks to Window", "on"},
          {"Fit &Project to Window", "on"}, {"Show &Only Selected Tracks", "off"}, {"Show &All Tracks", "off"},
          {"&Bus Row", "on+"}, {"Automatic &Crossfades", fade}},
         {"Alpha", "Bravo", "Charlie"}, {}},
        {"the strips fitted", [&] { return ui.Key("ctrl+shift+h"); },
         {{"&Undo Layout", "on"}, {"&Redo Layout", "off"}}, {}, {}},
        {"the fit undone", [&] { return ui.Key("ctrl+shift+z"); },
         {{"&Undo Layout", "off"}, {"&Redo Layout", "on"}}, {}, {}},
        {"Bravo selected",
         [&] {
             const UiWindow w = strip("Bravo");
             return w && ui.Click(w.x + 17, w.y + 5);
         },
         {{"Show &Only Selected Tracks", "on"}, {"Show &All Tracks", "off"}}, {}, {}},
        {"only the selected track shown", [&] { return ui.OpenMenu("vno"); },
         {{"Show &Only Selected Tracks", "off"}, {"Show &All Tracks", "on"}, {"&Undo Layout", "on"},
          {"&Redo Layout", "off"}},
         {"Bravo"}, {"Alpha", "Charlie"}},
        {"the layout undone", [&] { return ui.Key("ctrl+shift+z"); },
         {{"Show &All Tracks", "off"}, {"&Redo Layout", "on"}}, {"Alpha", "Bravo", "Charlie"}, {}},
        {"the layout redone", [&] { return ui.Key("ctrl+shift+y"); }, {{"Show &All Tracks", "on"}}, {"Bravo"},
         {"Alpha", "Charlie"}},
        {"every track shown", [&] { return ui.OpenMenu("vna"); },
         {{"Show &All Tracks", "off"}, {"&Undo Layout", "on"}}, {"Alpha", "Bravo"}, {}},
        {"the bus row hidden", [&] { return ui.OpenMenu("vnb"); }, {{"&Bus Row", "on"}}, {}, {}},
        {"the bus row shown", [&] { return ui.OpenMenu("vnb"); }, {{"&Bus Row", "on+"}}, {}, {}},
        {"the crossfade option flipped", [&] { return ui.OpenMenu("vnc"); }, {{"Automatic &Crossfades", unfade}},
         {}, {}},
        {"and back", [&] { return ui.OpenMenu("vnc"); }, {{"Automatic &Crossfades", fade}}, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act()) << ui.Error();
        for (const std::string& name : step.shown)
            EXPECT_TRUE(ui.WaitFor(name + " shown", [&] { return Shown(name); })) << ui.Error();
        for (const std::string& name : step.hidden)
            EXPECT_TRUE(ui.WaitFor(name + " hidden", [&] { return !Shown(name); })) << ui.Error();
        std::map<std::string, UiMenuItem> items = Items();
        for (const auto& [text, marks] : step.marks) {
            ASSERT_TRUE(items.count(text)) << text;
            EXPECT_EQ(Marks(items[text]), marks) << text;
        }
    }
    // The bus row's switch hides the bus pane and brings it back.
    EXPECT_GT(ui.WaitWindow("Buses").height, 0);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
