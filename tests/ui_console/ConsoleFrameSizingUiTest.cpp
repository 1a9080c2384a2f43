// The console's document window sized as a user sizes it, by dragging its right border and its
// bottom-right corner: the frame takes the size the pointer gives, the track pane follows it, and
// the strips that come into the pane are made and drawn with their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// A song of 24 named MIDI tracks: more strips than any console window here shows at once.
std::string ManyTracks() {
    std::string csv = "0, 0, Header, 1, 25, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int i = 0; i < 24; ++i) {
        const std::string t = std::to_string(i + 2), c = std::to_string(i % 9);
        csv += t + ", 0, Start_track\n" + t + ", 0, Title_t, \"Track " + std::to_string(i + 1) + "\"\n" + t +
               ", 0, Note_on_c, " + c + ", 60, 100\n" + t + ", 96, Note_off_c, " + c + ", 60, 0\n" + t +
               ", 96, End_track\n";
    }
    return csv + "0, 0, End_of_file\n";
}

// The track strips that lie whole inside the track pane, left to right.
std::vector<UiWindow> WholeStrips(UiSession& ui, const UiWindow& pane) {
    std::vector<UiWindow> whole;
    for (const UiWindow& s : ui.FindWindows("miditrackstrip"))
        if (s.x >= pane.x && s.x + s.width <= pane.x + pane.width) whole.push_back(s);
    std::sort(whole.begin(), whole.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    return whole;
}

// Every strip whole in the pane, side by side from its left edge, as many as its width holds,
// each with its name drawn.
void ExpectStripsFillThePane(UiSession& ui, const UiWindow& pane, const char* when) {
    SCOPED_TRACE(when);
    const std::vector<UiWindow> strips = WholeStrips(ui, pane);
    ASSERT_FALSE(strips.empty()) << ui.WindowList();
    const int width = strips.front().width;
    EXPECT_EQ(int(strips.size()), pane.width / width) << "a pane " << pane.width << " wide, strips " << width;
    const talvotest::UiScreenshot shot = ui.Screenshot();
    for (size_t k = 0; k < strips.size(); ++k) {
        EXPECT_EQ(strips[k].x, pane.x + int(k) * width) << "strip " << k;
        EXPECT_TRUE(talvotest::NameFieldInk(shot, strips[k], pane).found()) << "strip " << k << " shows no name";
    }
}

TEST(ConsoleFrameSizingUi, TheConsolesBorderAndCornerDragsSizeItAndTheTrackPaneFollows) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = ManyTracks();
    const std::string song = talvotest::ConsoleSong(home, csv.c_str());
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session =
        talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("many.tvp"), &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    const std::string title = "many.tvp - Console";
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow opened = ui.WaitWindow(title), openedPane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(opened && openedPane) << ui.WindowList();

    // The right border, dragged left: the frame narrows by what the pointer moved, and so does
    // the track pane's share of it.
    constexpr int kNarrower = 300;
    const int edge = opened.x + opened.width - 2, y = opened.y + opened.height / 2;
    ASSERT_TRUE(ui.Drag(edge, y, edge - kNarrower, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the console narrowed", [&] {
        const UiWindow f = ui.WaitWindow(title);
        return f && f.width == opened.width - kNarrower;
    })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow narrowed = ui.WaitWindow(title), narrowPane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(narrowed && narrowPane) << ui.WindowList();
    EXPECT_EQ(narrowed.x, opened.x);
    EXPECT_EQ(narrowed.height, opened.height);
    EXPECT_LT(narrowPane.width, openedPane.width);
    ExpectStripsFillThePane(ui, narrowPane, "narrowed");
    const size_t fewer = WholeStrips(ui, narrowPane).size();

    // The bottom-right corner, dragged out: wider and taller by what the pointer moved; the track
    // pane takes all the width, and the strips that come into it are made and drawn.
    constexpr int kWider = 200, kTaller = 40;
    const int cx = narrowed.x + narrowed.width - 2, cy = narrowed.y + narrowed.height - 2;
    ASSERT_TRUE(ui.Drag(cx, cy, cx + kWider, cy + kTaller)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the console widened", [&] {
        const UiWindow f = ui.WaitWindow(title);
        return f && f.width == narrowed.width + kWider && f.height == narrowed.height + kTaller;
    })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow widened = ui.WaitWindow(title), widePane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(widened && widePane) << ui.WindowList();
    EXPECT_EQ(widened.x, opened.x);
    EXPECT_EQ(widened.y, opened.y);
    EXPECT_EQ(widePane.width, narrowPane.width + kWider);
    EXPECT_EQ(widePane.height, narrowPane.height + kTaller);
    ExpectStripsFillThePane(ui, widePane, "widened");
    EXPECT_GT(WholeStrips(ui, widePane).size(), fewer);

    // Sizing a window changes nothing of the project: no save question.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
