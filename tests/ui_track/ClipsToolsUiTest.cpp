// The clip pane's mouse tools as a user picks them with the track window's keys: the split tool
// cuts the clip under a click at its time and the clips under a band at both of its ends, on the
// band's rows only, and gives back the selection from before; each cut is one undo step. The zoom
// tool zooms a step at a click and to a band's span, a right click during the band choosing its
// axes; the scrub tool lets the mouse go on Escape.
// The clips are read from the pane's diagnostic dump, the zoom from the pixels of a clip.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Three tracks, each one clip from tick 1920 to 5760 (20 to 60 pixels at 10 pixels a quarter).
const char* kSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 127, 100\n2, 2400, Note_off_c, 0, 127, 0\n"
    "2, 5280, Note_on_c, 0, 127, 100\n2, 5760, Note_off_c, 0, 127, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 127, 100\n3, 2400, Note_off_c, 0, 127, 0\n"
    "3, 5280, Note_on_c, 0, 127, 100\n3, 5760, Note_off_c, 0, 127, 0\n"
    "3, 5760, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n"
    "4, 1920, Note_on_c, 0, 127, 100\n4, 2400, Note_off_c, 0, 127, 0\n"
    "4, 5280, Note_on_c, 0, 127, 100\n4, 5760, Note_off_c, 0, 127, 0\n"
    "4, 5760, End_track\n"
    "0, 0, End_of_file\n";

constexpr uint32_t kBody = 0xE8CCA8;
uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }
// At 10 pixels a quarter note a pixel is 96 ticks.
int TickX(int ticks) { return (10 * ticks + 480) / 960; }

class ClipsToolsUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        const char* before = std::getenv("TMPDIR");
        saved = before ? before : "";
        setenv("TMPDIR", temp.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", saved.c_str(), 1);
    }
    bool Layout() {
        UiSession& ui = Ui();
        pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        if (!pane || !clips) return false;
        rows.clear();
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            const UiWindow strip = ui.WaitWindow(name);
            if (!strip) return false;
            rows.push_back({clips.y + (strip.y - pane.y), strip.height});
        }
        return ui.WaitIdle();
    }
    int Left() const { return clips.x; }
    int Middle(int row) const { return rows[row].first + rows[row].second / 2; }
    // The dump's clip lines, one per row ("Track n: name, start, end; ...").
    std::vector<std::string> Dump() {
        UiSession& ui = Ui();
        const std::string path = temp.file("ClipsViewDump.txt");
        std::remove(path.c_str());
        if (!ui.Key("ctrl+shift+d") || !ui.WaitFor("the dump", [&] { return !FileBytes(path).empty(); })) return {};
        std::vector<std::string> lines = talvotest::ToolLines("iconv -f UTF-16LE -t UTF-8 '" + path + "'");
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // Which rows show the plain body colour two pixels below their tops at x: '-' plain, the
    // row's letter otherwise (selected).
    std::string Selected(int x) {
        const UiScreenshot shot = Ui().Screenshot();
        std::string out;
        for (int r = 0; r < 3; ++r) out += Rgb(shot.At(x, rows[r].first + 2)) == kBody ? '-' : "ABC"[r];
        return out;
    }
    // Columns of the row that differ from the pane's empty colour, two pixels below its top.
    int ClipColumns(int row) {
        const UiScreenshot shot = Ui().Screenshot();
        const int y = rows[row].first + 2;
        const uint32_t empty = Rgb(shot.At(clips.x + clips.width - 2, y));
        int n = 0;
        for (int x = clips.x; x < clips.x + clips.width - 1; ++x) n += Rgb(shot.At(x, y)) != empty;
        return n;
    }

    int NowX() { return talvotest::ClipsNowX(Ui(), clips); }

    talvotest::TempDir temp;
    std::string saved;
    UiWindow pane, clips;
    std::vector<std::pair<int, int>> rows;
};

std::string Line(int track, const char* name, const std::vector<std::pair<int, int>>& spans) {
    std::string s = "Track " + std::to_string(track) + ": " + name + ", ";
    for (size_t i = 0; i < spans.size(); ++i)
        s += (i ? std::string(" ") + name + ", " : std::string()) + std::to_string(spans[i].first) + ", " +
             std::to_string(spans[i].second) + ";";
    return s + " ";
}

TEST_F(ClipsToolsUi, TheSplitToolCutsTheBandsRowsOnlyAndKeepsTheSelection) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "split.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const int probe = Left() + TickX(4000);
    // The third row's clip is selected before the split tool is picked.
    ASSERT_TRUE(ui.Click(Left() + TickX(5000), Middle(2))) << ui.Error();
    ASSERT_EQ(Selected(probe), "--C");
    const std::vector<std::string> whole = Dump();
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0], Line(1, "Alpha", {{1920, 5760}}));

    ASSERT_TRUE(ui.Key("ctrl+shift+p")) << ui.Error();
    // A click on the first row at pixel 31 (tick 2976): one cut, there only.
    ASSERT_TRUE(ui.Click(Left() + 31, Middle(0))) << ui.Error();
    const std::vector<std::string> once = Dump();
    ASSERT_EQ(once.size(), 3u);
    EXPECT_EQ(once[0], Line(1, "Alpha", {{1920, 2976}, {2976, 5760}}));
    EXPECT_EQ(once[1], whole[1]);
    EXPECT_EQ(once[2], whole[2]) << "the selected clip of another row is not cut";
    EXPECT_EQ(Selected(probe), "--C") << "the selection from before comes back";

    // A band from pixel 25 on the first row to pixel 50 on the second, drawn right to left:
    // cuts at ticks 2400 and 4800 on those two rows.
    ASSERT_TRUE(ui.Drag(Left() + 50, Middle(1), Left() + 25, Middle(0))) << ui.Error();
    const std::vector<std::string> banded = Dump();
    ASSERT_EQ(banded.size(), 3u);
    EXPECT_EQ(banded[0], Line(1, "Alpha", {{1920, 2400}, {2400, 2976}, {2976, 4800}, {4800, 5760}}));
    EXPECT_EQ(banded[1], Line(2, "Bravo", {{1920, 2400}, {2400, 4800}, {4800, 5760}}));
    EXPECT_EQ(banded[2], whole[2]);

    // A click on empty space right of the clips cuts nothing and keeps no capture: the next
    // click still cuts.
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(2))) << ui.Error();
    EXPECT_EQ(Dump(), banded);

    // Each cut is one undo step (a click on empty space gives the pane the keys again).
    auto after = [&](const char* menu) {
        return ui.OpenMenu(menu) && ui.Click(Left() + TickX(9600) + 4, Middle(2)) ? Dump() : std::vector<std::string>{};
    };
    EXPECT_EQ(after("eu"), once);
    EXPECT_EQ(after("eu"), whole);
    EXPECT_EQ(after("er"), once);
    EXPECT_EQ(Saved(), unedited) << "the cut song plays the same notes";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(ClipsToolsUi, TheZoomToolZoomsAStepAtAClickAndToABand) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "zoom.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
    const int before = ClipColumns(0);
    ASSERT_GE(before, 39);
    ASSERT_LE(before, 42);

    ASSERT_TRUE(ui.Key("ctrl+shift+o")) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + TickX(3840), Middle(0))) << ui.Error();
    ASSERT_TRUE(Layout()) << ui.Error();
    const int stepped = ClipColumns(0);
    EXPECT_GT(stepped, before) << "a click zooms in";

    // A band over the third row's clip, from its first to its last column: the span fills the
    // pane's width.
    int first = -1, last = -1;
    {
        const UiScreenshot shot = ui.Screenshot();
        const int y = rows[2].first + 2;
        const uint32_t empty = Rgb(shot.At(clips.x + clips.width - 2, y));
        for (int x = clips.x; x < clips.x + clips.width - 1; ++x)
            if (Rgb(shot.At(x, y)) != empty) {
                if (first < 0) first = x;
                last = x;
            }
    }
    ASSERT_GT(last, first + 10);
    ASSERT_TRUE(ui.Drag(first + 1, Middle(2), last, Middle(2))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The row fills the pane's height (the rows above scroll away) and the span its width.
    const UiWindow charlie = ui.WaitWindow("Charlie");
    ASSERT_TRUE(charlie) << ui.Error();
    rows[2] = {clips.y + (charlie.y - pane.y), charlie.height};
    EXPECT_GE(charlie.height, clips.height - 4) << "the band's row fills the pane";
    EXPECT_GT(ClipColumns(2), 3 * stepped) << "the band's span widens to the pane";
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited) << "zooming changes nothing of the song";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
// A band over the first two rows fits those two to the pane's height, each keeping its share (the
// taller one stays the taller), and leaves the third row's height as it was; one layout undo
// gives every height back. The heights are read from the saved project's track pane block.
TEST_F(ClipsToolsUi, AZoomBandOverRowsFitsThemToThePaneAndLeavesTheOthers) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "fit.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string project = home.file("fit.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("fit.tvp - Track") && Layout()) << ui.Error();
    auto heights = [&] {
        std::vector<int> out;
        if (!ui.Save()) return out;
        const std::string bytes = FileBytes(project);
        const talvotest::TrackPaneBlock b =
            talvotest::ReadTrackPaneBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()), talvotest::TrackPaneTag());
        for (const talvotest::StripBlock& st : b.strips) out.push_back(int(st.height));
        return out;
    };
    // Bravo the current track, two steps taller.
    const UiWindow bravo = ui.WaitWindow("Bravo");
    ASSERT_TRUE(ui.Click(bravo.x + 17, bravo.y + 5) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vngt") && ui.WaitIdle() && ui.OpenMenu("vngt") && ui.WaitIdle()) << ui.Error();
    const std::vector<int> before = heights();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_GT(before[1], before[0]);
    ASSERT_LT(before[0] + before[1], pane.height - 10) << "the band has room to grow the rows";
    ASSERT_TRUE(Layout()) << ui.Error();

    ASSERT_TRUE(ui.Key("ctrl+shift+o")) << ui.Error();
    const int x0 = Left() + TickX(1920), x1 = Left() + TickX(5760);
    ASSERT_TRUE(ui.Drag(x0, Middle(0), x1, Middle(1)) && ui.WaitIdle()) << ui.Error();
    const std::vector<int> fitted = heights();
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_NEAR(fitted[0] + fitted[1], pane.height, 2) << "the two rows fill the pane";
    EXPECT_NEAR(double(fitted[1]) / fitted[0], double(before[1]) / before[0], 0.05) << "each keeps its share";
    EXPECT_EQ(fitted[2], before[2]) << "the row outside the band keeps its height";

    ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(heights(), before) << "one layout undo";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A right click while the zoom tool's band is held cycles what the band zooms: time and rows,
// rows only, time only. The choice stays for the next band: one right click during the first
// band zooms the rows alone, one during the second the time alone.
TEST_F(ClipsToolsUi, ARightClickDuringAZoomBandCyclesItsAxes) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "axes.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+o")) << ui.Error();
    // From just before the clips to just after them: zoomed to it, the clip still ends inside the
    // pane.
    const int x0 = Left() + TickX(1920) - 3, x1 = Left() + TickX(5760) + 3;
    const auto band = [&](int y) {
        return ui.MouseDown(x0, y) && ui.MouseMove((x0 + x1) / 2, y) && ui.MouseMove(x1, y) && ui.Click(x1, y, 3) &&
               ui.MouseUp() && ui.WaitIdle();
    };
    const auto charlie = [&] {
        const UiWindow strip = ui.WaitWindow("Charlie");
        rows[2] = {clips.y + (strip.y - pane.y), strip.height};
        return strip.height;
    };
    const int height = charlie(), span = ClipColumns(2);
    ASSERT_LT(height, clips.height / 2);

    ASSERT_TRUE(band(Middle(2))) << ui.Error();
    EXPECT_GE(charlie(), clips.height - 4) << "the band's row fills the pane";
    EXPECT_EQ(ClipColumns(2), span) << "rows only: the time zoom changed";

    const int tall = charlie();
    ASSERT_TRUE(band(Middle(2))) << ui.Error();
    EXPECT_EQ(charlie(), tall) << "time only: the rows changed";
    EXPECT_GT(ClipColumns(2), 3 * span) << "time only: the band's span widens to the pane";
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited) << "zooming changes nothing of the song";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A right click in the pane moves the now time to it before the clip menu opens; with the track
// window's option for it off, the now time stays where it was.
TEST_F(ClipsToolsUi, ARightClickMovesTheNowTimeUnlessTheOptionIsOff) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "rightnow.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + 5, Middle(2))) << ui.Error();
    ASSERT_EQ(NowX(), 5);
    const auto rightClick = [&](int x) {
        return ui.Click(Left() + x, Middle(0), 3) && !ui.WaitMenu("&Envelopes").empty() && ui.Key("Escape") &&
               ui.WaitMenuClosed();
    };
    ASSERT_TRUE(rightClick(30)) << ui.Error();
    EXPECT_EQ(NowX(), 30) << "the right click left the now time";

    ASSERT_TRUE(ui.OpenMenu("ot") && ui.WaitWindow("Track View Options")) << ui.Error();
    const UiWindow option = ui.WaitWindow("&Right click sets the now time");
    ASSERT_TRUE(option && ui.Click(option.x + 5, option.CentreY())) << ui.WindowList();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Track View Options")) << ui.Error();
    ASSERT_TRUE(rightClick(50)) << ui.Error();
    EXPECT_EQ(NowX(), 30) << "with the option off the right click moved the now time";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(ClipsToolsUi, AScrubEndedByEscapeLetsTheMouseGo) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "scrub.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + TickX(9600), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+b")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(Left() + 30, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(Left() + 40, Middle(1))) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    // Back in select mode a click on a clip selects it: no tool holds the mouse.
    ASSERT_TRUE(ui.Key("ctrl+shift+b")) << ui.Error();
    ASSERT_TRUE(ui.Click(Left() + TickX(5000), Middle(1))) << ui.Error();
    EXPECT_EQ(Selected(Left() + TickX(4000)), "-B-");
    EXPECT_EQ(Saved(), unedited) << "no track is left scrub-muted";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// While the button is held the now marker follows the engine's scrub from the press toward the
// pointer; at the release the now line stays where the engine got to, between the two.
TEST_F(ClipsToolsUi, AScrubThroughTheEngineLeavesTheNowTimeWhereItGot) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "scrubbed.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const auto nowX = [this] { return NowX(); };
    ASSERT_TRUE(ui.Click(Left() + 5, Middle(2))) << ui.Error();
    ASSERT_EQ(nowX(), 5);
    ASSERT_TRUE(ui.Key("ctrl+shift+b")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(Left() + 20, Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(Left() + 60, Middle(0))) << ui.Error();
    // The engine starts at the press (the virtual device may play on toward the pointer or not).
    ASSERT_TRUE(ui.WaitFor("the now marker to follow the scrub", [&] { return nowX() >= 20; })) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int released = nowX();
    EXPECT_GE(released, 20);
    EXPECT_LE(released, 61);
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
