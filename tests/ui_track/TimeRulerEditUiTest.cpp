// The time ruler's mouse as a user drives it, at the default zoom of 10 pixels a quarter note (96
// ticks a pixel) with the origin at time 0: the markers' flags where their times put them, a marker
// dragged, copied with Ctrl, added with a Ctrl click through the marker dialog and deleted with
// Delete while pressed, each an undo step, checked by midicsv on the saved song; a click in the
// scale moves the now time (the clip pane's now line, an inverted column, follows), a drag there
// selects the time on the current track (shown inverted in the scale, and read back from the copy
// other programs get); a click in the flag band between two markers selects the time between them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/RulerBands.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kBackground = 0x94857A, kMarkerColour = 0xF2F2F2, kPitchMarkerColour = 0xE8FF40, kNowMarkerColour = 0x39E2A6,
                   kPunchColour = 0x5050C8;
constexpr int kTicksPerPixel = 96;

// Markers at measures 2 and 4 and notes on to measure 6, in 4/4 at 120 bpm.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"Verse\"\n"
    "1, 11520, Marker_t, \"Coda\"\n"
    "1, 19200, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 960, Note_off_c, 0, 60, 0\n"
    "2, 7680, Note_on_c, 0, 64, 100\n"
    "2, 8640, Note_off_c, 0, 64, 0\n"
    "2, 18240, Note_on_c, 0, 67, 100\n"
    "2, 19200, Note_off_c, 0, 67, 0\n"
    "2, 19200, End_track\n"
    "0, 0, End_of_file\n";

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

// The ruler's time of a pixel at zoom 10: x / (10 x the single-precision 1 / 62,914,560) + 0.5,
// truncated (a few units short of x x 96 ticks).
long long PixelToTime(int x) { return (long long)(double(x) / (10.0 * double(1.0f / 62914560.0f)) + 0.5); }

class TimeRulerEditUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "ruler-song.mid"));
        if (!Ready()) return;
        ruler = Ui().WaitWindow("Time Ruler");
        clips = Ui().WaitWindow("Clips");
        ASSERT_TRUE(ruler && clips && Ui().WaitIdle()) << Ui().Error();
        const talvotest::RulerBands bands = talvotest::FindRulerBands(Ui(), ruler, kBackground);
        ASSERT_GE(bands.band, 8) << "no scale band";
        band = bands.band;
        flagY = bands.flagY;
        scaleY = bands.scaleY;
    }

    // "time name" of each marker of the saved song.
    std::vector<std::string> SavedMarkers() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Marker_t\" {print $2, $4}' | tr -d '\"'");
    }

    // A new marker named in the marker dialog that the release opens.
    bool NameNewMarker(const std::string& name) {
        UiSession& ui = Ui();
        if (!ui.WaitTopWindow("Marker").id) return false;
        if (!name.empty() && !ui.Type(name)) return false;
        return ui.Key("Return") && ui.WaitNoTopWindow("Marker");
    }

    UiWindow ruler, clips;
    int band = 0, flagY = 0, scaleY = 0;
};

// The columns of a scan line of the window that show the background inverted.
std::vector<int> InvertedColumns(const UiScreenshot& shot, const UiWindow& w, int y, uint32_t background) {
    std::vector<int> xs;
    for (int x = w.x; x < w.x + w.width; ++x)
        if (Rgb(shot.At(x, y)) == (~background & 0xFFFFFF)) xs.push_back(x - w.x);
    return xs;
}

TEST_F(TimeRulerEditUi, MarkersAreDraggedCopiedAddedAndDeletedInTheFlagBand) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Each flag's triangle starts at its time's x and points right: inside it a few pixels on,
    // the background before it. The now marker (the rewind position, time 0) heads the ruler.
    const UiScreenshot shot = ui.Screenshot();
    ASSERT_TRUE(shot.ok());
    for (const auto& [x, colour] : {std::pair{3840 / kTicksPerPixel, kMarkerColour}, std::pair{11520 / kTicksPerPixel, kMarkerColour},
                                    std::pair{0, kNowMarkerColour}}) {
        EXPECT_EQ(Rgb(shot.At(ruler.x + x + 3, ruler.y + 4)), colour) << "flag at " << x;
        if (x > 0) {
            EXPECT_EQ(Rgb(shot.At(ruler.x + x - 3, ruler.y + 4)), kBackground) << "before the flag at " << x;
        }
    }

    // Verse dragged from measure 2 to x 80: 7680 ticks.
    ASSERT_TRUE(ui.Drag(ruler.x + 41, flagY, ruler.x + 80, flagY)) << ui.Error();
    // Coda copied with Ctrl to x 160 (the copy keeps its name in the dialog).
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.Drag(ruler.x + 121, flagY, ruler.x + 160, flagY) && ui.KeyUp("ctrl")) << ui.Error();
    ASSERT_TRUE(NameNewMarker("")) << ui.Error();
    // A Ctrl click where no flag is adds a marker there, named in the dialog.
    ASSERT_TRUE(ui.ClickWith(ruler.x + 185, flagY, "ctrl")) << ui.Error();
    ASSERT_TRUE(NameNewMarker("Bridge")) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse", "11520 Coda", "15360 Coda", "17760 Bridge"}));
    // The moved flag shows at its new place.
    EXPECT_TRUE(ui.WaitFor("Verse's flag at 80", [&] { return Rgb(ui.PixelAt(ruler.x + 83, ruler.y + 4)) == kMarkerColour; }))
        << ui.Error();

    // Delete while the first Coda is pressed removes it; the release then does nothing.
    ASSERT_TRUE(ui.MouseDown(ruler.x + 121, flagY) && ui.Key("Delete") && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse", "15360 Coda", "17760 Bridge"}));
    // Each edit was one step: the last undo brings the deleted marker back.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse", "11520 Coda", "15360 Coda", "17760 Bridge"}));

    // The right button on Bridge's flag edits it in the marker dialog: pitch C# (the fifth entry
    // after none) and a new name make it a pitch marker in its own colour.
    ASSERT_TRUE(ui.Click(ruler.x + 186, flagY, 3) && ui.WaitTopWindow("Marker")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.Type("Outro") && ui.Key("Tab Tab Tab Down Down Down Down Down Return") &&
                ui.WaitNoTopWindow("Marker"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Bridge's flag in the pitch marker colour",
                           [&] { return Rgb(ui.PixelAt(ruler.x + 185 + 3, ruler.y + 4)) == kPitchMarkerColour; }))
        << ui.Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse", "11520 Coda", "15360 Coda", "17760 Outro"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TimeRulerEditUi, TheScaleSetsTheNowTimeAndSelectsTimeAndAClickBetweenMarkersSelectsTheirSpan) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Below the one track the clip pane shows its background, crossed only by the now line.
    const int yClips = clips.y + clips.height - 4;
    const uint32_t clipsBackground = Rgb(ui.PixelAt(clips.x + clips.width - 3, yClips));
    ASSERT_TRUE(ui.Click(ruler.x + 100, scaleY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now line at 100", [&] {
        return InvertedColumns(ui.Screenshot(), clips, yClips, clipsBackground) == std::vector<int>{100};
    })) << ui.Error();

    // A drag from x 60 to x 140 selects the times of those pixels: the scale band is inverted there
    // (away from ticks and labels), and the now time stays.
    ASSERT_TRUE(ui.Drag(ruler.x + 60, scaleY, ruler.x + 140, scaleY)) << ui.Error();
    const int y = ruler.y + 2 * band - 2;
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(Rgb(shot.At(ruler.x + 65, y)), ~kBackground & 0xFFFFFF);
    EXPECT_EQ(Rgb(shot.At(ruler.x + 135, y)), ~kBackground & 0xFFFFFF);
    EXPECT_EQ(Rgb(shot.At(ruler.x + 55, y)), kBackground);
    EXPECT_EQ(Rgb(shot.At(ruler.x + 145, y)), kBackground);
    EXPECT_EQ(InvertedColumns(shot, clips, yClips, clipsBackground), std::vector<int>{100});

    // Edit > Copy gives other programs a Standard MIDI File with From and Thru (ticks x 65536) in
    // its last 16 bytes; the selection holds the note of the current track inside it.
    auto copiedRange = [&]() -> std::string {
        if (!(ui.OpenMenu("eo") && ui.WaitWindow("M&arkers") && ui.Key("Return") && ui.WaitNoWindow("M&arkers"))) return "";
        const std::string block = home.file("block.bin");
        if (!talvotest::RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + block + "'").Ok()) return "";
        const std::vector<std::string> lines = talvotest::ToolLines("tail -c 16 '" + block + "' | od -An -t d8 | tr -s ' '");
        return lines.empty() ? "" : lines[0];
    };
    auto range = [](int x0, int x1) { return " " + std::to_string(PixelToTime(x0)) + " " + std::to_string(PixelToTime(x1)); };
    if (access("/usr/bin/xclip", X_OK) == 0) {
        EXPECT_EQ(copiedRange(), range(60, 140));
    } else if (std::getenv("CI")) {
        ADD_FAILURE() << "xclip is not installed";
    }

    // A click in the flag band between Verse and Coda selects measures 2 and 3: x 40 .. 120.
    ASSERT_TRUE(ui.Click(ruler.x + 70, flagY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the time between the markers shown selected", [&] {
        const UiScreenshot s = ui.Screenshot();
        return Rgb(s.At(ruler.x + 45, y)) == (~kBackground & 0xFFFFFF) && Rgb(s.At(ruler.x + 115, y)) == (~kBackground & 0xFFFFFF) &&
               Rgb(s.At(ruler.x + 35, y)) == kBackground && Rgb(s.At(ruler.x + 125, y)) == kBackground;
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Held beyond the right edge, a drag in the scale scrolls the column on while the button stays
// down: the now marker's flag at time 0 leaves the ruler. The release selects from the press on,
// up to the ruler's right edge.
TEST_F(TimeRulerEditUi, ADragHeldBeyondTheEdgeScrollsTheColumn) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.MouseDown(ruler.x + 300, scaleY) && ui.MouseMoveNoWait(ruler.x + ruler.width + 20, scaleY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the column scrolled", [&] {
        return Rgb(ui.PixelAt(ruler.x + 3, ruler.y + 4)) != kNowMarkerColour;
    })) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The scale band is inverted from the press's time on, now left of x 300.
    const UiScreenshot shot = ui.Screenshot();
    const int y = ruler.y + 2 * band - 2;
    EXPECT_EQ(Rgb(shot.At(ruler.x + ruler.width - 5, y)), ~kBackground & 0xFFFFFF);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

bool PickItem(UiSession& ui, const std::string& text) {
    for (const UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// The ruler's menu switches its scale. At 44,100 samples a second and 120 bpm a quarter note is
// 22,050 samples over 10 pixels: 2,205 samples a pixel gives sample steps of 1,000,000 with a tick
// every 100,000 samples (x = 45, 90, 136 ...), and none at the measures (x = 80, 160); the time
// code's labels then cover at least 7 x 22 pixels (7.7 s): a tick every second, 20 pixels apart.
// The status bar's time under the pointer follows the scale.
TEST_F(TimeRulerEditUi, ItsMenuShowsSamplesOrTimeCodeAndTheStatusBarFollows) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int y = ruler.y + 2 * band - 2;
    auto tick = [&](const UiScreenshot& s, int x) { return Rgb(s.At(ruler.x + x, y)) != kBackground; };
    auto statusTime = [&] {
        const std::vector<std::string> panes = talvotest::StatusPanes(ui);
        const std::string shown = panes.size() > 1 ? panes[1] : "";
        const size_t first = shown.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : shown.substr(first);
    };
    // Measures first: four quarter notes (40 pixels) are narrower than two labels, so the
    // measures get their ticks and no beat does. (The markers' lines run down at 40 and 120.)
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_TRUE(tick(shot, 80) && tick(shot, 160) && !tick(shot, 20) && !tick(shot, 45) && !tick(shot, 60)) << "the musical scale";

    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3) && PickItem(ui, "S&amples") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("a tick every 100,000 samples", [&] {
        const UiScreenshot s = ui.Screenshot();
        return tick(s, 45) && tick(s, 90) && tick(s, 136) && !tick(s, 20) && !tick(s, 80) && !tick(s, 160);
    })) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(ruler.x + 10, flagY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("half a second in samples", [&] { return statusTime() == "22050"; })) << statusTime();
    // The menu marks the scale shown.
    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3)) << ui.Error();
    for (const UiMenuItem& i : ui.WaitMenu("S&amples")) {
        EXPECT_EQ(i.checked, i.text == "S&amples") << i.text;
    }
    ASSERT_TRUE(PickItem(ui, "&SMPTE Time Code") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("a tick every second", [&] {
        const UiScreenshot s = ui.Screenshot();
        return tick(s, 20) && tick(s, 60) && tick(s, 100) && !tick(s, 10) && !tick(s, 45) && !tick(s, 90);
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Snap from the ruler's menu and the track window's keys: with the snap on (the window's grid is
// a quarter note, 10 pixels) a click in the scale at x 104 puts the now time, and the clip pane's
// now line, on the beat at x 100; Ctrl+Shift+N switches it off again, and the same click leaves the
// line at 104. A marker dragged meanwhile shows its drop line on the beat. The menu marks the
// switch; Ctrl+Shift+T opens the snap settings.
TEST_F(TimeRulerEditUi, SnapFromTheMenuAndKeysPutsAClickedNowTimeOnTheGrid) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int yClips = clips.y + clips.height - 4;
    const uint32_t clipsBackground = Rgb(ui.PixelAt(clips.x + clips.width - 3, yClips));
    auto nowLineAt = [&](int x) {
        return ui.WaitFor("the now line at " + std::to_string(x), [&] {
            return InvertedColumns(ui.Screenshot(), clips, yClips, clipsBackground) == std::vector<int>{x};
        });
    };
    auto snapChecked = [&](bool* checked) {
        if (!ui.Click(ruler.x + 300, scaleY, 3)) return false;
        bool found = false;
        for (const UiMenuItem& i : ui.WaitMenu("S&nap to Grid"))
            if (i.text == "S&nap to Grid") {
                found = i.enabled;
                *checked = i.checked;
            }
        return found && ui.Key("Escape") && ui.WaitMenuClosed();
    };
    bool checked = true;
    ASSERT_TRUE(snapChecked(&checked)) << ui.Error();
    EXPECT_FALSE(checked) << "snap starts off";
    ASSERT_TRUE(ui.Click(ruler.x + 104, scaleY)) << ui.Error();
    EXPECT_TRUE(nowLineAt(104)) << ui.Error();

    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3) && PickItem(ui, "S&nap to Grid") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(snapChecked(&checked)) << ui.Error();
    EXPECT_TRUE(checked) << "the menu marks the snap";
    ASSERT_TRUE(ui.Click(ruler.x + 104, scaleY)) << ui.Error();
    EXPECT_TRUE(nowLineAt(100)) << ui.Error();

    // A marker dragged with the snap on shows its line on the beat under the pointer, inverted
    // over the ruler's background, and takes it away with Escape.
    {
        const uint32_t inverted = ~kBackground & 0xFFFFFF;
        ASSERT_TRUE(ui.MouseDown(ruler.x + 41, flagY) && ui.MouseMove(ruler.x + 100, flagY) && ui.MouseMove(ruler.x + 184, flagY))
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the drag line at 180", [&] {
            const UiScreenshot s = ui.Screenshot();
            return Rgb(s.At(ruler.x + 180, flagY)) == inverted && Rgb(s.At(ruler.x + 180, ruler.y + 2 * band - 2)) == inverted &&
                   Rgb(s.At(ruler.x + 184, flagY)) == kBackground;
        })) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.MouseUp()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the drag line gone", [&] { return Rgb(ui.PixelAt(ruler.x + 180, flagY)) == kBackground; })) << ui.Error();
    }

    ASSERT_TRUE(ui.Key("ctrl+shift+n")) << ui.Error();
    ASSERT_TRUE(ui.Click(ruler.x + 104, scaleY)) << ui.Error();
    EXPECT_TRUE(nowLineAt(104)) << ui.Error();
    ASSERT_TRUE(snapChecked(&checked)) << ui.Error();
    EXPECT_FALSE(checked) << "the key switched it off";

    ASSERT_TRUE(ui.Key("ctrl+shift+t") && ui.WaitWindow("Snap &to")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Snap &to")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The punch range (the project's From and Thru) set from the selected time through the ruler's
// menu, with the snap on: its flags at x 60 (the in time, pointing right) and 140 (the out time,
// pointing left) in the punch colour. Dragging the in flag is one undo step: the project's save
// changes, and after the undo it is the earlier save again, byte for byte (its file statistics
// aside). Escape during a drag leaves the range; a press on a marker over the in flag is handed to
// the flag by Tab. The range comes back with the saved project.
TEST_F(TimeRulerEditUi, PunchFlagsAreSetFromTheSelectionDraggedUndoneAndSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    auto flagAt = [&](int x, bool out) { return Rgb(ui.PixelAt(ruler.x + x + (out ? -3 : 3), ruler.y + 4)) == kPunchColour; };
    auto waitFlags = [&](int in, int out) {
        return ui.WaitFor("punch flags at " + std::to_string(in) + " and " + std::to_string(out), [&] { return flagAt(in, false) && flagAt(out, true); });
    };
    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3) && PickItem(ui, "S&nap to Grid") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_FALSE(flagAt(60, false) || flagAt(140, true)) << "no range yet";
    ASSERT_TRUE(ui.Drag(ruler.x + 60, scaleY, ruler.x + 140, scaleY)) << ui.Error();
    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3) && PickItem(ui, "Set &Punch to Selection") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(waitFlags(60, 140)) << ui.Error();

    const std::string project = home.file("punch.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    auto saved = [&] { return ui.Save() ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) : std::string(); };
    const std::string before = saved();
    ASSERT_FALSE(before.empty());

    // The in flag to the beat at x 100.
    ASSERT_TRUE(ui.Drag(ruler.x + 61, flagY, ruler.x + 102, flagY)) << ui.Error();
    EXPECT_TRUE(waitFlags(100, 140)) << ui.Error();
    EXPECT_NE(saved(), before) << "the range moved";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(waitFlags(60, 140)) << ui.Error();
    EXPECT_EQ(saved(), before) << "one undo step";

    // Escape in the middle of a drag of the out flag: nothing moves.
    ASSERT_TRUE(ui.MouseDown(ruler.x + 139, flagY) && ui.MouseMove(ruler.x + 170, flagY) && ui.MouseMove(ruler.x + 180, flagY)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(saved(), before) << "Escape left the range";

    // The in flag onto Verse's (x 40); a press there takes the marker, Tab hands it to the flag,
    // which then goes to x 20 while the marker stays.
    ASSERT_TRUE(ui.Drag(ruler.x + 61, flagY, ruler.x + 40, flagY)) << ui.Error();
    ASSERT_TRUE(waitFlags(40, 140)) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(ruler.x + 41, flagY) && ui.Key("Tab") && ui.MouseMove(ruler.x + 30, flagY) &&
                ui.MouseMove(ruler.x + 20, flagY) && ui.MouseUp())
        << ui.Error();
    EXPECT_TRUE(waitFlags(20, 140)) << ui.Error();
    EXPECT_EQ(Rgb(ui.PixelAt(ruler.x + 43, ruler.y + 4)), kMarkerColour) << "Verse stayed";
    // Saved with the now time at 0, so that the project opens on the start of the ruler.
    ASSERT_TRUE(ui.Click(ruler.x + 1, scaleY) && ui.Save()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    const UiWindow again = reopened.WaitWindow("Time Ruler");
    ASSERT_TRUE(again) << reopened.Error();
    EXPECT_TRUE(reopened.WaitFor("the saved range's flags", [&] {
        return Rgb(reopened.PixelAt(again.x + 23, again.y + 4)) == kPunchColour && Rgb(reopened.PixelAt(again.x + 137, again.y + 4)) == kPunchColour;
    })) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

}  // namespace
