// The clip properties sheet as a user meets it: opened from the clip menu and by a double click,
// a blank name over clips of different names, a typed name given to every selected clip in one
// undo step, the loop page's checks on beats, and looping applied with a name in one step; the
// project saved and compared byte for byte after undo and redo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Three tracks, each one clip from tick 1920 to 5760 (two seconds at 120 quarter notes a minute).
const char* kSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 5280, Note_on_c, 0, 62, 100\n2, 5760, Note_off_c, 0, 62, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 64, 100\n3, 2400, Note_off_c, 0, 64, 0\n"
    "3, 5280, Note_on_c, 0, 65, 100\n3, 5760, Note_off_c, 0, 65, 0\n"
    "3, 5760, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n"
    "4, 1920, Note_on_c, 0, 67, 100\n4, 2400, Note_off_c, 0, 67, 0\n"
    "4, 5280, Note_on_c, 0, 69, 100\n4, 5760, Note_off_c, 0, 69, 0\n"
    "4, 5760, End_track\n"
    "0, 0, End_of_file\n";

int TickX(int ticks) { return (10 * ticks + 480) / 960; }

// Occurrences of a text in the bytes, as 8-bit or as 16-bit little-endian characters.
size_t Occurrences(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    size_t n = 0;
    for (const std::string& needle : {text, wide})
        for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++n;
    return n;
}

class ClipPropertiesUi : public talvotest::EditSongTest {
protected:
    // The song open and saved as a project; a double click on a clip opens its properties when
    // asked.
    void OpenProject(const std::string& name, bool doubleClickOpensProperties) {
        if (doubleClickOpensProperties) {
            const std::string store = home.file("HKEY_CURRENT_USER.registry");
            const bool fresh = !std::ifstream(store).good();
            std::ofstream out(store, std::ios::app);
            if (fresh) out << "talvo-registry 1\n";
            out << "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Track View\"\n"
                   "  \"MidiViewer\" dword 0x00000007\n";
        }
        talvotest::KeepNowTimeOnRightClick(home.path());
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, name + ".mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        project = home.file(name + ".tvp");
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(pane && clips) << ui.WindowList();
        for (const char* track : {"Alpha", "Bravo", "Charlie"}) {
            const UiWindow strip = ui.WaitWindow(track);
            ASSERT_TRUE(strip) << ui.WindowList();
            rows.push_back(clips.y + (strip.y - pane.y) + strip.height / 2);
        }
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    std::string Save() {
        EXPECT_TRUE(Ui().Save()) << Ui().Error();
        return talvotest::ClipsProjectBytes(project);
    }
    int ClipX() const { return clips.x + TickX(3000); }
    // The sheet opened from the clip menu of the clip in that row.
    UiWindow OpenFromMenu(int row) {
        UiSession& ui = Ui();
        if (!ui.Click(ClipX(), rows[size_t(row)], 3) || ui.WaitMenu("Clip P&roperties...").empty() || !ui.Key("r"))
            return UiWindow{};
        return ui.WaitWindow("Clip Properties");
    }
    // Whether a window of the text lies inside the sheet.
    bool InSheet(const UiWindow& sheet, const std::string& text) {
        for (const UiWindow& w : Ui().FindWindows(text))
            if (w.name == text && w.x >= sheet.x && w.x < sheet.x + sheet.width && w.y >= sheet.y &&
                w.y < sheet.y + sheet.height)
                return true;
        return false;
    }

    std::string project;
    UiWindow pane, clips;
    std::vector<int> rows;
};

// Two clips of different names: the sheet shows the name blank and no loop page; OK with the name
// left blank files nothing, and a typed name goes to both clips in one undo step that takes both
// back byte for byte.
TEST_F(ClipPropertiesUi, SeveralClipsShowABlankNameAndATypedOneRenamesThemAllInOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenProject("names", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(ClipX(), rows[0])) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(ClipX(), rows[1], "ctrl")) << ui.Error();
    const std::string before = Save();
    ASSERT_EQ(Occurrences(before, "Duet"), 0u);
    const std::string undo = talvotest::ClipsUndoText(ui);

    UiWindow sheet = OpenFromMenu(0);
    ASSERT_TRUE(sheet) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(InSheet(sheet, "Alpha")) << "names that differ are shown blank";
    EXPECT_FALSE(InSheet(sheet, "Bravo"));
    ASSERT_TRUE(ui.Key("ctrl+Tab")) << ui.Error();
    EXPECT_FALSE(InSheet(sheet, "&Loop to project tempo")) << "several clips get no loop page";
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), undo) << "a blank name keeps each clip's own";

    sheet = OpenFromMenu(0);
    ASSERT_TRUE(sheet) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("Duet")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    const std::string renamed = Save();
    EXPECT_EQ(Occurrences(renamed, "Duet"), 2u) << "both clips renamed";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == before) << "one undo takes both names back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == renamed);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A double click opens the sheet of one clip, its name shown. On the loop page, looping on takes
// the clip's 4 beats; 300 beats is refused with the range 1 to 256 and the count restored. OK
// applies the loop and a new name as one undo step, and the sheet opens again on the loop page.
TEST_F(ClipPropertiesUi, ADoubleClickOpensTheSheetAndLoopingWithANameIsOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenProject("loop", true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Cancel first: the double click also made the track current, which the project keeps.
    ASSERT_TRUE(ui.DoubleClick(ClipX(), rows[2])) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Clip Properties")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    const std::string before = Save();
    ASSERT_TRUE(ui.DoubleClick(ClipX(), rows[2])) << ui.Error();
    UiWindow sheet = ui.WaitWindow("Clip Properties");
    ASSERT_TRUE(sheet) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(InSheet(sheet, "Charlie")) << "one clip shows its name";
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("Looped")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Tab")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the loop page", [&] { return InSheet(sheet, "&Loop to project tempo"); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+l")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the beats", [&] { return InSheet(sheet, "4"); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+b Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("300")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab")) << ui.Error();
    const std::string refusal = "The clip is 300 beats long; a loop clip needs 1 to 256 beats. It was left as it is.";
    ASSERT_TRUE(ui.WaitWindow(refusal)) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow(refusal)) << ui.Error();
    EXPECT_TRUE(InSheet(sheet, "4")) << "the refused count gives way to the stored one";
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    const std::string looped = Save();
    EXPECT_EQ(Occurrences(looped, "Looped"), 1u);
    EXPECT_EQ(talvotest::ClipsUndoText(ui).rfind("&Undo", 0), 0u);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == before) << "one undo takes the loop and the name back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == looped);

    // The sheet reopens on the page it closed on.
    ASSERT_TRUE(ui.DoubleClick(ClipX(), rows[2])) << ui.Error();
    sheet = ui.WaitWindow("Clip Properties");
    ASSERT_TRUE(sheet) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the loop page", [&] { return InSheet(sheet, "&Loop to project tempo"); })) << ui.WindowList();
    EXPECT_FALSE(InSheet(sheet, "&Name:")) << "the clip page is not made before it is shown";
    ASSERT_TRUE(ui.Key("alt+l")) << ui.Error();  // looping off again
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.Error();
    EXPECT_TRUE(Save() == looped) << "Cancel applies nothing";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// An audio clip of 3 seconds at 44100 Hz, 16 bits (made by sox): its sheet has all three pages.
// The audio files page names the clip's file, its bits per sample and its folder. On the loop page, stretch
// on takes the tempo of 8 beats over 3 seconds (160); a typed tempo of 7.5 or 1000.5 is refused
// with the range 8.0 to 1000.0, while 8.0 and 1000.0 are taken.
TEST(ClipPropertiesAudioUi, TheAudioFilesPageNamesTheFileAndTheLoopPageChecksTheTempo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0 && access("/usr/bin/sox", X_OK) == 0,
                       "csvmidi or sox is not installed");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_EQ(std::system(("csvmidi '" + csv + "' '" + song + "'").c_str()), 0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 3 sine 440 gain -12").c_str()), 0);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys") && ui.AnswerFileDialog("fi", "Import Audio", tone)) << ui.Error();
    const UiWindow strip = ui.WaitWindow("tone");
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(strip && pane && clips) << ui.WindowList();
    const int x = clips.x + 30, y = clips.y + (strip.y - pane.y) + strip.height / 2;
    ASSERT_TRUE(ui.Click(x, y, 3) && !ui.WaitMenu("Clip P&roperties...").empty() && ui.Key("r")) << ui.Error();
    const UiWindow sheet = ui.WaitWindow("Clip Properties");
    ASSERT_TRUE(sheet) << ui.WindowList();
    const auto inSheet = [&](const std::string& text) {
        for (const UiWindow& w : ui.FindWindows(text))
            if (w.name == text && w.x >= sheet.x && w.x < sheet.x + sheet.width && w.y >= sheet.y &&
                w.y < sheet.y + sheet.height)
                return true;
        return false;
    };

    // The audio files page, two pages on.
    ASSERT_TRUE(ui.Key("ctrl+Tab ctrl+Tab")) << ui.Error();
    std::string rows;
    ASSERT_TRUE(ui.WaitFor("the file's row", [&] {
        for (const UiWindow& w : ui.FindWindows(""))
            if (w.x >= sheet.x && w.x < sheet.x + sheet.width && w.y >= sheet.y && w.y < sheet.y + sheet.height) {
                const std::string items = ui.WindowItems(w.id);
                if (items.find(".wav\t") != std::string::npos) rows = items;
            }
        return !rows.empty();
    })) << [&] {
        std::string all;
        for (const UiWindow& w : ui.FindWindows(""))
            if (w.x >= sheet.x && w.x < sheet.x + sheet.width && w.y >= sheet.y && w.y < sheet.y + sheet.height)
                all += "[" + w.name + ": " + ui.WindowItems(w.id) + "] ";
        return all;
    }();
    // The import copied the file into the audio folder under a name of its own ("tone (1).wav").
    EXPECT_EQ(rows.rfind("tone", 0), 0u) << rows;
    EXPECT_NE(rows.find(".wav\t16\t"), std::string::npos) << "16 bits per sample: " << rows;

    // The loop page: stretch on, then the tempo edits.
    ASSERT_TRUE(ui.Key("ctrl+shift+Tab")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the loop page", [&] { return inSheet("S&tretch to project tempo"); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+t")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tempo of 8 beats", [&] { return inSheet("160.000"); })) << ui.WindowList();
    const struct {
        const char* typed;
        bool refused;
    } tempos[] = {{"7.5", true}, {"1000.5", true}, {"1000.0", false}, {"8.0", false}};
    for (const auto& t : tempos) {
        ASSERT_TRUE(ui.Key("alt+e Home shift+End") && ui.Type(t.typed) && ui.Key("Tab") && ui.WaitIdle()) << ui.Error();
        char refusal[200];
        std::snprintf(refusal, sizeof refusal,
                      "The tempo, %.3f, is outside what a stretched clip can have (8.0 to 1000.0). It was left as it is.",
                      std::atof(t.typed));
        if (t.refused) {
            ASSERT_TRUE(ui.WaitWindow(refusal)) << t.typed << ui.WindowList();
            ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(refusal)) << ui.Error();
        } else {
            EXPECT_FALSE(inSheet(refusal)) << t.typed;
            EXPECT_TRUE(ui.FindWindows(refusal).empty()) << t.typed;
        }
    }
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Clip Properties")) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
