// The keyboard beside a MIDI strip auditions as a user plays it: a Shift-drag on the track scale
// across three note rows sounds each pitch in turn through the track's output, every note stopped
// before the next starts and the last at the release (read from the virtual MIDI output's
// capture); a box opened mid-drag takes the mouse away and the sounding note still stops. A right
// drag scrolls the note range by the drag's share of the strip's height, as the saved layout
// says, one layout undo step whose undo and redo give the saved project back byte for byte. The scale's menu shows the track's layers and adds one; then each
// layer's lane has a mute and a solo box whose fills follow the clicks on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One MIDI track on port 0, a note of each of the pitches the drag passes.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 0, Note_on_c, 0, 125, 100\n2, 480, Note_off_c, 0, 125, 0\n"
    "2, 480, Note_on_c, 0, 124, 100\n2, 960, Note_off_c, 0, 124, 0\n"
    "2, 960, End_track\n"
    "0, 0, End_of_file\n";

// The note rows as the strip maps them (zoom z, strip height h, not scrolled): row j's top below
// the strip's top, and a row's height; row j is pitch 127 - j.
int RowY(int j, int h, double z) { return int(std::trunc(j * ((h - 2) / 128.0) * z)) + 1; }

class TrackScaleAuditionUi : public talvotest::EditSongTest {
protected:
    void Open() {
        capture = home.file("midi-capture.txt");
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        // The first virtual output as the program's MIDI output: port 0, where the track plays.
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        OpenSong(kSong, "audition.mid");
        if (!Ready()) return;
        UiSession& ui = Ui();
        ui.SetDeadline(15000);
        tracks = ui.WaitWindow("Tracks");
        const UiWindow clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(tracks && clips) << ui.Error();
        scaleX = tracks.x + tracks.width + 6;
        // The strip as tall as the pane, its rows zoomed 8 times by three drags up of 40 pixels
        // near its top (which leave the range unscrolled).
        UiWindow s = ui.WaitWindow("Alpha");
        ASSERT_TRUE(ui.Click(s.x + s.width - 2 - 8, s.y + 3 + 6)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the strip fills the pane", [&] { return ui.WaitWindow("Alpha").height == tracks.height; }));
        for (int i = 0; i < 3; ++i) {
            const int x = scaleX + (i % 2 ? 6 : 0), y = ui.WaitWindow("Alpha").y + 3;
            ASSERT_TRUE(ui.MouseDown(x, y) && ui.MouseMove(x, y - 40) && ui.MouseUp()) << ui.Error();
        }
        strip = ui.WaitWindow("Alpha");
        heard = pianorollui::NotesSent(capture).size();
    }
    // The middle of the row of a pitch.
    int PitchY(int pitch) const {
        const int j = 127 - pitch;
        return strip.y + RowY(j, strip.height, 8.0) + (RowY(j + 1, strip.height, 8.0) - RowY(j, strip.height, 8.0)) / 2;
    }
    // What sounded since the last call, once as many messages as expected have been written.
    std::vector<std::string> Heard(size_t expected) {
        EXPECT_TRUE(Ui().WaitIdle()) << Ui().Error();
        std::vector<std::string> all;
        Ui().WaitFor("the notes sent", [&] {
            all = pianorollui::NotesSent(capture);
            return all.size() >= heard + expected;
        });
        std::vector<std::string> since(all.begin() + long(std::min(heard, all.size())), all.end());
        heard = all.size();
        return since;
    }

    std::string capture;
    UiWindow tracks, strip;
    int scaleX = 0;
    size_t heard = 0;
};

TEST_F(TrackScaleAuditionUi, AShiftDragAcrossThreePitchesSoundsEachInTurnAndALostMouseStopsTheNote) {
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(scaleX, PitchY(125))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(scaleX, PitchY(124))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(scaleX, PitchY(123))) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("shift")) << ui.Error();
    EXPECT_EQ(Heard(6), (std::vector<std::string>{"on 125 100", "off 125", "on 124 100", "off 124", "on 123 100",
                                                  "off 123"}));

    // Mid-drag the Go to Time box takes the mouse: the note sounding then stops, and nothing
    // sounds after.
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(scaleX + 2, PitchY(124))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("shift")) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(scaleX + 2, PitchY(125))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+g")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Go to Time")) << ui.Error();
    EXPECT_EQ(Heard(4), (std::vector<std::string>{"on 124 100", "off 124", "on 125 100", "off 125"}));
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Go to Time")) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(scaleX + 2, PitchY(123))) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(Heard(0).empty()) << "the drag ended with the box";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TrackScaleAuditionUi, ARightDragScrollsTheNoteRangeByItsShareOfTheStripsHeight) {
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string project = home.file("scrolled.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::vector<uint8_t>& paneTag = talvotest::TrackPaneTag();
    auto scroll = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        const std::string bytes = talvotest::FileBytes(project);
        const talvotest::TrackPaneBlock block =
            talvotest::ReadTrackPaneBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()), paneTag);
        return block.found && !block.strips.empty() ? block.strips[0].scroll : -1.0;
    };
    ASSERT_EQ(scroll(), 0.0);
    const std::string unscrolled = talvotest::ProjectBytesWithoutEditTime(project);
    const int y = strip.y + 20;
    ASSERT_TRUE(ui.MouseDown(scaleX, y, 3) && ui.MouseMove(scaleX, y + 40) && ui.MouseUp(3)) << ui.Error();
    EXPECT_DOUBLE_EQ(scroll(), 40.0 / strip.height);
    // A right click that moves nothing leaves the range and no undo step; the layout undo takes
    // the scroll back.
    ASSERT_TRUE(ui.MouseDown(scaleX + 3, y, 3) && ui.MouseUp(3)) << ui.Error();
    ui.Key("Escape");
    EXPECT_DOUBLE_EQ(scroll(), 40.0 / strip.height);
    const std::string scrolled = talvotest::ProjectBytesWithoutEditTime(project);
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_EQ(scroll(), 0.0);
    // Undone, the project saves as before the drag byte for byte; redone, as after it.
    EXPECT_TRUE(talvotest::ProjectBytesWithoutEditTime(project) == unscrolled) << "the undo left the project changed";
    ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
    EXPECT_DOUBLE_EQ(scroll(), 40.0 / strip.height);
    EXPECT_TRUE(talvotest::ProjectBytesWithoutEditTime(project) == scrolled) << "the redo gave another project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The lanes' boxes as the scale computes them from the strip's row (the strip's top + 1 to its
// foot - 2, the scale's width): the mute box the left half, the solo box the right, their
// letters at their top left.
struct Spot {
    int x, y;
};
struct LaneBoxes {
    struct Rect {
        int left, top, right, bottom;
    };
    int left, width, rowTop, rowHeight;
    Rect Box(int layer, int count) const {
        const double lane = double(rowHeight) / count;
        const int top = rowTop + int(std::trunc(layer * lane)), bottom = int(std::trunc(top + lane));
        return Rect{left, top + 3, left + width, std::min(top + 20, bottom - 2)};
    }
    // Inside each box, clear of its letter and its outline: 2 above its foot, 2 left of its right.
    Spot Mute(int layer, int count) const {
        const Rect b = Box(layer, count);
        return Spot{b.left + width / 2 - 1 - 3, b.bottom - 3};
    }
    Spot Solo(int layer, int count) const {
        const Rect b = Box(layer, count);
        return Spot{b.left + 2 * (width / 2) - 2 - 3, b.bottom - 3};
    }
};

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST_F(TrackScaleAuditionUi, TheScalesMenuShowsLayersAndTheLanesBoxesMuteAndSolo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow clips = ui.WaitWindow("Clips");
    auto pick = [&](const std::string& text) {
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    };
    const int left = tracks.x + tracks.width;
    ASSERT_TRUE(ui.Click(scaleX, strip.y + 30, 3) && pick("Show &Layers") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(scaleX, strip.y + 30, 3) && pick("&Insert Layer") && ui.WaitMenuClosed()) << ui.Error();
    const LaneBoxes lanes{left, clips.x - left, strip.y + 1, strip.height - 3};
    auto at = [&](Spot p) { return ui.PixelAt(p.x, p.y) & 0xFFFFFF; };
    const uint32_t mute = Rgb(100, 180, 200), mutedBySolo = Rgb(100, 150, 160), solo = Rgb(120, 220, 120);
    // Two lanes, their boxes drawn as outlines.
    ASSERT_TRUE(ui.WaitFor("two lanes", [&] { return at(lanes.Mute(0, 2)) != mute && at(lanes.Mute(1, 2)) != mute; }));
    struct Step {
        const char* what;
        Spot click;
        uint32_t mute0, solo1;
    };
    const uint32_t plainMute = at(lanes.Mute(0, 2)), plainSolo = at(lanes.Solo(1, 2));
    const Step steps[] = {
        {"layer 0 muted", lanes.Mute(0, 2), mute, plainSolo},
        {"layer 1 soloed: layer 0 silent by the solo", lanes.Solo(1, 2), mutedBySolo, solo},
        {"a mute click while a layer is soloed does nothing", lanes.Mute(0, 2), mutedBySolo, solo},
        {"the solo cleared", lanes.Solo(1, 2), mute, plainSolo},
        {"layer 0 unmuted", lanes.Mute(0, 2), plainMute, plainSolo},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Clicks a little apart, as two at one place would be a double click.
        const Spot p{step.click.x + (n++ % 2), step.click.y};
        ASSERT_TRUE(ui.Click(p.x, p.y)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the boxes", [&] {
            return at(lanes.Mute(0, 2)) == step.mute0 && at(lanes.Solo(1, 2)) == step.solo1;
        })) << std::hex << at(lanes.Mute(0, 2)) << " " << at(lanes.Solo(1, 2));
    }
    EXPECT_EQ(ui.FindWindows("audition.mid* - Track").size(), 1u) << "the layers' states change the project";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// Shift and a press on a layer's lane select that layer's clips alone: the track's one clip lies
// on layer 0, so Edit > Delete then takes its notes out of the saved song (midicsv), the undo
// gives the song back byte for byte; a press on the empty layer 1 lets the clip go.
TEST_F(TrackScaleAuditionUi, AShiftPressOnALayersLaneSelectsThatLayersClips) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!Ready()) return;
    UiSession& ui = Ui();
    auto pick = [&](const std::string& text) {
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    };
    ASSERT_TRUE(ui.Click(scaleX, strip.y + 30, 3) && pick("Show &Layers") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(scaleX, strip.y + 30, 3) && pick("&Insert Layer") && ui.WaitMenuClosed()) << ui.Error();
    auto notes = [&] {
        const std::string save = Saved();
        (void)save;
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$1==2 && $3==\"Note_on_c\" && $6>0 {print $5}'");
    };
    ASSERT_EQ(notes(), (std::vector<std::string>{"125", "124"}));
    const std::string layered = talvotest::FileBytes(song);
    // The middle of lane i of two in the strip's row.
    const double lane = (strip.height - 3) / 2.0;
    auto laneY = [&](int i) { return strip.y + 1 + int(lane * i + lane / 2); };
    auto deletable = [&] { return MenuItemEnabled("e", "&Delete..."); };

    ASSERT_FALSE(deletable()) << "nothing is selected yet";
    // Presses a little apart, as two at one place would be a double click.
    ASSERT_TRUE(ui.ClickWith(scaleX, laneY(0), "shift")) << ui.Error();
    EXPECT_TRUE(deletable()) << "layer 0's clip is selected";
    ASSERT_TRUE(ui.ClickWith(scaleX + 2, laneY(1), "shift")) << ui.Error();
    EXPECT_FALSE(deletable()) << "layer 1 holds no clip and layer 0's is let go";
    ASSERT_TRUE(ui.ClickWith(scaleX, laneY(0), "shift")) << ui.Error();
    ASSERT_TRUE(deletable()) << "layer 0's clip is selected again";
    ASSERT_TRUE(ui.OpenMenu("ed") && ui.WaitWindow("Delete &Hole").id && ui.Key("Return") && ui.WaitNoWindow("Delete &Hole"))
        << ui.Error();
    EXPECT_TRUE(notes().empty()) << "the layer's clip is gone";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Saved() == layered) << "the undo gives the song back";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
