// Views docked into the track window's bus row, as a user docks them: the piano roll opened from
// the View menu, Window > Dock Views puts it in a tab beside the bus pane's and over the bus data
// pane; the tabs switch between the two; a project saved with the view docked opens with its tabs
// and the same tab selected; the tab's menu gives the view its own window back; with two projects
// open the switch docks and gives back the views of both.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiTabs.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

using Tab = talvotest::UiTab;

std::vector<Tab> Tabs(UiSession& ui, const UiWindow& strip) { return talvotest::UiTabs(ui, strip); }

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
UiWindow DockedOverBusData(UiSession& ui, const std::string& view = "Piano Roll") {
    const UiWindow buses = ui.WaitWindow("Buses"), clips = ui.WaitWindow("Clips");
    for (const UiWindow& w : ui.FindWindows(view))
        if (w.x == clips.x && w.width == clips.width && w.y == buses.y && w.height == buses.height) return w;
    return UiWindow{};
}

bool WaitTabs(UiSession& ui, const std::string& want, std::string* seen) {
    return talvotest::WaitTabsOf(ui, "Docked Views:", want, seen);
}

std::string WriteSong(const talvotest::TempDir& home) { return talvotest::WriteSongFile(home, talvotest::OneTrackSong()); }

// The piano roll opened from the View menu and docked by Window > Dock Views, its tab selected.
::testing::AssertionResult DockThePianoRoll(UiSession& ui) {
    std::string seen;
    if (!ui.WaitWindow("Bus Data") || !ui.WaitIdle() || !ui.OpenMenu("vr") || !ui.WaitWindow("Piano Roll - ") ||
        !ui.WaitIdle() || !ui.OpenMenu("wd") || !WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen))
        return ::testing::AssertionFailure() << seen << " " << ui.Error() << "\n" << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// A click on the tab; then the tabs read as wanted.
::testing::AssertionResult ClickTab(UiSession& ui, size_t tab, const std::string& want) {
    const std::vector<Tab> tabs = Tabs(ui, ui.WaitWindow("Docked Views:"));
    if (tab >= tabs.size()) return ::testing::AssertionFailure() << "no tab " << tab << " in " << talvotest::DescribeTabs(tabs);
    std::string seen;
    if (!ui.Click((tabs[tab].left + tabs[tab].right) / 2, (tabs[tab].top + tabs[tab].bottom) / 2) ||
        !WaitTabs(ui, want, &seen) || !ui.WaitIdle())
        return ::testing::AssertionFailure() << seen << " " << ui.Error();
    return ::testing::AssertionSuccess();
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
        ASSERT_TRUE(ui.WaitWindow("Piano Roll - ") && ui.WaitIdle()) << ui.Error();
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
    ASSERT_TRUE(ui.WaitWindow("Piano Roll - ") && ui.WaitIdle()) << ui.Error();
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
        for (const UiWindow& s : strips) docked += talvotest::DescribeTabs(Tabs(ui, s)) == "[Buses][Piano Roll - Alpha*]";
        return docked == 2 && ui.FindWindows("docked.tvp - Piano Roll").size() + ui.FindWindows("other.mid - Piano Roll").size() >= 2;
    })) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("wd")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("no view docked", [&] { return ui.FindWindows("Docked Views:").empty(); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("docked.tvp - Piano Roll") && ui.WaitWindow("other.mid - Piano Roll")) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The view's own window menu, opened from its caption's left corner or from the keyboard (Alt
// and Hyphen, as for every document window in the main window; the item chosen with the arrow
// keys): Dock puts the view in the bus row.
TEST(TrackDockedViewsUi, DockFromThePianoRollsOwnWindowMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    for (const bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "Alt+Hyphen" : "the caption's corner");
        // Each with a home of its own: no layout of the other run's.
        talvotest::TempDir home;
        const std::string song = WriteSong(home);
        ASSERT_FALSE(song.empty());
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Piano Roll") && ui.WaitIdle()) << ui.Error();
        // Its place read once it is idle: the frame can be shown first and placed after.
        const UiWindow frame = ui.WaitWindow("song.mid - Piano Roll");
        ASSERT_TRUE(frame) << ui.WindowList();
        // The keys go to the piano roll once a click on its notes, where there is none, gave it
        // the focus.
        if (keyboard) {
            const UiWindow notes = ui.WaitWindow("Piano Roll Notes");
            ASSERT_TRUE(notes && ui.Click(notes.x + notes.width - 20, notes.y + notes.height - 20) && ui.WaitIdle() &&
                        ui.Key("alt+minus"))
                << ui.Error();
        } else {
            ASSERT_TRUE(ui.Click(frame.x + 8, frame.y + 8)) << ui.Error();
        }
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Dock");
        const talvotest::UiMenuItem* dock = nullptr;
        std::string texts;
        for (const auto& item : items) {
            texts += "[" + item.text + "]";
            if (item.text == "Dock") dock = &item;
        }
        ASSERT_NE(dock, nullptr) << ui.WindowList();
        ASSERT_TRUE(dock->enabled);
        // The piano roll's own menu, under its caption's left corner.
        EXPECT_EQ(texts.substr(texts.size() - std::string("[Dock][Lock Contents]").size()), "[Dock][Lock Contents]") << texts;
        EXPECT_GE(items.front().left, frame.x);
        EXPECT_LE(items.front().left, frame.x + 12);
        EXPECT_GT(items.front().top, frame.y);
        EXPECT_LE(items.front().top, frame.y + 40);
        // From the keyboard: up from the foot, Lock Contents first, then Dock.
        if (keyboard) ASSERT_TRUE(ui.Key("Up Up Return")) << ui.Error();
        else ASSERT_TRUE(ui.Click((dock->left + dock->right) / 2, (dock->top + dock->bottom) / 2)) << ui.Error();
        std::string seen;
        ASSERT_TRUE(WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &seen)) << seen << "\n" << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
            << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// From the track window: Alt+Space opens the program window's menu, Alt+Hyphen the track
// window's own; Maximize from the latter fills the main window's client area with it.
TEST(TrackDockedViewsUi, AltSpaceAndAltHyphenOpenTheProgramsAndTheTrackWindowsMenus) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    const UiWindow track = ui.WaitWindow("song.mid - Track");
    ASSERT_TRUE(track) << ui.WindowList();
    auto closeItem = [](const std::vector<talvotest::UiMenuItem>& items) {
        for (const auto& item : items)
            if (item.text == "&Close") return item;
        return talvotest::UiMenuItem{};
    };
    struct Case {
        const char* keys;
        const char* closeKey;  // the Close item's key tells whose menu it is
        UiWindow under;
    };
    const Case cases[] = {{"alt+space", "Alt+F4", ui.Main()}, {"alt+minus", "Ctrl+F4", track}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("&Close");
        const talvotest::UiMenuItem close = closeItem(items);
        EXPECT_EQ(close.accel, c.closeKey);
        ASSERT_FALSE(items.empty());
        EXPECT_GE(items.front().left, c.under.x);
        EXPECT_LE(items.front().left, c.under.x + 12);
        EXPECT_GT(items.front().top, c.under.y);
        EXPECT_LE(items.front().top, c.under.y + 40);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }
    // The track window's menu from the keyboard: Maximize.
    ASSERT_TRUE(ui.Key("alt+minus")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Ma&ximize");
    int downs = 0;
    bool found = false;
    for (const auto& item : items) {
        if (item.text == "Ma&ximize") {
            found = true;
            break;
        }
        if (!item.separator) ++downs;
    }
    ASSERT_TRUE(found);
    std::string keys = "Down";
    for (int i = 0; i < downs; ++i) keys += " Down";
    ASSERT_TRUE(ui.Key(keys + " Return") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the track window maximised", [&] {
        const UiWindow now = ui.WaitWindow("song.mid - Track");
        return now.width > track.width && now.height > track.height;
    })) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

UiWindow Named(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return w;
    return UiWindow{};
}

std::string Place(const UiWindow& w) {
    return w ? w.name + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                   std::to_string(w.height)
             : std::string("(none)");
}

// The button at the docked views' tabs' left: the bus data pane takes the strips' column and the
// track row as well, and a second press gives every pane back its place to the pixel.
TEST(TrackDockedViewsUi, TheMaximiseButtonGivesTheBusDataPaneTheStripAreaAndBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(DockThePianoRoll(ui));
    // The bus pane's tab: the bus data pane in sight.
    ASSERT_TRUE(ClickTab(ui, 0, "[Buses*][Piano Roll - Alpha]"));
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();

    const std::vector<std::string> panes = {"Tracks", "Clips", "Buses", "Bus Data"};
    std::string before;
    for (const std::string& p : panes) before += Place(Named(ui, p)) + "\n";
    const UiWindow tracks = Named(ui, "Tracks"), clips = Named(ui, "Clips"), data = Named(ui, "Bus Data");
    ASSERT_TRUE(tracks && clips && data) << ui.WindowList();
    // The square button left of the tabs, as tall as the strip.
    auto pressButton = [&] {
        const UiWindow strip = ui.WaitWindow("Docked Views:");
        return strip && ui.Click(strip.x - strip.height / 2, strip.y + strip.height / 2);
    };
    ASSERT_TRUE(pressButton()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bus data pane over the strip area", [&] {
        const UiWindow now = Named(ui, "Bus Data");
        // The strips' column's width and the track row's height join the pane's own; the bars
        // between them stay.
        return now.x == clips.x - tracks.width && now.y == data.y - tracks.height &&
               now.x + now.width == clips.x + clips.width && now.y + now.height == data.y + data.height;
    })) << before << "now " << Place(Named(ui, "Bus Data")) << "\n" << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow maximised = Named(ui, "Bus Data");
    ASSERT_TRUE(pressButton()) << ui.Error();
    std::string after;
    EXPECT_TRUE(ui.WaitFor("every pane back in its place", [&] {
        after.clear();
        for (const std::string& p : panes) after += Place(Named(ui, p)) + "\n";
        return after == before;
    })) << "before\n" << before << "after\n" << after;

    // Saved while maximised, the project opens so; the button then gives the strips and the
    // clips room again though this run remembers no widths of its own.
    ASSERT_TRUE(pressButton()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("maximised again", [&] { return Place(Named(ui, "Bus Data")) == Place(maximised); }));
    const std::string saved = home.file("maximised.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession again(TALVO_APP_PROGRAM, home.path(), {saved});
    ASSERT_TRUE(again.Start()) << again.Error();
    std::string seen;
    ASSERT_TRUE(WaitTabs(again, "[Buses*][Piano Roll - Alpha]", &seen)) << seen << "\n" << again.WindowList();
    // The window may stand elsewhere; the pane's size is the saved one.
    ASSERT_TRUE(again.WaitFor("opened maximised", [&] {
        const UiWindow d = Named(again, "Bus Data");
        return d.width == maximised.width && d.height == maximised.height;
    })) << Place(Named(again, "Bus Data")) << " saved " << Place(maximised);
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const UiWindow strip = again.WaitWindow("Docked Views:");
    ASSERT_TRUE(strip && again.Click(strip.x - strip.height / 2, strip.y + strip.height / 2)) << again.Error();
    EXPECT_TRUE(again.WaitFor("the strips, the clips and the buses in sight", [&] {
        const UiWindow t = Named(again, "Tracks"), c = Named(again, "Clips"), b = Named(again, "Buses"),
                       d = Named(again, "Bus Data");
        return t.width > 0 && t.height > 0 && c.width > 0 && b.height > 0 && d.height > 0 && d.x == c.x &&
               d.height < maximised.height;
    })) << again.WindowList();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace

namespace {

// The pixels of a window's rectangle.
std::vector<uint32_t> Pixels(UiSession& ui, const UiWindow& w) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    std::vector<uint32_t> out;
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x) out.push_back(shot.At(x, y));
    return out;
}

// A click on the docked view's tab gives the view the keyboard (not the bus data pane it lies
// over): the arrow keys scroll the piano roll's note rows.
TEST(TrackDockedViewsUi, TheDockedViewsTabGivesTheViewTheKeyboard) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(DockThePianoRoll(ui));
    // Away to the bus pane's tab and back by a click on the view's.
    ASSERT_TRUE(ClickTab(ui, 0, "[Buses*][Piano Roll - Alpha]"));
    ASSERT_TRUE(ClickTab(ui, 1, "[Buses][Piano Roll - Alpha*]"));
    ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(DockedOverBusData(ui)); }))
        << ui.WindowList();
    const UiWindow keys = ui.WaitWindow("Piano Roll Keys");
    ASSERT_TRUE(keys) << ui.WindowList();
    const std::vector<uint32_t> before = Pixels(ui, keys);
    ASSERT_TRUE(ui.Key("Down Down Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the note rows scrolled", [&] { return Pixels(ui, keys) != before; }));
    // Up as often brings the rows back where they were.
    ASSERT_TRUE(ui.Key("Up Up Up") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the note rows back", [&] { return Pixels(ui, keys) == before; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The piano roll docked when the program ends: opened again in the next run it has a window of
// its own, and the main window with the track window stays in sight.
TEST(TrackDockedViewsUi, AViewDockedAtTheLastEndOpensNextTimeBesideTheMainWindow) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(DockThePianoRoll(ui));
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Piano Roll") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Named(ui, "Talvo - song.mid")) << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("song.mid - Track") && ui.WaitWindow("Tracks")) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The colour list's defaults: entry 94 for the splitter's bars and borders, entry 236 for the
// frame round the pane that has the keyboard.
constexpr uint32_t kBarColour = 0x0081726A, kFocusColour = 0x00DCBE78;

// A pane as the frame test looks at it: the frame runs round it in its border, one pixel
// outside it, edged by a darker line outside that at its top and left and a lighter one at its
// bottom and right. A pane of the last row is looked at on its top and left (its bottom border
// lies below the scroll bar), the others on their top and bottom.
struct FramePane {
    std::string name;
    UiWindow w;
    bool lastRow = false;
};

struct FocusFrames {
    std::vector<std::string> framed;
    std::string seen;
};

bool Darker(uint32_t a, uint32_t b) {
    auto ch = [](uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); };
    return a != b && ch(a, 0) <= ch(b, 0) && ch(a, 1) <= ch(b, 1) && ch(a, 2) <= ch(b, 2);
}

FocusFrames Framed(UiSession& ui, const std::vector<FramePane>& panes) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    FocusFrames out;
    for (const FramePane& p : panes) {
        const UiWindow& w = p.w;
        const int x = w.CentreX(), y = w.CentreY();
        const uint32_t top = shot.At(x, w.y - 1) & 0xFFFFFF, above = shot.At(x, w.y - 2) & 0xFFFFFF;
        bool framed = top == kFocusColour && Darker(above, kBarColour);
        char line[160];
        if (p.lastRow) {
            const uint32_t left = shot.At(w.x - 1, y) & 0xFFFFFF, outside = shot.At(w.x - 2, y) & 0xFFFFFF;
            framed = framed && left == kFocusColour && Darker(outside, kBarColour);
            std::snprintf(line, sizeof line, " %s: top %06X/%06X left %06X/%06X", p.name.c_str(), unsigned(above),
                          unsigned(top), unsigned(outside), unsigned(left));
        } else {
            const uint32_t bottom = shot.At(x, w.y + w.height) & 0xFFFFFF, under = shot.At(x, w.y + w.height + 1) & 0xFFFFFF;
            framed = framed && bottom == kFocusColour && Darker(kBarColour, under);
            std::snprintf(line, sizeof line, " %s: top %06X/%06X bottom %06X/%06X", p.name.c_str(), unsigned(above),
                          unsigned(top), unsigned(bottom), unsigned(under));
        }
        out.seen += line;
        if (framed)
            out.framed.push_back(p.name);
        else if (top != kBarColour)
            out.framed.push_back(p.name + "?");  // neither framed nor a plain border
    }
    return out;
}

// Clicks move the keyboard focus from pane to pane, and the frame follows: round the clips pane,
// round the track pane, round none while the bus pane (which shows none) has the focus, round the
// piano roll once it is docked and selected, off it after a click on the time ruler, and back
// round the track pane after a click there.
TEST(TrackDockedViewsUi, TheFocusFrameFollowsTheKeyboardFromPaneToPane) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    const UiWindow tracks = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), buses = ui.WaitWindow("Buses");
    ASSERT_TRUE(tracks && clips && buses) << ui.WindowList();
    std::vector<FramePane> panes = {{"tracks", tracks}, {"clips", clips}, {"buses", buses, true}};
    auto expectFramed = [&](const std::string& what, const std::vector<std::string>& want) {
        FocusFrames seen;
        EXPECT_TRUE(ui.WaitFor(what, [&] {
            seen = Framed(ui, panes);
            return seen.framed == want;
        })) << what << ":" << seen.seen;
    };
    // Each click lands low in the pane, below the strips and the clips.
    auto clickLow = [&](const UiWindow& w) { return ui.Click(w.x + w.width / 3, w.y + w.height - 6) && ui.WaitIdle(); };

    ASSERT_TRUE(clickLow(clips)) << ui.Error();
    expectFramed("the clips pane framed", {"clips"});
    ASSERT_TRUE(clickLow(tracks)) << ui.Error();
    expectFramed("the track pane framed", {"tracks"});
    ASSERT_TRUE(clickLow(buses)) << ui.Error();
    expectFramed("no frame with the bus pane focused", {});
    ASSERT_TRUE(clickLow(tracks)) << ui.Error();
    expectFramed("the track pane framed again", {"tracks"});

    ASSERT_TRUE(ui.OpenMenu("vr") && ui.WaitWindow("song.mid - Piano Roll") && ui.WaitIdle()) << ui.Error();

    // Docked and selected, the view stands where the bus data pane stood, and it is framed.
    std::string tabs;
    ASSERT_TRUE(ui.OpenMenu("wd") && WaitTabs(ui, "[Buses][Piano Roll - Alpha*]", &tabs)) << tabs << " " << ui.Error();
    UiWindow docked;
    ASSERT_TRUE(ui.WaitFor("the piano roll over the bus data pane", [&] { return bool(docked = DockedOverBusData(ui)); }))
        << ui.WindowList();
    panes.push_back({"docked", docked, true});
    expectFramed("the docked piano roll framed", {"docked"});
    // A click on the time ruler takes the keyboard from the docked view (the ruler hands it on
    // to the window, which gives it to a pane of its own): the docked view's frame goes.
    // The track window's own ruler: the docked piano roll has an editor time ruler of its own.
    UiWindow ruler;
    for (const UiWindow& w : ui.FindWindows("Time Ruler"))
        if (w.name == "Time Ruler") ruler = w;
    ASSERT_TRUE(ruler && ui.Click(ruler.CentreX(), ruler.CentreY()) && ui.WaitIdle()) << ui.Error();
    FocusFrames afterRuler;
    EXPECT_TRUE(ui.WaitFor("the docked view's frame gone", [&] {
        afterRuler = Framed(ui, panes);
        return afterRuler.framed.empty() || afterRuler.framed == std::vector<std::string>{"tracks"};
    })) << afterRuler.seen;
    ASSERT_TRUE(clickLow(tracks)) << ui.Error();
    expectFramed("the track pane framed after the docked view", {"tracks"});
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The piano roll in a window of its own, the keyboard away in the track pane: a click on the
// middle of the piano roll's caption gives the view the keyboard again (the track pane loses its
// focus frame), and the arrow keys scroll its note rows.
TEST(TrackDockedViewsUi, AClickOnTheViewsCaptionGivesItTheKeyboard) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    const UiWindow tracks = ui.WaitWindow("Tracks");
    ASSERT_TRUE(tracks && ui.OpenMenu("vr")) << ui.Error();
    const UiWindow roll = ui.WaitWindow("song.mid - Piano Roll");
    const UiWindow keys = ui.WaitWindow("Piano Roll Keys");
    ASSERT_TRUE(roll && keys && ui.WaitIdle()) << ui.Error();
    // The piano roll opens a little right of the track window's corner: the strip of the track
    // pane left of it is where the test clicks and looks.
    UiWindow open = tracks;
    open.width = roll.x - tracks.x - 2;
    ASSERT_GE(open.width, 4) << ui.WindowList();
    ASSERT_TRUE(ui.Click(open.CentreX(), tracks.y + tracks.height - 6) && ui.WaitIdle()) << ui.Error();
    FocusFrames seen;
    EXPECT_TRUE(ui.WaitFor("the track pane framed", [&] {
        seen = Framed(ui, {{"tracks", open}});
        return seen.framed == std::vector<std::string>{"tracks"};
    })) << seen.seen;
    const std::vector<uint32_t> before = Pixels(ui, keys);
    // With the keyboard in the track pane the arrows leave the note rows as they are.
    ASSERT_TRUE(ui.Key("Down Down Down") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(Pixels(ui, keys), before);
    ASSERT_TRUE(ui.Click(roll.CentreX(), roll.y + 8) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the track pane's frame gone", [&] {
        seen = Framed(ui, {{"tracks", open}});
        return seen.framed.empty();
    })) << seen.seen;
    ASSERT_TRUE(ui.Key("Down Down Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the note rows scrolled", [&] { return Pixels(ui, keys) != before; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// A floating Big Time dragged by its caption: let go over the clips pane it stays floating where it
// was put; let go over the bus data pane it docks there as a tab beside the bus pane's, lying over
// that pane.
TEST(TrackDockedViewsUi, AFloatingBigTimeDraggedOntoTheBusDataPaneDocksAsATab) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {WriteSong(home)});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Bus Data") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vb")) << ui.Error();
    const UiWindow inside = ui.WaitWindow("song.mid - Big Time");
    ASSERT_TRUE(inside && ui.WaitIdle()) << ui.Error();
    // Floated from its window menu.
    ASSERT_TRUE(ui.Click(inside.x + inside.width / 2, inside.y + inside.height / 2) && ui.WaitIdle() &&
                ui.Key("alt+minus"))
        << ui.Error();
    bool floated = false;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("Float"))
        if (i.text == "Float") floated = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    ASSERT_TRUE(floated && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    const UiWindow clips = ui.WaitWindow("Clips"), data = ui.WaitWindow("Bus Data");
    ASSERT_TRUE(clips && data) << ui.Error();
    auto frame = [&] {
        for (const UiWindow& w : ui.FindWindows("song.mid - Big Time"))
            if (w.name == "song.mid - Big Time") return w;
        return UiWindow{};
    };
    UiWindow big = frame();
    ASSERT_TRUE(big) << ui.WindowList();
    std::string seen;
    // By its caption onto the clips pane: it floats there.
    const int grabX = big.width / 2, grabY = 8;
    const int toX = clips.x + clips.width / 2, toY = clips.y + clips.height / 2;
    ASSERT_TRUE(ui.Drag(big.x + grabX, big.y + grabY, toX, toY) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the frame where it was let go", [&] {
        big = frame();
        return big && big.x == toX - grabX && big.y == toY - grabY;
    })) << big.x << "," << big.y;
    EXPECT_TRUE(ui.FindWindows("Docked Views:").empty() ||
                talvotest::DescribeTabs(Tabs(ui, ui.FindWindows("Docked Views:").front())) == "[Buses*]");
    // Onto the bus data pane: a tab of its own, selected, and the view over the pane.
    ASSERT_TRUE(ui.Drag(big.x + grabX, big.y + grabY, data.x + data.width / 2, data.y + data.height / 2)) << ui.Error();
    ASSERT_TRUE(WaitTabs(ui, "[Buses][Big Time*]", &seen)) << seen << "\n" << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the view over the bus data pane", [&] { return bool(DockedOverBusData(ui, "Big Time")); }))
        << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
