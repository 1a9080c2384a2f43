// The program on a MIDI file as a user runs Edit > MIDI to Shapes over a selection: the saved
// project holds the new envelope of controller 7 with its two points, the song exported from it
// has no volume controller left (midicsv), and Undo gives the earlier project save byte for byte,
// Redo the edited one; a number out of the kind's range, or none, is refused and the dialog stays.
// The envelope then goes through Copy and Paste from the Edit menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace midi_to_shapes_program {

using talvotest::UiMenuItem;
using talvotest::UiSession;

class MidiToShapesProgram : public talvotest::EditSongTest {};

// Volume 64 and 127 on channel 1, a pan between them, and a note.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 10, Control_c, 0, 7, 64\n"
    "2, 240, Control_c, 0, 10, 30\n"
    "2, 480, Control_c, 0, 7, 127\n"
    "2, 900, Note_off_c, 0, 60, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// The parameter of controller 7 on channel 1 as the project file binds it: the controller type's
// identifier and the number.
std::string VolumeParameter() {
    const unsigned char guid[16] = {0x5B, 0xD9, 0xBD, 0xB7, 0x1C, 0x00, 0xD4, 0x11,
                                    0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A};
    const unsigned char number[4] = {7, 0, 0, 0};
    return Bytes(guid, 16) + Bytes(number, 4);
}

// A jump point of value v: its start and end value side by side.
std::string JumpValue(double v) {
    unsigned char b[16];
    std::memcpy(b, &v, 8);
    std::memcpy(b + 8, &v, 8);
    return Bytes(b, 16);
}

// The save without the editing-time record (seconds spent editing change with every save).
std::string WithoutEditTime(std::string bytes) {
    const size_t name = bytes.find(std::string("FILESTATS\0", 10));
    const std::string size("\x10\0\0\0\x10\0\0\0", 8);
    const size_t record = name == std::string::npos ? name : bytes.find(size, name);
    if (record != std::string::npos && record + 4 + 16 <= bytes.size()) bytes.replace(record + 4, 16, 16, '\0');
    return bytes;
}

std::vector<std::string> Volumes(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, number = 0, value = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &number,
                        &value) == 6 &&
            std::string(kind) == "Control_c")
            out.push_back(std::to_string(time) + " " + std::to_string(number) + " " + std::to_string(value));
    }
    return out;
}

bool SaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

std::string UndoText(UiSession& ui) {
    return talvotest::EditMenuText(ui, "&Undo");
}

TEST_F(MidiToShapesProgram, VolumeChangesBecomeAnEnvelopeOfTheTrackAndUndoByteForByte) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "shapes-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    EXPECT_EQ(Volumes(song), (std::vector<std::string>{"10 7 64", "240 10 30", "480 7 127"}));
    const std::string project = home.file("shapes.tvp");
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string before = talvotest::FileBytes(project);
    ASSERT_FALSE(before.empty());

    // The first measure of every track, then Edit > MIDI to Shapes for controller 7 of every channel.
    ASSERT_TRUE(SelectByTime("1:01:000", "2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("em")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("MIDI to Shapes")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Controller")) << ui.Error();
    // A number out of the kind's range, or none, is refused with its message and the dialog stays,
    // the number selected for the next try: a controller's is 7 bits, an NRPN's 14.
    ASSERT_TRUE(ui.Key("Tab")) << ui.Error();
    const struct {
        const char* kind;  // keys from the number box to the kind box and back; none: as it is
        const char* text;
        const char* message;
    } refused[] = {
        {nullptr, "128", "Please enter an integer between 0 and 127."},
        {nullptr, "-1", "Please enter an integer between 0 and 127."},
        {nullptr, "", "Please enter an integer."},
        {"shift+Tab Down Down Tab", "16384", "Please enter an integer between 0 and 16383."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string("\"") + r.text + "\"");
        if (r.kind) {
            ASSERT_TRUE(ui.Key(r.kind)) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("NRPN")) << ui.WindowList();
        }
        ASSERT_TRUE(ui.Key("Home shift+End BackSpace")) << ui.Error();
        if (*r.text) {
            ASSERT_TRUE(ui.Type(r.text)) << ui.Error();
        }
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(r.message)) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(r.message)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("MIDI to Shapes")) << ui.Error();
    }
    // Back to a controller, its number 7.
    ASSERT_TRUE(ui.Key("shift+Tab Up Up Tab")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Controller")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("7")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("MIDI to Shapes")) << ui.Error();
    EXPECT_EQ(UndoText(ui), "&Undo MIDI to Shapes");

    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string edited = talvotest::FileBytes(project);
    // One binding of controller 7 more (the envelope's), and its two jumps: 64 -> 0.5, 127 -> 1.0.
    EXPECT_EQ(Count(edited, VolumeParameter()), Count(before, VolumeParameter()) + 1);
    EXPECT_EQ(Count(edited, JumpValue(0.5)), Count(before, JumpValue(0.5)) + 1);
    EXPECT_EQ(Count(edited, JumpValue(1.0)), Count(before, JumpValue(1.0)) + 1);

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_TRUE(WithoutEditTime(talvotest::FileBytes(project)) == WithoutEditTime(before)) << "the undone save differs";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_TRUE(WithoutEditTime(talvotest::FileBytes(project)) == WithoutEditTime(edited)) << "the redone save differs";

    // Edit > Copy of the first measure offers the track's automation and takes it; Edit > Paste at
    // 2:1 puts the two jumps once more onto the same envelope (no new binding), one undo step.
    ASSERT_TRUE(SelectByTime("1:01:000", "2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eo")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("M&arkers")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("M&arkers")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time").id && ui.Key("Home shift+End") && ui.Type("2:01:000") &&
                ui.Key("Return") && ui.WaitNoWindow("Go to Time"))
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ep") && ui.WaitWindow("Paste &time:").id && ui.Key("Return") &&
                ui.WaitNoWindow("Paste &time:"))
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string pasted = talvotest::FileBytes(project);
    EXPECT_EQ(Count(pasted, VolumeParameter()), Count(edited, VolumeParameter()));
    EXPECT_EQ(Count(pasted, JumpValue(0.5)), Count(edited, JumpValue(0.5)) + 1);
    EXPECT_EQ(Count(pasted, JumpValue(1.0)), Count(edited, JumpValue(1.0)) + 1);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string unpasted = talvotest::FileBytes(project);
    EXPECT_EQ(Count(unpasted, JumpValue(0.5)), Count(edited, JumpValue(0.5)));
    EXPECT_EQ(Count(unpasted, JumpValue(1.0)), Count(edited, JumpValue(1.0)));

    // Exported as a MIDI file: the volume changes are gone from the events, the pan stays. (The
    // track's volume group now reads an envelope, so the file starts with the track's volume, as
    // for any track whose volume is set.)
    const std::string exported = home.file("exported.mid");
    ASSERT_TRUE(SaveAs(ui, exported)) << ui.Error();
    std::vector<std::string> later;
    for (const std::string& row : Volumes(exported))
        if (row.rfind("0 ", 0) != 0) later.push_back(row);
    EXPECT_EQ(later, (std::vector<std::string>{"240 10 30"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace midi_to_shapes_program
