// The program on a project as a user imports a WAV file of sox's making from the File menu:
// the saved project holds a track and a clip named after the file, Edit > Undo takes them out of
// the save again and Edit > Redo brings them back; a damaged file is refused with a message and changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string UndoText(UiSession& ui, const std::string& prefix) {
    std::string text;
    for (const UiMenuItem& i : talvotest::EditMenuItems(ui))
        if (i.text.rfind(prefix, 0) == 0) text = talvotest::TrimEnd(i.text, true) + (i.enabled ? "" : " (off)");
    return text;
}

// The song every import starts from, one note, made by csvmidi in home; empty when that fails.
std::string StartSong(const talvotest::TempDir& home) {
    const std::string song = home.file("start.mid");
    std::ofstream(home.file("start.csv")) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                             "1, 0, End_track\n2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n"
                                             "2, 480, Note_off_c, 0, 60, 0\n2, 960, End_track\n0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + home.file("start.csv") + "' '" + song + "'").Ok() ? song : "";
}

bool ImportFromMenu(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fi", "Import Audio", path);
}

TEST(ImportAudioProgram, AWaveFileFromTheFileMenuIsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string wav = home.file("sunrise.wav"), project = home.file("import.tvp");
    const std::string damaged = home.file("broken.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.5 sine 440"));
    // A RIFF header whose form holds no format or data chunk.
    const char kDamaged[] = "RIFF\x10\x00\x00\x00WAVEjunk\x04\x00\x00\x00" "abcd";
    std::ofstream(damaged, std::ios::binary).write(kDamaged, sizeof kDamaged - 1);
    // The project begins as a song of one note; it is saved as a project of the program's own.
    const std::string song = StartSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();

    // The project saved before anything is imported: what Ctrl+Z has to give back.
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    const std::string before = Bytes(project);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo (off)");

    // A damaged file: the engine's message naming it, and nothing to undo.
    ASSERT_TRUE(ImportFromMenu(ui, damaged)) << ui.Error();
    // (The message box's text is drawn, not a window of its own: its button is what shows.)
    ASSERT_TRUE(ui.WaitWindow("OK")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo (off)");

    // File > Import Audio: a track and a clip named after the file, one undo step.
    // (Idle first: until the program has handled the dialog's end, the focus it gives back to its
    // frame may not be there, and a key sent meanwhile reaches no window of the program.)
    ASSERT_TRUE(ImportFromMenu(ui, wav) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string imported = Bytes(project);
    EXPECT_GT(imported.size(), before.size());
    EXPECT_NE(imported.find(std::string("sunrise", 8)), std::string::npos) << "no track or clip named after the file";
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Insert");

    // Edit > Undo and Edit > Redo. (Ctrl+Z
    // and Ctrl+Y reach the document through a focused view's accelerators; the program opens none
    // that takes the focus here, so the menu items are what a user has.)
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string undone = Bytes(project);
    EXPECT_EQ(undone.find(std::string("sunrise", 8)), std::string::npos) << "the undone save still names the file";
    EXPECT_LT(undone.size(), imported.size());
    EXPECT_EQ(UndoText(ui, "&Redo"), "&Redo Insert");
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_NE(Bytes(project).find(std::string("sunrise", 8)), std::string::npos) << "the redone save lost the import";

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A FLAC file ffmpeg made from a sox file, imported from the File menu, comes in through the
// decoder: a new wave file beside the project whose sound is sox's to the sample, a track named
// after the file in the save, and Edit > Undo takes the track out of the save again.
TEST(ImportAudioProgram, AFlacFileFromTheFileMenuIsDecodedIntoTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string source = home.file("source.wav"), flac = home.file("meadow.flac");
    const std::string project = home.file("decoded.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + source + "' synth 0.5 sine 330"));
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -i '" + source + "' -c:a flac '" + flac + "'"));
    const std::string song = StartSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    const auto waves = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().extension() == ".wav" && e.path() != source) found.push_back(e.path().string());
        return found;
    };
    ASSERT_TRUE(waves().empty());

    ASSERT_TRUE(ImportFromMenu(ui, flac)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_NE(Bytes(project).find(std::string("meadow", 7)), std::string::npos) << "no track named after the file";
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Insert");
    const std::vector<std::string> made = waves();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + made[0] + "'"), talvotest::ToolFirstLine("soxi -s '" + source + "'"));
    const std::string peak = talvotest::ToolFirstLine("sox -m -v 1 '" + source + "' -v -1 '" + made[0] +
                                                      "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    EXPECT_LT(std::stod(peak), 1e-4) << "the decoded file is not the FLAC's sound";

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(Bytes(project).find(std::string("meadow", 7)), std::string::npos) << "the undone save still names the file";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The dialog's options as a user sets them: "Copy into project" turned off leaves no copy beside
// the project, and the engine's copy setting is back afterwards (the next import copies again);
// "Split into mono tracks" makes a stereo file two tracks (the save names the file on two tracks
// and two clips); "Bit depth" picks the depth of the file written.
TEST(ImportAudioProgram, TheDialogsOptionsSplitCopyAndPickTheDepth) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string pair = home.file("pair.wav"), project = home.file("options.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + pair + "' synth 0.3 sine 440 sine 660"));
    const std::string song = StartSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    const auto copies = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().extension() == ".wav" && e.path() != pair) ++n;
        return n;
    };
    const auto named = [&] {
        const std::string bytes = Bytes(project), name("pair", 5);
        size_t n = 0;
        for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) ++n;
        return n;
    };

    // Each import from the dialog, the options' mnemonics pressed first.
    const auto import = [&](std::vector<std::string> keys) {
        if (!ui.OpenMenu("fi") || !ui.WaitWindow("Import Audio")) return false;
        for (const std::string& key : keys)
            if (!ui.Key(key) || !ui.WaitIdle()) return false;
        return ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(pair) && ui.Key("Return") &&
               ui.WaitNoWindow("Import Audio") && ui.OpenMenu("fs");
    };
    ASSERT_TRUE(import({"alt+y"})) << ui.Error();
    EXPECT_EQ(named(), 2u) << "one track and its clip named after the file";
    EXPECT_EQ(copies(), 0u) << "the file was copied though the option was off";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    // The next import starts from the engine's setting again, which copies.
    ASSERT_TRUE(import({})) << ui.Error();
    EXPECT_EQ(copies(), 1u) << "the copy setting was not put back";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(import({"alt+m"})) << ui.Error();
    EXPECT_EQ(named(), 4u) << "two tracks and two clips named after the file";
    EXPECT_EQ(copies(), 3u) << "the split did not write a file per channel";
    // "Bit depth" 24-bit: the copy is written at 24 bits (sox reads it back). The split is still
    // on from the last import, and turned off here: one stereo file.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(import({"alt+m", "alt+b", "Down", "Down"})) << ui.Error();
    ASSERT_EQ(copies(), 4u) << "the import at another depth wrote no file";
    size_t deep = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        if (e.path().extension() == ".wav" && e.path() != pair &&
            talvotest::ToolFirstLine("soxi -b '" + e.path().string() + "'") == "24")
            ++deep;
    EXPECT_EQ(deep, 1u) << "the chosen depth was not the copy's";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A long FLAC file shows the decode's progress dialog while it runs, and Escape there cancels the
// import quietly (no message, nothing in the save); a wave file then imports with its placing
// report ended (no progress dialog left over) and the track in the save.
TEST(ImportAudioProgram, TheProgressDialogShowsTheDecodeAndItsCancelImportsNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string flac = home.file("longwave.flac"), wav = home.file("shortone.wav");
    const std::string project = home.file("progress.tvp");
    // Ten minutes: the decode lasts long enough to be seen and cancelled.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 48000 -c 2 -b 16 '" + flac + "' synth 600 sine 440 sine 660"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 0.3 sine 440"));
    const std::string song = StartSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(project) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();

    // Return starts the import: the program is busy with it until the cancel.
    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(flac) && ui.KeyNoWait("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Importing audio...")) << ui.Error() << ui.WindowList();
    // Sent while the decode keeps the program busy (it is idle again only once it ends).
    ASSERT_TRUE(ui.KeyNoWait("Escape") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Importing audio...")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // (A message box would hold the menus: the cancel is no failure to report.)
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo (off)");
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(Bytes(project).find(std::string("longwave", 9)), std::string::npos) << "the cancelled file came in";

    ASSERT_TRUE(ImportFromMenu(ui, wav)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("Placing the imported audio on tracks...")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_NE(Bytes(project).find(std::string("shortone", 9)), std::string::npos) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The dialog describes the file the list selects: a wave file from its header, a FLAC file from
// what the media libraries tell (its length agreeing with soxi), six channels and two; Play
// previews the selection until the device says it ended.
TEST(ImportAudioProgram, TheDialogDescribesAndPreviewsTheSelectedFile) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string media = home.file("media");
    std::filesystem::create_directory(media);
    // Listed by name: a.flac, b.wav, c.wav.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 48000 -c 1 -b 16 '" + media + "/src.wav' synth 0.75 sine 330"));
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -i '" + media + "/src.wav' -c:a flac '" + media + "/a.flac'"));
    std::filesystem::remove(media + "/src.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 6 -b 24 '" + media + "/b.wav' synth 0.5 sine 440"));
    // Long enough that the preview's Stop state outlasts the window checks of a loaded machine.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + media + "/c.wav' synth 4 sine 220"));
    const std::string flacFrames = talvotest::ToolFirstLine("soxi -s '" + media + "/a.flac'");
    const std::string song = StartSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("start")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(media) && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    // From the file-name box back to the list, then its first file.
    ASSERT_TRUE(ui.Key("shift+Tab") && ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("FLAC (Free Lossless Audio Codec)")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("48000 Hz, 16-bit, Mono")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow(flacFrames + " frames (0.75 seconds)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("44100 Hz, 24-bit, 6 channels")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("22050 frames (0.50 seconds)")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("PCM")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("176400 frames (4.00 seconds)")) << ui.Error() << ui.WindowList();

    // The preview: the button stops it while it plays, and is Play again once the device is done.
    ASSERT_TRUE(ui.Key("alt+p")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("&Stop")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitNoWindow("&Stop")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("&Play")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Import Audio")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
