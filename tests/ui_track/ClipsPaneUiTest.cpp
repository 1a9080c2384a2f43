// The clip pane as a user sees it: a Standard MIDI File opens in the track window and the pane
// beside the track pane shows each note, the pitch wheel and a pedal where their times and values
// put them: 10 pixels per quarter note from the pane's left edge, key 127 on the clip's inner top
// and key 0 at its bottom, the wheel's centre at half the height, the pedal as a label and not as
// a line. The pixels are worked out here from the times and heights, never compared to a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kMinStrip = 18, kButton = 16, kNormalStrip = 2 * kMinStrip + 2;
// The pane's scale at start: 10 pixels per quarter note of 960 ticks.
int TickX(int ticks) { return (10 * ticks + 480) / 960; }

// Key 127 at tick 9600, key 0 at 11520, the wheel at its centre at 13440, the sustain pedal at
// 15360, each a quarter note long; a first note at 0 so the clip and its name start at the left.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
    "2, 11520, Note_on_c, 0, 0, 100\n2, 12480, Note_off_c, 0, 0, 0\n"
    "2, 13440, Pitch_bend_c, 0, 8192\n"
    "2, 15360, Control_c, 0, 64, 127\n"
    "2, 17280, Note_on_c, 0, 60, 100\n2, 18240, Note_off_c, 0, 60, 0\n"
    "2, 18240, End_track\n"
    "0, 0, End_of_file\n";

// The clip's colours until the colour scheme gives tracks their own.
constexpr uint32_t kContents = 0x602010, kBody = 0xE8CCA8;

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

// The song as a Standard MIDI File in the home folder.
std::string WriteSong(const talvotest::TempDir& home, const char* text = kSong) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << text;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The strip windows of the track pane, top first.
std::vector<UiWindow> Strips(UiSession& ui, const UiWindow& pane) {
    std::vector<UiWindow> strips;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.x == pane.x && w.width == pane.width && w.y >= pane.y && w.id != pane.id && w.height >= kMinStrip &&
            w.y + w.height <= pane.y + pane.height)
            strips.push_back(w);
    std::sort(strips.begin(), strips.end(), [](const UiWindow& a, const UiWindow& b) { return a.y < b.y; });
    return strips;
}

bool ClickMinimize(UiSession& ui, const UiWindow& s) {
    return ui.Click(s.x + s.width - 2 - kButton - 1 - kButton / 2, s.y + 3 + 6);
}

// A value of sox's statistics ("Maximum amplitude:" and the like).
double SoxStat(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + name.size()));
}

// The program started on a song of csvmidi's in a home folder of its own, and the track window's
// two panes; skipped without an X server or csvmidi.
class ClipsPaneUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
    }
    // The song of the text written and the program started on it (settings written into the home
    // folder before it stay), pane and clips found.
    ::testing::AssertionResult Start(const char* text = kSong) {
        const std::string song = WriteSong(home, text);
        if (song.empty()) return ::testing::AssertionFailure() << "csvmidi could not write the song";
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        if (!session->Start()) return ::testing::AssertionFailure() << session->Error();
        pane = session->WaitWindow("Tracks");
        clips = session->WaitWindow("Clips");
        if (!pane || !clips) return ::testing::AssertionFailure() << session->Error();
        return ::testing::AssertionSuccess();
    }
    UiSession& Ui() { return *session; }

    talvotest::TempDir home;
    std::unique_ptr<UiSession> session;
    UiWindow pane, clips;
};

TEST_F(ClipsPaneUi, NotesWheelAndPedalLieWhereTheirTimesAndValuesPutThem) {
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys) << ui.Error();
    // The minimize button of a strip at the minimum gives it the normal height.
    ASSERT_TRUE(ClickMinimize(ui, keys)) << ui.Error();
    keys = ui.WaitWindow("Keys");
    ASSERT_EQ(keys.height, kNormalStrip);
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    // The row is the strip's band; the clip fills it, its inner band one pixel in, H = 37 high.
    const int top = clips.y + (keys.y - pane.y), left = clips.x;
    const int innerTop = top + 1, H = kNormalStrip - 2 + 1;
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    auto at = [&](int x, int y) { return Rgb(shot.At(x, y)); };
    struct Probe {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    // Key 127: value 0 maps to 1, less one, on the inner top; one pixel thick.
    const int x127 = left + TickX(9600), x0 = left + TickX(11520), xWheel = left + TickX(13440);
    // Key 0: trunc(127 x (H - 2) / 128) + 1 - 1 below the inner top.
    const int y0 = innerTop + (127 * (H - 2)) / 128;
    // The wheel at 8192: trunc(8192 / 16384 x (H - 2)) + 1 below the inner top, down to the inner bottom.
    const int yWheel = innerTop + (H - 2) / 2 + 1;
    const std::vector<Probe> probes = {
        {"key 127 starts at its tick", x127, innerTop, kContents},
        {"key 127 ends a quarter later", x127 + 9, innerTop, kContents},
        {"nothing before key 127", x127 - 1, innerTop, kBody},
        {"nothing after key 127", x127 + 10, innerTop, kBody},
        {"key 127 is one pixel thick", x127 + 5, innerTop + 1, kBody},
        {"key 0 at the bottom", x0 + 5, y0, kContents},
        {"nothing above key 0", x0 + 5, y0 - 1, kBody},
        {"the wheel's top", xWheel, yWheel, kContents},
        {"the wheel reaches the inner bottom", xWheel, innerTop + H - 2, kContents},
        {"nothing above the wheel", xWheel, yWheel - 1, kBody},
        {"the wheel is one column", xWheel + 1, yWheel + 4, kBody},
        {"the pedal draws no line", left + TickX(15360), innerTop + 4, kBody},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.colour) << p.what << " at " << p.x - left << "," << p.y - top;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Empty time before a clip is marked in the middle of every measure, two pixels of screen colour
// 90 on the row's centre; no mark stands within 192 ticks of the gap's ends, none after the clip.
TEST_F(ClipsPaneUi, TheGapBeforeAClipIsMarkedInTheMiddleOfEachMeasure) {
    // 4/4: 3840 ticks a measure. The clip holds measure 3; the gap's marks are at 1920 and 5760.
    const char* song =
        "0, 0, Header, 1, 2, 960\n"
        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
        "2, 7680, Note_on_c, 0, 64, 100\n2, 8640, Note_off_c, 0, 64, 0\n"
        "2, 8640, End_track\n"
        "0, 0, End_of_file\n";
    ASSERT_TRUE(Start(song));
    UiSession& ui = Ui();
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    constexpr uint32_t kMark = 0x8C7A6F;  // screen colour 90
    const int top = clips.y + (keys.y - pane.y), left = clips.x;
    std::vector<int> xs, ys;
    for (int y = top; y < top + keys.height; ++y)
        for (int x = left; x < std::min(left + clips.width, left + TickX(7680) + 120); ++x)
            if (Rgb(shot.At(x, y)) == kMark) {
                if (std::find(xs.begin(), xs.end(), x - left) == xs.end()) xs.push_back(x - left);
                if (std::find(ys.begin(), ys.end(), y - top) == ys.end()) ys.push_back(y - top);
            }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const std::vector<int> wantX = {TickX(1920), TickX(1920) + 1, TickX(5760), TickX(5760) + 1};
    EXPECT_EQ(xs, wantX);
    // From the centre - 1 down to (not including) the centre + 1.
    const int centre = keys.height / 2;
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_EQ(ys[1], ys[0] + 1);
    EXPECT_LE(std::abs(ys[0] - (centre - 1)), 1) << "row height " << keys.height;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Ctrl and the wheel over the pane zoom its time: one notch up doubles the pixels of a quarter
// note, one down halves them; the notes move with the scale, the rows stay.
TEST_F(ClipsPaneUi, CtrlAndTheWheelZoomThePanesTime) {
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys) << ui.Error();
    const int top = clips.y + (keys.y - pane.y), innerTop = top + 1;
    // The pane takes the keyboard's focus, and with it the wheel, when it is clicked.
    const int x = clips.x + clips.width / 2, y = top + keys.height + 20;
    ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
    struct Step {
        int button;
        int ppq;
    };
    for (const Step step : {Step{4, 20}, Step{5, 10}, Step{5, 5}}) {
        ASSERT_TRUE(ui.ClickWith(x, y, "ctrl", step.button)) << ui.Error();
        const UiScreenshot shot = ui.Screenshot();
        const int x127 = clips.x + (step.ppq * 9600 + 480) / 960;
        EXPECT_EQ(Rgb(shot.At(x127, innerTop)), kContents) << "key 127 at " << step.ppq << " pixels a quarter";
        EXPECT_EQ(Rgb(shot.At(x127 - 1, innerTop)), kBody) << step.ppq;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The splitter's horizontal bar: a window as high as a scroll bar, below the panes, starting under
// the clip pane.
UiWindow HorizontalBar(UiSession& ui, const UiWindow& clips) {
    UiWindow bar;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.height == 17 && w.width > 60 && w.y > clips.y + clips.height && w.x >= clips.x - 2 && w.x <= clips.x + 2)
            bar = w;
    return bar;
}

// The splitter's horizontal bar under the pane scrolls its time: one click on its right arrow
// moves the origin by a thirty-second of the pane's width in time, and the notes move left by it.
TEST_F(ClipsPaneUi, TheHorizontalScrollBarMovesThePanesTime) {
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys && ui.WaitIdle()) << ui.Error();
    const UiWindow bar = HorizontalBar(ui, clips);
    ASSERT_TRUE(bar) << "no horizontal bar under the clip pane";
    ASSERT_TRUE(ui.Click(bar.x + bar.width - 8, bar.y + 8)) << ui.Error();
    // A line is a thirty-second of the column's width in time, rounded to whole pixels at the
    // ruler's pixels per time unit (10 x the single-precision 1 / 62,914,560).
    const double ppu = 10.0 * double(1.0f / 62914560.0f);
    const long long page = (long long)(double(clips.width) / ppu + 0.5);
    const long long line = (long long)(double((long long)(double(page / 32) * ppu)) / ppu + 0.5);
    const double rel = (9600.0 * 65536.0 - double(line)) / 65536.0;
    const int x127 = clips.x + int(std::floor(10.0 * rel / 960.0 + 0.5));
    const int innerTop = clips.y + (keys.y - pane.y) + 1;
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(Rgb(shot.At(x127, innerTop)), kContents) << "key 127 moved left by a line";
    EXPECT_EQ(Rgb(shot.At(x127 - 1, innerTop)), kBody);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The columns of a scan line below the rows that show the pane's background inverted: the now line.
std::vector<int> InvertedColumns(const UiScreenshot& shot, const UiWindow& clips, int y, uint32_t background) {
    std::vector<int> xs;
    for (int x = clips.x; x < clips.x + clips.width; ++x)
        if (Rgb(shot.At(x, y)) == (~background & 0xFFFFFF)) xs.push_back(x - clips.x);
    return xs;
}

// While the transport plays the now line is one inverted column that moves on; stopped and
// rewound, it is one column at the pane's left edge again and no ghost of it stays behind.
TEST_F(ClipsPaneUi, TheNowLineIsOneInvertedColumnThatLeavesNoGhost) {
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // Below the one row the pane shows its background; its colour is what the far right shows.
    const int y = clips.y + (keys.y - pane.y) + keys.height + 10;
    UiScreenshot shot = ui.Screenshot();
    const uint32_t background = Rgb(shot.At(clips.x + clips.width - 3, y));
    EXPECT_EQ(InvertedColumns(shot, clips, y, background), std::vector<int>{0}) << "the now line at time 0";

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
    std::vector<int> columns;
    ui.WaitFor("the now line moving on", [&] {
        columns = InvertedColumns(ui.Screenshot(), clips, y, background);
        return columns.size() == 1 && columns[0] > 2;
    });
    ASSERT_EQ(columns.size(), 1u) << "one now line while playing";
    EXPECT_GT(columns[0], 2) << "the now line moved on";
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();  // Stop and Rewind
    ui.WaitFor("the now line back at 0", [&] {
        columns = InvertedColumns(ui.Screenshot(), clips, y, background);
        return columns == std::vector<int>{0};
    });
    EXPECT_EQ(columns, std::vector<int>{0}) << "back at time 0, nothing left where it played";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Moved to the song's end (Transport > Go to End), the now line is one inverted column at the
// last note's end; each click on the horizontal bar scrolls the pane, and the line moves left
// with the time under it, leaving nothing where it was.
TEST_F(ClipsPaneUi, TheNowLineLeavesNoGhostWhenThePaneScrolls) {
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(keys && ui.WaitIdle()) << ui.Error();
    const UiWindow bar = HorizontalBar(ui, clips);
    ASSERT_TRUE(bar) << "no horizontal bar under the clip pane";
    const int y = clips.y + (keys.y - pane.y) + keys.height + 10;
    const uint32_t background = Rgb(ui.PixelAt(clips.x + clips.width - 3, y));
    ASSERT_TRUE(ui.OpenMenu("td") && ui.WaitIdle()) << ui.Error();  // Transport > Go to End
    std::vector<int> columns = InvertedColumns(ui.Screenshot(), clips, y, background);
    ASSERT_EQ(columns.size(), 1u) << "one now line at the end";
    // The end of the last note, at 18240.
    ASSERT_EQ(columns[0], TickX(18240));
    const int stopped = columns[0];
    for (int click = 1; click <= 3; ++click) {
        ASSERT_TRUE(ui.Click(bar.x + bar.width - 8, bar.y + 8) && ui.WaitIdle()) << ui.Error();
        columns = InvertedColumns(ui.Screenshot(), clips, y, background);
        ASSERT_EQ(columns.size(), 1u) << "one now line after " << click << " scrolls";
        EXPECT_LT(columns[0], stopped) << "it moved left with its time";
        EXPECT_GE(columns[0], stopped - click * (clips.width / 32 + 1)) << "by no more than a line a click";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Deleting a track takes its row out of the pane, the next track's clips moving up into it; Edit >
// Undo brings the row and its clip back. Each track's clip holds key 127 at its own time.
TEST_F(ClipsPaneUi, DeletingATrackAndUndoingItRepaintsTheRows) {
    // Keys: key 127 at tick 9600 (100 pixels); Bass: key 127 at 28800 (300 pixels).
    const char* text =
        "0, 0, Header, 1, 3, 960\n"
        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
        "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
        "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
        "2, 10560, End_track\n"
        "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
        "3, 17280, Note_on_c, 0, 64, 100\n3, 18240, Note_off_c, 0, 64, 0\n"
        "3, 28800, Note_on_c, 0, 127, 100\n3, 29760, Note_off_c, 0, 127, 0\n"
        "3, 29760, End_track\n"
        "0, 0, End_of_file\n";
    ASSERT_TRUE(Start(text));
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("Keys") && ui.WaitWindow("Bass") && ui.WaitIdle()) << ui.Error();
    // Which of the two notes each row shows on its inner top, top row first.
    auto rows = [&] {
        const UiScreenshot shot = ui.Screenshot();
        std::vector<std::string> shown;
        for (const UiWindow& strip : Strips(ui, pane)) {
            const int innerTop = clips.y + (strip.y - pane.y) + 1;
            std::string row;
            if (Rgb(shot.At(clips.x + TickX(9600) + 5, innerTop)) == kContents) row += "100";
            if (Rgb(shot.At(clips.x + TickX(28800) + 5, innerTop)) == kContents) row += "300";
            shown.push_back(strip.name + ":" + row);
        }
        return shown;
    };
    ASSERT_EQ(rows(), (std::vector<std::string>{"Keys:100", "Bass:300"}));
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(ui.Click(keys.x + 17, keys.y + keys.height - 4, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("&Delete Track").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("d") && ui.WaitMenuClosed() && ui.WaitNoWindow("Keys") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Bass:300"}));
    // Nothing of the deleted row's clip stays below the one row left.
    const UiWindow bass = ui.WaitWindow("Bass");
    const int below = clips.y + (bass.y - pane.y) + bass.height + 1;
    EXPECT_NE(Rgb(ui.PixelAt(clips.x + TickX(9600) + 5, below)), kContents);
    EXPECT_NE(Rgb(ui.PixelAt(clips.x + TickX(28800) + 5, below)), kContents);
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitWindow("Keys") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Keys:100", "Bass:300"}));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The wheel over the pane scrolls its rows with the track pane's strips, a row a notch; with
// Shift it scrolls the pane's time instead. Track Tk holds key 127 at 100 + 10 k pixels.
TEST_F(ClipsPaneUi, TheWheelScrollsRowsWithTheTrackPaneAndWithShiftTheTime) {
    constexpr int kTracks = 30;
    std::string text = "0, 0, Header, 1, " + std::to_string(kTracks + 1) + ", 960\n" +
                       "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int k = 1; k <= kTracks; ++k) {
        const std::string t = std::to_string(k + 1), on = std::to_string(9600 + 960 * k),
                          off = std::to_string(9600 + 960 * k + 960);
        text += t + ", 0, Start_track\n" + t + ", 0, Title_t, \"T" + std::to_string(k) + "\"\n" + t +
                ", 0, Note_on_c, 0, 64, 100\n" + t + ", 960, Note_off_c, 0, 64, 0\n" + t + ", " + on +
                ", Note_on_c, 0, 127, 100\n" + t + ", " + off + ", Note_off_c, 0, 127, 0\n" + t + ", " + off +
                ", End_track\n";
    }
    text += "0, 0, End_of_file\n";
    ASSERT_TRUE(Start(text.c_str()));
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("T1") && ui.WaitIdle()) << ui.Error();
    // The top strip's name and the column of the key-127 note on the top row's inner top.
    auto top = [&](std::string* name) {
        const std::vector<UiWindow> strips = Strips(ui, pane);
        *name = strips.empty() ? "" : strips.front().name;
        if (strips.empty()) return -1;
        const UiScreenshot shot = ui.Screenshot();
        const int y = clips.y + (strips.front().y - pane.y) + 1;
        for (int x = clips.x + 60; x < clips.x + clips.width; ++x)
            if (Rgb(shot.At(x, y)) == kContents) return x - clips.x;
        return -1;
    };
    std::string name;
    ASSERT_EQ(top(&name), TickX(9600 + 960));
    ASSERT_EQ(name, "T1");
    // The pane takes the wheel once clicked; the click is below its rows, on no clip.
    const int x = clips.x + clips.width - 20, y = clips.y + clips.height - 10;
    ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
    for (int notch = 1; notch <= 2; ++notch) {
        ASSERT_TRUE(ui.Click(x, y, 5) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(top(&name), TickX(9600 + 960 * (1 + notch))) << "after " << notch << " notches";
        EXPECT_EQ(name, "T" + std::to_string(1 + notch)) << "the track pane scrolled with it";
    }
    ASSERT_TRUE(ui.Click(x, y, 4) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(top(&name), TickX(9600 + 960 * 2));
    EXPECT_EQ(name, "T2");
    // Shift: the time moves on, the rows stay.
    ASSERT_TRUE(ui.ClickWith(x, y, "shift", 5) && ui.WaitIdle()) << ui.Error();
    const int moved = top(&name);
    EXPECT_EQ(name, "T2");
    EXPECT_GE(moved, 0);
    EXPECT_LT(moved, TickX(9600 + 960 * 2)) << "the note moved left with the time";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The tone's track with its clip, imported into a song, its strip at the normal height; the
// waveform band's geometry in screen coordinates.
struct ToneRow {
    UiWindow pane, clips, strip;
    int left = 0, bandTop = 0, bandBottom = 0, h = 0, centre = 0, bases[2] = {0, 0};
    long vMax = 0, vMin = 0, scale = 0;
    int up = 0, down = 0;
};

::testing::AssertionResult ImportTone(UiSession& ui, const talvotest::TempDir& home, ToneRow* row) {
    const std::string tone = home.file("tone.wav");
    if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 220 vol 0.5").Ok())
        return ::testing::AssertionFailure() << "sox could not write the tone";
    const std::string stat = talvotest::ToolOutput("sox '" + tone + "' -n stat 2>&1");
    const double maxAmp = SoxStat(stat, "Maximum amplitude:"), minAmp = SoxStat(stat, "Minimum amplitude:");
    if (std::isnan(maxAmp) || std::isnan(minAmp)) return ::testing::AssertionFailure() << stat;
    row->vMax = std::lround(maxAmp * 32768);
    row->vMin = std::lround(minAmp * 32768);
    row->pane = ui.WaitWindow("Tracks");
    row->clips = ui.WaitWindow("Clips");
    if (!row->pane || !row->clips) return ::testing::AssertionFailure() << ui.Error();
    // File > Import Audio, the file named where it is (its copy into the project turned off).
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return ::testing::AssertionFailure() << ui.Error();
    // The new track is named after the file.
    auto named = [&](const std::string& name) {
        for (const UiWindow& w : Strips(ui, row->pane))
            if (w.name == name) return w;
        return UiWindow{};
    };
    const UiWindow strip = named("tone");
    if (!strip || !ClickMinimize(ui, strip)) return ::testing::AssertionFailure() << "no tone strip " << ui.Error();
    row->strip = named("tone");
    // An audio strip's normal height reaches the foot of its lowest control.
    if (row->strip.height <= kNormalStrip) return ::testing::AssertionFailure() << "height " << row->strip.height;
    // The waveform's band is the clip's, one pixel in: the strip's height less 2, its bases at a
    // quarter from either end, each channel scaled by (that height - 2) / 2.
    const int rowTop = row->clips.y + (row->strip.y - row->pane.y);
    row->left = row->clips.x;
    row->bandTop = rowTop + 1;
    row->bandBottom = rowTop + row->strip.height - 1;
    row->h = row->bandBottom - row->bandTop;
    row->centre = int(row->bandTop + row->h * 0.5 - 0.5);
    row->bases[0] = int(row->bandTop + row->h * 0.25 - 0.5);
    row->bases[1] = int(row->bandBottom - row->h * 0.25 - 0.5);
    row->scale = (row->h - 2) / 2;
    row->up = int((row->vMax * row->scale) >> 16);
    row->down = int((row->vMin * row->scale) >> 16);
    return ::testing::AssertionSuccess();
}

// Until the column at x shows the waveform on both bases (an overview still being built is
// painted again when it is done); the last screenshot.
UiScreenshot WaitWaveform(UiSession& ui, const ToneRow& row, int x, bool* ok) {
    UiScreenshot shot;
    *ok = false;
    for (int tries = 0; tries < 400 && !*ok; ++tries) {
        if (!ui.WaitIdle()) break;
        shot = ui.Screenshot();
        *ok = Rgb(shot.At(x, row.bases[0])) == kContents && Rgb(shot.At(x, row.bases[1])) == kContents;
    }
    return shot;
}

// A stereo tone imported as audio: each channel's column reaches base - ((max x scale) >> 16) up
// and base - ((min x scale) >> 16) down, around its half's base, with the values sox reports; the
// clip is 4 seconds at 120 beats a minute, 8 quarter notes, 80 pixels long.
TEST_F(ClipsPaneUi, AnImportedToneDrawsEachChannelsPeaksAroundItsBase) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ToneRow row;
    ASSERT_TRUE(ImportTone(ui, home, &row));
    const int x = row.left + TickX(4 * 960);
    bool ok = false;
    const UiScreenshot shot = WaitWaveform(ui, row, x, &ok);
    ASSERT_TRUE(ok) << "no waveform at the clip's middle";
    for (int c = 0; c < 2; ++c) {
        const int lo = c == 0 ? row.bandTop : row.centre + 1, hi = c == 0 ? row.centre - 1 : row.bandBottom;
        int first = -1, last = -1;
        for (int y = lo; y <= hi; ++y)
            if (Rgb(shot.At(x, y)) == kContents) {
                if (first < 0) first = y;
                last = y;
            }
        EXPECT_NEAR(first, row.bases[c] - row.up, 1) << "channel " << c + 1 << "'s top";
        EXPECT_NEAR(last, row.bases[c] - row.down, 1) << "channel " << c + 1 << "'s bottom";
    }
    EXPECT_NE(Rgb(shot.At(x, row.centre)), kContents) << "the centre line stays free";
    // Eight quarter notes long: the outline's right column at 80, nothing of the clip after it.
    const int end = row.left + TickX(8 * 960);
    EXPECT_EQ(Rgb(shot.At(end, row.bases[0] - row.up - 2)), 0u) << "the clip's right outline";
    EXPECT_NE(Rgb(shot.At(end + 2, row.bases[0])), kContents);
    EXPECT_NE(Rgb(shot.At(end + 2, row.bases[0])), kBody);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Two tempos: 120 beats a minute for the first second (two quarter notes, 20 pixels), then 60;
// the tone's remaining 3 seconds are three quarter notes, so the clip ends at 50 pixels and its
// waveform runs on without a gap across the change at 20.
const char* kTwoTempos =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 1920, Tempo, 1000000\n1, 1920, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 960, End_track\n"
    "0, 0, End_of_file\n";

TEST_F(ClipsPaneUi, AToneOverTwoTemposIsDrawnInPiecesThatMeetAtTheChange) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_TRUE(Start(kTwoTempos));
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ToneRow row;
    ASSERT_TRUE(ImportTone(ui, home, &row));
    bool ok = false;
    const int change = row.left + TickX(1920), end = row.left + TickX(1920 + 3 * 960);
    const UiScreenshot shot = WaitWaveform(ui, row, change + 10, &ok);
    ASSERT_TRUE(ok) << "no waveform after the change";
    // Channel 2, below the clip's name, across the change; channel 1 past the name.
    for (int x = row.left + 3; x < end - 1; ++x)
        EXPECT_EQ(Rgb(shot.At(x, row.bases[1])), kContents) << "a gap at " << x - row.left << ", channel 2";
    for (int x = row.left + 36; x < end - 1; ++x)
        EXPECT_EQ(Rgb(shot.At(x, row.bases[0])), kContents) << "a gap at " << x - row.left << ", channel 1";
    EXPECT_EQ(Rgb(shot.At(end, row.bases[0] - row.up - 2)), 0u) << "the clip's right outline at 50";
    EXPECT_NE(Rgb(shot.At(end + 2, row.bases[0])), kBody) << "nothing of the clip after 50";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// DrawPlayingAudio=0: while the transport plays, a waveform painted anew is the placeholder band
// in screen colour 17; once stopped, the pending row is painted again with its waveform.
TEST_F(ClipsPaneUi, WithoutDrawingPlayingAudioAPlaceholderStandsInUntilTheStop) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.path() + "/FENWIRTH.INI' WINFENW DrawPlayingAudio 0").Ok());
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ToneRow row;
    ASSERT_TRUE(ImportTone(ui, home, &row));
    const int x = row.left + TickX(4 * 960);
    bool ok = false;
    WaitWaveform(ui, row, x, &ok);
    ASSERT_TRUE(ok) << "no waveform before playing";
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
    // The strip's maximize button repaints the row while it plays.
    const uint32_t placeholder = 0xB5A594;  // screen colour 17
    ASSERT_TRUE(ui.Click(row.strip.x + row.strip.width - 2 - kButton / 2, row.strip.y + 3 + 6)) << ui.Error();
    UiScreenshot shot = ui.Screenshot();
    const int rowTop = row.clips.y + (row.strip.y - row.pane.y);
    int placeholderPixels = 0;
    for (int y = rowTop; y < row.clips.y + row.clips.height; ++y)
        if (Rgb(shot.At(x, y)) == placeholder) ++placeholderPixels;
    EXPECT_GT(placeholderPixels, 10) << "no placeholder while playing";
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();  // Stop and Rewind
    bool back = false;
    for (int tries = 0; tries < 400 && !back; ++tries) {
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        shot = ui.Screenshot();
        int count = 0, wave = 0;
        for (int y = rowTop; y < row.clips.y + row.clips.height; ++y) {
            if (Rgb(shot.At(x, y)) == placeholder) ++count;
            if (Rgb(shot.At(x, y)) == kContents) ++wave;
        }
        back = count == 0 && wave > 10;
    }
    EXPECT_TRUE(back) << "the placeholder stayed after the stop";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Zoomed in until a pixel holds less than a sample, a clip of N samples (a short mono sine from
// sox) is drawn as one line through its samples, sample i at i x W / N (rounded) across its W
// pixels and at the centre less (value x (H - 2)) >> 16, the values as sox prints them; the line
// ends at the last sample and runs on to no sample after it.
TEST_F(ClipsPaneUi, ZoomedInPastOneSampleAPixelTheLineGoesThroughEachSampleAndNoFurther) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = home.file("short.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 100s sine 220 vol 0.5").Ok());
    std::vector<long> values;
    for (const std::string& line : talvotest::ToolLines("sox '" + tone + "' -t dat -")) {
        double t = 0, v = 0;
        if (line.empty() || line[0] == ';' || std::sscanf(line.c_str(), "%lf %lf", &t, &v) != 2) continue;
        values.push_back(std::lround(v * 32768));
    }
    const int N = int(values.size());
    ASSERT_GE(N, 50) << "sox wrote too few samples";
    ASSERT_TRUE(Start());
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = talvotest::ImportAudioRow(ui, tone, "short");
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    // 13 notches of Ctrl and the wheel from 10 pixels a quarter note: 81,920; at 120 beats a
    // minute the N samples are N / 44100 x 2 quarter notes, W pixels.
    const int below = clips.y + clips.height - 10;
    ASSERT_TRUE(ui.Click(clips.x + clips.width / 2, below)) << ui.Error();
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(ui.ClickWith(clips.x + clips.width / 2, below, "ctrl", 4)) << ui.Error();
    const int W = int(std::floor(N / 44100.0 * 2.0 * 81920.0 + 0.5));
    ASSERT_LT(W + 20, clips.width) << "the pane is too narrow for the clip";
    const int rowTop = clips.y + (strip.y - pane.y), bandTop = rowTop + 1, bandBottom = rowTop + strip.height - 1;
    const int h = bandBottom - bandTop, centre = int(bandTop + h * 0.5 - 0.5), scale = h - 2;
    auto xOf = [&](int i) { return clips.x + int(i * (double(W) / N) + 0.5); };
    auto yOf = [&](int i) {
        return std::clamp(centre - int((long long)(values[size_t(i)] * 65536) * scale >> 32), bandTop, bandBottom);
    };
    UiScreenshot shot;
    auto near = [&](int x, int y) {
        for (int d = -1; d <= 1; ++d)
            if (Rgb(shot.At(x, y + d)) == kContents) return true;
        return false;
    };
    bool drawn = false;
    for (int tries = 0; tries < 400 && !drawn; ++tries) {
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        shot = ui.Screenshot();
        drawn = near(xOf(N / 2), yOf(N / 2)) && near(xOf(N / 4), yOf(N / 4));
    }
    ASSERT_TRUE(drawn) << "no samples drawn";
    // The first sample lies under the clip's left outline; the line's last pixel is the one before
    // its end point, as a line's end is not drawn.
    for (int i = 1; i < N - 1; ++i) EXPECT_TRUE(near(xOf(i), yOf(i))) << "sample " << i << " at " << xOf(i) - clips.x;
    // Right of the last sample up to the clip's outline: nothing of the waveform.
    for (int x = xOf(N - 1) + 1; x < clips.x + W - 1; ++x)
        for (int y = bandTop + 1; y < bandBottom - 1; ++y)
            EXPECT_NE(Rgb(shot.At(x, y)), kContents) << "past the last sample at " << x - clips.x << "," << y - rowTop;
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
