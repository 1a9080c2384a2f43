// The navigator over the track window as a user drives it: one bar row per track, a Ctrl-click
// that moves the now time only while Ctrl is held at the release, an Alt-band that zooms the clip
// pane's time and rows to it, and a drag of the rectangle's body that scrolls the clip pane by the
// navigator's own scale. The clip pane is zoomed in twice
// first (15.625 pixels a quarter), so the project and the pane's span, dragged, fit the navigator
// at its finest scale, 20 pixels a quarter; every pixel is worked out here from that.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

// Last: Xlib's macros would clash with the headers above.
#include "tests/support/UiResources.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kBar = 17;
constexpr uint32_t kClipBody = 0xE8CCA8, kNavBackground = 0xBAAFA7, kRulerBackground = 0x94857A,
                   kContents = 0x602010;
// The ruler's background with the now line's grey (192, 192, 192) XORed in.
constexpr uint32_t kRulerNowLine = 0x94857A ^ 0xC0C0C0;
constexpr double kNavPpq = 20.0, kPanePpq = 15.625;

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }
int TickX(double ppq, double ticks) { return int(std::floor(ppq * ticks / 960.0 + 0.5)); }

// Two tracks, the first with a clip from 0 to tick 10560 (key 127 at 9600), the second with one
// note at 1920.
const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
    "2, 10560, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 1920, Note_on_c, 0, 40, 100\n3, 2880, Note_off_c, 0, 40, 0\n"
    "3, 2880, End_track\n"
    "0, 0, End_of_file\n";

UiWindow HorizontalBar(UiSession& ui, const UiWindow& clips) {
    UiWindow bar;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.height == kBar && w.width > 60 && w.y > clips.y + clips.height && w.x >= clips.x - 2 && w.x <= clips.x + 2)
            bar = w;
    return bar;
}

TEST(NavigatorUi, RowsNowTimeAndTheRectanglesDragFollowTheNavigatorsScale) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow nav = ui.WaitWindow("Navigator"), clips = ui.WaitWindow("Clips"), ruler = ui.WaitWindow("Time Ruler");
    const UiWindow pane = ui.WaitWindow("Tracks"), keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(nav && clips && ruler && pane && keys && ui.WaitIdle()) << ui.Error();
    EXPECT_LT(nav.y + nav.height, ruler.y) << "the navigator lies over the ruler's row";

    const UiWindow bar = HorizontalBar(ui, clips);
    ASSERT_TRUE(bar);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ui.Click(bar.x + bar.width + kBar + 8 + kBar / 2, bar.y + kBar / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }

    // Rows of 4 pixels: the first track's bar from x 0 to TickX(10560), the second's from its note.
    {
        const UiScreenshot shot = ui.Screenshot();
        auto at = [&](int x, int y) { return Rgb(shot.At(nav.x + x, nav.y + y)); };
        const int end1 = TickX(kNavPpq, 10560), start2 = TickX(kNavPpq, 1920), end2 = TickX(kNavPpq, 2880);
        EXPECT_EQ(at(30, 2), kClipBody) << "the first track's clip";
        EXPECT_EQ(at(end1 - 2, 2), kClipBody) << "to its end";
        EXPECT_NE(at(end1 + 3, 2), kClipBody) << "and no further";
        EXPECT_EQ(at(start2 + 2, 6), kClipBody) << "the second track's clip";
        EXPECT_EQ(at(start2 - 3, 6), kNavBackground) << "starts at its note";
        EXPECT_EQ(at(end2 + 3, 6), kNavBackground) << "and ends with it";
        EXPECT_EQ(at(30, 20), kNavBackground) << "no row below the tracks";
    }

    // A Ctrl-click whose Ctrl is let go before the release leaves the now time; one held through
    // it moves the now time to the clicked x: 40 pixels at 20 a quarter, 1920 ticks.
    const int nowRulerX = TickX(kPanePpq, 1920);
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.MouseDown(nav.x + 60, nav.y + 20) && ui.KeyUp("ctrl") && ui.MouseUp())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_NE(Rgb(ui.PixelAt(ruler.x + TickX(kPanePpq, 2880), ruler.y + 3)), kRulerNowLine)
        << "Ctrl let go early: no move";
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.MouseDown(nav.x + 40, nav.y + 20) && ui.MouseUp() && ui.KeyUp("ctrl"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(Rgb(shot.At(ruler.x + nowRulerX, ruler.y + 3)), kRulerNowLine) << "the now line at tick 1920";
        EXPECT_NE(Rgb(shot.At(ruler.x + nowRulerX + 1, ruler.y + 3)), kRulerNowLine);
    }

    // The rectangle's body dragged 50 pixels right: the pane starts at 50 pixels at 20 a
    // quarter, 2400 ticks, and key 127 lies at TickX(15.625, 9600 - 2400).
    ASSERT_TRUE(ui.Drag(nav.x + 20, nav.y + 3, nav.x + 70, nav.y + 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int innerTop = clips.y + (keys.y - pane.y) + 1;
    const int x127 = clips.x + TickX(kPanePpq, 9600 - 2400);
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(Rgb(shot.At(x127, innerTop)), kContents) << "key 127 after the drag";
        EXPECT_NE(Rgb(shot.At(x127 - 1, innerTop)), kContents);
    }

    // The navigator keeps the pane's range in view: its end, 2400 ticks plus the pane's width in
    // time (floor(width x 960 x 65536 / 15.625 + 0.5)), past the navigator's client width moves the
    // navigator's origin on by that many pixels' ticks.
    const double navPpu = kNavPpq / 62914560.0;
    const long long visibleEnd = 2400LL * 65536 + (long long)std::floor(double(clips.width) * 960.0 * 65536.0 / kPanePpq + 0.5);
    const int xEnd = int(double(visibleEnd) * navPpu);
    // Its scroll bar (two rows and the pane's row capacity do not fit 40 pixels) takes kBar.
    const int navClient = nav.width - kBar;
    const long long navOrigin = xEnd > navClient ? (long long)std::floor(double(xEnd - navClient) * 960.0 / kNavPpq + 0.5) << 16 : 0;

    // An Alt-band over both rows from x 10 to 110 shows 100 pixels of the navigator's time across
    // the pane: the ruler's zoom is width x 960 / 4800, the pane starts at the band's left (on a
    // sample), and measure 2 lies at truncate((3840 ticks - start) x zoom); both rows share the
    // pane's height.
    ASSERT_TRUE(ui.KeyDown("alt") && ui.MouseDown(nav.x + 10, nav.y + 1) && ui.MouseMove(nav.x + 60, nav.y + 4) &&
                ui.MouseMove(nav.x + 110, nav.y + 7) && ui.MouseUp() && ui.KeyUp("alt"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const double zoom = double(float(double(ruler.width) * 960.0 / 4800.0));
    const double ppu = zoom * double(1.0f / 62914560.0f);
    const long long start = (long long)(10.0 / navPpu + 0.5) + navOrigin;
    const int measure2 = int((long long)(double(3840LL * 65536 - start) * ppu));
    const UiScreenshot banded = ui.Screenshot();
    int top = ruler.y + 1;
    while (top < ruler.y + ruler.height && Rgb(banded.At(ruler.x + measure2, top)) == kRulerBackground) ++top;
    ASSERT_LT(top + 2, ruler.y + ruler.height) << "no tick at x " << measure2;
    EXPECT_NE(Rgb(banded.At(ruler.x + measure2 - 1, top + 2)), kRulerBackground);
    EXPECT_NE(Rgb(banded.At(ruler.x + measure2 - 1, top + 2)), Rgb(banded.At(ruler.x + measure2, top + 2)));
    EXPECT_EQ(Rgb(banded.At(ruler.x + measure2 - 5, top + 2)), kRulerBackground);
    const UiWindow keysNow = ui.WaitWindow("Keys"), bassNow = ui.WaitWindow("Bass");
    ASSERT_TRUE(keysNow && bassNow) << ui.Error();
    EXPECT_EQ(keysNow.height, clips.height / 2);
    EXPECT_EQ(bassNow.height, clips.height / 2);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Twelve tracks, track k with one note from 960 k to 960 k + 480: at 20 pixels a quarter its bar
// spans x 20 k to 20 k + 10.
std::string StaircaseSong(int tracks) {
    std::string csv = "0, 0, Header, 1, " + std::to_string(tracks + 1) + ", 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int k = 0; k < tracks; ++k) {
        const std::string t = std::to_string(k + 2), on = std::to_string(960 * k), off = std::to_string(960 * k + 480);
        csv += t + ", 0, Start_track\n" + t + ", " + on + ", Note_on_c, 0, 60, 100\n" + t + ", " + off +
               ", Note_off_c, 0, 60, 0\n" + t + ", " + off + ", End_track\n";
    }
    return csv + "0, 0, End_of_file\n";
}

struct NavigatorSession {
    talvotest::TempDir home;
    std::unique_ptr<UiSession> ui;
    UiWindow nav, clips;
    bool Open(const std::string& songCsv, int zoomIns = 1) {
        const std::string csv = home.file("song.csv"), song = home.file("song.mid");
        std::ofstream(csv) << songCsv;
        if (!talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok()) return false;
        return Start(song, zoomIns);
    }
    // The program (again, after quitting one that runs) with the file, its clip pane zoomed in.
    bool Start(const std::string& file, int zoomIns) {
        if (ui && ui->Quit() != 0) return false;
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{file});
        if (!ui->Start()) return false;
        nav = ui->WaitWindow("Navigator");
        clips = ui->WaitWindow("Clips");
        if (!nav || !clips || !ui->WaitIdle()) return false;
        // The clip pane zoomed in once, so the staircase fits the navigator at 20 pixels a quarter.
        const UiWindow bar = HorizontalBar(*ui, clips);
        for (int i = 0; i < zoomIns; ++i)
            if (!bar || !ui->Click(bar.x + bar.width + kBar + 8 + kBar / 2, bar.y + kBar / 2) || !ui->WaitIdle()) return false;
        return true;
    }
    // Opens the navigator's menu, checks which item of group is checked and chooses choose.
    bool Choose(const std::string& choose, const std::vector<std::string>& group, const std::string& checked) {
        if (!ui->Click(nav.x + 100, nav.y + 20, 3)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui->WaitMenu(choose);
        bool ok = !items.empty();
        const talvotest::UiMenuItem* target = nullptr;
        for (const auto& item : items) {
            for (const std::string& g : group)
                if (item.text == g && item.checked != (g == checked)) {
                    ADD_FAILURE() << g << (item.checked ? " checked" : " not checked");
                    ok = false;
                }
            if (item.text == choose) target = &item;
        }
        if (!target) return false;
        return ui->Click((target->left + target->right) / 2, (target->top + target->bottom) / 2) && ui->WaitMenuClosed() &&
               ui->WaitIdle() && ok;
    }
    // The track whose bar the navigator's row at y shows, from the staircase's bars; -1 for none.
    int TrackAtY(int y) {
        const UiScreenshot shot = ui->Screenshot();
        for (int k = 0; k < 12; ++k)
            if (Rgb(shot.At(nav.x + 20 * k + 5, nav.y + y)) == kClipBody) return k;
        return -1;
    }
};

TEST(NavigatorUi, TheScrollBarAndTheWheelScrollTheRowsOneAtATime) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12))) << (s.ui ? s.ui->Error() : "csvmidi");
    UiSession& ui = *s.ui;
    EXPECT_EQ(s.TrackAtY(2), 0);
    EXPECT_EQ(s.TrackAtY(6), 1);
    // Rows of 4 pixels: 12 rows do not fit 40 pixels, so the bar is shown at the right.
    const int arrowX = s.nav.x + s.nav.width - kBar / 2, downY = s.nav.y + s.nav.height - 4, upY = s.nav.y + 4;
    struct Step {
        const char* what;
        std::function<bool()> act;
        int first;
    };
    const Step steps[] = {
        {"the down arrow", [&] { return ui.Click(arrowX, downY); }, 1},
        {"again", [&] { return ui.Click(arrowX, downY); }, 2},
        {"the wheel up", [&] { return ui.Click(s.nav.x + 100, s.nav.y + 20, 4); }, 1},
        {"the wheel down", [&] { return ui.Click(s.nav.x + 100, s.nav.y + 20, 5); }, 2},
        {"the up arrow", [&] { return ui.Click(arrowX, upY); }, 1},
        {"the up arrow again", [&] { return ui.Click(arrowX, upY); }, 0},
        {"the up arrow at the top", [&] { return ui.Click(arrowX, upY); }, 0},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.act() && ui.WaitIdle()) << step.what << ": " << ui.Error();
        EXPECT_EQ(s.TrackAtY(2), step.first) << step.what;
        EXPECT_EQ(s.TrackAtY(6), step.first + 1) << step.what;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(NavigatorUi, ItsMenuSetsTheRowHeight) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12))) << (s.ui ? s.ui->Error() : "csvmidi");
    const std::vector<std::string> rows{"&Small Rows", "&Medium Rows", "&Large Rows"};
    // Which track's bar each y shows: rows of 4, 7 and 2 pixels, each bar outlined in black.
    struct Step {
        const char* choose;
        const char* checked;
        std::vector<std::pair<int, int>> yTrack;
    };
    const Step steps[] = {
        {nullptr, nullptr, {{2, 0}, {6, 1}, {9, 2}, {14, 3}}},
        {"&Large Rows", "&Medium Rows", {{2, 0}, {9, 1}, {16, 2}, {23, 3}}},
        {"&Small Rows", "&Large Rows", {{1, 0}, {3, 1}, {5, 2}, {23, 11}}},
        {"&Medium Rows", "&Small Rows", {{2, 0}, {6, 1}, {9, 2}, {14, 3}}},
    };
    for (const Step& step : steps) {
        if (step.choose) {
            ASSERT_TRUE(s.Choose(step.choose, rows, step.checked)) << step.choose << ": " << s.ui->Error();
        }
        for (auto [y, track] : step.yTrack)
            EXPECT_EQ(s.TrackAtY(y), track) << (step.choose ? step.choose : "at first") << ", y " << y;
    }
    EXPECT_EQ(s.ui->Quit(), 0) << s.ui->Error();
}

// A saved project keeps the navigator's row height and zoom limit: the record's words at 152 and
// 156 hold each one above its value (Large Rows is 2, Zoom Limit 10 is 2), and the project
// opened again shows rows of 7 pixels with both items checked.
TEST(NavigatorUi, ItsRowHeightAndZoomLimitComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("python3");
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12))) << (s.ui ? s.ui->Error() : "csvmidi");
    const std::vector<std::string> rows{"&Small Rows", "&Medium Rows", "&Large Rows"};
    const std::vector<std::string> limits{"Zoom Limit &20", "Zoom Limit 1&5", "Zoom Limit 1&0",
                                          "Zoom Limit &5",  "Zoom Limit &1",  "&No Zoom Limit"};
    ASSERT_TRUE(s.Choose("&Large Rows", rows, "&Medium Rows")) << s.ui->Error();
    ASSERT_TRUE(s.Choose("Zoom Limit 1&0", limits, "&No Zoom Limit")) << s.ui->Error();
    const std::string saved = s.home.file("saved.tvp");
    ASSERT_TRUE(s.ui->AnswerFileDialog("fa", "Save As", saved)) << s.ui->Error();
    const std::string words = talvotest::ToolOutput(
        "python3 -c \"import struct,sys,uuid\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "at=b.find(uuid.UUID('BDDF8622-A741-4FD1-979F-AEFA6C76C1FD').bytes_le)+20\n"
        "print(*struct.unpack('<ii',b[at+152:at+160]))\" '" + saved + "'");
    EXPECT_EQ(words, "3 3\n");
    ASSERT_TRUE(s.Start(saved, 1)) << s.ui->Error();
    for (auto [y, track] : {std::pair{2, 0}, {9, 1}, {16, 2}})
        EXPECT_EQ(s.TrackAtY(y), track) << "opened again, y " << y;
    ASSERT_TRUE(s.Choose("&Medium Rows", rows, "&Large Rows")) << s.ui->Error();
    ASSERT_TRUE(s.Choose("&No Zoom Limit", limits, "Zoom Limit 1&0")) << s.ui->Error();
    EXPECT_EQ(s.ui->Quit(), 0) << s.ui->Error();
}

// The rectangle's body dragged down: while it still meets the view only the clip pane scrolls;
// once it lies wholly below the view's 40 pixels the navigator scrolls itself by the rows the
// rectangle moved meanwhile (from top 31 to 51: rows 7 to 12, five rows). The staircase with the
// pane zoomed in twice: the rectangle from (1, 1) to below the view, rows of 4.
TEST(NavigatorUi, TheRectangleDraggedBelowTheViewScrollsItByRows) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12), 2)) << (s.ui ? s.ui->Error() : "csvmidi");
    UiSession& ui = *s.ui;
    const uint32_t tracker = Rgb(ui.PixelAt(s.nav.x + 150, s.nav.y));
    // The outline lies a pixel outside the rectangle.
    auto outlineTop = [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int y = 0; y < 40; ++y)
            if (Rgb(shot.At(s.nav.x + 150, s.nav.y + y)) == tracker) return y;
        return -1;
    };
    struct Step {
        const char* what;
        std::vector<int> tops;  // where each move puts the rectangle's top
        int firstRow;           // the navigator's first row afterwards
    };
    const Step steps[] = {
        {"within the view", {21}, 0},
        {"past the bottom", {31, 51}, 5},
    };
    for (const Step& step : steps) {
        const int top = outlineTop(), x = s.nav.x + 200, y = s.nav.y + top + 2;
        ASSERT_GE(top, 0) << step.what;
        bool ok = ui.MouseDown(x, y);
        for (int to : step.tops) ok = ok && ui.MouseMove(x, y + to - (top + 1));
        ASSERT_TRUE(ok && ui.MouseUp() && ui.WaitIdle()) << step.what << ": " << ui.Error();
        EXPECT_EQ(s.TrackAtY(2), step.firstRow) << step.what;
        EXPECT_EQ(s.TrackAtY(6), step.firstRow + 1) << step.what;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// One track with a quarter at quarter 40, one with a note at quarter 100: fitted to the
// navigator's width the scale is about 6 pixels a quarter, and a zoom limit of 10 keeps it at 10,
// so the first bar then runs from x 400 to 410 (its outline at both ends), right of the rectangle.
TEST(NavigatorUi, AZoomLimitKeepsTheScaleFromGoingCoarser) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    NavigatorSession s;
    const std::string song =
        "0, 0, Header, 1, 3, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 38400, Note_on_c, 0, 60, 100\n2, 39360, Note_off_c, 0, 60, 0\n2, 39360, End_track\n"
        "3, 0, Start_track\n3, 96000, Note_on_c, 0, 60, 100\n3, 96480, Note_off_c, 0, 60, 0\n3, 96480, End_track\n"
        "0, 0, End_of_file\n";
    ASSERT_TRUE(s.Open(song)) << (s.ui ? s.ui->Error() : "csvmidi");
    auto body = [&](int x) { return Rgb(s.ui->PixelAt(s.nav.x + x, s.nav.y + 2)) == kClipBody; };
    EXPECT_FALSE(body(405)) << "fitted, the bar lies further left";
    const std::vector<std::string> limits{"Zoom Limit &20", "Zoom Limit 1&5", "Zoom Limit 1&0",
                                          "Zoom Limit &5",  "Zoom Limit &1",  "&No Zoom Limit"};
    ASSERT_TRUE(s.Choose("Zoom Limit 1&0", limits, "&No Zoom Limit")) << s.ui->Error();
    for (auto [x, inside] : {std::pair{399, false}, {401, true}, {409, true}, {411, false}})
        EXPECT_EQ(body(x), inside) << "at 10 pixels a quarter, x " << x;
    ASSERT_TRUE(s.Choose("&No Zoom Limit", limits, "Zoom Limit 1&0")) << s.ui->Error();
    EXPECT_FALSE(body(405)) << "fitted again";
    EXPECT_EQ(s.ui->Quit(), 0) << s.ui->Error();
}

// The rectangle's outline starts at the pane's first time and row: x TimeToPixel(start), y the
// first row's top. The staircase with the pane zoomed in twice: 20 pixels a quarter, rows of 4.
TEST(NavigatorUi, ShiftLocksABodyDragToTheAxisOfItsFirstMovement) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12), 2)) << (s.ui ? s.ui->Error() : "csvmidi");
    UiSession& ui = *s.ui;
    const uint32_t tracker = Rgb(ui.PixelAt(s.nav.x + 150, s.nav.y));
    // The outline's left column (scanned along y 30) and top row (scanned down x 150); at x 0 the
    // now line is XORed over it.
    auto outline = [&](int* left, int* top) {
        const UiScreenshot shot = ui.Screenshot();
        *left = *top = -1;
        for (int x = 0; x < 300 && *left < 0; ++x)
            if (const uint32_t c = Rgb(shot.At(s.nav.x + x, s.nav.y + 30)); c == tracker || c == (tracker ^ 0xC0C0C0)) *left = x;
        for (int y = 0; y < 30 && *top < 0; ++y)
            if (Rgb(shot.At(s.nav.x + 150, s.nav.y + y)) == tracker) *top = y;
    };
    int left = 0, top = 0;
    outline(&left, &top);
    ASSERT_EQ(left, 0);
    ASSERT_EQ(top, 0);
    struct Step {
        const char* what;
        int firstDx, firstDy, dx, dy;
        bool shiftUpBetween;
        int left, top;
    };
    const Step steps[] = {
        // A first move down locks the time: the pane scrolls two rows (8 pixels) and not in time.
        {"down first", 0, 4, 50, 8, false, 0, 8},
        // A first move right locks the rows: the pane scrolls 50 pixels' time and keeps its rows.
        {"right first", 4, 0, 50, 8, false, 50, 8},
        // Shift let go during the drag frees both: 30 pixels and two rows more.
        {"Shift let go", 0, 4, 30, 8, true, 80, 16},
    };
    for (const Step& step : steps) {
        const int x0 = s.nav.x + 200, y0 = s.nav.y + 24;
        ASSERT_TRUE(ui.KeyDown("shift") && ui.MouseDown(x0, y0) && ui.MouseMove(x0 + step.firstDx, y0 + step.firstDy) &&
                    (!step.shiftUpBetween || ui.KeyUp("shift")) && ui.MouseMove(x0 + step.dx, y0 + step.dy) &&
                    ui.MouseUp() && (step.shiftUpBetween || ui.KeyUp("shift")) && ui.WaitIdle())
            << step.what << ": " << ui.Error();
        outline(&left, &top);
        EXPECT_EQ(left, step.left) << step.what;
        EXPECT_EQ(top, step.top) << step.what;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(NavigatorUi, ThePointerShowsWhatAPressWouldDragByTheRectanglesPart) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    XDisplay* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(talvotest::ServerCursor(probe)) << "no libXfixes to read the server's cursor with (package libxfixes3)";
    NavigatorSession s;
    ASSERT_TRUE(s.Open(StaircaseSong(12), 2)) << (s.ui ? s.ui->Error() : "csvmidi");
    UiSession& ui = *s.ui;
    auto pictureAt = [&](int x, int y) {
        if (!ui.MouseMove(s.nav.x + x, s.nav.y + y) || !ui.WaitIdle()) return talvotest::CursorPicture{};
        return talvotest::ServerCursor(probe);
    };
    // The rectangle is (1, 1) to (496, 48): 4-pixel handles at its corners and edge middles
    // (the bottom ones lie below the 40-pixel view).
    struct Spot {
        const char* what;
        int x, y;
        int group;
    };
    const Spot spots[] = {
        {"top-left corner", 2, 2, 0},   {"top-right corner", 493, 2, 1}, {"top edge", 247, 2, 2},
        {"left edge", 2, 23, 3},        {"right edge", 493, 23, 3},      {"body", 200, 20, 4},
        {"beside the rectangle", 560, 20, 5},
    };
    std::vector<talvotest::CursorPicture> seen;
    for (const Spot& spot : spots) {
        seen.push_back(pictureAt(spot.x, spot.y));
        EXPECT_GT(seen.back().width, 0) << spot.what;
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_EQ(seen[i] == seen[j], spots[i].group == spots[j].group) << spots[i].what << " and " << spots[j].what;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    XCloseDisplay(probe);
}

}  // namespace
