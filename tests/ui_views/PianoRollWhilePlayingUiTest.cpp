// Editing while the song plays, as a user does it: the program plays a long song to a MIDI output
// while the piano roll's draw tool puts 200 notes down and its eraser takes them away again and
// Edit > Insert Tempo Change runs 20 times. The save holds the edits (midicsv), and the output
// heard as many note-offs as note-ons (no note lost or left sounding).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One track: note 60 an eighth long on every quarter of 128 bars at 120 beats a minute (over
// four minutes of playing).
std::string LongSongCsv() {
    std::string csv = "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
    for (long t = 0; t < 128 * 3840; t += 960) {
        csv += "1, " + std::to_string(t) + ", Note_on_c, 0, 60, 100\n";
        csv += "1, " + std::to_string(t + 480) + ", Note_off_c, 0, 60, 0\n";
    }
    csv += "1, " + std::to_string(128 * 3840) + ", End_track\n0, 0, End_of_file\n";
    return csv;
}

class PianoRollWhilePlaying : public talvotest::EditSongTest {
protected:
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row + row / 2; }

    UiWindow grid;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollWhilePlaying, NotesDrawnAndErasedAndTempoChangesInsertedWhilePlaying) {
    const std::string capture = home.file("midi-capture.txt");
    environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const std::string csv = LongSongCsv();
    OpenSong(csv.c_str(), "playing.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::vector<std::string> original = talvotest::NoteList(song);
    ASSERT_EQ(original.size(), 512u);
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(pianorollui::MeasureKey60(ui.Screenshot(), grid, &top60, &row)) << "note 60 is not on the screen";

    // Scroll Lock keeps the grid where it is while the song plays past its right edge (else its
    // page turns), so the clicks land where the notes are meant to go.
    ASSERT_TRUE(ui.Key("Scroll_Lock")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(480), Y(60))) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    // Ten rounds: 20 notes drawn (quarters 0..4 on keys 62..65), then each row erased with the
    // draw tool's Alt sweep through its notes; two tempo changes inserted at the play position
    // after each round (the focus goes back to the grid as each dialog closes).
    for (int round = 0; round < 10; ++round) {
        for (int key = 62; key < 66; ++key)
            for (long q = 0; q < 5; ++q) ASSERT_TRUE(ui.Click(X(960 * q) + 2, Y(key))) << ui.Error();
        for (int key = 62; key < 66; ++key) {
            ASSERT_TRUE(ui.KeyDown("Alt_L")) << ui.Error();
            ASSERT_TRUE(ui.MouseDown(X(0) + 10, Y(key))) << ui.Error();
            for (long q = 1; q < 5; ++q) ASSERT_TRUE(ui.MouseMove(X(960 * q) + 10, Y(key))) << ui.Error();
            ASSERT_TRUE(ui.MouseUp()) << ui.Error();
            ASSERT_TRUE(ui.KeyUp("Alt_L")) << ui.Error();
        }
        for (int k = 0; k < 2; ++k) {
            const std::string bpm = std::to_string(100 + 2 * round + k);
            ASSERT_TRUE(ui.OpenMenu("ea") && ui.WaitWindow("&Change the tempo") && ui.Key("alt+i") &&
                        ui.Key("alt+t") && ui.Key("Home shift+End") && ui.Type(bpm) && ui.Key("Return") &&
                        ui.WaitNoWindow("&Change the tempo"))
                << ui.Error();
        }
    }
    ASSERT_TRUE(ui.OpenMenu("ts")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();

    // Every drawn note was erased again; the song's own notes are as they were.
    EXPECT_EQ(talvotest::NoteList(song), original);
    // The 20 tempo changes are in the file (each at the play position of its moment, so at
    // ticks of their own), beside the song's first.
    const std::vector<std::string> tempos =
        talvotest::ToolLines("midicsv '" + song + "' | grep ', Tempo, ' | awk -F', ' '{print $4}'");
    std::set<std::string> micros(tempos.begin(), tempos.end());
    EXPECT_EQ(tempos.size(), 21u);
    for (long long b = 100; b < 120; ++b)
        EXPECT_EQ(micros.count(std::to_string((6000000000LL + 50 * b) / (100 * b))), 1u) << b << " bpm";

    // As many note-offs as note-ons reached the output (the draw tool's audition adds pairs of its
    // own), and the song played on through the edits.
    ui.WaitFor("the capture written", [&] {
        const std::vector<std::string> sent = pianorollui::NotesSent(capture);
        long on = 0, off = 0;
        for (const std::string& s : sent) (s.rfind("on ", 0) == 0 ? on : off) += 1;
        return on > 0 && on == off;
    });
    long on = 0, off = 0;
    for (const std::string& s : pianorollui::NotesSent(capture)) (s.rfind("on ", 0) == 0 ? on : off) += 1;
    EXPECT_GT(on, 4) << "the song did not play";
    EXPECT_EQ(on, off);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
