// The track window's inspector as a user meets it: View > Track Window > Inspector shows, at the
// window's left, the strip of the current track; a press on another track's strip in the track
// pane makes that one current and the inspector shows its strip; "-6.0" typed into the volume
// read-out of the audio track's strip there lowers the mix export by 6.0 dB (sox), and the project
// saved so exports the lowered mix again when it is opened anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"


namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

// The volume knob's face, as the skins draw it.
constexpr uint32_t kKnobFace = 0x7A706A;

bool Inside(const UiWindow& inner, const UiWindow& outer) {
    return inner && outer && inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The inspector's strip of that kind ("audiotrackstrip", "miditrackstrip"), none when it shows another.
UiWindow InspectorStrip(UiSession& ui, const std::string& kind) {
    const UiWindow pane = ui.WaitWindow("inspectorpane");
    for (const UiWindow& w : ui.FindWindows(kind))
        if (w.name == kind && Inside(w, pane)) return w;
    return UiWindow{};
}

// The inspector's mains strip: at the pane's top left and no wider than it.
UiWindow InspectorMainsStrip(UiSession& ui) {
    const UiWindow pane = ui.WaitWindow("inspectorpane");
    for (const UiWindow& w : ui.FindWindows("outputstrip"))
        if (w.name == "outputstrip" && w.x == pane.x && w.y == pane.y && w.width <= pane.width) return w;
    return UiWindow{};
}

double LeftRms(const std::string& wav) { return 20.0 * std::log10(talvotest::SoxStat(wav, "remix 1", "RMS *amplitude")); }

// The item of the pop-up menu that opens with it, clicked (its text as the menu has it, '&' and all).
bool ChooseItem(UiSession& ui, const std::string& text) {
    for (const auto& i : ui.WaitMenu(text))
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

bool OpenInspector(UiSession& ui) { return ui.OpenMenu("vn") && ChooseItem(ui, "Ins&pector"); }

// The program started on the song, saved first as the project when one is named, with the tone
// imported onto a new track above the MIDI track, playing into a new bus.
::testing::AssertionResult StartWithTone(UiSession& ui, const std::string& tone, const std::string& project = "") {
    ui.SetDeadline(20000);
    if (!ui.Start() || (!project.empty() && !ui.AnswerFileDialog("fa", "Save As", project)) || !ui.WaitWindow("Keys") ||
        !talvotest::ImportAudioToNewBus(ui, tone, "tone"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// As StartWithTone, then the inspector shown on the tone's track.
::testing::AssertionResult StartInspectingTheTone(UiSession& ui, const std::string& tone, const std::string& project = "") {
    if (::testing::AssertionResult started = StartWithTone(ui, tone, project); !started) return started;
    if (!OpenInspector(ui) || !ui.WaitFor("the audio strip", [&] { return bool(InspectorStrip(ui, "audiotrackstrip")); }))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// The facts the reader of our own finds in the inspector block of a saved project, a line each.
std::vector<std::string> InspectorFacts(const std::string& project) {
    const std::string reader = std::string(TALVO_TEST_DATA) + "/../ui_console/inspector_block.py";
    return talvotest::ToolLines("python3 '" + reader + "' '" + project + "'");
}

TEST(ConsoleInspectorUi, ShowsTheCurrentTracksStripAndALevelTypedThereIsHeardAndSaved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 3, &song, &tone));
    const std::string project = home.file("inspected.tvp"), unity = home.file("unity.wav"), lowered = home.file("lowered.wav"),
                      reopened = home.file("reopened.wav");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartWithTone(ui, tone, project));
        ASSERT_TRUE(talvotest::ExportUndithered(ui, unity)) << ui.Error();
        EXPECT_TRUE(ui.FindWindows("inspectorpane").empty()) << "the inspector starts hidden";

        ASSERT_TRUE(OpenInspector(ui)) << ui.Error() << ui.WindowList();
        const UiWindow pane = ui.WaitWindow("inspectorpane");
        const UiWindow tracks = ui.WaitWindow("Tracks");
        ASSERT_TRUE(pane && tracks) << ui.WindowList();
        EXPECT_LE(pane.x + pane.width, tracks.x) << "the inspector lies left of the track panes";
        EXPECT_GE(pane.width, 76);

        // The imported track is the current one, inserted above the MIDI track: Down in the track
        // pane makes the MIDI track current, Up the audio track again.
        ASSERT_TRUE(ui.WaitFor("the audio strip in the inspector", [&] { return bool(InspectorStrip(ui, "audiotrackstrip")); }))
            << ui.WindowList();
        // The keys go to the track pane: a press on its empty foot.
        ASSERT_TRUE(ui.Click(tracks.x + 10, tracks.y + tracks.height - 4) && ui.WaitIdle()) << ui.Error();
        for (const char* key : {"Down", "Up"}) {
            const std::string kind = std::string(key) == "Down" ? "miditrackstrip" : "audiotrackstrip";
            ASSERT_TRUE(ui.Key(key) && ui.WaitFor(kind + " in the inspector", [&] { return bool(InspectorStrip(ui, kind)); }))
                << key << " " << ui.Error() << ui.WindowList();
        }

        // The read-out under the audio strip's volume knob, edited in place.
        const UiWindow strip = InspectorStrip(ui, "audiotrackstrip");
        talvotest::ColourArea knob;
        ASSERT_TRUE(ui.WaitFor("the volume knob", [&] {
            knob = talvotest::FindColourArea(ui.Screenshot(), strip, kKnobFace);
            return knob.found();
        })) << ui.Error();
        ASSERT_TRUE(ui.DoubleClick(knob.left + 8, knob.bottom + 9) && ui.WaitWindow("0.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("-6.0") && ui.Key("Return") && ui.WaitNoWindow("-6.0") && ui.WaitIdle())
            << ui.Error();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, lowered)) << ui.Error();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_NEAR(LeftRms(unity) - LeftRms(lowered), 6.0, 0.1);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("inspected.tvp - Track")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, reopened)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_NEAR(talvotest::MixDifference(lowered, reopened), 0.0, 1e-4) << "the saved project plays the lowered level";
}

// A right click on the name of the inspector's strip, in the band 40 pixels high at the pane's foot.
bool ClickStripName(UiSession& ui) {
    const UiWindow pane = ui.WaitWindow("inspectorpane");
    return pane && ui.Click(pane.x + 20, pane.y + pane.height - 40 + 8, 3);
}

// The item of the inspector's picker, opened from the strip's name.
bool Pick(UiSession& ui, const std::string& item) {
    return ClickStripName(ui) && ChooseItem(ui, item);
}

// The inspector pointed at the bus from its picker (the first item past the tracks'), its strip shown.
::testing::AssertionResult PickTheBus(UiSession& ui) {
    if (!ClickStripName(ui)) return ::testing::AssertionFailure() << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Lock");
    const auto separator = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.separator; });
    if (separator == items.end() || separator + 1 == items.end() || separator[1].separator)
        return ::testing::AssertionFailure() << "no bus in the picker" << ui.WindowList();
    const talvotest::UiMenuItem bus = separator[1];
    if (!ui.Click((bus.left + bus.right) / 2, (bus.top + bus.bottom) / 2) || !ui.WaitMenuClosed() ||
        !ui.WaitFor("the bus strip", [&] { return bool(InspectorStrip(ui, "busstrip")); }))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// The picker under the strip's name points the inspector at another track.
TEST(ConsoleInspectorUi, ThePickerUnderTheStripsNameShowsTheTrackChosen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartInspectingTheTone(ui, tone));
    ASSERT_TRUE(Pick(ui, "Keys")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the MIDI strip", [&] { return bool(InspectorStrip(ui, "miditrackstrip")); })) << ui.WindowList();
    EXPECT_FALSE(InspectorStrip(ui, "audiotrackstrip")) << "one strip at a time";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The picker's items between its second and third separators: one per main.
std::vector<talvotest::UiMenuItem> MainItems(const std::vector<talvotest::UiMenuItem>& items) {
    std::vector<talvotest::UiMenuItem> mains;
    int separators = 0;
    for (const auto& i : items) {
        if (i.separator) ++separators;
        else if (separators == 2) mains.push_back(i);
    }
    return mains;
}

// The picker's last main chosen and its strip shown; the picker's mains in *mains.
::testing::AssertionResult PickLastMain(UiSession& ui, std::vector<talvotest::UiMenuItem>* mains) {
    if (!ClickStripName(ui)) return ::testing::AssertionFailure() << ui.Error();
    *mains = MainItems(ui.WaitMenu("Lock"));
    if (mains->empty()) return ::testing::AssertionFailure() << "no main listed";
    const talvotest::UiMenuItem& main = mains->back();
    if (!ui.Click((main.left + main.right) / 2, (main.top + main.bottom) / 2) || !ui.WaitMenuClosed() ||
        !ui.WaitFor("the mains' strip", [&] { return bool(InspectorMainsStrip(ui)); }))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// The picker lists each main, none checked while a track is shown; a main chosen there shows the
// mains' strip in the inspector.
TEST(ConsoleInspectorUi, ThePickerListsEachMainAndAChosenOneShowsTheMainsStrip) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartInspectingTheTone(ui, tone));
    ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> mains = MainItems(ui.WaitMenu("Lock"));
    ASSERT_FALSE(mains.empty()) << "no main listed";
    for (const auto& m : mains) EXPECT_FALSE(m.text.empty() || m.checked || !m.enabled) << m.text;
    const talvotest::UiMenuItem main = mains.back();
    ASSERT_TRUE(ui.Click((main.left + main.right) / 2, (main.top + main.bottom) / 2) && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mains' strip", [&] { return bool(InspectorMainsStrip(ui)); })) << ui.WindowList();
    EXPECT_FALSE(InspectorStrip(ui, "audiotrackstrip"));

    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The picker's checked main, empty when none is.
std::string CheckedMain(const std::vector<talvotest::UiMenuItem>& items) {
    for (const auto& m : MainItems(items))
        if (m.checked) return m.text;
    return "";
}

// A main picked in the inspector: its strip fits the pane and its name opens the picker again,
// the main checked there. Made narrow from the strip's menu, the pane narrows and the knobs take
// the narrow skin (18 pixels, against 24), both still inside. Locked and saved, the block holds
// the width and the main's column; opened anew, the inspector shows that main again, narrow.
TEST(ConsoleInspectorUi, APickedMainsNameReopensThePickerAndTheMainComesBackNarrowAfterAReopen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("mains.tvp");
    std::string picked;
    size_t column = 0;
    const auto knobs = [](UiSession& ui, const UiWindow& strip) {
        return talvotest::FindColourArea(ui.Screenshot(), strip, kKnobFace);
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        std::vector<talvotest::UiMenuItem> mains;
        ASSERT_TRUE(PickLastMain(ui, &mains));
        picked = mains.back().text;
        column = mains.size() - 1;

        // The main's name, in the name band, opens the picker with that main checked.
        ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
        EXPECT_EQ(CheckedMain(ui.WaitMenu("Lock")), picked);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

        UiWindow strip = InspectorMainsStrip(ui);
        const UiWindow wide = ui.WaitWindow("inspectorpane");
        EXPECT_EQ(wide.height, ui.WaitWindow("inspector").height - 16 - 4) << "one row of buttons under the wide strip";
        EXPECT_EQ(strip.y + strip.height, wide.y + wide.height);
        talvotest::ColourArea face;
        ASSERT_TRUE(ui.WaitFor("the mains' knobs", [&] { return (face = knobs(ui, strip)).found(); })) << ui.Error();
        EXPECT_LE(face.right, wide.x + wide.width - 1) << "both knobs inside the pane";
        EXPECT_GT(face.bottom - face.top + 1, 18) << "the wide skin";
        // The strip's menu from the empty row right of the second knob: narrow.
        ASSERT_TRUE(ui.Click(strip.x + strip.width - 4, face.cy(), 3)) << ui.Error();
        const std::vector<talvotest::UiMenuItem> menu = ui.WaitMenu("&Narrow Strip");
        const auto narrow = std::find_if(menu.begin(), menu.end(), [](const auto& i) { return i.text == "&Narrow Strip"; });
        ASSERT_TRUE(narrow != menu.end()) << ui.Error();
        ASSERT_TRUE(ui.Click((narrow->left + narrow->right) / 2, (narrow->top + narrow->bottom) / 2) && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("a narrower pane", [&] { return ui.WaitWindow("inspectorpane").width < wide.width; }))
            << ui.WindowList();
        const UiWindow pane = ui.WaitWindow("inspectorpane");
        EXPECT_EQ(wide.width - pane.width, 76 - 55) << "from the normal width to the narrow one";
        strip = InspectorMainsStrip(ui);
        ASSERT_TRUE(ui.WaitFor("the narrow knobs", [&] {
            face = knobs(ui, strip);
            return face.found() && face.bottom - face.top + 1 <= 18;
        })) << ui.Error();
        EXPECT_GE(face.left, strip.x + 2) << "the first knob two pixels in";
        EXPECT_LE(face.right, pane.x + pane.width - 1) << "both knobs inside the narrow pane";
        EXPECT_GE(face.right - face.left + 1, 2 * 18 - 4) << "two knobs side by side";
        // Two rows of 16-pixel buttons under the narrow strip: the pane is the panel less 2 x 16 + 6,
        // and the strip, its name band and link at the foot, ends where the pane does (the rows
        // here are taller than that pane).
        const UiWindow panel = ui.WaitWindow("inspector");
        EXPECT_EQ(pane.height, panel.height - 2 * 16 - 6);
        EXPECT_EQ(strip.y + strip.height, pane.y + pane.height) << "the strip's foot hidden under the buttons";
        // Locked, it keeps the main whatever track is current when the project opens.
        ASSERT_TRUE(Pick(ui, "Lock")) << ui.Error();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::vector<std::string> facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    EXPECT_EQ(facts[1], "lock 1");
    EXPECT_EQ(facts[3], "width 0");
    EXPECT_EQ(facts[7], "output " + std::to_string(column));
    EXPECT_EQ(facts[8], "defaults widths 1 1 1") << "the pane's own width, which the strip's narrowing leaves";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("mains.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the mains' strip again", [&] { return bool(InspectorMainsStrip(ui)); })) << ui.WindowList();
    ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
    EXPECT_EQ(CheckedMain(ui.WaitMenu("Lock")), picked) << "the same main's column";
    EXPECT_EQ(ui.WaitWindow("inspectorpane").width, 55) << "narrow again";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The main the tone plays into (the virtual output's, the picker's last, not the mains' strip's
// first column) picked in the inspector: while the tone plays, the meter that stands between that
// column's two knobs, against the first one, lights.
TEST(ConsoleInspectorUi, TheMainsMeterBetweenItsKnobsLightsWhileTheTonePlays) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 8, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartInspectingTheTone(ui, tone));
    std::vector<talvotest::UiMenuItem> mains;
    ASSERT_TRUE(PickLastMain(ui, &mains));
    UiWindow strip;
    talvotest::ColourArea face;
    ASSERT_TRUE(ui.WaitFor("the mains' knobs", [&] {
        strip = InspectorMainsStrip(ui);
        return strip && (face = talvotest::FindColourArea(ui.Screenshot(), strip, kKnobFace)).found();
    })) << ui.Error() << ui.WindowList();
    const talvotest::UiScreenshot dark = ui.Screenshot();
    // The columns between the knobs: no face pixel from the knobs' top to their foot.
    std::vector<int> between;
    for (int x = face.left; x <= face.right; ++x) {
        bool clear = true;
        for (int y = face.top; y <= face.bottom && clear; ++y) clear = (dark.At(x, y) & 0xFFFFFF) != kKnobFace;
        if (clear) between.push_back(x);
    }
    ASSERT_FALSE(between.empty()) << "the knobs touch";
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the meter lit", [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        for (int x : between)
            for (int y = face.top; y <= face.bottom; ++y)
                if ((shot.At(x, y) & 0xFFFFFF) != (dark.At(x, y) & 0xFFFFFF)) return true;
        return false;
    })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The tone's track shown both in the inspector and in the console: while it plays both strips'
// peak read-outs fill; a double click on the console strip's read-out clears the inspector's too.
TEST(ConsoleInspectorUi, APeakClearedInTheConsolesStripIsClearedInTheInspectorsStrip) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 8, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartInspectingTheTone(ui, tone));
    // The console and the track window side by side.
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console") && ui.OpenMenu("wt") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    UiWindow inspected, console;
    ASSERT_TRUE(ui.WaitFor("both strips of the tone's track", [&] {
        inspected = InspectorStrip(ui, "audiotrackstrip");
        console = UiWindow{};
        for (const UiWindow& w : ui.FindWindows("audiotrackstrip"))
            if (w.name == "audiotrackstrip" && !Inside(w, ui.WaitWindow("inspectorpane"))) console = w;
        return inspected && console;
    })) << ui.WindowList();
    const talvotest::UiScreenshot silent = ui.Screenshot();
    const talvotest::MeterBox inspectedMeter = talvotest::FindStripMeter(silent, inspected),
                              consoleMeter = talvotest::FindStripMeter(silent, console);
    ASSERT_GE(inspectedMeter.left, 0) << "the inspector's strip shows its meter";
    ASSERT_GE(consoleMeter.left, 0) << "the console's strip shows its meter";
    const auto peaks = [&](const talvotest::UiScreenshot& shot) {
        return std::pair{talvotest::PeakReadoutPixels(shot, inspected, inspectedMeter) !=
                             talvotest::PeakReadoutPixels(silent, inspected, inspectedMeter),
                         talvotest::PeakReadoutPixels(shot, console, consoleMeter) !=
                             talvotest::PeakReadoutPixels(silent, console, consoleMeter)};
    };
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both peaks read", [&] { return peaks(ui.Screenshot()) == std::pair{true, true}; })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(console.x + console.width - 8, consoleMeter.bottom + 9)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both peaks cleared", [&] { return peaks(ui.Screenshot()) == std::pair{false, false}; }))
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Locked on a bus, the inspector stays there while the current track moves; its meter's menu sets
// the bus strips' range in the inspector's own record. The saved layout's inspector block, read by
// a reader of our own, holds version 5, the lock, the bus's key as the bus pane lists it, the width
// mode and that range; opened again and shown, the inspector shows the bus, and unlocked it
// follows the track pane again.
TEST(ConsoleInspectorUi, LockedOnABusItStaysThereThroughTrackMovesAndAReopen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("locked.tvp");
    const auto trackPaneKey = [](UiSession& ui, const char* key) {
        const UiWindow tracks = ui.WaitWindow("Tracks");
        return tracks && ui.Click(tracks.x + 10, tracks.y + tracks.height - 4) && ui.WaitIdle() && ui.Key(key) &&
               ui.WaitIdle();
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        ASSERT_TRUE(PickTheBus(ui));
        ASSERT_TRUE(Pick(ui, "Lock")) << ui.Error();
        // A right click on the bus strip's meter, at its right inside the meter row, gives the
        // console's meter options over the inspector's records: the buses' meters to 12 dB.
        {
            const UiWindow pane = ui.WaitWindow("inspectorpane"), strip = InspectorStrip(ui, "busstrip");
            ASSERT_TRUE(ui.Click(strip.x + strip.width - 11, pane.y + pane.height - 40 - 19 - 34 - 40, 3)) << ui.Error();
            const std::vector<talvotest::UiMenuItem> groups = ui.WaitMenu("&Buses");
            const auto buses = std::find_if(groups.begin(), groups.end(), [](const auto& i) { return i.text == "&Buses"; });
            ASSERT_TRUE(buses != groups.end() && buses->popup) << ui.Error() << "no meter under the click";
            ASSERT_TRUE(ui.Click((buses->left + buses->right) / 2, (buses->top + buses->bottom) / 2)) << ui.Error();
            const std::vector<talvotest::UiMenuItem> ranges = ui.WaitMenu("Post-F&ader");
            const auto named = [&](const char* text) {
                return std::find_if(ranges.begin(), ranges.end(), [&](const auto& i) { return i.text == text; });
            };
            ASSERT_TRUE(named("42 dB") != ranges.end() && named("12 dB") != ranges.end()) << ui.Error();
            EXPECT_TRUE(named("42 dB")->checked) << "range 3 is the default record's";
            ASSERT_TRUE(ui.Click((named("12 dB")->left + named("12 dB")->right) / 2,
                                 (named("12 dB")->top + named("12 dB")->bottom) / 2) &&
                        ui.WaitMenuClosed())
                << ui.Error();
        }
        ASSERT_TRUE(trackPaneKey(ui, "Down")) << ui.Error();
        EXPECT_TRUE(InspectorStrip(ui, "busstrip")) << "locked, it keeps the bus";
        EXPECT_FALSE(InspectorStrip(ui, "miditrackstrip"));
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::vector<std::string> facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    EXPECT_EQ(facts[0], "version 5");
    EXPECT_EQ(facts[1], "lock 1");
    EXPECT_EQ(facts[3], "width 1");
    EXPECT_EQ(facts[4], "busmeter class 2 range 5");
    ASSERT_NE(facts[5], "bus -1") << "the bus pane lists the bus";
    EXPECT_EQ(facts[2].substr(7), facts[5].substr(4)) << "the target is the bus";
    EXPECT_EQ(facts[7], "output 0") << "no main was picked";
    EXPECT_EQ(facts[8], "defaults widths 1 1 1") << "the console's defaults hold the pane's width three times";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("locked.tvp - Track")) << ui.Error() << ui.WindowList();
    // Shown when the program was left, it is shown again.
    ASSERT_TRUE(ui.WaitWindow("inspectorpane")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the bus strip again", [&] { return bool(InspectorStrip(ui, "busstrip")); })) << ui.WindowList();
    ASSERT_TRUE(Pick(ui, "Lock")) << ui.Error();
    // A press on the audio track's number box makes it current, Down the MIDI track after it:
    // whichever was current before, one of them moves the current track.
    const UiWindow audio = ui.WaitWindow("tone");
    ASSERT_TRUE(audio && ui.Click(audio.x + 17, audio.y + 5) && ui.WaitIdle() && ui.Key("Down") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a track's strip", [&] {
        return InspectorStrip(ui, "audiotrackstrip") || InspectorStrip(ui, "miditrackstrip");
    })) << ui.WindowList();
    EXPECT_FALSE(InspectorStrip(ui, "busstrip"));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Whether the View > Track Window menu checks "Ins&pector" (the menu closed again with Escape).
::testing::AssertionResult InspectorChecked(UiSession& ui, bool checked) {
    if (!ui.OpenMenu("vn")) return ::testing::AssertionFailure() << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Ins&pector");
    const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Ins&pector"; });
    const bool found = item != items.end(), on = found && item->checked;
    if (!ui.Key("Escape") || !ui.Key("Escape") || !ui.WaitMenuClosed()) return ::testing::AssertionFailure() << ui.Error();
    if (!found) return ::testing::AssertionFailure() << "no Inspector item";
    if (on != checked) return ::testing::AssertionFailure() << "the item is " << (on ? "checked" : "not checked");
    return ::testing::AssertionSuccess();
}

// The inspector shown or hidden when the program is left is so again when the project is opened
// anew; a first start shows it hidden.
TEST(ConsoleInspectorUi, ShownOrHiddenItStaysSoAtAReopen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong), project = home.file("kept.tvp");
    ASSERT_FALSE(song.empty());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.AnswerFileDialog("fa", "Save As", project) && ui.WaitWindow("Keys"))
            << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.FindWindows("inspectorpane").empty()) << "the inspector starts hidden";
        ASSERT_TRUE(OpenInspector(ui)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("inspectorpane")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    for (const bool shown : {true, false}) {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("kept.tvp - Track") && ui.WaitWindow("Keys") && ui.WaitIdle())
            << ui.Error() << ui.WindowList();
        if (shown) {
            ASSERT_TRUE(ui.WaitWindow("inspectorpane")) << ui.Error() << ui.WindowList();
            const UiWindow pane = ui.WaitWindow("inspectorpane"), tracks = ui.WaitWindow("Tracks");
            EXPECT_LE(pane.x + pane.width, tracks.x) << "it takes its room at the window's left again";
            EXPECT_TRUE(InspectorChecked(ui, true));
            // Hidden now, for the next opening.
            ASSERT_TRUE(OpenInspector(ui) && ui.WaitNoWindow("inspectorpane")) << ui.Error();
        } else {
            EXPECT_TRUE(ui.FindWindows("inspectorpane").empty()) << "hidden when left, hidden again";
            EXPECT_TRUE(InspectorChecked(ui, false));
        }
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The module rows' states in the inspector block of a saved project, by the reader of our own.
std::vector<int> InspectorModules(const std::string& project) {
    std::vector<int> states;
    for (const std::string& line : InspectorFacts(project))
        if (line.rfind("modules ", 0) == 0) {
            std::istringstream in(line.substr(8));
            for (int v = 0; in >> v;) states.push_back(v);
        }
    return states;
}

// The four buttons under the inspector's wide strip, in one row: M steps the effects row (4), S
// the sends row (6), which takes the EQ row (7) along, on in the sends' states 1 and 2. Each click
// is kept in the saved layout; the other rows stay as they were.
TEST(ConsoleInspectorUi, ItsButtonsStepTheirModuleRowsAndTheSendsTakeTheEqAlong) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string before = home.file("before.tvp"), after = home.file("after.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartInspectingTheTone(ui, tone));
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", before)) << ui.Error();
    // 18 x 16 each, 2 below the strip area (which leaves 2 + 18 at the foot), the gaps the
    // panel's width less the buttons shared five ways.
    const UiWindow panel = ui.WaitWindow("inspector");
    ASSERT_TRUE(panel) << ui.WindowList();
    const int gap = int(std::floor((panel.width - 4 * 18) / 5.0 + 0.5));
    const auto button = [&](int i) {
        return ui.Click(panel.x + gap + i * (18 + gap) + 9, panel.y + panel.height - 18 + 8) && ui.WaitIdle();
    };
    ASSERT_TRUE(button(0) && button(2)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", after)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    const std::vector<int> was = InspectorModules(before), now = InspectorModules(after);
    ASSERT_EQ(was.size(), 10u);
    ASSERT_EQ(now.size(), 10u);
    for (int m = 0; m < 10; ++m) {
        int expected = was[size_t(m)];
        if (m == 4 || m == 6) expected = (expected + 1) % 3;
        if (m == 7) expected = now[6] == 1 || now[6] == 2 ? 1 : 0;
        EXPECT_EQ(now[size_t(m)], expected) << "row " << m;
    }
}

// A double click on the empty part of a track strip's title band, or of a bus strip's, opens the
// current track's properties; with Shift held it shows the inspector instead, checked in the View
// menu.
TEST(ConsoleInspectorUi, AShiftDoubleClickOnATrackOrBusStripShowsTheInspector) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    struct Case {
        const char* what;
        const char* strip;
        // The band's empty part, from the strip's left and right edges.
        std::function<int(const UiWindow&)> x;
    };
    const Case cases[] = {
        // Left of the band's two buttons (16 pixels each, 2 in from the right, 1 apart).
        {"a track strip", "Keys", [](const UiWindow& s) { return s.x + s.width - 2 - 2 * 16 - 1 - 6; }},
        // Right of the number box and the name, left of the mute button.
        {"a bus strip", "Bus 1", [](const UiWindow& s) { return s.x + std::min(120, s.width - 80); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A home for each: the next program would open with the inspector the last one left shown.
        talvotest::TempDir home;
        const std::string song = talvotest::ConsoleSong(home, kSong);
        ASSERT_FALSE(song.empty());
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error() << ui.WindowList();
        if (std::string(c.strip) == "Bus 1") {
            // A bus from the bus pane's menu, below its strips.
            const UiWindow buses = ui.WaitWindow("Buses");
            ASSERT_TRUE(buses && ui.Click(buses.x + buses.width / 2, buses.y + buses.height - 6, 3) &&
                        !ui.WaitMenu("Add &Bus").empty() && ui.Key("b") && ui.WaitMenuClosed() && ui.WaitWindow("Bus 1") &&
                        ui.WaitIdle())
                << ui.Error() << ui.WindowList();
        }
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows(c.strip))
            if (w.name == c.strip) strip = w;
        ASSERT_TRUE(strip) << ui.WindowList();
        EXPECT_TRUE(ui.FindWindows("inspectorpane").empty()) << "the inspector starts hidden";
        const int x = c.x(strip), y = strip.y + 9;
        ASSERT_TRUE(ui.DoubleClick(x, y) && ui.WaitWindow("Track Properties")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Track Properties")) << ui.Error();
        ASSERT_TRUE(ui.KeyDown("shift") && ui.DoubleClick(x, y) && ui.KeyUp("shift")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("inspectorpane")) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.FindWindows("Track Properties").empty());
        EXPECT_TRUE(InspectorChecked(ui, true));
        // Shown already, it stays so. The look comes after the program has taken the clicks: the
        // pane is there before them, and a close sent meanwhile is taken before the clicks (posted
        // messages go before input), so the program would end before they changed the project.
        ASSERT_TRUE(ui.KeyDown("shift") && ui.DoubleClick(x, y) && ui.KeyUp("shift") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow("inspectorpane"));
        EXPECT_TRUE(InspectorChecked(ui, true));
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
}

// Unlocked, the main picked in the inspector comes back when the project is opened anew, that
// main's column and not the current track; the inspector follows the track pane again after.
TEST(ConsoleInspectorUi, UnlockedThePickedMainComesBackAtAReopen) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("unlocked.tvp");
    std::string picked;
    size_t column = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        std::vector<talvotest::UiMenuItem> mains;
        ASSERT_TRUE(PickLastMain(ui, &mains));
        picked = mains.back().text;
        column = mains.size() - 1;
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::vector<std::string> facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    EXPECT_EQ(facts[1], "lock 0");
    EXPECT_EQ(facts[7], "output " + std::to_string(column));

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("unlocked.tvp - Track") && ui.WaitWindow("inspectorpane") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the mains' strip again", [&] { return bool(InspectorMainsStrip(ui)); })) << ui.WindowList();
    EXPECT_FALSE(InspectorStrip(ui, "audiotrackstrip") || InspectorStrip(ui, "miditrackstrip"));
    ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Lock");
    EXPECT_EQ(CheckedMain(items), picked) << "the same main's column";
    const auto lock = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Lock"; });
    EXPECT_TRUE(lock != items.end() && !lock->checked);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    // A press on the audio track's number box, then Down: one of them moves the current track.
    const UiWindow audio = ui.WaitWindow("tone");
    ASSERT_TRUE(audio && ui.Click(audio.x + 17, audio.y + 5) && ui.WaitIdle() && ui.Key("Down") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a track's strip", [&] {
        return InspectorStrip(ui, "audiotrackstrip") || InspectorStrip(ui, "miditrackstrip");
    })) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A project saved with a surround bus while the sound setup used one output, opened again with
// the second output in use: the second output's main is made after the surround output, so the
// surround output stands between the two mains. Picked in the inspector, that main shows its own
// column (the picker checks it, not the first main) and the saved block holds the second column.
TEST(ConsoleInspectorUi, AMainMadeAfterTheSurroundOutputShowsItsOwnColumn) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("surround.tvp"), aud = home.file("AUD.INI");
    auto outputs = [&](UiSession& ui) {
        ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out1.wav"));
        ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
        ui.SetDeadline(20000);
    };
    std::vector<talvotest::UiMenuItem> before;
    {
        // A first start writes the sound settings the second output is then taken out of.
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        outputs(ui);
        ASSERT_TRUE(ui.Start() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    ASSERT_TRUE(talvotest::UseSecondWaveOut(aud, false));
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        outputs(ui);
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
        before = MainItems(ui.WaitMenu("Lock"));
        ASSERT_FALSE(before.empty()) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        // Locked on the tone's track, whose strip's name opens the picker after the reopen.
        ASSERT_TRUE(Pick(ui, "Lock")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane && ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) &&
                    !ui.WaitMenu("Insert &Surround Bus").empty() && ui.Key("s"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the surround bus strip", [&] { return ui.FindWindows("busstrip").size() >= 2; }))
            << ui.WindowList();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    ASSERT_TRUE(talvotest::UseSecondWaveOut(aud, true));
    std::string picked;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        outputs(ui);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("surround.tvp - Track")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the audio strip", [&] { return bool(InspectorStrip(ui, "audiotrackstrip")); }))
            << ui.WindowList();
        // The console the project opens with and the track window side by side.
        ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
        std::vector<talvotest::UiMenuItem> mains;
        ASSERT_TRUE(PickLastMain(ui, &mains)) << ui.WindowList();
        ASSERT_EQ(mains.size(), before.size() + 1) << "the second output's main is listed, the surround output not";
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(mains[i].text, before[i].text);
        picked = mains.back().text;
        ASSERT_TRUE(ClickStripName(ui)) << ui.Error();
        EXPECT_EQ(CheckedMain(ui.WaitMenu("Lock")), picked) << "the picked main's own column";
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::vector<std::string> facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    EXPECT_EQ(facts[7], "output " + std::to_string(before.size())) << "the column after the mains there were";
}

// The saved inspector block's target word (after its length, version and lock) set to a key the
// project has no node for; false when the file holds no such block.
bool SetSavedInspectorTarget(const std::string& project, uint32_t key) {
    static const unsigned char kBusPane[16] = {0x80, 0x6F, 0x29, 0x3A, 0xAC, 0xE8, 0xD4, 0x11,
                                               0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    std::string bytes = talvotest::ReadFileBytes(project);
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(kBusPane), sizeof kBusPane));
    if (at == std::string::npos || at + 20 > bytes.size()) return false;
    const auto u32 = [&](size_t i) {
        return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint32_t(uint8_t(bytes[i + 2])) << 16 |
               uint32_t(uint8_t(bytes[i + 3])) << 24;
    };
    const size_t inspector = at + 20 + u32(at + 16), target = inspector + 12;
    if (target + 4 > bytes.size()) return false;
    for (int b = 0; b < 4; ++b) bytes[target + b] = char(key >> (8 * b) & 0xFF);
    std::ofstream(project, std::ios::binary | std::ios::trunc) << bytes;
    return talvotest::ReadFileBytes(project) == bytes;
}

// Locked on the bus and saved with the console open, the project's inspector block then made to
// name a key no track, bus or main has: the project opens with the inspector on a track's strip
// (the default), not on the bus, and the rest of the layout, the console with its bus strips, as
// it was saved.
TEST(ConsoleInspectorUi, ASavedTargetThatNamesNoNodeOpensOnTheDefaultWithTheRestOfTheLayout) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("target.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        ASSERT_TRUE(PickTheBus(ui));
        ASSERT_TRUE(Pick(ui, "Lock")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    std::vector<std::string> facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    ASSERT_EQ(facts[2].substr(7), facts[5].substr(4)) << "saved on the bus";
    ASSERT_TRUE(SetSavedInspectorTarget(project, 0x7FFF0000u));
    facts = InspectorFacts(project);
    ASSERT_EQ(facts.size(), 9u);
    EXPECT_EQ(facts[2], "target " + std::to_string(0x7FFF0000));

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("target.tvp - Track") && ui.WaitWindow("target.tvp - Console"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("a track's strip in the inspector", [&] {
        return InspectorStrip(ui, "audiotrackstrip") || InspectorStrip(ui, "miditrackstrip");
    })) << ui.WindowList();
    EXPECT_FALSE(InspectorStrip(ui, "busstrip"));
    EXPECT_TRUE(ui.WaitFor("the console's bus strip", [&] {
        const UiWindow pane = ui.WaitWindow("buspane");
        for (const UiWindow& w : ui.FindWindows("busstrip"))
            if (w.name == "busstrip" && Inside(w, pane)) return true;
        return false;
    })) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A DWORD the program wrote under its registry key in the session's home, -1 while it wrote none.
int StoredFlag(const std::string& home, const std::string& name) {
    const std::string text = talvotest::ReadFileBytes(home + "/HKEY_CURRENT_USER.registry"), key = "\"" + name + "\" dword 0x";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size(), 8), nullptr, 16);
}

// Screen colour 223 of the program's table: the picture row's ground; the picture's blue square.
constexpr uint32_t kPictureGround = 0x574E4D;
constexpr uint32_t kPictureBlue = 0xFF0000;

// The picture row's middle on a strip: the ground's run down its second column.
int PictureRowY(UiSession& ui, const UiWindow& strip) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    int first = -1, last = -1;
    for (int y = strip.y; y < strip.y + strip.height; ++y)
        if ((shot.At(strip.x + 1, y) & 0xFFFFFF) == kPictureGround) {
            if (first < 0) first = y;
            last = y;
        }
    return first < 0 ? -1 : (first + last) / 2;
}

// The height of the picture's blue square on the strip, 0 while none is drawn.
int BlueHeight(UiSession& ui, const UiWindow& strip) {
    const talvotest::ColourArea blue = talvotest::FindColourArea(ui.Screenshot(), strip, kPictureBlue);
    return blue.found() ? blue.bottom - blue.top + 1 : 0;
}

// The bus picture menu opened on the strip's picture row; its items.
std::vector<talvotest::UiMenuItem> PictureMenu(UiSession& ui, const UiWindow& strip) {
    const int y = PictureRowY(ui, strip);
    if (y < 0 || !ui.Click(strip.x + 3, y, 3)) return {};
    return ui.WaitMenu("&Choose Icon...");
}

bool Checked(const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    const auto at = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
    return at != items.end() && at->checked;
}

// The console's bus strip (in the console's bus pane, not the inspector's).
UiWindow ConsoleBusStrip(UiSession& ui) {
    const UiWindow pane = ui.WaitWindow("buspane");
    for (const UiWindow& w : ui.FindWindows("busstrip"))
        if (w.name == "busstrip" && Inside(w, pane)) return w;
    return UiWindow{};
}

// The four icon options of the bus picture menu: the console's pair and the inspector's pair are
// written apart, each when chosen; the large or small size is the picture's (48 or 32 pixels, so
// the blue square, half the picture, is 24 or 16 high) in that window alone; started again, the
// program reads them back: the menus check what was chosen and both pictures keep their size.
TEST(ConsoleInspectorUi, TheConsolesAndTheInspectorsIconOptionsAreWrittenApartAndReadBackAtAStart) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kSong, 1, &song, &tone));
    const std::string project = home.file("icons.tvp"), picture = home.file("pic.bmp");
    // A red field (its first pixel, keyed out) with a blue square in the middle, half its side.
    ASSERT_TRUE(talvotest::RunTool("convert -size 96x96 xc:red -fill blue -draw \"rectangle 24,24 71,71\" BMP3:" +
                                   picture).Ok());
    const auto flags = [&] {
        return std::vector<int>{StoredFlag(home.path(), "MixerShowIcons"), StoredFlag(home.path(), "MixerLargeIcons"),
                                StoredFlag(home.path(), "InspectorShowIcons"), StoredFlag(home.path(), "InspectorLargeIcons")};
    };
    const auto choose = [](UiSession& ui, const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
        for (const auto& i : items)
            if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartInspectingTheTone(ui, tone, project));
        const std::vector<int> untouched = flags();
        ASSERT_TRUE(PickTheBus(ui));
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

        // The bus's picture, chosen in the inspector, large there by default.
        std::vector<talvotest::UiMenuItem> menu = PictureMenu(ui, InspectorStrip(ui, "busstrip"));
        ASSERT_FALSE(menu.empty()) << ui.Error() << "no picture row on the inspector's strip";
        EXPECT_TRUE(Checked(menu, "&Large Icons") && !Checked(menu, "S&mall Icons") && !Checked(menu, "&Show Icons"));
        ASSERT_TRUE(ui.Key("c") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the large picture in the inspector", [&] {
            return BlueHeight(ui, InspectorStrip(ui, "busstrip")) == 24;
        })) << BlueHeight(ui, InspectorStrip(ui, "busstrip"));
        // The console shows the same picture, large as well.
        ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("buspane")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the large picture in the console", [&] { return BlueHeight(ui, ConsoleBusStrip(ui)) == 24; }))
            << BlueHeight(ui, ConsoleBusStrip(ui)) << ui.WindowList();
        EXPECT_EQ(flags(), untouched) << "a picture chosen changes no option";

        // The inspector's small size and show option: written as the inspector's, the console's
        // picture as it was.
        menu = PictureMenu(ui, InspectorStrip(ui, "busstrip"));
        ASSERT_TRUE(choose(ui, menu, "S&mall Icons")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the small picture in the inspector", [&] {
            return BlueHeight(ui, InspectorStrip(ui, "busstrip")) == 16;
        })) << BlueHeight(ui, InspectorStrip(ui, "busstrip"));
        menu = PictureMenu(ui, InspectorStrip(ui, "busstrip"));
        EXPECT_TRUE(Checked(menu, "S&mall Icons") && !Checked(menu, "&Large Icons"));
        ASSERT_TRUE(choose(ui, menu, "&Show Icons")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the inspector's options", [&] { return flags()[2] == 1 && flags()[3] == 0; }))
            << talvotest::ReadFileBytes(home.path() + "/HKEY_CURRENT_USER.registry");
        EXPECT_EQ(flags()[0], untouched[0]);
        EXPECT_EQ(flags()[1], untouched[1]);
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(BlueHeight(ui, ConsoleBusStrip(ui)), 24) << "the console keeps its large pictures";

        // The console's own: small and shown, the inspector's options as they were.
        menu = PictureMenu(ui, ConsoleBusStrip(ui));
        ASSERT_FALSE(menu.empty()) << ui.Error() << "no picture row on the console's strip";
        EXPECT_TRUE(Checked(menu, "&Large Icons") && !Checked(menu, "&Show Icons")) << "the console's options, not the inspector's";
        ASSERT_TRUE(choose(ui, menu, "S&mall Icons")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the small picture in the console", [&] { return BlueHeight(ui, ConsoleBusStrip(ui)) == 16; }))
            << BlueHeight(ui, ConsoleBusStrip(ui));
        ASSERT_TRUE(choose(ui, PictureMenu(ui, ConsoleBusStrip(ui)), "&Show Icons")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the console's options", [&] { return flags() == std::vector<int>{1, 0, 1, 0}; }))
            << talvotest::ReadFileBytes(home.path() + "/HKEY_CURRENT_USER.registry");
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    // Started again: both windows read their options back.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("icons.tvp - Track") && ui.WaitWindow("inspectorpane")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the bus strip again", [&] { return bool(InspectorStrip(ui, "busstrip")); })) << ui.WindowList();
    // The console was in front when saved and comes back in front, over the inspector's picture
    // row: a press on the track window's caption brings the inspector out before it is looked at.
    const UiWindow track = ui.WaitWindow("icons.tvp - Track");
    ASSERT_TRUE(track && ui.Click(track.x + track.width / 2, track.y + 8) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the small picture in the inspector again", [&] {
        return BlueHeight(ui, InspectorStrip(ui, "busstrip")) == 16;
    })) << BlueHeight(ui, InspectorStrip(ui, "busstrip")) << " " << track.x << "," << track.y;
    std::vector<talvotest::UiMenuItem> menu = PictureMenu(ui, InspectorStrip(ui, "busstrip"));
    EXPECT_TRUE(Checked(menu, "S&mall Icons") && Checked(menu, "&Show Icons")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    if (ui.FindWindows("buspane").empty()) {
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    }
    ASSERT_TRUE(ui.WaitFor("the small picture in the console", [&] { return BlueHeight(ui, ConsoleBusStrip(ui)) == 16; }))
        << BlueHeight(ui, ConsoleBusStrip(ui)) << ui.WindowList();
    menu = PictureMenu(ui, ConsoleBusStrip(ui));
    EXPECT_TRUE(Checked(menu, "S&mall Icons") && Checked(menu, "&Show Icons")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
