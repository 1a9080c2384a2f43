// The track window's own commands as the View menu's Track Window submenu offers them, with their
// enable and check marks read from the menu after each step of a table: the layout undo and redo
// follow the layout undo list, the fits need a shown strip, Show Only Selected Tracks a selected
// track, Show All Tracks a hidden one; the bus row's and the crossfade option's marks follow their
// state. Only the selected track, fitted to the pane, stays after Show Only Selected Tracks, one
// layout undo shows the others again, and Show All Tracks shows them (Charlie then lies below the
// pane's foot, under the tall Bravo). Create Volume Envelopes gives every selected track that has
// none its envelope, past one that has one, in one undo step. The status bar's track window pane
// shows the time under the pointer in the clips pane, measure, beat and tick.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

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
    // The clips pane's time under the pointer at x as the status bar shows it, right-aligned in
    // its pane (the leading blanks cut off), once wanted holds for it or the wait ends.
    std::string TimeAt(const UiWindow& clips, int x, const std::function<bool(const std::string&)>& wanted) {
        UiSession& ui = Ui();
        std::string shown;
        ui.MouseMove(clips.x + x, clips.y + 5);
        ui.WaitFor("the time in the status bar", [&] {
            const std::vector<std::string> panes = talvotest::StatusPanes(ui);
            const std::string text = panes.size() > 1 ? panes[1] : "";
            const size_t first = text.find_first_not_of(' ');
            shown = first == std::string::npos || first == 0 ? "" : text.substr(first);
            return !shown.empty() && wanted(shown);
        });
        return shown;
    }
    bool Shown(const std::string& name) {
        for (const UiWindow& w : Ui().FindWindows(name))
            if (w.name == name) return true;
        return false;
    }
};

TEST_F(TrackWindowCommandsUi, EachCommandsMarksFollowTheWindowsState) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "commands.mid"));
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
          {"Fit Pro&ject to Window", "on"}, {"Show &Only Selected Tracks", "off"}, {"Show &All Tracks", "off"},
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

namespace {

// Three MIDI tracks, each sending its volume.
const char* kLevels =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 0, Control_c, 0, 7, 100\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n2, 960, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 0, Control_c, 1, 7, 100\n"
    "3, 0, Note_on_c, 1, 62, 100\n3, 960, Note_off_c, 1, 62, 0\n3, 960, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n4, 0, Control_c, 2, 7, 100\n"
    "4, 0, Note_on_c, 2, 64, 100\n4, 960, Note_off_c, 2, 64, 0\n4, 960, End_track\n"
    "0, 0, End_of_file\n";

TEST_F(TrackWindowCommandsUi, VolumeEnvelopesForEverySelectedTrackGoOnPastOneThatHasOne) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kLevels, "levels.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    const std::string project = home.file("levels.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha");
    ASSERT_TRUE(pane && clips && alpha) << ui.Error();
    auto save = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        return talvotest::ClipsProjectBytes(project);
    };
    auto pick = [&](const std::string& text) {
        for (const UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    };
    const size_t start = talvotest::VolumeBindings(save());
    // Alpha, the first track, gets its envelope from its clip menu.
    const int rowY = clips.y + (alpha.y - pane.y) + alpha.height / 2;
    ASSERT_TRUE(ui.Click(clips.x + 5, rowY, 3) && pick("&Envelopes") && pick("&Create") && pick("Volume") &&
                ui.WaitMenuClosed())
        << ui.Error();
    const std::string one = save();
    ASSERT_EQ(talvotest::VolumeBindings(one), start + 1);
    // All three selected, then the command: Alpha shows its own, Bravo and Charlie get theirs.
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        const UiWindow w = ui.WaitWindow(name);
        ASSERT_TRUE(w && (std::string(name) == "Alpha" ? ui.Click(w.x + 17, w.y + 5)
                                                        : ui.ClickWith(w.x + 17, w.y + 5, "ctrl")))
            << ui.Error();
    }
    const std::string selected = save();
    ASSERT_TRUE(ui.OpenMenu("vnm")) << ui.Error();
    const std::string three = save();
    EXPECT_EQ(talvotest::VolumeBindings(three), start + 3);
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    // Again: every target has one, nothing is made and no step filed.
    ASSERT_TRUE(ui.OpenMenu("vnm")) << ui.Error();
    EXPECT_TRUE(save() == three);
    // One undo takes both back.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    const std::string undone = save();
    EXPECT_EQ(talvotest::VolumeBindings(undone), start + 1);
    EXPECT_TRUE(undone == selected);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    const std::string redone = save();
    EXPECT_EQ(talvotest::VolumeBindings(redone), start + 3);
    EXPECT_TRUE(redone == three);
    // The keys do the same with the focus left on the strips by the clicks on their number boxes.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(save() == selected) << "Ctrl+Z";
    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    EXPECT_TRUE(save() == three) << "Ctrl+Y";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Ctrl+Z and Ctrl+Y undo and redo wherever in the track window the keys are: a MIDI track
// deleted from its strip's menu, then the keys with the focus as the delete left it on the track
// pane, or moved to the clip pane or the bus row by a click on an empty place of it. The project
// saves as before the delete after Ctrl+Z and as after it after Ctrl+Y.
TEST_F(TrackWindowCommandsUi, UndoAndRedoKeysWorkInEachPane) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "keys.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    ASSERT_TRUE(ui.WaitWindow("Alpha") && ui.WaitWindow("Charlie")) << ui.Error();
    const std::string before = Saved();
    struct Pane {
        const char* name;
        // The window clicked before the keys (none: the focus stays where the delete left it).
        const char* clicked;
    };
    for (const Pane& pane : {Pane{"the track pane", nullptr}, Pane{"the clip pane", "Clips"}, Pane{"the bus row", "Buses"}}) {
        SCOPED_TRACE(pane.name);
        const UiWindow bravo = ui.WaitWindow("Bravo");
        ASSERT_TRUE(bravo && ui.Click(bravo.x + 17, bravo.y + 5)) << ui.Error();
        ASSERT_TRUE(ui.Click(bravo.x + 17, bravo.y + 5, 3) && !ui.WaitMenu("&Delete Track").empty() && ui.Key("d") &&
                    ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("Bravo deleted", [&] { return !Shown("Bravo"); })) << ui.Error();
        const std::string gone = Saved();
        ASSERT_FALSE(gone == before) << "the delete changed nothing saved";
        if (pane.clicked) {
            const UiWindow w = ui.WaitWindow(pane.clicked);
            ASSERT_TRUE(w && ui.Click(w.x + w.width - 8, w.y + w.height - 8)) << ui.Error();
        }
        ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitFor("Bravo back", [&] { return Shown("Bravo"); })) << ui.Error();
        EXPECT_TRUE(Saved() == before) << "Ctrl+Z";
        ASSERT_TRUE(ui.Key("ctrl+y") && ui.WaitFor("Bravo deleted again", [&] { return !Shown("Bravo"); }))
            << ui.Error();
        EXPECT_TRUE(Saved() == gone) << "Ctrl+Y";
        // Back to the three tracks for the next pane, from the menu.
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor("Bravo back", [&] { return Shown("Bravo"); })) << ui.Error();
    }
    EXPECT_TRUE(Saved() == before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TrackWindowCommandsUi, TheStatusBarShowsTheTimeUnderThePointer) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "time.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    // 96 ticks a pixel at the first zoom, the column unscrolled; 960 ticks a beat, four a measure.
    struct Point {
        int x;
        const char* time;
    };
    for (const Point& p : {Point{40, "2:01:000"}, Point{25, "1:03:480"}, Point{2, "1:01:192"}})
        EXPECT_EQ(TimeAt(clips, p.x, [&](const std::string& t) { return t == p.time; }), p.time);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Zoom to Selected Tracks with Alpha's clip (ticks 1920 to 2400) selected: Bravo and Charlie are
// hidden, and the clips pane shows those 480 ticks across its width, so its left edge reads
// 1:03:000 and its middle 240 ticks on. One layout undo gives the project back byte for byte.
TEST_F(TrackWindowCommandsUi, ZoomToSelectedTracksShowsTheSelectionsTracksAndTimeAsOneLayoutStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "zoomsel.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    const std::string project = home.file("zoomsel.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha");
    ASSERT_TRUE(pane && clips && alpha) << ui.Error();
    auto save = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        return talvotest::ClipsProjectBytes(project);
    };
    // The time once it is no longer the one shown before the step.
    std::string last;
    auto timeAt = [&](int x) { return last = TimeAt(clips, x, [&](const std::string& t) { return t != last; }); };
    // 96 ticks a pixel at first: the clip lies from x 20 to 25.
    ASSERT_TRUE(ui.Click(clips.x + 22, clips.y + (alpha.y - pane.y) + alpha.height / 2)) << ui.Error();
    const std::string before = save();
    EXPECT_EQ(Marks(Items()["&Zoom to Selected Tracks"]), "on");
    ASSERT_TRUE(ui.OpenMenu("vnz")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo and Charlie hidden", [&] { return !Shown("Bravo") && !Shown("Charlie"); }));
    EXPECT_TRUE(Shown("Alpha"));
    EXPECT_EQ(timeAt(0), "1:03:000");
    const int middle = clips.width / 2;
    const std::string mid = timeAt(middle);
    const int expected = 240 * 2 * middle / clips.width;
    EXPECT_TRUE(mid == "1:03:" + std::to_string(expected) || mid == "1:03:" + std::to_string(expected - 1) ||
                mid == "1:03:" + std::to_string(expected + 1))
        << mid << " at " << middle << " of " << clips.width;
    // The selection is cleared, so the command greys.
    std::map<std::string, UiMenuItem> items = Items();
    EXPECT_EQ(Marks(items["&Zoom to Selected Tracks"]), "off");
    EXPECT_EQ(Marks(items["&Undo Layout"]), "on");
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("every track shown", [&] { return Shown("Bravo") && Shown("Charlie"); }));
    EXPECT_EQ(timeAt(2), "1:01:192") << "the first zoom and origin back";
    EXPECT_EQ(Marks(Items()["&Undo Layout"]), "off") << "one step";
    // The selection went with the command; the layout is as it was.
    ASSERT_TRUE(ui.Click(clips.x + 22, clips.y + (alpha.y - pane.y) + alpha.height / 2)) << ui.Error();
    EXPECT_TRUE(save() == before) << "the layout undo left the project changed";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The show-tracks dialog lists the tracks (then the buses) ticked while shown: Cancel changes
// nothing and files no layout step; Bravo's row let go hides Bravo alone as one layout step; the
// dialog opened again shows Bravo unticked, and All brings it back.
TEST_F(TrackWindowCommandsUi, TheShowTracksDialogHidesTheRowsLetGoAsOneLayoutStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "showtracks.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    ASSERT_TRUE(ui.WaitWindow("Alpha") && ui.WaitWindow("Charlie")) << ui.Error();
    const std::string project = home.file("showtracks.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::ClipsProjectBytes(project);
    auto dialog = [&](const std::string& keys) {
        return ui.OpenMenu("vns") && ui.WaitWindow("Show Strips") && ui.Key(keys) && ui.WaitNoWindow("Show Strips");
    };
    ASSERT_TRUE(dialog("Home Down space Escape")) << ui.Error();
    EXPECT_TRUE(Shown("Bravo"));
    EXPECT_EQ(Marks(Items()["&Undo Layout"]), "off") << "Cancel files no step";

    ASSERT_TRUE(dialog("Home Down space Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo hidden", [&] { return !Shown("Bravo"); }));
    EXPECT_TRUE(Shown("Alpha") && Shown("Charlie"));
    std::map<std::string, UiMenuItem> items = Items();
    EXPECT_EQ(Marks(items["&Undo Layout"]), "on");
    EXPECT_EQ(Marks(items["Show &All Tracks"]), "on");
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo back", [&] { return Shown("Bravo"); }));
    EXPECT_TRUE(ui.Save()) << ui.Error();
    EXPECT_TRUE(talvotest::ClipsProjectBytes(project) == before) << "the layout undo left the project changed";

    // Hidden again by the redo; OK with nothing changed files no step, All shows Bravo: two
    // undos go back past both steps to nothing left.
    ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo hidden", [&] { return !Shown("Bravo"); }));
    ASSERT_TRUE(dialog("Return")) << ui.Error();
    EXPECT_FALSE(Shown("Bravo"));
    ASSERT_TRUE(dialog("alt+a Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo shown by All", [&] { return Shown("Bravo"); }));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo hidden", [&] { return !Shown("Bravo"); }));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bravo shown", [&] { return Shown("Bravo"); }));
    EXPECT_EQ(Marks(Items()["&Undo Layout"]), "off");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Layered Clips works on the selected tracks, else on the current one: when any of them shows its
// layers they all stop, else they all start. The track scale's own menu beside each strip (its
// Show Layers mark) reads the same flag of that track. The flags and Clip Display Flag C come back
// with the saved project.
class TrackLayersUi : public TrackWindowCommandsUi {
protected:
    // The scale menu's Show Layers mark beside the strip: "+" checked, "-" not, "?" no menu.
    std::string ScaleMark(const std::string& name) {
        UiSession& ui = Ui();
        const UiWindow strip = ui.WaitWindow(name), clips = ui.WaitWindow("Clips");
        if (!strip || !clips || !ui.Click(clips.x - 11, strip.y + strip.height / 2, 3)) return "?";
        std::string mark = "?";
        for (const UiMenuItem& i : ui.WaitMenu("Show &Layers"))
            if (i.text == "Show &Layers") mark = i.checked ? "+" : "-";
        ui.Key("Escape");
        ui.WaitMenuClosed();
        return mark;
    }
    std::string Marks3() { return ScaleMark("Alpha") + ScaleMark("Bravo") + ScaleMark("Charlie"); }
};

TEST_F(TrackLayersUi, LayeredClipsSwitchesTheTargetsTogetherAndComesBackWithTheProject) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "layers.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ui.SetDeadline(15000);
    const std::string project = home.file("layers.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("layers.tvp - Track") && ui.WaitWindow("Charlie")) << ui.Error();
    auto select = [&](const char* name, const char* keys) {
        const UiWindow w = ui.WaitWindow(name);
        return w && (*keys ? ui.ClickWith(w.x + 17, w.y + 5, keys) : ui.Click(w.x + 17, w.y + 5)) && ui.WaitIdle();
    };
    struct Step {
        const char* what;
        std::function<bool()> act;
        std::string layered, scales;  // the submenu item's marks; the scale menus' of Alpha, Bravo, Charlie
    } steps[] = {
        {"at the start", [] { return true; }, "on", "---"},
        {"Alpha (current) switched on", [&] { return ui.OpenMenu("vnd"); }, "on+", "+--"},
        {"Bravo selected", [&] { return select("Bravo", ""); }, "on", "+--"},
        {"Bravo switched on", [&] { return ui.OpenMenu("vnd"); }, "on+", "++-"},
        {"Charlie selected too", [&] { return select("Charlie", "ctrl"); }, "on+", "++-"},
        {"any on: both off", [&] { return ui.OpenMenu("vnd"); }, "on", "+--"},
        {"both on again", [&] { return ui.OpenMenu("vnd"); }, "on+", "+++"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.act() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(Marks(Items()["Layere&d Clips"]), s.layered);
        EXPECT_EQ(Marks3(), s.scales);
    }
    EXPECT_EQ(Marks(Items()["Clip Display &Flag C"]), "on");
    ASSERT_TRUE(ui.OpenMenu("vnf") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Marks(Items()["Clip Display &Flag C"]), "on+");
    ASSERT_TRUE(ui.WaitWindow("layers.tvp* - Track")) << "the switches mark the project";
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("layers.tvp - Track")) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ASSERT_TRUE(session->Start()) << session->Error();
    UiSession& again = Ui();
    again.SetDeadline(15000);
    ASSERT_TRUE(again.WaitWindow("layers.tvp - Track") && again.WaitWindow("Charlie") && again.WaitIdle())
        << again.Error();
    EXPECT_EQ(Marks3(), "+++");
    EXPECT_EQ(Marks(Items()["Clip Display &Flag C"]), "on+");
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
