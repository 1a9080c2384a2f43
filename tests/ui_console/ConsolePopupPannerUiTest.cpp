// The surround panner as a user meets it: a stereo tone's track routed to a new surround bus
// shows a small panner in its strip; a double click there opens the large one, a tool window
// whose client area is 293 x 381. Typing 90 into its angle slider and 30 into its front/rear
// slider sets the track's surround parameters, which come back with the saved project (the
// reopened panner's typed entry starts from them). Routed to a stereo bus instead, the output
// can no longer be panned: the panner shows only its target box and the no-target message. A
// stereo track panned there is exported at the levels the surround pan law gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StoredViewState.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kPannerSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

// The track strip's rows: 14 high, 2 apart, from 20 below its top; the pan (or surround panner)
// is row 1, the output selector row 5.
int PannerStripRowY(const UiWindow& s, int row) { return s.y + 20 + 16 * row + 7; }

UiWindow ToneStrip(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") return w;
    return UiWindow{};
}

// A click on the item of the output menu with that text.
bool ChooseOutput(UiSession& ui, const UiWindow& strip, const std::string& item) {
    if (!ui.DoubleClick(strip.x + 20, PannerStripRowY(strip, 5))) return false;
    for (const auto& i : ui.WaitMenu(item))
        if (i.text == item) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

// The panner's layout: its client area shrunk by 2; the target box (16 high) at 4 in, the display
// 232 high below it 2 apart, then 3 in the format box (16), the angle and focus sliders (140
// wide, 2 apart), 2 lower width and front/rear, 4 lower the LFE level.
struct PannerPlaces {
    int angleX, angleY, frontRearX, frontRearY, displayX, displayY, lfeX, lfeY;
};
PannerPlaces PlacesOf(const UiWindow& p) {
    const int left = p.x + 2, top = p.y + 2;
    const int sliders = top + 16 + 2 + 232 + 2 + 16;
    return PannerPlaces{left + 3 + 70,  sliders + 8,          left + 3 + 140 + 2 + 70, sliders + 16 + 2 + 8,
                        left + 4 + 140, top + 16 + 2 + 40, left + 3 + 70,           sliders + 2 * (16 + 2) + 2 + 8};
}

// A double click on a slider opens its typed entry with the value it holds; that text, or none.
bool TypedEntryStartsWith(UiSession& ui, int x, int y, const std::string& value) {
    return ui.DoubleClick(x, y) && bool(ui.WaitWindow(value));
}

UiWindow OpenPanner(UiSession& ui) {
    const UiWindow strip = ToneStrip(ui);
    if (!strip || !ui.DoubleClick(strip.x + 10, PannerStripRowY(strip, 1))) return UiWindow{};
    UiWindow panner = ui.WaitWindow("popuppanner");
    if (panner) ui.WaitIdle();
    return panner;
}

// The tone imported onto a new track, its strip maximized and its output a new surround bus.
bool ImportToneToNewSurroundBus(UiSession& ui, const std::string& tone) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return false;
    UiWindow strip;
    if (!ui.WaitFor("the tone's strip", [&] { return bool(strip = ToneStrip(ui)); })) return false;
    const int before = strip.height;
    return ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6) &&
           ui.WaitFor("the strip maximized", [&] { return (strip = ToneStrip(ui)).height > before; }) &&
           ChooseOutput(ui, strip, "New Surround Bus") && ui.WaitIdle();
}

// Started on the song, the tone imported to a new surround bus and the large panner open on
// its track: the panner's places.
::testing::AssertionResult PannerOnNewSurroundBus(UiSession& ui, const std::string& tone, PannerPlaces* at) {
    if (!(ui.Start() && ui.WaitWindow("Keys") && ImportToneToNewSurroundBus(ui, tone)))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    const UiWindow panner = OpenPanner(ui);
    if (!panner) return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    *at = PlacesOf(panner);
    return ::testing::AssertionSuccess();
}

TEST(ConsolePopupPannerUi, ATypedAngleAndBalanceReachTheTrackAndComeBackAndAStereoRouteEmptiesThePanner) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav"),
                      project = home.file("panned.tvp");
    std::ofstream(csv) << kPannerSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(ImportToneToNewSurroundBus(ui, tone)) << ui.Error() << ui.WindowList();

        const UiWindow panner = OpenPanner(ui);
        ASSERT_TRUE(panner) << ui.Error() << ui.WindowList();
        EXPECT_EQ(panner.width, 293);
        EXPECT_EQ(panner.height, 381);
        const PannerPlaces at = PlacesOf(panner);
        ASSERT_TRUE(TypedEntryStartsWith(ui, at.angleX, at.angleY, "0.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("90") && ui.WaitWindow("90") && ui.Key("Return")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitNoWindow("90")) << ui.Error();
        ASSERT_TRUE(TypedEntryStartsWith(ui, at.frontRearX, at.frontRearY, "0.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("30") && ui.WaitWindow("30") && ui.Key("Return")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitNoWindow("30")) << ui.Error();
        // The panner's window moved: its place is kept with the project. Its title marks the
        // project changed, as every window of the project does.
        const UiWindow frame = ui.WaitWindow("song.mid* - Surround Panner");
        ASSERT_TRUE(frame) << ui.WindowList();
        ASSERT_TRUE(ui.MoveWindow(frame, 120, 140)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the panner moved", [&] {
            const UiWindow now = ui.WaitWindow("song.mid* - Surround Panner");
            return now.x == 120 && now.y == 140;
        })) << ui.WindowList();
        // The main window again, for its menu: a click on its status bar.
        const UiWindow status = ui.WaitWindow("Ready");
        ASSERT_TRUE(status && ui.Click(status.CentreX(), status.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow("panned.tvp - Surround Panner")) << "the save clears the mark: " << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    UiWindow strip;
    ASSERT_TRUE(again.WaitFor("the tone's strip", [&] { return bool(strip = ToneStrip(again)); })) << again.WindowList();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    // The panner comes back with the project where it was left, at its own size.
    const UiWindow frame = again.WaitWindow("panned.tvp - Surround Panner");
    ASSERT_TRUE(frame) << again.WindowList();
    EXPECT_EQ(frame.x, 120);
    EXPECT_EQ(frame.y, 140);
    EXPECT_EQ(again.WaitWindow("popuppanner").width, 293);
    EXPECT_EQ(again.WaitWindow("popuppanner").height, 381);
    UiWindow panner = OpenPanner(again);
    ASSERT_TRUE(panner) << again.Error() << again.WindowList();
    const PannerPlaces at = PlacesOf(panner);
    // 90 degrees is a parameter value of 0.25, shown again as 90.0; +30 front/rear is 0.65.
    EXPECT_TRUE(TypedEntryStartsWith(again, at.angleX, at.angleY, "90.0")) << again.WindowList();
    ASSERT_TRUE(again.Key("Escape") && again.WaitNoWindow("90.0")) << again.Error();
    EXPECT_TRUE(TypedEntryStartsWith(again, at.frontRearX, at.frontRearY, "30.0")) << again.WindowList();
    ASSERT_TRUE(again.Key("Escape") && again.WaitNoWindow("30.0")) << again.Error();

    // Routed to a stereo bus, nothing of the track pans in surround: the controls go, the panner's
    // ground (screen colour 142) shows where the display was, and the sliders take no entry.
    ASSERT_TRUE(ChooseOutput(again, strip, "New Stereo Bus")) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    constexpr uint32_t kGround = 0x00695953;
    EXPECT_TRUE(again.WaitFor("the display gone", [&] {
        return (again.PixelAt(at.displayX, at.displayY) & 0xFFFFFF) == kGround;
    })) << std::hex << (again.PixelAt(at.displayX, at.displayY) & 0xFFFFFF);
    // The message in the display's place, below its middle: drawn text on the ground.
    EXPECT_TRUE(again.WaitFor("the no-target message", [&] {
        const UiScreenshot shot = again.Screenshot();
        const int top = panner.y + 2 + 16 + 232 / 2;
        for (int y = top; y < top + 30; ++y)
            for (int x = panner.x + 8; x < panner.x + 280; ++x)
                if ((shot.At(x, y) & 0xFFFFFF) != kGround) return true;
        return false;
    }));
    ASSERT_TRUE(again.DoubleClick(at.angleX, at.angleY)) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    EXPECT_TRUE(again.FindWindows("90.0").empty()) << "a hidden slider took a typed entry";
    EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
}

// The panner's keys step its target: Ctrl+PgDn and Ctrl+PgUp to the next and previous track that
// can pan, over the MIDI track, which cannot, and round; PgDn and PgUp to the track's next output
// that can pan, and with none but the one it pans the target stays. Where the target is shows in
// the angle its slider's typed entry starts with: 90 on one tone, 45 on the other.
TEST(ConsolePopupPannerUi, ItsKeysStepOverWhatCannotPanAndKeepTheTargetWhenNothingElseCan) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav"),
                      other = home.file("other.wav");
    std::ofstream(csv) << kPannerSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    for (const std::string& wave : {tone, other})
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + wave + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioRoutedTo(ui, other, "other", "New Surround Bus") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::MinimizeStripAndPick(ui, "other", "Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioRoutedTo(ui, tone, "tone", "New Surround Bus", false))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow panner = OpenPanner(ui);
    ASSERT_TRUE(panner) << ui.Error() << ui.WindowList();
    const PannerPlaces at = PlacesOf(panner);
    const auto typeAngle = [&](const std::string& value) {
        return TypedEntryStartsWith(ui, at.angleX, at.angleY, "0.0") && ui.Type(value) && ui.WaitWindow(value) &&
               ui.Key("Return") && ui.WaitNoWindow(value) && ui.WaitIdle();
    };
    const auto angleShown = [&](const std::string& value) {
        const bool shown = TypedEntryStartsWith(ui, at.angleX, at.angleY, value);
        return ui.Key("Escape") && ui.WaitIdle() && shown;
    };
    ASSERT_TRUE(typeAngle("90")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+Page_Down") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(typeAngle("45")) << "the second tone: " << ui.Error() << ui.WindowList();
    const struct {
        const char* keys;
        const char* angle;
    } steps[] = {
        {"ctrl+Page_Down", "90.0"},  // over the MIDI track, round to the first tone
        {"ctrl+Page_Up", "45.0"},    // back over the MIDI track, round to the second
        {"Page_Down", "45.0"},       // no other output of the second tone pans
        {"Page_Up", "45.0"},
        {"ctrl+Page_Up", "90.0"},
        {"Page_Up", "90.0"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(ui.Key(step.keys) && ui.WaitIdle()) << step.keys << ": " << ui.Error();
        EXPECT_TRUE(angleShown(step.angle)) << step.keys << ": " << ui.WindowList();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Within 3 of a colour (0xBBGGRR as the screenshot reads it) in each of its three parts.
bool NearColour(uint32_t got, uint32_t want) {
    got &= 0xFFFFFF;
    for (int shift : {0, 8, 16}) {
        const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        if (a - b > 3 || b - a > 3) return false;
    }
    return true;
}

// The console's strips of a track and of a bus, and the inspector's strip of a track, routed to a
// surround bus pan in a small display in their pan row, which is 80 pixels high while the graph
// has a surround node: the display is bitmap 2285's 56 x 56 face (a gradient from 0x3A4048 at its top to 0x22262C at its foot),
// centred across the strip less 2 pixels a side, 2 below the row's top. It is bound to the
// strip's own surround parameters: a drag to the left takes the angle left of the front (below 0
// degrees), which the large panner, opened by a double click there, shows for that strip. Its
// menu offers the five parameters.
TEST(ConsolePopupPannerUi, TheConsoleStripsPanInASmallDisplayBoundToTheirOwnSurroundParameters) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kPannerSong, 1, &song, &tone));
    const auto trackOnSurround = [&](UiSession& ui) {
        return ImportToneToNewSurroundBus(ui, tone) && ui.OpenMenu("vc");
    };
    // Insert Bus from the bus pane's menu, then New Surround Bus from the stereo bus's output
    // selector (row 0, 19 high over the name band); the stereo bus's strip comes first.
    const auto busOnSurround = [&](UiSession& ui) {
        UiWindow buses, bus;
        if (!(ui.OpenMenu("vc") && (buses = ui.WaitWindow("buspane")) &&
              ui.Click(buses.x + buses.width - 20, buses.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
              ui.Key("b") && (bus = ui.WaitWindow("busstrip")) && ui.WaitIdle() &&
              ui.Click(bus.x + 20, buses.y + buses.height - 40 - 19 + 2 + 7)))
            return false;
        for (const auto& i : ui.WaitMenu("New Surround Bus"))
            if (i.text == "New Surround Bus")
                return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed() &&
                       ui.WaitFor("two bus strips", [&] { return ui.FindWindows("busstrip").size() == 2; });
        return false;
    };
    // The track window's inspector (View > Track Window > Inspector) shows the current track's
    // strip, the imported tone's, with the same rows; there as in the console the rows stand on
    // the pane's own foot.
    const auto inspectorOnSurround = [&](UiSession& ui) {
        if (!(ImportToneToNewSurroundBus(ui, tone) && ui.OpenMenu("vn"))) return false;
        for (const auto& i : ui.WaitMenu("Ins&pector"))
            if (i.text == "Ins&pector") return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };
    const struct {
        const char* strip;
        const char* pane;
        std::function<bool(UiSession&)> setUp;
    } cases[] = {{"audiotrackstrip", "trackpane", trackOnSurround},
                 {"busstrip", "buspane", busOnSurround},
                 {"audiotrackstrip", "inspectorpane", inspectorOnSurround}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(c.setUp(ui) && ui.WaitWindow(c.pane) && ui.WaitWindow(c.strip) && ui.WaitIdle())
            << ui.Error() << ui.WindowList();
        // The pane's leftmost strip of the kind: the stereo bus stands before the surround one.
        const UiWindow pane = ui.WaitWindow(c.pane);
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows(c.strip))
            if (w.name == c.strip && w.x >= pane.x && w.x < pane.x + pane.width && w.y >= pane.y &&
                w.y < pane.y + pane.height && (!strip || w.x < strip.x))
                strip = w;
        ASSERT_TRUE(pane && strip) << ui.WindowList();
        // Rows 0, 1 and 9 (19, 171 and 34 high) under row 2, over the 40-pixel name band.
        const int rowTop = pane.y + pane.height - 40 - 19 - 34 - 171 - 80;
        const int left = strip.x + 2 + (strip.width - 4 - 56) / 2, top = rowTop + 2;
        // The face's left column at its top, middle and foot (the gradient's ends as the screen
        // shows them: red first), and the strip's own ground just left of it.
        ASSERT_TRUE(ui.WaitFor("the display drawn", [&] {
            const UiScreenshot shot = ui.Screenshot();
            return NearColour(shot.At(left, top), 0x48403A) && NearColour(shot.At(left, top + 28), 0x3A332E) &&
                   NearColour(shot.At(left, top + 54), 0x2C2622) && !NearColour(shot.At(left - 2, top + 28), 0x3A332E);
        })) << std::hex << (ui.PixelAt(left, top) & 0xFFFFFF) << " " << (ui.PixelAt(left, top + 28) & 0xFFFFFF)
            << " " << (ui.PixelAt(left, top + 54) & 0xFFFFFF) << " "
            << (ui.PixelAt(left - 2, top + 28) & 0xFFFFFF);

        // Its menu: the surround popup, one submenu per parameter.
        ASSERT_TRUE(ui.Click(left + 28, top + 28, 3)) << ui.Error();
        std::vector<std::string> params;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("Front/&Rear"))
            if (i.popup) params.push_back(i.text);
        EXPECT_EQ(params, (std::vector<std::string>{"&Angle", "&Focus", "W&idth", "&LFE", "Front/&Rear"})) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

        // A drag from the centre to the left, then a double click where it ended.
        ASSERT_TRUE(ui.Drag(left + 28, top + 28, left + 10, top + 28) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.DoubleClick(left + 10, top + 28)) << ui.Error();
        const UiWindow panner = ui.WaitWindow("popuppanner");
        ASSERT_TRUE(panner && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        const PannerPlaces at = PlacesOf(panner);
        // The angle slider's typed entry starts from the strip's angle: left of the front, below 0.
        ASSERT_TRUE(ui.DoubleClick(at.angleX, at.angleY)) << ui.Error();
        double angle = 0.0;
        EXPECT_TRUE(talvotest::WaitNumberEntry(ui, &angle)) << ui.WindowList();
        EXPECT_LT(angle, -1.0);
        EXPECT_GT(angle, -180.0);
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
}

// A strip's small panner shows what its track plays: while the track is stereo the display draws
// the image's two edges about the position; switched to mono by its interleave key in the track
// window (its "Stereo" key, in the fourth row of its strip there), the position alone. The tone's track goes to a new
// surround bus of the default 5.1 layout at the neutral pan (angle 0.5, focus 1, width the speaker
// angle 60 / 360); the display's circle is 37 across, its centre (28.5, 28.5) in the 56 x 56 face,
// so the position lies 18.5 above the centre and the edges 30 degrees either side of it, at
// (28.5 -+ 9.25, 28.5 - 16.02). There the display changes with the switch; at the foot of the
// face, where nothing is drawn, it does not. (The display panned one point, whatever the track.)
TEST(ConsolePopupPannerUi, ATracksSmallPannerShowsTheWidthWhileTheTrackIsStereoAndOnePointWhenMono) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kPannerSong, 1, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ImportToneToNewSurroundBus(ui, tone)) << ui.Error() << ui.WindowList();
    // The console beside the track window.
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("trackpane") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    const UiWindow pane = ui.WaitWindow("trackpane");
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("audiotrackstrip"))
        if (w.name == "audiotrackstrip" && w.x >= pane.x && w.x < pane.x + pane.width) strip = w;
    ASSERT_TRUE(pane && strip) << ui.WindowList();
    // The face's top left, found by its gradient (the small-display test above checks it): its
    // left column 0x3A4048 at the top, 0x2E333A 28 below and 0x22262C at 54, the strip's ground
    // left of it.
    int left = -1, top = -1;
    ASSERT_TRUE(ui.WaitFor("the display drawn", [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int y = strip.y; y + 54 < strip.y + strip.height; ++y)
            for (int x = strip.x + 2; x < strip.x + strip.width; ++x)
                if (NearColour(shot.At(x, y), 0x48403A) && NearColour(shot.At(x, y + 28), 0x3A332E) &&
                    NearColour(shot.At(x, y + 54), 0x2C2622) && !NearColour(shot.At(x - 2, y + 28), 0x3A332E)) {
                    left = x, top = y;
                    return true;
                }
        return false;
    })) << ui.WindowList();
    // A 3 x 3 block of pixels around (x, y) of the face.
    const auto block = [&](const UiScreenshot& shot, int x, int y) {
        std::vector<uint32_t> b;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) b.push_back(shot.At(left + x + dx, top + y + dy) & 0xFFFFFF);
        return b;
    };
    const struct {
        const char* where;
        int x, y;
        bool changes;
    } spots[] = {{"the left edge", 19, 12, true}, {"the right edge", 37, 12, true}, {"the foot", 28, 52, false}};
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot stereo = ui.Screenshot();
    const UiWindow track = ToneStrip(ui);
    // The row holds the phase key, then the interleave key ("Stereo") from 56 to 100 in.
    ASSERT_TRUE(track && ui.Click(track.x + 78, PannerStripRowY(track, 3))) << ui.Error() << ui.WindowList();
    std::string wrong;
    ASSERT_TRUE(ui.WaitFor("the display redrawn", [&] {
        const UiScreenshot shot = ui.Screenshot();
        wrong.clear();
        for (const auto& spot : spots)
            if ((block(shot, spot.x, spot.y) != block(stereo, spot.x, spot.y)) != spot.changes)
                wrong += std::string(spot.where) + (spot.changes ? " is the same; " : " changed; ");
        return wrong.empty();
    })) << wrong;
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A slider's typed entry, opened on the value it holds, replaced by text.
bool TypeIntoSlider(UiSession& ui, int x, int y, const std::string& holds, const std::string& text) {
    return TypedEntryStartsWith(ui, x, y, holds) && ui.Type(text) && ui.WaitWindow(text) && ui.Key("Return") &&
           ui.WaitNoWindow(text) && ui.WaitIdle();
}

// The level in dB of one side (1 left, 2 right) of a wave through a sox sinc band.
double SideBandDb(const std::string& wav, int side, const std::string& band) {
    return 20.0 * std::log10(std::max(
                      talvotest::SoxStat(wav, "remix " + std::to_string(side) + " sinc " + band, "RMS *amplitude"), 1e-12));
}

// A stereo track into a surround bus of the default 5.1 layout (FC 0, FR 30, BR 120, BL 240,
// FL 330 degrees; FL and FR play on the mix's left and right), panned in the large panner: angle
// 90, focus 50, width 90 (each side of the source 45 degrees off the angle) and front/rear +30
// (balance 0.65). Each side is panned on its own with unit peak: the left side (500 Hz) at 45
// degrees, between FR and BR, the right side (2000 Hz) at 135, between BR and BL. By hand, with
// g0 = 1/sqrt(5) and sin and cos of the focus angle pi/4, normalized, then the front speakers
// times sqrt(2) sin(0.65 pi/2) = 1.2058:
//   at 45:  FR g0 + (cos 15 deg - g0) sin(pi/4) = 0.8140, BR 0.3140, the rest g0 cos(pi/4) =
//           0.3162; norm 1.0302: FL 0.37016 (-8.63 dB), FR 0.95281 (-0.42 dB);
//   at 135: BR 0.8245, BL 0.2689, the rest 0.3162; norm 1.0257: FL = FR = 0.37174 (-8.60 dB).
// (The layout once numbered no output for any channel, and a surround bus played silence.)
TEST(ConsolePopupPannerUi, AStereoTrackPannedIntoASurroundBusIsExportedByTheSurroundPanLaw) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kPannerSong), tone = home.file("tone.wav"), mix = home.file("mix.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 500 sine 2000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    PannerPlaces at{};
    ASSERT_TRUE(PannerOnNewSurroundBus(ui, tone, &at));
    // Focus to the angle's right, width under the angle.
    const int focusX = at.frontRearX, focusY = at.angleY, widthX = at.angleX, widthY = at.frontRearY;
    ASSERT_TRUE(TypeIntoSlider(ui, at.angleX, at.angleY, "0.0", "90")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(TypeIntoSlider(ui, focusX, focusY, "100", "50")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(TypeIntoSlider(ui, widthX, widthY, "60.0", "90")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(TypeIntoSlider(ui, at.frontRearX, at.frontRearY, "0.0", "30")) << ui.Error() << ui.WindowList();
    // The main window again, for its menu.
    const UiWindow status = ui.WaitWindow("Ready");
    ASSERT_TRUE(status && ui.Click(status.CentreX(), status.CentreY())) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, mix)) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const char* low = "400-600";
    const char* high = "1800-2200";
    const double source500 = SideBandDb(tone, 1, low), source2000 = SideBandDb(tone, 2, high);
    ASSERT_TRUE(std::isfinite(source500) && std::isfinite(source2000)) << "the tone has no level";
    const struct {
        int side;
        const char* band;
        double source, gainDb;
        const char* what;
    } cases[] = {
        {1, low, source500, -8.632, "the left side's 500 Hz at FL"},
        {2, low, source500, -0.420, "the left side's 500 Hz at FR"},
        {1, high, source2000, -8.595, "the right side's 2000 Hz at FL"},
        {2, high, source2000, -8.595, "the right side's 2000 Hz at FR"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SideBandDb(mix, c.side, c.band) - c.source, c.gainDb, 0.1) << c.what;
}

// The items of the gang submenu of a large panner's slider (its menu, then Gang), each text
// with "[x]" when checked; the menu left open.
std::vector<std::string> SliderGangItems(UiSession& ui, int x, int y) {
    std::vector<std::string> out;
    if (!ui.Click(x, y, 3) || ui.WaitMenu("&Gang").empty() || !ui.Key("g")) return out;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("New Gang..."))
        if (!i.separator) out.push_back(i.text + (i.checked ? "[x]" : ""));
    return out;
}
std::vector<std::string> AngleGangItems(UiSession& ui, const PannerPlaces& at) {
    return SliderGangItems(ui, at.angleX, at.angleY);
}

// A menu's items as "text" with ">" for a popup, "*" when checked and "~" when grayed, "-" for
// a separator, each followed by "|"; the menu left open.
std::string MenuText(const std::vector<talvotest::UiMenuItem>& items) {
    std::string out;
    for (const talvotest::UiMenuItem& i : items)
        out += (i.separator ? std::string("-")
                            : i.text + (i.popup ? ">" : "") + (i.checked ? "*" : "") + (i.enabled ? "" : "~")) +
               "|";
    return out;
}

// A click on the enabled item of the open menu whose text, without its mnemonic, is text.
bool ClickMenuItem(UiSession& ui, const std::string& text) {
    for (const talvotest::UiMenuItem& i : ui.WaitMenu(text)) {
        std::string plain;
        for (char c : i.text)
            if (c != '&') plain += c;
        if (plain == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    }
    return false;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The track's surround angle put in a new gang from the large panner's angle slider menu; the
// track strip's small panner shows its angle in that gang too. A drag of the slider with Ctrl
// held takes the angle out of the gang for the drag; released off the slider, over the display,
// the drag still ends and the angle is in its gang again.
TEST(ConsolePopupPannerUi, ACtrlDragOfTheAngleReleasedOffItsSliderLeavesTheAngleInItsGang) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kPannerSong), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    PannerPlaces at{};
    ASSERT_TRUE(PannerOnNewSurroundBus(ui, tone, &at));

    std::vector<std::string> gangs = AngleGangItems(ui, at);
    ASSERT_FALSE(gangs.empty()) << ui.Error();
    for (const std::string& g : gangs) EXPECT_EQ(g.find("[x]"), std::string::npos) << g;
    ASSERT_TRUE(ui.Key("Return") && ui.WaitWindow("Gang Properties")) << ui.Error();
    ASSERT_TRUE(ui.Type("Pans") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties") && ui.WaitIdle()) << ui.Error();
    gangs = AngleGangItems(ui, at);
    EXPECT_TRUE(Has(gangs, "Pans*[x]")) << "the angle is in its new gang: " << ::testing::PrintToString(gangs);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    // The track strip's small panner pans the same parameters: its angle is in the gang as well.
    const UiWindow strip = ToneStrip(ui);
    ASSERT_TRUE(strip && ui.Click(strip.x + 10, PannerStripRowY(strip, 1), 3) &&
                !ui.WaitMenu("Surround &Panner...").empty() && ui.Key("a g"))
        << ui.Error() << ui.WindowList();
    std::vector<std::string> small;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("New Gang..."))
        if (!i.separator) small.push_back(i.text + (i.checked ? "[x]" : ""));
    EXPECT_TRUE(Has(small, "Pans*[x]")) << "the strip's angle: " << ::testing::PrintToString(small);
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    // Left along the slider, then up over the display, where the button comes up.
    ASSERT_TRUE(ui.MouseMove(at.angleX, at.angleY) && ui.KeyDown("ctrl") && ui.MouseDown(at.angleX, at.angleY) &&
                ui.MouseMove(at.angleX - 30, at.angleY) && ui.MouseMove(at.displayX, at.displayY) && ui.MouseUp() &&
                ui.KeyUp("ctrl") && ui.WaitIdle())
        << ui.Error();
    // Asked before any other press in the panner (a press there would put it back as well).
    gangs = AngleGangItems(ui, at);
    EXPECT_TRUE(Has(gangs, "Pans*[x]")) << "the angle left its gang: " << ::testing::PrintToString(gangs);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    // The angle moved: its typed entry no longer starts from 0.
    ASSERT_TRUE(ui.DoubleClick(at.angleX, at.angleY) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("0.0").empty()) << "the drag moved nothing";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The display's menu is the surround menu of the output's five parameters: the LFE level takes
// the LFE's place, and the display's speakers follow; it has no item that opens a panner.
// Armed from there, each of the five is armed, the LFE level slider's own menu says so; a gang
// made from its LFE popup holds the LFE level slider's parameter.
TEST(ConsolePopupPannerUi, TheDisplaysMenuCarriesTheAutomationOfAngleFocusWidthLfeLevelAndFrontRear) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav");
    std::ofstream(csv) << kPannerSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ImportToneToNewSurroundBus(ui, tone)) << ui.Error() << ui.WindowList();
    const UiWindow panner = OpenPanner(ui);
    ASSERT_TRUE(panner) << ui.Error() << ui.WindowList();
    const PannerPlaces at = PlacesOf(panner);
    const auto displayMenu = [&] {
        return ui.Click(at.displayX, at.displayY + 100, 3) ? MenuText(ui.WaitMenu("Automation &Write Enable"))
                                                           : std::string();
    };
    // Then the speakers of the 5.1 bus, none switched off.
    const std::string first = displayMenu();
    EXPECT_EQ(first,
              "Automation &Write Enable|Automation &Snapshot|-|&Angle>|&Focus>|W&idth>|&LFE>|Front/&Rear>|-|"
              "Speaker FL|Speaker FR|Speaker FC|Speaker LFE|Speaker BL|Speaker BR|");
    ASSERT_TRUE(ClickMenuItem(ui, "Automation Write Enable") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(displayMenu().rfind("Automation &Write Enable*|", 0), 0u);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    // Each slider's own menu: the LFE level is one of the five, the angle too.
    for (const auto& [name, x, y] : {std::tuple<const char*, int, int>{"LFE level", at.lfeX, at.lfeY},
                                     std::tuple<const char*, int, int>{"angle", at.angleX, at.angleY}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ui.Click(x, y, 3)) << ui.Error();
        EXPECT_NE(MenuText(ui.WaitMenu("Automation &Write Enable")).find("Automation &Write Enable*|"), std::string::npos);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }

    // A new gang from the display's LFE popup: the LFE level slider's parameter is in it.
    ASSERT_TRUE(ui.Click(at.displayX, at.displayY + 100, 3) && !ui.WaitMenu("Automation &Write Enable").empty() &&
                ui.Key("l g") && !ui.WaitMenu("New Gang...").empty())
        << ui.Error();
    ASSERT_TRUE(ClickMenuItem(ui, "New Gang...") && ui.WaitWindow("Gang Properties")) << ui.Error();
    ASSERT_TRUE(ui.Type("Lows") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties") && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> lfe = SliderGangItems(ui, at.lfeX, at.lfeY);
    EXPECT_TRUE(Has(lfe, "Lows*[x]")) << ::testing::PrintToString(lfe);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    const std::vector<std::string> angle = AngleGangItems(ui, at);
    EXPECT_TRUE(Has(angle, "Lows*")) << "the angle is in no gang: " << ::testing::PrintToString(angle);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The LFE mode switch, 2 right of the LFE level slider (140 wide) and 40 x 16, lit (bitmap 2332)
// or dark (2324) in the middle of its lamp's top, above its letters.
constexpr uint32_t kLfeSwitchLit = 0xF070C0, kLfeSwitchDark = 0x5A3A4A;

// The large panner's speaker mask is the speaker code the mixer reads: FL muted from the display's
// menu silences the mix's left alone; "LFE only" (code 0xFFF7) silences both front speakers and,
// switched off, gives the mask back. Saved with "LFE only" on, the project opens with the switch
// lit and the other controls disabled, the fronts silent; switched off there, both sides play,
// and FR muted from the console strip's small panner silences the right. (The mask was bound as a switch: a mute rounded to none, and "LFE only" to every speaker
// muted, which read back as no LFE mode.)
TEST(ConsolePopupPannerUi, SpeakerMutesAndLfeOnlyReachTheMixAndLfeOnlyComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kPannerSong), tone = home.file("tone.wav"),
                      project = home.file("lfe.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const double source = talvotest::SidePeakDb(tone, 1);
    // Each export's two sides: the peak in dB, -inf for silence.
    struct Heard {
        const char* what;
        std::string wav;
        bool left, right;
    };
    std::vector<Heard> heard;
    const auto exportAs = [&](UiSession& ui, const char* what, bool left, bool right) {
        const std::string wav = home.file(std::to_string(heard.size()) + ".wav");
        heard.push_back(Heard{what, wav, left, right});
        const UiWindow status = ui.WaitWindow("Ready");
        return status && ui.Click(status.CentreX(), status.CentreY()) && talvotest::ExportUndithered(ui, wav);
    };
    const auto switchAt = [](const PannerPlaces& at) { return std::pair<int, int>{at.lfeX - 70 + 140 + 2 + 20, at.lfeY - 4}; };
    const auto switchShows = [&](UiSession& ui, const PannerPlaces& at, uint32_t colour) {
        const auto [x, y] = switchAt(at);
        return ui.WaitFor("the LFE switch", [&] { return NearColour(ui.PixelAt(x, y), colour); });
    };
    const auto flipSwitch = [&](UiSession& ui, const PannerPlaces& at, uint32_t after) {
        const auto [x, y] = switchAt(at);
        return ui.Click(x, y) && ui.WaitIdle() && switchShows(ui, at, after);
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        PannerPlaces at{};
        ASSERT_TRUE(PannerOnNewSurroundBus(ui, tone, &at));
        ASSERT_TRUE(switchShows(ui, at, kLfeSwitchDark)) << std::hex << ui.PixelAt(switchAt(at).first, switchAt(at).second);
        ASSERT_TRUE(ui.Click(at.displayX, at.displayY + 100, 3) && ClickMenuItem(ui, "Speaker FL") && ui.WaitMenuClosed() &&
                    ui.WaitIdle())
            << ui.Error();
        ASSERT_TRUE(exportAs(ui, "FL muted", false, true)) << ui.Error();
        ASSERT_TRUE(flipSwitch(ui, at, kLfeSwitchLit)) << std::hex << ui.PixelAt(switchAt(at).first, switchAt(at).second);
        ASSERT_TRUE(exportAs(ui, "LFE only", false, false)) << ui.Error();
        ASSERT_TRUE(flipSwitch(ui, at, kLfeSwitchDark)) << ui.Error();
        ASSERT_TRUE(exportAs(ui, "LFE only off: FL muted again", false, true)) << ui.Error();
        ASSERT_TRUE(flipSwitch(ui, at, kLfeSwitchLit)) << ui.Error();
        const UiWindow status = ui.WaitWindow("Ready");
        ASSERT_TRUE(status && ui.Click(status.CentreX(), status.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start() && ui.WaitFor("the tone's strip", [&] { return bool(ToneStrip(ui)); }) && ui.WaitIdle())
            << ui.Error() << ui.WindowList();
        const UiWindow panner = OpenPanner(ui);
        ASSERT_TRUE(panner) << ui.Error() << ui.WindowList();
        const PannerPlaces at = PlacesOf(panner);
        EXPECT_TRUE(switchShows(ui, at, kLfeSwitchLit)) << "LFE only was not kept: " << std::hex
                                                         << ui.PixelAt(switchAt(at).first, switchAt(at).second);
        // The angle slider is disabled: a double click opens no typed entry on it.
        ASSERT_TRUE(ui.DoubleClick(at.angleX, at.angleY) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.FindWindows("0.0").empty()) << "the angle took an entry while LFE only: " << ui.WindowList();
        ASSERT_TRUE(exportAs(ui, "LFE only, reopened", false, false)) << ui.Error();
        const UiWindow again = OpenPanner(ui);
        ASSERT_TRUE(again && flipSwitch(ui, PlacesOf(again), kLfeSwitchDark)) << ui.Error();
        ASSERT_TRUE(exportAs(ui, "LFE only off after the reopen", true, true)) << ui.Error();
        // The console strip's small panner mutes from its menu as well (its display 2 below the
        // top of row 2, 80 high under rows 0, 9 and 1 over the name band).
        ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("audiotrackstrip") && ui.WaitIdle()) << ui.Error();
        const UiWindow pane = ui.WaitWindow("trackpane"), strip = ui.WaitWindow("audiotrackstrip");
        ASSERT_TRUE(pane && strip) << ui.WindowList();
        const int top = pane.y + pane.height + 2 - 40 - 19 - 34 - 171 - 80 + 2, left = strip.x + 2 + (strip.width - 4 - 56) / 2;
        ASSERT_TRUE(ui.Click(left + 28, top + 28, 3) && ClickMenuItem(ui, "Speaker FR") && ui.WaitMenuClosed() &&
                    ui.WaitIdle())
            << ui.Error() << ui.WindowList();
        ASSERT_TRUE(exportAs(ui, "FR muted from the console strip", true, false)) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.what);
        for (const auto& [side, plays] : {std::pair<int, bool>{1, h.left}, std::pair<int, bool>{2, h.right}}) {
            const double peak = talvotest::SidePeakDb(h.wav, side);
            if (plays) EXPECT_NEAR(peak, source, 0.1) << "side " << side;
            else EXPECT_EQ(peak, -INFINITY) << "side " << side;
        }
    }
}

// The panner's frame moved to another place and closed: the program keeps its
// placement as the panner's default, a 44-byte block that starts with its own length and holds
// the frame's outer rectangle where the user left it; the panner opened again comes back there,
// at its own size.
TEST(ConsolePopupPannerUi, APannerMovedAndClosedOpensAgainWhereItWasLeft) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("xxd");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav");
    std::ofstream(csv) << kPannerSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry", type = "{1EA4DE6B-8821-4B74-8473-D7348297BC6A}";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    PannerPlaces at{};
    ASSERT_TRUE(PannerOnNewSurroundBus(ui, tone, &at));
    const std::string title = "song.mid* - Surround Panner";
    const UiWindow opened = ui.WaitWindow(title);
    ASSERT_TRUE(opened) << ui.WindowList();
    const int dx = -300, dy = -150;
    ASSERT_TRUE(ui.MoveWindow(opened, opened.x + dx, opened.y + dy)) << ui.Error();
    UiWindow moved;
    ASSERT_TRUE(ui.WaitFor("the panner moved", [&] {
        moved = ui.WaitWindow(title);
        return moved && moved.x == opened.x + dx && moved.y == opened.y + dy;
    })) << moved.x << "," << moved.y;
    // Closed by the box at its caption's right end.
    ASSERT_TRUE(ui.Click(moved.x + moved.width - 10, moved.y + 8) && ui.WaitNoWindow(title)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the panner's default", [&] { return talvotest::StoredViewStateSize(store, type) == 44; }))
        << talvotest::StoredViewStateHex(store, type);
    EXPECT_EQ(talvotest::StoredViewStateWord(store, type, 0), 44) << "its own length first";
    EXPECT_EQ(talvotest::StoredViewStateWord(store, type, 28), moved.x) << "left";
    EXPECT_EQ(talvotest::StoredViewStateWord(store, type, 32), moved.y) << "top";
    EXPECT_EQ(talvotest::StoredViewStateWord(store, type, 36), moved.x + moved.width) << "right";
    EXPECT_EQ(talvotest::StoredViewStateWord(store, type, 40), moved.y + moved.height) << "bottom";

    const UiWindow again = OpenPanner(ui);
    ASSERT_TRUE(again) << ui.Error() << ui.WindowList();
    const UiWindow frame = ui.WaitWindow(title);
    EXPECT_EQ(frame.x, moved.x);
    EXPECT_EQ(frame.y, moved.y);
    EXPECT_EQ(frame.width, opened.width);
    EXPECT_EQ(frame.height, opened.height);
    EXPECT_EQ(again.width, 293);
    EXPECT_EQ(again.height, 381);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The large panner as drawn on a 5.1 bus: no two of its controls overlap, each text lies inside
// its own control and fits, and reads on the ground under it.
TEST(ConsolePopupPannerUi, TheLargePannersControlsHoldTheirTextsAndNoneOverlapAnother) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav");
    std::ofstream(csv) << kPannerSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    PannerPlaces at{};
    ASSERT_TRUE(PannerOnNewSurroundBus(ui, tone, &at));
    const UiWindow panner = ui.WaitWindow("popuppanner");
    std::vector<talvotest::Cell> cells;
    ASSERT_TRUE(ui.WaitFor("the panner's cells", [&] {
        cells = talvotest::ParseCells(ui.WindowItems(panner.id));
        return cells.size() >= 8;
    })) << ui.WindowItems(panner.id);
    EXPECT_EQ(talvotest::LayoutFaults("popuppanner", cells, ui.Screenshot(), panner.x, panner.y), "")
        << ui.WindowItems(panner.id);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
