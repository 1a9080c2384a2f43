// Files dragged from another X client onto the main window, outside the track view: a MIDI file
// opens as a project (a text file beside it is skipped, a text file alone is refused), a file of
// tracks is refused while a project is open and becomes a new project without one, checked
// through its save exported to MIDI; a damaged file of tracks gives a message and leaves no
// project behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/XdndFileSource.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char* kFrameDropSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 480, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 960, Note_on_c, 0, 62, 100\n3, 1440, Note_off_c, 0, 62, 0\n"
    "3, 1440, End_track\n"
    "0, 0, End_of_file\n";

const char* kFrameDropLead =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 70, 100\n2, 480, Note_off_c, 0, 70, 0\n"
    "2, 480, End_track\n"
    "0, 0, End_of_file\n";

std::string FrameDropBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The drop, and whether the program took it.
struct FrameDrop {
    bool answered = false, accepted = false;
};
FrameDrop DropOn(const std::vector<std::string>& paths, int x, int y) {
    talvotest::XdndFileSource source;
    FrameDrop out;
    if (!source.Open()) return out;
    out.answered = source.DropAt(paths, x, y);
    out.accepted = source.Accepted();
    return out;
}

// The track names of a saved project, by midicsv of the MIDI file a second run exports from it.
std::vector<std::string> TrackNames(const talvotest::TempDir& home, const std::string& project) {
    const talvotest::TempDir other;
    const std::string out = home.file("names.mid");
    std::remove(out.c_str());
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                      project + "' --save-as '" + out + "' --quit");
    if (!run.Ok()) return {"export failed"};
    std::vector<std::string> names;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + out + "'")) {
        const size_t at = line.find("Title_t, \"");
        if (at != std::string::npos) names.push_back(line.substr(at + 10, line.rfind('"') - at - 10));
    }
    return names;
}

TEST(MainFrameDropUi, DroppedProjectsOpenAndAFileOfTracksBecomesAProjectOnlyWithoutOne) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), lead = home.file("lead.mid"), notes = home.file("notes.txt");
    const std::string project = home.file("song.tvp"), tracks = home.file("tracks.FWX"), junk = home.file("junk.fwx");
    std::ofstream(home.file("song.csv")) << kFrameDropSong;
    std::ofstream(home.file("lead.csv")) << kFrameDropLead;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("lead.csv") + "' '" + lead + "'").Ok());
    std::ofstream(notes) << "not a project\n";
    std::ofstream(junk, std::ios::binary) << std::string(300, '\x5a');

    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Bravo") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_FALSE(FrameDropBytes(project).empty());
        // A file of tracks the merge reads: the song's tracks under the template extension.
        std::filesystem::copy_file(song, tracks);
        // The status bar: a part of the main window that takes no files itself.
        const UiWindow& main = ui.Main();
        const int x = main.x + main.width / 2, y = main.y + main.height - 4;

        FrameDrop d = DropOn({notes}, x, y);
        ASSERT_TRUE(d.answered);
        EXPECT_FALSE(d.accepted) << "a text file alone";
        d = DropOn({tracks}, x, y);
        ASSERT_TRUE(d.answered);
        EXPECT_FALSE(d.accepted) << "a file of tracks while a project is open";
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.FindWindows("Alpha").size(), 1u) << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(TrackNames(home, project), (std::vector<std::string>{"Alpha", "Bravo"})) << "the project is as it was";

        // The text file is skipped, the MIDI file (a lower-case extension) opens as a project.
        d = DropOn({notes, lead}, x, y);
        ASSERT_TRUE(d.answered);
        EXPECT_TRUE(d.accepted);
        EXPECT_TRUE(ui.WaitWindow("Lead")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.FindWindows("Alpha").size(), 1u) << "the first project is still open";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    // Without a project the file of tracks is taken: a damaged one gives a message and leaves no
    // project, a good one becomes a new project holding its tracks.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::CloseStartingProject(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.FindWindows("Tracks").empty()) << "no project open" << ui.WindowList();
    const UiWindow& main = ui.Main();
    const int x = main.x + main.width / 2, y = main.y + main.height / 2;

    FrameDrop d = DropOn({junk}, x, y);
    ASSERT_TRUE(d.answered);
    EXPECT_TRUE(d.accepted);
    ASSERT_TRUE(ui.WaitWindow("OK") && ui.Key("Return") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Tracks").empty()) << "the project made for it went again" << ui.WindowList();

    d = DropOn({tracks}, x, y);
    ASSERT_TRUE(d.answered);
    EXPECT_TRUE(d.accepted);
    ASSERT_TRUE(ui.WaitWindow("Bravo") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const std::string made = home.file("made.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", made)) << ui.Error();
    ASSERT_FALSE(FrameDropBytes(made).empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    EXPECT_EQ(TrackNames(home, made), (std::vector<std::string>{"Alpha", "Bravo"}));
}

}  // namespace
