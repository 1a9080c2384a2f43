// Views docked into the track window's bus row, as a user docks them: the piano roll opened from
// the View menu, Window > Dock Views puts it in a tab beside the bus pane's and over the bus data
// pane; the tabs switch between the two; a project saved with the view docked opens with its tabs
// and the same tab selected; the tab's menu gives the view its own window back; with two projects
// open the switch docks and gives back the views of both.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// A tab as the strip publishes it: text, selected, its rectangle on the screen.
struct Tab {
    std::string text;
    bool selected = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<Tab> Tabs(UiSession& ui, const UiWindow& strip) {
    std::vector<Tab> tabs;
    std::istringstream lines(ui.WindowItems(strip.id));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        if (fields.size() < 4) continue;
        Tab t;
        t.text = fields[0];
        t.selected = fields[2].find("checked") != std::string::npos;
        char comma;
        std::istringstream(fields[3]) >> t.left >> comma >> t.top >> comma >> t.right >> comma >> t.bottom;
        tabs.push_back(t);
    }
    return tabs;
}

std::string Describe(const std::vector<Tab>& tabs) {
    std::string out;
    for (const Tab& t : tabs) out += "[" + t.text + (t.selected ? "*" : "") + "]";
    return out;
}

// A copy of the project whose track window record names another docked tab (offset 240).
std::string WithSavedTab(const std::string& from, int tab, const std::string& to) {
    const std::string script =
        "import struct,sys,uuid\n"
        "b=bytearray(open(sys.argv[1],'rb').read())\n"
        "at=b.find(uuid.UUID('BDDF8622-A741-4FD1-979F-AEFA6C76C1FD').bytes_le)+20\n"
        "assert struct.unpack('<i',b[at:at+4])[0]==248\n"
        "b[at+240:at+244]=struct.pack('<i',int(sys.argv[2]))\n"
        "open(sys.argv[3],'wb').write(b)\n";
    return talvotest::RunTool("python3 -c \"" + script + "\" '" + from + "' " + std::to_string(tab) + " '" + to + "'").Ok()
               ? to
               : std::string();
}

// The shown piano roll frame lying exactly where the bus data pane lies: in the bus pane's row
// and the clip pane's column.
UiWindow DockedOverBusData(UiSession& ui) {
    const UiWindow buses = ui.WaitWindow("Buses"), clips = ui.WaitWindow("Clips");
    for (const UiWindow& w : ui.FindWindows("Piano Roll"))
        if (w.x == clips.x && w.width == clips.width && w.y == buses.y && w.height == buses.height) return w;
    return UiWindow{};
}

bool WaitTabs(UiSession& ui, const std::string& want, std::string* seen) {
    return ui.WaitFor("the docked views' tabs " + want, [&] {
        const std::vector<UiWindow> strips = ui.FindWindows("Docked Views:");
        *seen = strips.empty() ? std::string("(no strip shown)") : Describe(Tabs(ui, strips.front()));
        return *seen == want;
    });
}

TEST(TrackDockedViewsUi, ThePianoRollDocksAsATabSwitchesComesBackWithTheProjectAndUndocks) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid"), saved = home.file("docked.tvp");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    std::string seen;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
        // Nothing docked: no tab strip at all.
        EXPECT_TRUE(ui.FindWindows("Docked Views:").empty()) << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Piano Roll") && ui.WaitIdle()) << ui.Error();
        EXPECT_FALSE(DockedOverBusData(ui)) << "the piano roll starts in a window of its own";

        ASSERT_TRUE(ui.OpenMenu("wd")) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen << "\n" << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(DockedOverBusData(ui)) << ui.WindowList();

        // The bus row hidden (View > Track Window > Bus Row): the tabs and the view go with it,
        // and come back with the row.
        ASSERT_TRUE(ui.OpenMenu("vnb")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("no tabs without the bus row", [&] { return ui.FindWindows("Docked Views:").empty(); }))
            << ui.WindowList();
        ASSERT_TRUE(ui.WaitNoWindow("song.mid - Piano Roll")) << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("vnb")) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen << "\n" << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
            << ui.WindowList();

        // The bus pane's tab: the piano roll goes out of sight, the bus data pane is back.
        UiWindow strip = ui.WaitWindow("Docked Views:");
        std::vector<Tab> tabs = Tabs(ui, strip);
        ASSERT_EQ(tabs.size(), 2u);
        ASSERT_TRUE(ui.Click((tabs[0].left + tabs[0].right) / 2, (tabs[0].top + tabs[0].bottom) / 2)) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses*][Piano Roll - Alpha]", &seen)) << seen;
        ASSERT_TRUE(ui.WaitNoWindow("song.mid - Piano Roll")) << ui.WindowList();
        ASSERT_TRUE(ui.WaitWindow("Bus Data")) << ui.WindowList();
        // Window > Previous Docked View from the first tab wraps to the last, Next back to the first.
        ASSERT_TRUE(ui.OpenMenu("wp")) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen;
        ASSERT_TRUE(ui.OpenMenu("wn")) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses*][Piano Roll - Alpha]", &seen)) << seen;
        // And the view's tab again.
        tabs = Tabs(ui, ui.WaitWindow("Docked Views:"));
        ASSERT_EQ(tabs.size(), 2u);
        ASSERT_TRUE(ui.Click((tabs[1].left + tabs[1].right) / 2, (tabs[1].top + tabs[1].bottom) / 2)) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen;
        ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
            << ui.WindowList();

        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // A record naming the bus pane's tab, or a tab no view comes back for: the view docks again
    // without being shown, and the bus data pane stays in sight.
    for (int tab : {0, 9}) {
        SCOPED_TRACE("saved tab " + std::to_string(tab));
        const std::string copy = WithSavedTab(saved, tab, home.file("tab" + std::to_string(tab) + ".tvp"));
        ASSERT_FALSE(copy.empty());
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {copy});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Buses") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(WaitTabs(ui, "[Buses*][Piano Roll - Alpha]", &seen)) << seen << "\n" << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow("Bus Data")) << ui.WindowList();
        EXPECT_TRUE(ui.FindWindows(" - Piano Roll").empty()) << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // Opened as saved: the view docked in its tab, that tab selected.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {saved});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Buses") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen << "\n" << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
        << ui.WindowList();
    // The Window menu's switch is checked while a view is docked.
    ASSERT_TRUE(ui.OpenMenu("w")) << ui.Error();
    bool switchChecked = false, found = false;
    for (const auto& item : ui.WaitMenu("&Dock Views in Track Window"))
        if (item.text == "&Dock Views in Track Window") {
            found = true;
            switchChecked = item.checked;
        }
    EXPECT_TRUE(found && switchChecked);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    // The tab's menu: Undock gives the piano roll a window of its own, and the tabs go.
    std::vector<Tab> tabs = Tabs(ui, ui.WaitWindow("Docked Views:"));
    ASSERT_EQ(tabs.size(), 2u);
    ASSERT_TRUE(ui.Click((tabs[1].left + tabs[1].right) / 2, (tabs[1].top + tabs[1].bottom) / 2, 3)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Undock");
    std::string texts;
    for (const auto& item : items) texts += "[" + item.text + "]";
    EXPECT_EQ(texts, "[Close][Undock][Lock Contents]") << "the docked frame's menu, nothing to move or size";
    const talvotest::UiMenuItem* undock = nullptr;
    for (const auto& item : items)
        if (item.text == "Undock") undock = &item;
    ASSERT_NE(undock, nullptr);
    ASSERT_TRUE(ui.Click((undock->left + undock->right) / 2, (undock->top + undock->bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the docked views' tabs gone", [&] { return ui.FindWindows("Docked Views:").empty(); }))
        << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Piano Roll") && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(DockedOverBusData(ui)) << ui.WindowList();

    // A second project with its piano roll: the switch docks the views of both projects, each
    // into its own track window, and again gives them all back.
    const std::string other = home.file("other.mid");
    ASSERT_TRUE(talvotest::RunTool("cp '" + song + "' '" + other + "'").Ok());
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", other)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("other.mid - Track") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("other.mid - Piano Roll") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("wd")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("both track windows with the piano roll docked", [&] {
        const std::vector<UiWindow> strips = ui.FindWindows("Docked Views:");
        int docked = 0;
        for (const UiWindow& s : strips) docked += Describe(Tabs(ui, s)) == "[Buses][Piano Roll - Alpha*]";
        return docked == 2 && ui.FindWindows("docked.tvp - Piano Roll").size() + ui.FindWindows("other.mid - Piano Roll").size() >= 2;
    })) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("wd")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("no view docked", [&] { return ui.FindWindows("Docked Views:").empty(); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("docked.tvp - Piano Roll") && ui.WaitWindow("other.mid - Piano Roll")) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The view's own window menu, opened from its caption's left corner: Dock puts it in the bus row.
TEST(TrackDockedViewsUi, DockFromThePianoRollsOwnWindowMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    const UiWindow frame = ui.WaitWindow("song.mid - Piano Roll");
    ASSERT_TRUE(frame && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(frame.x + 8, frame.y + 8)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Dock");
    const talvotest::UiMenuItem* dock = nullptr;
    for (const auto& item : items)
        if (item.text == "Dock") dock = &item;
    ASSERT_NE(dock, nullptr) << ui.WindowList();
    ASSERT_TRUE(dock->enabled);
    ASSERT_TRUE(ui.Click((dock->left + dock->right) / 2, (dock->top + dock->bottom) / 2)) << ui.Error();
    std::string seen;
    ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen << "\n" << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
        << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
