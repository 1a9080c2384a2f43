// A project whose audio files moved away, opened as a user opens it: one dialog for the first
// file, the second taken from beside it after one question, and the project saved naming both
// new places; copied into the project's audio folder, the copies equal the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/projectfiles/OmfFixtureWriter.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Names(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, 0};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}


// A MIDI file of one empty track: the project the program starts with.
void WriteEmptySong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

class MissingAudioUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("cmp");
    }
};

bool Import(UiSession& ui, const std::string& wav) {
    // The import's own copy into the audio folder is turned off (Alt+Y): the project names the files
    // where the test put them.
    return ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
           ui.Key("Home shift+End") && ui.Type(wav) && ui.Key("Return") && ui.WaitNoWindow("Import Audio");
}

// A project p.tvp naming a/x.wav (a half-second sine), made in the program and saved.
void SaveProjectOfXWav(const talvotest::TempDir& home, const std::string& song, const std::string& project) {
    WriteEmptySong(song);
    std::filesystem::create_directories(home.file("a"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + home.file("a/x.wav") + "' synth 0.5 sine 440"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(Import(ui, home.file("a/x.wav"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("Save As") && ui.Key("alt+n ctrl+a") && ui.Type(project) &&
                ui.Key("Return") && ui.WaitNoWindow("Save As")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

void MovedTogether(const std::string& modeKey, bool copies) {
    talvotest::TempDir home;
    const std::string song = home.file("start.mid");
    WriteEmptySong(song);
    std::filesystem::create_directories(home.file("a"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + home.file("a/x.wav") + "' synth 0.5 sine 440"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + home.file("a/y.wav") + "' synth 0.3 sine 660"));
    const std::string project = home.file("p.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(Import(ui, home.file("a/x.wav")) && Import(ui, home.file("a/y.wav"))) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("Save As") && ui.Key("alt+n ctrl+a") && ui.Type(project) &&
                    ui.Key("Return") && ui.WaitNoWindow("Save As")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(Names(ReadFile(project), "a/x.wav") && Names(ReadFile(project), "a/y.wav")) << "the project names its files";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    std::filesystem::rename(home.file("a"), home.file("b"));

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o") && ui.WaitWindow("&Go to:") && ui.Key("alt+n ctrl+a") && ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Find the Missing Audio File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type(home.file("b/x.wav"))) << ui.Error();
    ASSERT_TRUE(ui.Key(modeKey)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error() << ui.WindowList();
    // y.wav lies beside x.wav: asked once, no second dialog.
    ASSERT_TRUE(ui.WaitWindow("without asking")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+y")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("p.tvp")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Find the Missing Audio File").empty()) << ui.WindowList();
    // The relinked project is changed: closing asks about saving it, and Yes saves it; the file
    // is read once the program has ended.
    ASSERT_TRUE(ui.RequestClose()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save changes to")) << ui.Error() << ui.WindowList();
    // The answer ends the program: the key may find no program left to report to.
    (void)ui.Key("y");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const std::string saved = ReadFile(project);
    EXPECT_FALSE(Names(saved, "a/x.wav") || Names(saved, "a/y.wav"));
    if (!copies) {
        EXPECT_TRUE(Names(saved, "b/x.wav")) << "x.wav relinked";
        EXPECT_TRUE(Names(saved, "b/y.wav")) << "y.wav relinked";
    } else {
        // Each file has one copy outside b/, equal to it, and the project names the copy.
        for (const char* name : {"x.wav", "y.wav"}) {
            int found = 0;
            for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
                const std::string p = e.path().string();
                if (e.path().filename() != name || p == home.file(std::string("b/") + name)) continue;
                ++found;
                EXPECT_TRUE(talvotest::CheckPasses("cmp '" + p + "' '" + home.file(std::string("b/") + name) + "'")) << p;
                EXPECT_TRUE(Names(saved, p)) << p;
            }
            EXPECT_EQ(found, 1) << name;
        }
        EXPECT_TRUE(std::filesystem::exists(home.file("b/x.wav")) && std::filesystem::exists(home.file("b/y.wav")));
    }
}

TEST_F(MissingAudioUi, OneDialogFindsBothFilesThatMovedTogether) { MovedTogether("alt+k", false); }
// A project without an audio folder of its own has nowhere to copy to: the files are used where
// they were found.
TEST_F(MissingAudioUi, WithoutAnAudioFolderCopyModeUsesTheFilesWhereTheyAre) { MovedTogether("alt+c", false); }

// A file moved deeper than the dialog looks: the drive search (drive C: is the test's folder)
// lists it, OK takes the dialog to its folder with the missing name back in place, and the
// project names it there.
TEST_F(MissingAudioUi, TheDriveSearchFindsAFileMovedElsewhere) {
    talvotest::TempDir home;
    const std::string song = home.file("start.mid"), project = home.file("p.tvp");
    SaveProjectOfXWav(home, song, project);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(home.file("b/deep"));
    std::filesystem::rename(home.file("a/x.wav"), home.file("b/deep/x.wav"));

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_DRIVE_C", home.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o") && ui.WaitWindow("&Go to:") && ui.Key("alt+n ctrl+a") && ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Find the Missing Audio File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+k alt+r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Search for Missing Audio")) << ui.Error() << ui.WindowList();
    // Cancel reads "Cancel" again once the search is over.
    ASSERT_TRUE(ui.WaitWindow("Cancel")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Search for Missing Audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("x.wav")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Find the Missing Audio File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("p.tvp")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.RequestClose()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save changes to")) << ui.Error() << ui.WindowList();
    (void)ui.Key("y");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const std::string saved = ReadFile(project);
    EXPECT_TRUE(Names(saved, "deep/x.wav") || Names(saved, "deep\\x.wav")) << "x.wav relinked";
}

// Stop ends a drive search that would not end by itself (two links back to their own folder double
// the walk at each of its 32 levels): the status shows the walk going deep, Stop turns back into
// "Cancel" once the worker has ended, and the program then closes normally.
TEST_F(MissingAudioUi, StopEndsADriveSearchThatWouldRunOn) {
    talvotest::TempDir home;
    const std::string song = home.file("start.mid"), project = home.file("p.tvp");
    SaveProjectOfXWav(home, song, project);
    if (HasFatalFailure()) return;
    std::filesystem::remove(home.file("a/x.wav"));
    const std::string drive = home.file("drive");
    std::filesystem::create_directories(drive);
    std::filesystem::create_directory_symlink(".", drive + "/l1");
    std::filesystem::create_directory_symlink(".", drive + "/l2");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_DRIVE_C", drive);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o") && ui.WaitWindow("&Go to:") && ui.Key("alt+n ctrl+a") && ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Find the Missing Audio File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Search for Missing Audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("\\l1\\l1\\l1")) << "the walk goes deep" << ui.Error() << ui.WindowList();
    ASSERT_FALSE(ui.FindWindows("&Stop").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Stop")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Search for Missing Audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Find the Missing Audio File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("p.tvp")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// An OMF file whose media lies elsewhere: opened, it asks for the media under its own title,
// without the project's move and copy choices; the file pointed at (another name: asked once)
// gives the media, which comes in as the first track's clip.
TEST_F(MissingAudioUi, AnOmfFilesMediaElsewhereIsAskedForAndReadFromTheFileGiven) {
    talvotest::TempDir home;
    auto [gone, goneMedia] = omffix::Master(1, "Gone", 44100, 1, 4410, "A");
    auto [here, hereMedia] = omffix::Master(2, "Here", 44100, 1, 4410, "B");
    omffix::Media held = goneMedia;
    held.pcm = omffix::Sine16(4410, 1, 44100, 660);
    goneMedia.embedded = false;
    goneMedia.locators = {{"UNXL", home.file("elsewhere/gone.omf")}};
    const std::string omf = home.file("mix.omf"), takes = home.file("takes/held.omf");
    std::filesystem::create_directories(home.file("takes"));
    ASSERT_TRUE(omffix::Save(omf, omffix::Write({gone, here}, {goneMedia, hereMedia})));
    ASSERT_TRUE(omffix::Save(takes, omffix::Write({}, {held})));
    const std::string song = home.file("start.mid");
    WriteEmptySong(song);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o") && ui.WaitWindow("&Go to:") && ui.Key("alt+n ctrl+a") && ui.Type(omf)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    // The import's folders in the test's own.
    ASSERT_TRUE(ui.WaitWindow("Import OMF File")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+f ctrl+a") && ui.Type(home.file("mix")) && ui.Key("alt+a ctrl+a") &&
                ui.Type(home.file("mix/Audio")) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Find the Missing OMF Media")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("&Move it into").empty()) << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("Skip &All").empty()) << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("gone.omf").empty()) << "the name box holds the missing name" << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(takes) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("another name than the missing one")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Find the Missing OMF Media")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("mix")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Cannot locate").empty()) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    // Both media were written out as the import's audio: sox reads back each one's PCM.
    std::set<omffix::Bytes> pcm;
    for (const auto& e : std::filesystem::directory_iterator(home.file("mix/Audio"))) {
        if (e.path().extension() != ".wav") continue;
        const std::string raw = home.file("pcm.raw");
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + e.path().string() + "' -t raw '" + raw + "'"));
        const std::string bytes = ReadFile(raw);
        pcm.insert(omffix::Bytes(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(pcm, (std::set<omffix::Bytes>{held.pcm, hereMedia.pcm}));
}

}  // namespace
