// File > Import MIDI as a user runs it: the open dialog shows, for each csvmidi-made file chosen in
// its list, the format and track count of midicsv's header line and the sequencer record when the
// file has one (a note byte past the note names shows none); a file with 128 zero bytes in front
// reads like the plain one; a file that is none says so. OK pastes the file at the now time (the
// save checked with midicsv); Undo gives the unedited save byte for byte and Redo the import.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

// A file of the format with the tracks, one note on each; the first track of a format-1 file with
// two tracks is a conductor track, and then the record (when given) opens the second.
std::string ImportCsv(int format, int tracks, const std::string& record = "") {
    std::string csv = "0, 0, Header, " + std::to_string(format) + ", " + std::to_string(tracks) + ", 960\n";
    for (int t = 1; t <= tracks; ++t) {
        const std::string n = std::to_string(t);
        csv += n + ", 0, Start_track\n";
        if (format == 1 && tracks == 2 && t == 1) {
            csv += "1, 0, Tempo, 500000\n1, 0, End_track\n";
            continue;
        }
        if (!record.empty()) csv += n + ", 0, Sequencer_specific, 9, 0, 1, 33, 16, 3, " + record + "\n";
        csv += n + ", " + std::to_string(240 * t) + ", Note_on_c, 0, " + std::to_string(70 + t) + ", 90\n";
        csv += n + ", " + std::to_string(240 * t + 120) + ", Note_off_c, 0, " + std::to_string(70 + t) + ", 0\n";
        csv += n + ", 1920, End_track\n";
    }
    return csv + "0, 0, End_of_file\n";
}

class ImportMidiProgram : public talvotest::EditSongTest {
protected:
    std::string Make(const std::string& name, const std::string& csv) {
        const std::string path = folder + "/" + name;
        std::ofstream(home.file(name + ".csv")) << csv;
        EXPECT_TRUE(talvotest::RunTool("csvmidi '" + home.file(name + ".csv") + "' '" + path + "'").Ok()) << name;
        return path;
    }
    // midicsv's header line: format and tracks.
    static std::pair<int, int> Header(const std::string& path) {
        int format = -1, tracks = -1;
        std::sscanf(talvotest::ToolFirstLine("midicsv '" + path + "'").c_str(), "0, 0, Header, %d, %d", &format, &tracks);
        return {format, tracks};
    }
    // Until a window of the dialog is named exactly so.
    bool WaitExact(const std::string& text) {
        UiSession& ui = Ui();
        return ui.WaitFor("a window named \"" + text + "\"", [&] {
            for (const UiWindow& w : ui.FindWindows(text))
                if (w.name == text) return true;
            return false;
        });
    }
    bool Shown(const std::string& text) {
        for (const UiWindow& w : Ui().FindWindows(text))
            if (w.name == text) return true;
        return false;
    }
    // The file picked in the dialog's list (the tab stop before the name box) by its first letter.
    bool Pick(char letter) { return Ui().Key("alt+n shift+Tab") && Ui().Type(std::string(1, letter)); }
    std::vector<std::string> Notes(const std::string& path) {
        return SortedLines(talvotest::ToolLines("midicsv '" + path +
                                                "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 { print $2, $5, $6 }'"));
    }

    std::string folder;
};

TEST_F(ImportMidiProgram, TheDialogShowsEachFilesFactsAndOkPastesAtTheNowTimeAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "import-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    folder = home.file("midi");
    std::filesystem::create_directories(folder);
    // Named so that each one's first letter picks it in the list.
    const std::string zero = Make("a-zero.mid", ImportCsv(0, 1));
    const std::string one = Make("b-one.mid", ImportCsv(1, 4));
    const std::string two = Make("c-two.mid", ImportCsv(2, 3));
    // The value 300 as 7-bit bytes 2 and 44, the root-note flag set, note 3 ("C").
    const std::string record = Make("d-record.mid", ImportCsv(1, 2, "2, 44, 1, 3"));
    const std::string past = Make("f-past.mid", ImportCsv(1, 2, "0, 5, 1, 200"));
    {
        const std::string bytes = FileBytes(record);
        std::ofstream(folder + "/e-prefixed.mid", std::ios::binary) << std::string(128, '\0') << bytes;
        std::ofstream(folder + "/g-junk.mid", std::ios::binary) << "not a song at all";
    }

    ASSERT_TRUE(GoToTime("3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fm")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Import MIDI")) << ui.Error() << ui.WindowList();
    // Into the folder: its path typed as the name.
    ASSERT_TRUE(ui.Type(folder)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(folder)) << ui.Error() << ui.WindowList();

    const struct {
        char letter;
        std::string path;
    } files[] = {{'a', zero}, {'b', one}, {'c', two}, {'d', record}};
    for (const auto& f : files) {
        ASSERT_TRUE(Pick(f.letter)) << ui.Error();
        const auto [format, tracks] = Header(f.path);
        ASSERT_GE(format, 0) << f.path;
        EXPECT_TRUE(WaitExact("Format " + std::to_string(format))) << f.path << ui.WindowList();
        EXPECT_TRUE(WaitExact(std::to_string(format == 0 ? 1 : tracks - 1))) << f.path << ui.WindowList();
        EXPECT_EQ(Shown("Sequencer record: 300, root note set, root note C"), f.letter == 'd') << f.path;
    }
    ASSERT_TRUE(Pick('g')) << ui.Error();
    EXPECT_TRUE(WaitExact("Not a MIDI file")) << ui.WindowList();
    EXPECT_FALSE(Shown("Sequencer record: 300, root note set, root note C"));
    // The 128-byte block in front: the same facts as the file without it.
    ASSERT_TRUE(Pick('e')) << ui.Error();
    EXPECT_TRUE(WaitExact("Sequencer record: 300, root note set, root note C")) << ui.WindowList();
    EXPECT_TRUE(Shown("Format 1") && Shown("1")) << ui.WindowList();
    // A note byte with no name: the record without a note.
    ASSERT_TRUE(Pick('f')) << ui.Error();
    EXPECT_TRUE(WaitExact("Sequencer record: 5, root note set")) << ui.WindowList();

    // Play: a file that is none gives the warning and Play again; the four-track file plays through
    // the MIDI output, Stop showing meanwhile, until its end gives Play back.
    const auto clickPlay = [&](const std::string& text) {
        const UiWindow button = ui.WaitWindow(text);
        return button && ui.Click(button.CentreX(), button.CentreY());
    };
    ASSERT_TRUE(Pick('g')) << ui.Error();
    ASSERT_TRUE(WaitExact("Not a MIDI file")) << ui.WindowList();
    ASSERT_TRUE(clickPlay("&Play")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("OK")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(WaitExact("&Play")) << ui.WindowList();
    ASSERT_TRUE(Pick('b')) << ui.Error();
    ASSERT_TRUE(WaitExact("3")) << ui.WindowList();
    ASSERT_TRUE(clickPlay("&Play")) << ui.Error();
    EXPECT_TRUE(WaitExact("&Stop")) << ui.WindowList();
    EXPECT_TRUE(WaitExact("&Play")) << ui.WindowList();

    // OK on the four-track file: its notes land from 3:01 (7680 ticks) on beside the song's own.
    ASSERT_TRUE(Pick('b')) << ui.Error();
    ASSERT_TRUE(WaitExact("3")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Import MIDI")) << ui.Error();
    const std::string imported = Saved();
    std::vector<std::string> expected = Notes(source);
    for (std::string row : Notes(one)) {
        const int at = std::stoi(row.substr(0, row.find(' ')));
        expected.push_back(std::to_string(at + 7680) + row.substr(row.find(' ')));
    }
    EXPECT_EQ(Notes(song), SortedLines(expected));

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), imported);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
