// The main menu's Insert popup as a user meets it: its tracks, its soft synths' place and the
// track templates of the template folder in a submenu that stays one however often the popup
// opens. A template chosen there comes in as the import does, an audio track chosen from the
// console comes in too, and each is one undo step: undone, the project saves as it did before.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kBandSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 2, 60, 100\n"
    "2, 480, Note_off_c, 2, 60, 0\n2, 480, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, End_track\n"
    "0, 0, End_of_file\n";

std::string Saved(const std::string& path) { return talvotest::WithoutFileStats(talvotest::ReadFileBytes(path)); }

// The save up to its windows' places: the console's frame follows its strips as they come and
// go, and no undo moves a window back.
std::string WithoutWindows(const std::string& bytes) {
    const size_t at = bytes.find("WindowInstanceData");
    return at == std::string::npos ? bytes : bytes.substr(0, at);
}

TEST(InsertMenuUi, TracksAndTemplatesComeInFromTheInsertMenuEachAsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("band.csv"), song = home.file("band.mid");
    std::ofstream(csv) << kBandSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    const std::string tpl = home.file("band.FWX"), empty = home.file("empty.tvp"), changed = home.file("changed.tvp");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();

    // Before any template exists the item opens the import's file dialog.
    ASSERT_TRUE(ui.OpenMenu("i")) << ui.Error();
    const std::vector<std::string> plain = talvotest::MenuTexts(ui.WaitMenu("&Audio Track"));
    EXPECT_EQ(plain, (std::vector<std::string>{"&Audio Track", "&MIDI Track", "&Tracks...", "-", "&Soft Synths", "-",
                                               "Track Temp&late..."}));
    // Its letter opens the soft synths from the keyboard, the program's own synth among them.
    ASSERT_TRUE(ui.Key("s")) << ui.Error();
    EXPECT_FALSE(ui.WaitMenu("Talvo General MIDI Synth").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    // The song's tracks exported: the template folder now holds one.
    UiWindow keys;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") keys = w;
    ASSERT_TRUE(keys && ui.DoubleClick(keys.x + 17, keys.y + 5) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fl", "Export Track Template", tpl)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the template written", [&] { return std::ifstream(tpl).good(); })) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("fn") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", empty)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("empty")) << ui.Error() << ui.WindowList();
    const std::string emptyBytes = Saved(empty);
    ASSERT_FALSE(emptyBytes.empty());

    // Opened twice, the popup has the submenu once, where the item was.
    std::vector<UiMenuItem> items;
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(ui.OpenMenu("i")) << ui.Error();
        items = ui.WaitMenu("Track Temp&lates");
        EXPECT_EQ(talvotest::MenuTexts(items), (std::vector<std::string>{"&Audio Track", "&MIDI Track", "&Tracks...", "-",
                                                          "&Soft Synths", "-", "Track Temp&lates"}))
            << "opening " << opening;
        if (opening == 0) {
            ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
        }
    }
    const UiMenuItem* templates = talvotest::MenuItemNamed(items, "Track Temp&lates");
    ASSERT_TRUE(templates && templates->popup);
    ASSERT_TRUE(ui.Click((templates->left + templates->right) / 2, (templates->top + templates->bottom) / 2));
    const std::vector<UiMenuItem> files = ui.WaitMenu("band");
    ASSERT_EQ(talvotest::MenuTexts(files), std::vector<std::string>{"band"});
    ASSERT_TRUE(files[0].enabled);
    ASSERT_TRUE(ui.Click((files[0].left + files[0].right) / 2, (files[0].top + files[0].bottom) / 2));
    ASSERT_TRUE(ui.WaitFor("the template's strips", [&] { return talvotest::WindowsNamed(ui, "Bass") == 2; })) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor("the strips gone", [&] { return talvotest::WindowsNamed(ui, "Bass") == 1; }))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveOver(ui, empty, "empty")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(Saved(empty) == emptyBytes) << "undone, the project saves as before the template";

    // From the console, not the track window, an audio track: a step of its own. The save keeps
    // the open views, so the console's own save is what undo must give back.
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveOver(ui, empty, "empty")) << ui.Error() << ui.WindowList();
    const std::string withConsole = Saved(empty);
    ASSERT_TRUE(ui.OpenMenu("ia") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", changed)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("changed")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(Saved(changed).size() > withConsole.size()) << "the audio track is in the save";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveOver(ui, empty, "empty")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(WithoutWindows(Saved(empty)) == WithoutWindows(withConsole))
        << "undone, the project saves as before the insert";

    // Insert Tracks... from the console: its dialog, its tracks one step.
    ASSERT_TRUE(ui.OpenMenu("it") && ui.WaitWindow("Insert Tracks")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Insert Tracks") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveOver(ui, changed, "changed")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(Saved(changed).size() > withConsole.size()) << "the dialog's tracks are in the save";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveOver(ui, empty, "empty")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(WithoutWindows(Saved(empty)) == WithoutWindows(withConsole))
        << "undone, the project saves as before the dialog's tracks";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
