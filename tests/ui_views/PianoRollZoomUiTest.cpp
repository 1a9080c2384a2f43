// The piano roll's zoom controls as a user meets them: at the far end of the time bar the zoom-out
// button, the 8-pixel fader and the zoom-in button in that order, as tall as the bar and a pixel
// narrower, the buttons' faces a plus and a minus; the same three at the foot of the note rows'
// bar, and none on the drum rows' bar while that row has no height. The time buttons zoom in by a quarter and out by a fifth (96 -> 120 ->
// 96 -> 77 pixels a quarter), Shift to the limit, and U steps back through those zooms; note 64
// (one quarter in, 480 ticks long) is drawn at x = 960 x zoom / 960 from the grid's left. The
// row buttons make the rows 2L/3 high and back; the bar's arrows scroll the grid by 16 pixels.
// A click of the select tool moves the now time to the sixteenth nearest to it, and the now line
// inverts the pixels of that column (R2_NOT); a click cancelled with Escape moves nothing; G
// scrolls the now time to the middle of the grid.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;
using pianorollui::kTrackColour;

constexpr const char* kSongCsv = pianorollui::kThreeNotesCsv;

class PianoRollZoomUi : public talvotest::EditSongTest {
protected:
    bool Measure() { return pianorollui::MeasureKey60(Ui().Screenshot(), grid, &top60, &row); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    bool Lit(const UiScreenshot& shot, int x, int key) const {
        return (shot.At(x, Y(key) + row / 2) & 0xFFFFFF) == kTrackColour;
    }
    // Note 64 from x = zoom to x = 1.5 zoom and nothing of its row just before it.
    ::testing::AssertionResult Note64At(int zoom) {
        const UiScreenshot shot = Ui().Screenshot();
        const int left = grid.x + zoom, right = grid.x + zoom + zoom / 2;
        if (!Lit(shot, left + 2, 64) || !Lit(shot, right - 3, 64))
            return ::testing::AssertionFailure() << "note 64 is not drawn from " << zoom;
        if (Lit(shot, left - 3, 64) || Lit(shot, right + 3, 64))
            return ::testing::AssertionFailure() << "note 64 reaches past " << zoom << ".." << zoom + zoom / 2;
        return ::testing::AssertionSuccess();
    }
    bool Press(const UiWindow& w, const std::string& modifier = "") {
        return modifier.empty() ? Ui().Click(w.CentreX(), w.CentreY()) : Ui().ClickWith(w.CentreX(), w.CentreY(), modifier);
    }

    UiWindow grid;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollZoomUi, TheZoomControlsSitOnTheBarsAndZoomTimeAndRowsWithAHistory) {
    OpenSong(kSongCsv, "zoom.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    const int line = row;
    const UiWindow timeIn = ui.WaitWindow("Time Zoom In Button"), timeOut = ui.WaitWindow("Time Zoom Out Button"),
                   timeFader = ui.WaitWindow("Time Zoom Fader"), rowsIn = ui.WaitWindow("Note Row Zoom In Button"),
                   rowsOut = ui.WaitWindow("Note Row Zoom Out Button"), rowsFader = ui.WaitWindow("Note Row Zoom Fader");
    ASSERT_TRUE(timeIn && timeOut && timeFader && rowsIn && rowsOut && rowsFader) << ui.WindowList();

    // The time bar's end, below the grid and flush with its right edge: out, fader, in.
    const int t = timeIn.width;
    EXPECT_GT(t, 4);
    EXPECT_EQ(timeOut.width, t);
    EXPECT_EQ(timeFader.width, 8);
    EXPECT_EQ(timeOut.x + t, timeFader.x);
    EXPECT_EQ(timeFader.x + 8, timeIn.x);
    EXPECT_EQ(timeIn.x + t, grid.x + grid.width);
    for (const UiWindow* w : {&timeIn, &timeOut, &timeFader}) {
        EXPECT_EQ(w->height, t - 1);
        EXPECT_GE(w->y, grid.y + grid.height);
        EXPECT_LT(w->y, grid.y + grid.height + 2 * t);
    }
    // The note rows' bar's foot, right of the grid and level with its bottom: out, fader, in.
    EXPECT_EQ(rowsOut.height, t);
    EXPECT_EQ(rowsFader.height, 8);
    EXPECT_EQ(rowsOut.y + t, rowsFader.y);
    EXPECT_EQ(rowsFader.y + 8, rowsIn.y);
    EXPECT_EQ(rowsIn.y + rowsIn.height, grid.y + grid.height);
    for (const UiWindow* w : {&rowsIn, &rowsOut, &rowsFader}) {
        EXPECT_EQ(w->width, t - 1);
        EXPECT_GE(w->x, grid.x + grid.width);
    }
    // The drum rows have no height: their bar has no room for its controls.
    for (const UiWindow& w : ui.FindWindows("Drum Row Zoom In Button"))
        EXPECT_TRUE(w.width <= 1 || w.height <= 1 || w.x + w.width <= 0) << w.x << "," << w.y;

    {
        // The faces: a plus (in) and a minus (out), 9 pixels across in a dark line: the in buttons
        // have a line through their middle both ways, the out buttons only across.
        const UiScreenshot shot = ui.Screenshot();
        // The face is centred: its middle pixel lies (size - 9) / 2 + 4 in.
        const auto dark = [&](const UiWindow& w, bool down) {
            const int cx = w.x + (w.width - 9) / 2 + 4, cy = w.y + (w.height - 9) / 2 + 4;
            int n = 0;
            for (int i = 0; i < (down ? w.height : w.width); ++i)
                n += (shot.At(down ? cx : w.x + i, down ? w.y + i : cy) & 0xFFFFFF) == 0x202020;
            return n;
        };
        for (const UiWindow* w : {&timeIn, &rowsIn}) {
            EXPECT_EQ(dark(*w, false), 9) << w->name;
            EXPECT_EQ(dark(*w, true), 9) << w->name;
        }
        for (const UiWindow* w : {&timeOut, &rowsOut}) {
            EXPECT_EQ(dark(*w, false), 9) << w->name;
            EXPECT_EQ(dark(*w, true), 1) << w->name;
        }
    }
    // Time: in, out, out; then back through the history.
    ASSERT_TRUE(Note64At(96));
    ASSERT_TRUE(Press(timeIn)) << ui.Error();
    EXPECT_TRUE(Note64At(120));
    ASSERT_TRUE(Press(timeOut)) << ui.Error();
    EXPECT_TRUE(Note64At(96));
    ASSERT_TRUE(Press(timeOut)) << ui.Error();
    EXPECT_TRUE(Note64At(77));
    ASSERT_TRUE(ui.Click(grid.x + 600, Y(40))) << ui.Error();  // the focus into the grid, on no note
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(Note64At(96));
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(Note64At(120));
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(Note64At(96));
    // Shift zooms to 960 pixels a quarter: note 60 reaches 480 pixels; U brings 96 back.
    ASSERT_TRUE(Press(timeIn, "shift")) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_TRUE(Lit(shot, grid.x + 470, 60));
        EXPECT_FALSE(Lit(shot, grid.x + 490, 60));
    }
    ASSERT_TRUE(ui.Click(grid.x + 600, Y(40))) << ui.Error();
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(Note64At(96));

    // Rows: shorter (level 3, 2L/3 high), and back through the row history with U.
    ASSERT_TRUE(Press(rowsOut)) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, 2 * line / 3);
    ASSERT_TRUE(Press(rowsIn)) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, line);
    ASSERT_TRUE(Press(rowsOut)) << ui.Error();
    ASSERT_TRUE(ui.Click(grid.x + 600, Y(40))) << ui.Error();
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, line) << "U did not give the rows their height back";
    EXPECT_TRUE(Note64At(96)) << "the row step back changed the time zoom";

    // The time bar's right arrow scrolls 16 pixels (160 ticks): note 60 then ends at x = 32; the
    // left arrow brings it back to 48.
    ASSERT_TRUE(ui.Click(timeOut.x - t / 2, timeOut.CentreY())) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_TRUE(Lit(shot, grid.x + 24, 60));
        EXPECT_FALSE(Lit(shot, grid.x + 40, 60));
    }
    ASSERT_TRUE(ui.Click(grid.x + t / 2, timeOut.CentreY())) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_TRUE(Lit(shot, grid.x + 40, 60));
        EXPECT_TRUE(Note64At(96));
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollZoomUi, AClickLocatesTheNowTimeAndItsLineInvertsTheColumn) {
    OpenSong(kSongCsv, "now.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    const auto X = [&](long ticks) { return grid.x + static_cast<int>(ticks * 96 / 960); };
    const int y = Y(48) + row / 2;  // an empty row
    const UiScreenshot before = ui.Screenshot();
    // 1450 ticks lie nearest the sixteenth at 1440; 2880 is where the cancelled click goes.
    ASSERT_TRUE(ui.Click(X(1450), y)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(1440), y) & 0xFFFFFF, ~before.At(X(1440), y) & 0xFFFFFF) << "no now line at 1440";
        EXPECT_EQ(shot.At(X(1440), Y(84)) & 0xFFFFFF, ~before.At(X(1440), Y(84)) & 0xFFFFFF);
        EXPECT_EQ(shot.At(X(1440) + 1, y) & 0xFFFFFF, before.At(X(1440) + 1, y) & 0xFFFFFF);
        // The song opened with the now time at 0: that line is inverted back away.
        EXPECT_EQ(shot.At(X(0), y) & 0xFFFFFF, ~before.At(X(0), y) & 0xFFFFFF) << "the old line stayed";
    }
    ASSERT_TRUE(ui.MouseDown(X(2880), y)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(2880), y) & 0xFFFFFF, before.At(X(2880), y) & 0xFFFFFF) << "a cancelled click located";
        EXPECT_EQ(shot.At(X(1440), y) & 0xFFFFFF, ~before.At(X(1440), y) & 0xFFFFFF);
    }
    // At 960 pixels a quarter the now time (1440) lies past the right edge; G puts the left edge
    // half the width of ticks before it, so the line stands in the middle column.
    const UiWindow timeIn = ui.WaitWindow("Time Zoom In Button");
    ASSERT_TRUE(timeIn && ui.ClickWith(timeIn.CentreX(), timeIn.CentreY(), "shift")) << ui.Error();
    ASSERT_LT(grid.width, 1440);
    const UiScreenshot zoomed = ui.Screenshot();
    ASSERT_TRUE(ui.Key("g")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        const int middle = grid.x + grid.width / 2;
        // The rules move with the scroll: compare with the same row's colour beside the line.
        EXPECT_EQ(shot.At(middle, y) & 0xFFFFFF, ~shot.At(middle + 2, y) & 0xFFFFFF) << "no now line in the middle";
        EXPECT_NE(shot.At(middle, y) & 0xFFFFFF, zoomed.At(middle, y) & 0xFFFFFF);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
