// A panel's track-property buttons as a user meets them: the Mute button of a new panel's strip,
// clicked, mutes its track, so playback sends the other track's notes and not its own; clicked
// again it unmutes it; and the project saved muted plays muted when opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Two tracks: "Lead" on channel 1 with note 60 at the start and a bar later, "Bass" on channel 2
// with note 40 at the second beat.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 29, 0, 0xFF, 0x03, 4, 'L', 'e', 'a', 'd', 0, 0x90, 60, 100, 96, 0x80, 60, 0,
        0x82, 0x20, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0,
        'M', 'T', 'r', 'k', 0, 0, 0, 20, 0, 0xFF, 0x03, 4, 'B', 'a', 's', 's', 96, 0x91, 40, 100, 96, 0x81, 40, 0,
        0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// The panel font's bold form, measured as the program measures it.
void MeasurePanelFont(int* cw, int* lh) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = 700;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, bold);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        *cw = std::max<int>(1, tm.tmAveCharWidth);
        *lh = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
    }
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteDC(dc);
}

// Note-ons the capture shows, as "channel key" (channel 1-based).
std::vector<std::string> NoteOns(const std::string& capture) {
    std::vector<std::string> out;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string output, ms, status, key, velocity;
        if (!(fields >> output >> ms >> status >> key >> velocity)) continue;
        const int s = std::stoi(status, nullptr, 16);
        if ((s & 0xF0) == 0x90 && std::stoi(velocity, nullptr, 16) > 0)
            out.push_back(std::to_string((s & 15) + 1) + " " + std::to_string(std::stoi(key, nullptr, 16)));
    }
    return out;
}

UiWindow PanelWindow(UiSession& ui) {
    UiWindow found;
    ui.WaitFor("the panel window", [&] {
        for (const UiWindow& w : ui.FindWindows("Panel"))
            if (w.name == "Panel") found = w;
        return bool(found);
    });
    return found;
}

TEST(PanelActionsUi, TheStripsMuteButtonMutesItsTrack) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("two.mid"), capture = home.file("midi-capture.txt");
    const std::string project = home.file("two-muted.tvp");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    int cw = 0, lh = 0;
    MeasurePanelFont(&cw, &lh);
    ASSERT_GT(lh, 0);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    // The strip's top row: the Mute button, 6 average characters wide at the strip's left + 3,
    // below the strip's caption line.
    const int topH = lh / 3 + (10 * lh) / 4;
    const int x = panel.x + 3 + 3 + 3 * cw, y = panel.y + 3 + lh + 2 + topH / 2;
    ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    // Played to the bass note's end: the bass sounds, the lead does not.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    std::vector<std::string> on;
    ui.WaitFor("the bass note played", [&] {
        on = NoteOns(capture);
        return std::find(on.begin(), on.end(), "2 40") != on.end();
    });
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    EXPECT_NE(std::find(on.begin(), on.end(), "2 40"), on.end());
    EXPECT_EQ(std::find(on.begin(), on.end(), "1 60"), on.end()) << "the muted track played";

    // Clicked again, the track plays again; a third time it is muted once more, and so saved.
    ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ui.WaitFor("the lead note played", [&] {
        on = NoteOns(capture);
        return std::find(on.begin(), on.end(), "1 60") != on.end();
    });
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    EXPECT_NE(std::find(on.begin(), on.end(), "1 60"), on.end()) << "the unmuted track stayed silent";
    ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(project) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    // The saved project keeps the track muted: played again, only the bass sounds.
    const std::string second = home.file("midi-capture-again.txt");
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    again.SetEnvironment("TALVO_MIDI_CAPTURE", second);
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("two-muted.tvp - Panel")) << again.WindowList();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    ASSERT_TRUE(again.OpenMenu("tp")) << again.Error();
    again.WaitFor("the bass note played again", [&] {
        on = NoteOns(second);
        return std::find(on.begin(), on.end(), "2 40") != on.end();
    });
    ASSERT_TRUE(again.OpenMenu("tr")) << again.Error();
    EXPECT_NE(std::find(on.begin(), on.end(), "2 40"), on.end());
    EXPECT_EQ(std::find(on.begin(), on.end(), "1 60"), on.end()) << "the saved project's muted track played";
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The panel file's widget records with their main action as a track property of selector 0
// (the strip's Mute button) made a menu command action of the command at `index` of the key
// bindings' table; the number of records changed.
int MuteToCommand(std::string* bytes, unsigned index) {
    const std::string mute("\x04\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    int changed = 0;
    for (size_t at = bytes->find(mute); at != std::string::npos; at = bytes->find(mute, at + 1)) {
        const char command[8] = {1, 1, 0, 0, static_cast<char>(index), static_cast<char>(index >> 8), 0, 0};
        bytes->replace(at, 8, command, 8);
        ++changed;
    }
    return changed;
}

// A panel file whose button runs Play: clicked, the project plays.
TEST(PanelActionsUi, AButtonsMenuCommandRunsTheCommand) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("two.mid"), capture = home.file("midi-capture.txt");
    const std::string panelFile = home.file("Play Strip.FenwirthPanelCraft");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    int cw = 0, lh = 0;
    MeasurePanelFont(&cw, &lh);
    ASSERT_GT(lh, 0);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
        const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
        ASSERT_NE(item, items.end());
        ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(PanelWindow(ui)) << ui.WindowList();
        std::vector<UiWindow> buttons;
        ui.WaitFor("the Save Panel button", [&] {
            buttons.clear();
            for (const UiWindow& w : ui.FindWindows("Save Panel..."))
                if (w.name == "Save Panel...") buttons.push_back(w);
            return !buttons.empty();
        });
        ASSERT_FALSE(buttons.empty()) << ui.WindowList();
        const UiWindow& b = buttons.front();
        ASSERT_TRUE(ui.Click(b.x + b.width / 2, b.y + b.height / 2) && ui.WaitWindow("Save Panel As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(home.path() + "/Play Strip") && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save Panel As")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    std::string bytes = talvotest::ReadFileBytes(panelFile);
    ASSERT_FALSE(bytes.empty()) << "the panel file was not written";
    // Play is at 99 of the bindings' command table.
    ASSERT_EQ(MuteToCommand(&bytes, 99), 1) << "not one Mute record in the panel file";
    std::ofstream(panelFile, std::ios::binary | std::ios::trunc) << bytes;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", panelFile)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int topH = lh / 3 + (10 * lh) / 4;
    ASSERT_TRUE(ui.Click(panel.x + 3 + 3 + 3 * cw, panel.y + 3 + lh + 2 + topH / 2)) << ui.Error();
    std::vector<std::string> on;
    ui.WaitFor("both tracks played", [&] {
        on = NoteOns(capture);
        return std::find(on.begin(), on.end(), "2 40") != on.end() && std::find(on.begin(), on.end(), "1 60") != on.end();
    });
    EXPECT_NE(std::find(on.begin(), on.end(), "1 60"), on.end()) << "the command did not play the project";
    EXPECT_NE(std::find(on.begin(), on.end(), "2 40"), on.end());
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
