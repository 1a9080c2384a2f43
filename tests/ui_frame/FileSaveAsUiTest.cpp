// Save As as a user drives it: the typed extension picks the file type and with it whether the
// project's audio may get a folder of its own; the saved file read back with midicsv; a save the
// disk refuses keeps the file it would have replaced and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}


std::string Listing(const std::string& folder) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names += e.path().filename().string() + " ";
    return names;
}

// The one-note song and a half-second tone.
bool WriteSongAndTone(const std::string& song, const std::string& wav) {
    WriteSong(song);
    return talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.5 sine 440");
}

// File > Import Audio of the wave, without a copy of its own (Alt+Y), so that Save As is what
// copies the audio.
bool ImportWithoutCopy(UiSession& ui, const std::string& wav) {
    return ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
           ui.Key("Home shift+End") && ui.Type(wav) && ui.Key("Return") && ui.WaitNoWindow("Import Audio");
}

class FileSaveAsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("midicsv");
    }
};

TEST_F(FileSaveAsUi, TheTypedExtensionPicksTheTypeAndTheAudioPanel) {
    talvotest::TempDir home;
    const std::string song = home.file("first.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    // The project was a MIDI file of format 0: the dialog starts on that type.
    EXPECT_TRUE(ui.WaitWindow("MIDI Format 0 (*.mid)")) << ui.Error() << ui.WindowList();

    // The project type's extension typed: the type follows, and the audio panel opens; its
    // check box stores each click at once.
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("song.tvp")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Talvo Project (*.tvp)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    EXPECT_NE(ReadFile(store).find("\"CopyAudio\" dword 0x00000001"), std::string::npos) << ReadFile(store);
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    EXPECT_NE(ReadFile(store).find("\"CopyAudio\" dword 0x00000000"), std::string::npos) << ReadFile(store);
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    ASSERT_NE(ReadFile(store).find("\"CopyAudio\" dword 0x00000001"), std::string::npos) << ReadFile(store);

    // A short extension never switches; ".mid" switches to format 0 of the MIDI types and closes
    // the panel: its check box no longer answers its key.
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("song.mi")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Talvo Project (*.tvp)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("d")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("MIDI Format 0 (*.mid)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    EXPECT_NE(ReadFile(store).find("\"CopyAudio\" dword 0x00000001"), std::string::npos) << ReadFile(store);

    // Saved under the typed name in the type chosen: a format 0 file with the song's note.
    ASSERT_TRUE(ui.Key("alt+n Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("song")) << ui.Error() << ui.WindowList();
    const std::string saved = home.file("song.mid");
    ASSERT_TRUE(std::filesystem::exists(saved)) << Listing(home.path());
    const std::string csv = talvotest::ToolOutput("midicsv '" + saved + "' 2>&1");
    EXPECT_NE(csv.find("0, 0, Header, 0, 1, 96"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Note_on_c, 0, 60, 100"), std::string::npos) << csv;
    EXPECT_FALSE(std::filesystem::exists(home.file("Audio"))) << "no audio folder for a MIDI file";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// ".mid" names both MIDI types: typed over a project of format 1 it keeps that type (the name
// already has the type's extension), and the file written is of format 1 with both tracks.
TEST_F(FileSaveAsUi, TheMidExtensionKeepsFormatOneWhenThatIsTheType) {
    talvotest::TempDir home;
    const std::string song = home.file("multi.mid");
    {
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96,
                                     'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0,
                                     'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 62, 90, 96, 0x80, 62, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("multi")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("MIDI Format 1 (*.mid)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("again.mid")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("MIDI Format 1 (*.mid)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("again")) << ui.Error() << ui.WindowList();
    const std::string csv = talvotest::ToolOutput("midicsv '" + home.file("again.mid") + "' 2>&1");
    EXPECT_NE(csv.find("0, 0, Header, 1, "), std::string::npos) << csv;
    EXPECT_NE(csv.find("Note_on_c, 0, 62, 90"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Tempo, 500000"), std::string::npos) << csv;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(FileSaveAsUi, ASaveTheDiskRefusesKeepsTheOldFile) {
    talvotest::TempDir home;
    const std::string song = home.file("first.mid");
    WriteSong(song);
    std::filesystem::create_directories(home.file("full"));
    const std::string keep = home.file("full/keep.mid");
    std::ofstream(keep, std::ios::binary) << "MThd an older song that must survive";
    const std::string before = talvotest::FileSha256(keep);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
    ui.SetEnvironment("TALVO_FAIL_WRITES_UNDER", home.file("full"));
    ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type(keep)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("already exists")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+y")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Could not save")) << ui.Error() << ui.WindowList();
    // The box takes the keys once its loop runs: a key sent as it maps goes to the window before.
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Could not save")) << ui.Error() << ui.WindowList();

    EXPECT_EQ(talvotest::FileSha256(keep), before);
    EXPECT_EQ(Listing(home.file("full")), "keep.mid ");
    // The project keeps its own name.
    EXPECT_TRUE(ui.WaitWindow("first")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A project of the program's own saved with its audio copied: the audio folder gets a copy of
// the clip's file (under a new name where the folder already has a file of that name, which
// stays as it was), and the saved project names the copy.
TEST_F(FileSaveAsUi, CopiedAudioGetsAFreeNameInTheProjectsAudioFolder) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    talvotest::TempDir home;
    const std::string song = home.file("first.mid"), wav = home.file("sunrise.wav");
    ASSERT_TRUE(WriteSongAndTone(song, wav));
    std::filesystem::create_directories(home.file("out/Audio"));
    const std::string taken = home.file("out/Audio/sunrise.wav");
    std::ofstream(taken, std::ios::binary) << "another file of that name";
    const std::string takenSum = talvotest::FileSha256(taken);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first")) << ui.Error();
    ASSERT_TRUE(ImportWithoutCopy(ui, wav)) << ui.Error() << ui.WindowList();

    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type(home.file("out"))) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("copied.tvp")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Talvo Project (*.tvp)")) << ui.Error() << ui.WindowList();
    // The MIDI type the dialog opened on took the copy away; checked again, the audio folder is
    // the one below the folder shown.
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(home.file("out/Audio"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("copied")) << ui.Error() << ui.WindowList();

    const std::string project = home.file("out/copied.tvp");
    ASSERT_TRUE(std::filesystem::exists(project)) << Listing(home.file("out"));
    EXPECT_EQ(talvotest::FileSha256(taken), takenSum);
    const std::string copy = home.file("out/Audio/sunrise (2).wav");
    ASSERT_TRUE(std::filesystem::exists(copy)) << Listing(home.file("out/Audio"));
    EXPECT_TRUE(talvotest::CheckPasses("cmp '" + wav + "' '" + copy + "'"));
    const std::string bytes = ReadFile(project);
    std::string wide;
    for (char c : std::string("sunrise (2).wav")) wide += std::string{c, 0};
    EXPECT_TRUE(bytes.find("sunrise (2).wav") != std::string::npos || bytes.find(wide) != std::string::npos)
        << "the saved project does not name the copy";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The audio folder field names a folder that is not there: refused with the reason, the dialog
// stays open and nothing is made on the way. The project's own audio folder, the field's first
// value, is made when the project goes there.
TEST_F(FileSaveAsUi, AMissingAudioFolderIsRefusedAndOnlyTheProjectsOwnIsMade) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    talvotest::TempDir home;
    const std::string song = home.file("first.mid"), wav = home.file("sunrise.wav");
    ASSERT_TRUE(WriteSongAndTone(song, wav));
    std::filesystem::create_directories(home.file("out"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first")) << ui.Error();
    ASSERT_TRUE(ImportWithoutCopy(ui, wav)) << ui.Error() << ui.WindowList();

    ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(home.file("out")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type("copied.tvp")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo Project (*.tvp)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+c") && ui.WaitWindow(home.file("out/Audio"))) << ui.Error() << ui.WindowList();

    const std::string typo = home.file("outt/Audio");
    ASSERT_TRUE(ui.Key("alt+a ctrl+a") && ui.Type(typo) && ui.WaitWindow(typo) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("does not exist")) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows(typo).empty()) << "the message names the folder";
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("does not exist")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("&Copy the audio")) << "the dialog stays open";
    EXPECT_FALSE(std::filesystem::exists(home.file("outt"))) << Listing(home.path());
    EXPECT_FALSE(std::filesystem::exists(home.file("out/copied.tvp")));

    ASSERT_TRUE(ui.Key("alt+a ctrl+a") && ui.Type(home.file("out/Audio")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Copy the audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("copied")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(std::filesystem::exists(home.file("out/copied.tvp"))) << Listing(home.file("out"));
    const std::string copy = home.file("out/Audio/sunrise.wav");
    ASSERT_TRUE(std::filesystem::exists(copy)) << Listing(home.file("out"));
    EXPECT_TRUE(talvotest::CheckPasses("cmp '" + wav + "' '" + copy + "'"));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
