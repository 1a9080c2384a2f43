// The output strip's meters as a user sees them: an imported tone at -12 dB played to the virtual
// wave output lights the meter of the main it plays through to the height its level gives on the
// meter's scale (range 3: 42 dB down to the floor); the other main's meter stays dark, and both
// are dark again once playback stops and the levels have fallen. The main's peak read-out keeps
// the tone's peak after it, until a double click clears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kMeterFrame = 0x202020;

struct OutputMeterBox {
    int left = -1, top = -1, right = -1, bottom = -1;  // the frame, inclusive
    bool found() const { return left >= 0; }
};

// The bar meters of the output strip: columns whose frame colour runs down 60 pixels or more are
// a meter's left or right edge, in pairs from the left.
std::vector<OutputMeterBox> FindOutputMeters(const UiScreenshot& shot, const UiWindow& strip) {
    std::vector<OutputMeterBox> boxes;
    bool inside = false;
    for (int x = strip.x; x < strip.x + strip.width; ++x) {
        int best = 0, bestTop = -1, run = 0, top = -1;
        for (int y = strip.y; y < strip.y + strip.height; ++y) {
            if ((shot.At(x, y) & 0xFFFFFF) == kMeterFrame) {
                if (run++ == 0) top = y;
                if (run > best) best = run, bestTop = top;
            } else {
                run = 0;
            }
        }
        if (best >= 60 && !inside) {
            boxes.push_back(OutputMeterBox{x, bestTop, x, bestTop + best - 1});
            inside = true;
        } else if (best >= 60) {
            boxes.back().right = x;
        } else {
            inside = false;
        }
    }
    std::vector<OutputMeterBox> meters;
    for (size_t i = 0; i + 1 < boxes.size(); i += 2)
        meters.push_back(OutputMeterBox{boxes[i].left, boxes[i].top, boxes[i + 1].right, boxes[i].bottom});
    return meters;
}

// The lit height: rows of the meter's middle column, up from the bottom, that differ from the
// dark picture, up to the highest such row below the clip box.
int LitRows(const UiScreenshot& shot, const UiScreenshot& dark, const OutputMeterBox& m) {
    const int x = (m.left + m.right) / 2;
    int highest = m.bottom;
    for (int y = m.bottom - 1; y > m.top + 4; --y)
        if ((shot.At(x, y) & 0xFFFFFF) != (dark.At(x, y) & 0xFFFFFF)) highest = y;
    return m.bottom - highest;
}

// An empty one-track song and an 8-second stereo 1 kHz tone at -12 dB; false when sox failed.
bool WriteSongAndTone(const std::string& song, const std::string& tone) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4,
                                 0, 0xFF, 0x2F, 0};
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    return talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -12").Ok();
}

// File > Import Audio of the tone, the first import of the session (its copy switch turned off).
bool ImportTone(UiSession& ui, const std::string& tone) {
    return ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
           ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio");
}

TEST(ConsoleOutputMeterUi, AToneLightsItsMainsMeterToTheHeightOfItsLevel) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_TRUE(WriteSongAndTone(song, tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ImportTone(ui, tone)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(strip) << ui.WindowList();
    const UiScreenshot dark = ui.Screenshot();
    const std::vector<OutputMeterBox> meters = FindOutputMeters(dark, strip);
    ASSERT_EQ(meters.size(), 2u) << "one meter per main";

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    // The tone is steady: the lit height stops changing once the meter has risen.
    int lit[2] = {0, 0}, before[2] = {-1, -1}, steady = 0;
    ASSERT_TRUE(ui.WaitFor("a steady lit meter", [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int i = 0; i < 2; ++i) lit[i] = LitRows(shot, dark, meters[size_t(i)]);
        steady = (lit[0] == before[0] && lit[1] == before[1] && (lit[0] > 10 || lit[1] > 10)) ? steady + 1 : 0;
        before[0] = lit[0];
        before[1] = lit[1];
        return steady >= 3;
    })) << lit[0] << " " << lit[1];
    const int shown = lit[0] > lit[1] ? 0 : 1;
    const OutputMeterBox& m = meters[size_t(shown)];
    // The bar's length is the meter's height less 5; -12 dB on a 42 dB scale lights 30/42 of it.
    const int length = (m.bottom - m.top + 1) - 5;
    EXPECT_NEAR(lit[shown], length * 30.0 / 42.0, 3.0) << "length " << length;
    EXPECT_LE(lit[1 - shown], 1) << "the other main's meter lit";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    // The main's peak read-out, 16 high, 2 under the meter and centred on it, keeps the peak the
    // tone reached; a double click on it clears it (its rim, where the focused control shows its
    // frame, left out).
    const int x = (m.left + m.right) / 2, top = m.bottom + 1 + 2;
    const auto readout = [&](const UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = top + 1; y < top + 15; ++y)
            for (int dx = -10; dx <= 10; ++dx) pixels.push_back(shot.At(x + dx, y) & 0xFFFFFF);
        return pixels;
    };
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_NE(readout(ui.Screenshot()), readout(dark)) << "no peak after the tone";
    ASSERT_TRUE(ui.DoubleClick(x, top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the peak cleared", [&] { return readout(ui.Screenshot()) == readout(dark); })) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The same tone through a new bus lights the bus strip's meter to the same height (its range is
// 3 too), and the meter falls dark once playback stops.
TEST(ConsoleOutputMeterUi, AToneThroughABusLightsTheBusMeterToTheHeightOfItsLevel) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home,
                                                    "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                                    "1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
                                                    "2, 0, End_track\n0, 0, End_of_file\n");
    ASSERT_FALSE(song.empty());
    const std::string tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tone, "tone")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.WaitWindow("busstrip");
    ASSERT_TRUE(strip) << ui.WindowList();
    const UiScreenshot dark = ui.Screenshot();
    const std::vector<OutputMeterBox> meters = FindOutputMeters(dark, strip);
    ASSERT_EQ(meters.size(), 1u) << "one meter on the bus strip";
    const OutputMeterBox& m = meters[0];

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    int lit = 0, before = -1, steady = 0;
    ASSERT_TRUE(ui.WaitFor("a steady lit meter", [&] {
        lit = LitRows(ui.Screenshot(), dark, m);
        steady = lit == before && lit > 10 ? steady + 1 : 0;
        before = lit;
        return steady >= 3;
    })) << lit;
    const int length = (m.bottom - m.top + 1) - 5;
    EXPECT_NEAR(lit, length * 30.0 / 42.0, 3.0) << "length " << length;
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the meter dark again", [&] { return LitRows(ui.Screenshot(), dark, m) <= 1; }))
        << LitRows(ui.Screenshot(), dark, m);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The segmented meter's picture (bitmap 1406 as the resource compiler draws it), as the screenshot
// gives pixels (blue in the high byte): the lower zone in RGB(48, 208, 64), the upper zone from
// -6 dB in RGB(240, 208, 48), each segment starting with a gap of half
// the colour; unlit segments a quarter of the lit colour.
struct SegmentPixel {
    uint32_t colour;
    bool lit;
};
constexpr SegmentPixel kSegmentPixels[] = {{0x40D030, true},  {0x206818, true},  {0x30D0F0, true},
                                           {0x186878, true},  {0x10340C, false}, {0x081A06, false},
                                           {0x0C343C, false}, {0x061A1E, false}};

// Per column of the strip, the segment pixels it holds and how many of them are lit.
struct SegmentColumn {
    int x = -1, segments = 0, lit = 0;
};
std::vector<SegmentColumn> SegmentColumns(const UiScreenshot& shot, const UiWindow& strip) {
    std::vector<SegmentColumn> columns;
    for (int x = strip.x; x < strip.x + strip.width; ++x) {
        SegmentColumn c;
        c.x = x;
        for (int y = strip.y; y < strip.y + strip.height; ++y)
            for (const SegmentPixel& p : kSegmentPixels)
                if ((shot.At(x, y) & 0xFFFFFF) == p.colour) {
                    ++c.segments;
                    c.lit += p.lit ? 1 : 0;
                }
        columns.push_back(c);
    }
    return columns;
}

// "Segmented in console" in the meter options: the output strip shows segmented meters in place
// of the bars, one per main, and a tone at -12 dB lights 30/42 of its main's segments (range 3).
TEST(ConsoleOutputMeterUi, WithSegmentedMetersOnAToneLightsItsMainsSegments) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_TRUE(WriteSongAndTone(song, tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("om")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Meter Options")) << ui.Error();
    ASSERT_TRUE(ImportTone(ui, tone)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(strip) << ui.WindowList();
    const UiScreenshot dark = ui.Screenshot();
    EXPECT_TRUE(FindOutputMeters(dark, strip).empty()) << "a bar meter beside the segmented ones";
    // The meters' channel bands: runs of columns holding unlit segments, split where a column
    // holds none.
    std::vector<SegmentColumn> best;
    bool inside = false;
    for (const SegmentColumn& c : SegmentColumns(dark, strip)) {
        EXPECT_EQ(c.lit, 0) << "lit before playback at x " << c.x;
        if (c.segments >= 40 && !inside) best.push_back(c);
        else if (c.segments >= 40 && c.segments > best.back().segments) best.back() = c;
        inside = c.segments >= 40;
    }
    // Each meter shows two channel bands with a dark line between them.
    ASSERT_EQ(best.size(), 4u) << "one two-channel segmented meter per main";
    best = {best[0], best[2]};

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    double fraction[2] = {0, 0}, before[2] = {-1, -1};
    int steady = 0;
    ASSERT_TRUE(ui.WaitFor("a steady lit meter", [&] {
        const std::vector<SegmentColumn> now = SegmentColumns(ui.Screenshot(), strip);
        for (int i = 0; i < 2; ++i) {
            const SegmentColumn& c = now[size_t(best[size_t(i)].x - strip.x)];
            fraction[i] = c.segments ? double(c.lit) / c.segments : 0.0;
        }
        steady = (fraction[0] == before[0] && fraction[1] == before[1] && std::max(fraction[0], fraction[1]) > 0.2)
                     ? steady + 1
                     : 0;
        before[0] = fraction[0];
        before[1] = fraction[1];
        return steady >= 3;
    })) << fraction[0] << " " << fraction[1];
    const int shown = fraction[0] > fraction[1] ? 0 : 1;
    EXPECT_NEAR(fraction[shown], 30.0 / 42.0, 0.05);
    EXPECT_EQ(fraction[1 - shown], 0.0) << "the other main's meter lit";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The mains follow the outputs in use from one start to the next: a project saved with two
// virtual outputs shows a column per main (the first main and one per output); reopened with the
// second output switched off in the engine's settings it shows the columns of the outputs that
// exist, and the tone lights the meter of the main it plays through; with the output on again
// the column is back.
TEST(ConsoleOutputMeterUi, TheMainsColumnsFollowTheOutputsInUseAcrossAReopen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("tone.wav"), project = home.file("mains.tvp");
    ASSERT_TRUE(WriteSongAndTone(song, tone));
    const std::string aud = home.file("AUD.INI");
    // One start of the program on the file, the sound setup offering both outputs (the settings
    // say which are in use): how many columns the output strip shows and which column's meter
    // the tone lit (-1 none).
    struct Seen {
        size_t columns = 0;
        int litMeter = -1;
    };
    auto run = [&](const std::string& file, bool save, Seen* seen) {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {file});
        ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out1.wav"));
        ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        if (save) {
            ASSERT_TRUE(ImportTone(ui, tone)) << ui.Error();
            ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error() << ui.WindowList();
        }
        ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        // The mains column is 200 wide: widened until the pane shows its whole strip.
        UiWindow strip;
        ASSERT_TRUE(talvotest::WidenMainsPane(ui, &strip)) << ui.Error() << ui.WindowList();
        const UiScreenshot dark = ui.Screenshot();
        const std::vector<OutputMeterBox> meters = FindOutputMeters(dark, strip);
        seen->columns = meters.size();
        ASSERT_FALSE(meters.empty());
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        std::vector<int> lit(meters.size(), 0), before(meters.size(), -1);
        int steady = 0;
        ASSERT_TRUE(ui.WaitFor("a steady lit meter", [&] {
            const UiScreenshot shot = ui.Screenshot();
            bool any = false;
            for (size_t i = 0; i < meters.size(); ++i) {
                lit[i] = LitRows(shot, dark, meters[i]);
                any = any || lit[i] > 10;
            }
            steady = any && lit == before ? steady + 1 : 0;
            before = lit;
            return steady >= 3;
        }));
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        for (size_t i = 0; i < meters.size(); ++i) {
            const OutputMeterBox& m = meters[i];
            const int length = (m.bottom - m.top + 1) - 5;
            if (lit[i] > 10) {
                EXPECT_EQ(seen->litMeter, -1) << "two meters lit";
                seen->litMeter = int(i);
                EXPECT_NEAR(lit[i], length * 30.0 / 42.0, 3.0) << "length " << length;
            } else {
                EXPECT_LE(lit[i], 1) << "meter " << i;
            }
        }
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    };
    Seen both, one, again;
    run(song, true, &both);
    EXPECT_EQ(both.columns, 3u) << "the first main and one per output";
    ASSERT_GE(both.litMeter, 0);
    ASSERT_LT(both.litMeter, 2) << "the tone plays through a main that stays";
    ASSERT_TRUE(talvotest::UseSecondWaveOut(aud, false));
    run(project, false, &one);
    EXPECT_EQ(one.columns, 2u) << "the second output's main is gone";
    EXPECT_EQ(one.litMeter, both.litMeter) << "the meter of the main the tone plays through";
    // The output left in use played the tone (-12 dB).
    EXPECT_NEAR(talvotest::SidePeakDb(home.file("out1.wav"), 1), -12.0, 0.5);
    ASSERT_TRUE(talvotest::UseSecondWaveOut(aud, true));
    run(project, false, &again);
    EXPECT_EQ(again.columns, 3u) << "the second output's main is back";
    EXPECT_EQ(again.litMeter, both.litMeter);
}

// Output strips wider than the mains column scroll sideways under the bar below the pane: its
// right arrow brings the last main's column in, its left arrow takes the strip back, and once
// the column is widened to hold the whole strip the bar is gone and a click there moves nothing.
TEST(ConsoleOutputMeterUi, TheBarUnderANarrowMainsPaneScrollsTheLastMainIntoView) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    {
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4,
                                     0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out.wav"));
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    UiWindow pane = ui.WaitWindow("mainspane");
    UiWindow strip = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(pane && strip) << ui.WindowList();
    // Two mains of 2 x 56 pixels each; the column, which opens as wide as they are, narrowed to
    // about 200 by its bar.
    ASSERT_EQ(strip.width, 224);
    if (pane.width > 200) {
        const int bar = pane.x - 3, y = pane.y + pane.height / 2;
        ASSERT_TRUE(ui.Drag(bar, y, bar + pane.width - 200, y) && ui.WaitIdle() &&
                    ui.WaitFor("the narrow mains column", [&] { return ui.WaitWindow("mainspane").width <= 204; }))
            << ui.Error() << ui.WaitWindow("mainspane").width;
        pane = ui.WaitWindow("mainspane");
        strip = ui.WaitWindow("outputstrip");
    }
    ASSERT_GE(pane.width, 190);
    ASSERT_LE(pane.width, 204);
    ASSERT_EQ(strip.x, pane.x);
    const int barY = pane.y + pane.height + 8, hidden = strip.width - pane.width;
    const auto stripAt = [&](int x, const char* what) {
        return ui.WaitFor(what, [&] {
            strip = ui.WaitWindow("outputstrip");
            return strip && strip.x == x;
        });
    };
    ASSERT_TRUE(ui.Click(pane.x + pane.width - 5, barY) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(stripAt(pane.x - hidden, "the strip scrolled to its right end")) << strip.x << " " << ui.WindowList();
    EXPECT_EQ(strip.x + strip.width, pane.x + pane.width);
    // Both mains' meters now lie inside the pane.
    UiWindow visible = pane;
    visible.height = std::min(pane.height, strip.height);
    EXPECT_EQ(FindOutputMeters(ui.Screenshot(), visible).size(), 2u) << "one meter per main in view";
    ASSERT_TRUE(ui.Click(pane.x + 5, barY) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(stripAt(pane.x, "the strip back at the left")) << strip.x;
    // The thumb (the page of about 200 in 224: most of the track between the 17-pixel arrows) dragged
    // right as far as it goes, then back.
    const int thumb = pane.x + 17 + (pane.width - 2 * 17) * pane.width / strip.width / 2;
    ASSERT_TRUE(ui.Drag(thumb, barY, thumb + 40, barY)) << ui.Error();
    ASSERT_TRUE(stripAt(pane.x - hidden, "the thumb at the bar's right end")) << strip.x;
    ASSERT_TRUE(ui.Drag(thumb + hidden, barY, thumb - 40, barY)) << ui.Error();
    ASSERT_TRUE(stripAt(pane.x, "the thumb back at the left")) << strip.x;

    // The splitter bar left of the column dragged left until the whole strip fits.
    const int bar = pane.x - 3, y = pane.y + pane.height / 2;
    ASSERT_TRUE(ui.Drag(bar, y, bar - hidden - 20, y) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mains pane widened", [&] {
        pane = ui.WaitWindow("mainspane");
        strip = ui.WaitWindow("outputstrip");
        return pane && strip && pane.width >= strip.width && pane.x == strip.x;
    })) << ui.WindowList();
    // In the band of the hidden bar the splitter's colour (its bar between the columns shows it)
    // runs as wide as the strip, then RGB(48, 64, 92); under the label column RGB(103, 118, 147).
    const UiWindow labels = ui.WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui.WindowList();
    ASSERT_LT(strip.width + 1, pane.width);
    const int bandY = pane.y + pane.height + 8;
    uint32_t splitter = 0, filled = 0, rest = 0, under = 0;
    EXPECT_TRUE(ui.WaitFor("the band under the hidden bar", [&] {
        const UiScreenshot shot = ui.Screenshot();
        splitter = shot.At(pane.x - 3, pane.y + pane.height / 2) & 0xFFFFFF;
        filled = shot.At(pane.x + strip.width - 1, bandY) & 0xFFFFFF;
        rest = shot.At(pane.x + strip.width, bandY) & 0xFFFFFF;
        under = shot.At(labels.x + labels.width / 4, bandY) & 0xFFFFFF;
        return filled == splitter && rest == 0x5C4030 && under == 0x937667;
    })) << std::hex << splitter << " " << filled << " " << rest << " " << under;
    ASSERT_TRUE(ui.Click(pane.x + pane.width - 5, bandY) && ui.WaitIdle()) << ui.Error();
    strip = ui.WaitWindow("outputstrip");
    EXPECT_EQ(strip.x, pane.x) << "the strip fits: nothing to scroll";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// The output strip's meters in the console's meter colours: silent, each shows its unlit foot in
// screen colour 197 darkened by 0.4 and then by 0.5, and its unlit top above -6 dB in colour 198
// darkened by 0.5.
TEST(ConsoleOutputMeterUi, TheMainsMetersShowTheConsolesMeterColours) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("tone.wav");
    ASSERT_TRUE(WriteSongAndTone(song, tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(strip) << ui.WindowList();
    // The screen colour table's entries 197 and 198 as the screen gives them.
    constexpr uint32_t kMeterLow = 0xFCEDDA, kMeterHigh = 0x5760F7;
    const uint32_t wantHigh = talvotest::ScaleLightness(kMeterHigh, 0.5), wantLow = talvotest::ScaleLightness(kMeterLow, 0.6 * 0.5);
    std::vector<OutputMeterBox> meters;
    ASSERT_TRUE(ui.WaitFor("the mains' meters", [&] { return !(meters = FindOutputMeters(ui.Screenshot(), strip)).empty(); }))
        << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    for (const OutputMeterBox& m : meters) {
        uint32_t high = 0, low = 0;
        talvotest::UnlitMeterColours(shot, m.left, m.top, m.right, m.bottom, &high, &low);
        EXPECT_TRUE(talvotest::Near(high, wantHigh, 4)) << std::hex << high << " for " << wantHigh << " at " << std::dec << m.left;
        EXPECT_TRUE(talvotest::Near(low, wantLow, 4)) << std::hex << low << " for " << wantLow << " at " << std::dec << m.left;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
