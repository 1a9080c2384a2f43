// The loop construction view as a user meets it, on a project holding sox's eight 5 ms clicks, one
// every half second (4 s, mono), as an audio clip: View > Loop Construction is greyed until an
// audio clip is selected; Edit > Convert to Loop Clips makes the clip a loop in one undo step
// (undone, the save is the earlier one byte for byte; redone, the converted one); the view then
// shows the clip at 400 samples a pixel: the waveform's peak at the x of each click (its sample
// over 400) and a slice marker for each click after the first, its handle in the ruler's band
// above its dotted line in the pane; undone, the view shows the plain clip, and redone the loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kClickSamples = 22050, kClicks = 8;
constexpr double kSamplesPerPixel = 400.0;
// The marker handles' lavender, as a COLORREF.
constexpr uint32_t kHandle = 0xFF80A4;

// Whether the View menu offers Loop Construction.
bool LoopViewOffered(UiSession& ui, bool* enabled) {
    if (!ui.OpenMenu("v")) return false;
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Loop Constr&uction");
    bool found = false;
    for (const auto& item : items)
        if (item.text == "Loop Constr&uction") {
            found = true;
            *enabled = item.enabled;
        }
    return ui.Key("Escape") && ui.WaitMenuClosed() && found;
}

TEST(LoopConstrUi, ConvertToLoopClipsThenTheViewShowsTheClipsSlices) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string click = home.file("click.wav"), project = home.file("loop.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 '" + click + "' synth 0.005 square 1000 pad 0 0.495 repeat 7"));
    // 4/4 at 120 BPM: the clip spans two measures.
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, click)) << ui.Error();
    const auto save = [&] { return ui.OpenMenu("fs") ? talvotest::ProjectBytesWithoutEditTime(project) : std::string(); };

    bool enabled = true;
    ASSERT_TRUE(ui.OpenMenu("en")) << ui.Error();  // Select None
    ASSERT_TRUE(LoopViewOffered(ui, &enabled)) << ui.Error();
    EXPECT_FALSE(enabled) << "offered without a selected audio clip";
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(LoopViewOffered(ui, &enabled)) << ui.Error();
    EXPECT_TRUE(enabled) << "greyed over a selected audio clip";

    const std::string before = save();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ui.OpenMenu("ev")) << ui.Error();  // Convert to Loop Clips
    const std::string converted = save();
    EXPECT_FALSE(converted == before) << "the conversion changed nothing";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == before) << "the undone save is not the one from before";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == converted) << "the redone save is not the converted one";

    ASSERT_TRUE(ui.OpenMenu("vu")) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Loop Pane");
    const UiWindow ruler = ui.WaitWindow("Loop Ruler");
    ASSERT_TRUE(pane && ruler) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.SaveScreenshot(home.file("loop-view.png"))) << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    // The marker handles along the ruler's band, left edges; each has its dotted line down the pane.
    const auto handlesIn = [&](const UiScreenshot& s) {
        std::vector<int> found;
        for (int x = 0; x < ruler.width; ++x)
            if (s.At(ruler.x + x, ruler.y + 4) == kHandle && (x == 0 || s.At(ruler.x + x - 1, ruler.y + 4) != kHandle))
                found.push_back(x - 1);  // the triangle starts a pixel right of its marker
        return found;
    };
    const std::vector<int> handles = handlesIn(shot);
    EXPECT_EQ(handles.size(), size_t(kClicks - 1)) << "a slice marker for each click after the first";
    // Each marker stands where sox put its click, within a pixel.
    for (int k = 1; k < kClicks; ++k) {
        const int x = int(k * kClickSamples / kSamplesPerPixel + 0.5);
        if (x >= pane.width - 2) break;
        const bool near = std::any_of(handles.begin(), handles.end(), [&](int h) { return std::abs(h - x) <= 1; });
        EXPECT_TRUE(near) << "no slice marker at click " << k + 1 << ", x " << x;
    }
    const int inner = pane.x + 1;  // inside the pane's border
    for (int x : handles) {
        int dots = 0;
        for (int y = pane.y + 2; y < pane.y + pane.height - 2; ++y) dots += shot.At(inner + x, y) == 0 ? 1 : 0;
        EXPECT_GT(dots, (pane.height - 4) / 4) << "no dotted slice line under the handle at x " << x;
    }
    // Each click's peak stands above the pane's middle at its sample over 400; halfway to the next
    // click is silence.
    int checked = 0;
    for (int k = 0; k < kClicks; ++k) {
        const int x = int(k * kClickSamples / kSamplesPerPixel + 0.5);
        if (x + 28 >= pane.width - 2) break;
        const int y = pane.y + pane.height / 4;
        const uint32_t ground = shot.At(inner + x + 27, y);
        // A click that starts a slice lies under its marker's dotted line (black): the wave shows
        // between the dots or beside them.
        bool wave = false;
        for (int dx = -1; dx <= 1 && !wave; ++dx)
            for (int dy = -2; dy <= 2 && !wave; ++dy) {
                const uint32_t c = shot.At(inner + x + dx, y + dy);
                wave = c != ground && c != 0;
            }
        EXPECT_TRUE(wave) << "no waveform at click " << k + 1 << ", x " << x;
        ++checked;
    }
    EXPECT_GE(checked, 4) << "the pane shows too little of the clip: " << pane.width;

    // The view follows its clip through undo (a plain clip again: no markers) and redo.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(handlesIn(ui.Screenshot()).empty()) << "markers left after the conversion was undone";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(handlesIn(ui.Screenshot()), handles) << "the redone loop's markers";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
