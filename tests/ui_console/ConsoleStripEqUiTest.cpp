// A strip's channel EQ as a user meets it. On a bus strip: white noise plays through a new bus;
// the label column shows module rows 6 and 7; the EQ switch makes the EQ, the band selector picks
// band 2, its switch turns it on and "+6.0" and "1000" typed into its gain and frequency bars lift
// the band around 1 kHz by about 6 dB in the mix export (sox) while 8 to 9 kHz stays, and the
// project saved so plays so again; the EQ switch bypasses it; the type selector's menu makes the
// band a high pass; the plot's menu opens the EQ's view, a row per parameter read out as the bars
// read it (the typed gain there), and flattens the EQ (a pass band switched off), which gives the
// flat export back sample for sample. On an audio track's strip: the same band, set after a bus
// was added, lifts a 1 kHz tone of the track by 6 dB and leaves an 8.5 kHz tone as it was; the EQ
// comes back with the saved project, and Flatten gives the flat mix back. A band bar in a gang
// moves alone with Ctrl held, dragged or double-clicked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiDrags.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"
#include "tests/ui_track/GangSwatches.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kEqSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

bool EqClickItem(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

const UiMenuItem* EqItem(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// Where the EQ's controls lie on screen. The module rows stack upward from 40 pixels above the
// panes' foot in the order 0, 9, 1, 2, 3, 5, 6,
// 7, 8 at 19, 34, 171, 23, 34, 71, 84, 41 and 42 pixels (row 4 hidden). Row 6 holds, 2 below its
// top and 2 in: the frequency, gain and Q bars (12 high each), the band switch (14 square) with
// the type selector right of it, then the EQ switch (14 by 12) with the band selector right of it.
struct EqPlace {
    int left = 0, width = 0, bandsTop = 0, plotTop = 0;
    int FrequencyY() const { return bandsTop + 2 + 6; }
    int GainY() const { return bandsTop + 2 + 12 + 6; }
    // The band switch's lamp, read above its mark.
    int BandOnY() const { return bandsTop + 2 + 36 + 2; }
    // The EQ switch: under the band while there is one, else at the row's top.
    int SwitchY(bool bands) const { return bandsTop + 2 + (bands ? 52 : 0) + 6; }
    int BarX() const { return left + width / 2; }
};

EqPlace EqPlaceOf(const UiWindow& pane, const UiWindow& bus) {
    EqPlace p;
    p.left = bus.x + 2;
    p.width = bus.width - 4;
    const int foot = pane.y + pane.height - 40;
    p.bandsTop = foot - (19 + 34 + 171 + 23 + 34 + 71 + 84);
    p.plotTop = p.bandsTop - 41 + 2;
    return p;
}

// The switch lamp lit (green) or dark.
bool EqLampLit(uint32_t colour) {
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    return g > 0xB0 && r < 0x80 && b < 0xA0;
}

// Rows 6 and 7 shown from the label column's buttons (16 pixels each from 2 above its foot).
bool ShowEqRows(UiSession& ui) {
    const UiWindow labels = ui.WaitWindow("modulelabels");
    if (!labels) return false;
    for (int module : {6, 7})
        if (!(ui.Click(labels.x + 4, labels.y + labels.height - 2 - module * 16 - 8) && ui.WaitIdle())) return false;
    return true;
}

bool EqLampLitAt(UiSession& ui, int x, int y) { return EqLampLit(ui.PixelAt(x, y)); }

// Without an EQ only its switch shows, dark; a click makes the EQ, on, and its band.
bool MakeEq(UiSession& ui, const EqPlace& eq) {
    return ui.WaitFor("the EQ switch dark", [&] { return !EqLampLitAt(ui, eq.left + 7, eq.SwitchY(false)); }) &&
           ui.Click(eq.left + 7, eq.SwitchY(false)) &&
           ui.WaitFor("the EQ made, on, under its band", [&] { return EqLampLitAt(ui, eq.left + 7, eq.SwitchY(true)); });
}

// A text typed over a bar: Return opens the bar's box, Return again enters it.
bool TypeOverBar(UiSession& ui, const EqPlace& eq, int y, const std::string& text) {
    return ui.Click(eq.BarX(), y) && ui.WaitIdle() && ui.Key("Return") && ui.WaitIdle() && ui.Type(text) &&
           ui.Key("Return") && ui.WaitIdle();
}

// The plot's menu, open (right click) with its items.
std::vector<UiMenuItem> OpenEqMenu(UiSession& ui, const EqPlace& eq) {
    if (!ui.Click(eq.BarX(), eq.plotTop + 10, 3)) return {};
    return ui.WaitMenu("&Flatten");
}

// The plot menu's Flatten, offered, chosen, and the mix exported after it.
bool FlattenAndExport(UiSession& ui, const EqPlace& eq, const std::string& wav) {
    const std::vector<UiMenuItem> menu = OpenEqMenu(ui, eq);
    const UiMenuItem* flatten = EqItem(menu, "&Flatten");
    return flatten && flatten->enabled && EqClickItem(ui, menu, "&Flatten") && ui.WaitIdle() &&
           talvotest::ExportUndithered(ui, wav);
}

TEST(ConsoleStripEqUi, ABandLiftedThroughTheBarsIsHeardAndFlattenGivesTheFlatMixBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kEqSong), noise = home.file("noise.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + noise + "' synth 5 whitenoise gain -12").Ok());
    const std::string project = home.file("eq.tvp"), flat = home.file("flat.wav"), lifted = home.file("lifted.wav"),
                      flattened = home.file("flattened.wav"),
                      passed = home.file("passed.wav"), bypassed = home.file("bypassed.wav"), reopened = home.file("reopened.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, noise, "noise")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, flat)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    UiWindow bus = ui.WaitWindow("busstrip");
    ASSERT_TRUE(bus && ui.WaitIdle()) << ui.Error() << ui.WindowList();

    ASSERT_TRUE(ShowEqRows(ui)) << ui.Error() << ui.WindowList();
    const UiWindow pane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui.WindowList();
    bus = ui.WaitWindow("busstrip");
    const EqPlace eq = EqPlaceOf(pane, bus);

    ASSERT_TRUE(MakeEq(ui, eq)) << std::hex << ui.PixelAt(eq.left + 7, eq.SwitchY(true)) << " " << ui.Error();

    // Band 2 from the band selector's menu; it shows band 1 checked.
    ASSERT_TRUE(ui.Click(eq.left + 14 + 10, eq.SwitchY(true))) << ui.Error();
    const std::vector<UiMenuItem> bands = ui.WaitMenu("Band 2");
    ASSERT_EQ(bands.size(), 4u) << ui.Error();
    EXPECT_TRUE(bands[0].checked);
    ASSERT_TRUE(EqClickItem(ui, bands, "Band 2")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    // The flat EQ's menu: Flatten greyed, the EQ checked.
    std::vector<UiMenuItem> menu = OpenEqMenu(ui, eq);
    ASSERT_TRUE(EqItem(menu, "&Flatten")) << ui.Error();
    EXPECT_FALSE(EqItem(menu, "&Flatten")->enabled) << "a flat EQ";
    ASSERT_TRUE(EqItem(menu, "&Enable EQ"));
    EXPECT_TRUE(EqItem(menu, "&Enable EQ")->checked);
    EXPECT_TRUE(EqItem(menu, "&Properties...")->enabled);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // Band 2 on, +6.0 dB at 1000 Hz typed over its bars.
    ASSERT_TRUE(ui.Click(eq.left + 7, eq.BandOnY())) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("band 2 on", [&] { return EqLampLit(ui.PixelAt(eq.left + 7, eq.BandOnY())); }))
        << std::hex << ui.PixelAt(eq.left + 7, eq.BandOnY());
    for (const auto& [y, text] : std::vector<std::pair<int, std::string>>{{eq.GainY(), "+6.0"}, {eq.FrequencyY(), "1000"}})
        ASSERT_TRUE(TypeOverBar(ui, eq, y, text)) << ui.Error();
    // Texts the bars cannot take are refused with their range, and the values stay (the export
    // below is of +6.0 dB at 1000 Hz). The two bars take turns: two clicks on one spot within the
    // double-click time are a double click, which gives the bar its default back.
    const std::vector<std::pair<int, std::string>> refused = {
        {eq.GainY(), "+40"}, {eq.FrequencyY(), "30K"}, {eq.GainY(), "abc"}, {eq.FrequencyY(), "abc"},
        {eq.GainY(), "1e9"}, {eq.FrequencyY(), "1e9"}, {eq.GainY(), "5 Hz"}};
    for (const auto& [y, text] : refused) {
        const std::string message = y == eq.GainY() ? "Please enter a value between -18.0dB and 18.0dB."
                                                    : "Please enter a value between 10.0Hz and 21.00K.";
        ASSERT_TRUE(ui.Click(eq.BarX(), y) && ui.WaitIdle() && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Type(text) && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(message)) << text << ": " << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(message) && ui.WaitIdle()) << ui.Error();
    }
    // Properties opens the EQ's view: a row per parameter, the band's gain at what was typed.
    menu = OpenEqMenu(ui, eq);
    ASSERT_TRUE(EqClickItem(ui, menu, "&Properties...")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("EQ [Bus 1]")) << ui.WindowList();
    if (const char* shots = std::getenv("TALVO_SCREENSHOTS")) ui.SaveScreenshot(std::string(shots) + "/eq-props.png");
    // The row's name is the leftmost of the windows so named (its slider carries the name too).
    UiWindow gainLabel;
    for (const UiWindow& w : ui.FindWindows("Gain 2"))
        if (w.name == "Gain 2" && (!gainLabel || w.x < gainLabel.x)) gainLabel = w;
    ASSERT_TRUE(gainLabel) << ui.WindowList();
    const auto shownRight = [&](const UiWindow& label, const std::string& text) {
        for (const UiWindow& w : ui.FindWindows(text))
            if (w.x > label.x + label.width && std::abs(w.CentreY() - label.CentreY()) < 8) return true;
        return false;
    };
    EXPECT_TRUE(shownRight(gainLabel, "6.0dB")) << ui.WindowList();
    EXPECT_TRUE(shownRight(gainLabel, "-18.0dB .. 18.0dB")) << ui.WindowList();
    // Closed by its caption's close box.
    const UiWindow frame = ui.WaitWindow("EQ [Bus 1]");
    ASSERT_TRUE(frame && ui.Click(frame.x + frame.width - 12, frame.y + 10) && ui.WaitNoWindow("EQ [Bus 1]")) << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, lifted)) << ui.Error();
    const std::string liftedProject = home.file("lifted.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", liftedProject)) << ui.Error();

    // A double click on the gain bar gives the band its default gain, 0 dB: nothing is lifted.
    const std::string reset = home.file("reset.wav");
    ASSERT_TRUE(ui.DoubleClick(eq.BarX(), eq.GainY()) && ui.WaitIdle() && talvotest::ExportUndithered(ui, reset)) << ui.Error();

    // The EQ switch bypasses the EQ, dark, and the flat mix plays; a second click brings it back.
    ASSERT_TRUE(ui.Click(eq.left + 7, eq.SwitchY(true))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the EQ switch dark", [&] { return !EqLampLit(ui.PixelAt(eq.left + 7, eq.SwitchY(true))); }))
        << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, bypassed)) << ui.Error();
    // 4 pixels off the first click: on its spot, however soon, it could be a double click.
    ASSERT_TRUE(ui.Click(eq.left + 3, eq.SwitchY(true))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the EQ switch lit", [&] { return EqLampLit(ui.PixelAt(eq.left + 7, eq.SwitchY(true))); }))
        << ui.Error();

    // The type selector's menu: the band's types, its peak checked; High Pass cuts below 1 kHz.
    ASSERT_TRUE(ui.Click(eq.left + 14 + 10, eq.BandOnY())) << ui.Error();
    const std::vector<UiMenuItem> types = ui.WaitMenu("High Pass");
    ASSERT_EQ(types.size(), 5u) << ui.Error();
    ASSERT_TRUE(EqItem(types, "Peak"));
    EXPECT_TRUE(EqItem(types, "Peak")->checked);
    ASSERT_TRUE(EqClickItem(ui, types, "High Pass")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, passed)) << ui.Error();

    // Flatten, now offered, gives the flat EQ back.
    ASSERT_TRUE(FlattenAndExport(ui, eq, flattened)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    // The lifted project opened again plays as it was saved.
    {
        UiSession again(TALVO_APP_PROGRAM, home.path(), {liftedProject});
        ASSERT_TRUE(again.Start()) << again.Error();
        ASSERT_TRUE(again.WaitWindow("lifted.tvp") && again.WaitIdle()) << again.Error() << again.WindowList();
        ASSERT_TRUE(talvotest::ExportUndithered(again, reopened)) << again.Error();
        EXPECT_EQ(again.Quit(), 0) << again.Error();
    }

    auto lift = [&](const std::string& band) { return talvotest::BandRmsDb(lifted, band) - talvotest::BandRmsDb(flat, band); };
    const double peak = lift("-t 10 990-1010"), mid = lift("900-1100"), high = lift("8000-9000");
    ASSERT_TRUE(std::isfinite(peak) && std::isfinite(mid) && std::isfinite(high)) << peak << " " << mid << " " << high;
    // The bell's top is +6 dB at 1 kHz; across 900 to 1100 Hz it gives somewhat less, how much
    // less the bell's width decides; far above it nothing changes.
    EXPECT_NEAR(peak, 6.0, 0.3);
    EXPECT_GT(mid, 4.0);
    EXPECT_LT(mid, peak);
    EXPECT_NEAR(high, 0.0, 0.5);
    EXPECT_NEAR(talvotest::BandRmsDb(reset, "-t 10 990-1010") - talvotest::BandRmsDb(flat, "-t 10 990-1010"), 0.0, 0.3)
        << "the double click left the band lifted";
    // A high pass at 1 kHz takes most of what lies two octaves below.
    EXPECT_LT(talvotest::BandRmsDb(passed, "150-300"), talvotest::BandRmsDb(flat, "150-300") - 12.0);
    // Flatten switched the pass band off: the flat mix again.
    EXPECT_LT(talvotest::MixDifference(flat, flattened), 1e-4);
    EXPECT_LT(talvotest::MixDifference(lifted, reopened), 1e-4);
    EXPECT_LT(talvotest::MixDifference(flat, bypassed), 1e-4) << "the bypassed EQ changes nothing";

}

TEST(ConsoleStripEqUi, AnAudioTrackStripsBandLiftsItsToneAndComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kEqSong), low = home.file("low.wav"), high = home.file("high.wav"),
                      tones = home.file("tones.wav");
    ASSERT_FALSE(song.empty());
    // A 1 kHz and an 8.5 kHz tone of equal level, mixed, with room for the lift.
    for (const auto& [file, hz] : std::vector<std::pair<std::string, int>>{{low, 1000}, {high, 8500}})
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 5 sine " + std::to_string(hz) +
                                       " gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -m '" + low + "' '" + high + "' '" + tones + "'").Ok());
    const std::string project = home.file("tones.tvp"), flat = home.file("flat.wav"), lifted = home.file("lifted.wav"),
                      flattened = home.file("flattened.wav"), reopened = home.file("reopened.wav"),
                      reflattened = home.file("reflattened.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tones, "tones")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, flat)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("audiotrackstrip") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ShowEqRows(ui)) << ui.Error() << ui.WindowList();
    const UiWindow pane = ui.WaitWindow("trackpane"), strip = ui.WaitWindow("audiotrackstrip");
    ASSERT_TRUE(pane && strip) << ui.WindowList();
    const EqPlace eq = EqPlaceOf(pane, strip);

    // The track's EQ made from its strip; band 1 on at +6.0 dB and 1000 Hz.
    ASSERT_TRUE(MakeEq(ui, eq)) << std::hex << ui.PixelAt(eq.left + 7, eq.SwitchY(true)) << " " << ui.Error();
    // A bus added from the bus pane's menu first: every strip hears that buses were made, and the
    // track strip's EQ controls stay bound to its EQ.
    const UiWindow buses = ui.WaitWindow("buspane");
    ASSERT_TRUE(buses && ui.Click(buses.x + buses.width - 20, buses.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
                ui.Key("b"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("a second bus strip", [&] { return ui.FindWindows("busstrip").size() == 2; }) && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Click(eq.left + 7, eq.BandOnY())) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("band 1 on", [&] { return EqLampLitAt(ui, eq.left + 7, eq.BandOnY()); })) << ui.Error();
    for (const auto& [y, text] : std::vector<std::pair<int, std::string>>{{eq.GainY(), "+6.0"}, {eq.FrequencyY(), "1000"}})
        ASSERT_TRUE(TypeOverBar(ui, eq, y, text)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, lifted)) << ui.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();

    // Flatten: the flat mix again.
    ASSERT_TRUE(FlattenAndExport(ui, eq, flattened)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    // The saved project plays the lifted band again, and its strip has the EQ on with the band:
    // Flatten there gives the flat mix.
    {
        UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(again.Start()) << again.Error();
        ASSERT_TRUE(again.WaitWindow("tones.tvp") && again.WaitIdle()) << again.Error() << again.WindowList();
        ASSERT_TRUE(talvotest::ExportUndithered(again, reopened)) << again.Error();
        ASSERT_TRUE(again.OpenMenu("vc") && again.WaitWindow("audiotrackstrip") && again.WaitIdle()) << again.Error();
        const UiWindow pane2 = again.WaitWindow("trackpane"), strip2 = again.WaitWindow("audiotrackstrip");
        const EqPlace eq2 = EqPlaceOf(pane2, strip2);
        ASSERT_TRUE(again.WaitFor("the EQ on, under its band", [&] { return EqLampLitAt(again, eq2.left + 7, eq2.SwitchY(true)); }))
            << std::hex << again.PixelAt(eq2.left + 7, eq2.SwitchY(true)) << " " << again.Error();
        EXPECT_TRUE(EqLampLitAt(again, eq2.left + 7, eq2.BandOnY())) << "band 1 on";
        ASSERT_TRUE(FlattenAndExport(again, eq2, reflattened)) << again.Error();
        EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
    }

    auto lift = [&](const std::string& wav, const std::string& band) {
        return talvotest::BandRmsDb(wav, band) - talvotest::BandRmsDb(flat, band);
    };
    const double tone = lift(lifted, "-t 10 990-1010"), away = lift(lifted, "8000-9000");
    ASSERT_TRUE(std::isfinite(tone) && std::isfinite(away)) << tone << " " << away;
    EXPECT_NEAR(tone, 6.0, 0.3) << "the band's top lies on the tone";
    EXPECT_NEAR(away, 0.0, 0.5);
    EXPECT_LT(talvotest::MixDifference(flat, flattened), 1e-4);
    EXPECT_LT(talvotest::MixDifference(lifted, reopened), 1e-4);
    EXPECT_LT(talvotest::MixDifference(flat, reflattened), 1e-4);
}

// The pixels of a strip-wide row of the EQ, 12 high from top.
std::vector<uint32_t> EqRowPixels(UiSession& ui, const EqPlace& eq, int top) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    std::vector<uint32_t> out;
    for (int y = top; y < top + 12; ++y)
        for (int x = eq.left; x < eq.left + eq.width; ++x) out.push_back(shot.At(x, y));
    return out;
}

// How many columns of a row of the EQ (as EqRowPixels reads it) differ between two readings.
int ChangedColumns(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    if (a.size() != b.size() || width <= 0) return width;
    int n = 0;
    for (int x = 0; x < width; ++x)
        for (size_t i = size_t(x); i < a.size(); i += size_t(width))
            if (a[i] != b[i]) {
                ++n;
                break;
            }
    return n;
}

// The band's gain and Q bars in one gang, joined from their menus: a drag of the gain moves the
// Q bar too; with Ctrl held the gain moves alone; after it the Q follows the gain again. A bar
// shows what the gang sent it until the EQ's next refresh shows what the EQ keeps, which may lie
// a pixel apart: the Q bar standing still allows that one column.
TEST(ConsoleStripEqUi, ACtrlDragOnAGangedBandBarMovesItWithoutItsGang) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kEqSong), noise = home.file("noise.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + noise + "' synth 1 whitenoise gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, noise, "noise")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("busstrip") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ShowEqRows(ui)) << ui.Error() << ui.WindowList();
    const UiWindow pane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui.WindowList();
    const EqPlace eq = EqPlaceOf(pane, ui.WaitWindow("busstrip"));
    ASSERT_TRUE(MakeEq(ui, eq)) << ui.Error();
    const int qTop = eq.bandsTop + 2 + 24, gainTop = eq.bandsTop + 2 + 12, qY = qTop + 6;

    // Gang "Band" made from the gain bar's menu, joined from the Q bar's. The project's first gang,
    // it took the colour its dialog offered, the first default gang's, and the strip draws it
    // beside the name.
    ASSERT_TRUE(ui.Click(eq.BarX(), eq.GainY(), 3) && !ui.WaitMenu("&Gang").empty() && ui.Key("g") &&
                !ui.WaitMenu("New Gang...").empty() && ui.Key("Return") && ui.WaitWindow("Gang Properties"))
        << ui.Error();
    ASSERT_TRUE(ui.Type("Band") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(eq.BarX(), qY, 3) && !ui.WaitMenu("&Gang").empty() && ui.Key("g")) << ui.Error();
    const std::vector<UiMenuItem> gangItems = ui.WaitMenu("New Gang...");
    const talvotest::UiScreenshot shot = ui.Screenshot();
    ASSERT_EQ(gangItems.size(), 4u) << "New Gang, Save Quick Gang as Gang, a separator and the gang";
    EXPECT_EQ(gangItems[3].text, "Band*");
    EXPECT_EQ(talvotest::MenuItemSwatch(shot, gangItems[3]), talvotest::kDefaultGangColours[0]);
    ASSERT_TRUE(EqClickItem(ui, gangItems, "Band*") && ui.WaitIdle()) << ui.Error();

    // The bars read once they have settled: the values a drag sent reach them after it.
    const auto settled = [&](int top) {
        std::vector<uint32_t> now;
        ui.WaitFor("the bar settled", [&] {
            const std::vector<uint32_t> a = EqRowPixels(ui, eq, top);
            return ui.WaitIdle() && (now = EqRowPixels(ui, eq, top)) == a;
        });
        return now;
    };
    // Each gesture starts a few pixels from the one before: a press near the last one and soon
    // after it is the second click of a double click, which resets the bar instead of dragging it.
    const auto change = [&](const std::function<bool()>& gesture, int* gainColumns, int* qColumns) {
        const std::vector<uint32_t> gain = settled(gainTop), q = settled(qTop);
        if (!gesture()) return false;
        ui.WaitFor("the gain bar moved", [&] { return EqRowPixels(ui, eq, gainTop) != gain; });
        *gainColumns = ChangedColumns(gain, settled(gainTop), eq.width);
        *qColumns = ChangedColumns(q, settled(qTop), eq.width);
        return true;
    };
    const auto moves = [&](int x, int dx, bool ctrl, int* gainColumns, int* qColumns) {
        return change([&] { return talvotest::DragInSteps(ui, x, eq.GainY(), dx, 40, ctrl ? "ctrl" : ""); },
                      gainColumns, qColumns);
    };
    int gain = 0, q = 0;
    // A plain drag of the gain: both bars move.
    ASSERT_TRUE(moves(eq.BarX() - 6, 80, false, &gain, &q)) << ui.Error();
    EXPECT_GT(gain, 2);
    EXPECT_GT(q, 2) << "the Q bar did not follow the gain";
    // With Ctrl held the gain moves alone.
    ASSERT_TRUE(moves(eq.BarX(), -120, true, &gain, &q)) << ui.Error();
    EXPECT_GT(gain, 2);
    EXPECT_LE(q, 1) << "the Q bar moved with a Ctrl-drag of the gain";
    // The drag over, the gain is in the gang again.
    ASSERT_TRUE(moves(eq.BarX() + 6, 160, false, &gain, &q)) << ui.Error();
    EXPECT_GT(gain, 2);
    EXPECT_GT(q, 2) << "the Q bar did not follow the gain after the Ctrl-drag";
    // A double click resets the gain; with Ctrl held it resets the gain alone.
    const int resetX = eq.BarX() - 12;
    ASSERT_TRUE(change([&] { return ui.MouseMove(resetX, eq.GainY()) && ui.KeyDown("ctrl") &&
                                    ui.DoubleClick(resetX, eq.GainY()) && ui.KeyUp("ctrl"); },
                       &gain, &q))
        << ui.Error();
    EXPECT_GT(gain, 2) << "the Ctrl double click did not reset the gain";
    EXPECT_LE(q, 1) << "the Q bar moved with a Ctrl double click of the gain";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
