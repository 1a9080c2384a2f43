// The tempo view as a user meets it: View > Tempo opens the graph under the editors' time ruler
// with the tempo list beside it. The graph opens with the tempo at the now time on its middle row
// (64 hundredths of a beat a minute a pixel, 96 pixels a quarter: x = ticks x 96 / 960), unless
// that would leave value 0 above its last row: the top is then height x 64 + 1, so the graph fills
// its pane. A 120.00 tempo is a level line at row (top - 12000) / 64. Strokes of the draw, line and erase
// tools picked from the graph's right-click menu are checked by midicsv on the saved song; each is
// one undo step, undone to the earlier save byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// The curve's colour as the screenshot reads it (red in the low byte).
constexpr uint32_t kCurve = 0xC04000;

constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 120, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 100\n"
    "2, 1080, Note_off_c, 0, 62, 0\n"
    "2, 7680, End_track\n"
    "0, 0, End_of_file\n";

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

// What a saved Set_tempo holds for a tempo in hundredths: microseconds a quarter, half up.
long Micros(long tempo) { return (6000000000L + tempo / 2) / tempo; }

// The bar's items: select, draw, line and erase (23 pixels each from x 6), a separator (8), the
// snap with its arrow (23 + 12), a separator, the tempo list; each 22 high from y 2.
enum TempoBarButton { kBarSelect, kBarDraw, kBarLine, kBarErase, kBarSnap, kBarSnapArrow, kBarList };
int TempoBarX(int button) {
    constexpr int kLefts[] = {6, 29, 52, 75, 106, 106 + 23, 149};
    return kLefts[button] + (button == kBarSnapArrow ? 6 : 11);
}
bool ClickTempoBar(UiSession& ui, const UiWindow& bar, int button) {
    return ui.Click(bar.x + TempoBarX(button), bar.y + 2 + 11);
}

class TempoViewUi : public talvotest::EditSongTest {
protected:
    virtual const char* SongText() const { return kSong; }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(SongText(), "tempo.mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vp")) << ui.Error();
        graph = ui.WaitWindow("Tempo Graph");
        bar = ui.WaitWindow("Tempo Tools");
        ASSERT_TRUE(graph && bar && ui.WaitWindow("Editor Time Ruler") && ui.WaitIdle()) << ui.Error();
        top = HeldTop(graph.height / 2 * 64 + 12000, 64);
    }

    int RowOf(int value) const { return (top - value) / 64; }
    int ValueAt(int row) const { return top - row * 64; }
    // The top value the graph keeps at this height: value 0 below its last row, 1000.00 at most.
    int HeldTop(int wanted, int perPixel) const { return std::min(100000, std::max(wanted, graph.height * perPixel + 1)); }

    // "tick tempo" of each Set_tempo of the saved song.
    std::vector<std::string> SavedTempos() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Tempo\" {print $2, $4}'");
    }

    // The graph's right-click menu item picked.
    void PickTool(const std::string& text) {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.Click(graph.x + graph.width - 20, graph.y + 20, 3)) << ui.Error();
        bool picked = false;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu(text))
            if (item.text == text && item.enabled)
                picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        ASSERT_TRUE(picked && ui.WaitMenuClosed()) << ui.Error();
    }

    void Undo() {
        ASSERT_TRUE(Ui().OpenMenu("eu")) << Ui().Error();
        Saved();
    }

    bool ClickBar(int button) { return ClickTempoBar(Ui(), bar, button); }
    // The program quit and started again on the project.
    void Reopen(const std::string& project) {
        EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
        for (const auto& [name, value] : environment) session->SetEnvironment(name, value);
        ASSERT_TRUE(session->Start()) << session->Error();
    }
    // The first row of plain background in column x from row y on, stepping by step (between the
    // grid's lines); the graph's height when there is none.
    int PlainRow(int x, int y, int step) {
        const UiScreenshot shot = Ui().Screenshot();
        while (y > 0 && y < graph.height && Rgb(shot.At(graph.x + x, graph.y + y)) != 0xFFFFFF) y += step;
        return y > 0 ? y : graph.height;
    }
    // The columns of row y that show a measure line.
    std::vector<int> MeasureLines(int y) {
        const UiScreenshot shot = Ui().Screenshot();
        std::vector<int> xs;
        for (int x = 0; x < graph.width; ++x)
            if (Rgb(shot.At(graph.x + x, graph.y + y)) == 0xA0A0A0) xs.push_back(x);
        return xs;
    }

    UiWindow graph, bar;
    int top = 0;
};

TEST_F(TempoViewUi, TheTempoMapIsALevelLineAtTheRowItsValuePutsItOn) {
    if (!Ready()) return;
    const UiScreenshot shot = Ui().Screenshot();
    ASSERT_TRUE(shot.ok());
    EXPECT_TRUE(Ui().WaitWindow("tempo.mid - Tempo")) << Ui().Error();
    const int row = RowOf(12000);
    ASSERT_GT(row, 4);
    ASSERT_LT(row, graph.height - 4);
    for (int x : {20, 200, 500}) {
        std::vector<int> curveRows;
        for (int y = 0; y < graph.height; ++y)
            if (Rgb(shot.At(graph.x + x, graph.y + y)) == kCurve) curveRows.push_back(y);
        ASSERT_FALSE(curveRows.empty()) << "no curve in column " << x;
        // A two-pixel pen on the row of 120.00 and nowhere else.
        EXPECT_LE(curveRows.back() - curveRows.front(), 1) << x;
        EXPECT_LE(std::abs(curveRows.front() - row), 1) << x;
    }
}

// Three tempos a tick apart share a column: its stroke reaches from the highest of them to the
// lowest, and the curve goes on at the last one's row.
constexpr const char* kPackedSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 960, Tempo, 400000\n"
    "1, 961, Tempo, 666667\n"
    "1, 962, Tempo, 461538\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 120, Note_off_c, 0, 60, 0\n"
    "2, 7680, End_track\n"
    "0, 0, End_of_file\n";

class TempoViewPackedUi : public TempoViewUi {
protected:
    const char* SongText() const override { return kPackedSong; }
};

TEST_F(TempoViewPackedUi, TemposSharingAColumnReachEveryRowBetweenTheirs) {
    if (!Ready()) return;
    const UiScreenshot shot = Ui().Screenshot();
    ASSERT_TRUE(shot.ok());
    // The column whose curve pixels spread over the most rows.
    int column = -1, low = 0, high = 0;
    for (int x = 2; x < graph.width - 2; ++x) {
        int first = -1, last = -1;
        for (int y = 0; y < graph.height; ++y)
            if (Rgb(shot.At(graph.x + x, graph.y + y)) == kCurve) {
                if (first < 0) first = y;
                last = y;
            }
        if (first >= 0 && last - first > high - low) column = x, low = first, high = last;
    }
    ASSERT_GE(column, 0);
    EXPECT_LE(std::abs(low - RowOf(15000)), 1) << column;
    EXPECT_LE(std::abs(high - RowOf(9000)), 1) << column;
    for (int y = low; y <= high; ++y) EXPECT_EQ(Rgb(shot.At(graph.x + column, graph.y + y)), kCurve) << y;
    const auto curveRow = [&](int x) {
        for (int y = 0; y < graph.height; ++y)
            if (Rgb(shot.At(graph.x + x, graph.y + y)) == kCurve) return y;
        return -1;
    };
    EXPECT_LE(std::abs(curveRow(column - 6) - RowOf(12000)), 1);
    EXPECT_LE(std::abs(curveRow(column + 6) - RowOf(13000)), 1);
}

// The first row of a colour in a column of the graph, -1 when none.
int FirstRow(const UiScreenshot& shot, const UiWindow& graph, int x, uint32_t colour) {
    for (int y = 0; y < graph.height; ++y)
        if (Rgb(shot.At(graph.x + x, graph.y + y)) == colour) return y;
    return -1;
}

// The grey of the values below 8.00 reaches the graph's last row, at the start and zoomed out to
// 80 a pixel (the top rises to keep it there), and 120.00 is on the row the held top puts it.
TEST_F(TempoViewUi, TheGraphFillsItsPaneDownToTheLastRowAtEveryZoom) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    constexpr uint32_t kBelowRange = 0xC0C0C0;
    const auto lastRowGrey = [&](const UiScreenshot& shot) {
        for (int x : {10, 100, 300})
            if (Rgb(shot.At(graph.x + x, graph.y + graph.height - 1)) != kBelowRange) return false;
        return true;
    };
    EXPECT_TRUE(lastRowGrey(ui.Screenshot())) << "a band of another colour under the graph";
    ASSERT_NO_FATAL_FAILURE(PickTool("Zoom &Out"));
    const int h = graph.height, zoomedTop = HeldTop((top - 64 * h / 2) + 80 * h / 2, 80);
    EXPECT_TRUE(ui.WaitFor("120.00 at the zoomed row, grey to the bottom", [&] {
        const UiScreenshot shot = ui.Screenshot();
        return std::abs(FirstRow(shot, graph, 100, kCurve) - (zoomedTop - 12000) / 80) <= 1 && lastRowGrey(shot);
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The value axis left of the graph draws a line across itself on the row of every multiple of
// 20 pixels' worth of value (1280 at 64 a pixel, 1020 at 51) from the top down, and on the row of
// 0; its labels stay left of its last columns. It follows a zoom and its undo.
TEST_F(TempoViewUi, TheValueAxisLinesTheGraphsRowsAtItsScale) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow axis = ui.WaitWindow("Tempo Axis");
    ASSERT_TRUE(axis) << ui.Error();
    ASSERT_EQ(axis.y, graph.y);
    const auto expectedRows = [&](int topValue, int perPixel) {
        std::vector<int> rows;
        const int step = perPixel * 20;
        for (int v = topValue - topValue % step; v > 0; v -= step)
            if ((topValue - v) / perPixel < axis.height) rows.push_back((topValue - v) / perPixel);
        if (topValue / perPixel < axis.height) rows.push_back(topValue / perPixel);
        return rows;
    };
    // The rows of the axis's last column that are not its face (the colour of most of them).
    const auto linedRows = [&] {
        const UiScreenshot shot = ui.Screenshot();
        std::vector<uint32_t> column;
        for (int y = 0; y < axis.height; ++y) column.push_back(Rgb(shot.At(axis.x + axis.width - 2, axis.y + y)));
        std::vector<uint32_t> sorted = column;
        std::sort(sorted.begin(), sorted.end());
        const uint32_t face = sorted[sorted.size() / 2];
        std::vector<int> rows;
        for (int y = 0; y < axis.height; ++y)
            if (column[size_t(y)] != face) rows.push_back(y);
        return rows;
    };
    const std::vector<int> atStart = expectedRows(top, 64);
    ASSERT_GT(atStart.size(), 10u);
    EXPECT_TRUE(ui.WaitFor("the axis lined every 1280", [&] { return linedRows() == atStart; }))
        << ui.Error() << " first row " << atStart.front();
    ASSERT_NO_FATAL_FAILURE(PickTool("Zoom &In"));
    const int h = graph.height, zoomedTop = HeldTop((top - 64 * h / 2) + 51 * h / 2, 51);
    EXPECT_TRUE(ui.WaitFor("the axis lined every 1020", [&] { return linedRows() == expectedRows(zoomedTop, 51); }))
        << ui.Error();
    // U (the graph has the keys), with no menu or selection to repaint the panes, takes the zoom back.
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the axis lined every 1280 again", [&] { return linedRows() == atStart; })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The strip over the axis reads the time and the tempo under the pointer ("%d.%02d"); under
// 8.00 only the time.
TEST_F(TempoViewUi, TheReadoutShowsTheTimeAndTempoUnderThePointer) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int row = RowOf(12000);
    const auto readout = [&](const std::string& text) {
        return ui.WaitFor("the readout \"" + text + "\"", [&] {
            for (const UiWindow& w : ui.FindWindows("\n"))
                if (w.name == text) return true;
            return false;
        });
    };
    const auto hundredths = [](int v) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
        return std::string(text);
    };
    ASSERT_TRUE(ui.MouseMove(graph.x + 10, graph.y + row - 30)) << ui.Error();
    EXPECT_TRUE(readout("1:1:100\n" + hundredths(ValueAt(row - 30)))) << ui.Error();
    // Column 500 is 5000 ticks: measure 2, beat 2, tick 200.
    ASSERT_TRUE(ui.MouseMove(graph.x + 500, graph.y + row)) << ui.Error();
    EXPECT_TRUE(readout("2:2:200\n" + hundredths(ValueAt(row)))) << ui.Error();
    ASSERT_LT(RowOf(799), graph.height);
    ASSERT_TRUE(ui.MouseMove(graph.x + 500, graph.y + graph.height - 1)) << ui.Error();
    EXPECT_TRUE(readout("2:2:200\n")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Zoom in from the graph's menu: 64 x 0.8 = 51 a pixel around the middle row, so the 120.00 line
// there stays and the grey band below 8.00 moves down; U brings the band back.
TEST_F(TempoViewUi, ZoomInTakesFourFifthsOfTheValuePerPixelAroundTheMiddleRowAndUBringsItBack) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    constexpr uint32_t kBelowRange = 0xC0C0C0;
    const int band = FirstRow(ui.Screenshot(), graph, 100, kBelowRange);
    ASSERT_EQ(band, RowOf(800)) << "the graph is too short to show the band";
    ASSERT_NO_FATAL_FAILURE(PickTool("Zoom &In"));
    const int h = graph.height, zoomedTop = HeldTop((top - 64 * h / 2) + 51 * h / 2, 51);
    // Zoomed in, the band may lie below the last row.
    const int zoomedBand = (zoomedTop - 800) / 51 < h ? (zoomedTop - 800) / 51 : -1;
    ASSERT_NE(zoomedBand, band);
    EXPECT_TRUE(ui.WaitFor("the band at the zoomed row", [&] {
        const UiScreenshot shot = ui.Screenshot();
        return FirstRow(shot, graph, 100, kBelowRange) == zoomedBand &&
               std::abs(FirstRow(shot, graph, 100, kCurve) - (zoomedTop - 12000) / 51) <= 1;
    })) << ui.Error();
    ASSERT_TRUE(ui.Click(graph.x + 100, graph.y + 10) && ui.Key("u")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the band back", [&] { return FirstRow(ui.Screenshot(), graph, 100, kBelowRange) == band; }))
        << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The ruler over the graph follows its scale: a click in its lower rows at x 247 puts the now time
// at 2470 ticks (the graph has no snap), and the graph's now line, an inverted column, with it.
TEST_F(TempoViewUi, AClickInTheRulerMovesTheNowTimeAndTheGraphsNowLine) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
    ASSERT_TRUE(ruler) << ui.Error();
    // A row of plain background, between the grid's lines.
    const int y = PlainRow(247, RowOf(12000) + 5, 1);
    ASSERT_LT(y, graph.height);
    ASSERT_TRUE(ui.Click(ruler.x + 247, ruler.y + ruler.height * 3 / 4 - 2)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now line at 247", [&] {
        const UiScreenshot shot = ui.Screenshot();
        return Rgb(shot.At(graph.x + 247, graph.y + y)) == 0 && Rgb(shot.At(graph.x + 246, graph.y + y)) == 0xFFFFFF;
    })) << ui.Error();
    EXPECT_EQ(NowTicks(), 2470);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Saved as a project with the view open and scrolled, the project opens again with it where it
// was: the measure lines 16 pixels left.
TEST_F(TempoViewUi, AProjectSavedWithTheViewOpenOpensWithItAgain) {
    if (!Ready()) return;
    const int row = RowOf(12000);
    ASSERT_TRUE(Ui().Click(graph.x + 200, graph.y + 10) && Ui().Key("Right")) << Ui().Error();
    const std::string project = home.file("tempo.tvp");
    ASSERT_TRUE(Ui().AnswerFileDialog("fa", "Save As", project)) << Ui().Error();
    ASSERT_NO_FATAL_FAILURE(Reopen(project));
    UiSession& again = Ui();
    const UiWindow reopened = again.WaitWindow("Tempo Graph");
    ASSERT_TRUE(reopened && again.WaitIdle()) << again.Error();
    const UiScreenshot shot = again.Screenshot();
    EXPECT_LE(std::abs(FirstRow(shot, reopened, 100, kCurve) - row), 1) << "the tempo map at its row";
    EXPECT_EQ(Rgb(shot.At(reopened.x + 368, reopened.y + row + 3)), 0xA0A0A0u) << "measure 2 at 368";
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The frame's window menu (from its caption's left corner): the item picked, false when the menu
// has no such item.
bool PickFrameMenu(UiSession& ui, const UiWindow& frame, const std::string& text, bool* checked = nullptr) {
    if (!ui.Click(frame.x + 8, frame.y + 10)) return false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu(text))
        if (item.text == text) {
            if (checked) *checked = item.checked;
            return ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) && ui.WaitMenuClosed();
        }
    return false;
}

// The view zoomed in to 51 a pixel and its list shown, then moved to a floating frame by its
// window menu's Float and back by the floating frame's Dock in Main Window: each new frame shows
// 120.00 on the row of the same top value at 51 a pixel, beside the list, and offers the move back.
TEST_F(TempoViewUi, TheViewMovesToAFloatingFrameAndBackKeepingItsZoomAndList) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_NO_FATAL_FAILURE(PickTool("Zoom &In"));
    const int zoomedTop = HeldTop((top - 64 * graph.height / 2) + 51 * graph.height / 2, 51);
    ASSERT_TRUE(ClickBar(kBarList)) << ui.Error();
    const auto listShown = [&] {
        const std::vector<UiWindow> found = ui.FindWindows("Tempo List");
        return !found.empty() && found.front().width > 8;
    };
    const auto curveAt = [&](const UiWindow& g, int perPixel) {
        const int held = std::min(100000, std::max(zoomedTop, g.height * perPixel + 1));
        return std::abs(FirstRow(ui.Screenshot(), g, 100, kCurve) - (held - 12000) / perPixel) <= 1;
    };
    ASSERT_TRUE(ui.WaitFor("zoomed in beside the list", [&] { return listShown() && curveAt(graph, 51); })) << ui.Error();
    UiWindow frame = ui.WaitWindow("tempo.mid - Tempo");
    ASSERT_TRUE(frame) << ui.Error() << ui.WindowList();
    const struct {
        const char* move;
        const char* back;  // what the new frame's menu offers
    } moves[] = {{"Float", "Dock in Main Window"}, {"Dock in Main Window", "Float"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.move);
        const unsigned long oldGraph = graph.id;
        ASSERT_TRUE(PickFrameMenu(ui, frame, m.move)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the new frame's graph", [&] {
            for (const UiWindow& w : ui.FindWindows("Tempo Graph"))
                if (w.id != oldGraph) graph = w;
            return graph.id != oldGraph && ui.FindWindows("Tempo Graph").size() == 1;
        })) << ui.Error() << ui.WindowList();
        frame = ui.WaitWindow("tempo.mid - Tempo");
        ASSERT_TRUE(frame && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        graph = ui.WaitWindow("Tempo Graph");
        EXPECT_TRUE(ui.WaitFor("the zoom and the list kept", [&] { return listShown() && curveAt(graph, 51); }))
            << ui.Error();
        ASSERT_TRUE(ui.Click(frame.x + 8, frame.y + 10)) << ui.Error();
        EXPECT_FALSE(ui.WaitMenu(m.back).empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        // The ruler's menu reaches this frame's graph: its snap settings open.
        const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
        ASSERT_TRUE(ruler && ui.Click(ruler.x + 200, ruler.y + ruler.height - 4, 3)) << ui.Error();
        bool picked = false;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu("Snap Se&ttings..."))
            if (item.text == "Snap Se&ttings..." && item.enabled)
                picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        ASSERT_TRUE(picked && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Snap &to") && ui.Key("Escape") && ui.WaitNoWindow("Snap &to")) << ui.Error();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Saved as a project while floating and zoomed out to 80 a pixel, the project opened again shows
// the view floating where it stood, at that zoom.
TEST_F(TempoViewUi, AProjectSavedWithTheViewFloatingOpensItFloatingAtItsPlaceAndZoom) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    UiWindow frame = ui.WaitWindow("tempo.mid - Tempo");
    ASSERT_TRUE(frame && PickFrameMenu(ui, frame, "Float")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the floating frame", [&] {
        const std::vector<UiWindow> graphs = ui.FindWindows("Tempo Graph");
        return graphs.size() == 1 && graphs.front().id != graph.id;
    })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    graph = ui.WaitWindow("Tempo Graph");
    ASSERT_TRUE(ui.Click(graph.x + graph.width - 20, graph.y + 20, 3)) << ui.Error();
    bool zoomed = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Zoom &Out"))
        if (item.text == "Zoom &Out") zoomed = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(zoomed && ui.WaitMenuClosed()) << ui.Error();
    // The top the zoom held at the floating graph's height, and the row 120.00 is drawn on.
    const int startTop = HeldTop(graph.height / 2 * 64 + 12000, 64);
    const int zoomedTop = std::min(100000, std::max((startTop - 64 * graph.height / 2) + 80 * graph.height / 2,
                                                     graph.height * 80 + 1));
    const int row = (zoomedTop - 12000) / 80;
    ASSERT_TRUE(ui.WaitFor("zoomed out", [&] { return std::abs(FirstRow(ui.Screenshot(), graph, 100, kCurve) - row) <= 1; }))
        << ui.Error();
    frame = ui.WaitWindow("tempo.mid - Tempo");
    // The menus are the main window's: it takes the keys again.
    ASSERT_TRUE(ui.Click(ui.Main().x + ui.Main().width / 2, ui.Main().y + 8)) << ui.Error();
    const std::string project = home.file("floating.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(Reopen(project));
    UiSession& again = Ui();
    const UiWindow reopened = again.WaitWindow("Tempo Graph");
    ASSERT_TRUE(reopened && again.WaitIdle()) << again.Error();
    const UiWindow back = again.WaitWindow("floating.tvp - Tempo");
    ASSERT_TRUE(back) << again.Error() << again.WindowList();
    EXPECT_EQ(back.x, frame.x) << "placed as it was saved";
    EXPECT_EQ(back.y, frame.y) << "placed as it was saved";
    EXPECT_EQ(back.width, frame.width);
    EXPECT_LE(std::abs(FirstRow(again.Screenshot(), reopened, 100, kCurve) - row), 1) << "at 80 a pixel";
    ASSERT_TRUE(again.Click(back.x + 8, back.y + 10)) << again.Error();
    EXPECT_FALSE(again.WaitMenu("Dock in Main Window").empty()) << "floating: " << again.Error();
    ASSERT_TRUE(again.Key("Escape") && again.WaitMenuClosed()) << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// Z held is zoom mode. A click then zooms both axes in around the point: the value axis to
// trunc(64 x 0.8) = 51 a pixel with the value under the click (plus 1) on the middle row, the time
// axis to ceil(96 x 1.25), held to 100 pixels a quarter (measures 400 apart). Let go of Z, a click
// selects again and zooms nothing; U takes back the time zoom, then the value zoom. A band drawn
// with Z held fits its rows' values to the height: (rows x 64) / height a pixel, centred on their
// middle value.
TEST_F(TempoViewUi, ZHeldZoomsToAClickOrABandAndLetGoTheSelectToolIsBack) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Low enough that 120.00 stays in sight at 51 a pixel.
    const int h = graph.height, y = 400, lineRow = RowOf(12000) + 20;
    const auto curveRow = [&] { return FirstRow(ui.Screenshot(), graph, 300, kCurve); };
    const auto measureGap = [&] {
        const std::vector<int> xs = MeasureLines(lineRow);
        return xs.size() >= 2 ? xs[1] - xs[0] : -1;
    };
    ASSERT_EQ(measureGap(), 384) << "four quarters at 96";
    ASSERT_TRUE(ui.Click(graph.x + 10, graph.y + 10) && ui.KeyDown("z")) << ui.Error();
    ASSERT_TRUE(ui.Click(graph.x + 200, graph.y + y)) << ui.Error();
    const int valueAt = top - y * 64 + 1;
    const int zoomedTop = HeldTop(std::min(100000, h / 2 * 51 + valueAt), 51);
    EXPECT_TRUE(ui.WaitFor("both axes zoomed in", [&] {
        return std::abs(curveRow() - (zoomedTop - 12000) / 51) <= 1 && measureGap() == 400;
    })) << ui.Error() << " row " << curveRow() << " gap " << measureGap();
    ASSERT_TRUE(ui.KeyUp("z")) << ui.Error();
    const int zoomedRow = curveRow();
    ASSERT_TRUE(ui.Click(graph.x + 300, graph.y + y) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(curveRow(), zoomedRow) << "a plain click zooms nothing";
    EXPECT_EQ(measureGap(), 400);
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the time zoom back", [&] { return measureGap() == 384; })) << ui.Error();
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the value zoom back", [&] { return std::abs(curveRow() - RowOf(12000)) <= 1; }))
        << ui.Error() << " row " << curveRow();
    // A band over rows 300 to 480, 120.00 among them: the values between fill the height.
    ASSERT_TRUE(ui.KeyDown("z") && ui.Drag(graph.x + 100, graph.y + 300, graph.x + 400, graph.y + 480) && ui.KeyUp("z"))
        << ui.Error();
    const int high = top - 300 * 64, low = std::max(800, top - 480 * 64), perPixel = (high - low) / h;
    ASSERT_GE(perPixel, 1);
    const int fitted = HeldTop(std::min(100000, h / 2 * perPixel + (high + low) / 2), perPixel);
    EXPECT_TRUE(ui.WaitFor("the band's values across the height", [&] {
        return std::abs(curveRow() - (fitted - 12000) / perPixel) <= 1;
    })) << ui.Error() << " row " << curveRow() << " wanted " << (fitted - 12000) / perPixel;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The ruler's right-click Snap Settings opens the snap page on the graph's grid: 480 ticks typed
// and OK is the eighth, snapping on, as the bar's snap menu then shows; 240 typed and Cancel
// changes nothing. The view's keys reach both: Ctrl+Shift+T the page, Ctrl+Shift+N the switch.
TEST_F(TempoViewUi, TheRulersSnapSettingsSetTheGraphsGridAndCancelKeepsIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
    ASSERT_TRUE(ruler) << ui.Error();
    const auto settings = [&](const std::string& ticks, const std::string& close) {
        ASSERT_TRUE(ui.Click(ruler.x + 200, ruler.y + ruler.height - 4, 3)) << ui.Error();
        bool picked = false;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu("Snap Se&ttings..."))
            if (item.text == "Snap Se&ttings..." && item.enabled)
                picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        ASSERT_TRUE(picked && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Snap &to")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("ctrl+a") && ui.Type(ticks) && ui.Key(close) && ui.WaitNoWindow("Snap &to")) << ui.Error();
    };
    // The snap menu's checked items.
    const auto checked = [&] {
        EXPECT_TRUE(ClickBar(kBarSnapArrow)) << ui.Error();
        std::vector<std::string> on;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu("&Eighth"))
            if (item.checked) on.push_back(item.text);
        EXPECT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        return on;
    };
    EXPECT_EQ(checked(), std::vector<std::string>{"&Quarter"}) << "a quarter, off, at first";
    ASSERT_NO_FATAL_FAILURE(settings("480", "Return"));
    EXPECT_EQ(checked(), (std::vector<std::string>{"&Snap to Grid", "&Eighth"}));
    ASSERT_NO_FATAL_FAILURE(settings("240", "Escape"));
    EXPECT_EQ(checked(), (std::vector<std::string>{"&Snap to Grid", "&Eighth"})) << "Cancel changed the grid";
    // Ctrl+Shift+T in the graph opens the same page; Ctrl+Shift+N turns the snap off.
    ASSERT_TRUE(ui.Click(graph.x + 200, graph.y + 10) && ui.Key("ctrl+shift+t")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Snap &to") && ui.Key("Escape") && ui.WaitNoWindow("Snap &to")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+n")) << ui.Error();
    EXPECT_EQ(checked(), std::vector<std::string>{"&Eighth"});
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Right scrolls the graph a line (16 pixels, 160 ticks): the measure lines move left by it and a
// stroke then lands 160 ticks later; Home goes back to the start.
TEST_F(TempoViewUi, RightScrollsALineAndAStrokeThenLandsThatMuchLater) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int row = RowOf(12000);
    const int y = PlainRow(200, row - 5, -1);
    const auto measureLines = [&] { return MeasureLines(y); };
    const auto shifted = [&](int by) {
        std::vector<int> xs;
        for (int x = 384 - by; x < graph.width; x += 384) xs.push_back(x);
        return xs;
    };
    ASSERT_EQ(measureLines(), shifted(0));
    ASSERT_TRUE(ui.Click(graph.x + 200, graph.y + y) && ui.Key("Right")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the measure lines 16 pixels left", [&] { return measureLines() == shifted(16); }))
        << ui.Error();
    ASSERT_NO_FATAL_FAILURE(PickTool("&Draw"));
    ASSERT_TRUE(ui.MouseDown(graph.x + 10, graph.y + row - 30) && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", "260 " + std::to_string(Micros(ValueAt(row - 30)))}));
    ASSERT_TRUE(ui.Key("Home")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the measure lines back", [&] { return measureLines() == shifted(0); })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The graph's own scroll bars carry its zoom controls at their far ends: below the vertical bar,
// top to bottom, the zoom mode button, tempo zoom out, its 8-pixel fader and tempo zoom in, the
// last ending level with the graph's bottom; right of the horizontal bar time zoom out, its fader
// and time zoom in, ending level with its right edge. The tempo buttons move 120.00 to the row of
// the zoomed scale (51 a pixel, then back to 64, the middle row's value kept), the time buttons
// space the measure lines 400 then 320 pixels apart (100, the most, then 80 pixels a quarter). The
// bars' arrows scroll: a line of the time bar is a quarter note, one of the tempo bar a fifth of
// the values shown. The faders zoom as they are dragged, and a Shift-click gives each the zoom
// it started at. With zoom mode on, a click in the graph zooms in.
TEST_F(TempoViewUi, TheScrollBarsScrollTheGraphAndTheZoomControlsAtTheirEndsZoomIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow timeIn = ui.WaitWindow("Time Zoom In Button"), timeOut = ui.WaitWindow("Time Zoom Out Button"),
                   timeFader = ui.WaitWindow("Time Zoom Fader"), mode = ui.WaitWindow("Zoom Mode Button"),
                   tempoIn = ui.WaitWindow("Tempo Zoom In Button"), tempoOut = ui.WaitWindow("Tempo Zoom Out Button"),
                   tempoFader = ui.WaitWindow("Tempo Zoom Fader");
    ASSERT_TRUE(timeIn && timeOut && timeFader && mode && tempoIn && tempoOut && tempoFader) << ui.WindowList();
    const int t = timeIn.width, h = graph.height;
    ASSERT_GT(t, 4);
    EXPECT_EQ(timeOut.width, t);
    EXPECT_EQ(timeFader.width, 8);
    EXPECT_EQ(timeOut.x + t, timeFader.x);
    EXPECT_EQ(timeFader.x + 8, timeIn.x);
    EXPECT_EQ(timeIn.x + t, graph.x + graph.width);
    for (const UiWindow* w : {&timeIn, &timeOut, &timeFader}) {
        EXPECT_EQ(w->height, t - 1) << w->name;
        EXPECT_GE(w->y, graph.y + graph.height) << w->name;
        EXPECT_LT(w->y, graph.y + graph.height + 2 * t) << w->name;
    }
    EXPECT_EQ(mode.y + t, tempoOut.y);
    EXPECT_EQ(tempoOut.y + t, tempoFader.y);
    EXPECT_EQ(tempoFader.height, 8);
    EXPECT_EQ(tempoFader.y + 8, tempoIn.y);
    EXPECT_EQ(tempoIn.y + tempoIn.height, graph.y + graph.height);
    for (const UiWindow* w : {&mode, &tempoOut, &tempoFader, &tempoIn}) {
        EXPECT_EQ(w->width, t - 1) << w->name;
        EXPECT_GE(w->x, graph.x + graph.width) << w->name;
        EXPECT_LT(w->x, graph.x + graph.width + 2 * t) << w->name;
    }
    const auto curveAt = [&](int wantedTop, int perPixel) {
        return ui.WaitFor("120.00 on the row of top " + std::to_string(wantedTop), [&] {
            return std::abs(FirstRow(ui.Screenshot(), graph, 100, kCurve) - (wantedTop - 12000) / perPixel) <= 1;
        });
    };
    const auto press = [&](const UiWindow& w) { return ui.Click(w.CentreX(), w.CentreY()); };

    // Tempo zoom in and out, the value at the middle row kept.
    const int zoomedTop = HeldTop(std::min(100000, (top - 64 * h / 2) + 51 * h / 2), 51);
    ASSERT_TRUE(press(tempoIn)) << ui.Error();
    EXPECT_TRUE(curveAt(zoomedTop, 51)) << ui.Error();
    int backTop = HeldTop(std::min(100000, (zoomedTop - 51 * h / 2) + 64 * h / 2), 64);
    ASSERT_TRUE(press(tempoOut)) << ui.Error();
    EXPECT_TRUE(curveAt(backTop, 64)) << ui.Error();

    // The tempo fader dragged left to its "Out" end is 100 values a pixel, the middle row's value
    // kept; dragged back right a little, fewer; Shift-clicked, the 64 it started from.
    const int coarseTop = HeldTop(std::min(100000, (backTop - 64 * h / 2) + 100 * h / 2), 100);
    ASSERT_TRUE(ui.Drag(tempoFader.CentreX(), tempoFader.CentreY(), tempoFader.CentreX() - 200, tempoFader.CentreY()))
        << ui.Error();
    EXPECT_TRUE(curveAt(coarseTop, 100)) << ui.Error();
    // A drag takes three fader lengths for the whole range: one a sixth of a length to the right
    // is 99 / 18 values a pixel fewer.
    const int d = std::max(1, tempoFader.width / 6);
    const double exact = 100.0 - 99.0 * d / (3.0 * tempoFader.width);
    const int v = static_cast<int>(exact);
    ASSERT_GT(exact - v, 0.01);
    ASSERT_LT(exact - v, 0.99);
    const int partTop = HeldTop(std::min(100000, (coarseTop - 100 * h / 2) + v * h / 2), v);
    ASSERT_TRUE(ui.Drag(tempoFader.CentreX(), tempoFader.CentreY(), tempoFader.CentreX() + d, tempoFader.CentreY()))
        << ui.Error();
    EXPECT_TRUE(curveAt(partTop, v)) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(tempoFader.CentreX(), tempoFader.CentreY(), "shift")) << ui.Error();
    backTop = HeldTop(std::min(100000, (partTop - v * h / 2) + 64 * h / 2), 64);
    EXPECT_TRUE(curveAt(backTop, 64)) << ui.Error();

    // Time zoom in and out, the now time (0) in sight, so the graph starts at 0.
    const int y = PlainRow(200, (backTop - 12000) / 64 - 5, -1);
    const auto spaced = [&](int first, int step) {
        std::vector<int> xs;
        for (int x = first; x < graph.width; x += step) xs.push_back(x);
        return xs;
    };
    ASSERT_EQ(MeasureLines(y), spaced(384, 384));
    ASSERT_TRUE(press(timeIn)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures 400 apart", [&] { return MeasureLines(y) == spaced(400, 400); })) << ui.Error();
    ASSERT_TRUE(press(timeOut)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures 320 apart", [&] { return MeasureLines(y) == spaced(320, 320); })) << ui.Error();

    // The time bar's right arrow (just left of the zoom-out button) scrolls a quarter note (80
    // pixels now); the left arrow (at the graph's left) brings it back.
    ASSERT_TRUE(ui.Click(timeOut.x - t / 2, timeOut.CentreY())) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures a quarter note left", [&] { return MeasureLines(y) == spaced(240, 320); }))
        << ui.Error();
    ASSERT_TRUE(ui.Click(graph.x + t / 2, timeOut.CentreY())) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures back", [&] { return MeasureLines(y) == spaced(320, 320); })) << ui.Error();

    // The tempo bar's down arrow (just above the zoom mode button) lowers the top by a fifth of the
    // values shown (not past where value 0 is on the last row); its up arrow (at the graph's top)
    // raises it again.
    const int step = h * 64 / 5, lowered = HeldTop(backTop - step, 64);
    ASSERT_GT(backTop - step, h * 64) << "the top is too low to scroll down a line";
    ASSERT_TRUE(ui.Click(mode.CentreX(), mode.y - t / 2)) << ui.Error();
    EXPECT_TRUE(curveAt(lowered, 64)) << ui.Error();
    ASSERT_TRUE(ui.Click(mode.CentreX(), graph.y + t / 2)) << ui.Error();
    EXPECT_TRUE(curveAt(std::min(100000, lowered + step), 64)) << ui.Error();

    // The time fader dragged up to its "In" end is 100 pixels a quarter, Shift-clicked back at the
    // 96 it started from.
    ASSERT_TRUE(ui.Drag(timeFader.CentreX(), timeFader.CentreY(), timeFader.CentreX(), timeFader.CentreY() - 200))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures 400 apart", [&] { return MeasureLines(y) == spaced(400, 400); })) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(timeFader.CentreX(), timeFader.CentreY(), "shift")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures 384 apart", [&] { return MeasureLines(y) == spaced(384, 384); })) << ui.Error();

    // Zoom mode from its button: a click in the graph then zooms the time in.
    ASSERT_TRUE(press(mode)) << ui.Error();
    ASSERT_TRUE(ui.Click(graph.x + 200, graph.y + y)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("measures further apart", [&] {
        const std::vector<int> xs = MeasureLines(y);
        return xs.size() >= 2 && xs[1] - xs[0] > 384;
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A now time moved past the view's right edge (Go to Time 5:2:000, 16320 ticks, off the measure
// lines, with the view showing width x 10 ticks) turns the page: the view then starts a tenth of its width before it,
// and the measure lines move with it.
TEST_F(TempoViewUi, ANowTimePastTheRightEdgeTurnsThePage) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int row = RowOf(12000);
    const int y = PlainRow(200, row - 5, -1);
    const auto measureLines = [&] { return MeasureLines(y); };
    const int visible = graph.width * 10, origin = 16320 - (visible + 5) / 10;
    ASSERT_GT(16320, visible) << "the view is too wide for the test";
    std::vector<int> expected;
    for (int m = 0; m * 3840 < origin + visible; ++m) {
        const int x = m * 384 - origin / 10;
        if (x >= 0 && x < graph.width && m * 3840 >= origin) expected.push_back(x);
    }
    ASSERT_TRUE(GoToTime("5:2:000")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the measure lines of the turned page", [&] { return measureLines() == expected; }))
        << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A drag in the ruler past its right end scrolls the view by lines of 16 pixels (160 ticks) for as
// long as the pointer stays out there, and the selection keeps the time it started at: back at the
// start (the now time moved away and back to 0 turns the page there), the graph shows 2000 ticks
// (column 200) to the pointer's ticks at release (column 400 of the scrolled view) selected.
TEST_F(TempoViewUi, ADragPastTheRulersEndScrollsAndTheSelectionKeepsItsStart) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow ruler = ui.WaitWindow("Editor Time Ruler");
    ASSERT_TRUE(ruler) << ui.Error();
    const int y = PlainRow(30, RowOf(12000) + 5, 1);
    ASSERT_LT(y, graph.height);
    // The first measure line, plain or inverted by the selection over it.
    const auto firstMeasureLine = [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int x = 1; x < graph.width; ++x)
            if (const uint32_t c = Rgb(shot.At(graph.x + x, graph.y + y)); c == 0xA0A0A0 || c == 0x5F5F5F) return x;
        return -1;
    };
    ASSERT_EQ(firstMeasureLine(), 384);
    const int lower = ruler.y + ruler.height * 3 / 4 - 2;
    ASSERT_TRUE(ui.MouseDown(ruler.x + 200, lower) && ui.MouseMove(ruler.x + ruler.width + 30, lower)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the view scrolled", [&] { return firstMeasureLine() != 384; })) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ruler.x + 400, lower) && ui.MouseUp()) << ui.Error();
    // Where it stopped: a whole number of lines, read from the first measure line.
    const int first = firstMeasureLine();
    ASSERT_GT(first, 0);
    const int origin = 3840 - first * 10;
    ASSERT_EQ(origin % 160, 0) << first;
    // The now time away (a page turn there) and back to 0, which turns the page to the start.
    ASSERT_TRUE(GoToTime("9:1:000") && GoToTime("1:1:000")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the view back at the start", [&] { return firstMeasureLine() == 384; })) << ui.Error();
    const int thru = (origin + 4000) / 10;
    EXPECT_TRUE(ui.WaitFor("columns 200.." + std::to_string(thru) + " selected", [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int x = 20; x < std::min(thru + 40, graph.width); ++x)
            if (x % 96 != 0 && (Rgb(shot.At(graph.x + x, graph.y + y)) == 0) != (x >= 200 && x < thru)) return false;
        return true;
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TempoViewUi, AFreeHandStrokeWritesOneTempoPerColumnVisitedAndUndoesWhole) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_NO_FATAL_FAILURE(PickTool("&Draw"));
    const int row = RowOf(12000);
    // Columns 10, 50 and 90 (ticks 100, 500, 900) 30 rows above, 20 below and on the row of 120.00;
    // the last column again on the same row writes nothing more.
    ASSERT_TRUE(ui.MouseDown(graph.x + 10, graph.y + row - 30) && ui.MouseMove(graph.x + 50, graph.y + row + 20) &&
                ui.MouseMove(graph.x + 90, graph.y + row) && ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", "100 " + std::to_string(Micros(ValueAt(row - 30))),
                                                       "500 " + std::to_string(Micros(ValueAt(row + 20))),
                                                       "900 " + std::to_string(Micros(ValueAt(row)))}));
    ASSERT_NO_FATAL_FAILURE(Undo());
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TempoViewUi, ALineFrom100To140InterpolatesAndTheEraserTakesItAwayEachAnUndoStep) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_NO_FATAL_FAILURE(PickTool("&Line"));
    // From column 0 at 100.00 to column 4 at 140.00, rows worked through the same integers as a
    // user's pixels: each column's row, then its value.
    const int r0 = RowOf(10000), r1 = RowOf(14000);
    ASSERT_TRUE(ui.Drag(graph.x + 0, graph.y + r0, graph.x + 4, graph.y + r1)) << ui.Error();
    std::vector<std::string> expected;
    for (int c = 0; c <= 4; ++c) {
        const int r = (c - 0) * (r1 - r0) / 4 + r0;
        expected.push_back(std::to_string(c * 10) + " " + std::to_string(Micros(top - r * 64)));
    }
    EXPECT_EQ(SavedTempos(), expected);
    const std::string lined = talvotest::FileBytes(song);

    // The eraser over columns 1..3 (ticks 10..30) leaves the first tempo and the last.
    ASSERT_NO_FATAL_FAILURE(PickTool("&Erase"));
    ASSERT_TRUE(ui.Drag(graph.x + 1, graph.y + 40, graph.x + 3, graph.y + 40)) << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{expected.front(), expected.back()}));

    ASSERT_NO_FATAL_FAILURE(Undo());
    EXPECT_EQ(talvotest::FileBytes(song), lined);
    ASSERT_NO_FATAL_FAILURE(Undo());
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TempoViewUi, EscapeDuringAStrokeAbandonsIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_NO_FATAL_FAILURE(PickTool("&Draw"));
    const int row = RowOf(12000);
    ASSERT_TRUE(ui.MouseDown(graph.x + 10, graph.y + row - 30) && ui.MouseMove(graph.x + 60, graph.y + row - 10) &&
                ui.Key("Escape") && ui.MouseUp())
        << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The pixels a free-hand stroke leaves once let go: the curve on the row of each tempo it wrote
// (column 10 at 30 rows above 120.00, column 50 at 20 below), none of the stroke's light blue;
// the eraser over the same columns brings back the level line of 120.00, none of its pink.
TEST_F(TempoViewUi, AStrokeLeavesTheCurveOnItsRowsAndNoneOfItsFill) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int row = RowOf(12000);
    struct Case {
        const char* tool;
        uint32_t fill;     // as the screenshot reads it
        int before, after;  // the curve's row in columns 30 and 70 afterwards
    };
    const auto fillSeen = [&](const UiScreenshot& shot, uint32_t fill) {
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < graph.height; ++y)
                if (Rgb(shot.At(graph.x + x, graph.y + y)) == fill) return true;
        return false;
    };
    for (const Case& c : {Case{"&Draw", 0xFFC080, row - 30, row + 20}, Case{"&Erase", 0xB0B0FF, row, row}}) {
        SCOPED_TRACE(c.tool);
        ASSERT_NO_FATAL_FAILURE(PickTool(c.tool));
        ASSERT_TRUE(ui.MouseDown(graph.x + 10, graph.y + row - 30) && ui.MouseMove(graph.x + 50, graph.y + row + 20) &&
                    ui.MouseUp())
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the curve on the stroke's rows", [&] {
            const UiScreenshot shot = ui.Screenshot();
            return std::abs(FirstRow(shot, graph, 30, kCurve) - c.before) <= 1 &&
                   std::abs(FirstRow(shot, graph, 70, kCurve) - c.after) <= 1 && !fillSeen(shot, c.fill);
        })) << ui.Error();
    }
    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The select tool: a drag over columns 100..300 selects 1000..3000 ticks, the graph's columns
// there inverted; a Shift or Ctrl click then moves the nearer end of the selection to it.
TEST_F(TempoViewUi, AShiftOrCtrlClickMovesTheNearerEndOfTheSelectedTime) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // A row of plain background between the grid's lines, left of the first measure line.
    const int y = PlainRow(30, RowOf(12000) + 5, 1);
    ASSERT_LT(y, graph.height);
    const auto band = [&](int from, int to) {
        return ui.WaitFor("the columns " + std::to_string(from) + ".." + std::to_string(to) + " inverted", [&] {
            const UiScreenshot shot = ui.Screenshot();
            for (int x = 20; x < 500; ++x)
                if (x != 96 && x != 192 && x != 288 && x != 384 && x != 480 &&
                    (Rgb(shot.At(graph.x + x, graph.y + y)) == 0) != (x >= from && x < to))
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(ui.Drag(graph.x + 100, graph.y + y, graph.x + 300, graph.y + y)) << ui.Error();
    EXPECT_TRUE(band(100, 300)) << ui.Error();
    const struct {
        int x;
        const char* modifier;
        int from, to;
    } steps[] = {
        {250, "shift", 100, 250},  // nearer the end
        {120, "ctrl", 120, 250},   // nearer the start
        {400, "shift", 120, 400},  // past the end
        {50, "ctrl", 50, 400},     // before the start
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(ui.ClickWith(graph.x + step.x, graph.y + y, step.modifier)) << ui.Error();
        EXPECT_TRUE(band(step.from, step.to)) << ui.Error() << " " << step.modifier << " at " << step.x;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

constexpr const char* kTwoTempos =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Tempo, 600000\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 120, Note_off_c, 0, 60, 0\n"
    "2, 7680, End_track\n"
    "0, 0, End_of_file\n";

class TempoListUi : public talvotest::EditSongTest {};

// The bar picks the tools as the graph's menu does: a free-hand point, a straight line, the
// eraser. The snap's menu sets an eighth (480 ticks) and turns the snap on, so free-hand points
// land on its multiples (300 and 600 on 480, the later one staying; 900 on 960); the snap button
// turns it off again and a point lands where it is drawn.
TEST_F(TempoViewUi, TheBarPicksTheToolsAndItsSnapPutsFreeHandPointsOnTheGrid) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int row = RowOf(12000);
    const auto tempo = [&](int ticks, int rowAt) { return std::to_string(ticks) + " " + std::to_string(Micros(ValueAt(rowAt))); };
    ASSERT_TRUE(ClickBar(kBarDraw) && ui.MouseDown(graph.x + 10, graph.y + row - 30) && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", tempo(100, row - 30)}));
    ASSERT_NO_FATAL_FAILURE(Undo());

    ASSERT_TRUE(ClickBar(kBarSnapArrow)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("&Eighth"))
        if (item.text == "&Eighth" && item.enabled) picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(graph.x + 30, graph.y + row - 10) && ui.MouseMove(graph.x + 60, graph.y + row - 20) &&
                ui.MouseMove(graph.x + 90, graph.y + row + 10) && ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", tempo(480, row - 20), tempo(960, row + 10)}));
    ASSERT_NO_FATAL_FAILURE(Undo());

    ASSERT_TRUE(ClickBar(kBarSnap) && ui.MouseDown(graph.x + 30, graph.y + row - 10) && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", tempo(300, row - 10)}));

    ASSERT_TRUE(ClickBar(kBarLine) && ui.Drag(graph.x + 40, graph.y + row - 4, graph.x + 42, graph.y + row - 4)) << ui.Error();
    EXPECT_EQ(SavedTempos(), (std::vector<std::string>{"0 500000", tempo(300, row - 10), tempo(400, row - 4)}));

    // The eraser from column 20 to 50 takes both; the select tool then only selects.
    ASSERT_TRUE(ClickBar(kBarErase) && ui.Drag(graph.x + 20, graph.y + 40, graph.x + 50, graph.y + 40)) << ui.Error();
    EXPECT_EQ(SavedTempos(), std::vector<std::string>{"0 500000"});
    const std::string erased = talvotest::FileBytes(song);
    ASSERT_TRUE(ClickBar(kBarSelect) && ui.Drag(graph.x + 20, graph.y + row - 30, graph.x + 80, graph.y + row - 30))
        << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), erased);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A line clicked moves the now time to its tempo; Enter edits it; Delete removes the selected tempo as one undo
// step, but never the first.
TEST_F(TempoListUi, AClickedLineMovesTheNowTimeEnterEditsItAndDeleteRemovesIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kTwoTempos, "list.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vp")) << ui.Error();
    // The list opens hidden; the bar's last button shows it beside a narrower graph and hides
    // it again, the graph back at its width.
    const UiWindow bar = ui.WaitWindow("Tempo Tools"), graph = ui.WaitWindow("Tempo Graph");
    ASSERT_TRUE(bar && graph && ui.WaitIdle()) << ui.Error();
    const auto graphWidth = [&] {
        const std::vector<UiWindow> found = ui.FindWindows("Tempo Graph");
        return found.empty() ? -1 : found.front().width;
    };
    const auto listShown = [&] {
        const std::vector<UiWindow> found = ui.FindWindows("Tempo List");
        return !found.empty() && found.front().width > 8;
    };
    EXPECT_FALSE(listShown());
    ASSERT_TRUE(ClickTempoBar(ui, bar, kBarList)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the list beside a narrower graph", [&] { return listShown() && graphWidth() < graph.width; }))
        << ui.Error();
    ASSERT_TRUE(ClickTempoBar(ui, bar, kBarList)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the graph at its width", [&] { return !listShown() && graphWidth() == graph.width; }))
        << ui.Error();
    ASSERT_TRUE(ClickTempoBar(ui, bar, kBarList)) << ui.Error();
    const UiWindow list = ui.WaitWindow("Tempo List");
    ASSERT_TRUE(list && ui.WaitFor("the list shown", listShown) && ui.WaitIdle()) << ui.Error();
    const auto column = [&] {
        const UiScreenshot shot = ui.Screenshot();
        std::vector<uint32_t> c;
        for (int y = 0; y < list.height; ++y) c.push_back(Rgb(shot.At(list.x + list.width - 4, list.y + y)));
        return c;
    };
    const std::vector<uint32_t> plain = column();
    // Line 0 selected: the rows that change colour are its band, and its height is the lines'.
    ASSERT_TRUE(ui.Click(list.x + list.width - 4, list.y + 2)) << ui.Error();
    int height = 0;
    ASSERT_TRUE(ui.WaitFor("line 0 highlighted", [&] {
        const std::vector<uint32_t> now = column();
        height = 0;
        while (height < list.height && now[size_t(height)] != plain[size_t(height)]) ++height;
        return height > 4;
    })) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited) << "the first tempo stays";

    ASSERT_TRUE(ui.Click(list.x + list.width - 4, list.y + height + height / 2)) << ui.Error();
    EXPECT_EQ(NowTicks(), 3840);
    // Enter edits that line's tempo through the tempo dialog: 90.00 is 666667 microseconds.
    ASSERT_TRUE(ui.Click(list.x + list.width - 4, list.y + height + height / 2) && ui.Key("Return") &&
                ui.WaitWindow("&Change the tempo") && ui.Key("alt+t") && ui.Key("Home shift+End") &&
                ui.Type("90") && ui.Key("Return") && ui.WaitNoWindow("&Change the tempo"))
        << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Tempo\" {print $2, $4}'"),
              (std::vector<std::string>{"0 500000", "3840 666667"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    ASSERT_EQ(talvotest::FileBytes(song), unedited);
    ASSERT_TRUE(ui.Click(list.x + list.width - 4, list.y + height + height / 2) && ui.Key("Delete")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Tempo\" {print $2, $4}'"),
              std::vector<std::string>{"0 500000"});
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A side stick on every beat of four measures: its onsets, rendered by a synthesizer of its own,
// show where the strokes put the beats.
constexpr const char* kBeatsSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 9, 37, 120\n2, 120, Note_off_c, 9, 37, 0\n2, 960, Note_on_c, 9, 37, 120\n2, 1080, Note_off_c, 9, 37, 0\n"
    "2, 1920, Note_on_c, 9, 37, 120\n2, 2040, Note_off_c, 9, 37, 0\n2, 2880, Note_on_c, 9, 37, 120\n2, 3000, Note_off_c, 9, 37, 0\n"
    "2, 3840, Note_on_c, 9, 37, 120\n2, 3960, Note_off_c, 9, 37, 0\n2, 4800, Note_on_c, 9, 37, 120\n2, 4920, Note_off_c, 9, 37, 0\n"
    "2, 5760, Note_on_c, 9, 37, 120\n2, 5880, Note_off_c, 9, 37, 0\n2, 6720, Note_on_c, 9, 37, 120\n2, 6840, Note_off_c, 9, 37, 0\n"
    "2, 7680, Note_on_c, 9, 37, 120\n2, 7800, Note_off_c, 9, 37, 0\n2, 8640, Note_on_c, 9, 37, 120\n2, 8760, Note_off_c, 9, 37, 0\n"
    "2, 9600, Note_on_c, 9, 37, 120\n2, 9720, Note_off_c, 9, 37, 0\n2, 10560, Note_on_c, 9, 37, 120\n2, 10680, Note_off_c, 9, 37, 0\n"
    "2, 11520, Note_on_c, 9, 37, 120\n2, 11640, Note_off_c, 9, 37, 0\n2, 12480, Note_on_c, 9, 37, 120\n2, 12600, Note_off_c, 9, 37, 0\n"
    "2, 13440, Note_on_c, 9, 37, 120\n2, 13560, Note_off_c, 9, 37, 0\n2, 14400, Note_on_c, 9, 37, 120\n2, 14520, Note_off_c, 9, 37, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

class TempoViewRendered : public TempoViewUi {
protected:
    const char* SongText() const override { return kBeatsSong; }
};

TEST_F(TempoViewRendered, TheBeatsOfAStrokedTempoMapSoundWhereItsTemposPutThem) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    TALVO_REQUIRE_COMMAND("aubioonset");
    const std::string python = talvotest::CheckPasses("/usr/bin/python3 -c 'import mido'") ? "/usr/bin/python3" : "python3";
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses(python + " -c 'import mido'"),
                       "the MIDI library for Python (python3-mido) is not installed");
    const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    TALVO_REQUIRE_TOOL(talvotest::FileBytes(font).size() > 0, "the sound font (timgm6mb-soundfont) is not installed");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // A line from 100.00 up to 140.00 over the first 300 columns, then free hand down to the
    // rows of 90.00 and 110.00 over the next ones.
    ASSERT_NO_FATAL_FAILURE(PickTool("&Line"));
    ASSERT_TRUE(ui.Drag(graph.x + 0, graph.y + RowOf(10000), graph.x + 300, graph.y + RowOf(14000))) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(PickTool("&Draw"));
    ASSERT_TRUE(ui.MouseDown(graph.x + 320, graph.y + RowOf(12000)) && ui.MouseMove(graph.x + 420, graph.y + RowOf(9000)) &&
                ui.MouseMove(graph.x + 520, graph.y + RowOf(11000)) && ui.MouseUp())
        << ui.Error();
    const std::vector<std::string> tempos = SavedTempos();
    ASSERT_GT(tempos.size(), 20u) << "the strokes wrote their tempos";

    const std::string wav = home.file("beats.wav");
    ASSERT_TRUE(talvotest::RunTool("fluidsynth -ni -r 44100 -F '" + wav + "' '" + font + "' '" + song + "'").Ok());
    std::vector<double> expected;
    for (const std::string& line : talvotest::ToolLines(
             python + " -c \"import mido,sys\nt=0\nfor m in mido.MidiFile(sys.argv[1]):\n t+=m.time\n if m.type=='note_on' "
                      "and m.velocity>0: print(t)\" '" + song + "'"))
        expected.push_back(std::strtod(line.c_str(), nullptr));
    ASSERT_EQ(expected.size(), 16u);
    std::istringstream found(talvotest::ToolOutput("aubioonset -t 0.6 -i '" + wav + "'"));
    std::vector<double> onsets;
    for (double t; found >> t;) onsets.push_back(t);
    ASSERT_EQ(onsets.size(), expected.size()) << talvotest::ToolOutput("aubioonset -t 0.6 -i '" + wav + "'");
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(onsets[i], expected[i], 0.020) << "beat " << i;
    // The strokes moved the beats: the last comes well off where 120 a minute puts it.
    EXPECT_GT(std::abs(expected.back() - 7.5), 0.2);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
