// The SoundFont Banks dialog from the Options menu, as a user works it: a bank's file chosen in
// the open-file dialog shows in its row (relative to the project's folder, which holds it),
// Remove takes it out again, the search folders are kept, bank 0 can be neither assigned nor
// removed, and the assignment is in the saved project.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/SineSoundFont.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiScreenshot;
using talvotest::UiWindow;

// The dialog's bank list: the window that publishes the rows.
UiWindow BankList(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows(""))
        if (ui.WindowItems(w.id).find("General MIDI") != std::string::npos) return w;
    return UiWindow{};
}

TEST(SoundFontsUi, ABanksFileIsAssignedAndRemovedInTheDialog) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("banks-song.mid");
    talvotest::WriteOneNoteSong(song);
    ASSERT_TRUE(talvotest::WriteSineSoundFont(home.file("Sine.sf2"), "Pure Sine"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("banks-song")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ou")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("SoundFont Banks").id) << ui.Error();

    UiWindow list;
    ASSERT_TRUE(ui.WaitFor("the bank list", [&] { return (list = BankList(ui)).id != 0; })) << ui.WindowList();
    auto rows = [&] { return ui.WindowItems(list.id); };
    EXPECT_NE(rows().find("  0\tGeneral MIDI\n  1\t<blank>\n"), std::string::npos) << rows();
    EXPECT_NE(rows().find("127\t<blank>\n"), std::string::npos) << rows();

    // Row 1 is selected at opening: Assign asks for its file.
    ASSERT_TRUE(ui.Key("alt+a")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Assign SoundFont").id) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(home.file("Sine.sf2")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Assign SoundFont")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("row 1 names the file", [&] { return rows().find("  1\tSine.sf2\n") != std::string::npos; }))
        << rows();

    ASSERT_TRUE(ui.Key("alt+r")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("row 1 blank again", [&] { return rows().find("  1\t<blank>\n") != std::string::npos; }))
        << rows();

    // The search folders are the program's setting, kept under its root key on OK.
    const std::string folders = home.file("fonts") + ";" + home.file("more fonts");
    ASSERT_TRUE(ui.Key("alt+s")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("SoundFont Search Folders").id) << ui.Error();
    ASSERT_TRUE(ui.Key("End shift+Home") && ui.Type(folders) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("SoundFont Search Folders")) << ui.Error();
    {
        std::ifstream in(home.path() + "/HKEY_CURRENT_USER.registry", std::ios::binary);
        const std::string store((std::istreambuf_iterator<char>(in)), {});
        const size_t at = store.find("SearchFolders");
        ASSERT_NE(at, std::string::npos) << store;
        EXPECT_NE(store.find(folders, at), std::string::npos) << store.substr(at, 200);
    }

    // Bank 0 is the device's own set: its buttons do nothing.
    ASSERT_TRUE(ui.Key("Home")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+a")) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Assign SoundFont").empty());

    // Bank 3 chosen by the keyboard is drawn in a band of its own colour, three rows below the
    // top one; a double click on it assigns that bank.
    ASSERT_TRUE(ui.Key("Down Down Down")) << ui.Error();
    list = BankList(ui);
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    const int x = list.x + list.width / 2;
    const uint32_t window = shot.At(x, list.y + list.height - 4);
    int top = -1, bottom = -1;
    for (int y = list.y + 2; y < list.y + list.height - 2; ++y) {
        if (shot.At(x, y) == window) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    ASSERT_GT(top, 0) << "no selected row drawn";
    const int height = bottom - top + 1;
    EXPECT_GE(height, 8);
    EXPECT_NEAR(top - list.y, 3 * height, 4) << "the band is not the fourth row";
    ASSERT_TRUE(ui.DoubleClick(x, (top + bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Assign SoundFont").id) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(home.file("Sine.sf2")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Assign SoundFont")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("row 3 names the file", [&] { return rows().find("  3\tSine.sf2\n") != std::string::npos; }))
        << rows();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("SoundFont Banks")) << ui.Error();

    const std::string project = home.file("banks.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the saved project", [&] { return std::ifstream(project).good(); })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    std::ifstream in(project, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The bank table: one entry, bank 3, and its path as written.
    EXPECT_NE(bytes.find(std::string("\x01\0\0\0\x03\0\0\0", 8)), std::string::npos);
    EXPECT_NE(bytes.find("Sine.sf2"), std::string::npos);
}

}  // namespace
