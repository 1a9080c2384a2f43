// Track templates as a user makes and uses them: the tracks of a song selected with a double
// click and exported from the File menu, a new project made, the template imported into it from
// the File menu. The new project's save holds the song's tracks with their names, channels and
// patches but none of their notes (as midicsv reads both saves), and one undo gives back the
// empty project's save byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char* kTemplateSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Program_c, 2, 5\n2, 0, Note_on_c, 2, 60, 100\n"
    "2, 480, Note_off_c, 2, 60, 0\n2, 480, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Program_c, 1, 33\n3, 0, Note_on_c, 1, 40, 90\n"
    "3, 960, Note_off_c, 1, 40, 0\n3, 960, End_track\n"
    "0, 0, End_of_file\n";

// The lines of a save's midicsv that name a track or set its patch, and whether any note is in it.
struct TemplateCsv {
    std::vector<std::string> tracks;
    bool notes = false;
};
TemplateCsv ReadCsv(const std::string& csv) {
    TemplateCsv out;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Note_on_c") != std::string::npos) out.notes = true;
        const size_t title = line.find("Title_t, ");
        if (title != std::string::npos) out.tracks.push_back(line.substr(title + 9));
        const size_t program = line.find("Program_c, ");
        if (program != std::string::npos) out.tracks.push_back(line.substr(program));
    }
    return out;
}

// The song of the CSV text made by csvmidi in home; its path.
std::string Song(const talvotest::TempDir& home, const char* text) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << text;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// Every shown track selected, as a double click on the strip of "Keys" does.
bool SelectEveryTrack(UiSession& ui) {
    UiWindow keys;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") keys = w;
    return keys && ui.DoubleClick(keys.x + 17, keys.y + 5) && ui.WaitIdle();
}

// Every shown track selected (a double click on a strip) and exported by File > Export Track
// Template under the typed name; true once the file written is there.
bool ExportEveryTrack(UiSession& ui, const std::string& typed, const std::string& written) {
    return SelectEveryTrack(ui) && ui.AnswerFileDialog("fl", "Export Track Template", typed) &&
           ui.WaitFor("the template written", [&] { return std::ifstream(written).good(); });
}

TEST(TrackTemplateUi, ExportedTracksComeIntoANewProjectWithoutTheirNotesAndOneUndoTakesThemOut) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = Song(home, kTemplateSong);
    ASSERT_FALSE(song.empty());
    const std::string tpl = home.file("band.FWX"), empty = home.file("empty.tvp"), merged = home.file("merged.tvp");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ExportEveryTrack(ui, tpl, tpl)) << ui.Error() << ui.WindowList();

    // A new project, saved empty; the template imported into it.
    ASSERT_TRUE(ui.OpenMenu("fn") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", empty)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("empty")) << ui.Error() << ui.WindowList();
    const std::string emptyBytes = talvotest::WithoutFileStats(talvotest::ReadFileBytes(empty));
    ASSERT_TRUE(ui.AnswerFileDialog("fk", "Import Track Template", tpl)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the imported strips", [&] { return talvotest::WindowsNamed(ui, "Bass") == 2; })) << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", merged)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("merged")) << ui.Error() << ui.WindowList();
    // Undone, the project saves under its first name as it did before the import.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor("the strips gone", [&] { return talvotest::WindowsNamed(ui, "Bass") == 1; }))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveOver(ui, empty, "empty")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::WithoutFileStats(talvotest::ReadFileBytes(empty)), emptyBytes);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    const TemplateCsv from = ReadCsv(talvotest::MidiOfProject(home, song, "song-out.mid"));
    const TemplateCsv into = ReadCsv(talvotest::MidiOfProject(home, merged, "merged.mid"));
    const TemplateCsv before = ReadCsv(talvotest::MidiOfProject(home, empty, "empty.mid"));
    ASSERT_TRUE(from.notes);
    EXPECT_FALSE(into.notes) << "a template carries no notes";
    std::vector<std::string> expected = before.tracks;
    expected.insert(expected.end(), from.tracks.begin(), from.tracks.end());
    EXPECT_EQ(into.tracks, expected);
    // Opened on its own, the template is a project of its tracks.
    const TemplateCsv alone = ReadCsv(talvotest::MidiOfProject(home, tpl, "alone.mid"));
    EXPECT_EQ(alone.tracks, from.tracks);
    EXPECT_FALSE(alone.notes);
}

// The template dialogs start where the last import ended: a template imported from a folder of its
// own, the next export given a bare file name writes it into that folder.
TEST(TrackTemplateUi, TheNextTemplateDialogStartsInTheFolderOfTheLastImport) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = Song(home, kTemplateSong);
    ASSERT_FALSE(song.empty());
    const std::string shelf = home.file("shelf"), tpl = home.file("band.FWX");
    std::filesystem::create_directories(shelf);
    const std::string shelved = shelf + "/band.FWX", again = shelf + "/again.FWX";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ExportEveryTrack(ui, tpl, tpl)) << ui.Error() << ui.WindowList();
    std::filesystem::copy_file(tpl, shelved);
    ASSERT_TRUE(ui.AnswerFileDialog("fk", "Import Track Template", shelved)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the imported strips", [&] { return talvotest::WindowsNamed(ui, "Bass") == 2; })) << ui.WindowList();
    ASSERT_TRUE(ExportEveryTrack(ui, "again.FWX", again)) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(std::filesystem::exists(home.file("again.FWX")));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A file chosen in the import dialog that is no project file: the user is told which file could
// not be added, and the project saves as it did before.
TEST(TrackTemplateUi, AnImportedFileThatDoesNotLoadIsSaidAndChangesNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = Song(home, kTemplateSong);
    ASSERT_FALSE(song.empty());
    const std::string broken = home.file("broken.FWX"), saved = home.file("before.tvp");
    std::ofstream(broken) << "these are not the tracks of a project\n";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("before")) << ui.Error() << ui.WindowList();
    const std::string before = talvotest::WithoutFileStats(talvotest::ReadFileBytes(saved));
    ASSERT_TRUE(ui.AnswerFileDialog("fk", "Import Track Template", broken)) << ui.Error();
    const UiWindow told = ui.WaitWindow("could not be added");
    ASSERT_TRUE(told) << ui.Error() << ui.WindowList();
    EXPECT_NE(told.name.find("broken.FWX"), std::string::npos) << told.name;
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be added")) << ui.Error();
    EXPECT_EQ(talvotest::WindowsNamed(ui, "Bass"), 1);
    ASSERT_TRUE(talvotest::SaveOver(ui, saved, "before")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::WithoutFileStats(talvotest::ReadFileBytes(saved)), before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A song whose track "Keys" moves controller 74 on channel 1.
const char* kCutoffSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 60, 100\n2, 10, Control_c, 0, 74, 32\n"
    "2, 480, Control_c, 0, 74, 96\n2, 900, Note_off_c, 0, 60, 0\n2, 3840, End_track\n"
    "0, 0, End_of_file\n";

// How often the parameter of controller 74 on channel 1 is named in a file: the controller type's
// identifier and the number, as the project file writes them.
size_t CutoffNames(const std::string& bytes) {
    const unsigned char id[20] = {0x5B, 0xD9, 0xBD, 0xB7, 0x1C, 0x00, 0xD4, 0x11, 0x85, 0x44,
                                  0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A, 74, 0, 0, 0};
    const std::string needle(reinterpret_cast<const char*>(id), sizeof id);
    size_t n = 0;
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++n;
    return n;
}

// The controller a track plays from an envelope is a connection of the track; its template
// carries it. Opened with File > Open where no project is open, the template is a project whose
// track holds the connection: saved and opened again, its track still holds it, as a template
// exported from that save shows.
TEST(TrackTemplateUi, ATemplateOpenedAsAProjectKeepsItsTracksControllerConnectionsThroughItsSave) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = Song(home, kCutoffSong);
    ASSERT_FALSE(song.empty());
    const std::string tpl = home.file("cutoff.FWX"), opened = home.file("opened.tvp"), again = home.file("again.FWX");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        // Edit > MIDI to Shapes makes an envelope of controller 74, played through a connection.
        ASSERT_TRUE(ui.OpenMenu("et") && ui.WaitWindow("Select by Time").id && ui.Key("Home shift+End") &&
                    ui.Type("1:01:000") && ui.Key("Tab Home shift+End") && ui.Type("2:01:000") && ui.Key("Return") &&
                    ui.WaitNoWindow("Select by Time"))
            << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("em") && ui.WaitWindow("MIDI to Shapes") && ui.WaitWindow("Controller")) << ui.Error();
        ASSERT_TRUE(ui.Key("Tab Home shift+End") && ui.Type("74") && ui.Key("Return") && ui.WaitNoWindow("MIDI to Shapes"))
            << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ExportEveryTrack(ui, tpl, tpl)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    ASSERT_GE(CutoffNames(talvotest::ReadFileBytes(tpl)), 1u) << "the template carries the connection";
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(talvotest::CloseStartingProject(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", tpl)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", opened)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("opened")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {opened});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(ExportEveryTrack(ui, again, again)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_GE(CutoffNames(talvotest::ReadFileBytes(again)), 1u) << "the reopened save's track holds the connection";
}

}  // namespace
