// The time ruler over the clip pane as a user sees it: a tick pair at every measure where the
// ruler's scale puts it (x = truncate(time x zoom x the single-precision 1 / 62,914,560)), and the
// zoom buttons at the end of the column's scroll bar changing ruler and clip pane together. The
// pixels are worked out here from times and zooms, never compared to a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr long long kQuarter = 62914560;
constexpr uint32_t kRulerBackground = 0x94857A, kContents = 0x602010;
constexpr int kBar = 17;

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

double PixelsPerUnit(double zoom) { return zoom * double(1.0f / float(kQuarter)); }
int TimeToPixel(double zoom, long long t) { return int((long long)(double(t) * PixelsPerUnit(zoom))); }
// The clip pane's x of a tick: floor(zoom x ticks / 960 + 0.5).
int TickX(double zoom, int ticks) { return int(std::floor(zoom * ticks / 960.0 + 0.5)); }

// Key 127 at tick 9600, in 4/4 at 120 bpm.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
    "2, 10560, End_track\n"
    "0, 0, End_of_file\n";

std::string WriteSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The column's horizontal scroll bar under the clip pane.
UiWindow HorizontalBar(UiSession& ui, const UiWindow& clips) {
    UiWindow bar;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.height == kBar && w.width > 60 && w.y > clips.y + clips.height && w.x >= clips.x - 2 && w.x <= clips.x + 2)
            bar = w;
    return bar;
}

// Every measure in view has its tick pair in the scale band (dark at x - 1, light at x) with
// the background a few pixels before it; the clip pane's key 127 lies at its tick's x.
void ExpectScaleAt(const UiScreenshot& shot, const UiWindow& ruler, const UiWindow& clips, int keysTop, double zoom) {
    // The scale band: from the first row where the second measure's light line shows, which
    // runs on down for at least four rows.
    const int x2 = ruler.x + TimeToPixel(zoom, 4LL * kQuarter);
    int top = ruler.y + 1;  // below the frame line
    while (top < ruler.y + ruler.height && Rgb(shot.At(x2, top)) == kRulerBackground) ++top;
    ASSERT_LT(top + 4, ruler.y + ruler.height) << "no tick at the second measure, zoom " << zoom;
    for (int y = top; y < top + 4; ++y) EXPECT_NE(Rgb(shot.At(x2, y)), kRulerBackground) << y - ruler.y;
    const int y = top + 2;
    int measures = 0;
    for (int k = 2;; ++k) {
        const int x = TimeToPixel(zoom, 4LL * kQuarter * (k - 1));
        if (x >= ruler.width - 6) break;
        const uint32_t dark = Rgb(shot.At(ruler.x + x - 1, y)), light = Rgb(shot.At(ruler.x + x, y));
        EXPECT_NE(dark, kRulerBackground) << "measure " << k << " at " << x << ", zoom " << zoom;
        EXPECT_NE(light, kRulerBackground) << "measure " << k << " at " << x << ", zoom " << zoom;
        EXPECT_NE(dark, light) << "measure " << k;
        EXPECT_EQ(Rgb(shot.At(ruler.x + x - 5, y)), kRulerBackground) << "before measure " << k << ", zoom " << zoom;
        ++measures;
    }
    EXPECT_GT(measures, 3);
    const int x127 = clips.x + TickX(zoom, 9600);
    EXPECT_EQ(Rgb(shot.At(x127, keysTop + 1)), kContents) << "key 127 at zoom " << zoom;
    EXPECT_NE(Rgb(shot.At(x127 - 1, keysTop + 1)), kContents) << "key 127 starts at zoom " << zoom;
}

TEST(TimeRulerUi, TheRulerMarksMeasuresAndItsButtonsZoomItWithTheClipPane) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    // One press per program: a second one within 50 ms of the first would zoom by a larger step.
    // Each program in a home of its own: the next would open with the zoom the last one left.
    struct Step {
        const char* what;
        int button;  // 0 none, 1 zoom out, 2 zoom in
        double zoom;
    };
    for (const Step step : {Step{"at start", 0, 10.0}, Step{"zoomed in", 2, 12.5}, Step{"zoomed out", 1, 8.0}}) {
        SCOPED_TRACE(step.what);
        talvotest::TempDir home;
        const std::string song = WriteSong(home);
        ASSERT_FALSE(song.empty());
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        const UiWindow ruler = ui.WaitWindow("Time Ruler"), clips = ui.WaitWindow("Clips");
        const UiWindow pane = ui.WaitWindow("Tracks"), keys = ui.WaitWindow("Keys");
        ASSERT_TRUE(ruler && clips && pane && keys && ui.WaitIdle()) << ui.Error();
        // The ruler heads the clip pane's column.
        EXPECT_EQ(ruler.x, clips.x);
        EXPECT_EQ(ruler.width, clips.width);
        EXPECT_LT(ruler.y, clips.y);
        if (step.button) {
            const UiWindow bar = HorizontalBar(ui, clips);
            ASSERT_TRUE(bar) << "no horizontal bar under the clip pane";
            // After the bar: the zoom-out button, the 8-pixel fader, the zoom-in button.
            const int x = step.button == 1 ? bar.x + bar.width + kBar / 2 : bar.x + bar.width + kBar + 8 + kBar / 2;
            ASSERT_TRUE(ui.Click(x, bar.y + kBar / 2)) << ui.Error();
            ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        }
        const UiScreenshot shot = ui.Screenshot();
        ASSERT_TRUE(shot.ok());
        ExpectScaleAt(shot, ruler, clips, clips.y + (keys.y - pane.y), step.zoom);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
