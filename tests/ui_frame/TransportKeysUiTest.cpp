// The keys users of every workstation press first, from each view of the main window: Space
// plays and stops, R records, W stops and rewinds, Ctrl+Home and Ctrl+End go to the start and the
// end;
// the Transport menu and the key bindings editor name them. In a text field the same keys stay the field's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// One note held for sixty 4/4 bars at 96 ticks a beat: playing does not end while a test looks.
void WriteLongSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 14,
                                 0, 0x90, 60, 100, 0x81, 0xB4, 0x00, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

class TransportKeysUi : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_UI_SESSION(); }

    // The Transport menu's items as it shows them now (opened and closed again by keys).
    static std::vector<UiMenuItem> transportMenu(UiSession& ui) {
        if (!ui.Key("alt+t")) return {};
        std::vector<UiMenuItem> items = ui.WaitMenu("&Stop");
        if (!(ui.Key("Escape") && ui.WaitMenuClosed() && ui.Key("Escape"))) return {};
        return items;
    }
    static const UiMenuItem* item(const std::vector<UiMenuItem>& items, const std::string& text) {
        for (const UiMenuItem& i : items)
            if (i.text == text) return &i;
        return nullptr;
    }
    // Playing (or recording): Stop is enabled.
    static bool playing(UiSession& ui) {
        const std::vector<UiMenuItem> items = transportMenu(ui);
        const UiMenuItem* stop = item(items, "&Stop");
        return stop && stop->enabled;
    }
    // The now time as the Go to Time box shows it.
    static std::string nowTime(UiSession& ui) {
        if (!ui.Key("ctrl+g")) return "";
        const UiWindow box = ui.WaitWindow("Go to Time");
        if (!box) return "";
        const std::string shown = talvotest::GoToTimeField(ui, box);
        ui.Key("Escape");
        ui.WaitNoWindow("Go to Time");
        return shown;
    }
};

TEST_F(TransportKeysUi, EachViewPlaysStopsRecordsAndMovesTheNowTimeByItsKeys) {
    talvotest::TempDir home;
    const std::string song = home.file("long-song.mid");
    WriteLongSong(song);
    // A MIDI input to record from: without one Record says so and does not start.
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("long-song")) << ui.Error();

    // The menu names the keys.
    const std::vector<UiMenuItem> menu = transportMenu(ui);
    const struct {
        const char* item;
        const char* key;
    } named[] = {{"&Play", "Space"}, {"Re&cord", "R"}, {"Stop and &Rewind", "W"}};
    for (const auto& n : named) {
        const UiMenuItem* i = item(menu, n.item);
        ASSERT_NE(i, nullptr) << n.item;
        EXPECT_EQ(i->accel, n.key) << n.item;
    }

    // So does the key bindings editor, beside each command the user has bound no key to.
    ASSERT_TRUE(ui.OpenMenu("ok") && ui.WaitWindow("Loca&te Key...")) << ui.Error();
    std::string rows;
    ASSERT_TRUE(ui.WaitFor("the editor's commands", [&] {
        for (const UiWindow& w : ui.FindWindows(""))
            if (ui.WindowItems(w.id).find("Stop and Rewind\t") != std::string::npos) return !(rows = ui.WindowItems(w.id)).empty();
        return false;
    })) << ui.WindowList();
    for (const char* row : {"Transport | Play\tSpace\t", "Transport | Record\tR\t", "Transport | Stop and Rewind\tW\t",
                            "Transport | Go to Start\tCtrl+Home,Home\t", "Edit | Select All\tCtrl+A\t"})
        EXPECT_NE(rows.find(row), std::string::npos) << row << " in\n" << rows;
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Loca&te Key...")) << ui.Error();

    const std::string start = nowTime(ui);
    ASSERT_FALSE(start.empty()) << ui.WindowList();
    // Each view in front in turn: its window is the active one, its pane has the focus.
    const struct {
        const char* view;
        const char* open;  // View menu mnemonics; empty: the track window shown at the start
    } views[] = {{"Track", ""}, {"Piano Roll", "vr"}, {"Console", "vc"}};
    for (const auto& v : views) {
        if (*v.open) {
            ASSERT_TRUE(ui.OpenMenu(v.open)) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+End")) << ui.Error();
        const std::string end = nowTime(ui);
        EXPECT_NE(end, start) << v.view;
        ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
        EXPECT_EQ(nowTime(ui), start) << v.view;

        ASSERT_TRUE(ui.Key("space")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("playing", [&] { return playing(ui); })) << v.view << ": " << ui.Error();
        ASSERT_TRUE(ui.Key("space")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("stopped", [&] { return !playing(ui); })) << v.view << ": " << ui.Error();

        // W while playing stops and goes back to where play began.
        ASSERT_TRUE(ui.Key("space")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("playing", [&] { return playing(ui); })) << v.view << ": " << ui.Error();
        ASSERT_TRUE(ui.Key("w")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("stopped", [&] { return !playing(ui); })) << v.view << ": " << ui.Error();
        EXPECT_EQ(nowTime(ui), start) << v.view;

        // R records: the transport runs until stopped.
        ASSERT_TRUE(ui.Key("r")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("recording", [&] { return playing(ui); })) << v.view << ": " << ui.Error();
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    }

    // In a text field Space is a space: Go to Time's field takes it, and nothing plays.
    ASSERT_TRUE(ui.Key("ctrl+g")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Go to Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("End space r")) << ui.Error();
    EXPECT_FALSE(ui.FindWindows(start + " r").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Go to Time")) << ui.Error();
    EXPECT_FALSE(playing(ui));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The status bar's time pane (its second pane) follows the now time: while playing it runs on, in
// the ruler's bar:beat:tick, each reading later than the one before; after a stop it reads where
// the now time went, not the last time played.
TEST_F(TransportKeysUi, TheStatusBarsTimeRunsWithTheNowTimeWhilePlaying) {
    talvotest::TempDir home;
    const std::string song = home.file("long-song.mid");
    WriteLongSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("long-song")) << ui.Error();
    const UiWindow bar = ui.WaitWindow("Ready");
    ASSERT_TRUE(bar) << ui.Error() << ui.WindowList();
    // bar*100000 + beat*1000 + tick of a "b:bb:ttt" (blanks before it allowed); -1 for no time.
    const auto timeOf = [](std::string text) -> long {
        text.erase(0, text.find_first_not_of(' '));
        int b = 0, beat = 0, tick = 0;
        char rest = 0;
        if (std::sscanf(text.c_str(), "%d:%d:%d%c", &b, &beat, &tick, &rest) != 3) return -1;
        return b * 100000L + beat * 1000L + tick;
    };
    // The time the pane shows.
    const auto shown = [&]() -> long {
        std::string items = ui.WindowItems(bar.id);
        const size_t first = items.find('\n');
        if (first == std::string::npos) return -1;
        return timeOf(items.substr(first + 1, items.find('\n', first + 1) - first - 1));
    };
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    long last = -1;
    int advances = 0;
    EXPECT_TRUE(ui.WaitFor("the status bar's time running on", [&] {
        const long now = shown();
        if (now > last && now >= 0) {
            if (last >= 0) ++advances;
            last = now;
        }
        return advances >= 3;
    })) << ui.Error() << " shows \"" << ui.WindowItems(bar.id) << "\"";
    EXPECT_GE(last, 100000L) << "a time from bar 1 on";

    // Stopped, it follows the now time wherever that goes: back to the start with Stop and
    // Rewind, to the end and back with the keys, each the time Go to Time reads.
    ASSERT_TRUE(ui.Key("w")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pane back at the start", [&] { return shown() == 101000L; }))
        << ui.Error() << " shows \"" << ui.WindowItems(bar.id) << "\"";
    EXPECT_EQ(timeOf(nowTime(ui)), 101000L) << "the now time at the start";
    for (const char* key : {"ctrl+End", "ctrl+Home"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ui.Key(key)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const long now = timeOf(nowTime(ui));
        ASSERT_GE(now, 0) << ui.WindowList();
        EXPECT_TRUE(ui.WaitFor("the pane at the now time", [&] { return shown() == now; }))
            << ui.Error() << " shows \"" << ui.WindowItems(bar.id) << "\", the now time " << now;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
