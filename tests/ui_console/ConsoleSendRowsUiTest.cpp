// A console strip's send rows as a user meets them: an audio track plays sox's tone, its fader is
// at -INF and its one send, made in the track window, taps before the fader, so the send is the
// only path heard. With module row 4 shown the console's audio strip carries the send's row: its
// destination menu routes it to a new bus, its pre/post key and enable key switch it (each one
// step of the undo history), and -12.0 typed into its level read-out lowers what the program
// plays by 12 dB (sox). Switched off, the program plays silence. A row into a surround bus pans
// the send with a small surround panner of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::ClickShownMenuItem;
using talvotest::ConsoleWithSends;
using talvotest::ImportMaximizedTone;
using talvotest::InsertSendToNewBus;
using talvotest::TrackStripRowY;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSendsSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

// The song and a stereo tone made by sox with those effects, in the home folder.
bool SongAndTone(const talvotest::TempDir& home, const std::string& synth, std::string* song, std::string* tone) {
    *song = talvotest::ConsoleSong(home, kSendsSong);
    *tone = home.file("tone.wav");
    return !song->empty() && talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + *tone + "' " + synth).Ok();
}

// The program started on the song with the tone imported: the tone's strip in the track window.
UiWindow StartWithTone(UiSession& ui, const std::string& tone) {
    return ui.Start() && ui.WaitWindow("Keys") ? ImportMaximizedTone(ui, tone) : UiWindow{};
}

// The track window strip's fader dragged to -INF: the pointer goes back to the press point after
// every move, so a run of moves left.
bool SilenceFader(UiSession& ui, const UiWindow& strip) {
    const int volumeY = TrackStripRowY(strip, 0);
    if (!ui.MouseDown(strip.x + 80, volumeY)) return false;
    for (int i = 0; i < 9; ++i)
        if (!ui.MouseMove(strip.x + 80 - 50, volumeY)) return false;
    return ui.MouseUp();
}

// A saved project played from its start in a session of its own: the left channel's peak (dB)
// and maximum amplitude of what the program played.
struct Played {
    double peak = NAN, maximum = NAN;
};
::testing::AssertionResult PlayProject(const talvotest::TempDir& home, const std::string& project, Played* played) {
    const std::string out = project + ".wav";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!(ui.Start() && ui.WaitWindow(name) && ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error() << " " << ui.WindowList();
    if (!talvotest::PlayInto(ui, out, 4.5)) return ::testing::AssertionFailure() << "no play: " << ui.Error();
    if (ui.QuitDiscardingChanges() != 0 && ui.IsRunning()) return ::testing::AssertionFailure() << ui.Error();
    const std::string stats = talvotest::ToolOutput("sox '" + out + "' -n remix 1 stats 2>&1");
    played->peak = talvotest::SoxFigure(stats, "Pk lev dB");
    played->maximum = talvotest::SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 1 stat 2>&1"), "Maximum amplitude:");
    return ::testing::AssertionSuccess();
}

// The send row of a wide (76-pixel) strip, from the Parts' layout of module row 4: the rows start
// 4 below the row's top, 2 in from the strip's left; the destination selector (16 high) first,
// 2 below it the level knob (24 square) with its read-out to its right, 16 high and as wide as
// the strip less 2 on each side, the knob and the scroll buttons' 9; the enable and pre/post
// keys (14 by 12) 3 below the read-out, 2 apart.
struct SendRowPlace {
    int left = 0, top = 0;
    int DestX() const { return left + 2 + 20; }
    int DestY() const { return top + 4 + 8; }
    int LevelTextX() const { return left + 2 + 24 + 10; }
    int LevelTextY() const { return top + 4 + 16 + 2 + 8; }
    int EnableX() const { return left + 2 + 24 + 7; }
    int PrePostX() const { return left + 2 + 24 + 14 + 2 + 7; }
    // The keys' lamps are read above their marks, in their third row.
    int KeysY() const { return top + 4 + 16 + 2 + 16 + 3 + 2; }
    // The pan read-out: right of the pan knob (2 below the level knob), bottom-aligned with it.
    int PanTextX() const { return LevelTextX(); }
    int PanTextY() const { return top + 4 + 16 + 2 + 24 + 2 + 24 - 8; }
    // The row i below, with row 4 showing two rows (171 / 2 apart).
    SendRowPlace Row(int i) const { return SendRowPlace{left, top + i * (171 / 2)}; }
};

// The foot of the strips' area: the pane's bottom while the console is tall enough for the module
// rows. A console that cannot grow to hold them (its top at the top of the program's window area)
// keeps the rows' height: its strips are as tall as the rows, and the area ends 4 below them,
// under the scroll bar band.
int StripAreaFoot(const UiWindow& pane, const UiWindow& strip) {
    return strip.height > pane.height ? strip.y + strip.height + 4 : pane.y + pane.height;
}

// The rows of module row 4 of the track pane: they stack upward from 40 above the strips' area's
// foot: rows 0 (19), 9 (34), 1 (171), 2 (23, or 80 while the project has a surround bus), 3 (34),
// then row 4 at its first state (171).
SendRowPlace FirstSendRow(const UiWindow& pane, const UiWindow& strip, int panRow = 23) {
    return SendRowPlace{strip.x, StripAreaFoot(pane, strip) - 40 - 19 - 34 - 171 - panRow - 34 - 171};
}

// The keys' lamps as the screen holds them: enable off and on, pre/post before and after the fader.
constexpr uint32_t kEnableOff = 0x3A3A3A, kEnableOn = 0x7AE04A, kPreFader = 0x103A5A, kPostFader = 0x30A0F0;

uint32_t PixelAt(UiSession& ui, int x, int y) { return ui.PixelAt(x, y) & 0xFFFFFF; }

// A scroll button (a 9-pixel grey ramp) drawn in the column x within a few pixels of y.
bool ButtonNear(UiSession& ui, int x, int y) {
    const UiScreenshot shot = ui.Screenshot();
    int run = 0;
    for (int at = y - 6; at <= y + 6; ++at) {
        const uint32_t c = shot.At(x, at) & 0xFFFFFF;
        const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        run = r == g && g == b && r >= 0x70 && r <= 0xB0 ? run + 1 : 0;
        if (run >= 7) return true;
    }
    return false;
}

TEST(ConsoleSendRowsUi, TheSendRowRoutesSwitchesAndLowersTheSendAsHeard) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSendsSong), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string unity = home.file("unity.tvp"), lower = home.file("lower.tvp"), off = home.file("off.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow track = ImportMaximizedTone(ui, tone);
        ASSERT_TRUE(track) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(InsertSendToNewBus(ui, track) && SilenceFader(ui, track)) << ui.Error();
        UiWindow pane, strip;
        ASSERT_TRUE(ConsoleWithSends(ui, unity, &pane, &strip));
        ASSERT_EQ(strip.width, 76);
        const SendRowPlace row = FirstSendRow(pane, strip);

        // A new send plays after the fader, switched on.
        ASSERT_TRUE(ui.WaitFor("the send's keys", [&] {
            return PixelAt(ui, row.EnableX(), row.KeysY()) == kEnableOn &&
                   PixelAt(ui, row.PrePostX(), row.KeysY()) == kPostFader;
        })) << std::hex << PixelAt(ui, row.EnableX(), row.KeysY()) << " " << PixelAt(ui, row.PrePostX(), row.KeysY());

        const auto saved = [&] {
            return talvotest::SaveChangedProject(ui, unity) ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(unity))
                                                           : std::string("(not saved)");
        };
        const auto savedAgain = [&](const std::string& path) {
            // Undo and redo may leave the project unchanged in bytes: saved without waiting for a change.
            return ui.OpenMenu("fs") && ui.WaitIdle() ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(path))
                                                      : std::string("(not saved)");
        };
        const std::string first = savedAgain(unity);

        // The destination menu: to a new stereo bus.
        ASSERT_TRUE(ui.Click(row.DestX(), row.DestY())) << ui.Error();
        ASSERT_TRUE(ClickShownMenuItem(ui, ui.WaitMenu("&Destination"), "&Destination")) << ui.Error();
        ASSERT_TRUE(ClickShownMenuItem(ui, ui.WaitMenu("New Stereo Bus"), "New Stereo Bus") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("a second bus strip", [&] { return ui.FindWindows("busstrip").size() == 2; }))
            << ui.WindowList();
        const std::string routed = saved();
        EXPECT_NE(routed, first) << "the new route is saved";

        // Before the fader.
        ASSERT_TRUE(ui.Click(row.PrePostX(), row.KeysY())) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the key before the fader", [&] { return PixelAt(ui, row.PrePostX(), row.KeysY()) == kPreFader; }))
            << std::hex << PixelAt(ui, row.PrePostX(), row.KeysY());
        const std::string pre = saved();
        // Each switch undone and redone saves as before and after it.
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("after the fader again", [&] { return PixelAt(ui, row.PrePostX(), row.KeysY()) == kPostFader; }));
        EXPECT_EQ(savedAgain(unity), routed) << "the undone pre/post switch";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        EXPECT_EQ(savedAgain(unity), pre) << "the redone pre/post switch";
        // The route undone and redone: the new bus goes and comes back. (The bus the send plays into
        // again makes its input anew, under a new id: these saves differ from the first in it.)
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("one bus strip", [&] { return ui.FindWindows("busstrip").size() == 1; })) << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("er") && ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("two bus strips", [&] { return ui.FindWindows("busstrip").size() == 2; })) << ui.WindowList();
        EXPECT_TRUE(ui.WaitFor("before the fader again", [&] { return PixelAt(ui, row.PrePostX(), row.KeysY()) == kPreFader; }));

        // -12.0 typed into the level read-out (a double click opens it).
        ASSERT_TRUE(ui.DoubleClick(row.LevelTextX(), row.LevelTextY()) && ui.WaitWindow("0.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("-12.0") && ui.Key("Return") && ui.WaitNoWindow("0.0")) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", lower)) << ui.Error();
        // A text outside the range is refused and the level kept.
        ASSERT_TRUE(ui.DoubleClick(row.LevelTextX(), row.LevelTextY()) && ui.WaitWindow("-12.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("40") && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Please enter a value between -INF and 6.0.")) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Please enter a value between -INF and 6.0.")) << ui.Error();
        const std::string lowered = talvotest::WithoutFileStats(talvotest::ReadFileBytes(lower));
        EXPECT_EQ(savedAgain(lower), lowered) << "the refused text changed the level";

        // Switched off.
        ASSERT_TRUE(ui.Click(row.EnableX(), row.KeysY())) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the send off", [&] { return PixelAt(ui, row.EnableX(), row.KeysY()) == kEnableOff; }));
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", off)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    Played unityPlayed, lowerPlayed, offPlayed;
    ASSERT_TRUE(PlayProject(home, unity, &unityPlayed));
    ASSERT_TRUE(PlayProject(home, lower, &lowerPlayed));
    ASSERT_TRUE(PlayProject(home, off, &offPlayed));
    // The tone's peak is -12 dB; the send before the silent fader carries it.
    EXPECT_GT(unityPlayed.peak, -16.0);
    EXPECT_NEAR(lowerPlayed.peak - unityPlayed.peak, -12.0, 0.1) << lowerPlayed.peak << " " << unityPlayed.peak;
    EXPECT_EQ(offPlayed.maximum, 0.0);
}

// Three sends and two rows shown: the first send switched off tells the rows apart by its lamp.
// The down button pages to the second and third sends, the up button back; Tab on the last
// visible row's pan read-out pages down and Shift+Tab on the first row's destination back.
TEST(ConsoleSendRowsUi, ScrollButtonsAndTabPageThroughMoreSendsThanTheRowShows) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(SongAndTone(home, "synth 1 sine 1000", &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetDeadline(20000);
    const UiWindow track = StartWithTone(ui, tone);
    ASSERT_TRUE(track) << ui.Error() << ui.WindowList();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(InsertSendToNewBus(ui, track)) << i << " " << ui.Error();
    UiWindow pane, strip;
    ASSERT_TRUE(ConsoleWithSends(ui, home.file("three.tvp"), &pane, &strip));
    ASSERT_TRUE(ui.WaitFor("three bus strips", [&] { return ui.FindWindows("busstrip").size() == 3; })) << ui.WindowList();
    const SendRowPlace first = FirstSendRow(pane, strip), second = first.Row(1);
    ASSERT_TRUE(ui.WaitFor("the sends on", [&] { return PixelAt(ui, first.EnableX(), first.KeysY()) == kEnableOn; }));
    ASSERT_TRUE(ui.Click(first.EnableX(), first.KeysY())) << ui.Error();
    const auto lamps = [&](uint32_t top, uint32_t below) {
        return PixelAt(ui, first.EnableX(), first.KeysY()) == top && PixelAt(ui, second.EnableX(), second.KeysY()) == below;
    };
    ASSERT_TRUE(ui.WaitFor("the first send off", [&] { return lamps(kEnableOff, kEnableOn); }));

    // The scroll buttons (9 square, grey from light to dark or dark to light) at the row's right:
    // the up one 4 below its top, the down one at its foot; only the down one shows at first. Their
    // grey is read in their second column, left of the arrow.
    const int buttonX = strip.x + 76 - 2 - 9 + 1;
    const int upY = first.top + 4 + 4, downY = first.top + 171 - 9 + 4;
    EXPECT_FALSE(ButtonNear(ui, buttonX, upY)) << "no up button before the first send";
    EXPECT_TRUE(ButtonNear(ui, buttonX, downY)) << "the down button";
    ASSERT_TRUE(ui.Click(buttonX, downY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the second and third sends", [&] { return lamps(kEnableOn, kEnableOn); }));
    EXPECT_TRUE(ButtonNear(ui, buttonX, upY)) << "the up button";
    EXPECT_FALSE(ButtonNear(ui, buttonX, downY)) << "no down button after the last send";
    ASSERT_TRUE(ui.Click(buttonX, upY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first two again", [&] { return lamps(kEnableOff, kEnableOn); }));

    // Tab from the second row's pan read-out pages down to the third send's destination, now in
    // the second row. Shift+Tab walks back through the first row's stops (pan read-out, pre/post,
    // enable, level read-out, destination) and, from its destination, pages up.
    ASSERT_TRUE(ui.Click(second.PanTextX(), second.PanTextY()) && ui.Key("Tab")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("paged down by Tab", [&] { return lamps(kEnableOn, kEnableOn); }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ui.Key("shift+Tab") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(lamps(kEnableOn, kEnableOn)) << "paged up before the first row's destination";
    ASSERT_TRUE(ui.Key("shift+Tab")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("paged up by Shift+Tab", [&] { return lamps(kEnableOff, kEnableOn); }));

    // The pan knob's menu: the send's pan follows the track's, a switch of the post-fader send
    // that marks the project changed, checked when the menu comes again.
    const std::string follow = "Send Pan Follows Track Pan";
    ASSERT_TRUE(ui.Save() && ui.WaitFor("saved", [&] { return ui.FindWindows("three.tvp*").empty(); })) << ui.WindowList();
    const auto panMenu = [&] {
        return ui.Click(second.left + 2 + 12, second.PanTextY(), 3) ? ui.WaitMenu(follow)
                                                                      : std::vector<talvotest::UiMenuItem>{};
    };
    std::vector<talvotest::UiMenuItem> items = panMenu();
    ASSERT_EQ(items.size(), 1u) << ui.Error();
    EXPECT_TRUE(items[0].enabled && !items[0].checked);
    ASSERT_TRUE(ClickShownMenuItem(ui, items, follow) && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("marked changed", [&] { return !ui.FindWindows("three.tvp*").empty(); })) << ui.WindowList();
    items = panMenu();
    ASSERT_EQ(items.size(), 1u) << ui.Error();
    EXPECT_TRUE(items[0].checked) << "the send's pan follows";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// A stereo tone's send, before the track's silent fader, routed from its row's destination menu
// to a new surround bus (the default 5.1 layout: FL 330, FC 0, FR 30 degrees ...): the row shows
// a small surround panner under its level knob. At the send's neutral values (angle 0, focus 1,
// width the front span of 60 degrees, balance 0.5) each side of the source is panned on its own
// 30 degrees off the front, the left side onto FL alone and the right onto FR alone, at full
// level: the export plays the tone as it is. The panner's menu mutes FL (the left side is
// silent, the right plays on) and unmutes it. Dragged to the right in the row's panner, the
// position passes round the circle's edge (focus 1) towards the right speakers: both sides land
// between FR (30) and BR (120), and FL gets nothing.
// The panner's menu also arms the automation of the send's five surround parameters, the LFE
// level's among them, and opens the large panner on the send.
TEST(ConsoleSendRowsUi, ARowIntoASurroundBusPansTheSendWithItsOwnPanner) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSendsSong), tone = home.file("tone.wav"),
                      front = home.file("front.wav"), right = home.file("right.wav"), muted = home.file("muted.wav"),
                      unmuted = home.file("unmuted.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow track = ImportMaximizedTone(ui, tone);
    ASSERT_TRUE(track) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(InsertSendToNewBus(ui, track) && SilenceFader(ui, track)) << ui.Error();
    UiWindow pane, strip;
    ASSERT_TRUE(ConsoleWithSends(ui, home.file("surround.tvp"), &pane, &strip));
    const UiWindow console = ui.WaitWindow(" - Console");
    ASSERT_TRUE(console) << ui.WindowList();
    ASSERT_LE(strip.height, pane.height) << "the console holds its rows";
    const SendRowPlace row = FirstSendRow(pane, strip);
    ASSERT_TRUE(ui.WaitFor("the send's keys", [&] { return PixelAt(ui, row.PrePostX(), row.KeysY()) == kPostFader; }));
    ASSERT_TRUE(ui.Click(row.PrePostX(), row.KeysY())) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the send before the fader", [&] { return PixelAt(ui, row.PrePostX(), row.KeysY()) == kPreFader; }));
    ASSERT_TRUE(ui.Click(row.DestX(), row.DestY())) << ui.Error();
    ASSERT_TRUE(ClickShownMenuItem(ui, ui.WaitMenu("&Destination"), "&Destination")) << ui.Error();
    ASSERT_TRUE(ClickShownMenuItem(ui, ui.WaitMenu("New Surround Bus"), "New Surround Bus") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a second bus strip", [&] { return ui.FindWindows("busstrip").size() == 2; })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, front)) << ui.Error();

    // The surround bus made the pan row 57 pixels taller, and the console with it, its bottom edge
    // kept, as far as the program's window lets it grow: the rest of the rows hangs below the pane.
    ASSERT_TRUE((pane = ui.WaitWindow("trackpane")) && (strip = ui.WaitWindow("audiotrackstrip"))) << ui.WindowList();
    const UiWindow grown = ui.WaitWindow(" - Console");
    ASSERT_TRUE(grown) << ui.WindowList();
    EXPECT_EQ(grown.y + grown.height, console.y + console.height) << "the console's bottom edge kept";
    ASSERT_GT(grown.height, console.height);
    ASSERT_LE(grown.height, console.height + 57);
    EXPECT_EQ(strip.height > pane.height, grown.height < console.height + 57) << "the rows hang below only when the console could not grow";
    const SendRowPlace tall = FirstSendRow(pane, strip, 80);
    // The panner (24 square) 2 below the level knob, 2 in from the strip's left. Its menu mutes
    // and unmutes a speaker.
    const int cx = strip.x + 2 + 12, cy = tall.top + 4 + 16 + 2 + 24 + 2 + 12;
    const auto speakerFl = [&](bool checked) {
        if (!ui.Click(cx, cy, 3)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Speaker FL");
        for (const auto& i : items)
            if (i.text == "Speaker FL" && i.checked != checked) return false;
        return ClickShownMenuItem(ui, items, "Speaker FL") && ui.WaitMenuClosed() && ui.WaitIdle();
    };
    ASSERT_TRUE(speakerFl(false)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, muted)) << ui.Error();
    ASSERT_TRUE(speakerFl(true)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, unmuted)) << ui.Error();
    // Each move of a drag is taken from the press point, to which the pointer goes back.
    ASSERT_TRUE(ui.MouseMove(cx, cy) && ui.MouseDown(cx, cy)) << ui.Error();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui.MouseMove(cx + 80, cy) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, right)) << ui.Error();

    // The panner's menu carries the automation of the send's angle, focus, width, LFE level and
    // front/rear: armed from there, the LFE bar's own menu shows its parameter armed as well.
    const auto menuText = [&](int x, int y, const std::string& item) {
        std::string text;
        if (!ui.Click(x, y, 3)) return text;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(item))
            text += (i.separator ? std::string("-") : i.text + (i.popup ? ">" : "") + (i.checked ? "*" : "")) + "|";
        return text;
    };
    const std::string first = menuText(cx, cy, "Automation &Write Enable");
    EXPECT_EQ(first, "Surround &Panner...|-|Automation &Write Enable|Automation &Snapshot|-|&Angle>|&Focus>|W&idth>|&LFE>|"
                     "Front/&Rear>|-|Speaker FL|Speaker FR|Speaker FC|Speaker LFE|Speaker BL|Speaker BR|-|"
                     "Send Pan Follows Track Pan|");
    ASSERT_TRUE(ClickShownMenuItem(ui, ui.WaitMenu("Automation &Write Enable"), "Automation &Write Enable") && ui.WaitMenuClosed() &&
                ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(menuText(cx, cy, "Automation &Write Enable").find("Automation &Write Enable*|"), first.find("Automation &Write Enable|"));
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    // The LFE bar: right of the panner, its foot on the panner's.
    const int lfeX = cx + 12 + 1 + 10, lfeY = cy + 12 - 8;
    const std::string lfe = menuText(lfeX, lfeY, "Automation &Write Enable");
    EXPECT_NE(lfe.find("Automation &Write Enable*|"), std::string::npos) << lfe;
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    // Its first item opens the large panner on the send: the angle dragged to the right above.
    ASSERT_TRUE(!menuText(cx, cy, "Surround &Panner...").empty() &&
                ClickShownMenuItem(ui, ui.WaitMenu("Surround &Panner..."), "Surround &Panner...") && ui.WaitMenuClosed())
        << ui.Error();
    const UiWindow panner = ui.WaitWindow("popuppanner");
    ASSERT_TRUE(panner && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(panner.x + 2 + 3 + 70, panner.y + 2 + 16 + 2 + 232 + 2 + 16 + 8)) << ui.Error();
    double angle = 0.0;
    EXPECT_TRUE(talvotest::WaitNumberEntry(ui, &angle)) << ui.WindowList();
    EXPECT_GT(std::abs(angle), 10.0) << "the panner shows an output other than the send";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double source = talvotest::SidePeakDb(tone, 1);
    EXPECT_NEAR(talvotest::SidePeakDb(front, 1), source, 0.1) << "the left side on FL";
    EXPECT_NEAR(talvotest::SidePeakDb(front, 2), source, 0.1) << "the right side on FR";
    EXPECT_EQ(talvotest::SidePeakDb(muted, 1), -INFINITY) << "FL muted from the panner's menu plays";
    EXPECT_NEAR(talvotest::SidePeakDb(muted, 2), source, 0.1) << "FR with FL muted";
    EXPECT_LT(talvotest::MixDifference(front, unmuted), 1e-4) << "FL unmuted again";
    EXPECT_EQ(talvotest::SidePeakDb(right, 1), -INFINITY) << "FL still plays: the row's panner moved nothing";
    EXPECT_GT(talvotest::SidePeakDb(right, 2), source - 12.0) << "FR plays";
}

}  // namespace

// The send row's level read-out writes its level centred in the console's text colour, screen
// colour 100 (black on the grey field), as the strips' value read-outs do.
TEST(ConsoleSendRowsUi, TheSendLevelReadOutWritesItsLevelCentredInTheConsolesTextColour) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(SongAndTone(home, "synth 1 sine 1000 gain -12", &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    const UiWindow track = StartWithTone(ui, tone);
    ASSERT_TRUE(track) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(InsertSendToNewBus(ui, track)) << ui.Error();
    UiWindow pane, strip;
    ASSERT_TRUE(ConsoleWithSends(ui, home.file("sends.tvp"), &pane, &strip));
    ASSERT_EQ(strip.width, 76);
    const SendRowPlace row = FirstSendRow(pane, strip);
    constexpr uint32_t kText = 0x000000;  // the screen colour table's entry 100
    // The read-out's field right of the level knob, 2 below the destination selector.
    const int knobRight = row.left + 2 + 24, below = row.top + 4 + 16;
    talvotest::FieldBox field;
    ASSERT_TRUE(ui.WaitFor("the level read-out", [&] {
        const UiScreenshot shot = ui.Screenshot();
        field = talvotest::FindReadOutField(shot, knobRight - 2, knobRight + 4, below, below + 24);
        return field.found() && talvotest::ReadOutInkFault(shot, field, kText) != "no text in the read-out";
    })) << ui.Error();
    EXPECT_EQ(talvotest::ReadOutInkFault(ui.Screenshot(), field, kText), "");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
