// Panel files as a user keeps them: the panel view's Save As button writes the panel under a name
// trimmed of blanks, a name with a period is refused with the reason, and File Open of the file
// opens the panel into the project beside the one already there; saved again it is the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One track on channel 1 named "Lead" and a note.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                 0, 0xFF, 0x03, 4, 'L', 'e', 'a', 'd', 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<UiWindow> Named(UiSession& ui, const std::string& name) {
    std::vector<UiWindow> out;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) out.push_back(w);
    return out;
}

bool SavePanelAs(UiSession& ui, const std::string& typed) {
    std::vector<UiWindow> buttons;
    ui.WaitFor("the Save Panel button", [&] { return !(buttons = Named(ui, "Save Panel...")).empty(); });
    if (buttons.empty()) return false;
    // The newest panel's, which the program cascades below and right of the older ones.
    const UiWindow& b = *std::max_element(buttons.begin(), buttons.end(),
                                          [](const UiWindow& l, const UiWindow& r) { return l.x + l.y < r.x + r.y; });
    return ui.MouseMove(b.x + b.width / 2, b.y + b.height / 2) && ui.Click(b.x + b.width / 2, b.y + b.height / 2) &&
           ui.WaitWindow("Save Panel As") && ui.Key("Home shift+End") && ui.Type(typed) && ui.Key("Return");
}

TEST(PanelFileUi, SaveAsWritesATrimmedNameRefusesAPeriodAndFileOpenBringsThePanelBack) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid");
    WriteSong(song);
    const std::string saved = home.file("Strip One.FenwirthPanelCraft"), again = home.file("Strip Two.FenwirthPanelCraft");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("one panel", [&] { return Named(ui, "Panel").size() == 1; })) << ui.WindowList();

    // Blanks round the name go.
    ASSERT_TRUE(SavePanelAs(ui, home.path() + "/  Strip One  ")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save Panel As")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    ASSERT_EQ(access(saved.c_str(), R_OK), 0) << "no panel file under the trimmed name";
    // A period is refused, saying so; nothing is written.
    ASSERT_TRUE(SavePanelAs(ui, home.path() + "/Strip.Two")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the refusal", [&] { return !ui.FindWindows("cannot name a panel").empty(); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the refusal gone", [&] { return ui.FindWindows("cannot name a panel").empty(); }));
    EXPECT_NE(access(home.file("Strip.Two.FenwirthPanelCraft").c_str(), F_OK), 0);
    EXPECT_NE(access(home.file("Strip.FenwirthPanelCraft").c_str(), F_OK), 0);

    // File Open of the panel file adds a second panel to the project; saved, it is the same bytes.
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", saved)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("two panels", [&] { return Named(ui, "Panel").size() == 2; })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    ASSERT_TRUE(SavePanelAs(ui, home.path() + "/Strip Two")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save Panel As")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    ASSERT_EQ(access(again.c_str(), R_OK), 0);
    const std::string first = Bytes(saved);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == Bytes(again)) << "the panel saved after opening differs";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// A key bound to a panel file of the panels folder opens it: the panel saved as "Keyed" and
// closed, F2 bound to it by an imported bindings file opens it into the project again.
TEST(PanelFileUi, AKeyBoundToAPanelFileOpensIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), ini = home.file("keys.ini"), panels = home.file("panels");
    WriteSong(song);
    // The panels folder in the test's home, not beside the program.
    std::filesystem::create_directories(panels);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"PanelFolder\" sz \"" << panels << "\"\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("one panel", [&] { return Named(ui, "Panel").size() == 1; })) << ui.WindowList();
    // A bare name goes into the panels folder the dialog starts in.
    ASSERT_TRUE(SavePanelAs(ui, "Keyed")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save Panel As") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(access((panels + "/Keyed.FenwirthPanelCraft").c_str(), R_OK), 0) << "not saved in the panels folder";

    // Closed by its frame's close box.
    UiWindow frame;
    for (const UiWindow& w : ui.FindWindows("lead.mid - Panel"))
        if (w.name == "lead.mid - Panel") frame = w;
    ASSERT_TRUE(frame) << ui.WindowList();
    ASSERT_TRUE(ui.Click(frame.x + frame.width - 10, frame.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("no panel", [&] { return Named(ui, "Panel").empty(); }) && ui.WaitIdle()) << ui.WindowList();

    // Options > Key Bindings: exported, F2 set to the panel file by hand, imported, OK.
    ASSERT_TRUE(ui.OpenMenu("ok") && ui.WaitWindow("Loca&te Key...")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+e") && ui.WaitWindow("Export Key Bindings") && ui.Type(ini) && ui.Key("Return") &&
                ui.WaitNoWindow("Export Key Bindings"))
        << ui.Error();
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' Bindings Kx007103 Keyed.FenwirthPanelCraft").Ok());
    ASSERT_TRUE(ui.Key("alt+i") && ui.WaitWindow("Import Key Bindings") && ui.Type(ini) && ui.Key("Return") &&
                ui.WaitNoWindow("Import Key Bindings"))
        << ui.Error();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Loca&te Key...") && ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the panel again", [&] { return Named(ui, "Panel").size() == 1; })) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A panel file that cannot be replaced keeps its old bytes, and the user is told: the disk full
// under its folder, or the folder refusing new files. Nothing else is left in the folder.
TEST(PanelFileUi, AFailedOverwriteKeepsTheOldFileAndSaysSo) {
    TALVO_REQUIRE_UI_SESSION();
    const struct {
        const char* what;
        const char* variable;
    } cases[] = {{"a full disk", "TALVO_FAIL_WRITES_UNDER"}, {"a read-only folder", "TALVO_FAIL_CREATES_UNDER"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir home;
        const std::string song = home.file("lead.mid"), folder = home.file("panels-here"), flag = home.file("failing");
        const std::string file = folder + "/Strip.FenwirthPanelCraft";
        WriteSong(song);
        std::filesystem::create_directories(folder);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        // The folder fails only once the flag file exists: the first save goes through.
        ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
        ui.SetEnvironment(c.variable, folder);
        ui.SetEnvironment("TALVO_FAIL_WRITES_WHILE", flag);
        ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
        const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
        ASSERT_NE(item, items.end());
        ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("one panel", [&] { return Named(ui, "Panel").size() == 1; })) << ui.WindowList();
        ASSERT_TRUE(SavePanelAs(ui, folder + "/Strip") && ui.WaitNoWindow("Save Panel As") && ui.WaitIdle()) << ui.Error();
        const std::string old = Bytes(file);
        ASSERT_FALSE(old.empty());

        // Saved over it while the folder fails: the old file must stay whole, not cut short.
        std::ofstream(flag).flush();
        ASSERT_TRUE(SavePanelAs(ui, folder + "/Strip")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the question to replace", [&] { return !ui.FindWindows("already exists").empty(); }))
            << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the failure told", [&] { return !ui.FindWindows("could not be saved").empty(); }))
            << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box gone", [&] { return ui.FindWindows("could not be saved").empty(); }));
        EXPECT_TRUE(Bytes(file) == old) << "the old panel file changed";
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"Strip.FenwirthPanelCraft"});
        std::filesystem::remove(flag);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
