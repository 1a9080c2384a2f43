// The loop construction view's bars as a user meets them, on a project holding sox's eight 5 ms
// clicks, one every half second (4 s, mono, so 8 beats at 120), as an audio clip. Beat mode from
// the bar makes the clip a loop whose fields show 8 beats at 120.00; a value typed into a field and
// committed by Enter is one undoable edit of the saved loop, undone byte for byte; text that is no
// number ("abc", "nan", "inf"), a value out of the loop's limits and Escape all leave the save
// and the undo history as they were, with the stored value shown again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// The label of that text on the bar.
UiWindow Label(UiSession& ui, const UiWindow& bar, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.x >= bar.x && w.x < bar.x + bar.width && w.y >= bar.y && w.y < bar.y + bar.height) return w;
    return UiWindow{};
}

// Whether a window of that text stands just right of the label, where its field is.
bool FieldShows(UiSession& ui, const UiWindow& label, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.x >= label.x + label.width && w.x <= label.x + label.width + 8 && w.y < label.y + label.height &&
            w.y + w.height > label.y)
            return true;
    return false;
}

class LoopBars : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
        click = home.file("click.wav");
        project = home.file("loop.tvp");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 '" + click + "' synth 0.005 square 1000 pad 0 0.495 repeat 7"));
        const std::string song = talvotest::WriteEmptySong(home);
        ASSERT_FALSE(song.empty());
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(talvotest::SaveAsAndImport(*ui, project, click)) << ui->Error();
        ASSERT_TRUE(talvotest::SelectByTime(*ui, "1:01:000", "3:01:000")) << ui->Error();
        ASSERT_TRUE(ui->OpenMenu("vu")) << ui->Error();
        pane = ui->WaitWindow("Loop Pane");
        loopBar = ui->WaitWindow("Loop Tools");
        ASSERT_TRUE(pane && loopBar) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    void TearDown() override {
        // Each test ends on a save, so nothing is asked.
        if (ui && ui->IsRunning()) {
            EXPECT_EQ(ui->Quit(), 0) << ui->Error();
        }
    }
    std::string Save() { return ui->OpenMenu("fs") ? talvotest::ProjectBytesWithoutEditTime(project) : std::string(); }
    // The gain lane's switch on the slice bar, the button with the lane's red line: its x in the
    // bar, -1 for none.
    int GainLaneButton(const UiWindow& sliceBar) {
        const UiScreenshot bar = ui->Screenshot(sliceBar.x, sliceBar.y, sliceBar.width, sliceBar.height);
        for (int x = 0; x < bar.width; ++x)
            for (int y = 0; y < bar.height; ++y)
                if (bar.At(sliceBar.x + x, sliceBar.y + y) == 0x3B4BE1) return x;
        return -1;
    }

    talvotest::TempDir home;
    std::string click, project;
    std::unique_ptr<UiSession> ui;
    UiWindow pane, loopBar;
};

TEST_F(LoopBars, BeatModeThenTypedValuesAreOneUndoStepEachAndBadTextChangesNothing) {
    const UiWindow sliceBar = ui->WaitWindow("Slice Tools");
    const UiWindow beats = Label(*ui, loopBar, "Beats"), tempo = Label(*ui, loopBar, "Tempo"),
                   sensitivity = Label(*ui, sliceBar, "Sensitivity"), gain = Label(*ui, sliceBar, "Gain"),
                   pan = Label(*ui, sliceBar, "Pan");
    ASSERT_TRUE(beats && tempo && sensitivity && gain && pan) << ui->WindowList();
    // Types into the field right of the label, ending with the key given.
    const auto enter = [&](const UiWindow& label, const std::string& text, const std::string& end) {
        return ui->Click(label.x + label.width + 12, label.CentreY()) && ui->Key("Home shift+End") &&
               (text.empty() || ui->Type(text)) && ui->Key(end) && ui->WaitIdle();
    };
    const std::string plain = Save();
    ASSERT_FALSE(plain.empty());

    // Beat mode: the bar's first button. The loop is sliced on its beats at sensitivity 90.
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the beat mode's sensitivity", [&] { return FieldShows(*ui, sensitivity, "90"); }))
        << ui->Error() << ui->WindowList();
    EXPECT_TRUE(FieldShows(*ui, beats, "8") && FieldShows(*ui, tempo, "120.00")) << ui->WindowList();
    const std::string looped = Save();
    ASSERT_NE(looped, plain) << "beat mode changed nothing";

    // Nothing the loop can take: refused, the stored value shown again, nothing saved.
    struct Refused {
        const UiWindow* label;
        std::string typed, end, shown;
    };
    const Refused refused[] = {
        {&tempo, "abc", "Return", "120.00"}, {&tempo, "nan", "Return", "120.00"}, {&tempo, "inf", "Tab", "120.00"},
        {&beats, "abc", "Return", "8"},      {&tempo, "140", "Escape", "120.00"}, {&beats, "4", "Escape", "8"},
    };
    for (const Refused& r : refused) {
        ASSERT_TRUE(enter(*r.label, r.typed, r.end)) << ui->Error();
        EXPECT_TRUE(FieldShows(*ui, *r.label, r.shown)) << "\"" << r.typed << "\" then " << r.end << "\n" << ui->WindowList();
        EXPECT_TRUE(Save() == looped) << "\"" << r.typed << "\" then " << r.end << " changed the loop";
    }
    // Out of the loop's limits: the user is told, and nothing changes.
    ASSERT_TRUE(enter(tempo, "1000.01", "Return")) << ui->Error();
    EXPECT_EQ(ui->WaitWindow("Talvo").name, "Talvo") << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(FieldShows(*ui, tempo, "120.00")) << ui->WindowList();
    EXPECT_TRUE(Save() == looped) << "a tempo over 1000 was stored";

    // A tempo, then slice 2 picked in the pane (its middle: 0.75 s at 400 samples a pixel) at
    // -6 dB and 20% left: one step each.
    ASSERT_TRUE(enter(tempo, "100", "Return")) << ui->Error();
    EXPECT_TRUE(FieldShows(*ui, tempo, "100.00")) << ui->WindowList();
    const std::string slower = Save();
    EXPECT_NE(slower, looped) << "the typed tempo was not stored";
    ASSERT_TRUE(ui->Click(pane.x + 1 + int(0.75 * 44100 / 400), pane.CentreY()) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the slice's gain field", [&] { return FieldShows(*ui, gain, "0.0 dB"); })) << ui->WindowList();
    ASSERT_TRUE(enter(gain, "-6", "Return")) << ui->Error();
    EXPECT_TRUE(FieldShows(*ui, gain, "-6.0 dB")) << ui->WindowList();
    const std::string quieter = Save();
    EXPECT_NE(quieter, slower) << "the slice gain was not stored";
    ASSERT_TRUE(enter(pan, "-20", "space")) << ui->Error();
    EXPECT_TRUE(FieldShows(*ui, pan, "20% L")) << ui->WindowList();
    const std::string panned = Save();
    EXPECT_NE(panned, quieter) << "the slice pan was not stored";

    // Undone one at a time, each save is the one before it byte for byte: no step was recorded
    // for what was refused or escaped.
    const std::string* steps[] = {&quieter, &slower, &looped, &plain};
    const char* names[] = {"pan", "gain", "tempo", "beat mode"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
        EXPECT_TRUE(Save() == *steps[i]) << "the save with the " << names[i] << " undone differs from the one before it";
    }
    EXPECT_TRUE(FieldShows(*ui, tempo, "120.00")) << "the plain clip's estimate\n" << ui->WindowList();
}

// Beat mode, then each mouse edit is one undo step (undone, the save is the loop's byte for
// byte): a gain handle dragged to the top, a slice marker dragged right in the pane and by its
// handle in the ruler, a marker added by a double click in the ruler's band, one switched off by
// the marker tool and on again by a double click. A gain drag whose capture is taken away mid-drag (a menu opened by
// its key) leaves the loop as it was, and a double click on a marker that cuts records nothing.
TEST_F(LoopBars, MouseEditsAreOneUndoStepEachAndACancelledDragLeavesNothing) {
    const UiWindow sliceBar = ui->WaitWindow("Slice Tools"), ruler = ui->WaitWindow("Loop Ruler");
    ASSERT_TRUE(sliceBar && ruler) << ui->WindowList();
    const std::string plain = Save();
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    const UiWindow sensitivity = Label(*ui, sliceBar, "Sensitivity");
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, sensitivity, "90"); })) << ui->WindowList();
    ASSERT_NE(Save(), plain);

    const int laneX = GainLaneButton(sliceBar);
    ASSERT_GE(laneX, 0) << "no gain lane button";
    ASSERT_TRUE(ui->Click(sliceBar.x + laneX + 2, sliceBar.CentreY()) && ui->WaitIdle()) << ui->Error();
    // The lane shown is kept with the view in the save.
    const std::string looped = Save();
    const auto undoneIsLooped = [&](const char* what) {
        ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
        EXPECT_TRUE(Save() == looped) << what << " undone is not the loop as it was";
    };

    // The pane's client area inside its border; the unity gain row of a lane that runs to +12 dB
    // on a curve of exponent 0.37; the middle of the slice that starts at the third click.
    const int top = pane.y + 1, height = pane.height - 2;
    const int unity = top + height - 1 - int(std::lround((height - 2) * std::pow(1.0 / 3.9810717, 0.37)));
    const int sliceX = pane.x + 1 + int(2.25 * 22050 / 400);
    ASSERT_TRUE(ui->Drag(sliceX, unity, sliceX, top + 2) && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), looped) << "the gain drag stored nothing";
    undoneIsLooped("the gain drag");

    // The same drag, its capture taken by the menu bar halfway.
    ASSERT_TRUE(ui->MouseDown(sliceX, unity) && ui->MouseMove(sliceX, unity - 20) && ui->MouseMove(sliceX, top + 2)) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+e") && ui->WaitMenu().size() > 0 && ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
    ASSERT_TRUE(ui->MouseUp() && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == looped) << "a cancelled drag left its live gain in the loop";

    // The marker at the third click (sample 44100), dragged 10 pixels right in the pane.
    const int markerX = pane.x + 1 + int(std::lround(44100 / 400.0));
    ASSERT_TRUE(ui->Drag(markerX, top + height / 3, markerX + 10, top + height / 3) && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), looped) << "the marker drag stored nothing";
    undoneIsLooped("the marker drag");

    // A double click in the band between markers adds one; on a cutting marker it records nothing.
    const int bandY = ruler.y + 4, emptyX = ruler.x + int(std::lround(0.6 * 44100 / 400));
    ASSERT_TRUE(ui->DoubleClick(emptyX, bandY) && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), looped) << "the double click added no marker";
    undoneIsLooped("the added marker");
    ASSERT_TRUE(ui->DoubleClick(ruler.x + int(std::lround(44100 / 400.0)) + 2, bandY) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == looped) << "a double click on a cutting marker changed the loop";
    // The same marker's handle dragged 10 pixels right in the ruler's band.
    const int handleX = ruler.x + int(std::lround(44100 / 400.0)) + 3, bandMiddle = ruler.y + 7;
    ASSERT_TRUE(ui->Drag(handleX, bandMiddle, handleX + 10, bandMiddle) && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), looped) << "the handle drag stored nothing";
    undoneIsLooped("the handle drag");

    // The marker tool (the bar's second button) switches a detected marker off; a double click in
    // the band with the normal tool (the first) switches it on again, one step each.
    const int gridX = int(std::lround(3 * 11025 / 400.0));
    ASSERT_TRUE(ui->Click(sliceBar.x + 4 + 30 + 15, sliceBar.CentreY()) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Click(pane.x + 1 + gridX, top + height / 3) && ui->WaitIdle()) << ui->Error();
    const std::string off = Save();
    EXPECT_NE(off, looped) << "the marker tool switched nothing off";
    ASSERT_TRUE(ui->Click(sliceBar.x + 4 + 15, sliceBar.CentreY()) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->DoubleClick(ruler.x + gridX + 2, bandY) && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), off) << "the double click did not switch the marker on";
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    EXPECT_TRUE(Save() == off) << "switching the marker on undone";
    undoneIsLooped("switching the marker off");

    // The slice grid's box, one item up (quarter notes): one step.
    UiWindow grid;
    for (const UiWindow& w : ui->FindWindows("8th notes"))
        if (w.y >= sliceBar.y && w.y < sliceBar.y + sliceBar.height) grid = w;
    ASSERT_TRUE(grid) << ui->WindowList();
    ASSERT_TRUE(ui->Click(grid.CentreX(), grid.CentreY()) && ui->Key("Up") && ui->Key("Return") && ui->WaitIdle()) << ui->Error();
    EXPECT_NE(Save(), looped) << "the slice grid chosen stored nothing";
    undoneIsLooped("the slice grid");

    ASSERT_TRUE(ui->Click(sliceBar.x + laneX + 2, sliceBar.CentreY()) && ui->OpenMenu("eu")) << ui->Error();
    EXPECT_TRUE(Save() == plain) << "an empty step was recorded after beat mode's";
}

// The bottom row answers the mouse: each zoom-in click halves the samples a pixel shows about the
// pane's middle, and a click in the scroll bar's trough left of the thumb goes back half a pane.
// After each, the loop's slice markers (one every eighth note, 11025 samples, in beat mode) stand
// in the ruler's band at the x of their sample, worked out here from the zoom and the origin.
TEST_F(LoopBars, ZoomButtonsAndScrollBarMoveTheMarkersWhereTheirSamplesGo) {
    const UiWindow sliceBar = ui->WaitWindow("Slice Tools"), ruler = ui->WaitWindow("Loop Ruler");
    const UiWindow zoomIn = ui->WaitWindow("Loop Zoom In"), scroll = ui->WaitWindow("Loop Scroll Bar");
    ASSERT_TRUE(sliceBar && ruler && zoomIn && scroll) << ui->WindowList();
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    const UiWindow sensitivity = Label(*ui, sliceBar, "Sensitivity");
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, sensitivity, "90"); })) << ui->WindowList();

    constexpr uint32_t kHandle = 0xFF80A4;
    constexpr double kClip = 4 * 44100.0, kEighth = 11025.0;
    const int width = pane.width;  // the pane's own width, border and all, as the view lays it out
    // Each marker in view has its handle (starting a pixel right of its line) within a pixel.
    const auto markersAt = [&](double origin, double perPixel, const char* when) {
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        const UiScreenshot shot = ui->Screenshot();
        int checked = 0;
        // The grid's own markers between the clicks: at a click a detected onset's marker may stand
        // beside the grid's.
        for (int k = 1; k * kEighth < kClip; k += 2) {
            // Sample and origin each to the nearest pixel, halves up.
            const double x = std::floor(k * kEighth / perPixel + 0.5) - std::floor(origin / perPixel + 0.5);
            if (x < 2 || x > ruler.width - 12) continue;
            bool found = false;
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                const int at = ruler.x + int(x) + 1 + dx;
                found = shot.At(at, ruler.y + 4) == kHandle && shot.At(at - 1, ruler.y + 4) != kHandle;
            }
            EXPECT_TRUE(found) << when << ": no handle for the marker at sample " << k * kEighth << ", x " << x;
            ++checked;
        }
        EXPECT_GE(checked, 3) << when;
    };
    // The origin a zoom about the middle gives, kept within what the clip leaves to scroll.
    const auto zoomed = [&](double origin, double from, double to) {
        const double middle = width / 2, maxOrigin = std::max(kClip - (width - 30) * to, 0.0);
        return std::clamp(std::round(middle * from + origin) - std::floor(middle * to), 0.0, maxOrigin);
    };
    markersAt(0, 400, "at first");
    double origin = zoomed(0, 400, 200);
    ASSERT_TRUE(ui->Click(zoomIn.CentreX(), zoomIn.CentreY())) << ui->Error();
    markersAt(origin, 200, "zoomed in once");
    origin = zoomed(origin, 200, 100);
    ASSERT_TRUE(ui->Click(zoomIn.CentreX(), zoomIn.CentreY())) << ui->Error();
    markersAt(origin, 100, "zoomed in twice");
    // Just right of the left arrow: the trough before the thumb.
    origin = std::max(origin - std::floor((width - 30) * 100.0 / 2), 0.0);
    ASSERT_TRUE(ui->Click(scroll.x + scroll.height + 3, scroll.CentreY())) << ui->Error();
    markersAt(origin, 100, "a page back");
    ASSERT_FALSE(Save().empty());
}

// Moved to a floating frame by its window menu's Float and back by Dock in Main Window, the view
// comes each way with both bars, showing the same loop's values and beat mode's button checked.
TEST_F(LoopBars, TheViewFloatsAndDocksWithItsBars) {
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    UiWindow sliceBar = ui->WaitWindow("Slice Tools");
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, Label(*ui, sliceBar, "Sensitivity"), "90"); }))
        << ui->WindowList();
    UiWindow frame = ui->WaitWindow("loop.tvp* - Loop Construction");
    ASSERT_TRUE(frame) << ui->WindowList();
    const auto choose = [&](const std::string& text) {
        if (!ui->Click(frame.x + 8, frame.y + 10)) return false;
        for (const auto& i : ui->WaitMenu(text))
            if (i.text == text) return ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed();
        return false;
    };
    for (const char* move : {"Float", "Dock in Main Window"}) {
        SCOPED_TRACE(move);
        const unsigned long oldBar = loopBar.id;
        ASSERT_TRUE(choose(move)) << ui->Error();
        ASSERT_TRUE(ui->WaitFor("the new frame's bars", [&] {
            for (const UiWindow& w : ui->FindWindows("Loop Tools"))
                if (w.id != oldBar) loopBar = w;
            return loopBar.id != oldBar;
        })) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        sliceBar = ui->WaitWindow("Slice Tools");
        frame = ui->WaitWindow("loop.tvp* - Loop Construction");
        EXPECT_TRUE(FieldShows(*ui, Label(*ui, loopBar, "Beats"), "8") && FieldShows(*ui, Label(*ui, loopBar, "Tempo"), "120.00") &&
                    FieldShows(*ui, Label(*ui, sliceBar, "Sensitivity"), "90"))
            << ui->WindowList();
        // The beat mode button shows it is on: the checked box behind its picture.
        ASSERT_TRUE(ui->WaitFor("beat mode's button checked", [&] {
            const UiScreenshot shot = ui->Screenshot(loopBar.x, loopBar.y, 34, loopBar.height);
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x)
                    if (shot.At(loopBar.x + x, loopBar.y + y) == 0xECC09C) return true;
            return false;
        })) << ui->Error();
    }
    ASSERT_FALSE(Save().empty());
}

}  // namespace

namespace {

// The marker handles along the ruler's band (left edges).
std::vector<int> HandlesIn(const talvotest::UiScreenshot& shot, const UiWindow& ruler) {
    constexpr uint32_t kHandle = 0xFF80A4;
    std::vector<int> found;
    for (int x = 1; x < ruler.width; ++x)
        if (shot.At(ruler.x + x, ruler.y + 4) == kHandle && shot.At(ruler.x + x - 1, ruler.y + 4) != kHandle)
            found.push_back(x);
    return found;
}

}  // namespace

// In beat mode with no slice grid, the slices follow the clicks the detection finds. A sensitivity
// typed into its field shows the slices it would give as it is typed, with nothing stored; Escape
// puts the stored slicing back (the save is the one before, byte for byte, and so are the
// markers), and Enter then stores it as one undo step.
TEST_F(LoopBars, TypedSensitivityPreviewsTheSlicesAndEscapePutsTheStoredOnesBack) {
    const UiWindow sliceBar = ui->WaitWindow("Slice Tools"), ruler = ui->WaitWindow("Loop Ruler");
    ASSERT_TRUE(sliceBar && ruler) << ui->WindowList();
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    const UiWindow sensitivity = Label(*ui, sliceBar, "Sensitivity"), slices = Label(*ui, sliceBar, "Slices");
    ASSERT_TRUE(sensitivity && slices) << ui->WindowList();
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, sensitivity, "90"); })) << ui->WindowList();
    // The grid's first item: none.
    ASSERT_TRUE(ui->Click(slices.x + slices.width + 20, slices.CentreY()) && ui->Key("Up Up Up Up Up Up") && ui->Key("Return") &&
                ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("no grid", [&] { return HandlesIn(ui->Screenshot(), ruler).size() == 7; }))
        << HandlesIn(ui->Screenshot(), ruler).size() << " markers";
    const std::string stored = Save();
    const std::vector<int> clicks = HandlesIn(ui->Screenshot(), ruler);

    // Typed, not committed: the slices change on the screen.
    ASSERT_TRUE(ui->Click(sensitivity.x + sensitivity.width + 12, sensitivity.CentreY()) && ui->Key("Home shift+End") &&
                ui->Type("0") && ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the previewed slices", [&] { return HandlesIn(ui->Screenshot(), ruler) != clicks; }))
        << HandlesIn(ui->Screenshot(), ruler).size() << " markers";
    const std::vector<int> previewed = HandlesIn(ui->Screenshot(), ruler);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(FieldShows(*ui, sensitivity, "90")) << ui->WindowList();
    EXPECT_EQ(HandlesIn(ui->Screenshot(), ruler), clicks) << "Escape left the previewed slices";
    EXPECT_TRUE(Save() == stored) << "the preview left its slices in the saved clip";

    // Committed: stored, one undo step.
    ASSERT_TRUE(ui->Click(sensitivity.x + sensitivity.width + 12, sensitivity.CentreY()) && ui->Key("Home shift+End") &&
                ui->Type("0") && ui->Key("Return") && ui->WaitIdle())
        << ui->Error();
    EXPECT_EQ(HandlesIn(ui->Screenshot(), ruler), previewed) << "the stored slices are not the previewed ones";
    const std::string committed = Save();
    EXPECT_FALSE(committed == stored) << "the sensitivity was not stored";
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == stored) << "the undone sensitivity is not the save before it";
    EXPECT_EQ(HandlesIn(ui->Screenshot(), ruler), clicks) << "undone, the markers are not the stored ones";
}

namespace {

// The loudest sample of a wave file over 20 ms from the time given, by sox.
double PeakAt(const std::string& wave, double seconds) {
    const std::string out = talvotest::ToolOutput("sox '" + wave + "' -n trim " + std::to_string(seconds) +
                                                  " 0.02 stat 2>&1 | awk '/^Maximum amplitude/ {print $3}'");
    return out.empty() ? -1.0 : std::atof(out.c_str());
}

}  // namespace

// A plain clip's window edges dragged in the pane (zoomed out once, 800 samples a pixel): the start
// from the first click to between the second and the third, the end from the clip's end to between
// the sixth and the seventh. Each drag is one undo step; the export then holds only the four clicks
// inside the window, at their song times, and the pane shows the edges as black lines where their
// samples are. A press on an edge and a release there, and a drag whose capture a menu takes, change
// nothing; undone twice the save is the plain clip's byte for byte.
TEST_F(LoopBars, AClipsEdgesDraggedTrimItsWindowOneUndoStepEach) {
    const UiWindow zoomOut = ui->WaitWindow("Loop Zoom Out");
    ASSERT_TRUE(zoomOut) << ui->WindowList();
    ASSERT_TRUE(ui->Click(zoomOut.CentreX(), zoomOut.CentreY()) && ui->WaitIdle()) << ui->Error();
    const std::string plain = Save();
    ASSERT_FALSE(plain.empty());

    constexpr double kPerPixel = 800.0;
    const int left = pane.x + 1, top = pane.y + 1, height = pane.height - 2, row = top + height / 4;
    const int clipEnd = int(std::floor(4 * 44100 / kPerPixel + 0.5));
    ASSERT_LT(clipEnd + 4, pane.width) << "the clip's end is not in view";
    // A column of the pane black from its top to its bottom.
    const auto blackColumn = [&](int x) {
        const UiScreenshot shot = ui->Screenshot(left + x, top, 1, height);
        for (int y = 0; y < height; ++y)
            if (shot.At(left + x, top + y) != 0x000000) return false;
        return true;
    };
    EXPECT_TRUE(blackColumn(clipEnd)) << "no end edge at the clip's end";

    // Pressed and released on the end edge: no step.
    ASSERT_TRUE(ui->Click(left + clipEnd, row) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == plain) << "a click on the edge trimmed the clip";

    // The start, 0.75 s in (pixel 41 is sample 32800).
    constexpr int kStartX = 41, kEndX = 152;
    ASSERT_TRUE(ui->MouseDown(left, row) && ui->MouseMove(left + 20, row) && ui->MouseMove(left + kStartX, row) && ui->MouseUp() &&
                ui->WaitIdle())
        << ui->Error();
    const std::string trimmedStart = Save();
    EXPECT_FALSE(trimmedStart == plain) << "the start edge drag stored nothing";
    EXPECT_TRUE(blackColumn(kStartX)) << "no start edge where it was dropped";

    // The end, 2.75 s in (pixel 152 is sample 121600), its capture first taken mid-drag by a menu.
    ASSERT_TRUE(ui->MouseDown(left + clipEnd, row) && ui->MouseMove(left + clipEnd - 30, row) && ui->MouseMove(left + kEndX, row))
        << ui->Error();
    ASSERT_TRUE(ui->Key("alt+e") && ui->WaitMenu().size() > 0 && ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
    ASSERT_TRUE(ui->MouseUp() && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == trimmedStart) << "a drag whose capture went elsewhere trimmed the clip";
    EXPECT_TRUE(blackColumn(clipEnd)) << "the lost drag's edge was not put back";
    ASSERT_TRUE(ui->MouseDown(left + clipEnd, row) && ui->MouseMove(left + clipEnd - 30, row) && ui->MouseMove(left + kEndX, row) &&
                ui->MouseUp() && ui->WaitIdle())
        << ui->Error();
    const std::string trimmed = Save();
    EXPECT_FALSE(trimmed == trimmedStart) << "the end edge drag stored nothing";
    EXPECT_TRUE(blackColumn(kEndX) && !blackColumn(clipEnd)) << "the end edge is not where it was dropped";

    // What plays: the clicks at 1, 1.5, 2 and 2.5 s, each where it was in the song.
    const std::string mix = home.file("trimmed.wav");
    ASSERT_TRUE(talvotest::ExportWave(*ui, mix)) << ui->Error();
    for (int k = 0; k < 8; ++k) {
        const double peak = PeakAt(mix, 0.5 * k);
        if (k >= 2 && k <= 5) EXPECT_GT(peak, 0.5) << "the click at " << 0.5 * k << " s is missing";
        else EXPECT_TRUE(peak >= 0 && peak < 0.001) << "the click at " << 0.5 * k << " s plays: " << peak;
    }

    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    EXPECT_TRUE(Save() == trimmedStart) << "the end trim undone is not the save before it";
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    EXPECT_TRUE(Save() == plain) << "both trims undone are not the plain clip";
}

// The bottom row's zoom fader, dragged down 9 pixels, zooms out evenly over the ratio of its
// range (0.03125 to 100000 samples a pixel across three times its height), and the plain clip's
// end edge stands at the x of its sample at the new zoom. A drag up the vertical ruler spreads the
// waveform so that the full-scale click at 0.5 s (column 55 at 400 samples a pixel) reaches the
// pane's top row, which it falls short of at first; a double click in the ruler takes it back.
TEST_F(LoopBars, TheZoomFaderAndTheVerticalRulerScaleTheWaveform) {
    const UiWindow fader = ui->WaitWindow("Loop Zoom Fader"), scale = ui->WaitWindow("Loop Scale");
    ASSERT_TRUE(fader && scale) << ui->WindowList();
    const int left = pane.x + 1, top = pane.y + 1, height = pane.height - 2;
    constexpr uint32_t kWave = 0x602010;  // the clip contents' colour as the screenshot gives it
    const auto reachesTop = [&] { return ui->PixelAt(left + 55, top) == kWave; };
    ASSERT_TRUE(ui->PixelAt(left + 55, top + height / 2 - 4) == kWave) << "no click at 0.5 s";
    EXPECT_FALSE(reachesTop()) << "at first the waveform fills the lane to its top";
    ASSERT_TRUE(ui->Drag(scale.CentreX(), scale.CentreY(), scale.CentreX(), scale.CentreY() - 10) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(reachesTop()) << "the ruler's drag did not spread the waveform";
    ASSERT_TRUE(ui->DoubleClick(scale.CentreX(), scale.CentreY()) && ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(reachesTop()) << "the double click did not take the waveform back";

    const float lo = std::log(100000.0f), hi = std::log(0.03125f);
    const float t = std::clamp((std::log(400.0f) - lo) / (hi - lo) - 9.0f / (3.0f * float(fader.height)), 0.0f, 1.0f);
    const float zoom = std::pow(100000.0f, 1.0f - t) * std::pow(0.03125f, t);
    ASSERT_TRUE(ui->Drag(fader.CentreX(), fader.CentreY(), fader.CentreX(), fader.CentreY() + 9) && ui->WaitIdle()) << ui->Error();
    const int end = int(std::floor(4 * 44100 / double(zoom) + 0.5));
    bool found = false;
    for (int x = end - 1; x <= end + 1 && !found; ++x) {
        const UiScreenshot shot = ui->Screenshot(left + x, top, 1, height);
        found = true;
        for (int y = 0; y < height && found; ++y) found = shot.At(left + x, top + y) == 0x000000;
    }
    EXPECT_TRUE(found) << "no end edge at x " << end << " for " << zoom << " samples a pixel";
    ASSERT_FALSE(Save().empty());
}

// In beat mode with the gain lane shown, the pointer over a slice's gain handle shows the value
// label (a box in the tooltip colour 10 pixels right of and below the pointer); moved off the
// handle, and out of the pane, the label goes; dragging the handle carries the label with the
// pointer. The label changes nothing in the save.
TEST_F(LoopBars, AHoveredOrDraggedHandleShowsItsValueBesideThePointer) {
    const UiWindow sliceBar = ui->WaitWindow("Slice Tools");
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    const UiWindow sensitivity = Label(*ui, sliceBar, "Sensitivity");
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, sensitivity, "90"); })) << ui->WindowList();
    const int laneX = GainLaneButton(sliceBar);
    ASSERT_GE(laneX, 0) << "no gain lane button";
    ASSERT_TRUE(ui->Click(sliceBar.x + laneX + 2, sliceBar.CentreY()) && ui->WaitIdle()) << ui->Error();
    const std::string shown = Save();

    constexpr uint32_t kTipColour = 0xE1FFFF;
    const int top = pane.y + 1, height = pane.height - 2;
    const int unity = top + height - 1 - int(std::lround((height - 2) * std::pow(1.0 / 3.9810717, 0.37)));
    const int sliceX = pane.x + 1 + int(2.25 * 22050 / 400);
    const auto labelAt = [&](int x, int y) {
        return ui->WaitIdle() && ui->PixelAt(x + 12, y + 12) == kTipColour && ui->PixelAt(x + 12, y + 8) != kTipColour;
    };
    ASSERT_TRUE(ui->MouseMove(sliceX, unity)) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the gain label", [&] { return labelAt(sliceX, unity); })) << "no label over the handle";
    ASSERT_TRUE(ui->MouseMove(pane.x - 10, unity)) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("no label", [&] { return ui->PixelAt(sliceX + 12, unity + 12) != kTipColour; }))
        << "the label stayed when the pointer left the pane";
    ASSERT_TRUE(ui->MouseMove(sliceX, unity)) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the gain label", [&] { return labelAt(sliceX, unity); })) << "no label over the handle again";
    ASSERT_TRUE(ui->MouseMove(sliceX, unity - 40)) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("no label", [&] { return ui->PixelAt(sliceX + 12, unity + 12) != kTipColour; }))
        << "the label stayed when the pointer left the handle";
    EXPECT_FALSE(labelAt(sliceX, unity - 40)) << "a label away from any handle";

    // Dragged a third of the way up, the label is beside the pointer there.
    const int to = top + height / 3;
    ASSERT_TRUE(ui->MouseDown(sliceX, unity) && ui->MouseMove(sliceX, (unity + to) / 2) && ui->MouseMove(sliceX, to)) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the dragged gain's label", [&] { return labelAt(sliceX, to); })) << "no label while dragging";
    ASSERT_TRUE(ui->MouseUp() && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    EXPECT_TRUE(Save() == shown) << "the gain drag undone is not the loop as it was";
}

// The corner of the bottom row sizes the view's frame: dragged 60 pixels right and 40 down, the
// frame grows by as much and the pane and the bottom row's buttons go with its right edge.
TEST_F(LoopBars, TheSizeBoxSizesTheFrame) {
    const UiWindow box = ui->WaitWindow("Loop Size Box"), frame = ui->WaitWindow("loop.tvp* - Loop Construction"),
                   zoomIn = ui->WaitWindow("Loop Zoom In");
    ASSERT_TRUE(box && frame && zoomIn) << ui->WindowList();
    ASSERT_TRUE(ui->MouseDown(box.CentreX(), box.CentreY()) && ui->MouseMove(box.CentreX() + 30, box.CentreY() + 20) &&
                ui->MouseMove(box.CentreX() + 60, box.CentreY() + 40) && ui->MouseUp() && ui->WaitIdle())
        << ui->Error();
    UiWindow grown, paneNow, zoomNow;
    ASSERT_TRUE(ui->WaitFor("the frame grown", [&] {
        grown = ui->WaitWindow("loop.tvp* - Loop Construction");
        return grown.width == frame.width + 60 && grown.height == frame.height + 40;
    })) << frame.width << "x" << frame.height << " became " << grown.width << "x" << grown.height;
    paneNow = ui->WaitWindow("Loop Pane");
    zoomNow = ui->WaitWindow("Loop Zoom In");
    EXPECT_EQ(paneNow.width, pane.width + 60);
    EXPECT_EQ(paneNow.height, pane.height + 40);
    EXPECT_EQ(zoomNow.x, zoomIn.x + 60);
    ASSERT_FALSE(Save().empty());
}

// The amplitude ruler's right button offers its three scales with the current one checked,
// decibels at first; a pick changes the scale, Escape keeps it. The ruler's ticks lie where the
// scale puts them: decibels at every halving of the half lane, percent and factor at even steps
// of full scale, the same for both; the unit text above differs for each scale. The text height
// is the font's, not known here, so any one height must explain every scale's ticks.
TEST_F(LoopBars, TheVerticalRulersMenuChoosesItsScale) {
    const UiWindow scale = ui->WaitWindow("Loop Scale");
    ASSERT_TRUE(scale) << ui->WindowList();
    const int laneTop = pane.y + 1, laneHeight = pane.height - 2, mid = laneTop + laneHeight / 2;
    const double half = double(laneHeight - 2) / 2.0;
    ASSERT_GT(half, 45.0) << "the lane is too short for the decibel labels";
    const int right = scale.x + scale.width;
    // Offsets from the centre of the rows whose last four pixels are the tick's, and the unit's
    // pixels above the lane.
    const auto ticks = [&] {
        const UiScreenshot shot = ui->Screenshot(scale.x, laneTop, scale.width, laneHeight);
        const uint32_t pen = shot.At(right - 1, mid), face = shot.At(scale.x + 1, mid);
        std::vector<int> offsets;
        for (int y = laneTop; y < laneTop + laneHeight; ++y) {
            if (y == mid) continue;
            bool tick = true;
            for (int x = right - 4; x < right && tick; ++x) tick = shot.At(x, y) == pen;
            if (tick && shot.At(right - 5, y) != pen) offsets.push_back(y - mid);
        }
        std::vector<uint32_t> unit;
        for (int y = laneTop + 1; y < laneTop + 12; ++y)
            for (int x = scale.x + 2; x < scale.x + 16; ++x) unit.push_back(shot.At(x, y) == face ? 0 : 1);
        EXPECT_NE(pen, face);
        return std::make_pair(offsets, unit);
    };
    // Where the ruler puts the ticks for a text height th.
    const auto expected = [&](bool decibels, int th) {
        std::vector<int> offsets;
        const auto fits = [&](int y) { return y - th / 2 >= laneTop + th && y + th / 2 < laneTop + laneHeight; };
        const auto add = [&](int off) {
            for (int y : {mid - off, mid + off})
                if (fits(y)) offsets.push_back(y - mid);
        };
        if (decibels) {
            for (int k = 0; half / double(1 << k) >= double(th) && k < 30; ++k) add(int(std::lround(half / double(1 << k))));
        } else {
            int steps = 1;
            for (int n : {10, 5, 4, 2})
                if (half / double(n) >= 2.0 * th) {
                    steps = n;
                    break;
                }
            for (int k = 1; k <= steps; ++k) add(int(std::lround(half * k / steps)));
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        return offsets;
    };
    // Opens the ruler's menu; the checked item's text.
    const auto open = [&](std::vector<talvotest::UiMenuItem>* items) {
        if (!ui->Click(scale.CentreX(), scale.CentreY(), 3)) return std::string("(no click)");
        *items = ui->WaitMenu("Percent");
        std::string checked;
        for (const auto& item : *items)
            if (item.checked) checked += item.text;
        return checked;
    };
    const auto pick = [&](const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
        for (const auto& item : items)
            if (item.text == text)
                return ui->Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) && ui->WaitMenuClosed() && ui->WaitIdle();
        return false;
    };

    std::vector<talvotest::UiMenuItem> items;
    ASSERT_EQ(open(&items), "dB") << ui->Error();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Percent");
    EXPECT_EQ(items[1].text, "dB");
    EXPECT_EQ(items[2].text, "Factor");
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
    const auto decibels = ticks();
    ASSERT_EQ(open(&items), "dB") << "Escape changed the scale";

    const std::string scales[] = {"Percent", "Factor"};
    std::vector<std::vector<uint32_t>> units{decibels.second};
    std::vector<std::vector<int>> linear;
    for (const std::string& item : scales) {
        ASSERT_TRUE(pick(items, item)) << item << ": " << ui->Error();
        // Dismissed, the menu keeps the scale.
        ASSERT_EQ(open(&items), item) << ui->Error();
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
        ASSERT_EQ(open(&items), item) << "Escape changed the scale";
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
        const auto shown = ticks();
        EXPECT_TRUE(std::find(units.begin(), units.end(), shown.second) == units.end()) << item << "'s unit looks like another's";
        units.push_back(shown.second);
        linear.push_back(shown.first);
        ASSERT_EQ(open(&items), item) << ui->Error();
    }
    EXPECT_EQ(linear[0], linear[1]) << "percent and factor put their ticks apart";
    EXPECT_NE(decibels.first, linear[0]) << "the linear scales tick as the decibels do";
    bool explained = false;
    for (int th = 8; th <= 24 && !explained; ++th)
        explained = expected(true, th) == decibels.first && expected(false, th) == linear[0] && !linear[0].empty();
    EXPECT_TRUE(explained) << decibels.first.size() << " decibel ticks, " << linear[0].size() << " linear ones";
    ASSERT_TRUE(pick(items, "dB")) << ui->Error();
    EXPECT_EQ(ticks().first, decibels.first) << "back on decibels, the ruler did not tick as at first";
    ASSERT_FALSE(Save().empty());
}
