// The floating transport panel as a user meets it: View > Transport Toolbars > Large Transport
// shows it at (100, 100) without a title bar; a click on play plays, the button shows its
// checked face and the now slider's thumb stands at the measure the now time is in, over a range
// of one step a measure; stop leaves the now time where it stopped; the loop and auto punch
// buttons switch Transport > Loop Playback and Auto Punch; the now time and the tempo are typed into
// its fields; the keys stay with the main window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"
#include "tests/ui_frame/SettingsStore.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// The faces of the panel's buttons (resources' bitmaps): the plain ground and the checked one.
constexpr uint32_t kCheckedFace = 0xECC09C, kPlainFace = 0x5F5650;

UiWindow Panel(UiSession& ui, int x = 100, int y = 100) {
    for (const UiWindow& w : ui.FindWindows("Transport"))
        if (w.name == "Transport" && w.x == x && w.y == y && w.width > 400) return w;
    return UiWindow{};
}

bool Inside(const UiWindow& w, const UiWindow& in) {
    return w.x >= in.x && w.y >= in.y && w.x + w.width <= in.x + in.width && w.y + w.height <= in.y + in.height &&
           w.id != in.id;
}

// The panel's windows of that size, left to right, top to bottom.
std::vector<UiWindow> Parts(UiSession& ui, const UiWindow& panel, int width, int height) {
    std::vector<UiWindow> out;
    for (const UiWindow& w : ui.FindWindows(""))
        if (Inside(w, panel) && w.width == width && w.height == height) out.push_back(w);
    std::sort(out.begin(), out.end(), [](const UiWindow& a, const UiWindow& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return out;
}

// The now field's text ("3:02:417"): the leftmost time in the panel.
std::string NowShown(UiSession& ui, const UiWindow& panel) {
    static const std::regex time(R"(\d+:\d\d:\d\d\d)");
    UiWindow best;
    for (const UiWindow& w : ui.FindWindows(":"))
        if (Inside(w, panel) && std::regex_match(w.name, time) && (!best || w.x < best.x)) best = w;
    return best ? best.name : "";
}

int MeasureOf(const std::string& mbt) { return mbt.empty() ? 0 : std::stoi(mbt); }

// The middle of the slider's thumb: the run of pixels above the channel unlike the slider's ground.
int ThumbCentre(UiSession& ui, const UiWindow& slider) {
    const int y = slider.y + 3;
    const talvotest::UiScreenshot shot = ui.Screenshot(slider.x, y, slider.width, 1);
    const uint32_t ground = shot.At(slider.x + 1, y);
    int first = -1, last = -1;
    for (int x = slider.x + 2; x < slider.x + slider.width - 2; ++x)
        if (shot.At(x, y) != ground) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? -1 : (first + last) / 2;
}

bool MenuItemChecked(UiSession& ui, const std::string& text) {
    bool checked = false;
    if (!ui.OpenMenu("t")) return false;
    for (const UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) checked = i.checked;
    ui.Key("Escape Escape");
    ui.WaitMenuClosed();
    return checked;
}

TEST(TransportPanelUi, PlayFromThePanelMovesTheSliderAndTheButtonsSwitchLoopAndPunch) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("eight.mid");
    talvotest::WriteEightSecondSong(song);
    // A stop leaves the now time where it stopped.
    talvotest::StoreDwords(home.path() + "/HKEY_CURRENT_USER.registry", {{"StickyNow", 0}});
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_FALSE(Panel(ui)) << "hidden at first";
    ASSERT_TRUE(ui.OpenMenu("vag")) << ui.Error();
    UiWindow panel;
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the panel at (100, 100)", [&] { return bool(panel = Panel(ui)); })) << ui.WindowList();

    const std::vector<UiWindow> play = Parts(ui, panel, 32, 22), buttons = Parts(ui, panel, 23, 22);
    ASSERT_EQ(play.size(), 1u);
    ASSERT_EQ(buttons.size(), 14u);
    std::vector<UiWindow> sliders;
    for (const UiWindow& w : ui.FindWindows(""))
        if (Inside(w, panel) && w.width > 200 && w.height < 30 && w.name.empty()) sliders.push_back(w);
    ASSERT_EQ(sliders.size(), 1u) << ui.WindowList();
    const UiWindow slider = sliders[0];
    auto face = [&](const UiWindow& b) { return ui.PixelAt(b.x + 2, b.y + 2); };
    ASSERT_EQ(face(play[0]), kPlainFace);
    ASSERT_EQ(NowShown(ui, panel), "1:01:000");
    // Both now fields lie on one ground (a gradient from top to bottom): the SMPTE field's corner
    // is the M:B:T field's colour at that height, not black.
    UiWindow mbt, smpte;
    for (const UiWindow& w : ui.FindWindows(":"))
        if (Inside(w, panel) && w.name == "1:01:000" && (!mbt || w.x < mbt.x)) mbt = w;
    for (const UiWindow& w : ui.FindWindows("00:00:00:00"))
        if (Inside(w, panel)) smpte = w;
    ASSERT_TRUE(mbt && smpte) << ui.WindowList();
    EXPECT_EQ(ui.PixelAt(smpte.x + smpte.width - 4, smpte.y + 4), ui.PixelAt(mbt.x + 4, smpte.y + 4));
    EXPECT_NE(ui.PixelAt(smpte.x + smpte.width - 4, smpte.y + 4), 0u);
    const int atFirst = ThumbCentre(ui, slider);
    ASSERT_GT(atFirst, slider.x);

    // The song's end: the thumb one step a measure further on than at measure 1.
    const UiWindow toEnd = *std::find_if(buttons.begin(), buttons.end(), [&](const UiWindow& b) { return b.x == play[0].x + 32; });
    ASSERT_TRUE(ui.Click(toEnd.CentreX(), toEnd.CentreY()) && ui.MouseMove(700, 700) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the end shown", [&] { return MeasureOf(NowShown(ui, panel)) > 1; })) << NowShown(ui, panel);
    const int last = MeasureOf(NowShown(ui, panel));
    int atLast = -1;
    ASSERT_TRUE(ui.WaitFor("the thumb at the end", [&] { return (atLast = ThumbCentre(ui, slider)) > atFirst; }));
    const double step = double(atLast - atFirst) / (last - 1);
    // One more step is the range's end (last + 1): as far from the right as measure 1 from the left.
    EXPECT_NEAR(atLast + step, slider.x + slider.width - (atFirst - slider.x), 3.0) << "last " << last;

    // The thumb dragged back to measure 1 puts the now time at its start; then play from the panel.
    const int thumbY = slider.y + slider.height / 2;
    ASSERT_TRUE(ui.Drag(atLast, thumbY, atFirst - 10, thumbY) && ui.MouseMove(700, 700)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("measure 1", [&] { return NowShown(ui, panel) == "1:01:000"; })) << NowShown(ui, panel);
    ASSERT_TRUE(ui.Click(play[0].CentreX(), play[0].CentreY()) && ui.MouseMove(700, 700)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("play checked", [&] { return face(play[0]) == kCheckedFace; }));
    ASSERT_TRUE(ui.WaitFor("measure 3", [&] { return MeasureOf(NowShown(ui, panel)) >= 3; })) << NowShown(ui, panel);
    // Stop (the button left of play): the now time stays where it stopped.
    const UiWindow stop = *std::find_if(buttons.begin(), buttons.end(), [&](const UiWindow& b) { return b.x + 23 == play[0].x; });
    ASSERT_TRUE(ui.Click(stop.CentreX(), stop.CentreY()) && ui.MouseMove(700, 700)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("play unchecked", [&] { return face(play[0]) == kPlainFace; }));
    const std::string stopped = NowShown(ui, panel);
    const int measure = MeasureOf(stopped);
    ASSERT_GE(measure, 3) << stopped;
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(NowShown(ui, panel), stopped);
    EXPECT_NEAR(ThumbCentre(ui, slider), atFirst + step * (measure - 1), 2.0) << stopped;
    // The panel leaves the keys with the main window: Space plays and stops.
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("play checked by Space", [&] { return face(play[0]) == kCheckedFace; }));
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("stopped by Space", [&] { return face(play[0]) == kPlainFace; }));

    // Typed into: the now time as measure:beat:tick (the thumb follows), and the tempo.
    const UiWindow nowField = [&] {
        UiWindow best;
        for (const UiWindow& w : ui.FindWindows(":"))
            if (Inside(w, panel) && w.name == NowShown(ui, panel) && (!best || w.x < best.x)) best = w;
        return best;
    }();
    ASSERT_TRUE(nowField) << ui.WindowList();
    ASSERT_TRUE(ui.Click(nowField.CentreX(), nowField.CentreY()) && ui.WaitIdle() && ui.Type("3:01:000") && ui.Key("Return"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now time typed", [&] { return NowShown(ui, panel) == "3:01:000"; })) << NowShown(ui, panel);
    EXPECT_TRUE(ui.WaitFor("the thumb at measure 3", [&] { return std::abs(ThumbCentre(ui, slider) - (atFirst + 2 * step)) <= 2; }));
    UiWindow tempo;
    for (const UiWindow& w : ui.FindWindows("120.00"))
        if (Inside(w, panel)) tempo = w;
    ASSERT_TRUE(tempo) << ui.WindowList();
    ASSERT_TRUE(ui.Click(tempo.CentreX(), tempo.CentreY()) && ui.WaitIdle() && ui.Type("96.50") && ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the tempo typed", [&] {
        for (const UiWindow& w : ui.FindWindows("96.50"))
            if (Inside(w, panel)) return true;
        return false;
    })) << ui.WindowList();

    // The loop button (the middle one of the top row) and auto punch (right of automation record).
    std::vector<UiWindow> top;
    for (const UiWindow& b : buttons)
        if (b.y < panel.y + 10) top.push_back(b);
    ASSERT_EQ(top.size(), 3u);
    const UiWindow loop = top[1];
    const UiWindow punch = *std::find_if(buttons.begin(), buttons.end(), [&](const UiWindow& b) {
        return b.y == play[0].y && b.x == play[0].x + 32 + 23 + 2 + 23 + 23;
    });
    struct Step {
        const UiWindow* button;
        const char* item;
        bool checked;
    } steps[] = {{&loop, "Loop Play&back", true}, {&punch, "Auto Punch", true}, {&loop, "Loop Play&back", false},
                 {&punch, "Auto Punch", false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        ASSERT_TRUE(ui.Click(s.button->CentreX(), s.button->CentreY()) && ui.MouseMove(700, 700) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(MenuItemChecked(ui, s.item), s.checked);
        EXPECT_TRUE(ui.WaitFor("the button's face", [&] { return face(*s.button) == (s.checked ? kCheckedFace : kPlainFace); }));
    }

    // Dragged by its body (below the buttons) over the main window's bars: it moves with the
    // mouse and stays floating where it is dropped, on top.
    const UiWindow& main = ui.Main();
    const int toX = main.x + 40, toY = main.y + 30;
    ASSERT_TRUE(ui.Drag(panel.x + 150, panel.y + panel.height - 3, toX + 150, toY + panel.height - 3) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the panel moved", [&] { return bool(Panel(ui, toX, toY)); })) << ui.WindowList();
    const UiWindow moved = Panel(ui, toX, toY);
    if (moved) {
        const std::vector<UiWindow> playMoved = Parts(ui, moved, 32, 22);
        ASSERT_EQ(playMoved.size(), 1u);
        EXPECT_EQ(ui.PixelAt(playMoved[0].x + 2, playMoved[0].y + 2), kPlainFace) << "drawn over the main window";
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A tip window of exactly that text, outside the panel.
bool TipShown(UiSession& ui, const UiWindow& panel, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.name == text && !Inside(w, panel) && w.width > 0) return true;
    return false;
}

TEST(TransportPanelUi, ADisabledButtonStillShowsItsTip) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("eight.mid");
    talvotest::WriteEightSecondSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vag")) << ui.Error();
    UiWindow panel;
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the panel", [&] { return bool(panel = Panel(ui)); })) << ui.WindowList();
    const std::vector<UiWindow> play = Parts(ui, panel, 32, 22), buttons = Parts(ui, panel, 23, 22);
    ASSERT_EQ(play.size(), 1u);
    const auto left = std::find_if(buttons.begin(), buttons.end(), [&](const UiWindow& b) { return b.x + 23 == play[0].x; });
    ASSERT_NE(left, buttons.end()) << ui.WindowList();
    // Stopped, stop is disabled and play is not; each shows its tip under the pointer.
    const struct {
        UiWindow button;
        const char* tip;
    } hovers[] = {{*left, "Stop"}, {play[0], "Play"}, {*left, "Stop"}};
    for (const auto& h : hovers) {
        SCOPED_TRACE(h.tip);
        ASSERT_TRUE(ui.MouseMove(700, 700) && ui.WaitFor("no tip", [&] { return !TipShown(ui, panel, h.tip); })) << ui.WindowList();
        ASSERT_TRUE(ui.MouseMove(h.button.CentreX(), h.button.CentreY()) && ui.MouseMove(h.button.CentreX() + 1, h.button.CentreY()))
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor(std::string("the tip ") + h.tip, [&] { return TipShown(ui, panel, h.tip); })) << ui.WindowList();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// The meter field shows the meter at the now time: a song in 4/4 that turns to 3/4 at measure 3
// shows another meter once the now time is typed into measure 3, and the first one again back at
// the start (the field's pixels compared).
TEST(TransportPanelUi, TheMeterShownIsTheOneAtTheNowTime) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string csv = home.file("meters.csv"), song = home.file("meters.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n"
                          "1, 7680, Time_signature, 3, 2, 24, 8\n1, 30000, End_track\n"
                          "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 90\n2, 28800, Note_off_c, 0, 60, 0\n"
                          "2, 28800, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vag")) << ui.Error();
    UiWindow panel;
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the panel", [&] { return bool(panel = Panel(ui)); })) << ui.WindowList();
    // The meter stands under the tempo field, as wide.
    UiWindow tempo, meter;
    for (const UiWindow& w : ui.FindWindows("120.00"))
        if (Inside(w, panel)) tempo = w;
    ASSERT_TRUE(tempo) << ui.WindowList();
    for (const UiWindow& w : ui.FindWindows(""))
        if (Inside(w, panel) && w.name.empty() && std::abs(w.x - tempo.x) <= 2 && w.y > tempo.y && (!meter || w.y < meter.y))
            meter = w;
    ASSERT_TRUE(meter) << ui.WindowList();
    auto shown = [&] { return ui.Screenshot(meter.x, meter.y, meter.width, meter.height).pixels; };
    const std::vector<uint32_t> first = shown();
    auto typeNow = [&](const std::string& mbt) {
        UiWindow field;
        for (const UiWindow& w : ui.FindWindows(":"))
            if (Inside(w, panel) && w.name == NowShown(ui, panel) && (!field || w.x < field.x)) field = w;
        return field && ui.Click(field.CentreX(), field.CentreY()) && ui.WaitIdle() && ui.Type(mbt) && ui.Key("Return") &&
               ui.WaitFor("the now time typed", [&] { return NowShown(ui, panel) == mbt; });
    };
    ASSERT_TRUE(typeNow("3:02:000")) << ui.Error() << NowShown(ui, panel);
    EXPECT_TRUE(ui.WaitFor("another meter", [&] { return shown() != first; }));
    ASSERT_TRUE(typeNow("2:04:000")) << ui.Error() << NowShown(ui, panel);
    EXPECT_TRUE(ui.WaitFor("the first meter again", [&] { return shown() == first; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
