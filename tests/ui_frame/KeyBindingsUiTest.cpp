// The key bindings editor as a user drives it: F2 bound to a menu command in the editor runs that
// command in the program; an export read back by crudini, changed and imported again binds the
// changed command and refuses the entries it must not take; Clear all followed by Cancel leaves
// every binding as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// The bindable-command indexes of Help > About and Options > Global... (stored figures: they
// never move).
constexpr int kAboutIndex = 33, kGlobalOptionsIndex = 116;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value's DWORD in the store's text, -1 when it is not there.
long long StoreDword(const std::string& store, const std::string& name) {
    const std::string key = "\"" + name + "\" dword 0x";
    const size_t at = store.find(key);
    return at == std::string::npos ? -1 : std::stoll(store.substr(at + key.size(), 8), nullptr, 16);
}

std::string Crudini(const std::string& args) { return talvotest::TrimEnd(talvotest::ToolOutput("crudini " + args)); }

class KeyBindingsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("crudini");
        TALVO_REQUIRE_COMMAND("cmp");
    }

    // Options > Key Bindings..., up and idle.
    static bool OpenEditor(UiSession& ui) {
        return ui.OpenMenu("ok") && ui.WaitWindow("Loca&te Key...");
    }
    static bool ClickButton(UiSession& ui, const std::string& text) {
        const UiWindow b = ui.WaitWindow(text);
        return b && ui.Click(b.CentreX(), b.CentreY());
    }
    // F2 chosen in the key list, then the command whose description is the text in the list of
    // commands (walked one row at a time until the description shows it).
    // The list's first row is the set's "no binding" text.
    static bool ChooseF2And(UiSession& ui, const std::string& command, const std::string& firstRow = "(no command)") {
        // The key list takes every bindable key as the key to show (Alt+letters too): the
        // commands are reached with the mouse.
        return ui.Key("alt+y F2") && ChooseCommand(ui, command, firstRow);
    }
    // The command whose description is the text in the list of commands.
    static bool ChooseCommand(UiSession& ui, const std::string& command, const std::string& firstRow = "(no command)") {
        const UiWindow label = ui.WaitWindow("Comman&ds:");
        if (!label || !ui.Click(label.x + 20, label.y + label.height + 30) || !ui.Key("Home")) return false;
        if (!ui.WaitWindow(firstRow)) return false;
        // Walked up from the end (the help menu's commands are the last of the menu's).
        if (!ui.Key("End")) return false;
        for (int row = 0; row < 200; ++row) {
            if (!ui.FindWindows(command).empty()) return true;
            if (!ui.Key("Up")) return false;
        }
        return false;
    }
};

TEST_F(KeyBindingsUi, ABoundKeyRunsItsCommandAndSurvivesExportImportAndCancel) {
    talvotest::TempDir home;
    const std::string song = home.file("keys-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const std::string ini = home.file("keys.ini");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("keys-song")) << ui.Error();

    // Nothing is bound to F2 yet.
    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Made by the Talvo developers").empty());

    // Bind F2 to Help > About, OK.
    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ChooseF2And(ui, "Help | About Talvo...")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+b")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();
    EXPECT_EQ(StoreDword(ReadFile(store), "Kx007103"), kAboutIndex);

    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Made by the Talvo developers")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Made by the Talvo developers")) << ui.Error();

    // Export: crudini reads the version and the binding.
    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+e")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Export Key Bindings")) << ui.Error();
    ASSERT_TRUE(ui.Type(ini)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Export Key Bindings")) << ui.Error();
    EXPECT_EQ(Crudini("--get '" + ini + "' Bindings Version"), "201");
    EXPECT_EQ(Crudini("--get '" + ini + "' Bindings Kx007103"), std::to_string(kAboutIndex));

    // The file changed by hand: F2 to Options > Global..., and entries that must be refused: an
    // index beyond the table, a macro outside its folder, a layout name with a separator.
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' Bindings Kx007103 " + std::to_string(kGlobalOptionsIndex)).Ok());
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' Bindings Kx007203 636").Ok());
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' Bindings Kx007303 ../evil.evl").Ok());
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' 'Track View' Kx007403 'sub/x.FenwirthWindowLayout'").Ok());
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' Bindings Kx007503 65533").Ok());
    ASSERT_TRUE(ui.Key("alt+i")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Import Key Bindings")) << ui.Error();
    ASSERT_TRUE(ui.Type(ini)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Import Key Bindings")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();
    const std::string imported = ReadFile(store);
    EXPECT_EQ(StoreDword(imported, "Kx007103"), kGlobalOptionsIndex);
    for (const char* refused : {"Kx007203", "Kx007303", "Kx007403", "Kx007503"})
        EXPECT_EQ(imported.find(refused), std::string::npos) << refused;

    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error();

    // Clear all, confirmed, then Cancel: every set as it was, the store untouched.
    const std::string before = home.file("before.registry");
    std::ofstream(before, std::ios::binary) << imported;
    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "Clear &All")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("from all binding sets")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("from all binding sets")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "Cancel")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();
    EXPECT_TRUE(talvotest::RunTool("cmp '" + before + "' '" + store + "'").Ok());
    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error();

    // Locate key: pressed in the small dialog, the key is the one the editor shows.
    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "Loca&te Key...")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Press the key to find")) << ui.Error();
    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Press the key to find")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Options | Global...")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "Cancel")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A track window command bound in the track view's set: F2 shows and hides the navigator there,
// and the store keeps the command's index.
TEST_F(KeyBindingsUi, AKeyOfTheTrackViewsSetRunsATrackWindowCommand) {
    constexpr int kShowNavigatorIndex = 228;
    talvotest::TempDir home;
    const std::string song = home.file("keys-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("keys-song")) << ui.Error();
    const size_t navigators = ui.FindWindows("Navigator").size();
    ASSERT_GT(navigators, 0u) << ui.WindowList();

    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ui.FindWindows("Track View").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+s")) << ui.Error();
    for (int i = 0; i < 20 && ui.FindWindows("Track View").empty(); ++i) ASSERT_TRUE(ui.Key("Down")) << ui.Error();
    ASSERT_FALSE(ui.FindWindows("Track View").empty()) << ui.WindowList();
    ASSERT_TRUE(ChooseF2And(ui, "Show Navigator", "(no binding)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+b")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();
    EXPECT_EQ(StoreDword(ReadFile(store), "Kx007103"), kShowNavigatorIndex);

    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the navigator hidden", [&] { return ui.FindWindows("Navigator").size() < navigators; }))
        << ui.WindowList();
    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the navigator back", [&] { return ui.FindWindows("Navigator").size() == navigators; }))
        << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A MIDI note bound in the editor, with remote control by notes on and C1 as the shift note:
// C4 played into the virtual input while C1 is held opens Help > About, though the transport
// never played.
TEST_F(KeyBindingsUi, ABoundMidiNotePlayedWithTheShiftNoteRunsItsCommand) {
    talvotest::TempDir home;
    const std::string song = home.file("keys-song.mid");
    WriteSong(song);
    const std::string arrivals = home.file("midi-arrivals.txt");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("keys-song")) << ui.Error();

    // MIDI notes, C4 (note 48: the list counts octaves from C0) bound to About.
    ASSERT_TRUE(OpenEditor(ui)) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+m") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+y Home")) << ui.Error();
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(ui.Key("Down")) << ui.Error();
    ASSERT_TRUE(ChooseCommand(ui, "Help | About Talvo...")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+b")) << ui.Error();
    // Remote control on, the shift a note: C1 (12).
    ASSERT_TRUE(ui.Key("alt+r alt+h alt+o") && ui.Key("Home shift+End") && ui.Type("12")) << ui.Error();
    ASSERT_TRUE(ClickButton(ui, "OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...") && ui.WaitIdle()) << ui.Error();

    auto play = [&](const char* bytes) { std::ofstream(arrivals, std::ios::app) << "play 1 " << bytes << "\n"; };
    play("90 0C 40");
    play("90 30 40");
    ASSERT_TRUE(ui.WaitWindow("Made by the Talvo developers")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Made by the Talvo developers")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
