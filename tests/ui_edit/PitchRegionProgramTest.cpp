// A pitch-editing region as a user makes one, over the pitch editor's stand-in, a server of the
// test's registered in the program's own registry store: Process > Audio > Create Pitch-Editing
// Region over an imported tone gives a clip whose plug-in is told the tone's samples and asked to
// analyse them; the clip's title shows the mode badge 5 pixels in from its left edge and 3 below
// its row's top; the save holds the plug-in's state. Edit > Undo takes the region away (the
// save byte for byte as before it), Redo brings it back with a new plug-in that loads the very
// bytes the first one saved (sha1sum). A plug-in that fails to take the region leaves the project
// as it was. The badge menu's Open Pitch Editor shows the region's plug-in in its property view,
// one view per plug-in, closed when the region goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char kPitchEditorClass[] = "{3CB6453B-E79A-4A8C-AD02-943F87C2EAC6}";
// The stand-in's one property page, served by the same library.
const char kPitchEditsPageClass[] = "{5E0D4C71-2B8A-4F3E-9C16-7A4B3D2E1F60}";
// Bitmap 2502's lamp (0xe8a848 as the resources give it), as the screenshot reads it.
constexpr uint32_t kModeBadge = 0x48a8e8;

void RegisterStandIn(const talvotest::TempDir& home) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
        << "key \"CLSID\" \"" << kPitchEditorClass << "\"\n"
        << "key \"CLSID\" \"" << kPitchEditorClass << "\" \"InprocServer32\"\n"
        << "  \"\" sz \"" << TALVO_TONFIX_STANDIN << "\"\n"
        << "key \"CLSID\" \"" << kPitchEditsPageClass << "\"\n"
        << "key \"CLSID\" \"" << kPitchEditsPageClass << "\" \"InprocServer32\"\n"
        << "  \"\" sz \"" << TALVO_TONFIX_STANDIN << "\"\n";
}

std::vector<std::string> Calls(const talvotest::TempDir& home) {
    std::ifstream in(home.file("tonfix-calls.txt"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool HasCall(const talvotest::TempDir& home, const std::string& call) {
    for (const std::string& c : Calls(home))
        if (c == call) return true;
    return false;
}

UiWindow Named(UiSession& ui, const std::string& name) {
    UiWindow found;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) found = w;
    return found;
}

bool ChooseCreate(UiSession& ui) {
    if (!ui.OpenMenu("pa")) return false;
    bool enabled = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Create Pitc&h-Editing Region"))
        if (item.text == "Create Pitc&h-Editing Region") enabled = item.enabled;
    if (!enabled) {
        ui.Key("Escape Escape");
        return false;
    }
    return ui.Key("h") && ui.WaitMenuClosed();
}

// The stand-in registered (its failing calls named), the empty song, and the tone: 2 s, the
// first measure at 120 BPM in 4/4.
struct Fixture {
    explicit Fixture(const std::string& failing = {}) : song(Prepare(home, failing)) {}
    static std::string Prepare(const talvotest::TempDir& home, const std::string& failing) {
        RegisterStandIn(home);
        if (!failing.empty()) std::ofstream(home.file("tonfix-failing.txt")) << failing << "\n";
        return talvotest::WriteEmptySong(home);
    }
    talvotest::TempDir home;
    std::string tone = home.file("tone.wav"), project = home.file("pitch.tvp");
    std::string song;  // made before the session that opens it
    UiSession ui{TALVO_APP_PROGRAM, home.path(), {song}};
    std::string before;
};

// The program on a project with the tone imported and its measure selected; the project saved
// then (Fixture::before).
::testing::AssertionResult StartWithTone(Fixture& f) {
    UiSession& ui = f.ui;
    if (f.song.empty() ||
        !talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + f.tone + "' synth 2 sine 440 gain -6"))
        return ::testing::AssertionFailure() << "csvmidi or sox";
    if (!ui.Start() || !talvotest::SaveAsAndImport(ui, f.project, f.tone) || !ui.WaitWindow("tone") ||
        !talvotest::SelectByTime(ui, "1:01:000", "2:01:000"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    f.before = talvotest::SaveAndRead(ui, f.project);
    if (f.before.empty()) return ::testing::AssertionFailure() << "no save: " << ui.Error();
    return ::testing::AssertionSuccess();
}

TEST(PitchRegionProgram, CreateShowsTheModeBadgeAndUndoAndRedoKeepThePlugInsState) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha1sum");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    Fixture f;
    UiSession& ui = f.ui;
    ASSERT_TRUE(StartWithTone(f));
    const std::string& before = f.before;

    // The tone's clip starts at time 0, at the clips pane's left edge, on its track's row.
    const UiWindow pane = Named(ui, "Tracks"), clips = Named(ui, "Clips"), strip = Named(ui, "tone");
    ASSERT_TRUE(pane && clips && strip) << ui.WindowList();
    const int left = clips.x, top = clips.y + (strip.y - pane.y);
    const auto pixel = [&](int dx, int dy) { return ui.PixelAt(left + dx, top + dy) & 0xFFFFFF; };
    const auto badge = [&] { return pixel(5 + 5, 3 + 5) == kModeBadge; };
    EXPECT_FALSE(badge()) << "an ordinary clip shows no mode badge";

    ASSERT_TRUE(ChooseCreate(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the analysis", [&] { return HasCall(f.home, "1 Update 15"); })) << ui.Error();
    EXPECT_EQ(Calls(f.home), (std::vector<std::string>{"1 create", "1 SetRange 0 88200", "1 Update 15"}));
    EXPECT_TRUE(ui.WaitFor("the mode badge", badge)) << std::hex << pixel(10, 8);
    // The lamp is round: its picture's corner is transparent.
    EXPECT_NE(pixel(5, 3), kModeBadge);
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Create Pitch-Editing Region");
    const std::string made = talvotest::SaveAndRead(ui, f.project);
    EXPECT_NE(made.find("edits of 1"), std::string::npos) << "the save holds no state of the plug-in";

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the plug-in gone", [&] { return HasCall(f.home, "1 gone"); })) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no badge", [&] { return !badge(); }));
    EXPECT_TRUE(talvotest::SaveAndRead(ui, f.project) == before) << "the undo's save differs from the one before";

    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new plug-in's load", [&] { return HasCall(f.home, "2 Load edits of 1 told 10"); }))
        << ui.Error();
    EXPECT_TRUE(HasCall(f.home, "2 SetRange 0 88200"));
    EXPECT_TRUE(ui.WaitFor("the badge again", badge));
    const std::string saved = talvotest::ToolFirstLine("sha1sum < '" + f.home.file("tonfix-saved-1.bin") + "'");
    EXPECT_EQ(saved.size(), 43u);
    EXPECT_EQ(talvotest::ToolFirstLine("sha1sum < '" + f.home.file("tonfix-loaded-2.bin") + "'"), saved);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The mode badge is a button: a click on it opens the clip's pitch-editing menu (the release of
// that click, over the menu's first row, chooses nothing), and its Remove Pitch-Editing Region
// takes the region away as one undo step: the plug-in goes and the save holds no state of it;
// the undo brings back a plug-in that loads the state the first one saved.
TEST(PitchRegionProgram, TheModeBadgesMenuRemovesTheRegion) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    Fixture f;
    UiSession& ui = f.ui;
    ASSERT_TRUE(StartWithTone(f));
    const UiWindow pane = Named(ui, "Tracks"), clips = Named(ui, "Clips"), strip = Named(ui, "tone");
    ASSERT_TRUE(pane && clips && strip) << ui.WindowList();
    const int left = clips.x, top = clips.y + (strip.y - pane.y);
    ASSERT_TRUE(ChooseCreate(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the analysis", [&] { return HasCall(f.home, "1 Update 15"); })) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mode badge",
                           [&] { return (ui.PixelAt(left + 10, top + 8) & 0xFFFFFF) == kModeBadge; }));
    const std::string made = talvotest::SaveAndRead(ui, f.project);
    ASSERT_NE(made.find("edits of 1"), std::string::npos) << "the save holds no state of the plug-in";

    ASSERT_TRUE(ui.Click(left + 10, top + 8)) << ui.Error();
    std::vector<std::string> texts;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("&Remove Pitch-Editing Region")) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&Switch Pitch Editing On or Off", "&Remove Pitch-Editing Region",
                                               "Open Pitch &Editor", "", "Switch Pitch Editing of &All Regions"}));
    ASSERT_TRUE(ui.Key("r") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the plug-in gone", [&] { return HasCall(f.home, "1 gone"); })) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Remove Pitch-Editing Region");
    EXPECT_EQ(talvotest::SaveAndRead(ui, f.project).find("edits of 1"), std::string::npos)
        << "the removed region's plug-in state is still saved";

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new plug-in's load", [&] { return HasCall(f.home, "2 Load edits of 1 told 10"); }))
        << ui.Error();
    EXPECT_NE(talvotest::SaveAndRead(ui, f.project).find("edits of 1"), std::string::npos)
        << "the undone removal's save holds no state of the plug-in";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The badge menu's Open Pitch Editor shows the region's plug-in in a property view titled by the
// plug-in and the region's track, its page showing that plug-in's state; asked again it brings the
// same view forward rather than a second one. Removing the region closes its view; after the undo
// the editor opens over the new plug-in that took the saved state back, and the undo of the
// creation closes that view.
TEST(PitchRegionProgram, OpenPitchEditorShowsTheRegionsPlugInOnceAndTheRemovalClosesIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    Fixture f;
    UiSession& ui = f.ui;
    ASSERT_TRUE(StartWithTone(f));
    const UiWindow pane = Named(ui, "Tracks"), clips = Named(ui, "Clips"), strip = Named(ui, "tone");
    ASSERT_TRUE(pane && clips && strip) << ui.WindowList();
    const int left = clips.x, top = clips.y + (strip.y - pane.y);
    ASSERT_TRUE(ChooseCreate(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the analysis", [&] { return HasCall(f.home, "1 Update 15"); })) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mode badge",
                           [&] { return (ui.PixelAt(left + 10, top + 8) & 0xFFFFFF) == kModeBadge; }));

    const std::string title = "Pitch Editor [1: tone]";
    const auto views = [&] { return ui.FindWindows(title, true).size(); };
    const auto chooseFromBadge = [&](const char* key) {
        return ui.Click(left + 10, top + 8) && !ui.WaitMenu("Open Pitch &Editor").empty() && ui.Key(key) &&
               ui.WaitMenuClosed();
    };
    ASSERT_TRUE(chooseFromBadge("e")) << ui.Error();
    ASSERT_TRUE(ui.WaitTopWindow(title)) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("edits of 1")) << "the page does not show the region's plug-in: " << ui.WindowList();
    EXPECT_EQ(views(), 1u);

    // Asked again from the badge, which the view must leave uncovered for the click.
    const UiWindow view = ui.WaitTopWindow(title);
    const bool overBadge = view.x <= left + 10 && left + 10 < view.x + view.width && view.y <= top + 8 &&
                           top + 8 < view.y + view.height;
    ASSERT_FALSE(overBadge) << "the view covers the badge at " << view.x << "," << view.y;
    ASSERT_TRUE(chooseFromBadge("e")) << ui.Error();
    ASSERT_TRUE(ui.WaitTopWindow(title)) << ui.Error();
    EXPECT_EQ(views(), 1u) << ui.WindowList();

    ASSERT_TRUE(chooseFromBadge("r")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the plug-in gone", [&] { return HasCall(f.home, "1 gone"); })) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(title)) << ui.WindowList();

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new plug-in's load", [&] { return HasCall(f.home, "2 Load edits of 1 told 10"); }))
        << ui.Error();
    ASSERT_TRUE(chooseFromBadge("e")) << ui.Error();
    EXPECT_TRUE(ui.WaitTopWindow(title)) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("edits of 1")) << ui.WindowList();
    EXPECT_EQ(views(), 1u);

    // The undo of the creation takes the region away too: its view closes and lets the plug-in go.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(title)) << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the new plug-in gone", [&] { return HasCall(f.home, "2 gone"); })) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

TEST(PitchRegionProgram, APlugInThatFailsLeavesTheProjectAsItWas) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    for (const char* failing : {"SetRange", "SetRange\nthrow", "refuse"}) {
        SCOPED_TRACE(failing);
        Fixture f(failing);
        UiSession& ui = f.ui;
        ASSERT_TRUE(StartWithTone(f));
        ASSERT_TRUE(ChooseCreate(ui)) << ui.Error();
        // The message box, named as the program is (the main window's name holds the project's
        // too); once it is answered the plug-in made for the region is gone.
        const auto boxShown = [&] {
            for (const UiWindow& w : ui.FindWindows("Talvo"))
                if (w.name == "Talvo") return true;
            return false;
        };
        ASSERT_TRUE(ui.WaitFor("the message box", boxShown)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box gone", [&] { return !boxShown(); })) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the plug-in gone", [&] { return HasCall(f.home, "1 gone"); }));
        EXPECT_TRUE(talvotest::SaveAndRead(ui, f.project) == f.before);
        EXPECT_NE(talvotest::EditMenuText(ui, "&Undo"), "&Undo Create Pitch-Editing Region");
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
