// The title band of a track strip as a user meets it: the number box, the name, and the mute,
// solo, record-arm and input-echo buttons at the places the layout computes from the strip's
// width, each showing its lamp from the track. A click toggles the track's state, the second
// press of a double click toggles it back; the states go into the saved project and come back
// with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StripTitleBand.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"
#include "tests/ui_track/GangSwatches.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The layout: the number box 35 wide at the band's left, the icon box 2 after it (empty while
// icons are off), the mute, solo and arm buttons (16 x 14) one pixel apart from 162 before the
// band's right end but not left of the icon box's right + 1, the echo button 3 after the arm,
// all 2 below the band's top.
constexpr int kNumberBox = 35, kIconRight = kNumberBox + 2, kMinWidth = 162, kButtonW = 16, kButtonH = 14;
int MuteLeft(const UiWindow& strip) { return std::max(strip.width - kMinWidth, kIconRight + 1); }
int SoloLeft(const UiWindow& s) { return MuteLeft(s) + kButtonW + 1; }
int ArmLeft(const UiWindow& s) { return SoloLeft(s) + kButtonW + 1; }
int EchoLeft(const UiWindow& s) { return ArmLeft(s) + kButtonW + 3; }
constexpr int kTop = 2;

// The lamps' colours (their centres), off and on.
struct Lamp {
    const char* what;
    int (*left)(const UiWindow&);
    uint32_t off, on;
};
const Lamp kLamps[] = {
    {"mute", MuteLeft, Rgb(0x5a, 0x4a, 0x10), Rgb(0xf0, 0xd0, 0x20)},
    {"solo", SoloLeft, Rgb(0x1a, 0x4a, 0x1a), Rgb(0x30, 0xe0, 0x40)},
    {"arm", ArmLeft, Rgb(0x4a, 0x1a, 0x1a), Rgb(0xf0, 0x30, 0x20)},
    {"echo", EchoLeft, Rgb(0x1a, 0x2a, 0x4a), Rgb(0x30, 0x90, 0xf0)},
};
// The echo lamp of the current MIDI track while its own echo is off (it echoes as current).
constexpr uint32_t kEchoAuto = Rgb(0x20, 0x60, 0xa0);
// The mute lamp of an archived track.
constexpr uint32_t kArchived = Rgb(0x80, 0x80, 0x80);
// The number box of another strip than the current one.
constexpr uint32_t kNumberOther = Rgb(0x23, 0x27, 0x2d), kNumberCurrent = Rgb(0x30, 0x42, 0x5c);

const char* kSong =
    "0, 0, Header, 1, 3, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Note_on_c, 1, 40, 100\n3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "0, 0, End_of_file\n";

// A lamp's colour, read in the middle of its top: below the hover and focus frames (the button's
// second and third rows) and above the letter or mark drawn on the lamp.
uint32_t LampAt(const UiScreenshot& shot, const UiWindow& strip, const Lamp& lamp) {
    return shot.At(strip.x + lamp.left(strip) + kButtonW / 2 - 1, strip.y + kTop + 3) & 0xFFFFFF;
}

struct Track {
    UiSession& ui;
    std::string name;
    UiWindow Strip() {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) return w;
        return UiWindow{};
    }
    // dx moves the press off the button's middle: a press within the double-click time and a
    // few pixels of the last one is the second of a double click, however the last one ended.
    bool Click(const Lamp& lamp, int dx = 0) {
        const UiWindow s = Strip();
        return s && ui.Click(s.x + lamp.left(s) + kButtonW / 2 + dx, s.y + kTop + kButtonH / 2);
    }
    bool DoubleClick(const Lamp& lamp, int dx = 0) {
        const UiWindow s = Strip();
        return s && ui.DoubleClick(s.x + lamp.left(s) + kButtonW / 2 + dx, s.y + kTop + kButtonH / 2);
    }
    // The lamps as "on"/"off" (or "auto", "?"), one per button.
    std::string Faces() {
        const UiWindow s = Strip();
        const UiScreenshot shot = ui.Screenshot();
        std::string out;
        for (const Lamp& l : kLamps) {
            const uint32_t c = LampAt(shot, s, l);
            out += std::string(out.empty() ? "" : " ") + l.what + "=" +
                   (c == l.on                               ? "on"
                    : c == l.off                            ? "off"
                    : c == kEchoAuto && &l == &kLamps[3]    ? "auto"
                    : c == kArchived && &l == &kLamps[0]    ? "archived"
                                                            : "?");
        }
        return out;
    }
};

bool SaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

TEST(TrackStripButtonsUi, MuteSoloArmAndEchoToggleTheTrackShowItAndComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("states.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track piano{ui, "Piano"}, bass{ui, "Bass"};
        ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
        // Everything off at the start; the current track's echo lamp shows it echoes as current.
        const std::string pianoStart = piano.Faces(), bassStart = bass.Faces();
        EXPECT_EQ(bassStart.substr(0, bassStart.rfind(' ')), "mute=off solo=off arm=off");
        EXPECT_EQ(pianoStart.substr(0, pianoStart.rfind(' ')), "mute=off solo=off arm=off");
        {
            const UiScreenshot shot = ui.Screenshot();
            const UiWindow p = piano.Strip(), b = bass.Strip();
            const uint32_t pn = shot.At(p.x + 3, p.y + 2) & 0xFFFFFF, bn = shot.At(b.x + 3, b.y + 2) & 0xFFFFFF;
            EXPECT_TRUE((pn == kNumberCurrent && bn == kNumberOther) || (pn == kNumberOther && bn == kNumberCurrent))
                << std::hex << pn << " " << bn << ": one number box is the current track's";
            const std::string& current = pn == kNumberCurrent ? pianoStart : bassStart;
            const std::string& other = pn == kNumberCurrent ? bassStart : pianoStart;
            EXPECT_EQ(current.substr(current.rfind(' ') + 1), "echo=auto");
            EXPECT_EQ(other.substr(other.rfind(' ') + 1), "echo=off");
        }

        // A click on mute mutes the track, a second unmutes it; a double click toggles twice.
        ASSERT_TRUE(piano.Click(kLamps[0])) << ui.Error();
        EXPECT_EQ(piano.Faces().substr(0, 7), "mute=on");
        EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u) << "a mute changes the project";
        ASSERT_TRUE(piano.Click(kLamps[0])) << ui.Error();
        EXPECT_EQ(piano.Faces().substr(0, 8), "mute=off");
        ASSERT_TRUE(piano.DoubleClick(kLamps[0])) << ui.Error();
        EXPECT_EQ(piano.Faces().substr(0, 8), "mute=off") << "two presses, two toggles";

        // Piano muted and armed, Bass soloed with its echo on; the other strip is untouched.
        ASSERT_TRUE(piano.Click(kLamps[0])) << ui.Error();
        ASSERT_TRUE(piano.Click(kLamps[2])) << ui.Error();
        ASSERT_TRUE(bass.Click(kLamps[1])) << ui.Error();
        ASSERT_TRUE(bass.Click(kLamps[3])) << ui.Error();
        EXPECT_EQ(piano.Faces().substr(0, 29), "mute=on solo=off arm=on echo=");
        EXPECT_EQ(bass.Faces(), "mute=off solo=on arm=off echo=on");
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    // The states come back without changing the project.
    ASSERT_TRUE(ui.WaitWindow("states.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    EXPECT_EQ(piano.Faces().substr(0, 29), "mute=on solo=off arm=on echo=");
    EXPECT_EQ(bass.Faces(), "mute=off solo=on arm=off echo=on");
    // And the reopened project's buttons still act on its tracks.
    ASSERT_TRUE(piano.Click(kLamps[0])) << ui.Error();
    EXPECT_EQ(piano.Faces().substr(0, 8), "mute=off");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The lane button 3 after the echo button: a click shows the track's clips in lanes and marks
// the project changed; a double click toggles it back.
// Each MIDI strip's band has etched separators at the number box's right edge - 1 and 4 pixels
// right of its name (ground: screen colour 82).
TEST(TrackStripButtonsUi, TheTitleBandHasSeparatorsAtTheNumberBoxAndRightOfTheName) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle()) << ui.Error();
    constexpr uint32_t kMidiNameGround = 0xCCB399;
    for (const char* name : {"Piano", "Bass"}) {
        Track track{ui, name};
        const UiWindow s = track.Strip();
        ASSERT_TRUE(s) << name;
        UiScreenshot shot;
        int nameRight = -1;
        ASSERT_TRUE(ui.WaitFor("the name", [&] {
            shot = ui.Screenshot();
            return (nameRight = talvotest::StripNameRight(shot, s, kMidiNameGround)) > 0;
        })) << name;
        EXPECT_TRUE(talvotest::TitleSeparatorAt(shot, s, kNumberBox - 1)) << name;
        EXPECT_TRUE(talvotest::TitleSeparatorAt(shot, s, nameRight + 4)) << name << ": name ends at " << nameRight;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(TrackStripButtonsUi, TheLaneButtonTogglesTheTracksLanes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const Lamp lane{"lane", [](const UiWindow& s) { return EchoLeft(s) + kButtonW + 3; }, Rgb(0x2a, 0x3a, 0x4a),
                    Rgb(0x40, 0xc0, 0xc0)};
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    auto face = [&](Track& t) {
        const uint32_t c = LampAt(ui.Screenshot(), t.Strip(), lane);
        return c == lane.on ? "on" : c == lane.off ? "off" : "?";
    };
    ASSERT_STREQ(face(piano), "off");
    ASSERT_STREQ(face(bass), "off");
    ASSERT_TRUE(piano.Click(lane)) << ui.Error();
    EXPECT_STREQ(face(piano), "on");
    EXPECT_STREQ(face(bass), "off") << "the other strip keeps its row";
    EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u) << "the lanes change the project";
    // Unlike the mute button, only a press and a release inside make a click: the second press
    // of a double click is none, so a double click toggles once.
    ASSERT_TRUE(piano.DoubleClick(lane, -4)) << ui.Error();
    EXPECT_STREQ(face(piano), "off");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The inline piano-roll button 3 after the lane button of a MIDI strip: a click shows its lamp
// lit and marks the project changed; the saved strip block holds the shown flag (after the tag,
// the section length and the version), and the reopened strip shows it again.
TEST(TrackStripButtonsUi, ThePianoRollButtonTogglesTheInlineEditorAndIsSaved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("prv.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    const Lamp prv{"prv", [](const UiWindow& s) { return EchoLeft(s) + 2 * (kButtonW + 3); }, Rgb(0x4a, 0x3a, 0x2a),
                   Rgb(0xe0, 0xa0, 0x40)};
    auto face = [&](UiSession& ui, Track& t) {
        const uint32_t c = LampAt(ui.Screenshot(), t.Strip(), prv);
        return c == prv.on ? "on" : c == prv.off ? "off" : "?";
    };
    const std::vector<uint8_t> paneTag = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                          0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    auto shownFlags = [&] {
        std::ifstream in(project, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string out;
        for (const std::vector<uint8_t>& b : talvotest::ReadTrackPaneBlock(bytes, paneTag).midiBlocks)
            out += std::to_string(talvotest::dumpdetail::U32(b, 24));
        return out;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track piano{ui, "Piano"}, bass{ui, "Bass"};
        ASSERT_STREQ(face(ui, piano), "off");
        ASSERT_STREQ(face(ui, bass), "off");
        ASSERT_TRUE(piano.Click(prv)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the lamp lit", [&] { return std::string(face(ui, piano)) == "on"; })) << ui.Error();
        EXPECT_STREQ(face(ui, bass), "off") << "the other strip keeps its editor";
        EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u) << "the editor's flag changes the project";
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(shownFlags(), "10") << "Piano's block shows its editor, Bass's not";
        // Off again: a double click is one click, the second press not being one.
        ASSERT_TRUE(piano.DoubleClick(prv, -4)) << ui.Error();
        EXPECT_STREQ(face(ui, piano), "off");
        ASSERT_TRUE(piano.Click(prv, 4)) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("prv.tvp - Track")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_EQ(shownFlags(), "10");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("prv.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    EXPECT_STREQ(face(ui, piano), "on") << "the editor's flag comes back with the project";
    EXPECT_STREQ(face(ui, bass), "off");
    EXPECT_EQ(ui.Quit(), 0) << "reopening changes nothing: " << ui.Error();
}

// The program closed from its title bar while one of a strip's menus is open: the window goes
// with its strips, and the menu's end touches none of them.
TEST(TrackStripButtonsUi, ClosingTheProgramWhileAStripsMenuIsOpenEndsItCleanly) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    struct Case {
        const char* menu;
        std::function<bool(UiSession&, const UiWindow&)> open;
    };
    const Case cases[] = {
        // The MIDI strip's output selector, its fifth row.
        {"the output selector", [](UiSession& ui, const UiWindow& s) { return ui.DoubleClick(s.x + 20, s.y + 20 + 16 * 4 + 7); }},
        {"the strip's menu", [](UiSession& ui, const UiWindow& s) { return ui.Click(s.x + 17, s.y + 5, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track") && ui.WaitIdle()) << ui.Error();
        const UiWindow piano = talvotest::MaximizeStrip(ui, "Piano");
        ASSERT_TRUE(piano) << ui.WindowList();
        ASSERT_TRUE(c.open(ui, piano)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu().empty()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The Track menu's switches act on the current track (no track is selected here) and agree with
// its strip at once: a mute from the menu lights the strip's lamp and checks the menu item, a
// click on the lamp clears both. Archive takes the solo and the arm away and stops the mute from
// changing until the track is restored; the archived track comes back so with the project.
TEST(TrackStripButtonsUi, TheTrackMenuSwitchesTheCurrentTrackAndItsStripAgrees) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("archived.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    std::string currentName;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track piano{ui, "Piano"}, bass{ui, "Bass"};
        ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
        const UiScreenshot shot = ui.Screenshot();
        const bool pianoCurrent = (shot.At(piano.Strip().x + 3, piano.Strip().y + 2) & 0xFFFFFF) == kNumberCurrent;
        Track& current = pianoCurrent ? piano : bass;
        Track& other = pianoCurrent ? bass : piano;
        currentName = current.name;
        const std::string otherStart = other.Faces();

        auto menuItem = [&](const std::string& text) {
            const std::vector<talvotest::UiMenuItem> items = ui.OpenMenu("k") ? ui.WaitMenu(text)
                                                                                : std::vector<talvotest::UiMenuItem>{};
            talvotest::UiMenuItem found;
            for (const auto& i : items)
                if (i.text == text) found = i;
            // The first Escape closes the pop-up, the second leaves the menu bar.
            ui.Key("Escape Escape");
            ui.WaitMenuClosed();
            return found;
        };
        EXPECT_FALSE(menuItem("M&ute").checked);
        EXPECT_TRUE(menuItem("M&ute").enabled);
        ASSERT_TRUE(ui.OpenMenu("ku")) << ui.Error();
        EXPECT_EQ(current.Faces().substr(0, 7), "mute=on");
        EXPECT_TRUE(menuItem("M&ute").checked);
        EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u) << "a mute changes the project";
        ASSERT_TRUE(current.Click(kLamps[0])) << ui.Error();
        EXPECT_EQ(current.Faces().substr(0, 8), "mute=off");
        EXPECT_FALSE(menuItem("M&ute").checked);

        // Solo, arm and echo from the menu.
        ASSERT_TRUE(ui.OpenMenu("ko")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("kr")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("ke")) << ui.Error();
        EXPECT_EQ(current.Faces(), "mute=off solo=on arm=on echo=on");
        EXPECT_TRUE(menuItem("S&olo").checked && menuItem("&Record Arm").checked && menuItem("Input &Echo").checked);
        // Archived: no solo, no arm, the mute lamp greyed and deaf to clicks.
        ASSERT_TRUE(ui.OpenMenu("kh")) << ui.Error();
        EXPECT_EQ(current.Faces(), "mute=archived solo=off arm=off echo=on");
        ASSERT_TRUE(current.Click(kLamps[0])) << ui.Error();
        EXPECT_EQ(current.Faces(), "mute=archived solo=off arm=off echo=on");
        EXPECT_EQ(other.Faces(), otherStart) << "the other track is no target";
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("archived.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track current{ui, currentName};
    EXPECT_EQ(current.Faces(), "mute=archived solo=off arm=off echo=on");
    EXPECT_EQ(ui.Quit(), 0) << "looking and cancelling leaves the project unmodified: " << ui.Error();
}

}  // namespace

namespace {

// A rename in the title band is a step of the project's undo history: Ctrl+Z gives the old name
// back, Ctrl+Y the new one, and the file saved after the last undo has the old name.
TEST(TrackStripButtonsUi, ARenameIsUndoneAndRedone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow bass = ui.WaitWindow("Bass");
    ASSERT_TRUE(bass) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(bass.x + kIconRight + 2 + 10, bass.y + 9)) << ui.Error();
    ASSERT_TRUE(ui.Type("Lead") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Lead")) << ui.Error();
    struct Step {
        const char* keys;
        const char* shown;
        const char* gone;
    };
    const Step steps[] = {{"ctrl+z", "Bass", "Lead"}, {"ctrl+y", "Lead", "Bass"}, {"ctrl+z", "Bass", "Lead"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(ui.Key(step.keys)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(step.shown)) << ui.Error();
        EXPECT_TRUE(ui.WaitNoWindow(step.gone)) << ui.Error();
    }
    const std::string out = home.file("undone.mid");
    ASSERT_TRUE(SaveAs(ui, out)) << ui.Error();
    const std::string text = talvotest::ToolOutput("midicsv '" + out + "'");
    EXPECT_NE(text.find("Title_t, \"Bass\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Title_t, \"Lead\""), std::string::npos) << text;
    EXPECT_EQ(ui.Quit(), 0) << "looking and cancelling leaves the project unmodified: " << ui.Error();
}

}  // namespace

namespace {

// The Edit menu's Undo item as it reads now.
std::string UndoItem(UiSession& ui) {
    if (!ui.OpenMenu("e")) return "";
    std::string text;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("Undo &History..."))
        if (i.text.rfind("&Undo", 0) == 0) text = talvotest::TrimEnd(i.text, true);
    ui.Key("Escape Escape");
    ui.WaitMenuClosed();
    return text;
}

// File, Save; done once the file has been written again.
bool Save(UiSession& ui, const std::string& path) {
    const talvotest::FileStamp was = talvotest::FileStampOf(path);
    if (!ui.WaitIdle() || !ui.OpenMenu("fs") || !ui.WaitIdle()) return false;
    return ui.WaitFor("the save of " + path, [&] { return talvotest::FileStampOf(path) != was; });
}

// A mute from the Track menu, one from the title band and an archive from the menu are each one step
// of the undo history: undoing the three gives back the project saved before them (the archived
// track's solo with it), redoing them the project saved after them.
TEST(TrackStripButtonsUi, MuteAndArchiveAreEachOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("steps.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
    const bool pianoCurrent = (ui.PixelAt(piano.Strip().x + 3, piano.Strip().y + 2) & 0xFFFFFF) == kNumberCurrent;
    Track& current = pianoCurrent ? piano : bass;
    Track& other = pianoCurrent ? bass : piano;
    // The current track soloed (no undo step) before the first save.
    ASSERT_TRUE(ui.OpenMenu("ko")) << ui.Error();
    ASSERT_EQ(current.Faces().substr(0, 16), "mute=off solo=on");
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("steps.tvp - Track")) << ui.Error();
    const std::string before = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    const std::string undoBefore = UndoItem(ui);

    // (A click on another strip's button makes that track the current one, which the project
    // saves: the band's click here is on the current track's mute.)
    ASSERT_TRUE(ui.OpenMenu("ku")) << ui.Error();
    EXPECT_EQ(UndoItem(ui), "&Undo Track Mute");
    EXPECT_EQ(current.Faces().substr(0, 7), "mute=on");
    ASSERT_TRUE(current.Click(kLamps[0])) << ui.Error();
    EXPECT_EQ(UndoItem(ui), "&Undo Track Mute");
    ASSERT_TRUE(ui.OpenMenu("kh")) << ui.Error();
    EXPECT_EQ(UndoItem(ui), "&Undo Track Archive");
    const std::string currentAfter = current.Faces(), otherAfter = other.Faces();
    EXPECT_EQ(currentAfter.substr(0, 23), "mute=archived solo=off ");
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    const std::string after = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    ASSERT_NE(after, before);

    struct Step {
        const char* keys;
        const char* current;  // the current track's mute and solo after the step
    };
    const Step undos[] = {{"eu", "mute=off solo=on"}, {"eu", "mute=on solo=on"}, {"eu", "mute=off solo=on"}};
    for (const Step& s : undos) {
        SCOPED_TRACE(s.current);
        ASSERT_TRUE(ui.OpenMenu(s.keys) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(current.Faces().rfind(s.current, 0), 0u) << current.Faces();
        EXPECT_EQ(other.Faces(), otherAfter);
    }
    EXPECT_EQ(UndoItem(ui), undoBefore) << "three steps, no more";
    ASSERT_TRUE(ui.WaitWindow("steps.tvp* - Track")) << "an undo marks the project";
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == before)
        << "undoing the three gives the first save back";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(current.Faces(), currentAfter);
    EXPECT_EQ(other.Faces(), otherAfter);
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == after)
        << "redoing the three gives the later save back";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The parameter menu of a strip's button as a user meets it: Gang > New Gang... asks the new gang's
// name (a numbered one offered, typed over), the button's parameter joins it, and the gang comes back, joined, with the saved project.
TEST(TrackStripButtonsUi, ANewGangFromTheButtonsMenuIsJoinedAndSaved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("gang.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    // The gang submenu's items after a right click on the strip's solo button.
    auto gangItems = [](UiSession& ui, Track& t) {
        std::vector<talvotest::UiMenuItem> items;
        const UiWindow s = t.Strip();
        if (!s || !ui.Click(s.x + SoloLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3) || ui.WaitMenu("&Gang").empty())
            return items;
        if (ui.Key("g")) items = ui.WaitMenu("New Gang...");
        return items;
    };
    auto checkedGang = [](const std::vector<talvotest::UiMenuItem>& items) {
        std::string out;
        for (const auto& i : items)
            if (i.checked) out += i.text;
        return out;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track bass{ui, "Bass"};
        std::vector<talvotest::UiMenuItem> items = gangItems(ui, bass);
        ASSERT_FALSE(items.empty()) << ui.Error();
        ASSERT_TRUE(items[0].enabled) << items[0].text;
        EXPECT_EQ(checkedGang(items), "") << "not ganged yet";
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Gang Properties")) << ui.Error();
        ASSERT_TRUE(ui.Type("Strings") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties")) << ui.Error();
        items = gangItems(ui, bass);
        EXPECT_EQ(checkedGang(items), "Strings*");
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u) << "the gang changes the project";
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("gang.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track bass{ui, "Bass"};
    const std::vector<talvotest::UiMenuItem> reopened = gangItems(ui, bass);
    std::string all;
    for (const auto& i : reopened) all += i.text + (i.checked ? "[x] " : " ");
    EXPECT_EQ(checkedGang(reopened), "Strings*") << all;
    ui.Key("Escape Escape");
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A new project starts with the default gangs "A" to "X" in every parameter's gang menu, in
// that order, each beside a swatch of its colour. A parameter joined to one is saved with the project; reopened, the project lists
// each gang once, in the same order (the quick gang the program keeps for itself is never
// written), and saving it again writes no gang more.
TEST(TrackStripButtonsUi, ANewProjectsDefaultGangsComeBackOnceWithIt) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string project = home.file("gangs.tvp"), again = home.file("again.tvp");
    // The names of the gang items of the solo button's gang submenu, "[x]" after the checked one.
    auto gangs = [](UiSession& ui, const UiWindow& s, std::vector<talvotest::UiMenuItem>* items) {
        std::vector<std::string> out;
        if (!ui.Click(s.x + SoloLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3) || ui.WaitMenu("&Gang").empty() ||
            !ui.Key("g"))
            return out;
        *items = ui.WaitMenu("New Gang...");
        for (size_t i = 3; i < items->size(); ++i) out.push_back((*items)[i].text + ((*items)[i].checked ? "[x]" : ""));
        return out;
    };
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'X'; ++c) letters.push_back(std::string(1, c));
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        if (ui.WaitIdle() && !ui.FindWindows("Quick Start").empty()) {
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Quick Start")) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitWindow("Project1 - Track")) << ui.Error();
        const UiWindow pane = ui.WaitWindow("Tracks");
        ASSERT_TRUE(pane && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 30, 3) &&
                    !ui.WaitMenu("Insert &MIDI Track").empty() && ui.Key("m") && ui.WaitMenuClosed())
            << ui.Error();
        const UiWindow strip = ui.WaitWindow("Track 1");
        ASSERT_TRUE(strip && ui.WaitIdle()) << ui.Error();
        std::vector<talvotest::UiMenuItem> items;
        ASSERT_EQ(gangs(ui, strip, &items), letters) << ui.Error();
        // Each beside a swatch of its colour.
        EXPECT_EQ(talvotest::WrongGangSwatches(ui.Screenshot(), items), "");
        // "C": the third gang item, after New Gang, Save Quick Gang as Gang and the separator.
        ASSERT_GT(items.size(), 5u);
        const talvotest::UiMenuItem c = items[5];
        ASSERT_TRUE(ui.Click((c.left + c.right) / 2, (c.top + c.bottom) / 2) && ui.WaitMenuClosed() && ui.WaitIdle())
            << ui.Error();
        std::vector<std::string> joined = letters;
        joined[2] = "C*[x]";
        EXPECT_EQ(gangs(ui, strip, &items), joined) << ui.Error();
        EXPECT_EQ(talvotest::WrongGangSwatches(ui.Screenshot(), items), "") << "the joined gang's swatch as before";
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("gangs.tvp - Track")) << ui.Error();
        const UiWindow strip = ui.WaitWindow("Track 1");
        ASSERT_TRUE(strip && ui.WaitIdle()) << ui.Error();
        std::vector<talvotest::UiMenuItem> items;
        std::vector<std::string> joined = letters;
        joined[2] = "C*[x]";
        EXPECT_EQ(gangs(ui, strip, &items), joined) << ui.Error();
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const talvotest::TempDir other;
    ASSERT_TRUE(talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" + project +
                                   "' --save-as '" + again + "' --quit")
                    .Ok());
    // The program's own quick gang is in neither file, and the project saved again holds what it
    // held, byte for byte: no gang came twice.
    const std::string first = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)),
                      second = talvotest::WithoutFileStats(talvotest::ReadFileBytes(again));
    const std::u16string quick = u"Quick Gang";
    const std::string quickBytes(reinterpret_cast<const char*>(quick.data()), quick.size() * 2);
    EXPECT_EQ(first.find(quickBytes), std::string::npos);
    EXPECT_EQ(second.find(quickBytes), std::string::npos);
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
    EXPECT_TRUE(first == second) << "a project saved again holds what it held: " << first.size() << " and "
                                 << second.size() << " bytes, the first difference at " << differs;
}

// The mute button's menu switches the strip to the button of the track's automatable mute
// parameter (its lamp darker: 2346 off, 2345 on) and back. That button shows on from 0.5 and a
// click on it while it shows off turns it on; the track's own mute stays as it was, and the other
// strip keeps its plain mute button.
TEST(TrackStripButtonsUi, TheMuteButtonsMenuSwitchesToTheAutomationMuteButtonAndBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
    const Lamp kParamMute = {"mute", MuteLeft, Rgb(0x4a, 0x3a, 0x10), Rgb(0xe0, 0xa0, 0x20)};
    auto lamp = [&](Track& t) -> std::string {
        const uint32_t c = LampAt(ui.Screenshot(), t.Strip(), kLamps[0]);
        if (c == kLamps[0].off) return "mute off";
        if (c == kLamps[0].on) return "mute on";
        if (c == kParamMute.off) return "parameter off";
        if (c == kParamMute.on) return "parameter on";
        return "?";
    };
    // A right click on the mute button and the item of the menu it opens.
    auto choose = [&](Track& t, const std::string& item) {
        const UiWindow s = t.Strip();
        if (!s || !ui.Click(s.x + MuteLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3)) return false;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(item))
            if (i.text == item) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };
    ASSERT_EQ(lamp(piano), "mute off");
    ASSERT_TRUE(choose(piano, "Show the &Automation Mute Button")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the parameter's button", [&] { return lamp(piano) == "parameter off"; }))
        << lamp(piano);
    EXPECT_EQ(lamp(bass), "mute off");
    ASSERT_TRUE(piano.Click(kParamMute)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the parameter on", [&] { return lamp(piano) == "parameter on"; })) << lamp(piano);
    ASSERT_TRUE(piano.Click(kParamMute)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the parameter off", [&] { return lamp(piano) == "parameter off"; }))
        << lamp(piano);
    ASSERT_TRUE(choose(piano, "Show the &Mute Button")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the plain button back", [&] { return lamp(piano) == "mute off"; })) << lamp(piano);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The number box's lower-left corner: a double click puts every track into the track set, whose
// mark (the set's overlay, a cross of 0x60c0f0 on the box 16 from its left) shows on every strip's
// number box; a double click on the band where no control is opens the track's properties.
TEST(TrackStripButtonsUi, DoubleClicksOnTheNumberCornerAndOnNoControl) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
    constexpr uint32_t kInSet = Rgb(0x60, 0xc0, 0xf0);
    auto marks = [&] {
        const UiScreenshot shot = ui.Screenshot();
        std::string out;
        for (Track* t : {&piano, &bass}) {
            const UiWindow s = t->Strip();
            out += (shot.At(s.x + 16, s.y + 1) & 0xFFFFFF) == kInSet ? "set " : "- ";
        }
        return out;
    };
    ASSERT_EQ(marks(), "- - ");
    {
        const UiWindow s = bass.Strip();
        ASSERT_TRUE(ui.DoubleClick(s.x + 1, s.y + 12)) << ui.Error();
    }
    EXPECT_TRUE(ui.WaitFor("every track in the set", [&] { return marks() == "set set "; })) << marks();
    EXPECT_TRUE(ui.FindWindows("Track Properties").empty()) << "the corner is no place for the properties";

    // Between the name's grip and the mute button the band holds no control.
    const UiWindow s = piano.Strip();
    ASSERT_TRUE(ui.DoubleClick(s.x + MuteLeft(s) - 2, s.y + kTop + 7)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Track Properties")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Track 1: Piano")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Track Properties")) << ui.Error();
    // A double click on a button toggles it twice and opens nothing.
    ASSERT_TRUE(piano.DoubleClick(kLamps[1])) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Track Properties").empty());
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// MIDI input echoes through the current MIDI track: its echo lamp shows it while its own echo is
// off. A key offset makes its tracks the echo track when done and when undone, so the echo can
// move away from the current track; undoing a rename leaves the echo track where it is.
TEST(TrackStripButtonsUi, TheEchoTrackFollowsTheCurrentMidiTrackAndTheKeyOffsetsTracks) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track piano{ui, "Piano"}, bass{ui, "Bass"};
    ASSERT_TRUE(piano.Strip() && bass.Strip()) << ui.Error();
    auto echo = [&](Track& t) {
        std::string faces;
        ui.WaitIdle();
        faces = t.Faces();
        return faces.substr(faces.rfind(' ') + 1);
    };
    auto current = [&](Track& t) {
        const UiWindow s = t.Strip();
        return (ui.PixelAt(s.x + 3, s.y + 2) & 0xFFFFFF) == kNumberCurrent;
    };
    auto makeCurrent = [&](Track& t) {
        const UiWindow s = t.Strip();
        return s && ui.Click(s.x + kNumberBox / 2, s.y + 9) && ui.WaitIdle();
    };
    ASSERT_TRUE(makeCurrent(bass)) << ui.Error();
    EXPECT_EQ(echo(bass), "echo=auto");
    EXPECT_EQ(echo(piano), "echo=off");
    ASSERT_TRUE(makeCurrent(piano)) << ui.Error();
    EXPECT_EQ(echo(piano), "echo=auto");
    EXPECT_EQ(echo(bass), "echo=off");

    // Piano's key offset, then Bass made current: undoing the offset gives Piano the echo back.
    ASSERT_TRUE(ui.OpenMenu("kk") && ui.WaitWindow("Track Key Offset")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("3") && ui.Key("Return") && ui.WaitNoWindow("Track Key Offset"))
        << ui.Error();
    ASSERT_TRUE(makeCurrent(bass)) << ui.Error();
    EXPECT_EQ(echo(bass), "echo=auto");
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(echo(piano), "echo=auto") << "the undone key offset's track";
    EXPECT_EQ(echo(bass), "echo=off");
    EXPECT_TRUE(current(bass)) << "Bass stays the current track";

    // Bass renamed (and so current), then Piano made current: the undo of the rename keeps the
    // echo on Piano, not on the project's last MIDI track.
    const UiWindow b = bass.Strip();
    ASSERT_TRUE(ui.DoubleClick(b.x + kIconRight + 2 + 10, b.y + 9)) << ui.Error();
    ASSERT_TRUE(ui.Type("Lead") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Lead")) << ui.Error();
    ASSERT_TRUE(makeCurrent(piano)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Bass")) << ui.Error();
    EXPECT_EQ(echo(piano), "echo=auto");
    EXPECT_EQ(echo(bass), "echo=off");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// Manage Gang from a bound button's menu, offered only to a ganged parameter: its dialog renames
// the parameter's gang, which the gang submenu then shows and the project keeps.
TEST(TrackStripButtonsUi, ManageGangFromTheButtonsMenuRenamesItsGang) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("manage.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    auto parameterMenu = [](UiSession& ui, Track& t) {
        const UiWindow s = t.Strip();
        std::vector<talvotest::UiMenuItem> items;
        if (s && ui.Click(s.x + SoloLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3)) items = ui.WaitMenu("&Gang");
        return items;
    };
    auto manageEnabled = [](const std::vector<talvotest::UiMenuItem>& items) {
        for (const auto& i : items)
            if (i.text == "&Manage Gang...") return i.enabled ? 1 : 0;
        return -1;
    };
    auto checkedGang = [&](UiSession& ui, Track& t) {
        std::string out;
        if (parameterMenu(ui, t).empty() || !ui.Key("g")) return out;
        for (const auto& i : ui.WaitMenu("New Gang..."))
            if (i.checked) out += i.text;
        ui.Key("Escape Escape");
        ui.WaitMenuClosed();
        return out;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track bass{ui, "Bass"};
        EXPECT_EQ(manageEnabled(parameterMenu(ui, bass)), 0) << "no gang to manage yet";
        ASSERT_TRUE(ui.Key("g") && !ui.WaitMenu("New Gang...").empty() && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Gang Properties")) << ui.Error();
        ASSERT_TRUE(ui.Type("Strings") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties")) << ui.Error();
        EXPECT_EQ(manageEnabled(parameterMenu(ui, bass)), 1);
        ASSERT_TRUE(ui.Key("m") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Manage Gang")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+r") && ui.WaitWindow("Gang Properties")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Violins") && ui.Key("Return") &&
                    ui.WaitNoWindow("Gang Properties"))
            << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Manage Gang")) << ui.Error();
        EXPECT_EQ(checkedGang(ui, bass), "Violins*");
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("manage.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track bass{ui, "Bass"};
    EXPECT_EQ(checkedGang(ui, bass), "Violins*") << "the renamed gang comes back with the project";
    EXPECT_EQ(ui.Quit(), 0) << "looking and cancelling leaves the project unmodified: " << ui.Error();
}

}  // namespace

namespace {

// The rows of the dialog's member list ("name\tminimum\tmaximum"), once it shows as many as asked.
std::vector<std::string> MemberRows(UiSession& ui, size_t count) {
    std::vector<std::string> rows;
    ui.WaitFor("the gang's member rows", [&] {
        for (const UiWindow& w : ui.FindWindows("")) {
            const std::string items = ui.WindowItems(w.id);
            if (items.find('\t') == std::string::npos) continue;
            rows = talvotest::SplitLines(items);
            if (rows.size() == count) return true;
        }
        return false;
    });
    return rows;
}

// The member list itself: the window listing rows with tabs.
UiWindow MemberList(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows(""))
        if (ui.WindowItems(w.id).find('\t') != std::string::npos) return w;
    return UiWindow{};
}

// Where each run of drawn columns starts inside a list, from its left edge: a column is drawn when
// any pixel in it differs from the list's empty bottom-left corner.
std::vector<int> DrawnRuns(UiSession& ui, const UiWindow& w) {
    const UiScreenshot shot = ui.Screenshot();
    const uint32_t empty = shot.At(w.x + 4, w.y + w.height - 4);
    std::vector<int> starts;
    bool inRun = false;
    for (int x = 2; x < w.width - 2; ++x) {
        bool drawn = false;
        for (int y = 2; y < w.height - 2 && !drawn; ++y) drawn = shot.At(w.x + x, w.y + y) != empty;
        if (drawn && !inRun) starts.push_back(x);
        inRun = drawn;
    }
    return starts;
}

// The two mapped numbers at a row's end.
std::string Range(const std::string& row) {
    const size_t tab = row.find('\t');
    return tab == std::string::npos ? row : row.substr(tab + 1);
}

// Two solo buttons in one gang: in custom mode the dialog lists both members with their ranges; the
// first is inverted and the second's minimum typed out of a switch's range is held to 1. OK keeps
// them, and the project brings them back.
TEST(TrackStripButtonsUi, ManageGangEditsTheMembersRangesInCustomMode) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("ranges.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    auto soloMenu = [](UiSession& ui, Track& t) {
        const UiWindow s = t.Strip();
        return s && ui.Click(s.x + SoloLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3) &&
               !ui.WaitMenu("&Gang").empty();
    };
    auto openManage = [&](UiSession& ui, Track& t) {
        return soloMenu(ui, t) && ui.Key("m") && ui.WaitMenuClosed() && ui.WaitWindow("Manage Gang");
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track bass{ui, "Bass"}, piano{ui, "Piano"};
        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("g") && !ui.WaitMenu("New Gang...").empty() && ui.Key("Return"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Gang Properties") && ui.Type("Strings") && ui.Key("Return") &&
                    ui.WaitNoWindow("Gang Properties"))
            << ui.Error();
        ASSERT_TRUE(soloMenu(ui, piano) && ui.Key("g")) << ui.Error();
        talvotest::UiMenuItem strings;
        for (const auto& i : ui.WaitMenu("New Gang..."))
            if (i.text == "Strings*") strings = i;
        ASSERT_FALSE(strings.text.empty()) << ui.Error();
        ASSERT_TRUE(ui.Click((strings.left + strings.right) / 2, (strings.top + strings.bottom) / 2) &&
                    ui.WaitMenuClosed())
            << ui.Error();

        ASSERT_TRUE(openManage(ui, bass)) << ui.Error();
        std::vector<std::string> rows = MemberRows(ui, 2);
        ASSERT_EQ(rows.size(), 2u) << ui.WindowList();
        EXPECT_EQ(Range(rows[0]), "0\t1");
        EXPECT_EQ(Range(rows[1]), "0\t1");
        {
            // The minimum's column starts at half the list's width, the maximum's at three quarters
            // (a few pixels either way for the text's margin and the rounding of dialog units).
            const UiWindow list = MemberList(ui);
            ASSERT_TRUE(list) << ui.WindowList();
            const std::vector<int> runs = DrawnRuns(ui, list);
            std::string seen;
            for (int x : runs) seen += std::to_string(x) + " ";
            auto startsNear = [&](int at) {
                return std::any_of(runs.begin(), runs.end(), [&](int x) { return x >= at - 3 && x <= at + 6; });
            };
            EXPECT_TRUE(startsNear(list.width / 2)) << "width " << list.width << ", runs " << seen;
            EXPECT_TRUE(startsNear(list.width * 3 / 4)) << "width " << list.width << ", runs " << seen;
            EXPECT_FALSE(std::any_of(runs.begin(), runs.end(), [&](int x) {
                return x > list.width / 2 + 6 && x < list.width * 3 / 4 - 3;
            })) << "nothing between the two columns: " << seen;
        }
        ASSERT_TRUE(ui.Key("alt+c Tab Down alt+v")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the first member inverted", [&] {
            rows = MemberRows(ui, 2);
            return rows.size() == 2 && Range(rows[0]) == "1\t0";
        })) << (rows.empty() ? "" : rows[0]);
        ASSERT_TRUE(ui.Key("Down alt+i Home shift+End") && ui.Type("7") && ui.Key("Return") &&
                    ui.WaitNoWindow("Manage Gang"))
            << ui.Error();
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("ranges.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track bass{ui, "Bass"};
    ASSERT_TRUE(openManage(ui, bass)) << ui.Error();
    const std::vector<std::string> rows = MemberRows(ui, 2);
    ASSERT_EQ(rows.size(), 2u) << ui.WindowList();
    EXPECT_EQ(Range(rows[0]), "1\t0") << "the inverted member";
    EXPECT_EQ(Range(rows[1]), "1\t1") << "a switch's minimum is held to 1";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Manage Gang")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << "looking and cancelling leaves the project unmodified: " << ui.Error();
}

}  // namespace

namespace {

constexpr uint32_t kGreen = Rgb(30, 180, 90), kPurple = Rgb(200, 40, 160);

// The solo button's gang tab: a 5 x 4 mark one pixel inside the button's top-left corner, its
// inside filled with the gang's colour.
uint32_t SoloTab(UiSession& ui, const UiWindow& s) {
    return ui.PixelAt(s.x + SoloLeft(s) + 3, s.y + kTop + 2) & 0xFFFFFF;
}

// A window wholly inside another (a control of a dialog) by its text; the first found.
UiWindow Inside(UiSession& ui, const UiWindow& outer, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name && w.x >= outer.x && w.y >= outer.y && w.x + w.width <= outer.x + outer.width &&
            w.y + w.height <= outer.y + outer.height && w.id != outer.id)
            return w;
    return UiWindow{};
}

// What a colour swatch shows: its centre and a point near its top-left corner, both inside the
// frame.
std::pair<uint32_t, uint32_t> Swatch(UiSession& ui, const UiWindow& w) {
    const UiScreenshot shot = ui.Screenshot();
    return {shot.At(w.CentreX(), w.CentreY()) & 0xFFFFFF, shot.At(w.x + 4, w.y + 4) & 0xFFFFFF};
}

// The gangs box of Manage Gang shows the chosen gang as a square swatch as high as the item, at the
// item's left (inside the box's 2-pixel edge and 1-pixel margin).
uint32_t ComboSwatch(UiSession& ui, const UiWindow& combo) {
    if (!combo) return 0xFFFFFFFF;
    const int side = combo.height - 6;
    return ui.PixelAt(combo.x + 3 + side / 2, combo.y + 3 + side / 2) & 0xFFFFFF;
}

bool ClickOk(UiSession& ui, const UiWindow& dialog) {
    const UiWindow ok = Inside(ui, dialog, "OK");
    return ok && ui.Click(ok.CentreX(), ok.CentreY());
}

// The colour picker's three fields typed, each reached by its label's mnemonic.
bool TypeColour(UiSession& ui, uint32_t c) {
    return ui.Key("alt+r") && ui.Type(std::to_string(c & 0xFF)) && ui.Key("alt+g") &&
           ui.Type(std::to_string((c >> 8) & 0xFF)) && ui.Key("alt+u") && ui.Type(std::to_string((c >> 16) & 0xFF));
}

// The picker's first custom colour: the top-left of its sixteen unnamed swatches of one size.
UiWindow FirstCustomColour(UiSession& ui, const UiWindow& picker) {
    std::vector<UiWindow> squares;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.name.empty() && w.x >= picker.x && w.y >= picker.y &&
            w.x + w.width <= picker.x + picker.width && w.y + w.height <= picker.y + picker.height)
            squares.push_back(w);
    UiWindow first;
    for (const UiWindow& w : squares) {
        const auto same = std::count_if(squares.begin(), squares.end(), [&](const UiWindow& o) {
            return o.width == w.width && o.height == w.height;
        });
        if (same == 16 && (!first || w.y < first.y || (w.y == first.y && w.x < first.x))) first = w;
    }
    return first;
}

// The gang's colour as the saved project holds it: the data block after the gang's name, two
// little-endian words {colour, kind} behind their count of 8.
std::string SavedGangBlock(const std::string& file, const std::u16string& name) {
    std::u16string z = name + u'\0';
    const std::string key(reinterpret_cast<const char*>(z.data()), z.size() * 2);
    const size_t at = file.find(key);
    return at == std::string::npos || at + key.size() + 12 > file.size() ? std::string()
                                                                         : file.substr(at + key.size(), 12);
}

std::string Block(uint32_t colour) {
    std::string b(12, '\0');
    b[0] = 8;
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = char((colour >> (8 * i)) & 0xFF);
    return b;
}

// The name-and-colour dialog as a user meets it. New Gang offers "Gang 1" and the colour picked
// in the picker (its fields typed; a colour added to the custom ones on the way); the dialog's
// swatch shows the colour, and the solo button joined to the gang shows it in its gang tab. Manage
// Gang shows the colour beside the gang and in its list; its name-and-colour button opens the dialog on the
// gang's name, a custom swatch clicked in the picker gives the new colour, and at OK the gang's
// button and the gang submenu show it at once. Leaving the gang takes the tab off. The saved project holds the name
// and the colour, and the reopened one shows the tab again.
TEST(TrackStripButtonsUi, TheGangDialogNamesAndColoursAGangAndItsButtonsShowTheColour) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("colour.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    auto soloMenu = [](UiSession& ui, Track& t) {
        const UiWindow s = t.Strip();
        return s && ui.Click(s.x + SoloLeft(s) + kButtonW / 2, s.y + kTop + kButtonH / 2, 3) &&
               !ui.WaitMenu("&Gang").empty();
    };
    // The pointer off the strips, so no hover frame is drawn.
    auto tab = [](UiSession& ui, Track& t) {
        const UiWindow s = t.Strip();
        ui.MouseMove(s.x + 2, s.y + s.height + 40);
        ui.WaitIdle();
        return SoloTab(ui, s);
    };
    // Each strip's solo button where the tab would be (strips' backgrounds differ).
    uint32_t bareBass = 0, barePiano = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        Track bass{ui, "Bass"}, piano{ui, "Piano"};
        // Bass becomes the current track with its first menu, and stays so.
        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        bareBass = tab(ui, bass);
        barePiano = tab(ui, piano);

        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("g") && !ui.WaitMenu("New Gang...").empty() && ui.Key("Return"))
            << ui.Error();
        const UiWindow dialog = ui.WaitWindow("Gang Properties");
        ASSERT_TRUE(dialog) << ui.Error();
        EXPECT_TRUE(Inside(ui, dialog, "Gang 1")) << "the offered name: " << ui.WindowList();
        ASSERT_TRUE(ui.Type("Strings") && ui.Key("alt+c")) << ui.Error();
        UiWindow picker = ui.WaitWindow("Color");
        ASSERT_TRUE(picker) << ui.Error();
        ASSERT_TRUE(TypeColour(ui, kGreen) && ui.Key("alt+a") && TypeColour(ui, kPurple) && ui.Key("Return") &&
                    ui.WaitNoWindow("Color"))
            << ui.Error();
        const UiWindow swatch = Inside(ui, dialog, "Gang colour");
        ASSERT_TRUE(swatch) << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the picked colour in the dialog's swatch",
                               [&] { return Swatch(ui, swatch) == std::pair{kPurple, kPurple}; }))
            << std::hex << Swatch(ui, swatch).first;
        // The picker's button keeps the focus (Return would open the picker again): OK is clicked.
        ASSERT_TRUE(ClickOk(ui, dialog) && ui.WaitNoWindow("Gang Properties")) << ui.Error();
        EXPECT_EQ(tab(ui, bass), kPurple) << "the joined button shows its gang's colour";
        EXPECT_EQ(tab(ui, piano), barePiano) << "a button in no gang has no tab";

        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("m") && ui.WaitMenuClosed()) << ui.Error();
        const UiWindow manage = ui.WaitWindow("Manage Gang");
        ASSERT_TRUE(manage) << ui.Error();
        const UiWindow shown = Inside(ui, manage, "Gang colour");
        ASSERT_TRUE(shown) << ui.WindowList();
        EXPECT_EQ(Swatch(ui, shown).first, kPurple) << "the gang's colour beside it";
        EXPECT_EQ(ComboSwatch(ui, Inside(ui, manage, "Strings*")), kPurple) << "the chosen gang's swatch in its list";
        {
            // New shows a green plus and Delete a red minus, 9 pixels square in the middle of each
            // button, on the button's own face.
            struct Picture {
                const char* button;
                uint32_t ink;
                int dx, dy;  // a spot inside the picture's square that the drawing leaves bare
            };
            const Picture pictures[] = {{"&New", Rgb(0x20, 0x70, 0x30), 2, 2}, {"&Del", Rgb(0xb0, 0x20, 0x20), 0, 2}};
            for (const Picture& p : pictures) {
                const UiWindow b = Inside(ui, manage, p.button);
                ASSERT_TRUE(b) << p.button << ": " << ui.WindowList();
                const UiScreenshot shot = ui.Screenshot();
                const int cx = b.x + (b.width - 9) / 2 + 4, cy = b.y + (b.height - 9) / 2 + 4;
                EXPECT_EQ(shot.At(cx, cy) & 0xFFFFFF, p.ink) << p.button;
                EXPECT_EQ(shot.At(cx + 2, cy) & 0xFFFFFF, p.ink) << p.button << ": the bar across";
                EXPECT_EQ(shot.At(cx + p.dx, cy + p.dy) & 0xFFFFFF, shot.At(b.x + 3, cy) & 0xFFFFFF)
                    << p.button << ": the picture's ground is the button's face";
            }
        }
        ASSERT_TRUE(ui.Key("alt+r")) << ui.Error();
        const UiWindow again = ui.WaitWindow("Gang Properties");
        ASSERT_TRUE(again) << ui.Error();
        EXPECT_TRUE(Inside(ui, again, "Strings")) << "the gang's own name: " << ui.WindowList();
        ASSERT_TRUE(ui.Type("Violins") && ui.Key("alt+c")) << ui.Error();
        picker = ui.WaitWindow("Color");
        ASSERT_TRUE(picker) << ui.Error();
        const UiWindow custom = FirstCustomColour(ui, picker);
        ASSERT_TRUE(custom) << ui.WindowList();
        EXPECT_EQ(Swatch(ui, custom).first, kGreen) << "the colour added before is kept";
        ASSERT_TRUE(ui.Click(custom.CentreX(), custom.CentreY()) && ClickOk(ui, picker) && ui.WaitNoWindow("Color"))
            << ui.Error();
        const UiWindow swatchAgain = Inside(ui, again, "Gang colour");
        ASSERT_TRUE(swatchAgain) << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the custom colour in the swatch", [&] { return Swatch(ui, swatchAgain).first == kGreen; }))
            << std::hex << Swatch(ui, swatchAgain).first;
        ASSERT_TRUE(ClickOk(ui, again) && ui.WaitNoWindow("Gang Properties")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the new colour beside the gang", [&] { return Swatch(ui, shown).first == kGreen; }))
            << std::hex << Swatch(ui, shown).first;
        EXPECT_EQ(ComboSwatch(ui, Inside(ui, manage, "Violins*")), kGreen) << "the list shows the new name and colour";
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Manage Gang")) << ui.Error();
        EXPECT_EQ(tab(ui, bass), kGreen) << "the member's button takes the new colour";
        EXPECT_EQ(tab(ui, piano), barePiano);
        // The gang submenu shows each gang's colour at the right of its item.
        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("g")) << ui.Error();
        talvotest::UiMenuItem violins;
        for (const auto& i : ui.WaitMenu("New Gang..."))
            if (i.text == "Violins*") violins = i;
        ASSERT_FALSE(violins.text.empty()) << ui.Error();
        EXPECT_TRUE(violins.checked);
        EXPECT_EQ(ui.PixelAt(violins.right - 4, (violins.top + violins.bottom) / 2) & 0xFFFFFF, kGreen);
        ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();

        ASSERT_TRUE(soloMenu(ui, bass) && ui.Key("l") && ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(tab(ui, bass), bareBass) << "a button that left its gang has no tab";
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    EXPECT_EQ(SavedGangBlock(talvotest::ReadFileBytes(project), u"Violins"), Block(kGreen));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("colour.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    Track bass{ui, "Bass"};
    EXPECT_EQ(tab(ui, bass), kGreen) << "the reopened project's gang colour";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
