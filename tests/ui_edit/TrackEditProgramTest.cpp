// The program on a MIDI file as a user runs the Process menu's track commands: Insert Series of
// Controllers from its dialog and Fit Improvisation over a tapped clip, each checked through the
// program's own save read back with python3-mido, and each undone to the unedited save byte for
// byte from the Edit menu, whose items are named after the command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

// Track 2: the taps of a performance, 480 ticks apart at 120 beats per minute; track 3: a melody
// with a volume controller inside the first beat.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 9, 37, 100\n"
    "2, 10, Note_off_c, 9, 37, 0\n"
    "2, 480, Note_on_c, 9, 37, 100\n"
    "2, 490, Note_off_c, 9, 37, 0\n"
    "2, 960, Note_on_c, 9, 37, 100\n"
    "2, 970, Note_off_c, 9, 37, 0\n"
    "2, 1440, Note_on_c, 9, 37, 100\n"
    "2, 1450, Note_off_c, 9, 37, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 240, Note_on_c, 0, 64, 100\n"
    "3, 340, Note_off_c, 0, 64, 0\n"
    "3, 480, Control_c, 0, 7, 50\n"
    "3, 720, Note_on_c, 0, 67, 100\n"
    "3, 820, Note_off_c, 0, 67, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

// What mido reads, one line a message: "track absolute-time type fields".
constexpr const char* kMidoDump =
    "import sys, mido\n"
    "for n, track in enumerate(mido.MidiFile(sys.argv[1]).tracks):\n"
    "    t = 0\n"
    "    for m in track:\n"
    "        t += m.time\n"
    "        if m.type == 'control_change': print(n, t, 'cc', m.channel, m.control, m.value)\n"
    "        elif m.type == 'note_on' and m.velocity > 0: print(n, t, 'on', m.channel, m.note, m.velocity)\n"
    "        elif m.type == 'set_tempo': print(n, t, 'tempo', m.tempo, 0, 0)\n";

struct Message {
    long track, time;
    std::string type;
    long a, b, c;
};

std::vector<Message> Read(const std::string& script, const std::string& path, const std::string& type) {
    std::vector<Message> out;
    for (const std::string& line : talvotest::ToolLines("/usr/bin/python3 '" + script + "' '" + path + "'")) {
        Message m{0, 0, "", 0, 0, 0};
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%ld %ld %15s %ld %ld %ld", &m.track, &m.time, kind, &m.a, &m.b, &m.c) == 6 &&
            type == kind) {
            m.type = kind;
            out.push_back(m);
        }
    }
    return out;
}

std::string UndoText(UiSession& ui, const std::string& prefix) {
    return talvotest::EditMenuText(ui, prefix);
}

class TrackEditProgram : public talvotest::EditSongTest {};

TEST_F(TrackEditProgram, InsertControllersAndFitImprovisationFromTheProcessMenu) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "track-song.mid", true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string dump = home.file("dump.py");
    std::ofstream(dump) << kMidoDump;

    // Everything of the first measure selected: every track takes part.
    ASSERT_TRUE(ui.OpenMenu("et")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Select by Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Select by Time")) << ui.Error();

    // Process > Insert Series of Controllers: volume 0 to 127 over the first beat, channel 1.
    ASSERT_TRUE(ui.OpenMenu("pc")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Series of Controllers")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("0")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("127")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:02:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Insert Series of Controllers")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    {
        // The melody's track: 128 values at i * 960 / 127 on channel 1, its old 50 gone.
        std::vector<Message> melody;
        long melodyTrack = -1;
        for (const Message& m : Read(dump, song, "on"))
            if (m.b == 64) melodyTrack = m.track;
        for (const Message& m : Read(dump, song, "cc"))
            if (m.track == melodyTrack && m.b == 7) melody.push_back(m);
        ASSERT_EQ(melody.size(), 128u);
        for (long i = 0; i < 128; ++i) {
            EXPECT_EQ(melody[static_cast<size_t>(i)].time, i * 960 / 127) << i;
            EXPECT_EQ(melody[static_cast<size_t>(i)].c, i) << i;
            EXPECT_EQ(melody[static_cast<size_t>(i)].a, 0) << i;
        }
    }
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Insert Series of Controllers");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    EXPECT_EQ(UndoText(ui, "&Redo"), "&Redo Insert Series of Controllers");

    // Process > Fit Improvisation: the taps (the first selected clip) become beats of 240.00.
    ASSERT_TRUE(ui.OpenMenu("pi")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    {
        const std::vector<Message> tempos = Read(dump, song, "tempo");
        ASSERT_EQ(tempos.size(), 1u);
        EXPECT_EQ(tempos[0].time, 0);
        EXPECT_EQ(tempos[0].a, 250000);
        std::vector<long> melody;
        for (const Message& m : Read(dump, song, "on"))
            if (m.b != 37) melody.push_back(m.time);
        EXPECT_EQ(melody, (std::vector<long>{480, 1440}));
    }
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Fit Improvisation");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
