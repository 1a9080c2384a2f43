// A console strip's volume knob assigned to controller 7 on channel 1 through its menu's Remote
// Control: the assignment marks the project changed, the menu then offers to remove it and the
// dialog shows it again as made (Cancel keeps it), and Remove Remote Control takes it away. The
// assignment follows the MIDI input though the transport never played, sets a MIDI track's
// volume and is saved with the project.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

// The knob of the first strip, and the menu a right click on it opens.
bool FirstVolumeKnob(UiSession& ui, int* x, int* y) {
    std::vector<UiWindow> strips;
    if (!ui.WaitFor("the track strip", [&] { return !(strips = ui.FindWindows("miditrackstrip")).empty(); }))
        return false;
    const UiWindow pane = ui.WaitWindow("trackpane");
    // Rows up from the name band: 0 (19), 9 (34), then 1 with the 32-pixel volume knob at its top.
    const int band = pane.y + pane.height - 40, top1 = band - 19 - 34 - 171;
    *x = strips[0].x + 2 + 16;
    *y = top1 + 2 + 16;
    return true;
}

std::vector<talvotest::UiMenuItem> KnobMenu(UiSession& ui) {
    int x = 0, y = 0;
    std::vector<talvotest::UiMenuItem> items;
    if (FirstVolumeKnob(ui, &x, &y) && ui.Click(x, y, 3)) items = ui.WaitMenu("&Remote Control...");
    return items;
}

bool Choose(UiSession& ui, const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return i.enabled && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

int Enabled(const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return i.enabled ? 1 : 0;
    return -1;
}

TEST(ConsoleRemoteControlUi, AVolumeKnobsAssignmentIsMadeShownAndRemoved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string project = home.file("remote.tvp");
    auto menu = [](UiSession& ui) { return KnobMenu(ui); };
    auto choose = [](UiSession& ui, const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
        return Choose(ui, items, text);
    };
    auto enabled = [](const std::vector<talvotest::UiMenuItem>& items, const std::string& text) { return Enabled(items, text); };
    {
        std::string error;
        std::unique_ptr<UiSession> ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        std::vector<talvotest::UiMenuItem> items = menu(*ui);
        EXPECT_EQ(enabled(items, "&Remote Control..."), 1);
        EXPECT_EQ(enabled(items, "Remo&ve Remote Control"), 0) << "nothing to remove yet";
        ASSERT_TRUE(choose(*ui, items, "&Remote Control...")) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitWindow("Remote Control")) << ui->Error() << ui->WindowList();
        // The controller button, its number box after it; channel 1 as it starts.
        ASSERT_TRUE(ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home shift+End") && ui->Type("7") &&
                    ui->Key("Return") && ui->WaitNoWindow("Remote Control"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitWindow("remote.tvp* - Console")) << "the assignment changes the project: " << ui->WindowList();
        items = menu(*ui);
        EXPECT_EQ(enabled(items, "Remo&ve Remote Control"), 1) << "the knob now has an assignment";
        ASSERT_TRUE(choose(*ui, items, "&Remote Control...") && ui->WaitWindow("Remote Control")) << ui->Error();
        EXPECT_TRUE(talvotest::HasWindowNamed(*ui, "7")) << ui->WindowList();
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Remote Control")) << ui->Error();
        ASSERT_TRUE(choose(*ui, menu(*ui), "Remo&ve Remote Control")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        EXPECT_EQ(enabled(menu(*ui), "Remo&ve Remote Control"), 0) << "removed, there is nothing left to remove";
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
        EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
    }
}

// In a fresh session whose transport never played, the assignment dialog hears the MIDI input:
// CC 11 played into it, Learn fills in controller 11.
TEST(ConsoleRemoteControlUi, LearnHearsTheInputBeforeTheTransportPlayed) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string arrivals = home.file("midi-arrivals.txt");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start() && ui->AnswerFileDialog("fa", "Save As", home.file("remote.tvp")) && ui->OpenMenu("vc") &&
                ui->WaitWindow("remote.tvp - Console"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "&Remote Control...") && ui->WaitWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    EXPECT_FALSE(talvotest::HasWindowNamed(*ui, "11"));
    std::ofstream(arrivals, std::ios::app) << "play 1 B0 0B 05\n";
    EXPECT_TRUE(ui->WaitFor("controller 11 learned", [&] { return ui->Key("alt+e") && talvotest::HasWindowNamed(*ui, "11"); }))
        << ui->WindowList();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Remote Control")) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// The knob's assignment of a MIDI track's volume heard in the program: CC 7 played into the
// virtual input sets the volume the save holds (read by midicsv from a MIDI file made of it), and
// after the program opens the saved project again the assignment still moves the volume.
TEST(ConsoleRemoteControlUi, TheVolumeFollowsController7AndTheAssignmentIsSavedWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string arrivals = home.file("midi-arrivals.txt"), project = home.file("remote.tvp");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    // Played into the input, saved, until the save's MIDI file holds the volume.
    auto volumeSaved = [&](UiSession& ui, int value, const std::string& name) {
        const std::string line = ", Control_c, 0, 7, " + std::to_string(value) + "\n";
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "B0 07 %02X", value);
        std::ofstream(arrivals, std::ios::app) << "play 1 " << bytes << "\n";
        std::string midi;
        const bool saved = ui.WaitFor("volume " + std::to_string(value) + " saved", [&] {
            return talvotest::SaveChangedProject(ui, project) &&
                   (midi = talvotest::MidiOfProject(home, project, name)).find(line) != std::string::npos;
        });
        if (!saved) ADD_FAILURE() << midi;
        return saved;
    };
    {
        auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
        ui->SetDeadline(20000);
        ASSERT_TRUE(ui->Start() && ui->AnswerFileDialog("fa", "Save As", project) && ui->OpenMenu("vc") &&
                    ui->WaitWindow("remote.tvp - Console"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "&Remote Control...") && ui->WaitWindow("Remote Control"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home shift+End") && ui->Type("7") &&
                    ui->Key("Return") && ui->WaitNoWindow("Remote Control"))
            << ui->Error() << ui->WindowList();
        EXPECT_TRUE(volumeSaved(*ui, 0, "zero.mid"));
        EXPECT_TRUE(volumeSaved(*ui, 127, "full.mid"));
        EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    }
    auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start() && ui->WaitWindow("remote.tvp")) << ui->Error() << ui->WindowList();
    EXPECT_TRUE(volumeSaved(*ui, 64, "reopened.mid"));
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A controller's move through the assignment is a change to the project: a saved project's title
// gains its star again when CC 7 arrives, and closing it asks whether to save; there is still
// nothing to undo.
TEST(ConsoleRemoteControlUi, AControllersMoveMarksTheProjectChanged) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string arrivals = home.file("midi-arrivals.txt"), project = home.file("remote.tvp");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start() && ui->AnswerFileDialog("fa", "Save As", project) && ui->OpenMenu("vc") &&
                ui->WaitWindow("remote.tvp - Console"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "&Remote Control...") && ui->WaitWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home shift+End") && ui->Type("7") &&
                ui->Key("Return") && ui->WaitNoWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project) && ui->WaitWindow("remote.tvp - Console") &&
                ui->WaitIdle())
        << ui->Error() << ui->WindowList();
    EXPECT_FALSE(talvotest::HasWindowNamed(*ui, "remote.tvp* - Console")) << "saved, nothing changed yet";
    std::ofstream(arrivals, std::ios::app) << "play 1 B0 07 64\n";
    EXPECT_TRUE(ui->WaitWindow("remote.tvp* - Console")) << "the move changes the project: " << ui->WindowList();
    // Neither the assignment nor the move is an edit to undo.
    ASSERT_TRUE(ui->OpenMenu("e")) << ui->Error();
    const std::vector<talvotest::UiMenuItem> edit = ui->WaitMenu();
    ASSERT_FALSE(edit.empty()) << ui->Error();
    EXPECT_EQ(edit[0].text.rfind("&Undo", 0), 0u) << edit[0].text;
    EXPECT_FALSE(edit[0].enabled) << edit[0].text;
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
    // Closing asks to save the change (the quit waits for the question); No leaves the file.
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// How many lines of text the list inside a view's frame shows. The list is the innermost of the
// large windows in the frame (the view's client inset by a character); a line is a run of at
// least 6 rows in which a fifth of the pixels differ from the list's empty background (read near
// its bottom).
int ListedLines(UiSession& ui, const UiWindow& frame) {
    UiWindow list;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.id != frame.id && w.x >= frame.x && w.y > frame.y && w.x + w.width <= frame.x + frame.width &&
            w.y + w.height <= frame.y + frame.height && w.width * 10 >= frame.width * 8 && w.height * 2 >= frame.height &&
            (!list || w.y > list.y))
            list = w;
    if (!list) return -1;
    const int left = list.x + 4, right = list.x + list.width - 20, top = list.y + 2, bottom = list.y + list.height - 4;
    const talvotest::UiScreenshot shot = ui.Screenshot(left, top, right - left, bottom - top);
    const uint32_t empty = shot.At((left + right) / 2, bottom - 4);
    int lines = 0, run = 0;
    for (int y = top; y < bottom; ++y) {
        int differing = 0;
        for (int x = left; x < right; ++x) differing += shot.At(x, y) != empty;
        run = differing * 5 >= right - left ? run + 1 : 0;
        if (run == 6) ++lines;
    }
    return lines;
}

// Window > the menu's item for the window whose title ends in the text.
bool ActivateWindow(UiSession& ui, const std::string& title) {
    if (!ui.OpenMenu("w")) return false;
    for (const auto& i : ui.WaitMenu())
        if (i.text.size() >= title.size() && i.text.compare(i.text.size() - title.size(), title.size(), title) == 0)
            return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

// View > Remote Control lists the project's assignments: the volume knob's, one line, shown again
// when the project saved with the view opens; removed from the knob's menu, the list is empty when
// the view is shown again.
TEST(ConsoleRemoteControlUi, TheRemoteControlViewListsTheProjectsAssignments) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string project = home.file("remote.tvp");
    std::string error;
    std::unique_ptr<UiSession> ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "&Remote Control...") && ui->WaitWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home shift+End") && ui->Type("7") &&
                ui->Key("Return") && ui->WaitNoWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->OpenMenu("v")) << ui->Error();
    ASSERT_TRUE(Choose(*ui, ui->WaitMenu("Remote Control"), "Remote Control")) << ui->Error();
    const UiWindow view = ui->WaitWindow("remote.tvp* - Remote Control");
    ASSERT_TRUE(view) << ui->Error() << ui->WindowList();
    EXPECT_TRUE(ui->WaitFor("one assignment listed", [&] { return ListedLines(*ui, view) == 1; }));
    // Saved with the view showing, the project opens with it again, the assignment listed.
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project)) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start()) << ui->Error();
    const UiWindow reopened = ui->WaitWindow("remote.tvp - Remote Control");
    ASSERT_TRUE(reopened) << ui->Error() << ui->WindowList();
    EXPECT_TRUE(ui->WaitFor("the assignment listed again", [&] { return ListedLines(*ui, reopened) == 1; }));
    ASSERT_TRUE(ui->WaitWindow("remote.tvp - Console")) << ui->Error() << ui->WindowList();

    ASSERT_TRUE(ActivateWindow(*ui, " - Console") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "Remo&ve Remote Control")) << ui->Error();
    ASSERT_TRUE(ActivateWindow(*ui, " - Remote Control") && ui->WaitIdle()) << ui->Error();
    const UiWindow shown = ui->WaitWindow(" - Remote Control");
    EXPECT_TRUE(ui->WaitFor("the list empty", [&] { return ListedLines(*ui, shown) == 0; }));
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The controller values (CC 7 on the first channel) the capture shows sent to an output, in order.
std::vector<int> Controller7Sent(const std::string& capture, int output) {
    std::vector<int> values;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int port = -1;
        long long ms = 0;
        std::string status, number, value;
        if (!(words >> port >> ms >> status >> number >> value) || port != output) continue;
        if (std::stoi(status, nullptr, 16) == 0xB0 && std::stoi(number, nullptr, 16) == 7)
            values.push_back(std::stoi(value, nullptr, 16));
    }
    return values;
}

// Feedback: a controller plugged in as "Faders In" and "Faders Out" (its output looped into its
// input, as a controller that shows what it is sent). CC 7 = 64 from it moves the volume and is
// not sent back; the knob dragged up on screen sends the controller its new value, above 64, and
// each value goes once.
TEST(ConsoleRemoteControlUi, AKnobMovedOnScreenSendsItsControllerToTheControllersOutput) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong);
    ASSERT_FALSE(song.empty());
    const std::string arrivals = home.file("midi-arrivals.txt"), project = home.file("remote.tvp"),
                      capture = home.file("midi-capture.txt");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Faders In\nMaxInPort=0\n"
                                           << "[MIDI Output Devices]\n0=Synth\n1=Faders Out\nMaxOutPort=1\n";
    std::ofstream(arrivals).flush();
    auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui->SetEnvironment("TALVO_MIDI_OUTPUTS", "Synth;Faders Out");
    ui->SetEnvironment("TALVO_MIDI_INPUTS", "Keys;Faders In");
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start() && ui->AnswerFileDialog("fa", "Save As", project) && ui->OpenMenu("vc") &&
                ui->WaitWindow("remote.tvp - Console"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Choose(*ui, KnobMenu(*ui), "&Remote Control...") && ui->WaitWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home shift+End") && ui->Type("7") &&
                ui->Key("Return") && ui->WaitNoWindow("Remote Control"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project) && ui->WaitWindow("remote.tvp - Console") &&
                ui->WaitIdle())
        << ui->Error() << ui->WindowList();
    std::ofstream(arrivals, std::ios::app) << "play 1 B0 07 40\n";
    ASSERT_TRUE(ui->WaitWindow("remote.tvp* - Console")) << "the move is heard: " << ui->WindowList();
    int x = 0, y = 0;
    ASSERT_TRUE(FirstVolumeKnob(*ui, &x, &y));
    ASSERT_TRUE(ui->Drag(x, y, x, y - 40)) << ui->Error();
    std::vector<int> sent;
    EXPECT_TRUE(ui->WaitFor("the knob's values sent to the controller",
                            [&] { return !(sent = Controller7Sent(capture, 1)).empty(); }))
        << talvotest::ReadFileBytes(capture);
    // Where the volume stood before (a controller is told that once) and the dragged values; never
    // the 64 that came from the controller itself.
    for (int v : sent) EXPECT_NE(v, 64) << "64 came from the controller: it is not sent back";
    EXPECT_GT(sent.back(), 64) << "dragged up from 64";
    for (size_t k = 1; k < sent.size(); ++k) EXPECT_NE(sent[k], sent[k - 1]) << "each value once";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

}  // namespace
