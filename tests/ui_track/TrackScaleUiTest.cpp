// The track scale beside the strips as a user zooms it: a vertical drag on the scale beside a
// MIDI strip scales the strip's note rows (2.5 % a pixel upward, snapped near 2 and 4), the scale
// shows a keyboard whose black keys lie at the rows the mapping gives, the layout undo gives the
// scale before the drag back, and a double click resets it. Read from the screen's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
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
    EXPECT_TRUE(ui.WaitFor("no keyboard", [&] { return (ui.Screenshot().At(x, y) & 0xFFFFFF) != kKeyboard; }));
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_EQ(Keys(8.0), back);
    // Ctrl+Shift on the track row's taller button scales the contents to 96: one named note row
    // (G 9, the top pitch) fills most of the strip.
    clips = ui.WaitWindow("Clips");
    const int bx = clips.x + clips.width + 17 / 2, foot = clips.y + clips.height;
    auto at = [&] { return ui.Screenshot().At(ScaleLeft() + 2, Strip().y + 40) & 0xFFFFFF; };
    ASSERT_TRUE(ui.ClickWith(bx, foot - 17 / 2, "ctrl+shift")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the keyboard's ground", [&] { return at() == kKeyboard; }));
    EXPECT_EQ(Keys(96.0), "n") << "one row fits";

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
