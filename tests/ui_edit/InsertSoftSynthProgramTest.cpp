// Insert > Soft Synths as a user meets it, with the program's General MIDI synth: the options
// dialog asks what to make (its one-or-every-output boxes clear each other), stores its six
// values in the registry store and is not shown again once turned off; the synth's audio track
// and MIDI track come in as one undo step, undone and redone. The song's own MIDI track, its
// output set to the synth from its strip, is heard in File > Export Audio where its note lies and
// nowhere else (sox). With the property page asked for, the synth's property view opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// 120 BPM, 960 ticks a quarter, on "Keys": middle C at 1 s and E at 3.5 s, each for a quarter
// second.
std::string InsSynthSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 7680, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 1920, Note_on_c, 0, 60, 100\n"
                          "2, 2400, Note_off_c, 0, 60, 0\n2, 6720, Note_on_c, 0, 64, 100\n"
                          "2, 7200, Note_off_c, 0, 64, 0\n2, 7680, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

off_t InsSynthFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string InsSynthRead(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The value's line under the options' key of the user's registry store, "" when it is not there.
std::string StoredOption(const std::string& store, const std::string& value) {
    const size_t key = store.find("InsertDXiSynthOptions\"\n");
    if (key == std::string::npos) return {};
    const size_t at = store.find("\"" + value + "\"", key);
    if (at == std::string::npos) return {};
    const size_t end = store.find('\n', at);
    return store.substr(at, end - at);
}

TEST(InsertSoftSynthProgram, TheGmSynthFromTheInsertMenuPlaysTheSongsTrackInTheExport) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = InsSynthSong(home);
    ASSERT_FALSE(song.empty());
    const std::string project = home.file("synth.tvp");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("synth")) << ui.Error() << ui.WindowList();
    const auto saved = [&] {
        return ui.Save() && ui.WaitIdle() ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) : std::string();
    };
    const std::string before = saved();
    ASSERT_FALSE(before.empty());

    const auto chooseSynth = [&] {
        if (!ui.OpenMenu("i")) return false;
        const auto insert = ui.WaitMenu("Soft Synths");
        if (!talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) return false;
        const auto synths = ui.WaitMenu("GM Synth");
        return talvotest::ChooseMenuItem(ui, synths, "GM Synth") && ui.WaitMenuClosed();
    };
    // The dialog first: all outputs checked clears the first output, and the reverse; Cancel
    // inserts nothing.
    ASSERT_TRUE(chooseSynth()) << ui.Error();
    UiWindow dialog = ui.WaitWindow("Insert Soft Synth Options");
    ASSERT_TRUE(dialog) << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/insert-synth-options.png");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(saved() == before) << "Cancel changed the project";

    // Again: every output (which clears the first output), back to the first output, the
    // question turned off, OK.
    ASSERT_TRUE(chooseSynth()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Soft Synth Options")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+l") && ui.Key("alt+f") && ui.Key("alt+a") && ui.Key("Return") &&
                ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle())
        << ui.Error();
    // The synth's two tracks, each named after its port (and the audio one after its output).
    ASSERT_TRUE(ui.WaitFor("the synth's tracks", [&] { return talvotest::WindowsNamed(ui, "GM Synth 1") >= 1; }))
        << ui.WindowList();
    const std::string store = InsSynthRead(home.file("HKEY_CURRENT_USER.registry"));
    const std::vector<std::pair<std::string, std::string>> values = {
        {"CreatePerOutputAudioTracks", "0"}, {"CreateMidiSourceTrack", "1"}, {"CreateMasterOutAudioTrack", "1"},
        {"AskEveryTime", "0"},               {"ShowRackOnSynthInsert", "0"}, {"ShowPropsOnSynthInsert", "0"}};
    for (const auto& [value, want] : values) {
        const std::string line = StoredOption(store, value);
        EXPECT_FALSE(line.empty()) << value << " not stored";
        EXPECT_NE(line.find("dword 0x0000000" + want), std::string::npos) << line;
    }

    // One undo step: undone the project saves as before, redone the tracks are back.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the tracks gone", [&] { return talvotest::WindowsNamed(ui, "GM Synth 1") == 0; }))
        << ui.WindowList();
    EXPECT_TRUE(saved() == before) << "undone, the project is not as before the insert";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tracks back", [&] { return talvotest::WindowsNamed(ui, "GM Synth 1") >= 1; }))
        << ui.WindowList();

    // The song's own track to the synth from its strip's output row (its fifth).
    const UiWindow keys = talvotest::MaximizeStrip(ui, "Keys");
    ASSERT_TRUE(keys) << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui.Error();
    const auto outputs = ui.WaitMenu("2-GM Synth 1");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();

    // File > Export Audio: a plain wave file, stereo, 32-bit floats.
    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
                ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
                ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return InsSynthFileSize(mix) > 44; }))
        << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::SoxStretchDb(mix, 0.0, 0.99, "Pk lev dB"), -INFINITY) << "sound before the note";
    EXPECT_GT(talvotest::SoxStretchDb(mix, 1.0, 0.25, "RMS lev dB"), -50.0) << "the note is not heard";
    EXPECT_LT(talvotest::SoxStretchDb(mix, 3.0, 0.45, "Pk lev dB"), -60.0) << "sound between the notes";
    EXPECT_GT(talvotest::SoxStretchDb(mix, 3.5, 0.25, "RMS lev dB"), -50.0) << "the second note is not heard";

    // Turned off, the question is not asked again: a second synth comes in at once.
    const std::string withOne = saved();
    ASSERT_TRUE(chooseSynth() && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Insert Soft Synth Options").empty());
    EXPECT_GT(saved().size(), withOne.size()) << "no second synth";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// "Synth Property Page" checked in the options: the synth's property view (here the parameter
// page of the test's synth of listed parameters) opens as it comes in, titled with the synth's
// rack port in brackets; as the options come, none opens.
TEST(InsertSoftSynthProgram, TheSynthsPropertyViewOpensOnInsertWhenTheOptionsAskForIt) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string guid = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E10}";
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"MfxSoftSynths\"\n"
        << "key \"MfxSoftSynths\" \"" << guid << "\"\n  \"\" sz \"Param Synth\"\n"
        << "key \"CLSID\"\nkey \"CLSID\" \"" << guid << "\"\n"
        << "key \"CLSID\" \"" << guid << "\" \"InprocServer32\"\n  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n";
    const std::string song = InsSynthSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const auto propsViews = [&] {
        size_t n = 0;
        for (const UiWindow& w : ui.FindWindows("[Param Synth"))
            if (w.name.find("Param Synth") == 0) ++n;
        return n;
    };
    const auto insert = [&](const std::string& keys) {
        if (!ui.OpenMenu("i")) return false;
        const auto items = ui.WaitMenu("Soft Synths");
        if (!talvotest::ChooseMenuItem(ui, items, "&Soft Synths")) return false;
        const auto synths = ui.WaitMenu("Param Synth");
        if (!talvotest::ChooseMenuItem(ui, synths, "Param Synth") || !ui.WaitMenuClosed()) return false;
        return ui.WaitWindow("Insert Soft Synth Options") && (keys.empty() || ui.Key(keys)) && ui.Key("Return") &&
               ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle();
    };
    ASSERT_TRUE(insert("")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the synth's tracks", [&] { return talvotest::WindowsNamed(ui, "Param Synth 1") >= 1; }))
        << ui.WindowList();
    EXPECT_EQ(propsViews(), 0u) << "a property view opened though the options did not ask for it: " << ui.WindowList();

    ASSERT_TRUE(insert("alt+p")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the synth's property view", [&] { return propsViews() == 1; })) << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("[Param Synth 2]").empty()) << "not the view of the synth just inserted: " << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/synth-props.png");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
