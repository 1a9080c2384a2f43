// The console's track strips as a user meets them: View > Console shows one strip per track of
// the song, in track order, 76 pixels wide from the track pane's left edge. The solo key of the
// second strip solos that track alone; the channel selector of the third, shown with its module
// row, stepped down twice from channel 1 gives no channel, and its velocity slider dragged to its
// right end an offset of +127: the MIDI file a second program writes from the saved project has
// the third track's notes on their own channel at velocity 127. Each step undone gives the save
// before it back byte for byte; a strip dragged onto another moves its track (one step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kTrackSong =
    "0, 0, Header, 1, 4, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Note_on_c, 1, 40, 90\n3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Pad\"\n4, 0, Note_on_c, 5, 64, 80\n4, 96, Note_off_c, 5, 64, 0\n"
    "4, 96, End_track\n"
    "0, 0, End_of_file\n";

std::vector<UiWindow> TrackStrips(UiSession& ui) {
    std::vector<UiWindow> strips = ui.FindWindows("miditrackstrip");
    const std::vector<UiWindow> audio = ui.FindWindows("audiotrackstrip");
    strips.insert(strips.end(), audio.begin(), audio.end());
    std::sort(strips.begin(), strips.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    return strips;
}

// Lamps of the keys (the skins' colours as the screen holds them): solo off and lit.
constexpr uint32_t kSoloOff = 0x005A4010, kSoloLit = 0x00FFC82A;
// The mute key's lamp, lit.
constexpr uint32_t kMuteLit = 0x002AD2FF;

size_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// The project's automation block keeps a record per parameter group: its last value and the
// connections it holds, each naming its connection type, container kind and number, category and
// parameter type by their places in the file's identifier table (the switch connection 3, the track
// container 10, the console's category 17, solo 55). The records of track solo, in file order.
struct SoloRecord {
    int32_t key = 0;
    double value = -1;
    int switches = 0;  // connections of the switch type
};
std::vector<SoloRecord> TrackSoloRecords(const std::string& b) {
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // One connection without a name: 23 bytes.
    constexpr size_t kEntry = 23;
    const auto isSolo = [&](size_t e, int32_t key) {
        return e + kEntry <= b.size() && u16(e + 2) == 10 && (key == INT32_MIN || int32_t(u32(e + 4)) == key) &&
               b[e + 8] == 0 && u16(e + 9) == 17 && b[e + 11] == 0 && u16(e + 12) == 55 && u32(e + 14) == 0xFFFFFFFFu &&
               u32(e + 18) == 0;
    };
    std::vector<SoloRecord> records;
    for (size_t e = 47 + kEntry; e + kEntry <= b.size(); ++e) {
        if (!isSolo(e, INT32_MIN)) continue;
        const int32_t key = int32_t(u32(e + 4));
        if (isSolo(e - kEntry, key)) continue;  // not the record's first connection
        // Before the connections: the value, time, range, no gang, enabled, record flag, no name and
        // the count of connections.
        const uint32_t count = u32(e - 4);
        if (u32(e - 8) != 0 || b[e - 11] != 0 || count == 0) continue;
        SoloRecord r;
        r.key = key;
        std::memcpy(&r.value, b.data() + e - 43, sizeof r.value);
        for (uint32_t i = 0; i < count && isSolo(e + i * kEntry, key); ++i)
            if (u16(e + i * kEntry) == 3) ++r.switches;
        records.push_back(r);
    }
    return records;
}

// The module rows stack upward from 40 pixels above the pane's bottom, in the console's row order
// 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, at the heights of their states (rows 6 and 7 hidden).
struct Rows {
    int top0, top3, top4, top8;
};
Rows RowTops(const UiWindow& pane, bool row4Shown) {
    Rows r{};
    int y = pane.y + pane.height - 40;
    r.top0 = y -= 19;
    y -= 34;   // 9
    y -= 171;  // 1
    y -= 23;   // 2
    r.top3 = y -= 34;
    r.top4 = y -= row4Shown ? 171 : 0;
    y -= 71;  // 5
    r.top8 = y -= 42;
    return r;
}

// The track order as the track window shows it, its strips of those names top first.
std::string TrackOrder(UiSession& ui, const std::vector<std::string>& names = {"Lead", "Bass", "Pad"}) {
    std::string order;
    for (const UiWindow& w : talvotest::ShownStrips(ui, names)) order += (order.empty() ? "" : " ") + w.name;
    return order;
}

class ConsoleTrackStripsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("midicsv");
        const std::string song = talvotest::ConsoleSong(home, kTrackSong);
        ASSERT_FALSE(song.empty());
        project = home.file("strips.tvp");
        WriteSettings();
        std::string error;
        ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        ASSERT_TRUE(ui->WaitFor("three track strips", [&] { return TrackStrips(*ui).size() == 3; }))
            << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    // Settings the program finds in its home when it starts.
    virtual void WriteSettings() {}
    UiWindow Pane() { return ui->WaitWindow("trackpane"); }
    // The track column widened by its bar to hold five strips with room beside them. The window is
    // as wide as its strips, so the room is made first: the mains column narrowed by its bar gives
    // the bus column the width the track column's bar then moves into.
    UiWindow WidePane() {
        const UiWindow mains = ui->WaitWindow("mainspane");
        const auto narrowed = [&] { return ui->WaitWindow("mainspane").width <= 40; };
        if (!mains || !ui->Drag(mains.x - 3, mains.CentreY(), mains.x + mains.width - 30, mains.CentreY()) ||
            !ui->WaitFor("the narrow mains column", narrowed) || !ui->WaitIdle())
            return UiWindow{};
        const UiWindow pane = Pane();
        if (!ui->Drag(pane.x + pane.width + 3, pane.CentreY(), pane.x + 6 * 76, pane.CentreY()) ||
            !ui->WaitFor("the wider column", [&] { return Pane().width >= 5 * 76 + 20; }))
            return UiWindow{};
        return Pane();
    }
    // The kinds of the track strips, left to right.
    std::string Kinds() {
        std::string names;
        for (const UiWindow& w : TrackStrips(*ui)) names += (names.empty() ? "" : " ") + w.name;
        return names;
    }
    // The item, enabled, chosen from the menu a right click at the point opens.
    bool Choose(int x, int y, const std::string& item) {
        if (!ui->Click(x, y, 3)) return false;
        for (const auto& i : ui->WaitMenu(item))
            if (i.text == item)
                return i.enabled && ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed();
        return false;
    }
    bool Save() { return talvotest::SaveChangedProject(*ui, project); }
    std::string Saved() { return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)); }
    // The edit just saved is one step of the history: undone, the save is the one before it;
    // redone, the one after it.
    void ExpectOneStep(const std::string& before) {
        const std::string after = Saved();
        ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle() && Save()) << ui->Error();
        EXPECT_TRUE(Saved() == before) << "undone, the save differs at byte " << FirstDifference(Saved(), before);
        ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle() && Save()) << ui->Error();
        EXPECT_TRUE(Saved() == after) << "redone, the save differs at byte " << FirstDifference(Saved(), after);
    }
    // midicsv of the standard MIDI file a second program writes from the saved project.
    std::string MidiOfSave(const std::string& name) { return talvotest::MidiOfProject(home, project, name); }

    talvotest::TempDir home;
    std::string project;
    std::unique_ptr<UiSession> ui;
};

// Strips at their columns; the solo key of the second; the channel and velocity of the third;
// every step undone and redone through the saved bytes.
TEST_F(ConsoleTrackStripsUi, StripsWriteTheirTracksAndEachStepIsUndone) {
    // The track column widened by its bar to hold the three strips.
    UiWindow pane = Pane();
    ASSERT_TRUE(ui->Drag(pane.x + pane.width + 3, pane.CentreY(), pane.x + pane.width + 120, pane.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the wider column", [&] { return Pane().width >= 3 * 76; })) << ui->WindowList();
    pane = Pane();
    std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    for (size_t i = 0; i < strips.size(); ++i) {
        EXPECT_EQ(strips[i].x - pane.x, int(76 * i)) << "strip " << i;
        EXPECT_EQ(strips[i].width, 76) << "strip " << i;
        EXPECT_EQ(strips[i].name, "miditrackstrip");
    }

    // Solo on the second strip: its key lights, the others stay dark.
    const Rows hidden = RowTops(pane, false);
    UiScreenshot shot = ui->Screenshot();
    const talvotest::ColourArea solo = talvotest::FindColourArea(shot, strips[1], kSoloOff);
    ASSERT_TRUE(solo.found()) << "the second strip's solo key";
    EXPECT_GE(solo.top, hidden.top3) << "the solo key lies in row 3";
    EXPECT_LT(solo.bottom, hidden.top0) << "the solo key lies in row 3";
    ASSERT_TRUE(ui->Click(solo.cx(), solo.cy())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("solo lit", [&] { return talvotest::FindColourArea(ui->Screenshot(), strips[1], kSoloLit).found(); }));
    shot = ui->Screenshot();
    EXPECT_FALSE(talvotest::FindColourArea(shot, strips[0], kSoloLit).found());
    EXPECT_FALSE(talvotest::FindColourArea(shot, strips[2], kSoloLit).found());
    // A press on the third strip's ground (the level row under its knob, 30 above the picture
    // row) makes its track the current one (the edits below make it so too; the current track is
    // no step of the history).
    ASSERT_TRUE(ui->Click(strips[2].CentreX(), hidden.top0 - 34 - 30) && ui->WaitIdle()) << ui->Error();

    // Row 4 (channel, bank, patch) shown by its button at the foot of the label column.
    const UiWindow labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    ASSERT_TRUE(ui->Click(labels.x + labels.width / 4, labels.y + labels.height - 2 - 4 * 16 - 8)) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    pane = Pane();
    strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const UiWindow pad = strips[2];
    const Rows shown = RowTops(pane, true);
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string soloed = Saved();

    // The channel list from the selector's arrow: channel 1.
    const int channelY = shown.top4 + 4 + 9;
    ASSERT_TRUE(ui->Click(pad.x + pad.width - 2 - 6, channelY)) << ui->Error();
    std::vector<talvotest::UiMenuItem> items = ui->WaitMenu("(none)");
    ASSERT_EQ(items.size(), 17u) << ui->Error();
    ASSERT_TRUE(ui->Click((items[1].left + items[1].right) / 2, (items[1].top + items[1].bottom) / 2) &&
                ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string channel1 = Saved();
    EXPECT_TRUE(channel1 != soloed) << "the channel is saved";
    // Stepped down twice by the left of its text: no channel, and no further.
    ASSERT_TRUE(ui->Click(pad.x + 8, channelY) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strips.tvp* - Track")) << "the step marks the project";
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string noChannel = Saved();
    EXPECT_TRUE(noChannel != channel1) << "no channel is saved";
    // Off the first step's spot, so that the two are no double click.
    ASSERT_TRUE(ui->Click(pad.x + 12, channelY) && ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("strips.tvp - Track").empty()) << "a step below no channel changes nothing";

    // The velocity slider under the input selector dragged past its right end.
    const int velocityY = shown.top8 + 2 + 18 + 3 + 8;
    ASSERT_TRUE(ui->Drag(pad.x + 10, velocityY, pad.x + pad.width + 400, velocityY)) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string velocity = Saved();
    EXPECT_TRUE(velocity != noChannel) << "the velocity offset is saved";
    const std::string midi = MidiOfSave("after.mid");
    EXPECT_NE(midi.find("Note_on_c, 5, 64, 127"), std::string::npos) << midi;

    // Undone step by step: each save as the one before it; redone: the last again.
    const std::string before[3] = {noChannel, channel1, soloed};
    for (const std::string& expected : before) {
        ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(Save()) << ui->Error();
        EXPECT_TRUE(Saved() == expected) << "the save differs from the one before the step at byte "
                                         << FirstDifference(Saved(), expected);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == velocity) << "differs at byte " << FirstDifference(Saved(), velocity);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// Solo on the second strip is kept in its track's solo record of the saved project: the tracks
// take their keys in the song's order, so the record of the middle key alone goes from 0 to 1, and
// it holds the strip's switch connection.
TEST_F(ConsoleTrackStripsUi, SoloOnTheSecondStripIsKeptInItsTracksSoloRecord) {
    const std::vector<SoloRecord> opened = TrackSoloRecords(talvotest::ReadFileBytes(project));
    ASSERT_EQ(opened.size(), 3u) << "a solo record per track";
    std::vector<int32_t> keys;
    for (const SoloRecord& r : opened) {
        EXPECT_EQ(r.value, 0.0) << "key " << r.key;
        keys.push_back(r.key);
    }
    std::sort(keys.begin(), keys.end());
    ASSERT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end()) << "three keys";

    UiWindow pane = Pane();
    ASSERT_TRUE(ui->Drag(pane.x + pane.width + 3, pane.CentreY(), pane.x + pane.width + 120, pane.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the wider column", [&] { return Pane().width >= 3 * 76; })) << ui->WindowList();
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const talvotest::ColourArea solo = talvotest::FindColourArea(ui->Screenshot(), strips[1], kSoloOff);
    ASSERT_TRUE(solo.found()) << "the second strip's solo key";
    ASSERT_TRUE(ui->Click(solo.cx(), solo.cy())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("solo lit", [&] { return talvotest::FindColourArea(ui->Screenshot(), strips[1], kSoloLit).found(); }));
    ASSERT_TRUE(Save()) << ui->Error();

    const std::vector<SoloRecord> soloed = TrackSoloRecords(talvotest::ReadFileBytes(project));
    ASSERT_EQ(soloed.size(), 3u) << "a solo record per track";
    for (const SoloRecord& r : soloed) {
        EXPECT_TRUE(std::find(keys.begin(), keys.end(), r.key) != keys.end()) << "key " << r.key;
        EXPECT_EQ(r.value, r.key == keys[1] ? 1.0 : 0.0) << "key " << r.key;
        EXPECT_GE(r.switches, 1) << "key " << r.key << ": the strip's solo key is connected";
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A strip's key names itself in a tip when the pointer rests on it, the first time the pointer
// reaches the strip as well as later: rested on the second strip's solo key, then on the third's
// (neither strip had the pointer before), then on the second's again.
TEST_F(ConsoleTrackStripsUi, AStripsKeyShowsItsTipAtTheFirstRestOnTheStrip) {
    const UiWindow pane = WidePane();
    ASSERT_TRUE(pane) << ui->WindowList();
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const UiScreenshot shot = ui->Screenshot();
    const talvotest::ColourArea second = talvotest::FindColourArea(shot, strips[1], kSoloOff);
    const talvotest::ColourArea third = talvotest::FindColourArea(shot, strips[2], kSoloOff);
    ASSERT_TRUE(second.found() && third.found()) << "the solo keys of the second and third strips";
    // Away from every strip, below the pane.
    const int awayX = pane.x + pane.width / 2, awayY = pane.y + pane.height + 30;
    const auto restOn = [&](const talvotest::ColourArea& key) {
        return ui->MouseMove(awayX, awayY) && ui->WaitNoWindow("Solo") && ui->MouseMove(key.cx(), key.cy()) &&
               bool(ui->WaitWindow("Solo"));
    };
    EXPECT_TRUE(restOn(second)) << "the second strip's first rest: " << ui->Error() << " " << ui->WindowList();
    EXPECT_TRUE(restOn(third)) << "the third strip's first rest: " << ui->Error() << " " << ui->WindowList();
    EXPECT_TRUE(restOn(second)) << "the second strip again: " << ui->Error() << " " << ui->WindowList();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// The track pane's own menu, from a right click beside the strips: Insert Audio Track appends an
// audio track with its first clip (the project, on no clock yet, then follows the audio clock) and
// Insert MIDI Track a MIDI track. Each is one step: undone, the project saves as before it and the
// strip goes; redone, it saves as after it.
TEST_F(ConsoleTrackStripsUi, ThePanesMenuAppendsTracksAndEachInsertIsOneStep) {
    const UiWindow pane = WidePane();
    ASSERT_TRUE(pane) << ui->WindowList();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string before = Saved();
    const auto insert = [&](const std::string& item) { return Choose(pane.x + pane.width - 10, pane.CentreY(), item); };
    const auto kinds = [&] { return Kinds(); };
    const std::string three = "miditrackstrip miditrackstrip miditrackstrip", withAudio = three + " audiotrackstrip",
                      withMidi = withAudio + " miditrackstrip";

    ASSERT_TRUE(insert("Insert &Audio Track")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the audio strip", [&] { return kinds() == withAudio; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string audio = Saved();
    EXPECT_TRUE(audio != before);
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the insert undone", [&] { return kinds() == three; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == before) << "differs from the save before the insert at byte "
                                   << FirstDifference(Saved(), before);
    ASSERT_TRUE(ui->OpenMenu("er")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the insert redone", [&] { return kinds() == withAudio; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == audio) << "differs from the save after the insert at byte " << FirstDifference(Saved(), audio);

    ASSERT_TRUE(insert("Insert &MIDI Track")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the MIDI strip", [&] { return kinds() == withMidi; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the MIDI insert undone", [&] { return kinds() == withAudio; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == audio) << "differs at byte " << FirstDifference(Saved(), audio);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A track strip's menu inserts in front of its track: Insert Audio Track an audio track with its
// first clip (the Edit menu names the step so), Insert MIDI Track a plain MIDI track; each is one
// step whose undo gives the save before it byte for byte and whose redo the save after it. The
// pane's menu opens the show-strips dialog and imports a track template after the last track, with
// the import switches asked first when chosen so; a strip's menu imports it in front of its track
// or sets the switches alone. Each import is one step too.
TEST_F(ConsoleTrackStripsUi, AStripsMenuInsertsInFrontOfItsTrackAndThePaneImportsATemplate) {
    const UiWindow pane = WidePane();
    ASSERT_TRUE(pane) << ui->WindowList();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string before = Saved();
    const auto kinds = [&] { return Kinds(); };
    const std::string three = "miditrackstrip miditrackstrip miditrackstrip";
    const auto choose = [&](int x, int y, const std::string& item) { return Choose(x, y, item); };
    const auto onBass = [&](const std::string& item) {
        const std::vector<UiWindow> strips = TrackStrips(*ui);
        return strips.size() == 3 && choose(strips[1].x + 20, strips[1].y + 3, item);
    };
    const auto oneStep = [&](const std::string& undoName, const std::string& has) {
        SCOPED_TRACE(undoName);
        EXPECT_EQ(talvotest::EditMenuText(*ui, "&Undo"), undoName);
        if (!Save()) return;
        const std::string after = Saved();
        for (const char* step : {"eu", "er", "eu"}) {
            SCOPED_TRACE(step);
            const bool redo = step[1] == 'r';
            ASSERT_TRUE(ui->OpenMenu(step)) << ui->Error();
            ASSERT_TRUE(ui->WaitFor("the strips", [&] { return kinds() == (redo ? has : three); })) << kinds();
            ASSERT_TRUE(Save()) << ui->Error();
            const std::string& expected = redo ? after : before;
            EXPECT_TRUE(Saved() == expected) << "differs at byte " << FirstDifference(Saved(), expected);
        }
    };

    ASSERT_TRUE(onBass("Insert &Audio Track")) << ui->Error();
    const std::string audioSecond = "miditrackstrip audiotrackstrip miditrackstrip miditrackstrip";
    ASSERT_TRUE(ui->WaitFor("the audio strip in front of Bass", [&] { return kinds() == audioSecond; })) << kinds();
    EXPECT_EQ(TrackOrder(*ui, {"Lead", "Track 2", "Bass", "Pad"}), "Lead Track 2 Bass Pad");
    oneStep("&Undo Insert Track With Clip", audioSecond);

    ASSERT_TRUE(onBass("Insert &MIDI Track")) << ui->Error();
    const std::string four = three + " miditrackstrip";
    ASSERT_TRUE(ui->WaitFor("the MIDI strip", [&] { return kinds() == four; })) << kinds();
    EXPECT_EQ(TrackOrder(*ui, {"Lead", "Track 2", "Bass", "Pad"}), "Lead Track 2 Bass Pad");
    oneStep("&Undo Insert Track", four);

    // The show-strips dialog from the pane's menu, closed as it came.
    const int besideX = pane.x + pane.width - 10, besideY = pane.CentreY();
    ASSERT_TRUE(choose(besideX, besideY, "Sh&ow/Hide Strips...") && ui->WaitWindow("Show Strips")) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Show Strips")) << ui->Error();

    // Lead's track as a template, imported from the pane's menu after the last track: a fourth
    // strip; undone, the save before.
    const std::string tpl = home.file("lead.FWX");
    ASSERT_TRUE(ui->AnswerFileDialog("fl", "Export Track Template", tpl)) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->WaitFor("the template written", [&] { return std::ifstream(tpl).good(); })) << ui->WindowList();
    const auto fileDialog = [&] {
        return ui->WaitWindow("Import Track Template") && ui->Key("Home shift+End") && ui->Type(tpl) &&
               ui->Key("Return") && ui->WaitNoWindow("Import Track Template");
    };
    ASSERT_TRUE(choose(besideX, besideY, "Insert Tracks from &File...") && fileDialog()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the imported strip", [&] { return kinds() == four; })) << kinds();
    EXPECT_EQ(TrackOrder(*ui), "Lead Bass Pad Lead") << "after the last track";
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the import undone", [&] { return kinds() == three; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == before) << "differs at byte " << FirstDifference(Saved(), before);
    // With its switches: the options dialog first; cancelled, nothing is imported.
    ASSERT_TRUE(choose(besideX, besideY, "Insert Tracks from File with Op&tions...") &&
                ui->WaitWindow("Track Template Import Options"))
        << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Template Import Options") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->FindWindows("Import Track Template").empty()) << "cancelled switches ask for no file";
    EXPECT_EQ(kinds(), three);
    ASSERT_TRUE(choose(besideX, besideY, "Insert Tracks from File with Op&tions...") &&
                ui->WaitWindow("Track Template Import Options"))
        << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Track Template Import Options") && fileDialog()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strip imported with the switches", [&] { return kinds() == four; })) << kinds();
    EXPECT_EQ(TrackOrder(*ui), "Lead Bass Pad Lead");
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the import undone", [&] { return kinds() == three; })) << kinds();

    // A strip's menu: the switches alone (no file asked for), and the template in front of its
    // track.
    ASSERT_TRUE(onBass("Track Template Import Op&tions...") && ui->WaitWindow("Track Template Import Options"))
        << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Track Template Import Options") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->FindWindows("Import Track Template").empty()) << "the switches alone import nothing";
    EXPECT_EQ(kinds(), three);
    ASSERT_TRUE(onBass("Insert Tracks from &File...") && fileDialog()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strip imported in front of Bass", [&] { return kinds() == four; })) << kinds();
    EXPECT_EQ(TrackOrder(*ui), "Lead Lead Bass Pad");
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strip's import undone", [&] { return kinds() == three; })) << kinds();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == before) << "differs at byte " << FirstDifference(Saved(), before);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}



const std::string kBagReader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";

// The console's strip table as the saved project's bag holds it: a "strip key width shown class
// step" line each.
std::vector<std::string> BagStrips(const std::string& project) {
    std::vector<std::string> strips;
    for (const std::string& line : talvotest::ToolLines("python3 '" + kBagReader + "' '" + project + "'"))
        if (line.rfind("strip ", 0) == 0) strips.push_back(line);
    return strips;
}

// The lines of b that a does not have.
std::vector<std::string> NewLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> added;
    for (const std::string& line : b)
        if (std::find(a.begin(), a.end(), line) == a.end()) added.push_back(line);
    return added;
}

// The first MIDI strip's controls and menu items, each driven as a user does it, and what the save
// holds after it: the level and pan typed into their read-outs are the track's starting
// controllers 7 and 10 in the MIDI file written from the save (64 of 127 for 50%, 32 for the pan
// "50% L"), a name typed into the name field is the track's name there, one step that undo takes back to the
// save before it byte for byte; Narrow Strip and Hide Strip change that strip's width and shown
// fields in the console's bag, and nothing else of its table.
TEST_F(ConsoleTrackStripsUi, EachControlAndMenuItemOfAMidiStripReachesTheSavedProject) {
    const UiWindow pane = Pane();
    std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const UiWindow lead = strips[0];
    // Rows up from the name band: 0 (19), 9 (34), 1 (171) with the 32-pixel knob at its top and the
    // read-out under it, 2 (23) with the pan slider.
    const int band = pane.y + pane.height - 40, top1 = band - 19 - 34 - 171, top2 = top1 - 23;
    const Rows rows = RowTops(pane, false);
    auto named = [&](const std::string& name, bool shown) {
        return ui->WaitFor("a window named " + name, [&] { return talvotest::HasWindowNamed(*ui, name) == shown; });
    };
    auto Named = [&](const std::string& name) {
        size_t n = 0;
        for (const UiWindow& w : ui->FindWindows(name)) n += w.name == name;
        return n;
    };
    // A typed entry: the field opened on its text, the new text typed over it.
    auto typed = [&](const std::string& was, const std::string& text) {
        return named(was, true) && ui->Type(text) && ui->Key("Return") && named(text, false) && ui->WaitIdle();
    };
    auto midiHas = [&](const std::string& line) {
        const std::string midi = MidiOfSave("row.mid");
        return midi.find(line) != std::string::npos;
    };
    enum class Reads { Midi, Bag };
    struct Row {
        const char* what;
        std::function<bool()> act;
        Reads reads;
        std::string expected;  // a line of the MIDI file, or the strip's bag line with width/shown
        bool step = false;     // a step of the history (the bound controls' values are none)
    };
    ASSERT_TRUE(Save()) << ui->Error();
    const std::vector<std::string> firstBag = BagStrips(project);
    // The first track strip's entry (class 1): key, width, shown, class and step.
    std::string key, width, shown, kind, step;
    for (const std::string& line : firstBag) {
        std::istringstream in(line);
        std::string word;
        in >> word >> key >> width >> shown >> kind >> step;
        if (kind == "1") break;
    }
    ASSERT_EQ(kind, "1") << "no track strip in the bag";
    ASSERT_EQ(width + " " + shown, "1 1") << "the strip starts wide and shown";
    auto entry = [&](const char* w, const char* sh) { return "strip " + key + " " + w + " " + sh + " 1 " + step; };
    const Row rows_[] = {
        {"volume read-out",
         [&] { return ui->DoubleClick(lead.x + 2 + 8, top1 + 2 + 32 + 8) && typed("79%", "50%"); }, Reads::Midi,
         "Control_c, 0, 7, 64"},
        {"pan read-out",
         [&] { return ui->Click(lead.CentreX(), top2 + 2 + 8) && ui->WaitIdle() && ui->Key("Return") && typed("C", "50% L"); },
         Reads::Midi, "Control_c, 0, 10, 32"},
        // The track window's strip carries the name too: the field's editor is a second window of it.
        {"name field",
         [&] {
             const size_t shown = Named("Lead");
             return ui->DoubleClick(lead.CentreX(), band + 10) &&
                    ui->WaitFor("the name's editor", [&] { return Named("Lead") == shown + 1; }) && ui->Type("Drums") &&
                    ui->Key("Return") && named("Drums", true) && ui->WaitIdle();
         },
         Reads::Midi, "Title_t, \"Drums\"", true},
        {"Narrow Strip", [&] { return Choose(lead.CentreX(), (lead.y + rows.top8) / 2, "&Narrow Strip") && ui->WaitIdle(); },
         Reads::Bag, entry("0", "1")},
        {"Hide Strip", [&] { return Choose(lead.x + 20, (lead.y + rows.top8) / 2, "&Hide Strip") && ui->WaitIdle(); },
         Reads::Bag, entry("0", "0")},
    };
    for (const Row& row : rows_) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> bagBefore = BagStrips(project);
        const std::string before = Saved();
        ASSERT_TRUE(row.act()) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(Save()) << ui->Error();
        if (row.reads == Reads::Midi) {
            EXPECT_TRUE(midiHas(row.expected)) << MidiOfSave("row.mid");
        } else {
            EXPECT_EQ(NewLines(bagBefore, BagStrips(project)), std::vector<std::string>{row.expected})
                << "only the strip's own entry changes";
        }
        if (row.step) {
            ASSERT_NO_FATAL_FAILURE(ExpectOneStep(before));
        }
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// The first MIDI strip's mute, record arm and input echo keys, each pressed: its lamp lights, and
// the project saved then opens with those three lamps lit on that strip and dark on the next one.
TEST_F(ConsoleTrackStripsUi, AMidiStripsMuteArmAndEchoKeysComeBackWithTheProject) {
    const UiWindow pane = Pane();
    std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    // Row 3's keys, 20 by 14: mute, solo and arm along its foot, echo above arm.
    struct Key {
        const char* what;
        int dx, dy;      // the key's middle from the strip's left and row 3's top
        uint32_t lit;    // its lamp's colour when on
    };
    const Key keys[] = {{"mute", 7 + 10, 19 + 7, kMuteLit}, {"arm", 7 + 42 + 10, 19 + 7, 0xF03020}, {"echo", 7 + 42 + 10, 3 + 7, 0x3090F0}};
    auto lampLit = [](const UiScreenshot& shot, const UiWindow& strip, int top3, const Key& k) {
        // The lamp's own colour anywhere inside the key.
        for (int y = top3 + k.dy - 6; y <= top3 + k.dy + 6; ++y)
            for (int x = strip.x + k.dx - 9; x <= strip.x + k.dx + 9; ++x)
                if ((shot.At(x, y) & 0xFFFFFF) == k.lit) return true;
        return false;
    };
    const int top3 = RowTops(pane, false).top3;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        ASSERT_FALSE(lampLit(ui->Screenshot(), strips[0], top3, k)) << "dark before";
        ASSERT_TRUE(ui->Click(strips[0].x + k.dx, top3 + k.dy)) << ui->Error();
        EXPECT_TRUE(ui->WaitFor("the lamp lit", [&] { return lampLit(ui->Screenshot(), strips[0], top3, k); }));
    }
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();

    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    again.SetDeadline(20000);
    ASSERT_TRUE(again.Start() && again.OpenMenu("vc") && again.WaitWindow("strips.tvp - Console")) << again.Error();
    ASSERT_TRUE(again.WaitFor("three track strips", [&] { return TrackStrips(again).size() == 3; }) && again.WaitIdle());
    const UiWindow paneAgain = again.WaitWindow("trackpane");
    strips = TrackStrips(again);
    const int top3Again = RowTops(paneAgain, false).top3;
    const UiScreenshot shot = again.Screenshot();
    for (const Key& k : keys) {
        EXPECT_TRUE(lampLit(shot, strips[0], top3Again, k)) << k.what << " on the first strip";
        EXPECT_FALSE(lampLit(shot, strips[1], top3Again, k)) << k.what << " off the second strip";
    }
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The console's view type as a saved layout holds it, and an older console's.
const std::string kConsoleType("\x74\x6F\xF6\xA3\x0E\x01\xCE\x45\x9C\x96\x60\xE5\x90\xD8\x17\x41", 16);
const std::string kOlderConsoleType("\x99\x61\x47\x60\xF9\x63\xF1\x4C\x9C\x4E\xAF\xA6\x08\xAE\xD6\x39", 16);

// A MIDI strip's controller sliders, shown by row 5's third state, start on controllers 91, 93,
// 11 and 74 of channel 1. Assign Controller from the first slider's menu opens the MIDI envelope
// dialog under its own title; controller 11 chosen there, the first slider shows what the third
// does (the same name, "CC11", and the same controller's value), where it showed something else
// before, and the save's console bag holds the new assignment for that strip alone.
TEST_F(ConsoleTrackStripsUi, AssignControllerFromASlidersMenuRenamesTheSliderAndIsSaved) {
    const UiWindow labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    ASSERT_TRUE(ui->Click(labels.x + labels.width / 4, labels.y + labels.height - 2 - 5 * 16 - 8) && ui->WaitIdle()) << ui->Error();
    const UiWindow pane = Pane();
    const UiWindow lead = TrackStrips(*ui)[0];
    // Row 5 at 144 pixels over row 3 (row 4 hidden); its sliders 16 high, 2 apart, from 4 under
    // the effects bin's 63-pixel ground at the row's top.
    const int top5 = RowTops(pane, false).top3 - 144;
    const int sliders = top5 + 4 + 63;
    const auto slider = [&](const UiScreenshot& shot, int i) {
        std::vector<uint32_t> pixels;
        for (int y = sliders + 18 * i; y < sliders + 18 * i + 16; ++y)
            for (int x = lead.x + 2; x < lead.x + lead.width - 2; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
        return pixels;
    };
    const UiScreenshot before = ui->Screenshot();
    ASSERT_NE(slider(before, 0), slider(before, 1)) << "the sliders are not where they should be";
    ASSERT_NE(slider(before, 0), slider(before, 2)) << "CC91 and CC11";

    ASSERT_TRUE(Choose(lead.CentreX(), sliders + 8, "Assign &Controller...")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Assign Controller")) << ui->WindowList();
    ASSERT_TRUE(ui->Key("alt+n") && ui->Key("Home shift+End") && ui->Type("11") && ui->Key("Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("Assign Controller")) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the first slider as the third", [&] {
        const UiScreenshot shot = ui->Screenshot();
        return slider(shot, 0) == slider(shot, 2);
    })) << ui->Error();

    ASSERT_TRUE(Save()) << ui->Error();
    const std::string reader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";
    std::vector<std::string> lists;
    for (const std::string& line : talvotest::ToolLines("python3 '" + reader + "' '" + project + "'"))
        if (line.rfind("itemlist ", 0) == 0) lists.push_back(line.substr(line.find(' ', 9) + 1));
    std::sort(lists.begin(), lists.end());
    const std::vector<std::string> expected = {"176,11,0 176,93,0 176,11,0 176,74,0", "176,91,0 176,93,0 176,11,0 176,74,0",
                                               "176,91,0 176,93,0 176,11,0 176,74,0"};
    EXPECT_EQ(lists, expected);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// The first strip's level knob put in a new gang from its menu shows the gang's mark as the bus
// strips' levels do: a box 8 pixels wide and 6 high at the knob's foot, one pixel in from its left
// and bottom edges, clear of the knob's face figures at its top.
TEST_F(ConsoleTrackStripsUi, ALevelKnobInAGangShowsTheMarkAtItsFoot) {
    const UiWindow pane = Pane();
    const UiWindow lead = TrackStrips(*ui)[0];
    // Row 1: the knob 2 pixels in from the strip's left and the row's top, its read-out right under it.
    const int top1 = RowTops(pane, false).top0 - 34 - 171;
    const int knobLeft = lead.x + 2, knobTop = top1 + 2;
    const auto away = [&] { return ui->MouseMove(pane.x + pane.width / 2, pane.y + 4); };
    ASSERT_TRUE(away()) << ui->Error();
    const UiScreenshot before = ui->Screenshot();
    const talvotest::FieldBox level = talvotest::FindReadOutField(before, lead.x + 1, lead.x + 5, knobTop + 8, top1 + 171);
    ASSERT_TRUE(level.found()) << "no level read-out under the knob";
    ASSERT_EQ(level.left, knobLeft) << "the read-out starts under the knob";
    const int knobRight = level.right, knobBottom = level.top - 1;
    ASSERT_GT(knobBottom - knobTop, 12) << "a knob taller than its mark";

    ASSERT_TRUE(ui->Click(knobLeft + (knobRight - knobLeft) / 2, knobTop + (knobBottom - knobTop) / 2, 3) &&
                !ui->WaitMenu("&Gang").empty() && ui->Key("g") && !ui->WaitMenu("New Gang...").empty() &&
                ui->Key("Return") && ui->WaitWindow("Gang Properties"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Type("Levels") && ui->Key("Return") && ui->WaitNoWindow("Gang Properties") && ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(away()) << ui->Error();
    int left = 0, top = 0, right = -1, bottom = -1;
    const auto changed = [&](const UiScreenshot& after) {
        left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        for (int y = knobTop - 4; y <= knobBottom; ++y)
            for (int x = knobLeft - 4; x <= knobRight + 4; ++x)
                if ((before.At(x, y) & 0xFFFFFF) != (after.At(x, y) & 0xFFFFFF))
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        return right >= left;
    };
    ASSERT_TRUE(ui->WaitFor("the gang mark", [&] { return changed(ui->Screenshot()); }));
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    changed(ui->Screenshot());
    const std::string knob = " on the knob " + std::to_string(knobLeft) + "," + std::to_string(knobTop) + ".." +
                             std::to_string(knobRight) + "," + std::to_string(knobBottom);
    EXPECT_EQ(left, knobLeft + 1) << "mark " << left << ".." << right << knob;
    EXPECT_EQ(right, knobLeft + 8) << "mark " << left << ".." << right << knob;
    EXPECT_EQ(bottom, knobBottom - 1) << "mark " << top << ".." << bottom << knob;
    EXPECT_EQ(top, knobBottom - 6) << "mark " << top << ".." << bottom << knob;
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// Float from the console's own window menu moves it into a window of its own, and Dock in Main
// Window back into the main window: each time the console comes back with the same strips, in
// the same order, and its track column as wide as the user made it.
TEST_F(ConsoleTrackStripsUi, FloatedAndDockedBackTheConsoleKeepsItsStripsAndColumn) {
    const UiWindow pane = WidePane();
    ASSERT_TRUE(pane) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const std::string kinds = Kinds();
    const int width = pane.width;
    ASSERT_EQ(TrackStrips(*ui).size(), 3u);
    const std::string title = "strips.tvp - Console";
    const auto move = [&](const std::string& item) {
        const UiWindow frame = ui->WaitWindow(title);
        if (!frame || !ui->Click(frame.x + 8, frame.y + 8)) return ::testing::AssertionFailure() << ui->Error();
        const std::vector<talvotest::UiMenuItem> items = ui->WaitMenu(item);
        for (const auto& i : items)
            if (i.text == item) {
                if (!i.enabled || !ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) || !ui->WaitMenuClosed())
                    return ::testing::AssertionFailure() << item << ": " << ui->Error();
                if (!ui->WaitFor("the console in its new window", [&] {
                        const UiWindow now = ui->WaitWindow(title);
                        return now && now.id != frame.id;
                    }))
                    return ::testing::AssertionFailure() << item << ": the console stayed in its window " << ui->WindowList();
                return ::testing::AssertionSuccess();
            }
        std::string texts;
        for (const auto& i : items) texts += "[" + i.text + "]";
        return ::testing::AssertionFailure() << "no " << item << " in " << texts;
    };
    for (const char* item : {"Float", "Dock in Main Window"}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(move(item));
        ASSERT_TRUE(ui->WaitFor("three track strips", [&] { return TrackStrips(*ui).size() == 3; })) << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        EXPECT_EQ(Kinds(), kinds);
        EXPECT_EQ(TrackOrder(*ui), "Lead Bass Pad");
        EXPECT_EQ(Pane().width, width) << "the track column";
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A strip dragged onto another moves its track there, one step of the history. The console's
// state block starts with version 1 and four reserved words; the track column's width comes back
// with the project; an older console's block opens the console with its strips made anew and the
// column at its first width; a block of an unknown version, or one whose strip settings are
// damaged, is refused, and the user told.
TEST_F(ConsoleTrackStripsUi, ADraggedStripMovesItsTrackAndTheLayoutComesBack) {
    ASSERT_TRUE(ui->WaitFor("the track order", [&] { return TrackOrder(*ui) == "Lead Bass Pad"; })) << TrackOrder(*ui);
    UiWindow pane = Pane();
    const int firstWidth = pane.width;
    ASSERT_TRUE(ui->Drag(pane.x + pane.width + 3, pane.CentreY(), pane.x + pane.width + 120, pane.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the wider column", [&] { return Pane().width >= 3 * 76; })) << ui->WindowList();
    pane = Pane();
    const int wide = pane.width;
    std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    // By the strip's ground: the level row under its knob.
    const int ground = RowTops(pane, false).top0 - 34 - 30;
    ASSERT_TRUE(ui->Drag(strips[0].x + 30, ground, strips[2].x + 30, ground)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the moved track", [&] { return TrackOrder(*ui) == "Bass Pad Lead"; })) << TrackOrder(*ui);
    ASSERT_TRUE(ui->OpenMenu("eu")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the move undone", [&] { return TrackOrder(*ui) == "Lead Bass Pad"; })) << TrackOrder(*ui);
    ASSERT_TRUE(ui->OpenMenu("er")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the move redone", [&] { return TrackOrder(*ui) == "Bass Pad Lead"; })) << TrackOrder(*ui);
    ASSERT_EQ(TrackStrips(*ui).size(), 3u) << "the strips are kept, not lost, when the tracks move";
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();

    const std::string saved = talvotest::ReadFileBytes(project);
    const size_t at = saved.find(kConsoleType);
    ASSERT_NE(at, std::string::npos) << "the console's state block";
    EXPECT_EQ(saved.substr(at + 16 + 4, 20), std::string("\x01\0\0\0", 4) + std::string(16, '\0'))
        << "version 1 and four reserved words";

    // Reopened: the track column as wide as it was saved.
    const auto reopen = [&](const std::string& bytes, const char* what) {
        const std::string copy = home.file(std::string(what) + ".tvp");
        std::ofstream(copy, std::ios::binary) << bytes;
        auto again = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{copy});
        again->SetDeadline(20000);
        return again;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int width;
        bool refused;
    };
    std::string older = saved, unknown = saved, damaged = saved;
    older.replace(at, 16, kOlderConsoleType);
    unknown[at + 16 + 4] = '\x02';
    // The strips' settings, after the version and the reserved words, under a tag that is not theirs.
    damaged[at + 16 + 4 + 20] = char(damaged[at + 16 + 4 + 20] ^ 0xFF);
    const Case cases[] = {{"same", saved, wide, false},
                          {"older", older, firstWidth, false},
                          {"unknown", unknown, 0, true},
                          {"damaged", damaged, 0, true}};
    for (const Case& c : cases) {
        auto again = reopen(c.bytes, c.what);
        ASSERT_TRUE(again->Start()) << c.what << ": " << again->Error();
        const std::string title = std::string(c.what) + ".tvp - Console";
        if (c.refused) {
            // The refused block is told, and nothing of it is applied.
            EXPECT_TRUE(again->WaitWindow("The window layout saved with " + std::string(c.what) + ".tvp could not be restored"))
                << again->WindowList();
            continue;
        }
        ASSERT_TRUE(again->WaitWindow(title)) << c.what << again->WindowList();
        ASSERT_TRUE(again->WaitFor("three strips", [&] { return TrackStrips(*again).size() == 3; })) << c.what;
        ASSERT_TRUE(again->WaitIdle()) << again->Error();
        EXPECT_EQ(again->WaitWindow("trackpane").width, c.width) << c.what;
        EXPECT_EQ(again->Quit(), 0) << c.what << again->Error();
    }
}

using talvotest::FindStripMeter;
using talvotest::MeterBox;

// A tone imported onto a new audio track of the song, played to the virtual wave output, and the
// console opened with its track column widened by its bar to show the four strips: one audio strip
// beside the three MIDI strips, with its meter found on the screen before the tone plays.

// The console fits its window to the module rows it shows, keeping its bottom edge: the strip
// height is the rows' heights and the 40-pixel name band, and a fitted track pane holds exactly
// that and its 2-pixel rim. Row 4 (171 pixels, 324 large) is stepped from the label column: shown,
// the console grows upward by it; large, it would rise above the main window's client area and
// stops at its top; hidden, it shrinks back. With Shift held the rows change but the window does
// not. Through every step the console keeps its three strips at their columns and widths, each as
// tall as the rows, and while the window holds them whole each shows its name as before. The
// floating console, a frame of another kind, fits the same way.
TEST_F(ConsoleTrackStripsUi, TheConsoleFitsItsHeightToTheRowsItShows) {
    const std::string title = "strips.tvp - Console";
    // Rows 0, 9, 1, 2, 3, 5 and 8 at their first heights, and the name band.
    const int base = 19 + 34 + 171 + 23 + 34 + 71 + 42 + 40;
    const UiWindow track = ui->WaitWindow("strips.tvp - Track");
    ASSERT_TRUE(track) << ui->WindowList();
    // The track window opened first, at the top left of the main window's client area.
    const int clientTop = track.y;
    auto stepRow4 = [&](const std::string& modifier) {
        const UiWindow labels = ui->WaitWindow("modulelabels");
        const int x = labels.x + labels.width / 4, y = labels.y + labels.height - 2 - 4 * 16 - 8;
        return labels && (modifier.empty() ? ui->Click(x, y) : ui->ClickWith(x, y, modifier)) && ui->WaitIdle();
    };
    auto rect = [](const UiWindow& w) {
        return std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" + std::to_string(w.height);
    };
    // The strips as the pane holds them: each one's kind, its place from the pane's top left and
    // its width; and their heights: the pane's, or the rows' and the name band's when those are
    // taller. A fit that kept its old strips at their old height, or lost one, shows here.
    auto stripPlaces = [&] {
        const UiWindow pane = Pane();
        std::string places;
        for (const UiWindow& s : TrackStrips(*ui))
            places += "[" + s.name + " " + std::to_string(s.x - pane.x) + "," + std::to_string(s.y - pane.y) + " " +
                      std::to_string(s.width) + "]";
        return places;
    };
    auto stripHeights = [&] {
        std::vector<int> heights;
        for (const UiWindow& s : TrackStrips(*ui)) heights.push_back(s.height);
        return heights;
    };
    // The strips' name fields, in the band at the pane's foot while the strips fit in it.
    auto nameFields = [&] {
        const UiScreenshot shot = ui->Screenshot();
        const UiWindow pane = Pane();
        std::vector<std::vector<uint32_t>> fields;
        for (const UiWindow& s : TrackStrips(*ui)) fields.push_back(talvotest::NameFieldPixels(shot, s, pane));
        return fields;
    };
    // After a step: the strips where they were, as tall as the pane or the rows with row 4 at
    // that height and, when the window holds them whole, each showing its name as before.
    auto keptStrips = [&](const std::string& places, const std::vector<std::vector<uint32_t>>& names, int row4, bool whole,
                          const char* step) {
        EXPECT_EQ(stripPlaces(), places) << step;
        EXPECT_EQ(stripHeights(), std::vector<int>(3, std::max(Pane().height, base + row4))) << step;
        if (whole) {
            EXPECT_TRUE(ui->WaitFor("the strips' names drawn", [&] { return nameFields() == names; })) << step;
        }
    };
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "in the main window");
        if (floating) {
            const UiWindow frame = ui->WaitWindow(title);
            ASSERT_TRUE(frame && ui->Click(frame.x + 8, frame.y + 8)) << ui->Error();
            bool chosen = false;
            for (const auto& i : ui->WaitMenu("Float"))
                if (i.text == "Float")
                    chosen = i.enabled && ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed();
            ASSERT_TRUE(chosen) << ui->Error();
            ASSERT_TRUE(ui->WaitFor("the floating console", [&] {
                const UiWindow now = ui->WaitWindow(title);
                return now && now.id != frame.id && TrackStrips(*ui).size() == 3;
            })) << ui->WindowList();
            ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        }
        // Shown: fitted to the rows with row 4, the bottom edge where it was.
        UiWindow was = ui->WaitWindow(title);
        const std::string places = stripPlaces();
        // Before the first fit the strips fill whatever height the window was given.
        ASSERT_EQ(stripHeights().size(), 3u) << places;
        const std::vector<std::vector<uint32_t>> names = nameFields();
        ASSERT_NE(names[0], names[1]) << "Lead and Bass";
        ASSERT_TRUE(stepRow4(""));
        keptStrips(places, names, 171, true, "row 4 shown");
        UiWindow now = ui->WaitWindow(title), pane = Pane();
        EXPECT_EQ(pane.height, base + 171 + 2) << rect(was) << " -> " << rect(now);
        EXPECT_EQ(now.y + now.height, was.y + was.height) << rect(was) << " -> " << rect(now);
        EXPECT_EQ(now.x, was.x);
        EXPECT_EQ(now.width, was.width);
        const UiWindow fitted = now;
        // The rest of the frame around the pane, whatever its caption and edges.
        const int frameRest = fitted.height - pane.height;

        // Large with Shift held: the rows grow, the window stays.
        ASSERT_TRUE(stepRow4("shift"));
        now = ui->WaitWindow(title);
        EXPECT_EQ(rect(now), rect(fitted)) << "Shift held";
        keptStrips(places, names, 324, false, "row 4 large, Shift held");
        // Hidden: fitted to the rows without row 4, 171 lower than the shown fit.
        ASSERT_TRUE(stepRow4(""));
        now = ui->WaitWindow(title), pane = Pane();
        EXPECT_EQ(pane.height, base + 2) << rect(fitted) << " -> " << rect(now);
        EXPECT_EQ(now.height, fitted.height - 171) << rect(fitted) << " -> " << rect(now);
        EXPECT_EQ(now.y + now.height, fitted.y + fitted.height);
        keptStrips(places, names, 0, true, "row 4 hidden");
        // Shown again: the first fit back.
        ASSERT_TRUE(stepRow4(""));
        EXPECT_EQ(rect(ui->WaitWindow(title)), rect(fitted));
        keptStrips(places, names, 171, true, "row 4 shown again");
        // Large: 324 pixels would take the top above the client area's; it stops there.
        ASSERT_TRUE(stepRow4(""));
        now = ui->WaitWindow(title), pane = Pane();
        const int wanted = base + 324 + 2 + frameRest;
        const int top = floating ? 0 : clientTop;
        EXPECT_EQ(now.y + now.height, fitted.y + fitted.height);
        EXPECT_EQ(now.y, std::max(top, fitted.y + fitted.height - wanted)) << rect(now);
        keptStrips(places, names, 324, now.height == wanted, "row 4 large");
        // Back to hidden for the next host.
        ASSERT_TRUE(stepRow4(""));
        keptStrips(places, names, 0, true, "row 4 hidden for the next host");
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}


// With two MIDI outputs and a MIDI input in the program's settings, a MIDI strip's output selector
// (row 0) offers both outputs and its input selector (row 8) the input's channels. Each choice is
// one step of the history: undone, the save is the one before it byte for byte, and redone the
// one after. The project saved with both opens with that strip's output and input as chosen and
// the next strip's as they were, and plays that track's note to the output chosen.
class ConsoleMidiPortsUi : public ConsoleTrackStripsUi {
protected:
    void WriteSettings() override {
        std::ofstream(home.file("REDOZO.INI"))
            << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
            << "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
    }
};

// The items of the menu a click on a selector's arrow opens (and of its submenu when one is
// named), the menus closed again; empty when they did not open.
std::vector<talvotest::UiMenuItem> SelectorMenu(UiSession& ui, int x, int y, const std::string& item,
                                                const std::string& submenu = "") {
    if (!ui.Click(x, y)) return {};
    std::vector<talvotest::UiMenuItem> items = ui.WaitMenu(item);
    if (!submenu.empty()) {
        const talvotest::UiMenuItem* sub = nullptr;
        for (const auto& i : items)
            if (i.text == submenu) sub = &i;
        if (!sub || !ui.Click((sub->left + sub->right) / 2, (sub->top + sub->bottom) / 2)) return {};
        items = ui.WaitMenu("All Channels");
    }
    if (!ui.Key("Escape") || (!submenu.empty() && !ui.Key("Escape")) || !ui.WaitMenuClosed()) return {};
    return items;
}

std::string CheckedItems(const std::vector<talvotest::UiMenuItem>& items) {
    std::string checked;
    for (const auto& i : items)
        if (i.checked) checked += "[" + i.text + "]";
    return checked;
}

TEST_F(ConsoleMidiPortsUi, TheStripsInputAndOutputSelectorsSetTheTracksPortsAsOneStepEach) {
    const UiWindow pane = Pane();
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const Rows rows = RowTops(pane, false);
    // The selectors' arrows, 6 pixels in from the strip's inner right edge, in the middle of
    // their 16-pixel height 2 below their row's top.
    const auto arrowX = [](const UiWindow& strip) { return strip.x + strip.width - 2 - 6; };
    const int outputY = rows.top0 + 2 + 8, inputY = rows.top8 + 2 + 8;
    const UiWindow lead = strips[0];
    // The item, chosen from the menu (or its submenu) a click on the arrow opens.
    const auto choose = [&](int y, const std::string& item, const std::string& submenu) {
        if (!ui->Click(arrowX(lead), y)) return false;
        std::vector<talvotest::UiMenuItem> items = ui->WaitMenu(submenu.empty() ? item : submenu);
        if (!submenu.empty()) {
            for (const auto& i : items)
                if (i.text == submenu && !ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2)) return false;
            items = ui->WaitMenu(item);
        }
        for (const auto& i : items)
            if (i.text == item)
                return i.enabled && ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed() &&
                       ui->WaitIdle();
        return false;
    };
    const std::vector<talvotest::UiMenuItem> outputs = SelectorMenu(*ui, arrowX(lead), outputY, "2-Virtual MIDI Out 2");
    ASSERT_FALSE(outputs.empty()) << ui->Error();
    EXPECT_EQ(CheckedItems(outputs), "[1-Virtual MIDI Out 1]") << "the track plays on the first output";
    const std::vector<talvotest::UiMenuItem> inputs = SelectorMenu(*ui, arrowX(lead), inputY, "Virtual MIDI In 1", "Virtual MIDI In 1");
    ASSERT_FALSE(inputs.empty()) << ui->Error();
    EXPECT_EQ(CheckedItems(inputs), "") << "no channel of the input yet";

    struct Choice {
        const char* what;
        int y;
        const char* item;
        const char* submenu;
    };
    const Choice choices[] = {
        {"output", outputY, "2-Virtual MIDI Out 2", ""},
        {"input", inputY, "Channel 3", "Virtual MIDI In 1"},
    };
    ASSERT_TRUE(Save()) << ui->Error();
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        // The last save: the first one, or the previous choice redone.
        const std::string before = Saved();
        ASSERT_TRUE(choose(c.y, c.item, c.submenu)) << ui->Error();
        ASSERT_TRUE(Save()) << ui->Error();
        ASSERT_NO_FATAL_FAILURE(ExpectOneStep(before));
    }
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();

    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    again.SetDeadline(20000);
    const std::string capture = home.file("midi-capture.txt");
    again.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(again.Start() && again.OpenMenu("vc") && again.WaitWindow("strips.tvp - Console")) << again.Error();
    ASSERT_TRUE(again.WaitFor("three track strips", [&] { return TrackStrips(again).size() == 3; }) && again.WaitIdle());
    const std::vector<UiWindow> reopened = TrackStrips(again);
    const Rows rowsAgain = RowTops(again.WaitWindow("trackpane"), false);
    const int outputAgain = rowsAgain.top0 + 2 + 8, inputAgain = rowsAgain.top8 + 2 + 8;
    EXPECT_EQ(CheckedItems(SelectorMenu(again, arrowX(reopened[0]), outputAgain, "2-Virtual MIDI Out 2")),
              "[2-Virtual MIDI Out 2]");
    EXPECT_EQ(CheckedItems(SelectorMenu(again, arrowX(reopened[0]), inputAgain, "Virtual MIDI In 1", "Virtual MIDI In 1")),
              "[Channel 3]");
    EXPECT_EQ(CheckedItems(SelectorMenu(again, arrowX(reopened[1]), outputAgain, "2-Virtual MIDI Out 2")),
              "[1-Virtual MIDI Out 1]");
    EXPECT_EQ(CheckedItems(SelectorMenu(again, arrowX(reopened[1]), inputAgain, "Virtual MIDI In 1", "Virtual MIDI In 1")),
              "");
    // Played, the reopened project sends Lead's note to the second output and the others' to the
    // first.
    const auto sent = [&](int output) {
        std::vector<int> keys = talvotest::CapturedNotesSent(capture, output);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    };
    ASSERT_TRUE(again.OpenMenu("tp")) << again.Error();
    EXPECT_TRUE(again.WaitFor("the three notes played", [&] { return sent(0).size() + sent(1).size() >= 3; }))
        << again.Error();
    ASSERT_TRUE(again.StopTransport()) << again.Error();
    EXPECT_EQ(sent(1), std::vector<int>{60}) << "Lead on the second output";
    EXPECT_EQ(sent(0), (std::vector<int>{40, 64})) << "Bass and Pad on the first";
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

class ConsoleAudioTrackStripUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("csvmidi");
        ASSERT_TRUE(Open());
        silent = ui->Screenshot();
        meter = FindStripMeter(silent, audio);
        ASSERT_GE(meter.left, 0) << "the audio strip's meter";
    }
    ::testing::AssertionResult Open() {
        const std::string csv = home.file("song.csv"), song = home.file("song.mid"), tone = home.file("tone.wav");
        std::ofstream(csv) << kTrackSong;
        if (!talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ||
            !talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -6").Ok())
            return ::testing::AssertionFailure() << "the song and the tone";
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_WAVE_OUT", home.file("out.wav"));
        if (!ui->Start() || !ui->WaitIdle() || !ui->OpenMenu("fi") || !ui->WaitWindow("Import Audio") ||
            !ui->Key("alt+y") || !ui->WaitIdle() || !ui->Key("alt+n") || !ui->Key("Home shift+End") || !ui->Type(tone) ||
            !ui->Key("Return") || !ui->WaitNoWindow("Import Audio") || !ui->OpenMenu("vc") || !ui->WaitWindow("Console") ||
            !ui->WaitIdle())
            return ::testing::AssertionFailure() << ui->Error() << ui->WindowList();
        // The column is widened by its bar only where the window left a strip out of sight.
        const UiWindow pane = ui->WaitWindow("trackpane");
        if ((TrackStrips(*ui).size() != 4 &&
             !ui->Drag(pane.x + pane.width + 3, pane.CentreY(), pane.x + pane.width + 200, pane.CentreY())) ||
            !ui->WaitFor("four track strips", [&] { return TrackStrips(*ui).size() == 4; }) || !ui->WaitIdle())
            return ::testing::AssertionFailure() << ui->Error() << ui->WindowList();
        for (const UiWindow& w : TrackStrips(*ui))
            if (w.name == "audiotrackstrip") audio = w;
        if (!audio || ui->FindWindows("miditrackstrip").size() != 3u)
            return ::testing::AssertionFailure() << "one audio strip, for the tone's track: " << ui->WindowList();
        return ::testing::AssertionSuccess();
    }
    talvotest::TempDir home;
    std::unique_ptr<UiSession> ui;
    UiWindow audio;
    UiScreenshot silent;
    MeterBox meter;
};

// The audio strip's meter lights while the tone plays.
TEST_F(ConsoleAudioTrackStripUi, AnAudioTracksMeterMovesWhileItPlays) {
    ASSERT_TRUE(ui->OpenMenu("tp")) << ui->Error();
    int lit = 0;
    ASSERT_TRUE(ui->WaitFor("the meter lit", [&] {
        const UiScreenshot shot = ui->Screenshot();
        const int x = (meter.left + meter.right) / 2;
        int highest = meter.bottom;
        for (int y = meter.bottom - 1; y > meter.top + 4; --y)
            if ((shot.At(x, y) & 0xFFFFFF) != (silent.At(x, y) & 0xFFFFFF)) highest = y;
        lit = meter.bottom - highest;
        return lit > 10;
    })) << lit;
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The Tracks menu's track commands with the console open on the song: Solo and Record Arm are
// offered for the current track; while the transport plays Record Arm is greyed and Solo still
// offered; once it stops Record Arm is offered again.
TEST_F(ConsoleAudioTrackStripUi, RecordArmWaitsForTheTransportToStopAndSoloDoesNot) {
    // Whether each item of the Tracks menu is offered, the menu closed again.
    const auto offered = [&](bool* solo, bool* arm) {
        if (!ui->OpenMenu("k")) return false;
        const std::vector<talvotest::UiMenuItem> items = ui->WaitMenu("&Record Arm");
        int found = 0;
        for (const auto& i : items) {
            if (i.text == "S&olo") *solo = i.enabled, ++found;
            if (i.text == "&Record Arm") *arm = i.enabled, ++found;
        }
        return ui->Key("Escape") && ui->WaitMenuClosed() && found == 2;
    };
    bool solo = false, arm = false;
    ASSERT_TRUE(offered(&solo, &arm)) << ui->Error();
    EXPECT_TRUE(solo);
    EXPECT_TRUE(arm);
    ASSERT_TRUE(ui->OpenMenu("tp")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("Record Arm greyed while playing", [&] { return offered(&solo, &arm) && !arm; }))
        << ui->Error();
    EXPECT_TRUE(solo) << "solo is offered while the transport plays";
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
    ASSERT_TRUE(offered(&solo, &arm)) << ui->Error();
    EXPECT_TRUE(solo);
    EXPECT_TRUE(arm) << "Record Arm offered again once stopped";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// Under the audio strip's meter, at the foot of its row, the peak read-out shows the peak the tone reached and keeps it
// when the transport stops. A double click on it, or a click on the meter, clears it and the
// meter's holds: the strip looks as it did before the tone played.
TEST_F(ConsoleAudioTrackStripUi, ADoubleClickOnThePeakReadOutOrAClickOnTheMeterClearsThePeaks) {
    const int top = meter.bottom + 1, right = audio.x + audio.width - 2, left = right - 24;
    const auto readout = [&](const UiScreenshot& shot) { return talvotest::PeakReadoutPixels(shot, audio, meter); };
    // The strip but for the rims of the read-out and the meter, where the control a click focused shows it.
    const auto strip = [&](const UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = audio.y; y < audio.y + audio.height; ++y)
            for (int x = audio.x; x < audio.x + audio.width; ++x) {
                const bool readoutRim = y >= top && y < top + 16 && x >= left && x < right &&
                                        (y == top || y == top + 15 || x == left || x == right - 1);
                const bool meterRim = y >= meter.top && y <= meter.bottom && x >= meter.left && x <= meter.right &&
                                      (y == meter.top || y == meter.bottom || x == meter.left || x == meter.right);
                if (!readoutRim && !meterRim) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
            }
        return pixels;
    };
    const struct {
        const char* what;
        bool doubleClick;
        int x, y;
    } cases[] = {
        {"a double click on the read-out", true, right - 6, top + 8},
        {"a click on the meter", false, (meter.left + meter.right) / 2, (meter.top + meter.bottom) / 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ui->OpenMenu("tp")) << c.what << ui->Error();
        EXPECT_TRUE(ui->WaitFor("the peak read", [&] { return readout(ui->Screenshot()) != readout(silent); }))
            << c.what << ": " << ui->Error();
        ASSERT_TRUE(ui->StopTransport()) << c.what << ui->Error();
        EXPECT_NE(readout(ui->Screenshot()), readout(silent)) << c.what << ": the peak went with the transport";
        ASSERT_TRUE(c.doubleClick ? ui->DoubleClick(c.x, c.y) : ui->Click(c.x, c.y)) << c.what << ui->Error();
        EXPECT_TRUE(ui->WaitFor("the strip as before the tone", [&] { return strip(ui->Screenshot()) == strip(silent); }))
            << c.what << ": " << ui->Error();
    }
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// Every track strip's name field shows its track's name, as the track window's strips do: the MIDI
// strips the names the song's track-name events give, the audio strip the name of the tone's track,
// each centred in its field. A rename in the track window shows in the console: "Bass" renamed
// "Pad", its strip's field is the "Pad" strip's pixel for pixel, and no longer the "Lead" strip's
// (both fields were different before).
TEST_F(ConsoleAudioTrackStripUi, EveryTrackStripShowsItsTracksNameAndARenameFromTheTrackWindow) {
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(TrackOrder(*ui, {"tone", "Lead", "Bass", "Pad"}), "tone Lead Bass Pad") << "the track window's strips";
    for (const UiWindow& strip : strips) {
        const talvotest::NameInk ink = talvotest::NameFieldInk(silent, strip, pane);
        const std::string what = strip.name + " at " + std::to_string(strip.x - pane.x);
        ASSERT_TRUE(ink.found()) << what << ": no name in the field";
        EXPECT_GT(ink.first - 4, 2) << what << ": the name starts at the field's left rim";
        EXPECT_LE(std::abs((ink.first - 4) - (strip.width - 4 - ink.last)), 2)
            << what << ": ink from column " << ink.first << " to " << ink.last << " of " << strip.width;
    }
    const auto field = [&](const UiScreenshot& shot, size_t i) { return talvotest::NameFieldPixels(shot, strips[i], pane); };
    ASSERT_NE(field(silent, 2), field(silent, 3)) << "Bass and Pad";
    ASSERT_NE(field(silent, 2), field(silent, 1)) << "Bass and Lead";

    // The track window in front, its "Bass" strip's name edited in place.
    const UiWindow window = ui->WaitWindow("song.mid* - Track"), bass = ui->WaitWindow("Bass");
    ASSERT_TRUE(window && bass) << ui->WindowList();
    ASSERT_TRUE(ui->Click(window.x + 200, window.y + 12)) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    constexpr int kNameLeft = 35 + 2 + 2;
    ASSERT_TRUE(ui->DoubleClick(bass.x + kNameLeft + 10, bass.y + 9)) << ui->Error();
    ASSERT_TRUE(ui->Type("Pad") && ui->Key("Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("two strips named Pad", [&] { return talvotest::ShownStrips(*ui, {"Pad"}).size() == 2; }))
        << ui->WindowList();
    EXPECT_TRUE(ui->WaitFor("the console's Bass strip showing Pad", [&] {
        const UiScreenshot shot = ui->Screenshot();
        return field(shot, 2) == field(shot, 3);
    })) << ui->Error();
    const UiScreenshot renamed = ui->Screenshot();
    EXPECT_NE(field(renamed, 2), field(renamed, 1)) << "the renamed strip shows Lead's name";
    EXPECT_EQ(field(renamed, 1), field(silent, 1)) << "the Lead strip changed when another track was renamed";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}


// Every track strip's text in the console's styles, each colour taken from the screen colour
// table: the level read-out under the knob writes its value centred in colour 100 (0x000000) on
// its grey field, and the name field its track's name in the strip kind's name colour (230 for an
// audio track, 231 for a MIDI one, both 0x404040) on its light face: no ink beyond that colour
// and the darkest within a quarter of the way from it to the face.
TEST_F(ConsoleAudioTrackStripUi, EachTrackStripWritesItsLevelAndNameInTheConsolesColours) {
    constexpr uint32_t kValueText = 0x000000, kNameText = 0x404040;
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    const int band = pane.y + pane.height - 40, top1 = band - 19 - 34 - 171;
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 4u);
    for (const UiWindow& strip : strips) {
        const std::string what = strip.name + " at " + std::to_string(strip.x - pane.x);
        const talvotest::FieldBox level = talvotest::FindReadOutField(silent, strip.x + 1, strip.x + 5, top1 + 20, top1 + 80);
        ASSERT_TRUE(level.found()) << what << ": no level read-out";
        EXPECT_EQ(talvotest::ReadOutInkFault(silent, level, kValueText), "") << what;
        // The name's ink against each row's face.
        int darkest = 255, face = 0, astray = 0, ink = 0;
        for (int y = band + 4; y < band + 16; ++y) {
            const uint32_t rowFace = talvotest::CommonColour(silent, strip.x + 4, y, strip.x + strip.width - 4, y + 1);
            for (int x = strip.x + 4; x < strip.x + strip.width - 4; ++x) {
                const uint32_t p = silent.At(x, y) & 0xFFFFFF;
                if (p == rowFace) continue;
                ++ink;
                for (int shift : {0, 8, 16})
                    if (talvotest::Channel(p, shift) < talvotest::Channel(kNameText, shift) - 1 ||
                        talvotest::Channel(p, shift) > talvotest::Channel(rowFace, shift) + 1)
                        ++astray;
                if (talvotest::Channel(p, 8) < darkest) darkest = talvotest::Channel(p, 8), face = talvotest::Channel(rowFace, 8);
            }
        }
        ASSERT_GT(ink, 0) << what << ": no name";
        EXPECT_EQ(astray, 0) << what << ": name ink beyond the face or the name colour";
        EXPECT_LE(darkest - talvotest::Channel(kNameText, 8), (face - talvotest::Channel(kNameText, 8)) / 4)
            << what << ": the darkest ink " << darkest << " on the face " << face;
    }
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The audio strip's controls, each driven as a user does it, heard in the mix exported after it
// (sox's figures, each against the export before it): "-6.0" typed into the level read-out takes
// both sides 6 dB down; "25%" typed into the trim slider 9 dB more (the engine takes (trim - 0.5)
// x 36 dB); "100L" typed into the pan read-out leaves the left side as it was and the right
// silent; the mute key silences the track. (The export plays a copy of the project, whose
// track records are made anew: the trim has to come from the strip.)
TEST_F(ConsoleAudioTrackStripUi, EachControlOfTheAudioStripIsHeardInTheExportedMix) {
    const UiWindow pane = ui->WaitWindow("trackpane");
    const int band = pane.y + pane.height - 40, top1 = band - 19 - 34 - 171, top2 = top1 - 23;
    const Rows rows = RowTops(pane, false);
    auto named = [&](const std::string& name, bool shown) {
        return ui->WaitFor("a window named " + name, [&] { return talvotest::HasWindowNamed(*ui, name) == shown; });
    };
    auto typed = [&](const std::string& was, const std::string& text) {
        return named(was, true) && ui->Type(text) && ui->Key("Return") && named(text, false) && ui->WaitIdle();
    };
    // The RMS level in dB of one side of an export (1 left, 2 right); -240 for silence.
    auto sideDb = [](const std::string& wav, int side) {
        const double rms = talvotest::SoxStat(wav, "remix " + std::to_string(side), "RMS *amplitude");
        return 20.0 * std::log10(std::max(rms, 1e-12));
    };
    struct Row {
        const char* what;
        std::function<bool()> act;
        double left, right;  // dB against the export before; NAN: silent
    };
    const Row cases[] = {
        {"level read-out", [&] { return ui->DoubleClick(audio.x + 2 + 8, top1 + 2 + 32 + 8) && typed("0.0", "-6.0"); }, -6.0, -6.0},
        {"trim slider",
         [&] {
             return ui->Click(audio.CentreX(), rows.top8 + 2 + 18 + 3 + 8) && ui->WaitIdle() && ui->Key("Return") &&
                    typed("50%", "25%");
         },
         -9.0, -9.0},
        {"pan read-out",
         [&] { return ui->Click(audio.CentreX(), top2 + 2 + 8) && ui->WaitIdle() && ui->Key("Return") && typed("C", "100L"); },
         0.0, NAN},
        {"mute key",
         [&] {
             const int x = audio.x + 7 + 10, y = rows.top3 + 34 - 14 + 1 - 2 + 7;
             return ui->Click(x, y) &&
                    ui->WaitFor("the mute lit", [&] { return talvotest::FindColourArea(ui->Screenshot(), audio, kMuteLit).found(); }) &&
                    ui->WaitIdle();
         },
         NAN, NAN},
    };
    std::string last = home.file("mix0.wav");
    ASSERT_TRUE(talvotest::ExportUndithered(*ui, last)) << ui->Error();
    ASSERT_GT(sideDb(last, 1), -20.0) << "the tone is in the mix";
    int n = 0;
    for (const Row& row : cases) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.act()) << ui->Error() << ui->WindowList();
        const std::string mix = home.file("mix" + std::to_string(++n) + ".wav");
        ASSERT_TRUE(talvotest::ExportUndithered(*ui, mix)) << ui->Error();
        const double sides[2] = {row.left, row.right};
        for (int side = 1; side <= 2; ++side) {
            const double was = sideDb(last, side), now = sideDb(mix, side);
            if (std::isnan(sides[side - 1]))
                EXPECT_LT(now, -90.0) << "side " << side << " silent";
            else
                EXPECT_NEAR(now - was, sides[side - 1], 0.2) << "side " << side;
        }
        last = mix;
    }
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The audio strip's output selector: New Stereo Bus sends the track to a new bus, whose strip
// comes into the bus pane. Before the choice the tone is in the exported mix (it plays to the
// mains); after it, with that bus muted from its strip, the mix is silent.
TEST_F(ConsoleAudioTrackStripUi, TheOutputSelectorSendsTheTrackToANewBus) {
    const UiWindow pane = ui->WaitWindow("trackpane"), buses = ui->WaitWindow("buspane");
    ASSERT_TRUE(pane && buses) << ui->WindowList();
    auto leftDb = [](const std::string& wav) {
        return 20.0 * std::log10(std::max(talvotest::SoxStat(wav, "remix 1", "RMS *amplitude"), 1e-12));
    };
    const std::string alone = home.file("alone.wav"), routed = home.file("routed.wav");
    ASSERT_TRUE(talvotest::ExportUndithered(*ui, alone)) << ui->Error();
    ASSERT_GT(leftDb(alone), -20.0) << "the tone plays to the mains";

    // The selector in row 0, 2 under its top and 17 high.
    const int band = pane.y + pane.height - 40;
    ASSERT_TRUE(ui->Click(audio.CentreX(), band - 19 + 2 + 8)) << ui->Error();
    bool chosen = false;
    for (const auto& i : ui->WaitMenu("New Stereo Bus"))
        if (i.text == "New Stereo Bus")
            chosen = i.enabled && ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed();
    ASSERT_TRUE(chosen) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the new bus's strip", [&] { return !ui->FindWindows("busstrip").empty(); }) && ui->WaitIdle())
        << ui->WindowList();
    const UiWindow bus = ui->FindWindows("busstrip").front();
    constexpr uint32_t kBusMuteDark = 0x104A5A;
    const talvotest::ColourArea mute = talvotest::FindColourArea(ui->Screenshot(), bus, kBusMuteDark);
    ASSERT_TRUE(mute.found()) << "the bus strip's mute key";
    ASSERT_TRUE(ui->Click(mute.cx(), mute.cy())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the bus's mute lit", [&] { return talvotest::FindColourArea(ui->Screenshot(), bus, kMuteLit).found(); }));
    ASSERT_TRUE(ui->WaitIdle() && talvotest::ExportUndithered(*ui, routed)) << ui->Error();
    EXPECT_LT(leftDb(routed), -90.0) << "the track plays through the muted bus";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}


// A song of forty alike tracks: the console's track pane shows a few of their strips and scrolls
// over the rest under the bar below it, the main outputs' strips whole beside it. Scrolled to its right end, the last strips stand at the
// columns their widths give them counted back from the pane's right edge, the last drawn above its
// name band as the second was at the left (the first is the current track's); back at the left
// the first strips stand and look as before; and the solo key of the last one solos
// the last track alone in the saved project.
TEST(ConsoleManyTrackStripsUi, StripsScrolledIntoSightStandAtTheirColumnsAndWork) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    constexpr int kTracks = 40, kWidth = 76;
    std::string csv = "0, 0, Header, 1, " + std::to_string(kTracks + 1) + ", 96\n" +
                      "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int t = 2; t <= kTracks + 1; ++t) {
        const std::string n = std::to_string(t) + ", ";
        csv += n + "0, Start_track\n" + n + "0, Title_t, \"T\"\n" + n + "0, Note_on_c, 0, 60, 100\n" + n +
               "96, Note_off_c, 0, 60, 0\n" + n + "96, End_track\n";
    }
    csv += "0, 0, End_of_file\n";
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, csv.c_str());
    ASSERT_FALSE(song.empty());
    const std::string project = home.file("many.tvp");
    std::string error;
    std::unique_ptr<UiSession> ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    ASSERT_LT(pane.width, kTracks * kWidth) << "the strips overflow the pane";
    // The tracks scroll; the main outputs beside them stay in sight, each strip whole in its pane.
    const UiWindow mains = ui->WaitWindow("mainspane");
    ASSERT_TRUE(mains) << ui->WindowList();
    const std::vector<UiWindow> outputs = ui->FindWindows("outputstrip");
    ASSERT_FALSE(outputs.empty()) << ui->WindowList();
    for (const UiWindow& w : outputs)
        EXPECT_TRUE(w.x >= mains.x && w.x + w.width <= mains.x + mains.width)
            << "an output strip at " << w.x << " wide " << w.width << " in the pane at " << mains.x << " wide " << mains.width;
    // The strips in sight, left to right: at the left, the first from the pane's left edge on.
    const auto inSight = [&] {
        std::vector<UiWindow> shown;
        for (const UiWindow& w : TrackStrips(*ui))
            if (w.x < pane.x + pane.width && w.x + w.width > pane.x) shown.push_back(w);
        return shown;
    };
    std::vector<UiWindow> strips = inSight();
    ASSERT_FALSE(strips.empty()) << ui->WindowList();
    for (size_t i = 0; i < strips.size(); ++i) {
        EXPECT_EQ(strips[i].x, pane.x + kWidth * int(i)) << "strip " << i;
        EXPECT_EQ(strips[i].width, kWidth) << "strip " << i;
    }
    ASSERT_GE(strips.size(), 2u);
    const UiWindow first = strips.front();
    // The rows of a strip above its name band as the screen holds them.
    const auto pixels = [&](const UiScreenshot& shot, const UiWindow& strip) {
        std::vector<uint32_t> out;
        for (int y = strip.y; y < std::min(strip.y + strip.height, pane.y + pane.height - 40); ++y)
            for (int x = strip.x; x < strip.x + strip.width; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
        return out;
    };
    const std::vector<UiWindow> atLeft = strips;
    const std::vector<uint32_t> secondPixels = pixels(ui->Screenshot(), strips[1]);

    // The thumb of the bar under the pane dragged past the bar's right end.
    const int barY = pane.y + pane.height + 8;
    const int thumb = pane.x + 17 + (pane.width - 2 * 17) * pane.width / (kTracks * kWidth) / 2;
    ASSERT_TRUE(ui->Drag(thumb, barY, pane.x + pane.width + 200, barY)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the last strip at the pane's right edge", [&] {
        strips = inSight();
        return !strips.empty() && strips.back().x + strips.back().width == pane.x + pane.width;
    })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    strips = inSight();
    ASSERT_GE(strips.size(), 2u);
    for (size_t i = 0; i < strips.size(); ++i) {
        const int fromRight = int(strips.size() - i);
        EXPECT_EQ(strips[i].x, pane.x + pane.width - kWidth * fromRight) << "strip " << i << " from the left";
        EXPECT_EQ(strips[i].width, kWidth);
        EXPECT_EQ(strips[i].height, first.height);
    }
    for (const UiWindow& w : atLeft)
        for (const UiWindow& s : strips) EXPECT_NE(w.id, s.id) << "the strips of the left are out of sight";
    const UiWindow last = strips.back();
    EXPECT_TRUE(pixels(ui->Screenshot(), last) == secondPixels) << "the last strip drawn as the second was";

    // Back at the left end, the first strips stand where they stood, drawn as they were.
    const int endThumb = pane.x + pane.width - 17 - (thumb - pane.x - 17);
    ASSERT_TRUE(ui->Drag(endThumb, barY, pane.x - 200, barY)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the first strip at the pane's left edge", [&] {
        strips = inSight();
        return !strips.empty() && strips.front().x == pane.x;
    })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    strips = inSight();
    ASSERT_EQ(strips.size(), atLeft.size());
    for (size_t i = 0; i < strips.size(); ++i) EXPECT_EQ(strips[i].x, atLeft[i].x) << "strip " << i;
    EXPECT_TRUE(pixels(ui->Screenshot(), strips[1]) == secondPixels) << "the second strip drawn as before";

    // To the right end again for the last strip's solo key.
    ASSERT_TRUE(ui->Drag(thumb, barY, pane.x + pane.width + 200, barY)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the last strip back at the pane's right edge", [&] {
        strips = inSight();
        return !strips.empty() && strips.back().x == last.x && strips.back().id == last.id;
    })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();

    // Solo on the last strip: its key lights, and the save has the last track alone soloed.
    const talvotest::ColourArea solo = talvotest::FindColourArea(ui->Screenshot(), last, kSoloOff);
    ASSERT_TRUE(solo.found()) << "the last strip's solo key";
    ASSERT_TRUE(ui->Click(solo.cx(), solo.cy())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("solo lit", [&] { return talvotest::FindColourArea(ui->Screenshot(), last, kSoloLit).found(); }));
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project)) << ui->Error();
    const std::vector<SoloRecord> records = TrackSoloRecords(talvotest::ReadFileBytes(project));
    ASSERT_EQ(records.size(), size_t(kTracks)) << "a solo record per track";
    int32_t lastKey = INT32_MIN;
    for (const SoloRecord& r : records) lastKey = std::max(lastKey, r.key);
    for (const SoloRecord& r : records) EXPECT_EQ(r.value, r.key == lastKey ? 1.0 : 0.0) << "key " << r.key;
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A track the song leaves unnamed is "Track 2" in the track window, and so in the console: its
// strip's name field holds ink, and the same pixels as the field of a track the song names
// "Track 2" itself; Lead's field differs from both.
TEST(ConsoleUnnamedTrackStripUi, AnUnnamedTracksStripShowsTheNameTheTrackWindowGivesIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* csv =
        "0, 0, Header, 1, 4, 96\n"
        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
        "2, 96, End_track\n"
        "3, 0, Start_track\n3, 0, Note_on_c, 1, 40, 90\n3, 96, Note_off_c, 1, 40, 0\n3, 96, End_track\n"
        "4, 0, Start_track\n4, 0, Title_t, \"Track 2\"\n4, 0, Note_on_c, 2, 64, 80\n4, 96, Note_off_c, 2, 64, 0\n"
        "4, 96, End_track\n"
        "0, 0, End_of_file\n";
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, csv);
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("unnamed.tvp"), &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->WaitFor("three track strips", [&] { return TrackStrips(*ui).size() == 3; })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_EQ(TrackOrder(*ui, {"Lead", "Track 2"}), "Lead Track 2 Track 2") << "the track window's strips";
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    const std::vector<UiWindow> strips = TrackStrips(*ui);
    ASSERT_EQ(strips.size(), 3u);
    const UiScreenshot shot = ui->Screenshot();
    EXPECT_TRUE(talvotest::NameFieldInk(shot, strips[1], pane).found()) << "the unnamed track's field is empty";
    const auto field = [&](size_t i) { return talvotest::NameFieldPixels(shot, strips[i], pane); };
    EXPECT_EQ(field(1), field(2)) << "the unnamed track's field differs from one named Track 2";
    EXPECT_NE(field(1), field(0)) << "the unnamed track's field reads as Lead's";
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A track inserted in front of Lead from its strip's menu moves the unnamed track from second to
// third: the track window calls it "Track 3" then, and its console strip's field shows the same
// pixels as that of a track the song names "Track 3" itself (not so before the insert).
TEST(ConsoleUnnamedTrackStripUi, AnUnnamedTracksStripRenumbersWhenATrackGoesInFrontOfIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* csv =
        "0, 0, Header, 1, 4, 96\n"
        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
        "2, 96, End_track\n"
        "3, 0, Start_track\n3, 0, Note_on_c, 1, 40, 90\n3, 96, Note_off_c, 1, 40, 0\n3, 96, End_track\n"
        "4, 0, Start_track\n4, 0, Title_t, \"Track 3\"\n4, 0, Note_on_c, 2, 64, 80\n4, 96, Note_off_c, 2, 64, 0\n"
        "4, 96, End_track\n"
        "0, 0, End_of_file\n";
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, csv);
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("renumber.tvp"), &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->WaitFor("three track strips", [&] { return TrackStrips(*ui).size() == 3; })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    const auto fields = [&] {
        const UiScreenshot shot = ui->Screenshot();
        std::vector<std::vector<uint32_t>> out;
        for (const UiWindow& strip : TrackStrips(*ui)) out.push_back(talvotest::NameFieldPixels(shot, strip, pane));
        return out;
    };
    const std::vector<std::vector<uint32_t>> before = fields();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_NE(before[1], before[2]) << "Track 2 reads as Track 3 before the insert";

    const UiWindow lead = TrackStrips(*ui)[0];
    ASSERT_TRUE(ui->Click(lead.x + 20, lead.y + 3, 3)) << ui->Error();
    bool chosen = false;
    for (const auto& i : ui->WaitMenu("Insert &MIDI Track"))
        if (i.text == "Insert &MIDI Track")
            chosen = i.enabled && ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui->WaitMenuClosed();
    ASSERT_TRUE(chosen) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("four track strips", [&] { return TrackStrips(*ui).size() == 4; })) << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_EQ(TrackOrder(*ui, {"Track 1", "Lead", "Track 2", "Track 3"}), "Track 1 Lead Track 3 Track 3")
        << "the track window's strips";
    const std::vector<std::vector<uint32_t>> after = fields();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2], after[3]) << "the unnamed track's strip still reads Track 2";
    EXPECT_NE(after[0], after[2]) << "the inserted track's strip reads as the unnamed one's";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

}  // namespace
