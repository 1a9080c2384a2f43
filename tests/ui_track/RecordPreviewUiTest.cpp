// The record preview as a user sees it: an armed audio track records what the virtual input
// replays (a sox tone), and while the transport records the track's row in the clips pane shows
// the growing waveform in the preview colour, each channel's band as high as the tone's level
// gives; once the recording stops the preview goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kButton = 16;
// Screen colour 19, the waveform being recorded, as the screenshot reads its word 0x006262D9.
constexpr uint32_t kPreview = 0x6262D9;
constexpr double kLevel = 0.6;

const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

// File > Import Audio of the file; the new track's strip, maximized.
UiWindow ImportAudio(UiSession& ui, const std::string& path, const std::string& name) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(path) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return UiWindow{};
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) strip = w;
    if (!strip) return strip;
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - kButton / 2, strip.y + 3 + 6)) return UiWindow{};
    ui.WaitFor("the strip maximized", [&] {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name && w.height > before) strip = w;
        return strip.height > before;
    });
    return strip;
}

// The preview's pixels in a row band: the rightmost column holding any, and the rows of a column.
struct RowScan {
    int left, right, top, bottom;
    int LastColumn(const UiScreenshot& shot) const {
        int last = -1;
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y)
                if ((shot.At(x, y) & 0xFFFFFF) == kPreview) {
                    last = x;
                    break;
                }
        return last;
    }
    std::pair<int, int> Rows(const UiScreenshot& shot, int x, int from, int to) const {
        int a = -1, b = -1;
        for (int y = from; y < to; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) == kPreview) {
                if (a < 0) a = y;
                b = y;
            }
        return {a, b};
    }
};

TEST(RecordPreviewUi, AnArmedAudioTrackShowsTheWaveformItRecordsWhileRecordingAndNotAfter) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), quiet = home.file("quiet.wav"),
                      rec = home.file("rec.wav");
    {
        std::FILE* f = std::fopen(csv.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kSong, f);
        std::fclose(f);
    }
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    // The imported clip is silent, so the only waveform in the row is the preview's; the input
    // replays a tone at 0.6 of full scale on both channels, long enough for any machine.
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + quiet + "' trim 0 1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + rec + "' synth 60 sine 440 vol " +
                                   std::to_string(kLevel))
                    .Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_IN", rec);
    ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out.wav"));
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    const UiWindow strip = ImportAudio(ui, quiet, "quiet");
    ASSERT_TRUE(strip) << ui.Error();
    // Saved first: the recording's files go beside the project.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("take.tvp"))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
    // Armed: the arm lamp 2 * 17 right of the mute button, which is 162 before the band's right end
    // and the peak read-out's 24 more; with no input the strip takes one.
    const int muteLeft = std::max(strip.width - 162 - 24, 35 + 2 + 1);
    ASSERT_TRUE(ui.Click(strip.x + muteLeft + 34 + 8, strip.y + 2 + 7)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    // The row is the strip's band; a pass fills it one pixel in at top and bottom, two channels.
    const int rowTop = clips.y + (strip.y - pane.y), rowHeight = strip.height;
    const RowScan scan{clips.x, clips.x + clips.width, rowTop, rowTop + rowHeight};
    EXPECT_EQ(scan.LastColumn(ui.Screenshot()), -1) << "no preview before recording";

    ASSERT_TRUE(ui.OpenMenu("tc")) << ui.Error();
    int first = -1;
    ASSERT_TRUE(ui.WaitFor("the preview drawn", [&] { return (first = scan.LastColumn(ui.Screenshot())) > clips.x + 20; }))
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the preview grown", [&] { return scan.LastColumn(ui.Screenshot()) > first + 10; }))
        << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    const int passTop = rowTop + 1, h = rowHeight - 2, band = h / 2, half = (h / 2) / 2;
    for (int c = 0; c < 2; ++c) {
        const int centre = passTop + band * c + half;
        // The frames' peaks of the 440 Hz tone lie within 0.05 % below its level.
        const std::pair<int, int> rows = scan.Rows(shot, clips.x + 10, passTop + band * c, passTop + band * (c + 1));
        const int a = centre - rows.first;
        EXPECT_TRUE(a == int(kLevel * half) || a == int(kLevel * 0.9995 * half))
            << "channel " << c << ": " << a << " of " << half << " (rows " << rows.first << " to " << rows.second << ")";
        EXPECT_EQ(rows.second - centre, a) << "channel " << c << " is even about its centre";
    }

    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the preview gone", [&] { return scan.LastColumn(ui.Screenshot()) == -1; })) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// With Loop Playback on (the default loop, bar 1: two seconds) each pass is drawn over the row
// again from the loop's start: the input replays a quieter tone for the first pass and a louder
// one after, and the louder one's preview comes to stand where the first pass drew.
TEST(RecordPreviewUi, EachLoopPassIsDrawnAgainFromTheLoopsStart) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), quiet = home.file("quiet.wav"),
                      soft = home.file("soft.wav"), loud = home.file("loud.wav"), rec = home.file("rec.wav");
    {
        std::FILE* f = std::fopen(csv.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kSong, f);
        std::fclose(f);
    }
    constexpr double kSoft = 0.3, kLoud = 0.6;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + quiet + "' trim 0 1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + soft + "' synth 1.5 sine 440 vol " + std::to_string(kSoft)).Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + loud + "' synth 60 sine 440 vol " + std::to_string(kLoud)).Ok());
    ASSERT_TRUE(talvotest::RunTool("sox '" + soft + "' '" + loud + "' '" + rec + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_IN", rec);
    ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out.wav"));
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    const UiWindow strip = ImportAudio(ui, quiet, "quiet");
    ASSERT_TRUE(strip) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("take.tvp"))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
    const int muteLeft = std::max(strip.width - 162 - 24, 35 + 2 + 1);
    ASSERT_TRUE(ui.Click(strip.x + muteLeft + 34 + 8, strip.y + 2 + 7)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tb") && ui.WaitIdle()) << ui.Error();

    const int rowTop = clips.y + (strip.y - pane.y), rowHeight = strip.height;
    const RowScan scan{clips.x, clips.x + clips.width, rowTop, rowTop + rowHeight};
    const int passTop = rowTop + 1, h = rowHeight - 2, band = h / 2, half = (h / 2) / 2;
    // Channel 0's height above its centre in the column 10 pixels into the row (-1: none).
    const int x = clips.x + 10, centre = passTop + half;
    const auto height = [&] {
        const std::pair<int, int> rows = scan.Rows(ui.Screenshot(), x, passTop, passTop + band);
        return rows.first < 0 ? -1 : centre - rows.first;
    };
    const auto near = [&](int a, double level) { return a >= int(level * 0.999 * half) - 1 && a <= int(level * half); };

    ASSERT_TRUE(ui.OpenMenu("tc")) << ui.Error();
    int first = -1;
    ASSERT_TRUE(ui.WaitFor("the first pass drawn", [&] { return (first = height()) >= 0; })) << ui.Error();
    EXPECT_TRUE(near(first, kSoft)) << "the first pass stands " << first << " of " << half;
    int later = -1;
    EXPECT_TRUE(ui.WaitFor("the next pass drawn from the loop's start", [&] { return near(later = height(), kLoud); }))
        << "the column stands " << later << " of " << half << "; " << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/record-preview-loop.png");
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the preview gone", [&] { return scan.LastColumn(ui.Screenshot()) == -1; })) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
