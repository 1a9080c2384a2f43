// The bus data pane beside the bus strips as a user meets it: a right click on a bus's row opens
// the pane's menu whose Envelopes item lists the bus's parameters; creating the volume envelope
// is one undo step named "Create Envelope", drawn as one level line in that bus's row only. A
// press and release on its node without moving is no edit (the node's value stays, the project
// saves the same); a drag of the node 6 pixels down is one step whose saved value is the one the
// row's band gives that pixel row (the band is the row less 5 pixels at either end). A plain click
// moves the now time there (the pane's and the clip pane's now lines, inverted columns, move with
// it), a Shift click does not; an Alt band from the second bus's row up to the first shades its time
// range on those two rows (black at alpha 35), not on the third. While the transport plays the
// pane's now line is one inverted column that moves on, and none stays behind when it rewinds. A
// deleted bus takes its envelope's row along at once: the bus that moves up shows none. A bus's
// envelope copied from an Alt band and pasted later is at the copied level from the paste point on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/support/TempDir.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// One note 480 quarters long (four minutes at 120 per minute): the transport plays on for as long
// as a test, on a loaded machine too, watches it; a short song ends and rewinds first.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 14,
                                 // 480 * 96 = 46080 ticks: 0x82 0xE8 0x00 as a variable-length number.
                                 0, 0x90, 60, 100, 0x82, 0xE8, 0x00, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    static_assert(((0x02 << 14) | (0x68 << 7) | 0x00) == 480 * 96);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

bool PickItem(UiSession& ui, const std::string& text) {
    for (const UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// The pixel rows of the column inside [top, bottom) whose pixels differ between two shots.
std::vector<int> Changed(const UiScreenshot& a, const UiScreenshot& b, int x, int top, int bottom) {
    std::vector<int> ys;
    for (int y = top; y < bottom; ++y)
        if (a.At(x, y) != b.At(x, y)) ys.push_back(y);
    return ys;
}

// Every 8-byte value of the bytes that is a finite number in 0 .. 1 and not in the other bytes.
std::vector<double> NewValues(const std::string& before, const std::string& after) {
    std::vector<double> out;
    for (size_t i = 0; i + 8 <= after.size(); ++i) {
        double v = 0;
        std::memcpy(&v, after.data() + i, 8);
        if (!std::isfinite(v) || v <= 0.0 || v >= 1.0) continue;
        const std::string needle = after.substr(i, 8);
        if (before.find(needle) == std::string::npos) out.push_back(v);
    }
    return out;
}

// The song open in the program with its track window's bus row; buses added from the bus pane's
// menu, their strips top first.
class BusDataPaneUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        song = home.file("song.mid");
        WriteSong(song);
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        UiSession& ui = *session;
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        buses = ui.WaitWindow("Buses");
        data = ui.WaitWindow("Bus Data");
        ASSERT_TRUE(buses && data && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    }
    UiSession& Ui() { return *session; }
    std::vector<UiWindow> AddBuses(const std::vector<std::string>& names) {
        UiSession& ui = Ui();
        for (const std::string& name : names) {
            EXPECT_TRUE(ui.Click(buses.x + buses.width / 2, buses.y + buses.height - 6, 3) &&
                        !ui.WaitMenu("Add &Bus").empty() && ui.Key("b") && ui.WaitMenuClosed())
                << ui.Error();
            EXPECT_TRUE(ui.WaitWindow(name)) << ui.Error() << ui.WindowList();
        }
        std::vector<UiWindow> strips(names.size());
        EXPECT_TRUE(ui.WaitFor("the strips", [&] {
            for (size_t i = 0; i < names.size(); ++i)
                for (const UiWindow& w : ui.FindWindows(names[i]))
                    if (w.name == names[i]) strips[i] = w;
            for (size_t i = 0; i < names.size(); ++i)
                if (!strips[i] || (i > 0 && strips[i].y <= strips[i - 1].y)) return false;
            return true;
        })) << ui.WindowList();
        return strips;
    }
    // The data row level with a strip.
    int RowTop(const UiWindow& strip) const { return data.y + (strip.y - buses.y); }

    talvotest::TempDir home;
    std::string song;
    std::unique_ptr<UiSession> session;
    UiWindow buses, data;
};

TEST_F(BusDataPaneUi, BusVolumeEnvelopeCreatedAndItsNodeEditedInTheBusRow) {
    UiSession& ui = Ui();
    const std::string project = home.file("bus-envelope.tvp");
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2"});
    ASSERT_EQ(strips.size(), 2u);
    const UiWindow first = strips[0], second = strips[1];
    ASSERT_TRUE(first && second);
    // The rows lie level with the strips.
    const int rowTop = RowTop(first), rowBottom = rowTop + first.height;
    const int secondTop = RowTop(second), secondBottom = secondTop + second.height;
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    const std::string plain = talvotest::ClipsProjectBytes(project);

    // Envelopes > Create over the first bus's row: the audio bus's volume and pan, of its output
    // and of its input, under the bus's names, none under its strip's connection name
    // ("Bus 1"); its mute and solo switches take no envelope.
    ASSERT_TRUE(ui.Click(data.x + 200, rowTop + first.height / 2, 3) && PickItem(ui, "&Envelopes") &&
                PickItem(ui, "&Create"))
        << ui.Error();
    std::vector<std::string> offered;
    for (const UiMenuItem& i : ui.WaitMenu("Bus Volume")) offered.push_back(i.text);
    EXPECT_EQ(offered, (std::vector<std::string>{"Bus Input Gain", "Bus Input Pan", "Bus Pan", "Bus Volume"}));
    ASSERT_TRUE(PickItem(ui, "Bus Volume") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot withLine = ui.Screenshot();
    const int x = data.x + 300;
    const std::vector<int> line = Changed(bare, withLine, x, rowTop, rowBottom);
    ASSERT_EQ(line.size(), 1u) << "one level line across the bus's row";
    const int lineY = line[0];
    EXPECT_GE(lineY, rowTop + 5);
    EXPECT_LE(lineY, rowBottom - 5);
    EXPECT_TRUE(Changed(bare, withLine, x, secondTop, secondBottom).empty()) << "the second bus has no envelope";
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string created = talvotest::ClipsProjectBytes(project);
    EXPECT_NE(created, plain);

    // A press and release on the node at time 0 changes nothing.
    const int nodeX = data.x + 1;
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY) && ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Changed(withLine, ui.Screenshot(), x, rowTop, rowBottom).empty());

    // The node dragged 6 pixels down: one step, the value of that pixel row in the row's band.
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY) && ui.MouseMove(nodeX, lineY + 3) && ui.MouseMove(nodeX, lineY + 6) &&
                ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string moved = talvotest::ClipsProjectBytes(project);
    const double expected = double((rowBottom - 5) - (lineY + 6)) / double(first.height - 10);
    bool found = false;
    for (double v : NewValues(created, moved)) found = found || std::fabs(v - expected) < 1e-9;
    EXPECT_TRUE(found) << "the saved node value is " << expected;
    const std::vector<int> after = Changed(bare, ui.Screenshot(), x, rowTop, rowBottom);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], lineY + 6);
}

uint32_t Rgb(uint32_t p) { return p & 0xFFFFFF; }

// The columns of a scan line of the window that show the background inverted.
std::vector<int> InvertedColumns(const UiScreenshot& shot, const UiWindow& w, int y, uint32_t background) {
    std::vector<int> xs;
    for (int x = w.x; x < w.x + w.width; ++x)
        if (Rgb(shot.At(x, y)) == (~background & 0xFFFFFF)) xs.push_back(x - w.x);
    return xs;
}

// The background under black at alpha 35, channel by channel.
bool Shaded(uint32_t pixel, uint32_t background) {
    for (int shift : {0, 8, 16}) {
        const int c = int((background >> shift) & 0xFF), p = int((pixel >> shift) & 0xFF);
        if (std::abs(p - c * (255 - 35) / 255) > 2) return false;
    }
    return true;
}

TEST_F(BusDataPaneUi, AClickMovesTheNowTimeAndAnAltBandShadesTheRowsItSpans) {
    UiSession& ui = Ui();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2", "Bus 3"});
    ASSERT_TRUE(strips.size() == 3 && strips[2]);
    auto top = [&](int i) { return RowTop(strips[size_t(i)]); };
    auto middle = [&](int i) { return top(i) + strips[size_t(i)].height / 2; };
    for (int i : {0, 1}) {
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Click(data.x + 300, middle(i), 3) && PickItem(ui, "&Envelopes") && PickItem(ui, "&Create") &&
                    PickItem(ui, "Bus Volume") && ui.WaitMenuClosed())
            << "bus " << i + 1 << ": " << ui.Error();
    }
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The third row has no envelope: its background is the pane's, its only inverted column the
    // now line, which the right clicks that opened the menus moved to x 300. Below the one track
    // the clip pane shows its background too.
    const int y3 = middle(2), yClips = clips.y + clips.height - 4;
    UiScreenshot shot = ui.Screenshot();
    const uint32_t background = Rgb(shot.At(data.x + data.width - 3, y3));
    const uint32_t clipsBackground = Rgb(shot.At(clips.x + clips.width - 3, yClips));
    EXPECT_EQ(InvertedColumns(shot, data, y3, background), std::vector<int>{300});

    // A click at x 150 of the third row: both now lines there.
    ASSERT_TRUE(ui.Click(data.x + 150, y3)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now lines at 150", [&] {
        const UiScreenshot s = ui.Screenshot();
        return InvertedColumns(s, data, y3, background) == std::vector<int>{150} &&
               InvertedColumns(s, clips, yClips, clipsBackground) == std::vector<int>{150};
    })) << ui.Error();
    // With Shift the click leaves the now time.
    ASSERT_TRUE(ui.ClickWith(data.x + 250, y3, "shift")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(InvertedColumns(ui.Screenshot(), data, y3, background), std::vector<int>{150});

    // An Alt band from x 60 on the second row up to x 200 on the first, pressed and let go near the
    // rows' feet, away from their envelope lines (a press on a line is the envelope tool's).
    auto foot = [&](int i) { return top(i) + strips[size_t(i)].height - 2; };
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(data.x + 60, foot(1), data.x + 200, foot(0))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    shot = ui.Screenshot();
    for (int i : {0, 1}) {
        // Two pixels into the row, above its envelope band.
        const int y = top(i) + 2;
        EXPECT_TRUE(Shaded(Rgb(shot.At(data.x + 61, y)), background)) << "row " << i << " at its start";
        EXPECT_TRUE(Shaded(Rgb(shot.At(data.x + 198, y)), background)) << "row " << i << " at its end";
        EXPECT_EQ(Rgb(shot.At(data.x + 57, y)), background) << "row " << i << " before the band";
        EXPECT_EQ(Rgb(shot.At(data.x + 203, y)), background) << "row " << i << " after the band";
    }
    EXPECT_EQ(Rgb(shot.At(data.x + 120, y3)), background) << "the third row is outside the band";
    EXPECT_EQ(InvertedColumns(shot, data, y3, background), std::vector<int>{150}) << "the band leaves the now time";
}

// The columns of the pixel row that have the colour, as runs: each run's middle.
std::vector<int> RunMiddles(const UiScreenshot& shot, const UiWindow& w, int y, uint32_t colour) {
    std::vector<int> middles;
    for (int x = 0; x < w.width; ++x) {
        if (Rgb(shot.At(w.x + x, y)) != colour) continue;
        int end = x;
        while (end + 1 < w.width && Rgb(shot.At(w.x + end + 1, y)) == colour) ++end;
        middles.push_back((x + end) / 2);
        x = end;
    }
    return middles;
}

// Nodes put at x 60, 120 and 180 on two buses' envelopes by double clicks, an Alt band from x 100
// on the second row to x 200 on the first: its times snap to the grid of beats (60 pixels at this
// zoom), so it spans 120 .. 180 (or on to 240), and exactly the nodes at 120 and 180 are drawn
// selected (5 pixels square, the others 3), on both rows.
TEST_F(BusDataPaneUi, AnAltBandSelectsTheNodesInsideItsSpanOnEveryRowItCrosses) {
    UiSession& ui = Ui();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2"});
    ASSERT_TRUE(strips.size() == 2 && strips[1]);
    auto top = [&](int i) { return RowTop(strips[size_t(i)]); };
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    for (int i : {0, 1}) {
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Click(data.x + 240, top(i) + strips[size_t(i)].height / 2, 3) && PickItem(ui, "&Envelopes") &&
                    PickItem(ui, "&Create") && PickItem(ui, "Bus Volume") && ui.WaitMenuClosed())
            << "bus " << i + 1 << ": " << ui.Error();
    }
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    int line[2] = {-1, -1};
    for (int i : {0, 1}) {
        // Inside the row's envelope band (5 in from its edges), clear of its edge lines.
        const std::vector<int> ys =
            Changed(bare, ui.Screenshot(), data.x + 280, top(i) + 5, top(i) + strips[size_t(i)].height - 5);
        ASSERT_EQ(ys.size(), 1u) << "bus " << i + 1 << "'s level line";
        line[i] = ys[0];
    }
    for (int i : {0, 1})
        for (int x : {60, 120, 180}) ASSERT_TRUE(ui.DoubleClick(data.x + x, line[i]) && ui.WaitIdle()) << ui.Error();
    // A click away from the lines takes the now line (an inverted column) off the nodes.
    ASSERT_TRUE(ui.Click(data.x + 250, top(1) + strips[1].height - 2) && ui.WaitIdle()) << ui.Error();
    const uint32_t colour = Rgb(ui.PixelAt(data.x + 280, line[0]));
    // Nodes: runs of the line's colour one pixel above the line; selected ones also two above.
    std::vector<int> all[2];
    ASSERT_TRUE(ui.WaitFor("the inserted nodes", [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int i : {0, 1}) all[i] = RunMiddles(shot, data, line[i] - 1, colour);
        return all[0].size() >= 4 && all[1].size() >= 4;
    })) << all[0].size() << " and " << all[1].size() << " nodes";
    for (int i : {0, 1}) EXPECT_TRUE(RunMiddles(ui.Screenshot(), data, line[i] - 2, colour).empty()) << "none selected yet";

    auto foot = [&](int i) { return top(i) + strips[size_t(i)].height - 2; };
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(data.x + 100, foot(1), data.x + 200, foot(0))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    for (int i : {0, 1}) {
        ASSERT_EQ(all[i], (std::vector<int>{0, 60, 120, 180})) << "row " << i << "'s nodes";
        EXPECT_EQ(RunMiddles(shot, data, line[i] - 2, colour), (std::vector<int>{120, 180})) << "row " << i;
        EXPECT_EQ(RunMiddles(shot, data, line[i] - 1, colour), all[i]) << "row " << i << " keeps its nodes";
    }
}

TEST_F(BusDataPaneUi, WhilePlayingTheNowLineIsOneInvertedColumnThatLeavesNoGhost) {
    UiSession& ui = Ui();
    ASSERT_TRUE(AddBuses({"Bus 1"})[0] && ui.WaitIdle()) << ui.Error();
    // Below the one bus the pane shows its background.
    const int y = data.y + data.height - 4;
    const uint32_t background = Rgb(ui.PixelAt(data.x + data.width - 3, y));
    EXPECT_EQ(InvertedColumns(ui.Screenshot(), data, y, background), std::vector<int>{0}) << "the now line at time 0";
    // Transport > Play, not waiting for the program to run out of messages, which while it plays
    // on a loaded machine may be rare.
    ASSERT_TRUE(ui.OpenMenu("t") && ui.KeyNoWait("p")) << ui.Error();
    std::vector<int> columns;
    ASSERT_TRUE(ui.WaitFor("the now line moving on", [&] {
        columns = InvertedColumns(ui.Screenshot(), data, y, background);
        return columns.size() == 1 && columns[0] > 2;
    })) << ui.Error();
    const int first = columns[0];
    ASSERT_TRUE(ui.WaitFor("the now line further on", [&] {
        columns = InvertedColumns(ui.Screenshot(), data, y, background);
        return columns.size() == 1 && columns[0] > first;
    })) << "one column, further right";
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();  // Stop and Rewind
    EXPECT_TRUE(ui.WaitFor("the now line back at 0", [&] {
        return InvertedColumns(ui.Screenshot(), data, y, background) == std::vector<int>{0};
    })) << "back at time 0, nothing left where it played";
}

TEST_F(BusDataPaneUi, ADeletedBusTakesItsEnvelopeRowAlong) {
    UiSession& ui = Ui();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2"});
    ASSERT_TRUE(strips.size() == 2 && strips[1]);
    const int top = RowTop(strips[0]), height = strips[0].height, x = data.x + 200;
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(ui.Click(data.x + 300, top + height / 2, 3) && PickItem(ui, "&Envelopes") && PickItem(ui, "&Create") &&
                PickItem(ui, "Bus Volume") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(Changed(bare, ui.Screenshot(), x, top, top + height - 2).size(), 1u) << "the first bus's envelope";
    // The first strip made current, Delete takes its bus away; the second moves up.
    const UiWindow first = strips[0];
    ASSERT_TRUE(ui.Click(first.x + std::min(120, first.width - 80), first.y + 6) && ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("one strip", [&] {
        for (const UiWindow& w : ui.FindWindows("Bus 2"))
            if (w.name == "Bus 2") return false;
        return true;
    })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), x, top, top + height - 2).empty()) << "no envelope on the bus now on top";
}

// The background under the wash: grey 0x646464 at alpha 100, channel by channel.
bool Washed(uint32_t pixel, uint32_t background) {
    for (int shift : {0, 8, 16}) {
        const int c = int((background >> shift) & 0xFF), p = int((pixel >> shift) & 0xFF);
        if (std::abs(p - (c * (255 - 100) + 0x64 * 100) / 255) > 2) return false;
    }
    return true;
}

// A bus strip's mute and solo buttons (16 x 14) sit left of the size buttons, from 2 below the
// band's top: solo 53 pixels from the strip's right end, mute 17 further left.
TEST_F(BusDataPaneUi, AMutedBusAndWhileOneIsSoloedEveryOtherOneIsWashedGrey) {
    UiSession& ui = Ui();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2", "Bus 3"});
    ASSERT_TRUE(strips.size() == 3 && strips[2]);
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int x = data.x + data.width / 2;
    auto at = [&](const UiScreenshot& shot, int i) {
        const UiWindow& s = strips[size_t(i)];
        return Rgb(shot.At(x, RowTop(s) + s.height / 2));
    };
    const UiScreenshot bare = ui.Screenshot();
    const uint32_t background = at(bare, 0);
    for (int i = 1; i < 3; ++i) ASSERT_EQ(at(bare, i), background);
    // Which rows are washed, and the others plain.
    auto rows = [&](std::vector<bool> washed) {
        return ui.WaitFor("the washes", [&] {
            const UiScreenshot shot = ui.Screenshot();
            for (int i = 0; i < 3; ++i)
                if (washed[size_t(i)] ? !Washed(at(shot, i), background) : at(shot, i) != background) return false;
            return true;
        });
    };
    auto press = [&](int strip, int fromRight) {
        const UiWindow& s = strips[size_t(strip)];
        return ui.Click(s.x + s.width - fromRight + 8, s.y + 2 + 7);
    };
    ASSERT_TRUE(press(1, 53)) << ui.Error();
    EXPECT_TRUE(rows({true, false, true})) << "Bus 2 soloed";
    ASSERT_TRUE(press(1, 53)) << ui.Error();
    EXPECT_TRUE(rows({false, false, false})) << "no solo";
    ASSERT_TRUE(press(0, 70)) << ui.Error();
    EXPECT_TRUE(rows({true, false, false})) << "Bus 1 muted";
}

// A right press on a bus envelope's line opens the line's menu while the button is still down,
// and that menu has the click: the release chooses nothing and leaves the now time, and a release
// after Escape closed the menu opens no bus menu either (that second press, soon after the first,
// comes as a double click); the project saves the same. A right click
// on a row away from any line moves the now time there and opens the bus menu.
TEST_F(BusDataPaneUi, ARightPressOnAnEnvelopesLineOpensItsMenuWhichTakesTheRelease) {
    UiSession& ui = Ui();
    const std::string project = home.file("line-menu.tvp");
    const std::vector<UiWindow> strips = AddBuses({"Bus 1", "Bus 2"});
    ASSERT_TRUE(strips.size() == 2 && strips[1]);
    const int top = RowTop(strips[0]), bottom = top + strips[0].height;
    const int probeY = RowTop(strips[1]) + strips[1].height / 2;
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project) && ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    const uint32_t background = Rgb(bare.At(data.x + data.width - 3, probeY));
    const auto nowColumns = [&] { return InvertedColumns(ui.Screenshot(), data, probeY, background); };
    ASSERT_TRUE(ui.Click(data.x + 120, top + strips[0].height / 2, 3) && PickItem(ui, "&Envelopes") &&
                PickItem(ui, "&Create") && PickItem(ui, "Bus Volume") && ui.WaitMenuClosed() && ui.WaitIdle())
        << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), data.x + 240, top + 5, bottom - 5);
    ASSERT_EQ(line.size(), 1u) << "the bus's level line";
    ASSERT_EQ(nowColumns(), std::vector<int>{120}) << "the right click that opened the bus menu";
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string created = talvotest::ClipsProjectBytes(project);

    const auto lineMenu = [&] { return !ui.WaitMenu("Delete &Envelope").empty(); };
    ASSERT_TRUE(ui.MouseDown(data.x + 240, line[0], 3) && lineMenu()) << "no line menu at the press: " << ui.Error();
    ASSERT_TRUE(ui.MouseUp(3) && lineMenu()) << "the release closed the line menu: " << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(nowColumns(), std::vector<int>{120}) << "the release in the line menu moved the now time";

    ASSERT_TRUE(ui.MouseDown(data.x + 240, line[0], 3) && lineMenu() && ui.Key("Escape") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.MouseUp(3) && ui.WaitMenuClosed()) << "the release after the line menu opened a menu: " << ui.Error();
    EXPECT_EQ(nowColumns(), std::vector<int>{120}) << "the release after the line menu moved the now time";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_TRUE(talvotest::ClipsProjectBytes(project) == created) << "the line menus changed the project";

    ASSERT_TRUE(ui.Click(data.x + 360, probeY, 3) && !ui.WaitMenu("&Envelopes").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(nowColumns(), std::vector<int>{360}) << "a right click away from the lines";
}

// The bus menu's envelope items prompt in the status bar while the pointer is on them: one text
// to create an envelope, another for one the bus has; the idle text is back once the menu closed.
TEST_F(BusDataPaneUi, BusEnvelopeMenuItemsShowTheirPromptsInTheStatusBar) {
    UiSession& ui = Ui();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1"});
    ASSERT_TRUE(strips.size() == 1 && strips[0]);
    // Below the envelope's band, off the level line the created envelope draws.
    const int rowY = RowTop(strips[0]) + strips[0].height - 2;
    const UiWindow bar = ui.WaitWindow("Ready");
    ASSERT_TRUE(bar) << ui.Error() << ui.WindowList();
    const auto barShows = [&](const std::string& want) {
        return ui.WaitFor("the status bar's \"" + want + "\"", [&] { return ui.WindowText(bar.id) == want; });
    };
    const auto hover = [&](const std::string& text) { return talvotest::HoverMenuItem(ui, text); };
    const auto closeAll = [&] { return talvotest::CloseMenus(ui); };
    ASSERT_TRUE(ui.Click(data.x + 200, rowY, 3) && PickItem(ui, "&Envelopes") && PickItem(ui, "&Create") &&
                hover("Bus Volume"))
        << ui.Error();
    EXPECT_TRUE(barShows("Create Envelope")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";
    ASSERT_TRUE(closeAll()) << ui.Error();
    EXPECT_TRUE(barShows("Ready")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";

    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(ui.Click(data.x + 200, rowY, 3) && PickItem(ui, "&Envelopes") && PickItem(ui, "&Create") &&
                PickItem(ui, "Bus Volume") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.Click(data.x + 200, rowY, 3) && PickItem(ui, "&Envelopes") && PickItem(ui, "&Show or Hide") &&
                hover("Bus Volume"))
        << ui.Error();
    EXPECT_TRUE(barShows("Show or hide this envelope")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";
    ASSERT_TRUE(closeAll()) << ui.Error();
    EXPECT_TRUE(barShows("Ready")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";

    // The level line's own menu prompts too.
    const int top = RowTop(strips[0]);
    const std::vector<int> line = Changed(bare, ui.Screenshot(), data.x + 240, top + 5, top + strips[0].height - 5);
    ASSERT_EQ(line.size(), 1u) << "the bus's level line";
    ASSERT_TRUE(ui.Click(data.x + 240, line[0], 3) && hover("&Hide Envelope")) << ui.Error();
    EXPECT_TRUE(barShows("Hide this envelope; its nodes stay")) << ui.Error() << " shows \"" << ui.WindowText(bar.id)
                                                                 << "\"";
    ASSERT_TRUE(closeAll()) << ui.Error();
    EXPECT_TRUE(barShows("Ready")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// A bus's envelope through the clipboard as a user moves it: its node at 0 dragged 3 pixels down,
// an Alt band from time 0 over the bus's row, Edit > Copy; the node dragged 3 pixels further, the
// now time moved by a click, Edit > Paste: from the paste point on the line is back at the copied
// level, before it the new one stays; undo gives the whole line the new level again.
TEST_F(BusDataPaneUi, ABusEnvelopeCopiedAndPastedLaterKeepsItsCopiedLevelFromThere) {
    UiSession& ui = Ui();
    const std::vector<UiWindow> strips = AddBuses({"Bus 1"});
    ASSERT_TRUE(strips.size() == 1 && strips[0]);
    const int top = RowTop(strips[0]), bottom = top + strips[0].height;
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(ui.Click(data.x + 200, top + strips[0].height / 2, 3) && PickItem(ui, "&Envelopes") &&
                PickItem(ui, "&Create") && PickItem(ui, "Bus Volume") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The line's pixel row at a column (-1 unless exactly one pixel of the row changed there).
    const auto lineAt = [&](int x) {
        const std::vector<int> ys = Changed(bare, ui.Screenshot(), data.x + x, top, bottom);
        return ys.size() == 1 ? ys[0] : -1;
    };
    const int level = lineAt(300);
    // Room for the two drags inside the row's band (the row less 5 pixels at either end).
    ASSERT_TRUE(level >= top + 5 && level + 6 <= bottom - 5) << level << " in " << top << ".." << bottom;
    const auto dragNode = [&](int from, int to) {
        return ui.MouseDown(data.x + 1, from) && ui.MouseMove(data.x + 1, (from + to) / 2) &&
               ui.MouseMove(data.x + 1, to) && ui.MouseUp() && ui.WaitIdle();
    };
    ASSERT_TRUE(dragNode(level, level + 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the copied level", [&] { return lineAt(300) == level + 3; })) << lineAt(300);

    // From time 0 (the pane's first column) to x 150, near the row's foot, away from the line.
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(data.x, bottom - 2, data.x + 150, bottom - 2)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eo") && ui.WaitWindow("M&arkers") && ui.Key("Return") && ui.WaitNoWindow("M&arkers"))
        << ui.Error();

    ASSERT_TRUE(dragNode(level + 3, level + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new level", [&] { return lineAt(300) == level + 6; })) << lineAt(300);
    ASSERT_TRUE(ui.Click(data.x + 230, bottom - 2)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ep") && ui.WaitWindow("Paste &time:") && ui.Key("Return") &&
                ui.WaitNoWindow("Paste &time:"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the copied level from the paste point", [&] { return lineAt(300) == level + 3; }))
        << lineAt(300);
    EXPECT_EQ(lineAt(170), level + 6) << "before the paste point the new level stays";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the paste undone", [&] { return lineAt(300) == level + 6; })) << lineAt(300);
    EXPECT_EQ(lineAt(170), level + 6);
}

}  // namespace
