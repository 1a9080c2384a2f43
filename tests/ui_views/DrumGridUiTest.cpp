// The piano roll's drum rows as a user meets them: the user's default drum map (eight entries)
// comes with a song file whose drum track names the port after the one hardware output, which is
// the drum map's. The drum rows show a label strip per entry and then one per unmapped note (48,
// then 50), the unmapped rows on a darker ground; each hit stands on the bottom of its row with
// velocity stripes rising above it to the height the velocity gives. Dragging the fourth label
// onto the first moves that entry to the top of the map; a press on a label's name sounds its
// drum through the map and a drag over two labels selects exactly the hits of those rows; the
// mute box mutes the entry (its note is not played) and the solo box lights. Geometry comes from
// the screen: the row height is the period of the label strips' fill, the grid's x is the note
// grid's (96 pixels a quarter note from tick 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "midiplugins/ProjectDrumMap.h"
#include "model/engine/DrumMap.h"
#include "tests/app_audio/DrumMapFile.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char16_t* kNames[8] = {u"Kick", u"Snare", u"Hat", u"Clap", u"Low Tom", u"Open", u"Ride", u"Pedal"};
constexpr int kVelocities[8] = {127, 110, 100, 90, 80, 120, 127, 115};

// One track on the port after the hardware outputs (the drum map's), channel 10: entry i's note
// (36 + i) at 240 i, then the unmapped 50 at 1920 and 48 at 2160.
std::string SongCsv(int outputs = 1) {
    struct Line {
        int tick;
        std::string text;
    };
    std::vector<Line> events;
    auto note = [&](int tick, int key, int velocity) {
        events.push_back({tick, "Note_on_c, 9, " + std::to_string(key) + ", " + std::to_string(velocity)});
        events.push_back({tick + 120, "Note_off_c, 9, " + std::to_string(key) + ", 0"});
    };
    for (int i = 0; i < 8; ++i) note(240 * i, 36 + i, kVelocities[i]);
    note(1920, 50, 100);
    note(2160, 48, 100);
    // csvmidi wants a track's events in time order.
    std::stable_sort(events.begin(), events.end(), [](const Line& a, const Line& b) { return a.tick < b.tick; });
    std::string csv =
        "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Title_t, \"Kit\"\n1, 0, MIDI_port, 1\n"
        "1, 0, Tempo, 500000\n";
    if (outputs != 1) csv.replace(csv.find("MIDI_port, 1"), 12, "MIDI_port, " + std::to_string(outputs));
    for (const Line& e : events) csv += "1, " + std::to_string(e.tick) + ", " + e.text + "\n";
    return csv + "1, 3840, End_track\n0, 0, End_of_file\n";
}

constexpr uint32_t kTrackColour = pianorollui::kTrackColour;
constexpr uint32_t kStripFill = 150 | 151 << 8 | 156 << 16, kWhite = 0xFFFFFF;
constexpr uint32_t kFeedback = pianorollui::kFeedbackColour;
constexpr uint32_t kMuteLit = 255 | 255 << 8 | 192 << 16, kSoloLit = 192 | 255 << 8 | 192 << 16;

int Brightness(uint32_t c) { return static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)); }

class DrumGridUi : public talvotest::EditSongTest {
protected:
    uint32_t At(int x, int y) { return Ui().PixelAt(x, y) & 0xFFFFFF; }
    int RowTop(int r) const { return grid.y + r * row; }
    int LabelCentre(int r) const { return labels.y + r * row + row / 2; }
    int X(int tick) const { return grid.x + tick * 96 / 960; }
    // The top of the velocity column of a hit of the velocity in row r: velocity x (row - 2) times
    // 1/127 in single precision, truncated.
    int StripeTop(int r, int velocity) const {
        const int bottom = RowTop(r) + row - 1;
        return bottom - static_cast<int>(velocity * (row - 2) * static_cast<double>(0.007874016f));
    }
    int BandTop(int r) const { return RowTop(r) + row - 1 - std::min(row, std::max(6, row * 30 / 100)); }
    // A hit of the track's colour in row r at the tick: its top stripe where the velocity puts it,
    // nothing of it just above.
    bool HitAt(int tick, int r, int velocity) {
        const int x = X(tick) + 3, y = StripeTop(r, velocity);
        return At(x, y) == kTrackColour && At(x, y - 1) != kTrackColour && At(x, BandTop(r) + 3) == kTrackColour;
    }
    // The bar part of the hit is darkened by the selection's hatch.
    bool Hatched(int tick, int r) {
        const uint32_t c = At(X(tick) + 3, BandTop(r) + 3);
        return c != kTrackColour && Brightness(c) < Brightness(kTrackColour);
    }
    std::vector<uint32_t> Strip(int r) {
        const talvotest::UiScreenshot shot = Ui().Screenshot();
        std::vector<uint32_t> out;
        for (int y = labels.y + r * row + 2; y < labels.y + (r + 1) * row - 2; ++y)
            for (int x = labels.x + 3; x < labels.x + labels.width - 2; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
        return out;
    }
    bool MeasureRows() {
        const talvotest::UiScreenshot shot = Ui().Screenshot();
        int y = labels.y + 1, n = 0;
        while (y + n < labels.y + labels.height && (shot.At(labels.x + 2, y + n) & 0xFFFFFF) == kStripFill) ++n;
        row = n + 2;
        // The next strip's fill starts one row further down.
        return n > 0 && (shot.At(labels.x + 2, labels.y + row + 1) & 0xFFFFFF) == kStripFill;
    }

    // The drum panes of the open piano roll, at their size.
    bool FindPanes() {
        return Ui().WaitFor("the drum rows show", [&] {
            const std::vector<UiWindow> g = Ui().FindWindows("Piano Roll Drums"), l = Ui().FindWindows("Piano Roll Drum Labels");
            if (g.empty() || l.empty() || g.front().height < 100 || l.front().width < 60) return false;
            grid = g.front();
            labels = l.front();
            return true;
        });
    }

    // The user's default drum map, eight entries on the hardware output, channel 10, the song
    // open, its piano roll showing the drum rows at 20 to 30 pixels a row.
    // The user's default drum map, eight entries on the first hardware output, channel 10, and
    // the program's settings and MIDI outputs for it.
    void WriteKit(int outputs = 1) {
        const std::string maps = home.file("maps");
        std::filesystem::create_directories(maps);
        {
            IUnknown* made = CreateProjectDrumMap();
            ASSERT_NE(made, nullptr);
            IProjectDrumMap* edit = nullptr;
            ASSERT_EQ(made->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&edit)), S_OK);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(edit->AddEntry(36 + i, 0, 9, kNames[i]), S_OK);
            edit->Release();
            ASSERT_TRUE(drummaptest::SaveDrumMap(made, maps + "/Default.map"));
            made->Release();
        }
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
               "  \"NonTalvoDefaultDrumMap\" dword 0x00000001\n"
               "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
               "  \"DrumMapFolder\" sz \""
            << maps << "\"\n";
        if (!patterns.empty())
            std::ofstream(home.file("HKEY_CURRENT_USER.registry"), std::ios::app)
                << "  \"PatternFolder\" sz \"" << patterns << "\"\n";
        capture = home.file("midi-capture.txt");
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        std::ofstream ini(home.file("REDOZO.INI"));
        ini << "[MIDI Output Devices]\n";
        for (int i = 0; i < outputs; ++i) ini << i << "=Virtual MIDI Out " << i + 1 << "\n";
        ini << "MaxOutPort=" << outputs - 1 << "\n";
    }

    // beforeRoll runs once the song is open, before the piano roll opens.
    void OpenKit(int outputs = 1, const std::function<void()>& beforeRoll = {}) {
        WriteKit(outputs);
        if (HasFatalFailure()) return;
        const std::string csv = SongCsv(outputs);
        OpenSong(csv.c_str(), "kit.mid");
        if (!Ready()) return;
        UiSession& ui = Ui();
        if (beforeRoll) beforeRoll();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        ASSERT_TRUE(FindPanes()) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(MeasureRows()) << "no label strips in the drum label column";
        // Rows of 20 to 30 pixels: all ten fit, with room for the velocity stripes above the bars.
        for (int step = 0; step < 6 && (row < 20 || row > 30); ++step) {
            const UiWindow button = ui.WaitWindow(row < 20 ? "Drum Row Zoom In Button" : "Drum Row Zoom Out Button");
            ASSERT_TRUE(button) << ui.Error();
            const int before = row;
            ASSERT_TRUE(ui.Click(button.CentreX(), button.CentreY())) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("other drum rows", [&] { return MeasureRows() && row != before; })) << ui.Error();
        }
        ASSERT_GT(row, 10);
        ASSERT_GE(grid.height, 10 * row) << "row " << row;
    }

    // A button of the piano roll's tool bar, by the frame of the bar's picture it shows.
    bool ClickTool(int image, int dx = 4, int dy = 4) {
        const UiWindow bar = Ui().WaitWindow("Piano Roll Tools");
        int x = 0, y = 0;
        return bar && pianorollui::FindBarImage(Ui().Screenshot(), bar, image, &x, &y) && Ui().Click(x + dx, y + dy);
    }
    static constexpr int kBrushImage = 11, kScrubImage = 12, kEraseImage = 16;

    UiWindow grid, labels;
    int row = 0;
    std::string capture;
    // The patterns folder named in the settings, when not empty.
    std::string patterns;
};

// A row's audition sounds as playback would: the drum track's velocity offset (-20) applied to
// the note and its end, through the map.
TEST_F(DrumGridUi, ARowsAuditionTakesTheTracksVelocityOffset) {
    OpenKit(1, [&] {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("kl") && ui.WaitWindow("Track Velocity Offset")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("-20") && ui.Key("Return") &&
                    ui.WaitNoWindow("Track Velocity Offset"))
            << ui.Error();
    });
    if (!Ready()) return;
    UiSession& ui = Ui();
    const size_t before = pianorollui::NotesSent(capture).size();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(0))) << ui.Error();
    std::vector<std::string> sent;
    ASSERT_TRUE(ui.WaitFor("the audition", [&] {
        sent = pianorollui::NotesSent(capture);
        return sent.size() >= before + 2;
    })) << talvotest::FileBytes(capture);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
              (std::vector<std::string>{"on 36 80", "off 36"}));
}

TEST_F(DrumGridUi, LabelsHitsReorderSelectionMuteSoloAndAudition) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();

    // Ten strips: eight entries, then the two unmapped notes; each has a white name, and all differ.
    std::vector<std::vector<uint32_t>> strips;
    for (int r = 0; r < 10; ++r) {
        strips.push_back(Strip(r));
        EXPECT_NE(std::count(strips.back().begin(), strips.back().end(), kWhite), 0) << "strip " << r;
        for (int q = 0; q < r; ++q) EXPECT_NE(strips[static_cast<size_t>(q)], strips.back()) << q << " and " << r;
    }
    // Below the last strip the column's face.
    EXPECT_NE(At(labels.x + 2, labels.y + 10 * row + 2), kStripFill);
    // The unmapped rows' ground is darker than the entries'.
    const int gx = grid.x + grid.width - 8;
    EXPECT_LT(Brightness(At(gx, RowTop(8) + row / 2)), Brightness(At(gx, RowTop(7) + row / 2)));
    EXPECT_EQ(At(gx, RowTop(9) + row / 2), At(gx, RowTop(8) + row / 2));

    // Every hit at its row, its stripes as high as its velocity says.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(HitAt(240 * i, i, kVelocities[i])) << "entry " << i << ", rows of " << row;
    EXPECT_TRUE(HitAt(2160, 8, 100)) << "note 48";
    EXPECT_TRUE(HitAt(1920, 9, 100)) << "note 50";

    // The fourth label dragged by its left margin onto the first: the entry moves to the top.
    ASSERT_TRUE(ui.MouseDown(labels.x + 1, LabelCentre(3))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(labels.x + 1, LabelCentre(2))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(labels.x + 1, LabelCentre(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the entry moved", [&] { return Strip(0) == strips[3]; })) << ui.Error();
    EXPECT_EQ(Strip(1), strips[0]);
    EXPECT_EQ(Strip(3), strips[2]);
    EXPECT_EQ(Strip(4), strips[4]);
    EXPECT_TRUE(HitAt(720, 0, kVelocities[3]));
    EXPECT_TRUE(HitAt(0, 1, kVelocities[0]));
    EXPECT_TRUE(HitAt(480, 3, kVelocities[2]));
    EXPECT_TRUE(HitAt(2160, 8, 100));

    // A drag over the names of rows 0 and 1 sounds each drum in turn and selects exactly their hits.
    const size_t sentBefore = pianorollui::NotesSent(capture).size();
    ASSERT_TRUE(ui.MouseDown(labels.x + 10, LabelCentre(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(labels.x + 10, LabelCentre(1))) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("rows 0 and 1 selected", [&] { return Hatched(720, 0) && Hatched(0, 1); })) << ui.Error();
    for (int i : {1, 2, 4, 5, 6, 7}) EXPECT_FALSE(Hatched(240 * i, i)) << "entry " << i;
    EXPECT_FALSE(Hatched(2160, 8));
    EXPECT_FALSE(Hatched(1920, 9));
    std::vector<std::string> sent;
    EXPECT_TRUE(ui.WaitFor("the audition ends", [&] {
        sent = pianorollui::NotesSent(capture);
        return sent.size() >= sentBefore + 4;
    })) << talvotest::FileBytes(capture);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(sentBefore), sent.end()),
              (std::vector<std::string>{"on 39 100", "off 39", "on 36 100", "off 36"}));

    // Edit > Delete takes the selected hits out of the song, and only those.
    ASSERT_TRUE(ui.OpenMenu("ed")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Delete &Hole")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
    ASSERT_FALSE(Saved().empty());
    std::set<int> keys;
    for (const std::string& n : pianorollui::Notes(song)) keys.insert(std::stoi(n.substr(0, n.find('@'))));
    EXPECT_EQ(keys, (std::set<int>{37, 38, 40, 41, 42, 43, 48, 50}));

    // Mute on the row of note 37 (now row 2) lights its box; solo on row 4 lights and goes out.
    const int muteX = labels.x + labels.width - 22, muteFill = labels.x + labels.width - 28;
    ASSERT_TRUE(ui.Click(muteX, LabelCentre(2))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("mute lit", [&] { return At(muteFill, labels.y + 2 * row + 3) == kMuteLit; })) << ui.Error();
    const int soloX = labels.x + labels.width - 7, soloFill = labels.x + labels.width - 13;
    ASSERT_TRUE(ui.Click(soloX, LabelCentre(4))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("solo lit", [&] { return At(soloFill, labels.y + 4 * row + 3) == kSoloLit; })) << ui.Error();
    ASSERT_TRUE(ui.Click(soloX, LabelCentre(4))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("solo out", [&] { return At(soloFill, labels.y + 4 * row + 3) != kSoloLit; })) << ui.Error();
    EXPECT_EQ(At(muteFill, labels.y + 2 * row + 3), kMuteLit);

    // Playback through the map: the muted entry's note is not sent, the others are.
    const size_t before = pianorollui::NotesSent(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the last entry played", [&] {
        sent = pianorollui::NotesSent(capture);
        return std::find(sent.begin() + static_cast<long>(std::min(before, sent.size())), sent.end(), "on 43 115") != sent.end();
    })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    const std::vector<std::string> played(sent.begin() + static_cast<long>(before), sent.end());
    EXPECT_NE(std::find(played.begin(), played.end(), "on 38 100"), played.end()) << talvotest::FileBytes(capture);
    EXPECT_EQ(std::find_if(played.begin(), played.end(), [](const std::string& s) { return s.rfind("on 37 ", 0) == 0; }),
              played.end())
        << "the muted entry played";

    // Saved as a project with the window open and reopened: the map's order and mute, the rows'
    // zoom and the hits where they were.
    const std::string project = home.file("kit.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::vector<uint32_t> first = Strip(0), muted = Strip(2);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    for (const auto& [name, value] : environment) session->SetEnvironment(name, value);
    ASSERT_TRUE(session->Start()) << session->Error();
    UiSession& again = Ui();
    if (again.FindWindows("Piano Roll Drums").empty()) {
        ASSERT_TRUE(again.OpenMenu("vr")) << again.Error();
    }
    ASSERT_TRUE(FindPanes()) << again.Error() << again.WindowList();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const int savedRow = row;
    ASSERT_TRUE(MeasureRows());
    EXPECT_EQ(row, savedRow);
    EXPECT_EQ(Strip(0), first);
    EXPECT_EQ(Strip(2), muted);
    EXPECT_EQ(At(muteFill, labels.y + 2 * row + 3), kMuteLit);
    // The deleted hits stay gone; the others are at their rows of the moved map.
    EXPECT_FALSE(HitAt(720, 0, kVelocities[3]));
    EXPECT_TRUE(HitAt(240, 2, kVelocities[1]));
    EXPECT_TRUE(HitAt(480, 3, kVelocities[2]));
    EXPECT_TRUE(HitAt(960, 4, kVelocities[4]));
}

}  // namespace

namespace {

// The note grid's tools in the drum rows, each gesture one undo step that gives the save back
// byte for byte: the draw tool puts a hit of the step length (a quarter) at the velocity last
// chosen (100) where it is clicked, snapped to the sixteenth, on the track's channel; the select
// tool drags a hit by whole rows (taking the note of the row it lands on) and by snapped time; the
// draw tool with Alt held erases the hits it passes; a rubber band selects the hits it touches,
// and Delete removes them.
TEST_F(DrumGridUi, HitsAreDrawnMovedErasedAndSelectedWithTheTools) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = talvotest::FileBytes(song);
    std::set<std::string> original = pianorollui::Notes(song);
    ASSERT_EQ(original.size(), 10u);
    ASSERT_EQ(original.count("37@240+120/110/9"), 1u);
    auto saved = [&] {
        EXPECT_TRUE(ui.Save()) << ui.Error();
        return talvotest::FileBytes(song);
    };
    auto undoneTo = [&](const std::string& what) {
        EXPECT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(saved(), before) << "one undo of the " << what;
    };
    auto with = [&](std::set<std::string> notes, std::initializer_list<const char*> gone,
                    std::initializer_list<const char*> added) {
        for (const char* n : gone) EXPECT_EQ(notes.erase(n), 1u) << n;
        for (const char* n : added) notes.insert(n);
        return notes;
    };
    const int mid = row / 2;

    // The focus into the grid with a click on empty space, then D.
    ASSERT_TRUE(ui.Click(X(3000), RowTop(7) + mid)) << ui.Error();
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, RowTop(2) + mid)) << ui.Error();
    saved();
    EXPECT_EQ(pianorollui::Notes(song), with(original, {}, {"38@2880+960/100/9"}));
    EXPECT_TRUE(ui.WaitFor("the drawn hit shows", [&] { return At(X(2880) + 3, RowTop(2) + row - 3) == kTrackColour; }));
    undoneTo("draw");

    // The select tool: note 37's hit at 240 dragged five rows down and a quarter on lands as
    // note 42 at 1200, its length, velocity and channel kept.
    ASSERT_TRUE(ui.Key("s")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(240) + 3, RowTop(1) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(240) + 20, RowTop(3) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1200) + 3, RowTop(6) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    saved();
    EXPECT_EQ(pianorollui::Notes(song), with(original, {"37@240+120/110/9"}, {"42@1200+120/110/9"}));
    undoneTo("move");

    // Escape in the middle of a drag leaves the song as it was.
    ASSERT_TRUE(ui.MouseDown(X(240) + 3, RowTop(1) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1200) + 3, RowTop(6) + mid)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(saved(), before) << "a cancelled drag moved something";

    // The draw tool with Alt: a sweep from note 36's hit to note 38's erases both, not the hit
    // of note 37 it does not touch.
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("Alt_L")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(0) + 3, RowTop(0) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(240) + 3, RowTop(2) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(480) + 3, RowTop(2) + mid)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("Alt_L")) << ui.Error();
    saved();
    EXPECT_EQ(pianorollui::Notes(song), with(original, {"36@0+120/127/9", "38@480+120/100/9"}, {}));
    undoneTo("erase");

    // A rubber band from empty space over rows 3 to 5 between ticks 600 and 1250 takes the hits
    // of notes 39, 40 and 41 (not 42's at 1440, a row further down); Delete removes them.
    ASSERT_TRUE(ui.Key("s")) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(600), RowTop(3) + 2, X(1250), RowTop(5) + row - 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the band's hits selected", [&] { return Hatched(960, 4); })) << ui.Error();
    EXPECT_FALSE(Hatched(1440, 6));
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    saved();
    EXPECT_EQ(pianorollui::Notes(song),
              with(original, {"39@720+120/90/9", "40@960+120/80/9", "41@1200+120/120/9"}, {}));
    undoneTo("delete");
}

}  // namespace

namespace {

// A double click on a label strip's name opens the row's window for that row: its fields
// (windows named by their text) hold the entry's name and notes; a double click on another strip
// gives the open window that row. On the mute box it is two presses of the box, and no window.
// What is typed there and confirmed reaches the map; what is left with Escape does not (a double
// click on a strip's left margin opens it too).
TEST_F(DrumGridUi, ADoubleClickOnAStripOpensItsRowWindow) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.DoubleClick(labels.x + labels.width - 22, LabelCentre(3))) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Drum Map Row").empty());
    ASSERT_TRUE(ui.DoubleClick(labels.x + 10, LabelCentre(3))) << ui.Error();
    const UiWindow window = ui.WaitWindow("Drum Map Row");
    ASSERT_TRUE(window) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("Clap")) << ui.WindowList();
    EXPECT_EQ(ui.FindWindows("39").size(), 2u) << "input and output note";
    ASSERT_TRUE(ui.DoubleClick(labels.x + 10, LabelCentre(6))) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Ride")) << ui.WindowList();
    EXPECT_TRUE(ui.WaitNoWindow("Clap")) << ui.WindowList();
    EXPECT_EQ(ui.FindWindows("Drum Map Row").size(), 1u);

    // The window opens with the keyboard in the name field. A new name and, a field on, a new
    // output note confirmed with Enter reach the map: the strip shows another name, and a press
    // on its name sounds the new note through the map.
    auto auditioned = [&](int row) -> std::string {
        const size_t before = pianorollui::NotesSent(capture).size();
        EXPECT_TRUE(ui.Click(labels.x + 10, LabelCentre(row))) << ui.Error();
        std::vector<std::string> sent;
        EXPECT_TRUE(ui.WaitFor("the audition", [&] {
            sent = pianorollui::NotesSent(capture);
            return sent.size() >= before + 2;
        })) << talvotest::FileBytes(capture);
        return sent.size() > before ? sent[before] : "";
    };
    const std::vector<uint32_t> ride = Strip(6);
    // The output note is two fields on, past the input note.
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Big Ride") && ui.Key("Tab Tab")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("60") && ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Big Ride")) << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the new name shows", [&] { return Strip(6) != ride; })) << ui.Error();
    EXPECT_EQ(auditioned(6), "on 60 100");
    // Escape puts the map's values back and hides the window (leaving a field would write it).
    const std::vector<uint32_t> open = Strip(5);
    ASSERT_TRUE(ui.DoubleClick(labels.x + 1, LabelCentre(5))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Tab Tab Home shift+End") && ui.Type("70") && ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Drum Map Row")) << ui.Error();
    EXPECT_EQ(Strip(5), open);
    EXPECT_EQ(auditioned(5), "on 41 100") << "the cancelled note reached the map";
}

// The drum map manager, opened from a label strip's menu over the map the grid shows: its rows
// list the eight entries; a name and an output note typed into row 6's cells reach the map (the
// strip changes and the row's audition sounds the new note); a preset from the drum-map folder
// replaces the rows, and one that cannot be read says so and changes nothing; closing the
// project takes the manager with it.
TEST_F(DrumGridUi, TheDrumMapManagerEditsTheGridsMapAndLoadsPresets) {
    WriteKit();
    if (HasFatalFailure()) return;
    // Presets of two and three rows; the second cut in half, so that a map would refuse it
    // after taking some of it.
    auto preset = [&](const std::string& file, std::vector<std::pair<int, const char16_t*>> rows) {
        IUnknown* made = CreateProjectDrumMap();
        ASSERT_NE(made, nullptr);
        IProjectDrumMap* edit = nullptr;
        ASSERT_EQ(made->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&edit)), S_OK);
        for (const auto& [note, name] : rows) ASSERT_EQ(edit->AddEntry(note, 0, 9, name), S_OK);
        edit->Release();
        ASSERT_TRUE(drummaptest::SaveDrumMap(made, home.file("maps") + "/" + file));
        made->Release();
    };
    preset("Afro.map", {{36, u"Conga"}, {37, u"Bongo"}});
    preset("Broken.map", {{50, u"Shaker"}, {51, u"Guiro"}, {52, u"Cabasa"}});
    if (HasFatalFailure()) return;
    {
        const std::string broken = home.file("maps") + "/Broken.map", whole = talvotest::FileBytes(broken);
        ASSERT_GT(whole.size(), 300u);
        std::ofstream(broken, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
        IUnknown* probe = CreateProjectDrumMap();
        IPersistStreamInit* state = nullptr;
        ASSERT_EQ(probe->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&state)), S_OK);
        CFile file;
        ASSERT_TRUE(file.Open(TalvoWidePath(broken).c_str(), CFile::modeRead));
        CFileStream stream(&file);
        EXPECT_TRUE(FAILED(state->Load(&stream))) << "the cut file must be one a map refuses";
        file.Close();
        state->Release();
        probe->Release();
    }
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(0), 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Drum &Map Manager..."))
        if (item.text == "Drum &Map Manager..." && item.enabled)
            picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked) << ui.Error();
    const UiWindow manager = ui.WaitWindow("Drum Map Manager");
    ASSERT_TRUE(manager) << ui.Error() << ui.WindowList();
    // Clear of the label column, which the test reads and presses.
    const talvotest::UiScreenshot screen = ui.Screenshot();
    ASSERT_TRUE(ui.MoveWindow(manager, screen.width - manager.width, screen.height - manager.height)) << ui.Error();
    ASSERT_GT(screen.width - manager.width, labels.x + labels.width) << "no room beside the labels";
    const UiWindow list = ui.WaitWindow("Drum Map Rows");
    ASSERT_TRUE(list) << ui.Error() << ui.WindowList();
    auto rows = [&] {
        std::vector<std::string> out;
        std::string all = ui.WindowItems(list.id), line;
        for (char c : all) {
            if (c != '\n') line += c;
            else out.push_back(line), line.clear();
        }
        return out;
    };
    auto cell = [](const std::string& row, int column) {
        size_t from = 0;
        for (int c = 0; c < column && from != std::string::npos; ++c) from = row.find('\t', from) + 1;
        return row.substr(from, row.find('\t', from) - from);
    };
    ASSERT_TRUE(ui.WaitFor("the eight rows", [&] { return rows().size() == 8; })) << ui.WindowItems(list.id);
    for (int i = 0; i < 8; ++i) {
        const std::string r = rows()[size_t(i)];
        EXPECT_EQ(cell(r, 0).substr(0, 3), std::to_string(36 + i) + " ") << r;
        EXPECT_EQ(cell(r, 3), "10") << r;
        EXPECT_EQ(cell(r, 6), "100%") << r;
    }
    EXPECT_EQ(cell(rows()[6], 2), "Ride");

    // The keyboard into the list below its rows, down to row 6, over to the name: F2 edits it.
    const std::vector<uint32_t> ride = Strip(6);
    ASSERT_TRUE(ui.Click(list.x + list.width / 2, list.y + list.height - 6)) << ui.Error();
    ASSERT_TRUE(ui.Key("Down Down Down Down Down Down Right Right F2")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Big Ride") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new name listed", [&] { return cell(rows()[6], 2) == "Big Ride"; }))
        << ui.WindowItems(list.id);
    ASSERT_TRUE(ui.Key("Left F2") && ui.Key("Home shift+End") && ui.Type("60") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new output note listed", [&] { return cell(rows()[6], 1).substr(0, 3) == "60 "; }))
        << ui.WindowItems(list.id);
    EXPECT_EQ(cell(rows()[6], 0).substr(0, 3), "42 ") << "the input note stays";
    EXPECT_TRUE(ui.WaitFor("the strip shows the new name", [&] { return Strip(6) != ride; })) << ui.Error();
    const size_t before = pianorollui::NotesSent(capture).size();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(6))) << ui.Error();
    std::vector<std::string> sent;
    EXPECT_TRUE(ui.WaitFor("the audition", [&] {
        sent = pianorollui::NotesSent(capture);
        return sent.size() >= before + 2;
    })) << talvotest::FileBytes(capture);
    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(sent[before], "on 60 100") << "the row sounds its new output note";

    // The presets, sorted: Afro, Broken, Default. Afro over the edited map asks first, then
    // replaces the rows; Broken says it cannot be read and leaves Afro's rows.
    // The preset box begins just right of its label.
    const UiWindow label = ui.WaitWindow("&Preset:");
    ASSERT_TRUE(label) << ui.WindowList();
    ASSERT_TRUE(ui.Click(label.x + label.width + 20, label.CentreY()) && ui.Key("Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("not in a preset")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the preset's rows", [&] {
        const std::vector<std::string> r = rows();
        return r.size() == 2 && cell(r[0], 2) == "Conga" && cell(r[1], 2) == "Bongo";
    })) << ui.WindowItems(list.id);
    const std::vector<std::string> afro = rows();
    ASSERT_TRUE(ui.Click(label.x + label.width + 20, label.CentreY()) && ui.Key("Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be read")) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.WaitWindow("Broken.map").name.empty()) << "the message names the file";
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be read")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(rows(), afro) << "the unreadable preset changed the map";

    // Closed, then opened again from a row window's button, where it was.
    const UiWindow moved = ui.WaitWindow("Drum Map Manager");
    ASSERT_EQ(moved.x, screen.width - manager.width);
    const UiWindow close = ui.WaitWindow("Close");
    ASSERT_TRUE(close && ui.Click(close.CentreX(), close.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Drum Map Manager")) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(labels.x + 10, LabelCentre(0))) << ui.Error();
    const UiWindow button = ui.WaitWindow("Drum &Maps...");
    ASSERT_TRUE(button && ui.Click(button.CentreX(), button.CentreY())) << ui.Error() << ui.WindowList();
    const UiWindow again = ui.WaitWindow("Drum Map Manager");
    ASSERT_TRUE(again) << ui.Error() << ui.WindowList();
    EXPECT_EQ(again.x, moved.x);
    EXPECT_EQ(again.y, moved.y);

    // The project closes under the open manager, which goes with it: the program ends cleanly.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A preset that holds its output's bank and patch: loaded in the manager, the bank select (both
// halves) and the program change go out on that output; saved again under a typed name with a
// "?", the file is the map's chunk and then the outputs' chunk carrying the same bank and patch.
TEST_F(DrumGridUi, APresetsBankAndPatchGoOutWhenLoadedAndAreSavedWithIt) {
    WriteKit();
    if (HasFatalFailure()) return;
    const std::string bankFile = home.file("maps") + "/Bank.map";
    {
        IUnknown* made = CreateProjectDrumMap();
        ASSERT_NE(made, nullptr);
        IProjectDrumMap* edit = nullptr;
        ASSERT_EQ(made->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&edit)), S_OK);
        ASSERT_EQ(edit->AddEntry(36, 0, 9, u"Kick"), S_OK);
        edit->Release();
        ASSERT_TRUE(drummaptest::SaveDrumMap(made, bankFile));
        made->Release();
        // The outputs' chunk written by hand: length 52 with its 12-byte head, id 0x1018 version 0,
        // one destination: channel 9 (10), port 0, bank 130, word 2, patch 5, four words.
        std::string chunk;
        auto put = [&](uint32_t v) { chunk.append(reinterpret_cast<const char*>(&v), 4); };
        put(52);
        put(0);
        put(0x10180000);
        for (uint32_t v : {1u, 9u, 0u, 130u, 0u, 5u, 0u, 0u, 0u, 0u}) put(v);
        std::ofstream(bankFile, std::ios::binary | std::ios::app) << chunk;
    }
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(0), 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Drum &Map Manager..."))
        if (item.text == "Drum &Map Manager..." && item.enabled)
            picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked) << ui.Error();
    const UiWindow manager = ui.WaitWindow("Drum Map Manager");
    ASSERT_TRUE(manager) << ui.Error() << ui.WindowList();
    const UiWindow list = ui.WaitWindow("Drum Map Rows");
    ASSERT_TRUE(list) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());

    // The captured messages on the first output, as hex text.
    auto sent = [&] {
        std::vector<std::string> out;
        std::istringstream lines(talvotest::FileBytes(capture));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string port, ms, rest, byte;
            if (!(words >> port >> ms) || port != "0") continue;
            while (words >> byte) rest += (rest.empty() ? "" : " ") + byte;
            out.push_back(rest);
        }
        return out;
    };
    const size_t before = sent().size();
    // Presets sorted: Bank, Default; the first is chosen.
    const UiWindow label = ui.WaitWindow("&Preset:");
    ASSERT_TRUE(label) << ui.WindowList();
    ASSERT_TRUE(ui.Click(label.x + label.width + 20, label.CentreY()) && ui.Key("Down")) << ui.Error();
    std::vector<std::string> after;
    ASSERT_TRUE(ui.WaitFor("the bank and the patch sent", [&] {
        if (ui.FindWindows("not in a preset").size() == 1) ui.Key("Return");
        after = sent();
        if (after.size() < before + 3) return false;
        std::vector<std::string> tail(after.begin() + static_cast<long>(before), after.end());
        for (size_t i = 0; i + 2 < tail.size(); ++i)
            if (tail[i] == "B9 00 01" && tail[i + 1] == "B9 20 02" && tail[i + 2] == "C9 05") return true;
        return false;
    })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.WaitFor("the preset's row", [&] { return ui.WindowItems(list.id).find("Kick") != std::string::npos; }))
        << ui.WindowItems(list.id);

    // Saved under a typed name: "Kit?1" becomes Kit_1.map.
    ASSERT_TRUE(ui.Click(label.x + label.width + 20, label.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Kit?1")) << ui.Error();
    const UiWindow save = ui.WaitWindow("&Save");
    ASSERT_TRUE(save && ui.Click(save.CentreX(), save.CentreY())) << ui.Error() << ui.WindowList();
    const std::string saved = home.file("maps") + "/Kit_1.map";
    ASSERT_TRUE(ui.WaitFor("the preset file", [&] { return std::filesystem::exists(saved); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const std::string bytes = talvotest::FileBytes(saved);
    auto word = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(word(8), 0x10170003u) << "the map's chunk first";
    const size_t second = word(0);
    ASSERT_EQ(word(4), 0u);
    ASSERT_EQ(bytes.size(), second + 52) << "the outputs' chunk after it, one destination";
    EXPECT_EQ(word(second), 52u);
    EXPECT_EQ(word(second + 8), 0x10180000u);
    EXPECT_EQ(word(second + 12), 1u);
    EXPECT_EQ(word(second + 16), 9u) << "channel";
    EXPECT_EQ(word(second + 20), 0u) << "port";
    EXPECT_EQ(word(second + 24), 130u) << "bank";
    EXPECT_EQ(word(second + 32), 5u) << "patch";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Shift+Space on a focused row of the manager sounds that row through the map while Space is held:
// its out note at full velocity on its output and channel, held keys striking it once, and the
// note ends when Space is let go. Space alone still edits the cell.
TEST_F(DrumGridUi, ShiftSpaceInTheManagerAuditionsTheFocusedRow) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(0), 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Drum &Map Manager..."))
        if (item.text == "Drum &Map Manager..." && item.enabled)
            picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked) << ui.Error();
    const UiWindow manager = ui.WaitWindow("Drum Map Manager");
    ASSERT_TRUE(manager) << ui.Error() << ui.WindowList();
    const talvotest::UiScreenshot screen = ui.Screenshot();
    ASSERT_TRUE(ui.MoveWindow(manager, screen.width - manager.width, screen.height - manager.height)) << ui.Error();
    const UiWindow list = ui.WaitWindow("Drum Map Rows");
    ASSERT_TRUE(list) << ui.Error();
    // Give the sixth row (input 42, the Ride) an out note of its own, 60, so the map's routing shows.
    ASSERT_TRUE(ui.Click(list.x + list.width / 2, list.y + list.height - 6)) << ui.Error();
    ASSERT_TRUE(ui.Key("Down Down Down Down Down Down Right F2")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("60") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new output note listed", [&] {
        return ui.WindowItems(list.id).find("60 ") != std::string::npos;
    })) << ui.WindowItems(list.id);
    ASSERT_TRUE(ui.WaitIdle());
    const size_t before = pianorollui::NotesRouted(capture).size();
    ASSERT_TRUE(ui.KeyDown("shift") && ui.KeyDown("space")) << ui.Error();
    std::vector<std::string> sent;
    ASSERT_TRUE(ui.WaitFor("the row's note", [&] {
        sent = pianorollui::NotesRouted(capture);
        return sent.size() > before;
    })) << talvotest::FileBytes(capture);
    EXPECT_EQ(sent[before], "0 10 on 60 127") << "the out note, on the row's output and channel";
    ASSERT_TRUE(ui.KeyUp("space") && ui.KeyUp("shift")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the note's end", [&] {
        sent = pianorollui::NotesRouted(capture);
        return sent.size() >= before + 2;
    })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.WaitIdle());
    sent = pianorollui::NotesRouted(capture);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
              (std::vector<std::string>{"0 10 on 60 127", "0 10 off 60"}));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The manager's outputs list shows each output the map sends to; a patch chosen there goes out on
// that output at once and is what a preset saved next carries.
TEST_F(DrumGridUi, ThePatchChosenForAnOutputIsSentAndSavedWithAPreset) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(0), 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Drum &Map Manager..."))
        if (item.text == "Drum &Map Manager..." && item.enabled)
            picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked) << ui.Error();
    const UiWindow manager = ui.WaitWindow("Drum Map Manager");
    ASSERT_TRUE(manager) << ui.Error() << ui.WindowList();
    const talvotest::UiScreenshot screen = ui.Screenshot();
    ASSERT_TRUE(ui.MoveWindow(manager, screen.width - manager.width, screen.height - manager.height)) << ui.Error();
    const UiWindow outputs = ui.WaitWindow("Drum Map Outputs");
    ASSERT_TRUE(outputs) << ui.Error() << ui.WindowList();
    // Every kit row plays on the first output, channel 10: one output, nothing chosen for it yet.
    ASSERT_TRUE(ui.WaitFor("the map's one output", [&] {
        const std::string items = ui.WindowItems(outputs.id);
        return items.find(" / 10\t(none)\t(none)") != std::string::npos && std::count(items.begin(), items.end(), '\n') == 1;
    })) << ui.WindowItems(outputs.id);

    // Into the list below its line, over to the patch column, Space: its menu, then program 5.
    const size_t before = talvotest::FileBytes(capture).size();
    ASSERT_TRUE(ui.Click(outputs.x + outputs.width / 2, outputs.y + outputs.height - 6)) << ui.Error();
    ASSERT_TRUE(ui.Key("Right space")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("5");
    ASSERT_FALSE(items.empty()) << ui.Error() << ui.WindowItems(outputs.id);
    bool chose = false;
    for (const talvotest::UiMenuItem& item : items)
        if (item.text == "5") chose = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(chose) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the patch listed", [&] {
        return ui.WindowItems(outputs.id).find("\t(none)\t5") != std::string::npos;
    })) << ui.WindowItems(outputs.id);
    ASSERT_TRUE(ui.WaitFor("the patch sent", [&] {
        return talvotest::FileBytes(capture).substr(before).find(" C9 05") != std::string::npos;
    })) << talvotest::FileBytes(capture);

    const UiWindow label = ui.WaitWindow("&Preset:");
    ASSERT_TRUE(label) << ui.WindowList();
    ASSERT_TRUE(ui.Click(label.x + label.width + 20, label.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Five")) << ui.Error();
    const UiWindow save = ui.WaitWindow("&Save");
    ASSERT_TRUE(save && ui.Click(save.CentreX(), save.CentreY())) << ui.Error() << ui.WindowList();
    const std::string saved = home.file("maps") + "/Five.map";
    ASSERT_TRUE(ui.WaitFor("the preset file", [&] { return std::filesystem::exists(saved); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const std::string bytes = talvotest::FileBytes(saved);
    auto word = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const size_t second = word(0);
    ASSERT_EQ(bytes.size(), second + 52) << "one output after the map";
    EXPECT_EQ(word(second + 8), 0x10180000u);
    EXPECT_EQ(word(second + 16), 9u) << "channel";
    EXPECT_EQ(word(second + 20), 0u) << "port";
    EXPECT_EQ(word(second + 24), 0xFFFFFFFFu) << "no bank";
    EXPECT_EQ(word(second + 32), 5u) << "patch";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The track strip's output menu, on the kit's track (which plays into the default drum map):
// after the ports a submenu of the drum-map folder's presets, then "Drum Map Manager...", which
// opens the manager on the track's map. A preset chosen there becomes a new drum map that the
// track plays into (heard through the map: Afro's Conga turns note 36 into 62); a preset that
// cannot be read says so and adds no map.
TEST_F(DrumGridUi, TheOutputMenuOpensTheManagerAndTakesPresetsAsNewMaps) {
    WriteKit();
    if (HasFatalFailure()) return;
    {
        IUnknown* made = CreateProjectDrumMap();
        ASSERT_NE(made, nullptr);
        IProjectDrumMap* edit = nullptr;
        ASSERT_EQ(made->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&edit)), S_OK);
        ASSERT_EQ(edit->AddEntry(36, 0, 9, u"Conga"), S_OK);
        edit->Release();
        IDrumMap* map = nullptr;
        ASSERT_EQ(made->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
        DrumMapKey conga;
        conga.note = 36;
        ASSERT_EQ(map->SetOutNote(conga, 62), S_OK);
        map->Release();
        ASSERT_TRUE(drummaptest::SaveDrumMap(made, home.file("maps") + "/Afro.map"));
        made->Release();
        std::ofstream(home.file("maps") + "/Broken.map", std::ios::binary) << "not a drum map";
    }
    const std::string csv = SongCsv();
    OpenSong(csv.c_str(), "kit.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // The strip opened to its full height: its fifth row is the output selector.
    UiWindow strip;
    auto findStrip = [&](int taller) {
        // The song's one track is named by its only name, the one that names the song.
        for (const UiWindow& w : ui.FindWindows("Kit"))
            if (w.name == "Kit" && w.height > taller) strip = w;
        return bool(strip) && strip.height > taller;
    };
    ASSERT_TRUE(ui.WaitFor("the kit's strip", [&] { return findStrip(0); })) << ui.WindowList();
    const int closed = strip.height;
    ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip opened", [&] { return findStrip(closed); })) << ui.Error();
    const int outputY = strip.y + 20 + 16 * 4 + 7;
    auto openMenu = [&] {
        EXPECT_TRUE(ui.DoubleClick(strip.x + 20, outputY)) << ui.Error();
        std::vector<talvotest::UiMenuItem> shown = ui.WaitMenu("Drum Map Manager...");
        EXPECT_FALSE(shown.empty()) << ui.Error() << ui.WindowList();
        return shown;
    };
    auto centreOf = [&](const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
        for (const auto& i : items)
            if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        std::string listed;
        for (const auto& i : items) listed += "[" + i.text + "] ";
        ADD_FAILURE() << "no item " << text << " in " << listed;
        return false;
    };
    auto portItems = [](const std::vector<talvotest::UiMenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items)
            if (!i.separator && !i.popup && i.text != "Drum Map Manager...") out.push_back(i.text);
        return out;
    };
    std::vector<talvotest::UiMenuItem> items = openMenu();
    ASSERT_FALSE(items.empty()) << ui.Error();
    ASSERT_EQ(portItems(items).size(), 2u) << "the hardware output and the default drum map";
    EXPECT_EQ(items.back().text, "Drum Map Manager...");
    bool listed = false;
    for (const auto& i : items) listed |= i.popup && i.text == "Drum Map Presets";
    EXPECT_TRUE(listed) << "the presets' submenu";

    // The manager, on the track's drum map.
    ASSERT_TRUE(centreOf(items, "Drum Map Manager...") && ui.WaitMenuClosed()) << ui.Error();
    const UiWindow list = ui.WaitWindow("Drum Map Rows");
    ASSERT_TRUE(list) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the kit's rows", [&] {
        const std::string rows = ui.WindowItems(list.id);
        return std::count(rows.begin(), rows.end(), '\n') == 8 && rows.find("\tKick\t") != std::string::npos;
    })) << ui.WindowItems(list.id);
    const UiWindow close = ui.WaitWindow("Close");
    ASSERT_TRUE(close && ui.Click(close.CentreX(), close.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Drum Map Manager")) << ui.Error();

    // Afro from the submenu: a third port, the track's, heard through the new map.
    items = openMenu();
    ASSERT_TRUE(centreOf(items, "Drum Map Presets")) << ui.Error();
    std::vector<talvotest::UiMenuItem> presets = ui.WaitMenu("Afro");
    ASSERT_TRUE(centreOf(presets, "Afro") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    items = openMenu();
    const std::vector<std::string> ports = portItems(items);
    ASSERT_EQ(ports.size(), 3u);
    for (const auto& i : items) {
        if (i.text == ports[2]) {
            EXPECT_TRUE(i.checked) << "the new map is the track's output: " << i.text;
        }
    }
    EXPECT_NE(ports[2].find("Afro"), std::string::npos) << ports[2];
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    const size_t before = pianorollui::NotesSent(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the conga played", [&] {
        const std::vector<std::string> sent = pianorollui::NotesSent(capture);
        return std::find(sent.begin() + long(std::min(before, sent.size())), sent.end(), "on 62 127") != sent.end();
    })) << talvotest::FileBytes(capture);
    // On a loaded machine the song can play to its end, and stop, while the conga is awaited.
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();

    // Broken: the message, and no fourth port.
    items = openMenu();
    ASSERT_TRUE(centreOf(items, "Drum Map Presets")) << ui.Error();
    presets = ui.WaitMenu("Broken");
    ASSERT_TRUE(centreOf(presets, "Broken") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be read")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be read")) << ui.Error();
    items = openMenu();
    EXPECT_EQ(portItems(items), ports) << "the unreadable preset changed the ports";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
}

}  // namespace

namespace {

// The drum track of the kit and a note track on the other port: with both shown, the drum rows
// first take the height a window remembers (100 pixels at first) and the note rows the rest; a
// drum height the user gives them with the splitter bar is remembered with the project and comes
// back when it is opened again.
TEST_F(DrumGridUi, TheDrumAndNoteRowHeightsComeBackWithTheProject) {
    WriteKit();
    if (HasFatalFailure()) return;
    std::string csv = SongCsv();
    csv.replace(csv.find("Header, 1, 1, 960"), 17, "Header, 1, 2, 960");
    csv.replace(csv.find("0, 0, End_of_file"), 17,
                "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, MIDI_port, 0\n2, 0, Note_on_c, 0, 60, 100\n"
                "2, 480, Note_off_c, 0, 60, 0\n2, 3840, End_track\n0, 0, End_of_file");
    OpenSong(csv.c_str(), "both.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Both tracks selected, so the piano roll shows both.
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    UiWindow notes;
    auto panes = [&] {
        const std::vector<UiWindow> g = ui.FindWindows("Piano Roll Drums"), n = ui.FindWindows("Piano Roll Notes");
        if (g.empty() || n.empty() || g.front().height <= 0 || n.front().height <= 0) return false;
        grid = g.front();
        notes = n.front();
        return true;
    };
    ASSERT_TRUE(ui.WaitFor("both grids", panes)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(panes());
    EXPECT_LE(grid.height, 100);
    EXPECT_GE(grid.height, 90) << "the remembered 100 pixels, less the pane's borders";
    EXPECT_GT(notes.height, grid.height);
    const int was = grid.height;

    // The bar between the two grids dragged 60 pixels down.
    const int bar = (grid.y + grid.height + notes.y) / 2;
    ASSERT_TRUE(ui.Drag(grid.CentreX(), bar, grid.CentreX(), bar + 60)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("taller drum rows", [&] { return panes() && grid.height >= was + 50; })) << ui.Error();
    const int dragged = grid.height;

    const std::string project = home.file("both.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    for (const auto& [name, value] : environment) session->SetEnvironment(name, value);
    ASSERT_TRUE(session->Start()) << session->Error();
    UiSession& again = Ui();
    if (again.FindWindows("Piano Roll Drums").empty()) {
        ASSERT_TRUE(again.OpenMenu("vr")) << again.Error();
    }
    auto panesAgain = [&] {
        const std::vector<UiWindow> g = again.FindWindows("Piano Roll Drums"), n = again.FindWindows("Piano Roll Notes");
        if (g.empty() || n.empty()) return false;
        grid = g.front();
        notes = n.front();
        return grid.height > 0 && notes.height > 0;
    };
    ASSERT_TRUE(again.WaitFor("both grids again", panesAgain)) << again.Error() << again.WindowList();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    ASSERT_TRUE(panesAgain());
    // The note rows take what the window leaves them.
    EXPECT_EQ(grid.height, dragged);
    EXPECT_GT(notes.height, 0);
}

}  // namespace

namespace {

// The row window's other fields, with two hardware outputs: the Snare entry (note 37, row 1) is
// given the input note 50, which the track plays at 1920 and the map lacked, output note 62,
// port 2, channel 5, a velocity offset of -20 and a scale of 50 %. Its row now holds the hit at
// 1920, note 37 becomes a row of its own after 48; playback sends the hit of velocity 100 as note
// 62 with velocity 100 x 0.5 - 20 = 30 on the second output's channel 5, and the project asks to
// be saved.
TEST_F(DrumGridUi, TheRowWindowSendsARowToAnotherNotePortAndChannel) {
    OpenKit(2);
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.DoubleClick(labels.x + 10, LabelCentre(1))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Drum Map Row")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Snare")) << ui.WindowList();
    for (const char* value : {"50", "62", "2", "5", "-20", "50"})
        ASSERT_TRUE(ui.Key("Tab Home shift+End") && ui.Type(value)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_EQ(ui.FindWindows("Drum Map Row").size(), 1u);
    EXPECT_EQ(ui.FindWindows("Snare").size(), 1u) << "the entry keeps its name";
    // The window hidden, for it stands over the grid's top left corner.
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Drum Map Row")) << ui.Error();
    // Note 37's hit is still selected by the press that opened the window: its bar is hatched, its
    // stripes are not.
    EXPECT_TRUE(ui.WaitFor("note 37 on a row of its own", [&] {
        const int x = X(240) + 3, top = StripeTop(8, 110);
        return At(x, top) == kTrackColour && At(x, top - 1) != kTrackColour && Hatched(240, 8);
    })) << ui.Error();
    EXPECT_TRUE(HitAt(1920, 1, 100));
    EXPECT_TRUE(HitAt(2160, 9, 100));
    EXPECT_FALSE(HitAt(240, 1, 110));

    const size_t before = pianorollui::NotesRouted(capture).size();
    // The windows in each failure: a box standing over the main window (a warning of the audio
    // engine's dropouts on a busy machine) takes the keys and stops what follows.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error() << ui.WindowList();
    std::vector<std::string> sent;
    ASSERT_TRUE(ui.WaitFor("the moved hit played", [&] {
        sent = pianorollui::NotesRouted(capture);
        return std::find(sent.begin() + static_cast<long>(std::min(before, sent.size())), sent.end(), "1 5 off 62") !=
               sent.end();
    })) << talvotest::FileBytes(capture) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error() << ui.WindowList();
    const std::vector<std::string> played(sent.begin() + static_cast<long>(before), sent.end());
    EXPECT_EQ(std::count(played.begin(), played.end(), "1 5 on 62 30"), 1) << talvotest::FileBytes(capture);
    // The other entries stay on the first output's channel 10.
    EXPECT_NE(std::find(played.begin(), played.end(), "0 10 on 36 127"), played.end()) << talvotest::FileBytes(capture);
    EXPECT_EQ(std::count_if(played.begin(), played.end(), [](const std::string& s) { return s.rfind("0 10 on 50 ", 0) == 0; }), 0);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The program's top-level windows as the server stacks them, topmost first.
std::vector<unsigned long> Stacking() {
    std::vector<unsigned long> out;
    for (const std::string& line : talvotest::SplitLines(talvotest::ToolOutput("xwininfo -root -children"))) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, 2, "0x") != 0) continue;
        out.push_back(std::stoul(line.substr(at), nullptr, 16));
    }
    return out;
}

// The row window stays above the main window: a click on a strip's name (which selects the
// row's hits and puts the keyboard in the label column) leaves it on top, however it was opened
// (the first time, again while it shows, again after Escape hid it), and each opening gives it
// the keyboard.
TEST_F(DrumGridUi, TheRowWindowStaysAboveTheMainWindowAfterAClickOnAStrip) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    const unsigned long main = ui.Main().id;
    auto above = [&](unsigned long window) {
        const std::vector<unsigned long> order = Stacking();
        const auto w = std::find(order.begin(), order.end(), window), m = std::find(order.begin(), order.end(), main);
        return w != order.end() && m != order.end() && w < m;
    };
    const std::vector<unsigned long> first = Stacking();
    ASSERT_NE(std::find(first.begin(), first.end(), main), first.end()) << "the main window is not a top-level one";
    const int rows[3] = {3, 6, 5};
    for (int opening = 0; opening < 3; ++opening) {
        ASSERT_TRUE(ui.DoubleClick(labels.x + 10, LabelCentre(rows[opening]))) << ui.Error();
        const UiWindow window = ui.WaitWindow("Drum Map Row");
        ASSERT_TRUE(window) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(above(window.id)) << "opening " << opening;
        const std::string name = "Row " + std::to_string(opening);
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(name) && ui.Key("Return")) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(name)) << "the keyboard is not in the name field at opening " << opening
                                         << ui.WindowList();
        ASSERT_TRUE(ui.Click(labels.x + 10, LabelCentre(rows[opening] == 0 ? 1 : 0))) << ui.Error();
        EXPECT_TRUE(above(window.id)) << "the main window came over the row window at opening " << opening;
        if (opening == 1) {
            // Into the window's name field and Escape: hidden.
            const UiWindow field = ui.WaitWindow(name);
            ASSERT_TRUE(field) << ui.WindowList();
            ASSERT_TRUE(ui.Click(field.CentreX(), field.CentreY()) && ui.Key("Escape")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow("Drum Map Row")) << ui.Error();
        }
    }
}

}  // namespace

namespace {

// A drag of a hit held past the drum grid's right edge scrolls the time axis on, a step per drag
// delay, until the pointer comes back: with every other hit scrolled out of view (the last, note
// 48's at 2160, gone from its row), the hit of note 36 dropped near the right edge lands more than
// 2160 ticks later than the same place without the scroll would put it, its row kept; one undo
// step gives the song back.
TEST_F(DrumGridUi, ADragPastTheEdgeScrollsTheDrumGrid) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = talvotest::FileBytes(song);
    auto rowShowsHits = [&](int r) {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        const int y = BandTop(r) + 3;
        for (int x = grid.x; x < grid.x + grid.width; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == kTrackColour) return true;
        return false;
    };
    ASSERT_TRUE(rowShowsHits(8));
    ASSERT_TRUE(ui.Click(X(3000), RowTop(7) + row / 2) && ui.Key("s")) << ui.Error();
    const int y = RowTop(0) + row / 2, inside = grid.x + grid.width - 40;
    ASSERT_TRUE(ui.MouseDown(X(0) + 3, y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(0) + 20, y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMoveNoWait(grid.x + grid.width + 30, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("note 48's hit scrolled out of view", [&] { return !rowShowsHits(8); })) << ui.Error();
    ASSERT_TRUE(ui.MouseMoveNoWait(inside, y)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    long landed = -1;
    for (const std::string& n : pianorollui::Notes(song))
        if (n.rfind("36@", 0) == 0) landed = std::stol(n.substr(3));
    EXPECT_GT(landed, static_cast<long>(inside - grid.x) * 10 + 2160) << "dropped at x " << inside - grid.x;
    EXPECT_EQ(pianorollui::Notes(song).size(), 10u);
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Save()) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), before);
}

}  // namespace

namespace {

// While the select tool drags note 38's hit (row 2, at 480) to row 5 at 1440, the place it left
// shows the outline of a hit, unless the settings turn ghost events off: the bar's top edge drawn,
// its inside and the velocity stripes above it the row's ground (as the same pixels of the row
// where it has no hit); the hit stands filled where the drag has it, both in the feedback colour. Escape ends the drag with the
// song as it was.
class DrumGridGhosts : public DrumGridUi {
protected:
    void Drag(bool ghosts) {
        if (!ghosts) std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nPRVShowGhostEvents=0\n";
        OpenKit();
        if (!Ready()) return;
        UiSession& ui = Ui();
        const std::string before = talvotest::FileBytes(song);
        ASSERT_TRUE(ui.Click(X(3000), RowTop(7) + row / 2) && ui.Key("s")) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(X(480) + 3, RowTop(2) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(960) + 3, RowTop(3) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(1440) + 3, RowTop(5) + row / 2)) << ui.Error();
        // The same pixel of the row two bars on, where it has no hit.
        auto ground = [&](int x, int y) { return At(x - X(480) + X(2880), y); };
        const int x = X(480) + 3, edge = BandTop(2), stripe = StripeTop(2, 100);
        EXPECT_TRUE(ui.WaitFor("the hit where the drag has it", [&] {
            return At(X(1440) + 3, BandTop(5) + 3) != ground(X(1440) + 3, BandTop(5) + 3);
        })) << ui.Error();
        // Both in the feedback colour (screen colour 205, red 200, green and blue 50), the dragged
        // hit filled and not hatched.
        EXPECT_EQ(At(X(1440) + 3, BandTop(5) + 3), kFeedback);
        EXPECT_EQ(At(X(1440) + 3, BandTop(5) + 6), kFeedback);
        if (ghosts)
            EXPECT_TRUE(pianorollui::IsFeedbackShade(At(x, edge))) << "no outline where the hit was: " << std::hex << At(x, edge);
        else
            EXPECT_EQ(At(x, edge), ground(x, edge)) << "an outline with ghost events off";
        EXPECT_NE(At(x, edge), kTrackColour);
        EXPECT_EQ(At(x, edge + 2), ground(x, edge + 2)) << "the outline is filled";
        EXPECT_EQ(At(x, stripe), ground(x, stripe)) << "the outline has stripes";
        ASSERT_TRUE(ui.Key("Escape") && ui.MouseUp()) << ui.Error();
        // Back in its place, selected by the press (its bar hatched, its stripes not).
        EXPECT_TRUE(ui.WaitFor("the hit back in its place", [&] {
            return At(x, stripe) == kTrackColour && At(x, stripe - 1) != kTrackColour && Hatched(480, 2);
        })) << ui.Error();
        EXPECT_TRUE(ui.Save()) << ui.Error();
        EXPECT_EQ(talvotest::FileBytes(song), before);
    }
};

TEST_F(DrumGridGhosts, TheDraggedHitsPlaceShowsItsOutline) { Drag(true); }
TEST_F(DrumGridGhosts, WithGhostEventsOffTheDraggedHitsPlaceIsEmpty) { Drag(false); }

}  // namespace

namespace {

// The scrub tool in the drum rows: the line sounds each hit it enters (note 37's at 240, 120 long,
// then note 38's at 480) through the drum track's output and ends it when it leaves; the release
// ends the one still under it. The line inverts the ground it crosses, and nothing is edited.
TEST_F(DrumGridUi, TheScrubLineSoundsTheHitsItIsOn) {
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = talvotest::FileBytes(song);
    ASSERT_TRUE(ClickTool(kScrubImage)) << ui.Error();
    const size_t sentBefore = pianorollui::NotesSent(capture).size();
    const int y = RowTop(7) + row / 2;
    ASSERT_TRUE(ui.MouseDown(X(200), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(250), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(400), y)) << ui.Error();
    {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ((shot.At(X(400), y) ^ shot.At(X(400) + 5, y)) & 0xFFFFFF, 0xFFFFFFu) << "no line in the drum rows";
    }
    ASSERT_TRUE(ui.MouseMove(X(500), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    const std::vector<std::string> expected = {"on 37 110", "off 37", "on 38 100", "off 38"};
    std::vector<std::string> heard;
    ASSERT_TRUE(ui.WaitFor("the scrub's hits in the capture", [&] {
        const std::vector<std::string> all = pianorollui::NotesSent(capture);
        heard.assign(all.begin() + static_cast<long>(std::min(sentBefore, all.size())), all.end());
        return heard.size() >= expected.size();
    })) << talvotest::FileBytes(capture);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(ui.WaitFor("the line gone", [&] { return ((At(X(400), y) ^ At(X(400) + 5, y)) & 0xFFFFFF) != 0xFFFFFFu; }));
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), before) << "the scrub edited something";
}

// The eraser button turns the draw tool into an eraser in the drum rows too: a click on note 37's
// hit deletes it (one undo step), a click on empty ground draws nothing. The pattern brush paints
// the folder's groove (four sixteenths a quarter) from tick 960 to 2400 in the row of note 39 (past
// its own hit): six hits at 960, 1200 ... 2160, each 240 long, at the brush's velocity 103, shown
// in the row while the button is held, one undo step.
TEST_F(DrumGridUi, TheEraserAndThePatternBrushEditTheDrumRows) {
    patterns = home.file("patterns");
    std::filesystem::create_directories(patterns);
    std::ofstream(home.file("grooves.csv")) << "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n1, 0, Marker_t, \"Beat\"\n"
                                               "1, 0, Note_on_c, 0, 50, 90\n1, 240, Note_off_c, 0, 50, 0\n"
                                               "1, 240, Note_on_c, 0, 52, 90\n1, 480, Note_off_c, 0, 52, 0\n"
                                               "1, 480, Note_on_c, 0, 53, 90\n1, 720, Note_off_c, 0, 53, 0\n"
                                               "1, 720, Note_on_c, 0, 55, 90\n1, 960, Note_off_c, 0, 55, 0\n"
                                               "1, 960, Marker_t, \"End\"\n1, 960, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("grooves.csv") + "' '" + patterns + "/grooves.mid'").Ok());
    OpenKit();
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = talvotest::FileBytes(song);
    const std::set<std::string> original = pianorollui::Notes(song);
    ASSERT_EQ(original.size(), 10u);
    const int mid = row / 2;

    ASSERT_TRUE(ClickTool(kEraseImage)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(240) + 3, RowTop(1) + mid)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, RowTop(2) + mid)) << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    std::set<std::string> erased = original;
    EXPECT_EQ(erased.erase("37@240+120/110/9"), 1u);
    EXPECT_EQ(pianorollui::Notes(song), erased) << "erased, nothing drawn";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Save()) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), before) << "one undo of the erase";

    // The brush chosen; its arrow, right of its 23-pixel face, opens the menu with the group.
    ASSERT_TRUE(ClickTool(kBrushImage)) << ui.Error();
    ASSERT_TRUE(ClickTool(kBrushImage, 23 + 6, 8)) << ui.Error();
    auto clickItem = [&](const std::string& text) {
        for (const talvotest::UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    };
    ASSERT_TRUE(clickItem("grooves")) << ui.Error();
    ASSERT_TRUE(clickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    const int y = RowTop(3) + mid;
    ASSERT_TRUE(ui.MouseDown(X(960), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1700), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2400), y)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the laid hits in the row", [&] { return At(X(1200) + 3, BandTop(3) + 3) == kTrackColour; }));
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    std::set<std::string> painted = original;
    for (long t = 960; t < 2400; t += 240) painted.insert("39@" + std::to_string(t) + "+240/103/9");
    EXPECT_EQ(pianorollui::Notes(song), painted);
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Save()) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), before) << "one undo of the stroke";
}

}  // namespace
