// The track window's zoom controls as a user works them: the track row's fader dragged to its
// end makes every strip the least height, the time fader and the time zoom buttons change the
// clips pane's scale, the fits share the pane's height among the strips and fit the project's
// length into the clips pane, and Ctrl on the taller button scales the strips' contents. Every
// one of them is one layout undo step: the undo gives the strips (and the clips pane's picture)
// back exactly, the redo the changed ones, and the project saved after the undo is the same file,
// byte for byte (but for the editing time it counts), as the one saved before the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kBar = 17, kFader = 8, kMinStrip = 18;

class TrackZoomUi : public talvotest::EditSongTest {
protected:
    std::vector<int> Heights() {
        std::vector<int> out;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            int h = 0;
            for (const UiWindow& w : Ui().FindWindows(name))
                if (w.name == name) h = w.height;
            out.push_back(h);
        }
        return out;
    }
    // A height below 0 is not looked at (a strip below the pane has no window on the screen).
    bool WaitHeights(const std::vector<int>& want) {
        auto match = [&] {
            const std::vector<int> have = Heights();
            for (size_t i = 0; i < want.size(); ++i)
                if (want[i] >= 0 && have[i] != want[i]) return false;
            return true;
        };
        if (Ui().WaitFor("strip heights", match)) return true;
        std::string have;
        for (int h : Heights()) have += " " + std::to_string(h);
        ADD_FAILURE() << "heights" << have << ", wanted " << want[0];
        return false;
    }
    // The clips pane's pixels, row by row.
    std::vector<uint32_t> ClipsPicture() {
        const UiScreenshot shot = Ui().Screenshot();
        std::vector<uint32_t> out;
        for (int y = clips.y; y < clips.y + clips.height; y += 2)
            for (int x = clips.x; x < clips.x + clips.width; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
        return out;
    }
    bool WaitPicture(const std::vector<uint32_t>& want) {
        return Ui().WaitFor("the clips pane's picture", [&] { return ClipsPicture() == want; });
    }
    std::string SavedProject() {
        EXPECT_TRUE(Ui().Save()) << Ui().Error();
        return talvotest::WithoutFileStats(talvotest::FileBytes(project));
    }

    // The track row's bar: shorter, the fader, taller at its foot; after the time bar (under the
    // bus row) its zoom out, fader and zoom in.
    struct Controls {
        int bx, taller, faderY, timeY, zoomIn, timeFaderX;
    };
    bool FindControls(Controls* c) {
        const int foot = clips.y + clips.height;
        UiWindow timeBar;
        for (const UiWindow& w : Ui().FindWindows(""))
            if (w.height == kBar && w.width > 60 && w.y > foot && w.x >= clips.x - 2 && w.x <= clips.x + 2) timeBar = w;
        if (!timeBar) return false;
        const int end = timeBar.x + timeBar.width;
        *c = {clips.x + clips.width + kBar / 2, foot - kBar / 2,   foot - kBar - kFader / 2,
              timeBar.y + kBar / 2,             end + kBar + kFader + kBar / 2, end + kBar + kFader / 2};
        return true;
    }

    UiWindow clips;
    std::string project;
};

TEST_F(TrackZoomUi, EveryZoomControlIsOneLayoutUndoStepThatGivesTheSavedProjectBack) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "zoom.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    project = home.file("zoom.tvp");
    ui.SetDeadline(15000);
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("zoom.tvp - Track")) << ui.Error();
    clips = ui.WaitWindow("Clips");
    const UiWindow tracks = ui.WaitWindow("Tracks");
    ASSERT_TRUE(clips && tracks) << ui.Error();
    Controls c;
    ASSERT_TRUE(FindControls(&c)) << ui.WindowList();
    const int bx = c.bx, taller = c.taller, faderY = c.faderY, timeY = c.timeY, zoomIn = c.zoomIn,
              timeFaderX = c.timeFaderX;
    ASSERT_TRUE(WaitHeights({kMinStrip, kMinStrip, kMinStrip})) << ui.Error();
    // A strip remembers the last height it was given for its size toggle, and saves it with its
    // own data, apart from the layout: the first fit teaches the strips theirs before the table.
    const int paneThird = tracks.height / 3;
    ASSERT_TRUE(ui.Key("ctrl+shift+h")) << ui.Error();
    ASSERT_TRUE(WaitHeights({paneThird, paneThird, paneThird})) << ui.Error();
    // Strips a fifth taller, twice, as the start.
    ASSERT_TRUE(ui.Click(bx, taller)) << ui.Error();
    ASSERT_TRUE(ui.Click(bx + 4, taller + 3)) << ui.Error();
    const int once = std::min(tracks.height, paneThird + paneThird / 5);
    const int twice = std::min(tracks.height, once + once / 5);
    ASSERT_TRUE(WaitHeights({twice, twice, twice})) << ui.Error();

    struct Step {
        const char* what;
        std::function<bool()> act;
        // Strip heights after the step; empty: the step leaves them alone.
        std::vector<int> heights;
        // The step changes the clips pane's scale.
        bool time;
    };
    const Step steps[] = {
        {"the track fader dragged to its maximum",
         [&] { return ui.MouseDown(bx, faderY) && ui.MouseMove(bx + 20, faderY) && ui.MouseMove(bx + 60, faderY) &&
                      ui.MouseUp(); },
         {kMinStrip, kMinStrip, kMinStrip}, false},
        {"the track fader dragged to its minimum",
         [&] { return ui.MouseDown(bx, faderY) && ui.MouseMove(bx - 20, faderY) && ui.MouseMove(bx - 60, faderY) &&
                      ui.MouseUp(); },
         {tracks.height, -1, -1}, false},
        {"the time fader dragged up",
         [&] { return ui.MouseDown(timeFaderX, timeY) && ui.MouseMove(timeFaderX, timeY - 1) &&
                      ui.MouseMove(timeFaderX, timeY - 3) && ui.MouseUp(); },
         {}, true},
        {"the time zoom in button", [&] { return ui.Click(zoomIn, timeY); }, {}, true},
        {"fit the strips", [&] { return ui.Key("ctrl+shift+h"); }, {paneThird, paneThird, paneThird}, false},
        {"fit the project", [&] { return ui.Key("ctrl+shift+f"); }, {paneThird, paneThird, paneThird}, true},
        {"Ctrl on the taller button", [&] { return ui.ClickWith(bx, taller, "ctrl"); }, {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step starts from strips that are not the ones it makes.
        if (!step.heights.empty() && Heights() == step.heights) {
            ASSERT_TRUE(ui.Click(bx, taller + (Heights()[0] == tracks.height ? -kBar - kFader : 0))) << ui.Error();
        }
        const std::vector<int> before = Heights();
        const std::vector<uint32_t> picture = ClipsPicture();
        const std::string saved = SavedProject();
        ASSERT_TRUE(step.act()) << ui.Error();
        const std::vector<int> after = step.heights.empty() ? before : step.heights;
        EXPECT_TRUE(WaitHeights(after)) << ui.Error();
        if (step.time) {
            EXPECT_TRUE(ClipsPicture() != picture) << "the time scale changes";
        }
        const std::vector<uint32_t> changed = ClipsPicture();
        const std::string changedFile = SavedProject();
        if (!step.time) {
            EXPECT_TRUE(changedFile != saved) << "the layout goes with the project";
        }

        ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
        EXPECT_TRUE(WaitHeights(before)) << ui.Error();
        EXPECT_TRUE(WaitPicture(picture)) << "one undo gives the picture back";
        EXPECT_TRUE(SavedProject() == saved) << "the undone project saves as before";
        ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
        EXPECT_TRUE(WaitHeights(after)) << ui.Error();
        EXPECT_TRUE(WaitPicture(changed)) << "the redo gives the changed picture";
        EXPECT_TRUE(SavedProject() == changedFile) << "the redone project saves as the changed one";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// View > Track Window > Zoom In Both Ways: the strips a fifth taller and the time zoomed in, as the
// taller button and the time zoom's in button; Zoom Out Both Ways the reverse. Each is the two
// presses' layout undo steps: two undos give the strips and the picture back.
TEST_F(TrackZoomUi, ZoomBothWaysChangesTheStripsAndTheTimeScaleTogether) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::ThreeTrackSong(), "both.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    project = home.file("both.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("both.tvp - Track")) << ui.Error();
    clips = ui.WaitWindow("Clips");
    const UiWindow tracks = ui.WaitWindow("Tracks");
    ASSERT_TRUE(clips && tracks) << ui.Error();
    const int paneThird = tracks.height / 3;
    ASSERT_TRUE(ui.Key("ctrl+shift+h")) << ui.Error();
    ASSERT_TRUE(WaitHeights({paneThird, paneThird, paneThird})) << ui.Error();
    // The two buttons pressed by hand: what Zoom In Both Ways has to show.
    Controls b;
    ASSERT_TRUE(FindControls(&b)) << ui.WindowList();
    const std::vector<uint32_t> start = ClipsPicture();
    ASSERT_TRUE(ui.Click(b.bx, b.taller) && ui.WaitIdle() && ui.Click(b.zoomIn, b.timeY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the buttons' zoom", [&] { return ClipsPicture() != start; }));
    ASSERT_TRUE(ui.WaitIdle());
    const std::vector<uint32_t> byButtons = ClipsPicture();
    ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle() && ui.Key("ctrl+shift+z")) << ui.Error();
    ASSERT_TRUE(WaitHeights({paneThird, paneThird, paneThird}) && WaitPicture(start)) << ui.Error();
    struct Case {
        const char* item;
        int height;
    } cases[] = {{"w", std::min(tracks.height, paneThird + paneThird / 5)}, {"y", paneThird - paneThird / 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::vector<uint32_t> picture = ClipsPicture();
        ASSERT_TRUE(ui.OpenMenu(std::string("vn") + c.item)) << ui.Error();
        EXPECT_TRUE(WaitHeights({c.height, c.height, -1})) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the time scale to change", [&] { return ClipsPicture() != picture; }));
        if (c.item[0] == 'w') {
            EXPECT_TRUE(WaitPicture(byButtons)) << "as the taller and zoom in buttons";
        }
        ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle() && ui.Key("ctrl+shift+z")) << ui.Error();
        EXPECT_TRUE(WaitHeights({paneThird, paneThird, paneThird})) << ui.Error();
        EXPECT_TRUE(WaitPicture(picture)) << "two undos give the picture back";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
