// The main window as a user drives it: the Tracks menu mutes, solos and arms every track and the
// status bar's panes light in their colours at the widths measured from "SOLO" (the same fonts,
// measured here), a click on a pane clears it, and a right click on a toolbar opens the bar menu.
// Its title marks a project with changes, as the views' titles do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/gdi/Gdi.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}

// Pane i's left and right edge in the bar, from its right edge: each pane is its width plus the
// bar's padding on both sides (6), with a gap of 2 after it and a border of 2 at the end.
struct PaneX {
    int left, right;
};
PaneX Pane(int barWidth, int pane) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE solo = {0, 0}, meters = {0, 0};
    GetTextExtentPoint32W(dc, u"SOLO", 4, &solo);
    GetTextExtentPoint32W(dc, u"[CPU:00% ][Disk:00% ]", 21, &meters);
    // The sample format pane holds the widest of its texts.
    int format = 0;
    for (const char16_t* text : {u"32-bit 44.1 kHz", u"32-bit 88.2 kHz", u"32-bit 176.4 kHz", u"24-bit 176.4 kHz"}) {
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, text, int(std::char_traits<char16_t>::length(text)), &size);
        format = std::max<int>(format, size.cx);
    }
    DeleteDC(dc);
    const int w = solo.cx / 2;
    const int widths[] = {0, 18 * w / 2, 4 * w, 2 * w, 2 * w, 2 * w, std::max(9 * w / 2, format + w / 2), 17 * w / 2,
                          int(meters.cx)};
    int right = barWidth - 2 - 2;
    for (int i = 8;; --i) {
        const int left = right - (widths[i] + 12);
        if (i == pane) return {left, right};
        right = left - 2;
    }
}

class MainFrameUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
    }
};

TEST_F(MainFrameUi, TracksMenuAndStatusBarPanes) {
    talvotest::TempDir home;
    const std::string song = home.file("frame-song.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow bar = ui.WaitWindow("Ready");
    ASSERT_TRUE(bar) << ui.Error();
    auto colourOf = [&](int pane) {
        const PaneX p = Pane(bar.width, pane);
        return ui.PixelAt(bar.x + p.left + 2, bar.y + bar.height / 2);
    };
    auto clickPane = [&](int pane) {
        const PaneX p = Pane(bar.width, pane);
        return ui.Click(bar.x + (p.left + p.right) / 2, bar.y + bar.height / 2);
    };
    constexpr uint32_t kYellow = 0x00FFFF, kGreen = 0x00FF00, kRed = 0x0000FF;
    EXPECT_NE(kYellow, colourOf(3));
    // The main window's title: the program's name, then the project's title, marked "*" from the
    // first change until the project is saved.
    const auto mainTitle = [&] { return ui.WindowText(ui.Main().id); };
    const auto titleBecomes = [&](const std::string& want) {
        return ui.WaitFor("the main title \"" + want + "\"", [&] { return mainTitle() == want; });
    };
    const std::string unchanged = mainTitle();
    EXPECT_EQ(unchanged.rfind("Talvo - frame-song", 0), 0u) << unchanged;
    EXPECT_NE(unchanged.back(), '*') << unchanged;

    const struct {
        const char* menu;
        int pane;
        uint32_t lit;
    } steps[] = {{"km", 3, kYellow}, {"ks", 4, kGreen}, {"ka", 5, kRed}};
    for (const auto& s : steps) {
        ASSERT_TRUE(ui.OpenMenu(s.menu)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(s.lit, colourOf(s.pane)) << s.menu;
        EXPECT_TRUE(titleBecomes(unchanged + "*")) << ui.Error() << mainTitle();
        ASSERT_TRUE(clickPane(s.pane)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_NE(s.lit, colourOf(s.pane)) << s.menu;
    }

    // A right click on a toolbar: the bar menu.
    const UiWindow files = ui.WaitWindow("Files");
    ASSERT_TRUE(files) << ui.Error();
    ASSERT_TRUE(ui.Click(files.CentreX(), files.CentreY(), 3)) << ui.Error();
    EXPECT_FALSE(ui.WaitMenu("&Customize...").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    // Saved, the title names the saved project and loses its mark; the next change marks it again.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("framed.tvp"))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(titleBecomes("Talvo - framed.tvp")) << ui.Error() << mainTitle();
    ASSERT_TRUE(ui.OpenMenu("km") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(titleBecomes("Talvo - framed.tvp*")) << ui.Error() << mainTitle();

    // The menu changed the project: closing asks first.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Started without a file, the program offers its quick-start dialog; its Recent button opens the
// project the last run had open, after the dialog is gone.
TEST_F(MainFrameUi, TheQuickStartDialogOpensARecentProject) {
    talvotest::TempDir home;
    const std::string song = home.file("recent-song.mid");
    WriteSong(song);
    {
        UiSession first(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(first.WaitWindow("recent-song")) << first.Error();
        ASSERT_EQ(first.Quit(), 0) << first.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow quick = ui.WaitWindow("Quick Start");
    ASSERT_TRUE(quick) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("recent-song").size() > 0) << "the recent list names the song";
    const UiWindow recent = ui.WaitWindow("Recent");
    ASSERT_TRUE(recent) << ui.Error();
    ASSERT_TRUE(ui.Click(recent.CentreX(), recent.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Quick Start")) << ui.Error();
    // The project's own window, by its title.
    EXPECT_TRUE(ui.WaitWindow("recent-song")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Help > Quick Start shows the dialog whatever its box says; the box decides whether the program
// offers it when it next starts without a file: cleared, the program starts without it; set
// again from the menu, it comes back.
TEST_F(MainFrameUi, HelpQuickStartShowsTheDialogAndItsBoxDecidesTheNextStart) {
    talvotest::TempDir home;
    const std::string song = home.file("quick-song.mid");
    WriteSong(song);
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "box set again" : "box cleared");
        {
            UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
            ASSERT_TRUE(ui.Start()) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("quick-song")) << ui.Error();
            EXPECT_TRUE(ui.FindWindows("Quick Start").empty()) << "offered although a file was given";
            ASSERT_TRUE(ui.OpenMenu("hq")) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("Quick Start")) << ui.Error();
            const UiWindow box = ui.WaitWindow("Show this at start-up");
            ASSERT_TRUE(box) << ui.Error();
            // The box starts set (its stored value) the first time and cleared the second: one
            // click each time turns it the other way.
            ASSERT_TRUE(ui.Click(box.x + 6, box.CentreY())) << ui.Error();
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow("Quick Start")) << ui.Error();
            EXPECT_EQ(ui.Quit(), 0) << ui.Error();
        }
        UiSession bare(TALVO_APP_PROGRAM, home.path(), {});
        ASSERT_TRUE(bare.Start()) << bare.Error();
        ASSERT_TRUE(bare.WaitIdle()) << bare.Error();
        if (show) {
            ASSERT_TRUE(bare.WaitWindow("Quick Start")) << bare.Error();
            ASSERT_TRUE(bare.Key("Escape")) << bare.Error();
            ASSERT_TRUE(bare.WaitNoWindow("Quick Start")) << bare.Error();
        } else {
            EXPECT_TRUE(bare.FindWindows("Quick Start").empty()) << "offered although its box was cleared";
        }
        EXPECT_EQ(bare.Quit(), 0) << bare.Error();
    }
}

}  // namespace
