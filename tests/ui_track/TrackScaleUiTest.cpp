// The track scale beside the strips as a user zooms it: a vertical drag on the scale beside a
// MIDI strip scales the strip's note rows (2.5 % a pixel upward, snapped near 2 and 4), the scale
// shows a keyboard whose black keys lie at the rows the mapping gives, the layout undo gives the
// scale before the drag back, and a double click resets it. Beside a stereo audio strip the scale
// shows each channel's lane with its "dB" and level labels. Read from the screen's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* const kSong = talvotest::OneTrackSong();

constexpr uint32_t kBlackKey = 0x281414;  // RGB(20, 20, 40)
constexpr uint32_t kKeyboard = 0xEFFFFF;  // RGB(255, 255, 239)
constexpr int kButton = 16;

// The note rows as the strip maps them (zoom z, strip height h, not scrolled): row j's top
// below the row rectangle's top, and a row's height.
int RowY(int j, int h, double z) { return int(std::trunc(j * ((h - 2) / 128.0) * z)) + 1; }
int RowHeight(int h, double z) { return int(std::trunc((h - 2) / 128.0 * z)); }

class TrackScaleUi : public talvotest::EditSongTest {
protected:
    bool Layout() {
        UiSession& ui = Ui();
        if (!ui.OpenMenu("wt")) return false;
        tracks = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        return tracks && clips;
    }
    UiWindow Strip() { return Ui().WaitWindow("Alpha"); }
    int ScaleLeft() const { return tracks.x + tracks.width; }
    // Which of the strip's visible note rows show a black key at the scale's left.
    std::string Keys(double z) {
        const UiWindow s = Strip();
        const UiScreenshot shot = Ui().Screenshot();
        const int h = s.height, top = s.y + 1, bottom = std::min(s.y + h - 2, tracks.y + tracks.height);
        const int r = RowHeight(h, z);
        std::string out;
        (void)r;
        for (int j = 0; j < 127; ++j) {
            const int y = top + RowY(j, h, z);
            if (y <= top) continue;
            if (y + r >= bottom) break;
            const uint32_t c = shot.At(ScaleLeft() + 2, y + 1) & 0xFFFFFF;
            if (c == kBlackKey) {
                out += 'b';
                continue;
            }
            // A white key: plain, or with its name left of where the black keys end.
            bool plain = true;
            for (int yy = y + 1; yy <= y + r - 2; ++yy)
                for (int x = ScaleLeft() + 1; x < ScaleLeft() + Width() * 4 / 5; ++x)
                    plain = plain && (shot.At(x, yy) & 0xFFFFFF) == kKeyboard;
            out += plain ? 'w' : 'n';
        }
        return out;
    }
    int Width() const { return clips.x - ScaleLeft(); }
    // What the keys should read (127 - j is the pitch): black keys, and the white keys' names
    // C from rows over 5 pixels on, E and G over 10, the others over 20.
    static std::string Expected(size_t rows, int r) {
        std::string out;
        for (size_t j = 0; j < rows; ++j) {
            const int k = (127 - int(j)) % 12;
            const bool named = (k == 0 && r > 5) || ((k == 4 || k == 7) && r > 10) || ((k == 2 || k == 9 || k == 11 || k == 5) && r > 20);
            out += k == 1 || k == 3 || k == 6 || k == 8 || k == 10 ? 'b' : named ? 'n' : 'w';
        }
        return out;
    }
    // A press near the strip's top keeps the note range unscrolled; presses alternate between
    // two places, as two at one place would be a double click.
    bool ZoomDrag(int dy) {
        UiSession& ui = Ui();
        const UiWindow s = Strip();
        const int x = ScaleLeft() + (++drags % 2 ? 4 : 16), y = s.y + 3;
        return ui.MouseDown(x, y) && ui.MouseMove(x, y - dy) && ui.MouseUp();
    }
    int drags = 0;

    UiWindow tracks, clips;
};

TEST_F(TrackScaleUi, ADragZoomsTheKeyboardBesideAMidiStripAndTheLayoutUndoTakesItBack) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "scale.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    // The strip fills the pane.
    UiWindow s = Strip();
    ASSERT_TRUE(ui.Click(s.x + s.width - 2 - kButton / 2, s.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip fills the pane", [&] { return Strip().height == tracks.height; }));
    // Up 40 pixels from 1.0: 2.0. Each further 40 pixels doubles it again (snapped at 4).
    double z = 1.0;
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(ZoomDrag(40)) << ui.Error();
        z = step == 0 ? 2.0 : step == 1 ? 4.0 : z * 2.0;
        const int r = RowHeight(Strip().height, z);
        SCOPED_TRACE("rows of " + std::to_string(r) + " px");
        if (r < 3) continue;
        const std::string keys = Keys(z);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys, Expected(keys.size(), r));
    }
    // One layout undo a drag: back to 8.
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    const std::string back = Keys(8.0);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back, Expected(back.size(), RowHeight(Strip().height, 8.0)));
    EXPECT_NE(back.size(), Keys(16.0).size());
    // A double click resets the scale to 1.0: rows under 3 pixels show no keyboard; the reset is
    // one layout undo step too.
    const UiWindow strip = Strip();
    const int x = ScaleLeft() + 10, y = strip.y + strip.height / 2;
    ASSERT_TRUE(ui.DoubleClick(x, y)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no keyboard", [&] { return (ui.PixelAt(x, y) & 0xFFFFFF) != kKeyboard; }));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_EQ(Keys(8.0), back);
    // Ctrl+Shift on the track row's taller button scales the contents to 96: one named note row
    // (G 9, the top pitch) fills most of the strip.
    clips = ui.WaitWindow("Clips");
    const int bx = clips.x + clips.width + 17 / 2, foot = clips.y + clips.height;
    auto at = [&] { return ui.PixelAt(ScaleLeft() + 2, Strip().y + 40) & 0xFFFFFF; };
    ASSERT_TRUE(ui.ClickWith(bx, foot - 17 / 2, "ctrl+shift")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the keyboard's ground", [&] { return at() == kKeyboard; }));
    EXPECT_EQ(Keys(96.0), "n") << "one row fits";

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The level scale as its lanes' arithmetic places it: a stereo strip 90 px high has a row of 87
// (1 in at the top, 2 at the foot), lanes of 43 whose centres lie 22 above each lane's foot; at a
// content scale of 2.0 a level v lies trunc(90 / 4 x 10^(v / 20) x 2 + 0.5) from the centre:
// -9 dB at 16, -12 dB at 11, which is under 15 and so no label. A label is centred on its y in
// the 9-pixel Liberation Sans, a text height of 11 (ascent ceil(9 x 1854 / 2048), descent
// ceil(9 x 434 / 2048) from the font's own tables), so -9 fits (16 <= 43.5 / 2 - 5.5) and -6 at
// 23 does not.
TEST_F(TrackScaleUi, AStereoAudioStripAtTwiceItsScaleShowsTwoDecibelLanesWithLabelsAtTheirComputedRows) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "levels.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 220 vol 0.5").Ok());
    UiWindow s = talvotest::ImportAudioRow(ui, tone, "tone");
    ASSERT_TRUE(s) << ui.Error() << ui.WindowList();
    // The strip's bottom edge dragged to a height of 90.
    auto strip = [&] { return ui.WaitWindow("tone"); };
    const int edge = s.y + s.height - 2;
    ASSERT_TRUE(ui.Drag(s.x + 60, edge, s.x + 60, edge + 90 - s.height)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a strip of 90", [&] { return strip().height == 90; })) << strip().height;
    // Up 40 pixels on the scale beside it: 1 + 40 x 2.5 % = 2.0.
    s = strip();
    const int L = ScaleLeft(), W = Width();
    ASSERT_TRUE(ui.MouseDown(L + 4, s.y + 30) && ui.MouseMove(L + 4, s.y - 10) && ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    const int top = s.y + 1, laneH = 43, a = 22, th = 11;
    const int centres[2] = {top - a + laneH, top - a + 2 * laneH};
    // Where each label's cell lies (its y less th / 2, th high), and what it reads.
    struct Cell {
        int y;
        const char* text;
    };
    std::vector<Cell> cells;
    for (int y : centres)
        for (const Cell& c : {Cell{y - 16, "-9"}, Cell{y, "dB"}, Cell{y + 16, "-9"}}) cells.push_back(c);
    const int textRight = L + 4 * W / 5;
    bool settled = false;
    UiScreenshot shot;
    uint32_t ground = 0;
    // The labels' ink: any pixel of the row unlike the scale's most common colour there.
    auto ink = [&](int x, int y) { return (shot.At(x, y) & 0xFFFFFF) != ground; };
    ui.WaitFor("the labels painted", [&] {
        shot = ui.Screenshot();
        std::map<uint32_t, int> counts;
        for (int y = top; y < s.y + s.height - 2; ++y)
            for (int x = L + 1; x < textRight; ++x) ++counts[shot.At(x, y) & 0xFFFFFF];
        ground = std::max_element(counts.begin(), counts.end(), [](auto& p, auto& q) { return p.second < q.second; })->first;
        settled = true;
        for (const Cell& c : cells) {
            bool any = false;
            for (int y = c.y - th / 2; y < c.y - th / 2 + th; ++y)
                for (int x = L + 1; x < textRight; ++x) any = any || ink(x, y);
            settled = settled && any;
        }
        return settled;
    });
    ASSERT_TRUE(settled) << "a label's cell holds no ink";
    // No ink outside the cells: nothing between them, so no label within 15 px of a lane's
    // centre but its "dB".
    for (int y = top; y < s.y + s.height - 2; ++y) {
        const bool inCell = std::any_of(cells.begin(), cells.end(), [&](const Cell& c) { return y >= c.y - th / 2 && y < c.y - th / 2 + th; });
        if (inCell) continue;
        for (int x = L + 1; x < textRight; ++x) EXPECT_FALSE(ink(x, y)) << "ink at row " << y - top << " of the strip's row";
    }
    // Cells of one text show the same pixels; "dB" and "-9" differ.
    auto glyphs = [&](const Cell& c) {
        std::vector<uint32_t> out;
        for (int y = c.y - th / 2; y < c.y - th / 2 + th; ++y)
            for (int x = L + 1; x < textRight; ++x) out.push_back(ink(x, y) ? shot.At(x, y) & 0xFFFFFF : 0xFF000000u);
        return out;
    };
    for (const Cell& c : cells)
        EXPECT_TRUE(glyphs(c) == glyphs(std::string(c.text) == "dB" ? cells[1] : cells[0])) << c.text << " at " << c.y - top;
    EXPECT_FALSE(glyphs(cells[0]) == glyphs(cells[1])) << "\"dB\" reads as \"-9\"";
    // Each lane's centre line: a tick from four fifths of the scale's width to its right edge.
    for (int y : centres) {
        const uint32_t tick = shot.At(textRight, y) & 0xFFFFFF;
        EXPECT_NE(tick, ground) << "no tick at " << y - top;
        for (int x = textRight; x < L + W - 1; ++x) EXPECT_EQ(shot.At(x, y) & 0xFFFFFF, tick) << x - L;
        EXPECT_NE(shot.At(textRight, y - 1) & 0xFFFFFF, tick);
        EXPECT_NE(shot.At(textRight, y + 1) & 0xFFFFFF, tick);
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A zoom drag is one layout undo step: undone, the project saves byte for byte as before the
// drag; redone, as after it.
TEST_F(TrackScaleUi, TheZoomDragsUndoAndRedoGiveTheSavedProjectBackByteForByte) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "undo.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::string project = home.file("zoomed.tvp");
    const std::vector<uint8_t>& paneTag = talvotest::TrackPaneTag();
    auto saved = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        return talvotest::ProjectBytesWithoutEditTime(project);
    };
    auto zoom = [&](const std::string& bytes) {
        const talvotest::TrackPaneBlock block =
            talvotest::ReadTrackPaneBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()), paneTag);
        return block.found && !block.strips.empty() ? block.strips[0].zoom : -1.0;
    };
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::ProjectBytesWithoutEditTime(project);
    ASSERT_EQ(zoom(before), 1.0);
    ASSERT_TRUE(ZoomDrag(40)) << ui.Error();
    const std::string zoomed = saved();
    ASSERT_EQ(zoom(zoomed), 2.0);
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(saved() == before) << "the undo left the project changed";
    ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
    EXPECT_TRUE(saved() == zoomed) << "the redo gave another project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

const char* kThree =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 0, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 0, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n4, 0, End_track\n"
    "0, 0, End_of_file\n";

constexpr int kBarWidth = 17, kFader = 8, kMinStrip = 18;

class TrackStripZoomUi : public talvotest::EditSongTest {
protected:
    std::vector<int> Heights() {
        std::vector<int> out;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) out.push_back(Ui().WaitWindow(name).height);
        return out;
    }
    bool WaitHeights(const std::vector<int>& want) {
        return Ui().WaitFor("strip heights", [&] { return Heights() == want; });
    }
};

// The buttons at the foot of the track row's scroll bar: shorter, the fader, taller.
TEST_F(TrackStripZoomUi, TheTallerAndShorterButtonsResizeEveryStripOneLayoutUndoStepAPress) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kThree, "zoom.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    const int x = clips.x + clips.width + kBarWidth / 2, bottom = clips.y + clips.height;
    const int taller = bottom - kBarWidth / 2, shorter = bottom - kBarWidth - kFader - kBarWidth / 2;
    // Empty tracks start at the least height.
    ASSERT_TRUE(WaitHeights({kMinStrip, kMinStrip, kMinStrip})) << ui.Error();

    // A fifth of each height more (18 + 3, 21 + 4), then a fifth less (25 - 5).
    ASSERT_TRUE(ui.Click(x, taller)) << ui.Error();
    EXPECT_TRUE(WaitHeights({21, 21, 21}));
    ASSERT_TRUE(ui.Click(x + 5, taller + 4)) << ui.Error();  // elsewhere: not a double click
    EXPECT_TRUE(WaitHeights({25, 25, 25}));
    ASSERT_TRUE(ui.Click(x, shorter)) << ui.Error();
    EXPECT_TRUE(WaitHeights({20, 20, 20}));
    // Each press is one layout undo step; the redo gives the last one again.
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(WaitHeights({25, 25, 25}));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(WaitHeights({21, 21, 21}));
    ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
    EXPECT_TRUE(WaitHeights({25, 25, 25}));

    // With Ctrl the strips keep their heights: their contents scale instead.
    ASSERT_TRUE(ui.ClickWith(x, taller, "ctrl")) << ui.Error();
    EXPECT_EQ(Heights(), (std::vector<int>{25, 25, 25}));
    // Shift: every strip as tall as the pane (the first fills it, the others lie below); then
    // the least height.
    const int pane = ui.WaitWindow("Tracks").height;
    auto first = [&] { return Ui().WaitWindow("Alpha").height; };
    ASSERT_TRUE(ui.ClickWith(x, taller, "shift")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pane's height", [&] { return first() == pane; }));
    ASSERT_TRUE(ui.ClickWith(x, shorter, "shift")) << ui.Error();
    EXPECT_TRUE(WaitHeights({kMinStrip, kMinStrip, kMinStrip}));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pane's height again", [&] { return first() == pane; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The note range fitted to the notes in view: Alpha's one note, key 60, is row 67; two rows spare
// each side give rows 65 to 69, a span of 4, so the strip shows 128 / 4 = 32 times its rows with
// the range's top at row 65 (65 / 128 of the range). Bravo has no note, and its fit changes
// nothing.
class TrackScaleFitUi : public TrackScaleUi {
protected:
    talvotest::TrackPaneBlock Block(const std::string& bytes) {
        return talvotest::ReadTrackPaneBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                             talvotest::TrackPaneTag());
    }
    void ExpectFitted(const std::string& bytes) {
        const talvotest::TrackPaneBlock b = Block(bytes);
        ASSERT_TRUE(b.found);
        ASSERT_GE(b.strips.size(), 2u);
        EXPECT_EQ(b.strips[0].zoom, 32.0);
        EXPECT_EQ(b.strips[0].scroll, 65.0 / 128.0);
        EXPECT_EQ(b.strips[1].zoom, 1.0) << "Bravo untouched";
    }
};

TEST_F(TrackScaleFitUi, TheMenuAndAShiftDoubleClickFitTheNoteRangeAsOneLayoutUndoStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "fit.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    const std::string project = home.file("fit.tvp");
    auto saved = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        return talvotest::ProjectBytesWithoutEditTime(project);
    };
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::ProjectBytesWithoutEditTime(project);
    ASSERT_EQ(Block(before).strips.at(0).zoom, 1.0);
    const UiWindow alpha = Strip(), bravo = ui.WaitWindow("Bravo");
    ASSERT_TRUE(alpha && bravo) << ui.Error();
    const int x = ScaleLeft() + 10;
    auto fitFromMenu = [&](const UiWindow& strip) {
        if (!ui.Click(x, strip.CentreY(), 3)) return false;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("&Fit Note Range"))
            if (i.text == "&Fit Note Range")
                return i.enabled && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };

    ASSERT_TRUE(fitFromMenu(alpha)) << ui.Error();
    const std::string fitted = saved();
    ASSERT_NO_FATAL_FAILURE(ExpectFitted(fitted));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(saved() == before) << "the layout undo left the project changed";
    ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
    EXPECT_TRUE(saved() == fitted) << "the redo gave another project";
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();

    // A track with no note in view: neither a change nor an undo step.
    ASSERT_TRUE(fitFromMenu(bravo)) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    const bool clicked = ui.DoubleClick(x, bravo.CentreY());
    ASSERT_TRUE(ui.KeyUp("shift") && clicked) << ui.Error();
    EXPECT_EQ(Block(saved()).strips.at(1).zoom, 1.0);

    // Shift and a double click beside Alpha fit as the menu does.
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    const bool twice = ui.DoubleClick(x, alpha.CentreY());
    ASSERT_TRUE(ui.KeyUp("shift") && twice) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(ExpectFitted(saved()));
    // One undo takes it back; the next has nothing left (Bravo's fits left no step).
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_EQ(Block(saved()).strips.at(0).zoom, 1.0);
    ASSERT_TRUE(ui.OpenMenu("vn")) << ui.Error();
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("&Undo Layout")) {
        if (i.text == "&Undo Layout") {
            EXPECT_FALSE(i.enabled) << "no layout step left";
        }
    }
    ASSERT_TRUE(ui.Key("Escape Escape Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
