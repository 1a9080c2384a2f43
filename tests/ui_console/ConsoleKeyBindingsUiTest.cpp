// The console's switches bound to keys in the console's set of the key bindings editor: a key
// runs its switch while the console is the active view, and the store keeps the command's index.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// The indexes the store keeps for the two switches (stored figures: they never move).
constexpr int kSendsRowIndex = 249, kWideStripsIndex = 253;

const char* kKeysSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

const std::string kBagReader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";

// The value's DWORD in the store's text, -1 when it is not there.
long long StoreDword(const std::string& store, const std::string& name) {
    const std::string key = "\"" + name + "\" dword 0x";
    const size_t at = store.find(key);
    return at == std::string::npos ? -1 : std::stoll(store.substr(at + key.size(), 8), nullptr, 16);
}

// The console's row states as the saved project's bag holds them.
std::string ModuleStates(const std::string& project) {
    for (const std::string& line : talvotest::ToolLines("python3 '" + kBagReader + "' '" + project + "'"))
        if (line.rfind("modules ", 0) == 0) return line.substr(8);
    return "?";
}

class ConsoleKeyBindingsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("python3");
        const std::string song = talvotest::ConsoleSong(home, kKeysSong);
        ASSERT_FALSE(song.empty());
        project = home.file("keys.tvp");
        std::string error;
        ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        ASSERT_TRUE(ui->WaitWindow("miditrackstrip")) << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }

    // In the editor, on the console's set: the key chosen in the key list, then the command whose
    // name the list of commands shows (walked up from its end), bound.
    bool Bind(const std::string& key, const std::string& command) {
        if (!ui->Key("alt+y " + key)) return false;
        const UiWindow label = ui->WaitWindow("Comman&ds:");
        if (!label || !ui->Click(label.x + 20, label.y + label.height + 30) || !ui->Key("Home")) return false;
        if (!ui->WaitWindow("(no binding)") || !ui->Key("End")) return false;
        for (int row = 0; row < 100 && ui->FindWindows(command).empty(); ++row)
            if (!ui->Key("Up")) return false;
        return !ui->FindWindows(command).empty() && ui->Key("alt+b");
    }

    int StripWidth() {
        const std::vector<UiWindow> strips = ui->FindWindows("miditrackstrip");
        return strips.size() == 1 ? strips.front().width : -1;
    }

    talvotest::TempDir home;
    std::string project;
    std::unique_ptr<UiSession> ui;
};

TEST_F(ConsoleKeyBindingsUi, KeysOfTheConsolesSetRunItsSwitches) {
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const int wide = StripWidth();
    ASSERT_GT(wide, 55) << ui->WindowList();

    ASSERT_TRUE(ui->OpenMenu("ok") && ui->WaitWindow("Loca&te Key...")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+s")) << ui->Error();
    for (int i = 0; i < 20 && ui->FindWindows("Console View").empty(); ++i) ASSERT_TRUE(ui->Key("Down")) << ui->Error();
    ASSERT_FALSE(ui->FindWindows("Console View").empty()) << ui->WindowList();
    // Every switch of the label column is offered in the console's set.
    ASSERT_TRUE(Bind("F2", "Wide Strips")) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Bind("F3", "Sends Row")) << ui->Error() << ui->WindowList();
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->Click(ok.CentreX(), ok.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("Loca&te Key...")) << ui->Error();
    const std::string kept = talvotest::ReadFileBytes(store);
    EXPECT_EQ(StoreDword(kept, "Kx007103"), kWideStripsIndex);
    EXPECT_EQ(StoreDword(kept, "Kx007203"), kSendsRowIndex);

    ASSERT_TRUE(ui->Key("F2")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("narrow strips", [&] { return StripWidth() == 55; })) << ui->WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project)) << ui->Error();
    const std::string rowsBefore = ModuleStates(project);
    ASSERT_NE(rowsBefore, "?");
    ASSERT_TRUE(ui->Key("F2")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("wide strips", [&] { return StripWidth() == wide; })) << ui->WindowList();

    ASSERT_TRUE(ui->Key("F3")) << ui->Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project)) << ui->Error();
    const std::string rowsAfter = ModuleStates(project);
    EXPECT_NE(rowsAfter, rowsBefore) << "the sends row kept its state";
    // Only the sends row (module 6) changed.
    std::istringstream before(rowsBefore), after(rowsAfter);
    int count = 0, other = 0;
    before >> count;
    after >> other;
    ASSERT_EQ(count, other);
    for (int m = 0; m < count; ++m) {
        int was = -1, is = -1;
        before >> was;
        after >> is;
        if (m == 6) EXPECT_NE(is, was);
        else EXPECT_EQ(is, was) << "row " << m;
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
