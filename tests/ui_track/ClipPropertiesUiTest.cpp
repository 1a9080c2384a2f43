// The clip properties sheet as a user meets it: opened from the clip menu and by a double click,
// a blank name over clips of different names, a typed name given to every selected clip in one
// undo step, the loop page's checks on beats, and looping applied with a name in one step; the
// project saved and compared byte for byte after undo and redo.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
