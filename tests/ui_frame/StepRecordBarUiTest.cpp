// Step recording as a user does it: View > Step Recording opens the step record bar on the open
// song, its keys pick the note values (4 the eighth note), and notes played on the virtual keyboard's input (played
// into it from outside through the device arrivals file) go into a new clip of the current track
// one step at a time: a chord C-E-G at the start and then D an eighth later, read back with
// midicsv from a Save As; one Undo takes away the last step only. Without a MIDI input the bar
// says so. Under a window manager the bar stays above the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/support/WindowManager.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One track, Keys, with a note far past where the steps go.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 38400, Note_on_c, 0, 48, 90\n2, 38500, Note_off_c, 0, 48, 0\n"
    "2, 38500, End_track\n"
    "0, 0, End_of_file\n";

// "tick key duration" of every note in midicsv's text of the file, in time order.
std::vector<std::string> NotesIn(const std::string& file) {
    std::istringstream lines(talvotest::ToolOutput("midicsv '" + file + "'"));
    struct Open {
        long tick;
        int key;
    };
    std::vector<Open> open;
    std::vector<std::pair<long, std::string>> notes;
    for (std::string l; std::getline(lines, l);) {
        int track = 0, channel = 0, key = 0, vel = 0;
        long tick = 0;
        char kind[32] = {};
        if (std::sscanf(l.c_str(), "%d, %ld, %31[^,], %d, %d, %d", &track, &tick, kind, &channel, &key, &vel) != 6) continue;
        const std::string k = kind;
        if (k == "Note_on_c" && vel > 0) {
            open.push_back({tick, key});
        } else if (k == "Note_off_c" || k == "Note_on_c") {
            for (size_t i = 0; i < open.size(); ++i)
                if (open[i].key == key) {
                    notes.emplace_back(open[i].tick, std::to_string(open[i].tick) + " " + std::to_string(key) + " " +
                                                         std::to_string(tick - open[i].tick));
                    open.erase(open.begin() + static_cast<long>(i));
                    break;
                }
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.second);
    return out;
}

class StepRecordBarUi : public talvotest::EditSongTest {
protected:
    void Open(bool withInput) {
        std::ofstream ini(home.file("REDOZO.INI"));
        ini << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        if (withInput) ini << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        ini.close();
        arrivals = home.file("midi-arrivals.txt");
        std::ofstream(arrivals).flush();
        environment.emplace_back("TALVO_MIDI_ARRIVALS", arrivals);
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "step-song.mid"));
    }
    // The bytes arrive at In 2 as a keyboard there sends them; what the program echoes goes to
    // Out 1, which loops back only into In 1, left closed.
    void Play(const std::vector<std::string>& messages) {
        std::ofstream out(arrivals, std::ios::app);
        for (const std::string& m : messages) out << "play 1 " << m << "\n";
    }
    bool OpenBar() {
        UiSession& ui = Ui();
        return ui.OpenMenu("vg") && ui.WaitWindow("Step Record - ").id != 0;
    }
    bool HasWindow(const std::string& name) {
        for (const UiWindow& w : Ui().FindWindows(name))
            if (w.name == name) return true;
        return false;
    }
    // The bar floats in a window of its own, which has the keys: a click on the main window's
    // status bar gives them back, as a user reaching for the menus does.
    bool BackToMainWindow() {
        UiSession& ui = Ui();
        const UiWindow status = ui.WaitWindow("Ready");
        return status.id && ui.ClickIn(status, status.width / 2, status.height / 2) && ui.WaitIdle();
    }
    std::vector<std::string> SavedAs(const std::string& name) {
        EXPECT_TRUE(BackToMainWindow()) << Ui().Error() << Ui().WindowList();
        const std::string path = home.file(name);
        EXPECT_TRUE(Ui().AnswerFileDialog("fa", "Save As", path)) << Ui().Error() << Ui().WindowList();
        return NotesIn(path);
    }
    std::string arrivals;
};

TEST_F(StepRecordBarUi, AnEighthStepPutsTheChordAtTheStartAndTheNextNoteAnEighthLater) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(HasWindow("Step: 960 ticks")) << "a quarter at first: " << ui.WindowList();
    EXPECT_FALSE(HasWindow("No MIDI input device is open: nothing played is heard.")) << ui.WindowList();
    // The bar has the keys once it is asked for: 1 to 7 the whole to the sixty-fourth note, Ctrl
    // adds a value to those chosen, "." dots the step (and again takes the dot away). It ends on
    // the eighth note.
    const struct {
        const char* keys;
        const char* step;
    } presses[] = {
        {"1", "Step: 3840 ticks"}, {"2", "Step: 1920 ticks"}, {"ctrl+3", "Step: 2880 ticks"},
        {"5", "Step: 240 ticks"},  {"6", "Step: 120 ticks"},  {"7", "Step: 60 ticks"},
        {"4", "Step: 480 ticks"},  {"period", "Step: 720 ticks"}, {"period", "Step: 480 ticks"},
    };
    for (const auto& p : presses) {
        ASSERT_TRUE(ui.Key(p.keys)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(p.step).id) << p.keys << ": " << ui.WindowList();
    }

    // C-E-G held together and let go, then D.
    Play({"90 3C 64", "90 40 64", "90 43 64", "80 3C 00", "80 40 00", "80 43 00"});
    ASSERT_TRUE(ui.WaitWindow("1:01:480").id) << "the position moves on after the chord: " << ui.WindowList();
    Play({"90 3E 50", "80 3E 00"});
    ASSERT_TRUE(ui.WaitWindow("1:02:000").id) << ui.WindowList();

    const std::vector<std::string> both = {"0 60 480", "0 64 480", "0 67 480", "480 62 480", "38400 48 100"};
    EXPECT_EQ(SavedAs("two-steps.mid"), both);

    // One Undo takes the last step away, the chord stays.
    ASSERT_TRUE(BackToMainWindow() && ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> chord = {"0 60 480", "0 64 480", "0 67 480", "38400 48 100"};
    EXPECT_EQ(SavedAs("one-step.mid"), chord);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The track recorded into deleted: step recording ends there and the bar switches off, so a note
// played then goes nowhere, and the delete undone brings back the chord alone.
TEST_F(StepRecordBarUi, DeletingTheTrackEndsStepRecordingThere) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    Play({"90 3C 64", "90 43 64", "80 3C 00", "80 43 00"});
    ASSERT_TRUE(ui.WaitWindow("1:02:000").id) << "a quarter on: " << ui.WindowList();

    ASSERT_TRUE(BackToMainWindow()) << ui.Error();
    UiWindow keys;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") keys = w;
    ASSERT_TRUE(keys.id) << ui.WindowList();
    ASSERT_TRUE(ui.Click(keys.x + 17, keys.y + 9) && ui.Click(keys.x + 17, keys.y + 9, 3) &&
                !ui.WaitMenu("&Delete Track").empty() && ui.Key("d") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Step Record - ")) << "the bar switched off: " << ui.WindowList();
    Play({"90 3E 50", "80 3E 00"});
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(SavedAs("deleted.mid"), std::vector<std::string>{});
    ASSERT_TRUE(BackToMainWindow() && ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(SavedAs("undeleted.mid"), (std::vector<std::string>{"0 60 960", "0 67 960", "38400 48 100"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With no MIDI input open nothing played can reach the bar: it says so.
TEST_F(StepRecordBarUi, WithoutAMidiInputTheBarSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Open(false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("No MIDI input device is open: nothing played is heard.").id) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Under a window manager the bar's window, which the main window owns, stays above the main
// window from its first showing: a click into the main window raises that one, not over the bar.
TEST_F(StepRecordBarUi, UnderAWindowManagerTheBarStaysAboveTheMainWindowWhenThatIsClicked) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(talvotest::WindowManager::Available(), "openbox is not installed");
    talvotest::WindowManager wm;
    ASSERT_TRUE(wm.Start()) << wm.Error();
    ASSERT_NO_FATAL_FAILURE(Open(false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    // The bar's own window among those named so (its controls' windows carry names too).
    unsigned long bar = 0;
    ASSERT_TRUE(ui.WaitFor("the manager stacks the bar", [&] {
        for (const UiWindow& w : ui.FindWindows("Step Record - "))
            if (wm.Level(w.id) >= 0) bar = w.id;
        return bar != 0;
    })) << ui.WindowList();
    ASSERT_TRUE(wm.CaughtUp()) << wm.Error();
    EXPECT_GT(wm.Level(bar), wm.Level(ui.Main().id)) << "shown under the main window";
    ASSERT_TRUE(BackToMainWindow()) << ui.Error();
    ASSERT_TRUE(wm.CaughtUp()) << wm.Error();
    EXPECT_GT(wm.Level(bar), wm.Level(ui.Main().id)) << "the click put the main window over the bar";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Hovering a button of the bar, whose own window has the keys, shows its tip: the tip's window
// carries the command's short name. The buttons stand where the bar's template puts them, in
// dialog units from the "Step size" group; the units' size comes from the "Custom step" label.
TEST_F(StepRecordBarUi, HoveringAButtonShowsItsTip) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    UiWindow group, label;
    ASSERT_TRUE(ui.WaitFor("the step size group", [&] {
        for (const UiWindow& w : ui.FindWindows("Step size"))
            if (w.name == "Step size") group = w;
        for (const UiWindow& w : ui.FindWindows("Cus&tom step:"))
            if (w.name == "Cus&tom step:") label = w;
        return group && label;
    })) << ui.WindowList();
    // The group at (4, 2), the label at (30, 33).
    const double unitX = (label.x - group.x) / 26.0, unitY = (label.y - group.y) / 31.0;
    const struct {
        int x, y;  // the button's top left in dialog units
        const char* tip;
    } buttons[] = {{10, 12, "Whole Note"}, {44, 12, "Quarter Note"}, {134, 12, "Dotted"}, {10, 30, "Custom Step"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.tip);
        const int x = group.x + int((b.x - 4) * unitX) + 8, y = group.y + int((b.y - 2) * unitY) + 8;
        UiWindow tip;
        ASSERT_TRUE(ui.MouseMove(x, y) && ui.MouseMove(x + 1, y)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(std::string("the tip ") + b.tip, [&] {
            for (const UiWindow& w : ui.FindWindows(b.tip, true))
                if (w.name == b.tip) tip = w;
            return bool(tip);
        })) << ui.WindowList();
        // Beside the pointer, below it.
        EXPECT_GT(tip.y, y);
        EXPECT_LT(std::abs(tip.x - x), 40) << tip.x;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the bar's window having the keys, Alt and a letter open the main window's menu of that
// letter (its own window has no menu bar), and the bar still has the keys afterwards.
TEST_F(StepRecordBarUi, AltWithALetterOpensTheMainMenuFromTheBar) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(OpenBar()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("4") && ui.WaitWindow("Step: 480 ticks").id) << "the bar has the keys: " << ui.WindowList();
    const struct {
        const char* key;
        const char* item;  // an item of the menu it opens
    } menus[] = {{"alt+v", "Step Recordin&g"}, {"alt+e", "Undo History..."}};
    for (const auto& m : menus) {
        SCOPED_TRACE(m.key);
        ASSERT_TRUE(ui.Key(m.key)) << ui.Error();
        EXPECT_FALSE(ui.WaitMenu(m.item).empty()) << m.key << " opened no menu: " << ui.Error();
        ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// The bar's buttons as a user meets them: a click acts once, and the basic layout keeps the step, duration,
// track and position and leaves out the played-or-fixed values, the pattern, the offset and the
// beat and bar moves, in a bar shorter by the 64 dialog units those took; steps still go in.
// The advanced button brings everything back, and the layout chosen last is the one the bar opens
// in after the program starts again. The buttons stand where the template puts them, in dialog
// units from the "Step size" group (basic at (248, 197); advanced, in the basic layout, at
// (248, 133)).
TEST_F(StepRecordBarUi, TheBasicLayoutShowsTheEssentialsAndIsKeptForTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    if (!Ready()) return;
    ASSERT_TRUE(OpenBar()) << Ui().Error() << Ui().WindowList();
    UiWindow group, label;
    auto find = [&](const std::string& name) {
        UiWindow found;
        for (const UiWindow& w : Ui().FindWindows(name))
            if (w.name == name) found = w;
        return found;
    };
    auto frame = [&] {
        UiWindow found;
        for (const UiWindow& w : Ui().FindWindows("Step Record - ", true)) found = w;
        return found;
    };
    ASSERT_TRUE(Ui().WaitFor("the step size group", [&] {
        group = find("Step size");
        label = find("Cus&tom step:");
        return group && label && find("Played or fixed") && find("Pattern");
    })) << Ui().WindowList();
    const double unitX = (label.x - group.x) / 26.0, unitY = (label.y - group.y) / 31.0;
    auto click = [&](int x, int y) {
        return Ui().Click(group.x + int((x - 4) * unitX) + 8, group.y + int((y - 2) * unitY) + 8) && Ui().WaitIdle();
    };
    const UiWindow advanced = frame();
    ASSERT_TRUE(advanced) << Ui().WindowList();

    const char* const advancedOnly[] = {"Played or fixed", "Pattern", "O&ffset:", "Follow &now", "Sp&read:", "C&hannel:"};
    const char* const kept[] = {"Step size", "Duration", "Track", "Position", "&Auto advance", "&Erase on back", "&Length:"};
    // A click on a button acts once: the dot at (134, 12) dots the quarter, a second click takes
    // the dot away (a press told apart from the click once toggled it twice).
    ASSERT_TRUE(Ui().WaitWindow("Step: 960 ticks").id) << Ui().WindowList();
    ASSERT_TRUE(click(134, 12) && Ui().WaitWindow("Step: 1440 ticks").id) << Ui().WindowList();
    ASSERT_TRUE(click(134, 12) && Ui().WaitWindow("Step: 960 ticks").id) << Ui().WindowList();

    ASSERT_TRUE(click(248, 197)) << Ui().Error();
    ASSERT_TRUE(Ui().WaitFor("the basic layout", [&] {
        for (const char* name : advancedOnly)
            if (find(name)) return false;
        return true;
    })) << Ui().WindowList();
    for (const char* name : kept) EXPECT_TRUE(find(name)) << name << ": " << Ui().WindowList();
    UiWindow basic;
    ASSERT_TRUE(Ui().WaitFor("a shorter bar", [&] { return (basic = frame()) && basic.height < advanced.height; }))
        << Ui().WindowList();
    EXPECT_NEAR(advanced.height - basic.height, 64 * unitY, 3);
    EXPECT_EQ(basic.width, advanced.width);

    // Steps still go in: an eighth step, C and then D.
    ASSERT_TRUE(Ui().Key("4") && Ui().WaitWindow("Step: 480 ticks").id) << Ui().WindowList();
    Play({"90 3C 64", "80 3C 00"});
    ASSERT_TRUE(Ui().WaitWindow("1:01:480").id) << Ui().WindowList();
    Play({"90 3E 50", "80 3E 00"});
    ASSERT_TRUE(Ui().WaitWindow("1:02:000").id) << Ui().WindowList();
    const std::vector<std::string> notes = {"0 60 480", "480 62 480", "38400 48 100"};
    EXPECT_EQ(SavedAs("basic-steps.mid"), notes);

    // Advanced again, then basic, and the program started anew.
    ASSERT_TRUE(click(248, 133)) << Ui().Error();
    EXPECT_TRUE(Ui().WaitFor("the advanced layout", [&] {
        for (const char* name : advancedOnly)
            if (!find(name)) return false;
        return frame().height == advanced.height;
    })) << Ui().WindowList();
    ASSERT_TRUE(click(248, 197)) << Ui().Error();
    ASSERT_TRUE(Ui().WaitFor("basic", [&] { return !find("Played or fixed"); })) << Ui().WindowList();
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();

    // A new program reads the arrivals file from its start: the notes played into the first one
    // would be played again, and recorded if the bar were open by then.
    std::ofstream(arrivals, std::ios::trunc).flush();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    for (const auto& [name, value] : environment) session->SetEnvironment(name, value);
    ASSERT_TRUE(session->Start()) << session->Error();
    ASSERT_TRUE(OpenBar()) << Ui().Error() << Ui().WindowList();
    ASSERT_TRUE(Ui().WaitFor("the bar", [&] { return bool(find("Step size")); })) << Ui().WindowList();
    EXPECT_FALSE(find("Played or fixed")) << "opened in the advanced layout: " << Ui().WindowList();
    EXPECT_EQ(frame().height, basic.height);
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
}
