// A Standard MIDI File dropped on the clip pane from another X client (as a file of its
// text/uri-list, or as audio/midi data, in one piece or in many): its tracks are pasted onto the
// rows from the one under the drop, at the drop's time, as one undo step; a file that does not
// read, data that does not arrive whole or is too large, or more tracks than the rows from there
// on is refused with a message and nothing changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FolderEntries.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/XdndDropSite.h"
#include "tests/support/XdndFileSource.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 2400, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 1920, Note_on_c, 0, 62, 100\n3, 2400, Note_off_c, 0, 62, 0\n"
    "3, 2400, End_track\n"
    "0, 0, End_of_file\n";

// Two tracks of notes and a tempo track.
const char* kDropped =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 70, 100\n2, 480, Note_off_c, 0, 70, 0\n"
    "2, 960, Note_on_c, 0, 71, 100\n2, 1440, Note_off_c, 0, 71, 0\n2, 1440, End_track\n"
    "3, 0, Start_track\n3, 0, Note_on_c, 0, 72, 100\n3, 480, Note_off_c, 0, 72, 0\n3, 480, End_track\n"
    "0, 0, End_of_file\n";

class ClipsMidiDropUi : public talvotest::EditSongTest {
protected:
    std::map<int, std::vector<long>> Notes() {
        std::map<int, std::vector<long>> out;
        Saved();
        for (const std::string& line :
             talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2, $5}'")) {
            const int track = std::atoi(line.c_str());
            out[track].push_back(std::atol(line.c_str() + line.find(' ') + 1));
        }
        return out;
    }
    std::string MidiFile(const char* csv, const std::string& name) {
        const std::string text = home.file(name + ".csv"), mid = home.file(name);
        std::ofstream(text) << csv;
        return talvotest::RunTool("csvmidi '" + text + "' '" + mid + "'").Ok() ? mid : std::string();
    }
};

TEST_F(ClipsMidiDropUi, ADroppedMidiFileIsPastedAtTheDropsRowAndTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "target.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha");
    ASSERT_TRUE(pane && clips && alpha && ui.WaitIdle()) << ui.Error();
    const std::string dropped = MidiFile(kDropped, "two.mid");
    ASSERT_FALSE(dropped.empty());
    // The same file cut short inside its first track.
    std::ofstream(home.file("cut.mid"), std::ios::binary) << FileBytes(dropped).substr(0, 20);
    const int rowY = clips.y + (alpha.y - pane.y) + alpha.height / 2;
    talvotest::XdndFileSource source;
    ASSERT_TRUE(source.Open());
    // The file as a file of a text/uri-list, or its bytes as audio/midi data (grown to a size by
    // zeros when given).
    bool ok = false;
    auto drop = [&](bool asData, const std::string& path, int y, size_t size = 0) {
        std::string bytes = asData ? FileBytes(path) : std::string();
        if (size > bytes.size()) bytes.resize(size, '\0');
        std::thread t([&] {
            ok = asData ? source.DropDataAt("audio/midi", bytes, clips.x + 100, y) : source.DropAt({path}, clips.x + 100, y);
        });
        t.join();
    };

    // The two tracks onto Alpha and Bravo at 100 pixels (tick 9600): as a file, as data in one
    // piece, and as data in pieces of 16 bytes.
    for (int how = 0; how < 3; ++how) {
        const bool asData = how > 0;
        const char* what = how == 0 ? "as a file" : how == 1 ? "as audio/midi" : "as audio/midi in pieces";
        source.SendInPieces(how == 2 ? 16 : 0);
        drop(asData, dropped, rowY);
        if (how == 2) {
            EXPECT_GT(source.PiecesSent(), 3u) << what;
        }
        ASSERT_TRUE(ok) << what << ": the program answered the drop";
        EXPECT_TRUE(source.Accepted()) << what;
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        std::map<int, std::vector<long>> notes = Notes();
        EXPECT_EQ(notes[2], (std::vector<long>{1920, 9600, 10560})) << what;
        EXPECT_EQ(notes[3], (std::vector<long>{1920, 9600})) << what;
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Saved(), unedited) << what << ": one undo takes the drop back";
    }

    // Refused with a message, nothing changed: a file or data cut short, data whose pieces stop
    // coming, data over the 64 MB a drag may hand over, and two tracks onto the last row.
    const std::string cut = home.file("cut.mid");
    const size_t limit = 64u << 20;
    struct Refusal {
        const char* what;
        bool asData;
        std::string path;
        int y;
        size_t piece, stopAfter, size;
        const char* message;
    };
    const char* unreadable = "The dropped file is not a Standard MIDI File that can be read.";
    const Refusal refusals[] = {
        {"a file cut short", false, cut, rowY, 0, SIZE_MAX, 0, unreadable},
        {"audio/midi cut short", true, cut, rowY, 0, SIZE_MAX, 0, unreadable},
        {"audio/midi whose pieces stop", true, dropped, rowY, 16, 48, 0, "The dropped MIDI data did not arrive whole."},
        {"audio/midi over the limit", true, dropped, rowY, 1u << 18, SIZE_MAX, limit + 1,
         "The dropped MIDI data is too large to take."},
        {"more tracks than rows", false, dropped, rowY + alpha.height, 0, SIZE_MAX, 0,
         "The dropped MIDI file has more tracks than there are rows from the drop on."}};
    for (const Refusal& r : refusals) {
        source.SendInPieces(r.piece, r.stopAfter);
        drop(r.asData, r.path, r.y, r.size);
        EXPECT_TRUE(ok) << r.what;
        EXPECT_FALSE(source.Accepted()) << r.what;
        // The message comes once the drop is answered.
        ASSERT_TRUE(ui.WaitWindow(r.message)) << r.what << ": " << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(r.message)) << r.what;
        EXPECT_EQ(Saved(), unedited) << r.what;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Alpha's clip from 1920 to 5760: notes 64, 66 and 67 a quarter long, 10 pixels a quarter;
// Bravo's one note 62 from 1920 to 4800.
const char* kOutSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 64, 100\n2, 2400, Note_off_c, 0, 64, 0\n"
    "2, 3840, Note_on_c, 0, 66, 100\n2, 4320, Note_off_c, 0, 66, 0\n"
    "2, 5280, Note_on_c, 0, 67, 100\n2, 5760, Note_off_c, 0, 67, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 1920, Note_on_c, 0, 62, 100\n3, 4800, Note_off_c, 0, 62, 0\n"
    "3, 4800, End_track\n"
    "0, 0, End_of_file\n";

// The names in a folder that the program's drags out made there.
std::vector<std::string> DragFolders(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& name : talvotest::FolderEntries(folder))
        if (name.rfind("talvo-drag", 0) == 0) out.push_back(name);
    return out;
}

// The keys of the note-ons of a Standard MIDI File's bytes, by midicsv.
std::vector<std::string> NoteKeys(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $5}'");
}

// A clip dragged out of the program onto another client's window that takes drops: the drag
// offers audio/midi and text/uri-list, asks for a copy, and hands over the clip as a Standard
// MIDI File, either as the data or as a file in the temporary folder; midicsv lists the clip's
// notes in it. Escape over that window ends the drag without a drop. The project keeps its clip,
// and the clipboard what the user copied before (Bravo's clip, read back with xclip).
TEST_F(ClipsMidiDropUi, AClipDraggedOutReachesAnotherProgramAsAMidiFile) {
    environment.emplace_back("TMPDIR", home.path());
    ASSERT_NO_FATAL_FAILURE(OpenSong(kOutSong, "out.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha");
    ASSERT_TRUE(pane && clips && alpha && ui.WaitIdle()) << ui.Error();
    const int rowY = clips.y + (alpha.y - pane.y) + alpha.height / 2;
    const int clipX = clips.x + (10 * 3000 + 480) / 960, siteX = clips.x + 300, siteY = clips.y + 10;
    const UiWindow bravo = ui.WaitWindow("Bravo");
    ASSERT_TRUE(bravo) << ui.Error();
    const int bravoY = clips.y + (bravo.y - pane.y) + bravo.height / 2;
    const bool xclip = access("/usr/bin/xclip", X_OK) == 0;
    if (xclip) {
        ASSERT_TRUE(ui.Click(clipX, bravoY) && ui.OpenMenu("eo") && ui.WaitWindow("M&arkers").id && ui.Key("Return") &&
                    ui.WaitNoWindow("M&arkers"))
            << ui.Error();
    }
    for (const std::string wanted : {"audio/midi", "text/uri-list"}) {
        talvotest::XdndDropSite site;
        ASSERT_TRUE(site.Open(siteX, siteY, 200, 150, wanted));
        ASSERT_TRUE(ui.Click(clipX + 6, rowY) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(clipX, rowY) && ui.MouseMove(clipX + 30, rowY) && ui.MouseMove(siteX + 50, siteY + 50) &&
                    ui.MouseMove(siteX + 60, siteY + 60) && ui.MouseUp())
            << ui.Error();
        ASSERT_TRUE(site.WaitDrop()) << wanted << ": no drop came";
        const talvotest::XdndDropSite::Seen seen = site.Heard();
        EXPECT_EQ(seen.offered, (std::vector<std::string>{"audio/midi", "text/uri-list"})) << wanted;
        ASSERT_FALSE(seen.actions.empty()) << wanted;
        for (const std::string& a : seen.actions) EXPECT_EQ(a, "XdndActionCopy") << wanted;
        ASSERT_TRUE(seen.answered) << wanted;
        std::string path = home.file("dragged.mid");
        if (wanted == "text/uri-list") {
            // One file URI in the temporary folder.
            ASSERT_EQ(seen.data.rfind("file://" + home.path() + "/", 0), 0u) << seen.data;
            ASSERT_EQ(seen.data.substr(seen.data.size() - 2), "\r\n");
            path = seen.data.substr(7, seen.data.size() - 9);
        } else {
            std::ofstream(path, std::ios::binary) << seen.data;
        }
        const std::vector<std::string> notes =
            talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'");
        EXPECT_EQ(notes, (std::vector<std::string>{"1920 64", "3840 66", "5280 67"})) << wanted;
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    // Escape over the other client's window: it hears the drag leave and gets no drop.
    {
        talvotest::XdndDropSite site;
        ASSERT_TRUE(site.Open(siteX, siteY, 200, 150, "audio/midi"));
        ASSERT_TRUE(ui.Click(clipX + 6, rowY) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(clipX, rowY) && ui.MouseMove(clipX + 30, rowY) && ui.MouseMove(siteX + 50, siteY + 50) &&
                    ui.Key("Escape") && ui.MouseUp() && ui.WaitIdle())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the drag to leave the other window", [&] { return site.Heard().leaves > 0; }));
        EXPECT_FALSE(site.Heard().dropped);
    }
    EXPECT_EQ(Saved(), unedited) << "the clip stays in the project";
    if (xclip) {
        const std::string copied = home.file("copied.mid");
        ASSERT_TRUE(talvotest::RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + copied + "'").Ok());
        EXPECT_EQ(NoteKeys(copied), (std::vector<std::string>{"62"})) << "the clipboard holds Bravo's clip still";
    } else if (talvotest::InCi()) {
        ADD_FAILURE() << "xclip is not installed";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    EXPECT_TRUE(DragFolders(home.path()).empty()) << "the drags' file went with the program";
}

// The file a drag out hands over as text/uri-list stays while the program runs (the other
// program reads it after the drop), in a folder of the user's alone, one file however many drags
// (the next drag's replaces it); the program's end takes it and its folder, whether the user
// quits by File > Exit or the program is sent SIGTERM.
TEST_F(ClipsMidiDropUi, TheDraggedOutFileGoesWithItsFolderWhenTheProgramEnds) {
    enum class End { Exit, Terminate };
    const struct {
        const char* what;
        End end;
        const char* song;
    } ends[] = {{"File > Exit", End::Exit, "exit.mid"}, {"SIGTERM", End::Terminate, "terminate.mid"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        talvotest::TempDir temp;
        environment = {{"TMPDIR", temp.path()}};
        ASSERT_NO_FATAL_FAILURE(OpenSong(kOutSong, e.song));
        if (!Ready()) return;
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha"),
                       bravo = ui.WaitWindow("Bravo");
        ASSERT_TRUE(pane && clips && alpha && bravo && ui.WaitIdle()) << ui.Error();
        const int clipX = clips.x + (10 * 3000 + 480) / 960, siteX = clips.x + 300, siteY = clips.y + 10;
        const std::string folder = temp.file("talvo-drag-" + std::to_string(ui.Pid()));
        // Alpha's clip, then Bravo's.
        const struct {
            int y;
            std::vector<std::string> notes;
        } drags[] = {{clips.y + (alpha.y - pane.y) + alpha.height / 2, {"1920 64", "3840 66", "5280 67"}},
                     {clips.y + (bravo.y - pane.y) + bravo.height / 2, {"1920 62"}}};
        for (const auto& d : drags) {
            talvotest::XdndDropSite site;
            ASSERT_TRUE(site.Open(siteX, siteY, 200, 150, "text/uri-list"));
            ASSERT_TRUE(ui.Click(clipX + 6, d.y) && ui.WaitIdle()) << ui.Error();
            ASSERT_TRUE(ui.MouseDown(clipX, d.y) && ui.MouseMove(clipX + 30, d.y) &&
                        ui.MouseMove(siteX + 50, siteY + 50) && ui.MouseMove(siteX + 60, siteY + 60) && ui.MouseUp())
                << ui.Error();
            ASSERT_TRUE(site.WaitDrop()) << "no drop came";
            const talvotest::XdndDropSite::Seen seen = site.Heard();
            ASSERT_TRUE(seen.answered);
            EXPECT_EQ(seen.data, "file://" + folder + "/Clips.mid\r\n");
            ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
            EXPECT_EQ(DragFolders(temp.path()), std::vector<std::string>{"talvo-drag-" + std::to_string(ui.Pid())});
            EXPECT_EQ(talvotest::FolderEntries(folder), std::vector<std::string>{"Clips.mid"});
            struct stat st = {};
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode, S_IFDIR | 0700u) << "a folder of the user's alone";
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(talvotest::ToolLines("midicsv '" + folder + "/Clips.mid' | awk -F', *' "
                                           "'$3==\"Note_on_c\" && $6>0 {print $2, $5}'"),
                      d.notes)
                << "the last drag's clip";
        }
        if (e.end == End::Exit) {
            // The item ends the program, so its key may find no program left to wait on.
            ASSERT_TRUE(ui.OpenMenu("f") && (ui.Key("x") || !ui.IsRunning())) << ui.Error();
        } else {
            ASSERT_EQ(::kill(ui.Pid(), SIGTERM), 0);
        }
        EXPECT_EQ(ui.WaitExit(), 0) << ui.Error();
        EXPECT_TRUE(DragFolders(temp.path()).empty()) << "the file and its folder went with the program";
    }
}

}  // namespace
