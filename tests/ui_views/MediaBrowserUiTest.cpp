// The media browser as a user meets it: View > Media Browser opens it on the configured audio
// folder, its folder tree beside the file list; a MIDI file clicked in the list and previewed
// with Shift+Space plays its note through the MIDI output, a wave file through the wave output,
// whose capture holds the file's samples (sox); and
// opening the browser leaves the project as it was: closing asks nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

std::vector<float> MonoFloats(const std::string& wav, const std::string& raw) {
    std::vector<float> frames;
    if (!talvotest::CheckPasses("sox '" + wav + "' -t raw -e floating-point -b 32 -c 1 '" + raw + "' 2>/dev/null"))
        return frames;
    std::ifstream in(raw, std::ios::binary);
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) frames.push_back(v);
    return frames;
}

bool OpenBrowser(UiSession& ui) {
    if (!ui.OpenMenu("v")) return false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Media Browser"))
        if (item.text == "Media Browser")
            return item.enabled && ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    return false;
}

TEST(MediaBrowserUi, OpensPreviewsAWaveThroughTheOutputAndLeavesTheProjectAlone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    // The browser opens on the configured audio folder, which holds only the tone.
    const std::string sounds = home.file("sounds"), tone = sounds + "/tone.wav", out = home.file("captured.wav");
    ASSERT_EQ(mkdir(sounds.c_str(), 0700), 0);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"WavFileFolder\" sz \"" << sounds << "\"\n";
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 0.5 sine 440 vol 0.5"));
    // One A4 at velocity 80 on channel 1, a quarter long.
    const std::string notes = sounds + "/notes.mid", midi = home.file("midi.txt");
    std::ofstream(home.file("notes.csv")) << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 69, 80\n"
                                             "1, 480, Note_off_c, 0, 69, 0\n1, 480, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("notes.csv") + "' '" + notes + "'").Ok());
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", midi);
    // The tree's home place is the test's folder, never the user's.
    ui.SetEnvironment("HOME", home.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenBrowser(ui)) << ui.Error();
    const UiWindow frame = ui.WaitWindow("Media Browser - ");
    ASSERT_TRUE(frame) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.WaitWindow("Media Browser - " + sounds)) << ui.Error() << ui.WindowList();
    // The list right of the tree holds the two files by name: the MIDI file, then the wave.
    const UiWindow list = ui.WaitWindow("Media Files");
    ASSERT_TRUE(list) << ui.WindowList();
    ASSERT_TRUE(ui.Click(list.x + 30, list.y + 26)) << ui.Error();
    ASSERT_TRUE(ui.Key("shift+space")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the note on the MIDI output", [&] {
        std::ifstream in(midi);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text.find(" 90 45 50") != std::string::npos;
    })) << ui.Error();

    ASSERT_TRUE(ui.Click(list.x + 30, list.y + 26 + 15)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("shift+space")) << ui.Error();

    const std::vector<float> file = MonoFloats(tone, home.file("tone.f32"));
    ASSERT_GT(file.size(), 20000u);
    std::vector<float> heard;
    ASSERT_TRUE(ui.WaitFor("the tone in the capture", [&] {
        heard = MonoFloats(out, home.file("captured.f32"));
        size_t onset = 0;
        while (onset < heard.size() && std::fabs(heard[onset]) < 1e-4f) ++onset;
        return heard.size() >= onset + file.size();
    })) << ui.Error();
    size_t onset = 0;
    while (onset < heard.size() && std::fabs(heard[onset]) < 1e-4f) ++onset;
    // The file starts with a zero sample: its first sound is its second sample.
    size_t first = 0;
    while (first < file.size() && std::fabs(file[first]) < 1e-4f) ++first;
    ASSERT_GE(onset, first);
    double worst = 0;
    for (size_t i = first; i < file.size(); ++i) worst = std::max(worst, double(std::fabs(heard[onset - first + i] - file[i])));
    EXPECT_LT(worst, 1e-3) << "the capture is not the file's samples";

    // Nothing changed in the project: closing it asks no question.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A wave file double-clicked in the list, or dragged from it onto the track window's clips pane
// (as a file from the desktop is dropped), goes into the project as one undo step.
TEST(MediaBrowserUi, AFileDoubleClickedOrDraggedOntoTheClipsPaneIsImported) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string sounds = home.file("sounds"), tone = sounds + "/tone.wav";
    ASSERT_EQ(mkdir(sounds.c_str(), 0700), 0);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"WavFileFolder\" sz \"" << sounds << "\"\n";
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 0.5 sine 440 vol 0.5"));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("HOME", home.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.WindowList();
    ASSERT_TRUE(OpenBrowser(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Media Browser - " + sounds)) << ui.Error() << ui.WindowList();
    // The browser moved by its title bar off the clips pane's top left.
    UiWindow frame = ui.WaitWindow("Media Browser - ");
    ASSERT_TRUE(ui.Drag(frame.x + 80, frame.y + 8, frame.x + 80 + 500, frame.y + 8 + 300)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    frame = ui.WaitWindow("Media Browser - ");
    const UiWindow list = ui.WaitWindow("Media Files");
    ASSERT_TRUE(list) << ui.WindowList();
    ASSERT_TRUE(ui.Click(list.x + 30, list.y + 26)) << ui.Error();
    const int dropX = clips.x + 20, dropY = clips.y + 20;
    ASSERT_TRUE(dropX < frame.x || dropY < frame.y) << "the browser covers the clips pane";
    const auto undoInsert = [&] {
        bool enabled = false;
        if (!ui.OpenMenu("e")) return false;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu())
            if (item.text.rfind("&Undo Insert", 0) == 0) enabled = item.enabled;
        return ui.Key("Escape") && ui.WaitMenuClosed() && enabled;
    };
    // A double click brings it in at the Now time; undone, a drag brings it in again.
    ASSERT_TRUE(ui.DoubleClick(list.x + 30, list.y + 26)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(undoInsert()) << "the double click made no undo step";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(undoInsert()) << "the insertion was not undone";
    ASSERT_TRUE(ui.Click(list.x + 30, list.y + 26)) << ui.Error();
    ASSERT_TRUE(ui.Drag(list.x + 30, list.y + 26, dropX, dropY)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(undoInsert()) << "the drop made no undo step";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Saved with the project, the browser comes back with it, on the folder it showed, in the
// place and size it had.
TEST(MediaBrowserUi, ComesBackWithTheProjectOnItsFolder) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string sounds = home.file("sounds"), project = home.file("browse.tvp");
    ASSERT_EQ(mkdir(sounds.c_str(), 0700), 0);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"WavFileFolder\" sz \"" << sounds << "\"\n";
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiWindow first;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("HOME", home.path());
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(OpenBrowser(ui)) << ui.Error();
        first = ui.WaitWindow("Media Browser - " + sounds);
        ASSERT_TRUE(first) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << "the project was not written";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // Another folder configured meanwhile: the saved one wins.
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"WavFileFolder\" sz \"" << home.path() << "\"\n";
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    again.SetEnvironment("HOME", home.path());
    ASSERT_TRUE(again.Start()) << again.Error();
    const UiWindow back = again.WaitWindow("Media Browser - " + sounds);
    ASSERT_TRUE(back) << again.Error() << again.WindowList();
    EXPECT_EQ(back.width, first.width);
    EXPECT_EQ(back.height, first.height);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The keys a user moves with are the tree's and the list's own, where the program's table has
// Home and End for the project's start and end; the program's Ctrl+Z still undoes from the
// browser, right after a double-click import.
TEST(MediaBrowserUi, MovingKeysStayInTheTreeAndTheListAndCtrlZUndoesTheImport) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    // Three waves told apart by their rates in the status bar's summary; two subfolders, which
    // the list shows after the files.
    const std::string sounds = home.file("sounds");
    ASSERT_EQ(mkdir(sounds.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((sounds + "/deep").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((sounds + "/deeper").c_str(), 0700), 0);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
        << "  \"WavFileFolder\" sz \"" << sounds << "\"\n";
    const int rates[] = {22050, 32000, 48000};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rates[i]) + " -c 1 -b 16 '" + sounds + "/" +
                                           char('a' + i) + ".wav' synth 0.2 sine 440 vol 0.5"));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("HOME", home.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenBrowser(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Media Browser - " + sounds)) << ui.Error() << ui.WindowList();
    const UiWindow list = ui.WaitWindow("Media Files"), tree = ui.WaitWindow("Folders");
    ASSERT_TRUE(list && tree) << ui.WindowList();
    const auto summaryHas = [&](int rate) { return bool(ui.WaitWindow(std::to_string(rate) + " Hz")); };

    // The list: a, b and c, then the two folders. The first row clicked, then the keys.
    ASSERT_TRUE(ui.Click(list.x + 30, list.y + 26)) << ui.Error();
    ASSERT_TRUE(summaryHas(22050)) << ui.WindowList();
    struct Step {
        const char* keys;
        int rate;
    };
    for (const Step& step : {Step{"Down", 32000}, Step{"End Up Up", 48000}, Step{"Home", 22050},
                             Step{"Next Up Up", 48000}, Step{"Prior Down", 32000}}) {
        ASSERT_TRUE(ui.Key(step.keys)) << ui.Error();
        EXPECT_TRUE(summaryHas(step.rate)) << "after " << step.keys << ": " << ui.WindowList();
    }

    // In the list: a save before the import, the double click, Ctrl+Z at once and Ctrl+Y; then
    // the tree's keys, Ctrl+Z there, and a save that is the first again.
    const std::string before = home.file("before.tvp"), after = home.file("after.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", before)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Media Browser - ")) << ui.Error();
    const UiWindow file = ui.WaitWindow("Media Files");
    ASSERT_TRUE(ui.Click(file.x + 30, file.y + 26)) << ui.Error();
    ASSERT_TRUE(summaryHas(22050)) << ui.WindowList();
    const auto menuHas = [&](const std::string& prefix) {
        bool enabled = false;
        if (!ui.OpenMenu("e")) return false;
        for (const talvotest::UiMenuItem& item : ui.WaitMenu())
            if (item.text.rfind(prefix, 0) == 0) enabled = item.enabled;
        return ui.Key("Escape") && ui.WaitMenuClosed() && enabled;
    };
    ASSERT_TRUE(ui.DoubleClick(file.x + 30, file.y + 26)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();

    // The tree: its first folder clicked, End goes to the last folder of the tree, Home back to
    // the first; the title follows.
    ASSERT_TRUE(ui.Click(tree.x + 60, tree.y + 8)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow start = ui.WaitWindow("Media Browser - ");
    ASSERT_TRUE(ui.Key("End")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a new folder after End",
                           [&] { return ui.WaitWindow("Media Browser - ").name != start.name; }))
        << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first folder after Home",
                           [&] { return ui.WaitWindow("Media Browser - ").name == start.name; }))
        << ui.WindowList();

    // Down goes through the folders under the first, the browser's own among them.
    bool back = false;
    for (int i = 0; i < 12 && !back; ++i) {
        ASSERT_TRUE(ui.Key("Down")) << ui.Error();
        back = !ui.FindWindows("Media Browser - " + sounds).empty();
    }
    ASSERT_TRUE(back) << ui.WindowList();

    // With the folders' pane in front, the program's Ctrl+Z still undoes.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(menuHas("&Redo Insert")) << "the double click imported nothing, or Ctrl+Z did not undo it";
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", after)) << ui.Error();
    EXPECT_EQ(talvotest::ProjectBytesWithoutEditTime(after), talvotest::ProjectBytesWithoutEditTime(before));
    // Undone, the project is as it was: closing asks nothing.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
