// The piano roll's time ruler as a user meets it, at the grid's default 96 pixels a quarter note
// (x = ticks x 96 / 960, ten ticks a pixel, origin 0) with the grid's snap to the nearest 240
// ticks: the flags of the markers and the now marker where their times put them, a raised box per
// measure, the right button's menu zooming; a click in the lower rows sets the snapped now time
// (the inverted column follows), a drag there selects the snapped range and Shift grows it at the
// nearer end, a click in the flag row
// the time up to the next marker; a Ctrl click in the flag row adds a marker through the marker
// dialog, a drag of a flag moves that marker and Delete while it is pressed removes it, each
// checked by midicsv on the saved song and each one undo step (undone, the save is the one before
// byte for byte); the now marker's flag dragged takes the now time along.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kFlagBackground = 0x94857A, kMarkerColour = 0xF2F2F2, kNowMarkerColour = 0x39E2A6;

constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"Verse\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 100\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }
uint32_t Inverted(uint32_t c) { return ~c & 0xFFFFFF; }

class PianoRollRulerUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "ruler.mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        ruler = ui.WaitWindow("Editor Time Ruler");
        ASSERT_TRUE(ruler && ui.WaitWindow("Piano Roll Notes") && ui.WaitIdle()) << ui.Error();
        // The lower half holds the measure boxes: below their top edge, the button face.
        lowerY = ruler.y + ruler.height * 3 / 4 - 2;
        face = Rgb(ui.PixelAt(ruler.x + 200, lowerY));
    }

    // "time name" of each marker of the saved song.
    std::vector<std::string> SavedMarkers() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Marker_t\" {print $2, $4}' | tr -d '\"'");
    }

    // The columns of the ruler's lower half that show the button face inverted.
    std::vector<int> InvertedColumns() {
        const UiScreenshot shot = Ui().Screenshot();
        std::vector<int> xs;
        for (int x = 0; x < ruler.width; ++x)
            if (Rgb(shot.At(ruler.x + x, lowerY)) == Inverted(face)) xs.push_back(x);
        return xs;
    }

    UiWindow ruler;
    int lowerY = 0;
    uint32_t face = 0;
};

// Two markers a tick apart share a column: the later one's short label covers only the start of
// the earlier one's long label, whose tail still shows beyond it.
constexpr const char* kSharedColumnSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"A long chorus name\"\n"
    "1, 3841, Marker_t, \"B\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

class PianoRollRulerSharedColumnUi : public talvotest::EditSongTest {};

TEST_F(PianoRollRulerSharedColumnUi, AnEarlierMarkersLongerLabelShowsPastALaterOnesInTheSameColumn) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSharedColumnSong, "ruler.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
    ASSERT_TRUE(ruler && ui.WaitWindow("Piano Roll Notes") && ui.WaitIdle()) << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    // Label text (anything but the band's background), from 12 pixels right of the flag at 384;
    // "B" ends well before 30 pixels in.
    const auto textPixels = [&](int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int y = 1; y < 13; ++y) n += Rgb(shot.At(ruler.x + 384 + x, ruler.y + y)) != kFlagBackground;
        return n;
    };
    EXPECT_GT(textPixels(12, 20), 0) << "the later label";
    EXPECT_GT(textPixels(30, 80), 0) << "the earlier label's tail is gone";
}

TEST_F(PianoRollRulerUi, FlagsAndMeasureBoxesSitWhereTheirTicksPutThemAndTheRightButtonsMenuZooms) {
    if (!Ready()) return;
    const UiScreenshot shot = Ui().Screenshot();
    ASSERT_TRUE(shot.ok());
    // Flags point right from their time's x: Verse at 3840 ticks, the now marker at 0.
    EXPECT_EQ(Rgb(shot.At(ruler.x + 384 + 3, ruler.y + 4)), kMarkerColour);
    EXPECT_EQ(Rgb(shot.At(ruler.x + 384 - 3, ruler.y + 4)), kFlagBackground);
    EXPECT_EQ(Rgb(shot.At(ruler.x + 3, ruler.y + 4)), kNowMarkerColour);
    // One box a measure (384 pixels, wider than four digits): measure 3's box starts at 768 with
    // its light edge, measure 2's ends just before it with its dark one; inside, the face.
    const uint32_t light = Rgb(shot.At(ruler.x + 768, lowerY)), dark = Rgb(shot.At(ruler.x + 767, lowerY));
    EXPECT_NE(light, face);
    EXPECT_NE(dark, face);
    EXPECT_NE(light, dark);
    for (int x : {300, 700, 800}) EXPECT_EQ(Rgb(shot.At(ruler.x + x, lowerY)), face) << x;

    // The right button's menu zooms in by a quarter, 120 pixels a quarter: measure 2 at 480; U in
    // the grid (its zoom back) brings 96 back, and the ruler with it.
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(ruler.x + 300, lowerY, 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Zoom &In"))
        if (item.text == "Zoom &In" && item.enabled) picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked) << ui.Error();
    auto boxEdgeAt = [&](int x) {
        const UiScreenshot s = ui.Screenshot();
        return Rgb(s.At(ruler.x + x, lowerY)) == light && Rgb(s.At(ruler.x + x - 1, lowerY)) == dark;
    };
    EXPECT_TRUE(ui.WaitFor("measure 2 at 480", [&] { return boxEdgeAt(480) && !boxEdgeAt(384); })) << ui.Error();
    const UiWindow grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid && ui.Click(grid.x + 600, grid.y + grid.height - 10) && ui.Key("u")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measure 2 back at 384", [&] { return boxEdgeAt(384) && !boxEdgeAt(480); })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollRulerUi, AClickSetsTheSnappedNowTimeAndADragSelectsTheSnappedRange) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // x 247 is 2470 ticks: the nearest sixteenth is 2400, x 240.
    ASSERT_TRUE(ui.Click(ruler.x + 247, lowerY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now line at 240", [&] { return InvertedColumns() == std::vector<int>{240}; }))
        << ui.Error();
    EXPECT_EQ(NowTicks(), 2400);
    // From x 103 (1030 ticks: 960) to x 485 (4850: 4800): columns 96 to 479 inverted but for the
    // now line (inverted twice); the boxes' edges and numbers (below 10, 380 to 400) are left out.
    ASSERT_TRUE(ui.Drag(ruler.x + 103, lowerY, ruler.x + 485, lowerY)) << ui.Error();
    std::vector<int> expected;
    for (int x = 96; x < 480; ++x)
        if (x != 240 && (x < 380 || x > 400)) expected.push_back(x);
    auto shown = [&] {
        std::vector<int> xs;
        for (int x : InvertedColumns())
            if (x >= 10 && (x < 380 || x > 400)) xs.push_back(x);
        return xs;
    };
    EXPECT_TRUE(ui.WaitFor("the range 96..480 inverted", [&] { return shown() == expected; })) << ui.Error();
    // Shift past the middle moves the end (x 603: 6030 ticks, 6000), before it the start (x 52:
    // 520 ticks, 480).
    for (const auto& [x, from, to] : {std::tuple{603, 96, 600}, std::tuple{52, 48, 600}}) {
        ASSERT_TRUE(ui.ClickWith(ruler.x + x, lowerY, "shift")) << ui.Error();
        expected.clear();
        for (int c = from; c < to; ++c)
            if (c != 240 && (c < 380 || c > 400)) expected.push_back(c);
        EXPECT_TRUE(ui.WaitFor("the range grown to " + std::to_string(from) + ".." + std::to_string(to),
                               [&] { return shown() == expected; }))
            << ui.Error();
    }

    // A click in the flag row before Verse selects from 0 to Verse (x 384).
    ASSERT_TRUE(ui.Click(ruler.x + 200, ruler.y + 5)) << ui.Error();
    expected.clear();
    for (int x = 10; x < 380; ++x)
        if (x != 240) expected.push_back(x);
    EXPECT_TRUE(ui.WaitFor("the range 0..384 inverted", [&] { return shown() == expected; })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollRulerUi, MarkersAreAddedAndMovedAtSnappedTicksEachAnUndoStep) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int flagY = ruler.y + 5;
    // A Ctrl click at x 606 (6060 ticks: 6000) names a new marker in the dialog.
    ASSERT_TRUE(ui.ClickWith(ruler.x + 606, flagY, "ctrl")) << ui.Error();
    ASSERT_TRUE(ui.WaitTopWindow("Marker") && ui.Type("Bridge") && ui.Key("Return") && ui.WaitNoTopWindow("Marker")) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"3840 Verse", "6000 Bridge"}));
    const std::string afterAdd = talvotest::FileBytes(song);
    // Verse's flag dragged to x 770 (7700 ticks: 7680).
    ASSERT_TRUE(ui.Drag(ruler.x + 386, flagY, ruler.x + 770, flagY)) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"6000 Bridge", "7680 Verse"}));
    EXPECT_TRUE(ui.WaitFor("Verse's flag at 768", [&] { return Rgb(ui.PixelAt(ruler.x + 768 + 3, ruler.y + 4)) == kMarkerColour; }))
        << ui.Error();
    // A drag of less than 3 pixels leaves the flag where it is.
    ASSERT_TRUE(ui.Drag(ruler.x + 770, flagY, ruler.x + 772, flagY)) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"6000 Bridge", "7680 Verse"}));
    const std::string afterMove = talvotest::FileBytes(song);
    // Delete while Bridge's flag is pressed removes it; the release then does nothing.
    ASSERT_TRUE(ui.MouseDown(ruler.x + 602, flagY) && ui.Key("Delete") && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse"}));

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), afterMove);

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), afterAdd);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollRulerUi, TheNowMarkersFlagIsDraggedToTheSnappedTicksAndTakesTheNowTimeAlong) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // The now marker's flag from 0 to x 250 (2500 ticks: 2400) sets the now time there too.
    ASSERT_TRUE(ui.Drag(ruler.x + 3, ruler.y + 5, ruler.x + 250, ruler.y + 5)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now marker at 240", [&] {
        return Rgb(ui.PixelAt(ruler.x + 240 + 3, ruler.y + 4)) == kNowMarkerColour && Rgb(ui.PixelAt(ruler.x + 3, ruler.y + 4)) == kFlagBackground;
    })) << ui.Error();
    EXPECT_EQ(NowTicks(), 2400);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// While a loop plays whose end lies near the view's right edge, the page holds: the now line goes
// on past nine tenths of the width, where the page would turn, up to the loop's end, and the
// view stays at its origin (measure 2 still at x 384). Loop Playback first, then its end flag
// dragged from bar 1's end (x 384) to the last snapped step a few pixels inside the right edge.
TEST_F(PianoRollRulerUi, APlayingLoopWhoseEndIsInViewHoldsThePageUpToTheEnd) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("tb")) << ui.Error();
    const int flagY = ruler.y + 5, width = ruler.width;
    const int end = (width - 8) / 24 * 24;  // sixteenths, 24 pixels apart
    ASSERT_GT(end, width * 9 / 10 + 24) << width;
    const uint32_t loopColour = Rgb(ui.PixelAt(ruler.x + 384 - 3, ruler.y + 4));
    ASSERT_TRUE(ui.Drag(ruler.x + 384 - 3, flagY, ruler.x + end - 3, flagY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the loop's end flag near the right edge", [&] {
        return Rgb(ui.PixelAt(ruler.x + end - 3, ruler.y + 4)) == loopColour &&
               Rgb(ui.PixelAt(ruler.x + 384 - 3, ruler.y + 4)) != loopColour;
    })) << ui.Error();
    const uint32_t boxEdge = Rgb(ui.PixelAt(ruler.x + 384, lowerY));
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play, from 0
    // The now line past the margin, the view not turned.
    int at = -1;
    EXPECT_TRUE(ui.WaitFor("the now line past nine tenths", [&] {
        const std::vector<int> xs = InvertedColumns();
        at = xs.empty() ? -1 : xs.back();
        return at > width * 9 / 10 + 4 && at <= end;
    })) << at;
    EXPECT_EQ(Rgb(ui.PixelAt(ruler.x + 384, lowerY)), boxEdge) << "measure 2's box where it was";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
